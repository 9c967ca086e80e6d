// The IOP counters: rates, targets, overflows, gates and the plug-in ticks. Time moves as the IOP
// would move it: from one due event test to the next, so a counter event that is not scheduled for
// the exact cycle it belongs to is missed or late.

#include "IopTestBus.h"

#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "System/Plugins.h"

#include "ConsoleCapture.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Bit 36 lies above every 32-bit count, so a target carrying it can't be matched, while the low
// bits still hold the value that was written.
constexpr u64 disarmed = 1ull << 36;

class IopCountersTest : public IopCpuFixture
{
protected:
	void TearDown() override
	{
		// The plug-in pointers are global. Left bound, they would give a later test's counter
		// reset tick records that ResetValues expects to be empty.
		SPU2async = nullptr;
		USBasync = nullptr;
		IopCpuFixture::TearDown();
	}

	// Runs event tests at every cycle the scheduler asks for, up to and including cycle `to`.
	static void RunTo(u32 to)
	{
		// The signed difference keeps the order right when the cycle counter wraps. If `to` is
		// already reached, no event test runs at all.
		while (static_cast<s32>(to - psxRegs.cycle) > 0)
		{
			const s32 ahead = static_cast<s32>(iopNextEventCycle - psxRegs.cycle);
			// An event strictly before `to` is stepped to first; otherwise time goes straight to
			// `to`, where a last event test runs. Each pass advances at least one cycle, so the
			// loop ends.
			psxRegs.cycle += (ahead > 0 && ahead < static_cast<s32>(to - psxRegs.cycle))
								 ? ahead
								 : static_cast<s32>(to - psxRegs.cycle);
			iopEventTest();
		}
	}
	static u32 Ireg() { return iopHw32(iopIregAddress); }
	// Returns a reference to the live record, so a test can also change a counter without going
	// through the register writes.
	static IopCounter& Counter(u32 n) { return iopCounterTable[n]; }
};

TEST_F(IopCountersTest, ResetValues)
{
	// Counters 0 to 2 use interrupt bits 4 to 6, counters 3 to 5 bits 14 to 16.
	constexpr u32 irqBits[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};
	for (u32 n = 0; n < 6; ++n)
	{
		EXPECT_EQ(Counter(n).mode, 0x400u);
		EXPECT_EQ(Counter(n).rate, 1u);
		EXPECT_EQ(Counter(n).target, disarmed);
		EXPECT_EQ(Counter(n).irqBit, irqBits[n]);
	}
	// Without the plug-in functions the tick records stay empty.
	EXPECT_EQ(Counter(6).rate, 0u);
	EXPECT_EQ(Counter(7).rate, 0u);
}

std::vector<u32> spu2Ticks;
std::vector<u32> usbTicks;
void TV_CALLBACK FakeSpu2Async(u32 cycles)
{
	spu2Ticks.push_back(cycles);
}
void TV_CALLBACK FakeUsbAsync(u32 cycles)
{
	usbTicks.push_back(cycles);
}

TEST_F(IopCountersTest, PluginTickRecordsExistOnlyWhenTheirFunctionsAreBound)
{
	// The function must be bound before the reset, because the reset is what fills in the tick
	// record.
	SPU2async = FakeSpu2Async;
	iopCountersReset();
	EXPECT_EQ(Counter(6).mode, 8u);
	EXPECT_EQ(Counter(6).rate, 9216u);
	EXPECT_EQ(Counter(6).delta, 9216u);
	EXPECT_EQ(Counter(7).rate, 0u);

	USBasync = FakeUsbAsync;
	iopCountersReset();
	EXPECT_EQ(Counter(7).mode, 8u);
	EXPECT_EQ(Counter(7).rate, 36864u);
	EXPECT_EQ(Counter(7).delta, 36864u);
}

TEST_F(IopCountersTest, PluginTicksComeOnTime)
{
	// These vectors outlive a single test, so earlier ticks have to be dropped.
	spu2Ticks.clear();
	usbTicks.clear();
	SPU2async = FakeSpu2Async;
	USBasync = FakeUsbAsync;
	iopCountersReset();
	RunTo(9215);
	EXPECT_TRUE(spu2Ticks.empty());
	RunTo(9216);
	EXPECT_EQ(spu2Ticks, std::vector<u32>{9216});
	RunTo(36864);
	EXPECT_EQ(spu2Ticks, (std::vector<u32>{9216, 9216, 9216, 9216}));
	EXPECT_EQ(usbTicks, std::vector<u32>{36864});
}

struct RateCase
{
	// `mode` is the value written and `rate` the expected cycles per count. A rate of 0x2001 marks
	// a counter that counts horizontal blanks instead of cycles.
	u32 counter;
	u32 mode;
	u32 rate;
};

class IopCounterRateTest : public IopCountersTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(IopCounterRateTest, CountsAtItsRate)
{
	const RateCase& c = GetParam();
	iopCounterWriteMode(c.counter, c.mode);
	EXPECT_EQ(Counter(c.counter).rate, c.rate);
	RunTo(2560);
	// 2560 is a multiple of every cycle rate listed (rate 256 gives 10) and stays below the 16-bit
	// wrap. No blank is signalled during the run, so the 0x2001 cases stay at 0.
	EXPECT_EQ(iopCounterReadCount(c.counter), c.rate == 0x2001 ? 0u : 2560 / c.rate);
}

// The same mode bits mean different rates on different counters: 0x100 gives 2 on counter 0,
// 0x2001 on counters 1 and 3, and 1 on counter 2.
INSTANTIATE_TEST_SUITE_P(Modes, IopCounterRateTest,
						 ::testing::Values(RateCase{0, 0x000, 1}, RateCase{0, 0x100, 2}, RateCase{1, 0x000, 1},
										   RateCase{1, 0x100, 0x2001}, RateCase{2, 0x200, 8}, RateCase{2, 0x100, 1},
										   RateCase{3, 0x100, 0x2001}, RateCase{4, 0x2000, 8}, RateCase{4, 0x4000, 16},
										   RateCase{5, 0x6000, 256}, RateCase{5, 0x000, 1}));

TEST_F(IopCountersTest, HblankCounterCountsOneBlankAtATime)
{
	iopCounterWriteMode(1, 0x100);
	for (int i = 0; i < 3; ++i)
		iopCountersHsyncGateStart(0);
	// The run is longer than a full 16-bit period, so any cycles counted by mistake would show
	// beside the three blanks.
	RunTo(100000);
	EXPECT_EQ(iopCounterReadCount(1), 3u);
}

TEST_F(IopCountersTest, GatesThatCounters2To5CannotFollowStopThem)
{
	ConsoleCapture capture;
	struct Case
	{
		u32 counter;
		u32 mode;
		bool stopped;
	};
	for (const Case c :
		 {Case{2, 1, true}, Case{2, 7, true}, Case{2, 3, false}, Case{4, 1, true}, Case{5, 7, true}, Case{5, 5, false}})
	{
		// Bit 0 turns the gate on and bits 1 and 2 select its mode: 1 and 7 are gate modes 0 and
		// 3, which stop the counter, while 3 and 5 are modes 1 and 2, which let it run. Bit 28 is
		// the stopped flag.
		iopCounterWriteMode(c.counter, c.mode);
		EXPECT_EQ((Counter(c.counter).mode & (1u << 28)) != 0, c.stopped) << c.counter << " " << c.mode;
	}
	EXPECT_TRUE(ConsoleCapture::Contains(L"Gate set on IOP Counter 4, disabling"));
	EXPECT_TRUE(ConsoleCapture::Contains(L"Gate set on IOP Counter 5, disabling"));
	// Counter 2 is stopped too, but without a message.
	EXPECT_FALSE(ConsoleCapture::Contains(L"Gate set on IOP Counter 2"));
}

TEST_F(IopCountersTest, TargetInterruptComesAtTheTargetCycle)
{
	iopCounterWriteMode(0, 0x10); // interrupt on target
	iopCounterWriteTarget16(0, 100);
	RunTo(99);
	EXPECT_EQ(Ireg(), 0u);
	RunTo(100);
	EXPECT_EQ(Ireg(), 0x10u);
	EXPECT_TRUE(Counter(0).mode & (1u << 11));
	// Without a reset on target the target is passed for good until the counter wraps.
	EXPECT_TRUE(Counter(0).target & disarmed);
}

TEST_F(IopCountersTest, AfterResetTheTargetWaitsForTheWrap)
{
	Counter(0).mode |= 0x10; // interrupt on target, the reset target kept
	RunTo(0xffff);
	EXPECT_EQ(Ireg(), 0u);
	RunTo(0x10000);
	EXPECT_EQ(Counter(0).target, 0u); // the wrap re-arms the target at 0
	// The wrap itself lands on count 0 and only re-arms the target, so the interrupt for target 0
	// comes one cycle later.
	RunTo(0x10001);
	EXPECT_EQ(Ireg(), 0x10u);
}

TEST_F(IopCountersTest, TargetAtTheCurrentCountIsPassed)
{
	iopCounterWriteMode(0, 0x10);
	RunTo(50);
	iopCounterWriteTarget16(0, 50);
	// A target equal to the count is already passed and gets the disarmed bit; one count ahead is
	// enough to arm it.
	EXPECT_EQ(Counter(0).target, 50 | disarmed);
	iopCounterWriteTarget16(0, 51);
	EXPECT_EQ(Counter(0).target, 51u);
}

TEST_F(IopCountersTest, ResetOnTargetWithoutRepeatFiresOnceUntilTheWrap)
{
	ConsoleCapture capture;
	// 0x08 resets the count on target and 0x10 interrupts on target; the repeat bit 0x40 is left
	// out.
	iopCounterWriteMode(0, 0x18);
	iopCounterWriteTarget16(0, 100);
	RunTo(100);
	EXPECT_EQ(Ireg(), 0x10u);
	EXPECT_EQ(iopCounterReadCount(0), 0u);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Counter 0 repeat intr not set on zero ret, ignoring target"));

	iopHw32(iopIregAddress) = 0;
	// The count restarted at cycle 100, so it wraps at 100 + 0x10000 and meets the target 100
	// cycles after that. Until the wrap, passing 100 again raises nothing.
	RunTo(100 + 0xffff);
	EXPECT_EQ(Ireg(), 0u);
	RunTo(100 + 0x10000 + 100);
	EXPECT_EQ(Ireg(), 0x10u);
}

TEST_F(IopCountersTest, ResetOnTargetWithRepeatFiresEveryPeriod)
{
	iopCounterWriteMode(0, 0x58);
	iopCounterWriteTarget16(0, 100);
	for (u32 period = 1; period <= 3; ++period)
	{
		// Cleared every period, so the bit seen at cycles 100, 200 and 300 belongs to that
		// period's own interrupt.
		iopHw32(iopIregAddress) = 0;
		RunTo(100 * period - 1);
		EXPECT_EQ(Ireg(), 0u);
		RunTo(100 * period);
		EXPECT_EQ(Ireg(), 0x10u) << period;
	}
}

TEST_F(IopCountersTest, ToggleModeClearsTheRequestBit)
{
	// 0x80 selects toggling, added to the interrupt on target. The mode write leaves request bit
	// 0x400 set, and reaching the target flips it to 0.
	iopCounterWriteMode(0, 0x90);
	iopCounterWriteTarget16(0, 10);
	EXPECT_TRUE(Counter(0).mode & 0x400);
	RunTo(10);
	EXPECT_FALSE(Counter(0).mode & 0x400);
}

TEST_F(IopCountersTest, OverflowInterruptAndWrapOfBothWidths)
{
	iopCounterWriteMode(0, 0x20);
	RunTo(0x10000);
	EXPECT_EQ(Ireg(), 0x10u);
	EXPECT_TRUE(Counter(0).mode & (1u << 12));
	EXPECT_EQ(iopCounterReadCount(0), 0u);

	// A 32-bit counter wraps above 0xffffffff.
	iopCounterWriteMode(5, 0x20);
	// 16 counts short of the wrap: 15 cycles bring it to 0xffffffff, the next one to 0.
	iopCounterWriteCount32(5, 0xfffffff0);
	iopHw32(iopIregAddress) = 0;
	RunTo(psxRegs.cycle + 15);
	EXPECT_EQ(Ireg(), 0u);
	RunTo(psxRegs.cycle + 1);
	EXPECT_EQ(Ireg(), 0x10000u);
	EXPECT_EQ(iopCounterReadCount(5), 0u);
}

TEST_F(IopCountersTest, ModeReadShowsReachedBitsOnce)
{
	iopCounterWriteMode(0, 0x30);
	iopCounterWriteTarget16(0, 10);
	RunTo(10);
	// Reading the mode clears the reached bits, so each result is kept in a local and checked from
	// there.
	const u32 first = iopCounterReadMode(0);
	EXPECT_TRUE(first & (1u << 11));
	const u32 second = iopCounterReadMode(0);
	EXPECT_FALSE(second & (1u << 11));
	EXPECT_TRUE(second & 0x400);
}

TEST_F(IopCountersTest, CountWriteKeepsThePartialCount)
{
	iopCounterWriteMode(0, 0x100); // every 2nd cycle
	RunTo(11);
	// At cycle 11 five whole counts took 10 cycles and one cycle is left over. Keeping it makes
	// the next count fall on cycle 12, not 13. The value is cut to 16 bits.
	iopCounterWriteCount16(0, 0x12345);
	EXPECT_EQ(iopCounterReadCount(0), 0x2345u);
	EXPECT_EQ(Counter(0).startCycle, 10u); // back to the last whole count
	RunTo(12);
	EXPECT_EQ(iopCounterReadCount(0), 0x2346u);
}

TEST_F(IopCountersTest, GateMode2OnCounter0RestartsAtHblankStartAndHoldsAtItsEnd)
{
	iopCounterWriteMode(0, 0x5); // gate on, mode 2
	EXPECT_EQ(iopHblankGateMask, 1);
	// The counter is held from the mode write on, so the 100 cycles before the first blank don't
	// count.
	EXPECT_TRUE(Counter(0).mode & (1u << 28));
	RunTo(100);
	iopCountersHsyncGateStart(0);
	RunTo(130);
	EXPECT_EQ(iopCounterReadCount(0), 30u);
	iopCounterGateEnd(0);
	RunTo(200);
	EXPECT_EQ(iopCounterReadCount(0), 30u);
	iopCountersHsyncGateStart(0);
	EXPECT_EQ(iopCounterReadCount(0), 0u);
}

TEST_F(IopCountersTest, VblankEdgesRaiseTheirBitsAndDriveTheGates)
{
	iopCounterWriteMode(1, 0x1); // gate on, mode 0: counts outside the vblank
	EXPECT_EQ(iopVblankGateMask, 2);
	// The end of the blank opens the gate at cycle 0 and its start closes it at 40, so the cycles
	// up to 90 add nothing.
	iopVblankEnd();
	EXPECT_EQ(Ireg(), 1u << 11);
	RunTo(40);
	iopVblankStart();
	EXPECT_EQ(Ireg(), (1u << 11) | 1u);
	RunTo(90);
	EXPECT_EQ(iopCounterReadCount(1), 40u);
}

TEST_F(IopCountersTest, LoadedTableWithAnImpossibleRateIsRefused)
{
	IopCounter table[8];
	std::memcpy(table, iopCounterTable, sizeof(table));
	table[0].mode |= 1; // gated: the mask is rebuilt from the modes
	iopCountersLoadState(table, 77, 66);
	EXPECT_EQ(iopHblankGateMask, 1);
	EXPECT_EQ(iopCounterNextDelta, 77);
	EXPECT_EQ(iopCounterNextStart, 66u);

	// 0x2000 is just below the valid 0x2001. The table is refused before anything is stored, so
	// the rate and the 77 from the good load must survive.
	for (const u32 rate : {0u, 3u, 0x2000u})
	{
		IopCounter bad[8];
		std::memcpy(bad, iopCounterTable, sizeof(bad));
		bad[4].rate = rate;
		EXPECT_THROW(iopCountersLoadState(bad, 1, 2), Exception::BadStream) << rate;
		EXPECT_EQ(iopCounterTable[4].rate, 1u);
		EXPECT_EQ(iopCounterNextDelta, 77);
	}
}
} // namespace
