/*
 * Runs single upper instructions from tables of starting state and expected state, comparing exact
 * bit patterns of lanes and flags. Each table function returns UpperCase rows, and RunCases plays
 * them on both units after clearing the register file, so rows don't depend on each other. The
 * tables run under two host MXCSR values with the same expected results, because the VU's rounding
 * must not depend on the caller's. The last two tests cover what a one-instruction row can't: clip
 * history over several instructions, and the ordering behind MAX and MINI over all pairs of a
 * value list.
 */
#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuUpperOps.h"

#include <gtest/gtest.h>

using namespace vutest;

namespace
{
constexpr u32 One = 0x3f800000, MinusOne = 0xbf800000, Two = 0x40000000, FltMax = 0x7f7fffff;
// Powers of two as float bits: the exponent field is the power plus 127, shifted left by 23. For
// 2^-100 that is 27 << 23 = 0x0d800000. They are picked so that products land in chosen ranges:
// 2^-100 * 2^-30 is a denormal, 2^-100 * 2^-60 is too small even for that, and 2^100 squared
// overflows.
constexpr u32 P2m100 = 0x0d800000, M2m100 = 0x8d800000, P2m30 = 0x30800000, P2m60 = 0x21800000, P2p100 = 0x71800000;
// Patterns the host treats as infinity or NaN. The arithmetic rows expect them to act as large
// finite numbers, while MAX and MINI must pass them through bit for bit.
constexpr u32 PosInf = 0x7f800000, NegNaN = 0xffc00000, SNaN = 0x7f800001;

// One instruction with its state before and after.
struct UpperCase
{
	const char* what;
	u32 word;
	// Anything not listed starts at 0, apart from VF0.w, which ClearUnit sets to 1.0.
	std::vector<Loc> in;
	// Only the listed locations are compared, so a row that wants a lane to stay unchanged has to
	// list it here.
	std::vector<Loc> out;
	u32 macIn, statusIn; // work copies before
	u32 mac, status;     // work copies after
	// Last and defaulted, so that rows not concerned with the clip history can leave it out.
	u32 clipIn = 0;
};

constexpr u32 Keep = 0xFFFFFFFF; // "do not check" for mac/status

// The flag work copies are seeded after ClearUnit, which would wipe them, and read back directly
// from the unit once the word has run.
void RunCases(const std::vector<UpperCase>& cases, u32 hostMxcsr)
{
	// Stays in force for all rows and is undone when the function returns. RunUpperWord opens its
	// own float scope inside it, so the instruction runs under the VU's mode and must hand this
	// value back.
	HostMxcsr host(hostMxcsr);
	for (const UpperCase& c : cases)
		for (u32 unit = 0; unit < 2; ++unit)
		{
			VuRegisterFile& vu = vuRegs[unit];
			ClearUnit(vu);
			for (const Loc& l : c.in)
				At(vu, l) = l.value;
			vu.macFlag = c.macIn;
			vu.statusFlag = c.statusIn;
			vu.clipFlag = c.clipIn;
			RunUpperWord(unit, c.word);
			SCOPED_TRACE(testing::Message() << c.what << " on VU" << unit << std::hex << " host MXCSR " << hostMxcsr);
			for (const Loc& l : c.out)
				EXPECT_EQ(At(vu, l), l.value)
					<< "kind " << int(l.kind) << " reg " << int(l.index) << " lane " << int(l.lane);
			if (c.mac != Keep)
			{
				EXPECT_EQ(vu.macFlag, c.mac) << std::hex;
			}
			if (c.status != Keep)
			{
				EXPECT_EQ(vu.statusFlag, c.status) << std::hex;
			}
			// Checked after each row, so the rows that name VF0 as destination also prove that the
			// write is dropped while flags are still updated.
			EXPECT_EQ(vu.VF[0].UL[3], One) << "VF0 is never written";
			EXPECT_EQ(vu.VF[0].UL[0], 0u);
			// The low six bits are sticky exception flags that the arithmetic may set, so they are
			// left out on both sides.
			EXPECT_EQ(CurrentMxcsr(), hostMxcsr & ~0x3Fu) << "the caller's MXCSR is back";
		}
}

const Vf v1 = vf(1), v2 = vf(2), v3 = vf(3);

// Lane classification and flags.
std::vector<UpperCase> FlagCases()
{
	// A MAC flag has four nibbles, from low to high Z, S, U, O, and in each nibble x is 8, y 4, z
	// 2, w 1: a zero in y with a minus sign gives 0x0044. The low four status bits say whether any
	// lane has Z, S, U or O. Each operation first moves the old low four bits to bits 6-9,
	// dropping what was there, so 0x000F becomes 0x03C0, while 0x0c30 is kept. Overflow leaves the
	// lane's old Z bit alone, hence 0x0008 turns into 0x8088.
	return {
		{"1 + -1 is +0, Z",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, One), vfl(2, 0, MinusOne)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"-0 + -0 is -0, Z S",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, 0x80000000), vfl(2, 0, 0x80000000)},
		 {vfl(3, 0, 0x80000000)},
		 0,
		 0,
		 0x0088,
		 0x3},
		{"-1 * 0 is -0", MUL(Y, v3, v1, v2), {vfl(1, 1, MinusOne)}, {vfl(3, 1, 0x80000000)}, 0, 0, 0x0044, 0x3},
		{"denormal product: Z U, +0",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, P2m100), vfl(2, 0, P2m30)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0808,
		 0x5},
		{"negative denormal product: Z S U, -0",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, M2m100), vfl(2, 0, P2m30)},
		 {vfl(3, 0, 0x80000000)},
		 0,
		 0,
		 0x0888,
		 0x7},
		{"product rounding to zero: Z only",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, P2m100), vfl(2, 0, P2m60)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"overflow keeps Z clear",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, P2p100), vfl(2, 0, P2p100)},
		 {vfl(3, 0, FltMax)},
		 0,
		 0,
		 0x8000,
		 0x8},
		{"overflow keeps a set Z",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, P2p100), vfl(2, 0, P2p100 | 0x80000000)},
		 {vfl(3, 0, 0xff7fffff)},
		 0x0008,
		 0,
		 0x8088,
		 0xB},
		{"infinity operand reads as FLT_MAX",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, PosInf), vfl(2, 0, One)},
		 {vfl(3, 0, FltMax)},
		 0xFFFF,
		 0,
		 0x0000,
		 0x0},
		{"infinity plus itself overflows",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, PosInf), vfl(2, 0, PosInf)},
		 {vfl(3, 0, FltMax)},
		 0,
		 0,
		 0x8000,
		 0x8},
		{"denormal operand reads as +0",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, 1), vfl(2, 0, Two)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"unselected lanes: unchanged, MAC bits cleared",
		 ADD(XZ, v3, v1, v2),
		 {vfl(1, 0, One), vfl(2, 0, One), vfl(1, 2, One), vfl(2, 2, One), vfl(3, 1, 0x12345678), vfl(3, 3, SNaN)},
		 {vfl(3, 0, Two), vfl(3, 1, 0x12345678), vfl(3, 2, Two), vfl(3, 3, SNaN)},
		 0xFFFF,
		 0,
		 0x0000,
		 0x0},
		{"fd 0 flags like any destination",
		 ADD(X, vf(0), v1, v2),
		 {vfl(1, 0, One), vfl(2, 0, MinusOne)},
		 {vfl(0, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"OPMSUB keeps w's Z",
		 OPMSUB(v3, v1, v2),
		 {vfl(1, 0, One), vfl(1, 1, One), vfl(1, 2, One), vfl(2, 0, One), vfl(2, 1, One), vfl(2, 2, One)},
		 {vfl(3, 0, MinusOne), vfl(3, 1, MinusOne), vfl(3, 2, MinusOne)},
		 0x0001,
		 0,
		 0x00E1,
		 0x3},
		{"status history: a zero lane", ADD(X, v3, v1, v2), {}, {}, 0, 0x0000, Keep, 0x0001},
		{"status history: then ordinary", ADD(X, v3, v1, v2), {vfl(1, 0, One)}, {}, 0x0008, 0x0001, Keep, 0x0040},
		{"status history: bit 6 lasts one op", ADD(X, v3, v1, v2), {vfl(1, 0, One)}, {}, 0, 0x0040, Keep, 0x0000},
		{"status keeps FDIV and sticky bits", ADD(X, v3, v1, v2), {vfl(1, 0, One)}, {}, 0, 0x0c30, Keep, 0x0c30},
		{"dest 0 clears the MAC flag",
		 ADD(0, v3, v1, v2),
		 {vfl(3, 0, 0x11111111)},
		 {vfl(3, 0, 0x11111111)},
		 0xFFFF,
		 0x000F,
		 0x0000,
		 0x03C0},
	};
}

// 1 + 2^-12 and 2^-11 + 2^-24. The square of the first is 1 + 2^-11 + 2^-24, whose last term is
// half a unit in the last place: rounding the product before subtracting 1 would lose it and give
// 0x3a000000 instead of 0x3a000400.
constexpr u32 OnePlus2m12 = 0x3f800800, Eps11_24 = 0x3a000400;

std::vector<UpperCase> ArithmeticCases()
{
	// The rounding rows tell nearest from truncation: 1 + 0x33c00000 adds three quarters of a
	// last-place unit and must give 0x3f800001, not 1. The rows with a shared source and
	// destination need all sources read before the first lane is written. For OPMSUB x = 0 - 2 * 1
	// = -2, y = 0 - 3 * 1 = -3 and z = 0 - 1 * 1 = -1; with x stored first, z would come out as 2.
	return {
		{"MADD rounds the sum once, not the product",
		 MADD(X, v3, v1, v2),
		 {accl(0, MinusOne), vfl(1, 0, OnePlus2m12), vfl(2, 0, OnePlus2m12)},
		 {vfl(3, 0, Eps11_24)},
		 0,
		 0,
		 0,
		 0},
		{"MSUB likewise",
		 MSUB(X, v3, v1, v2),
		 {accl(0, One), vfl(1, 0, OnePlus2m12), vfl(2, 0, OnePlus2m12)},
		 {vfl(3, 0, Eps11_24 | 0x80000000)},
		 0,
		 0,
		 0x0080,
		 0x2},
		{"MUL 2^-100 squared rounds to +0",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, P2m100), vfl(2, 0, P2m100)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"MUL -2^-100 by 2^-100 rounds to -0",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, M2m100), vfl(2, 0, P2m100)},
		 {vfl(3, 0, 0x80000000)},
		 0,
		 0,
		 0x0088,
		 0x3},
		{"ADD rounds to nearest",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, One), vfl(2, 0, 0x33c00000)},
		 {vfl(3, 0, 0x3f800001)},
		 0,
		 0,
		 0,
		 0},
		{"ADD ties to even",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, 0x3f800001), vfl(2, 0, 0x33800000)},
		 {vfl(3, 0, 0x3f800002)},
		 0,
		 0,
		 0,
		 0},
		{"MUL +inf by 2 overflows",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, PosInf), vfl(2, 0, Two)},
		 {vfl(3, 0, FltMax)},
		 0,
		 0,
		 0x8000,
		 0x8},
		{"MUL -NaN by 1 is -FLT_MAX",
		 MUL(X, v3, v1, v2),
		 {vfl(1, 0, NegNaN), vfl(2, 0, One)},
		 {vfl(3, 0, 0xff7fffff)},
		 0,
		 0,
		 0x0080,
		 0x2},
		{"denormals of both signs add to +0",
		 ADD(X, v3, v1, v2),
		 {vfl(1, 0, 0x00000005), vfl(2, 0, 0x80000007)},
		 {vfl(3, 0, 0)},
		 0,
		 0,
		 0x0008,
		 0x1},
		{"SUB of a register from itself",
		 SUB(XYZW, v3, v1, v1),
		 {vfl(1, 0, One), vfl(1, 1, MinusOne), vfl(1, 2, P2p100), vfl(1, 3, P2m100)},
		 {vfl(3, 0, 0), vfl(3, 1, 0), vfl(3, 2, 0), vfl(3, 3, 0)},
		 0,
		 0,
		 0x000F,
		 0x1},
		{"ADDx with fd = ft uses the old x",
		 ADDx(XYZW, v2, v1, v2),
		 {vfl(2, 0, One), vfl(1, 0, One), vfl(1, 1, One), vfl(1, 2, One), vfl(1, 3, One)},
		 {vfl(2, 0, Two), vfl(2, 1, Two), vfl(2, 2, Two), vfl(2, 3, Two)},
		 0,
		 0,
		 0,
		 0},
		{"MAXx with fd = ft compares the old x",
		 MAXx(XYZW, v2, v1, v2),
		 {vfl(2, 0, Two), vfl(1, 0, One)},
		 {vfl(2, 0, Two), vfl(2, 1, Two), vfl(2, 2, Two), vfl(2, 3, Two)},
		 0,
		 0,
		 0,
		 0},
		{"ADDq and ADDi read the scalar once",
		 ADDq(XY, v3, v1),
		 {vil(REG_Q, One), vfl(1, 0, One), vfl(1, 1, Two)},
		 {vfl(3, 0, Two), vfl(3, 1, 0x40400000)},
		 0,
		 0,
		 0,
		 0},
		{"MULi", MULi(W, v3, v1), {vil(REG_I, Two), vfl(1, 3, Two)}, {vfl(3, 3, 0x40800000)}, 0, 0, 0, 0},
		{"OPMSUB with fd = fs reads the old fs",
		 OPMSUB(v1, v1, v2),
		 {accl(0, 0), accl(1, 0), accl(2, 0), vfl(1, 0, One), vfl(1, 1, Two), vfl(1, 2, 0x40400000), vfl(2, 0, One),
		  vfl(2, 1, One), vfl(2, 2, One)},
		 {vfl(1, 0, 0xc0000000), vfl(1, 1, 0xc0400000), vfl(1, 2, MinusOne)},
		 0,
		 0,
		 0x00E0,
		 0x2},
		{"OPMULA ignores dest and leaves w",
		 OPMULA(v1, v2) & ~(0xFu << 21),
		 {accl(3, 0x12345678), vfl(1, 1, Two), vfl(2, 2, Two), vfl(1, 2, One), vfl(2, 0, One), vfl(1, 0, One),
		  vfl(2, 1, One)},
		 {accl(0, 0x40800000), accl(1, One), accl(2, One), accl(3, 0x12345678)},
		 0x1111,
		 0,
		 0x1111,
		 0xF},
		{"MADDA on w only",
		 MADDA(W, v1, v2),
		 {accl(0, One), accl(3, One), vfl(1, 3, Two), vfl(2, 3, Two), vfl(1, 0, Two), vfl(2, 0, Two)},
		 {accl(0, One), accl(3, 0x40a00000)},
		 0xFFFF,
		 0,
		 0x0000,
		 0x0},
		{"MSUBAy broadcast",
		 MSUBAy(XYZW, v1, v2),
		 {accl(0, Two), accl(1, Two), vfl(1, 0, One), vfl(1, 1, One), vfl(2, 1, One)},
		 {accl(0, One), accl(1, One), accl(2, 0), accl(3, 0)},
		 0,
		 0,
		 0x0003,
		 0x1},
	};
}

TEST(VuFmacFlags, EdgeTable)
{
	// 0x1F80 is the x86 default: round to nearest, exceptions masked, denormals handled in full.
	RunCases(FlagCases(), 0x1F80);
}
TEST(VuFmacFlags, EdgeTableUnderTheEeMxcsr)
{
	// 0xFFC0 truncates and flushes denormal inputs and results to zero. The expected values stay
	// the same, so an operation that used the caller's mode would fail here.
	RunCases(FlagCases(), 0xFFC0);
}
TEST(VuFmacArithmetic, EdgeTable)
{
	RunCases(ArithmeticCases(), 0x1F80);
}
TEST(VuFmacArithmetic, EdgeTableUnderTheEeMxcsr)
{
	RunCases(ArithmeticCases(), 0xFFC0);
}

// Upper operations outside the add and multiply group. MAC and status must come through unchanged,
// which rows such as 0x55/0x66 and 0x1234/0x56 check with nonzero starting values.
std::vector<UpperCase> OtherUpperCases()
{
	// The result for any input that doesn't fit, positive or negative: +2^31 also gives
	// 0x80000000, not 0x7fffffff. The scaled forms multiply first, so FTOI4 reaches the limit at
	// 2^27 and FTOI15 at 2^16.
	const u32 FTOI_OUT = 0x80000000;
	// A CLIP judgement is six bits: +x 1, -x 2, +y 4, -y 8, +z 0x10, -z 0x20, each set when the
	// lane lies strictly beyond |ft.w|. With a bound of 2, the lanes 2, 2.5, -2.5 give 0x04 | 0x20
	// = 0x24. Older judgements move up by six bits and the register keeps 24: 0xFFBEFF shifted and
	// masked is 0xEFBFC0, and the new +x bit makes it 0xEFBFC1.
	return {
		{"MAX +0 -0",
		 MAX(X, v3, v1, v2),
		 {vfl(1, 0, 0x80000000), vfl(2, 0, 0)},
		 {vfl(3, 0, 0)},
		 0x55,
		 0x66,
		 0x55,
		 0x66},
		{"MAX -0 +0", MAX(X, v3, v1, v2), {vfl(1, 0, 0), vfl(2, 0, 0x80000000)}, {vfl(3, 0, 0)}, 0, 0, 0, 0},
		{"MINI +0 -0", MINI(X, v3, v1, v2), {vfl(1, 0, 0), vfl(2, 0, 0x80000000)}, {vfl(3, 0, 0x80000000)}, 0, 0, 0, 0},
		{"MINI -1 -2",
		 MINI(X, v3, v1, v2),
		 {vfl(1, 0, MinusOne), vfl(2, 0, 0xc0000000)},
		 {vfl(3, 0, 0xc0000000)},
		 0,
		 0,
		 0,
		 0},
		{"MAX NaN pattern 1.0",
		 MAX(X, v3, v1, v2),
		 {vfl(1, 0, 0x7fc00000), vfl(2, 0, One)},
		 {vfl(3, 0, 0x7fc00000)},
		 0,
		 0,
		 0,
		 0},
		{"MINI -inf -FLT_MAX",
		 MINI(X, v3, v1, v2),
		 {vfl(1, 0, 0xff800000), vfl(2, 0, 0xff7fffff)},
		 {vfl(3, 0, 0xff800000)},
		 0,
		 0,
		 0,
		 0},
		{"MAX keeps a denormal", MAX(X, v3, v1, v2), {vfl(1, 0, 1), vfl(2, 0, 0)}, {vfl(3, 0, 1)}, 0, 0, 0, 0},
		{"MAX sNaN unchanged", MAXi(X, v3, v1), {vfl(1, 0, SNaN), vil(REG_I, One)}, {vfl(3, 0, SNaN)}, 0, 0, 0, 0},
		{"MINIw",
		 MINIw(XYZW, v3, v1, v2),
		 {vfl(1, 0, One), vfl(1, 1, 0xc0000000), vfl(2, 3, 0)},
		 {vfl(3, 0, 0), vfl(3, 1, 0xc0000000), vfl(3, 2, 0), vfl(3, 3, 0)},
		 0,
		 0,
		 0,
		 0},
		{"MAX to VF0 changes nothing", MAX(XYZW, vf(0), v1, v2), {vfl(1, 3, 0x40000000)}, {vfl(0, 3, One)}, 0, 0, 0, 0},
		{"ABS",
		 ABS(XYZW, v3, v1),
		 {vfl(1, 0, 0x80000000), vfl(1, 1, 0x80000001), vfl(1, 2, 0xff800000), vfl(1, 3, 0xc0600000)},
		 {vfl(3, 0, 0), vfl(3, 1, 0), vfl(3, 2, FltMax), vfl(3, 3, 0x40600000)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI0 truncates",
		 FTOI0(XYZW, v3, v1),
		 {vfl(1, 0, 0x3ff33333), vfl(1, 1, 0xbff33333), vfl(1, 2, 0xbf000000), vfl(1, 3, 0x00400000)},
		 {vfl(3, 0, 1), vfl(3, 1, 0xffffffff), vfl(3, 2, 0), vfl(3, 3, 0)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI0 at +-2^31",
		 FTOI0(XYZW, v3, v1),
		 {vfl(1, 0, 0x4f000000), vfl(1, 1, 0xcf000000), vfl(1, 2, 0x4effffff), vfl(1, 3, 0xceffffff)},
		 {vfl(3, 0, FTOI_OUT), vfl(3, 1, FTOI_OUT), vfl(3, 2, 0x7fffff80), vfl(3, 3, 0x80000080)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI4 at +-2^27",
		 FTOI4(XYZW, v3, v1),
		 {vfl(1, 0, 0x4d000000), vfl(1, 1, 0xcd000000), vfl(1, 2, 0x4cffffff), vfl(1, 3, 0x3d800000)},
		 {vfl(3, 0, FTOI_OUT), vfl(3, 1, FTOI_OUT), vfl(3, 2, 0x7fffff80), vfl(3, 3, 1)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI12 at +-2^19",
		 FTOI12(XYZW, v3, v1),
		 {vfl(1, 0, 0x49000000), vfl(1, 1, 0xc9000000), vfl(1, 2, 0x48ffffff), vfl(1, 3, 0x39800000)},
		 {vfl(3, 0, FTOI_OUT), vfl(3, 1, FTOI_OUT), vfl(3, 2, 0x7fffff80), vfl(3, 3, 1)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI15 at +-2^16",
		 FTOI15(XYZW, v3, v1),
		 {vfl(1, 0, 0x47800000), vfl(1, 1, 0xc7800000), vfl(1, 2, 0x477fffff), vfl(1, 3, 0xc77fffff)},
		 {vfl(3, 0, FTOI_OUT), vfl(3, 1, FTOI_OUT), vfl(3, 2, 0x7fffff80), vfl(3, 3, 0x80000080)},
		 0,
		 0,
		 0,
		 0},
		{"FTOI of specials",
		 FTOI12(XYZW, v3, v1),
		 {vfl(1, 0, PosInf), vfl(1, 1, 0xff800000), vfl(1, 2, 0x7fc00000), vfl(1, 3, 0x80000001)},
		 {vfl(3, 0, FTOI_OUT), vfl(3, 1, FTOI_OUT), vfl(3, 2, FTOI_OUT), vfl(3, 3, 0)},
		 0,
		 0,
		 0,
		 0},
		{"ITOF0 rounds to nearest even",
		 ITOF0(XYZW, v3, v1),
		 {vfl(1, 0, 16777217), vfl(1, 1, 0x80000000), vfl(1, 2, 16777219), vfl(1, 3, 0x7fffffff)},
		 {vfl(3, 0, 0x4b800000), vfl(3, 1, 0xcf000000), vfl(3, 2, 0x4b800002), vfl(3, 3, 0x4f000000)},
		 0,
		 0,
		 0,
		 0},
		{"ITOF15 and ITOF4", ITOF15(X, v3, v1), {vfl(1, 0, 1)}, {vfl(3, 0, 0x38000000)}, 0, 0, 0, 0},
		{"ITOF4 of -16", ITOF4(X, v3, v1), {vfl(1, 0, 0xfffffff0)}, {vfl(3, 0, MinusOne)}, 0, 0, 0, 0},
		{"ITOF12", ITOF12(Y, v3, v1), {vfl(1, 1, 0x1000)}, {vfl(3, 1, One)}, 0, 0, 0, 0},
		{"FTOI to VF0 changes nothing", FTOI0(XYZW, vf(0), v1), {vfl(1, 3, 0x40000000)}, {vfl(0, 3, One)}, 0, 0, 0, 0},
		{"CLIP against |-2|",
		 CLIP(v1, v2),
		 {vfl(2, 3, 0xc0000000), vfl(1, 0, 0x40000000), vfl(1, 1, 0x40200000), vfl(1, 2, 0xc0200000)},
		 {vil(REG_CLIP_FLAG, 0x24)},
		 0x1234,
		 0x56,
		 0x1234,
		 0x56},
		{"CLIP ages the history and keeps 24 bits",
		 CLIP(v1, v2) & ~(0xFu << 21),
		 {vfl(2, 3, One), vfl(1, 0, Two)},
		 {vil(REG_CLIP_FLAG, 0xEFBFC1)},
		 0,
		 0,
		 0,
		 0,
		 0xFFBEFF},
		{"CLIP infinity against a finite bound",
		 CLIP(v1, v2),
		 {vfl(2, 3, One), vfl(1, 0, PosInf), vfl(1, 1, 0xff800000)},
		 {vil(REG_CLIP_FLAG, 0x09)},
		 0,
		 0,
		 0,
		 0},
		{"CLIP against an infinite bound",
		 CLIP(v1, v2),
		 {vfl(2, 3, PosInf), vfl(1, 0, PosInf)},
		 {vil(REG_CLIP_FLAG, 0)},
		 0,
		 0,
		 0,
		 0},
		{"CLIP with a zero bound",
		 CLIP(v1, v2),
		 {vfl(2, 3, 0x80000001), vfl(1, 0, One), vfl(1, 1, MinusOne)},
		 {vil(REG_CLIP_FLAG, 0x09)},
		 0,
		 0,
		 0,
		 0},
		{"NOP", NOP(), {vfl(1, 0, One)}, {vfl(1, 0, One)}, 0x1234, 0x56, 0x1234, 0x56},
	};
}

TEST(VuOtherUpperOps, EdgeTable)
{
	RunCases(OtherUpperCases(), 0x1F80);
}
TEST(VuOtherUpperOps, EdgeTableUnderTheEeMxcsr)
{
	RunCases(OtherUpperCases(), 0xFFC0);
}

// The flag has room for four judgements of six bits, so a fifth pushes the oldest one out.
TEST(VuOtherUpperOps, FiveClipsKeepTheLastFour)
{
	VuRegisterFile& vu = vuRegs[1];
	ClearUnit(vu);
	// The bound for all the CLIPs below, |VF2.w| = 1.
	vu.VF[2].UL[3] = One;
	const u32 judgements[5] = {0x3f, 0x01, 0x04, 0x10, 0x02};
	// Each row after the first has one lane outside the bound, which produces the judgement at the
	// same index: x = 2 gives 0x01, y = 2 gives 0x04, z = 2 gives 0x10, x = -2 gives 0x02.
	const u32 xs[5][3] = {{0, 0, 0}, {Two, 0, 0}, {0, Two, 0}, {0, 0, Two}, {0xc0000000, 0, 0}};
	for (int n = 0; n < 5; ++n)
	{
		vu.VF[1].UL[0] = xs[n][0];
		vu.VF[1].UL[1] = xs[n][1];
		vu.VF[1].UL[2] = xs[n][2];
		if (n == 0)
			vu.clipFlag = judgements[0]; // a judgement that has to age out
		else
			RunUpperWord(1, CLIP(v1, v2));
	}
	// Oldest in the highest bits: 0x40000 | 0x4000 | 0x400 | 0x02 = 0x44402. The seeded 0x3f has
	// been shifted by 4 * 6 = 24 bits and must have left no trace.
	const u32 expected = (judgements[1] << 18) | (judgements[2] << 12) | (judgements[3] << 6) | judgements[4];
	EXPECT_EQ(vu.clipFlag, expected);
	// VF1 still holds the last row, so this adds 0x02 again and drops the 0x01 at the top: 0x44402
	// becomes 0x110082.
	RunUpperWord(1, CLIP(v1, v2));
	EXPECT_EQ(vu.clipFlag, ((expected << 6) | 0x02) & 0xffffff);
	// The judgement has to reach both the work copy and the integer register that programs read.
	EXPECT_EQ(vu.VI[REG_CLIP_FLAG].UL[0], vu.clipFlag);
}

TEST(VuOtherUpperOps, PicksFollowTheSignMagnitudeOrder)
{
	// Listed from lowest to highest, so the larger index is the larger value. Negative patterns
	// sort by descending magnitude, -0 lies just below +0, denormals keep their place, and NaN
	// patterns rank beyond the infinities. A host float compare would fail here, as it treats the
	// two zeros as equal and NaN as unordered.
	const u32 ordered[] = {0xff800001, 0xff800000, 0xff7fffff, 0xbf800000, 0x80000001, 0x80000000,
						   0x00000000, 0x00000001, 0x3f800000, 0x7f7fffff, 0x7f800000, 0x7fc00000};
	// All 144 pairs, so each pick is tried with its arguments in both orders and with equal ones.
	for (size_t i = 0; i < std::size(ordered); ++i)
		for (size_t j = 0; j < std::size(ordered); ++j)
		{
			EXPECT_EQ(vuMaxPick(ordered[i], ordered[j]), ordered[std::max(i, j)]) << i << " " << j;
			EXPECT_EQ(vuMinPick(ordered[i], ordered[j]), ordered[std::min(i, j)]) << i << " " << j;
		}
}
} // namespace
