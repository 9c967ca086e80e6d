// Branches compiled: loops, conditional and register jumps, links, chained branches and the VI values branches
// read, held to the interpreter on the same programs; and how blocks are linked and entered again.

#include "MicroVuRunFixture.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

using namespace vutest;

namespace
{
using mvutest::MicroVuRunTest;
using mvutest::Outcome;

class MicroVuBranchTest : public MicroVuRunTest
{
protected:
	// Runs the program on both engines of the unit and compares VI1-VI15 and where the program ended.
	Outcome ExpectSame(u32 unit, const Program& p, const std::function<void()>& setup = {})
	{
		const Outcome want = RunInterpreter(unit, p, setup);
		const Outcome got = RunMicroVu(unit, p, setup);
		for (u32 r = 1; r < 16; ++r)
			EXPECT_EQ(got.vi[r], want.vi[r]) << "VI" << r;
		EXPECT_EQ(got.tpc, want.tpc);
		return got;
	}
};

TEST_F(MicroVuBranchTest, ACountDownLoopRunsItsRounds)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		Program p;
		p.pair(NOP(), IADDIU(vi(1), vi(0), 5));
		p.label("loop");
		p.pair(NOP(), ISUBIU(vi(1), vi(1), 1));
		p.pair(NOP(), IADD(vi(2), vi(2), vi(1))); // the counter is not written right before the branch
		p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
		p.pair(NOP(), IADDIU(vi(3), vi(3), 1)); // the delay slot runs every round
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		const Outcome out = ExpectSame(unit, p);
		EXPECT_EQ(out.vi[2], 10u);
		EXPECT_EQ(out.vi[3], 5u);
	}
}

TEST_F(MicroVuBranchTest, ConditionalsTakeTheirSignedAndEqualityTests)
{
	struct Case
	{
		const char* what;
		u32 branch;
		u32 vi1, vi2;
	};
	const Case cases[] = {
		{"IBLTZ 0x8000", 0, 0x8000, 0},
		{"IBLTZ 0x7fff", 0, 0x7fff, 0},
		{"IBGEZ 0", 1, 0, 0},
		{"IBGEZ -1", 1, 0xffff, 0},
		{"IBGTZ 0", 2, 0, 0},
		{"IBGTZ 1", 2, 1, 0},
		{"IBLEZ 0", 3, 0, 0},
		{"IBLEZ 1", 3, 1, 0},
		{"IBEQ equal", 4, 0x1234, 0x1234},
		{"IBEQ not", 4, 0x1234, 0x1235},
		{"IBNE equal", 5, 7, 7},
		{"IBNE not", 5, 7, 8},
		{"IBEQ high halves", 4, 0xabcd0007, 0x7},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		switch (c.branch)
		{
			case 0: p.pair(NOP(), IBLTZ(vi(1), "taken")); break;
			case 1: p.pair(NOP(), IBGEZ(vi(1), "taken")); break;
			case 2: p.pair(NOP(), IBGTZ(vi(1), "taken")); break;
			case 3: p.pair(NOP(), IBLEZ(vi(1), "taken")); break;
			case 4: p.pair(NOP(), IBEQ(vi(2), vi(1), "taken")); break;
			default: p.pair(NOP(), IBNE(vi(2), vi(1), "taken")); break;
		}
		p.pair(NOP(), NOPL());
		p.pair(NOP(), IADDIU(vi(3), vi(0), 1)); // not taken
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		p.label("taken");
		p.pair(NOP(), IADDIU(vi(4), vi(0), 1));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		ExpectSame(1, p,
				   [&]
				   {
					   VU1.VI[1].UL[0] = c.vi1;
					   VU1.VI[2].UL[0] = c.vi2;
				   });
	}
}

TEST_F(MicroVuBranchTest, TheFallThroughOfAConditionalIsCompiledRightBehindIt)
{
	Program p;
	p.pair(NOP(), IBEQ(vi(1), vi(0), "taken"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(3), vi(0), 1)); // pair 2: the fall-through
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	p.label("taken"); // pair 5
	p.pair(NOP(), IADDIU(vi(4), vi(0), 1));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	ExpectSame(1, p);
	MicroBlock* const fall = microVuBlockManager(*microVu1.cur, 2).quickHead;
	MicroBlock* const taken = microVuBlockManager(*microVu1.cur, 5).quickHead;
	MicroBlock* const first = microVuBlockManager(*microVu1.cur, 0).quickHead;
	ASSERT_NE(fall, nullptr);
	ASSERT_NE(taken, nullptr);
	ASSERT_NE(first, nullptr);
	EXPECT_LT(first->x86Entry, fall->x86Entry);
	EXPECT_LT(fall->x86Entry, taken->x86Entry) << "the taken side is compiled after the fall-through";
}

TEST_F(MicroVuBranchTest, ABranchWithTheEBitEndsTheProgramAtItsTarget)
{
	for (int conditional = 0; conditional < 3; ++conditional)
	{
		SCOPED_TRACE(conditional);
		Program p;
		if (conditional == 0)
			p.pair(NOP() | BitE, B("there"));
		else
			p.pair(NOP() | BitE, IBNE(vi(1), vi(0), "there"));
		p.pair(NOP(), IADDIU(vi(2), vi(0), 7)); // the delay slot still runs
		p.pair(NOP(), IADDIU(vi(3), vi(0), 1));
		p.label("there");
		p.pair(NOP(), IADDIU(vi(4), vi(0), 1));
		ExpectSame(1, p, [&] { VU1.VI[1].UL[0] = conditional == 2 ? 1 : 0; });
	}
}

TEST_F(MicroVuBranchTest, RegisterJumpsTakeTheTargetBeforeTheLink)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		Program p;
		p.pair(NOP(), IADDIU(vi(1), vi(0), 5));
		p.pair(NOP(), JALR(vi(1), vi(1))); // to pair 5, VI1 := 3
		p.pair(NOP(), NOPL());
		p.end(NOP(), IADDIU(vi(2), vi(0), 1));
		p.pair(NOP(), NOPL());
		p.pair(NOP(), JR(vi(1))); // pair 5: back to pair 3
		p.pair(NOP(), IADDIU(vi(3), vi(1), 0));
		const Outcome out = ExpectSame(unit, p);
		EXPECT_EQ(out.vi[1], 3u);
		EXPECT_EQ(out.vi[2], 1u);
	}
}

TEST_F(MicroVuBranchTest, ARegisterJumpMasksItsTarget)
{
	// 0x1234 * 8 & 0xff8 is pair 52 of VU0.
	Program p;
	p.pair(NOP(), JR(vi(1)));
	p.pair(NOP(), NOPL());
	for (int i = 2; i < 52; ++i)
		p.pair(NOP(), IADDIU(vi(2), vi(2), 1));
	p.end(NOP(), IADDIU(vi(3), vi(0), 1)).pair(NOP(), NOPL());
	const Outcome out = ExpectSame(0, p, [] { VU0.VI[1].UL[0] = 0x1234; });
	EXPECT_EQ(out.vi[2], 0u);
	EXPECT_EQ(out.vi[3], 1u);
}

// A branch in a taken branch's delay slot: the first target's pair runs, then the second target. Not taken, the
// second branch's delay slot runs, then its target. (The interpreter drops the first jump instead, so these are
// microVU's own outcomes.)
TEST_F(MicroVuBranchTest, ABranchInADelaySlotContinuesRightOnBothOutcomes)
{
	for (u32 taken : {0u, 1u})
	{
		SCOPED_TRACE(taken);
		Program p;
		p.pair(NOP(), IBNE(vi(1), vi(0), "first")); // pair 0
		p.pair(NOP(), B("second"));                 // pair 1, in IBNE's delay slot
		p.pair(NOP(), IADDIU(vi(2), vi(0), 1));     // pair 2
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		p.label("first"); // pair 5
		p.pair(NOP(), IADDIU(vi(3), vi(0), 1));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		p.label("second"); // pair 8
		p.end(NOP(), IADDIU(vi(4), vi(0), 1)).pair(NOP(), NOPL());
		DevelLogGuard devel;
		ConsoleCapture console;
		const Outcome out = RunMicroVu(1, p, [&] { VU1.VI[1].UL[0] = taken; });
		EXPECT_EQ(ConsoleCapture::LinesWith("delay slot"),
				  std::vector<std::string>{"microVU1 Warning: B in IBNE delay slot! [0008]"});
		EXPECT_EQ(microVu1.branchTarget, p.address("second"));
		EXPECT_EQ(out.vi[2], taken ? 0u : 1u);
		EXPECT_EQ(out.vi[3], taken ? 1u : 0u);
		EXPECT_EQ(out.vi[4], 1u);
		EXPECT_EQ(out.tpc, p.address("second") + 16);
	}
}

// A conditional branch reads a VI register the pair right before it writes as it was before that write, unless the
// writer is a flag read. The interpreter does not model this: the values are microVU's own.
TEST_F(MicroVuBranchTest, ABranchReadsTheValueFromBeforeAWriteJustAheadOfIt)
{
	struct Case
	{
		const char* what;
		u32 writer; // writes 0 into VI1, which held 1
		bool taken;
	};
	const Case cases[] = {
		{"ISUB", ISUB(vi(1), vi(1), vi(2)), false},
		{"IADDIU", IADDIU(vi(1), vi(0), 0), false},
		{"a flag read is not delayed", FSAND(vi(1), 0), true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(NOP(), NOPL());
		p.pair(NOP(), c.writer);
		p.pair(NOP(), IBEQ(vi(1), vi(0), "zero"));
		p.pair(NOP(), NOPL());
		p.end(NOP(), IADDIU(vi(3), vi(0), 1)).pair(NOP(), NOPL());
		p.label("zero");
		p.end(NOP(), IADDIU(vi(4), vi(0), 1)).pair(NOP(), NOPL());
		const Outcome out = RunMicroVu(1, p,
									   []
									   {
										   VU1.VI[1].UL[0] = 1;
										   VU1.VI[2].UL[0] = 1;
									   });
		EXPECT_EQ(out.vi[1], 0u);
		EXPECT_EQ(out.vi[4], c.taken ? 1u : 0u);
		EXPECT_EQ(out.vi[3], c.taken ? 0u : 1u);
	}
}

TEST_F(MicroVuBranchTest, ALinkFromTheLastPairWrapsToPairOne)
{
	// The last pair of VU1's micro memory: the delay slot is pair 0, the link pair 1.
	for (bool jalr : {false, true})
	{
		SCOPED_TRACE(jalr);
		vutest::ClearUnit(VU1);
		u32* const words = reinterpret_cast<u32*>(VU1.microMem);
		std::memset(VU1.microMem, 0, 16384);
		auto put = [&](u32 pair, u32 upper, u32 lower)
		{
			words[pair * 2] = lower;
			words[pair * 2 + 1] = upper;
		};
		for (u32 i = 0; i < 2048; ++i)
			put(i, NOP(), NOPL());
		VU1.VI[2].UL[0] = 2;
		put(2047, NOP(), jalr ? JALR(vi(15), vi(2)) : BAL(vi(15), 2)); // to pair 2
		put(2, NOP() | BitE, NOPL());
		mvu1.ClearRange(0, 16384);
		VU1.VI[REG_MICRO_PC].UL[0] = 2047 * 8;
		VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
		mvu1.Execute(3000000);
		EXPECT_EQ(VU1.VI[15].UL[0] & 0xffff, 1u);
		EXPECT_EQ(VU1.VI[REG_MICRO_PC].UL[0], 0x20u);
	}
}

TEST_F(MicroVuBranchTest, AJumpCacheServesARegisterJumpUntilMicroMemoryChanges)
{
	Program p;
	p.pair(NOP(), JR(vi(1)));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.end(NOP(), IADDIU(vi(2), vi(2), 1)).pair(NOP(), NOPL());
	auto run = [&]
	{
		VU1.VI[1].UL[0] = 3;
		VU1.VI[REG_MICRO_PC].UL[0] = 0;
		VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
		mvu1.Execute(3000000);
	};
	// The programs are kept per start pair: the run-time lookup of pair 3 makes a program of its own.
	RunMicroVu(1, p, [] { VU1.VI[1].UL[0] = 3; });
	MicroProgram* const first = microVu1.quick[0].program;
	MicroProgram* const target = microVu1.quick[3].program;
	ASSERT_NE(first, nullptr);
	ASSERT_NE(target, nullptr);
	ASSERT_NE(first, target);
	MicroBlockManager& manager = microVuBlockManager(*first, 0);
	MicroBlock* const jr = manager.quickHead ? manager.quickHead : manager.fullHead;
	ASSERT_NE(jr, nullptr);
	ASSERT_NE(jr->jumpCache, nullptr);
	EXPECT_EQ(jr->jumpCache[3].program, target);

	// A search would leave the target's program current; the jump cache leaves the start's.
	run();
	EXPECT_EQ(microVu1.cur, first) << "the jump cache answered";
	EXPECT_EQ(VU1.VI[2].UL[0] & 0xffff, 2u);

	mvu1.ClearRange(0, 8);
	run();
	EXPECT_EQ(microVu1.cur, target) << "after the write the search ran again";
	EXPECT_EQ(microVu1.quick[3].program, target);
	EXPECT_EQ(VU1.VI[2].UL[0] & 0xffff, 3u);
}

TEST_F(MicroVuBranchTest, VuZerosBudgetStopsAtALoopHeadAndResumesThere)
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 20));
	p.label("loop");
	p.pair(NOP(), ISUBIU(vi(1), vi(1), 1));
	p.pair(NOP(), IADDIU(vi(2), vi(2), 3));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome want = RunInterpreter(0, p);
	vutest::ClearUnit(VU0);
	p.loadInto(VU0.microMem);
	mvu0.Reset();
	mvu0.ClearRange(0, p.size());
	VU0.VI[REG_MICRO_PC].UL[0] = 0;
	VU0.VI[REG_VPU_STAT].UL[0] |= 1;
	mvu0.Execute(1);
	EXPECT_TRUE(Busy(0));
	EXPECT_EQ(VU0.VI[REG_MICRO_PC].UL[0], p.address("loop")) << "stopped at the loop head";
	int calls = 1;
	for (; calls < 100 && Busy(0); ++calls)
		mvu0.Execute(1);
	EXPECT_GT(calls, 10);
	EXPECT_EQ(VU0.VI[1].UL[0], want.vi[1]);
	EXPECT_EQ(VU0.VI[2].UL[0], want.vi[2]);
	EXPECT_EQ(VU0.VI[REG_MICRO_PC].UL[0], want.tpc);
}
} // namespace
