// The IOP counters, counted lazily.
//
// A counter is never ticked per instruction: its value is count + (cycle - startCycle) / rate, brought
// into count only when the counter is read, written or due. Each write and each update tells the IOP
// scheduler the exact IOP cycle of the next target or overflow (iopCounterNextStart +
// iopCounterNextDelta), so the IOP event test sees the counters only when something happens.
//
// A target that already lies behind the count carries bit 36: the 64-bit comparisons then keep it quiet
// until the next wrap, which cuts target and count back to the counter's width and so re-arms it.

#include "IOP/IopCounters.h"

#include "CDVD/Cdvd.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>

// Records 0-5 are the counters; 6 and 7 only time the plug-in callbacks and take no part in
// targets, gates or interrupts. A counter's count is the value it had at its startCycle, so the
// two must be changed together.
IopCounter iopCounterTable[8];
u32 iopCounterNextStart = 0;
s32 iopCounterNextDelta = 0;
// Bit n is set while counter n has its gate enabled: bit 0 in this mask, bits 1 and 3 in the next.
// Both repeat what the mode registers say, so a mode write and a state load must keep them in
// step.
u8 iopHblankGateMask = 0;
u8 iopVblankGateMask = 0;

namespace
{
// A marker stored in place of a divisor: counters with this rate are stepped by
// iopCountersHsyncGateStart and left out of all arithmetic on cycles.
constexpr u32 rateHblank = 0x2001;
constexpr u64 targetDisarmed = 1ull << 36;

constexpr u32 modeGate = 1u << 0;
constexpr u32 modeResetOnTarget = 1u << 3;
constexpr u32 modeIrqOnTarget = 1u << 4;
constexpr u32 modeIrqOnOverflow = 1u << 5;
constexpr u32 modeRepeat = 1u << 6;
constexpr u32 modeToggle = 1u << 7;
constexpr u32 modeIrqRequest = 1u << 10; // active low
constexpr u32 modeTargetReached = 1u << 11;
constexpr u32 modeOverflowReached = 1u << 12;
constexpr u32 modeStopped = 1u << 28;

constexpr u32 irqBits[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};

constexpr u32 spu2AsyncRecord = 6;
constexpr u32 usbAsyncRecord = 7;
constexpr u32 spu2AsyncRate = 9216;
constexpr u32 usbAsyncRate = 36864;

__fi bool isWide(u32 n)
{
	return n >= 3;
}
__fi u64 widthMask(u32 n)
{
	return isWide(n) ? 0xffffffffull : 0xffffull;
}
__fi bool countsBlanks(const IopCounter& c)
{
	return c.rate == rateHblank;
}
__fi bool isRunning(const IopCounter& c)
{
	return !(c.mode & modeStopped);
}

__fi void raiseIrq(const IopCounter& c)
{
	// The counters only set their IREG bit; the interrupt check of the event test takes it.
	iopHw32(iopIregAddress) |= c.irqBit;
}

// The value as of now, without storing it: with count 10, startCycle 1000, rate 8 and cycle 1027
// it gives 10 + 27 / 8 = 13. It can exceed the counter's width when the wrap has not been
// processed yet, so callers mask it where that matters.
u64 currentCount(const IopCounter& c)
{
	if (!isRunning(c) || countsBlanks(c))
		return c.count;
	return c.count + (psxRegs.cycle - c.startCycle) / c.rate;
}

// Lowers the counters' next event to t IOP cycles after iopCounterNextStart.
void lowerNextDelta(s64 t)
{
	if (t < 0)
		t = 0; // overdue: at once
	// The unsigned comparison turns a negative iopCounterNextDelta into a huge number, so a new
	// time replaces it.
	if (static_cast<u64>(t) >= static_cast<u64>(static_cast<s64>(iopCounterNextDelta)))
		return;
	iopCounterNextDelta = static_cast<s32>(t);
	if (static_cast<s32>(iopNextEventCycle - iopCounterNextStart) > iopCounterNextDelta)
		iopNextEventCycle = iopCounterNextStart + iopCounterNextDelta;
}

// Works from the stored count and startCycle, so it needs no update first. Stopped and
// blank-counting counters get no event, as no cycle can be computed for them.
void scheduleNext(u32 n)
{
	const IopCounter& c = iopCounterTable[n];
	if (!isRunning(c) || countsBlanks(c))
		return;
	const u64 cap = widthMask(n) + 1;
	// Past the wrap or an armed target the unsigned distances below would underflow, so a near
	// event is set instead and the next update sorts the counter out.
	if (c.count > cap || c.count > c.target)
	{
		iopCounterNextDelta = 4;
		return;
	}
	// The distances run from the counter's startCycle but the delta runs from iopCounterNextStart,
	// and base converts between them. With a next start of 1000, startCycle 1400, count 0, target
	// 50 and rate 8, the delta is 400 + 400 = 800, which is cycle 1800.
	const s64 base = static_cast<s32>(c.startCycle - iopCounterNextStart);
	lowerNextDelta(static_cast<s64>((cap - c.count) * c.rate) + base);
	if (!(c.target & targetDisarmed))
		lowerNextDelta(static_cast<s64>((c.target - c.count) * c.rate) + base);
}

void testTarget(u32 n)
{
	IopCounter& c = iopCounterTable[n];
	if (c.count < c.target)
		return;
	if (c.mode & modeIrqOnTarget)
	{
		if (c.mode & modeToggle)
			c.mode &= ~modeIrqRequest;
		// The reached flag is set only together with an interrupt; a target without
		// modeIrqOnTarget passes unrecorded.
		c.mode |= modeTargetReached;
		raiseIrq(c);
	}
	if (c.mode & modeResetOnTarget)
	{
		// Subtracting rather than clearing keeps the counts made since the target: target 100
		// found at count 103 leaves 3.
		c.count -= c.target;
		if (!(c.mode & modeRepeat))
		{
			Console.WriteLine("Counter %x repeat intr not set on zero ret, ignoring target", n);
			c.target |= targetDisarmed;
		}
	}
	else
		c.target |= targetDisarmed;
}

void testOverflow(u32 n)
{
	IopCounter& c = iopCounterTable[n];
	if (c.count <= widthMask(n))
		return;
	if (c.mode & modeIrqOnOverflow)
	{
		raiseIrq(c);
		c.mode |= modeOverflowReached;
		if (c.mode & modeToggle)
			c.mode &= ~modeIrqRequest;
	}
	// Cutting the target as well drops bit 36, so a target that was passed or ignored counts again
	// in the new round.
	c.count &= widthMask(n);
	c.target &= widthMask(n);
}

void restart(u32 n)
{
	IopCounter& c = iopCounterTable[n];
	c.count = 0;
	c.startCycle = psxRegs.cycle;
	c.mode &= ~modeStopped;
	scheduleNext(n);
}

// Stops the counter where it stands.
void hold(u32 n, u64 mask)
{
	IopCounter& c = iopCounterTable[n];
	// The value must be taken before modeStopped is set, because currentCount returns the bare
	// stored count for a stopped counter.
	c.count = currentCount(c) & mask;
	c.mode |= modeStopped;
}

// The asynchronous tick of the sound or USB plug-in (records 6 and 7).
template <typename Callback>
void asyncTick(IopCounter& c, Callback callback, bool onlyLower)
{
	const u32 elapsed = psxRegs.cycle - c.startCycle;
	s32 next;
	// The callback receives the cycles that really passed, overshoot included, so the new period
	// can start at the current cycle without losing time.
	if (static_cast<s32>(elapsed) >= static_cast<s32>(c.delta))
	{
		next = static_cast<s32>(c.delta);
		callback(elapsed);
		c.startCycle = psxRegs.cycle;
		c.delta = c.rate;
	}
	else
		next = static_cast<s32>(c.delta - elapsed);
	if (!onlyLower || next < iopCounterNextDelta)
		iopCounterNextDelta = next;
}
} // namespace

void iopCountersReset()
{
	std::memset(iopCounterTable, 0, sizeof(iopCounterTable));
	for (u32 n = 0; n < 6; ++n)
	{
		IopCounter& c = iopCounterTable[n];
		c.mode = modeIrqRequest;
		c.rate = 1;
		// A plain zero target would be met by the first test, since a count of 0 already reaches
		// it.
		c.target = targetDisarmed;
		c.irqBit = irqBits[n];
	}
	if (SPU2async)
	{
		IopCounter& c = iopCounterTable[spu2AsyncRecord];
		c.mode = 8;
		c.rate = spu2AsyncRate;
		c.delta = spu2AsyncRate;
	}
	if (USBasync)
	{
		IopCounter& c = iopCounterTable[usbAsyncRecord];
		c.mode = 8;
		c.rate = usbAsyncRate;
		c.delta = usbAsyncRate;
	}
	for (IopCounter& c : iopCounterTable)
		c.startCycle = psxRegs.cycle;
	iopCounterNextStart = psxRegs.cycle;
	iopCounterNextDelta = 1;
	iopHblankGateMask = 0;
	iopVblankGateMask = 0;
}

void iopCountersUpdate()
{
	const u32 cycle = psxRegs.cycle;
	// An upper limit of 32 cycles to the next event test; scheduleNext can only pull it closer.
	iopNextEventCycle = cycle + 32;
	iopCounterNextDelta = 0x7fffffff;
	iopCounterNextStart = cycle;

	for (u32 n = 0; n < 6; ++n)
	{
		IopCounter& c = iopCounterTable[n];
		if (!isRunning(c) || countsBlanks(c))
			continue;
		const u32 elapsed = cycle - c.startCycle;
		if (elapsed == 0)
			continue;
		const u32 counts = elapsed / c.rate;
		c.count += counts;
		// Only the cycles turned into whole counts are consumed. At rate 8, 27 elapsed cycles add
		// 3 counts and move startCycle by 24; the other 3 go towards the next count.
		c.startCycle += counts * c.rate;
	}
	for (u32 n = 0; n < 6; ++n)
	{
		const IopCounter& c = iopCounterTable[n];
		if (!isRunning(c) || countsBlanks(c))
			continue;
		// The target has to be tested before the wrap. With target 0xfff0 and count 0x10005, the
		// target is noticed first and the wrap then leaves 5; the other way round, 5 would be
		// below the target and its interrupt lost.
		testTarget(n);
		testOverflow(n);
	}

	// The sound tick overwrites the delta, so it must come first; the USB tick and scheduleNext
	// then only bring the event nearer.
	if (SPU2async)
		asyncTick(
			iopCounterTable[spu2AsyncRecord], [](u32 e) { SPU2async(e); }, false);
	if (USBasync)
		asyncTick(
			iopCounterTable[usbAsyncRecord], [](u32 e) { USBasync(e); }, true);

	for (u32 n = 0; n < 6; ++n)
		scheduleNext(n);
}

// Ends the running sound period early: the plug-in is given the cycles up to now, then a period of
// delta cycles begins.
void iopCountersRestartSpu2Tick(u32 delta)
{
	IopCounter& c = iopCounterTable[spu2AsyncRecord];
	const u32 cycle = psxRegs.cycle;
	SPU2async(cycle - c.startCycle);
	c.startCycle = cycle;
	c.delta = delta;
	// The counters' next event is measured from now on; whatever was due before stays due as early.
	const s32 remaining = static_cast<s32>(iopCounterNextStart + iopCounterNextDelta - cycle);
	// Moving the start requires the delta to be rebased. With start 1000, delta 500 and cycle
	// 1200, 300 cycles remain; a new period of 200 makes the next delta 200.
	iopCounterNextStart = cycle;
	iopCounterNextDelta = std::min(remaining, static_cast<s32>(delta));
	if (static_cast<s32>(iopNextEventCycle - cycle) > iopCounterNextDelta)
		iopNextEventCycle = cycle + iopCounterNextDelta;
}

u32 iopCounterReadCount(u32 n)
{
	return static_cast<u32>(currentCount(iopCounterTable[n]) & widthMask(n));
}

void iopCounterWriteCount16(u32 n, u32 value)
{
	IopCounter& c = iopCounterTable[n];
	// Keeps the divider's phase across the write: 27 cycles after startCycle at rate 8, the start
	// becomes 3 cycles ago, so the next count comes in 5 cycles.
	if (!countsBlanks(c))
		c.startCycle = psxRegs.cycle - ((psxRegs.cycle - c.startCycle) % c.rate);
	c.count = value & 0xffff;
	c.target &= 0xffff;
	scheduleNext(n);
}

void iopCounterWriteCount32(u32 n, u32 value)
{
	IopCounter& c = iopCounterTable[n];
	if (!countsBlanks(c))
		c.startCycle = psxRegs.cycle - ((psxRegs.cycle - c.startCycle) % c.rate);
	c.count = value;
	c.target &= 0xffffffffull;
	scheduleNext(n);
}

void iopCounterWriteTarget16(u32 n, u32 value)
{
	IopCounter& c = iopCounterTable[n];
	c.target = value & 0xffff;
	// A target equal to the present count is treated as passed. Writing 0x40 while the count is
	// 0x50 therefore stays quiet until after the wrap.
	if (c.target <= currentCount(c))
		c.target |= targetDisarmed;
	scheduleNext(n);
}

void iopCounterWriteTarget32(u32 n, u32 value)
{
	IopCounter& c = iopCounterTable[n];
	c.target = value;
	if (c.target <= currentCount(c))
		c.target |= targetDisarmed;
	scheduleNext(n);
}

void iopCounterWriteMode(u32 n, u32 value)
{
	IopCounter& c = iopCounterTable[n];
	// Replacing the whole mode also drops an earlier stop; the cases below set it again where a
	// gate has to start the counter.
	c.mode = value | modeIrqRequest;
	const bool gated = value & modeGate;
	// Counters 2, 4 and 5 cannot follow a gate in modes 0 and 3 (bits 0-2 = 1 or 7): they stop.
	const bool stoppingGate = (value & 7) == 1 || (value & 7) == 7;
	switch (n)
	{
		case 0:
			c.rate = (value & 0x100) ? 2 : 1;
			if (gated)
			{
				c.mode |= modeStopped;
				iopHblankGateMask |= 1;
			}
			else
				iopHblankGateMask &= ~1;
			break;
		case 1:
		case 3:
		{
			const u8 maskBit = n == 1 ? 2 : 8;
			c.rate = (value & 0x100) ? rateHblank : 1;
			if (gated)
			{
				c.mode |= modeStopped;
				iopVblankGateMask |= maskBit;
			}
			else
				iopVblankGateMask &= ~maskBit;
			break;
		}
		case 2:
			c.rate = (value & 0x200) ? 8 : 1;
			if (stoppingGate)
				c.mode |= modeStopped;
			break;
		default:
		{
			constexpr u32 prescale[4] = {1, 8, 16, 256};
			// Bits 13-14 pick the divider: 0x4000 gives index 2, a rate of 16.
			c.rate = prescale[(value >> 13) & 3];
			if (stoppingGate)
			{
				Console.WriteLine("Gate set on IOP Counter %d, disabling", n);
				c.mode |= modeStopped;
			}
			break;
		}
	}
	if (!isWide(n))
		c.target &= 0xffff;
	// Removes the disarm bit: the count restarts at 0, so an earlier passed target lies ahead
	// again.
	c.target &= 0xffffffffull;
	c.count = 0;
	c.startCycle = psxRegs.cycle;
	scheduleNext(n);
}

u32 iopCounterReadMode(u32 n)
{
	IopCounter& c = iopCounterTable[n];
	const u32 mode = c.mode;
	// Reading acknowledges: the caller gets the flags as they were, then both reached flags are
	// cleared and the active-low request bit returns to 1.
	c.mode = (c.mode & ~(modeTargetReached | modeOverflowReached)) | modeIrqRequest;
	return mode;
}

u64 iopCounterReadTarget(u32 n)
{
	// Returned unmasked, so a passed target still carries bit 36 here.
	return iopCounterTable[n].target;
}

void iopCountersHsyncGateStart(u32 counter)
{
	if (counter == 0)
	{
		// Counters 1 and 3 advance here by one per call when set to count blanks.
		// iopCountersUpdate skips them, so target and wrap are tested on the spot.
		for (u32 n : {1u, 3u})
		{
			IopCounter& c = iopCounterTable[n];
			if ((c.mode & 0x100) && (!(c.mode & modeGate) || isRunning(c)))
			{
				c.count += 1;
				testTarget(n);
				testOverflow(n);
			}
		}
	}
	iopCounterGateStart(counter);
}

void iopCounterGateStart(u32 n)
{
	const IopCounter& c = iopCounterTable[n];
	if (!(c.mode & modeGate))
		return;
	// Mode bits 1-2 choose the gate's effect. 0 counts only outside the gate, 1 restarts at each
	// gate end, 2 counts only inside the gate, and 3 waits for the first gate end and then runs
	// freely.
	switch ((c.mode >> 1) & 3)
	{
		case 0: hold(n, isWide(n) ? ~0ull : 0xffffull); break;
		case 2: restart(n); break;
		default: break;
	}
}

void iopCounterGateEnd(u32 n)
{
	const IopCounter& c = iopCounterTable[n];
	if (!(c.mode & modeGate))
		return;
	switch ((c.mode >> 1) & 3)
	{
		case 0:
		case 1: restart(n); break;
		case 2: hold(n, ~0ull); break;
		case 3:
			if (!isRunning(c))
				restart(n);
			else
				scheduleNext(n);
			break;
	}
}

void iopVblankStart()
{
	cdvdVsyncTick(); // the drive's clock counts vertical blanks
	iopHw32(iopIregAddress) |= 1u << iopIrqVblankStart;
	if (iopVblankGateMask & 2)
		iopCounterGateStart(1);
	if (iopVblankGateMask & 8)
		iopCounterGateStart(3);
}

void iopVblankEnd()
{
	iopHw32(iopIregAddress) |= 1u << iopIrqVblankEnd;
	if (iopVblankGateMask & 2)
		iopCounterGateEnd(1);
	if (iopVblankGateMask & 8)
		iopCounterGateEnd(3);
}

void iopCountersLoadState(const IopCounter (&table)[8], s32 nextDelta, u32 nextStart)
{
	// Counters 0-5 divide by their rate; anything but the rates a mode write can produce is a damaged
	// or foreign state.
	for (u32 n = 0; n < 6; ++n)
	{
		// A rate of 0 would divide by zero in currentCount. The whole check precedes the copy, so
		// a refused state leaves the running counters untouched.
		const u32 rate = table[n].rate;
		const bool valid = rate == 1 || rate == 2 || rate == 8 || rate == 16 || rate == 256 || rate == rateHblank;
		if (!valid)
			throw Exception::BadStream().SetDiagMsg(
				wxString::Format(L"IOP counter %u has the invalid rate %u in the savestate.", n, rate));
	}
	std::memcpy(iopCounterTable, table, sizeof(iopCounterTable));
	iopCounterNextDelta = nextDelta;
	iopCounterNextStart = nextStart;
	// The masks are not passed in; they are rebuilt from the loaded modes.
	iopHblankGateMask = (iopCounterTable[0].mode & modeGate) ? 1 : 0;
	iopVblankGateMask = ((iopCounterTable[1].mode & modeGate) ? 2 : 0) | ((iopCounterTable[3].mode & modeGate) ? 8 : 0);
}
