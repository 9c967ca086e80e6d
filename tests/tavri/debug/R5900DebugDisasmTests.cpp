/*
 * Checks the debug line that R5900DebugDisasm makes for an instruction word: the word in hex, a
 * padded mnemonic and, for many instructions, the current contents of the registers it names. The
 * word is passed as an argument, but register values, the pc and the symbol list come from
 * globals. SetUp therefore fills the register files with recognisable patterns before each test,
 * and the expected strings are built from those patterns. Nothing is executed: a destination
 * register shows what it holds at the time of the call.
 */
#include "debug/R5900DebugDisasm.h"

#include "EE/R5900.h"
#include "VU/VuRegisters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Fields are not masked, so each value must fit its own width. The SYSCALL row uses this layout to
// spread a 20-bit code over rs, rt, rd and sa.
constexpr u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
	return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate must be given as 16 raw bits, since a sign-extended value would overwrite the
// fields above it.
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
	return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
// COP2 macro words: special1 by funct, special2 by its index (sa * 4 + bits 0-1).
constexpr u32 V1(u32 funct, u32 ft, u32 fs, u32 fd, u32 dest = 0xF)
{
	// dest comes last in this parameter list and defaults to 0xF, all four components, so most
	// rows can leave it out.
	return (18u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr u32 V2(u32 index, u32 ft, u32 fs, u32 dest = 0xF)
{
	return (18u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | ((index >> 2) << 6) | 0x3C | (index & 3);
}

// Registers are written as integers, so floats are stored by their bit pattern: 1.5f becomes
// 0x3FC00000.
u32 Bits(float f)
{
	return std::bit_cast<u32>(f);
}

// Every register holds a value that tells which register it is: GPR n word k is k:n (0x10000004 is
// word 1 of a0), FPR n is n + 0.5, VF n is (n, n + .25, n + .5, n + .75).
class R5900DebugDisasmTest : public testing::Test
{
protected:
	// SetUp overwrites the integer, FPU and VU0 registers, so whole copies of the three are kept
	// for TearDown.
	EeRegisters m_savedEe;
	EeFpuRegisters m_savedFpu;
	VuRegisterFile m_savedVu0;

	void SetUp() override
	{
		m_savedEe = cpuRegs;
		m_savedFpu = fpuRegs;
		m_savedVu0 = vuRegs[0];
		for (u32 n = 0; n < 32; ++n)
		{
			for (u32 k = 0; k < 4; ++k)
			{
				// Register 0 stays zero in all its words, and the rows that name r0 expect zeros.
				cpuRegs.gpr[n].UL[k] = n ? (k << 28) | n : 0;
				// Quarters are exact in binary, so the six printed decimals carry no rounding: w
				// of VF02 is 2.750000.
				vuRegs[0].VF[n].UL[k] = Bits(static_cast<float>(n) + 0.25f * static_cast<float>(k));
			}
			cpuRegs.cp0.r[n] = 0xC0000000 | n;
			fpuRegs.regs[n] = Bits(static_cast<float>(n) + 0.5f);
			fpuRegs.control[n] = 0xF0000000 | n;
			vuRegs[0].VI[n].UL[0] = 0x100 + n;
		}
		for (u32 k = 0; k < 4; ++k)
		{
			cpuRegs.hi.UL[k] = 0xA0000000 | k;
			cpuRegs.lo.UL[k] = 0xB0000000 | k;
			vuRegs[0].ACC.UL[k] = Bits(10.0f * static_cast<float>(k + 1));
		}
		vuRegs[0].VI[REG_I].UL[0] = Bits(1.5f);
		vuRegs[0].VI[REG_Q].UL[0] = Bits(0.125f);
		fpuRegs.accumulator = Bits(-2.25f);
		cpuRegs.sa = 11;
		// Branch targets are counted from this value as the address of the instruction itself:
		// offset 1 gives 0x00100008 + 4 + 4 = 0x00100010.
		cpuRegs.pc = 0x00100008;
		disasmSymbolTable = nullptr;
		disasmSymbolCount = 0;
	}
	void TearDown() override
	{
		cpuRegs = m_savedEe;
		fpuRegs = m_savedFpu;
		vuRegs[0] = m_savedVu0;
		disasmSymbolTable = nullptr;
		disasmSymbolCount = 0;
	}

	// Gives the full line, prefix included, for the tests that check the prefix or the replacing
	// of old text.
	static std::string Line(u32 w)
	{
		std::string text;
		R5900DebugDisasm(text, w);
		return text;
	}
	// The line without its "(xxxxxxxx) " prefix, which must hold the word.
	static std::string Body(u32 w)
	{
		const std::string line = Line(w);
		// The prefix takes 11 characters, a parenthesis, eight digits, a parenthesis and a space,
		// plus the terminating zero.
		char prefix[16];
		std::snprintf(prefix, sizeof(prefix), "(%08x) ", w);
		EXPECT_EQ(line.substr(0, 11), prefix);
		// EXPECT does not stop the test, so a line shorter than the prefix still gets here. The
		// cut is limited to the line's length because substr throws when it starts past the end.
		return line.substr(std::min<size_t>(11, line.size()));
	}
};

struct Golden
{
	u32 word;
	const char* body;
};

// Macros rather than constants, because neighbouring string literals join at compile time and a
// row can be put together from them. The components run from w down to x, and the values are those
// SetUp stores.
#define VF01 "w=1.750000 z=1.500000 y=1.250000 x=1.000000 (VF01),"
#define VF02 "w=2.750000 z=2.500000 y=2.250000 x=2.000000 (VF02),"
#define VF03 "w=3.750000 z=3.500000 y=3.250000 x=3.000000 (VF03),"
#define VACC "w=40.000000 z=30.000000 y=20.000000 x=10.000000 (ACC),"

TEST_F(R5900DebugDisasmTest, IntegerOperandPatterns)
{
	// Values of 64 bits print as high_low words, while operands used as 32 bits, such as the
	// sources of ADD, print the low word alone. Immediates appear in hex and as unsigned decimals,
	// so 0xFFFF is 65535 even for SLTI. The shifts ending in 32 show the effective amount: 4 + 32
	// = 36, or 24 in hex. For SYSCALL, 0x12345 is cut into 2, 8, 26 and 5 and must come back
	// whole.
	const Golden cases[] = {
		{R(0, 4, 5, 2, 0, 10), "MOVZ   \t10000002_00000002 (v0),10000004_00000004 (a0),10000005_00000005 (a1),"},
		{R(0, 4, 5, 2, 0, 32), "ADD    \t10000002_00000002 (v0),00000004 (a0),00000005 (a1),"},
		{I(10, 4, 8, 0xFFFF), "SLTI   \t10000008_00000008 (t0),10000004_00000004 (a0),ffff (65535),"},
		{I(13, 4, 8, 0xFFFF), "ORI    \t10000008_00000008 (t0),10000004_00000004 (a0),ffff (65535),"},
		{I(9, 4, 8, 0x8000), "ADDIU  \t10000008_00000008 (t0),00000004 (a0),8000 (32768),"},
		{I(15, 0, 8, 0x1234), "LUI    \t10000008_00000008 (t0),1234 (4660),"},
		{R(0, 0, 5, 2, 5, 0), "SLL    \t10000002_00000002 (v0),00000005 (a1),05 (5),"},
		{R(0, 0, 5, 2, 31, 59), "DSRA   \t10000002_00000002 (v0),10000005_00000005 (a1),1f (31),"},
		{R(0, 0, 5, 2, 4, 60), "DSLL32 \t10000002_00000002 (v0),10000005_00000005 (a1),24 (36),"},
		{R(0, 0, 5, 2, 31, 63), "DSRA32 \t10000002_00000002 (v0),10000005_00000005 (a1),3f (63),"},
		{R(0, 4, 5, 2, 0, 7), "SRAV   \t10000002_00000002 (v0),00000005 (a1),00000004 (a0),"},
		{R(0, 4, 5, 2, 0, 22), "DSRLV  \t10000002_00000002 (v0),10000005_00000005 (a1),00000004 (a0),"},
		{R(0, 4, 5, 2, 0, 24), "MULT   \t00000004 (a0),00000005 (a1),00000002 (v0),"},
		{R(0, 4, 5, 0, 0, 27), "DIVU   \t00000004 (a0),00000005 (a1),"},
		{R(0, 0, 0, 2, 0, 16), "MFHI   \t10000002_00000002 (v0),a0000001_a0000000 (hi),"},
		{R(0, 4, 0, 0, 0, 17), "MTHI   \ta0000001_a0000000 (hi),10000004_00000004 (a0),"},
		{R(0, 0, 0, 2, 0, 18), "MFLO   \t10000002_00000002 (v0),b0000001_b0000000 (lo),"},
		{R(0, 4, 0, 0, 0, 19), "MTLO   \tb0000001_b0000000 (lo),10000004_00000004 (a0),"},
		{R(0, 0, 0, 2, 0, 40), "MFSA   \t10000002_00000002 (v0),0000000b,"},
		{R(0, 4, 0, 0, 0, 41), "MTSA   \t10000004_00000004 (a0),0000000b,"},
		{I(1, 4, 12, 7), "TEQI   \t10000004_00000004 (a0),0007 (7),"},
		{I(1, 4, 25, 0xFFFF), "MTSAH  \t10000004_00000004 (a0),ffff (65535),"},
		{R(0, 4, 5, 0, 0, 54), "TNE    \t10000004_00000004 (a0),10000005_00000005 (a1),"},
		{R(0, 0x12345 >> 15, (0x12345 >> 10) & 31, (0x12345 >> 5) & 31, 0x12345 & 31, 12), "SYSCALL\t00012345,"},
		{I(35, 4, 8, 0xFFF0), "LW     \t10000008_00000008 (t0),fff0 (00000004 (a0)),"},
		{I(45, 31, 8, 0x0004), "SDR    \t10000008_00000008 (t0),0004 (0000001f (ra)),"},
		{I(30, 4, 8, 0x0010), "LQ     \t30000008_20000008_10000008_00000008 (t0),0010 (00000004 (a0)),"},
		{I(31, 0, 8, 0x0010), "SQ     \t30000008_20000008_10000008_00000008 (t0),0010 (00000000 (r0)),"},
		{I(47, 4, 7, 0x0040), "CACHE  , 7,0040 (00000004 (a0)),"},
		{R(16, 0, 8, 12, 0, 0), "MFC0   \t00000008 (t0),c000000c (Status),"},
		{R(16, 0, 8, 14, 0, 0), "MFC0   \t00000008 (t0),c000000e (ExceptPC),"},
		{R(16, 0, 8, 15, 0, 0), "MFC0   \t00000008 (t0),c000000f (PRevID),"},
		{R(16, 4, 8, 7, 0, 0), "MTC0   \tc0000007 (*RES*),00000008 (t0),"},
		{R(16, 4, 8, 31, 0, 0), "MTC0   \tc000001f (DESAVE),00000008 (t0),"},
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Body(c.word), c.body) << std::hex << c.word;
}

TEST_F(R5900DebugDisasmTest, MultimediaFloatAndVectorPatterns)
{
	// PAND shows all 128 bits of its operands, PEXTLW the low 64 bits of its sources and PEXTUH
	// the high 64. PCPYUD names rt before rs. VADDz prints the whole of VF03, but VMADDy prints
	// just the y component it uses. For VSQRT the letter comes from the high two bits of dest: 0x8
	// gives 2 (z) and 0x7 gives 1 (y).
	const Golden cases[] = {
		{R(28, 4, 5, 2, 18, 9),
		 "PAND   \t30000002_20000002_10000002_00000002 (v0),30000004_20000004_10000004_00000004 (a0),"
		 "30000005_20000005_10000005_00000005 (a1),"},
		{R(28, 4, 5, 2, 14, 41),
		 "PCPYUD \t30000002_20000002_10000002_00000002 (v0),30000005_20000005_10000005_00000005 "
		 "(a1),30000004_20000004_10000004_00000004 (a0),"},
		{R(28, 0, 5, 2, 27, 41),
		 "PCPYH  \t30000002_20000002_10000002_00000002 (v0),30000005_20000005_10000005_00000005 (a1),"},
		{R(28, 4, 5, 2, 18, 8), "PEXTLW \t30000002_20000002_10000002_00000002 (v0),10000004_00000004 (a0),"
								"10000005_00000005 (a1),"},
		{R(28, 4, 5, 2, 22, 40), "PEXTUH \t30000002_20000002_10000002_00000002 (v0),30000004_20000004 (a0),"
								 "30000005_20000005 (a1),"},
		{R(17, 0, 8, 3, 0, 0), "MFC1   \t10000008_00000008 (t0),3.500000 (FPR3),"},
		{R(17, 4, 8, 3, 0, 0), "MTC1   \t3.500000 (FPR3),10000008_00000008 (t0),"},
		{R(17, 2, 8, 31, 0, 0), "CFC1   \t10000008_00000008 (t0),f000001f (FStatus),"},
		{R(17, 2, 8, 5, 0, 0), "CFC1   \t10000008_00000008 (t0),f0000005 (*RES*),"},
		{R(17, 6, 8, 0, 0, 0), "CTC1   \tf0000000 (FRevID),10000008_00000008 (t0),"},
		{I(49, 4, 3, 8), "LWC1   \t3.500000 (FPR3),0008 (00000004 (a0)),"},
		{R(17, 16, 3, 2, 1, 0), "ADDs   \t1.500000 (FPR1),2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 4), "SQRTs  \t1.500000 (FPR1),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 7), "NEGs   \t1.500000 (FPR1),2.500000 (FPR2),"},
		{R(17, 16, 3, 2, 1, 40), "MAXs   \t1.500000 (FPR1),2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 41), "MINs   \t1.500000 (FPR1),2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 54), "CLEs   \t2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 26), "MULAs  \t-2.250000 (ACC),2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 29), "MSUBs  \t1.500000 (FPR1),-2.250000 (ACC),2.500000 (FPR2),3.500000 (FPR3),"},
		{R(17, 16, 3, 2, 1, 36), "CVTWs  \t1.500000 (FPR1),2.500000 (FPR2),"},
		{R(17, 20, 3, 2, 1, 32), "CVTSw  \t1.500000 (FPR1),2.500000 (FPR2),"},
		{R(18, 2, 8, 17, 0, 0), "CFC2   \t00000008 (t0),00000111 (MAC),"},
		{R(18, 6, 8, 3, 0, 0), "CTC2   \t00000103 (VI03),00000008 (t0),"},
		{I(62, 4, 2, 0x20), "SQC2   \t" VF02 "0020 (00000004 (a0)),"},
		{V1(2, 3, 2, 1), "VADDz  \t" VF01 VF02 VF03},
		{V1(7, 3, 2, 1), "VSUBw  \t" VF01 VF02 VF03},
		{V1(34, 3, 2, 1), "VADDi  \t" VF01 VF02 "1.500000 (I),"},
		{V1(32, 3, 2, 1), "VADDq  \t" VF01 VF02 "0.125000 (Q),"},
		{V1(9, 3, 2, 1), "VMADDy \t" VF01 VACC VF02 "y=3.250000 (VF03),"},
		{V2(11, 3, 2), "VMADDAw\t" VACC VF02 "w=3.750000 (VF03),"},
		{V2(24, 3, 2), "VMULAx \t" VACC VF02 "x=3.000000 (VF03),"},
		{V2(48, 3, 2), "VMOVE  \t" VF03 VF02},
		{V2(57, 3, 0, 0x8), "VSQRT  \tQ z=3.500000 (VF03),"},
		{V2(57, 3, 0, 0x7), "VSQRT  \tQ y=3.250000 (VF03),"}, // fsf plays no part
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Body(c.word), c.body) << std::hex << c.word;
}

// These instructions print their name alone, even when related ones print operands: VMULAx lists
// its registers and VMULAy does not, BC0TL shows a target and BC1FL does not. Names are padded to
// seven characters before the tab, and a longer one such as VCALLMSR is not cut.
TEST_F(R5900DebugDisasmTest, MembersWithoutAnnotations)
{
	const Golden cases[] = {
		{I(51, 4, 0, 0x40), "PREF   \t"},      {R(0, 0, 0, 0, 0, 13), "BREAK  \t"},
		{R(0, 0, 0, 0, 16, 15), "SYNC   \t"},  {R(28, 4, 5, 2, 0, 24), "MULT1  \t"},
		{R(28, 4, 5, 2, 0, 25), "MULTU1 \t"},  {R(28, 4, 5, 2, 0, 8), "PADDW  \t"},
		{R(28, 4, 5, 2, 2, 9), "PSLLVW \t"},   {R(16, 16, 0, 0, 0, 2), "TLBWI  \t"},
		{R(16, 16, 0, 0, 0, 56), "EI     \t"}, {I(17, 8, 2, 0x10), "BC1FL  \t"},
		{I(18, 8, 1, 0x10), "BC2T   \t"},      {R(18, 1, 8, 2, 0, 0), "QMFC2  \t"},
		{V1(24, 3, 2, 1), "VMULx  \t"},        {V1(57, 0, 0, 0), "VCALLMSR\t"},
		{V2(25, 3, 2), "VMULAy \t"},           {V2(67, 3, 2), "VRXOR  \t"},
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Body(c.word), c.body) << std::hex << c.word;
}

TEST_F(R5900DebugDisasmTest, NopAndWholeLine)
{
	EXPECT_EQ(Line(0), "(00000000) NOP    \t");

	// Small values replace the patterns so the line is easy to read. Word 1 of v0 is cleared as
	// well, because the destination prints as 64 bits.
	cpuRegs.gpr[4].UL[0] = 1;
	cpuRegs.gpr[5].UL[0] = 2;
	cpuRegs.gpr[2].UL[0] = 3;
	cpuRegs.gpr[2].UL[1] = 0;
	// The 3 in v0 is the value stored above, not a sum the call worked out.
	EXPECT_EQ(Line(0x00851021), "(00851021) ADDU   \t00000000_00000003 (v0),00000001 (a0),00000002 (a1),");

	// Each member replaces what the text held.
	std::string text = "left over";
	R5900DebugDisasm(text, 0x00851021);
	R5900DebugDisasm(text, 0);
	EXPECT_EQ(text, "(00000000) NOP    \t");
}

// The bad line means that this decoder has no entry for the word, not that the instruction is
// invalid: MMI funct 4 is PLZCW and still lands here. A coprocessor branch is matched on the whole
// rt field, so 4 or 5 is refused rather than cut to its low two bits.
TEST_F(R5900DebugDisasmTest, UnrecognisedWords)
{
	const u32 words[] = {
		19u << 26, // no primary instruction
		R(28, 4, 5, 2, 0, 0),
		R(28, 4, 5, 2, 0, 1), // MADD, MADDU: the interpreter runs these
		R(28, 4, 0, 2, 0, 4),
		R(28, 0, 0, 2, 0, 16),
		R(28, 4, 0, 0, 0, 17),
		R(28, 0, 0, 2, 0, 18),
		R(28, 4, 0, 0, 0, 19),
		R(28, 4, 5, 0, 0, 26),
		R(28, 4, 5, 0, 0, 27),
		R(28, 4, 5, 2, 0, 32),
		R(28, 4, 5, 2, 0, 33),
		R(28, 0, 0, 2, 0, 48),
		R(28, 4, 0, 0, 0, 49),
		R(28, 0, 5, 2, 3, 52),
		R(28, 0, 5, 2, 3, 54),
		R(28, 0, 5, 2, 3, 55),
		R(28, 0, 5, 2, 3, 60),
		R(28, 0, 5, 2, 3, 62),
		R(28, 0, 5, 2, 3, 63),
		R(28, 4, 5, 2, 11, 8), // an MMI0 gap
		I(16, 8, 4, 0x10),     // COP0 branch with rt 4
		I(17, 8, 4, 0x10),     // COP1 branch with rt 4
		I(18, 8, 5, 0x10),     // COP2 branch with rt 5
		V1(51, 1, 2, 3),
		V2(43, 1, 2),
		V2(68, 1, 2),
		V2(127, 1, 2),
	};
	for (u32 w : words)
		EXPECT_EQ(Body(w), "*** Bad OP ***\t") << std::hex << w;
	EXPECT_EQ(Line(19u << 26), "(4c000000) *** Bad OP ***\t");
}

// Targets use the pc that SetUp stored. For offset 0xFFFE that is 0x0010000C - 8 = 0x00100004. JAL
// and JALR print ra as it stands, 0000001f from the pattern, not the return address the jump would
// store.
TEST_F(R5900DebugDisasmTest, BranchAndJumpTargetsFollowThePc)
{
	const Golden cases[] = {
		{I(4, 4, 5, 0xFFFE), "BEQ    \t10000004_00000004 (a0),10000005_00000005 (a1),00100004,"},
		{I(1, 4, 19, 0x0001), "BGEZALL\t10000004_00000004 (a0),00100010,"},
		{I(7, 4, 0, 0x8000), "BGTZ   \t10000004_00000004 (a0),000e000c,"},
		{I(16, 8, 3, 0x0010), "BC0TL  \t0010004c,"},
		{(2u << 26) | 0x40000, "J      \t00100000,"},
		{(3u << 26) | 0x40000, "JAL    \t00100000,0000001f (ra),"},
		{R(0, 4, 0, 0, 0, 8), "JR     \t00000004 (a0),"},
		{R(0, 4, 0, 31, 0, 9), "JALR   \t00000004 (a0),0000001f (ra),"},
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Body(c.word), c.body) << std::hex << c.word;

	// The top four bits of a jump target come from the pc; a branch wraps at the top of memory.
	cpuRegs.pc = 0xBFC00100;
	EXPECT_EQ(Body((2u << 26) | 0x40000), "J      \tb0100000,");
	cpuRegs.pc = 0xFFFFFFF8;
	// 0xFFFFFFF8 + 4 + 4 passes the top of the 32-bit range and gives 0.
	EXPECT_EQ(Body(I(4, 0, 0, 0x0001)), "BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),00000000,");
}

TEST_F(R5900DebugDisasmTest, SymbolNamesFollowJumps)
{
	// Static, so the global pointer stays valid until TearDown clears it. The address 4 is chosen
	// to match the low word of a0, which lets the register jumps find a name.
	static const DisasmSymbol symbols[] = {
		{0x00100000, "main"},
		{0x00000004, "callee"},
		{0x00100000, "alias"},
	};
	EXPECT_EQ(disasmFindSymbol(0x00100000), nullptr); // the empty list

	disasmSymbolTable = symbols;
	// The count decides how many records are looked at. Zero or a negative count finds nothing,
	// even with a table in place.
	disasmSymbolCount = 0;
	EXPECT_EQ(disasmFindSymbol(0x00100000), nullptr);
	disasmSymbolCount = -1;
	EXPECT_EQ(disasmFindSymbol(0x00100000), nullptr);

	disasmSymbolCount = 3;
	EXPECT_STREQ(disasmFindSymbol(0x00100000), "main"); // the first of two records
	EXPECT_STREQ(disasmFindSymbol(0x00000004), "callee");
	EXPECT_EQ(disasmFindSymbol(0x00000008), nullptr);

	// The name follows the last comma without a space.
	EXPECT_EQ(Body((2u << 26) | 0x40000), "J      \t00100000,main");
	EXPECT_EQ(Body((3u << 26) | 0x40000), "JAL    \t00100000,0000001f (ra),main");
	// For a register jump the lookup uses the register's current low word: a0 holds 4, the address
	// of callee. The 5 in a1 below matches no record, so nothing is added.
	EXPECT_EQ(Body(R(0, 4, 0, 0, 0, 8)), "JR     \t00000004 (a0),callee");
	EXPECT_EQ(Body(R(0, 4, 0, 31, 0, 9)), "JALR   \t00000004 (a0),0000001f (ra),callee");
	EXPECT_EQ(Body(R(0, 5, 0, 0, 0, 8)), "JR     \t00000005 (a1),");
	// Branches never name their target.
	EXPECT_EQ(Body(I(4, 0, 0, 0xFFFD)), "BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),00100000,");

	disasmSymbolCount = 1; // only the first record counts
	EXPECT_EQ(Body(R(0, 4, 0, 0, 0, 8)), "JR     \t00000004 (a0),");

	std::string text = "x";
	disasmAppendSymbol(text, 0x00100000);
	// An unknown address appends nothing at all, not even the number.
	disasmAppendSymbol(text, 0x12345678);
	EXPECT_EQ(text, "xmain");
}
} // namespace
