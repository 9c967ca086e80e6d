// The recompiler's system and trap ops: what leaves the block, what the SA moves store, the unknown
// words, and the debug console through SYSCALL.

#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "debug/TraceLog.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"
#include "EmitterTestSupport.h"

#include "emitter/x86emitter.h"

using DiffKit::Engine;
using DiffKit::ProgramBase;
using namespace x86Emitter;

namespace
{
// Checks recompiled system ops at two levels. The SA and unknown-word tests put one instruction
// word in cpuRegs.code, let the opcode tables pick its emitter, then run the generated bytes or
// inspect them. The remaining tests assemble small guest programs and run them through DiffKit, on
// the recompiler alone or compared with the interpreter. Both kinds share the global guest
// registers and the recompiler's slot and constant tables, so the tests that emit by hand call
// ClearState before each case.
class SystemOpsTest : public KitTest::Fixture
{
protected:
	// Emits the op of a word at an executable page, between what before and after emit, and runs it.
	template <typename Before = void (*)()>
	static void RunOp(
		u32 word, void (*after)() = nullptr, Before before = [] {})
	{
		// The emitters append at the current write position, so the page is reset before the
		// before callback runs; whatever that callback emits is executed ahead of the op.
		EmitterTest::ExecPage page;
		u8* entry = page.Reset();
		before();
		cpuRegs.code = word;
		// Stands for a block whose current word sits at ProgramBase, with the recompiler's pc
		// already one word past it.
		eeRecPc = ProgramBase + 4;
		eeRecOpEmitter(r5900FindRecord())();
		if (after)
			after();
		EmitRet();
		page.As<void (*)()>(entry)();
	}
	static void ClearState()
	{
		xmmSlotsReset();
		mmxSlotsReset();
		x86SlotsReset();
		eeConstReset();
		recSlots.mmxUsed = 0;
	}
};

u32 Word(u32 op, u32 rs, u32 rt, u32 rd, u32 funct, u32 imm = 0)
{
	// A nonzero imm replaces the whole lower half, so rd and funct are then ignored. Word(1, 2,
	// 24, 0, 0, 5) gives 0x04000000 | 0x00400000 | 0x00180000 | 5 = 0x04580005.
	return op << 26 | rs << 21 | rt << 16 | (imm ? imm : (rd << 11 | funct));
}

TEST_F(SystemOpsTest, TheSaMovesFoldConstantsAndMaskAtRunTime)
{
	struct Case
	{
		const char* name;
		u32 word;
		bool constant;
		u32 value;
		u32 sa;
	};
	// MTSAB stores (rs & 15) ^ imm, so 0x13 with 5 gives 3 ^ 5 = 6. MTSAH stores ((rs & 7) ^ imm)
	// * 2, so 0x0B with 1 gives (3 ^ 1) * 2 = 4.
	const u32 mtsab = Word(1, 2, 24, 0, 0, 5), mtsah = Word(1, 2, 25, 0, 0, 1);
	const Case cases[] = {
		{"mtsab constant", mtsab, true, 0x13, 6},
		{"mtsab register", mtsab, false, 0x13, 6},
		{"mtsab register, high bits", mtsab, false, 0xFFFFFF93, 6},
		{"mtsah constant", mtsah, true, 0x0B, 4},
		{"mtsah register", mtsah, false, 0x0B, 4},
		{"mtsa constant", Word(0, 2, 0, 0, 41), true, 0x1234567F, 15},
		{"mtsa register", Word(0, 2, 0, 0, 41), false, 0x1234567F, 15},
	};
	for (const Case& c : cases)
	{
		ClearState();
		// No case expects 0xAA, so an op that stores nothing fails the check.
		cpuRegs.sa = 0xAA;
		// In the constant cases memory holds 0 instead of the value, so code that reads the
		// register from memory is caught: MTSAB would then store 0 ^ 5 = 5, not 6.
		cpuRegs.gpr[2].UD[0] = c.constant ? 0 : c.value;
		if (c.constant)
			eeConstSet(2, c.value);
		RunOp(c.word);
		EXPECT_EQ(cpuRegs.sa, c.sa) << c.name;
	}
	// MTSA from a register cached in XMM and MMX.
	for (bool mmx : {false, true})
	{
		ClearState();
		cpuRegs.sa = 0xAA;
		cpuRegs.gpr[2].UD[0] = 0x37;
		RunOp(
			Word(0, 2, 0, 0, 41),
			[]
			{
				// 0F 77 is EMMS. It frees the x87 tags that MMX use occupies, without which later
				// x87 code in the test process would compute garbage.
				EmitByte(0x0F);
				EmitByte(0x77);
			},
			[mmx]
			{
				if (mmx)
					mmxSlotAlloc(2, SlotModeRead);
				else
					xmmGprSlotAlloc(2, SlotModeRead);
			});
		// MTSA keeps the low four bits: 0x37 & 15 = 7.
		EXPECT_EQ(cpuRegs.sa, 7u) << mmx;
	}
}

TEST_F(SystemOpsTest, MfsaZeroExtendsSaAndKeepsTheUpperQuadword)
{
	const u32 mfsa = Word(0, 0, 0, 7, 40);
	for (int where = 0; where < 3; ++where) // memory, XMM, MMX
	{
		ClearState();
		cpuRegs.sa = 9;
		// All ones in the lower half show whether the 9 is extended over 64 bits; a 32-bit store
		// would leave 0xFFFFFFFF00000009.
		cpuRegs.gpr[7].UD[0] = ~0ull;
		cpuRegs.gpr[7].UD[1] = 0x1122334455667788ull;
		RunOp(
			mfsa,
			[]
			{
				// The result may still sit in a host register, so the slots are written back
				// before the return; the checks below read guest memory.
				xmmSlotsFreeAll();
				mmxSlotsFreeAll();
				EmitByte(0x0F);
				EmitByte(0x77);
			},
			[where]
			{
				if (where == 1)
					xmmGprSlotAlloc(7, SlotModeRead);
				if (where == 2)
					mmxSlotAlloc(7, SlotModeRead);
			});
		EXPECT_EQ(cpuRegs.gpr[7].UD[0], 9u) << where;
		EXPECT_EQ(cpuRegs.gpr[7].UD[1], 0x1122334455667788ull) << where;
	}
	// rd 0 emits nothing.
	ClearState();
	cpuRegs.code = Word(0, 0, 0, 0, 40);
	EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty());
}

TEST_F(SystemOpsTest, UnknownWordsAreReportedAtCompileTime)
{
	struct Case
	{
		const char* filler;
		const char* text;
	};
	const Case cases[] = {
		{"Unknown", "EE: Unrecognized op %x"},
		{"MMI_Unknown", "EE: Unrecognized MMI op %x"},
		{"COP0_Unknown", "EE: Unrecognized COP0 op %x"},
		{"COP1_Unknown", "EE: Unrecognized FPU/COP1 op %x"},
	};
	for (const Case& c : cases)
	{
		// The first word that decodes to the filler.
		u32 word = 0;
		// The step of 7 is odd, so low still runs through each value of its low 11 bits, function
		// field included. Zero in word means not found yet, and it also ends the two outer loops
		// after the break leaves the inner one.
		for (u32 op = 0; op < 64 && !word; ++op)
			for (u32 low = 0; low < 0x10000 && !word; low += 0x7)
				for (u32 rs : {0u, 0x10u, 0x1Fu})
				{
					// r5900FindRecord takes no argument and decodes cpuRegs.code, so each
					// candidate has to be stored there first.
					cpuRegs.code = op << 26 | rs << 21 | low;
					if (std::string(r5900FindRecord().mnemonic) == c.filler)
					{
						word = cpuRegs.code;
						break;
					}
				}
		ASSERT_NE(word, 0u) << c.filler;
		ConsoleCapture capture;
		cpuRegs.code = word;
		const EmitterTest::Bytes bytes = EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); });
		EXPECT_TRUE(bytes.empty()) << c.filler;
		char expected[64];
		std::snprintf(expected, sizeof(expected), c.text, word);
		// Comparing the whole list also rejects a second report for the same word.
		EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{expected}));
		EXPECT_EQ(ConsoleCapture::ColorOf(wxString::FromUTF8(expected)), static_cast<int>(ConsoleColor::BoldRed));
	}
}

TEST_F(SystemOpsTest, ASyscallThatRaisesLeavesTheBlockAtOnce)
{
	// The ADDIU after the SYSCALL is in the same block; it must not run.
	const std::vector<uint8_t> program = KitTest::Build("ori $2, $0, 5\n\tsyscall\n\tori $2, $0, 7\n");
	const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
	const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
	EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "");
	// Fixed values are checked besides the comparison, since two engines that were wrong in the
	// same way would still agree. The SYSCALL is the second word, hence an EPC of ProgramBase + 4.
	EXPECT_EQ(recompiler.gpr[2].lo, 5u);
	EXPECT_EQ(recompiler.pc, 0x80000180u);
	EXPECT_EQ(recompiler.cop0[2], ProgramBase + 4); // EPC
}

TEST_F(SystemOpsTest, AFalseTrapStillEndsTheBlockThroughTheEventTest)
{
	DiffKit::Load(Engine::Recompiler, KitTest::Build("teq $0, $31\n\tnop\n\tnop\n"), DiffKit::Options{});
	// Set after Load, which fills the registers from the seed. With r31 = 1 the TEQ against r0
	// does not trap.
	cpuRegs.gpr[31].UD[0] = 1;
	const u8* start = eeRecWritePtr;
	eeRecCompileBlock(ProgramBase);
	const s32 i = eeRecBlockMap.Find(ProgramBase);
	ASSERT_GE(i, 0);
	// One instruction: the block stops at the TEQ although two NOPs follow it.
	EXPECT_EQ(eeRecBlockMap[i].size, 1);
	// eeNextEventCycle is set to the cycle before the call: the exit runs the event test.
	const std::vector<u8> code(start, static_cast<const u8*>(eeRecWritePtr));
	const u32 next = static_cast<u32>(reinterpret_cast<uptr>(&eeNextEventCycle));
	// A3 is the x86 store of EAX to an absolute 32-bit address, which follows in little-endian
	// order.
	const u8 store[] = {0xA3, u8(next), u8(next >> 8), u8(next >> 16), u8(next >> 24)};
	EXPECT_NE(std::search(code.begin(), code.end(), std::begin(store), std::end(store)), code.end());

	// The same untaken trap in a full run: execution has to go on behind it and reach the sentinel
	// two words on.
	const DiffKit::Snapshot s =
		DiffKit::Run(Engine::Recompiler, KitTest::Build("teq $0, $2\n\tnop\n"), DiffKit::Options{});
	EXPECT_TRUE(s.reachedSentinel);
	EXPECT_EQ(s.pc, ProgramBase + 8);
}

TEST_F(SystemOpsTest, TheDebugConsoleCallPrintsTheSameLinesOnBothEngines)
{
	const bool active = SysConsole.eeConsole.Enabled;
	SysConsole.eeConsole.Enabled = true;
	// r3 = 0x7C, r4 = 0x10, r5 -> a word holding the text's physical address. The run ends right after the
	// call, so that no block reaches the data.
	const std::vector<uint8_t> program = KitTest::Build("ori $3, $0, 0x7c\n\tori $4, $0, 0x10\n"
														"\tlui $5, 0x10\n\tori $5, $5, 0x100\n\tsyscall\n"
														"1:\tj 1b\n\tnop\n"
														"\t.org 0x100\n\t.word 0x00100110\n\t.org 0x110\n"
														"\t.asciz \"hello from the EE\\n\"\n\t.align 2\n");
	const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
	const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
	// Restored ahead of the checks because a failing ASSERT returns from the test at once.
	SysConsole.eeConsole.Enabled = active;
	EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "");
	// Two engines that both print nothing would compare equal, so the output itself is checked as
	// well.
	ASSERT_FALSE(recompiler.console.empty());
	bool found = false;
	for (const std::string& line : recompiler.console)
		found = found || line.find("hello from the EE") != std::string::npos;
	EXPECT_TRUE(found);
}

} // namespace
