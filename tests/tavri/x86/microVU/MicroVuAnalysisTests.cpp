// The decoder tables and the analysis pass: programs from the test encoder are analysed (no code is emitted) and
// the PairInfo records compared with what the pipeline model must give.

#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuOps.h"

#include "VuTestEncoder.h"

#include "ConsoleCapture.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vutest;

namespace
{
// ---- The tables --------------------------------------------------------------------------------------------------
struct TableSpan
{
	VuTable table;
	u32 size;
};
const TableSpan Tables[] = {{VuTable::U64, 64},   {VuTable::USub0, 32}, {VuTable::USub1, 32}, {VuTable::USub2, 32},
							{VuTable::USub3, 32}, {VuTable::L128, 128}, {VuTable::L64, 64},   {VuTable::LSub0, 32},
							{VuTable::LSub1, 32}, {VuTable::LSub2, 32}, {VuTable::LSub3, 32}};

TEST(MicroVuTables, EverySlotHoldsTheInterpretersOperationOrBadOp)
{
	int operations = 0, dispatchers = 0, bad = 0;
	for (const TableSpan& t : Tables)
	{
		for (u32 i = 0; i < t.size; ++i)
		{
			const VuSlot slot{t.table, static_cast<u8>(i)};
			SCOPED_TRACE(std::to_string(static_cast<int>(t.table)) + ":" + std::to_string(i));
			const char* name = microVuOpName(microVuSlotOp(slot));
			switch (vuExecSlotKind(1, slot))
			{
				case VuSlotKind::Undefined:
					EXPECT_STREQ(name, "mVU_BadOp");
					++bad;
					break;
				case VuSlotKind::Dispatch:
					EXPECT_TRUE(microVuSlotDispatches(slot));
					++dispatchers;
					break;
				case VuSlotKind::Operation:
					ASSERT_NE(name, nullptr);
					EXPECT_EQ(std::string(name), std::string("mVU_") + vuSlotName(slot));
					++operations;
					break;
			}
		}
	}
	EXPECT_EQ(operations, 164);
	EXPECT_EQ(dispatchers, 9);
	EXPECT_EQ(bad, 339);
}

// Words decoded through the tables, as the decoder reads them.
MicroOpFn UpperOf(u32 word)
{
	const u32 n = word & 0x3f;
	return n >= 60 ? mVU_Tables.upperSub[n & 3][(word >> 6) & 0x1f] : mVU_Tables.upper64[n];
}
MicroOpFn LowerOf(u32 word)
{
	const u32 n = word >> 25;
	if (n != 0x40)
		return mVU_Tables.lower128[n];
	const u32 m = word & 0x3f;
	return m >= 60 ? mVU_Tables.lowerSub[m & 3][(word >> 6) & 0x1f] : mVU_Tables.lower64[m];
}

TEST(MicroVuTables, TheEdgesOfTheTablesDecodeAsTheUnitDoes)
{
	struct Case
	{
		bool upper;
		u32 word;
		const char* name;
	};
	const Case cases[] = {
		{true, 0x00, "mVU_ADDx"},
		{true, 0x2f, "mVU_MINI"},
		{true, 0x30, "mVU_BadOp"},
		{true, 0x3b, "mVU_BadOp"},
		{true, 0x2bf, "mVU_BadOp"},
		{true, 0x2ff, "mVU_NOP"},
		{true, 0x1ff, "mVU_CLIP"},
		{true, 0x2fe, "mVU_OPMULA"},
		{true, 0x33c, "mVU_BadOp"},
		{true, 0x7fc, "mVU_BadOp"},
		{false, 0x19u << 25, "mVU_BadOp"},
		{false, 0x1au << 25, "mVU_FMAND"},
		{false, 0x40u << 25 | 0x30, "mVU_IADD"},
		{false, 0x40u << 25 | 0x33, "mVU_BadOp"},
		{false, 0x40u << 25 | 0x33e, "mVU_BadOp"}, // row 12, sub-table 2
		{false, 0x40u << 25 | 0x33f, "mVU_BadOp"},
		{false, 0x40u << 25 | 0x33c, "mVU_MOVE"},
		{false, 0x40u << 25 | 0x67d, "mVU_BadOp"}, // row 25, column 1: MFP only
		{false, 0x40u << 25 | 0x67c, "mVU_MFP"},
		{false, 0x40u << 25 | 0x6fc, "mVU_XGKICK"},
		{false, 0x40u << 25 | 0x6fd, "mVU_BadOp"},
		{false, 0x40u << 25 | 0x77f, "mVU_BadOp"},
		{false, 0x40u << 25 | 0x7bf, "mVU_WAITP"},
		{false, 0x40u << 25 | 0x7ff, "mVU_BadOp"},
		{false, 0x40u << 25 | 0x2fc, "mVU_BadOp"}, // sub-table rows 0-11
		{false, 0x40u << 25 | 0x47c, "mVU_BadOp"}, // row 17
		{false, 0x7fu << 25, "mVU_BadOp"},
	};
	for (const Case& c : cases)
		EXPECT_STREQ(microVuOpName(c.upper ? UpperOf(c.word) : LowerOf(c.word)), c.name) << std::hex << c.word;
}

// ---- Analysis ----------------------------------------------------------------------------------------------------
class MicroVuAnalysisTest : public mvutest::MicroVuUnitTest
{
protected:
	void SetUp() override
	{
		MicroVuUnitTest::SetUp();
		s_self = this;
		microVuCompileBlockHook = &AnalyseOnly;
		savedSpeedhacks = EmuConfig.Speedhacks.bitset;
		savedGamefixes = EmuConfig.Gamefixes.bitset;
		EmuConfig.Speedhacks.bitset = 0;
		EmuConfig.Gamefixes.bitset = 0;
	}
	void TearDown() override
	{
		microVuCompileBlockHook = &microVuCompileBlock;
		EmuConfig.Speedhacks.bitset = savedSpeedhacks;
		EmuConfig.Gamefixes.bitset = savedGamefixes;
		MicroVuUnitTest::TearDown();
	}

	static u8* AnalyseOnly(MicroVuState& mvu, u32 startPC, const PipelineState& state)
	{
		s_self->plan = microVuAnalyseBlock(mvu, startPC, state);
		s_self->endState = mvu.curState();
		return mvu.blockTemplate.x86Entry;
	}

	// Analyses the block at startPC of a program loaded at 0, entered with the given state.
	void Analyse(const Program& program, u32 unit = 1, u32 startPC = 0, const PipelineState& state = {})
	{
		Open(unit);
		program.loadInto(vuRegs[unit].microMem);
		MicroVuState& mvu = microVuUnit(unit);
		mvu.entryState = state;
		microVuSearchProgram(mvu, startPC, 1000);
		this->unit = unit;
	}
	const PairInfo& Pair(u32 n) const { return microVuUnit(unit).pairInfo[n]; }

	static inline MicroVuAnalysisTest* s_self = nullptr;
	MicroBlockPlan plan{};
	PipelineState endState{};
	u32 unit = 1;
	u32 savedSpeedhacks = 0;
	u32 savedGamefixes = 0;
};

// An E bit on the pair after `pairs` NOPs ends a program of that length.
Program& EndAfter(Program& p)
{
	return p.end(NOP(), NOPL()).pair(NOP(), NOPL());
}

TEST_F(MicroVuAnalysisTest, AReadRightAfterAnFmacWriteStallsThreeCycles)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	p.pair(ADDx(XYZW, vf(4), vf(1), vf(0)), NOPL()); // reads VF1 in all lanes
	p.pair(NOP(), MOVE(Z, vf(5), vf(1)));            // by now it has landed
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(Pair(0).stall, 0);
	EXPECT_EQ(Pair(1).stall, 3);
	EXPECT_EQ(Pair(2).stall, 0);
	EXPECT_EQ(Pair(0).upper.vfWrite.reg, 1);
	EXPECT_EQ(Pair(0).upper.vfWrite.x, 4);
	EXPECT_EQ(Pair(1).upper.vfRead0.reg, 1);
	EXPECT_EQ(Pair(1).upper.vfRead1.reg, 0) << "VF0 is never recorded";
	EXPECT_EQ(Pair(0).doStatus, 1);
	EXPECT_EQ(plan.pairs, 5u);
	EXPECT_EQ(microVu1.cycles, 5 + 3);
}

TEST_F(MicroVuAnalysisTest, BothHalvesWritingOneRegisterDropTheLowerOrOnlyItsResult)
{
	struct Case
	{
		const char* what;
		u32 lower;
		u8 lowerNop;
		u8 noWriteVf;
	};
	const Case cases[] = {
		{"MOVE", MOVE(XYZW, vf(1), vf(7)), 1, 0},
		{"LQI writes VI too", LQI(XYZW, vf(1), vi(2)), 0, 1},
		{"RNEXT writes R too", RNEXT(X, vf(1)), 0, 1},
		{"another register", MOVE(XYZW, vf(6), vf(7)), 0, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), c.lower);
		EndAfter(p);
		Analyse(p);
		EXPECT_EQ(Pair(0).lowerNop, c.lowerNop);
		EXPECT_EQ(Pair(0).noWriteVf, c.noWriteVf);
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, ALowerReaderOfTheUpperResultRunsFirst)
{
	struct Case
	{
		const char* what;
		u32 upper;
		u32 lower;
		u8 lowerFirst;
		u8 backupVf;
	};
	const Case cases[] = {
		{"reads the upper's VF, the upper does not read the lower's", ADD(XYZW, vf(1), vf(2), vf(3)),
		 MOVE(XYZW, vf(4), vf(1)), 1, 0},
		{"each reads the other's", ADDx(X, vf(1), vf(2), vf(3)), MOVE(X, vf(2), vf(1)), 1, 1},
		{"no common lane", ADD(X, vf(1), vf(2), vf(3)), MOVE(Y, vf(4), vf(1)), 0, 0},
		{"independent", ADD(XYZW, vf(1), vf(2), vf(3)), MOVE(XYZW, vf(5), vf(6)), 0, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(c.upper, c.lower);
		EndAfter(p);
		Analyse(p);
		EXPECT_EQ(Pair(0).lowerFirst, c.lowerFirst);
		EXPECT_EQ(Pair(0).backupVf, c.backupVf);
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, AStartStateWithABlockTypeCompilesOnePair)
{
	for (u8 type : {1, 2})
	{
		SCOPED_TRACE(int(type));
		Program p;
		for (int i = 0; i < 4; ++i)
			p.pair(NOP(), NOPL());
		EndAfter(p);
		PipelineState s{};
		s.blockType = type;
		Analyse(p, 1, 0, s);
		EXPECT_EQ(plan.maxPairs, 1u);
		EXPECT_EQ(plan.pairs, 1u);
		EXPECT_EQ(endState.blockType, 0) << "the running state starts with a zero block type";
		EXPECT_EQ(microVu1.curBlock->pState.blockType, type) << "the block keeps the state it was entered with";
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, ABranchToThePairAfterItsDelaySlotIsDroppedButItsReadsStillStall)
{
	Program p;
	p.pair(NOP(), ILW(X, vi(1), vi(0), 0)); // VI1 lands four cycles later
	p.pair(NOP(), IBNE(vi(0), vi(1), 1));
	p.pair(NOP(), NOPL());
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(Pair(1).lowerNop, 1);
	EXPECT_EQ(Pair(1).branchType, 0);
	EXPECT_EQ(Pair(1).stall, 3);
	EXPECT_EQ(Pair(1).lower.viRead0.reg, 1);
	EXPECT_EQ(Pair(2).endOfBlock, 0) << "the block goes on past it";
	EXPECT_EQ(plan.pairs, 5u);

	// A BAL with a link register is never dropped.
	microVuRelease(microVu1);
	Program q;
	q.pair(NOP(), BAL(vi(15), 1));
	q.pair(NOP(), NOPL());
	Analyse(q);
	EXPECT_EQ(Pair(0).lowerNop, 0);
	EXPECT_EQ(Pair(0).branchType, 2);
	EXPECT_EQ(Pair(1).branchEnd, 1);
	EXPECT_EQ(Pair(0).lower.viWrite.reg, 15);
}

TEST_F(MicroVuAnalysisTest, ABranchReadsTheOldValueOfAVIRegisterWrittenJustBefore)
{
	struct Case
	{
		const char* what;
		std::vector<u32> before; // lower words of the pairs before the branch
		int backupPair;          // the pair that saves the old value, -1 for none
		u8 fromBackup;
	};
	const Case cases[] = {
		{"written by the pair before", {IADDIU(vi(5), vi(0), 7)}, 0, 1},
		{"the furthest writer in the window saves", {IADDIU(vi(5), vi(0), 7), IADDIU(vi(5), vi(5), 1)}, 0, 1},
		{"a writer beyond another pair", {IADDIU(vi(5), vi(0), 7), NOPL(), IADDIU(vi(5), vi(5), 1)}, 0, 1},
		{"not written just before", {IADDIU(vi(5), vi(0), 7), NOPL()}, -1, 0},
		{"a flag read writes it", {FSAND(vi(5), 3)}, -1, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		for (u32 lower : c.before)
			p.pair(NOP(), lower);
		p.pair(NOP(), IBEQ(vi(0), vi(5), 4));
		p.pair(NOP(), NOPL());
		Analyse(p);
		const u32 branch = static_cast<u32>(c.before.size());
		EXPECT_EQ(Pair(branch).viFromBackupS, c.fromBackup);
		for (u32 i = 0; i < branch; ++i)
			EXPECT_EQ(Pair(i).backupVi, static_cast<int>(i) == c.backupPair ? 1 : 0) << "pair " << i;
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, ABranchAtTheBlockStartReadsTheValueThePreviousBlockSaved)
{
	Program p;
	p.pair(NOP(), IBEQ(vi(0), vi(5), 4));
	p.pair(NOP(), NOPL());
	PipelineState s{};
	s.viBackupReg = 5;
	Analyse(p, 1, 0, s);
	EXPECT_EQ(Pair(0).viFromBackupS, 1);
	EXPECT_EQ(Pair(1).backupVi, 0);
	EXPECT_EQ(endState.viBackupReg, 0);

	// A delay slot that writes a VI register the next block may branch on saves it, unless it read a flag.
	microVuRelease(microVu1);
	Program q;
	q.pair(NOP(), B(3));
	q.pair(NOP(), IADDIU(vi(6), vi(0), 1));
	Analyse(q);
	EXPECT_EQ(Pair(1).backupVi, 1);
	EXPECT_EQ(endState.viBackupReg, 6);
}

TEST_F(MicroVuAnalysisTest, QAndPInstancesChangeWhenTheirResultsLand)
{
	Program p;
	p.pair(NOP(), DIV(vf(1), LaneX, vf(2), LaneY)); // Q lands 7 cycles later
	for (int i = 0; i < 8; ++i)
		p.pair(NOP(), NOPL());
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(Pair(0).qRead, 0);
	EXPECT_EQ(Pair(0).qWrite, 1);
	EXPECT_EQ(Pair(6).qRead, 0);
	EXPECT_EQ(Pair(7).qRead, 1) << "the 7 cycles have run out";
	EXPECT_EQ(Pair(7).qWrite, 0);
	EXPECT_EQ(Pair(3).doDivFlag, 1) << "the divide flags reach the status when 4 cycles are left";
	EXPECT_EQ(Pair(2).doDivFlag + Pair(4).doDivFlag, 0);

	// A second EFU op while the first is pending stalls one cycle short of it, and P switches at that pair too.
	microVuRelease(microVu1);
	Program q;
	q.pair(NOP(), ESADD(vf(1)));
	q.pair(NOP(), ERCPR(vf(2), LaneX));
	for (int i = 0; i < 14; ++i)
		q.pair(NOP(), NOPL());
	EndAfter(q);
	Analyse(q);
	// With nothing pending an EFU op writes the instance that is not current; the instances switch where a result
	// lands, or where the next op issues behind a pending one.
	EXPECT_EQ(Pair(0).pRead, 0);
	EXPECT_EQ(Pair(0).pWrite, 1);
	EXPECT_EQ(Pair(1).stall, 9);
	EXPECT_EQ(Pair(1).pRead, 1) << "the first result is current when the second starts";
	EXPECT_EQ(Pair(1).pWrite, 0);
	EXPECT_EQ(Pair(12).pRead, 1);
	EXPECT_EQ(Pair(13).pRead, 0) << "the second result lands 12 cycles after it issued";

	// An op issued after the one before has landed leaves the landed result current until its own lands.
	microVuRelease(microVu1);
	Program r;
	r.pair(NOP(), ESADD(vf(1)));
	r.pair(NOP(), WAITP());
	r.pair(NOP(), ERCPR(vf(2), LaneX)); // the first result lands as this pair issues
	r.pair(NOP(), ESUM(vf(1)));         // issued behind ERCPR
	for (int i = 0; i < 14; ++i)
		r.pair(NOP(), NOPL());
	EndAfter(r);
	Analyse(r);
	EXPECT_EQ(Pair(1).pRead, 0) << "WAITP stops one cycle short of the landing";
	EXPECT_EQ(Pair(2).pRead, 1) << "ESADD's result, current as ERCPR issues";
	EXPECT_EQ(Pair(2).pWrite, 0);
	EXPECT_EQ(Pair(3).stall, 10);
	EXPECT_EQ(Pair(3).pRead, 0) << "ERCPR's result";
	EXPECT_EQ(Pair(3).pWrite, 1);
	EXPECT_EQ(Pair(14).pRead, 0);
	EXPECT_EQ(Pair(15).pRead, 1) << "ESUM's result";
}

TEST_F(MicroVuAnalysisTest, AnEBitEndsTheBlockAfterItsDelaySlot)
{
	Program p;
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL()); // never reached
	Analyse(p);
	EXPECT_EQ(plan.pairs, 3u);
	EXPECT_EQ(Pair(1).eBit, 1);
	EXPECT_EQ(Pair(1).endOfBlock, 0);
	EXPECT_EQ(Pair(2).endOfBlock, 1);
	EXPECT_EQ(Pair(2).branchEnd, 0);

	microVuRelease(microVu1);
	Program q;
	q.pair(NOP(), NOPL());
	q.pair(NOP(), B(5));
	q.pair(NOP(), NOPL());
	Analyse(q);
	EXPECT_EQ(plan.pairs, 3u);
	EXPECT_EQ(Pair(1).branchType, 1);
	EXPECT_EQ(Pair(2).endOfBlock, 1);
	EXPECT_EQ(Pair(2).branchEnd, 1);

	// An E bit in a branch's delay slot is the target block's business: the block passes on block type 1.
	microVuRelease(microVu1);
	Program r;
	r.pair(NOP(), B(5));
	r.end(NOP(), NOPL());
	Analyse(r);
	EXPECT_EQ(Pair(1).eBit, 0);
	EXPECT_EQ(Pair(1).branchEnd, 1);
	EXPECT_EQ(endState.blockType, 1);
}

TEST_F(MicroVuAnalysisTest, TheBlockCompilerReportsOddPrograms)
{
	struct Case
	{
		const char* what;
		std::function<void(Program&)> build;
		u8 blockType;
		std::string line;
	};
	const Case cases[] = {
		{"an illegal first opcode", [](Program& p) { p.pair(0x30, NOPL()).pair(NOP(), NOPL()); }, 0,
		 "microVU Warning: First Instruction of block contains illegal opcode..."},
		{"a branch in an E-bit delay slot",
		 [](Program& p) { p.end(NOP(), NOPL()).pair(NOP(), B(3)).pair(NOP(), NOPL()); }, 0,
		 "microVU1 Warning: Branch in E-bit delay slot! [0008]"},
		{"a branch in a one-pair block after an E bit", [](Program& p) { p.pair(NOP(), B(3)).pair(NOP(), NOPL()); }, 1,
		 "microVU1 Warning: Branch, E-bit, Branch! [0000]"},
		{"a branch in a one-pair block after a branch", [](Program& p) { p.pair(NOP(), B(3)).pair(NOP(), NOPL()); }, 2,
		 "microVU1 Warning: Branch, Branch, Branch! [0000]"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ConsoleCapture capture;
		Program p;
		c.build(p);
		PipelineState s{};
		s.blockType = c.blockType;
		Analyse(p, 1, 0, s);
		EXPECT_EQ(ConsoleCapture::LinesWith(c.line.substr(0, 20)), std::vector<std::string>{c.line});
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, AnIllegalFirstOpcodeEndsTheBlockAtOnce)
{
	Program p;
	p.pair(0x30, NOPL());
	p.pair(NOP(), NOPL());
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(plan.pairs, 1u);
	EXPECT_EQ(Pair(0).badOp, 1);
	EXPECT_EQ(Pair(0).endOfBlock, 1);
}

TEST_F(MicroVuAnalysisTest, ABlockWithoutAnEndRunsThroughMicroMemory)
{
	ConsoleCapture capture;
	Program p;
	p.pair(NOP(), NOPL()); // all of VU0's micro memory is NOPs
	Analyse(p, 0);
	EXPECT_EQ(plan.pairs, 512u);
	EXPECT_EQ(ConsoleCapture::LinesWith("infinite"),
			  std::vector<std::string>{"microVU0: Possible infinite compiling loop!"});
}

TEST_F(MicroVuAnalysisTest, TheFlagScanEndsOnCodeThatNeverWritesTheStatus)
{
	// Micro memory of NOPs without an E bit: the scan after the branch counts no cycle, yet stops after one round.
	Program p;
	p.pair(NOP(), B(5));
	for (int i = 1; i < 2048; ++i)
		p.pair(NOP(), NOPL());
	Analyse(p);
	EXPECT_EQ(plan.pairs, 2u);
	EXPECT_EQ(endState.flags, 0);
}

TEST_F(MicroVuAnalysisTest, NopEmitsNothingInAnyPass)
{
	Open(1);
	MicroVuState& mvu = microVu1;
	mvu.iPC = 1;
	std::memset(&mvu.pairInfo[0], 0xA5, sizeof(PairInfo));
	const PairInfo before = mvu.pairInfo[0];
	mvu.curState().flags = 0;
	mvu.code = 0x2ff;
	u8 buffer[16];
	x86Emitter::EmitPtr = buffer;
	for (int pass : {PassAnalyse, PassCompile, PassFlagScan})
		microVuUpperOp(mvu, pass);
	EXPECT_EQ(x86Emitter::EmitPtr, buffer);
	EXPECT_EQ(std::memcmp(&before, &mvu.pairInfo[0], sizeof(PairInfo)), 0);
	EXPECT_EQ(mvu.curState().flags, 0);
}

TEST_F(MicroVuAnalysisTest, ABadOpIsMarkedInAnalysisAndReportedWhenCompiled)
{
	Open(0);
	MicroVuState& mvu = microVu0;
	mvu.iPC = 0x31; // the pair at 0xc0
	mvu.pairInfo[0x18] = PairInfo{};
	mvu.code = 0x2bf;
	microVuUpperOp(mvu, PassAnalyse);
	EXPECT_EQ(mvu.pairInfo[0x18].badOp, 1);

	ConsoleCapture capture;
	u8 buffer[16];
	x86Emitter::EmitPtr = buffer;
	microVuUpperOp(mvu, PassCompile);
	EXPECT_EQ(x86Emitter::EmitPtr, buffer);
	EXPECT_EQ(ConsoleCapture::Lines(),
			  std::vector<std::string>{"microVU0: Unknown Micro VU opcode called (2bf) [00c0]\n"});
	EXPECT_EQ(ConsoleCapture::ColorOf(L"microVU0: Unknown Micro VU opcode called (2bf) [00c0]\n"),
			  static_cast<int>(ConsoleColor::BoldRed));
}
} // namespace

// ---- Flags -------------------------------------------------------------------------------------------------------
TEST_F(MicroVuAnalysisTest, TheFlagScanAtABranchFindsWhatItsSuccessorsRead)
{
	struct Case
	{
		const char* what;
		u32 branch;
		u8 flags;
	};
	// The target at pair 4 writes the status and reads the MAC two pairs later; the pair after the delay slot
	// writes the status and reads the clip flag.
	const Case cases[] = {
		{"B reads what its target reads", B(3), 2},
		{"JR: all of them", JR(vi(1)), 7},
		{"a conditional: both ways", IBEQ(vi(1), vi(2), 3), 6},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(NOP(), c.branch);
		p.pair(NOP(), NOPL());
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL()); // after the delay slot
		p.pair(NOP(), FCAND(1));
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL()); // the target
		p.pair(NOP(), NOPL());
		p.pair(NOP(), FMAND(vi(3), vi(4)));
		EndAfter(p);
		Analyse(p);
		EXPECT_EQ(endState.flags & 7, c.flags);
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, FssetKeepsOnlyTheLastStatusUpdateBeforeIt)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	p.pair(ADD(XYZW, vf(4), vf(2), vf(3)), NOPL());
	p.pair(ADD(XYZW, vf(5), vf(2), vf(3)), NOPL());
	p.pair(NOP(), FSSET(0));
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(Pair(0).doStatus, 0);
	EXPECT_EQ(Pair(1).doStatus, 0);
	EXPECT_EQ(Pair(2).doStatus, 1);
	EXPECT_EQ(Pair(2).doNonSticky, 1);
	EXPECT_EQ(Pair(3).doStatusSet, 1);
}

TEST_F(MicroVuAnalysisTest, TheFlagHackDropsStatusUpdatesNobodyReadsUntilAStatusRead)
{
	struct Case
	{
		bool hack;
		u32 reader; // the lower word three pairs after the ADD
		u8 doStatus;
		u8 flagHackAfter;
	};
	const Case cases[] = {
		{false, NOPL(), 1, 0},
		{true, NOPL(), 0, 1},
		{true, FSAND(vi(0), 1), 0, 1},     // it = 0 compiles to nothing and leaves the hack on
		{true, FSAND(vi(1), 1), 1, 0},     // a status read switches it off for the block
		{true, FSEQ(vi(1), 1), 1, 0},      //
		{true, FMAND(vi(1), vi(2)), 0, 1}, // a MAC read keeps the MAC update only
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "hack " << c.hack << " reader " << std::hex << c.reader);
		EmuConfig.Speedhacks.vuFlagHack = c.hack;
		Program p;
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), c.reader);
		EndAfter(p);
		Analyse(p);
		EXPECT_EQ(Pair(0).doStatus, c.doStatus);
		EXPECT_EQ(microVu1.flagHack, c.flagHackAfter);
		microVuRelease(microVu1);
	}
}

TEST_F(MicroVuAnalysisTest, FlagReadersTakeTheNewestInstanceVisibleAtTheirCycle)
{
	// The ADD at cycle 0 writes status and MAC instance 0 (visible at 4); the one at cycle 4 instance 1.
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), FMAND(vi(1), vi(2))); // before any write: instance 0
	p.pair(NOP(), NOPL());
	p.pair(NOP(), FMAND(vi(3), vi(2)));
	p.pair(NOP(), NOPL());
	p.pair(ADD(XYZW, vf(4), vf(2), vf(3)), FMAND(vi(4), vi(2))); // the first ADD's MAC
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), FMAND(vi(5), vi(2))); // the second ADD's
	EndAfter(p);
	Analyse(p);
	EXPECT_EQ(Pair(0).macRead, 0);
	// Instance 0 is written but not yet visible: an instance still holding the value from before the block (the
	// start dispatcher puts it into all four).
	EXPECT_EQ(Pair(2).macRead, 1);
	EXPECT_EQ(Pair(0).macWrite, 0);
	EXPECT_EQ(Pair(4).macRead, 0);
	EXPECT_EQ(Pair(4).macWrite, 1);
	EXPECT_EQ(Pair(8).macRead, 1);

	const s32 table[4] = {4, 8, 6, 8};
	struct Read
	{
		s32 k;
		int instance;
	};
	for (const Read& r : {Read{3, 0}, Read{4, 0}, Read{6, 2}, Read{7, 2}, Read{8, 1}, Read{100, 1}})
		EXPECT_EQ(microVuVisibleInstance(table, r.k), r.instance) << "k " << r.k;
}
