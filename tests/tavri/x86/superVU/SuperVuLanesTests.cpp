// SuperVU's lane generators run on the bench against a C++ model of each mask: the merge and the three clamp
// tables for all 16 masks over every order of (-NaN, -Inf, +Inf, 1.0), with and without SSE4.1; which merges
// overwrite their source; the clamp dispatchers and the overflow setting; and the single-lane helpers.

#include "x86/superVU/SuperVuLanes.h"

#include "HostSse41Guard.h"
#include "JitBench.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
using namespace x86Emitter;
using jitbench::Bits;

constexpr u32 NegNaN = 0xFFC00001, NegInf = 0xFF800000, PosInf = 0x7F800000, One = 0x3F800000;
constexpr u32 FMax = 0x7F7FFFFF, FMin = 0xFF7FFFFF;

// Lane 0 is x and takes mask bit 8, lane 3 is w and takes bit 1, the order of a VU dest field.
// Mask 9 therefore selects lanes 0 and 3.
bool Selected(u32 mask, u32 lane)
{
	return (mask & (8u >> lane)) != 0;
}
// An infinity also has all exponent bits set, so the mantissa test is what separates it from a
// NaN.
bool IsNaN(u32 v)
{
	return (v & 0x7F800000) == 0x7F800000 && (v & 0x007FFFFF) != 0;
}
// Either sign of NaN becomes +FMax here: 0xFFC00001 gives 0x7F7FFFFF, although its sign bit is
// set. Only -Inf gives FMin.
u32 PlainClamp(u32 v)
{
	if (IsNaN(v) || v == PosInf)
		return FMax;
	return v == NegInf ? FMin : v;
}
// Differs from PlainClamp for a NaN with the sign bit set, which gives FMin instead of FMax.
u32 SignClamp(u32 v)
{
	if (IsNaN(v))
		return (v & 0x80000000) ? FMin : FMax;
	return PlainClamp(v);
}

enum class Gen
{
	Merge,
	ClampReg,
	ClampTemp,
	ClampSign,
};
const char* GenName(Gen g)
{
	switch (g)
	{
		case Gen::Merge: return "merge";
		case Gen::ClampReg: return "reg clamp";
		case Gen::ClampTemp: return "temp clamp";
		default: return "sign clamp";
	}
}

class SuperVuLanesTest : public testing::TestWithParam<bool>
{
public:
	static std::string Name(const testing::TestParamInfo<bool>& p) { return p.param ? "WithSse41" : "WithoutSse41"; }

protected:
	void SetUp() override
	{
		if (GetParam() && !sse41.HostHas())
			GTEST_SKIP() << "the host has no SSE4.1";
		sse41.Set(GetParam());
		m_saved = EmuConfig.Cpu.Recompiler.bitset;
		// The clamp functions emit nothing while this setting is off, so tests that expect a
		// clamped value depend on it.
		EmuConfig.Cpu.Recompiler.vuOverflow = true;
		EmuConfig.Cpu.Recompiler.vuSignOverflow = false;
	}
	void TearDown() override { EmuConfig.Cpu.Recompiler.bitset = m_saved; }

	// Puts `r` in XMM0 and `other` in XMM1, runs the emitted code and returns the registers it
	// leaves. EAX starts with a marker value, so a caller can tell whether the code wrote to it.
	jitbench::Regs RunOn(const std::array<u32, 4>& r, const std::array<u32, 4>& other,
						 const std::function<void()>& emit)
	{
		jitbench::Regs in;
		std::copy(r.begin(), r.end(), in.xmm[0]);
		std::copy(other.begin(), other.end(), in.xmm[1]);
		in.gpr[0] = 0x12345678;
		return bench.Run(in, emit);
	}

	HostSse41Guard sse41;
	jitbench::JitBench bench;
	u32 m_saved = 0;
};

TEST_P(SuperVuLanesTest, EveryMaskOfEveryTableMatchesTheModel)
{
	std::array<u32, 4> values = {NegNaN, NegInf, PosInf, One};
	// next_permutation stops when it wraps round to the ascending order, so starting anywhere else
	// would skip some of the 24 orders.
	std::sort(values.begin(), values.end());
	// None of these values occurs in `values`, so a lane taken from the wrong register, or a
	// source lane that was overwritten, shows up.
	const std::array<u32, 4> source = {Bits(10.0f), Bits(20.0f), Bits(30.0f), Bits(40.0f)};
	const bool sse = GetParam();
	int runs = 0;
	do
	{
		for (Gen g : {Gen::Merge, Gen::ClampReg, Gen::ClampTemp, Gen::ClampSign})
		{
			for (u32 m = 0; m < 16; ++m)
			{
				SCOPED_TRACE(testing::Message() << GenName(g) << " mask " << m << std::hex << " (" << values[0] << ", "
												<< values[1] << ", " << values[2] << ", " << values[3] << ")");
				const jitbench::Regs out = RunOn(values, source,
												 [&]
												 {
													 // The clamps are called through their tables, with
													 // mask 0 included, so every entry has to be
													 // callable.
													 switch (g)
													 {
														 case Gen::Merge: superVuMergeLanes(xmm0, xmm1, m); break;
														 case Gen::ClampReg: superVuClampRegTable[m](xmm0, xmm1); break;
														 case Gen::ClampTemp:
															 superVuClampTempTable[m](xmm0, xmm1);
															 break;
														 case Gen::ClampSign:
															 superVuClampSignTable[m](xmm0, xmm1);
															 break;
													 }
												 });
				++runs;
				for (u32 lane = 0; lane < 4; ++lane)
				{
					// A lane outside the mask must come through bit for bit, even when it holds a
					// NaN or an infinity.
					u32 want = values[lane];
					if (Selected(m, lane))
					{
						switch (g)
						{
							case Gen::Merge: want = source[lane]; break;
							case Gen::ClampReg:
							case Gen::ClampTemp: want = PlainClamp(values[lane]); break;
							case Gen::ClampSign: want = SignClamp(values[lane]); break;
						}
					}
					EXPECT_EQ(out.xmm[0][lane], want) << "lane " << lane;
				}
				if (g == Gen::Merge)
				{
					// Without SSE4.1 the merges of y, z or w alone and of yzw, xyw or xyz change
					// the source register; the others, such as x alone or xzw, keep it. A caller
					// that needs the source afterwards has to allow for these six masks. The check
					// works both ways, so a merge that starts or stops overwriting its source
					// fails.
					const bool clobbers = !sse && (m == 1 || m == 2 || m == 4 || m == 7 || m == 13 || m == 14);
					const bool same = std::equal(source.begin(), source.end(), out.xmm[1]);
					EXPECT_EQ(!same, clobbers) << "the source register";
				}
				// Masks 7, 11, 13 and 14 are the ones with three lanes. Code that calls these
				// register clamps must not keep a live value in EAX. For the sign clamp the test
				// makes no statement about EAX at all.
				if (g == Gen::ClampReg && (m == 7 || m == 11 || m == 13 || m == 14))
				{
					EXPECT_NE(out.gpr[0], 0x12345678u) << "the three-lane clamps use EAX";
				}
				else if (g != Gen::ClampSign)
				{
					EXPECT_EQ(out.gpr[0], 0x12345678u);
				}
			}
		}
	} while (std::next_permutation(values.begin(), values.end()));
	// 24 orders, 4 generators and 16 masks make 1536 runs.
	EXPECT_EQ(runs, 24 * 4 * 16);
}

TEST_P(SuperVuLanesTest, TheWorkedExamples)
{
	// Merge of y from (1, 2, 3, 4) into (5, 6, 7, 8); the older form leaves the source (5, 2, 3, 4).
	const std::array<u32, 4> d = {Bits(5.0f), Bits(6.0f), Bits(7.0f), Bits(8.0f)};
	const std::array<u32, 4> s = {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)};
	jitbench::Regs out = RunOn(d, s, [] { superVuMergeLanes(xmm0, xmm1, 4); });
	EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), (std::vector<u32>{d[0], s[1], d[2], d[3]}));
	if (!GetParam())
	{
		EXPECT_EQ(std::vector<u32>(out.xmm[1], out.xmm[1] + 4), (std::vector<u32>{d[0], s[1], s[2], s[3]}));
	}

	// Mask 9 of four +Inf: x and w clamp, y and z stay.
	out = RunOn({PosInf, PosInf, PosInf, PosInf}, {}, [] { superVuClampLanesPlain(xmm0, xmm1, 9); });
	EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), (std::vector<u32>{FMax, PosInf, PosInf, FMax}));

	// Mask 15 of (-NaN, -Inf, +Inf, 1): plain and sign-keeping.
	out = RunOn({NegNaN, NegInf, PosInf, One}, {}, [] { superVuClampLanesPlain(xmm0, xmm1, 15); });
	EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), (std::vector<u32>{FMax, FMin, FMax, One}));
	// Only the first lane differs from the plain clamp: -NaN becomes FMin instead of FMax.
	out = RunOn({NegNaN, NegInf, PosInf, One}, {}, [] { superVuClampLanesSign(xmm0, xmm1, 15); });
	EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), (std::vector<u32>{FMin, FMin, FMax, One}));
}

TEST_P(SuperVuLanesTest, TheClampDispatchersEmitOnlyWithTheOverflowSetting)
{
	struct Case
	{
		bool overflow, sign;
		bool emits;
		bool keepsSign; // superVuClampLanes
	};
	// The overflow setting decides whether anything is emitted; the sign setting on its own has no
	// effect.
	for (const Case c : {Case{false, false, false, false}, Case{false, true, false, false},
						 Case{true, false, true, false}, Case{true, true, true, true}})
	{
		SCOPED_TRACE(testing::Message() << "overflow " << c.overflow << " sign " << c.sign);
		EmuConfig.Cpu.Recompiler.vuOverflow = c.overflow;
		EmuConfig.Cpu.Recompiler.vuSignOverflow = c.sign;
		EXPECT_EQ(!bench.EmitOnly([] { superVuClampLanesReg(xmm0, 15); }).empty(), c.emits);
		EXPECT_EQ(!bench.EmitOnly([] { superVuClampLanesPlain(xmm0, xmm1, 15); }).empty(), c.emits);
		// The plain and sign forms follow the overflow setting alone: this one still emits when
		// the sign setting is off. Only superVuClampLanes picks between them by that setting.
		EXPECT_EQ(!bench.EmitOnly([] { superVuClampLanesSign(xmm0, xmm1, 15); }).empty(), c.emits);
		const jitbench::Regs out =
			RunOn({NegNaN, NegNaN, NegNaN, NegNaN}, {}, [] { superVuClampLanes(xmm0, xmm1, 8); });
		// With a -NaN in x the result is FMin with both settings on, FMax with overflow alone, and
		// the untouched NaN with overflow off. Mask 8 leaves y out, so y keeps its NaN in each
		// case.
		EXPECT_EQ(out.xmm[0][0], c.emits ? (c.keepsSign ? FMin : FMax) : NegNaN);
		EXPECT_EQ(out.xmm[0][1], NegNaN);
	}
	// Clamping has to be on here, or the empty result for mask 0 would prove nothing about the
	// mask.
	EmuConfig.Cpu.Recompiler.vuOverflow = true;
	EXPECT_TRUE(bench.EmitOnly([] { superVuClampLanesSign(xmm0, xmm1, 0); }).empty()) << "mask 0";
	EXPECT_TRUE(bench.EmitOnly([] { superVuMergeLanes(xmm2, xmm2, 15); }).empty()) << "the same register";
	EXPECT_TRUE(bench.EmitOnly([] { superVuMergeLanes(xmm2, xmm3, 0); }).empty());
}

TEST_P(SuperVuLanesTest, SingleLanesMoveSwapAndBroadcast)
{
	const std::array<u32, 4> a = {0x11, 0x22, 0x33, 0x44};
	const std::array<u32, 4> b = {0xA1, 0xA2, 0xA3, 0xA4};
	for (u32 lane = 0; lane < 4; ++lane)
	{
		SCOPED_TRACE(lane);
		jitbench::Regs out = RunOn(a, b, [&] { superVuMoveLaneToX(xmm0, lane, xmm1); });
		// Only x of the target is checked; what the move leaves in its other lanes is not pinned.
		EXPECT_EQ(out.xmm[1][0], a[lane]) << "moved into x";
		EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), std::vector<u32>(a.begin(), a.end()));

		// The dest-field form: y for bit 23 before z for bit 22 before w for bit 21.
		static constexpr u32 DestBits[4] = {0x8u << 21, 0xCu << 21, 0x3u << 21, 0x1u << 21};
		// The entry for y has the x bit set as well, and the one for z also has w. These two runs
		// therefore show that y wins over x and z over w when a field names several lanes.
		VU1.code = DestBits[lane];
		out = RunOn(a, b, [&] { superVuMoveDestLaneToX(VU1, xmm0, xmm1); });
		EXPECT_EQ(out.xmm[1][0], a[lane == 0 ? 0 : lane == 1 ? 1 : lane == 2 ? 2 : 3]);

		out = RunOn(a, b, [&] { superVuSwapLaneWithX(lane, xmm0); });
		std::array<u32, 4> swapped = a;
		std::swap(swapped[0], swapped[lane]);
		EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), std::vector<u32>(swapped.begin(), swapped.end()));
		// The swap is its own inverse, so code can bring a lane into x, work on it there and put
		// everything back with the same call.
		out = RunOn(a, b, [&] { superVuSwapLaneWithX(lane, xmm0), superVuSwapLaneWithX(lane, xmm0); });
		EXPECT_EQ(std::vector<u32>(out.xmm[0], out.xmm[0] + 4), std::vector<u32>(a.begin(), a.end())) << "twice";
		// Takes the lane from the dest field still held in VU1.code from above.
		out = RunOn(a, b, [&] { superVuSwapDestLaneWithX(VU1, xmm0); });
		EXPECT_EQ(out.xmm[0][0], a[lane]);

		out = RunOn(a, b, [&] { superVuBroadcastLane(xmm0, lane, xmm1); });
		EXPECT_EQ(std::vector<u32>(out.xmm[1], out.xmm[1] + 4), std::vector<u32>(4, a[lane]));
	}
	// VU1 is global, so the instruction word must not stay behind for later tests.
	VU1.code = 0;
}

// The unselected lanes hold the largest signed integer in S and the largest unsigned one in U, so
// an integer minimum of that kind leaves them unchanged. In a selected lane a signed minimum with
// S turns +Inf into 0x7F7FFFFF, and an unsigned minimum with U turns -Inf into 0xFF7FFFFF.
TEST(SuperVuLaneConstants, SAndUHoldTheLimitInTheMasksLanes)
{
	for (u32 m = 0; m < 16; ++m)
		for (u32 lane = 0; lane < 4; ++lane)
		{
			EXPECT_EQ(SuperVuLaneConst::S[m].lane[lane], Selected(m, lane) ? 0x7F7FFFFFu : 0x7FFFFFFFu) << m;
			EXPECT_EQ(SuperVuLaneConst::U[m].lane[lane], Selected(m, lane) ? 0xFF7FFFFFu : 0xFFFFFFFFu) << m;
		}
	// SSE instructions with a 16-byte memory operand fault on an unaligned address. Odd indices
	// also catch an entry size that is not a multiple of 16.
	EXPECT_EQ(reinterpret_cast<uptr>(&SuperVuLaneConst::S[3]) % 16, 0u);
	EXPECT_EQ(reinterpret_cast<uptr>(&SuperVuLaneConst::U[5]) % 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sse41, SuperVuLanesTest, testing::Bool(), SuperVuLanesTest::Name);
} // namespace
