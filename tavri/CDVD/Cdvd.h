#pragma once

// The CDVD drive as the IOP sees it: a bank of 8-bit registers at 0x1F402004-0x1F40203A through which the firmware
// issues N-commands (disc motion and reads) and S-commands (the housekeeping controller: clock, NVM, tray), reads
// their status and results and acknowledges the drive's interrupt.
//
// Motion is timed as a real drive times it, in IOP cycles (36,864,000 a second): a spin-up, a seek whose cost grows
// with the distance, then one block every readTime cycles. IOP event 5 completes seek, standby, stop and break
// ("actions"); IOP event 19 delivers the blocks of a read into IOP memory through DMA channel 3. The data comes
// from the current disc source. S-commands complete at once; the console's NVM and the controller's version bytes
// (MEC) live in two small files beside the BIOS image.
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

// Seek limits and read rates by disc kind.
enum CdvdDiscKind
{
	cdvdKindCd = 0,
	cdvdKindDvd = 1,
};

// Timing in IOP cycles.
namespace CdvdTiming
{
constexpr s64 IopClock = 36864000;
constexpr s32 SpinUp = 12288000;  // a third of a second
constexpr s32 FastSeek = 1105920; // 30 ms
constexpr s32 FullSeek = 3686400; // 100 ms
constexpr s32 Stop = 6144000;
constexpr s32 Break = 64;
constexpr s32 FastCdvdRead = 3000; // every block event with the fastCDVD speed hack
constexpr s32 CdRate = 307200;     // bytes a second at 1x
constexpr s32 DvdRate = 1638400;
} // namespace CdvdTiming

extern CdvdState cdvd;

// The block buffer the drive and the PS1 CD-ROM controller share; it holds the largest block and its sub-channel.
constexpr size_t CdvdTransferBufferSize = 2448;
extern u8 cdvdTransferBuffer[CdvdTransferBufferSize];

// Whether the video mode is PAL (the clock then counts 50 vertical blanks a second, else 60). Until the GS
// registers provide it, the configured default region decides.
extern bool (*cdvdVideoIsPal)();

// ---------------------------------------------------------------------------------------------------------------
// Registers, interrupts, clock and tray

// Register reg (the low byte of an address of the drive's page 0x1f4020xx) of the drive.
u8 cdvdRead8(u8 reg);
void cdvdWrite8(u8 reg, u8 value);

// Drive reset (the IOP hardware reset): idle, not spinning, the clock set from the host's.
void cdvdReset();
// IOP event 5: a seek, standby, stop or break has ended.
void cdvdActionInterrupt();
// At every IOP vertical blank start: the clock, and the tray that closes itself after more than three seconds.
void cdvdVsyncTick();

s32 cdvdOpenTray();
s32 cdvdCloseTray();

// The drive's interrupt: interrupt reason "command complete", IOP IREG bit 2 and EE INTC source 1. The "Now" form,
// for use outside the IOP event test, also has the IOP look at its interrupts within 20 cycles.
void cdvdRaiseInterrupt();
void cdvdRaiseInterruptNow();

// ---------------------------------------------------------------------------------------------------------------
// Reading and seeking (N-commands)

void cdvdWriteNCommand(u8 value);
// Starts moving the head to target; the delay in IOP cycles until the drive is there.
s32 cdvdStartSeek(u32 target, CdvdDiscKind kind);
// IOP cycles per block at a speed factor for the kind's rate.
s32 cdvdComputeReadTime(s32 blockSize, s32 speed, CdvdDiscKind kind);
void cdvdScheduleReadInterrupt(s32 delay);
// IOP event 19: the next step of a read.
void cdvdReadInterrupt();
// Copies the block in the transfer buffer to IOP memory at DMA channel 3's address; -1 when the channel's buffer is
// too small for it.
s32 cdvdCopySectorToIop();

// Polls of a busy (asynchronous) disc source within one block event before the event is tried again later.
constexpr int CdvdBusySourcePolls = 64;

// ---------------------------------------------------------------------------------------------------------------
// S-commands, NVM and MEC

void cdvdWriteSCommand(u8 value);

// The NVM file (1024 bytes) and the MEC file (4 bytes) beside the BIOS image, created when missing. Accesses past
// the end of the NVM read zeros and write nothing.
constexpr s32 NvmSize = 1024;
void nvmRead(u8* buffer, s32 offset, s32 count);
void nvmWrite(const u8* data, s32 offset, s32 count);
void mecRead(u8* buffer);

// Byte offsets of the NVM's records for the running BIOS version.
struct NvmLayout
{
	s32 config0; // 4 blocks of 16 bytes
	s32 config1; // 2 blocks
	s32 config2; // 7 blocks
	s32 recordA;
	s32 recordB;
	s32 recordC;
	s32 region;
	s32 recordD;
};
const NvmLayout& cdvdNvmLayout();

// ---------------------------------------------------------------------------------------------------------------
// Savestate block

// Checks a loaded "cdvd" block: every count, position and rate the drive uses as an index or divisor. Throws
// Exception::SaveStateLoadError naming the first field out of range.
void cdvdCheckState(const CdvdState& state);
// Takes a checked block as the drive's state; an outstanding block read is issued to the disc source again.
void cdvdLoadState(const CdvdState& state);
