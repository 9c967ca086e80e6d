// The upper (FMAC) ops compiled: the edge cases of each family, and seeded straight-line programs held to the VU
// interpreter on operands whose results are exact, on both code paths of the hosts with and without SSE4.1.

#include "MicroVuProgramMaker.h"
#include "MicroVuRunFixture.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vutest;

namespace
{
using mvutest::Outcome;

// Each test hands a short list of upper words to the fixture's Run, which builds a program, lets a
// callback load the VU registers, and returns the final register state as an Outcome. Config
// switches are set before Run. Most tests compare that Outcome with bit patterns worked out by
// hand; the clip test and the seeded test also run the interpreter from the same setup and compare
// the two results. Values are handled as raw u32 bits, so infinities, NaNs and the sign of zero
// can be told apart.
u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

class MicroVuUpperTest : public mvutest::MicroVuRunSse41Test
{
protected:
	// Runs the upper words (with NOP lowers) on VU1 after setup and returns the registers.
	Outcome Run(const std::vector<u32>& uppers, const std::function<void()>& setup, bool interpreter = false)
	{
		Program p;
		for (u32 upper : uppers)
			p.pair(upper, NOPL());
		// The pair after the E-bit pair still executes, so a NOP pair has to fill that slot.
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return interpreter ? RunInterpreter(1, p, setup) : RunMicroVu(1, p, setup);
	}

	// Takes raw bits, not floats: SetVf(1, 1, 2, 3, 4) loads the integers 1 to 4, while 1.0 has to
	// be passed as F(1.0f).
	static void SetVf(u32 r, u32 x, u32 y, u32 z, u32 w)
	{
		const u32 v[4] = {x, y, z, w};
		for (int l = 0; l < 4; ++l)
			VU1.VF[r].UL[l] = v[l];
	}
};

constexpr u32 PosInf = 0x7f800000, MaxF = 0x7f7fffff, NegZero = 0x80000000, NaN = 0x7fffffff;

TEST_P(MicroVuUpperTest, ASubtractionOfARegisterFromItselfIsPlusZeroWithoutReadingIt)
{
	EmuConfig.Cpu.Recompiler.vuOverflow = true;
	const Outcome out = Run({SUB(XYZW, vf(1), vf(2), vf(2)), SUBA(XY, vf(2), vf(2))},
							[]
							{
								// An SSE subtraction of these lanes from themselves would give
								// NaN, so a zero result shows that the operand's value played no
								// part.
								SetVf(2, PosInf, PosInf, 0xffc00000, PosInf);
								SetVf(1, 1, 2, 3, 4);
								for (int l = 0; l < 4; ++l)
									VU1.ACC.UL[l] = F(5.0f);
							});
	for (int l = 0; l < 4; ++l)
		EXPECT_EQ(out.vf[1][l], 0u) << "lane " << l;
	EXPECT_EQ(out.acc[0], 0u);
	EXPECT_EQ(out.acc[1], 0u);
	EXPECT_EQ(out.acc[2], F(5.0f)) << "outside dest";
	EXPECT_EQ(out.acc[3], F(5.0f)) << "outside dest";
	EXPECT_EQ(out.vf[2][0], PosInf) << "the operand is left alone";
}

TEST_P(MicroVuUpperTest, MaxAndMiniOrderSignAndMagnitudeAndPassNaNBits)
{
	struct Case
	{
		u32 a, b, max, min;
	};
	// The order is that of sign and magnitude: -0 is below +0, and 0x7fffffff is above 1.0. As
	// signed integers 0xffffffff (-1) is above 0xbf800000 (-1.0f), so two negative operands must
	// be ordered the other way round, which the fourth case checks.
	const Case cases[] = {
		{NegZero, 0, 0, NegZero},     {0, NegZero, 0, NegZero},
		{NaN, F(1.0f), NaN, F(1.0f)}, {0xffffffff, F(-1.0f), F(-1.0f), 0xffffffff},
		{PosInf, MaxF, PosInf, MaxF}, {F(-2.0f), F(1.5f), F(1.5f), F(-2.0f)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.a << " and " << c.b);
		EmuConfig.Cpu.Recompiler.vuOverflow = true; // never applied to MAX and MINI
		const Outcome out =
			Run({MAX(XYZW, vf(3), vf(1), vf(2)), MINI(XYZW, vf(4), vf(1), vf(2)), MAXw(W, vf(5), vf(1), vf(2)),
				 MINIw(W, vf(6), vf(1), vf(2)), MAXi(Y, vf(7), vf(1)), MINIi(Y, vf(8), vf(1))},
				[&]
				{
					SetVf(1, c.a, c.a, c.a, c.a);
					SetVf(2, c.b, c.b, c.b, c.b);
					// The i forms take their second operand from I, so it gets the same bits as
					// VF2 and the expected results stay the same.
					VU1.VI[REG_I].UL[0] = c.b;
				});
		for (int l = 0; l < 4; ++l)
		{
			EXPECT_EQ(out.vf[3][l], c.max) << "MAX lane " << l;
			EXPECT_EQ(out.vf[4][l], c.min) << "MINI lane " << l;
		}
		EXPECT_EQ(out.vf[5][3], c.max) << "MAXw";
		EXPECT_EQ(out.vf[6][3], c.min) << "MINIw";
		EXPECT_EQ(out.vf[7][1], c.max) << "MAXi.y";
		EXPECT_EQ(out.vf[8][1], c.min) << "MINIi.y";
		EXPECT_EQ(out.vf[5][0], 0u) << "outside dest";
	}
}

TEST_P(MicroVuUpperTest, ConversionsTruncateSaturateAndScale)
{
	const Outcome out = Run({FTOI0(XYZW, vf(2), vf(1)), FTOI4(XYZW, vf(3), vf(1)), ITOF15(XY, vf(5), vf(4)),
							 ABS(Z | W, vf(6), vf(1)), FTOI0(XYZW, vf(0), vf(1))},
							[]
							{
								SetVf(1, F(3e9f), F(-3e9f), F(1.5f), 0x7fc00000);
								SetVf(4, 32768, static_cast<u32>(-65536), 0, 0);
								SetVf(6, 9, 9, 9, 9);
							});
	// The SSE conversion returns 0x80000000 for anything out of range. That is already right for
	// -3e9, but 3e9 and the positive NaN need 0x7fffffff instead.
	EXPECT_EQ(out.vf[2][0], 0x7fffffffu);
	EXPECT_EQ(out.vf[2][1], 0x80000000u);
	EXPECT_EQ(out.vf[2][2], 1u) << "truncated";
	EXPECT_EQ(out.vf[2][3], 0x7fffffffu) << "a NaN with its sign clear";
	EXPECT_EQ(out.vf[3][2], 24u) << "1.5 * 16";
	// ITOF15 divides by 2^15: 32768 becomes 1.0 and -65536 becomes -2.0.
	EXPECT_EQ(out.vf[5][0], F(1.0f));
	EXPECT_EQ(out.vf[5][1], F(-2.0f));
	EXPECT_EQ(out.vf[6][0], 9u) << "outside dest";
	EXPECT_EQ(out.vf[6][2], F(1.5f));
	EXPECT_EQ(out.vf[6][3], 0x7fc00000u);
	EXPECT_EQ(out.vf[0][3], F(1.0f)) << "VF0 is never written";
}

TEST_P(MicroVuUpperTest, ClipShiftsThePreviousJudgementsUp)
{
	auto setup = []
	{
		// CLIP compares x, y and z with the magnitude of VF2.w, here 2: 3 is above +2 (bit 0), -3
		// is below -2 (bit 3), and 1 is inside.
		SetVf(1, F(3.0f), F(-3.0f), F(1.0f), 0);
		SetVf(2, 0, 0, 0, F(-2.0f));
		VU1.VI[REG_CLIP_FLAG].UL[0] = 0x3ffffff;
	};
	const Outcome out = Run({CLIP(vf(1), vf(2))}, setup);
	// The old flag moves up by six bits and is cut to 24: 0x3ffffff becomes 0xffffc0, and the new
	// bits make it 0xffffc9.
	EXPECT_EQ(out.vi[REG_CLIP_FLAG], 0xffffc0u | 0x1u | 0x8u) << "x+ and y-, bits 24-31 cleared";
	// The interpreter keeps its clip flag apart from VI[18] between runs: compared from a clear flag.
	auto fromZero = [&]
	{
		// The flag must be cleared after setup, which fills it with ones.
		setup();
		VU1.VI[REG_CLIP_FLAG].UL[0] = 0;
		SetVf(3, F(-1.0f), F(0.5f), F(9.0f), 0);
	};
	// The first CLIP gives 0x09. The second finds only z = 9 outside and sets bit 4, so the flag
	// ends as 0x09 << 6 | 0x10 = 0x250.
	const std::vector<u32> two = {CLIP(vf(1), vf(2)), CLIP(vf(3), vf(2))};
	EXPECT_EQ(Run(two, fromZero).vi[REG_CLIP_FLAG], Run(two, fromZero, true).vi[REG_CLIP_FLAG]);
}

TEST_P(MicroVuUpperTest, ASingleLaneMultiplyAddOfAccLeavesItsOtherLanes)
{
	const Outcome out = Run({MADDAw(W, vf(1), vf(2)), ADDx(Y, vf(3), vf(1), vf(2))},
							[]
							{
								SetVf(1, F(1.0f), F(2.0f), F(3.0f), F(4.0f));
								SetVf(2, F(10.0f), F(20.0f), F(30.0f), F(0.5f));
								SetVf(3, 7, 7, 7, 7);
								for (int l = 0; l < 4; ++l)
									VU1.ACC.UL[l] = F(100.0f + l);
							});
	// ACC.w starts at 103 and gains 4 * 0.5. Each lane starts from a different value, so a
	// mixed-up lane would show.
	EXPECT_EQ(out.acc[3], F(103.0f + 2.0f));
	for (int l = 0; l < 3; ++l)
		EXPECT_EQ(out.acc[l], F(100.0f + l)) << "lane " << l;
	EXPECT_EQ(out.vf[3][1], F(12.0f)) << "Fs.y + Ft.x";
	EXPECT_EQ(out.vf[3][0], 7u);
	EXPECT_EQ(out.vf[3][2], 7u);
	EXPECT_EQ(out.vf[3][3], 7u);
}

TEST_P(MicroVuUpperTest, TheOverflowClampMakesInfinityTimesZeroZero)
{
	EmuConfig.Cpu.Recompiler.vuOverflow = true;
	const Outcome out =
		Run({MUL(XYZW, vf(3), vf(1), vf(2)), MUL(XY, vf(4), vf(2), vf(1)), ADD(XYZW, vf(5), vf(2), vf(0))},
			[]
			{
				// In IEEE arithmetic zero times infinity is NaN; once infinity is clamped to MaxF
				// the product is an ordinary zero.
				SetVf(1, 0, 0, 0, 0);
				SetVf(2, PosInf, PosInf, PosInf, PosInf);
			});
	for (int l = 0; l < 4; ++l)
		EXPECT_EQ(out.vf[3][l], 0u) << "both operands clamped, lane " << l;
	EXPECT_EQ(out.vf[4][0], 0u) << "the partial form clamps Fs";
	EXPECT_EQ(out.vf[5][0], MaxF) << "the cached VF2 was clamped in place";
	// VF0.w is 1.0, too small to change MaxF in the sum.
	EXPECT_EQ(out.vf[5][3], MaxF);

	EmuConfig.Cpu.Recompiler.vuOverflow = false;
	const Outcome raw = Run({MUL(XYZW, vf(3), vf(1), vf(2))},
							[]
							{
								SetVf(1, 0, 0, 0, 0);
								SetVf(2, PosInf, PosInf, PosInf, PosInf);
							});
	// Only the exponent is tested, because the NaN's sign and mantissa do not matter here.
	EXPECT_EQ(raw.vf[3][0] & 0x7f800000, 0x7f800000u) << "unclamped, SSE makes a NaN";
}

TEST_P(MicroVuUpperTest, TheAddSubFixTruncatesTheSmallerOperandOfAddi)
{
	struct Case
	{
		u32 fs, i, fixed, plain; // lane x of ADDi.x with the fix and without it
	};
	const Case cases[] = {
		{0x4c800000, 0xc0400000, 0x4c800000, 0x4c7fffff}, // 2^26 + -3, d = 25: only I's sign is left
		{0xc0400000, 0x4c800000, 0x4c800000, 0x4c7fffff}, // -3 + 2^26, d = -25: only Fs's sign is left
		{0x41000000, 0x3f800007, 0x41100000, 0x41100001}, // 8 + 1.0000008, d = 3: I loses 2 bits
		{0x3f800007, 0x41000000, 0x41100000, 0x41100001}, // mirrored
		{0x3f800000, 0x3f800001, 0x40000000, 0x40000000}, // d = 0: a plain add
	};
	for (const Case& c : cases)
		for (bool fix : {true, false})
		{
			SCOPED_TRACE(testing::Message() << std::hex << c.fs << " + " << c.i << " fix " << fix);
			EmuConfig.Gamefixes.VuAddSubHack = fix;
			const Outcome out = Run({ADDi(X, vf(2), vf(1))},
									[&]
									{
										SetVf(1, c.fs, 5, 6, 7);
										SetVf(2, 1, 2, 3, 4);
										VU1.VI[REG_I].UL[0] = c.i;
									});
			EXPECT_EQ(out.vf[2][0], fix ? c.fixed : c.plain);
			EXPECT_EQ(out.vf[2][1], 2u) << "outside dest";
		}
}

TEST_P(MicroVuUpperTest, SeededFmacProgramsAgreeWithTheInterpreter)
{
	// The fixed seed makes every run draw the same programs. Start values come from the same
	// maker, so adding, removing or reordering a draw changes the programs that follow.
	mvutest::FmacProgramMaker maker(0x5eed1200);
	int failures = 0;
	for (int n = 0; n < 1000 && failures < 5; ++n)
	{
		std::string listing;
		const Program p = maker.Make(listing);
		u32 start[16][4], acc[4], q = maker.Value(), i = maker.Value();
		for (auto& r : start)
			for (u32& l : r)
				l = maker.Value();
		for (u32& l : acc)
			l = maker.Value();
		// Even programs run on VU0, odd ones on VU1.
		const u32 unit = n & 1;
		auto setup = [&]
		{
			VuRegisterFile& vu = vuRegs[unit];
			// VF0 is constant, so its drawn row is not loaded.
			for (u32 r = 1; r < 16; ++r)
				for (int l = 0; l < 4; ++l)
					vu.VF[r].UL[l] = start[r][l];
			for (int l = 0; l < 4; ++l)
				vu.ACC.UL[l] = acc[l];
			vu.VI[REG_Q].UL[0] = q;
			vu.VI[REG_I].UL[0] = i;
		};
		const Outcome want = RunInterpreter(unit, p, setup);
		const Outcome got = RunMicroVu(unit, p, setup);
		// Compared as bytes, so +0 and -0 count as different. Only ACC and VF0-VF15 are compared,
		// not the flags.
		bool same = std::memcmp(want.acc, got.acc, sizeof(want.acc)) == 0;
		for (u32 r = 0; r < 16; ++r)
			same = same && std::memcmp(want.vf[r], got.vf[r], sizeof(want.vf[r])) == 0;
		if (same)
			continue;
		// The loop stops after five differing programs, which keeps the lane-by-lane report short.
		++failures;
		ADD_FAILURE() << "program " << n << " on VU" << unit << " (upper words " << listing << ")";
		for (u32 r = 0; r < 16; ++r)
			for (int l = 0; l < 4; ++l)
				EXPECT_EQ(got.vf[r][l], want.vf[r][l]) << "VF" << r << " lane " << l;
		for (int l = 0; l < 4; ++l)
			EXPECT_EQ(got.acc[l], want.acc[l]) << "ACC lane " << l;
	}
}

INSTANTIATE_TEST_SUITE_P(Sse41, MicroVuUpperTest, testing::Values(true, false), &MicroVuUpperTest::Name);
} // namespace
