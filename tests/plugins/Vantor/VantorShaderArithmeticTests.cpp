// The programs' arithmetic, headless on llvmpipe against float32 models on the CPU: every storage format read
// out of GS memory as ReadPixel reads it, the wrap modes, the texture function, the vertex programs, the blits,
// the conversions and the CRTC programs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "GlTestSupport.h"
#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "PluginConfig.h"
#include "ShaderTestSupport.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorShaders.h"

namespace
{
// Runs the shader programs on a headless GL device, reads the drawn picture back and compares it
// with the same arithmetic done on the CPU. The tests of GS memory reads share one path: random
// texels go into GsLocalMemory, MakeMemoryTexture builds a texture from it,
// ComputeMemoryReadParameters gives the address constants, a sprite or blit is drawn, and reading
// the same memory by pixel gives the expected texel. Memory must be filled before the texture is
// made, and parameters set before the draw. DrawTarget pictures arrive bottom row first, hence the
// height - 1 - y in the lookups.
struct FormatCase
{
	u32 psm;
	const char* name;
};
// The accurate-decompression test picks entries by index: 0, 2, 4, 5 and 11 are PSMCT32, PSMCT16,
// PSMT8, PSMT4 and PSMT16Z. New formats go at the end, or those indices have to change.
const FormatCase Formats[] = {
	{PSMCT32, "PSMCT32"}, {PSMCT24, "PSMCT24"}, {PSMCT16, "PSMCT16"},   {PSMCT16S, "PSMCT16S"}, {PSMT8, "PSMT8"},
	{PSMT4, "PSMT4"},     {PSMT8H, "PSMT8H"},   {PSMT4HL, "PSMT4HL"},   {PSMT4HH, "PSMT4HH"},   {PSMT32Z, "PSMT32Z"},
	{PSMT24Z, "PSMT24Z"}, {PSMT16Z, "PSMT16Z"}, {PSMT16SZ, "PSMT16SZ"},
};

class ShaderArithmeticTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		// The fixed seed gives each test the same palette, so a failure in an indexed format can
		// be reproduced.
		std::mt19937 random(7);
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = static_cast<u8>(random());
	}

	// The texture program's pass-through set-up: the texel itself comes out.
	static void PassThrough(ProgramRecord& r)
	{
		// In the terms of TextureFunctionModel these values keep the texel's alpha, make the
		// multiplier M equal 1 with the vertex colour weighted by 0, and scale the output by 1. R
		// is then T * 1 + 0.
		SetParameter4(r.fTexAlpha, "fTexAlpha", 0, 1, 0, 0);
		SetParameter4(r.fTexAlpha2, "fTexAlpha2", 1, 1, 0, 0);
		SetParameter4(r.fOneColor, "g_fOneColor", 1, 1, 0, 0);
	}

	// These constants describe one address calculation, so they are set together from one result.
	// Values left from another texture or format would send the read to the wrong texels.
	static void SetMemoryRead(ProgramRecord& r, const MemoryReadParameters& p)
	{
		SetParameter4(r.fTexDims, "g_fTexDims", p.texDims);
		SetParameter4(r.fTexBlock, "g_fTexBlock", p.texBlock);
		SetParameter4(r.fTexOffset, "g_fTexOffset", p.texOffset);
		SetParameter4(r.fPageOffset, "g_fPageOffset", p.pageOffset);
		SetParameter4(r.fRealTexDims, "g_fRealTexDims", p.realTexDims);
	}

	// The colour a texel of the format shows, from what ReadPixel reads at (x, y), as RGBA bytes; 16-bit values
	// are compared as the 16 bits the picture's bytes give back.
	static u32 ExpectedColour(u32 psm, const TestMemoryTexture& mt, u32 x, u32 y, u32 tbp0, u32 tbw)
	{
		const u32 v = ReadPixelTable[psm](GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), tbp0, tbw);
		// Formats whose low three bits are above 2 are the indexed ones, such as PSMT8H, 0x1B & 7
		// = 3. For them the value read is an index into the palette.
		if ((psm & 7) > 2)
			return mt.clut32[v];
		// Reading a 24-bit format drops the top byte of the word, but the picture's alpha still
		// shows it, so it is added back from a 32-bit read at the same place.
		if ((psm & 0xF) == 1)
			return v |
				   (ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), tbp0, tbw) & 0xFF000000);
		return v;
	}

	// The value a pixel of the picture stands for in the texture's format.
	static u32 PictureValue(u32 psm, const u8* rgba)
	{
		if ((psm & 7) == 2)
		{
			// Undoes the spread of 5 bits over a byte by rounding. A 16 shows as 16 * 255 / 31,
			// stored as 132, and 132 * 31 / 255 = 16.05 rounds back to 16.
			auto five = [](u8 c) { return static_cast<u32>(std::lround(c * 31.0 / 255.0)); };
			return five(rgba[0]) | five(rgba[1]) << 5 | five(rgba[2]) << 10 | (rgba[3] > 127 ? 0x8000u : 0u);
		}
		return rgba[0] | rgba[1] << 8 | rgba[2] << 16 | static_cast<u32>(rgba[3]) << 24;
	}
};

TEST_F(ShaderArithmeticTest, NearestFetchEqualsReadPixelForEveryFormat)
{
	// The base is deliberately not on a page boundary: 0x1C3 = 451 = 14 * 32 + 3, so the texture
	// starts three blocks into page 14. A width of 64 in a buffer of 128 also keeps the two widths
	// from being mistaken for each other.
	const u32 tw = 64, th = 64, tbw = 128, tbp0 = 0x1C3;
	for (u32 context = 0; context < 2; ++context)
		for (const FormatCase& format : Formats)
		{
			SCOPED_TRACE(std::string(format.name) + " context " + std::to_string(context + 1));
			std::memset(GsLocalMemory, 0, GsMemorySize);
			UploadRandomTexture(format.psm, tbp0, tbw, tw, th, format.psm * 31 + context);
			TestMemoryTexture mt;
			MakeMemoryTexture(mt, format.psm, tbp0, tbw, tw, th);
			const u32 wrap[2] = {0, 0};
			ProgramRecord* r = GetTextureProgram(0, 0, 0, 0, 0, wrap, context);
			ASSERT_NE(r, nullptr);
			PassThrough(*r);
			SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[format.psm], tw, th, tbp0, tbw, false, mt.shape,
														  MemoryTextureWidth, DeviceLimits.blockDataScale));
			SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
			DrawTarget target(tw, th);
			SetPixelPositions(context, tw, th);
			// The low bit of the index is the context and has to match the one given to
			// GetTextureProgram and SetPixelPositions. Entry 2 is the textured program without
			// fog; its fog twin is entry 6.
			DrawVertices(VertexPrograms[2 + context], r->program, Sprite(0, 0, tw, th));
			const std::vector<u8> picture = target.Bytes();
			int wrong = 0;
			for (u32 y = 0; y < th; ++y)
				for (u32 x = 0; x < tw; ++x)
				{
					const u8* pixel = &picture[((th - 1 - y) * tw + x) * 4];
					const u32 want = ExpectedColour(format.psm, mt, x, y, tbp0, tbw);
					const u32 got = PictureValue(format.psm, pixel);
					// Counts each mismatch but prints only the first three, so a broken format
					// doesn't flood the log with thousands of texels.
					if (got != want && ++wrong <= 3)
						ADD_FAILURE() << "texel " << x << "," << y << " got 0x" << std::hex << got << " want 0x"
									  << want;
				}
			EXPECT_EQ(wrong, 0);
		}
}

TEST_F(ShaderArithmeticTest, AccurateDecompressionReadsTheSameTexels)
{
	const u32 tw = 64, th = 64, tbw = 128, tbp0 = 0x2E5;
	for (const FormatCase& format : {Formats[0], Formats[2], Formats[4], Formats[5], Formats[11]})
	{
		SCOPED_TRACE(format.name);
		std::memset(GsLocalMemory, 0, GsMemorySize);
		UploadRandomTexture(format.psm, tbp0, tbw, tw, th, format.psm + 100);
		TestMemoryTexture mt;
		MakeMemoryTexture(mt, format.psm, tbp0, tbw, tw, th);
		std::vector<u8> pictures[2];
		for (u32 accurate = 0; accurate < 2; ++accurate)
		{
			ShaderFlags = accurate ? u32(ShaderFlag_Accurate) : 0u;
			// Empties the entry so that a record filled under the other flag isn't handed out
			// again. The packId check below then shows which of the two programs was fetched.
			TexturePrograms[0] = {};
			const u32 wrap[2] = {0, 0};
			ProgramRecord* r = GetTextureProgram(0, 0, 0, 0, 0, wrap, 0);
			ASSERT_NE(r, nullptr);
			EXPECT_EQ(r->packId, accurate ? 2560u : 0u);
			PassThrough(*r);
			SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[format.psm], tw, th, tbp0, tbw, false, mt.shape,
														  MemoryTextureWidth, DeviceLimits.blockDataScale));
			SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
			DrawTarget target(tw, th);
			SetPixelPositions(0, tw, th);
			DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, tw, th));
			pictures[accurate] = target.Bytes();
		}
		// Exact equality of all bytes: the two ways of finding an address may not differ even by
		// rounding.
		EXPECT_EQ(pictures[0], pictures[1]);
		// And both are the texture.
		const u8* corner = &pictures[1][(th - 1) * tw * 4];
		// Equal pictures could still both be wrong, so one texel is compared with memory. The last
		// stored row is the top of the picture, which makes this texel (0, 0).
		EXPECT_EQ(PictureValue(format.psm, corner), ExpectedColour(format.psm, mt, 0, 0, tbp0, tbw));
	}
	ShaderFlags = 0;
}

// The bitmask texture of a region-repeat mask, as the memory-texture code makes it.
GLuint MakeBitmask(u32 mask)
{
	// Entry i holds (i & mask) << 6, which a normalised 16-bit read returns as about (i & mask) /
	// 1024. With mask 0x3C entry 37 holds 36 << 6 = 2304, and 2304 / 65535 is close to 36 / 1024.
	// The caller owns the texture and deletes it.
	std::vector<u16> values(1024);
	for (u32 i = 0; i < 1024; ++i)
		values[i] = static_cast<u16>((i & mask) << 6);
	GLuint texture = 0;
	gl.GenTextures(1, &texture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_LUMINANCE16, 1024, 1, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, values.data());
	return texture;
}

TEST_F(ShaderArithmeticTest, WrapModesEqualTheModel)
{
	const u32 tw = 64, th = 64, tbw = 64, tbp0 = 0x400;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	UploadRandomTexture(PSMCT32, tbp0, tbw, tw, th, 3);
	TestMemoryTexture mt;
	MakeMemoryTexture(mt, PSMCT32, tbp0, tbw, tw, th);
	const u32 minu = 0x3F0 & 0x3C, maxu = 0x003; // region repeat: (u & 0x3C) | 3
	const u32 minv = 0x38, maxv = 0x004;
	// The bits that MAX sets are taken out of the mask, so the two parts share no bit and adding
	// them equals or-ing them. On the v axis row 21 becomes (21 & 0x38) | 4 = 20.
	const GLuint maskU = MakeBitmask(minu & ~maxu), maskV = MakeBitmask(minv & ~maxv);

	// Each axis: 0 REPEAT, 1 CLAMP, 3 REGION_REPEAT (with its wrap weight; 0.9 counts as not repeating).
	struct Case
	{
		const char* name;
		u32 wms, wmt;
		float wrapU, wrapV;
	};
	const Case cases[] = {
		{"repeat", 0, 0, 0, 0},
		{"clamp", 1, 1, 0, 0},
		{"mixed", 0, 1, 0, 0},
		{"region repeat", 3, 3, 0.9999f, 0.9999f},
		{"region repeat and repeat", 3, 0, 0.9999f, 0},
		{"region repeat weight 0.9", 3, 3, 0.9f, 0.9999f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const u32 wrap[2] = {c.wms, c.wmt};
		ProgramRecord* r = GetTextureProgram(0, 0, 0, 0, 0, wrap, 0);
		ASSERT_NE(r, nullptr);
		PassThrough(*r);
		SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[PSMCT32], tw, th, tbp0, tbw, false, mt.shape,
													  MemoryTextureWidth, DeviceLimits.blockDataScale));
		SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
		// The clamp extents the set-up gives each mode: repeat unbounded, clamp to the last texel centre, region
		// repeat its scale 1024 / tw and fix MAX / tw.
		auto extents = [&](u32 mode, float size, u32 max, float& lo, float& hi)
		{
			// With 64 texels, clamp ends at 1 - 0.5 / 64 = 0.9921875, the centre of texel 63.
			// Region repeat with MAX 3 gets 1024 / 64 = 16 and 3 / 64, which are a scale and an
			// offset and not bounds.
			if (mode == 0)
				lo = -1e10f, hi = 1e10f;
			else if (mode == 1)
				lo = 0, hi = 1 - 0.5f / size;
			else
				lo = 1024 / size, hi = static_cast<float>(max) / size;
		};
		float ext[4];
		// ext is laid out as low u, low v, high u, high v, so u takes elements 0 and 2 and v takes
		// 1 and 3.
		extents(c.wms, tw, maxu, ext[0], ext[2]);
		extents(c.wmt, th, maxv, ext[1], ext[3]);
		// An axis whose weight does not count as repeating is clamped as repeat.
		if (c.wms == 3 && c.wrapU <= 0.9f)
			ext[0] = -1e10f, ext[2] = 1e10f;
		SetParameter4(r->fClampExts, "g_fClampExts", ext);
		SetParameter4(r->TexWrapMode, "TexWrapMode", c.wrapU, c.wrapV, static_cast<float>(tw), static_cast<float>(th));
		SetTextureParameter(r->sBitwiseANDX, "g_sBitwiseANDX", maskU);
		SetTextureParameter(r->sBitwiseANDY, "g_sBitwiseANDY", maskV);
		DrawTarget target(tw, th);
		SetPixelPositions(0, tw, th);
		// Coordinates from -1 to 2 lay the texture out three times per axis, so each mode meets
		// values below 0, inside the texture and above 1. Pixel 0 samples at -64 + 1.5 = -62.5
		// texels, the middle of a texel, so small rounding errors can't cross an edge.
		DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, tw, th, -1, -1, 2, 2));
		const std::vector<u8> picture = target.Bytes();

		// The model: the wrapped coordinate per axis, then the texel it falls in.
		auto texel = [&](float u, u32 mode, float weight, float lo, float hi, float size, u32 minMask, u32 max) -> u32
		{
			// Only clamp on both axes skips the fraction. In a mixed pair the clamped value passes
			// through Fract as well, which changes nothing because its upper bound lies below 1.
			float w;
			if (mode == 0)
				w = Fract(u);
			else if (mode == 1 && c.wms == c.wmt)
				w = std::max(std::min(u, hi), lo);
			else
				w = Fract(std::max(std::min(u, hi), lo));
			// A weight of exactly 0.9 fails this test and keeps the value computed above. The
			// unbounded extents set for that case make it a plain repeat.
			if (mode == 3 && weight > 0.9f)
			{
				const u32 i = static_cast<u32>(std::floor(std::fabs(Fract(u)) * size));
				return (i & (minMask & ~max)) | max;
			}
			// The small addition lifts a coordinate that rounding left just under a texel edge
			// into the texel it belongs to. At a texel centre it has no effect.
			return static_cast<u32>(std::floor(w * size + 0.007f));
		};
		int wrong = 0;
		for (u32 y = 0; y < th; ++y)
			for (u32 x = 0; x < tw; ++x)
			{
				const float u = -1.0f + 3.0f * (x + 0.5f) / tw, v = -1.0f + 3.0f * (y + 0.5f) / th;
				const u32 tx = texel(u, c.wms, c.wrapU, ext[0], ext[2], tw, minu, maxu);
				const u32 ty = texel(v, c.wmt, c.wrapV, ext[1], ext[3], th, minv, maxv);
				const u32 want =
					ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(tx), static_cast<s32>(ty), tbp0, tbw);
				const u32 got = PictureValue(PSMCT32, &picture[((th - 1 - y) * tw + x) * 4]);
				if (got != want && ++wrong <= 3)
					ADD_FAILURE() << x << "," << y << " texel " << tx << "," << ty;
			}
		EXPECT_EQ(wrong, 0);
	}
	gl.DeleteTextures(1, &maskU);
	gl.DeleteTextures(1, &maskV);
}

// a = -0.25 splits toward zero: row 0 and fraction -0.25, so the read lands on the row the page offset names,
// at its first column (a floor would go one row up).
TEST_F(ShaderArithmeticTest, NegativeAddressSplitsTowardZero)
{
	// The colour tells where a read landed: the grey level gives the row, and the low four bits of
	// red give the column modulo 16. Row 3 at column 0 is 0xFF303030, the value expected below.
	std::vector<u32> rows(1024 * 8);
	for (u32 row = 0; row < 8; ++row)
		for (u32 i = 0; i < 1024; ++i)
			rows[row * 1024 + i] = 0xFF000000 | row * 0x101010 | (i & 0xF);
	GLuint texture = 0;
	gl.GenTextures(1, &texture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 1024, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
	const u32 wrap[2] = {0, 0};
	ProgramRecord* r = GetTextureProgram(0, 0, 0, 0, 0, wrap, 0);
	PassThrough(*r);
	SetParameter4(r->fTexDims, "g_fTexDims", 1, 1, 0, 0);
	SetParameter4(r->fTexBlock, "g_fTexBlock", PsmInfoTable[PSMCT32].texBlock);
	SetParameter4(r->fTexOffset, "g_fTexOffset", 0, 0, 0, -0.25f);
	// The 3.5 is the centre of row 3. The offset of -0.25 set above must not move the read to row
	// 2.
	SetParameter4(r->fPageOffset, "g_fPageOffset", 3.5f, 1, 1024, 0.5f);
	SetTextureParameter(r->sMemory, "g_sMemory", texture);
	DrawTarget target(4, 4);
	SetPixelPositions(0, 4, 4);
	DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, 4, 4));
	const std::vector<u8> picture = target.Bytes();
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(PictureValue(PSMCT32, &picture[i * 4]), 0xFF000000u | 3 * 0x101010u) << i;
	gl.DeleteTextures(1, &texture);
}

// The texture function on the CPU: the texel T and colour C through fTexAlpha, fTexAlpha2, the AEM test, fog,
// the output mapping and the exact-colour alpha.
V4 TextureFunctionModel(V4 T, V4 C, float F, const float ta[4], const float ta2[4], const float one[4],
						const float black[4], const float fog[4], bool aem, bool withFog, bool exact)
{
	// The order of steps is part of the model: alpha is scaled and offset first, the black test
	// then uses the new alpha, and a hit sets it to 0 before the colour is multiplied in. With
	// black[3] at 0 only red, green and blue decide.
	T.w = T.w * ta[1] + ta[0];
	if (aem && T.x * black[0] + T.y * black[1] + T.z * black[2] + T.w * black[3] <= 0.001f)
		T.w = 0.0f;
	// Colour and alpha have their own offset and scale. For tfx 0 the test passes (0, 0, 2, 1),
	// which makes M twice the vertex colour and once its alpha; for tfx 1 the scales are 0, so the
	// vertex colour drops out of M.
	const V4 M = {C.x * ta2[2] + ta2[0], C.y * ta2[2] + ta2[0], C.z * ta2[2] + ta2[0], C.w * ta2[3] + ta2[1]};
	const float kx = C.w * ta[2], ky = C.w * ta[3];
	V4 R = {T.x * M.x + kx, T.y * M.y + kx, T.z * M.z + kx, T.w * M.w + ky};
	if (withFog)
	{
		// F = 1 leaves the colour alone and F = 0 replaces it with the fog colour. Alpha is not
		// fogged.
		R.x = F * (R.x - fog[0]) + fog[0];
		R.y = F * (R.y - fog[1]) + fog[1];
		R.z = F * (R.z - fog[2]) + fog[2];
	}
	V4 O = {R.x * one[0] + one[2], R.y * one[0] + one[2], R.z * one[0] + one[2], R.w * one[1] + one[3]};
	if (exact)
		O.w = std::floor(O.w) * (1.0f / 255);
	return O;
}

TEST_F(ShaderArithmeticTest, TextureFunctionVariantsEqualTheModel)
{
	// 16-bit and 24-bit textures (AEM applies to both), with black texels among the others.
	const u32 tw = 16, th = 16, tbw = 64, tbp0 = 0x800;
	const float fta0 = 0x40 / 255.0f, fta1 = 0x80 / 255.0f;
	const float fog[4] = {0.2f, 0.4f, 0.6f, 0.0f};
	SetParameter4(FogColorParam, "g_fFogColor", fog);
	const u32 colours[4] = {0x80FF4020, 0x20808080, 0xFF00FF00, 0x40102030};
	const u8 fogs[4] = {255, 128, 0, 64};

	// Two formats, four tfx values and four switches give 2 * 4 * 16 = 128. The check at the end
	// catches a change to the loops that drops combinations.
	int variants = 0;
	for (u32 psm : {u32(PSMCT16), u32(PSMCT24)})
	{
		std::memset(GsLocalMemory, 0, GsMemorySize);
		UploadRandomTexture(psm, tbp0, tbw, tw, th, 11 + psm);
		// Writes black to every third texel of the diagonal. Random data would seldom contain a
		// fully black texel, and the AEM test needs some.
		for (u32 y = 0; y < th; y += 3)
			WritePixelTable[psm](GsLocalMemory, static_cast<s32>(y), static_cast<s32>(y), 0, tbp0, tbw);
		TestMemoryTexture mt;
		MakeMemoryTexture(mt, psm, tbp0, tbw, tw, th);
		for (u32 tfx = 0; tfx < 4; ++tfx)
			for (u32 tcc = 0; tcc < 2; ++tcc)
				for (u32 aem = 0; aem < 2; ++aem)
					for (u32 exact = 0; exact < 2; ++exact)
						for (u32 withFog = 0; withFog < 2; ++withFog)
						{
							SCOPED_TRACE("psm " + std::to_string(psm) + " tfx " + std::to_string(tfx) + " tcc " +
										 std::to_string(tcc) + " aem " + std::to_string(aem) + " exact " +
										 std::to_string(exact) + " fog " + std::to_string(withFog));
							const u32 wrap[2] = {0, 0};
							ProgramRecord* r = GetTextureProgram(0, 0, withFog, aem, exact, wrap, 0);
							ASSERT_NE(r, nullptr);
							// The set-up's values for the format.
							const float m = tfx == 0 ? 2.0f : 1.0f;
							// For 24-bit textures fta equals fta0, so the alpha scale becomes 0
							// and the word's top byte has no influence. For 16-bit ones bit 15
							// chooses: 0 gives m * 0x40 / 255, and 1 adds the difference to reach
							// m * 0x80 / 255.
							const float fta = psm == PSMCT24 ? fta0 : fta1;
							const float ta2[4] = {tfx == 1 ? 1.0f : 0.0f, (tcc == 1 && tfx != 0) ? 1.0f : 0.0f,
												  tfx != 1 ? 2.0f : 0.0f, tfx == 0 ? 1.0f : 0.0f};
							// With tcc 0 the texture's alpha is scaled away to 0, and the vertex
							// alpha comes in through the last value instead.
							const float ta[4] = {tcc ? m * fta0 : 0.0f, tcc ? m * (fta - fta0) : 0.0f,
												 tfx >= 3 ? 1.0f : 0.0f, (tcc == 0 || tfx == 2) ? 1.0f : 0.0f};
							const float black[4] = {10, 10, 10, psm == PSMCT24 ? 0.0f : 10.0f};
							// 508.0078125 is 1.9921875 * 255. The exact variants thus reach the
							// floor with alpha on a byte scale and divide by 255 afterwards, while
							// the others stay on the 0 to 1 scale.
							const float one[4] = {1, exact ? 508.0078125f : 1.9921875f, 0, 0};
							SetParameter4(r->fTexAlpha2, "fTexAlpha2", ta2);
							SetParameter4(r->fTexAlpha, "fTexAlpha", ta);
							SetParameter4(r->fTestBlack, "g_fTestBlack", black);
							SetParameter4(r->fOneColor, "g_fOneColor", one);
							SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[psm], tw, th, tbp0, tbw, false,
																		  mt.shape, MemoryTextureWidth,
																		  DeviceLimits.blockDataScale));
							SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
							// A float target is needed because results can exceed 1, for instance
							// where colour is doubled, and an 8-bit target would clamp them and
							// hide a difference.
							DrawTarget target(tw * 2, th * 2, true);
							SetPixelPositions(0, tw * 2, th * 2);
							// Four sprites of a texture each, with their own colour and fog.
							for (u32 q = 0; q < 4; ++q)
							{
								// Bit 0 of q picks the column and bit 1 the row of the sprite. The
								// comparison derives q from x and y in the same way, so the two
								// have to change together.
								const float x0 = (q & 1) * tw, y0 = (q >> 1) * th;
								std::vector<GpuVertex> sprite =
									Sprite(x0, y0, x0 + tw, y0 + th, 0, 0, 1, 1, colours[q]);
								for (GpuVertex& v : sprite)
									v.fog = static_cast<s16>((fogs[q] << 7) | 0x7F);
								DrawVertices(VertexPrograms[(1 + 2 * withFog) * 2], r->program, sprite);
							}
							const std::vector<float> picture = target.Floats();
							int wrong = 0;
							for (u32 y = 0; y < th * 2; ++y)
								for (u32 x = 0; x < tw * 2; ++x)
								{
									const u32 q = (x / tw) | (y / th) << 1;
									const u32 t = ReadPixelTable[psm](GsLocalMemory, static_cast<s32>(x % tw),
																	  static_cast<s32>(y % th), tbp0, tbw);
									const u32 word = ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x % tw),
																	   static_cast<s32>(y % th), tbp0, tbw);
									const V4 T = psm == PSMCT16 ? V4{(t & 31) / 31.0f, ((t >> 5) & 31) / 31.0f,
																	 ((t >> 10) & 31) / 31.0f, (t >> 15) ? 1.0f : 0.0f}
																: V4{(t & 255) / 255.0f, ((t >> 8) & 255) / 255.0f,
																	 ((t >> 16) & 255) / 255.0f, (word >> 24) / 255.0f};
									const u32 c = colours[q];
									const V4 C = {(c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f,
												  ((c >> 16) & 255) / 255.0f, (c >> 24) / 255.0f};
									// The constant is 2^-15 * (1 + 2^-15), very nearly 1 / 32767.
									// Fog 255 therefore gives 1, but fog 0 gives 127 / 32767,
									// about 0.004, so the fog colour never fully covers the texel.
									const float F =
										static_cast<float>((fogs[q] << 7) | 0x7F) * std::bit_cast<float>(0x38000100u);
									const V4 want =
										TextureFunctionModel(T, C, F, ta, ta2, one, black, fog, aem, withFog, exact);
									const float* p = &picture[((th * 2 - 1 - y) * tw * 2 + x) * 4];
									const V4 got = {p[0], p[1], p[2], p[3]};
									if (!Near(got, want, 1.0f / 255) && ++wrong <= 2)
										ADD_FAILURE() << x << "," << y << " got " << got.x << " " << got.y << " "
													  << got.z << " " << got.w << " want " << want.x << " " << want.y
													  << " " << want.z << " " << want.w;
								}
							EXPECT_EQ(wrong, 0);
							++variants;
						}
	}
	EXPECT_EQ(variants, 128);
}

// With "g_fOneColor" (1, 1, 0, 0), "fTexAlpha2" (0, 0, 1, 1) and "fTexAlpha" (0, 1, 0, 0) a program returns T x C.
TEST_F(ShaderArithmeticTest, ModulateIsTexelTimesColour)
{
	const u32 tw = 8, th = 8, tbw = 64, tbp0 = 0;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	UploadRandomTexture(PSMCT32, tbp0, tbw, tw, th, 5);
	TestMemoryTexture mt;
	MakeMemoryTexture(mt, PSMCT32, tbp0, tbw, tw, th);
	const u32 wrap[2] = {0, 0};
	ProgramRecord* r = GetTextureProgram(0, 0, 0, 0, 0, wrap, 0);
	SetParameter4(r->fOneColor, "g_fOneColor", 1, 1, 0, 0);
	// Offsets of 0 and scales of 1 make the multiplier M the vertex colour itself, without the
	// doubling that the modulate variants above use.
	SetParameter4(r->fTexAlpha2, "fTexAlpha2", 0, 0, 1, 1);
	SetParameter4(r->fTexAlpha, "fTexAlpha", 0, 1, 0, 0);
	SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[PSMCT32], tw, th, tbp0, tbw, false, mt.shape,
												  MemoryTextureWidth, DeviceLimits.blockDataScale));
	SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
	DrawTarget target(tw, th);
	SetPixelPositions(0, tw, th);
	const u32 colour = 0x80C04020;
	DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, tw, th, 0, 0, 1, 1, colour));
	const std::vector<u8> picture = target.Bytes();
	for (u32 y = 0; y < th; ++y)
		for (u32 x = 0; x < tw; ++x)
		{
			const u32 t = ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), tbp0, tbw);
			const u8* p = &picture[((th - 1 - y) * tw + x) * 4];
			for (u32 k = 0; k < 4; ++k)
			{
				// A texel byte of 255 under a colour byte of 0x80 gives 128 / 255, about 0.502.
				// The picture holds bytes here, so one byte step is allowed for rounding.
				const float want = ((t >> (8 * k)) & 255) / 255.0f * ((colour >> (8 * k)) & 255) / 255.0f;
				EXPECT_LE(std::fabs(p[k] / 255.0f - want), 1.0f / 255) << x << "," << y << " " << k;
			}
		}
}

// Position, depth (linear and logarithmic) and fog of the vertex programs, drawn as points into a float target
// with a depth buffer and compared with the model.
TEST_F(ShaderArithmeticTest, VertexProgramsEqualTheModel)
{
	struct Point
	{
		u32 x, y, z;
		u8 fog;
	};
	// Each point has its own pixel, and the depths run from 0 through values within 24 bits to
	// ones that use the top byte.
	const Point points[] = {
		{0, 0, 0, 0},    {3, 1, 0x12345, 7}, {5, 6, 0xFFFFFF, 128}, {7, 7, 0x7FFFFFFF, 255}, {2, 5, 0xFFFFFFF0, 200},
		{6, 2, 0x100, 1}};
	for (u32 linear = 0; linear < 2; ++linear)
	{
		SCOPED_TRACE(linear ? "linear depth" : "logarithmic depth");
		ShaderProgram* vs = VertexPrograms[2 * 2]; // RegularFogVS, context 1
		// The weights belong to depth bytes 2, 1, 0 and 3, in that order. The linear set gives
		// byte 3 only 2^-32, so depth is in effect the low 24 bits over 2^24, and 0x7FFFFFFF lands
		// almost where 0xFFFFFF does. In the logarithmic set byte 3 weighs the most.
		const float zLinear[4] = {255.0f / 256, std::bit_cast<float>(0x3B7F0000u), std::bit_cast<float>(0x377F00FFu),
								  std::ldexp(1.0f, -32)};
		const float zLog[4] = {16777216.0f, 65536.0f, 256.0f, 4294967296.0f};
		SetParameter4(Shaders->Parameter(vs, "g_fZ"), "g_fZ", linear ? zLinear : zLog);
		// The two values weight the linear and the logarithmic result, so exactly one of them is
		// 1. They have to be switched together with g_fZ.
		SetParameter4(Shaders->Parameter(vs, "g_fZMin"), "g_fZMin", linear ? 1.0f : 0.0f, linear ? 0.0f : 1.0f, 0, 0);
		const float* zv = linear ? zLinear : zLog;
		ProgramRecord& ps = UntexturedPrograms[1]; // RegularFogPS: colour white, fog colour black: F comes out
		SetParameter4(FogColorParam, "g_fFogColor", 0, 0, 0, 0);
		SetParameter4(ps.fOneColor, "g_fOneColor", 1, 1, 0, 0);
		DrawTarget target(8, 8, true, true);
		// GL writes depth only while the depth test is enabled. GL_ALWAYS then lets each point
		// through, so its depth can be read back.
		gl.Enable(GL_DEPTH_TEST);
		gl.DepthFunc(GL_ALWAYS);
		gl.DepthMask(GL_TRUE);
		SetPixelPositions(0, 8, 8);
		std::vector<GpuVertex> vertices;
		for (const Point& p : points)
			vertices.push_back(Vertex(p.x + 0.5f, p.y + 0.5f, 0xFFFFFFFF, p.z, 0, 0, 1, p.fog));
		DrawVertices(vs, ps.program, vertices, GL_POINTS);
		gl.Disable(GL_DEPTH_TEST);
		const std::vector<float> colours = target.Floats();
		const std::vector<float> depths = target.Depths();
		u32 drawn = 0;
		for (u32 i = 0; i < 64; ++i)
			drawn += colours[i * 4 + 3] > 0.5f;
		// One lit pixel per point: a point that missed the target, or two that fell on the same
		// pixel, would change the count.
		EXPECT_EQ(drawn, std::size(points));
		for (const Point& p : points)
		{
			// Turns the row from the top into one from the bottom, the order of both read-backs.
			const size_t at = (7 - p.y) * 8 + p.x;
			// Depth from the depth bytes in secondary-colour order (b, g, r, a).
			const float b[4] = {((p.z >> 16) & 255) / 255.0f, ((p.z >> 8) & 255) / 255.0f, (p.z & 255) / 255.0f,
								(p.z >> 24) / 255.0f};
			const float d = b[0] * zv[0] + b[1] * zv[1] + b[2] * zv[2] + b[3] * zv[3];
			const float depth = linear ? d : std::log(d + 1.0f) * LogDepthScale;
			// Clip control keeps the programs' depth range 0..1 as window depth.
			EXPECT_NEAR(depths[at], depth, 1e-5) << p.x << "," << p.y;
			const float fog = static_cast<float>((p.fog << 7) | 0x7F) * std::bit_cast<float>(0x38000100u);
			EXPECT_NEAR(colours[at * 4], fog, 1e-5) << p.x << "," << p.y;
			// Fog must leave alpha at the white vertex's 1.
			EXPECT_EQ(colours[at * 4 + 3], 1.0f);
		}
	}
}

// A rectangle texture of random RGBA8 texels standing for a render target, and its model.
// With evenAlpha the alpha bytes are those a target holds for GS alpha 0 to 0x80: even, or 255.
struct SourceTexture
{
	SourceTexture(s32 w, s32 h, u32 seed, bool linear = false, bool evenAlpha = false)
	{
		std::mt19937 random(seed);
		bytes.resize(static_cast<size_t>(w) * h * 4);
		for (u8& b : bytes)
			b = static_cast<u8>(random());
		// Values below 254 lose their lowest bit, and 254 and 255 both become 255: 7 turns into 6,
		// and 255 stays the one odd value.
		if (evenAlpha)
			for (size_t i = 3; i < bytes.size(); i += 4)
				bytes[i] = bytes[i] >= 254 ? 255 : bytes[i] & 0xFE;
		gl.GenTextures(1, &texture);
		gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
		model = ModelTexture::FromBytes(w, h, bytes);
	}
	// The object owns the GL name and deletes it here, so it must not be copied and must go before
	// the GL context does.
	~SourceTexture() { gl.DeleteTextures(1, &texture); }
	GLuint texture = 0;
	std::vector<u8> bytes;
	ModelTexture model;
};

// A 256 x 1 CLUT texture of random colours, nearest.
struct ClutTexture
{
	explicit ClutTexture(u32 seed)
	{
		std::mt19937 random(seed);
		std::vector<u8> bytes(256 * 4);
		for (u8& b : bytes)
			b = static_cast<u8>(random());
		gl.GenTextures(1, &texture);
		gl.BindTexture(GL_TEXTURE_2D, texture);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
		model = ModelTexture::FromBytes(256, 1, bytes);
		// A 2D texture is read with coordinates from 0 to 1 and repeats by GL's default, which the
		// set-up above leaves in place. The model has to be told both.
		model.normalised = true;
		model.repeat = true;
	}
	~ClutTexture() { gl.DeleteTextures(1, &texture); }
	GLuint texture = 0;
	ModelTexture model;
};

// Reads the device's texture back from GL, so the model looks values up in the same table as the
// program and a mismatch points at the program's arithmetic.
ModelTexture DeviceTexture2D(GLuint texture, s32 w, s32 h)
{
	ModelTexture t = ModelTexture::FromBytes(w, h, TextureBytes(GL_TEXTURE_2D, texture, w, h));
	t.normalised = true;
	return t;
}

ModelTexture DeviceTexture3D()
{
	// The volume is read as one tall image of 32 x 1024, slice after slice. Height and depth are
	// set to 32 each only afterwards, because FromBytes needs a size that matches the number of
	// bytes.
	ModelTexture t =
		ModelTexture::FromBytes(32, 32 * 32, TextureBytes(GL_TEXTURE_3D, Device.conv32to16Texture, 32, 32, 32));
	t.height = 32;
	t.depth = 32;
	t.normalised = true;
	return t;
}

// The 32-bit pixel and half that hold a 16-bit pixel of GS memory (the block grid of a page is transposed).
void Pixel16To32Model(s32 x16, s32 y16, s32& x32, s32& y32, s32& half)
{
	// A page is 64 x 64 pixels at 16 bits and 64 x 32 at 32 bits. Pixel (20, 10) lies in 32-bit
	// pixel (8 + 4, 8 + 2) = (12, 10), half 0, and pixel (28, 10) is half 1 of the same one.
	const s32 px = x16 >> 6, py = y16 >> 6, x = x16 & 63, y = y16 & 63;
	x32 = px * 64 + (y >> 3) * 8 + (x & 7);
	y32 = py * 32 + (x >> 4) * 8 + (y & 7);
	half = (x >> 3) & 1;
}

// Compares a float picture (bottom row first) with the model per pixel (x, y from the top left).
template <class Model>
int CompareWithModel(const std::vector<float>& picture, s32 w, s32 h, float tolerance, Model model)
{
	int wrong = 0;
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
		{
			const float* p = &picture[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
			const V4 got = {p[0], p[1], p[2], p[3]};
			const V4 want = model(x, y);
			if (!Near(got, want, tolerance) && ++wrong <= 3)
				ADD_FAILURE() << x << "," << y << " got " << got.x << " " << got.y << " " << got.z << " " << got.w
							  << " want " << want.x << " " << want.y << " " << want.z << " " << want.w;
		}
	// The full number of mismatches, although only three are printed.
	return wrong;
}

TEST_F(ShaderArithmeticTest, BilinearFetchEqualsTheModel)
{
	// Each texel covers 4 x 4 pixels, so each axis meets four different blend weights and not just
	// texel centres.
	const u32 tw = 16, th = 16, tbw = 64, tbp0 = 0x240, scale = 4;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	UploadRandomTexture(PSMCT32, tbp0, tbw, tw, th, 21);
	TestMemoryTexture mt;
	MakeMemoryTexture(mt, PSMCT32, tbp0, tbw, tw, th);
	const u32 wrap[2] = {0, 0};
	ProgramRecord* r = GetTextureProgram(0, 1, 0, 0, 0, wrap, 0);
	ASSERT_NE(r, nullptr);
	PassThrough(*r);
	SetMemoryRead(*r, ComputeMemoryReadParameters(PsmInfoTable[PSMCT32], tw, th, tbp0, tbw, true, mt.shape,
												  MemoryTextureWidth, DeviceLimits.blockDataScale));
	SetTextureParameter(r->sMemory, "g_sMemory", mt.texture);
	const s32 w = tw * scale, h = th * scale;
	DrawTarget target(w, h, true);
	SetPixelPositions(0, w, h);
	DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, w, h));
	auto texel = [&](s32 x, s32 y)
	{
		const u32 v = ReadPixel_PSMCT32(GsLocalMemory, x, y, tbp0, tbw);
		const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
						 static_cast<u8>(v >> 24)};
		return ByteColour(b);
	};
	const int wrong = CompareWithModel(
		target.Floats(), w, h, 1.0f / 255,
		[&](s32 x, s32 y)
		{
			// The program samples a little up and left of the pixel. At x = 0, u * tw is 0.125 -
			// 0.2 = -0.075, so wx is 0.925, x0 wraps to 15 and x1 is 0: the left edge blends with
			// the last column.
			float u = Fract((x + 0.5f) / w) - 0.2f / tw, v = Fract((y + 0.5f) / h) - 0.65f / th;
			const float wx = Fract(u * tw), wy = Fract(v * th);
			const float u0 = u - wx / tw, v0 = v - wy / th;
			// The modulo is for a fraction close to 1, where the added 0.007 can carry the product
			// up to tw, one past the last texel.
			const s32 x0 = static_cast<s32>(std::floor(Fract(u0) * tw + 0.007f)) % tw;
			const s32 y0 = static_cast<s32>(std::floor(Fract(v0) * th + 0.00625f)) % th;
			const s32 x1 = static_cast<s32>(std::floor(Fract(u0 + 1.0f / tw) * tw + 0.007f)) % tw;
			const s32 y1 = static_cast<s32>(std::floor(Fract(v0 + 1.0f / th) * th + 0.00625f)) % th;
			auto mix = [](V4 a, V4 b, float t) {
				return V4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
			};
			return mix(mix(texel(x0, y0), texel(x1, y0), wx), mix(texel(x0, y1), texel(x1, y1), wx), wy);
		});
	EXPECT_EQ(wrong, 0);
}

// The four texture types that read a render target, each through the pass-through texture function.
TEST_F(ShaderArithmeticTest, TargetTextureTypesEqualTheModel)
{
	const s32 tw = 32, th = 32, fbw = 64, fbh = 64;
	SourceTexture target(fbw, fbh, 31);
	ClutTexture clut(32);
	const ModelTexture conv16to32 = DeviceTexture2D(Device.conv16to32Texture, 256, 256);
	const ModelTexture conv32to16 = DeviceTexture3D();
	const float c0[4] = {0, 1, 0.001f, 0.5f};
	const float exact[4] = {0.5f, 1.0f / 512, 0, 1.0f / 255};
	const float zBias[4] = {1.0f / 256, std::bit_cast<float>(0x3F800D1Bu), 1, 128.0f / 255};
	// Type 0, the read from GS memory, is covered by the tests above, so the loop starts at 1.
	for (u32 type = 1; type <= 4; ++type)
	{
		SCOPED_TRACE("type " + std::to_string(type));
		const u32 wrap[2] = {0, 0};
		ProgramRecord* r = GetTextureProgram(type, 0, 0, 0, 0, wrap, 0);
		ASSERT_NE(r, nullptr);
		PassThrough(*r);
		// The set-up's values for each type (the texture 3 blocks into the target for types 1 and 2).
		float dims[4] = {static_cast<float>(tw), static_cast<float>(th), 6, 0};
		float page[4] = {0, 0, 0, 0}, offset[4] = {0, 0, 0, 0};
		if (type == 3)
		{
			const float p[4] = {std::bit_cast<float>(0xB9CCCCCDu), std::bit_cast<float>(0xB683126Fu), -0.1f / fbh, 0};
			const float o[4] = {16.0f / tw, 16.0f / th, 8.0f / tw, 8.0f / th};
			std::copy(p, p + 4, page);
			std::copy(o, o + 4, offset);
		}
		else if (type == 4)
		{
			const float p[4] = {2, 1, 0, std::bit_cast<float>(0x38D1B717u)};
			const float o[4] = {16.0f / fbw, 16.0f / fbh, -1, 8.0f / fbh};
			std::copy(p, p + 4, page);
			std::copy(o, o + 4, offset);
			dims[2] += 8;
		}
		SetParameter4(r->fTexDims, "g_fTexDims", dims);
		SetParameter4(r->fPageOffset, "g_fPageOffset", page);
		SetParameter4(r->fTexOffset, "g_fTexOffset", offset);
		SetTextureParameter(r->sMemory, "g_sMemory", target.texture);
		SetTextureParameter(r->sCLUT, "g_sCLUT", clut.texture);
		DrawTarget out(tw, th, true);
		SetPixelPositions(0, tw, th);
		DrawVertices(VertexPrograms[2], r->program, Sprite(0, 0, tw, th));
		const std::vector<float> picture = out.Floats();
		const int wrong = CompareWithModel(
			picture, tw, th, 1.0f / 255,
			[&](s32 x, s32 y)
			{
				float u = Fract((x + 0.5f) / tw), v = Fract((y + 0.5f) / th);
				V4 T = {};
				if (type == 1)
				{
					// The target holds alpha doubled, so it is scaled by 128 / 255: a stored 255
					// comes out as 0x80.
					T = target.model.Sample(u * dims[0] + dims[2], v * dims[1] + dims[3]);
					T = {T.x * zBias[2] + page[3], T.y * zBias[2] + page[3], T.z * zBias[2] + page[3],
						 T.w * zBias[3] + page[3]};
				}
				else if (type == 2)
				{
					// The target's alpha is the palette index. It is halved and moved by half an
					// entry: 255 gives 0.5 + 1 / 512, which is 128.5 of 256, the centre of entry
					// 128.
					const float i = target.model.Sample(u * dims[0] + dims[2], v * dims[1] + dims[3]).w + page[3];
					T = clut.model.Sample(i * exact[0] + exact[1], i * exact[2] + exact[2]);
				}
				else if (type == 3)
				{
					// The offset holds 16 / size, so dividing 16 by it gives the size back: 16 /
					// (16 / 32) = 32.
					const float size[2] = {16.0f / offset[0], 16.0f / offset[1]};
					const float scale[2] = {dims[0] / size[0], dims[1] / size[1]};
					s32 x32, y32, half;
					Pixel16To32Model(static_cast<s32>(std::floor(u * size[0])),
									 static_cast<s32>(std::floor(v * size[1])), x32, y32, half);
					V4 S = target.model.Sample((x32 + 0.5f) * scale[0] + dims[2], (y32 + 0.5f) * scale[1] + dims[3]);
					// The target holds alpha doubled; the memory byte under it is half of it, rounded up.
					S.w = std::floor((S.w * 255 + 1) * 0.5f + 0.25f) / 255;
					// The low half of the 32-bit pixel is its red and green bytes, the high half
					// blue and alpha. Adding 0.5 to a byte before dividing by 256 hits the centre
					// of its texel in the conversion table.
					const float b0 = half ? S.z : S.x, b1 = half ? S.w : S.y;
					const V4 c = conv16to32.Sample((b0 * 255 + 0.5f) / 256, (b1 * 255 + 0.5f) / 256);
					T = {c.z, c.y, c.x, c.w};
				}
				else
				{
					const float mu = GsModModel(u + page[0], offset[0]), mv = GsModModel(v + page[1], offset[1]);
					float a = u * page[0] - mu, b = v * page[1] - mv * c0[3];
					if (mu > c0[3] * offset[0])
						a += c0[3] * offset[0];
					// a grows twice as fast as u, so it passes 1 towards the right side. One full
					// width is then taken off and b grows by 8 / 64 = 0.125, which the height of
					// 32 turns into 4 rows.
					if (a >= c0[1])
					{
						a += offset[2];
						b += offset[3];
					}
					const V4 S = target.model.Sample(a * dims[0] + dims[2], b * dims[1] + dims[3]);
					const float i = S.w * c0[3] * c0[3] + conv32to16.Sample(S.x - c0[2], S.y - c0[2], S.z - c0[2]).y;
					T = clut.model.Sample(i + exact[1], i + exact[2]);
				}
				return T;
			});
		EXPECT_EQ(wrong, 0);
		// Not a blank picture.
		float sum = 0;
		for (float f : picture)
			sum += f;
		EXPECT_GT(sum, 1.0f);
	}
}

TEST_F(ShaderArithmeticTest, BlitProgramsEqualTheModel)
{
	const u32 fbw = 64, fbh = 32, tbp0 = 0x600;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	UploadRandomTexture(PSMCT32, tbp0, fbw, fbw, fbh, 41);
	TestMemoryTexture mt;
	MakeMemoryTexture(mt, PSMCT32, tbp0, fbw, fbw, fbh);
	const MemoryReadParameters read = ComputeMemoryReadParameters(
		PsmInfoTable[PSMCT32], fbw, fbh, tbp0, fbw, false, mt.shape, MemoryTextureWidth, DeviceLimits.blockDataScale);
	auto texel = [&](s32 x, s32 y)
	{
		const u32 v = ReadPixel_PSMCT32(GsLocalMemory, x, y, tbp0, fbw);
		const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
						 static_cast<u8>(v >> 24)};
		return ByteColour(b);
	};
	// A blit's coordinates are a scale for x and y, then an offset for x and y. This covers 0 to
	// 1; the copy of a quarter below uses (32, 16, 32, 16) to cover texels 32 to 64 across and 16
	// to 32 down.
	const float unit[4] = {1, 1, 0, 0};

	// GS memory into a target, alpha doubled.
	SetMemoryRead(ProgramBitBlt, read);
	SetParameter4(ProgramBitBlt.fOneColor, "g_fOneColor", 1, 2, 0, 0);
	SetTextureParameter(ProgramBitBlt.sMemory, "g_sMemory", mt.texture);
	{
		DrawTarget out(fbw, fbh, true);
		DrawBlit(ProgramBitBlt.program, unit);
		EXPECT_EQ(CompareWithModel(out.Floats(), fbw, fbh, 1e-6f,
								   [&](s32 x, s32 y)
								   {
									   V4 t = texel(x, y);
									   // Not limited to 1: the float target keeps the doubled
									   // value, so a memory alpha of 0xFF is expected as 2.0.
									   t.w *= 2;
									   return t;
								   }),
				  0);
	}

	// The depth blit: the depth of the texel's bytes as the vertex programs make it (byte 2 highest), logarithmic,
	// and the texel as the colour.
	const float bitBltZ[4] = {16777216.0f, 65536.0f, 256.0f, 0};
	SetMemoryRead(ProgramBitBltDepth, read);
	SetParameter4(ProgramBitBltDepth.fOneColor, "g_fOneColor", 1, 2, 0, LogDepthScale);
	SetParameter4(ProgramBitBltDepth.fBitBltZ, "g_fBitBltZ", bitBltZ);
	SetTextureParameter(ProgramBitBltDepth.sMemory, "g_sMemory", mt.texture);
	{
		DrawTarget out(fbw, fbh, true, true);
		gl.Enable(GL_DEPTH_TEST);
		gl.DepthFunc(GL_ALWAYS);
		DrawBlit(ProgramBitBltDepth.program, unit);
		gl.Disable(GL_DEPTH_TEST);
		const std::vector<float> depths = out.Depths();
		// The colour is expected with its alpha not doubled, unlike the plain blit, although
		// g_fOneColor carries the same 2.
		EXPECT_EQ(CompareWithModel(out.Floats(), fbw, fbh, 1e-6f, [&](s32 x, s32 y) { return texel(x, y); }), 0);
		int wrong = 0;
		for (u32 y = 0; y < fbh; ++y)
			for (u32 x = 0; x < fbw; ++x)
			{
				const V4 t = texel(static_cast<s32>(x), static_cast<s32>(y));
				const float d = t.z * bitBltZ[0] + t.y * bitBltZ[1] + t.x * bitBltZ[2];
				// log2 times 0.69314718, the natural logarithm of 2, is the natural logarithm.
				// This is therefore the same curve as in the vertex test, and blitted depths can
				// be compared with drawn ones.
				const float want = std::log2(d + 1.0f) * LogDepthScale * 0.69314718f;
				if (std::fabs(depths[(fbh - 1 - y) * fbw + x] - want) > 1e-5f && ++wrong <= 3)
					ADD_FAILURE() << x << "," << y << " depth " << depths[(fbh - 1 - y) * fbw + x] << " want " << want;
			}
		EXPECT_EQ(wrong, 0);
	}

	// ZeroPS: every output the one value.
	SetParameter4(ProgramZero.fOneColor, "g_fOneColor", 0.25f, 0, 0, 0);
	{
		DrawTarget out(8, 8, true);
		DrawBlit(ProgramZero.program, unit);
		// 0.25 is exact in binary, so no tolerance is needed.
		EXPECT_EQ(CompareWithModel(out.Floats(), 8, 8, 0, [](s32, s32) { return V4{0.25f, 0.25f, 0.25f, 0.25f}; }), 0);
	}

	// BaseTexturePS: a target copied at texel coordinates scaled by "g_fOneColor".
	SourceTexture source(fbw, fbh, 43);
	SetParameter4(ProgramBaseTexture.fOneColor, "g_fOneColor", 1, 1, 1, 1);
	SetTextureParameter(ProgramBaseTexture.sSrcFinal, "g_sSrcFinal", source.texture);
	{
		DrawTarget out(fbw / 2, fbh / 2, true);
		// The lower right quarter of the source.
		const float tex[4] = {fbw / 2.0f, fbh / 2.0f, fbw / 2.0f, fbh / 2.0f};
		DrawBlit(ProgramBaseTexture.program, tex);
		EXPECT_EQ(CompareWithModel(out.Floats(), fbw / 2, fbh / 2, 1e-6f,
								   [&](s32 x, s32 y)
								   { return source.model.Sample(x + 0.5f + fbw / 2, y + 0.5f + fbh / 2); }),
				  0);
	}
}

// A 32-bit target read as 16-bit holds what GS memory reads as PSMCT16 once the 32-bit texels are written to it
// as PSMCT32, and reading that as 32-bit gives the original texels back.
TEST_F(ShaderArithmeticTest, ConversionsAreTheMemoryReadAtTheOtherSizeAndRoundTrip)
{
	const s32 W = 128, H = 64;
	// The round trip needs alpha bytes that survive halving and doubling. 6 goes to 3 and back to
	// 6, but an odd 7 would go to (7 + 1) >> 1 = 4 and come back as 8.
	SourceTexture original(W, H, 51, false, true);
	SourceTexture* source = &original;
	auto makeTarget = [](s32 w, s32 h)
	{
		GLuint texture = 0;
		gl.GenTextures(1, &texture);
		gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
		return texture;
	};
	// Draws through a temporary framebuffer and returns the bytes. The texture keeps the picture,
	// so it can be the source of the next conversion. The bytes have to be read before the
	// device's own framebuffer is bound again.
	auto drawInto = [](GLuint texture, s32 w, s32 h, ProgramRecord& program, GLuint from)
	{
		GLuint framebuffer = 0;
		gl.GenFramebuffersEXT(1, &framebuffer);
		gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
		gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE, texture, 0);
		gl.Viewport(0, 0, w, h);
		gl.Disable(GL_SCISSOR_TEST);
		gl.Disable(GL_DEPTH_TEST);
		gl.Disable(GL_BLEND);
		SetParameter4(program.fTexDims, "g_fTexDims", 1, 1, 0, 0);
		SetTextureParameter(program.sSrcFinal, "g_sSrcFinal", from);
		const float tex[4] = {1, 1, 0, 0};
		DrawBlit(program.program, tex);
		const std::vector<u8> bytes = ReadRgba(0, 0, w, h);
		gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, Device.renderFramebuffer);
		gl.DeleteFramebuffersEXT(1, &framebuffer);
		return bytes;
	};
	// Pixels of half the size need twice the rows: 128 x 64 x 4 bytes is the same amount as 128 x
	// 128 x 2.
	const GLuint sixteen = makeTarget(W, 2 * H);
	const std::vector<u8> as16 = drawInto(sixteen, W, 2 * H, ProgramConvert32to16, source->texture);

	// The oracle: the texels as the resolve writes them into GS memory (alpha halved), read as PSMCT16.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	for (s32 y = 0; y < H; ++y)
		for (s32 x = 0; x < W; ++x)
		{
			u32 v;
			std::memcpy(&v, &source->bytes[(static_cast<size_t>(y) * W + x) * 4], 4);
			// Halves alpha, rounding up, so 255 becomes 128 and 6 becomes 3. Without it bit 15 and
			// the blue and alpha bits of the upper 16-bit pixels would not match.
			v = (v & 0x00FFFFFF) | (((v >> 24) + 1) >> 1) << 24;
			WritePixel_PSMCT32(GsLocalMemory, x, y, v, 0, W);
		}
	int wrong = 0;
	for (s32 y = 0; y < 2 * H; ++y)
		for (s32 x = 0; x < W; ++x)
		{
			const u32 v = ReadPixel_PSMCT16(GsLocalMemory, x, y, 0, W);
			// No row flip here: row 0 is the first stored row in the read-back as well as in the
			// source bytes.
			const u8* t = &as16[(static_cast<size_t>(y) * W + x) * 4];
			// Five bits are shifted up by 3 and the low bits stay 0, so 31 becomes 248 and not
			// 255.
			const u8 want[4] = {static_cast<u8>((v & 31) << 3), static_cast<u8>(((v >> 5) & 31) << 3),
								static_cast<u8>(((v >> 10) & 31) << 3), static_cast<u8>(v & 0x8000 ? 255 : 0)};
			if (std::memcmp(t, want, 4) != 0 && ++wrong <= 3)
				ADD_FAILURE() << "16-bit texel " << x << "," << y << " of 0x" << std::hex << v;
		}
	EXPECT_EQ(wrong, 0);

	const GLuint back = makeTarget(W, H);
	// Reads the texture the first conversion drew, so it has to run after it. Any bit lost in the
	// 16-bit form shows up as a byte difference from the original.
	const std::vector<u8> as32 = drawInto(back, W, H, ProgramConvert16to32, sixteen);
	wrong = 0;
	for (s32 i = 0; i < W * H; ++i)
		if (std::memcmp(&as32[i * 4], &source->bytes[i * 4], 4) != 0 && ++wrong <= 3)
			ADD_FAILURE() << "32-bit texel " << i % W << "," << i / W;
	EXPECT_EQ(wrong, 0);
	gl.DeleteTextures(1, &sixteen);
	gl.DeleteTextures(1, &back);
}
// The CRTC programs, progressive and interlaced: a target shown as it is, GS memory shown texel for texel, with
// bilinear filtering and in the 24-bit display format.
TEST_F(ShaderArithmeticTest, CrtcProgramsEqualTheModel)
{
	const u32 w = 64, h = 32, tbw = 128, tbp0 = 0x400;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	// The filled area is larger than the 64 x 32 shown, so a read that strays past the right or
	// bottom edge meets random texels and not zeros.
	UploadRandomTexture(PSMCT32, tbp0, tbw, tbw, h * 2, 61);
	TestMemoryTexture mt;
	MakeMemoryTexture(mt, PSMCT32, tbp0, tbw, tbw, h * 2);
	SourceTexture target(w, h, 62);
	auto texel = [&](s32 x, s32 y)
	{
		const u32 v = ReadPixel_PSMCT32(GsLocalMemory, x, y, tbp0, tbw);
		const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
						 static_cast<u8>(v >> 24)};
		return ByteColour(b);
	};
	// ProgramCRTC holds the bilinear programs while crtcBilinear is 1, as asserted below, so the
	// nearest pair is created separately.
	ProgramRecord nearest[2];
	ASSERT_TRUE(CreatePackedPixelProgram(nearest[0], ShaderIds::CRTCPS_Nearest));
	ASSERT_TRUE(CreatePackedPixelProgram(nearest[1], ShaderIds::CRTCInterPS_Nearest));
	ASSERT_EQ(crtcBilinear, 1u);

	// The interlace texture: 0 for even texels, all ones for odd ones.
	std::vector<u32> fields(2 * h);
	for (u32 i = 0; i < 2 * h; ++i)
		fields[i] = (i & 1) ? 0xFFFFFFFF : 0;
	GLuint interlace = 0;
	gl.GenTextures(1, &interlace);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, interlace);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 2 * h, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, fields.data());

	for (u32 interlaced = 0; interlaced < 2; ++interlaced)
	{
		SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
		// Interlaced pictures fill a window twice the field's height; the field's rows are the odd texels.
		const s32 outH = interlaced ? 2 * h : h;
		// The first two values scale and offset alpha. With 0 and 1 it becomes 1 whatever the
		// texel holds, so the alpha in the picture shows the field weight alone.
		const float one[4] = {0, 1, interlaced ? 1.0f : 0.0f, interlaced ? -0.4999f : 1.0f};
		const float trans[4] = {static_cast<float>(h), -static_cast<float>(h), static_cast<float>(h),
								static_cast<float>(h)};
		auto field = [&](s32 y)
		{
			if (!interlaced)
				return 1.0f;
			// With h 32 and outH 64 this comes to y + 0.5, so row y from the top reads interlace
			// texel y. Odd rows get a weight of 1.0001 and even ones 0.0001.
			const float t = 2.0f * h - h * (2.0f * (outH - 1 - y) + 1.0f) / outH;
			return ((static_cast<s32>(std::floor(t)) & 1) ? 1.0f : 0.0f) + 0.0001f;
		};
		// Window rows from the top: y; the source row the blit reaches there.
		auto sourceRow = [&](s32 y) { return (y + 0.5f) * h / outH; };
		struct Program
		{
			const char* name;
			ProgramRecord* record;
		};
		for (const Program& program :
			 {Program{"CRTCTargPS", &ProgramCRTCTarg[interlaced]}, Program{"CRTCPS_Nearest", &nearest[interlaced]},
			  Program{"CRTC24PS", &ProgramCRTC24[interlaced]}, Program{"CRTCPS", &ProgramCRTC[interlaced]}})
		{
			SCOPED_TRACE(program.name);
			ProgramRecord& r = *program.record;
			const bool bilinear = std::string(program.name) == "CRTCPS";
			// The parameters are computed again for each program, because the bilinear one needs
			// different values from the others.
			SetMemoryRead(r, ComputeMemoryReadParameters(PsmInfoTable[PSMCT32], w, h, tbp0, tbw, bilinear, mt.shape,
														 MemoryTextureWidth, DeviceLimits.blockDataScale));
			SetParameter4(r.fOneColor, "g_fOneColor", one);
			SetParameter4(r.fInvTexDims, "g_fInvTexDims", 1.0f / w, 1.0f / h, 0, 0);
			SetTextureParameter(r.sMemory, "g_sMemory", mt.texture);
			SetTextureParameter(r.sSrcFinal, "g_sSrcFinal", target.texture);
			SetTextureParameter(r.sInterlace, "g_sInterlace", interlace);
			DrawTarget out(w, outH, true);
			// Texel coordinates for all but the nearest memory program, which takes normalised ones.
			const bool normalised = std::string(program.name) == "CRTCPS_Nearest";
			// The bilinear program samples between texels (offset -0.5); its interlaced twin starts from whole texels,
			// which an offset of 1/8 keeps clear of the edges.
			const float offset = !bilinear ? 0.0f : interlaced ? 0.125f : -0.5f;
			const float tex[4] = {normalised ? 1.0f : static_cast<float>(w), normalised ? 1.0f : static_cast<float>(h),
								  offset, offset};
			DrawBlit(r.program, tex, trans);
			const s32 last = bilinear ? w - 1 : w; // the bilinear corners of the last column lie beyond the picture
			const std::vector<float> picture = out.Floats();
			int wrong = 0;
			for (s32 y = 0; y < outH; ++y)
				for (s32 x = 0; x < last; ++x)
				{
					const float sy = sourceRow(y);
					V4 want;
					if (program.record == &ProgramCRTCTarg[interlaced])
					{
						// The row position is a texel centre when progressive. Interlaced, two
						// window rows share a source row: rows 10 and 11 reach 5.25 and 5.75, both
						// in row 5.
						want = target.model.Sample(x + 0.5f, sy);
						want.w = want.w * 0.5f * one[0] + one[1];
					}
					else if (bilinear)
					{
						const float tx = x + 0.5f + offset, ty = sy + offset;
						// Interlaced, x + 0.625 is floored to x; progressive, the -0.5 gives x
						// itself. The weights are thus near 0, or near 1 when rounding falls just
						// short of a whole texel, and then the next corner is the wanted texel, so
						// both cases agree.
						const float px = (interlaced ? std::floor(tx) : tx) / w,
									py = (interlaced ? std::floor(ty) : ty) / h;
						const float wx = Fract(px * w), wy = Fract(py * h);
						const s32 x0 = static_cast<s32>(std::floor((px - wx / w) * w + 0.007f));
						const s32 y0 = static_cast<s32>(std::floor((py - wy / h) * h + 0.00625f));
						auto mix = [](V4 a, V4 b, float t) {
							return V4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
									  a.w + (b.w - a.w) * t};
						};
						want = mix(mix(texel(x0, y0), texel(x0 + 1, y0), wx),
								   mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), wx), wy);
						want.w = want.w * one[0] + one[1];
					}
					else
					{
						const V4 t = texel(x, static_cast<s32>(std::floor(sy)));
						want = program.record == &ProgramCRTC24[interlaced] ? V4{t.x, t.x, t.x, t.x * one[0] + one[1]}
																			: V4{t.x, t.y, t.z, t.w * one[0] + one[1]};
					}
					// The field weight goes into alpha only; the colour is expected in both
					// fields' rows.
					want.w *= field(y);
					const float* p = &picture[(static_cast<size_t>(outH - 1 - y) * w + x) * 4];
					const V4 got = {p[0], p[1], p[2], p[3]};
					if (!Near(got, want, 1.0f / 255) && ++wrong <= 3)
						ADD_FAILURE() << x << "," << y << " got " << got.x << " " << got.y << " " << got.z << " "
									  << got.w << " want " << want.x << " " << want.y << " " << want.z << " " << want.w;
				}
			EXPECT_EQ(wrong, 0);
		}
	}
	gl.DeleteTextures(1, &interlace);
}
} // namespace
