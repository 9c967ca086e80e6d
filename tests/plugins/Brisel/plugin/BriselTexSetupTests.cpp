// The texture constants of a draw and the clamp mask textures, on the recording device.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTexSetup.h"
#include "GsPsm.h"

namespace
{
using namespace Brisel;

// Checks which pixel shader constants and clamp mask textures a draw context's texture state
// produces. The fixture redirects SetPixelShaderConstant into this map, a test fills a DrawContext
// and calls SetTexVariables or SetTexClamping, and the expectations read the last value of each
// register back. A register missing from the map was not loaded, so the map has to be cleared
// between cases or an old value would pass for a new one.
std::map<u32, std::array<float, 4>> constants;

class BriselTexSetupTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenRecordingDevice();
		// A fatal assertion in a helper only returns from that helper, so SetUp has to stop by
		// itself when the device failed to open.
		if (HasFatalFailure())
			return;
		constants.clear();
		SetPixelShaderConstant = [](u32 reg, const float* v) { constants[reg] = {v[0], v[1], v[2], v[3]}; };
		// -1 matches no mask, so the first REGION_REPEAT axis of each test has to hand out a
		// texture instead of counting as already bound.
		lastMaskU = lastMaskV = -1;
		// A fixed seed keeps the thinning of the mask cache the same from run to run.
		SeedClampMaskThinning(1);
		for (DrawContext& c : drawContexts)
		{
			c.lastPrimAttr = 2; // TME
			c.clampValid = 0;
		}
		texflushSeen = false;
	}
	void TearDown() override
	{
		SetPixelShaderConstant = saved;
		for (DrawContext& c : drawContexts)
			c.clampTextures[0] = c.clampTextures[1] = nullptr;
		CloseRecordingDevice();
	}

	// Context c with a texture of psm, TCC and TFX, TEXA's AEM, TA0 and TA1.
	static void Texture(s32 c, u8 psm, u8 tcc, u8 tfx, bool aem = false, u32 ta0 = 0, u32 ta1 = 0x80)
	{
		// Fills the context and the TEXA globals together, and clears clampValid because
		// SetTexVariables skips a context whose constants are current. Fields that differ from
		// these defaults, such as cpsm, must be set after this call.
		DrawContext& ctx = drawContexts[c];
		ctx.tex0.psm = psm;
		ctx.tex0.cpsm = PSMCT32;
		ctx.tex0.tcc = tcc;
		ctx.tex0.tfx = tfx;
		ctx.tex0.tw = 256;
		ctx.tex0.th = 128;
		ctx.clampValid = 0;
		// The packed word and the two floats must agree. AEM true, TA0 0x20 and TA1 0x80 give
		// 0x80200001, with ta0 at 32/255; a TA0 above 0xff would spill into TA1.
		gs.texa = (aem ? 1 : 0) | ta0 << 16 | ta1 << 24;
		gs.ta0 = static_cast<float>(ta0 / 255.0);
		gs.ta1 = static_cast<float>(ta1 / 255.0);
	}
	static void ExpectConstant(u32 reg, std::array<float, 4> expected)
	{
		// Returning here also keeps operator[] below from inserting a zero entry, which would make
		// the register look loaded.
		ASSERT_TRUE(constants.count(reg)) << "c" << reg << " not loaded";
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(constants[reg][i], expected[i]) << "c" << reg << "[" << i << "]";
	}

	// Initialised when the fixture is constructed, before SetUp swaps the pointer, so TearDown can
	// put the former function back.
	void (*const saved)(u32, const float*) = SetPixelShaderConstant;
};

TEST_F(BriselTexSetupTest, TheTextureFunctionsFactors)
{
	struct Case
	{
		u8 tfx, tcc;
		std::array<float, 4> texAlpha, texAlpha2;
	};
	// A 32-bit texture: with TCC its alpha counts (lo 0, range m), without it alpha is 1 (T1 = 1).
	for (const Case& c : {Case{0, 0, {0, 0, 0, 1}, {0, 0, 2, 1}}, Case{0, 1, {0, 2, 0, 0}, {0, 0, 2, 1}},
						  Case{1, 0, {0, 0, 0, 1}, {1, 0, 0, 0}}, Case{1, 1, {0, 1, 0, 0}, {1, 1, 0, 0}},
						  Case{2, 0, {0, 0, 1, 1}, {0, 0, 2, 0}}, Case{2, 1, {0, 1, 1, 1}, {0, 1, 2, 0}},
						  Case{3, 0, {0, 0, 1, 1}, {0, 0, 2, 0}}, Case{3, 1, {0, 1, 1, 0}, {0, 1, 2, 0}}})
	{
		// The trace reads as TFX then TCC: 21 is TFX 2 with TCC 1.
		SCOPED_TRACE(c.tfx * 10 + c.tcc);
		constants.clear();
		// AEM is on to show that a 32-bit texture ignores it: register 16 stays unloaded.
		Texture(0, PSMCT32, c.tcc, c.tfx, true);
		SetTexVariables(0);
		ExpectConstant(20, c.texAlpha);
		ExpectConstant(2, c.texAlpha2);
		EXPECT_FALSE(constants.count(16)) << "g_fTestBlack is only for 16- and 24-bit textures";
		EXPECT_EQ(drawContexts[0].clampValid, 1);
	}
}

// The GS reads a depth buffer as a texture in the colours of the colour format of its size, TEXA's alpha included.
TEST_F(BriselTexSetupTest, DepthFormatsReadAsTexturesFollowTheirColourFormats)
{
	const std::pair<u8, u8> pairs[] = {
		{PSMT32Z, PSMCT32}, {PSMT24Z, PSMCT24}, {PSMT16Z, PSMCT16}, {PSMT16SZ, PSMCT16S}};
	for (const auto& [depth, colour] : pairs)
	{
		SCOPED_TRACE(testing::Message() << "psm " << std::hex << +depth);
		constants.clear();
		Texture(0, colour, 1, 0, true, 0x20, 0x60);
		SetTexVariables(0);
		const auto wanted = constants;
		constants.clear();
		Texture(0, depth, 1, 0, true, 0x20, 0x60);
		SetTexVariables(0);
		// The counts are compared first because register 16 is absent for the 32-bit pair, and
		// absent on both sides is a match.
		for (u32 reg : {2u, 16u, 20u})
		{
			EXPECT_EQ(constants.count(reg), wanted.count(reg)) << "c" << reg;
			if (constants.count(reg) && wanted.count(reg))
			{
				EXPECT_EQ(constants[reg], wanted.at(reg)) << "c" << reg;
			}
		}
	}
}

TEST_F(BriselTexSetupTest, SixteenAndTwentyFourBitTexturesTakeTheirAlphaFromTexa)
{
	Texture(1, PSMCT16, 1, 0, true, 0x20, 0x80);
	SetTexVariables(1);
	// The low end is TA0 and the range is TA1 - TA0, both doubled for TFX 0: 2 * 32 = 64 and 2 *
	// (128 - 32) = 192. The 24-bit case below has no alpha bit to choose TA1, so its range is 0.
	ExpectConstant(21, {64.0f / 255, 192.0f / 255, 0, 0});
	ExpectConstant(17, {10, 10, 10, 10});
	EXPECT_FALSE(constants.count(20)) << "context 2 loads the second register of each pair";

	constants.clear();
	Texture(1, PSMCT24, 1, 0, true, 0x20, 0x80);
	SetTexVariables(1);
	ExpectConstant(21, {64.0f / 255, 0, 0, 0});
	ExpectConstant(17, {10, 10, 10, 0});

	// Without AEM no black test; a CLUT texture with a 16-bit CLUT counts as 16-bit; without TCC alpha is 1.
	constants.clear();
	Texture(0, PSMCT16S, 1, 1, false, 0x10, 0x40);
	SetTexVariables(0);
	// TFX 1 does not double: 16 and 64 - 16 = 48.
	ExpectConstant(20, {16.0f / 255, 48.0f / 255, 0, 0});
	EXPECT_FALSE(constants.count(16));
	constants.clear();
	Texture(0, PSMT8, 1, 1, true, 0x10, 0x40);
	drawContexts[0].tex0.cpsm = PSMCT16;
	SetTexVariables(0);
	ExpectConstant(16, {10, 10, 10, 10});
	constants.clear();
	Texture(0, PSMCT16, 0, 1, true, 0x10, 0x40);
	SetTexVariables(0);
	ExpectConstant(20, {0, 0, 0, 1});
}

TEST_F(BriselTexSetupTest, ConstantsAreLoadedOnlyWhenTexturedAndNotCurrent)
{
	Texture(0, PSMCT32, 1, 0);
	drawContexts[0].lastPrimAttr = 0;
	SetTexVariables(0);
	EXPECT_TRUE(constants.empty());
	drawContexts[0].lastPrimAttr = 2;
	drawContexts[0].clampValid = 1;
	texflushSeen = true;
	SetTexVariables(0);
	EXPECT_TRUE(constants.empty());
	EXPECT_FALSE(texflushSeen) << "a TEXFLUSH is forgotten by a texture without a CLUT";
}

TEST_F(BriselTexSetupTest, TheWrapModesOfBothAxes)
{
	struct Case
	{
		u32 mode, min, max;
		float enable, scale, lo, hi; // U of a 256-texel axis
	};
	for (const Case& c : {Case{0, 5, 9, 0, 0, -10000000000.0f, 10000000000.0f}, Case{1, 5, 9, 0, 0, 0, 1 - 0.5f / 256},
						  Case{2, 5, 9, 0, 0, 5.5f / 256, 8.5f / 256},
						  Case{3, 0xf0, 9, std::bit_cast<float>(0x3f7ff972u), 0.25f, 4, 9.0f / 256}})
	{
		SCOPED_TRACE(c.mode);
		constants.clear();
		Texture(0, PSMCT32, 1, 0);
		DrawContext& ctx = drawContexts[0];
		// The order is mode U, mode V, min U, max U, min V, max V.
		const u32 clamp[6] = {c.mode, 1, c.min, c.max, 0, 0};
		std::memcpy(ctx.clamp, clamp, sizeof(clamp));
		SetTexVariables(0);
		ASSERT_TRUE(constants.count(12) && constants.count(10));
		EXPECT_EQ(constants[12][0], c.enable);
		EXPECT_EQ(constants[12][1], 0.0f);
		if (c.mode == 3)
		{
			// 0.25 is 256 / 1024, the texels of the axis over the width of the mask texture.
			EXPECT_EQ(constants[12][2], c.scale);
		}
		EXPECT_EQ(constants[10][0], c.lo);
		EXPECT_EQ(constants[10][2], c.hi);
		// V: CLAMP on 128 texels.
		EXPECT_EQ(constants[10][1], 0.0f);
		EXPECT_EQ(constants[10][3], 1 - 0.5f / 128);
		EXPECT_EQ(ctx.clampTextures[0] != nullptr, c.mode == 3);
		EXPECT_EQ(ctx.clampTextures[1], nullptr);
	}
}

TEST_F(BriselTexSetupTest, RegionRepeatMasksComeFromTheirCachedTexture)
{
	DrawContext& ctx = drawContexts[0];
	Texture(0, PSMCT32, 1, 0);
	const u32 clamp[6] = {3, 3, 0x3f0, 0, 0x3f0, 0};
	std::memcpy(ctx.clamp, clamp, sizeof(clamp));
	SetTexClamping(0);
	auto* mask = static_cast<IDirect3DTexture9*>(ctx.clampTextures[0]);
	ASSERT_NE(mask, nullptr);
	EXPECT_EQ(mask->width, 1024u);
	EXPECT_EQ(mask->height, 1u);
	EXPECT_EQ(mask->format, D3DFMT_L16);
	EXPECT_EQ(mask->pool, D3DPOOL_MANAGED);
	u16 texel;
	std::memcpy(&texel, mask->Level().bytes.data() + 2 * 0x3ff, 2);
	// Texel i holds (i & mask) * 64 + 31. Here 0x3ff & 0x3f0 is 0x3f0, giving 64543, while 0x00f &
	// 0x3f0 is 0, leaving 31. The largest value, 1023 * 64 + 31 = 65503, still fits 16 bits.
	EXPECT_EQ(texel, 0x3f0 * 64 + 31);
	std::memcpy(&texel, mask->Level().bytes.data() + 2 * 0x00f, 2);
	EXPECT_EQ(texel, 31);
	// V finds the same mask in the cache.
	EXPECT_EQ(ctx.clampTextures[1], mask);
	EXPECT_EQ(clampMaskTextures.size(), 1u);
	EXPECT_EQ(lastMaskU, 0x3f0);

	// The same MINU again: nothing is made and nothing bound anew.
	SetTexClamping(0);
	// Null here means that there is nothing new to bind, since lastMaskU already equals the mask;
	// it is not a failure.
	EXPECT_EQ(ctx.clampTextures[0], nullptr);
	EXPECT_EQ(ctx.clampTextures[1], nullptr);
	EXPECT_EQ(clampMaskTextures.size(), 1u);

	// A mask texture that cannot be made leaves the axis unclamped, and is tried again by the next draw.
	D3d9Adapter adapter = D3d9MakeAdapter("full");
	adapter.failures.push_back({D3d9Creation::Texture, D3DFMT_L16});
	D3d9UseAdapter(adapter);
	// A new mask value is needed to reach the failing creation, as 0x3f0 would be found without
	// making a texture.
	ctx.clamp[2] = 0x1f;
	ctx.clamp[1] = 0;
	SetTexClamping(0);
	EXPECT_EQ(ctx.clampTextures[0], nullptr);
	EXPECT_EQ(constants[12][0], 0.0f);
	// Had the failed mask been remembered, the retry below would take it for bound and hand out
	// nothing.
	EXPECT_EQ(lastMaskU, -1);
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	SetTexClamping(0);
	EXPECT_NE(ctx.clampTextures[0], nullptr);
	EXPECT_EQ(constants[12][0], std::bit_cast<float>(0x3f7ff972u));
}

TEST_F(BriselTexSetupTest, TheMaskCacheIsThinnedNearThirtyTwo)
{
	DrawContext& ctx = drawContexts[0];
	Texture(0, PSMCT32, 1, 0);
	const u32 clamp[6] = {3, 0, 0, 0, 0, 0};
	std::memcpy(ctx.clamp, clamp, sizeof(clamp));
	size_t largest = 0;
	bool thinned = false;
	for (u32 mask = 0; mask < 200; ++mask)
	{
		const size_t before = clampMaskTextures.size();
		ctx.clamp[2] = mask;
		SetTexClamping(0);
		ASSERT_NE(ctx.clampTextures[0], nullptr);
		// The texture just made and handed out is in the cache.
		EXPECT_EQ(clampMaskTextures.at(static_cast<s32>(mask)), ctx.clampTextures[0]);
		largest = std::max(largest, clampMaskTextures.size());
		// Every mask in the loop is new and adds one entry, so a size that did not grow proves
		// that others were dropped.
		thinned |= clampMaskTextures.size() <= before;
	}
	// The bound is 32 plus the entry just added. The lower bound of 20 shows that thinning drops
	// some entries and does not empty the cache.
	EXPECT_LE(largest, 33u);
	EXPECT_TRUE(thinned);
	EXPECT_GE(clampMaskTextures.size(), 20u);
	ReleaseClampMaskTextures();
	EXPECT_TRUE(clampMaskTextures.empty());
}

TEST_F(BriselTexSetupTest, SamplingADepthTargetKeepsDepthWritten)
{
	for (s32 mrt : {0, 1})
	{
		mrtDepth = mrt;
		// Both are zeroed in each round, so the values checked come from this call alone: nothing
		// is marked with mrtDepth 0, and a hold of 4 frames is set with mrtDepth 1.
		depthWritten = 0;
		depthHoldFrames = 0;
		MarkDepthWritten();
		EXPECT_EQ(depthWritten, mrt);
		EXPECT_EQ(depthHoldFrames, mrt ? 4 : 0);
	}
	depthWritten = 0;
	depthHoldFrames = 0;
}
} // namespace
