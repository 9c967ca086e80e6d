#pragma once

// VIF0 and VIF1: their register blocks and processing state.
//
// The registers are the VIF's part of the EE hardware register image (VIF0 at 0x10003800, VIF1 at 0x10003C00),
// one 32-bit word per 16-byte slot, so EE reads and writes of the registers and the VIF itself see the same
// words. VifState is the VIF's own bookkeeping between DMA steps (the command in progress and its progress, the
// ROW/COL copies the unpacker uses, the DMA block in hand); it is saved whole in savestates, so its layout is
// fixed.

#include "Hw/EeHwRegs.h"

#include "Utilities/Types.h"

#include <cstddef>

// One register word in its 16-byte slot.
template <typename T>
struct VifRegSlot
{
	T value;
	u32 pad[3];
};

union VifStat
{
	u32 _u32;
	struct
	{
		u32 VPS : 2; // 0 idle, 1 waiting for data, 3 transferring
		u32 VEW : 1; // VU1 runs a program VIF1 started
		u32 VGW : 1; // waiting for the GIF
		u32 : 2;
		u32 MRK : 1;
		u32 DBF : 1; // double-buffer side
		u32 VSS : 1;
		u32 VFS : 1;
		u32 VIS : 1; // stopped by an i-bit
		u32 INT : 1;
		u32 ER0 : 1;
		u32 ER1 : 1;
		u32 : 9;
		u32 FDR : 1;
		u32 FQC : 5;
		u32 : 3;
	};
};
static_assert(sizeof(VifStat) == 4);

union VifErr
{
	u32 _u32;
	struct
	{
		u32 MII : 1; // i-bit interrupts masked
		u32 ME0 : 1;
		u32 ME1 : 1; // unknown VIFcodes not reported
		u32 : 29;
	};
};

union VifCycle
{
	u32 _u32;
	struct
	{
		u32 cl : 8;
		u32 wl : 8;
		u32 : 16;
	};
};

struct VifRegisters
{
	VifRegSlot<VifStat> stat;   // 0x000
	VifRegSlot<u32> fbrst;      // 0x010
	VifRegSlot<VifErr> err;     // 0x020
	VifRegSlot<u32> mark;       // 0x030
	VifRegSlot<VifCycle> cycle; // 0x040
	VifRegSlot<u32> mode;       // 0x050: 0-3
	VifRegSlot<u32> num;        // 0x060
	VifRegSlot<u32> mask;       // 0x070
	VifRegSlot<u32> code;       // 0x080: the last VIFcode read
	VifRegSlot<u32> itops;      // 0x090
	VifRegSlot<u32> base;       // 0x0A0 (VIF1)
	VifRegSlot<u32> ofst;       // 0x0B0 (VIF1)
	VifRegSlot<u32> tops;       // 0x0C0 (VIF1)
	VifRegSlot<u32> itop;       // 0x0D0
	VifRegSlot<u32> top;        // 0x0E0 (VIF1)
	VifRegSlot<u32> mskpath3;   // 0x0F0 (VIF1): the mask bit of the last MSKPATH3
	VifRegSlot<u32> r[4];       // 0x100-0x130
	VifRegSlot<u32> c[4];       // 0x140-0x170
	u32 reserved[2];            // 0x180-0x187
};
static_assert(sizeof(VifRegisters) == 392);
static_assert(offsetof(VifRegisters, cycle) == 0x40);
static_assert(offsetof(VifRegisters, code) == 0x80);
static_assert(offsetof(VifRegisters, tops) == 0xC0);
static_assert(offsetof(VifRegisters, mskpath3) == 0xF0);
static_assert(offsetof(VifRegisters, r) == 0x100);
static_assert(offsetof(VifRegisters, c) == 0x140);

inline constexpr u32 Vif0RegsAddr = 0x10003800;
inline constexpr u32 Vif1RegsAddr = 0x10003c00;

__fi VifRegisters& vifRegs(int idx)
{
	return *reinterpret_cast<VifRegisters*>(&eeHwRegs[(idx ? Vif1RegsAddr : Vif0RegsAddr) & 0xffff]);
}
__fi VifRegisters& vif0Regs()
{
	return vifRegs(0);
}
__fi VifRegisters& vif1Regs()
{
	return vifRegs(1);
}

// 16-byte aligned so that generated unpack code loads ROW and COL with aligned loads.
struct alignas(16) VifState
{
	u32 row[4];       // 0x00: ROW as the unpacker uses it (STROW; MODE 2 updates it)
	u32 col[4];       // 0x10: COL (STCOL)
	u32 tagAddr;      // 0x20: command progress: address (the unpack's target, in bytes) or word index
	u32 tagSize;      // 0x24: words the current command still expects
	u32 tagCmd;       // 0x28: command byte of the UNPACK in progress
	u32 reserved0;    // 0x2C
	u32 cmd;          // 0x30: command byte in progress, i-bit in bit 7; 0 = the next word is a VIFcode
	u32 cl;           // 0x34: UNPACK write-cycle counter
	u8 usn;           // 0x38
	u8 reserved1[3];  // 0x39
	u32 irq;          // 0x3C: i-bit interrupts pending
	bool done;        // 0x40: the DMA transfer has reached its last block
	bool stalled;     // 0x41: the transfer loop stopped before the end of its words
	bool stallOnTag;  // 0x42
	u8 reserved2[5];  // 0x43
	u64 bitbltbuf;    // 0x48 (VIF1): last BITBLTBUF written through the GIF
	u64 trxreg;       // 0x50 (VIF1)
	u32 downloadSize; // 0x58 (VIF1): 16-byte words of the pending GS-to-memory download
	u8 offset;        // 0x5C: words of the current 16-byte word consumed when a transfer stopped inside it
	u8 reserved3[3];  // 0x5D
	u32 packetSize;   // 0x60: words left in the block the transfer loop works on
	u8 inProgress;    // 0x64: bit 0 a data block is being transferred; bit 4 VIF1 MFIFO ring empty
	u8 dmaMode;       // 0x65: 0 normal (VIF1: towards memory), 1 normal towards the VIF, 2 chain
	u8 reserved4[10]; // 0x66
};
static_assert(sizeof(VifState) == 112);
static_assert(offsetof(VifState, tagAddr) == 0x20);
static_assert(offsetof(VifState, cmd) == 0x30);
static_assert(offsetof(VifState, usn) == 0x38);
static_assert(offsetof(VifState, irq) == 0x3C);
static_assert(offsetof(VifState, done) == 0x40);
static_assert(offsetof(VifState, bitbltbuf) == 0x48);
static_assert(offsetof(VifState, downloadSize) == 0x58);
static_assert(offsetof(VifState, offset) == 0x5C);
static_assert(offsetof(VifState, packetSize) == 0x60);
static_assert(offsetof(VifState, inProgress) == 0x64);
static_assert(offsetof(VifState, dmaMode) == 0x65);

extern VifState vifStates[2];
inline constexpr VifState& vif0 = vifStates[0];
inline constexpr VifState& vif1 = vifStates[1];

// Cycle counters shared by both VIFs: the EE cycles the current DMA step costs, the VU cycles run by programs the
// VIFs started and not yet charged, and packetSize when the last program was started.
extern u32 vifCycles;
extern u32 vu0Cycles;
extern u32 vu1Cycles;
extern u32 packetSizeOnVu;

// The VIF resets of an EE hardware reset: state and registers cleared, the partial-unpack buffer emptied, and the
// VIF's compiled unpack routines dropped.
void vif0Reset();
void vif1Reset();

// The VIF DMA channel starts: a CHCR write with STR, or a queued start the controller released.
void vif0DmaStart();
void vif1DmaStart();

// --------------------------------------------------------------------------------------------
// Command processing
// --------------------------------------------------------------------------------------------

// Runs VIF idx's commands over `words` 32-bit words; with transferTag false (the words are a DMA block, not the
// upper half of a tag) lowers the channel's QWC and advances its MADR by the whole quadwords consumed. True when
// the VIF took every word without a stall.
bool vifTransfer(int idx, const u32* data, u32 words, bool transferTag);
bool vif0Transfer(const u32* data, u32 words, bool transferTag);
bool vif1Transfer(const u32* data, u32 words, bool transferTag);
// Decodes and executes VIFcodes until packetSize words are used up or the VIF stops; data advances.
void vifTransferLoop(int idx, const u32*& data);

// The VU side of FLUSHE, FLUSH, FLUSHA and the program starts: the pending VU cycles charged to vifCycles, then a
// wait for the running program (VIF0 stalls instead when VU0 stopped at an M bit).
void vifFlush(int idx);
void vifChargeVuCycles(int idx);
void vifWaitForVu(int idx);
// ITOP, TOP and the double-buffer flip, then the program start at a byte address (0xFFFFFFFF: where the VU
// stopped, MSCNT).
void vifStartMicro(int idx, u32 address);
// MPG data into micro memory, wrapping at its size; compiled code of a changed range is dropped.
void vifUploadMicro(int idx, u32 address, const u32* data, u32 size);
// Path 3 may run again (MSKPATH3 cleared, FLUSHA): the GIF channel's step runs, is scheduled, or completes.
void vifRestartPath3();
// Whether VIF idx has a command for the code (command byte & 0x7F).
bool vifCommandKnown(int idx, u32 cmd);

// --------------------------------------------------------------------------------------------
// DMA
// --------------------------------------------------------------------------------------------

// The handlers of EE event sources 0 (VIF0), 1 (VIF1) and 10 (VIF1 MFIFO).
void vif0Interrupt();
void vif1Interrupt();
void vif1MfifoInterrupt();
// VIF1 normal mode towards memory: the pending GS download into the channel's block.
void vif1GsDownload();
// A count above 0: the scratchpad channel put that many quadwords into the ring (a parked channel resumes); 0:
// reads the next tag from the ring and returns the quadwords available behind it.
u32 vif1MfifoTransfer(u32 qwc);
// MFIFO ring arithmetic: an address inside the ring, and the quadwords from position up to the write position.
u32 mfifoRingAddress(u32 address);
u32 mfifoQwcAvailable(u32 position);
