#pragma once

// The PS1 CD-ROM controller at 0x1f801800-0x1f801803, used when the console runs PS1 software: four
// byte-wide registers whose meaning depends on an index, a parameter FIFO, a response FIFO,
// interrupts in two phases (an acknowledge, then a completion), and sector data through the data
// register or DMA channel 3, read through the disc-source layer in 2340-byte sectors.

#include "Utilities/Types.h"

#include <cstddef>

struct CdromState
{
	u8 dataRequest; // 1 while sector data is available (status bit 6)
	u8 reserved0;
	u8 interruptEnable; // 0x18 suppresses the command interrupt
	u8 commandProcess;
	u8 ctrl;           // bits 0-1 register index, bit 7 busy
	u8 stat;           // pending interrupt type: 0 none, 1 data ready, 2 complete, 3 acknowledge, 5 error
	u8 driveStatus;    // bit 1 motor on, bit 5 reading, bit 7 playing; bit 0 set in an error response
	u8 transfer[2352]; // savestate image of the last sector read (2340 bytes used: header, sub-header, data);
					   // the live sector is in the buffer shared with the CDVD drive (cdvdTransferBuffer)
	u8 reserved1;
	u32 transferPos; // read position in transfer, an offset into it
	u8 previousMsf[4];
	u8 param[8];
	u8 result[8];
	u8 paramCount;
	u8 paramPos;
	u8 resultCount;
	u8 resultPos;
	u8 resultReady;
	u8 command;
	u8 dataLoaded;
	u8 reserved2;
	u32 reading; // 0 idle, 1 ReadN, 2 ReadS
	u8 trackNumbers[2];
	u8 trackMsf[4];
	u8 setSector[4];  // binary minute, second, frame of the next sector
	u8 seekSector[4]; // target of the last seek
	u8 track;
	u8 reserved3;
	u32 playing;
	u32 currentTrack;
	u32 mode; // bit 1 auto pause, bit 7 double speed, bits 4-5 sector size selection
	u32 filterFile;
	u32 filterChannel;
	u32 demuted;
	u32 reserved4;
	s32 readResult; // last sector request: 0 ready, -1 error, -2 busy
	u32 firstSector;
	u8 reserved5[32800];
	u32 initialised;
	u8 nextPhase; // command phase the next interrupt handles; 0xff none
	u8 reserved6[3];
	u32 nextPhaseDelay;
	u8 reserved7[4088];
};
static_assert(offsetof(CdromState, transfer) == 0x007);
static_assert(offsetof(CdromState, transferPos) == 0x938);
static_assert(offsetof(CdromState, previousMsf) == 0x93c);
static_assert(offsetof(CdromState, param) == 0x940);
static_assert(offsetof(CdromState, result) == 0x948);
static_assert(offsetof(CdromState, paramCount) == 0x950);
static_assert(offsetof(CdromState, dataLoaded) == 0x956);
static_assert(offsetof(CdromState, reading) == 0x958);
static_assert(offsetof(CdromState, trackNumbers) == 0x95c);
static_assert(offsetof(CdromState, trackMsf) == 0x95e);
static_assert(offsetof(CdromState, setSector) == 0x962);
static_assert(offsetof(CdromState, seekSector) == 0x966);
static_assert(offsetof(CdromState, track) == 0x96a);
static_assert(offsetof(CdromState, playing) == 0x96c);
static_assert(offsetof(CdromState, mode) == 0x974);
static_assert(offsetof(CdromState, readResult) == 0x988);
static_assert(offsetof(CdromState, firstSector) == 0x98c);
static_assert(offsetof(CdromState, initialised) == 0x89b0);
static_assert(offsetof(CdromState, nextPhase) == 0x89b4);
static_assert(offsetof(CdromState, nextPhaseDelay) == 0x89b8);
static_assert(sizeof(CdromState) == 39348);

extern CdromState cdr;
// IOP cycles per sector at single speed (halved at double speed).
extern u32 cdromReadTime;

u8 cdromRead0();
u8 cdromRead1();
u8 cdromRead2();
u8 cdromRead3();
void cdromWrite0(u8 value);
void cdromWrite1(u8 value);
void cdromWrite2(u8 value);
void cdromWrite3(u8 value);

// Handlers of IOP events 17 (command phases) and 18 (sector reads).
void cdromInterrupt();
void cdromReadInterrupt();

// IOP DMA channel 3 start.
void cdromDma(u32 madr, u32 bcr, u32 chcr);

void cdromReset();

// Takes a loaded savestate's record (section "cdrom") after checking its positions and counts; a
// damaged one is refused with Exception::BadStream and the controller keeps its state. The transfer
// position is stored as an offset into the sector buffer; the record's sector goes into the buffer shared
// with the CDVD drive.
void cdromLoadState(const CdromState& state);
// The record to save as section "cdrom": the controller's state with the shared buffer's sector in it.
CdromState cdromSaveState();
