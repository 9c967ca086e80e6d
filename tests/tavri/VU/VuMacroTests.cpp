/*
 * Runs single COP2 instruction words through the VU0 macro mode code and checks what they change
 * in VU0, VU1, the EE registers, EE memory and the console. A test looks up a word by its
 * assembler text with Gas() and passes it to Cop2(), which puts it in cpuRegs.code and calls the
 * matching entry point. No EE interpreter loop runs here, so a test sets pc, cycle and the VU
 * status bits itself before the instruction that reads them. Taken branches go through the
 * vuMacroDoBranch hook, which the fixture swaps for a recorder and puts back afterwards.
 */
#include "VuMachineFixture.h"

#include "ConsoleCapture.h"

#include "EE/R5900.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "VU/VuMacro.h"
#include "VU/VuMicro.h"

#include <map>

using namespace vutest;

namespace
{
constexpr u32 One = 0x3f800000, Two = 0x40000000;

struct GasWord
{
	const char* source;
	u32 word;
};
const GasWord Cop2Words[] = {
#include "fixtures/GasCop2Words.inc"
};

// The text must match the fixture character for character, spaces included. A miss fails the test
// but does not stop it: the returned 0 has a zero opcode field, which Cop2() would run as SQC2.
u32 Gas(const std::string& source)
{
	for (const GasWord& g : Cop2Words)
		if (source == g.source)
			return g.word;
	ADD_FAILURE() << "not in the fixture: " << source;
	return 0;
}

// Macro mode with an EE address space; branches of the macro instructions are recorded.
class VuMacroTest : public VuEeMemoryTest
{
protected:
	void SetUp() override
	{
		VuEeMemoryTest::SetUp();
		branches.clear();
		// A lambda without captures converts to the plain function pointer of the hook; it can
		// reach branches because that is static.
		vuMacroDoBranch = [](u32 target) { branches.push_back(target); };
	}
	void TearDown() override
	{
		// The hook is global, so without this later tests in the same process would keep recording
		// instead of branching.
		vuMacroDoBranch = savedBranch;
		VuEeMemoryTest::TearDown();
	}

	void Cop2(u32 word)
	{
		cpuRegs.code = word;
		// The top six bits are the major opcode: 0x12 is COP2 and 0x36 is LQC2. Any other word is
		// run as SQC2, so pass only these three kinds.
		if ((word >> 26) == 0x12)
			cop2Execute();
		else if ((word >> 26) == 0x36)
			LQC2();
		else
			SQC2();
	}

	// Shared by all tests of the fixture, hence the clear in SetUp.
	static inline std::vector<u32> branches;
	// Initialized when the fixture is constructed, before SetUp replaces the hook.
	void (*savedBranch)(u32) = vuMacroDoBranch;
};

TEST_F(VuMacroTest, EmptySlotsDoNothingAndDoNotWriteTheCodeWord)
{
	int empty[4] = {};
	for (VuMacroFn f : vuMacroTables.main)
		empty[0] += f == &vuMacroNoOp;
	for (VuMacroFn f : vuMacroTables.bc2)
		empty[1] += f == &vuMacroNoOp;
	for (VuMacroFn f : vuMacroTables.special1)
		empty[2] += f == &vuMacroNoOp;
	for (VuMacroFn f : vuMacroTables.special2)
		empty[3] += f == &vuMacroNoOp;
	// The counts pin the table layout: filling or emptying a slot must change the number here.
	EXPECT_EQ(empty[0], 11);
	EXPECT_EQ(empty[1], 28);
	EXPECT_EQ(empty[2], 5);
	EXPECT_EQ(empty[3], 63);

	// Special1 51, special2 100 (MFP), 104 (XTOP), 108 (XGKICK), 112 (ESADD), 123 (WAITP); an empty rs.
	const u32 words[] = {0x4a000033, 0x4a00067c, 0x4a0006bc, 0x4a0006fc, 0x4a00073c, 0x4a0007bf, 0x48600000};
	// A special2 index is bits 6-10 without their low two, joined with bits 0-1. For 0x4a00067c,
	// (0x67c >> 4) & 0x7c = 0x64 and the low bits are 0, giving 100; for 0x4a0007bf it is 0x78 | 3
	// = 123.
	for (u32 word : words)
	{
		// A marker that differs from each word, so a handler that stored its instruction would
		// show up in the comparison.
		VU0.code = 0xDEADBEEF;
		const VuRegisterFile before = VU0;
		Cop2(word);
		EXPECT_EQ(std::memcmp(&before, &VU0, sizeof(VU0)), 0) << std::hex << word;
	}
}

TEST_F(VuMacroTest, MovesBetweenTheEeAndVu0)
{
	for (u32 l = 0; l < 4; ++l)
	{
		VU0.VF[3].UL[l] = 0x30 + l;
		cpuRegs.gpr[4].UL[l] = 0x40 + l;
	}
	Cop2(Gas("qmfc2 $2, $vf3"));
	EXPECT_EQ(cpuRegs.gpr[2].UD[0], 0x0000003100000030ull);
	EXPECT_EQ(cpuRegs.gpr[2].UD[1], 0x0000003300000032ull);
	Cop2(Gas("qmfc2 $0, $vf3"));
	EXPECT_EQ(cpuRegs.gpr[0].UD[0], 0u);
	Cop2(Gas("qmtc2 $4, $vf5"));
	EXPECT_EQ(VU0.VF[5].UL[3], 0x43u);
	Cop2(Gas("qmtc2 $4, $vf0"));
	EXPECT_EQ(VU0.VF[0].UL[3], One) << "VF0 is never written";
	EXPECT_EQ(VU0.VF[0].UL[0], 0u);

	cpuRegs.gpr[6].UD[1] = 0x1122334455667788ull;
	VU0.VI[7].UL[0] = 0x7FFF1234;
	Cop2(Gas("cfc2 $6, $vi7"));
	EXPECT_EQ(cpuRegs.gpr[6].UD[0], 0x000000007FFF1234ull);
	EXPECT_EQ(cpuRegs.gpr[6].UD[1], 0x1122334455667788ull) << "bits 64-127 stay";
	// Bit 31 is now set, so the low doubleword is sign-extended; 0x7FFF1234 above had it clear and
	// got zeros.
	VU0.VI[7].UL[0] = 0x80000001;
	Cop2(Gas("cfc2 $6, $vi7"));
	EXPECT_EQ(cpuRegs.gpr[6].UD[0], 0xFFFFFFFF80000001ull);
	VU0.VI[REG_MICRO_PC].UL[0] = 0x88;
	Cop2(Gas("cfc2 $6, $vi26"));
	EXPECT_EQ(cpuRegs.gpr[6].UD[0], 0x88u);
	Cop2(Gas("cfc2 $0, $vi7"));
	EXPECT_EQ(cpuRegs.gpr[0].UD[0], 0u);
	EXPECT_EQ(VU0.cycle, 0u);
}

TEST_F(VuMacroTest, Ctc2TargetsByRegister)
{
	struct Case
	{
		const char* source;
		u32 index;
		u32 value;
		u32 expected;
	};
	// Each register first holds 0x5555, so a row expecting 0x5555 is one where the write is
	// dropped. The VI5 row shows that all 32 bits are stored, not just the low 16.
	const Case cases[] = {
		{"ctc2 $8, $vi20", REG_R, 0x12345678, 0x12345678},
		{"ctc2 $8, $vi17", REG_MAC_FLAG, 0x1234, 0x5555},
		{"ctc2 $8, $vi29", REG_VPU_STAT, 0x1234, 0x5555},
		{"ctc2 $8, $vi26", REG_MICRO_PC, 0x1234, 0x5555},
		{"ctc2 $8, $vi0", 0, 0x1234, 0x5555},
		{"ctc2 $8, $vi5", 5, 0xABCD1234, 0xABCD1234},
		{"ctc2 $8, $vi27", REG_CMSAR0, 0x20, 0x20},
		{"ctc2 $8, $vi18", REG_CLIP_FLAG, 0xFFFFFFFF, 0xFFFFFFFF},
	};
	for (const Case& c : cases)
	{
		VU0.VI[c.index].UL[0] = 0x5555;
		cpuRegs.gpr[8].UL[0] = c.value;
		Cop2(Gas(c.source));
		EXPECT_EQ(VU0.VI[c.index].UL[0], c.expected) << c.source;
		VU0.VI[c.index].UL[0] = 0;
	}
	// Status and clip writes change the VI copies only.
	VU0.statusFlag = 0x11;
	cpuRegs.gpr[8].UL[0] = 0xC00;
	Cop2(Gas("ctc2 $8, $vi16"));
	EXPECT_EQ(VU0.VI[REG_STATUS_FLAG].UL[0], 0xC00u);
	EXPECT_EQ(VU0.statusFlag, 0x11u);
}

TEST_F(VuMacroTest, FbrstStoresItsMaskReportsForceBreaksAndResetsRunStates)
{
	VU0.VI[REG_VPU_STAT].UL[0] = 0x707;
	rec.vifStat[0] = rec.vifStat[1] = VifStatVew;
	// Each unit has one byte, VU0 the low one: bit 0 forces a break and bit 1 resets. None of the
	// bits in 0x303 are in the stored mask 0xC0C, so the register reads 0.
	cpuRegs.gpr[8].UL[0] = 0x303;
	ConsoleCapture console;
	Cop2(Gas("ctc2 $8, $vi28"));
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"fixme: VU0 Force Break", "fixme: VU1 Force Break"}));
	EXPECT_EQ(VU0.VI[REG_BREAK_RESET].UL[0], 0u);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0u);
	EXPECT_EQ(rec.vifStat[0], 0u);
	EXPECT_EQ(rec.vifStat[1], 0u);

	VU0.VI[REG_VPU_STAT].UL[0] = 0x101;
	// Bits 2-3 and 10-11 carry no reset, so they are kept and the run state stays.
	cpuRegs.gpr[8].UL[0] = 0xC0C;
	Cop2(Gas("ctc2 $8, $vi28"));
	EXPECT_EQ(VU0.VI[REG_BREAK_RESET].UL[0], 0xC0Cu);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0x101u);

	cpuRegs.gpr[8].UL[0] = 0xFFFF;
	Cop2(Gas("ctc2 $8, $vi28"));
	EXPECT_EQ(VU0.VI[REG_BREAK_RESET].UL[0], 0u) << "0xC0C stored, then both resets clear their bytes";
}

TEST_F(VuMacroTest, Cmsar1StartsAnIdleVu1AtTheByteAddressAndStoresNothing)
{
	Program p;
	p.end(NOP(), IADDIU(vi(1), vi(0), 7)).pair(NOP(), NOPL());
	p.loadInto(VU1.microMem, 0x40);
	// The upper half is junk that must not affect the start address.
	cpuRegs.gpr[8].UL[0] = 0xABCD0040;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100;
	Cop2(Gas("ctc2.i $8, $vi31"));
	EXPECT_EQ(VU1.VI[1].UL[0], 0u) << "VU1 running: nothing happens";
	EXPECT_EQ(VU0.VI[REG_CMSAR1].UL[0], 0u);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	Cop2(Gas("ctc2.i $8, $vi31"));
	EXPECT_EQ(VU1.VI[1].UL[0], 7u) << "started at 0x40, not 0x40 * 8";
	EXPECT_EQ(VU0.VI[REG_CMSAR1].UL[0], 0u);
}

TEST_F(VuMacroTest, TheInterlockBitLetsARunningVu0ProgramFinish)
{
	Program p;
	// Nine increments make VI3 count how far the program got; 9 means it ran to its end.
	for (int n = 0; n < 9; ++n)
		p.pair(NOP(), IADDIU(vi(3), vi(3), 1));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	Load(0, p);
	cpuRegs.cycle = 100;
	Cop2(Gas("qmfc2 $2, $vf3"));
	EXPECT_TRUE(Busy(0)) << "no interlock: no wait";
	EXPECT_EQ(cpuRegs.cycle, 100u);
	Cop2(Gas("qmfc2.i $2, $vf3"));
	EXPECT_FALSE(Busy(0));
	EXPECT_EQ(VU0.VI[3].UL[0], 9u);
	// The EE is charged two cycles for each VU0 cycle of the wait.
	EXPECT_EQ(cpuRegs.cycle, 100u + 2 * VU0.cycle);
}

TEST_F(VuMacroTest, LoadsAndStoresUseTheAlignedQuadword)
{
	for (u32 n = 0; n < 16; ++n)
		ram[0x100 + n] = static_cast<u8>(n + 1);
	cpuRegs.gpr[4].UL[0] = 0xF8; // +16 = 0x108: the quadword at 0x100
	Cop2(Gas("lqc2 $vf1, 16($4)"));
	EXPECT_EQ(VU0.VF[1].UL[0], 0x04030201u);
	EXPECT_EQ(VU0.VF[1].UL[3], 0x100F0E0Du);
	cpuRegs.gpr[4].UL[0] = 0x208; // -8 = 0x200
	Cop2(Gas("sqc2 $vf1, -8($4)"));
	EXPECT_EQ(std::memcmp(ram + 0x200, ram + 0x100, 16), 0);
	cpuRegs.gpr[4].UL[0] = 0x300;
	Cop2(Gas("sqc2 $vf0, 0($4)"));
	u32 w;
	std::memcpy(&w, ram + 0x30C, 4);
	EXPECT_EQ(w, One) << "SQC2 of VF0 stores it";

	// LQC2 to VF0 still reads: an unmapped address is reported.
	cpuRegs.gpr[4].UL[0] = 0x7FFF0000;
	ConsoleCapture console;
	Cop2(Gas("lqc2 $vf0, 16($4)"));
	EXPECT_EQ(console.Lines().size(), 1u);
	EXPECT_EQ(VU0.VF[0].UL[3], One);
}

TEST_F(VuMacroTest, Bc2BranchesOnVu1Running)
{
	struct Case
	{
		const char* source;
		bool vu1Busy;
		bool taken;
		u32 pcAfter; // when not taken
	};
	const Case cases[] = {
		{"bc2f .+16", false, true, 0},       {"bc2f .+16", true, false, 0x1004},  {"bc2t .+16", true, true, 0},
		{"bc2t .+16", false, false, 0x1004}, {"bc2fl .+16", true, false, 0x1008}, {"bc2tl .+16", false, false, 0x1008},
		{"bc2tl .+16", true, true, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.source);
		branches.clear();
		VU0.VI[REG_VPU_STAT].UL[0] = c.vu1Busy ? 0x100 : 0;
		cpuRegs.pc = 0x1004; // the delay slot
		ConsoleCapture console;
		Cop2(Gas(c.source));
		if (c.taken)
		{
			// The branch itself is at 0x1000, so .+16 is 0x1010, which is 12 past the delay slot.
			EXPECT_EQ(branches, (std::vector<u32>{0x1004 + 12}));
			EXPECT_EQ(console.Lines(), (std::vector<std::string>{"VU0 Macro Branch"}));
		}
		else
		{
			EXPECT_TRUE(branches.empty());
			// A plain branch not taken leaves pc on the delay slot, so it still runs; a likely one
			// moves pc past it to 0x1008.
			EXPECT_EQ(cpuRegs.pc, c.pcAfter);
			EXPECT_TRUE(console.Lines().empty());
		}
	}
}

TEST_F(VuMacroTest, VcallmsWaitsForTheRunningProgramThenStartsAtTheImmediate)
{
	Program running;
	running.pair(NOP(), IADDIU(vi(1), vi(1), 1)).end(NOP(), NOPL()).pair(NOP(), NOPL());
	Load(0, running, 0x200);
	Program next;
	next.pair(NOP(), IADDIU(vi(2), vi(2), 1)).end(NOP(), NOPL()).pair(NOP(), NOPL());
	next.loadInto(VU0.microMem, 0x100);
	VU0.stateFlags = 2;
	Cop2(Gas("vcallms 0x100"));
	EXPECT_EQ(VU0.VI[1].UL[0], 1u);
	EXPECT_EQ(VU0.VI[2].UL[0], 1u);
	EXPECT_EQ(VU0.stateFlags, 0u);
	EXPECT_FALSE(Busy(0));

	next.loadInto(VU0.microMem, 0x180);
	// The upper half is ignored, and 0x30 * 8 = 0x180, where the program was just loaded. Unlike
	// the VU1 start through VI31, this value counts 8-byte pairs.
	VU0.VI[REG_CMSAR0].UL[0] = 0xFFFF0030; // 0x30 * 8
	Cop2(Gas("vcallmsr $vi27"));
	EXPECT_EQ(VU0.VI[2].UL[0], 2u);
}

TEST_F(VuMacroTest, MacroOpsPublishTheirResultsAtOnce)
{
	VU0.VF[1].UL[0] = One;
	VU0.VF[2].UL[1] = 0;
	// 1 / 0 gives the largest finite float, not infinity, and raises D.
	Cop2(Gas("vdiv $Q, $vf1x, $vf2y"));
	EXPECT_EQ(VU0.VI[REG_Q].UL[0], 0x7f7fffffu);
	EXPECT_EQ(VU0.VI[REG_STATUS_FLAG].UL[0] & 0x20, 0x20u) << "D at once";
	VU0.VF[2].UL[1] = Two;
	Cop2(Gas("vdiv $Q, $vf1x, $vf2y"));
	for (u32 l = 0; l < 4; ++l)
		VU0.VF[4].UL[l] = Two;
	Cop2(Gas("vmulq.xyzw $vf3, $vf4, $Q"));
	EXPECT_EQ(VU0.VF[3].UL[0], One) << "the new Q (0.5)";
	// The second divide, 1 / 2, clears D (0x20), while its sticky copy DS (0x800) remains. The
	// product 2 * 0.5 = 1 sets no flags.
	EXPECT_EQ(VU0.VI[REG_STATUS_FLAG].UL[0], 0x800u) << "DS from the first DIV, the MULq's flags";

	VU0.VF[1].UL[0] = One;
	VU0.VF[2].UL[0] = 0xbf800000;
	// 1 + -1 = 0 in lane x sets the zero bit of x, bit 3 of the MAC flags, and Z in the status.
	Cop2(Gas("vadd.x $vf0, $vf1, $vf2"));
	EXPECT_EQ(VU0.VI[REG_MAC_FLAG].UL[0], 0x0008u) << "fd 0 still publishes";
	EXPECT_EQ(VU0.VI[REG_STATUS_FLAG].UL[0] & 0xF, 0x1u);
	EXPECT_EQ(VU0.VF[0].UL[0], 0u);

	Cop2(Gas("vsqrt $Q, $vf2y"));
	EXPECT_EQ(VU0.VI[REG_Q].UL[0], 0x3fb504f3u);
	EXPECT_EQ(VU0.cycle, 0u) << "macro ops never move VU0's cycle";
}

TEST_F(VuMacroTest, AMacroAddUnderTheEeMxcsrRoundsToNearest)
{
	VU0.VF[1].UL[0] = One;
	VU0.VF[2].UL[0] = 0x33c00000; // 3 * 2^-25
	{
		// 0xFFC0 sets both rounding control bits, which means toward zero. The addend is 0.75 of
		// the last place of 1.0, so truncation would give 0x3f800000 and nearest gives 0x3f800001.
		// The add must therefore switch the mode itself and restore it before returning.
		HostMxcsr host(0xFFC0);
		Cop2(Gas("vadd.xyzw $vf3, $vf1, $vf2"));
		EXPECT_EQ(CurrentMxcsr(), 0xFFC0u);
	}
	EXPECT_EQ(VU0.VF[3].UL[0], 0x3f800001u);
}

TEST_F(VuMacroTest, IntegerMoveAndRandomOpsRunOnVu0)
{
	VU0.VI[2].UL[0] = 5;
	VU0.VI[3].UL[0] = 6;
	Cop2(Gas("viadd $vi1, $vi2, $vi3"));
	EXPECT_EQ(VU0.VI[1].UL[0], 11u);
	VU0.VI[2].UL[0] = 0xFFFF;
	Cop2(Gas("vmfir.x $vf1, $vi2"));
	EXPECT_EQ(VU0.VF[1].UL[0], 0xFFFFFFFFu);
	VU0.VI[2].UL[0] = 0x400; // VU0's window: VU1's VF0
	Cop2(Gas("vlqi.xyzw $vf1, ($vi2++)"));
	EXPECT_EQ(VU0.VF[1].UL[3], One);
	EXPECT_EQ(VU0.VI[2].UL[0], 0x401u);
	// VRINIT makes R 0x3fffffff. VRNEXT shifts the 23-bit fraction left and feeds in bit 4 xor bit
	// 22, here 1 ^ 1 = 0, which leaves 0x3ffffffe.
	VU0.VF[1].UL[0] = 0xFFFFFFFF;
	Cop2(Gas("vrinit $R, $vf1x"));
	Cop2(Gas("vrnext.xyzw $vf1, $R"));
	EXPECT_EQ(VU0.VI[REG_R].UL[0], 0x3ffffffeu);
	const u32 before = VU0.code;
	Cop2(Gas("vnop"));
	EXPECT_NE(VU0.code, before) << "a defined op stores the word first";
	EXPECT_EQ(VU0.code, Gas("vnop"));
}
} // namespace
