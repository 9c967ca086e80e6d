// The recompiler's conditional branches on their edge cases: constant outcomes, the tests on registers,
// likely forms and links.

#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"

#include "EmitterTestSupport.h"

#include <algorithm>
#include <cstdio>

using DiffKit::Engine;
using DiffKit::ProgramBase;

namespace
{
class BranchOpsTest : public KitTest::Fixture
{
protected:
	// Runs on both engines; expects them to agree and returns the recompiler's state.
	DiffKit::Snapshot RunBoth(const std::string& body)
	{
		const std::vector<uint8_t> program = KitTest::Build(body);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
		const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << body;
		EXPECT_TRUE(recompiler.reachedSentinel) << body;
		return recompiler;
	}
	// The host code of the block at the program's start.
	std::vector<u8> CompileFirstBlock(const std::string& body)
	{
		DiffKit::Load(Engine::Recompiler, KitTest::Build(body), DiffKit::Options{});
		const u8* start = eeRecWritePtr;
		eeRecCompileBlock(ProgramBase);
		return std::vector<u8>(start, static_cast<const u8*>(eeRecWritePtr));
	}
	// A conditional jump other than the block exits' own JS, as objdump reads the code (bytes alone would also
	// match inside addresses and immediates).
	static bool HasConditionalJump(const std::vector<u8>& code)
	{
		for (const EmitterTest::DisasmLine& line : EmitterTest::Disassemble(code))
		{
			const std::string mnemonic = line.Text.substr(0, line.Text.find(' '));
			if (mnemonic[0] == 'j' && mnemonic != "jmp" && mnemonic != "js")
				return true;
		}
		return false;
	}
};

int g_slotCompiles = 0;
void CountingSlot()
{
	++g_slotCompiles;
}

TEST_F(BranchOpsTest, ConstantOutcomesCompileNoTestAndOnePath)
{
	Override("ADDU", CountingSlot);
	struct Case
	{
		const char* branch;
		int slotCompiles;
		u32 goesOnAt; // the one known target, where the block goes on
	};
	const Case cases[] = {
		{"beq $0, $0, target", 1, ProgramBase + 0x40}, {"bne $0, $0, target", 1, ProgramBase + 8},
		{"bnel $0, $0, target", 0, ProgramBase + 8},   {"blez $0, target", 1, ProgramBase + 0x40},
		{"bgtzl $0, target", 0, ProgramBase + 8},      {"bltz $0, target", 1, ProgramBase + 8},
		{"bgezl $0, target", 1, ProgramBase + 0x40},
	};
	for (const Case& c : cases)
	{
		g_slotCompiles = 0;
		const std::vector<u8> code =
			CompileFirstBlock(std::string(c.branch) + "\n\taddu $0, $0, $0\n\t.org 0x40\ntarget:\n\taddiu $2, $0, 1\n");
		EXPECT_FALSE(HasConditionalJump(code)) << c.branch;
		EXPECT_EQ(g_slotCompiles, c.slotCompiles) << c.branch;
		// Its next part starts there; the one link left is the jump to the sentinel, a loop of its own.
		ASSERT_EQ(eeRecCoveredRangeCount(), 1u) << c.branch;
		EXPECT_EQ(eeRecCoveredRangeAt(0).start, c.goesOnAt) << c.branch;
		EXPECT_EQ(eeRecBlockMap.LinkCount(), 1u) << c.branch;
		EXPECT_EQ(eeRecBlockMap.LinksTo(ProgramBase + 0x44), 1u) << c.branch;
	}
}

TEST_F(BranchOpsTest, ARegisterComparedWithItself)
{
	Override("ADDU", CountingSlot);
	struct Case
	{
		const char* branch;
		bool tests;
		int slotCompiles;
	};
	const Case cases[] = {
		{"beq $5, $5, target", false, 1},
		{"bne $5, $5, target", false, 1},
		{"beql $5, $5, target", true, 1},
		{"bnel $5, $5, target", true, 1},
	};
	for (const Case& c : cases)
	{
		g_slotCompiles = 0;
		const std::vector<u8> code =
			CompileFirstBlock(std::string(c.branch) + "\n\taddu $0, $0, $0\n\t.org 0x40\ntarget:\n\taddiu $2, $0, 1\n");
		EXPECT_EQ(HasConditionalJump(code), c.tests) << c.branch;
		EXPECT_EQ(g_slotCompiles, c.slotCompiles) << c.branch;
	}
	// BNEL of a register with itself never runs its slot.
	const DiffKit::Snapshot s = RunBoth("ori $2, $0, 1\n\tbnel $5, $5, sentinel\n\tori $2, $0, 7\n");
	EXPECT_EQ(s.gpr[2].lo, 1u);
}

TEST_F(BranchOpsTest, ZeroAndSignTestsUseAll64Bits)
{
	struct Case
	{
		const char* name;
		const char* load; // puts the value into $5: constant or memory
		const char* branch;
		bool taken;
	};
	// 0x0000000100000000 and 0x00000000FFFFFFFF, as constants (folded while compiling) and from memory.
	std::string doubling;
	for (int i = 0; i < 32; ++i)
		doubling += "\tdaddu $6, $6, $6\n";
	const std::string bigValue = "ori $6, $0, 1\n" + doubling;
	const std::string lowValue = bigValue + "\tdaddiu $6, $6, -1\n";
	const std::string bigConst = bigValue + "\tor $5, $6, $0\n";
	const std::string lowConst = lowValue + "\tor $5, $6, $0\n";
	const std::string bigMemory = bigValue + "\tsd $6, 0($28)\n\tld $5, 0($28)\n";
	const std::string lowMemory = lowValue + "\tsd $6, 0($28)\n\tld $5, 0($28)\n";
	const char* const big = bigConst.c_str();
	const char* const low = lowConst.c_str();
	const Case cases[] = {
		{"BGTZ of 0x100000000", big, "bgtz", true},
		{"BGTZ of 0x100000000 in memory", bigMemory.c_str(), "bgtz", true},
		{"BLEZ of 0xFFFFFFFF", low, "blez", false},
		{"BLEZ of 0xFFFFFFFF in memory", lowMemory.c_str(), "blez", false},
		{"BGTZL of 0x100000000", bigMemory.c_str(), "bgtzl", true},
		{"BLEZL of 0xFFFFFFFF", lowMemory.c_str(), "blezl", false},
		{"BLTZ of 0xFFFFFFFF", lowMemory.c_str(), "bltz", false},
		{"BGEZ of 0x100000000", bigMemory.c_str(), "bgez", true},
	};
	for (const Case& c : cases)
	{
		char body[2048];
		std::snprintf(
			body, sizeof(body),
			"lui $28, 8\n\t%s\tori $2, $0, 0\n\t%s $5, taken\n\tori $3, $0, 1\n\tbeq $0, $0, sentinel\n\tnop\n"
			"taken:\n\tori $2, $0, 1\n",
			c.load, c.branch);
		const DiffKit::Snapshot s = RunBoth(body);
		EXPECT_EQ(s.gpr[2].lo, c.taken ? 1u : 0u) << c.name;
	}
}

TEST_F(BranchOpsTest, LikelyBranchesSkipTheirSlotWhenNotTaken)
{
	const DiffKit::Snapshot likely =
		RunBoth("ori $2, $0, 1\n\tori $3, $0, 0\n\tbeql $2, $0, sentinel\n\tori $3, $0, 7\n"
				"\tori $4, $0, 9\n");
	EXPECT_EQ(likely.gpr[3].lo, 0u);
	EXPECT_EQ(likely.gpr[4].lo, 9u); // continued at the branch + 8
	const DiffKit::Snapshot normal = RunBoth("ori $2, $0, 1\n\tori $3, $0, 0\n\tbeq $2, $0, sentinel\n\tori $3, $0, 7\n"
											 "\tori $4, $0, 9\n");
	EXPECT_EQ(normal.gpr[3].lo, 7u);
	EXPECT_EQ(normal.gpr[4].lo, 9u);
}

TEST_F(BranchOpsTest, LinkingBranchesLinkWhetherTakenOrNot)
{
	for (const char* branch : {"bltzal $0, sentinel", "bgezal $2, over", "bltzall $0, sentinel", "bgezall $2, over"})
	{
		char body[256];
		std::snprintf(body, sizeof(body), "ori $2, $0, 1\n\t%s\n\tnop\nover:\n\tnop\n", branch);
		const DiffKit::Snapshot s = RunBoth(body);
		EXPECT_EQ(s.gpr[31].lo, ProgramBase + 12) << branch;
	}
	// rs = 31 (only as a word: the assembler refuses it): the test reads the link just written, which is
	// positive, so BLTZAL does not branch and BGEZAL does.
	struct Case
	{
		u32 word;
		bool taken;
	};
	for (const Case c : {Case{0x07F00003, false}, Case{0x07F10003, true}}) // bltzal/bgezal $31, +3
	{
		char body[256];
		std::snprintf(body, sizeof(body),
					  "lui $31, 0x8000\n\tori $2, $0, 0\n\t.word 0x%08x\n\tnop\n\tbeq $0, $0, sentinel\n\tnop\n"
					  "\tori $2, $0, 1\n",
					  c.word);
		const DiffKit::Snapshot s = DiffKit::Run(Engine::Recompiler, KitTest::Build(body), DiffKit::Options{});
		EXPECT_EQ(s.gpr[31].lo, ProgramBase + 16) << std::hex << c.word;
		EXPECT_EQ(s.gpr[2].lo, c.taken ? 1u : 0u) << std::hex << c.word;
	}
}

// An ADDU that leaves $5 cached in an XMM register, so that the next branch tests the cached value.
void CacheFiveInXmm()
{
	xmmGprSlotAlloc(5, SlotModeRead);
}

TEST_F(BranchOpsTest, ASignTestReadsAnXmmCachedValue)
{
	Override("ADDU", CacheFiveInXmm);
	for (const auto& [high, taken] : {std::pair<u32, bool>{0x80000000u, true}, {0x7FFFFFFFu, false}})
	{
		char body[256];
		std::snprintf(
			body, sizeof(body),
			"lui $5, 0x%x\n\tdsll32 $5, $5, 0\n\tsd $5, 0($28)\n\tld $5, 0($28)\n\tori $2, $0, 0\n"
			"\taddu $0, $0, $0\n\tbltz $5, taken\n\tnop\n\tbeq $0, $0, sentinel\n\tnop\ntaken:\n\tori $2, $0, 1\n",
			high >> 16);
		const DiffKit::Snapshot s =
			DiffKit::Run(Engine::Recompiler, KitTest::Build(std::string("lui $28, 8\n\t") + body), DiffKit::Options{});
		EXPECT_TRUE(s.reachedSentinel);
		EXPECT_EQ(s.gpr[2].lo, taken ? 1u : 0u) << std::hex << high;
	}
}

} // namespace
