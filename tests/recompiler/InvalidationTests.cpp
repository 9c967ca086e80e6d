// Compiled code that stops matching guest memory: ranges dropped by hand, guest stores and host copies
// into protected pages, manual blocks that find their words changed, and the run counter that protects
// a busy page again.

#include "AllocationCount.h"
#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "Memory/EeMemory.h"
#include "debug/TraceLog.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecLookup.h"

#include "ConsoleCapture.h"
#include "EeTestMemory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

using DiffKit::Engine;
using DiffKit::ProgramBase;
using DiffKit::Snapshot;

namespace
{
constexpr u32 CodePage = ProgramBase + 0x1000; // the code that changes, on a page of its own
constexpr u32 Sentinel = ProgramBase + 0x800;  // a sentinel the tests return to through $31

// addiu $2, $0, value
u32 LoadV0(u16 value)
{
	return 0x24020000u | value;
}

class InvalidationTest : public KitTest::Fixture
{
protected:
	// The recompiler never resets the pages' clear counts: a test that ran code of a page many times would
	// leave its later blocks there uncounted for the next test.
	void SetUp() override
	{
		KitTest::Fixture::SetUp();
		std::fill(std::begin(eeRecManualClearCount), std::end(eeRecManualClearCount), u8(0));
	}
	static const RecBlockRecord* BlockAt(u32 physical)
	{
		const s32 i = eeRecBlockMap.Find(physical);
		return i >= 0 && eeRecBlockMap[i].start == physical ? &eeRecBlockMap[i] : nullptr;
	}
	static u32 Slot(u32 physical) { return *eeRecSlotOfPhysical(physical); }
	// Runs from pc with $31 at the sentinel.
	static Snapshot RunFrom(Engine engine, u32 pc, const DiffKit::Options& options = {})
	{
		cpuRegs.pc = pc;
		cpuRegs.gpr[31].UD[0] = Sentinel;
		return DiffKit::Resume(engine, options);
	}
	// The program: main at ProgramBase, a sentinel at Sentinel ("back"), f at CodePage (its own .org
	// directives count from ProgramBase).
	static std::vector<u8> Program(const std::string& main, const std::string& f)
	{
		return KitTest::Build(main + "\n\t.org 0x800\nback:\n\tj back\n\tnop\n\t.org 0x1000\nf:\n\t" + f);
	}
	static void Load(Engine engine, const std::vector<u8>& program)
	{
		ConsoleCapture quiet;
		DiffKit::Load(engine, program, DiffKit::Options{});
	}
	// The displacement field of the linked jump (JS rel32) in the host code [from, from + size) that lands on
	// target; null for none.
	static u8* FindJumpTo(u32 from, u32 size, uptr target)
	{
		for (u8* p = reinterpret_cast<u8*>(from); p + 6 <= reinterpret_cast<u8*>(from + size); ++p)
		{
			if (p[0] != 0x0F || p[1] != 0x88)
				continue;
			s32 rel;
			std::memcpy(&rel, p + 2, 4);
			if (reinterpret_cast<uptr>(p + 6) + rel == target)
				return p + 2;
		}
		return nullptr;
	}
	static uptr JumpTarget(const u8* field)
	{
		s32 rel;
		std::memcpy(&rel, field, 4);
		return reinterpret_cast<uptr>(field + 4) + rel;
	}
	// A linked jump's tail: MOV [pc], imm32 and JMP rel32. The pc it stores and where it goes on; {0, 0} for
	// other code.
	static std::pair<u32, uptr> Tail(uptr code)
	{
		const u8* p = reinterpret_cast<const u8*>(code);
		u32 field, pc;
		std::memcpy(&field, p + 2, 4);
		std::memcpy(&pc, p + 6, 4);
		if (p[0] != 0xC7 || p[1] != 0x05 || field != static_cast<u32>(reinterpret_cast<uptr>(&cpuRegs.pc)) ||
			p[10] != 0xE9)
			return {0, 0};
		return {pc, JumpTarget(p + 11)};
	}
	// The console lines of both runs with the recompiler's reports left out, so that the runs compare.
	static std::string CompareGuest(Snapshot interpreter, Snapshot recompiler)
	{
		interpreter.console.clear();
		recompiler.console.clear();
		return DiffKit::Compare(interpreter, recompiler);
	}
	static std::vector<std::string> Reports(const Snapshot& s, const char* part)
	{
		std::vector<std::string> out;
		for (const std::string& line : s.console)
			if (line.find(part) != std::string::npos)
				out.push_back(line);
		return out;
	}
};

// main jumps to f; f's first instruction is 0x40 into its page, and a block starts inside f as well.
const char* const JumpToF = "j f_body\n\tnop";
const char* const FPage = ".org 0x1020\nbefore:\n\taddiu $3, $0, 3\n\tjr $31\n\tnop\n\t.org 0x1040\nf_body:\n\t"
						  "addiu $2, $0, 2\n\taddiu $4, $0, 4\n\taddiu $5, $0, 5\n\tjr $31\n\tnop";

TEST_F(InvalidationTest, ARangeDropsTheBlocksCoveringItAndTheirLinksReachTheCompileStub)
{
	eeRecGoOn = false; // main's blocks end at its jumps
	Load(Engine::Recompiler, Program(JumpToF, FPage));
	const u32 before = CodePage + 0x20, a = CodePage + 0x40, inside = CodePage + 0x48, after = CodePage + 0x4C;
	eeRecCompileBlock(before);
	eeRecCompileBlock(a);
	eeRecCompileBlock(inside); // blocks inside the first: one covering the range, one starting after it
	eeRecCompileBlock(after);
	eeRecCompileBlock(ProgramBase);
	ASSERT_NE(BlockAt(a), nullptr);
	ASSERT_NE(BlockAt(inside), nullptr);
	const RecBlockRecord later = *BlockAt(after);
	const u32 laterInside = Slot(after + 4);
	const RecBlockRecord caller = *BlockAt(ProgramBase);
	const u32 beforeSlot = Slot(before);
	u8* const link = FindJumpTo(caller.hostCode, caller.hostSize, BlockAt(a)->hostCode);
	ASSERT_NE(link, nullptr) << "main's jump is linked to f";

	{
		ConsoleCapture capture;
		eeRecInvalidateRange(inside, 1); // a word the first two blocks cover
		EXPECT_TRUE(ConsoleCapture::Lines().empty());
	}
	EXPECT_EQ(BlockAt(a), nullptr);
	EXPECT_EQ(BlockAt(inside), nullptr);
	for (u32 w = a; w < after; w += 4)
		EXPECT_EQ(Slot(w), eeRecCompileStub) << std::hex << w;
	// The block starting after the range stays, and the fill stops at its start.
	ASSERT_NE(BlockAt(after), nullptr);
	EXPECT_EQ(Slot(after), later.hostCode);
	EXPECT_EQ(Slot(after + 4), laterInside);
	EXPECT_EQ(laterInside, eeRecInBlockStub);
	// The block ending before the range keeps its record and its slots; so does main.
	ASSERT_NE(BlockAt(before), nullptr);
	EXPECT_EQ(Slot(before), beforeSlot);
	EXPECT_NE(Slot(before + 4), eeRecCompileStub);
	ASSERT_NE(BlockAt(ProgramBase), nullptr);
	EXPECT_EQ(Slot(ProgramBase), caller.hostCode);
	// The linked jump does not store pc: its tail stores it before the compile stub.
	EXPECT_EQ(Tail(JumpTarget(link)), std::make_pair(a, eeRecBlockMap.RecompileTarget()));
	EXPECT_EQ(eeRecBlockMap.LinksTo(a), 1u) << "the jump stays recorded";

	// Run again: main's jump compiles f anew.
	const Snapshot s = RunFrom(Engine::Recompiler, ProgramBase);
	EXPECT_TRUE(s.reachedSentinel) << s.exception;
	EXPECT_EQ(s.gpr[5].lo, 5u);
	ASSERT_NE(BlockAt(a), nullptr);
	EXPECT_EQ(JumpTarget(link), BlockAt(a)->hostCode);
}

// A block entered at another's delay slot runs on past its end: dropping it leaves its start, inside the
// block that stays, to compile anew when entered.
TEST_F(InvalidationTest, ADroppedBlockStartingInsideAKeptOneLeavesItsStartToTheInBlockStub)
{
	eeRecGoOn = false; // main's blocks end at its jumps
	Load(Engine::Recompiler, Program("jal f\n\tnop\n\tjal slot\n\tnop\n\tj back\n\tnop",
									 "addiu $3, $0, 3\n\tjr $31\nslot:\n\taddiu $2, $0, 2\n\taddiu $4, $0, 4\n"
									 "\tjr $31\n\tnop"));
	Snapshot s = RunFrom(Engine::Recompiler, ProgramBase);
	const u32 kept = CodePage, dropped = CodePage + 8;
	ASSERT_NE(BlockAt(kept), nullptr);
	ASSERT_NE(BlockAt(dropped), nullptr);
	EXPECT_EQ(BlockAt(kept)->size, 3);

	eeRecInvalidateRange(dropped + 4, 1); // past the kept block's end
	EXPECT_EQ(BlockAt(dropped), nullptr);
	ASSERT_NE(BlockAt(kept), nullptr);
	EXPECT_EQ(Slot(kept), BlockAt(kept)->hostCode);
	EXPECT_EQ(Slot(dropped), eeRecInBlockStub);
	EXPECT_EQ(Slot(dropped + 4), eeRecCompileStub);

	s = RunFrom(Engine::Recompiler, ProgramBase);
	EXPECT_TRUE(s.reachedSentinel) << s.exception;
	EXPECT_EQ(s.gpr[4].lo, 4u);
	EXPECT_NE(BlockAt(dropped), nullptr) << "compiled again";
}

// A block that went on from sb through a jump to h, a call of g and the return into h: its record covers sb's
// first part only, and the parts at g and h are covered ranges. main calls sb twice (through JALR, so that main's
// own block ends there), with a guest store between.
std::vector<u8> GoingOnProgram(u32 patchOffset, u32 word)
{
	char main[512];
	std::snprintf(main, sizeof(main),
				  "lui $8, 0x10\n\tori $8, $8, 0x%x\n\tlui $10, 0x%x\n\tori $10, $10, 0x%x\n"
				  "\tlui $20, 0x10\n\tori $20, $20, 0x100\n\tjalr $21, $20\n\tnop\n\tor $16, $2, $0\n"
				  "\tsw $10, 0($8)\n\tjalr $21, $20\n\tnop\n\tor $17, $2, $0\n\tj back\n\tnop\n",
				  patchOffset, word >> 16, word & 0xFFFF);
	return KitTest::Build(std::string(main) +
						  "\t.org 0x100\nsb:\n\tj h\n\tnop\n"
						  "\t.org 0x800\nback:\n\tj back\n\tnop\n"
						  "\t.org 0x1000\ng:\n\taddiu $2, $0, 1\n\tjr $31\n\tnop\n"
						  "\t.org 0x2000\nh:\n\tjal g\n\tnop\n\taddiu $2, $2, 16\n\tjr $21\n\tnop\n");
}
constexpr u32 GoingOnStart = ProgramBase + 0x100;

TEST_F(InvalidationTest, AGuestStoreIntoAnyPartOfABlockThatWentOnDropsIt)
{
	struct Case
	{
		const char* name;
		u32 offset; // of the word the store patches
		u32 word;
		u32 second; // $2 of the second call
	};
	const Case cases[] = {
		{"the call's target", 0x1000, 0x24020002 /* addiu $2, $0, 2 */, 2 + 16},
		{"the return's delay slot", 0x1008, 0x24420004 /* addiu $2, $2, 4 */, 1 + 4 + 16},
		{"the code after the return", 0x2008, 0x24420020 /* addiu $2, $2, 32 */, 1 + 32},
		{"a page the block holds nothing of", 0x3000, 0x24420020, 1 + 16},
	};
	for (const Case& c : cases)
	{
		Snapshot runs[2];
		for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
		{
			Load(engine, GoingOnProgram(c.offset, c.word));
			runs[engine == Engine::Recompiler] = RunFrom(engine, ProgramBase);
		}
		const Snapshot& s = runs[1];
		EXPECT_TRUE(s.reachedSentinel) << c.name << s.exception;
		EXPECT_EQ(CompareGuest(runs[0], runs[1]), "") << c.name;
		EXPECT_EQ(s.gpr[16].lo, 17u) << c.name;
		EXPECT_EQ(s.gpr[17].lo, c.second) << c.name;
		ASSERT_NE(BlockAt(GoingOnStart), nullptr) << c.name;
	}
}

TEST_F(InvalidationTest, ARangeDropsABlockThatWentOnThroughItOnlyWhereItHoldsCode)
{
	struct Case
	{
		u32 offset; // of the word dropped
		bool dropped;
	};
	const Case cases[] = {
		{0x104, true},   // sb's own part (its record)
		{0x108, false},  // past it
		{0xFFC, false},  // before g's part
		{0x1000, true},  // g's part
		{0x1008, true},  // its last word, the return's delay slot
		{0x100C, false}, // past it
		{0x2000, true},  // h's first part
		{0x2008, true},  // h after the return
		{0x2010, true},  // its last word
		{0x2014, false}, // past it
	};
	for (const Case& c : cases)
	{
		Load(Engine::Recompiler, GoingOnProgram(0x3000, 0));
		Snapshot s = RunFrom(Engine::Recompiler, ProgramBase);
		ASSERT_TRUE(s.reachedSentinel) << s.exception;
		ASSERT_NE(BlockAt(GoingOnStart), nullptr);
		const u32 host = BlockAt(GoingOnStart)->hostCode;
		ASSERT_EQ(eeRecCoveredRangeCount(), 3u) << "h up to its call, g, and h after the return";

		// As in the fault handler: nothing allocated.
		AllocationCount::Start();
		eeRecInvalidateRange(ProgramBase + c.offset, 1);
		EXPECT_EQ(AllocationCount::Stop(), 0) << std::hex << c.offset;
		EXPECT_EQ(BlockAt(GoingOnStart) == nullptr, c.dropped) << std::hex << c.offset;
		EXPECT_EQ(Slot(GoingOnStart), c.dropped ? static_cast<u32>(eeRecCompileStub) : host) << std::hex << c.offset;
		if (c.offset >= 0x1000)
		{
			EXPECT_EQ(eeRecCoveredRangeCount(), c.dropped ? 0u : 3u) << std::hex << c.offset;
		}

		// Run again: the same results, from a block compiled anew when dropped.
		s = RunFrom(Engine::Recompiler, ProgramBase);
		EXPECT_TRUE(s.reachedSentinel) << s.exception;
		EXPECT_EQ(s.gpr[17].lo, 17u);
		ASSERT_NE(BlockAt(GoingOnStart), nullptr);
		EXPECT_EQ(BlockAt(GoingOnStart)->hostCode != host, c.dropped) << std::hex << c.offset;
	}
}

TEST_F(InvalidationTest, WhatARangeLeavesAlone)
{
	struct Case
	{
		const char* name;
		u32 address;  // of the range (one word)
		bool compile; // the range's block is being compiled
		bool lowMax;  // every compiled block lies below the range (eeRecMaxAddress lowered to f)
	};
	const Case cases[] = {
		{"at or above every compiled block", CodePage + 0x48, false, true},
		{"the block being compiled", CodePage + 0x48, true, false},
		{"a page without slots", 0x10000000, false, false},
	};
	for (const Case& c : cases)
	{
		Load(Engine::Recompiler, Program(JumpToF, FPage));
		eeRecCompileBlock(CodePage + 0x40);
		const RecBlockRecord f = *BlockAt(CodePage + 0x40);
		const u32 count = eeRecBlockMap.Count();
		if (c.lowMax)
			eeRecMaxAddress = CodePage + 0x40;
		u32* const compiling = eeRecCurrentSlot;
		if (c.compile)
			eeRecCurrentSlot = eeRecSlotOfPhysical(CodePage + 0x40);
		eeRecInvalidateRange(c.address, 1);
		eeRecCurrentSlot = compiling;
		EXPECT_EQ(eeRecBlockMap.Count(), count) << c.name;
		ASSERT_NE(BlockAt(CodePage + 0x40), nullptr) << c.name;
		EXPECT_EQ(BlockAt(CodePage + 0x40)->hostCode, f.hostCode) << c.name;
		EXPECT_EQ(Slot(CodePage + 0x40), f.hostCode) << c.name;
	}
}

TEST_F(InvalidationTest, TheHighestAddressCoversRamCodeOfEverySegmentAndNeverRom)
{
	Load(Engine::Recompiler, Program(JumpToF, FPage));
	// Through the uncached-accelerated segment: the physical end counts, and the block can be dropped.
	eeRecCompileBlock(0x30000000 | (CodePage + 0x40));
	EXPECT_EQ(eeRecMaxAddress, CodePage + 0x54);
	ASSERT_NE(BlockAt(CodePage + 0x40), nullptr);
	eeRecInvalidateRange(0x30000000 | (CodePage + 0x44), 1);
	EXPECT_EQ(BlockAt(CodePage + 0x40), nullptr);

	// ROM code raises nothing and protects nothing.
	const u32 max = eeRecMaxAddress;
	const std::vector<RamProtectRecord> table(ramProtectTable, ramProtectTable + RamProtectPages);
	eeRecCompileBlock(0xBFC00000);
	ASSERT_NE(BlockAt(0x1FC00000), nullptr);
	EXPECT_EQ(eeRecMaxAddress, max);
	EXPECT_EQ(std::memcmp(table.data(), ramProtectTable, sizeof(ramProtectTable)), 0);
}

TEST_F(InvalidationTest, AnInconsistencyIsReportedAtTheNextCompile)
{
	Load(Engine::Recompiler, Program(JumpToF, FPage));
	// A long block with a short one inside it: a range past the short one's end stops the walk there, and the long
	// one still covers it.
	eeRecBlockMap.AddBlock(CodePage, eeRecCompileStub)->size = 64;
	eeRecBlockMap.AddBlock(CodePage + 0x10, eeRecCompileStub)->size = 2;
	eeRecMaxAddress = CodePage + 0x100;
	ConsoleCapture capture;
	eeRecInvalidateRange(CodePage + 0x40, 1);
	EXPECT_TRUE(ConsoleCapture::LinesWith("Impossible").empty()) << "not from inside the invalidation";
	eeRecCompileBlock(ProgramBase);
	EXPECT_EQ(ConsoleCapture::LinesWith("Impossible"), (std::vector<std::string>{"Impossible block clearing failure"}));
}

// A host copy over compiled code (as DMA makes) faults like a guest store; into a page written since, only the
// manual block's check notices.
TEST_F(InvalidationTest, AHostCopyOverCompiledCodeDropsItWithoutAllocating)
{
	eeRecGoOn = false; // main's blocks end at its jumps
	SysConsole.eeRecPerf.Enabled = true;
	Snapshot last[2];
	for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
	{
		const bool rec = engine == Engine::Recompiler;
		Load(engine, Program(JumpToF, FPage));
		Snapshot s = RunFrom(engine, ProgramBase);
		EXPECT_EQ(s.gpr[2].lo, 2u);
		if (rec)
		{
			ASSERT_NE(BlockAt(CodePage + 0x40), nullptr);
			EXPECT_EQ(ramProtectTable[CodePage >> 12].mode, 1);
		}

		const u32 seven = LoadV0(7);
		AllocationCount::Start();
		EeTestMemory::WriteBytes(CodePage + 0x40, &seven, 4);
		const int allocations = AllocationCount::Stop();
		if (rec)
		{
			EXPECT_EQ(allocations, 0) << "the fault allocated";
			EXPECT_EQ(ramProtectTable[CodePage >> 12].mode, 2);
			EXPECT_EQ(BlockAt(CodePage + 0x40), nullptr);
			ASSERT_NE(BlockAt(ProgramBase), nullptr);
		}
		s = RunFrom(engine, ProgramBase);
		EXPECT_EQ(s.gpr[2].lo, 7u);
		if (rec)
		{
			EXPECT_EQ(
				Reports(s, "anual block @ 00101040"),
				(std::vector<std::string>{"Manual block @ 00101040 : size =  5  page/offs = 0x00101/0x040  inpgsz = "
										  "20  clearcnt = 0"}));
		}

		const u32 nine = LoadV0(9);
		EeTestMemory::WriteBytes(CodePage + 0x40, &nine, 4);
		if (rec)
		{
			ASSERT_NE(BlockAt(CodePage + 0x40), nullptr) << "no fault in a written page";
		}
		last[rec] = RunFrom(engine, ProgramBase);
		EXPECT_EQ(last[rec].gpr[2].lo, 9u);
		EXPECT_EQ(last[rec].exception, "");
		if (rec)
		{
			EXPECT_EQ(Reports(last[rec], "Clearing"),
					  (std::vector<std::string>{"Clearing Manual Block @ 0x00101040  [size=20]"}));
		}
	}
	EXPECT_EQ(CompareGuest(last[0], last[1]), "");
}

// A guest store patches a function that ran: the first patch faults and drops it, the next ones only change
// the words of its manual block, whose check drops it at its next entry.
TEST_F(InvalidationTest, AGuestPatchIsSeenAtTheNextCall)
{
	SysConsole.eeRecPerf.Enabled = true;
	const std::string main = "lui $8, 0x10\n\tori $8, $8, 0x1000\n\tlui $9, 0x2402\n"
							 "\tjal f\n\tnop\n\tor $16, $2, $0\n"
							 "\tori $10, $9, 2\n\tsw $10, 0($8)\n\tjal f\n\tnop\n\tor $17, $2, $0\n"
							 "\tori $10, $9, 3\n\tsw $10, 0($8)\n\tjal f\n\tnop\n\tor $18, $2, $0\n"
							 "\tj back\n\tnop";
	const std::vector<u8> program = Program(main, "addiu $2, $0, 1\n\tjr $31\n\tnop");
	Snapshot runs[2];
	for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
	{
		Load(engine, program);
		runs[engine == Engine::Recompiler] = DiffKit::Resume(engine, DiffKit::Options{});
	}
	const Snapshot& s = runs[1];
	EXPECT_TRUE(s.reachedSentinel) << s.exception;
	EXPECT_EQ(CompareGuest(runs[0], runs[1]), "");
	EXPECT_EQ(s.gpr[16].lo, 1u);
	EXPECT_EQ(s.gpr[17].lo, 2u);
	EXPECT_EQ(s.gpr[18].lo, 3u);
	EXPECT_EQ(Reports(s, "Protected page @ 0x00101"), (std::vector<std::string>{"Protected page @ 0x00101"}));
	EXPECT_EQ(Reports(s, "anual block @ 00101000").size(), 2u) << "compiled after each of the two patches";
	EXPECT_EQ(Reports(s, "Clearing Manual Block @ 0x00101000  [size=12]").size(), 1u);
	EXPECT_EQ(ramProtectTable[CodePage >> 12].mode, 2);
}

// A page whose manual blocks keep running is dropped and protected again each time its counter overflows,
// four times; after that, blocks compiled from it while it is written carry no counter.
TEST_F(InvalidationTest, TheRunCounterProtectsABusyPageAgainFourTimes)
{
	SysConsole.eeRecPerf.Enabled = true;
	// Six rounds: a store into f's page, then 0x9000 calls of f (two instructions each, so 73,728 counted).
	const std::string main = "lui $8, 0x10\n\tori $8, $8, 0x1000\n\tori $20, $0, 6\n"
							 "round:\n\tsw $0, 0x800($8)\n\tori $21, $0, 0x9000\n"
							 "call:\n\tjal f\n\taddiu $21, $21, -1\n\tbne $21, $0, call\n\tnop\n"
							 "\taddiu $20, $20, -1\n\tbne $20, $0, round\n\tnop\n\tj back\n\tnop";
	const std::vector<u8> program = Program(main, "jr $31\n\taddiu $2, $2, 1");
	DiffKit::Options options;
	options.maxEventTests = 4000000;
	Snapshot runs[2];
	for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
	{
		Load(engine, program);
		cpuRegs.gpr[2].UD[0] = 0;
		runs[engine == Engine::Recompiler] = DiffKit::Resume(engine, options);
	}
	const Snapshot& s = runs[1];
	EXPECT_TRUE(s.reachedSentinel) << s.exception;
	EXPECT_EQ(CompareGuest(runs[0], runs[1]), "");
	EXPECT_EQ(s.gpr[2].lo, 6u * 0x9000);
	EXPECT_EQ(Reports(s, "Re-protecting page @ 0x00101").size(), 4u);
	EXPECT_EQ(Reports(s, "Uncounted Manual block @ 0x00101000").size(), 1u);
	EXPECT_EQ(eeRecManualClearCount[CodePage >> 12], 4);
	EXPECT_EQ(ramProtectTable[CodePage >> 12].mode, 2);
}
} // namespace
