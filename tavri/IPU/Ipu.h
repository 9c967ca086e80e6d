#pragma once

// The IPU, the EE's MPEG decoding unit: four 64-bit registers in the EE hardware window at
// 0x10002000-0x1000203F, an 8-entry input FIFO filled by the to-IPU DMA channel (or the EE's
// input port) and an 8-entry output FIFO drained by the from-IPU channel (or the EE's output
// port). The unit has no thread and no clock of its own: the current command runs inside the
// register accesses, FIFO-port accesses and DMA steps that reach it, as far as its input bits and
// output room allow, and keeps explicit resumption points so it can stop after any field and
// continue at the next access.

#include <wx/string.h>

#include "Utilities/Types.h"

// --------------------------------------------------------------------------------------------
// Register block (64 bytes: four registers in 16-byte slots)
// --------------------------------------------------------------------------------------------

union IpuCtrl
{
	struct
	{
		u32 IFC : 4; // input FIFO count (live value is the bit window's; copied on 32-bit reads)
		u32 OFC : 4; // output FIFO count (live in this field)
		u32 CBP : 6; // coded block pattern of the last macroblock
		u32 ECD : 1; // error code detected
		u32 SCD : 1; // start code detected
		u32 IDP : 2; // intra DC precision
		u32 : 2;
		u32 AS : 1;  // alternate scan
		u32 IVF : 1; // intra VLC format
		u32 QST : 1; // non-linear quantiser scale
		u32 MP1 : 1; // MPEG-1 bit stream
		u32 PCT : 3; // picture coding type
		u32 : 3;
		u32 RST : 1;
		u32 BUSY : 1;
	};
	u32 _u32;
};
static_assert(sizeof(IpuCtrl) == 4);

struct alignas(16) IpuRegisters
{
	u32 cmdData; // IPU_CMD low word: result of VDEC and FDEC
	u32 cmdBusy; // IPU_CMD high word: bit 31 busy
	u32 _pad0[2];
	IpuCtrl ctrl;
	u32 ctrlHigh;
	u32 _pad1[2];
	u32 bp; // IPU_BP: BP bits 0-6, IFC bits 8-11, FP bits 16-17
	u32 bpHigh;
	u32 _pad2[2];
	u32 topBstop; // IPU_TOP low word: the next 32 bits of the stream
	u32 topBusy;  // IPU_TOP high word: bit 31 busy
	u32 _pad3[2];
};
static_assert(sizeof(IpuRegisters) == 64);

constexpr u32 IpuBusyBit = 0x80000000u;

// The register block. It lives in the EE hardware register image at offset 0x2000.
IpuRegisters& ipuRegs();

// --------------------------------------------------------------------------------------------
// FIFOs, bit window and command state (saved in the "IPU" section in this order)
// --------------------------------------------------------------------------------------------

struct alignas(16) IpuFifo
{
	u32 data[32]; // 8 entries of 4 words
	u32 readpos;  // in words, step 4, modulo 32
	u32 writepos;
	u32 _pad[2];
};
static_assert(sizeof(IpuFifo) == 144);

struct IpuFifos
{
	IpuFifo in;
	IpuFifo out;
};
static_assert(sizeof(IpuFifos) == 288);

// The window through which every command reads the input stream: up to two entries taken from
// the input FIFO, read in entry order, each entry in byte order, each byte from its top bit.
struct alignas(16) IpuBitWindow
{
	u8 W[32]; // W0 then W1
	u32 BP;   // bit position in W0, 0-127
	u32 IFC;  // entries held by the input FIFO
	u32 FP;   // valid window entries, 0-2
	u32 _pad; // to the 48 bytes of the state format
};
static_assert(sizeof(IpuBitWindow) == 48);

struct IpuCommandState
{
	s32 index;   // macroblocks completed by CSC and PACK
	s32 pos[6];  // resumption points
	u32 current; // command word in progress; 0xFFFFFFFF when idle
};
static_assert(sizeof(IpuCommandState) == 32);

constexpr u32 IpuIdleCommand = 0xFFFFFFFFu;

extern IpuFifos ipuFifo;
extern IpuBitWindow ipuWindow;
extern IpuCommandState ipuCommand;
extern u16 ipuVqClut[16];
extern u8 ipuTh0, ipuTh1;
extern u32 ipuLastCbp;

// --------------------------------------------------------------------------------------------
// Register operations (offset within the register block, 0x00-0x3F)
// --------------------------------------------------------------------------------------------

u32 ipuRead32(u32 offset);
u64 ipuRead64(u32 offset);
void ipuWrite32(u32 offset, u32 value);
void ipuWrite64(u32 offset, u64 value);

// --------------------------------------------------------------------------------------------
// FIFO operations
// --------------------------------------------------------------------------------------------

// Takes up to count 16-byte entries from source into the input FIFO; returns the number taken.
u32 ipuInFifoWrite(u32 count, const void* source);
// Takes one entry for the decoder into destination; 1 when taken, 0 when the FIFO was empty.
u32 ipuInFifoRead(void* destination);
// Puts up to count entries into the output FIFO; returns the number written.
u32 ipuOutFifoWrite(const void* source, u32 count);
// Removes count entries (the caller guarantees count <= OFC).
void ipuOutFifoRead(u32 count, void* destination);
// One entry when there is one; otherwise the destination is left as it was.
void ipuOutFifoReadOne(void* destination);
void ipuClearFifos();

// --------------------------------------------------------------------------------------------
// Bit window operations
// --------------------------------------------------------------------------------------------

bool ipuBitsReady(u32 n);
void ipuBitsSkip(u32 n);
u32 ipuBitsPeek(u32 n);
u32 ipuBitsGet(u32 n);
bool ipuBitsCopy64(void* destination);

// --------------------------------------------------------------------------------------------
// Commands, resets and state
// --------------------------------------------------------------------------------------------

void ipuStartCommand(u32 word);
void ipuProcessCommand();
bool ipuSetIq(u32 word);
bool ipuSetVq();
void ipuClearInputFifo(u32 bp);
void ipuSoftReset();
void ipuHardReset();

// Checks the counts and positions of a state just read back, which comes from a file and may be
// damaged: the text names the first value out of range, empty when every value is usable.
wxString ipuCheckLoadedState();

// Seams to the rest of the machine. Each is a plain function pointer so that a test can watch the
// IPU alone; at start-up they point at the machine's interrupt controller, event scheduler and the
// to-IPU channel's waiting mark.
struct IpuMachineLinks
{
	void (*raiseInterrupt)();          // INTC source 8
	void (*scheduleToIpu)(s32 cycles); // EE event source 4
	bool (*toIpuWaiting)();            // the to-IPU channel stopped for lack of room (0x9999 mark)
};
extern IpuMachineLinks ipuMachine;
