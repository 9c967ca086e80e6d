// The texture set-up of a draw on the headless device: the program it picks, the parameters it gives it, the
// samplers it binds, and a picture of a CLUT texture read from a target.

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FrameOutput.h"
#include "GlTestSupport.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "GsState.h"
#include "MemoryTextures.h"
#include "PluginConfig.h"
#include "ShaderTestSupport.h"
#include "TargetCache.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorShaders.h"
#include "targets/TargetCaches.h"

namespace
{
// The -99 fill shows through when the parameter is null, and as no test here expects -99, the
// caller's comparison fails too while the test goes on.
V4 Value(ShaderParameter* parameter)
{
	float v[4] = {-99, -99, -99, -99};
	EXPECT_NE(parameter, nullptr);
	if (parameter)
	{
		EXPECT_TRUE(Shaders->GetFloat4(parameter, v));
	}
	return {v[0], v[1], v[2], v[3]};
}

// The texture on the sampler's unit.
GLuint OnUnit(ShaderParameter* sampler, GLenum binding)
{
	s32 unit = -1;
	if (!sampler || !Shaders->GetSamplerUnit(sampler, unit))
		return 0;
	// A binding query answers for the active unit and one texture target, so the unit is selected
	// first and the caller names the binding point that suits the sampler: 2D for the CLUT,
	// rectangle for texture memory.
	gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
	GLint name = 0;
	gl.GetIntegerv(binding, &name);
	gl.ActiveTexture(GL_TEXTURE0);
	return static_cast<GLuint>(name);
}

bool Same(const V4& a, const V4& b)
{
	return Near(a, b, 1e-6f);
}

// Gives the tests a textured draw in the global context 0: a 64 x 64 texture, a buffer width of
// 640 and clamping on both axes. The target caches are emptied before the base class takes down
// what it set up.
class TextureSetupTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		DrawContext& ctx = contexts[0];
		ctx.drawPrimAttrs = GsPrim_TME;
		ctx.tex0.tbw = 640;
		ctx.tex0.tw = ctx.tex0.th = 64;
		ctx.clamp.wms = ctx.clamp.wmt = 1;
	}
	void TearDown() override
	{
		EmptyTargetCaches();
		DeleteFrameTextures();
		HeadlessDeviceTest::TearDown();
	}

	CRenderTarget* Target(s32 fbp, s32 fbw, s32 fbh, u8 psm)
	{
		CRenderTarget* t = RenderTargetCache.GetTarget({fbp, fbw, fbh, psm, 0}, 0, 1024);
		EXPECT_NE(t, nullptr);
		return t;
	}
	// Looks the program up directly with the wrap modes now in context 0, so tests can tell the
	// chosen type by comparing record pointers. The clamp modes must not change between the set-up
	// call and this one.
	ProgramRecord* Expected(u32 type)
	{
		const u32 wrap[2] = {contexts[0].clamp.wms, contexts[0].clamp.wmt};
		return GetTextureProgram(type, 0, 0, 0, 0, wrap, 0);
	}
	ProgramRecord* FromTarget(CRenderTarget* t)
	{
		u32 flags = 0;
		return SetTextureProgramFromTarget(contexts[0], t, flags, 0, 0);
	}
};

TEST_F(TextureSetupTest, AnEightBitTextureFromAThirtyTwoBitTargetReadsTheClutTexture)
{
	// Seven is odd, so 256 consecutive bytes all differ and a copy begun at group 0 is noticed:
	// byte 0 holds 3, while byte 128, where CSA 2 begins, holds 131.
	for (u32 i = 0; i < ClutCopySize; ++i)
		ClutCopy[i] = static_cast<u8>(i * 7 + 3);
	CRenderTarget* t = Target(0, 640, 256, PSMCT32);
	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMT8;
	ctx.tex0.cpsm = PSMCT32;
	ctx.tex0.csa = 2;
	ProgramRecord* r = FromTarget(t);
	ASSERT_EQ(r, Expected(TextureType_TargetClut));
	const GLuint clut = OnUnit(r->sCLUT, GL_TEXTURE_BINDING_2D);
	ASSERT_NE(clut, 0u);
	// 256 entries from CSA x 64; past the 14 groups of 16 that fit after CSA 2 nothing is read.
	const std::vector<u8> texels = TextureBytes(GL_TEXTURE_2D, clut, 256, 1);
	// Sixteen groups of 16 four-byte entries make 1024 bytes; starting at 2 x 64 = 128 leaves 896
	// to compare, and the last 128 bytes of the texture are not checked.
	EXPECT_EQ(std::memcmp(texels.data(), ClutCopy + 2 * 64, 14 * 16 * 4), 0);
	EXPECT_EQ(SamplerTexture[0], t->texture);
}

TEST_F(TextureSetupTest, TheTargetTypeFollowsTheTexelAndTargetSizes)
{
	struct Case
	{
		const char* name;
		u8 psm, cpsm, targetPsm;
		u32 gameOptions;
		u32 type;
	};
	// An 8-bit texture from a 16-bit target has a type of its own. With the no-target-CLUT option
	// the size of the CLUT's colours is weighed against the target's: 16-bit colours from a 32-bit
	// target need the 32-to-16 type, equal sizes the plain one. Texels wider than the target's, 32
	// bits from 16, fall back to memory.
	const Case cases[] = {
		{"CLUT from a 16-bit target", PSMT8, PSMCT32, PSMCT16, 0, TextureType_Target16To8},
		{"no target CLUT, 16-bit CLUT", PSMT8, PSMCT16, PSMCT32, GameOption_NoTargetClut, TextureType_Target32To16},
		{"no target CLUT, 32-bit CLUT", PSMT8, PSMCT32, PSMCT32, GameOption_NoTargetClut, TextureType_Target32},
		{"16-bit from 16-bit", PSMCT16, 0, PSMCT16, 0, TextureType_Target32},
		{"16-bit from 32-bit", PSMCT16, 0, PSMCT32, 0, TextureType_Target32To16},
		{"32-bit from 16-bit", PSMCT32, 0, PSMCT16S, 0, TextureType_Memory},
		{"24-bit from depth", PSMCT24, 0, PSMT32Z, 0, TextureType_Target32},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config.advancedOptions = c.gameOptions;
		CRenderTarget* t = Target(0, 640, 256, c.targetPsm);
		contexts[0].tex0.psm = c.psm;
		contexts[0].tex0.cpsm = c.cpsm;
		EXPECT_EQ(FromTarget(t), Expected(c.type));
		// The rows all place their target at address 0, so the old one is dropped before the next
		// format is asked for.
		EmptyTargetCaches();
	}
}

TEST_F(TextureSetupTest, WhereTheTextureLiesInTheTarget)
{
	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMCT16;
	ctx.tex0.tw = 128;
	ctx.tex0.th = 32;
	CRenderTarget* t = Target(0x100, 640, 256, PSMCT32);
	// Two rows of pages and three blocks into the target: 320 blocks a row of pages.
	ctx.tex0.tbp0 = 0x100 + 643;
	// What counts is the distance from the target's base: 643 blocks are 2 x 320 + 3. Two rows of
	// 32-bit pages, 32 pixel rows each, give the 64 that ends fTexDims.
	ProgramRecord* r = FromTarget(t);
	ASSERT_EQ(r, Expected(TextureType_Target32To16));
	EXPECT_TRUE(Same(Value(r->fTexDims), {128, 32, 6, 64}));
	EXPECT_TRUE(Same(Value(r->fTexOffset), {16.0f / 128, 16.0f / 32, 8.0f / 128, 8.0f / 32}));

	// A 16-bit target counts its rows of pages at 64 pixel rows.
	EmptyTargetCaches();
	CRenderTarget* t16 = Target(0x100, 640, 256, PSMCT16);
	ProgramRecord* same = FromTarget(t16);
	ASSERT_EQ(same, Expected(TextureType_Target32));
	EXPECT_TRUE(Same(Value(same->fTexDims), {128, 32, 6, 128}));
	EXPECT_TRUE(Same(Value(same->fPageOffset), {0, 0, 0, 0}));

	// CLUT texels from a 16-bit target; a depth target's values read one lower.
	ctx.tex0.psm = PSMT8;
	ctx.tex0.cpsm = PSMCT32;
	ProgramRecord* clut = FromTarget(t16);
	ASSERT_EQ(clut, Expected(TextureType_Target16To8));
	EXPECT_TRUE(Same(Value(clut->fPageOffset), {2, 1, 0, std::bit_cast<float>(0x38D1B717u)}));
	// These offsets are fractions of the 640 x 256 target, whereas the 32-to-16 program above gets
	// fractions of the 128 x 32 texture.
	EXPECT_TRUE(Same(Value(clut->fTexOffset), {16.0f / 640, 16.0f / 256, -1, 8.0f / 256}));
	EXPECT_TRUE(Same(Value(clut->fTexDims), {128, 32, 14, 128}));
	EmptyTargetCaches();
	ctx.tex0.psm = PSMCT32;
	CRenderTarget* depth = Target(0x100, 640, 256, PSMT32Z);
	ProgramRecord* fromDepth = FromTarget(depth);
	ASSERT_EQ(fromDepth, Expected(TextureType_Target32));
	EXPECT_TRUE(Same(Value(fromDepth->fPageOffset), {0, 0, 0, -1}));
}

TEST_F(TextureSetupTest, ClampingAndRegionRepeat)
{
	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMCT32;
	ctx.tex0.tw = 256;
	ctx.tex0.th = 64;
	// Mode 3 on U keeps the coordinate bits under the mask 0x3F0 and sets those of 0x00F; V stays
	// clamped to the edge.
	ctx.clamp = {3, 1, 0x3F0, 0x00F, 0, 0};
	ProgramRecord* r = SetTextureProgramFromMemory(ctx, 0, 0);
	ASSERT_NE(r, nullptr);
	// A remembered mask equal to 0x3F0 would make the first call bind nothing, as the second call
	// below shows, so a different one is put in.
	LastBitmaskMaskU = 0xFFFFFFFF;
	SetTexClamping(0, r);
	// The third part is the fixed bits over the width, 15 / 256, and the fourth is the centre of
	// the last texel on V, 63.5 / 64.
	EXPECT_TRUE(Same(Value(r->fClampExts), {1024.0f / 256, 0, 15.0f / 256, 1 - 0.5f / 64}));
	EXPECT_TRUE(Same(Value(r->TexWrapMode), {0.9999f, 0, 256, 0}));
	EXPECT_EQ(LastBitmaskMaskU, 0x3F0u);
	ASSERT_NE(ctx.clampTextureX, 0);
	EXPECT_EQ(BitmaskTextures.at(0x3F0), static_cast<GLuint>(ctx.clampTextureX));
	EXPECT_EQ(ctx.clampTextureY, 0);
	// The same mask again: nothing to bind, the program keeps the bitmask texture it has.
	SetTexClamping(0, r);
	EXPECT_EQ(ctx.clampTextureX, 0);

	struct Case
	{
		u32 mode, minimum, maximum;
		float low, high;
	};
	// On a width of 256, repeat gets limits too wide to take effect, clamp ends at the last
	// texel's centre, 255.5 / 256, and region clamp from 16 to 200 gives 16.5 / 256 and 199.5 /
	// 256.
	const Case cases[] = {
		{0, 0, 0, -1e10f, 1e10f},
		{1, 0, 0, 0, 1 - 0.5f / 256},
		{2, 16, 200, 16.5f / 256, 199.5f / 256},
	};
	for (const Case& c : cases)
	{
		ctx.clamp = {c.mode, 1, c.minimum, c.maximum, 0, 0};
		ProgramRecord* p = SetTextureProgramFromMemory(ctx, 0, 0);
		ASSERT_NE(p, nullptr);
		SetTexClamping(0, p);
		const V4 v = Value(p->fClampExts);
		// This comparison scales with the size of the numbers, which the 1e10 limits need: floats
		// there lie 1024 apart.
		EXPECT_FLOAT_EQ(v.x, c.low) << c.mode;
		EXPECT_FLOAT_EQ(v.z, c.high) << c.mode;
	}
}

TEST_F(TextureSetupTest, TextureFunctionAndAlphaParameters)
{
	DrawContext& ctx = contexts[0];
	gs.fta0 = 0;
	gs.fta1 = 128.0f / 255;
	struct Case
	{
		u8 psm, tcc, tfx;
		V4 alpha, alpha2;
	};
	// The 16-bit rows expect fta1 doubled, 2 x 128 / 255 or about 1.004. The 32-bit rows with the
	// same function have a plain 2, and the 24-bit row 0, since its texels hold no alpha and fta0
	// is 0.
	const float m = 2 * 128.0f / 255;
	const Case cases[] = {
		{PSMCT16, 1, 0, {0, m, 0, 0}, {0, 1 * 0, 2, 1}},
		{PSMCT32, 1, 0, {0, 2, 0, 0}, {0, 0, 2, 1}},
		{PSMCT32, 0, 1, {0, 0, 0, 1}, {1, 0, 0, 0}},
		{PSMCT32, 1, 2, {0, 1, 0, 1}, {0, 1, 2, 0}},
		{PSMCT32, 1, 3, {0, 1, 1, 0}, {0, 1, 2, 0}},
		// Depth formats read as textures take the alpha rules of their colour formats.
		{PSMT16Z, 1, 0, {0, m, 0, 0}, {0, 0, 2, 1}},
		{PSMT16SZ, 1, 0, {0, m, 0, 0}, {0, 0, 2, 1}},
		{PSMT24Z, 1, 0, {0, 0, 0, 0}, {0, 0, 2, 1}},
		{PSMT32Z, 1, 0, {0, 2, 0, 0}, {0, 0, 2, 1}},
	};
	for (const Case& c : cases)
	{
		ctx.tex0.psm = c.psm;
		ctx.tex0.tcc = c.tcc;
		ctx.tex0.tfx = c.tfx;
		// Cleared so that the parameters are written for the new row and not taken as still valid
		// from the last one.
		ctx.texStateValid = 0;
		ProgramRecord* r = SetTextureProgramFromMemory(ctx, 0, 0);
		ASSERT_NE(r, nullptr);
		SetTexVariables(0, r);
		EXPECT_TRUE(Same(Value(r->fTexAlpha), c.alpha)) << int(c.psm) << " " << int(c.tfx);
		EXPECT_TRUE(Same(Value(r->fTexAlpha2), c.alpha2)) << int(c.psm) << " " << int(c.tfx);
		EXPECT_EQ(ctx.texStateValid, 1);
	}
}

TEST_F(TextureSetupTest, ASecondDrawOfTheSameMemoryTextureSetsNothing)
{
	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMCT32;
	ctx.tex0.tbp0 = 0x200;
	ProgramRecord* r = SetTextureProgramFromMemory(ctx, 0, 0);
	ASSERT_NE(r, nullptr);
	SetTextureUnits(r, ctx, nullptr, 0);
	EXPECT_EQ(ctx.texFilterValid, 1);
	ASSERT_NE(SamplerTexture[0], 0u);
	EXPECT_EQ(OnUnit(r->sMemory, GL_TEXTURE_BINDING_RECTANGLE), SamplerTexture[0]);
	const V4 dims = Value(r->fTexDims);
	// Marker values that the set-up would not produce: if the second call wrote the parameter,
	// they would be gone.
	SetParameter4(r->fTexDims, "g_fTexDims", 1, 2, 3, 4);
	SetTextureUnits(r, ctx, nullptr, 0);
	EXPECT_TRUE(Same(Value(r->fTexDims), {1, 2, 3, 4}));
	// Once the flag is cleared the parameters come back.
	ctx.texFilterValid = 0;
	SetTextureUnits(r, ctx, nullptr, 0);
	EXPECT_TRUE(Same(Value(r->fTexDims), dims));
}

TEST_F(TextureSetupTest, FiltersSetToNearestOnTheTargetAreReported)
{
	CRenderTarget* t = Target(0, 640, 256, PSMCT32);
	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMCT32;
	struct Case
	{
		u32 mmag, mmin, flags;
	};
	// Bit 0 reports a nearest MMAG and bit 1 a nearest MMIN, so both together give 1 + 2 = 3.
	for (const Case& c : {Case{1, 1, 0}, Case{0, 1, 1}, Case{1, 0, 2}, Case{0, 0, 3}})
	{
		ctx.tex1.mmag = c.mmag;
		ctx.tex1.mmin = c.mmin;
		u32 flags = 0;
		SetTextureProgramFromTarget(ctx, t, flags, 0, 0);
		EXPECT_EQ(flags, c.flags) << c.mmag << c.mmin;
	}
}

TEST(TextureSetupRules, WantsBilinear)
{
	config.SetDefaults();
	const GLuint saved = Device.bilinearBlockTexture;
	Device.bilinearBlockTexture = 5;
	// MMIN 0-5 across, MMAG 0 and 1 down: the filtered programs for LINEAR and the LINEAR mipmap modes.
	const u32 byMagnification[2][6] = {{0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}};
	for (u32 mag = 0; mag < 2; ++mag)
		for (u32 min = 0; min < 6; ++min)
		{
			GsTex1Record tex1 = {};
			tex1.mmag = mag;
			tex1.mmin = min;
			EXPECT_EQ(WantsBilinear(tex1), byMagnification[mag][min]) << mag << " " << min;
		}
	GsTex1Record nearest = {};
	// Setting 2 filters even a nearest texture, and 0 below turns filtering off for a linear one.
	config.bilinear = 2;
	EXPECT_EQ(WantsBilinear(nearest), 1u);
	GsTex1Record linear = {};
	linear.mmag = linear.mmin = 1;
	config.bilinear = 0;
	EXPECT_EQ(WantsBilinear(linear), 0u);
	config.bilinear = 1;
	Device.bilinearBlockTexture = 0;
	EXPECT_EQ(WantsBilinear(linear), 0u);
	Device.bilinearBlockTexture = saved;
	config.SetDefaults();
}

TEST_F(TextureSetupTest, PictureOfAnEightBitTextureWithASixteenBitClutFromATarget)
{
	// A 16-bit CLUT of distinct colours in the CLUT buffer: entry i of CSA 0 in the low half of slot i.
	std::vector<u16> clut(256);
	std::mt19937 random(41);
	for (u32 i = 0; i < 256; ++i)
	{
		clut[i] = static_cast<u16>(random());
		std::memcpy(ClutCopy + 64 * (i / 16) + 4 * (i % 16), &clut[i], 2);
	}
	// The target: a 32 x 8 picture whose alpha is the index (targets hold alpha doubled).
	const s32 w = 32, h = 8;
	CRenderTarget* t = Target(0, 64, 32, PSMCT32);
	std::vector<u8> texels(static_cast<size_t>(w) * h * 4);
	for (s32 i = 0; i < w * h; ++i)
	{
		texels[4 * i + 0] = static_cast<u8>(random());
		// The indices run from 0 to 127 twice over the 256 pixels, because the doubled index must
		// fit a byte: 127 gives 254. Pixel 130 holds index 2, stored as 4.
		texels[4 * i + 3] = static_cast<u8>(2 * (i % 128));
	}
	gl.BindTexture(GL_TEXTURE_RECTANGLE, t->texture);
	gl.TexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

	DrawContext& ctx = contexts[0];
	ctx.tex0.psm = PSMT8;
	ctx.tex0.cpsm = PSMCT16;
	ctx.tex0.tw = w;
	ctx.tex0.th = h;
	ctx.tex0.tcc = 1;
	ctx.tex0.tfx = 1; // DECAL: the texel itself
	gs.fta0 = 0;
	// With fta0 at 0 and fta1 at 1, the top bit of a CLUT entry comes out as alpha 0 or 255, which
	// is what colour() below works out.
	gs.fta1 = 1;
	ProgramRecord* r = FromTarget(t);
	ASSERT_EQ(r, Expected(TextureType_TargetClut));
	SetTextureUnits(r, ctx, t, 0);
	SetParameter4(r->fOneColor, "g_fOneColor", 1, 1, 0, 0);
	DrawTarget out(w, h);
	SetPixelPositions(0, w, h);
	DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, w, h));
	const std::vector<u8> picture = out.Bytes();
	SaveScreenshot("vantor-clut16-from-target.png", w, h, picture);

	// The CLUT texture is filtered linearly: index k is read k / 255 of the way towards entry k + 1.
	const auto colour = [](u16 c)
	{
		const auto eight = [](u32 five) { return five * 255.0 / 31; };
		return std::array<double, 4>{eight(c & 31), eight((c >> 5) & 31), eight((c >> 10) & 31),
									 c & 0x8000 ? 255.0 : 0.0};
	};
	int wrong = 0;
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
		{
			const u32 index = static_cast<u32>(y * w + x) % 128;
			const u16 c = clut[index];
			const auto a = colour(c), b = colour(clut[index + 1]);
			// Index 51 is read 51 / 255, a fifth, of the way to entry 52. The largest index is
			// 127, so index + 1 stays inside the table.
			const double weight = index / 255.0;
			// The rows of the picture run from the bottom up, so y = 0 is found in row h - 1.
			const u8* p = &picture[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
			for (int k = 0; k < 4; ++k)
			{
				const double want = a[k] + (b[k] - a[k]) * weight;
				if (std::fabs(p[k] - want) > 1.5)
				{
					if (wrong++ < 4)
						ADD_FAILURE() << x << "," << y << " channel " << k << ": " << int(p[k]) << " for " << want
									  << " (entry 0x" << std::hex << c << ")";
				}
			}
		}
	EXPECT_EQ(wrong, 0);
}
} // namespace
