// The FPU's branches on the condition bit, on both engines; the arithmetic's edges under each setting
// and both MXCSR words, the masked add and subtract against a reference of the rule, and the helpers
// without a free XMM register.

#include "KitTestSupport.h"

#include "Config.h"
#include "EE/R5900.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"

#include <cstdio>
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

// The program on the recompiler, with FPRs set first, the settings and the host's MXCSR as given.
DiffKit::Snapshot RunRecompiler(const std::string& body, std::initializer_list<std::pair<int, u32>> fprs,
								const FpuSettings& settings, u32 mxcsr)
{
	EmuConfig.Cpu.Recompiler.fpuOverflow = settings.overflow;
	EmuConfig.Cpu.Recompiler.fpuExtraOverflow = settings.extraOverflow;
	EmuConfig.Cpu.Recompiler.fpuFullMode = settings.fullMode;
	EmuConfig.Gamefixes.FpuMulHack = settings.mulHack;
	{
		ConsoleCapture quiet;
		DiffKit::Load(Engine::Recompiler, KitTest::Build(body), DiffKit::Options{});
	}
	for (const auto& [reg, value] : fprs)
		fpuRegs.regs[reg] = value;
	const u32 saved = _mm_getcsr();
	_mm_setcsr(mxcsr);
	eeMxcsr = mxcsr;
	const DiffKit::Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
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
		// Full precision runs the interpreter's routine: the exact difference, rounded to nearest even.
		{"sub.s $f3, $f1, $f2", One, 0x33C00000, FullMode, 0x3F7FFFFE},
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
} // namespace
