#include "EeTestSupport.h"

#include "System/CpuProviders.h"
#include "VU/VuRegisters.h"

#include <vector>

namespace
{
// A VU engine that records the cycle counts it is given and stays busy until it has run `runLength`.
class RecordingVuProvider final : public VuCpuProvider
{
public:
	std::vector<s32> executed;
	s32 runLength = 1 << 30;

	explicit RecordingVuProvider(s32 unit) { unitIndex = unit; }

	const char* ShortName() const override { return "rec"; }
	wxString LongName() const override { return L"Recording VU"; }
	void Reset() override {}
	void Execute(s32 cycles) override
	{
		executed.push_back(cycles);
		runLength -= cycles;
		if (runLength <= 0)
			VU0.VI[REG_VPU_STAT].UL[0] &= ~(unitIndex ? 0x100u : 1u);
	}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

class VuSliceTest : public EeStateTest
{
protected:
	RecordingVuProvider vu0{0};

	void SetUp() override
	{
		EeStateTest::SetUp();
		VU0.VI[REG_VPU_STAT].UL[0] = 1;
		cpuRegs.cycle = 100000;
		eeNextEventCycle = cpuRegs.cycle + 3072;
	}
	void TearDown() override { VU0.VI[REG_VPU_STAT].UL[0] = 0; }
};

TEST_F(VuSliceTest, IdleUnitIsLeftAlone)
{
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100; // only VU1 busy
	vu0.ExecuteSlice(true);
	vu0.ExecuteSlice(false);
	vu0.ExecuteShortSlice();
	EXPECT_TRUE(vu0.executed.empty());
	EXPECT_EQ(eeNextEventCycle, 100000u + 3072);
}

TEST_F(VuSliceTest, StartRunsSixThousandCyclesAndHoldsTheSlicesOff)
{
	eeNextEventCycle = cpuRegs.cycle + 0x5000;
	vu0.ExecuteSlice(true);
	EXPECT_EQ(vu0.executed, std::vector<s32>{6144});
	EXPECT_EQ(eeNextEventCycle, 100000u + 0x3800);
	EXPECT_EQ(vu0.syncedEeCycle, 100000u + 0x3000);

	// Shortly after the start the stamp still lies ahead: nothing runs, the next test moves to the stamp.
	cpuRegs.cycle += 0x1000;
	vu0.ExecuteSlice(false);
	EXPECT_EQ(vu0.executed.size(), 1u);
	EXPECT_EQ(eeNextEventCycle, vu0.syncedEeCycle);
}

TEST_F(VuSliceTest, StartThatFinishesLeavesTheScheduleAlone)
{
	vu0.runLength = 100;
	vu0.syncedEeCycle = 7;
	vu0.ExecuteSlice(true);
	EXPECT_EQ(vu0.executed, std::vector<s32>{6144});
	EXPECT_EQ(eeNextEventCycle, 100000u + 3072);
	EXPECT_EQ(vu0.syncedEeCycle, 7u);
}

TEST_F(VuSliceTest, SliceTable)
{
	const struct
	{
		s32 sinceStamp;    // cpuRegs.cycle - stamp
		s32 nextAhead;     // eeNextEventCycle - cpuRegs.cycle before
		bool finishes;     // the unit ends inside the slice
		s32 wantExecuted;  // 0: nothing runs
		s32 wantNextAhead; // eeNextEventCycle - cpuRegs.cycle after
		s32 wantStampBack; // cpuRegs.cycle - stamp after
	} cases[] = {
		{1000, 3072, false, 500, 2048, 0},   {1001, 3072, false, 500, 2048, 0}, // bit 0 of the difference is dropped
		{1000, 100, false, 500, 100, 0},                                        // a nearer event stays
		{1000, 3072, true, 500, 3072, 1000}, {1, 3072, false, 0, 0, 1},         // d = 0: due at once
		{-10, 3072, false, 0, 10, -10},      {-11, 3072, false, 0, 12, -11},    // -11 & ~1 = -12
		{-10, 5, false, 0, 5, -10},
	};
	for (const auto& c : cases)
	{
		vu0.executed.clear();
		vu0.runLength = c.finishes ? 1 : 1 << 30;
		VU0.VI[REG_VPU_STAT].UL[0] = 1;
		vu0.syncedEeCycle = cpuRegs.cycle - c.sinceStamp;
		eeNextEventCycle = cpuRegs.cycle + c.nextAhead;

		vu0.ExecuteSlice(false);

		SCOPED_TRACE(c.sinceStamp);
		EXPECT_EQ(vu0.executed, c.wantExecuted ? std::vector<s32>{c.wantExecuted} : std::vector<s32>{});
		EXPECT_EQ(static_cast<s32>(eeNextEventCycle - cpuRegs.cycle), c.wantNextAhead);
		EXPECT_EQ(static_cast<s32>(cpuRegs.cycle - vu0.syncedEeCycle), c.wantStampBack);
	}
}

TEST_F(VuSliceTest, ShortSliceRunsOneHundredTwentyEightCycles)
{
	vu0.syncedEeCycle = 50;
	vu0.ExecuteShortSlice();
	EXPECT_EQ(vu0.executed, std::vector<s32>{128});
	EXPECT_EQ(vu0.syncedEeCycle, 50u + 256);
	EXPECT_EQ(eeNextEventCycle, 100000u + 256);

	vu0.runLength = 0;
	vu0.ExecuteShortSlice(); // ends inside: no stamp or schedule change
	EXPECT_EQ(vu0.syncedEeCycle, 50u + 256);
	EXPECT_EQ(eeNextEventCycle, 100000u + 256);
}

TEST_F(VuSliceTest, VuOneUsesItsOwnBusyBit)
{
	RecordingVuProvider vu1(1);
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100;
	vu1.syncedEeCycle = cpuRegs.cycle - 64;
	vu1.ExecuteSlice(false);
	EXPECT_EQ(vu1.executed, std::vector<s32>{32});
}
} // namespace
