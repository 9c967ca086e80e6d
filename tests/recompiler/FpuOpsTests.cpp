// The FPU's branches on the condition bit, on both engines; the arithmetic's edges under each setting
// and both MXCSR words, the masked add and subtract against a reference of the rule, and the helpers
// without a free XMM register.

#include "KitTestSupport.h"

#include "Config.h"
#include "EE/PhysicalMemory.h"
#include "EE/R5900.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <emmintrin.h>

using DiffKit::Engine;

namespace
{
class FpuOpsTest : public KitTest::Fixture
{
};

// BC1F, BC1T, BC1FL, BC1TL over the slot and one instruction, with C set by CTC1: r2 = 1 when taken, 0x11
// when not, 0x10 when a likely branch is not taken.
TEST_F(FpuOpsTest, Bc1BranchesOnTheConditionBit)
{
	struct Bc1Case
	{
		const char* name;
		const char* op;
		bool c;
		u64 expected;
	};
	const Bc1Case cases[] = {
		{"BC1T with C clear runs its slot once", "bc1t", false, 0x11},
		{"BC1TL with C clear skips its slot", "bc1tl", false, 0x10},
		{"BC1F with C clear is taken", "bc1f", false, 1},
		{"BC1FL with C clear is taken", "bc1fl", false, 1},
		{"BC1T with C set is taken", "bc1t", true, 1},
		{"BC1TL with C set is taken", "bc1tl", true, 1},
		{"BC1F with C set is not taken", "bc1f", true, 0x11},
		{"BC1FL with C set skips its slot", "bc1fl", true, 0x10},
	};
	for (const Bc1Case& c : cases)
	{
		const std::string body = std::string("lui $3, ") + (c.c ? "0x80" : "0") +
								 "\n\tctc1 $3, $31\n\tori $2, $0, 0\n\t" + c.op +
								 " 1f\n\taddiu $2, $2, 1\n\taddiu $2, $2, 0x10\n1:\n";
		const std::vector<uint8_t> program = KitTest::Build(body);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
		const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << c.name;
		EXPECT_TRUE(recompiler.reachedSentinel) << c.name;
		EXPECT_EQ(recompiler.gpr[2].lo, c.expected) << c.name;
	}
}

// ---- arithmetic ---------------------------------------------------------------------------------------
constexpr u32 One = 0x3F800000, Two = 0x40000000, OneAndHalf = 0x3FC00000, Inf = 0x7F800000, NegInf = 0xFF800000,
			  Nan = 0x7FC00000, NegNan = 0xFFC00000, Quarter = 0x3E800000, Pi = 0x40490FDB, Max = 0x7F7FFFFF,
			  Min = 0xFF7FFFFF;

struct FpuSettings
{
	bool overflow = false, extraOverflow = false, mulHack = false, fullMode = false;
};
constexpr FpuSettings Plain{}, Overflow{true}, ExtraOverflow{true, true}, MulHack{false, false, true},
	FullMode{false, false, false, true};

// Both words the EE's MXCSR is run with: the standard one and the default (round toward zero, denormals as
// zero, flush to zero).
constexpr u32 MxcsrWords[] = {0x1F80, 0xFFC0};

// The register index that stands for ACC in a run's initial values.
constexpr int AccReg = 32;
// The host's MXCSR as the last run left it.
u32 mxcsrAfterRun = 0;

// The assembler puts SQRT.S's operand in the fs field, the EE reads it from ft: such lines become words.
std::string WithEeSqrt(std::string body)
{
	const std::string name = "sqrt.s $f";
	for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1))
	{
		if (at > 0 && body[at - 1] == 'r')
			continue; // rsqrt.s
		size_t end = at + name.size();
		const unsigned fd = static_cast<unsigned>(std::stoul(body.substr(end), &end));
		end += at + name.size();
		const size_t ftAt = body.find("$f", end) + 2;
		size_t ftLength = 0;
		const unsigned ft = static_cast<unsigned>(std::stoul(body.substr(ftAt), &ftLength));
		char word[32];
		std::snprintf(word, sizeof(word), ".word 0x%08X", 0x46000004u | ft << 16 | fd << 6);
		body.replace(at, ftAt + ftLength - at, word);
	}
	return body;
}

// The program on the recompiler, with FPRs (and ACC) set first, the settings and the host's MXCSR as
// given.
DiffKit::Snapshot RunRecompiler(const std::string& body, std::initializer_list<std::pair<int, u32>> fprs,
								const FpuSettings& settings, u32 mxcsr)
{
	EmuConfig.Cpu.Recompiler.fpuOverflow = settings.overflow;
	EmuConfig.Cpu.Recompiler.fpuExtraOverflow = settings.extraOverflow;
	EmuConfig.Cpu.Recompiler.fpuFullMode = settings.fullMode;
	EmuConfig.Gamefixes.FpuMulHack = settings.mulHack;
	{
		ConsoleCapture quiet;
		// Each body is assembled once: the tables run it under several words and settings.
		static std::map<std::string, std::vector<uint8_t>> programs;
		auto [program, added] = programs.try_emplace(body);
		if (added)
			program->second = KitTest::Build(WithEeSqrt(body));
		DiffKit::Load(Engine::Recompiler, program->second, DiffKit::Options{});
	}
	for (const auto& [reg, value] : fprs)
		(reg == AccReg ? fpuRegs.accumulator : fpuRegs.regs[reg]) = value;
	const u32 saved = _mm_getcsr();
	_mm_setcsr(mxcsr);
	eeMxcsr = mxcsr;
	const DiffKit::Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
	mxcsrAfterRun = _mm_getcsr();
	_mm_setcsr(saved);
	eeMxcsr = 0x1F80;
	return s;
}

std::string Hex32(u32 v)
{
	char s[12];
	std::snprintf(s, sizeof(s), "0x%08X", v);
	return s;
}

TEST_F(FpuOpsTest, ArithmeticEdgesFollowTheSettings)
{
	struct Case
	{
		const char* op; // $f1 = fs, $f2 = ft; the result in $f3 unless the op names another, or in ACC
		u32 fs, ft;
		FpuSettings settings;
		u32 expected;
	};
	const Case cases[] = {
		{"add.s $f3, $f1, $f2", Inf, One, Overflow, Max},
		{"add.s $f3, $f1, $f2", Inf, One, Plain, Inf},
		{"mul.s $f3, $f1, $f2", Nan, Two, Overflow, Max},
		// The aligner drops ft's low bits at an exponent difference of 24 (plain SUBSS gives 0x3F7FFFFE).
		{"sub.s $f3, $f1, $f2", One, 0x33C00000, Plain, 0x3F7FFFFF},
		{"sub.s $f1, $f1, $f2", One, 0x33C00000, Overflow, 0x3F7FFFFF},
		{"sub.s $f2, $f1, $f2", One, 0x33C00000, Plain, 0x3F7FFFFF},
		{"suba.s $f1, $f2", One, 0x33C00000, Plain, 0x3F7FFFFF},
		// At 25 or more ft counts as a zero.
		{"add.s $f3, $f1, $f2", One, 0x33000000, Plain, One},
		{"add.s $f2, $f1, $f2", One, OneAndHalf, Plain, 0x40200000},
		{"adda.s $f1, $f2", Inf, One, Overflow, Max},
		// Operands are clamped only with the extra setting: -inf + inf is a NaN (then +max) without it.
		{"add.s $f3, $f1, $f2", NegInf, Inf, Overflow, Max},
		{"add.s $f3, $f1, $f2", NegInf, Inf, ExtraOverflow, 0},
		// The multiply hack sees fs first, whichever register the destination is.
		{"mul.s $f3, $f1, $f2", Quarter, Pi, MulHack, 0x3F490FDA},
		{"mul.s $f1, $f1, $f2", Quarter, Pi, MulHack, 0x3F490FDA},
		{"mul.s $f2, $f1, $f2", Quarter, Pi, MulHack, 0x3F490FDA},
		{"mula.s $f1, $f2", Quarter, Pi, MulHack, 0x3F490FDA},
		{"mul.s $f3, $f1, $f2", Pi, Quarter, MulHack, 0x3F490FDB},
		{"mul.s $f2, $f1, $f2", Pi, Quarter, MulHack, 0x3F490FDB},
		{"mul.s $f3, $f1, $f2", Quarter, Pi, Plain, 0x3F490FDB},
		// MAX and MIN clamp both operands with fpuOverflow: never a NaN.
		{"max.s $f3, $f1, $f2", Nan, One, Overflow, Max},
		{"min.s $f3, $f1, $f2", NegNan, One, Overflow, Min},
		{"max.s $f3, $f1, $f2", One, Inf, Overflow, Max},
		{"min.s $f2, $f1, $f2", NegInf, One, Overflow, Min},
		{"max.s $f3, $f1, $f2", One, Two, Plain, Two},
		{"min.s $f3, $f1, $f2", One, Two, Plain, One},
		{"neg.s $f3, $f1", 0, 0, Plain, 0x80000000},
		{"neg.s $f3, $f1", 0, 0, Overflow, 0x80000000},
		{"neg.s $f1, $f1", NegInf, 0, Overflow, Max},
		{"abs.s $f3, $f1", NegInf, 0, Overflow, Max},
		{"abs.s $f3, $f1", NegInf, 0, Plain, Inf},
		{"abs.s $f3, $f1", 0xBF800000, 0, Overflow, One},
		{"mov.s $f3, $f1", 0x7FC00001, 0, ExtraOverflow, 0x7FC00001},
		{"mov.s $f3, $f1", NegInf, 0, Overflow, NegInf},
	};
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			const DiffKit::Snapshot s = RunRecompiler(c.op, {{1, c.fs}, {2, c.ft}}, c.settings, mxcsr);
			const std::string op = c.op;
			const bool acc = op.find("a.s") != std::string::npos;
			const int fd = op[op.find('$') + 2] - '0';
			const std::string label = op + " of " + Hex32(c.fs) + ", " + Hex32(c.ft) + " at MXCSR " + Hex32(mxcsr);
			EXPECT_TRUE(s.reachedSentinel) << label << ": " << s.exception;
			EXPECT_EQ(Hex32(acc ? s.acc : s.fpr[fd]), Hex32(c.expected)) << label;
			EXPECT_EQ(s.fcr31, 0x01000001u) << label << ": FCR31 is not changed";
		}
}

// One SSE add or subtract under the thread's MXCSR.
u32 SseAddSub(u32 d, u32 t, bool subtract)
{
	const __m128 a = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(d)));
	const __m128 b = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(t)));
	return static_cast<u32>(_mm_cvtsi128_si32(_mm_castps_si128(subtract ? _mm_sub_ss(a, b) : _mm_add_ss(a, b))));
}

// The aligner's rule in C: the operand with the smaller exponent loses its low (difference - 1) bits, or all
// but its sign at 25 or more.
u32 MaskedReference(u32 d, u32 t, bool subtract)
{
	const int diff = static_cast<int>((d >> 23) & 0xFF) - static_cast<int>((t >> 23) & 0xFF);
	if (diff >= 25)
		t &= 0x80000000;
	else if (diff > 0)
		t &= ~0u << (diff - 1);
	else if (diff <= -25)
		d &= 0x80000000;
	else if (diff < 0)
		d &= ~0u << (-diff - 1);
	return SseAddSub(d, t, subtract);
}

TEST_F(FpuOpsTest, AddAndSubtractMaskTheSmallerOperandAsTheReferenceRuleDoes)
{
	int masked = 0; // cases where the rule changes the plain result: the test can tell the two apart
	for (u32 mxcsr : MxcsrWords)
		for (int diff : {25, 24, 1, 0, -1, -24, -25})
			for (const char* op : {"add.s", "sub.s"})
				for (u32 sign : {0u, 0x80000000u})
				{
					const u32 fs = 150u << 23 | 0x7FFFFF;
					const u32 ft = sign | static_cast<u32>(150 - diff) << 23 | 0x5AAAAB;
					const bool subtract = op[0] == 's';
					const DiffKit::Snapshot s =
						RunRecompiler(std::string(op) + " $f3, $f1, $f2", {{1, fs}, {2, ft}}, Plain, mxcsr);
					const u32 saved = _mm_getcsr();
					_mm_setcsr(mxcsr);
					const u32 expected = MaskedReference(fs, ft, subtract);
					masked += expected != SseAddSub(fs, ft, subtract);
					_mm_setcsr(saved);
					EXPECT_EQ(Hex32(s.fpr[3]), Hex32(expected)) << op << " at an exponent difference of " << diff
																<< ", ft " << Hex32(ft) << ", MXCSR " << Hex32(mxcsr);
				}
	EXPECT_GT(masked, 0);
}

// When no XMM register is left for the helpers, they borrow one and say so; the results stay right and
// the registers they borrowed keep their values.
TEST_F(FpuOpsTest, HelpersWithoutAFreeXmmRegisterBorrowOne)
{
	struct Case
	{
		const char* op;
		FpuSettings settings;
		u32 fs, ft, expected;
		const char* message;
	};
	const Case cases[] = {
		{"max.s $f3, $f1, $f2", Overflow, Nan, One, Max, "fpuFloat2() allocation error"},
		{"add.s $f3, $f1, $f2", ExtraOverflow, Inf, One, Max, "fpuFloat2() allocation error"},
		{"add.s $f3, $f1, $f2", Plain, One, 0x33C00001, One, "FPU: ADD/SUB Allocation Error!"},
		{"sub.s $f3, $f1, $f2", Plain, One, 0x33C00000, 0x3F7FFFFF, "FPU: ADD/SUB Allocation Error!"},
		{"sub.s $f3, $f2, $f1", Plain, One, 0x33C00000, 0xBF7FFFFF, "FPU: ADD/SUB Allocation Error!"},
	};
	eeRecFpuTempAvailable = [] { return false; };
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			// The operands are used again after the op: what the helper borrowed must be given back.
			const std::string body = std::string(c.op) + "\n\tmov.s $f4, $f1\n\tmov.s $f5, $f2\n\tadd.s $f6, $f1, $f1";
			ConsoleCapture capture;
			const DiffKit::Snapshot s = RunRecompiler(body, {{1, c.fs}, {2, c.ft}}, c.settings, mxcsr);
			EXPECT_EQ(Hex32(s.fpr[3]), Hex32(c.expected)) << c.op;
			EXPECT_EQ(Hex32(s.fpr[4]), Hex32(c.fs)) << c.op;
			EXPECT_EQ(Hex32(s.fpr[5]), Hex32(c.ft)) << c.op;
			EXPECT_FALSE(ConsoleCapture::LinesWith(c.message).empty()) << c.op;
		}
	eeRecFpuTempAvailable = eeRecFpuXmmTempAvailable;
}

// ---- compares and conversions -------------------------------------------------------------------------
TEST_F(FpuOpsTest, ComparesSetTheConditionBitFromClampedOperands)
{
	struct Case
	{
		const char* op;
		u32 fs, ft;
		bool compareHack;
		bool c;
	};
	const Case cases[] = {
		{"c.lt.s $f1, $f2", One, Two, false, true},
		{"c.lt.s $f2, $f1", One, Two, false, false},
		{"c.le.s $f1, $f2", OneAndHalf, OneAndHalf, false, true},
		{"c.eq.s $f1, $f2", 0, 0x80000000, false, true},
		{"c.eq.s $f1, $f2", One, Two, false, false},
		// -infinity is -max after the clamp: equal, so not less but less or equal.
		{"c.lt.s $f1, $f2", NegInf, Min, false, false},
		{"c.le.s $f1, $f2", NegInf, Min, false, true},
		// The compare hack leaves +infinity and lowers NaN to -max.
		{"c.lt.s $f1, $f2", Inf, Max, true, false},
		{"c.lt.s $f1, $f2", Nan, 0xBF800000, true, true},
		{"c.lt.s $f1, $f2", Nan, 0xBF800000, false, false},
		{"c.f.s $f1, $f2", One, One, false, false},
	};
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
			for (bool before : {false, true})
			{
				FpuSettings settings;
				const std::string body =
					std::string(before ? "lui $3, 0x80\n\t" : "ori $3, $0, 0\n\t") + "ctc1 $3, $31\n\t" + c.op;
				EmuConfig.Gamefixes.FpuCompareHack = c.compareHack;
				const DiffKit::Snapshot s = RunRecompiler(body, {{1, c.fs}, {2, c.ft}}, settings, mxcsr);
				EXPECT_EQ((s.fcr31 & 0x00800000) != 0, c.c)
					<< c.op << " of " << Hex32(c.fs) << ", " << Hex32(c.ft) << (c.compareHack ? " with the hack" : "")
					<< ", C before " << before << ", MXCSR " << Hex32(mxcsr);
				EXPECT_EQ(s.fcr31 & ~0x00800000u, 0u) << c.op << ": only C is written";
			}
	EmuConfig.Gamefixes.FpuCompareHack = false;
}

TEST_F(FpuOpsTest, ConversionsTruncateSaturateAndRoundByTheMxcsr)
{
	struct Case
	{
		const char* op; // $f1 = the operand; the result in $f3 (or $f1)
		u32 fs;
		u32 expected;
	};
	const Case cases[] = {
		{"trunc.w.s $f3, $f1", 0x3FF33333 /* 1.9 */, 1},
		{"trunc.w.s $f3, $f1", 0xBFF33333 /* -1.9 */, 0xFFFFFFFF},
		{"trunc.w.s $f3, $f1", 0x4F000000 /* 2^31 */, 0x7FFFFFFF},
		{"trunc.w.s $f3, $f1", 0xCF000000 /* -2^31 */, 0x80000000},
		{"trunc.w.s $f3, $f1", Inf, 0x7FFFFFFF},
		{"trunc.w.s $f3, $f1", NegNan, 0x80000000},
		// fs in a register first (MOV.S caches it).
		{"mov.s $f4, $f1\n\ttrunc.w.s $f3, $f1", 0xBFF33333, 0xFFFFFFFF},
		{"mov.s $f4, $f1\n\ttrunc.w.s $f3, $f1", Inf, 0x7FFFFFFF},
		{"mov.s $f4, $f1\n\ttrunc.w.s $f1, $f1", 0x4F000000, 0x7FFFFFFF},
		// 2^24 + 1 rounds to 2^24 to nearest (even) and toward zero alike; from memory and in place.
		{"cvt.s.w $f3, $f1", 0x01000001, 0x4B800000},
		{"cvt.s.w $f1, $f1", 0x01000001, 0x4B800000},
		{"cvt.s.w $f3, $f1", 0xFFFFFFFD, 0xC0400000},
	};
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			const std::string op = c.op;
			const int fd = op[op.rfind("$f", op.rfind(',')) + 2] - '0';
			const DiffKit::Snapshot s = RunRecompiler(op, {{1, c.fs}}, Plain, mxcsr);
			EXPECT_EQ(Hex32(s.fpr[fd]), Hex32(c.expected))
				<< op << " of " << Hex32(c.fs) << " at MXCSR " << Hex32(mxcsr);
		}
}

// ---- multiply-add family ------------------------------------------------------------------------------
constexpr u32 Three = 0x40400000, Seven = 0x40E00000, MinusFive = 0xC0A00000, Untouched = 0x12345678, None = 0xFFFFFFFF;

TEST_F(FpuOpsTest, MultiplyAddCombinesAccWithThePlainProduct)
{
	struct Case
	{
		const char* op; // $f1 = fs, $f2 = ft, ACC as given; the result in $f3 or the op's fd, or in ACC
		u32 fs, ft, acc;
		FpuSettings settings;
		u32 expected;
		u32 towardZero = None; // where toward-zero rounding gives another result (an overflow gives +max)
	};
	const Case cases[] = {
		{"madd.s $f3, $f1, $f2", Two, Three, One, Plain, Seven},
		{"msub.s $f3, $f1, $f2", Two, Three, One, Plain, MinusFive},
		{"madda.s $f1, $f2", Two, Three, One, Plain, Seven},
		{"msuba.s $f1, $f2", Two, Three, One, Plain, MinusFive},
		// fd sharing a register with a factor.
		{"madd.s $f1, $f1, $f2", Two, Three, One, Plain, Seven},
		{"madd.s $f2, $f1, $f2", Two, Three, One, Plain, Seven},
		{"msub.s $f1, $f1, $f2", Two, Three, One, Overflow, MinusFive},
		{"msub.s $f2, $f1, $f2", Two, Three, One, ExtraOverflow, MinusFive},
		{"madd.s $f1, $f1, $f1", Two, 0, One, Plain, 0x40A00000},
		// A product 25 exponents below ACC counts as a zero (plain SSE rounds 1 - 2^-25 up or down by the mode).
		{"madd.s $f3, $f1, $f2", 0x33000000, One, One, Plain, One},
		{"msub.s $f3, $f1, $f2", 0x33000000, One, One, Plain, One},
		{"madda.s $f1, $f2", 0x33000000, One, One, Plain, One},
		{"msuba.s $f1, $f2", 0x33000000, One, One, Plain, One},
		// ACC 25 exponents below the product counts as a zero the same way.
		{"msub.s $f3, $f1, $f2", One, One, 0x33000000, Plain, 0xBF800000},
		// The multiply hack does not reach the family.
		{"madd.s $f3, $f1, $f2", Quarter, Pi, 0, MulHack, 0x3F490FDB},
		{"madda.s $f1, $f2", Quarter, Pi, 0, MulHack, 0x3F490FDB},
		// 2^100 squared: infinity, then +max only when the product is clamped before ACC is added.
		{"madd.s $f3, $f1, $f2", 0x71800000, 0x71800000, Min, ExtraOverflow, 0},
		{"madda.s $f1, $f2", 0x71800000, 0x71800000, Min, ExtraOverflow, 0},
		{"madd.s $f3, $f1, $f2", 0x71800000, 0x71800000, Min, Overflow, Max, 0},
		{"madd.s $f3, $f1, $f2", 0x71800000, 0x71800000, Min, Plain, Inf, 0},
		{"msub.s $f3, $f1, $f2", 0x71800000, 0x71800000, Max, ExtraOverflow, 0},
		// ACC itself is clamped before the combine with both settings.
		{"madd.s $f3, $f1, $f2", One, 0x80000000, NegInf, ExtraOverflow, Min},
		{"madd.s $f3, $f1, $f2", Inf, One, NegInf, ExtraOverflow, 0},
	};
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			const std::string op = c.op;
			const bool accForm = op.find("a.s") != std::string::npos;
			const int fd = op[op.find('$') + 2] - '0';
			const u32 expected = c.towardZero != None && (mxcsr & 0x6000) == 0x6000 ? c.towardZero : c.expected;
			const DiffKit::Snapshot s =
				RunRecompiler(op, {{1, c.fs}, {2, c.ft}, {3, Untouched}, {AccReg, c.acc}}, c.settings, mxcsr);
			const std::string label =
				op + " of " + Hex32(c.fs) + ", " + Hex32(c.ft) + ", ACC " + Hex32(c.acc) + " at MXCSR " + Hex32(mxcsr);
			EXPECT_TRUE(s.reachedSentinel) << label << ": " << s.exception;
			if (accForm)
			{
				EXPECT_EQ(Hex32(s.acc), Hex32(expected)) << label;
				EXPECT_EQ(Hex32(s.fpr[3]), Hex32(Untouched)) << label << ": no fd is written";
			}
			else
			{
				EXPECT_EQ(Hex32(s.fpr[fd]), Hex32(expected)) << label;
				EXPECT_EQ(Hex32(s.acc), Hex32(c.acc)) << label << ": ACC is not written";
			}
			EXPECT_EQ(s.fcr31, 0x01000001u) << label << ": FCR31 is not changed";
		}
}

// ---- division and square roots ------------------------------------------------------------------------
constexpr u32 Four = 0x40800000, MinusFour = 0xC0800000, Half = 0x3F000000, MinusOne = 0xBF800000,
			  MinusZero = 0x80000000, FlagI = 0x20000, FlagD = 0x10000, FlagSI = 0x40, FlagSD = 0x20;

struct DivideSettings
{
	bool negDivHack = false, overflow = false, extraOverflow = false;
};

TEST_F(FpuOpsTest, DivisionsAndRootsDecideZeroAndNegativeOperandsByTheFlags)
{
	struct Case
	{
		const char* op; // $f1 = fs, $f2 = ft; the result in $f3
		u32 fs, ft;
		DivideSettings settings;
		u32 expected, flags; // FCR31's I, D, SI and SD
	};
	const Case cases[] = {
		{"div.s $f3, $f1, $f2", One, 0, {}, Max, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", MinusOne, 0, {}, Min, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", One, MinusZero, {}, Min, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", 0, 0, {}, Max, FlagI | FlagSI},
		{"div.s $f3, $f1, $f2", MinusZero, 0, {}, Min, FlagI | FlagSI},
		{"div.s $f3, $f1, $f2", 0, MinusZero, {false, true, true}, Min, FlagI | FlagSI},
		{"div.s $f1, $f1, $f2", One, 0, {}, Max, FlagD | FlagSD},
		{"div.s $f2, $f1, $f2", One, MinusZero, {}, Min, FlagD | FlagSD},
		// Divisions are done at nearest, or toward negative infinity with the hack.
		{"div.s $f3, $f1, $f2", One, Three, {}, 0x3EAAAAAB, 0},
		{"div.s $f3, $f1, $f2", One, Three, {true}, 0x3EAAAAAA, 0},
		{"div.s $f3, $f1, $f2", MinusOne, Three, {true}, 0xBEAAAAAB, 0},
		{"div.s $f2, $f1, $f2", Four, Two, {}, Two, 0},
		{"div.s $f3, $f1, $f2", Inf, Two, {false, true}, Max, 0},
		{"div.s $f3, $f1, $f2", Inf, Inf, {false, true, true}, One, 0},
		// A negative operand, -0 too, sets I and SI and the root is taken of its magnitude.
		{"sqrt.s $f3, $f2", 0, MinusFour, {}, Two, FlagI | FlagSI},
		{"sqrt.s $f3, $f2", 0, MinusZero, {}, 0, FlagI | FlagSI},
		{"sqrt.s $f2, $f2", 0, MinusFour, {}, Two, FlagI | FlagSI},
		{"sqrt.s $f3, $f2", 0, Four, {}, Two, 0},
		{"sqrt.s $f3, $f2", 0, 0, {}, 0, 0},
		{"sqrt.s $f3, $f2", 0, 0x40A00000 /* 5 */, {true}, 0x400F1BBD, 0},
		{"sqrt.s $f3, $f2", 0, Inf, {false, true}, 0x5F7FFFFF, 0},
		{"sqrt.s $f3, $f2", 0, Inf, {}, Inf, 0},
		{"rsqrt.s $f3, $f1, $f2", One, MinusFour, {}, Half, FlagI | FlagSI},
		{"rsqrt.s $f3, $f1, $f2", One, Four, {}, Half, 0},
		{"rsqrt.s $f3, $f1, $f2", 0xC0000000, 0, {}, Min, FlagD | FlagSD},
		{"rsqrt.s $f3, $f1, $f2", One, MinusZero, {}, Max, FlagD | FlagSD | FlagI | FlagSI},
		{"rsqrt.s $f3, $f1, $f2", 0, 0, {}, Max, FlagI | FlagSI},
		{"rsqrt.s $f2, $f1, $f2", One, Four, {}, Half, 0},
		{"rsqrt.s $f1, $f1, $f2", One, Four, {}, Half, 0},
		{"rsqrt.s $f3, $f1, $f2", Inf, Four, {false, true, true}, 0x7EFFFFFF, 0},
		{"rsqrt.s $f3, $f1, $f2", Inf, Four, {false, true}, Max, 0},
	};
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			const std::string op = c.op;
			const int fd = op[op.find('$') + 2] - '0';
			EmuConfig.Gamefixes.FpuNegDivHack = c.settings.negDivHack;
			const DiffKit::Snapshot s =
				RunRecompiler(op, {{1, c.fs}, {2, c.ft}}, {c.settings.overflow, c.settings.extraOverflow}, mxcsr);
			const std::string label = op + " of " + Hex32(c.fs) + ", " + Hex32(c.ft) + " at MXCSR " + Hex32(mxcsr) +
									  (c.settings.negDivHack ? " with the negative division hack" : "");
			EXPECT_TRUE(s.reachedSentinel) << label << ": " << s.exception;
			EXPECT_EQ(Hex32(s.fpr[fd]), Hex32(c.expected)) << label;
			EXPECT_EQ(Hex32(s.fcr31), Hex32(0x01000001u | c.flags)) << label;
			EXPECT_EQ(Hex32(mxcsrAfterRun & ~0x3Fu), Hex32(mxcsr)) << label << ": the EE's rounding is back";
		}
	EmuConfig.Gamefixes.FpuNegDivHack = false;
}

// I and D tell of the last division or root only; SI and SD stay.
TEST_F(FpuOpsTest, EachDivisionOrRootClearsIAndDAndKeepsTheStickyFlags)
{
	const char* const followers[] = {"div.s $f4, $f1, $f1", "sqrt.s $f4, $f1", "rsqrt.s $f4, $f1, $f1"};
	for (u32 mxcsr : MxcsrWords)
		for (const char* first : {"div.s $f3, $f1, $f2", "div.s $f3, $f2, $f2"})
			for (const char* follower : followers)
			{
				const std::string body = std::string(first) + "\n\t" + follower;
				const DiffKit::Snapshot s = RunRecompiler(body, {{1, One}, {2, 0}}, Plain, mxcsr);
				const u32 sticky = first[13] == '1' ? FlagSD : FlagSI;
				EXPECT_EQ(Hex32(s.fcr31), Hex32(0x01000001u | sticky)) << body << " at MXCSR " << Hex32(mxcsr);
				EXPECT_EQ(Hex32(s.fpr[4]), Hex32(One)) << body;
			}
}

// ---- placements and fallbacks -------------------------------------------------------------------------
// Which of fs, ft and ACC the emitters are told are in registers (the others are read from memory).
enum Held : u32
{
	HeldAll = 0,
	HeldNoFs = 0x04,
	HeldNoFt = 0x08,
	HeldNone = 0x0C,
	HeldNoAcc = 0x40,
};
u32 heldDropped = 0;

// Every placement of the operands gives the same results. The operands are first moved into their
// registers from others, so their slots hold values memory does not have yet.
TEST_F(FpuOpsTest, EveryPlacementOfTheOperandsGivesTheSameResult)
{
	struct Case
	{
		const char* op; // fs = $f1 = 2.0, ft = $f2 = 3.0 (0.25 for the roots), ACC 1.0
		u32 expected;
		bool acc = false;
	};
	const Case cases[] = {
		{"madd.s $f3, $f1, $f2", Seven},
		{"madd.s $f1, $f1, $f2", Seven},
		{"madd.s $f2, $f1, $f2", Seven},
		{"msub.s $f3, $f1, $f2", MinusFive},
		{"msub.s $f1, $f1, $f2", MinusFive},
		{"msub.s $f2, $f1, $f2", MinusFive},
		{"madda.s $f1, $f2", Seven, true},
		{"msuba.s $f1, $f2", MinusFive, true},
		{"div.s $f3, $f1, $f2", 0x3F2AAAAB},
		{"div.s $f1, $f1, $f2", 0x3F2AAAAB},
		{"div.s $f2, $f1, $f2", 0x3F2AAAAB},
		{"sqrt.s $f3, $f2", Half},
		{"sqrt.s $f2, $f2", Half},
		{"rsqrt.s $f3, $f1, $f2", Four},
		{"rsqrt.s $f1, $f1, $f2", Four},
		{"rsqrt.s $f2, $f1, $f2", Four},
		// C in $f3's place: 1 when set.
		{"c.lt.s $f1, $f2", 1},
		{"c.lt.s $f2, $f1", 0},
		{"c.le.s $f1, $f1", 1},
		{"c.eq.s $f1, $f2", 0},
	};
	eeRecFpuInfoFilter = [](u32 info) { return info & ~heldDropped; };
	for (u32 mxcsr : MxcsrWords)
		for (bool xmmTemps : {true, false})
			for (u32 dropped : {HeldAll, HeldNoFs, HeldNoFt, HeldNone, HeldNoAcc})
				for (const Case& c : cases)
				{
					heldDropped = dropped;
					eeRecFpuTempAvailable = xmmTemps ? eeRecFpuXmmTempAvailable : [] { return false; };
					const std::string op = c.op;
					const std::string body = "mov.s $f1, $f5\n\tmov.s $f2, $f6\n\t" + op;
					ConsoleCapture quiet;
					const DiffKit::Snapshot s = RunRecompiler(body,
															  {{1, Untouched},
															   {2, Untouched},
															   {5, Two},
															   {6, op[0] == 's' || op[0] == 'r' ? Quarter : Three},
															   {AccReg, One}},
															  Plain, mxcsr);
					const int fd = op[op.find('$') + 2] - '0';
					const u32 result = op[0] == 'c' ? (s.fcr31 >> 23 & 1) : c.acc ? s.acc : s.fpr[fd];
					EXPECT_EQ(Hex32(result), Hex32(c.expected))
						<< op << " with the placement word less " << Hex32(dropped)
						<< (xmmTemps ? "" : ", no temporary") << " at MXCSR " << Hex32(mxcsr);
				}
	eeRecFpuInfoFilter = [](u32 info) { return info; };
	eeRecFpuTempAvailable = eeRecFpuXmmTempAvailable;
}

// Neither compare operand in a register: the raw patterns are compared as signed integers.
TEST_F(FpuOpsTest, ComparesWithNeitherOperandInARegisterCompareThePatterns)
{
	struct Case
	{
		const char* op;
		u32 fs, ft;
		bool c;
		const char* message;
	};
	const Case cases[] = {
		{"c.lt.s $f1, $f2", MinusOne, 0xC0000000, true, "recC_LT_xmm: Default"},
		{"c.lt.s $f1, $f2", One, Two, true, "recC_LT_xmm: Default"},
		{"c.le.s $f1, $f2", MinusOne, MinusOne, true, "recC_LE_xmm: Default"},
		{"c.le.s $f1, $f2", Two, One, false, "recC_LE_xmm: Default"},
		{"c.eq.s $f1, $f2", 0, MinusZero, false, "recC_EQ_xmm: Default"},
		{"c.eq.s $f1, $f2", Nan, Nan, true, "recC_EQ_xmm: Default"},
	};
	eeRecFpuInfoFilter = [](u32 info) { return info & ~static_cast<u32>(HeldNone); };
	for (u32 mxcsr : MxcsrWords)
		for (bool x86Temps : {true, false})
			for (const Case& c : cases)
			{
				eeRecFpuX86TempAvailable = x86Temps ? +[] { return true; } : +[] { return false; };
				ConsoleCapture capture;
				const DiffKit::Snapshot s = RunRecompiler(c.op, {{1, c.fs}, {2, c.ft}}, Plain, mxcsr);
				EXPECT_EQ((s.fcr31 >> 23 & 1) != 0, c.c) << c.op << " of " << Hex32(c.fs) << ", " << Hex32(c.ft);
				EXPECT_FALSE(ConsoleCapture::LinesWith(c.message).empty()) << c.op;
				EXPECT_EQ(ConsoleCapture::LinesWith("FPU: DIV Allocation Error!").empty(), x86Temps) << c.op;
			}
	eeRecFpuInfoFilter = [](u32 info) { return info; };
	eeRecFpuX86TempAvailable = [] { return true; };
}

// Without an x86 temporary the flag tests say so and use EAX, and the results stay right.
TEST_F(FpuOpsTest, DivisionsAndRootsWithoutAnX86TemporaryUseEax)
{
	struct Case
	{
		const char* op;
		u32 fs, ft, expected, flags;
		const char* message;
	};
	const Case cases[] = {
		{"div.s $f3, $f1, $f2", One, 0, Max, FlagD | FlagSD, "FPU: DIV Allocation Error!"},
		{"div.s $f3, $f1, $f2", Two, Four, Half, 0, "FPU: DIV Allocation Error!"},
		{"sqrt.s $f3, $f2", 0, MinusFour, Two, FlagI | FlagSI, "FPU: SQRT Allocation Error!"},
		{"rsqrt.s $f3, $f1, $f2", One, MinusFour, Half, FlagI | FlagSI, "FPU: RSQRT Allocation Error!"},
		{"rsqrt.s $f3, $f1, $f2", 0, 0, Max, FlagI | FlagSI, "FPU: RSQRT Allocation Error!"},
	};
	eeRecFpuX86TempAvailable = [] { return false; };
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			// $4 is live across the op: what EAX held is kept.
			const std::string body =
				std::string("addiu $4, $0, 5\n\taddu $4, $4, $4\n\t") + c.op + "\n\taddiu $5, $4, 1";
			ConsoleCapture capture;
			const DiffKit::Snapshot s = RunRecompiler(body, {{1, c.fs}, {2, c.ft}}, Plain, mxcsr);
			EXPECT_EQ(Hex32(s.fpr[3]), Hex32(c.expected)) << c.op;
			EXPECT_EQ(Hex32(s.fcr31), Hex32(0x01000001u | c.flags)) << c.op;
			EXPECT_EQ(s.gpr[5].lo, 11u) << c.op;
			EXPECT_FALSE(ConsoleCapture::LinesWith(c.message).empty()) << c.op;
		}
	eeRecFpuX86TempAvailable = [] { return true; };
}

// ---- full precision -----------------------------------------------------------------------------------
constexpr u32 FlagO = 0x8000, FlagU = 0x4000, FlagSO = 0x10, FlagSU = 0x8, EeMax = 0x7FFFFFFF, EeMin = 0xFFFFFFFF;

TEST_F(FpuOpsTest, FullPrecisionTreatsExponent255AsOrdinaryAndFlagsTheRange)
{
	struct Case
	{
		const char* op; // $f1 = fs, $f2 = ft; the result in the op's fd (the last op's)
		u32 fs, ft;
		u32 expected, flags;
		bool negDivHack = false, mulHack = false;
	};
	const Case cases[] = {
		{"add.s $f3, $f1, $f2", Inf, 0, Inf, 0},
		{"mul.s $f3, $f1, $f2", EeMax, Two, EeMax, FlagO | FlagSO},
		{"mul.s $f3, $f1, $f2", EeMin, Two, EeMin, FlagO | FlagSO},
		{"mul.s $f3, $f1, $f2", 0x0D800000, 0x0D800000, 0, FlagU | FlagSU},
		{"mul.s $f3, $f1, $f2", 0x8D800000, 0x0D800000, 0x80000000, FlagU | FlagSU},
		{"add.s $f3, $f1, $f2", 0x00800000, 0x80FFFFFF, 0x807FFFFE, FlagU | FlagSU},
		{"sub.s $f3, $f1, $f2", 0x00800000, 0x00FFFFFF, 0x807FFFFE, FlagU | FlagSU},
		{"add.s $f3, $f1, $f2", Inf, Inf, EeMax, FlagO | FlagSO},
		{"add.s $f3, $f1, $f2", One, 0x80000000 | One, 0, 0},
		// The aligner drops ft's low bits at an exponent difference of 24.
		{"sub.s $f3, $f1, $f2", One, 0x33C00000, 0x3F7FFFFF, 0},
		// An overflowing MULA sets ACC's flag; the next MADD gives the largest magnitude with ACC's sign.
		{"mula.s $f1, $f2\n\tmadd.s $f3, $f2, $f2", EeMin, Two, EeMin, FlagO | FlagSO},
		{"mula.s $f1, $f2\n\tmsub.s $f3, $f2, $f2", EeMax, Two, EeMax, FlagO | FlagSO},
		// An overflowing product gives the largest magnitude with its sign, inverted for a subtraction.
		{"mula.s $f2, $f2\n\tmadd.s $f3, $f1, $f2", EeMax, Two, EeMax, FlagO | FlagSO},
		{"mula.s $f2, $f2\n\tmsub.s $f3, $f1, $f2", EeMax, Two, EeMin, FlagO | FlagSO},
		{"mula.s $f2, $f2\n\tmadd.s $f3, $f1, $f2", Three, Two, 0x41200000, 0},
		{"mula.s $f2, $f2\n\tmsub.s $f3, $f1, $f2", Three, Two, 0xC0000000, 0},
		{"div.s $f3, $f1, $f2", One, 0, EeMax, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", MinusOne, 0, EeMin, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", One, MinusZero, EeMin, FlagD | FlagSD},
		{"div.s $f3, $f1, $f2", 0, 0, EeMax, FlagI | FlagSI},
		{"div.s $f3, $f1, $f2", Inf, Two, 0x7F000000, 0},
		{"div.s $f3, $f1, $f2", One, Three, 0x3EAAAAAB, 0},
		{"div.s $f3, $f1, $f2", One, Three, 0x3EAAAAAA, 0, true},
		{"sqrt.s $f3, $f2", 0, MinusFour, Two, FlagI | FlagSI},
		{"sqrt.s $f3, $f2", 0, MinusZero, 0, FlagI | FlagSI},
		{"sqrt.s $f3, $f2", 0, 0x7F800000, 0x5F800000, 0},
		{"rsqrt.s $f3, $f1, $f2", MinusOne, 0, EeMin, FlagD | FlagSD},
		{"rsqrt.s $f3, $f1, $f2", 0, 0, EeMax, FlagI | FlagSI},
		{"rsqrt.s $f3, $f1, $f2", One, MinusFour, Half, FlagI | FlagSI},
		{"max.s $f3, $f1, $f2", MinusZero, 0, 0, 0},
		{"min.s $f3, $f1, $f2", MinusZero, 0, MinusZero, 0},
		{"min.s $f3, $f1, $f2", 0x7F800001, One, One, 0},
		{"max.s $f3, $f1, $f2", 0x7F800001, 0x7F800000, 0x7F800001, 0},
		{"min.s $f3, $f1, $f2", 0xFF800001, 0xFF800000, 0xFF800001, 0},
		// Patterns whose bits would make a NaN of the ordering key without the mask.
		{"max.s $f3, $f1, $f2", 0x3FF00000, One, 0x3FF00000, 0},
		{"min.s $f3, $f1, $f2", One, 0x3FF00000, One, 0},
		{"trunc.w.s $f3, $f1", Inf, 0, 0x7FFFFFFF, 0},
		{"trunc.w.s $f3, $f1", NegInf, 0, 0x80000000, 0},
		{"trunc.w.s $f3, $f1", 0xC0200000 /* -2.5 */, 0, 0xFFFFFFFE, 0},
		{"mul.s $f3, $f1, $f2", Quarter, Pi, 0x3F490FDA, 0, false, true},
		{"mula.s $f1, $f2\n\tmadd.s $f3, $f1, $f2", Quarter, Pi, 0x3FC90FDA, 0, false, true},
		// NEG and ABS clear O and U; MOV does not.
		{"mul.s $f3, $f1, $f2\n\tneg.s $f3, $f2", EeMax, Two, 0xC0000000, FlagSO},
		{"mul.s $f3, $f1, $f2\n\tabs.s $f3, $f1", EeMin, Two, EeMax, FlagSO},
		{"mul.s $f3, $f1, $f2\n\tmov.s $f3, $f1", EeMin, Two, EeMin, FlagO | FlagSO},
		{"mul.s $f3, $f1, $f2\n\tmax.s $f3, $f1, $f2", EeMin, Two, Two, FlagSO},
	};
	const FpuSettings settings = FullMode;
	for (u32 mxcsr : MxcsrWords)
		for (const Case& c : cases)
		{
			EmuConfig.Gamefixes.FpuNegDivHack = c.negDivHack;
			FpuSettings s0 = settings;
			s0.mulHack = c.mulHack;
			const DiffKit::Snapshot s = RunRecompiler(c.op, {{1, c.fs}, {2, c.ft}}, s0, mxcsr);
			const std::string op = c.op;
			const int fd = op[op.rfind("$f3") != std::string::npos ? op.rfind("$f3") + 2 : 0] - '0';
			const std::string label = op + " of " + Hex32(c.fs) + ", " + Hex32(c.ft) + " at MXCSR " + Hex32(mxcsr);
			EXPECT_TRUE(s.reachedSentinel) << label << ": " << s.exception;
			EXPECT_EQ(Hex32(s.fpr[fd]), Hex32(c.expected)) << label;
			EXPECT_EQ(Hex32(s.fcr31), Hex32(0x01000001u | c.flags)) << label;
			EXPECT_EQ(Hex32(mxcsrAfterRun & ~0x3Fu), Hex32(mxcsr)) << label;
		}
	EmuConfig.Gamefixes.FpuNegDivHack = false;
}

TEST_F(FpuOpsTest, FullPrecisionOverflowIntoAccSetsAccsFlag)
{
	for (u32 mxcsr : MxcsrWords)
		for (const auto& [body, flag] : {std::pair{"mula.s $f1, $f2", 1u},
										 {"mula.s $f2, $f2", 0u},
										 {"mula.s $f1, $f2\n\tmula.s $f2, $f2", 0u},
										 {"mula.s $f1, $f2\n\tmadda.s $f2, $f2", 1u},
										 {"adda.s $f1, $f1", 1u}})
		{
			fpuRegs.accumulatorFlag = 0;
			const DiffKit::Snapshot s = RunRecompiler(body, {{1, EeMax}, {2, Two}}, FullMode, mxcsr);
			EXPECT_EQ(fpuRegs.accumulatorFlag & 1, flag) << body;
			if (flag)
			{
				EXPECT_EQ(Hex32(s.acc), Hex32(EeMax)) << body;
			}
		}
}

// 0x7FFFFFFF + 2^104 lies halfway to 2^129: to nearest it rounds up and overflows (the halved value the
// narrowing converts becomes an infinity); toward zero it stays the largest magnitude without a flag.
TEST_F(FpuOpsTest, FullPrecisionRoundingUpTo2To129Overflows)
{
	for (u32 mxcsr : MxcsrWords)
		for (const auto& [fs, ft] : {std::pair{EeMax, 0x73FFFFFFu}, {EeMin, 0xF3FFFFFFu}})
		{
			const DiffKit::Snapshot s = RunRecompiler("add.s $f3, $f1, $f2", {{1, fs}, {2, ft}}, FullMode, mxcsr);
			const bool nearest = (mxcsr & 0x6000) == 0;
			EXPECT_EQ(Hex32(s.fpr[3]), Hex32(fs)) << Hex32(fs) << " at MXCSR " << Hex32(mxcsr);
			EXPECT_EQ(Hex32(s.fcr31), Hex32(0x01000001u | (nearest ? FlagO | FlagSO : 0)))
				<< Hex32(fs) << " at MXCSR " << Hex32(mxcsr);
		}
}

// The EE's single format as a reference: exponent 255 is ordinary, results below 2^-126 become zeros (an
// addition keeps the sign and the leading 23 bits of the exact value's double mantissa) and set U.
double EeValue(u32 x, bool denormalsAsZero)
{
	const int exponent = static_cast<int>(x >> 23 & 0xFF);
	const double sign = (x >> 31) ? -1.0 : 1.0;
	if (exponent == 0)
		return denormalsAsZero ? sign * 0.0 : sign * std::ldexp(static_cast<double>(x & 0x7FFFFF), -149);
	return sign * std::ldexp(static_cast<double>((x & 0x7FFFFF) | 0x800000), exponent - 150);
}

std::pair<u32, u32> EeNarrow(double v, bool addSub)
{
	u64 bits;
	std::memcpy(&bits, &v, sizeof(bits));
	const u32 sign = static_cast<u32>(bits >> 63) << 31;
	const double magnitude = std::fabs(v);
	if (magnitude == 0.0)
		return {sign, 0};
	if (magnitude < std::ldexp(1.0, -126))
		return {addSub ? sign | static_cast<u32>(bits >> 29 & 0x7FFFFF) : sign, FlagU | FlagSU};
	if (magnitude >= std::ldexp(1.0, 129))
		return {sign | 0x7FFFFFFF, FlagO | FlagSO};
	// The cases here are exact: the pattern of the value.
	int exponent;
	const double fraction = std::frexp(magnitude, &exponent); // magnitude = fraction × 2^exponent, fraction in [0.5, 1)
	const u32 mantissa = static_cast<u32>(std::ldexp(fraction, 24)) & 0x7FFFFF;
	return {sign | static_cast<u32>(exponent + 126) << 23 | mantissa, 0};
}

// MUL.S by 1.0 and ADD.S of +0 widen every exponent with boundary mantissas and narrow them back: one
// program runs the op over a table of the values and writes each result and FCR31 after it.
TEST_F(FpuOpsTest, FullPrecisionWidenAndNarrowEqualTheReference)
{
	std::vector<u32> values;
	for (u32 sign : {0u, 0x80000000u})
		for (u32 exponent = 0; exponent < 256; ++exponent)
			for (u32 mantissa : {0u, 1u, 0x400000u, 0x7FFFFFu})
				values.push_back(sign | exponent << 23 | mantissa);
	std::string table;
	for (u32 x : values)
		table += "\t.word " + Hex32(x) + ", 0\n";
	int tiny = 0; // values the reference narrows with U: the test reaches the small path
	for (u32 mxcsr : MxcsrWords)
		for (const char* op : {"mul.s $f3, $f1, $f2", "add.s $f3, $f1, $f2"})
		{
			const bool add = op[0] == 'a';
			const std::string body = std::string("lui $4, %hi(values)\n\taddiu $4, $4, %lo(values)\n\tori $5, $0, ") +
									 std::to_string(values.size()) +
									 "\n\tlui $7, 0x0100\n\tori $7, $7, 1\n"
									 "loop:\n\tlwc1 $f1, 0($4)\n\t" +
									 op +
									 "\n\tswc1 $f3, 0($4)\n\tcfc1 $6, $31\n\tsw $6, 4($4)\n\tctc1 $7, $31\n"
									 "\taddiu $4, $4, 8\n\taddiu $5, $5, -1\n\tbne $5, $0, loop\n\tnop\n"
									 "\tj sentinel\n\tnop\n\t.align 12\nvalues:\n" +
									 table;
			const DiffKit::Snapshot s = RunRecompiler(body, {{2, add ? 0 : One}}, FullMode, mxcsr);
			ASSERT_TRUE(s.reachedSentinel) << s.exception;
			// $4 ends one entry past the table.
			const u8* results =
				eePhysicalHost((static_cast<u32>(s.gpr[4].lo) - 8 * static_cast<u32>(values.size())) & 0x1FFFFFFF);
			ASSERT_NE(results, nullptr);
			for (size_t i = 0; i < values.size(); ++i)
			{
				const u32 x = values[i];
				const double value = EeValue(x, mxcsr & 0x40);
				// Adding +0 gives +0 for -0 in both of the words' rounding modes.
				const auto [expected, flags] = EeNarrow(add && value == 0.0 ? 0.0 : value, add);
				tiny += flags != 0;
				u32 result, fcr31;
				std::memcpy(&result, results + 8 * i, 4);
				std::memcpy(&fcr31, results + 8 * i + 4, 4);
				EXPECT_EQ(Hex32(result), Hex32(expected)) << op << " of " << Hex32(x) << " at MXCSR " << Hex32(mxcsr);
				EXPECT_EQ(Hex32(fcr31), Hex32(0x01000001u | flags)) << op << " of " << Hex32(x);
			}
		}
	EXPECT_GT(tiny, 0);
}
} // namespace
