/*
 * Runs single FPU instructions of a guest program and compares the registers, the accumulator and
 * FCR31 bit for bit. The program is a row of equal slots, one per instruction form, and Run()
 * executes one of them on the state the test has set up. Most arithmetic is covered by a table of
 * cases; moves, memory accesses, branches and cycle counts have tests of their own. The host's SSE
 * control word is set to a mode that differs from the default throughout, so results must not
 * depend on the caller's rounding and must leave that word untouched.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include "System/CpuProviders.h"

#include <bit>
#include <optional>
#include <string>

#include <xmmintrin.h>

namespace
{
constexpr u32 casesBase = 0x150000;
// A slot is 32 bytes, room for eight instructions, so slot 1 starts at 0x150020. The end of one
// slot is the start of the next, which is how Run knows where to stop.
constexpr u32 Slot(u32 n)
{
	return casesBase + n * 32;
}
constexpr u32 v0 = 2, v1 = 3, a0 = 4;

// The values are slot numbers in the guest program, so their order must match the order of its
// blocks. An entry added in the middle here without the same change there would make the later
// tests run the wrong instruction.
enum FpuSlot : u32
{
	fpuAdd,
	fpuSub,
	fpuMul,
	fpuDiv,
	fpuSqrt,
	fpuAbs,
	fpuMov,
	fpuNeg,
	fpuRsqrt,
	fpuAdda,
	fpuSuba,
	fpuMula,
	fpuMadd,
	fpuMsub,
	fpuMadda,
	fpuMsuba,
	fpuCvtW,
	fpuMax,
	fpuMin,
	fpuCompareF,
	fpuCompareEq,
	fpuCompareLt,
	fpuCompareLe,
	fpuCvtS,
	fpuMfc1,
	fpuMtc1,
	fpuCfc1Fcr31,
	fpuCfc1Fcr0,
	fpuCfc1Fcr1,
	fpuCtc1Fcr31,
	fpuCtc1Fcr0,
	fpuLwc1,
	fpuSwc1,
	fpuBc1t,
	fpuBc1f,
	fpuBc1tl,
	fpuBc1fl,
	fpuMfc1IntoZero,
};

constexpr u32 F(float value)
{
	return std::bit_cast<u32>(value);
}

// The table works with bit patterns because the FPU treats exponent 255 as a very large number: an
// infinity or NaN pattern going into an addition counts as the largest value with its sign. So
// infPos + 1.0 gives maxPos and sets no flag.
constexpr u32 maxPos = 0x7F7FFFFF, maxNeg = 0xFF7FFFFF, infPos = 0x7F800000, infNeg = 0xFF800000;
constexpr u32 negZero = 0x80000000, denormal = 0x00000001;
// Each constant joins a flag with its sticky twin: overflow is bit 15 with 4, underflow 14 with 3,
// divide by zero 16 with 5, invalid 17 with 6. Later instructions may clear the first of the pair
// while the sticky bit stays, as with 0xC018 turning into 0x0018 after ABS.
constexpr u32 flagsOverflow = 0x8010, flagsUnderflow = 0x4008, flagsDivide = 0x10020, flagsInvalid = 0x20040;
constexpr u32 fcr31Reset = 0x01000001;
// Put into the destination before a case runs, so that an instruction that should leave fd alone
// can be told from one that wrote a plausible result.
constexpr u32 marker = 0xDEADBEEF;

// One row of the table: the inputs, then what must be left behind. Two addition rows fix the
// rounding. Near 1.0 the step is 2^-23, so adding 3 x 2^-25, three quarters of a step, rounds up
// to 0x3F800001. Adding 2^-24, exactly half a step, goes to the even neighbour and stays 1.0.
struct FpuCase
{
	const char* name;
	FpuSlot slot;
	// For conversions from integer, fs holds the integer's bits and not a float: 16777217 is 2^24
	// + 1, which a float can't hold, and the tie goes to 2^24, 0x4B800000.
	u32 fs, ft, acc, fcr31;
	// Empty means unchanged: fd must still hold the marker, and the accumulator its starting
	// value. The MADD and MADDA rows with 0x3F800800 (1 + 2^-12) show why both are needed. The
	// exact square is 1 + 2^-11 + 2^-24. MADD rounds it first, loses the last term and gives
	// 0x3A000000 after subtracting 1. MADDA keeps it and gives 0x3A000400 in the accumulator.
	std::optional<u32> fd, accOut;
	// Compared as a whole word, so a flag that is wrongly set, cleared or kept fails the row.
	// Overflow shows the differences: an addition flags it, a division clamps without a flag, and
	// MADD flags an overflow of its sum but not of its product.
	u32 fcr31Out;
};

// Every row starts from FCR31 = fcr31 and must leave exactly fcr31Out.
const FpuCase fpuCases[] = {
	{"AddTreatsInfinityAsLargest", fpuAdd, infPos, F(1.0f), 0, 0, maxPos, {}, 0},
	{"AddOverflowClampsAndFlags", fpuAdd, maxPos, maxPos, 0, 0, maxPos, {}, flagsOverflow},
	{"AddNegativeOverflow", fpuAdd, maxNeg, maxNeg, 0, 0, maxNeg, {}, flagsOverflow},
	{"AddPlainKeepsFlags", fpuAdd, F(1.5f), F(2.25f), 0, flagsOverflow | 0x0001, F(3.75f), {}, flagsOverflow | 0x0001},
	{"AddRoundsToNearest", fpuAdd, F(1.0f), 0x33C00000 /* 3 x 2^-25 */, 0, 0, 0x3F800001, {}, 0},
	{"AddTieToEven", fpuAdd, F(1.0f), 0x33800000 /* 2^-24 */, 0, 0, F(1.0f), {}, 0},
	{"AddNanPatternAsLargest", fpuAdd, 0xFFC00000, F(-1.0f), 0, 0, maxNeg, {}, 0},
	{"SubToZero", fpuSub, F(2.0f), F(2.0f), 0, 0, 0, {}, 0},
	{"SubOverflow", fpuSub, maxPos, maxNeg, 0, 0, maxPos, {}, flagsOverflow},
	{"MulUnderflowsToZero", fpuMul, 0x1E3CE508 /* 1e-20 */, 0x1E3CE508, 0, 0, 0, {}, flagsUnderflow},
	{"MulUnderflowKeepsTheSign", fpuMul, 0x9E3CE508, 0x1E3CE508, 0, 0, negZero, {}, flagsUnderflow},
	{"MulDenormalOperandIsZero", fpuMul, denormal, F(3.0f), 0, 0, 0, {}, 0},
	{"MulNegativeDenormalOperand", fpuMul, 0x80000001, F(3.0f), 0, 0, negZero, {}, 0},
	{"Mul", fpuMul, F(1.5f), F(-2.0f), 0, 0, F(-3.0f), {}, 0},
	{"DivByZero", fpuDiv, F(1.0f), 0, 0, 0, maxPos, {}, flagsDivide},
	{"DivNegativeByZero", fpuDiv, F(-1.0f), 0, 0, 0, maxNeg, {}, flagsDivide},
	{"DivZeroByNegativeZero", fpuDiv, 0, negZero, 0, 0, maxNeg, {}, flagsInvalid},
	{"DivByDenormalIsByZero", fpuDiv, F(1.0f), denormal, 0, 0, maxPos, {}, flagsDivide},
	{"DivOverflowIsSilent", fpuDiv, maxPos, F(0.5f), 0, 0, maxPos, {}, 0},
	{"DivRoundsToNearest", fpuDiv, F(1.0f), F(3.0f), 0, 0, 0x3EAAAAAB, {}, 0},
	{"DivUnderflowIsSilent", fpuDiv, 0x00800000, F(4.0f), 0, 0, 0, {}, 0},
	{"SqrtOfNegativeFlagsInvalid", fpuSqrt, 0, F(-4.0f), 0, 0, F(2.0f), {}, flagsInvalid},
	{"SqrtOfNegativeZero", fpuSqrt, 0, negZero, 0, 0, negZero, {}, 0},
	{"SqrtOfNegativeDenormal", fpuSqrt, 0, 0x80000001, 0, 0, negZero, {}, 0},
	{"SqrtClearsDivideByZero", fpuSqrt, 0, F(9.0f), 0, flagsDivide, F(3.0f), {}, flagsDivide & ~0x10000u},
	{"SqrtReadsFt", fpuSqrt, F(100.0f), F(4.0f), 0, 0, F(2.0f), {}, 0},
	{"SqrtRoundsToNearest", fpuSqrt, 0, F(2.0f), 0, 0, 0x3FB504F3, {}, 0},
	{"Rsqrt", fpuRsqrt, F(1.0f), F(4.0f), 0, 0, F(0.5f), {}, 0},
	{"RsqrtOfZero", fpuRsqrt, F(-1.0f), 0, 0, 0, maxNeg, {}, flagsDivide},
	{"RsqrtOfNegative", fpuRsqrt, F(1.0f), F(-4.0f), 0, 0, F(0.5f), {}, flagsInvalid},
	{"AbsClearsOverflowAndUnderflow", fpuAbs, 0xFFC00001, 0, 0, 0xC018, 0x7FC00001, {}, 0x0018},
	{"NegFlipsAnyPattern", fpuNeg, infPos, 0, 0, 0xC018, infNeg, {}, 0x0018},
	{"MovCopiesBitsAndFlags", fpuMov, 0x7F800001, 0, 0, 0xC018, 0x7F800001, {}, 0xC018},
	{"MaxTakesTheLarger", fpuMax, F(1.0f), F(2.0f), 0, 0xC000, F(2.0f), {}, 0},
	{"MaxNegative", fpuMax, F(-1.0f), F(-2.0f), 0, 0, F(-1.0f), {}, 0},
	{"MaxOfZerosGivesFs", fpuMax, negZero, 0, 0, 0, negZero, {}, 0},
	{"MinOfZerosGivesFs", fpuMin, 0, negZero, 0, 0, 0, {}, 0},
	{"MaxUnorderedGivesFs", fpuMax, F(1.0f), 0x7FC00000, 0, 0, F(1.0f), {}, 0},
	{"MaxDenormalIsNotZero", fpuMax, 0, denormal, 0, 0, denormal, {}, 0},
	{"Min", fpuMin, F(1.0f), F(-2.0f), 0, 0xC000, F(-2.0f), {}, 0},
	{"CvtWKeepsLargeValues", fpuCvtW, 0x4EFFFFFF /* 2147483520 */, 0, 0, 0, 0x7FFFFF80, {}, 0},
	{"CvtWSaturatesAtTwoToThe31", fpuCvtW, 0x4F000000, 0, 0, 0, 0x7FFFFFFF, {}, 0},
	{"CvtWSaturatesNegative", fpuCvtW, 0xCF000000, 0, 0, 0, 0x80000000, {}, 0},
	{"CvtWTruncates", fpuCvtW, F(-1.5f), 0, 0, 0, 0xFFFFFFFF, {}, 0},
	{"CvtWTruncatesBelowOne", fpuCvtW, F(0.99f), 0, 0, 0, 0, {}, 0},
	{"CvtWOfNanPattern", fpuCvtW, 0x7FC00000, 0, 0, 0, 0x7FFFFFFF, {}, 0},
	{"CvtWOfNegativeInfinity", fpuCvtW, infNeg, 0, 0, 0, 0x80000000, {}, 0},
	{"CvtWOfDenormal", fpuCvtW, 0x807FFFFF, 0, 0, 0, 0, {}, 0},
	{"CvtWExact", fpuCvtW, F(-123456.0f), 0, 0, 0, static_cast<u32>(-123456), {}, 0},
	{"CvtSRoundsToNearest", fpuCvtS, 0x7FFFFFFF, 0, 0, 0, 0x4F000000, {}, 0},
	{"CvtSTieToEven", fpuCvtS, 16777217, 0, 0, 0, 0x4B800000, {}, 0},
	{"CvtSNegative", fpuCvtS, static_cast<u32>(-5), 0, 0, 0, F(-5.0f), {}, 0},
	// The accumulator family.
	{"Adda", fpuAdda, F(1.0f), F(2.0f), marker, 0, marker, F(3.0f), 0},
	{"SubaOverflow", fpuSuba, maxNeg, maxPos, 0, 0, marker, maxNeg, flagsOverflow},
	{"Mula", fpuMula, F(3.0f), F(-0.5f), 0, 0, marker, F(-1.5f), 0},
	{"Madd", fpuMadd, F(2.0f), F(3.0f), F(1.0f), 0, F(7.0f), F(1.0f), 0},
	{"MaddRoundsTheProductFirst", fpuMadd, 0x3F800800, 0x3F800800, F(-1.0f), 0, 0x3A000000, F(-1.0f), 0},
	{"MaddProductOverflowIsClampedSilently", fpuMadd, maxPos, F(2.0f), 0, 0, maxPos, 0, 0},
	{"MaddSumOverflowFlags", fpuMadd, maxPos, F(2.0f), maxPos, 0, maxPos, maxPos, flagsOverflow},
	{"MaddProductUnderflowIsSilent", fpuMadd, 0x1E3CE508, 0x1E3CE508, F(1.0f), 0, F(1.0f), F(1.0f), 0},
	{"MaddClampsTheAccumulator", fpuMadd, F(1.0f), F(1.0f), infPos, 0, maxPos, infPos, 0},
	{"Msub", fpuMsub, F(2.0f), F(3.0f), F(1.0f), 0, F(-5.0f), F(1.0f), 0},
	{"MaddaUsesTheExactProduct", fpuMadda, 0x3F800800, 0x3F800800, F(-1.0f), 0, marker, 0x3A000400, 0},
	{"MaddaDoesNotClampTheAccumulator", fpuMadda, F(1.0f), F(1.0f), infPos, 0, marker, maxPos, flagsOverflow},
	{"Msuba", fpuMsuba, F(2.0f), F(3.0f), F(10.0f), 0, marker, F(4.0f), 0},
	{"MsubaUnderflow", fpuMsuba, 0x00800000, F(0.5f), 0x00800000, 0, marker, 0, flagsUnderflow},
	// Compares: only C (bit 23) changes.
	{"CompareFClears", fpuCompareF, 0, 0, 0, 0x00800000 | 0x18, marker, {}, 0x18},
	{"CompareEqZeros", fpuCompareEq, 0, negZero, 0, 0, marker, {}, 0x00800000},
	{"CompareEqDenormalIsNotZero", fpuCompareEq, 0, denormal, 0, 0x00800000, marker, {}, 0},
	{"CompareEqNan", fpuCompareEq, 0x7FC00000, 0x7FC00000, 0, 0x00800000, marker, {}, 0},
	{"CompareLt", fpuCompareLt, F(-1.0f), F(1.0f), 0, 0, marker, {}, 0x00800000},
	{"CompareLtEqual", fpuCompareLt, F(1.0f), F(1.0f), 0, 0x00800000, marker, {}, 0},
	{"CompareLtUnordered", fpuCompareLt, 0xFFC00000, F(1.0f), 0, 0x00800000, marker, {}, 0},
	{"CompareLeEqual", fpuCompareLe, F(1.0f), F(1.0f), 0, 0, marker, {}, 0x00800000},
	{"CompareLeInfinities", fpuCompareLe, infNeg, maxNeg, 0, 0, marker, {}, 0x00800000},
};

class FpuTest : public EeStateTest
{
protected:
	// The host thread's own control word, kept for TearDown.
	u32 savedMxcsr = 0;

	// Memory is reset before the program is loaded, as the other order would wipe it. The host
	// control word is saved right before it is replaced.
	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_FPU_CASES_BIN, casesBase);
		fpuRegs.control[0] = 0x2E00;
		// The core thread's control word: round toward zero, flush to zero, denormals as zero.
		savedMxcsr = _mm_getcsr();
		// 0xFFC0 rounds toward zero, whereas the table expects rounding to nearest. An instruction
		// that just used the host's current mode would fail rows such as 1/3 = 0x3EAAAAAB, which
		// truncation would turn into 0x3EAAAAAA.
		_mm_setcsr(0xFFC0);
	}
	// The control word belongs to the thread, so without this, later tests in the same program
	// would compute with truncation and flushed denormals.
	void TearDown() override { _mm_setcsr(savedMxcsr); }

	// Executes one slot from its first instruction up to the start of the next. The low six bits
	// of the control word are the host's exception flags, so the check also fails when an
	// instruction leaves one of those behind.
	static void Run(u32 slot)
	{
		EeRunRange(Slot(slot), Slot(slot + 1));
		EXPECT_EQ(_mm_getcsr(), 0xFFC0u) << "the caller's control word comes back";
	}
};

class FpuCaseTest : public FpuTest, public testing::WithParamInterface<FpuCase>
{
};

// The guest program's operands are fixed: f1 is fs, f2 is ft and f3 is fd. The two sources are
// compared again afterwards, since an instruction that clamps its operands must do so on a copy
// and not in the registers.
TEST_P(FpuCaseTest, Case)
{
	const FpuCase& c = GetParam();
	fpuRegs.regs[1] = c.fs;
	fpuRegs.regs[2] = c.ft;
	fpuRegs.regs[3] = marker;
	fpuRegs.accumulator = c.acc;
	fpuRegs.control[31] = c.fcr31;

	Run(c.slot);

	EXPECT_EQ(fpuRegs.regs[3], c.fd.value_or(marker)) << std::hex << fpuRegs.regs[3];
	EXPECT_EQ(fpuRegs.accumulator, c.accOut.value_or(c.acc)) << std::hex << fpuRegs.accumulator;
	EXPECT_EQ(fpuRegs.control[31], c.fcr31Out) << std::hex << fpuRegs.control[31];
	EXPECT_EQ(fpuRegs.regs[1], c.fs);
	EXPECT_EQ(fpuRegs.regs[2], c.ft);
}

INSTANTIATE_TEST_SUITE_P(Cases, FpuCaseTest, testing::ValuesIn(fpuCases),
						 [](const testing::TestParamInfo<FpuCase>& info) { return std::string(info.param.name); });

// Follows one FCR31 through several instructions, which the table can't do because its rows start
// afresh. maxPos + maxPos sets 0x8010, 1.0 + 1.0 leaves both bits, and ABS removes 0x8000, so 0x10
// remains on top of the starting value.
TEST_F(FpuTest, StickyFlagsAccumulateUntilWritten)
{
	fpuRegs.control[31] = fcr31Reset;
	fpuRegs.regs[1] = maxPos;
	fpuRegs.regs[2] = maxPos;
	Run(fpuAdd); // O and SO
	fpuRegs.regs[1] = F(1.0f);
	fpuRegs.regs[2] = F(1.0f);
	Run(fpuAdd); // neither overflow nor underflow: O stays
	EXPECT_EQ(fpuRegs.control[31], fcr31Reset | flagsOverflow);
	Run(fpuAbs); // clears O, keeps SO
	EXPECT_EQ(fpuRegs.control[31], fcr31Reset | 0x10);

	cpuRegs.gpr[a0].UD[0] = 0x12345678;
	Run(fpuCtc1Fcr31); // every bit as written
	EXPECT_EQ(fpuRegs.control[31], 0x12345678u);
}

// MFC1 sign-extends the word into the low 64 bits, so 0x80000001 becomes 0xFFFFFFFF80000001, and
// leaves the upper doubleword alone. MTC1 takes the low word and ignores the rest.
TEST_F(FpuTest, MovesBetweenTheRegisterFiles)
{
	fpuRegs.regs[1] = 0x80000001;
	cpuRegs.gpr[v0].UD[1] = 0x1111222233334444;
	Run(fpuMfc1);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 0xFFFFFFFF80000001u);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[1], 0x1111222233334444u);
	// The source is still 0x80000001, so a write that reached register zero would show.
	Run(fpuMfc1IntoZero);
	EXPECT_EQ(cpuRegs.gpr[0].UD[0], 0u);

	cpuRegs.gpr[a0].UD[0] = 0xAAAAAAAA55555555;
	Run(fpuMtc1);
	EXPECT_EQ(fpuRegs.regs[1], 0x55555555u);
}

// FCR0 and FCR31 can be read, and of these two FCR0 ignores writes. Storage exists for the other
// numbers, so control[1] is filled with 0x77: if the read wrongly went through, v0 would change
// from 0x99 to that value.
TEST_F(FpuTest, OnlyTheTwoControlRegistersMove)
{
	fpuRegs.control[31] = 0x81000001;
	fpuRegs.control[1] = 0x77;
	Run(fpuCfc1Fcr31);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 0xFFFFFFFF81000001u);
	Run(fpuCfc1Fcr0);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 0x2E00u);
	cpuRegs.gpr[v0].UD[0] = 0x99;
	Run(fpuCfc1Fcr1); // no such register: rt keeps its value
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 0x99u);

	cpuRegs.gpr[a0].UD[0] = 0x1234;
	Run(fpuCtc1Fcr0); // FCR0 is read-only
	EXPECT_EQ(fpuRegs.control[0], 0x2E00u);
}

// LWC1 fills f3 and SWC1 stores f1, both at the address in a0. The store uses a different address,
// so it can't pass on what the load's setup left in memory.
TEST_F(FpuTest, LoadsAndStores)
{
	EeTestMemory::Write32(0x8000, F(6.5f));
	cpuRegs.gpr[a0].UD[0] = 0x8000;
	Run(fpuLwc1);
	EXPECT_EQ(fpuRegs.regs[3], F(6.5f));

	fpuRegs.regs[1] = F(-2.0f);
	cpuRegs.gpr[a0].UD[0] = 0x8010;
	Run(fpuSwc1);
	EXPECT_EQ(EeTestMemory::Read32(0x8010), F(-2.0f));
}

// Address 0x8002 straddles the words at 0x8000 and 0x8004. They hold different patterns, so a
// store that went ahead, or was rounded to either word, would show in one of them. The load must
// leave the marker in f3.
TEST_F(FpuTest, MisalignedLoadsAndStoresOnlyLog)
{
	// Has to exist before the two runs, as their messages are what it collects.
	ConsoleCapture capture;
	EeTestMemory::Write32(0x8000, 0x11111111);
	EeTestMemory::Write32(0x8004, 0x22222222);
	fpuRegs.regs[3] = marker;
	fpuRegs.regs[1] = F(1.0f);
	cpuRegs.gpr[a0].UD[0] = 0x8002;
	Run(fpuLwc1);
	Run(fpuSwc1);
	EXPECT_EQ(fpuRegs.regs[3], marker);
	EXPECT_EQ(EeTestMemory::Read32(0x8000), 0x11111111u);
	EXPECT_EQ(EeTestMemory::Read32(0x8004), 0x22222222u);
	EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u); // no guest exception
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"FPU (LWC1 Opcode): Invalid Unaligned Memory Address",
										"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"}));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"LWC1"), static_cast<int>(ConsoleColor::BoldRed));
}

TEST_F(FpuTest, BranchesOnTheCondition)
{
	const struct
	{
		FpuSlot slot;
		bool condition;
		// The pair tells the outcomes apart: (1, 0) is a taken branch, (1, 1) one not taken, and
		// (0, 1) a likely branch not taken, whose delay slot is skipped.
		u64 wantV0, wantV1; // v0 is set by the delay slot, v1 by the instruction after it
	} cases[] = {
		{fpuBc1t, true, 1, 0},  // taken
		{fpuBc1t, false, 1, 1}, // not taken: the slot runs as the next instruction
		{fpuBc1f, false, 1, 0},  {fpuBc1f, true, 1, 1},
		{fpuBc1tl, true, 1, 0},  {fpuBc1tl, false, 0, 1}, // likely, not taken: the slot is skipped
		{fpuBc1fl, false, 1, 0}, {fpuBc1fl, true, 0, 1},
	};
	eeActiveProvider = &eeInterpreterProvider;
	for (const auto& c : cases)
	{
		// The condition is bit 23 of FCR31, the same bit the compare instructions write.
		fpuRegs.control[31] = c.condition ? 0x00800000 : 0;
		// Both are cleared for each case, because a 1 left from the one before would look like an
		// instruction that ran.
		cpuRegs.gpr[v0].UD[0] = cpuRegs.gpr[v1].UD[0] = 0;
		Run(c.slot);
		EXPECT_EQ(cpuRegs.gpr[v0].UD[0], c.wantV0) << c.slot << " " << c.condition;
		EXPECT_EQ(cpuRegs.gpr[v1].UD[0], c.wantV1) << c.slot << " " << c.condition;
	}
	eeActiveProvider = nullptr;
}

// The accumulator counts eighths of a cycle. Under the interpreter a taken branch turns its whole
// cycles into cpuRegs.cycle: 20 eighths are 2 cycles with 4 over, and the five nops add 45. Under
// another provider the cycle count stays at 102 and the accumulator keeps all 65.
TEST_F(FpuTest, TakenBranchFoldsCyclesOnlyUnderTheInterpreter)
{
	fpuRegs.control[31] = 0x00800000;
	eeActiveProvider = &eeInterpreterProvider;
	cpuRegs.cycle = 100;
	eeCycleAccumulator = 0;
	Run(fpuBc1t); // 11 + 9 eighths: 2 cycles, 4 left, then five nops after the target
	EXPECT_EQ(cpuRegs.cycle, 102u);
	EXPECT_EQ(eeCycleAccumulator, 4u + 5 * 9);

	// The copy has the same contents as the interpreter's provider, so what makes the difference
	// is the address of the active provider and not what it holds.
	R5900CpuProvider other = eeInterpreterProvider;
	eeActiveProvider = &other;
	eeCycleAccumulator = 0;
	Run(fpuBc1t);
	EXPECT_EQ(cpuRegs.cycle, 102u);
	EXPECT_EQ(eeCycleAccumulator, 20u + 5 * 9);
	// Must be reset before the test returns, because the pointer refers to a local variable.
	eeActiveProvider = nullptr;
}
} // namespace
