/*
 * Builds R5900 instruction words from their bit fields and compares the assembly text made for
 * them with fixed strings. Most tests pass a word and its address through Text to
 * R5900AsmDisassemble. The others set cpuRegs.code and asmDisasmPc, then call the member of the
 * record that r5900FindRecord picks, or the small append helpers. Those globals and the symbol
 * list are shared state, so the fixture saves or clears them around the tests. The strings are
 * exact: tabs, padding and comma spacing count.
 */
#include "debug/R5900AsmDisasm.h"
#include "debug/R5900DebugDisasm.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// The fields are not masked, so a value too wide for its field would spill into the next one. R(0,
// 4, 5, 2, 0, 33) gives 0x00851021, addu v0, a0, a1.
constexpr u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
	return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate goes in as raw 16 bits: a negative one is passed as 0xFFF0, not as -16, whose high
// bits would overwrite op, rs and rt. I(9, 29, 29, 0xFFF0) gives 0x27BDFFF0.
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
	return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
// COP2 macro words: special1 by funct, special2 by its index (sa * 4 + bits 0-1).
constexpr u32 V1(u32 funct, u32 dest, u32 ft, u32 fs, u32 fd)
{
	return (18u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// The index is split over two fields: 57 puts 14 in the sa field and 1 in the low bits of funct,
// making funct 0x3D. Functs 0x3C to 0x3F therefore lead to this second table, and V1 is used here
// with lower functs.
constexpr u32 V2(u32 index, u32 dest, u32 ft, u32 fs)
{
	return (18u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | ((index >> 2) << 6) | 0x3C | (index & 3);
}

// Keeps the tests independent of each other, since the record members and helpers take their input
// from globals.
class R5900AsmDisasmTest : public testing::Test
{
protected:
	EeRegisters m_saved;
	u32 m_savedPc = 0;

	void SetUp() override
	{
		m_saved = cpuRegs;
		m_savedPc = asmDisasmPc;
		// With no symbols a target is printed as a bare address. A test that wants names installs
		// its own list, and TearDown removes it again.
		disasmSymbolTable = nullptr;
		disasmSymbolCount = 0;
	}
	void TearDown() override
	{
		cpuRegs = m_saved;
		asmDisasmPc = m_savedPc;
		disasmSymbolTable = nullptr;
		disasmSymbolCount = 0;
	}

	// The default address matters to branches: with offset 1 the target is 0x00100000 + 4 + 4 =
	// 0x00100008.
	static std::string Text(u32 code, u32 pc = 0x00100000)
	{
		std::string out;
		R5900AsmDisassemble(out, code, pc);
		return out;
	}
};

struct Golden
{
	u32 word;
	const char* text;
};

TEST_F(R5900AsmDisasmTest, OneMemberOfEveryRow)
{
	// Immediates appear as four raw hex digits with no sign, so 0xFFF0 stays 0xFFF0. Shift amounts
	// appear as the raw field: dsra32 with 31 prints 0x1F, not the effective 63. The variable
	// shifts print rt before rs, and cache, break, syscall and pref show dashes whatever their
	// fields hold.
	const Golden cases[] = {
		{R(0, 4, 5, 2, 0, 24), "mult\tv0, a0, a1"},
		{R(0, 4, 5, 2, 0, 33), "addu\tv0, a0, a1"},
		{R(28, 4, 5, 2, 0, 32), "madd1\tv0, a0, a1"},
		{R(28, 4, 5, 2, 21, 8), "psubsh\tv0, a0, a1"},
		{R(0, 4, 5, 2, 0, 7), "srav\tv0, a1, a0"},
		{R(28, 4, 5, 2, 3, 41), "psravw\tv0, a1, a0"},
		{R(0, 0, 5, 2, 31, 63), "dsra32\tv0, a1, 0x1F"},
		{R(28, 0, 5, 2, 15, 52), "psllh   \tv0, a1, 0x0F"},
		{R(28, 0, 5, 2, 1, 63), "psraw   \tv0, a1, 0x01"},
		{I(9, 29, 29, 0xFFF0), "addiu\tsp, sp, 0xFFF0"},
		{I(9, 4, 8, 0x8000), "addiu\tt0, a0, 0x8000"},
		{I(14, 4, 8, 0x00FF), "xori\tt0, a0, 0x00FF"},
		{I(15, 0, 31, 0x1234), "lui\tra, 0x1234"},
		{I(35, 29, 31, 0xFFFF), "lw\tra, 0xFFFF(sp)"},
		{I(31, 30, 16, 0x0010), "sq\ts0, 0x0010(fp)"},
		{I(57, 4, 3, 0x0008), "swc1\tf03, 0x0008(a0)"},
		{I(54, 4, 31, 0x0020), "lqc2\tvf31, 0x0020(a0)"},
		{R(0, 4, 5, 0, 0, 52), "teq\ta0, a1"},
		{R(0, 4, 5, 0, 0, 26), "div\ta0, a1"},
		{R(28, 4, 5, 0, 29, 9), "pdivbw\ta0, a1"},
		{I(1, 4, 12, 0xFFFF), "teqi\ta0, 0xFFFF"},
		{I(1, 4, 9, 0x0007), "tgeiu\ta0, 0x0007"},
		{I(1, 4, 24, 0x0003), "mtsab\ta0, 0x0003"},
		{R(0, 31, 0, 0, 0, 8), "jr\tra"},
		{R(28, 4, 0, 0, 0, 17), "mthi1\ta0"},
		{R(28, 0, 0, 2, 9, 9), "pmflo\tv0"},
		{R(0, 0, 0, 2, 0, 40), "mfsa\tv0"},
		{R(28, 0, 5, 2, 27, 9), "prevh\tv0, a1"},
		{R(28, 0, 5, 2, 5, 40), "pabsh\tv0, a1"},
		{R(28, 4, 0, 2, 0, 4), "plzcw\tv0, a0"},
		{R(16, 0, 8, 7, 0, 0), "mfc0\tt0, C0r7"},
		{R(16, 4, 8, 24, 0, 0), "mtc0\tt0, Debug"},
		{R(16, 4, 8, 25, 0, 0), "mtc0\tt0, Perf"},
		{R(16, 0, 8, 30, 0, 0), "mfc0\tt0, ErrorPC"},
		{R(17, 0, 8, 31, 0, 0), "mfc1\tt0, f31"},
		{R(17, 6, 8, 31, 0, 0), "ctc1\tt0, fcr31"},
		{R(17, 16, 3, 2, 1, 0), "add.s\tf01, f02, f03"},
		{R(17, 16, 3, 2, 1, 22), "rsqrt.s\tf01, f02, f03"},
		{R(17, 16, 3, 2, 1, 29), "msub.s\tf01, f02, f03"},
		{R(17, 16, 0, 2, 1, 6), "mov.s\tf01, f02"},
		{R(17, 16, 0, 2, 1, 36), "cvt.w.s\tf01, f02"},
		{R(17, 20, 0, 2, 1, 32), "cvt.s.w\tf01, f02"},
		{R(17, 16, 3, 2, 1, 4), "sqrt.s\tf01, f03"},
		{R(17, 16, 3, 2, 0, 30), "madda.s\tf02, f03"},
		{R(17, 16, 3, 2, 0, 48), "c.f.s\tf02, f03"},
		{R(17, 16, 3, 2, 0, 52), "c.lt.s\tf02, f03"},
		{R(17, 16, 3, 2, 1, 40), "max.s\tf01, f02, f03"},
		{R(16, 16, 0, 0, 0, 24), "eret"},
		{R(16, 16, 0, 0, 0, 57), "di"},
		{R(16, 16, 0, 0, 0, 6), "tlbwr"},
		{R(0, 0, 0, 0, 0, 15), "SYNC"},
		{R(0, 0, 0, 0, 16, 15), "SYNC"},
		{I(47, 4, 7, 0x0040), "cache   ---"},
		{R(0, 1, 2, 3, 4, 13), "break   ---"},
		{R(0, 1, 2, 3, 4, 12), "syscall ---"},
		{I(51, 4, 7, 0x0040), "pref ---"},
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

// Covers words whose text depends on more than the opcode, and the fallback texts. Each
// coprocessor and MMI has a fallback of its own, while unknown primary, SPECIAL and REGIMM words
// share the question marks.
TEST_F(R5900AsmDisasmTest, SpecialForms)
{
	// The word 0 alone is nop: the same zero registers with shift amount 1 print as sll. jalr
	// leaves out rd when it is 31, the usual link register, and names it otherwise, as with 30
	// (fp).
	const Golden cases[] = {
		{0, "nop"},
		{R(0, 0, 0, 0, 1, 0), "sll\tzero, zero, 0x01"},
		{R(0, 0, 5, 2, 3, 0), "sll\tv0, a1, 0x03"},
		{R(0, 4, 0, 31, 0, 9), "jalr\ta0"},
		{R(0, 4, 0, 30, 0, 9), "jalr\tfp, a0"},
		{R(28, 0, 0, 2, 0, 48), "pmfhl.lw \tv0"},
		{R(28, 0, 0, 2, 2, 48), "pmfhl.slw \tv0"},
		{R(28, 0, 0, 2, 4, 48), "pmfhl.sh \tv0"},
		{R(28, 4, 0, 0, 0, 49), "pmthl.lw \ta0"},
		{19u << 26, "?????"},
		{R(0, 4, 5, 2, 0, 1), "?????"},
		{I(1, 4, 5, 0), "?????"},
		{R(28, 4, 5, 2, 11, 8), "MMI ??"},
		{R(28, 4, 5, 2, 0, 2), "MMI ??"},
		{R(16, 16, 0, 0, 0, 3), "COP0 ??"},
		{R(16, 1, 0, 0, 0, 0), "COP0 ??"},
		{R(17, 16, 3, 2, 1, 8), "FPU ??"},
		{R(17, 17, 0, 0, 0, 0), "FPU ??"},
		{R(17, 8, 4, 0, 0, 0), "FPU ??"},
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

// The formats 5 to 31 of PMFHL and PMTHL have no suffix: a fixed text stands for them.
TEST_F(R5900AsmDisasmTest, ReservedHiLoFormats)
{
	// The format is the five-bit sa field, so this loop together with the valid formats 0 to 4
	// covers its whole range.
	for (u32 sa = 5; sa < 32; ++sa)
	{
		EXPECT_EQ(Text(R(28, 0, 0, 2, sa, 48)), "pmfhl ??") << sa;
		EXPECT_EQ(Text(R(28, 4, 0, 0, sa, 49)), "pmthl ??") << sa;
	}
}

// The variable-shift multimedia instructions name the shifted register (rt) before the shift
// amount (rs); PMADDUW multiplies rs by rt like its neighbours.
TEST_F(R5900AsmDisasmTest, OperandOrderFollowsTheRoles)
{
	// With rs 4 (a0) and rt 5 (a1), the order of the two names shows which field was printed
	// first.
	EXPECT_EQ(Text(R(28, 4, 5, 2, 2, 9)), "psllvw\tv0, a1, a0");
	EXPECT_EQ(Text(R(28, 4, 5, 2, 3, 9)), "psrlvw\tv0, a1, a0");
	EXPECT_EQ(Text(R(28, 4, 5, 2, 0, 41)), "pmadduw\tv0, a0, a1");
	EXPECT_EQ(Text(R(28, 4, 5, 2, 0, 9)), "pmaddw\tv0, a0, a1");
}

// A branch target is pc + 4 plus the signed offset times 4. For 0x8000 that is 0x00100004 -
// 0x20000 = 0x000E0004, and at 0xFFFFFFF8 an offset of 1 wraps to 0. A jump takes its top four
// bits from the pc: index 0x40000 is 0x00100000, and at 0xBFC00100 it becomes 0xB0100000.
TEST_F(R5900AsmDisasmTest, BranchAndJumpTargets)
{
	const struct
	{
		u32 word;
		u32 pc;
		const char* text;
	} cases[] = {
		{I(4, 4, 5, 0xFFFF), 0x00100000, "beq\ta0, a1, 0x00100000"},
		{I(4, 4, 5, 0x0001), 0x00100000, "beq\ta0, a1, 0x00100008"},
		{I(4, 4, 5, 0x8000), 0x00100000, "beq\ta0, a1, 0x000E0004"},
		{I(5, 4, 5, 0x0001), 0xFFFFFFF8, "bne\ta0, a1, 0x00000000"},
		{I(1, 4, 19, 0x0010), 0x00200000, "bgezall\ta0, 0x00200044"},
		{I(7, 4, 0, 0x0000), 0x00200000, "bgtz\ta0, 0x00200004"},
		{I(16, 8, 3, 0x0010), 0x00200000, "bc0tl\t0x00200044"},
		{I(17, 8, 1, 0xFFFE), 0x00200000, "bc1t\t0x001FFFFC"},
		{(2u << 26) | 0x40000, 0xBFC00100, "j\t0xB0100000"},
		{(3u << 26) | 0x3FFFFFF, 0x00100000, "jal\t0x0FFFFFFC"},
		{(2u << 26) | 0x00004, 0xF0000000, "j\t0xF0000010"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Text(c.word, c.pc), c.text) << std::hex << c.word;
}

TEST_F(R5900AsmDisasmTest, TargetsNameTheirSymbol)
{
	// Static, because the global keeps pointing at the array after the body returns, until
	// TearDown clears it. The list is neither sorted nor free of duplicates: 0x00100008 appears
	// twice, and the first record, loop, is the one printed.
	static const DisasmSymbol symbols[] = {{0x00100008, "loop"}, {0x00100000, "main"}, {0x00100008, "again"}};
	disasmSymbolTable = symbols;
	disasmSymbolCount = 3;
	EXPECT_EQ(Text(I(4, 4, 5, 0x0001)), "beq\ta0, a1, loop 0x00100008");
	EXPECT_EQ(Text((3u << 26) | 0x40000), "jal\tmain 0x00100000");
	EXPECT_EQ(Text(I(18, 8, 0, 0x0001)), "bc2f\tloop 0x00100008");
	// Offset 2 leads to 0x0010000C, which has no symbol, so the address stands alone.
	EXPECT_EQ(Text(I(4, 4, 5, 0x0002)), "beq\ta0, a1, 0x0010000C");

	std::string out;
	// No separator is added, so two calls run together; a caller puts in its own.
	asmAppendTarget(out, 0x00100000);
	asmAppendTarget(out, 0x12345678);
	EXPECT_EQ(out, "main 0x001000000x12345678");
}

// The record members read the word from cpuRegs.code and the address from asmDisasmPc, and append.
TEST_F(R5900AsmDisasmTest, RecordMembersReadTheGlobalsAndAppend)
{
	cpuRegs.code = I(4, 4, 5, 0x0001);
	asmDisasmPc = 0x00300000;
	std::string out = "> ";
	// The lookup takes no argument: it picks the record from cpuRegs.code, so the word must be
	// stored before this call. The member then appends after the text already there.
	r5900FindRecord().disassemblerFn(out);
	EXPECT_EQ(out, "> beq\ta0, a1, 0x00300008");

	out.clear();
	asmAppendBranchTarget(out);
	out += ' ';
	// The branch helper above still needed the beq word, so the jump word is stored only now.
	// Index 0x10 times 4 gives 0x40, with top bits 0 from the pc.
	cpuRegs.code = (2u << 26) | 0x10;
	asmAppendJumpTarget(out);
	EXPECT_EQ(out, "0x00300008 0x00000040");

	// The argument form leaves both globals alone.
	cpuRegs.code = 0x12345678;
	// Both the word and the address differ from the globals, so a call that stored either of them
	// would be caught below.
	std::string text = Text(R(0, 4, 5, 2, 0, 33), 0x1000);
	EXPECT_EQ(text, "addu\tv0, a0, a1");
	EXPECT_EQ(cpuRegs.code, 0x12345678u);
	EXPECT_EQ(asmDisasmPc, 0x00300000u);
}

// Both ways of reaching a leaf give the same text: the argument form decodes by itself.
TEST_F(R5900AsmDisasmTest, ArgumentFormMatchesTheRecordMembers)
{
	// The fixed seed repeats the same words on every run, so a failure can be reproduced.
	std::mt19937 random(52);
	const u32 primaries[] = {0, 1, 16, 17, 18, 28};
	for (int i = 0; i < 20000; ++i)
	{
		u32 word = random();
		if (i % 2)
			word = (word & 0x03FFFFFF) | (primaries[i % std::size(primaries)] << 26);
		cpuRegs.code = word;
		asmDisasmPc = 0x00400000;
		// A new string for each word, because the members append rather than replace.
		std::string viaRecord;
		r5900FindRecord().disassemblerFn(viaRecord);
		// ASSERT ends the test at the first mismatch instead of reporting up to 20000 of them.
		ASSERT_EQ(Text(word, 0x00400000), viaRecord) << std::hex << word;
	}
}

TEST_F(R5900AsmDisasmTest, Cop2Rows)
{
	// In dest, bit 3 is x and bit 0 is w, so 0x9 prints xw. A broadcast letter comes from the low
	// two bits of the opcode: funct 13 has 1 there, hence vmsuby and vf03y. The raw word
	// 0x4a20243e splits into dest 1, fs 4 and index 16 * 4 + 2 = 66, which is vrinit with vf04y.
	// Spacing differs between rows, as in "ACC,vf02" and "ACC vf02".
	const Golden cases[] = {
		{V1(0, 0xF, 3, 2, 1), "vaddx.xyzw vf01, vf02, vf03x"},
		{V1(13, 0x8, 3, 2, 1), "vmsuby.x vf01, vf02, vf03y"},
		{V1(22, 0x1, 3, 2, 1), "vminiz.w vf01, vf02, vf03z"},
		{V1(27, 0xF, 3, 2, 1), "vmulw.xyzw vf01,vf02,vf03w"},
		{V1(28, 0xE, 3, 2, 1), "vmulq.xyz vf01,vf02,Q"},
		{V1(37, 0xE, 3, 2, 1), "vmsubq.xyz vf01,vf02,Q"},
		{V1(29, 0xE, 3, 2, 1), "vmaxi.xyz vf01,vf02,I"},
		{V1(31, 0xE, 3, 2, 1), "vminii.xyz vf01,vf02,I"},
		{V1(40, 0xF, 3, 2, 1), "vadd.xyzw vf01, vf02, vf03"},
		{V1(40, 0x0, 3, 2, 1), "vadd. vf01, vf02, vf03"},
		{V1(42, 0x9, 3, 2, 1), "vmul.xw vf01, vf02, vf03"},
		{V1(47, 0x4, 3, 2, 1), "vmini.y vf01, vf02, vf03"},
		{V1(46, 0xE, 3, 2, 1), "vopmsub.xyz vf01, vf02, vf03"},
		{V1(48, 0, 3, 2, 1), "viadd vi01, vi02, vi03"},
		{V1(53, 0, 3, 2, 1), "vior vi01, vi02, vi03"},
		{V1(50, 0, 3, 2, 31), "viaddi vi03, vi02, -0x1"}, // the immediate is signed
		{V1(50, 0, 3, 2, 16), "viaddi vi03, vi02, -0x10"},
		{V1(50, 0, 3, 2, 15), "viaddi vi03, vi02, 0xf"},
		{V1(50, 0, 3, 2, 0), "viaddi vi03, vi02, 0x0"},
		{V1(56, 0, 3, 2, 1), "vcallms"},
		{V1(57, 0xF, 31, 31, 31), "vcallmsr"},
		{V2(0, 0xF, 3, 2), "vaddax.xyzw ACC,vf02,vf03x"},
		{V2(15, 0xF, 3, 2), "vmsubaw.xyzw ACC,vf02,vf03w"},
		{V2(25, 0x3, 3, 2), "vmulay.zw ACC,vf02,vf03y"},
		{V2(40, 0xF, 3, 2), "vadda.xyzw ACC vf02, vf03"},
		{V2(45, 0xF, 3, 2), "vmsuba.xyzw ACC vf02, vf03"},
		{V2(28, 0xF, 3, 2), "vmulaq.xyzw ACC vf02, Q"},
		{V2(37, 0xF, 3, 2), "vmsubaq.xyzw ACC vf02, Q"},
		{V2(30, 0xF, 3, 2), "vmulai.xyzw ACC vf02, I"},
		{V2(35, 0xF, 3, 2), "vmaddai.xyzw ACC vf02, I"},
		{V2(34, 0xF, 3, 2), "vaddai.xyzw ACC vf02, I"},
		{V2(16, 0xF, 3, 2), "vitof0.xyzw vf03, vf02"},
		{V2(23, 0xF, 3, 2), "vftoi15.xyzw vf03, vf02"},
		{V2(29, 0xF, 3, 2), "vabs.xyzw vf03, vf02"},
		{V2(48, 0xF, 3, 2), "vmove.xyzw, vf03, vf02"},
		{V2(49, 0x8, 3, 2), "vmr32.x, vf03, vf02"},
		{V2(31, 0xE, 3, 2), "vclip vf02xyz, vf03w"},
		{V2(46, 0xE, 3, 2), "vopmula.xyz vf02xyz, vf03xyz"},
		{V2(47, 0, 0, 0), "vnop"},
		{V2(59, 0, 0, 0), "vwaitq"},
		{V2(52, 0xF, 3, 2), "vlqi vf03xyzw, (vi02++)"},
		{V2(53, 0xF, 3, 2), "vsqi vf02xyzw, (vi03++)"},
		{V2(54, 0x8, 3, 2), "vlqd vf03x, (--vi02)"},
		{V2(55, 0x8, 3, 2), "vsqd vf02x, (--vi03)"},
		{V2(56, 0x6, 3, 2), "vdiv Q, vf02z, vf03y"}, // fsf from bits 21-22, ftf from 23-24
		{V2(58, 0x9, 3, 2), "vrsqrt Q, vf02y, vf03z"},
		{V2(57, 0xD, 3, 2), "vsqrt Q, vf03w"}, // only ftf
		{V2(60, 0x2, 3, 2), "vmtir vi03, vf02z"},
		{V2(61, 0xF, 3, 2), "vmfir vf03xyzw, vi02"},
		{V2(62, 0x8, 3, 2), "vilwr vi03, (vi02)x"},
		{V2(63, 0x1, 3, 2), "viswr vi03, (vi02)w"},
		{V2(64, 0xF, 3, 2), "vrnext vf03xyzw, R"},
		{V2(65, 0x8, 3, 2), "vrget vf03x, R"},
		{V2(66, 0x1, 3, 2), "vrinit R, vf02y"}, // one component, from fsf (bits 21-22)
		{V2(66, 0xC, 3, 2), "vrinit R, vf02x"}, // bits 23-24 are not read
		{0x4a20243e, "vrinit R, vf04y"},
		{V2(67, 0x2, 3, 2), "vrxor R, vf02z"},
		{V2(67, 0xB, 3, 2), "vrxor R, vf02w"},
		{R(18, 1, 8, 2, 0, 0), "qmfc2.ni\tt0, vf02"}, // bit 0: the interlock
		{R(18, 1, 8, 2, 0, 1), "qmfc2.i\tt0, vf02"},
		{R(18, 5, 8, 31, 0, 0), "qmtc2.ni\tt0, vf31"},
		{R(18, 5, 8, 31, 0, 1), "qmtc2.i\tt0, vf31"},
		{R(18, 2, 8, 29, 0, 0), "cfc2.ni\tt0, VPU-STAT"},
		{R(18, 2, 8, 29, 0, 1), "cfc2.i\tt0, VPU-STAT"},
		{R(18, 6, 8, 17, 0, 0), "ctc2.ni\tt0, MACflag"},
		{R(18, 6, 8, 17, 0, 1), "ctc2.i\tt0, MACflag"},
		{I(18, 8, 0, 0x0001), "bc2f\t0x00100008"},
		{I(18, 8, 3, 0x0001), "bc2tl\t0x00100008"},
		{I(18, 8, 5, 0x0001), "bc2t\t0x00100008"}, // rt above 3: its low two bits
	};
	for (const Golden& c : cases)
		EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

TEST_F(R5900AsmDisasmTest, Cop2Gaps)
{
	// These are the rs values below 16 that are left after the moves (1, 2, 5, 6) and the branches
	// (8). From 16 up, bit 25 is set and the word is a macro instruction.
	for (u32 rs : {0u, 3u, 4u, 7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u})
		EXPECT_EQ(Text(R(18, rs, 8, 2, 0, 0)), "COP2 ??") << rs;
	for (u32 funct : {51u, 54u, 55u, 58u, 59u})
		EXPECT_EQ(Text(V1(funct, 0xF, 3, 2, 1)), "COP2 ??") << funct;
	// 127 is the largest index the fields can hold: sa 31 times 4, plus 3.
	for (u32 index = 68; index < 128; ++index)
		EXPECT_EQ(Text(V2(index, 0xF, 3, 2)), "COP2 ??") << index;
	for (u32 index : {43u, 50u, 51u})
		EXPECT_EQ(Text(V2(index, 0xF, 3, 2)), "COP2 ??") << index;
}

TEST_F(R5900AsmDisasmTest, Cop2FieldHelpersReadTheCurrentWord)
{
	// One four-bit field is read in three ways: as a mask, as fsf in its low two bits and as ftf
	// in its high two. 0x9 is binary 1001, so the mask is xw, fsf is 1 (y) and ftf is 2 (z).
	const struct
	{
		u32 dest;
		const char* mask;
		char fsf, ftf;
	} cases[] = {
		{0x0, "", 'x', 'x'},   {0xF, "xyzw", 'w', 'w'}, {0x9, "xw", 'y', 'z'},
		{0x6, "yz", 'z', 'y'}, {0x4, "y", 'x', 'y'},
	};
	for (const auto& c : cases)
	{
		// The helpers take no argument and read the bits from here, whatever the instruction: a
		// vadd has no fsf or ftf, yet the letters still come back.
		cpuRegs.code = V1(40, c.dest, 3, 2, 1);
		EXPECT_STREQ(asmDestMask(), c.mask) << c.dest;
		EXPECT_EQ(asmFsfLetter(), c.fsf) << c.dest;
		EXPECT_EQ(asmFtfLetter(), c.ftf) << c.dest;
	}
}
} // namespace
