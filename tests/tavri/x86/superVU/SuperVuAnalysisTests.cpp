// SuperVU's block analysis on encoder programs, with no code emitted: the block graph (ends, splits, children and
// cycles), the pipeline model (FMAC, integer-ALU, FDIV and EFU timing, slots that run out), the inserted write-back
// points of flags and Q, branch delays, liveness and the pruning of dead flag points.

#include "x86/superVU/SuperVuAnalysis.h"

#include "DevelLogGuard.h"
#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuRegisters.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace vutest;
using namespace SuperVuRecord;

// Each test encodes a small program, puts it into a unit's micro memory through Analyse, starts
// the analysis itself and then reads the resulting blocks. AnalyseBlock follows the graph from one
// address and leaves every inserted point in place, while AnalyseProgram also works out liveness
// and removes dead flag points, so the choice of entry call decides what a test can see. Micro
// memory and the pipeline slots are global and are cleared before each test. Block needs a
// preceding Analyse, since it asks the analysis made there.
class SuperVuAnalysisTest : public testing::Test
{
protected:
	void SetUp() override { vutest::ClearMachine(); }

	SuperVuAnalysis& Analyse(u32 unit, const Program& program, u32 at = 0)
	{
		// The whole memory is cleared, 16 KB for VU1 and 4 KB for VU0, because tests call this in
		// a loop and a shorter program would otherwise run on into pairs of the case before.
		std::memset(vuRegs[unit].microMem, 0, unit ? 16384 : 4096);
		// An empty program leaves the memory all zero, which the test of the block limits uses as
		// a program without an end.
		if (program.size())
			program.loadInto(vuRegs[unit].microMem, at);
		// The analysis made before is destroyed here together with its blocks, so block and record
		// pointers taken from it must not be used after the next call.
		m_analysis = std::make_unique<SuperVuAnalysis>(unit, m_map.data());
		return *m_analysis;
	}
	// Gives null for an address that is not entered in the map, such as the pair after an E bit.
	SuperVuBlock* Block(u32 address) const { return m_analysis->BlockAt(address); }

	// Leaves out the inserted write-back points, so that index i is the i-th pair of the block
	// whatever the pipeline model put between the pairs. The pointers lead into b.instructions and
	// last no longer than its records.
	static std::vector<const SuperVuInstruction*> Pairs(const SuperVuBlock& b)
	{
		std::vector<const SuperVuInstruction*> out;
		for (const SuperVuInstruction& r : b.instructions)
			if (!r.isInserted())
				out.push_back(&r);
		return out;
	}
	// The records of a block as text: "p<pc>@<cycle>" for pairs, "w<flags>:<source>@<cycle>" for write-back points,
	// "e" for an empty record.
	static std::vector<std::string> Layout(const SuperVuBlock& b)
	{
		std::vector<std::string> out;
		// The longest form fits: w, eight hex digits, a colon, eight more, the @ and a signed
		// number of up to eleven characters make 30.
		char text[48];
		for (const SuperVuInstruction& r : b.instructions)
		{
			// Empty is tested first, so an empty record prints as "e" whatever else is set. In
			// "w180:0@4", 180 is the status and MAC points together, 0 the address of the pair
			// that made them and 4 the cycle at which they become visible; a Q point prints as
			// 200.
			if (r.typeFlags & Empty)
				std::snprintf(text, sizeof(text), "e");
			else if (r.typeFlags & Points)
				std::snprintf(text, sizeof(text), "w%x:%x@%d", r.typeFlags & Points, r.flagSourcePc, r.cycle);
			else
				std::snprintf(text, sizeof(text), "p%x@%d", r.pc, r.cycle);
			out.push_back(text);
		}
		return out;
	}

	// 2048 entries are as many as VU1's 16384 bytes hold pairs of 8 bytes; VU0 has only 512 pairs.
	// The analysis gets a raw pointer to them, so the vector must not be resized while one exists.
	std::vector<u64> m_map = std::vector<u64>(2048);
	std::unique_ptr<SuperVuAnalysis> m_analysis;
};

// --------------------------------------------------------------------------------------
//  The block graph
// --------------------------------------------------------------------------------------
TEST_F(SuperVuAnalysisTest, AStraightProgramIsOneBlockThatEndsTheProgram)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		Program p;
		p.pair(NOP(), IADDIU(vi(1), vi(0), 5));
		p.pair(NOP(), IADDIU(vi(2), vi(1), 1));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		p.pair(NOP(), IADDIU(vi(3), vi(0), 9)); // never reached
		SuperVuAnalysis& a = Analyse(unit, p, 0x100);
		// For VU1 0xc100 & 0x3fff is 0x100, and for VU0 0xf100 & 0xfff is 0x100.
		SuperVuBlock* b = a.AnalyseProgram(0x100 | (unit ? 0xc000 : 0xf000)); // the start is masked to the memory
		ASSERT_EQ(a.blocks.size(), 1u);
		EXPECT_EQ(b, a.blocks[0].get());
		EXPECT_EQ(b->startPc, 0x100);
		// The end is exclusive and counts the delay slot in: 0x100 + 4 * 8 = 0x120.
		EXPECT_EQ(b->endPc, 0x120);
		EXPECT_EQ(b->cycles, 4);
		EXPECT_EQ(b->type, SuperVuBlockType::Entry | SuperVuBlockType::DynamicEnd | SuperVuBlockType::ProgramEnd);
		// The second IADDIU reads the VI1 written one pair earlier and still starts at cycle 1:
		// integer ALU results cause no wait. The block closes with an empty record because it ends
		// the program.
		EXPECT_EQ(Layout(*b), (std::vector<std::string>{"p100@0", "p108@1", "p110@2", "p118@3", "e"}));
		EXPECT_TRUE(b->children.empty());
		EXPECT_EQ(Pairs(*b)[1]->prev, Pairs(*b)[0]);
		EXPECT_EQ(Pairs(*b)[3]->typeFlags & DelaySlot, DelaySlot) << "the pair after the E bit";
		EXPECT_EQ(Block(0x110), b);
		EXPECT_EQ(Block(0x118), nullptr) << "the pair after the E bit is not entered in the map";
	}
}

TEST_F(SuperVuAnalysisTest, AStartInsideABlockSplitsItWithTheStallGapWhenTheBlockIsItsOwnParent)
{
	struct Case
	{
		const char* what;
		bool selfLoop;
		s32 firstCycles;
		s32 splitCycles;
	};
	// The pair at 8 waits for the MUL of pair 0 until cycle 4: the block before the split ends at cycle 4. The
	// rest runs 3 cycles, and a loop back into it waits the 4 cycles of the gap again.
	for (const Case& c : {Case{"loop into its own block", true, 4, 7}, Case{"jump in from another", false, 4, 3}})
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(MUL(XYZW, vf(1), vf(2), vf(3)), NOPL());
		p.label("split").pair(ADD(XYZW, vf(4), vf(1), vf(1)), NOPL());
		if (c.selfLoop)
		{
			// The target at 8 lies in the block whose end is being worked out, so that block is
			// split while it is its own parent.
			p.pair(NOP(), IBNE(vi(1), vi(0), "split"));
			p.pair(NOP(), NOPL());
			p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		}
		else
		{
			p.pair(NOP(), B("away"));
			p.pair(NOP(), NOPL());
			// This pair is at 0x20, in a block of its own. The block it splits is therefore not
			// the one that jumps, and the rest gets no gap added: 3 cycles and not 7.
			p.label("away").pair(NOP(), B("split"));
			p.pair(NOP(), NOPL());
		}
		SuperVuAnalysis& a = Analyse(1, p);
		// A null parent and a fresh pipeline state mean that nothing is pending at the entry, so
		// each cycle below comes from this program alone.
		a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		SuperVuBlock* first = Block(0);
		SuperVuBlock* split = Block(8);
		ASSERT_NE(first, split);
		EXPECT_EQ(first->endPc, 8);
		EXPECT_EQ(split->startPc, 8);
		EXPECT_EQ(split->endPc, 0x20);
		// The entries of the pairs behind the split have to move to the new block, or a later jump
		// to 0x10 would find the block that now ends at 8.
		EXPECT_EQ(Block(0x10), split) << "the block map names the new block";
		EXPECT_EQ(first->cycles, c.firstCycles);
		EXPECT_EQ(split->cycles, c.splitCycles);
		// The first part no longer ends in a branch; the split block is its fall-through and its
		// only child.
		EXPECT_EQ(first->children, std::vector<SuperVuBlock*>{split});
		const auto pairs = Pairs(*split);
		ASSERT_EQ(pairs.size(), 3u);
		// The ADD, the branch and the delay slot stood at cycles 4, 5 and 6 of the undivided block
		// and now count 0, 1 and 2.
		EXPECT_EQ(pairs[0]->cycle, 0) << "cycles count from the split";
		EXPECT_EQ(pairs[2]->cycle, 2);
		// The link to the pair before is cut, so a walk back along prev stays inside one block.
		EXPECT_EQ(pairs[0]->prev, nullptr);
		// The MUL's flags became visible in front of the ADD: that point stays in the first block.
		EXPECT_EQ(Layout(*first), (std::vector<std::string>{"p0@0", "w180:0@4"}));
		if (c.selfLoop)
		{
			SuperVuBlock* end = Block(0x20);
			ASSERT_NE(end, nullptr);
			EXPECT_EQ(split->children, (std::vector<SuperVuBlock*>{split, end})) << "target, then fall-through";
			// The ADD's flags (cycle 4 + 4) were still on their way at the branch (cycle 7): handed to both children.
			EXPECT_EQ(split->type & SuperVuBlockType::ReadsFlags, SuperVuBlockType::ReadsFlags);
			// Visible at cycle 8 and handed over at cycle 7, the flags are due one cycle into the
			// child. Their point therefore stands at cycle 1, in front of the pair at 0x28.
			EXPECT_EQ(Layout(*end), (std::vector<std::string>{"p20@0", "w180:8@1", "p28@1", "e"}));
		}
		else
		{
			EXPECT_EQ(Block(0x20)->children, std::vector<SuperVuBlock*>{split});
			EXPECT_EQ(a.blocks.size(), 3u);
		}
	}
}

TEST_F(SuperVuAnalysisTest, ABlockRunningIntoAnAnalysedOneEndsThereWithItsFlagsWrittenBack)
{
	Program p;
	p.pair(NOP(), B("later"));
	p.pair(NOP(), NOPL());
	p.label("before").pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	p.label("later").end(NOP(), NOPL()).pair(NOP(), NOPL());
	p.pair(NOP(), B("before"));
	p.pair(NOP(), NOPL());
	SuperVuAnalysis& a = Analyse(0, p);
	a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
	// 0x18 was analysed first (from the B); the block at 0x10 falls into it.
	a.AnalyseBlock(nullptr, 0x10, SuperVuPipelineState{});
	SuperVuBlock* before = Block(0x10);
	ASSERT_NE(before, nullptr);
	EXPECT_EQ(before->endPc, 0x18);
	EXPECT_EQ(before->children, std::vector<SuperVuBlock*>{Block(0x18)});
	// The ADD's flags would be due at cycle 4, but the block lasts one cycle. The point is put at
	// its end, cycle 1, instead of being handed on.
	EXPECT_EQ(Layout(*before), (std::vector<std::string>{"p10@0", "w180:10@1"}));
}

TEST_F(SuperVuAnalysisTest, BranchEndsGetTheirChildrenInOrder)
{
	// Each case puts one branch at 0x10 and one lower op behind it at 0x18, then compares the
	// children, the dynamic end bit and the console lines.
	struct Case
	{
		const char* what;
		u32 branch;                // the lower word of the branch at 0x10 (target 0x40)
		u32 delay;                 // its delay slot
		std::vector<u32> children; // start addresses, in order
		// Only the DynamicEnd bit is compared: set for JR, whose target is not known to the
		// analysis, and clear where the block has children.
		u16 type;
		// The line expected on the console, or empty when the analysis has to stay silent.
		std::string error;
	};
	const u32 toTarget = 5; // (0x10 + 8 + 5 * 8) = 0x40
	const Case cases[] = {
		{"B", B(toTarget), NOPL(), {0x40}, 0, ""},
		{"BAL", BAL(vi(15), toTarget), NOPL(), {0x40}, 0, ""},
		{"IBEQ", IBEQ(vi(1), vi(2), toTarget), NOPL(), {0x40, 0x20}, 0, ""},
		{"JR", JR(vi(3)), NOPL(), {}, SuperVuBlockType::DynamicEnd, ""},
		{"JALR: the return address", JALR(vi(15), vi(3)), NOPL(), {0x20}, 0, ""},
		// A B in the delay slot: no fall-through; the B's target (0x18 + 8 + 2 * 8 = 0x30) is the second child.
		{"IBNE with B in its delay slot", IBNE(vi(1), vi(0), toTarget), B(2), {0x40, 0x30}, 0, ""},
		{"IBNE with JR in its delay slot",
		 IBNE(vi(1), vi(0), toTarget),
		 JR(vi(2)),
		 {0x40, 0x20},
		 0,
		 "svurec bad jr jump!"},
		{"IBNE with JALR in its delay slot",
		 IBNE(vi(1), vi(0), toTarget),
		 JALR(vi(1), vi(2)),
		 {0x40, 0x20},
		 0,
		 "svurec bad jalr jump!"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(NOP(), NOPL()).pair(NOP(), NOPL());
		p.pair(NOP(), c.branch).pair(NOP(), c.delay);
		// The fill runs from 0x20 to 0x58 with the E bit at 0x48, so a child starting at 0x20,
		// 0x30 or 0x40 finds an end and none runs through the rest of memory.
		for (u32 a = 0x20; a < 0x60; a += 8)
			a == 0x48 ? p.end(NOP(), NOPL()) : p.pair(NOP(), NOPL());
		ConsoleCapture capture;
		SuperVuAnalysis& a = Analyse(1, p);
		SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		EXPECT_EQ(b->endPc, 0x20);
		std::vector<u32> starts;
		for (const SuperVuBlock* child : b->children)
			starts.push_back(child->startPc);
		// The vectors are compared in order, because the position of a child has a meaning: the
		// target of the first branch comes first, the fall-through or the second target after it.
		EXPECT_EQ(starts, c.children);
		EXPECT_EQ(b->type & SuperVuBlockType::DynamicEnd, c.type);
		// The top seven bits of the lower word are its opcode, 0x24 for JR and 0x25 for JALR. JALR
		// ends this way although it has a child, the return address.
		const bool emptyEnd = (b->instructions.back().typeFlags & Empty) != 0;
		EXPECT_EQ(emptyEnd, c.branch >> 25 == 0x24 || c.branch >> 25 == 0x25) << "JR and JALR end in an empty record";
		const std::vector<std::string> errors =
			c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error};
		EXPECT_EQ(ConsoleCapture::LinesWith("svurec"), errors);
	}
}

TEST_F(SuperVuAnalysisTest, TheLimitsOfABlockAreReported)
{
	struct Case
	{
		u32 unit;
		bool endBit;
		std::vector<std::string> errors;
		// Exclusive, like each block end: 1946 * 8 = 0x3cd0 is still below VU1's 0x4000, while VU0
		// stops at 512 * 8 = 0x1000.
		u16 endPc;
		// Running into the end of memory counts as an end of the program; hitting the pair limit
		// does not.
		bool programEnd;
	};
	const Case cases[] = {
		// VU1: 1946 pairs without an end, then the limit; the end of memory lies beyond.
		{1, false, {"inf vu0 prog 0", "VuRec base block doesn't terminate!"}, 1946 * 8, false},
		// VU0's 512 pairs end at the end of memory before the limit of 513 can be reached.
		{0, false, {"inf vu0 prog 0"}, 0x1000, true},
		{1, true, {}, 0x10, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "VU" << c.unit << (c.endBit ? " with an E bit" : ""));
		Program p;
		if (c.endBit)
			p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		ConsoleCapture capture;
		SuperVuAnalysis& a = Analyse(c.unit, p);
		SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		// All console lines are compared and not just matching ones, so the case with an E bit
		// also shows that a normal end prints nothing.
		EXPECT_EQ(ConsoleCapture::Lines(), c.errors);
		EXPECT_EQ(b->endPc, c.endPc);
		EXPECT_EQ((b->type & SuperVuBlockType::ProgramEnd) != 0, c.programEnd);
		EXPECT_TRUE(b->children.empty());
	}
}

// --------------------------------------------------------------------------------------
//  Pipelines
// --------------------------------------------------------------------------------------
TEST_F(SuperVuAnalysisTest, ResultsDelayTheirReadersByThePipelineLatencies)
{
	struct Case
	{
		const char* what;
		u32 upper0, lower0, upper1, lower1;
		// The start of the second pair. The first starts at cycle 0, so 1 means no wait and a
		// higher number is the stall.
		s32 secondCycle;
	};
	const Case cases[] = {
		{"FMAC result: read at start + 4", MUL(XYZW, vf(1), vf(2), vf(3)), NOPL(), ADD(X, vf(4), vf(1), vf(5)), NOPL(),
		 4},
		{"FMAC result on other lanes: no wait", MUL(X, vf(1), vf(2), vf(3)), NOPL(), ADD(Y, vf(4), vf(1), vf(5)),
		 NOPL(), 1},
		{"lower FMAC result read by the lower op", NOP(), LQ(XYZW, vf(1), vi(0), 0), NOP(), SQ(XYZW, vf(1), vi(0), 4),
		 4},
		{"ILW result: start + latency 3 + 1", NOP(), ILW(X, vi(1), vi(0), 0), NOP(), IADD(vi(2), vi(1), vi(0)), 4},
		{"ILW result read as the highest of two", NOP(), ILW(X, vi(5), vi(0), 0), NOP(), IADD(vi(2), vi(3), vi(5)), 4},
		{"ILW result not read", NOP(), ILW(X, vi(5), vi(0), 0), NOP(), IADD(vi(2), vi(3), vi(4)), 1},
		{"FDIV busy: start + latency 6 + 1", NOP(), DIV(vf(1), LaneX, vf(2), LaneX), NOP(), SQRT(vf(3), LaneX), 7},
		{"RSQRT busy: start + 12 + 1", NOP(), RSQRT(vf(1), LaneX, vf(2), LaneX), NOP(), DIV(vf(3), LaneX, vf(2), LaneX),
		 13},
		{"EFU busy: start + latency", NOP(), ESIN(vf(1), LaneX), NOP(), EATAN(vf(2), LaneX), 28},
	};
	// The E bit pair is checked as well: it follows one cycle behind the delayed pair, so a stall
	// moves all later pairs along.
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(c.upper0, c.lower0).pair(c.upper1, c.lower1);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		SuperVuAnalysis& a = Analyse(1, p);
		SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		const auto pairs = Pairs(*b);
		EXPECT_EQ(pairs[0]->cycle, 0);
		EXPECT_EQ(pairs[1]->cycle, c.secondCycle);
		EXPECT_EQ(pairs[2]->cycle, c.secondCycle + 1);
	}
}

TEST_F(SuperVuAnalysisTest, QAndPWritersCarryTheirKindsAndLatencies)
{
	struct Case
	{
		const char* what;
		u32 lower;
		// In this table 4 marks a writer, 2 a reader and 9 the waiting ops WAITQ and WAITP.
		u8 qUse, pUse;
		// Ops of one kind share one latency, but Q and P number their kinds separately: kind 0 is
		// 7 cycles for DIV and 54 for EATAN. The latency is not always the wait of a second op:
		// ESIN has 29 here, yet the EATAN behind it in the test above starts at 28.
		u16 kind, latency;
	};
	const Case cases[] = {
		{"DIV", DIV(vf(1), LaneX, vf(2), LaneY), 0x4, 0, 0, 7},
		{"SQRT", SQRT(vf(2), LaneY), 0x4, 0, 0, 7},
		{"RSQRT", RSQRT(vf(1), LaneX, vf(2), LaneY), 0x4, 0, 1, 13},
		{"WAITQ", WAITQ(), 0x9, 0, 0, 0},
		{"EATAN", EATAN(vf(1), LaneX), 0, 0x4, 0, 54},
		{"EATANxy", EATANxy(vf(1)), 0, 0x4, 0, 54},
		{"EATANxz", EATANxz(vf(1)), 0, 0x4, 0, 54},
		{"EEXP", EEXP(vf(1), LaneX), 0, 0x4, 1, 44},
		{"ESIN", ESIN(vf(1), LaneX), 0, 0x4, 2, 29},
		{"ERLENG", ERLENG(vf(1)), 0, 0x4, 3, 24},
		{"ERSADD", ERSADD(vf(1)), 0, 0x4, 4, 18},
		{"ELENG", ELENG(vf(1)), 0, 0x4, 4, 18},
		{"ERSQRT", ERSQRT(vf(1), LaneX), 0, 0x4, 4, 18},
		{"ESUM", ESUM(vf(1)), 0, 0x4, 5, 12},
		{"ESQRT", ESQRT(vf(1), LaneX), 0, 0x4, 5, 12},
		{"ERCPR", ERCPR(vf(1), LaneX), 0, 0x4, 5, 12},
		{"ESADD", ESADD(vf(1)), 0, 0x4, 6, 11},
		{"WAITP", WAITP(), 0, 0x9, 0, 0},
		{"MFP reads P", MFP(XYZW, vf(1)), 0, 0x2, 0, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(NOP(), c.lower);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		SuperVuAnalysis& a = Analyse(1, p);
		// The vector from Pairs is a temporary, but its pointer leads to a record held by the
		// block, so the reference outlives it.
		const SuperVuInstruction& r = *Pairs(*a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{}))[0];
		EXPECT_EQ(r.qUse, c.qUse);
		EXPECT_EQ(r.pUse, c.pUse);
		// Only writers have a kind; for the other ops the 0 in the table claims nothing.
		if (c.qUse == 0x4 || c.pUse == 0x4)
		{
			EXPECT_EQ(r.qpKind, c.kind);
		}
		EXPECT_EQ(r.qpLatency, c.latency);
		// WAITP waits for P without reading it, so MFP is the one op here that gets ReadsP.
		EXPECT_EQ((r.typeFlags & ReadsP) != 0, c.pUse == 0x2);
	}
}

TEST_F(SuperVuAnalysisTest, AnRsqrtResultIsStillPendingTwelveCyclesLater)
{
	Program p;
	p.pair(NOP(), RSQRT(vf(1), LaneX, vf(2), LaneX));
	// The RSQRT takes cycle 0 and these pairs cycles 1 to 11, which puts the first ADDq at cycle
	// 12 and address 12 * 8 = 0x60.
	for (int i = 0; i < 11; ++i)
		p.pair(NOP(), NOPL());
	p.pair(ADDq(XYZW, vf(3), vf(4)), NOPL()); // cycle 12
	p.pair(ADDq(XYZW, vf(5), vf(4)), NOPL()); // cycle 13
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	SuperVuAnalysis& a = Analyse(1, p);
	SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
	std::vector<std::string> around;
	for (const std::string& r : Layout(*b))
		if (r.find("@12") != std::string::npos || r.find("@13") != std::string::npos)
			around.push_back(r);
	// Reading Q does not wait: the ADDq at cycle 12 runs on time and gets the old Q. The point at
	// cycle 13 stands in front of the second ADDq, which gets the new one. A latency one cycle too
	// short would move it in front of the first.
	EXPECT_EQ(around, (std::vector<std::string>{"p60@12", "w200:0@13", "p68@13"}));
	EXPECT_EQ(Pairs(*b)[12]->typeFlags & ReadsQ, ReadsQ);
}

TEST_F(SuperVuAnalysisTest, FlagResultsBecomeVisibleFourCyclesLater)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), FSAND(vi(1), 3)); // cycle 3: the old flags
	p.pair(NOP(), FSAND(vi(2), 3)); // cycle 4: the ADD's
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	SuperVuAnalysis& a = Analyse(0, p);
	SuperVuBlock* b = a.AnalyseProgram(0);
	// The order of records with the same cycle matters. The point comes before the pair at 0x20,
	// so the FSAND there reads the ADD's status, while the one at 0x18 has already read the old
	// one.
	EXPECT_EQ(Layout(*b),
			  (std::vector<std::string>{"p0@0", "p8@1", "p10@2", "p18@3", "w180:0@4", "p20@4", "p28@5", "p30@6", "e"}));
	EXPECT_EQ(b->type & SuperVuBlockType::ReadsFlags, SuperVuBlockType::ReadsFlags);
	EXPECT_EQ(Pairs(*b)[0]->upperUsage.viWrite & SuperVuMask::Flags, SuperVuMask::Status | SuperVuMask::Mac)
		<< "the producer gets the flag writes that are live";
}

TEST_F(SuperVuAnalysisTest, AnFsandOfTheStickyBitsMakesLaterStatusWritersReadTheOldStatus)
{
	// The FSAND stands at cycle 3 and the flags of the three ADDs are due from cycle 4 on, so all
	// their status points come behind it.
	struct Case
	{
		u32 imm;
		// Whether the mask makes later status writers depend on the old status. Bits 0x40 and 0x80
		// each do so alone; 0x3f covers the six bits below them and does not.
		bool armed;
	};
	for (const Case c : {Case{0x40, true}, Case{0x80, true}, Case{0x3f, false}})
	{
		SCOPED_TRACE(c.imm);
		Program p;
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
		p.pair(ADD(XYZW, vf(4), vf(2), vf(3)), NOPL());
		p.pair(ADD(XYZW, vf(5), vf(2), vf(3)), NOPL());
		p.pair(NOP(), FSAND(vi(1), c.imm));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		SuperVuAnalysis& a = Analyse(1, p);
		// AnalyseBlock keeps the points of all three ADDs. Pruning would take out those whose
		// status is overwritten before a read, and there would be nothing left to compare.
		SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		std::vector<u32> reads;
		// The old status is noted as a read on the inserted point and not on the ADD itself, so
		// the points are collected here in record order.
		for (const SuperVuInstruction& r : b->instructions)
			if (r.typeFlags & StatusPoint)
				reads.push_back(r.upperUsage.viRead & SuperVuMask::Status);
		// The first status writer counts the countdown down; every later one reads the old status.
		const u32 old = c.armed ? SuperVuMask::Status : 0;
		EXPECT_EQ(reads, (std::vector<u32>{0, old, old}));
	}
}

TEST_F(SuperVuAnalysisTest, AFullFmacOrIntegerPipelineReusesTheOldestSlot)
{
	// No program is analysed here: the test sets the cycle by hand and starts the pipelines
	// directly, which write into the slots of vuRegs[1].
	SuperVuAnalysis a(1, m_map.data());
	VuRegisterFile& vu = vuRegs[1];
	// A recognisable pattern in the FDIV slot shows whether a ninth start wrote beyond the array
	// instead of reusing a slot.
	const VuFdivSlot fdiv{7, 7, 7, 7, 7};
	vu.fdivSlot = fdiv;
	ConsoleCapture capture;
	// The oldest start is negative on purpose: a comparison of the raw values as unsigned would
	// take -2 for the latest and choose slot 1 with its 3.
	const s32 starts[8] = {5, 3, 9, -2, 4, 6, 8, 7}; // slot 3 started first
	for (int i = 0; i < 8; ++i)
	{
		a.cycle = starts[i];
		// Slot i gets register i + 1, so an untouched slot can be told from the reused one: slot 2
		// must still hold 3 after the ninth start.
		a.FmacStart(static_cast<u32>(i + 1), 0xf);
	}
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	a.cycle = 10;
	a.FmacStart(20, 0x8);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*TAVRI*: error , out of fmacs"}));
	EXPECT_EQ(vu.fmacSlots[3].vfReg, 20u);
	EXPECT_EQ(vu.fmacSlots[3].startCycle, 10u);
	EXPECT_EQ(vu.fmacSlots[2].vfReg, 3u);
	EXPECT_EQ(std::memcmp(&vu.fdivSlot, &fdiv, sizeof(fdiv)), 0) << "nothing written past the eighth slot";

	// The FMAC message has to go first, since the next check compares the whole console output.
	ConsoleCapture::Clear();
	for (int i = 0; i < 8; ++i)
	{
		// The same starts in reverse order: -2 is starts[3] and now lands in slot 7 - 3 = 4, so
		// choosing a fixed slot cannot pass both halves.
		a.cycle = starts[7 - i];
		a.IaluStart(static_cast<u32>(i + 1), 3);
	}
	a.cycle = 11;
	a.IaluStart(15, 3);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*TAVRI*: error , out of ialus"}));
	EXPECT_EQ(vu.ialuSlots[4].viReg, 15u) << "slot 4 started first";
	EXPECT_EQ(vu.ialuSlots[4].startCycle, 11u);
}

// --------------------------------------------------------------------------------------
//  Branch delay, liveness and pruning
// --------------------------------------------------------------------------------------
TEST_F(SuperVuAnalysisTest, ABranchReadingAResultOfThePairBeforeItSavesTheOldValue)
{
	DevelLogGuard devel;
	struct Case
	{
		const char* what;
		std::vector<u32> before; // lower words before the branch
		// The chain is counted back from the branch. A writer of another register and a flag
		// reader, though it writes VI1, do not count, so the branch sees the current value there.
		int writers;             // how many of them the branch must not see (from the last one back)
		// The register whose old value the branch compares, or 255 for none.
		u8 reg;
	};
	const Case cases[] = {
		{"one writer", {IADDIU(vi(1), vi(0), 1)}, 1, 1},
		{"two writers of the same register", {IADDIU(vi(1), vi(0), 1), IADDI(vi(1), vi(1), 1)}, 2, 1},
		{"a writer of another register", {IADDIU(vi(4), vi(0), 1)}, 0, 255},
		{"a flag reader", {FSAND(vi(1), 1)}, 0, 255},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		for (u32 w : c.before)
			p.pair(NOP(), w);
		const u32 branchPc = static_cast<u32>(c.before.size() * 8);
		p.pair(NOP(), IBNE(vi(1), vi(2), 2));
		p.pair(NOP(), NOPL());
		// The branch target is the second of these pairs, at branchPc + 8 + 2 * 8. The E bit in
		// the fourth ends both the target and the fall-through.
		for (int i = 0; i < 6; ++i)
			i == 3 ? p.end(NOP(), NOPL()) : p.pair(NOP(), NOPL());
		ConsoleCapture capture;
		SuperVuAnalysis& a = Analyse(1, p);
		SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
		const auto pairs = Pairs(*b);
		const SuperVuInstruction& branch = *pairs[c.before.size()];
		EXPECT_EQ(branch.delayedViReg, c.reg);
		for (size_t i = 0; i < c.before.size(); ++i)
		{
			// Only the first writer of the chain saves, because the value before the whole chain
			// is wanted. With two writers 2 - 2 = 0 marks the first pair; with none the index
			// equals the size and no pair matches.
			const bool saves = static_cast<int>(i) == static_cast<int>(c.before.size()) - c.writers;
			EXPECT_EQ((pairs[i]->typeFlags & SaveDelayedVi) != 0, saves) << i;
		}
		char line[80];
		// The message gives the address behind the branch pair: with one writer the branch is at 8
		// and the line ends in "10 0".
		std::snprintf(line, sizeof(line), "supervu: %d cycle branch delay detected: %x %x", c.writers, branchPc + 8, 0);
		EXPECT_EQ(ConsoleCapture::LinesWith("branch delay"),
				  c.writers ? std::vector<std::string>{line} : std::vector<std::string>{});
	}
}

TEST_F(SuperVuAnalysisTest, LivenessCarriesReadsBackAcrossBlocks)
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 3));              // 0: writes VI1
	p.label("loop").pair(NOP(), IADDI(vi(2), vi(2), 1)); // 8: reads and writes VI2
	p.pair(NOP(), IADDI(vi(1), vi(1), -1));              // 0x10
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));           // 0x18
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(3), vi(2), 0)); // 0x28: reads VI2 after the loop
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	SuperVuAnalysis& a = Analyse(1, p);
	SuperVuBlock* entry = a.AnalyseProgram(0);
	EXPECT_EQ(entry->type & SuperVuBlockType::Entry, SuperVuBlockType::Entry);
	// The branch back to 8 splits the first block, so the write of VI1 at 0 stays alone in the
	// entry block.
	SuperVuBlock* loop = Block(8);
	ASSERT_NE(loop, entry);
	// The loop is its own parent, so what is live at its start has to flow back to its end as well
	// until nothing changes.
	EXPECT_EQ(loop->parents, (std::vector<SuperVuBlock*>{entry, loop}));
	// Everything is live at the program end; VI1 is written before the program reads it and VI3 before the end.
	const auto first = Pairs(*entry);
	// 0xfff5 lacks bits 1 and 3, that is VI1 and VI3.
	EXPECT_EQ(first[0]->viLiveIn & 0xffff, 0xfff5u);
	const auto body = Pairs(*loop);
	EXPECT_EQ(body[0]->viLiveIn & 0xffff, 0xfff7u) << "only VI3 is dead at the loop's start";
	// This pair writes VI2, which clears bit 2 in the mask of registers it leaves alone. VI2 is
	// live in front of it all the same, because the pair also reads it.
	EXPECT_EQ(body[0]->viNotWritten & 0x4u, 0u);
	EXPECT_EQ(body[0]->viRead & 0xffff, 0x4u);
	EXPECT_EQ(body[0]->viUsedLater & 0xffff, 0x7u) << "used later in the block: VI0, VI1 and VI2";
	EXPECT_EQ(Block(0x28)->instructions.back().viLiveIn, ~0u) << "the program's end keeps everything";
}

TEST_F(SuperVuAnalysisTest, TheLiveRuleKeepsStatusAndMacOnlyFromTheLiveOutOrTheUnwrittenMask)
{
	struct Case
	{
		u32 out, notWritten, read, live;
	};
	// The plain rule keeps what is live after and not written here, and adds what is read: in the
	// first row (0x6 & ~0x2) | 0x8 = 0xc. For status (0x10000) and MAC (0x20000) a read counts
	// only if the flag is live after or is not written here. Thus the fourth row reads both but
	// keeps only MAC, the one its mask leaves unwritten.
	const Case cases[] = {
		{0x6, ~0x2u, 0x8, 0x4 | 0x8},
		{0, 0, 0x10000 | 0x1, 0x1},               // a flag read alone does not make it live
		{0x10000, 0, 0x10000, 0x10000},           // live after
		{0, 0x20000, 0x20000 | 0x10000, 0x20000}, // not written here: MAC kept, status dropped
		{0x40000, ~0u, 0, 0x40000},               // clip follows the plain rule
	};
	for (const Case& c : cases)
		EXPECT_EQ(superVuLiveRule(c.out, c.notWritten, c.read), c.live) << std::hex << c.out << " " << c.read;
}

TEST_F(SuperVuAnalysisTest, DeadFlagPointsArePrunedUnlessTheProducerOnlyMakesFlags)
{
	// A producer at 0 and a second pair that may replace its flags. A producer with another result
	// loses a dead point; one that makes nothing but flags keeps it.
	struct Case
	{
		const char* what;
		u32 upper;      // the producer at 0
		u32 overwriter; // the next pair, whose flags replace the producer's
		u32 overwriterLower;
		u16 kept;       // the producer's point after pruning (0: removed)
		u32 producerUp; // the producer's upper flag writes after pruning
	};
	// Writes VF9, which neither producer touches, so it competes with them for the flags alone.
	const u32 add = ADD(XYZW, vf(9), vf(2), vf(3));
	const Case cases[] = {
		{"ADD into VF1", ADD(XYZW, vf(1), vf(2), vf(3)), add, NOPL(), 0, 0},
		{"ADD into VF0: nothing but flags", ADD(XYZW, vf(0), vf(2), vf(3)), add, NOPL(), StatusPoint | MacPoint,
		 SuperVuMask::Status | SuperVuMask::Mac},
		{"ADDA: writes ACC", ADDA(XYZW, vf(2), vf(3)), add, NOPL(), 0, 0},
		{"CLIP overwritten by FCSET", CLIP(vf(2), vf(3)), NOP(), FCSET(0), 0, 0},
		// A CLIP shifts the previous judgements along: it reads the clip flag, so the first one stays live.
		{"CLIP followed by CLIP", CLIP(vf(2), vf(3)), CLIP(vf(4), vf(5)), NOPL(), ClipPoint, SuperVuMask::Clip},
		{"ADD into VF1, flags live to the end", ADD(XYZW, vf(1), vf(2), vf(3)), NOP(), NOPL(), StatusPoint | MacPoint,
		 SuperVuMask::Status | SuperVuMask::Mac},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(c.upper, NOPL());
		p.pair(c.overwriter, c.overwriterLower);
		// The flags of the first two pairs are due at cycles 4 and 5. Five empty pairs let both
		// points appear in the block before the E bit pair at cycle 7.
		for (int i = 0; i < 5; ++i)
			p.pair(NOP(), NOPL());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		SuperVuAnalysis& a = Analyse(0, p);
		SuperVuBlock* b = a.AnalyseProgram(0);
		u16 flags = 0;
		int points = 0;
		int later = 0;
		for (const SuperVuInstruction& r : b->instructions)
		{
			if (!(r.typeFlags & Points))
				continue;
			// The producer stands at address 0, so the source address tells its points from those
			// of the overwriter.
			if (r.flagSourcePc == 0)
			{
				flags |= r.typeFlags & Points;
				// Counted besides the flags, since status and MAC have to share one point: the
				// same bits spread over two records would fail.
				++points;
			}
			else
				++later;
		}
		EXPECT_EQ(flags, c.kept);
		EXPECT_EQ(points, c.kept ? 1 : 0);
		// Only the last case has no second writer of flags, neither above nor below, and so
		// expects no other point.
		EXPECT_EQ(later, c.overwriter == NOP() && c.overwriterLower == NOPL() ? 0 : 1)
			<< "the overwriter's flags live to the program's end";
		// Pruning has to clear the writes of the producer too and not only remove the point, or it
		// would still be marked as making flags that nothing takes.
		EXPECT_EQ(Pairs(*b)[0]->upperUsage.viWrite & SuperVuMask::Flags, c.producerUp);
	}
}

TEST_F(SuperVuAnalysisTest, AnIBitPairDecodesOnlyItsUpperOp)
{
	Program p;
	p.withI(ADDi(XYZW, vf(1), vf(2)), 0x50000000); // the immediate would decode as a branch (B)
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	SuperVuAnalysis& a = Analyse(1, p);
	SuperVuBlock* b = a.AnalyseBlock(nullptr, 0, SuperVuPipelineState{});
	const SuperVuInstruction& r = *Pairs(*b)[0];
	EXPECT_EQ(r.lowerUsage.pipe, VuPipe::None);
	// With no register read noted for the immediate, it can neither cause a stall nor keep a
	// register live.
	EXPECT_EQ(r.lowerUsage.viRead, 0u);
	EXPECT_EQ(r.upperUsage.vfWrite, 1);
	// Three pairs, 3 * 8 = 0x18. A branch in the first would have ended the block at 0x10, behind
	// its delay slot.
	EXPECT_EQ(b->endPc, 0x18) << "no branch end: the program ends at the E bit";
}
} // namespace
