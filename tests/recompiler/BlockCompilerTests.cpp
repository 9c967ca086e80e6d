// The EE block compiler's rules, on small programs: where blocks end, what they charge, how they are
// protected, the hooks and the game fix, and what happens to branches in delay slots.

#include "KitTestSupport.h"

#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "Memory/EeMemory.h"
#include "debug/TraceLog.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"

#include "ConsoleCapture.h"
#include "EeTestMemory.h"
#include "EmitterTestSupport.h"

#include "Utilities/Exceptions.h"

using DiffKit::Engine;
using DiffKit::ProgramBase;

namespace
{
class BlockCompilerTest : public KitTest::Fixture
{
protected:
	// Loads the program for the recompiler without running it.
	void Load(const std::string& body) { DiffKit::Load(Engine::Recompiler, KitTest::Build(body), DiffKit::Options{}); }
	const RecBlockRecord* BlockAt(u32 physical)
	{
		const s32 i = eeRecBlockMap.Find(physical);
		return i >= 0 && eeRecBlockMap[i].start == physical ? &eeRecBlockMap[i] : nullptr;
	}
	// The host code of the last block compiled.
	std::vector<u8> LastCode(const u8* from) { return std::vector<u8>(from, static_cast<const u8*>(eeRecWritePtr)); }
	// Whether an instruction of the code, as objdump reads it, starts with the text (bytes alone would also
	// match inside addresses and immediates).
	static bool HasInstruction(const std::vector<u8>& code, const std::string& start)
	{
		for (const EmitterTest::DisasmLine& line : EmitterTest::Disassemble(code))
			if (line.Text.rfind(start, 0) == 0)
				return true;
		return false;
	}
};

TEST_F(BlockCompilerTest, ABlockStopsAtAPageBoundaryAndChainsOn)
{
	SysConsole.eeRecPerf.Enabled = true;
	Load(".org 0xff8\n\tnop\n\tnop\n\t.org 0x1000\n");
	ConsoleCapture capture;
	const u8* start = eeRecWritePtr;
	eeRecCompileBlock(ProgramBase + 0xFF8);
	const RecBlockRecord* block = BlockAt(ProgramBase + 0xFF8);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->size, 2);
	EXPECT_EQ(ConsoleCapture::LinesWith("Pagesplit"),
			  (std::vector<std::string>{"Pagesplit @ 00100FF8 : size=2 insts"}));
	// A short block: pc stored, cycles added, a linked JMP to the next page's block, no event test.
	const std::vector<u8> code = LastCode(start);
	EXPECT_EQ(code[code.size() - 5], 0xE9);
	EXPECT_FALSE(HasInstruction(code, "js "));
	EXPECT_EQ(eeRecBlockMap.LinksTo(ProgramBase + 0x1000), 1u);
}

TEST_F(BlockCompilerTest, ABackwardBranchEndsTheBlockAtTheLoopAndTheLoopMayBeIdle)
{
	struct Case
	{
		const char* loopBody;
		bool idle;
	};
	const Case cases[] = {
		{"lw $3, 0($28)\n\tslt $4, $3, $0\n", true},
		{"lw $3, 0($28)\n\tsw $3, 4($28)\n", false},
		{"lw $3, 0($28)\n\taddu $28, $28, $3\n", false}, // the base is computed from itself
	};
	for (const Case& c : cases)
	{
		Load(std::string("lw $2, 0($28)\nloop:\n\t") + c.loopBody + "\tbne $3, $0, loop\n\tnop\n");
		eeRecCompileBlock(ProgramBase);
		EXPECT_EQ(BlockAt(ProgramBase)->size, 1) << c.loopBody; // ends where the loop begins
		eeRecCompileBlock(ProgramBase + 4);
		EXPECT_EQ(eeRecBranchTarget, ProgramBase + 4);
		EXPECT_EQ(eeRecIdleLoop, c.idle) << c.loopBody;
	}
}

TEST_F(BlockCompilerTest, SixInstructionsChainWithoutTheEventTestSevenGoThroughIt)
{
	for (u32 n : {6u, 7u})
	{
		std::string body;
		for (u32 i = 0; i < n; ++i)
			body += "\tnop\n";
		Load(body);
		eeRecCompileBlock(ProgramBase + n * 4); // the block that ends the scan
		const u8* start = eeRecWritePtr;
		eeRecCompileBlock(ProgramBase);
		EXPECT_EQ(BlockAt(ProgramBase)->size, n);
		const std::vector<u8> code = LastCode(start);
		EXPECT_EQ(HasInstruction(code, "js "), n == 7) << n; // JS of the exit with the event test
	}
}

TEST_F(BlockCompilerTest, ANopCostsTwiceAsMuchWhileConfigBit18IsClear)
{
	for (const auto& [config, eighths] : {std::pair<u32, u32>{0x440, 18}, {0x440 | 1u << 18, 9}})
	{
		Load("\tnop\n");
		cpuRegs.cp0.n.Config = config;
		eeRecCompileBlock(ProgramBase + 4);
		eeRecCompileBlock(ProgramBase);
		EXPECT_EQ(eeRecBlockCycles, eighths) << std::hex << config;
	}
}

TEST_F(BlockCompilerTest, TheMpegFixTakesOnlyItsPattern)
{
	EmuConfig.Gamefixes.SkipMPEGHack = true;
	struct Case
	{
		const char* code;
		bool taken;
	};
	const Case cases[] = {
		{"lw $2, 0x40($4)\n\tjr $31\n\tlw $2, 0($2)\n", true},
		{"lw $6, 0x40($4)\n\tjr $31\n\tlw $2, 0($6)\n", true},
		{"lw $2, 0x40($5)\n\tjr $31\n\tlw $2, 0($2)\n", false}, // not a0
		{"lw $2, 0x44($4)\n\tjr $31\n\tlw $2, 0($2)\n", false},
	};
	for (const Case& c : cases)
	{
		Load(c.code);
		ConsoleCapture capture;
		eeRecCompileBlock(ProgramBase);
		EXPECT_EQ(ConsoleCapture::Contains(L"sceMpegIsEnd pattern found! Recompiling skip video fix..."), c.taken)
			<< c.code;
		if (c.taken)
		{
			EXPECT_EQ(ConsoleCapture::ColorOf(L"sceMpegIsEnd"), static_cast<int>(ConsoleColor::BoldGreen));
		}
	}
	// The fix makes the call return 1 at once.
	const std::vector<uint8_t> program = KitTest::Build("lui $31, 0x10\n\tori $31, $31, 0x20\n\tj mpeg\n\tnop\n"
														"\t.org 0x20\n\tj sentinel\n\tnop\nmpeg:\n\tlw $2, 0x40($4)\n"
														"\tjr $31\n\tlw $2, 0($2)\n");
	const DiffKit::Snapshot s = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
	EXPECT_TRUE(s.reachedSentinel);
	EXPECT_EQ(s.gpr[2].lo, 1u);
}

TEST_F(BlockCompilerTest, ManualBlocksCheckTheirWordsAndCountUnlessAt81FC0)
{
	SysConsole.eeRecPerf.Enabled = true;
	struct Case
	{
		u32 start;
		const char* log;
	};
	const Case cases[] = {
		{0x81FC0, "Uncounted Manual block @ 0x00081FC0 : size = 16 page/offs = 0x00081/0xFC0  inpgsz = 64"},
		{0x81F80, "Manual block @ 00081F80 : size = 32  page/offs = 0x00081/0xF80  inpgsz = 128  clearcnt = 0"},
	};
	for (const Case& c : cases)
	{
		Load("");
		EeTestMemory::Write32(0x81FC0, 0x24020001); // addiu $2, $0, 1
		EeTestMemory::Write32(0x81FC4, 0x24030002);
		ramProtectTable[c.start >> 12].mode = 2;
		ConsoleCapture capture;
		const u8* start = eeRecWritePtr;
		eeRecCompileBlock(c.start);
		EXPECT_EQ(ConsoleCapture::LinesWith("anual block"), (std::vector<std::string>{c.log}));
		const std::vector<u8> code = LastCode(start);
		EXPECT_EQ(HasInstruction(code, "add WORD PTR "), c.start != 0x81FC0); // the run counter
		EXPECT_EQ(ramProtectTable[c.start >> 12].mode, 2);                    // not protected again
	}
}

// A linked jump leaves pc as it was: the block at the ELF's entry point stores its start for the hook, which may
// leave the run to be resumed at pc.
u32 g_pcAtGameStart = 0;
int g_gameStarts = 0;
void RecordGameStart()
{
	++g_gameStarts;
	g_pcAtGameStart = cpuRegs.pc;
}

TEST_F(BlockCompilerTest, TheEntryHookSeesTheBlocksStartWhenALinkedJumpReachesIt)
{
	Load("\taddiu $2, $0, 1\n\tj entry\n\tnop\n\t.org 0x40\nentry:\n\taddiu $3, $0, 3\n\tj sentinel\n\tnop\n");
	const u32 entry = ProgramBase + 0x40;
	const EeCoreThreadHooks hooks = eeCoreThreadHooks;
	eeCoreThreadHooks.gameStarted = RecordGameStart;
	eeElfEntryPoint = entry;
	eeGameStarted = false;
	g_gameStarts = 0;
	g_pcAtGameStart = 0;
	eeRecCompileBlock(entry); // compiled first, so that the jump to it is linked straight there
	const DiffKit::Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
	eeCoreThreadHooks = hooks;
	eeElfEntryPoint = 0xFFFFFFFF;
	EXPECT_TRUE(s.reachedSentinel) << s.exception;
	EXPECT_EQ(s.gpr[3].lo, 3u);
	EXPECT_EQ(g_gameStarts, 1);
	EXPECT_EQ(g_pcAtGameStart, entry);
}

// ADDIU through its interpreter routine, as an op without an emitter would be compiled.
void InterpretedAddiu()
{
	eeRecCallInterpreterOp(r5900FindRecord().interpreterFn);
}

// Where a block goes on past a jump or a branch and where it stops; the offsets are from the program's start.
TEST_F(BlockCompilerTest, ABlockGoesOnAtKnownTargetsButNeverIntoWhatItHoldsALoopOrAManualPage)
{
	std::string chain; // ten pieces of eight words, each jumping to the next
	for (int k = 0; k < 10; ++k)
		chain += "\t.org " + std::to_string(0x40 * k) + "\npiece" + std::to_string(k) +
				 ":\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tj piece" + std::to_string(k + 1) + "\n\tnop\n";
	chain += "\t.org 0x280\npiece10:\n";
	struct Case
	{
		const char* name;
		std::string body;
		std::vector<u32> parts;   // the parts after the first, in order
		u32 linked;               // a jump linked to this offset
		bool manualPage;          // the page at 0x1000 is written since it was protected
		bool sameCycles;          // straight on: the parts' cycles add up as the blocks' they would be
		bool interpreted = false; // ADDIU runs through the interpreter
	};
	const Case cases[] = {
		{"a jump to a known address",
		 "addiu $2, $0, 1\n\tj t\n\tnop\n\t.org 0x40\nt:\n\taddiu $3, $0, 3\n\tj sentinel\n\tnop\n",
		 {0x40},
		 0x4C,
		 false,
		 true},
		{"a call and the return to the address it wrote",
		 "jal f\n\taddiu $2, $0, 1\n\taddiu $3, $2, 2\n\tj sentinel\n\tnop\n\t.org 0x40\nf:\n\taddiu $4, $0, 4\n"
		 "\tjr $31\n\tnop\n",
		 {0x40, 0x8},
		 0x4C,
		 false,
		 true},
		{"a return whose delay slot writes $31",
		 "jal f\n\tnop\n\tj sentinel\n\tnop\n\t.org 0x40\nf:\n\tjr $31\n\taddiu $31, $0, 0\n",
		 {0x40, 0x8},
		 0x48,
		 false,
		 true},
		{"a branch's not-taken path",
		 "beq $4, $5, t\n\tnop\n\taddiu $2, $0, 1\n\tj sentinel\n\tnop\n\t.org 0x40\nt:\n\taddiu $3, $0, 3\n"
		 "\tj sentinel\n\tnop\n",
		 {0x8},
		 0x4C,
		 false,
		 false},
		{"a jump back into the block",
		 "addiu $2, $0, 0\nt:\n\taddiu $2, $2, 1\n\tj u\n\tnop\n\t.org 0x40\nu:\n\tsltiu $3, $2, 5\n"
		 "\tbne $3, $0, t\n\tnop\n\tj sentinel\n\tnop\n",
		 {0x40},
		 0x4,
		 false,
		 false},
		{"a jump to a loop's start",
		 "addiu $2, $0, 0\n\tj loop\n\tnop\n\t.org 0x40\nloop:\n\taddiu $2, $2, 1\n\tsltiu $3, $2, 5\n"
		 "\tbne $3, $0, loop\n\tnop\n\tj sentinel\n\tnop\n",
		 {},
		 0x40,
		 false,
		 false},
		{"a jump onto a page manual blocks check",
		 "j far\n\tnop\n\t.org 0x1000\nfar:\n\taddiu $2, $0, 2\n\tj sentinel\n\tnop\n",
		 {},
		 0x1000,
		 true,
		 false},
		{"the bound", chain, {0x40, 0x80, 0xC0, 0x100, 0x140, 0x180, 0x1C0}, 0x200, false, true},
		{"a jump whose delay slot the interpreter runs (its exit runs the event test)",
		 "j t\n\taddiu $2, $0, 1\n\t.org 0x40\nt:\n\tor $3, $2, $0\n\tj sentinel\n\tnop\n",
		 {},
		 0x40,
		 false,
		 false,
		 true},
	};
	for (const Case& c : cases)
	{
		eeRecSetOpOverride("ADDIU", c.interpreted ? InterpretedAddiu : nullptr);
		const std::vector<uint8_t> program = KitTest::Build(c.body);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
		const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << c.name;
		EXPECT_TRUE(recompiler.reachedSentinel) << c.name;

		Load(c.body);
		if (c.manualPage)
			ramProtectTable[(ProgramBase + 0x1000) >> 12].mode = 2;
		eeRecCompileBlock(ProgramBase);
		std::vector<u32> parts;
		for (u32 i = 0; i < eeRecCoveredRangeCount(); ++i)
		{
			EXPECT_EQ(eeRecCoveredRangeAt(i).owner, ProgramBase) << c.name;
			parts.push_back(eeRecCoveredRangeAt(i).start - ProgramBase);
		}
		EXPECT_EQ(parts, c.parts) << c.name;
		EXPECT_EQ(eeRecBlockMap.LinksTo(ProgramBase + c.linked), 1u) << c.name;
		if (c.sameCycles)
		{
			// The exits charge the whole way's cycles, as the blocks of its parts would have one after another.
			const u32 cycles = eeRecBlockCycles;
			Load(c.body);
			eeRecGoOn = false;
			eeRecCompileBlock(ProgramBase);
			u32 sum = eeRecBlockCycles;
			for (u32 start : c.parts)
			{
				eeRecCompileBlock(ProgramBase + start);
				sum += eeRecBlockCycles;
			}
			eeRecGoOn = true;
			EXPECT_EQ(cycles, sum) << c.name;
		}
	}
	eeRecSetOpOverride("ADDIU", nullptr);
}

// f is reached through JALR (so the block calling it ends there) from A and then from B: its block is compiled with
// $31 = A, bets on it, goes on at A when the target equals it and takes the look-up for B.
TEST_F(BlockCompilerTest, AReturnGoesOnAtTheAddressTheBlockWasEnteredWithOnlyWhileTheTargetEqualsIt)
{
	const std::string main = "lui $20, 0x10\n\tori $20, $20, 0x100\n\tjalr $20\n\tnop\n"
							 "\taddiu $16, $2, 0\n\tjalr $20\n\tnop\n\taddiu $17, $2, 0\n\tj sentinel\n\tnop\n"
							 "\t.org 0x100\nf:\n\txori $2, $2, 1\n\t";
	constexpr u32 returnA = 0x10, f = 0x100;
	struct Case
	{
		const char* name;
		const char* f;          // after its first instruction
		std::vector<u32> parts; // of f's block
		bool interpreted = false;
	};
	const Case cases[] = {
		{"a return", "jr $31\n\tnop\n", {returnA}},
		{"a return with a delay slot", "jr $31\n\taddiu $2, $2, 2\n", {returnA}},
		{"$31 written before the return", "addiu $31, $31, 0\n\tjr $31\n\tnop\n", {}},
		{"$31 loaded before the return", "sw $31, 0x80($0)\n\tlw $31, 0x80($0)\n\tjr $31\n\tnop\n", {}},
		{"a delay slot the interpreter runs", "jr $31\n\taddiu $2, $2, 2\n", {}, true},
	};
	for (const Case& c : cases)
	{
		eeRecSetOpOverride("ADDIU", c.interpreted ? InterpretedAddiu : nullptr);
		const std::vector<uint8_t> program = KitTest::Build(main + c.f);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
		const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << c.name;
		EXPECT_TRUE(recompiler.reachedSentinel) << c.name;
		EXPECT_NE(recompiler.gpr[16].lo, recompiler.gpr[17].lo) << c.name;
		std::vector<u32> parts;
		for (u32 i = 0; i < eeRecCoveredRangeCount(); ++i)
			if (eeRecCoveredRangeAt(i).owner == ProgramBase + f)
				parts.push_back(eeRecCoveredRangeAt(i).start - ProgramBase);
		EXPECT_EQ(parts, c.parts) << c.name;
	}
	eeRecSetOpOverride("ADDIU", nullptr);
}

TEST_F(BlockCompilerTest, BranchesInDelaySlotsAreSkippedWithAWarning)
{
	struct Case
	{
		const char* slot;
		u32 word;
	};
	const Case cases[] = {
		{"jr $5", 0x00A00008}, {"jalr $6, $5", 0x00A03009}, {"bc0t sentinel", 0},
		{"bc1t sentinel", 0},  {"beq $0, $0, sentinel", 0},
	};
	for (const Case& c : cases)
	{
		// The JAL still links and jumps; its slot does nothing.
		const std::vector<uint8_t> program =
			KitTest::Build(std::string("jal func\n\t") + c.slot + "\n\tnop\n\tnop\nfunc:\n\tnop\n");
		ConsoleCapture capture;
		const DiffKit::Snapshot s = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_TRUE(s.reachedSentinel) << c.slot;
		EXPECT_EQ(s.gpr[31].lo, ProgramBase + 8) << c.slot;
		EXPECT_EQ(ConsoleCapture::LinesWith("in delay slot!").size(), 1u) << c.slot;
		if (c.word)
		{
			char text[64];
			std::snprintf(text, sizeof(text), "branch %x in delay slot!", c.word);
			EXPECT_EQ(ConsoleCapture::LinesWith(text).size(), 1u) << c.slot;
		}
	}
}

TEST_F(BlockCompilerTest, ARegionOfBranchWordsCompilesWithoutNesting)
{
	// 4,096 jumps, each in the delay slot of the one before it.
	std::string body;
	for (int i = 0; i < 4096; ++i)
		body += "\tj sentinel\n";
	Load(body);
	ConsoleCapture capture;
	for (u32 i = 0; i < 4096; ++i)
		eeRecCompileBlock(ProgramBase + i * 4);
	EXPECT_EQ(eeRecBlockMap.Count(), 4096u);
	EXPECT_EQ(ConsoleCapture::LinesWith("in delay slot!").size(), 4096u); // the sentinel is a jump too
}

TEST_F(BlockCompilerTest, ExceptionsInDelaySlotsLookAsTheInterpretersDo)
{
	const char* const raisers[] = {"syscall", "break", "teq $0, $0"};
	struct Shape
	{
		const char* code;
		bool bd; // the exception records the branch
	};
	const Shape shapes[] = {
		{"beq $0, $0, sentinel\n\t%s\n", true},
		{"bne $0, $0, sentinel\n\t%s\n", false}, // not taken: the slot runs as a plain instruction
		{"j sentinel\n\t%s\n", true},
		{"lui $5, 0x10\n\tori $5, $5, 0x40\n\tjr $5\n\t%s\n\t.org 0x40\n", true},
	};
	for (const Shape& shape : shapes)
	{
		for (const char* raiser : raisers)
		{
			char body[256];
			std::snprintf(body, sizeof(body), shape.code, raiser);
			const std::vector<uint8_t> program = KitTest::Build(body);
			const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
			const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
			EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << body;
			EXPECT_EQ(interpreter.pc, 0x80000180u) << body;
			EXPECT_EQ((interpreter.cop0[1] & 0x80000000u) != 0, shape.bd) << body;
		}
	}
}

TEST_F(BlockCompilerTest, CodeOutsideRamRomAndRom1EndsTheRunWithAnError)
{
	Load("");
	cpuRegs.pc = 0x70000000; // the scratchpad
	ConsoleCapture capture;
	EXPECT_THROW(eeRecRunUntilExit(), Exception::RuntimeError);
	EXPECT_EQ(ConsoleCapture::LinesWith("Cannot run code at 0x70000000").size(), 1u);
	EXPECT_EQ(eeRecExecuting, 0);
}

} // namespace
