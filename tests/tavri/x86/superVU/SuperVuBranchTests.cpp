// SuperVU's branches, VU0's time slice and the XGKICK timing against the interpreter on the same programs: every
// conditional on both outcomes, JR and JALR through the program lookup, branches in delay slots, VU0 runs that stop
// with their budget and resume, and the pair after which a kick reaches GIF path 1.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "VuMachineFixture.h"

#include <string>
#include <vector>

namespace
{
using namespace vutest;

// The tests run one program twice from the same start state, first in the interpreter and then in
// compiled code, and compare integer registers, program counter, unit status and GIF traffic. Each
// run goes through Prepare, because both work on the same global registers and memories. The
// compiled run comes last, so registers read after ExpectSame are its results. Tests of stops and
// kick timing start the compiled program directly.
class SuperVuBranchTest : public VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		svutest::OpenUnits();
		// The kick test changes a game fix, so all of them are saved here and put back in
		// TearDown.
		savedGamefixes = EmuConfig.Gamefixes.bitset;
	}
	void TearDown() override
	{
		EmuConfig.Gamefixes.bitset = savedGamefixes;
		svutest::ReleaseUnits();
		VuMachineTest::TearDown();
	}

	void Prepare(u32 unit, const Program& program, const std::vector<std::pair<u32, u32>>& vi = {})
	{
		vutest::ClearUnit(vuRegs[unit]);
		std::memset(vuRegs[unit].microMem, 0, superVuMicroSize(unit));
		// The running bits of both units live in VU0's VPU_STAT, so clearing VU1 alone would leave
		// them as the last run did.
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		// The record is emptied for each run, or the GIF traffic of the interpreter would still be
		// in it when the compiled run is compared.
		rec = MachineRecord{};
		for (const auto& [reg, value] : vi)
			vuRegs[unit].VI[reg].UL[0] = value;
		// Loading comes last, over the cleared memory and status: Compiled enters its loop only
		// while the unit's running bit is set.
		Load(unit, program);
	}
	// Eighteen words: VI0 to VI15, the program counter and VPU_STAT, which is read from VU0 for
	// either unit.
	std::vector<u32> Vis(u32 unit) const
	{
		std::vector<u32> out;
		for (u32 r = 0; r < 16; ++r)
			out.push_back(vuRegs[unit].VI[r].UL[0]);
		out.push_back(vuRegs[unit].VI[REG_MICRO_PC].UL[0]);
		out.push_back(VU0.VI[REG_VPU_STAT].UL[0]);
		return out;
	}
	std::vector<u32> Interpreted(u32 unit, const Program& p, const std::vector<std::pair<u32, u32>>& vi = {})
	{
		Prepare(unit, p, vi);
		// A budget far above the length of these programs, so that the interpreter reaches the end
		// in one call.
		Provider(unit).Execute(1000000);
		return Vis(unit);
	}
	std::vector<u32> Compiled(u32 unit, const Program& p, const std::vector<std::pair<u32, u32>>& vi = {})
	{
		// Code from an earlier case is dropped, since the cases use the same addresses. ExpectSame
		// also relies on it: it wants the count of compiled programs to rise.
		superVuResetUnit(unit);
		Prepare(unit, p, vi);
		compiledBefore = superVuProgramsCompiled[unit];
		interpretedBefore = superVuProgramsInterpreted[unit];
		// Large enough that VU0 does not stop at a branch in the middle of a comparison.
		superVuVu0CycleBudget = 1000000;
		// Each round goes on from the stored program counter until the unit is no longer running.
		// The bound of 20 turns a program that keeps stopping into a failed comparison.
		for (int runs = 0; runs < 20 && (VU0.VI[REG_VPU_STAT].UL[0] & superVuBusyBit(unit)); ++runs)
			superVuRunProgram(vuRegs[unit].VI[REG_MICRO_PC].UL[0], unit);
		return Vis(unit);
	}
	void ExpectSame(u32 unit, const Program& p, const std::vector<std::pair<u32, u32>>& vi = {})
	{
		const std::vector<u32> want = Interpreted(unit, p, vi);
		// Copied before the compiled run, because Prepare empties the record.
		const std::vector<std::string> gif = rec.gif;
		EXPECT_EQ(Compiled(unit, p, vi), want);
		EXPECT_EQ(rec.gif, gif);
		EXPECT_GT(superVuProgramsCompiled[unit], compiledBefore);
		EXPECT_EQ(superVuProgramsInterpreted[unit], interpretedBefore) << "nothing was handed to the interpreter";
	}

	u32 savedGamefixes = 0;
	u32 compiledBefore = 0, interpretedBefore = 0;
};

// ---- conditionals -------------------------------------------------------------------------------------------
struct ConditionalCase
{
	const char* name;
	// A plain function pointer, so the lambdas in the table cannot capture anything; the label
	// comes in as their argument.
	LabelRef (*branch)(const std::string& label);
	u32 vi1, vi2; // the operands (VI1 the first)
	bool taken;
};

const ConditionalCase ConditionalCases[] = {
	{"IBEQ equal", [](const std::string& l) { return IBEQ(vi(2), vi(1), l); }, 5, 5, true},
	{"IBEQ different", [](const std::string& l) { return IBEQ(vi(2), vi(1), l); }, 5, 6, false},
	{"IBEQ VI0 with VI0", [](const std::string& l) { return IBEQ(vi(0), vi(0), l); }, 5, 6, true},
	{"IBEQ VI0 with zero", [](const std::string& l) { return IBEQ(vi(0), vi(1), l); }, 0, 6, true},
	{"IBNE different", [](const std::string& l) { return IBNE(vi(2), vi(1), l); }, 5, 6, true},
	{"IBNE VI0 with VI0", [](const std::string& l) { return IBNE(vi(0), vi(0), l); }, 5, 6, false},
	{"IBNE with VI0", [](const std::string& l) { return IBNE(vi(1), vi(0), l); }, 0, 6, false},
	{"IBLTZ 0x8000 is negative", [](const std::string& l) { return IBLTZ(vi(1), l); }, 0x8000, 0, true},
	{"IBLTZ zero", [](const std::string& l) { return IBLTZ(vi(1), l); }, 0, 0, false},
	{"IBGEZ zero", [](const std::string& l) { return IBGEZ(vi(1), l); }, 0, 0, true},
	{"IBGEZ negative", [](const std::string& l) { return IBGEZ(vi(1), l); }, 0xffff, 0, false},
	{"IBGTZ positive", [](const std::string& l) { return IBGTZ(vi(1), l); }, 0x7fff, 0, true},
	{"IBGTZ zero", [](const std::string& l) { return IBGTZ(vi(1), l); }, 0, 0, false},
	{"IBLEZ zero", [](const std::string& l) { return IBLEZ(vi(1), l); }, 0, 0, true},
	{"IBLEZ positive", [](const std::string& l) { return IBLEZ(vi(1), l); }, 1, 0, false},
};

TEST_F(SuperVuBranchTest, EveryConditionalGoesTheInterpretersWayFromMemoryOrAHostRegister)
{
	for (const ConditionalCase& c : ConditionalCases)
		for (bool cached : {false, true})
			for (u32 unit : {0u, 1u})
			{
				SCOPED_TRACE(testing::Message()
							 << c.name << (cached ? ", operands in host registers" : "") << ", VU" << unit);
				Program p;
				if (cached) // the operands pass through host registers first
				{
					// Adding zero leaves the operands as they are. That matters for VI2, which is
					// written right in front of the branch: a branch there compares the value from
					// before the write, and here both values are equal.
					p.pair(NOP(), IADDIU(vi(1), vi(1), 0));
					p.pair(NOP(), IADD(vi(2), vi(2), vi(0)));
				}
				p.pair(NOP(), c.branch("taken"));
				// Runs on both outcomes, so VI3 must be 1 in each case. VI4 and VI5 tell which way
				// the branch went.
				p.pair(NOP(), IADDIU(vi(3), vi(0), 1)); // the delay slot
				p.end(NOP(), IADDIU(vi(4), vi(0), 2));  // not taken
				p.pair(NOP(), NOPL());
				p.label("taken").end(NOP(), IADDIU(vi(5), vi(0), 3));
				p.pair(NOP(), NOPL());
				ExpectSame(unit, p, {{1, c.vi1}, {2, c.vi2}});
				EXPECT_EQ(vuRegs[unit].VI[5].UL[0], c.taken ? 3u : 0u);
				EXPECT_EQ(vuRegs[unit].VI[4].UL[0], c.taken ? 0u : 2u);
				EXPECT_EQ(vuRegs[unit].VI[3].UL[0], 1u);
				EXPECT_EQ(superVuLastLinks.absolute, 2u) << "both outcomes reach their child through the register";
			}
}

// A branch right behind the pair that writes its VI operand compares the value from before that write, as the
// unit's integer pipeline delivers it (microVU does the same); the interpreter, which has no pipeline for VI
// registers, compares the new value. One pair further on both see the new value.
TEST_F(SuperVuBranchTest, ABranchRightBehindAWriteComparesTheValueFromBeforeIt)
{
	for (bool gap : {false, true})
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(testing::Message() << (gap ? "a pair between" : "right behind") << ", VU" << unit);
			Program p;
			p.pair(NOP(), IADDIU(vi(1), vi(0), 7));
			if (gap)
				p.pair(NOP(), NOPL());
			p.pair(NOP(), IBEQ(vi(1), vi(2), "taken"));
			p.pair(NOP(), NOPL());
			p.end(NOP(), IADDIU(vi(4), vi(0), 2));
			p.pair(NOP(), NOPL());
			p.label("taken").end(NOP(), IADDIU(vi(5), vi(0), 3));
			p.pair(NOP(), NOPL());
			if (gap)
				ExpectSame(unit, p, {{1, 5}, {2, 5}});
			else
				Compiled(unit, p, {{1, 5}, {2, 5}});
			// VI1 goes from 5 to 7 while VI2 stays 5. Right behind the write the branch compares 5
			// with 5 and is taken; with a pair between it compares 7 with 5 and falls through.
			EXPECT_EQ(vuRegs[unit].VI[5].UL[0], gap ? 0u : 3u) << "taken with the old 5";
			EXPECT_EQ(vuRegs[unit].VI[4].UL[0], gap ? 2u : 0u);
			EXPECT_EQ(vuRegs[unit].VI[1].UL[0], 7u);
		}
}

TEST_F(SuperVuBranchTest, ALoopRunsItsRoundsInCompiledCode)
{
	const Program p = svutest::CountingLoop(6, 3);
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		ExpectSame(unit, p);
		// 19 is 6 * 3 + 1 for the arguments 6 and 3, just as 200 and 1 give 201 in the time slice
		// test.
		EXPECT_EQ(vuRegs[unit].VI[3].UL[0], 19u);
		EXPECT_EQ(vuRegs[unit].VI[6].UL[0], 6u);
	}
}

// ---- branches in delay slots ------------------------------------------------------------------------------------
TEST_F(SuperVuBranchTest, ABranchInADelaySlotTakesTheSlotAfterTheFirstBranchsOwn)
{
	struct Case
	{
		const char* name;
		Program (*make)();
		// A conditional uses entries 0 and 1 for its two ways, so the second branch gets 2; a B
		// uses only entry 0, so it gets 1.
		s32 slot; // the childJumps entry of the second branch
	};
	const Case cases[] = {
		{"a conditional after a conditional",
		 []
		 {
			 Program p;
			 p.pair(NOP(), IBEQ(vi(0), vi(0), "a"));
			 p.pair(NOP(), IBNE(vi(0), vi(0), "b"));
			 p.end(NOP(), NOPL()).pair(NOP(), NOPL());
			 p.label("a").end(NOP(), IADDIU(vi(1), vi(0), 1)).pair(NOP(), NOPL());
			 p.label("b").end(NOP(), IADDIU(vi(2), vi(0), 2)).pair(NOP(), NOPL());
			 return p;
		 },
		 2},
		{"a conditional after B",
		 []
		 {
			 Program p;
			 p.pair(NOP(), B("a"));
			 p.pair(NOP(), IBEQ(vi(0), vi(0), "b"));
			 p.end(NOP(), NOPL()).pair(NOP(), NOPL());
			 p.label("a").end(NOP(), IADDIU(vi(1), vi(0), 1)).pair(NOP(), NOPL());
			 p.label("b").end(NOP(), IADDIU(vi(2), vi(0), 2)).pair(NOP(), NOPL());
			 return p;
		 },
		 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The program is only loaded, not run. The steps of a compile are done by hand below,
		// because the test needs the analysed block after the code was emitted.
		Prepare(1, c.make());
		SuperVuAnalysis analysis(1, superVuUnits[1].blockMap.get());
		SuperVuBlock* entry = analysis.AnalyseProgram(0);
		ASSERT_NE(entry, nullptr);
		superVuCurVu = 1;
		superVuCurRegs = &VU1;
		// The emitter has one global write position. It is pointed at the unit's code buffer for
		// this program and put back afterwards.
		u8* const saved = x86Emitter::EmitPtr;
		x86Emitter::EmitPtr = superVuUnits[1].codePos;
		recSlots.currentVu = &VU1;
		// The allocation comes before the emission, which works from the registers assigned to the
		// block's instructions.
		superVuAllocateXmm(*entry, 1);
		superVuEmitProgram(analysis, *entry);
		x86Emitter::EmitPtr = saved;
		// The allocator state is global as well, so the VU pointer and both sets of slots are
		// cleared before the next case or test.
		recSlots.currentVu = nullptr;
		xmmSlotsReset();
		x86SlotsReset();
		// A nonzero entry shows that the second branch recorded its jump in the expected place.
		EXPECT_NE(entry->childJumps[c.slot], 0);
	}
}

// ---- JR and JALR --------------------------------------------------------------------------------------------------
TEST_F(SuperVuBranchTest, JrAndJalrGoThroughTheProgramLookup)
{
	Program p;
	// VI registers hold jump targets in pairs, not bytes. The JALR right behind this write jumps
	// to the new value 5; only the conditional branches compare the value from before.
	p.pair(NOP(), IADDIU(vi(1), vi(0), 5)); // pair 5
	p.pair(NOP(), JALR(vi(2), vi(1)));
	p.pair(NOP(), IADDIU(vi(3), vi(0), 1));
	p.end(NOP(), IADDIU(vi(5), vi(2), 100)).pair(NOP(), NOPL()); // the return: after the delay slot
	p.pair(NOP(), JR(vi(2)));                                    // pair 5
	p.pair(NOP(), IADDIU(vi(4), vi(0), 9));
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		ExpectSame(unit, p);
		EXPECT_EQ(vuRegs[unit].VI[2].UL[0], 3u) << "the link: the pair after the delay slot";
		// The return lands on pair 3, which adds 100 to the link: 3 + 100 = 103.
		EXPECT_EQ(vuRegs[unit].VI[5].UL[0], 103u);
		EXPECT_EQ(vuRegs[unit].VI[4].UL[0], 9u);
	}
}

TEST_F(SuperVuBranchTest, JalrWithTheSameRegisterJumpsToItsOldValueAndJrMasksTheTarget)
{
	Program p;
	// The link is 2 and the target 4, both in VI1. The target has to be read before the link is
	// written, or the jump would go to pair 2 and set VI4.
	p.pair(NOP(), JALR(vi(1), vi(1)));
	p.pair(NOP(), NOPL());
	p.end(NOP(), IADDIU(vi(4), vi(0), 1)).pair(NOP(), NOPL());
	p.end(NOP(), IADDIU(vi(5), vi(1), 0)).pair(NOP(), NOPL()); // pair 4
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		// VU0's micro memory is 512 pairs: 0x204 is pair 4.
		ExpectSame(unit, p, {{1, unit ? 4u : 0x204u}});
		EXPECT_EQ(vuRegs[unit].VI[5].UL[0], 2u);
		EXPECT_EQ(vuRegs[unit].VI[4].UL[0], 0u);
	}
}

// ---- VU0's time slice -----------------------------------------------------------------------------------------
TEST_F(SuperVuBranchTest, VuZeroLeavesAtTheFirstBranchPastItsBudgetAndResumesThere)
{
	const Program p = svutest::CountingLoop(200, 1);
	Prepare(0, p);
	superVuVu0CycleBudget = 100;
	superVuRunProgram(0, 0);
	EXPECT_NE(VU0.VI[REG_VPU_STAT].UL[0] & 1, 0u);
	EXPECT_EQ(VU0.VI[REG_MICRO_PC].UL[0], p.address("loop"));
	// The sum is 200 only between whole rounds, so the stop did not cut one in half.
	EXPECT_EQ(VU0.VI[1].UL[0] + VU0.VI[2].UL[0], 200u);
	EXPECT_EQ(VU0.VI[6].UL[0], VU0.VI[2].UL[0]) << "the stop comes after the delay slot";
	// The budget is checked at branches: the run may go past 100 cycles but does not leave before
	// them.
	EXPECT_GE(superVuRunCycles, 100u);
	EXPECT_LT(VU0.VI[2].UL[0], 100u);
	// The program goes on from the stored address, and the bound keeps a program that makes no
	// progress from hanging the test.
	for (int runs = 0; runs < 100 && (VU0.VI[REG_VPU_STAT].UL[0] & 1); ++runs)
		superVuRunProgram(VU0.VI[REG_MICRO_PC].UL[0], 0);
	EXPECT_EQ(VU0.VI[3].UL[0], 201u);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0] & 1, 0u);
}

// ---- XGKICK -------------------------------------------------------------------------------------------------------
// A two-quadword packet at quadword 0 of VU1 data memory.
void PutPacket()
{
	// Eight words are 32 bytes, the size that the kick callback reports.
	const u32 packet[8] = {0x00008001, 0x10000000, 0x0000000e, 0, 1, 2, 3, 4};
	std::memcpy(VU1.dataMem, packet, sizeof(packet));
}

TEST_F(SuperVuBranchTest, AKickReachesTheGifAFewPairsAfterItsXgkick)
{
	struct Case
	{
		const char* name;
		bool hack;
		u32 pairsAfter;     // D-bit pairs behind the XGKICK (then the E-bit pair and its delay slot)
		u32 seenAfterPairs; // pairs after the XGKICK's own before the kick
	};
	const Case cases[] = {
		{"without the fix: after the next record", false, 5, 1},
		{"with the fix: four records, its own first", true, 5, 3},
		{"with the fix: not past the block", true, 2, 3},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Set before the program is compiled, since the timing of the kick is built into the code.
		// The first two cases have identical programs, so the reset below is needed to keep the
		// code of one setting from serving the other.
		EmuConfig.Gamefixes.XgKickHack = c.hack;
		// Every pair behind the XGKICK stops with a D bit: the recorder sees the stops and the kick in their order.
		Program p;
		p.pair(NOP(), XGKICK(vi(0)));
		for (u32 i = 0; i < c.pairsAfter; ++i)
			p.pair(NOP() | BitD, IADDIU(vi(1), vi(1), 1));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		superVuResetUnit(1);
		Prepare(1, p);
		PutPacket();
		VU0.VI[REG_BREAK_RESET].UL[0] = 0x400; // each D bit raises an interrupt: the order of events is recorded
		// The callbacks are plain functions and cannot capture the log, so a static pointer leads
		// them to the one of the current case.
		static std::vector<std::string>* events;
		std::vector<std::string> log;
		events = &log;
		vuMachine.raiseIntc = [](u32) { events->push_back("stop"); };
		vuMachine.kickPath1 = [](const u8*, u32 size) { events->push_back("kick " + std::to_string(size)); };
		superVuRunProgram(0, 1);
		std::vector<std::string> want(c.pairsAfter, "stop");
		// The kick is placed among the stops: after one of five in the first case, after three in
		// the second. In the third only two pairs follow, so min(3, 2) puts it behind both, at the
		// end of the block.
		want.insert(want.begin() + std::min(c.seenAfterPairs, c.pairsAfter), "kick 32");
		EXPECT_EQ(log, want);
	}
}

TEST_F(SuperVuBranchTest, XgkickInTheLastPairOfABlockKicksAtOnceAndANewOneSendsThePendingFirst)
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 2));
	p.pair(NOP(), XGKICK(vi(0)));
	p.pair(NOP(), XGKICK(vi(1))); // sends the first one before it takes its own address
	p.pair(NOP(), B("next"));
	p.pair(NOP(), XGKICK(vi(0))); // the block's last pair: at once
	p.label("next").end(NOP(), NOPL()).pair(NOP(), NOPL());
	Prepare(1, p);
	PutPacket();
	// The second packet lies at byte 32: VI1 holds 2, counted in quadwords of 16 bytes.
	std::memcpy(VU1.dataMem + 32, VU1.dataMem, 32);
	static std::vector<u32>* kicks;
	std::vector<u32> log;
	kicks = &log;
	vuMachine.kickPath1 = [](const u8* data, u32) { kicks->push_back(static_cast<u32>(data - VU1.dataMem)); };
	superVuRunProgram(0, 1);
	// Offsets into data memory in the order of arrival. A pending kick that was overwritten by the
	// next one would leave a gap in this list.
	EXPECT_EQ(log, (std::vector<u32>{0, 32, 0}));
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0] & 0x100, 0u);
}

TEST_F(SuperVuBranchTest, VuZeroXgkickDoesNothing)
{
	Program p;
	p.pair(NOP(), XGKICK(vi(0)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	// The comparison covers the GIF record too, so interpreter and compiled code must agree before
	// it is checked to be empty.
	ExpectSame(0, p);
	EXPECT_TRUE(rec.gif.empty());
}
} // namespace
