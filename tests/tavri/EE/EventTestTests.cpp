/*
 * Runs eeEventTest() with the DMA, IOP and VU units replaced by recorders, and checks which of
 * them it called, in what order, and how far off it put the next test. A test sets due times,
 * hardware registers and IOP credit, calls Run(), then compares the log lines with
 * eeNextEventCycle and the register image. Units without a log line, such as the two SIF channels,
 * are checked through the bits they change. The second half feeds rows of interrupt register
 * values through the same call and looks at Cause, EPC and pc.
 */
#include "EeTestSupport.h"

#include "EventFakes.h"

#include "EE/Cop0.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "System/CpuProviders.h"
#include "VU/VuRegisters.h"

#include "Utilities/Exceptions.h"

namespace
{
// Well above zero, so that tests can put a unit's last sync up to 1000 cycles in the past without
// wrapping the unsigned counter.
constexpr u32 base = 100000;

// The event test with every unit behind it recording; the timing and the IOP start quiet, DMA enabled.
class EventTestTest : public EeStateTest
{
protected:
	// The register image is wiped before DMAC_CTRL is written, or the enable bit would be lost and
	// no DMA handler would run. With the credit at 0 and the last sync at the current cycle the
	// IOP owes nothing, so a test that doesn't touch them sees no slice lines.
	void SetUp() override
	{
		EeStateTest::SetUp();
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		EventFakes::Install();
		cpuRegs.cycle = base;
		iopCycleCredit = 0;
		iopLastSyncCycle = base;
		iopEventPending = false;
		eeHw32(DMAC_CTRL) = 1;
	}
	// VU0's running bit is cleared here because it lives in a global register that one of the
	// tests sets. Left at 1, it would add a VU0 slice to the log of whatever test runs next.
	void TearDown() override
	{
		EventFakes::Uninstall();
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
	}

	// Clears the log first, so the returned copy holds the lines of exactly one event test, even
	// when a test calls this several times.
	static std::vector<std::string> Run()
	{
		EventLog().clear();
		eeEventTest();
		return EventLog();
	}
};

TEST_F(EventTestTest, WithNothingToDoTheNextTestIs3072CyclesAway)
{
	EXPECT_TRUE(Run().empty());
	EXPECT_EQ(eeNextEventCycle, base + 3072);
	EXPECT_FALSE(eeEventTestActive);
}

// The sources are scheduled from 11 down to 0, which isn't the order expected in the log: the
// event test has its own fixed order. Eleven sources give nine lines, because the two SIF
// completions show up in registers instead.
TEST_F(EventTestTest, DmaSourcesInTheirOrder)
{
	for (u32 source : {11u, 10u, 9u, 8u, 6u, 5u, 4u, 3u, 2u, 1u, 0u})
		eeScheduleInterrupt(source, 0);
	eeHw32(DMAC_STAT) = 1u << 21; // SIF0's mask: its completion tests the DMAC line
	eeHw32(0x1000c000) = 0x101;   // SIF0 CHCR with STR
	eeHw32(0x1000c400) = 0x100;   // SIF1 CHCR with STR
	EXPECT_EQ(Run(), (std::vector<std::string>{"vif1", "gif", "vif0", "fromIPU", "toIPU", "fromSPR", "toSPR",
											   "vif1 mfifo", "gif mfifo"}));
	EXPECT_EQ(cpuRegs.interrupt, 0u);
	// Bits 5 and 6 are the completion flags of SIF0 and SIF1, added beside the mask bit that was
	// there before. In both CHCR registers bit 8 alone goes away: 0x101 becomes 0x001 and 0x100
	// becomes 0x000.
	EXPECT_EQ(eeHw32(DMAC_STAT), (1u << 21) | (1u << 5) | (1u << 6));
	EXPECT_EQ(eeHw32(0x1000c000), 0x001u);
	EXPECT_EQ(eeHw32(0x1000c400), 0x000u);
}

// Bits 2 and 3 of DMAC_CTRL name the drain channel. The same two sources are scheduled in both
// halves, and the field alone decides which of them goes to its MFIFO handler: 2 diverts VIF1, 3
// diverts the GIF.
TEST_F(EventTestTest, MfifoDrainChannelPicksTheHandler)
{
	eeHw32(DMAC_CTRL) = 1 | (2u << 2); // VIF1 drains the MFIFO ring
	eeScheduleInterrupt(eeEventVif1Dma, 0);
	eeScheduleInterrupt(eeEventGifDma, 0);
	EXPECT_EQ(Run(), (std::vector<std::string>{"vif1 mfifo", "gif"}));
	eeHw32(DMAC_CTRL) = 1 | (3u << 2); // the GIF drains it
	eeScheduleInterrupt(eeEventVif1Dma, 0);
	eeScheduleInterrupt(eeEventGifDma, 0);
	EXPECT_EQ(Run(), (std::vector<std::string>{"vif1", "gif mfifo"}));
}

// The first round has the master enable off, the second has it on with bit 16 of the enabler set.
// In both, the sources stay pending in cpuRegs.interrupt so that they can run once DMA is allowed
// again. The source due in 100 cycles must not pull the next test to base + 100.
TEST_F(EventTestTest, DisabledOrSuspendedDmaRunsNoHandler)
{
	for (u32 control : {0u, 1u})
	{
		eeHw32(DMAC_CTRL) = control;
		eeHw32(DMAC_ENABLER) = control ? (1u << 16) : 0; // enabled but suspended
		eeScheduleInterrupt(eeEventGifDma, 0);
		eeScheduleInterrupt(eeEventToSprDma, 100);
		EXPECT_TRUE(Run().empty());
		EXPECT_EQ(cpuRegs.interrupt, (1u << 2) | (1u << 9));
		EXPECT_EQ(eeNextEventCycle, base + 3072); // their due times are not taken either
	}
}

// The nearest due time wins: 200 beats 500, whatever the order of scheduling. Once VIF0 has run at
// base + 200, the GIF still has 300 cycles to go, which puts the next test at base + 500.
TEST_F(EventTestTest, SourceNotDuePullsTheNextTest)
{
	eeScheduleInterrupt(eeEventGifDma, 500);
	eeScheduleInterrupt(eeEventVif0Dma, 200);
	EXPECT_TRUE(Run().empty());
	EXPECT_EQ(eeNextEventCycle, base + 200);
	cpuRegs.cycle = base + 200;
	// Without this the 200 cycles that passed would be owed to the IOP, and its slice lines would
	// join the log.
	iopLastSyncCycle = cpuRegs.cycle; // the IOP owes nothing
	EXPECT_EQ(Run(), std::vector<std::string>{"vif0"});
	EXPECT_EQ(eeNextEventCycle, base + 500);
}

// A delay of 0 makes the source due again at once, yet it must wait for the following event test.
// Its pending bit therefore survives the first run, and the second run services it.
TEST_F(EventTestTest, HandlerReschedulingItsSourceIsNotServicedTwice)
{
	EventFakes::rescheduleDelay = 0;
	eeScheduleInterrupt(eeEventGifDma, 0);
	EXPECT_EQ(Run(), std::vector<std::string>{"gif"});
	EXPECT_EQ(cpuRegs.interrupt, 1u << 2);
	EXPECT_EQ(Run(), std::vector<std::string>{"gif"});
}

// The 200 cycles since the last sync become the slice's credit, and the sync stamp moves up to the
// current cycle. What the slice returns is stored as the new credit. As 200 is above the limit of
// 192, the next test comes after 48 cycles instead of 3072.
TEST_F(EventTestTest, IopCatchesUpAndOwedCreditBringsTheNextTestClose)
{
	iopLastSyncCycle = base - 200;
	EventFakes::sliceResult = 200; // still owed after the slice
	EXPECT_EQ(Run(), (std::vector<std::string>{"iop slice 200 budget -1", "iop slice left 200 break 0"}));
	EXPECT_EQ(iopCycleCredit, 200);
	EXPECT_EQ(iopLastSyncCycle, base);
	EXPECT_EQ(eeNextEventCycle, base + 48);

	iopLastSyncCycle = base;
	EventFakes::sliceResult = 100; // not above 192
	iopCycleCredit = -100;         // ran ahead: no slice
	EXPECT_TRUE(Run().empty());
	EXPECT_EQ(eeNextEventCycle, base + 3072);
}

// The EE has to cover the IOP's lead as well as the distance to its event: 80 + 20 = 100 cycles.
// That is nearer than the default of 3072, so it sets the next test.
TEST_F(EventTestTest, IopNextEventBoundsTheNextTest)
{
	iopCounterNextDelta = 10; // the IOP's next event: its counters, 10 IOP cycles = 80 EE cycles away
	iopCycleCredit = -20;     // the IOP is 20 EE cycles ahead
	Run();
	EXPECT_EQ(eeNextEventCycle, base + 100);
}

// Pins the limit between a delay that ends the running slice and one that doesn't. At 28 the
// remaining 400 cycles move from the credit to the break count, so the slice stops with 0 left. At
// 29 the credit stays at 400.
TEST_F(EventTestTest, ShortDelayScheduledDuringTheSliceCutsIt)
{
	iopLastSyncCycle = base - 400;
	EventFakes::scheduleDuringSlice = 28;
	EXPECT_EQ(Run(), (std::vector<std::string>{"iop slice 400 budget -1", "iop slice left 0 break 400"}));
	EventFakes::scheduleDuringSlice = 29;
	iopLastSyncCycle = base - 400;
	iopCycleCredit = 0;
	iopCycleBreak = 0;
	EXPECT_EQ(Run(), (std::vector<std::string>{"iop slice 400 budget 0", "iop slice left 400 break 0"}));
}

// Bit 0 of VPU_STAT marks VU0 as running. It is 1000 EE cycles behind and is asked to execute 500,
// after the IOP's lines. The next test is expected 2048 cycles away, not the idle 3072.
TEST_F(EventTestTest, VuZeroRunsItsSliceAfterTheIop)
{
	VU0.VI[REG_VPU_STAT].UL[0] = 1;
	activeVu0Provider->syncedEeCycle = base - 1000;
	iopLastSyncCycle = base - 8;
	EXPECT_EQ(Run(),
			  (std::vector<std::string>{"iop slice 8 budget -1", "iop slice left 8 break 0", "vu0 execute 500"}));
	EXPECT_EQ(eeNextEventCycle, base + 2048);
}

// The flag has to be true while a unit runs and false again after an exception has unwound through
// the event test. Otherwise the EE would go on as if it were still inside one.
TEST_F(EventTestTest, ActiveFlagIsClearedWhenAHandlerThrows)
{
	// Static because runSlice takes a plain function pointer: the lambda can't capture, so it
	// needs a variable with static storage.
	static bool activeInside = false;
	R3000ACpuProvider throwing = *iopActiveProvider;
	throwing.runSlice = [](s32) -> s32
	{
		activeInside = eeEventTestActive;
		throw Exception::ExitCpuExecute();
	};
	iopActiveProvider = &throwing;
	iopLastSyncCycle = base - 100;
	EXPECT_THROW(eeEventTest(), Exception::ExitCpuExecute);
	EXPECT_TRUE(activeInside);
	EXPECT_FALSE(eeEventTestActive);
}

// ------------------------------------------------------------------------------------------------
//  Interrupts
// ------------------------------------------------------------------------------------------------
struct InterruptCase
{
	const char* name;
	// Register values in place before the event test. The low half of dmacStat holds the channel
	// flags and the high half their masks, so 0x00040004 is channel 2 both flagged and unmasked.
	u32 intcStat, intcMask, dmacStat, dmacCtrl, enabler, status;
	u32 wantCause; // 0: no exception
	// Compared only when wantCause is not 0; the other rows expect pc to stay where it was.
	u32 wantPc;
};

// Everything both lines need: IM2 lets the INTC line through (Cause 0x400) and IM3 the DMAC line
// (Cause 0x800). Rows take one bit away, or add EXL, ERL or BEV, to show the effect of that bit
// alone.
constexpr u32 enabled = eeStatusIE | eeStatusEIE | eeStatusIM2 | eeStatusIM3;

// The mask bits decide whether an exception is taken, not what Cause reports. In the last row IM3
// is off, but the unmasked INTC line starts the exception and Cause still shows 0x400 | 0x800 =
// 0xC00. The bus error flag, 0x8000, raises the DMAC line without a mask bit.
const InterruptCase interruptCases[] = {
	{"Int0", 4, 4, 0, 1, 0, enabled, 0x400, 0x80000200},
	{"Int0Masked", 4, 8, 0, 1, 0, enabled, 0, 0},
	{"Int0WithBev", 4, 4, 0, 1, 0, enabled | eeStatusBEV, 0x400, 0xBFC00400},
	{"Int0NeedsIm10", 4, 4, 0, 1, 0, enabled & ~eeStatusIM2, 0, 0},
	{"Int0NeedsEie", 4, 4, 0, 1, 0, enabled & ~eeStatusEIE, 0, 0},
	{"Int0NeedsIe", 4, 4, 0, 1, 0, enabled & ~eeStatusIE, 0, 0},
	{"Int0NotAtExceptionLevel", 4, 4, 0, 1, 0, enabled | eeStatusEXL, 0, 0},
	{"Int0NotAtErrorLevel", 4, 4, 0, 1, 0, enabled | eeStatusERL, 0, 0},
	{"Int1", 0, 0, 0x00040004, 1, 0, enabled, 0x800, 0x80000200},
	{"Int1FlagWithoutMask", 0, 0, 0x00000004, 1, 0, enabled, 0, 0},
	{"Int1BusError", 0, 0, 0x00008000, 1, 0, enabled, 0x800, 0x80000200},
	{"Int1NeedsDmaEnable", 0, 0, 0x00040004, 0, 0, enabled, 0, 0},
	{"Int1NotWhileEnablerIsOne", 0, 0, 0x00040004, 1, 1u << 16, enabled, 0, 0},
	{"Int1NeedsIm11", 0, 0, 0x00040004, 1, 0, enabled & ~eeStatusIM3, 0, 0},
	{"BothLinesGiveBothBits", 4, 4, 0x00040004, 1, 0, enabled, 0xC00, 0x80000200},
	{"BothPendingOnlyOneUnmaskedStillGivesBoth", 4, 4, 0x00040004, 1, 0, enabled & ~eeStatusIM3, 0xC00, 0x80000200},
};

class EventInterruptTest : public EventTestTest, public testing::WithParamInterface<InterruptCase>
{
};

TEST_P(EventInterruptTest, Case)
{
	const InterruptCase& c = GetParam();
	eeHw32(INTC_STAT) = c.intcStat;
	eeHw32(INTC_MASK) = c.intcMask;
	eeHw32(DMAC_STAT) = c.dmacStat;
	eeHw32(DMAC_CTRL) = c.dmacCtrl;
	eeHw32(DMAC_ENABLER) = c.enabler;
	cpuRegs.cp0.n.Status = c.status;
	cpuRegs.pc = 0x00123450;
	Run();
	if (c.wantCause)
	{
		EXPECT_EQ(cpuRegs.cp0.n.Cause, c.wantCause);
		EXPECT_EQ(cpuRegs.pc, c.wantPc);
		EXPECT_EQ(cpuRegs.cp0.n.EPC, 0x00123450u); // the next instruction to run
	}
	else
	{
		EXPECT_EQ(cpuRegs.pc, 0x00123450u);
		EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, EventInterruptTest, testing::ValuesIn(interruptCases),
						 [](const testing::TestParamInfo<InterruptCase>& info)
						 { return std::string(info.param.name); });

// The INTC line stays raised while EXL holds the exception back. The second run takes it with
// nothing raised anew, so a blocked interrupt is delayed and not lost.
TEST_F(EventTestTest, InterruptWaitsForExceptionLevelToEnd)
{
	eeHw32(INTC_STAT) = 4;
	eeHw32(INTC_MASK) = 4;
	cpuRegs.cp0.n.Status = enabled | eeStatusEXL;
	Run();
	EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u);
	cpuRegs.cp0.n.Status = enabled;
	Run();
	EXPECT_EQ(cpuRegs.cp0.n.Cause, 0x400u);
}

// Counter 0 isn't counting, so its stored count is latched as it stands. Counter 1 was last
// brought up to date 20 cycles ago and counts once in 2 cycles, so its hold value is 0x42 + 10 =
// 0x4C.
TEST_F(EventTestTest, SbusInterruptLatchesCountersZeroAndOne)
{
	eeCounters[0] = {0x1234, 0, 0xFFFF, 0, 2, 9, base};
	eeCounters[1] = {0x0042, 0x80, 0xFFFF, 0, 2, 10, base - 20}; // counting: 10 more
	eeHw32(INTC_STAT) = 2;
	eeHw32(INTC_MASK) = 2;
	Run();
	EXPECT_EQ(eeCounters[0].hold, 0x1234u);
	EXPECT_EQ(eeCounters[1].hold, 0x004Cu);
}
} // namespace
