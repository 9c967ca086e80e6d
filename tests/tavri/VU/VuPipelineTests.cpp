#include "VuTestSupport.h"

#include "VU/VuPipeline.h"

#include <gtest/gtest.h>

using namespace vutest;

namespace
{
// The step's part in the timing: after a pair, what is due retires and the provider adds one cycle.
void EndPair(VuRegisterFile& vu)
{
	vuRetireDue(vu);
	vu.cycle += 1;
}

class VuPipelineTest : public testing::Test
{
protected:
	void SetUp() override { ClearUnit(vu); }
	VuRegisterFile& vu = vuRegs[1];
};

TEST_F(VuPipelineTest, AReaderOfAnFmacResultWaitsUntilOneCycleAfterItsFinish)
{
	vu.cycle = 100;
	vu.macFlag = 0x0008;
	vu.statusFlag = 0x0001;
	vuFmacEnter(vu, 1, 0xF);
	EndPair(vu);
	EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 0u) << "flags are not visible before the slot retires";
	vuStallFmacRead(vu, 1, 0x4);
	EXPECT_EQ(vu.cycle, 104u);
	EXPECT_EQ(vu.fmacSlots[0].busy, 0u);
	EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 0x0008u);
	EXPECT_EQ(vu.VI[REG_STATUS_FLAG].UL[0], 0x0001u);
}

TEST_F(VuPipelineTest, OnlyOverlappingLanesOfTheSameRegisterWait)
{
	vu.cycle = 100;
	vuFmacEnter(vu, 1, 0x8);
	EndPair(vu);
	vuStallFmacRead(vu, 1, 0x4);
	vuStallFmacRead(vu, 2, 0x8);
	EXPECT_EQ(vu.cycle, 101u);
	EXPECT_EQ(vu.fmacSlots[0].busy, 1u);
}

// A pair that waits (for an FMAC result it reads, for the FDIV unit or for the EFU) sees everything else as a pair
// at its cycle that did not wait would: the entries due by the cycle before. What it waited for retires whatever;
// for a reader of VF that is the newest write of its lanes, whichever slot holds it.
TEST_F(VuPipelineTest, AWaitingPairSeesWhatIsDueByTheCycleBeforeItRuns)
{
	enum class Wait
	{
		Vf5, // a reader of VF5, lanes `lanes`
		Fdiv,
		Efu,
	};
	struct Fmac
	{
		u32 reg, lanes, start;
	};
	struct Row
	{
		const char* what;
		std::vector<Fmac> fmac; // in slot order
		s32 divStart;           // DIV (length 6), -1 none
		s32 efuStart;           // ESADD (length 10), -1 none
		u32 now;                // the cycle the pair begins at
		Wait wait;
		u32 lanes;
		u32 cycle; // where the wait ends
		bool qSeen;
		u32 busyFmac; // FMAC slots still busy, one bit each
	};
	const Row rows[] = {
		{"reader of VF5, DIV due at its cycle", {{5, 0xF, 100}}, 98, -1, 101, Wait::Vf5, 0xF, 104, false, 0},
		{"reader of VF5, DIV due a cycle before", {{5, 0xF, 100}}, 97, -1, 101, Wait::Vf5, 0xF, 104, true, 0},
		{"EFU wait, DIV due a cycle before", {}, 3, 0, 4, Wait::Efu, 0, 10, true, 0},
		{"EFU wait, DIV due at its cycle", {}, 4, 0, 5, Wait::Efu, 0, 10, false, 0},
		{"FDIV wait, FMAC ops due before and at its cycle",
		 {{1, 0xF, 203}, {2, 0xF, 204}},
		 200,
		 -1,
		 205,
		 Wait::Fdiv,
		 0,
		 207,
		 true,
		 0x2},
		{"two writes of VF5, a reader of both", {{5, 0xF, 10}, {5, 0x8, 11}}, -1, -1, 12, Wait::Vf5, 0xF, 15, false, 0},
		{"two writes of VF5, the newer in the lower slot",
		 {{5, 0x8, 11}, {5, 0xF, 10}},
		 -1,
		 -1,
		 12,
		 Wait::Vf5,
		 0xF,
		 15,
		 false,
		 0},
		{"two writes of VF5, a reader of a lane only the older writes",
		 {{5, 0xF, 10}, {5, 0x8, 11}},
		 -1,
		 -1,
		 12,
		 Wait::Vf5,
		 0x4,
		 14,
		 false,
		 0x2},
	};
	for (const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		ClearUnit(vu);
		for (size_t n = 0; n < row.fmac.size(); ++n)
			vu.fmacSlots[n] = {1, row.fmac[n].reg, row.fmac[n].lanes, row.fmac[n].start, 3, 0, 0, 0};
		if (row.divStart >= 0)
			vu.fdivSlot = {1, 0x40400000, static_cast<u32>(row.divStart), 6, 0};
		if (row.efuStart >= 0)
			vu.efuSlot = {1, 0x3f800000, static_cast<u32>(row.efuStart), 10};
		vu.cycle = row.now;
		switch (row.wait)
		{
			case Wait::Vf5: vuStallFmacRead(vu, 5, row.lanes); break;
			case Wait::Fdiv: vuFdivWait(vu); break;
			case Wait::Efu: vuEfuWait(vu); break;
		}
		EXPECT_EQ(vu.cycle, row.cycle);
		EXPECT_EQ(vu.VI[REG_Q].UL[0] == 0x40400000, row.qSeen);
		u32 busy = 0;
		for (u32 n = 0; n < 8; ++n)
			busy |= vu.fmacSlots[n].busy << n;
		EXPECT_EQ(busy, row.busyFmac);
		if (row.wait == Wait::Efu)
		{
			EXPECT_EQ(vu.VI[REG_P].UL[0], 0x3f800000u) << "the EFU waited for";
		}
	}
}

TEST_F(VuPipelineTest, AnEntryPublishesTheFlagsOfItsOwnCycleWhenItRetires)
{
	// Slot 0 is taken by an older operation on another register; the new entry goes beside it, and what it
	// publishes at its finish are the flags of the cycle it entered in, whatever the unit's flags are by then.
	vu.fmacSlots[0] = {1, 2, 0xF, 0, 100, 0, 0, 0}; // busy far into the future
	vu.macFlag = 1;
	vu.statusFlag = 2;
	vu.clipFlag = 3;
	vu.cycle = 7;
	vuFmacEnter(vu, 9, 0x6);
	vu.macFlag = 99;
	vu.statusFlag = 98;
	vu.clipFlag = 97;
	vuStallFmacRead(vu, 9, 0x2); // a reader of one of its lanes waits for it
	EXPECT_EQ(vu.cycle, 11u) << "entered at 7: readable one cycle after its finish at 10";
	EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 1u);
	EXPECT_EQ(vu.VI[REG_STATUS_FLAG].UL[0], 2u);
	EXPECT_EQ(vu.VI[REG_CLIP_FLAG].UL[0], 3u);
	EXPECT_EQ(vu.fmacSlots[0].busy, 1u) << "the older entry is still running";
}

TEST_F(VuPipelineTest, WaitqForADivRunsOnceItsLatencyHasPassed)
{
	vu.cycle = 200;
	vu.pendingQ.UL[0] = 0x40400000;
	vu.statusFlag = 0x20;
	vuFdivEnter(vu, 6);
	EndPair(vu);
	EndPair(vu);
	EXPECT_EQ(vu.cycle, 202u);
	vuFdivWait(vu);
	EXPECT_EQ(vu.cycle, 207u) << "finished at 206, its Q seen from 207";
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 0x40400000u);
	EXPECT_EQ(vu.VI[REG_STATUS_FLAG].UL[0], 0x20u);
}

TEST_F(VuPipelineTest, WithoutAWaitQChangesAtTheEndOfThePairAtStartPlusLength)
{
	vu.cycle = 200;
	vu.pendingQ.UL[0] = 0x40400000;
	vuFdivEnter(vu, 6);
	for (int n = 0; n < 6; ++n)
		EndPair(vu);
	EXPECT_EQ(vu.cycle, 206u);
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 0u);
	EndPair(vu); // the pair at 206
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 0x40400000u);
}

TEST_F(VuPipelineTest, TwoDivsInARow)
{
	vu.cycle = 300;
	vu.pendingQ.UL[0] = 1;
	vuFdivEnter(vu, 6);
	EndPair(vu);
	vuFdivWait(vu); // the second DIV's pair waits
	EXPECT_EQ(vu.cycle, 307u);
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 1u);
	vu.pendingQ.UL[0] = 2;
	vuFdivEnter(vu, 6);
	while (vu.cycle < 313)
		EndPair(vu);
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 1u);
	EndPair(vu);
	EXPECT_EQ(vu.VI[REG_Q].UL[0], 2u) << "at the end of the pair at 313";
}

TEST_F(VuPipelineTest, RetireOrderGivesTheHighestSlotAndThenFdivTheLastWord)
{
	vu.cycle = 40;
	for (int n = 0; n < 8; ++n)
		vu.fmacSlots[n] = {0, 0, 0, 0, 3, u32(0x100 + n), u32(0x200 + n), u32(0x300 + n)};
	vu.fmacSlots[2].busy = 1;
	vu.fmacSlots[5].busy = 1;
	vu.fmacSlots[5].startCycle = 37;
	vu.fmacSlots[2].startCycle = 36;
	vuRetireDue(vu);
	EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 0x105u);
	EXPECT_EQ(vu.VI[REG_STATUS_FLAG].UL[0], 0x205u);
	EXPECT_EQ(vu.VI[REG_CLIP_FLAG].UL[0], 0x305u);

	vu.fmacSlots[0] = {1, 0, 0, 40, 3, 0x11, 0x22, 0x33};
	vu.fdivSlot = {1, 0x3f800000, 37, 6, 0x820};
	vu.cycle = 43;
	vuRetireDue(vu);
	EXPECT_EQ(vu.VI[REG_STATUS_FLAG].UL[0], 0x820u) << "the FDIV unit retires after the FMAC slots";
	EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 0x11u);
}

TEST_F(VuPipelineTest, FlushCycles)
{
	vu.cycle = 50;
	vuFlushPipelines(vu);
	EXPECT_EQ(vu.cycle, 51u) << "nothing busy: one cycle";

	vu.cycle = 48;
	vuFmacEnter(vu, 1, 0xF);
	vu.cycle = 49;
	vuFlushPipelines(vu);
	EXPECT_EQ(vu.cycle, 53u);
	EXPECT_EQ(vu.fmacSlots[0].busy, 0u);

	vu.cycle = 10;
	vu.pendingP.UL[0] = 0x3f000000;
	vuEfuEnter(vu, 28);
	vu.cycle = 20;
	vuFlushPipelines(vu);
	EXPECT_EQ(vu.cycle, 40u);
	EXPECT_EQ(vu.VI[REG_P].UL[0], 0x3f000000u);
	EXPECT_EQ(vu.efuSlot.busy, 0u);
}

TEST_F(VuPipelineTest, TheCycleCounterMayWrap)
{
	vu.cycle = 0xFFFFFFFE;
	vuFmacEnter(vu, 1, 0xF);
	EndPair(vu);
	EndPair(vu);
	EXPECT_EQ(vu.cycle, 0u);
	EXPECT_EQ(vu.fmacSlots[0].busy, 1u);
	vuRetireDue(vu);
	EXPECT_EQ(vu.fmacSlots[0].busy, 1u) << "0 - 0xFFFFFFFE = 2: not yet";
	vu.cycle = 1;
	vuRetireDue(vu);
	EXPECT_EQ(vu.fmacSlots[0].busy, 0u);
}

TEST_F(VuPipelineTest, EfuWaitAndUnitWaitsDoNothingWhenFree)
{
	vu.cycle = 5;
	vuFdivWait(vu);
	vuEfuWait(vu);
	EXPECT_EQ(vu.cycle, 5u);
	vu.pendingP.UL[0] = 7;
	vuEfuEnter(vu, 53);
	vu.cycle = 6;
	vuEfuWait(vu);
	EXPECT_EQ(vu.cycle, 58u);
	EXPECT_EQ(vu.VI[REG_P].UL[0], 7u);
}
} // namespace
