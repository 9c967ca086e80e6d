/*
 * Computes timer counts on demand from cpuRegs.cycle and drives the blanking phases, their
 * interrupts and the frame pacing. eeCountersUpdate first crosses a due vertical phase, which may
 * open or close gates, then settles the counters and schedules the nearest target or overflow.
 * Counters clocked by the horizontal blank are passed over there; eeHsyncUpdate steps and tests
 * them instead. Register writes change a counter and then reschedule it through SetNext. The phase
 * lengths come from vsyncTimingInfo, which UpdateVSyncRate fills, and eeCountersReset starts
 * phases and counters from the current cpuRegs.cycle, so that must be set beforehand.
 */
#include "EE/Counters.h"

#include "Config.h"
#include "EE/Cop0.h"
#include "EE/EventTest.h"
#include "EE/GsLink.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "Hw/Intc.h"
#include "IOP/IopCounters.h"
#include "System/CpuProviders.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>
#include <ctime>

EeCounter eeCounters[4];
EePhaseClock hsyncPhase;
EePhaseClock vsyncPhase;
u32 eeCountersLastUpdate = 0;
s32 eeCountersNextDelta = 0;
u32 eeCounterGates = 0;
u32 eeFrameCount = 0;
VsyncTimingInfo vsyncTimingInfo;
u64 eeFrameTicks = 0;
u64 eeFrameStart = 0;

namespace
{
u64 MonotonicNow()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<u64>(now.tv_sec) * 1000000000ull + static_cast<u64>(now.tv_nsec);
}
u64 MonotonicFrequency()
{
	return 1000000000ull;
}
void SleepMs(u32 ms)
{
	// nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
	// becomes 1 s and 500000000 ns. A signal can end the sleep early, and the rest is not slept.
	const timespec delay = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
	nanosleep(&delay, nullptr);
}
} // namespace

EeLimiterClock eeLimiterClock = {MonotonicNow, MonotonicFrequency, SleepMs};

namespace
{
void RaiseIntc(u32 bit)
{
	raiseIntcInterrupt(bit);
}

bool IsCounting(const EeCounter& c)
{
	return (c.mode & rcntCountEnable) != 0;
}
bool IsHblankClocked(const EeCounter& c)
{
	return (c.mode & rcntClockMask) == rcntClockHblank;
}

// Counts the whole rate periods since lastUpdateCycle; the fraction of a count carries over.
void BringUpToDate(EeCounter& c)
{
	if (!IsCounting(c) || IsHblankClocked(c))
		return;
	const s32 elapsed = std::max<s32>(static_cast<s32>(cpuRegs.cycle - c.lastUpdateCycle), 0);
	// With rate 32 and 100 cycles elapsed, the count gains 3 and lastUpdateCycle lands 4 cycles
	// before now, so those 4 go towards the next count.
	c.count += static_cast<u32>(elapsed) / c.rate;
	c.lastUpdateCycle = cpuRegs.cycle - static_cast<u32>(elapsed) % c.rate;
}

// The target is compared as a whole word, so a target already passed (bit 28) never matches.
void TestTarget(EeCounter& c)
{
	if (c.count < c.target)
		return;
	if (c.mode & rcntTargetInterrupt)
	{
		c.mode |= rcntTargetReached;
		RaiseIntc(c.intcBit);
		if (c.mode & rcntZeroOnTarget)
		{
			// Subtracting rather than clearing keeps the overshoot: target 100 met at count 103
			// leaves 3. The target stays armed, as the passed flag is not set on this path.
			c.count -= c.target;
			return;
		}
	}
	c.target |= rcntTargetPassed;
}

void TestOverflow(EeCounter& c)
{
	if (c.count <= 0xFFFF)
		return;
	if (c.mode & rcntOverflowInterrupt)
	{
		c.mode |= rcntOverflowReached;
		RaiseIntc(c.intcBit);
	}
	// A late test loses nothing: 0x10005 becomes 5.
	c.count -= 0x10000;
	c.target &= 0xFFFF; // armed again
}

// Lowers the next counter update (and the next event test) to a delta from eeCountersLastUpdate.
void ConsiderNext(s32 delta)
{
	// Deltas are measured from eeCountersLastUpdate, not from the current cycle, so
	// eeCountersUpdate has to set that before it calls SetNext.
	if (delta < eeCountersNextDelta)
		eeCountersNextDelta = delta;
	if (static_cast<s32>(eeNextEventCycle - eeCountersLastUpdate) > delta)
		eeNextEventCycle = eeCountersLastUpdate + delta;
}

void SetNext(u32 index)
{
	const EeCounter& c = eeCounters[index];
	if (!IsCounting(c) || IsHblankClocked(c))
		return;
	// Already overdue, so ask for an update almost at once. A passed target carries bit 28 and is
	// larger than any count here, so it does not trigger this.
	if (c.count > 0x10000 || c.count > c.target)
	{
		eeCountersNextDelta = 4;
		return;
	}
	// The count refers to lastUpdateCycle, so the distance is shifted to the common base. Count
	// 0xFFF0 at rate 32 overflows 512 cycles after lastUpdateCycle; if that lies 4 cycles before
	// the base, the delta is 508.
	const s32 since = static_cast<s32>(c.lastUpdateCycle - eeCountersLastUpdate);
	ConsiderNext(static_cast<s32>((0x10000 - c.count) * c.rate) + since);
	if (!(c.target & rcntTargetPassed))
		ConsiderNext(static_cast<s32>((c.target - c.count) * c.rate) + since);
}

// Gate actions at phase time t on the counters gated by this clock.
void GateStart(bool vblank, u32 t)
{
	// Gate mode 0 counts only between start and end, 1 restarts from 0 at the start, 2 at the end,
	// and 3 at both. Time t is the scheduled phase boundary, so cycles by which the event test ran
	// late still count.
	for (u32 n = 0; n < 4; ++n)
	{
		EeCounter& c = eeCounters[n];
		if (!(eeCounterGates & (1u << n)) || ((c.mode & rcntGateVblank) != 0) != vblank)
			continue;
		const u32 gateMode = (c.mode >> rcntGateModeShift) & 3;
		if (gateMode == 2)
			continue;
		c.mode |= rcntCountEnable;
		if (gateMode != 0)
		{
			c.count = 0;
			c.target &= 0xFFFF;
		}
		c.lastUpdateCycle = t;
	}
}

void GateEnd(bool vblank, u32 t)
{
	for (u32 n = 0; n < 4; ++n)
	{
		EeCounter& c = eeCounters[n];
		if (!(eeCounterGates & (1u << n)) || ((c.mode & rcntGateVblank) != 0) != vblank)
			continue;
		switch ((c.mode >> rcntGateModeShift) & 3)
		{
			case 0:
				// Must come before the enable bit is cleared: rcntReadCount adds the elapsed
				// cycles only for a running counter and would otherwise return the old stored
				// count.
				c.count = rcntReadCount(n);
				c.mode &= ~rcntCountEnable;
				c.lastUpdateCycle = t;
				break;
			case 1: break;
			default:
				c.mode |= rcntCountEnable;
				c.count = 0;
				c.target &= 0xFFFF;
				c.lastUpdateCycle = t;
				break;
		}
	}
}

bool EeTraceOn()
{
	return EmuConfig.Trace.Enabled && (EmuConfig.Trace.EE.bitset & 1);
}

// Raises a GS event bit in CSR once (it stays set until the guest acknowledges it) and the GS
// interrupt unless IMR masks it.
void RaiseGsEvent(u32 csrBit, u32 imrBit)
{
	if (!eeGsLink.csr || (*eeGsLink.csr & csrBit))
		return;
	*eeGsLink.csr |= csrBit;
	// Without an IMR pointer the event counts as unmasked.
	if (!eeGsLink.imr || !(*eeGsLink.imr & imrBit))
		RaiseIntc(0);
}

void VsyncStart(u32 t)
{
	if (eeCoreThreadHooks.perVsync)
		eeCoreThreadHooks.perVsync();
	eeExitCheckPending = true; // asked once the event test is through

	if (EeTraceOn())
		SysTrace.EE.Counters.Write("    ================  EE COUNTER VSYNC START (frame: %d)  ================",
								   static_cast<int>(eeFrameCount));
	if (activeVu0Provider)
		activeVu0Provider->OnVsync();
	if (activeVu1Provider)
		activeVu1Provider->OnVsync();
	RaiseGsEvent(1u << 3, 1u << 11); // VSINT, VSMSK
	RaiseIntc(2);
	iopVblankStart();
	if (eeGsLink.csr)
		*eeGsLink.csr ^= 1u << 13; // FIELD
	if (eeGsLink.queueVsync)
		eeGsLink.queueVsync();
	GateStart(true, t);
}

void VsyncEnd(u32 t)
{
	if (EeTraceOn())
		SysTrace.EE.Counters.Write("    ================  EE COUNTER VSYNC END (frame: %d)  ================",
								   static_cast<int>(eeFrameCount));
	++eeFrameCount;
	RaiseIntc(3);
	iopVblankEnd();
	GateEnd(true, t);
	if (EmuConfig.GS.FrameLimitEnable)
		eeFrameLimit();
}
} // namespace

u32 rcntReadCount(u32 index)
{
	const EeCounter& c = eeCounters[index & 3];
	if (IsCounting(c) && !IsHblankClocked(c))
		return c.count + (cpuRegs.cycle - c.lastUpdateCycle) / c.rate;
	return c.count;
}

void rcntWriteMode(u32 index, u32 value)
{
	EeCounter& c = eeCounters[index & 3];
	// Settles the cycles already run at the old rate; otherwise they would be counted again at the
	// new one.
	if (IsCounting(c))
		BringUpToDate(c);
	else
		c.lastUpdateCycle = cpuRegs.cycle;

	// Writing 1 to bit 10 or 11 clears that flag.
	c.mode = (value & 0x3FF) | (c.mode & 0xC00 & ~value);
	static constexpr u32 rates[3] = {2, 32, 512};
	// The hblank clock is value 3, outside the three-entry table, so it has to be picked off
	// before the lookup.
	c.rate = (value & rcntClockMask) == rcntClockHblank ? vsyncTimingInfo.hRender + vsyncTimingInfo.hBlank
														: rates[value & rcntClockMask];

	// A gate on the vertical blank, or on the horizontal blank of a counter that does not count it,
	// holds the counter at 0 until the gate opens.
	if ((value & rcntGateEnable) && ((value & rcntGateVblank) || (value & rcntClockMask) != rcntClockHblank))
	{
		c.count = 0;
		c.lastUpdateCycle = cpuRegs.cycle;
		c.mode &= ~rcntCountEnable;
		eeCounterGates |= 1u << (index & 3);
	}
	else
		eeCounterGates &= ~(1u << (index & 3));
	SetNext(index & 3);
}

void rcntWriteCount(u32 index, u32 value)
{
	EeCounter& c = eeCounters[index & 3];
	// Drops the passed flag so the comparison below decides afresh. A count equal to the target
	// stays armed here and matches at the next test, whereas rcntWriteTarget treats equality as
	// passed.
	c.target &= 0xFFFF;
	c.count = value & 0xFFFF;
	if (c.count > c.target)
		c.target |= rcntTargetPassed;
	// Keeps the prescaler's phase: at rate 32, a write 100 cycles after lastUpdateCycle leaves 4
	// cycles already run towards the next count.
	if (IsCounting(c) && !IsHblankClocked(c))
		c.lastUpdateCycle = cpuRegs.cycle - (cpuRegs.cycle - c.lastUpdateCycle) % c.rate;
	else
		c.lastUpdateCycle = cpuRegs.cycle;
	SetNext(index & 3);
}

void rcntWriteTarget(u32 index, u32 value)
{
	EeCounter& c = eeCounters[index & 3];
	c.target = value & 0xFFFF;
	BringUpToDate(c);
	// With the count at 500, a new target of 400 waits until the counter has wrapped, when
	// TestOverflow clears the flag.
	if (c.count >= c.target)
		c.target |= rcntTargetPassed;
	SetNext(index & 3);
}

void rcntWriteHold(u32 index, u32 value)
{
	if ((index & 3) < 2)
		eeCounters[index & 3].hold = value;
}

void eeCountersLatchHold()
{
	eeCounters[0].hold = rcntReadCount(0);
	eeCounters[1].hold = rcntReadCount(1);
}

void eeCountersUpdate()
{
	// The signed difference stays correct when the 32-bit cycle counter wraps.
	if (static_cast<s32>(cpuRegs.cycle - eeCountersLastUpdate) < eeCountersNextDelta)
		return;

	if (static_cast<s32>(cpuRegs.cycle - vsyncPhase.start) >= static_cast<s32>(vsyncPhase.length))
	{
		const u32 t = vsyncPhase.start;
		if (vsyncPhase.phase == 3)
		{
			VsyncEnd(t);
			// Advances from the scheduled time, not from now, so a late event test does not shift
			// later fields.
			vsyncPhase.start += vsyncTimingInfo.render;
			vsyncPhase.phase = 0;
		}
		else
		{
			VsyncStart(t);
			vsyncPhase.start += vsyncTimingInfo.blank;
			// Whole-cycle scanlines add up to slightly less than a field; this shift once per
			// field keeps the two clocks aligned.
			hsyncPhase.start += vsyncTimingInfo.hsyncDrift;
			vsyncPhase.phase = 3;
		}
		vsyncPhase.length = 0;
	}

	for (EeCounter& c : eeCounters)
	{
		if (!IsCounting(c))
			continue;
		if (IsHblankClocked(c))
		{
			c.lastUpdateCycle = cpuRegs.cycle;
			continue;
		}
		BringUpToDate(c);
		// The target goes first: with target 0xFFF0 and count 0x10005, wrapping first would leave
		// 5 and miss the match.
		TestTarget(c);
		TestOverflow(c);
	}

	eeCountersLastUpdate = cpuRegs.cycle;
	// Starts from the end of the vertical phase; SetNext then brings in nearer counter events.
	eeCountersNextDelta = static_cast<s32>(vsyncPhase.start + vsyncPhase.length - cpuRegs.cycle);
	for (u32 n = 0; n < 4; ++n)
		SetNext(n);
	// Only one vertical phase is crossed per call, so if the next is overdue too, the following
	// call takes it immediately.
	if (eeCountersNextDelta < 0)
		eeCountersNextDelta = 0;

	eeUpdatePerfCounters();
}

void eeHsyncUpdate()
{
	if (static_cast<s32>(cpuRegs.cycle - hsyncPhase.start) < static_cast<s32>(hsyncPhase.length))
		return;

	const u32 t = hsyncPhase.start;
	if (hsyncPhase.phase == 0)
	{
		RaiseGsEvent(1u << 2, 1u << 10); // HSINT, HSMSK
		GateEnd(false, t);
		if (iopHblankGateMask)
			iopCounterGateEnd(0);
		hsyncPhase.start += vsyncTimingInfo.hRender;
		hsyncPhase.length = vsyncTimingInfo.hBlank;
		hsyncPhase.phase = 1;
	}
	else
	{
		for (EeCounter& c : eeCounters)
		{
			if (!IsCounting(c) || !IsHblankClocked(c))
				continue;
			++c.count;
			TestTarget(c);
			TestOverflow(c);
		}
		GateStart(false, t);
		iopCountersHsyncGateStart(0);
		hsyncPhase.start += vsyncTimingInfo.hBlank;
		hsyncPhase.length = vsyncTimingInfo.hRender;
		hsyncPhase.phase = 0;
	}
}

void vsyncTimingCalc(VsyncTimingInfo& info, u32 framerate, u32 scanlines)
{
	// Ten-thousandths of an EE cycle (294.912 MHz).
	const u64 frame = 294912000000000ull / ((static_cast<u64>(framerate) * 10000 / 100 + 50) / 100);
	// For framerate 2997 and 525 lines, a scanline is 187433147 units, or about 18743.3 cycles. It
	// splits into hRender 9372 and hBlank 9371, render is 4432794, blank 487326, and hsyncDrift
	// comes to 83.
	const u64 scanline = frame / scanlines;
	const u64 blank = scanlines == 525 ? (frame / 525) * 26 : scanline * 22;
	const u64 render = frame / 2 - blank;
	const u64 hBlank = scanline / 2;
	const u64 hRender = scanline - hBlank;

	// Only one of each pair is rounded up, so the two never gain a cycle together.
	const auto divide = [](u64 value, bool& rounded)
	{
		rounded = value % 10000 >= 5000;
		return static_cast<u32>(value / 10000 + (rounded ? 1 : 0));
	};
	bool rounded = false;
	info.framerate = framerate;
	info.render = divide(render, rounded);
	info.blank = rounded ? static_cast<u32>(blank / 10000) : divide(blank, rounded);
	info.hRender = divide(hRender, rounded);
	info.hBlank = rounded ? static_cast<u32>(hBlank / 10000) : divide(hBlank, rounded);
	info.scanlines = scanlines;
	info.hsyncDrift = info.blank + info.render - (scanlines * (info.hBlank + info.hRender)) / 2;
}

u64 UpdateVSyncRate()
{
	const bool pal = eeGsLink.regionPal && *eeGsLink.regionPal == 1;
	const s32 configured = pal ? EmuConfig.GS.FrameratePAL.Raw : EmuConfig.GS.FramerateNTSC.Raw;
	const u32 framerate = static_cast<u32>(configured) * 100 / 200;
	const u32 scanlines = pal ? 625 : 525;
	const bool custom = configured != (pal ? 5000 : 5994);

	// A region change at the same field rate (NTSC set to 50 Hz, then PAL) still changes the scanline count.
	if (vsyncTimingInfo.framerate != framerate || vsyncTimingInfo.scanlines != scanlines)
	{
		vsyncTimingCalc(vsyncTimingInfo, framerate, scanlines);
		Console.WriteLine(ConsoleColor::Green, "(UpdateVSyncRate) Mode Changed to %s.", pal ? "PAL" : "NTSC");
		if (custom)
			Console.Indented().WriteLine(ConsoleColor::BoldGreen, "... with user configured refresh rate: %d.%02d Hz",
										 configured / 100, configured % 100);
	}

	// Integer maths: the core thread's control word rounds toward zero.
	const s32 scalar = EmuConfig.GS.LimitScalar.Raw > 0 ? EmuConfig.GS.LimitScalar.Raw : 100;
	const u64 limit = static_cast<u64>(scalar) * framerate / 100;
	// Framerate counts frames of two fields, hence 500 rather than 1000: at 2997, scalar 100 and a
	// nanosecond clock, a field lasts 16683350 ticks.
	const u64 ticks = eeLimiterClock.frequency() * 500 / ((limit * 100000 / 100 + 50) / 100);
	if (ticks != eeFrameTicks)
	{
		eeFrameTicks = ticks;
		if (eeGsLink.modeChanged)
			eeGsLink.modeChanged(framerate, static_cast<u32>(ticks));
		const u64 fps = limit * 2;
		Console.WriteLine(ConsoleColor::Green, "(UpdateVSyncRate) FPS Limit Changed : %u.%02u fps",
						  static_cast<unsigned>(fps / 100), static_cast<unsigned>(fps % 100));
	}
	// Restarts the limiter's schedule on every call, even when the rate is unchanged.
	eeFrameStart = eeLimiterClock.now();
	return eeFrameTicks;
}

void eeFrameLimit()
{
	const u64 now = eeLimiterClock.now();
	const u64 expected = eeFrameStart + eeFrameTicks;
	const s64 delta = static_cast<s64>(now - expected);

	// More than eight fields late: start the schedule over rather than run fast to catch up.
	if (delta > static_cast<s64>(8 * eeFrameTicks))
	{
		// Makes the next field due right now.
		eeFrameStart = now - eeFrameTicks;
		return;
	}
	// Keeps the planned time rather than the actual one, so inexact sleeps even out over later
	// fields.
	eeFrameStart = expected;
	if (delta < 0)
	{
		// Rounds down to whole milliseconds: 6.9 ms early sleeps 6, 3.5 ms sleeps 1, and below 3
		// ms there is no sleep.
		const u64 ms = static_cast<u64>(-delta) * 1000 / eeLimiterClock.frequency();
		if (ms > 4)
			eeLimiterClock.sleepMs(static_cast<u32>(ms));
		else if (ms >= 3)
			eeLimiterClock.sleepMs(1);
	}
}

void eeCountersReset()
{
	eeFrameCount = 0;
	std::memset(eeCounters, 0, sizeof(eeCounters));
	for (u32 n = 0; n < 4; ++n)
	{
		eeCounters[n].target = 0xFFFF;
		// The rate is a divisor, so it must not stay at the zero memset left.
		eeCounters[n].rate = 2;
		eeCounters[n].intcBit = 9 + n;
	}
	eeCounterGates = 0;

	hsyncPhase.phase = 0;
	vsyncPhase.phase = 0;
	// The vertical start marks the phase's end, so with length 0 the first update after a reset
	// goes straight into the vertical blank.
	hsyncPhase.start = vsyncPhase.start = cpuRegs.cycle;

	const u32 region = EmuConfig.GS.DefaultRegionMode == Region_PAL ? 1 : 0;
	if (eeGsLink.regionPal && *eeGsLink.regionPal != region)
	{
		*eeGsLink.regionPal = region;
		UpdateVSyncRate();
	}

	for (EeCounter& c : eeCounters)
		c.lastUpdateCycle = cpuRegs.cycle;
	eeCountersLastUpdate = cpuRegs.cycle;
	eeCountersNextDelta = static_cast<s32>(vsyncPhase.start + vsyncPhase.length - cpuRegs.cycle);
}
