// The IOP event scheduler, the event test and the interrupt test.

#include "IopTestBus.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"

#include "ConsoleCapture.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using IopSchedulerTest = IopCpuFixture;

// Handlers are plain functions without arguments or captures, so the log has to live at namespace
// scope. It outlives a test and the fixture does not reset it; a test that reads it clears it
// first.
std::vector<u32> firedEvents;
// One instance per event number, so that a handler, which gets no argument, can still log which
// event ran.
template <u32 N>
void RecordEvent()
{
	firedEvents.push_back(N);
}

// The event is due at 1000 + 100 = 1100, before the 1500 set up here, so the next test moves to
// 1100. The second event would be due at 1800 and changes nothing.
TEST_F(IopSchedulerTest, ScheduleArmsTheEventAndBringsTheNextTestForward)
{
	psxRegs.cycle = 1000;
	iopNextEventCycle = 1500;
	iopCycleBudget = 0; // inside a slice: the EE's next event is left alone
	iopScheduleEvent(iopEventCdrom, 100);
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventCdrom));
	EXPECT_EQ(psxRegs.sCycle[iopEventCdrom], 1000u);
	EXPECT_EQ(psxRegs.eCycle[iopEventCdrom], 100);
	EXPECT_EQ(iopNextEventCycle, 1100u);
	EXPECT_EQ(eeNextEventCycle, 1000000u);

	// A later event never moves the next test later.
	iopScheduleEvent(iopEventCdromRead, 800);
	EXPECT_EQ(iopNextEventCycle, 1100u);
}

TEST_F(IopSchedulerTest, ScheduleFromTheEeSidePullsTheEesNextEventInByEightPerIopCycle)
{
	psxRegs.cycle = 50;
	iopNextEventCycle = 5000;
	cpuRegs.cycle = 20000;
	eeNextEventCycle = 30000;
	// A negative budget stands for the IOP not running a slice, the case in which scheduling also
	// reaches the EE's next event.
	iopCycleBudget = -1;
	iopScheduleEvent(iopEventSif0, 100);
	// 100 IOP cycles are 800 EE cycles, and 20800 comes before the 30000 set above.
	EXPECT_EQ(eeNextEventCycle, 20000u + 800);

	// A nearer EE event stays.
	eeNextEventCycle = 20100;
	// This event asks for EE cycle 20800 again, which is later than 20100.
	iopScheduleEvent(iopEventSif1, 100);
	EXPECT_EQ(eeNextEventCycle, 20100u);
}

// Arming an event twice replaces its timing in both cases; the log setting decides only whether a
// line is printed. After the last call the event is due at cycle 5 + 30 = 35.
TEST_F(IopSchedulerTest, SchedulingAnArmedEventWarnsOnlyWithDeveloperLogging)
{
	ConsoleCapture capture;
	iopCycleBudget = 0;
	iopScheduleEvent(iopEventUsb, 10);
	iopScheduleEvent(iopEventUsb, 20);
	EXPECT_FALSE(ConsoleCapture::Contains(L"Twice-thrown"));

	DevelLogEnabled = true;
	psxRegs.cycle = 5;
	iopScheduleEvent(iopEventUsb, 30);
	EXPECT_TRUE(ConsoleCapture::Contains(L"***** IOP > Twice-thrown int on IRQ 21"));
	// One pending event, timed from the last request.
	EXPECT_EQ(psxRegs.sCycle[iopEventUsb], 5u);
	EXPECT_EQ(psxRegs.eCycle[iopEventUsb], 30);
}

TEST_F(IopSchedulerTest, EventTestRunsDueEventsInItsFixedOrder)
{
	firedEvents.clear();
	// The table is global. The fixture's TearDown puts the saved handlers back.
	iopEventHandlers[5] = RecordEvent<5>;
	iopEventHandlers[9] = RecordEvent<9>;
	iopEventHandlers[10] = RecordEvent<10>;
	iopEventHandlers[11] = RecordEvent<11>;
	iopEventHandlers[12] = RecordEvent<12>;
	iopEventHandlers[17] = RecordEvent<17>;
	iopEventHandlers[18] = RecordEvent<18>;
	iopEventHandlers[19] = RecordEvent<19>;
	iopEventHandlers[20] = RecordEvent<20>;
	iopEventHandlers[21] = RecordEvent<21>;
	iopCycleBudget = 0;
	// All ten events are due at once and are armed in descending order, so the result below can
	// come neither from the arming order nor from a plain numeric scan: 9, 10 and 19 run first,
	// then the rest in ascending order.
	for (const u32 n : {21u, 20u, 19u, 18u, 17u, 12u, 11u, 10u, 9u, 5u})
		iopScheduleEvent(n, 0);
	iopEventTest();
	EXPECT_EQ(firedEvents, (std::vector<u32>{9, 10, 19, 5, 11, 12, 17, 18, 20, 21}));
	EXPECT_EQ(psxRegs.interrupt, 0u);
	EXPECT_FALSE(iopEventTestActive);
}

TEST_F(IopSchedulerTest, EventNotYetDueBoundsTheNextTest)
{
	firedEvents.clear();
	iopEventHandlers[iopEventCdrom] = RecordEvent<iopEventCdrom>;
	iopCycleBudget = 0;
	psxRegs.cycle = 100;
	// Armed at cycle 100 with a delay of 50, so it is due at 150. At 120 only 20 cycles have
	// passed and the handler must not run.
	iopScheduleEvent(iopEventCdrom, 50);
	psxRegs.cycle = 120;
	iopCounterNextStart = 120;
	iopCounterNextDelta = 1000; // the counters are far away
	iopEventTest();
	EXPECT_TRUE(firedEvents.empty());
	// The nearer of the two limits wins: the event at 150, not the counters at 120 + 1000 = 1120.
	EXPECT_EQ(iopNextEventCycle, 150u);

	// Exactly the due cycle: 50 elapsed cycles against a delay of 50 already count as due.
	psxRegs.cycle = 150;
	iopEventTest();
	EXPECT_EQ(firedEvents, std::vector<u32>{iopEventCdrom});
}

TEST_F(IopSchedulerTest, HandlerMayArmItsOwnEventAgain)
{
	firedEvents.clear();
	// The handler arms the event it is serving. The pending bit therefore has to be cleared before
	// the handler is called; clearing it afterwards would lose the new request.
	iopEventHandlers[iopEventSif0] = []
	{
		firedEvents.push_back(iopEventSif0);
		iopScheduleEvent(iopEventSif0, 10);
	};
	iopCycleBudget = 0;
	iopScheduleEvent(iopEventSif0, 0);
	iopEventTest();
	// The new request is due 10 cycles later, so the same event test does not run it again.
	EXPECT_EQ(firedEvents.size(), 1u);
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventSif0));
}

TEST_F(IopSchedulerTest, SifCompletionClearsBusyAndCompletesTheChannel)
{
	// Channel 9 with its busy bit (0x01000000) set; only that bit may disappear, which leaves
	// 0x201.
	iopHw32(iopDmaRegAddress(9, 8)) = 0x01000000 | 0x201;
	// DICR2 starts at channel 7, so channel 9 has index 2: enable bit 18 here, flag bit 26 and
	// Cause bit 18 below.
	iopHw32(iopDicr2Address) = 1u << (16 + 2);
	iopCycleBudget = 0;
	iopScheduleEvent(iopEventSif0, 0);
	iopEventTest();
	EXPECT_EQ(iopHw32(iopDmaRegAddress(9, 8)), 0x201u);
	EXPECT_TRUE(iopHw32(iopDicr2Address) & (1u << (24 + 2)));
	EXPECT_TRUE(psxRegs.cp0[iopCop0Cause] & (1u << (16 + 2)));
	EXPECT_TRUE(iopHw32(iopIregAddress) & (1u << iopIrqDma));
}

TEST_F(IopSchedulerTest, DueCountersAreUpdatedAndMarkTheIopBusy)
{
	psxRegs.cycle = 10;
	iopCounterNextStart = 0;
	// 10 cycles have passed since the start at 0, equal to the delta, so the counters are due.
	iopCounterNextDelta = 10;
	iopEventPending = false;
	iopEventTest();
	EXPECT_TRUE(iopEventPending);
	EXPECT_EQ(iopCounterNextStart, 10u); // the update starts the next counter period from now

	iopEventPending = false;
	// Counted from the new start at 10, the next update falls at 510, so this event test leaves
	// the counters alone.
	iopCounterNextDelta = 500;
	iopEventTest();
	EXPECT_FALSE(iopEventPending);
	EXPECT_EQ(iopNextEventCycle, 510u);
}

TEST_F(IopSchedulerTest, InterruptTestOutsideTheEeEventTestPullsTheEeIn)
{
	cpuRegs.cycle = 1000;
	eeNextEventCycle = 5000;
	iopEventPending = false;
	iopTestInterrupt(); // nothing due
	EXPECT_EQ(eeNextEventCycle, 5000u);
	EXPECT_FALSE(iopEventPending);

	// An interrupt is due when the global enable is on and a source is set in both IMASK and IREG,
	// here bit 7.
	iopHw32(iopIctrlAddress) = 1;
	iopHw32(iopImaskAddress) = 0x80;
	iopHw32(iopIregAddress) = 0x80;
	iopTestInterrupt();
	// The EE's next event becomes its present cycle plus 16, instead of 5000.
	EXPECT_EQ(eeNextEventCycle, 1016u);
	EXPECT_TRUE(iopEventPending);
}

TEST_F(IopSchedulerTest, InterruptTestInsideTheEeEventTestPullsTheIopIn)
{
	iopHw32(iopIctrlAddress) = 1;
	iopHw32(iopImaskAddress) = 0x80;
	iopHw32(iopIregAddress) = 0x80;
	// With the EE already in its event test, the IOP's own next test is moved instead, to 300 + 2
	// = 302, and the EE's stays at the fixture's value.
	eeEventTestActive = true;
	psxRegs.cycle = 300;
	iopNextEventCycle = 400;
	iopEventPending = false;
	iopTestInterrupt();
	EXPECT_EQ(iopNextEventCycle, 302u);
	EXPECT_FALSE(iopEventPending);
	EXPECT_EQ(eeNextEventCycle, 1000000u);

	// Inside the IOP's own event test the interrupt check follows anyway.
	iopNextEventCycle = 400;
	iopEventTestActive = true;
	iopTestInterrupt();
	// Cleared by hand, since the fixture's TearDown resets the EE's flag but not this one.
	iopEventTestActive = false;
	EXPECT_EQ(iopNextEventCycle, 400u);
}

TEST_F(IopSchedulerTest, RaisingASourceRunsTheInterruptTest)
{
	iopHw32(iopIctrlAddress) = 1;
	iopHw32(iopImaskAddress) = 1u << iopIrqSio2;
	cpuRegs.cycle = 0;
	eeNextEventCycle = 3000;
	// Raising sets the IREG bit and runs the interrupt test in the same call, which brings the
	// EE's next event to 0 + 16.
	iopIntcRaise(iopIrqSio2);
	EXPECT_EQ(iopHw32(iopIregAddress), 1u << iopIrqSio2);
	EXPECT_EQ(eeNextEventCycle, 16u);
}

TEST_F(IopSchedulerTest, DmaCompletionNeedsItsEnableBit)
{
	struct Case
	{
		bool second; // DICR2
		u32 index;
		bool enabled;
	};
	for (const Case c : {Case{false, 4, true}, Case{false, 6, false}, Case{true, 0, true}, Case{true, 4, false}})
	{
		// Each case needs fresh registers, or flags and Cause bits of the case before would still
		// be set. SetUp also saves the handler table again, which fits here because this test
		// replaces no handler.
		SetUp();
		const u32 dicr = c.second ? iopDicr2Address : iopDicrAddress;
		iopHw32(dicr) = c.enabled ? 1u << (16 + c.index) : 0;
		c.second ? iopDmaInterrupt2(c.index) : iopDmaInterrupt(c.index);
		// The index counts within its own register. Index 4 of DICR uses enable bit 20, flag bit
		// 28 and Cause bit 13; index 0 of DICR2 uses 16, 24 and 16. A channel that is not enabled
		// leaves all three places, IREG included, at zero.
		EXPECT_EQ((iopHw32(dicr) >> (24 + c.index)) & 1, c.enabled ? 1u : 0u);
		EXPECT_EQ((psxRegs.cp0[iopCop0Cause] >> ((c.second ? 16 : 9) + c.index)) & 1, c.enabled ? 1u : 0u);
		EXPECT_EQ(iopHw32(iopIregAddress), c.enabled ? 1u << iopIrqDma : 0u);
	}
}
} // namespace
