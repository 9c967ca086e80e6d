/*
 * Pins down how scheduling an EE event changes the shared cycle counters: the pending bit, start
 * cycle and delay go into cpuRegs, eeNextEventCycle may move earlier but not later, and a short
 * delay ends the running IOP slice. The tests set these globals by hand before each call.
 */
#include "EeTestSupport.h"

#include "Config.h"
#include "ConsoleCapture.h"

#include "Utilities/VirtualMemory.h"

namespace
{
class SchedulerTest : public EeStateTest
{
protected:
	void TearDown() override
	{
		EmuConfig.Gamefixes.EETimingHack = false;
		DevelLogEnabled = false;
	}
};

TEST_F(SchedulerTest, ScheduleRecordsSourceAndPullsNextEventForward)
{
	cpuRegs.cycle = 0xFFFFFF00; // the sum wraps
	eeNextEventCycle = cpuRegs.cycle + 3072;

	eeScheduleInterrupt(eeEventVif1Dma, 0x200);

	EXPECT_EQ(cpuRegs.interrupt, 1u << 1);
	EXPECT_EQ(cpuRegs.sCycle[1], 0xFFFFFF00u);
	EXPECT_EQ(cpuRegs.eCycle[1], 0x200);
	// The old plan wraps too, to 0xB00, so "earlier" has to be judged by distance from the current
	// cycle.
	EXPECT_EQ(eeNextEventCycle, 0x100u);

	eeScheduleInterrupt(eeEventSif0Dma, 0x400); // later than the planned test: no change
	EXPECT_EQ(eeNextEventCycle, 0x100u);
	EXPECT_EQ(cpuRegs.interrupt, (1u << 1) | (1u << 5));
}

TEST_F(SchedulerTest, ShortDelayCutsTheIopSlice)
{
	// A delay of 28 moves the whole remaining budget into iopCycleBreak (500 + 7 = 507); 29 does
	// not. A budget of 0 or below stays as it is.
	const struct
	{
		s32 delay;
		s32 budgetBefore;
		s32 wantBudget;
		s32 wantBreak;
	} cases[] = {
		{28, 500, 0, 500 + 7},
		{29, 500, 500, 7},
		{0, -1, -1, 7},
		{-5, 0, 0, 7},
	};
	for (const auto& c : cases)
	{
		iopCycleBudget = c.budgetBefore;
		iopCycleBreak = 7;
		eeScheduleInterrupt(eeEventGifDma, c.delay);
		EXPECT_EQ(iopCycleBudget, c.wantBudget) << c.delay;
		EXPECT_EQ(iopCycleBreak, c.wantBreak) << c.delay;
	}
}

TEST_F(SchedulerTest, TwiceThrownWarningExceptForGif)
{
	ConsoleCapture capture;
	DevelLogEnabled = true;
	eeScheduleInterrupt(eeEventGifDma, 10);
	// Nothing clears the pending bit between calls, so this counts as a repeat.
	eeScheduleInterrupt(eeEventGifDma, 10);
	eeScheduleInterrupt(eeEventToIpuDma, 10);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	eeScheduleInterrupt(eeEventToIpuDma, 10);
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"***** EE > Twice-thrown int on IRQ 4"});

	DevelLogEnabled = false;
	ConsoleCapture::Clear();
	eeScheduleInterrupt(eeEventToIpuDma, 10);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
}

TEST_F(SchedulerTest, TimingFixSchedulesEveryStepAfterEightCycles)
{
	EmuConfig.Gamefixes.EETimingHack = true;
	cpuRegs.cycle = 100;
	eeNextEventCycle = 5000;
	eeScheduleInterrupt(eeEventFromIpuDma, 640);
	EXPECT_EQ(cpuRegs.eCycle[3], 8);
	// The 640 is replaced by 8: 100 + 8 = 108.
	EXPECT_EQ(eeNextEventCycle, 108u);
}

TEST_F(SchedulerTest, NextEventDeltaOnlyLowers)
{
	cpuRegs.cycle = 50;
	eeNextEventCycle = 80;
	eeSetNextEventDelta(40);
	EXPECT_EQ(eeNextEventCycle, 80u);
	eeSetNextEventDelta(10);
	EXPECT_EQ(eeNextEventCycle, 60u);
	eeNextEventCycle = 40; // overdue already: stays overdue
	eeSetNextEventDelta(0);
	EXPECT_EQ(eeNextEventCycle, 40u);
}
} // namespace
