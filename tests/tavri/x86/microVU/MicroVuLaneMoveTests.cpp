// The lane-masked moves, run on the bench for every mask, with and without broadcast, on the SSE4.1 forms and on
// the older ones, against a model of what each mask must do. Bytes are compared only where they are the contract:
// no code at all for mask 0 and for a merge of a register into itself.

#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuLaneMoves.h"

#include "JitBench.h"

#include <gtest/gtest.h>

#include <array>

using namespace x86Emitter;

namespace
{
using Vec = std::array<u32, 4>;

bool InMask(u32 mask, int lane)
{
	return (mask >> (3 - lane)) & 1;
}

void Put(jitbench::Regs& r, int xmm, const Vec& v)
{
	for (int i = 0; i < 4; ++i)
		r.xmm[xmm][i] = v[i];
}

Vec Get(const jitbench::Regs& r, int xmm)
{
	return {r.xmm[xmm][0], r.xmm[xmm][1], r.xmm[xmm][2], r.xmm[xmm][3]};
}

const Vec D = {0x11, 0x22, 0x33, 0x44};
const Vec S = {0x55, 0x66, 0x77, 0x88};

// What the older sequences leave in the source register (the SSE4.1 forms never change it).
Vec SourceAfterOldMerge(u32 mask, bool broadcast)
{
	const bool single = mask == 4 || mask == 2 || mask == 1;
	const Vec s = broadcast && single ? Vec{S[0], S[0], S[0], S[0]} : S;
	switch (mask)
	{
		case 1:
		case 2: return {D[2], D[3], s[2], s[3]}; // MOVHLPS source, dest
		case 4:
		case 7: return {D[0], s[1], s[2], s[3]};  // MOVSS source, dest
		case 13: return {S[0], S[1], D[2], S[3]}; // the merged value itself
		case 14: return {S[0], S[1], S[2], D[3]};
		default: return s;
	}
}

using MicroVuLaneMoves = mvutest::MicroVuSse41Test;

TEST_P(MicroVuLaneMoves, MergeCopiesTheMaskedLanesOfEveryMask)
{
	for (u32 mask = 0; mask < 16; ++mask)
	{
		for (bool broadcast : {false, true})
		{
			SCOPED_TRACE("mask " + std::to_string(mask) + (broadcast ? " broadcast" : ""));
			jitbench::Regs in;
			Put(in, 1, D);
			Put(in, 2, S);
			Put(in, 3, {0xa, 0xb, 0xc, 0xd});
			const jitbench::Regs out = bench.Run(in, [&] { mergeXmmLanes(mask, broadcast, xmm1, xmm2); });
			const bool single = mask == 4 || mask == 2 || mask == 1;
			Vec want = D;
			for (int lane = 0; lane < 4; ++lane)
				if (InMask(mask, lane))
					want[lane] = broadcast && single ? S[0] : S[lane];
			EXPECT_EQ(Get(out, 1), want);
			EXPECT_EQ(Get(out, 3), Get(in, 3)) << "no other register is touched";
			const Vec source = Get(out, 2);
			if (!mergeXmmLanesChangesSource(mask, broadcast))
				EXPECT_EQ(source, S);
			else
			{
				EXPECT_FALSE(GetParam() && mask != 15 && mask != 8) << "the SSE4.1 forms keep their source";
				EXPECT_EQ(source, SourceAfterOldMerge(mask, broadcast));
			}
		}
	}
}

TEST_P(MicroVuLaneMoves, AMergeOfNothingOrOfARegisterIntoItselfEmitsNoCode)
{
	for (bool broadcast : {false, true})
	{
		EXPECT_TRUE(bench.EmitOnly([&] { mergeXmmLanes(0, broadcast, xmm1, xmm2); }).empty());
		for (u32 mask = 0; mask < 16; ++mask)
			EXPECT_TRUE(bench.EmitOnly([&] { mergeXmmLanes(mask, broadcast, xmm4, xmm4); }).empty()) << mask;
	}
	EXPECT_FALSE(bench.EmitOnly([&] { mergeXmmLanes(5, false, xmm1, xmm2); }).empty());
}

TEST_P(MicroVuLaneMoves, LoadPutsASingleLaneIntoLaneXAndZeroesTheRest)
{
	alignas(16) static u32 memory[4];
	const Vec m = {0x3f800000, 0x40000000, 0x40400000, 0x40800000};
	for (u32 mask = 0; mask < 16; ++mask)
	{
		SCOPED_TRACE(mask);
		for (int i = 0; i < 4; ++i)
			memory[i] = m[i];
		jitbench::Regs in;
		Put(in, 5, {0xdead, 0xbeef, 0xf00d, 0xcafe});
		const jitbench::Regs out = bench.Run(in, [&] { loadXmmLanes(mask, xmm5, ptr[memory]); });
		Vec want = m;
		switch (mask)
		{
			case 8: want = {m[0], 0, 0, 0}; break;
			case 4: want = {m[1], 0, 0, 0}; break;
			case 2: want = {m[2], 0, 0, 0}; break;
			case 1: want = {m[3], 0, 0, 0}; break;
			default: break;
		}
		EXPECT_EQ(Get(out, 5), want);
	}
	// An unaligned vector takes the unaligned load.
	alignas(16) static u32 wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	const jitbench::Regs out = bench.Run({}, [&] { loadXmmLanes(15, xmm0, ptr[&wide[1]]); });
	EXPECT_EQ(Get(out, 0), (Vec{2, 3, 4, 5}));
}

TEST_P(MicroVuLaneMoves, StoreWritesExactlyTheMaskedLanes)
{
	alignas(16) static u32 memory[4];
	const Vec m = {0xa0, 0xb0, 0xc0, 0xd0};
	const Vec r = {0x1, 0x2, 0x3, 0x4};
	for (u32 mask = 0; mask < 16; ++mask)
	{
		SCOPED_TRACE(mask);
		for (int i = 0; i < 4; ++i)
			memory[i] = m[i];
		jitbench::Regs in;
		Put(in, 6, r);
		const jitbench::Regs out = bench.Run(in, [&] { storeXmmLanes(ptr[memory], mask, xmm6); });
		const bool single = mask == 4 || mask == 2 || mask == 1;
		for (int lane = 0; lane < 4; ++lane)
		{
			u32 want = m[lane];
			if (mask == 0 || InMask(mask, lane))
				want = single ? r[0] : r[lane]; // a single lane stores lane x of the register
			EXPECT_EQ(memory[lane], want) << "lane " << lane;
		}
		const Vec after = Get(out, 6);
		if (!storeXmmLanesChangesRegister(mask))
		{
			EXPECT_EQ(after, r);
			continue;
		}
		// The permutations the sequences leave.
		Vec want;
		switch (mask)
		{
			case 6: want = {r[1], r[2], r[0], r[3]}; break;
			case 5:
			case 9: want = {r[3], r[3], r[3], r[3]}; break;
			case 7: want = {r[3], r[0], r[1], r[2]}; break;
			case 10:
			case 14: want = {r[2], r[3], r[2], r[3]}; break;
			case 13: want = {r[3], r[2], r[0], r[1]}; break;
			default: ADD_FAILURE() << "a store that permutes its register unexpectedly"; break;
		}
		EXPECT_EQ(after, want);
		EXPECT_TRUE(mask == 6 || !GetParam()) << "with SSE4.1 only mask 6 permutes";
	}
}

INSTANTIATE_TEST_SUITE_P(Sse41, MicroVuLaneMoves, testing::Values(true, false), &MicroVuLaneMoves::Name);
} // namespace
