/*
 * Serves the drive's register reads and writes, completes its timed actions, raises its interrupt
 * and keeps its clock and tray. Parameter bytes collect in the shared cdvd record until a write to
 * register 0x04 or 0x16 passes control to the command handlers, whose results register 0x18 hands
 * back one at a time. Seek, standby, stop and break only note a pending action and schedule an IOP
 * event; cdvdActionInterrupt later applies the outcome and signals the firmware. The vertical
 * blank tick drives the clock and, through it, the tray timer.
 */
#include "CDVD/Cdvd.h"

#include "CDVD/CdvdSource.h"
#include "Hw/Intc.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>
#include <ctime>

namespace
{
// Valid for 0 to 99, one decimal digit per nibble: 59 gives 0x59.
u8 ToBcd(u32 value)
{
	return u8(((value / 10) << 4) | (value % 10));
}

// Days in a month of a year counted from 2000; a month the firmware never sets counts 31 days.
u32 DaysInMonth(u32 month, u32 year)
{
	static constexpr u8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (month < 1 || month > 12)
		return 31;
	// Divisibility by 4 is enough because the year stays within 2000 to 2099, and 2000 was itself
	// a leap year.
	return (month == 2 && year % 4 == 0) ? 29 : days[month - 1];
}

void SetClockFromHost()
{
	const std::time_t now = std::time(nullptr);
	std::tm local = {};
	localtime_r(&now, &local);
	// The console's clock keeps Japanese standard time (UTC+9) for the hour and the date.
	const std::time_t japan = now + 9 * 3600;
	std::tm jst = {};
	gmtime_r(&japan, &jst);
	cdvd.rtcSecond = u8(local.tm_sec);
	cdvd.rtcMinute = u8(local.tm_min);
	cdvd.rtcHour = u8(jst.tm_hour);
	cdvd.rtcDay = u8(jst.tm_mday);
	cdvd.rtcMonth = u8(jst.tm_mon + 1);
	cdvd.rtcYear = u8((jst.tm_year + 1900 - 2000) % 256);
}

void AddParameter(u8 value)
{
	// A 33rd byte finds no slot and is dropped.
	if (cdvd.paramWritePos >= sizeof(cdvd.params))
		return;
	cdvd.params[cdvd.paramWritePos++] = value;
	++cdvd.paramCount;
}

// Bit 6 of sStatus goes up together with the last byte, not after it: with two results, the second
// read returns results[1] and sets the bit, and a third returns 0.
u8 NextResult()
{
	if (cdvd.sStatus & 0x40)
		return 0;
	if (cdvd.resultReadPos >= cdvd.resultCount)
		return 0;
	++cdvd.resultReadPos;
	if (cdvd.resultReadPos >= cdvd.resultCount)
		cdvd.sStatus |= 0x40;
	return cdvd.results[cdvd.resultReadPos - 1];
}

u8 ReadDiscType()
{
	try
	{
		cdvd.discType = u8(cdvdGetDiskType());
	}
	catch (const Exception::BaseException& ex)
	{
		// A damaged disc is an illegal disc to the firmware, not an error of the machine.
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		cdvd.discType = u8(CDVD_TYPE_ILLEGAL);
	}
	return cdvd.discType;
}

// Acts only while the drive is busy, and a second request does not restart the delay. Both drive
// events are cancelled first, so an abandoned seek or read cannot complete; ready stays 0 until
// cdvdActionInterrupt finishes the break.
void Break()
{
	if (cdvd.ready != 0 || cdvd.pendingAction == cdvdActionBreak)
		return;
	psxRegs.interrupt &= ~((1u << iopEventCdvdAction) | (1u << iopEventCdvdRead));
	cdvd.pendingAction = cdvdActionBreak;
	iopScheduleEvent(iopEventCdvdAction, CdvdTiming::Break);
	cdvd.atPosition = 0;
	cdvd.reading = 0;
	cdvd.status = 0;
}

void SwitchToPs1Mode(u8 value)
{
	if (value == 0xFE)
		Console.Warning("*Tavri*: go PS1 mode DISC SPEED = FAST");
	else
		Console.Warning("*Tavri*: go PS1 mode DISC SPEED = %dX", value);
	// The cycle count is carried across the CPU reset so that IOP time continues from where it
	// was.
	const u32 cycle = psxRegs.cycle;
	iopCpuReset();
	psxRegs.cycle = cycle;
	iopNextEventCycle = cycle + 4;
	iopHw32(0x1F801450) = 8;
	iopHw32(0x1F801078) = 1;
}
} // namespace

void cdvdReset()
{
	// Clears the clock too, so SetClockFromHost has to come afterwards.
	std::memset(&cdvd, 0, sizeof(cdvd));
	cdvd.discType = 0;
	cdvd.sStatus = 0x40;
	cdvd.ready = 0x4E;
	cdvd.speed = 4;
	cdvd.blockSize = 2064;
	cdvd.pendingAction = cdvdActionNone;
	// Equals cdvdComputeReadTime for 2064-byte blocks at 4x DVD speed: 2064 * 36864000 / (4 *
	// 1638400) = 11610.
	cdvd.readTime = 11610;
	SetClockFromHost();
}

u8 cdvdRead8(u8 reg)
{
	switch (reg)
	{
		case 0x04: return cdvd.nCommand;
		case 0x05: return cdvd.ready;
		case 0x06: return cdvd.error;
		case 0x07: return 0;
		case 0x08: return cdvd.interruptReason;
		case 0x0A: return cdvd.status;
		case 0x0B: return cdvd.status == 1 ? 1 : 0;
		// Minute, second and frame count 75 sectors a second from a 150-sector lead-in: sector 16
		// becomes 166, read as 00:02:16.
		case 0x0C: return ToBcd((cdvd.sector + 150) / 4500);
		case 0x0D: return ToBcd(((cdvd.sector + 150) / 75) % 60);
		case 0x0E: return ToBcd((cdvd.sector + 150) % 75);
		case 0x0F: return ReadDiscType();
		case 0x13: return 4;
		case 0x15: return 1;
		case 0x16: return cdvd.sCommand;
		case 0x17: return cdvd.sStatus;
		case 0x18: return NextResult();
		default: Console.Error("IOP Unknown 8bit read from addr 0x1f4020%x", reg); return 0;
	}
}

void cdvdWrite8(u8 reg, u8 value)
{
	switch (reg)
	{
		case 0x04: cdvdWriteNCommand(value); break;
		case 0x05: AddParameter(value); break;
		case 0x06: cdvd.howTo = value; break;
		case 0x07: Break(); break;
		// Writing a 1 acknowledges that reason bit; zeros leave theirs pending.
		case 0x08: cdvd.interruptReason &= u8(~value); break;
		case 0x0A: break;
		case 0x0F:
			if (DevelLogEnabled)
				DevConsole.WriteLine("*Tavri*: CDVD TYPE %x", value);
			break;
		case 0x14: SwitchToPs1Mode(value); break;
		case 0x16: cdvdWriteSCommand(value); break;
		case 0x17: AddParameter(value); break;
		case 0x18: Console.WriteLine("*Tavri* SDATAOUT"); break;
		default: Console.Warning("IOP Unknown 8bit write to addr 0x1f4020%x = 0x%x", reg, value); break;
	}
}

void cdvdRaiseInterrupt()
{
	cdvd.interruptReason |= 0x02;
	iopHw32(iopIregAddress) |= 1u << iopIrqCdrom;
	raiseIntcInterrupt(1);
}

void cdvdRaiseInterruptNow()
{
	cdvdRaiseInterrupt();
	iopTestInterrupt();
	// The signed difference stays correct when the cycle counter wraps, and an event already due
	// sooner is not postponed.
	if (s32(iopNextEventCycle - psxRegs.cycle) > 20)
		iopNextEventCycle = psxRegs.cycle + 20;
}

void cdvdActionInterrupt()
{
	switch (cdvd.pendingAction)
	{
		case cdvdActionStandby:
			if (DevelLogEnabled)
				DevConsole.Warning("CDVD Standby Call");
			[[fallthrough]];
		case cdvdActionSeek:
			cdvd.spinning = 1;
			cdvd.ready = 0x40;
			// Standby lands here as well, with the seekTarget of 0 that its command gave
			// cdvdStartSeek.
			cdvd.sector = cdvd.seekTarget;
			cdvd.status = 10;
			break;

		case cdvdActionStop:
			cdvd.spinning = 0;
			cdvd.ready = 0x40;
			cdvd.sector = 0;
			cdvd.status = 0;
			break;

		case cdvdActionBreak:
			if (DevelLogEnabled)
				DevConsole.Warning("CDVD Break Call");
			cdvd.reading = 0;
			cdvd.atPosition = 0;
			cdvd.readResult = 0;
			cdvd.nCommand = 0;
			cdvd.ready = 0x4E;
			cdvd.status = 0;
			break;

		default: break;
	}
	cdvdRaiseInterrupt();
	cdvd.pendingAction = cdvdActionNone;
}

void cdvdVsyncTick()
{
	if (++cdvd.rtcTicks < (cdvdVideoIsPal() ? 50 : 60))
		return;
	cdvd.rtcTicks = 0;

	// Counted once per clock second, so the tray closes on the fourth.
	if (cdvd.status == 1 && ++cdvd.trayOpenSeconds > 3)
	{
		cdvdCloseTray();
		cdvd.trayOpenSeconds = 0;
	}

	if (++cdvd.rtcSecond < 60)
		return;
	cdvd.rtcSecond = 0;
	if (++cdvd.rtcMinute < 60)
		return;
	cdvd.rtcMinute = 0;
	if (++cdvd.rtcHour < 24)
		return;
	cdvd.rtcHour = 0;
	// The day is raised before the test: 28 February 2023 becomes 29, exceeds 28 and rolls over to
	// 1 March.
	if (++cdvd.rtcDay <= DaysInMonth(cdvd.rtcMonth, cdvd.rtcYear))
		return;
	cdvd.rtcDay = 1;
	if (++cdvd.rtcMonth <= 12)
		return;
	cdvd.rtcMonth = 1;
	if (++cdvd.rtcYear >= 100)
		cdvd.rtcYear = 0;
}

s32 cdvdOpenTray()
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "Open virtual disk tray");
	cdvd.status = 1;
	cdvd.ready = 0;
	return 0;
}

s32 cdvdCloseTray()
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "Close virtual disk tray");
	cdvd.status = 10;
	cdvd.ready = 0x40;
	// Restarts the count so that the next opening gets its full time.
	cdvd.trayOpenSeconds = 0;
	return 0;
}
