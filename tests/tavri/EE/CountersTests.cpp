/*
 * Checks the EE's counters, the horizontal and vertical blank phases and the frame limiter by
 * planting their global state and comparing what an update leaves behind. The base fixture moves
 * scheduled work far into the future, so a test arms one counter or phase itself and then forces
 * an update at a chosen cycle. Results are read from the counters, INTC_STAT, the fake GS
 * registers and the event log that the fakes fill in call order. This state is shared by the whole
 * program, so fixtures set it up again before a test and put hooks and settings back after it.
 * Limiter tests also swap the host clock for a fake one.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"
#include "EventFakes.h"

#include "Config.h"
#include "EE/Counters.h"
#include "EE/GsLink.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "System/CpuProviders.h"
#include "debug/TraceLog.h"

#include "Utilities/Exceptions.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Expected cycle times are written as offsets from this nonzero start.
constexpr u32 base = 200000;

class CountersTest : public EeStateTest
{
protected:
	EmuSettings savedConfig;

	void SetUp() override
	{
		// This has to come first: it zeroes the registers and sets the quiet timing values that
		// the lines below replace.
		EeStateTest::SetUp();
		savedConfig = EmuConfig;
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		EventFakes::Install();
		cpuRegs.cycle = base;
		iopLastSyncCycle = base;
		iopCycleCredit = 0;
		vsyncTimingCalc(vsyncTimingInfo, 2997, 525);
		eeCountersReset();
		// The first vsync start is due at once after a reset; keep the tests' own updates apart from it.
		vsyncPhase = {0, base + 0x1000000, 0};
		// A phase of 0x7FFFFFFF cycles from base keeps hsync changes out of tests that do not arm
		// one themselves.
		hsyncPhase = {0, base, 0x7FFFFFFF};
		eeCountersNextDelta = 0x7FFFFFFF;
		// The next event is far enough away that a register write with a nearer deadline visibly
		// pulls it in, as the first counter test expects with base + 200.
		eeNextEventCycle = base + 3072;
		// Entries logged during set-up would spoil the tests that compare the whole log.
		EventLog().clear();
	}
	void TearDown() override
	{
		EventFakes::Uninstall();
		EmuConfig = savedConfig;
	}

	// Runs the counter update at `cycle` (whatever its due time).
	static void UpdateAt(u32 cycle)
	{
		cpuRegs.cycle = cycle;
		// A delta of zero makes the update due now, replacing the long delay from SetUp or the one
		// a register write computed.
		eeCountersNextDelta = 0;
		eeCountersUpdate();
	}
};

// ------------------------------------------------------------------------------------------------
//  Timing values
// ------------------------------------------------------------------------------------------------
TEST(VsyncTiming, NtscAndPalRecomputed)
{
	VsyncTimingInfo ntsc{}, pal{};
	vsyncTimingCalc(ntsc, 2997, 525);
	vsyncTimingCalc(pal, 2500, 625);
	// Rates are in hundredths of a frame per second. For NTSC, render plus blank is 4920120
	// cycles, one field, so a frame has 9840240. Its 525 scanlines of 9372 + 9371 cycles cover
	// 9840075, and the drift of 83 is half of the remaining 165, rounded up. PAL leaves 230
	// cycles, hence 115.
	const struct
	{
		const VsyncTimingInfo& info;
		u32 framerate, render, blank, hRender, hBlank, scanlines, drift;
	} cases[] = {
		{ntsc, 2997, 4432794, 487326, 9372, 9371, 525, 83},
		{pal, 2500, 5483004, 415236, 9437, 9437, 625, 115},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(c.info.framerate, c.framerate);
		EXPECT_EQ(c.info.render, c.render);
		EXPECT_EQ(c.info.blank, c.blank);
		EXPECT_EQ(c.info.hRender, c.hRender);
		EXPECT_EQ(c.info.hBlank, c.hBlank);
		EXPECT_EQ(c.info.scanlines, c.scanlines);
		EXPECT_EQ(c.info.hsyncDrift, c.drift);
	}
}

// ------------------------------------------------------------------------------------------------
//  Counters
// ------------------------------------------------------------------------------------------------
TEST_F(CountersTest, BusClockCounterReachesItsTargetAndCountsOnFromZero)
{
	rcntWriteTarget(0, 100);
	rcntWriteMode(0, rcntZeroOnTarget | rcntCountEnable | rcntTargetInterrupt); // clock 0: one count per 2 cycles
	// The delay is counted in cycles, not counts: 100 counts at 2 cycles each are 200.
	EXPECT_EQ(eeCountersNextDelta, 200);
	EXPECT_EQ(eeNextEventCycle, base + 200);

	UpdateAt(base + 199);
	EXPECT_EQ(eeHw32(INTC_STAT), 0u);
	// 199 cycles make 99 whole counts; the odd cycle is not lost but completes count 100 one cycle
	// later.
	EXPECT_EQ(rcntReadCount(0), 99u);
	UpdateAt(base + 200);
	// Counter 0 raises INTC bit 9 and counter 1 raises bit 10, as the overflow test shows.
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 9);
	EXPECT_EQ(eeCounters[0].count, 0u);
	EXPECT_NE(eeCounters[0].mode & rcntTargetReached, 0u);
	UpdateAt(base + 210);
	EXPECT_EQ(rcntReadCount(0), 5u);
}

TEST_F(CountersTest, RatesByClock)
{
	// The hblank clock's rate is one full scanline, 9372 + 9371 = 18743 cycles for the NTSC timing
	// from SetUp.
	const u32 scanline = vsyncTimingInfo.hRender + vsyncTimingInfo.hBlank;
	const struct
	{
		u32 clock, rate;
	} cases[] = {{0, 2}, {1, 32}, {2, 512}, {3, scanline}};
	for (const auto& c : cases)
	{
		// Time goes back to base before the writes, so that the count starts there and exactly
		// 5120 cycles pass in each case.
		cpuRegs.cycle = base;
		rcntWriteMode(1, rcntCountEnable | c.clock);
		rcntWriteCount(1, 0);
		EXPECT_EQ(eeCounters[1].rate, c.rate) << c.clock;
		// 5120 divides evenly by the bus clock rates and gives 2560, 160 and 10 counts.
		cpuRegs.cycle = base + 5120;
		// The hblank clock counts scanlines, not cycles.
		EXPECT_EQ(rcntReadCount(1), c.clock == 3 ? 0u : 5120 / c.rate) << c.clock;
	}
}

TEST_F(CountersTest, ModeWriteKeepsOrClearsTheFlags)
{
	const struct
	{
		u32 before, written, after;
	} cases[] = {
		{0x400, 0x000, 0x400},                     // 0 in bit 10 keeps the target flag
		{0x400, 0x400, 0x000},                     // 1 clears it
		{0xC00, 0x800, 0x400},                     // 1 in bit 11 clears only the overflow flag
		{0x000, 0xC3F, 0x03F},                     // the flags cannot be set by a write
		{0x000, 0xFFFF, 0x3FF & ~rcntCountEnable}, // gate enable with a bus clock: held at 0, not counting
	};
	for (const auto& c : cases)
	{
		// The flags are planted directly because a mode write can clear bits 10 and 11 but not set
		// them. With 0xC00 before and 0x800 written, bit 11 goes and bit 10 stays, which leaves
		// 0x400.
		eeCounters[2].mode = c.before;
		rcntWriteMode(2, c.written);
		EXPECT_EQ(eeCounters[2].mode, c.after) << std::hex << c.written;
	}
}

TEST_F(CountersTest, GateRuleByClockAndSource)
{
	const struct
	{
		u32 mode;
		bool gated;
	} cases[] = {
		{rcntGateEnable, true},                                    // hblank source, bus clock
		{rcntGateEnable | rcntGateVblank | rcntClockHblank, true}, // vblank source
		{rcntGateEnable | rcntClockHblank, false},                 // hblank source and hblank clock: not gated
		{rcntClockHblank, false},
	};
	for (const auto& c : cases)
	{
		// Gate bits outlive a mode write, so they are cleared here to show what this case's write
		// sets. Counter 3 owns bit 3, the 8 tested below.
		eeCounterGates = 0;
		// A nonzero count makes the clearing of a gated counter visible.
		eeCounters[3].count = 77;
		rcntWriteMode(3, c.mode | rcntCountEnable);
		EXPECT_EQ((eeCounterGates & 8) != 0, c.gated) << std::hex << c.mode;
		// A gated counter waits for its gate: the write clears its count and drops the enable bit
		// even though that bit was written.
		if (c.gated)
		{
			EXPECT_EQ(eeCounters[3].count, 0u);
			EXPECT_EQ(eeCounters[3].mode & rcntCountEnable, 0u);
		}
	}
}

TEST_F(CountersTest, CountWritesMarkAPassedTarget)
{
	rcntWriteMode(0, rcntCountEnable);
	rcntWriteTarget(0, 50);
	rcntWriteCount(0, 0x12345); // masked to 16 bits, above the target
	EXPECT_EQ(eeCounters[0].count, 0x2345u);
	// The passed mark lives in the target word above the 16 value bits. While it is set, the
	// counter runs to its overflow instead of stopping at a target already behind it.
	EXPECT_EQ(eeCounters[0].target, 50u | rcntTargetPassed);
	// 10 is below the target of 50 again, so the mark comes off.
	rcntWriteCount(0, 10);
	EXPECT_EQ(eeCounters[0].target, 50u);
	rcntWriteTarget(0, 5); // already behind the count
	EXPECT_EQ(eeCounters[0].target, 5u | rcntTargetPassed);
}

TEST_F(CountersTest, OverflowRaisesAndArmsTheTargetAgain)
{
	rcntWriteMode(1, rcntCountEnable | rcntOverflowInterrupt);
	rcntWriteTarget(1, 0x10);
	// From 0xFFF0 there are 0x10 counts left to the wrap at 0x10000, and the target 0x10 lies
	// behind the count.
	rcntWriteCount(1, 0xFFF0); // target passed
	EXPECT_NE(eeCounters[1].target & rcntTargetPassed, 0u);
	EXPECT_EQ(eeCountersNextDelta, 0x10 * 2); // the overflow 32 cycles away
	UpdateAt(base + 0x10 * 2);
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 10);
	EXPECT_EQ(eeCounters[1].count, 0u);
	EXPECT_NE(eeCounters[1].mode & rcntOverflowReached, 0u);
	// The wrap puts the count below the target again, so the passed mark must be gone or the
	// target would be missed in the next round.
	EXPECT_EQ(eeCounters[1].target, 0x10u);
}

TEST_F(CountersTest, TargetWithoutInterruptOnlyMarksThePass)
{
	rcntWriteMode(2, rcntCountEnable);
	rcntWriteTarget(2, 3);
	// 8 cycles at 2 per count give 4 counts, one past the target. Without zero-on-target the count
	// runs on, and without the interrupt enabled the mode's reached flag stays clear.
	UpdateAt(base + 8);
	EXPECT_EQ(eeHw32(INTC_STAT), 0u);
	EXPECT_EQ(eeCounters[2].count, 4u);
	EXPECT_EQ(eeCounters[2].target, 3u | rcntTargetPassed);
	EXPECT_EQ(eeCounters[2].mode & rcntTargetReached, 0u);
}

TEST_F(CountersTest, HoldOnlyForCountersZeroAndOne)
{
	rcntWriteHold(1, 0xABCD);
	// Counter 2 has no hold register, so this write must be dropped.
	rcntWriteHold(2, 0x1234);
	EXPECT_EQ(eeCounters[1].hold, 0xABCDu);
	EXPECT_EQ(eeCounters[2].hold, 0u);
	EXPECT_EQ(eeCounterReadCount(1), rcntReadCount(1));
}

// ------------------------------------------------------------------------------------------------
//  Gates
// ------------------------------------------------------------------------------------------------
struct GateCase
{
	u32 gateMode;
	bool countingAfterStart, zeroedAtStart;
	bool countingAfterEnd, zeroedAtEnd;
};

const GateCase gateCases[] = {
	{0, true, false, false, false}, // counts while the gate is open, holds the count when it closes
	{1, true, true, true, false},   // reset and started at the gate's start
	{2, false, false, true, true},  // reset and started at its end
	{3, true, true, true, true},    // both
};

class CountersGateTest : public CountersTest, public testing::WithParamInterface<GateCase>
{
};

TEST_P(CountersGateTest, VblankGateActions)
{
	const GateCase& c = GetParam();
	rcntWriteMode(0, rcntGateEnable | rcntGateVblank | (c.gateMode << rcntGateModeShift));
	// The count is planted after the mode write, since enabling the gate clears it.
	eeCounters[0].count = 40;
	// This is target 7 with the passed mark set; a restart at the gate must strip the mark along
	// with the count.
	eeCounters[0].target = 0x10000007;

	vsyncPhase = {0, base + 100, 0}; // a vsync start at base + 100
	UpdateAt(base + 100);
	EXPECT_EQ((eeCounters[0].mode & rcntCountEnable) != 0, c.countingAfterStart);
	EXPECT_EQ(eeCounters[0].count, c.zeroedAtStart ? 0u : 40u);
	if (c.zeroedAtStart)
	{
		EXPECT_EQ(eeCounters[0].target, 7u);
	}

	const u32 countBefore = eeCounters[0].count;
	// The update at base + 100 already moved the phase on to 3, so moving its start is enough to
	// make the vblank end due here.
	vsyncPhase.start = base + 300; // its end at base + 300
	UpdateAt(base + 300);
	EXPECT_EQ((eeCounters[0].mode & rcntCountEnable) != 0, c.countingAfterEnd);
	if (c.zeroedAtEnd)
	{
		EXPECT_EQ(eeCounters[0].count, 0u);
	}
	else if (c.gateMode == 0)
	{
		// From base + 100 to base + 300 mode 0 adds 200 / 2 = 100 counts, taking 40 to 140.
		EXPECT_EQ(eeCounters[0].count, countBefore + 100u); // counted 200 cycles at rate 2, then held
	}
}

// GoogleTest needs unique test names made of letters, digits and underscores, which the gate mode
// number provides.
INSTANTIATE_TEST_SUITE_P(Modes, CountersGateTest, testing::ValuesIn(gateCases),
						 [](const testing::TestParamInfo<GateCase>& info)
						 { return "Mode" + std::to_string(info.param.gateMode); });

TEST_F(CountersTest, HblankClockCountsScanlinesAtTheBlankEnd)
{
	rcntWriteMode(3, rcntCountEnable | rcntClockHblank);
	hsyncPhase = {1, base, 0}; // a horizontal blank that ends now
	eeHsyncUpdate();
	// The first call moved on to the render phase, which lasts 9372 cycles, so a repeat at the
	// same cycle must not count a second scanline.
	eeHsyncUpdate(); // not due again
	EXPECT_EQ(eeCounters[3].count, 1u);
	EXPECT_EQ(hsyncPhase.phase, 0u);
	EXPECT_EQ(hsyncPhase.start, base + vsyncTimingInfo.hBlank);
	EXPECT_EQ(hsyncPhase.length, vsyncTimingInfo.hRender);
}

TEST_F(CountersTest, HorizontalBlankRaisesHsintOnce)
{
	hsyncPhase = {0, base, 0};
	eeHsyncUpdate();
	EXPECT_EQ(eeHw32(INTC_STAT), 1u);
	// CSR bit 2 is the GS's own HSINT flag. It stays up until acknowledged and is separate from
	// INTC bit 0, which carries the GS interrupt to the EE.
	EXPECT_EQ(EventFakes::gsCsr, 1u << 2);
	EXPECT_EQ(hsyncPhase.phase, 1u);
	EXPECT_EQ(hsyncPhase.length, vsyncTimingInfo.hBlank);

	// Still set (not acknowledged): no second interrupt; HSMSK masks it altogether.
	hsyncPhase = {0, base, 0};
	// INTC_STAT is cleared but the CSR flag is left standing, so a new INTC bit could come only
	// from a second interrupt.
	eeHw32(INTC_STAT) = 0;
	eeHsyncUpdate();
	EXPECT_EQ(eeHw32(INTC_STAT), 0u);
	// Now the CSR flag is clear, so it is the mask in IMR bit 10 alone that holds the interrupt
	// back.
	EventFakes::gsCsr = 0;
	EventFakes::gsImr = 1u << 10;
	hsyncPhase = {0, base, 0};
	eeHsyncUpdate();
	EXPECT_EQ(eeHw32(INTC_STAT), 0u);
	// Masking stops the interrupt, not the flag: CSR bit 2 is still set.
	EXPECT_EQ(EventFakes::gsCsr, 1u << 2);
}

// ------------------------------------------------------------------------------------------------
//  Vertical blank
// ------------------------------------------------------------------------------------------------
R5900CpuProvider recordingEe;

class VsyncTest : public CountersTest
{
protected:
	void SetUp() override
	{
		CountersTest::SetUp();
		// A copy of the interpreter's provider with one hook replaced, so the shared original
		// keeps its own exit check.
		recordingEe = eeInterpreterProvider;
		recordingEe.checkExitRequest = [] { EventLog().push_back("exit check"); };
		eeActiveProvider = &recordingEe;
		eeCoreThreadHooks.perVsync = [] { EventLog().push_back("per vsync"); };
		// The state is captured at the moment of the call, which proves the order of the steps;
		// the final register values could not show it.
		eeGsLink.queueVsync = []
		{
			EventLog().push_back("queue vsync" + EventFakes::IntcRaised() + ", IREG bit 0 " +
								 ((iopHw32(iopIregAddress) & 1) ? "set" : "clear") + ", FIELD " +
								 ((EventFakes::gsCsr >> 13) & 1 ? "1" : "0"));
		};
		// IREG starts clear, so a set bit 0 in the log must come from the vsync start.
		iopHw32(iopIregAddress) = 0;
		EmuConfig.Trace.Enabled = false;
		// With the limiter on, a vsync end would pace itself against the host's clock.
		EmuConfig.GS.FrameLimitEnable = false;
	}
	void TearDown() override
	{
		eeActiveProvider = nullptr;
		eeCoreThreadHooks = {};
		CountersTest::TearDown();
	}
};

TEST_F(VsyncTest, StartRunsItsStepsInOrder)
{
	// Gate mode 1 starts the counter when the vblank begins.
	rcntWriteMode(2, rcntGateEnable | rcntGateVblank | (1u << rcntGateModeShift));
	vsyncPhase = {0, base, 0};
	UpdateAt(base);
	// The GS interrupt (INTC bit 0) and vblank start (bit 2) are raised after the VU hooks and before
	// the hand-over to the GS worker.
	EXPECT_EQ(EventLog(), (std::vector<std::string>{"per vsync", "vu0 vsync, INTC 0", "vu1 vsync, INTC 0",
													"queue vsync, INTC 5, IREG bit 0 set, FIELD 1"}));
	EXPECT_TRUE(eeExitCheckPending) << "the exit check waits for the end of the event test";
	// Bit 3 is VSINT and bit 13 is FIELD.
	EXPECT_EQ(EventFakes::gsCsr, (1u << 3) | (1u << 13));
	EXPECT_NE(eeCounters[2].mode & rcntCountEnable, 0u); // its gate opened last
	EXPECT_EQ(vsyncPhase.phase, 3u);
	EXPECT_EQ(vsyncPhase.start, base + vsyncTimingInfo.blank);
	// The hsync phase began at base and is pushed on by the drift, 83 cycles for NTSC, which makes
	// up for the cycles that whole scanlines leave over in a field.
	EXPECT_EQ(hsyncPhase.start, base + vsyncTimingInfo.hsyncDrift);

	// The next start: VSINT still set, so no GS interrupt; FIELD toggles back.
	eeHw32(INTC_STAT) = 0;
	vsyncPhase = {0, base, 0};
	UpdateAt(base);
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 2);
	EXPECT_EQ(EventFakes::gsCsr, 1u << 3);
}

TEST_F(VsyncTest, StartHonoursTheVsyncMaskAndLeavesAtTheEndOfTheEventTest)
{
	// A machine told to stop at the vsync leaves only once the whole event test has run: the vsync's interrupt
	// and its frame are not lost to a pause.
	EventFakes::gsImr = 1u << 11;
	// Throwing from the check shows where the EE leaves: whatever the log holds before "exit
	// check" ran first.
	recordingEe.checkExitRequest = []
	{
		EventLog().push_back("exit check");
		throw Exception::ExitCpuExecute();
	};
	vsyncPhase = {0, base, 0};
	cpuRegs.cycle = base;
	// This test goes through the whole event test instead of UpdateAt, because the pending exit
	// check is carried out there.
	eeCountersNextDelta = 0;
	EXPECT_THROW(eeEventTest(), Exception::ExitCpuExecute);
	ASSERT_FALSE(EventLog().empty());
	EXPECT_EQ(EventLog().front(), "per vsync");
	EXPECT_EQ(EventLog().back(), "exit check");
	EXPECT_EQ(eeHw32(INTC_STAT) & (1u << 2), 1u << 2) << "vblank start was raised before the EE left";
	// Both flags must be down although the event test was left by an exception, or they would
	// carry over into the next run.
	EXPECT_FALSE(eeExitCheckPending);
	EXPECT_FALSE(eeEventTestActive);
	eeHw32(INTC_STAT) = 0;

	recordingEe.checkExitRequest = [] {};
	EventLog().clear();
	vsyncPhase = {0, base, 0};
	UpdateAt(base);
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 2); // vblank start only: VSMSK masks the GS interrupt
	EXPECT_NE(EventFakes::gsCsr & (1u << 3), 0u);
}

TEST_F(VsyncTest, EndCountsTheFrameAndRaisesVblankEnd)
{
	// Gate mode 2 starts the counter when the vblank ends.
	rcntWriteMode(1, rcntGateEnable | rcntGateVblank | (2u << rcntGateModeShift));
	eeFrameCount = 41;
	// Phase 3 is the vblank waiting for its end.
	vsyncPhase = {3, base, 0};
	UpdateAt(base);
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 3);
	EXPECT_EQ(eeFrameCount, 42u);
	// The IOP learns of the vblank end through IREG bit 11, the counterpart of bit 0 at the start.
	EXPECT_NE(iopHw32(iopIregAddress) & (1u << 11), 0u);
	EXPECT_NE(eeCounters[1].mode & rcntCountEnable, 0u);
	EXPECT_EQ(vsyncPhase.phase, 0u);
	EXPECT_EQ(vsyncPhase.start, base + vsyncTimingInfo.render);
}

TEST_F(VsyncTest, TraceLinesWhenEeTracingIsOn)
{
	FILE* const savedLog = LogFile;
	LogFile = std::tmpfile();
	ASSERT_NE(LogFile, nullptr);
	eeFrameCount = 7;
	// The untraced pass runs as frame 7 and its vsync end raises the count to 8. Both traced lines
	// therefore say 8, the end line being written before the count goes up again.
	for (bool enabled : {false, true})
	{
		EmuConfig.Trace.Enabled = enabled;
		EmuConfig.Trace.EE.bitset = 1;
		vsyncPhase = {0, base, 0};
		UpdateAt(base);
		vsyncPhase = {3, base, 0};
		UpdateAt(base);
	}
	// The log was written through this same stream, so it has to go back to the beginning before
	// it can be read.
	std::rewind(LogFile);
	std::string text;
	char buffer[256];
	while (std::fgets(buffer, sizeof(buffer), LogFile))
		text += buffer;
	std::fclose(LogFile);
	LogFile = savedLog;
	EXPECT_EQ(text.find("frame: 7"), std::string::npos); // tracing was off for the first field
	EXPECT_NE(text.find("    ================  EE COUNTER VSYNC START (frame: 8)  ================"),
			  std::string::npos);
	EXPECT_NE(text.find("    ================  EE COUNTER VSYNC END (frame: 8)  ================"), std::string::npos);
}

// The GS worker takes at most two unconsumed vsyncs; the third vsync start waits for it.
TEST_F(VsyncTest, VsyncStartWaitsForTheGsWorker)
{
	// These are static so that the lambdas can use them without captures; they are set again below
	// in case the test is repeated in one process.
	static std::mutex lock;
	static std::condition_variable changed;
	static int queued = 0;
	static bool producerWaiting = false;
	queued = 0;
	producerWaiting = false;
	eeGsLink.queueVsync = []
	{
		std::unique_lock<std::mutex> guard(lock);
		++queued;
		if (queued > 2)
		{
			producerWaiting = true;
			changed.notify_all();
			// Waiting releases the lock, which lets the main thread take it and lower the count.
			changed.wait(guard, [] { return queued <= 2; });
			producerWaiting = false;
		}
	};

	std::thread core(
		[]
		{
			for (int field = 0; field < 3; ++field)
			{
				vsyncPhase = {0, base, 0};
				UpdateAt(base);
			}
		});
	{
		std::unique_lock<std::mutex> guard(lock);
		// The predicate covers both orders: if the core thread blocked before this point, its
		// notification is already past and the wait returns at once.
		changed.wait(guard, [] { return producerWaiting; });
		EXPECT_EQ(queued, 3); // the third waits
		--queued;             // the worker consumes one
		// The core thread can go on only after the guard is released at the end of this block, so
		// the join has to stay outside it.
		changed.notify_all();
	}
	core.join();
	EXPECT_EQ(queued, 2);
	EXPECT_FALSE(producerWaiting);
}

// ------------------------------------------------------------------------------------------------
//  Rates and the frame limiter
// ------------------------------------------------------------------------------------------------
u64 fakeNow = 0;
std::vector<u32> sleeps;

class LimiterTest : public CountersTest
{
protected:
	EeLimiterClock savedClock;

	void SetUp() override
	{
		CountersTest::SetUp();
		savedClock = eeLimiterClock;
		// The three functions give the current time, the ticks per second and a sleep in
		// milliseconds. At 1000000 ticks per second a tick is one microsecond.
		eeLimiterClock = {[] { return fakeNow; }, [] { return u64{1000000}; }, [](u32 ms) { sleeps.push_back(ms); }};
		fakeNow = 5000000;
		sleeps.clear();
		// The base fixture already computed NTSC timing. Without clearing it and the field ticks,
		// the first rate update would find nothing changed and report nothing.
		vsyncTimingInfo = {};
		eeFrameTicks = 0;
	}
	void TearDown() override
	{
		eeLimiterClock = savedClock;
		CountersTest::TearDown();
	}
};

TEST_F(LimiterTest, DefaultNtscRate)
{
	ConsoleCapture capture;
	// The divisor is the frame rate in thousandths, and 500 in place of 1000 halves a frame into a
	// field: 500000000 / 29970 = 16683 ticks, rounded down.
	EXPECT_EQ(UpdateVSyncRate(), 1000000u * 500 / 29970);
	EXPECT_EQ(vsyncTimingInfo.render, 4432794u);
	EXPECT_EQ(eeFrameStart, fakeNow);
	EXPECT_EQ(EventLog(), std::vector<std::string>{"mode change 2997 16683"});
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"(UpdateVSyncRate) Mode Changed to NTSC.",
																 "(UpdateVSyncRate) FPS Limit Changed : 59.94 fps"}));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"Mode Changed"), static_cast<int>(ConsoleColor::Green));

	// Nothing changed: no messages, no packet, but the field schedule restarts.
	ConsoleCapture::Clear();
	EventLog().clear();
	fakeNow += 123;
	UpdateVSyncRate();
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	EXPECT_TRUE(EventLog().empty());
	EXPECT_EQ(eeFrameStart, fakeNow);
}

TEST_F(LimiterTest, PalAndUserConfiguredRates)
{
	ConsoleCapture capture;
	EventFakes::gsRegion = 1;
	UpdateVSyncRate();
	EXPECT_EQ(vsyncTimingInfo.framerate, 2500u);
	EXPECT_EQ(vsyncTimingInfo.scanlines, 625u);

	ConsoleCapture::Clear();
	EventFakes::gsRegion = 0;
	// The setting is a field rate in hundredths, so 6000 means 60.00 Hz.
	EmuConfig.GS.FramerateNTSC = FixedInt<100>::FromRaw(6000);
	UpdateVSyncRate();
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "(UpdateVSyncRate) Mode Changed to NTSC.");
	EXPECT_EQ(lines[1], "\t... with user configured refresh rate: 60.00 Hz");
	EXPECT_EQ(lines[2], "(UpdateVSyncRate) FPS Limit Changed : 60.00 fps");
	EXPECT_EQ(ConsoleCapture::ColorOf(L"user configured"), static_cast<int>(ConsoleColor::BoldGreen));
}

TEST_F(LimiterTest, ARegionChangeAtTheSameFieldRateTakesTheRegionsTiming)
{
	EmuConfig.GS.FramerateNTSC = FixedInt<100>::FromRaw(5000); // NTSC at 50 Hz: PAL's field rate
	EventFakes::gsRegion = 0;
	UpdateVSyncRate();
	ASSERT_EQ(vsyncTimingInfo.framerate, 2500u);
	// Both regions now have frame rate 2500, so the rate alone cannot reveal the change that
	// follows; the scanlines still differ.
	ASSERT_EQ(vsyncTimingInfo.scanlines, 525u);

	ConsoleCapture capture;
	EventFakes::gsRegion = 1;
	UpdateVSyncRate();
	EXPECT_EQ(vsyncTimingInfo.scanlines, 625u);
	EXPECT_EQ(vsyncTimingInfo.render, 5483004u);
	EXPECT_EQ(vsyncTimingInfo.blank, 415236u);
	EXPECT_EQ(vsyncTimingInfo.hRender, 9437u);
	EXPECT_EQ(vsyncTimingInfo.hsyncDrift, 115u);
	// The field time stays at 20000 ticks, so no FPS limit line follows the mode change.
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"(UpdateVSyncRate) Mode Changed to PAL."});
}

TEST_F(LimiterTest, ScalarChangesTheFieldTime)
{
	// The scalar is in hundredths, and zero or less counts as 1.00. At 0.50 the rate 29.97 becomes
	// 14.985, cut to 14.98, which is why the last divisor is 14980 and not 14985.
	const struct
	{
		s32 scalar;
		u64 ticks;
	} cases[] = {{100, 1000000u * 500 / 29970},
				 {200, 1000000u * 500 / 59940},
				 {0, 1000000u * 500 / 29970},
				 {-5, 1000000u * 500 / 29970},
				 {50, 1000000u * 500 / 14980}};
	for (const auto& c : cases)
	{
		EmuConfig.GS.LimitScalar = FixedInt<100>::FromRaw(c.scalar);
		EXPECT_EQ(UpdateVSyncRate(), c.ticks) << c.scalar;
	}
}

TEST_F(LimiterTest, FieldPacing)
{
	UpdateVSyncRate();
	const u64 field = eeFrameTicks; // 16683 ticks of 1 us
	const struct
	{
		s64 offset; // now - the field's expected end
		std::vector<u32> sleeps;
		bool resync;
	} cases[] = {
		{-10000, {10}, false}, // early by 10 ms: sleep
		{-3500, {1}, false},   // 3 ms early: 1 ms
		{-2500, {}, false},    // 2 ms: not at all
		{500, {}, false},      // slightly late
		{static_cast<s64>(8 * field), {}, false},
		{static_cast<s64>(8 * field) + 1, {}, true}, // more than eight fields late
	};
	for (const auto& c : cases)
	{
		eeFrameStart = 1000000;
		sleeps.clear();
		// The sum is made signed before the offset is added, because the early cases have negative
		// offsets.
		fakeNow = static_cast<u64>(static_cast<s64>(eeFrameStart + field) + c.offset);
		eeFrameLimit();
		EXPECT_EQ(sleeps, c.sleeps) << c.offset;
		// Normally the start advances by exactly one field, from 1000000 to 1016683, so lateness
		// is caught up later. One tick beyond eight fields (133464) gives up on that and sets the
		// start one field before now, 1133465.
		EXPECT_EQ(eeFrameStart, c.resync ? fakeNow - field : 1000000 + field) << c.offset;
	}
}

TEST_F(LimiterTest, VsyncEndRunsTheLimiterWhenEnabled)
{
	UpdateVSyncRate();
	EmuConfig.GS.FrameLimitEnable = true;
	eeFrameStart = fakeNow; // the field just began: the limiter waits for it
	vsyncPhase = {3, base, 0};
	UpdateAt(base);
	// A whole field of 16683 microseconds remains, which is 16 full milliseconds.
	EXPECT_EQ(sleeps, std::vector<u32>{16});
}
} // namespace
