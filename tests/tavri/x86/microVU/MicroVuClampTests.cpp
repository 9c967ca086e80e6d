// The float clamps against a model of each, under every combination of the three clamp options, on both code
// paths of the sign-preserving clamp, for four-lane and single-lane masks.

#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuClamp.h"
#include "x86/microVU/MicroVuLaneMoves.h"

#include "Config.h"

using namespace x86Emitter;

namespace
{
constexpr u32 PosInf = 0x7f800000, NegInf = 0xff800000, PosNaN = 0x7fc00000, NegNaN = 0xffc00001, MaxF = 0x7f7fffff,
			  MinF = 0xff7fffff, One = 0x3f800000, NegTwo = 0xc0000000;
constexpr u32 Inputs[][4] = {{PosInf, NegInf, PosNaN, NegNaN},
							 {MaxF, MinF, One, NegTwo},
							 {NegNaN, One, NegInf, PosInf},
							 {0x7fffffff, 0xffffffff, 0x80000000, 0}};

struct Options
{
	bool overflow, extra, sign;
};
constexpr Options Rows[] = {{false, false, false}, {true, false, false}, {false, false, true}, {true, false, true},
							{false, true, false},  {true, true, false},  {false, true, true},  {true, true, true}};

u32 Plain(u32 v)
{
	if ((v & 0x7f800000) != 0x7f800000)
		return v;
	return v == NegInf ? MinF : MaxF;
}
u32 KeepSign(u32 v)
{
	return (v & 0x7f800000) == 0x7f800000 ? (v & 0x80000000) | MaxF : v;
}

enum class Point
{
	ClampMask, // an FMAC clamp mask: clampPreserveSign without the extra flag
	Operand,   // an operand of the clamped arithmetic
	Result,    // the result of the clamped arithmetic
};

// What each point does under the options: 0 nothing, 1 the plain clamp, 2 the sign-preserving one.
int Expected(const Options& o, Point point)
{
	switch (point)
	{
		case Point::ClampMask: return o.extra ? 0 : o.sign ? 2 : o.overflow ? 1 : 0;
		case Point::Operand: return o.extra ? (o.sign ? 2 : 1) : 0;
		case Point::Result: return o.extra && !o.sign ? 1 : 0;
	}
	return 0;
}

class MicroVuClampTest : public mvutest::MicroVuSse41Test
{
protected:
	void SetUp() override
	{
		MicroVuSse41Test::SetUp();
		m_saved = EmuConfig.Cpu.Recompiler.bitset;
	}
	void TearDown() override
	{
		EmuConfig.Cpu.Recompiler.bitset = m_saved;
		MicroVuSse41Test::TearDown();
	}
	void Use(const Options& o)
	{
		EmuConfig.Cpu.Recompiler.vuOverflow = o.overflow;
		EmuConfig.Cpu.Recompiler.vuExtraOverflow = o.extra;
		EmuConfig.Cpu.Recompiler.vuSignOverflow = o.sign;
	}

private:
	u32 m_saved = 0;
};

TEST_P(MicroVuClampTest, EveryOptionRowClampsAsItsModelPerLaneMask)
{
	for (const Options& o : Rows)
		for (Point point : {Point::ClampMask, Point::Operand, Point::Result})
			for (u32 mask : {15u, 8u, 4u, 1u, 10u})
				for (const auto& input : Inputs)
				{
					SCOPED_TRACE(testing::Message()
								 << "overflow " << o.overflow << " extra " << o.extra << " sign " << o.sign << " point "
								 << static_cast<int>(point) << " mask " << mask << " input " << std::hex << input[0]);
					Use(o);
					jitbench::Regs in;
					in.mxcsr = 0x1f80; // round to nearest, whatever an earlier run left behind
					for (int l = 0; l < 4; ++l)
						in.xmm[3][l] = input[l];
					const jitbench::Regs out =
						bench.Run(in,
								  [&]
								  {
									  switch (point)
									  {
										  case Point::ClampMask:
											  clampPreserveSign(microVu0, xmm3, xmm5, mask, false);
											  break;
										  case Point::Operand: clampOperand(microVu0, xmm3, xmm5, mask); break;
										  case Point::Result: clampResult(xmm3, mask); break;
									  }
								  });
					const int kind = Expected(o, point);
					const int lanes = isSingleLane(mask) ? 1 : 4;
					for (int l = 0; l < 4; ++l)
					{
						const u32 v = input[l];
						const u32 want = l >= lanes || kind == 0 ? v : kind == 1 ? Plain(v) : KeepSign(v);
						EXPECT_EQ(out.xmm[3][l], want) << "lane " << l;
					}
				}
}

TEST_P(MicroVuClampTest, ASignPreservingClampOfXmm7WithoutATemporaryGivesXmm0Back)
{
	Use({false, false, true});
	jitbench::Regs in;
	in.mxcsr = 0x1f80; // round to nearest, whatever an earlier run left behind
	for (int l = 0; l < 4; ++l)
	{
		in.xmm[7][l] = Inputs[0][l];
		in.xmm[0][l] = 0x11111111u * (l + 1);
	}
	const jitbench::Regs out = bench.Run(in, [] { clampPreserveSign(microVu0, xmm7, x86RegXMM(), 15, false); });
	for (int l = 0; l < 4; ++l)
	{
		EXPECT_EQ(out.xmm[7][l], KeepSign(Inputs[0][l])) << "lane " << l;
		EXPECT_EQ(out.xmm[0][l], in.xmm[0][l]) << "the borrowed register, lane " << l;
	}
}

TEST_P(MicroVuClampTest, ClampedArithmeticClampsBothOperandsAndTheResult)
{
	struct Case
	{
		Options options;
		u32 dest, src, want; // lane x of dest after dest * src
	};
	const Case cases[] = {
		{{false, false, false}, PosInf, 0, 0xffc00000},  // Inf * 0: SSE's NaN
		{{true, false, false}, PosInf, 0, 0xffc00000},   // vuOverflow alone leaves the arithmetic alone
		{{false, true, false}, PosInf, 0, 0},            // FLT_MAX * 0
		{{false, true, false}, MaxF, 0x40000000, MaxF},  // the result clamp
		{{false, true, true}, NegInf, 0, 0x80000000},    // -FLT_MAX * 0
		{{false, true, true}, MaxF, 0x40000000, PosInf}, // no result clamp with the sign kept
	};
	for (const Case& c : cases)
		for (bool single : {false, true})
		{
			SCOPED_TRACE(testing::Message() << std::hex << c.dest << " * " << c.src << " single " << single);
			Use(c.options);
			jitbench::Regs in;
			in.mxcsr = 0x1f80; // round to nearest, whatever an earlier run left behind
			for (int l = 0; l < 4; ++l)
			{
				in.xmm[1][l] = l == 0 || !single ? c.dest : 0x12345678u;
				in.xmm[2][l] = c.src;
			}
			const jitbench::Regs out = bench.Run(in,
												 [&]
												 {
													 if (single)
														 clampedMulSS(microVu0, xmm1, xmm2, x86RegXMM(), x86RegXMM());
													 else
														 clampedMulPS(microVu0, xmm1, xmm2, xmm3, x86RegXMM());
												 });
			EXPECT_EQ(out.xmm[1][0], c.want);
			if (single)
				for (int l = 1; l < 4; ++l)
					EXPECT_EQ(out.xmm[1][l], 0x12345678u) << "lane " << l;
			else
				EXPECT_EQ(out.xmm[1][3], c.want);
		}
}

INSTANTIATE_TEST_SUITE_P(Sse41, MicroVuClampTest, testing::Values(true, false), &MicroVuClampTest::Name);
} // namespace
