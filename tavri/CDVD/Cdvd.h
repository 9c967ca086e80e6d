#pragma once

// The CDVD drive as the IOP sees it: a bank of 8-bit registers at 0x1F402004-0x1F40203A through which the firmware
// issues N-commands (disc motion and reads) and S-commands (the housekeeping controller: clock, NVM, tray), reads
// their status and results and acknowledges the drive's interrupt.
//
// The drive's state is one record, saved raw as the savestate block "cdvd"; its layout is a stored format.

#include "Utilities/Types.h"

#include <cstddef>

struct CdvdState
{
	u8 nCommand; // last N-command
	u8 ready;    // 0x4E idle, 0x40 positioned, 0 busy or tray open
	u8 error;
	u8 interruptReason; // bit 1: command complete
	u8 status;          // 0 stopped, 1 tray open, 10 paused at a position
	u8 discType;        // disc-type code as last reported
	u8 sCommand;        // last S-command
	u8 sStatus;         // bit 6: no result bytes left
	u8 reserved08;
	u8 howTo;
	u8 params[32]; // parameter bytes of the next N- or S-command
	u8 results[32];
	u8 paramCount;
	u8 paramWritePos;
	u8 resultCount;
	u8 resultReadPos;
	u8 configBlock; // configuration blocks transferred since the last open
	u8 configArea;
	u8 configMode; // 0 read, 1 write
	u8 configBlockCount;
	u8 reserved52[2];
	s32 rtcTicks; // vertical blanks towards the next clock second
	u8 reserved58;
	u8 rtcSecond;
	u8 rtcMinute;
	u8 rtcHour;
	u8 rtcPad;
	u8 rtcDay;
	u8 rtcMonth; // 1-12
	u8 rtcYear;  // from 2000
	u32 sector;  // head position
	s32 sectorsLeft;
	s32 atPosition; // 1 once the current command's seek has ended
	s32 reading;    // 1 while a block read is outstanding
	s32 readMode;
	s32 blockSize;
	s32 speed;
	s32 retryLimit;
	s32 retries;
	s32 readResult;
	s32 spindleControl;
	u8 reserved8C[65600];
	u8 trayOpenSeconds;
	u8 pendingAction; // CdvdAction
	u8 reserved100CE[2];
	u32 seekTarget;
	s32 readTime; // IOP cycles per block
	u8 spinning;
	u8 reserved100D9[3];
};

static_assert(offsetof(CdvdState, params) == 0x0A);
static_assert(offsetof(CdvdState, results) == 0x2A);
static_assert(offsetof(CdvdState, paramCount) == 0x4A);
static_assert(offsetof(CdvdState, configBlockCount) == 0x51);
static_assert(offsetof(CdvdState, rtcTicks) == 0x54);
static_assert(offsetof(CdvdState, rtcSecond) == 0x59);
static_assert(offsetof(CdvdState, rtcPad) == 0x5C);
static_assert(offsetof(CdvdState, rtcYear) == 0x5F);
static_assert(offsetof(CdvdState, sector) == 0x60);
static_assert(offsetof(CdvdState, spindleControl) == 0x88);
static_assert(offsetof(CdvdState, trayOpenSeconds) == 0x100CC);
static_assert(offsetof(CdvdState, pendingAction) == 0x100CD);
static_assert(offsetof(CdvdState, seekTarget) == 0x100D0);
static_assert(offsetof(CdvdState, readTime) == 0x100D4);
static_assert(offsetof(CdvdState, spinning) == 0x100D8);
static_assert(sizeof(CdvdState) == 65756);

enum CdvdAction : u8
{
	cdvdActionNone = 0,
	cdvdActionSeek = 1,
	cdvdActionStandby = 2,
	cdvdActionStop = 3,
	cdvdActionBreak = 4,
};

extern CdvdState cdvd;

// Register reg (the low byte of an address of the drive's page 0x1f4020xx) as the processors access it.
u8 cdvdRead8(u8 reg);
void cdvdWrite8(u8 reg, u8 value);
