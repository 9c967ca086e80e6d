// The texture a draw samples, on the recording device: the target the choice gives for a texture's place and
// format with the write-backs it makes in a frame, the mode and constants each kind of source binds, the CLUT
// texture of an indexed texture read from a target, and the feedback copies of draws that sample their own target.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTextureRequest.h"
#include "D3d9Backend.h"
#include "GsLocalMemory.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TextureBinding.h"

namespace
{
using namespace Brisel;

// A target whose whole write-backs are counted, with the primitives context 1 held while each ran.
class CountingTarget : public CRenderTarget
{
public:
	using CRenderTarget::Resolve;
	void Resolve() override
	{
		++resolves;
		heldPrimitives = drawContexts[0].vertexCount;
	}
	int resolves = 0;
	s32 heldPrimitives = -1;
};

using Vec = std::array<float, 4>;

class BriselTextureBindingTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenQuietRecordingDevice();
		if (HasFatalFailure())
			return;
		savedPsLevel = psLevel;
		targetTextureResolves = indexedTargetResolved = 0;
		depthWritten = 0;
		Brisel::sceneOpen = 0;
	}
	void TearDown() override
	{
		drawHooks = DefaultDrawHooks();
		ReleaseTemporaryTextures();
		for (DrawContext& ctx : drawContexts)
			ctx.renderTarget = ctx.depthTarget = nullptr;
		RenderTargetCache.targets.clear();
		DepthTargetCache.targets.clear();
		DestroyMemoryTextures();
		psLevel = savedPsLevel;
		depthWritten = 0;
		depthHoldFrames = 0;
		CloseRecordingDevice();
	}

	// A target of the render (or depth) cache over its frame, current unless the status says otherwise.
	template <typename T = CountingTarget>
	static T* Target(s32 fbp, s32 fbw, s32 fbh, u32 psm, u16 status = 0, bool depth = false)
	{
		auto t = std::make_unique<T>();
		EXPECT_TRUE(t->Create({fbp, fbw, fbh, static_cast<s32>(psm), 0}));
		t->status = status;
		T* raw = t.get();
		(depth ? DepthTargetCache : RenderTargetCache).targets[TargetKey(fbw, fbp)] = std::move(t);
		return raw;
	}
	static void Texture(u32 psm, u32 tbp0, u32 tbw, u16 tw = 64, u16 th = 64)
	{
		drawContexts[0].tex0 = TextureRequest(psm, tbp0, tbw, tw, th);
	}
	static Vec Pixel(UINT reg)
	{
		float vertex[D3d9ShaderConstants][4], pixel[D3d9ShaderConstants][4];
		device->CopyConstants(vertex, pixel);
		return {pixel[reg][0], pixel[reg][1], pixel[reg][2], pixel[reg][3]};
	}
	static IDirect3DBaseTexture9* Sampler(DWORD stage) { return device->State().textures[stage]; }
	static DWORD SamplerState(DWORD stage, D3DSAMPLERSTATETYPE type)
	{
		return device->State().samplerStates[stage][type];
	}

	s32 savedPsLevel = 0;
};

float Bits(u32 v)
{
	return std::bit_cast<float>(v);
}

// The choice over one 640-wide PSMCT32 target at block 0 (and a depth target at block 0x1000): which source a
// texture's place and format gives, whether the memory texture was set up by the choice, the write-backs of
// the target after the frame's draws, and the mode the binding then uses.
TEST_F(BriselTextureBindingTest, TheSourceOfATextureByItsPlaceAndFormat)
{
	enum Source
	{
		None,
		TheTarget,
		TheDepthTarget
	};
	const struct Case
	{
		const char* name;
		u32 psm, tbp0, tbw;
		u16 status;
		u32 options;
		int draws;
		Source source;
		bool memorySetUp;
		int resolves;
		s32 mode;
		bool ownTarget = false;
		s32 targetStart = -1; // moves the target's start (the masked-base rule)
	} cases[] = {
		{"PSMCT32 at the target's key", 0x00, 0, 640, 0, 0, 1, TheTarget, false, 0, 1},
		{"a stale target", 0x00, 0, 640, 2, 0, 1, None, false, 0, 0},
		{"nothing at the key", 0x00, 0x20, 640, 0, 0, 1, None, false, 0, 0},
		{"PSMT8 at the target's key", 0x13, 0, 640, 0, 0, 1, TheTarget, false, 0, 2},
		{"PSMT8H at the target's key", 0x1B, 0, 640, 0, 0, 1, TheTarget, false, 0, 2},
		{"PSMT8 of twice the width at its base", 0x13, 0, 1280, 0, 0, 2, None, true, 1, 0},
		{"PSMT8 0x800 blocks into its page group", 0x13, 0x800, 1280, 0, 0, 2, None, true, 1, 0},
		{"PSMT8 of twice the width, stale", 0x13, 0, 1280, 2, 0, 1, None, false, 0, 0},
		{"PSMT8 under a masked base the target starts above", 0x13, 0x800, 1280, 0, 0, 1, None, false, 0, 0, false,
		 0x100},
		{"PSMT4 over the target", 0x14, 0, 640, 0, 0, 3, None, false, 2, 0},
		{"PSMT4HL over the target", 0x24, 0, 640, 0, 0, 1, None, false, 0, 0},
		{"PSMT4HH over the target", 0x2C, 0, 640, 0, 0, 1, None, false, 0, 0},
		{"PSMZ32 at the depth target's key", 0x30, 0x1000, 640, 0, 0, 1, TheDepthTarget, false, 0, 1},
		{"PSMCT32 inside the own frame, Tex Target checking", 0x00, 160, 256, 0, 1, 1, TheTarget, false, 0, 1, true},
		{"PSMCT32 inside the own frame without it", 0x00, 160, 256, 0, 0, 1, None, false, 0, 0, true},
		{"PSMT4 inside the own frame, Tex Target checking", 0x14, 160, 256, 0, 1, 1, None, false, 0, 0, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CountingTarget* t = Target(0, 640, 64, 0x00, c.status);
		if (c.targetStart >= 0)
			t->start = c.targetStart;
		CRenderTarget* depth = Target<CDepthTarget>(0x1000, 640, 64, 0x30, 0, true);
		DrawContext& ctx = drawContexts[0];
		ctx.renderTarget = c.ownTarget ? t : nullptr;
		ctx.vertexCount = 5;
		gameOptions = c.options;
		targetTextureResolves = indexedTargetResolved = 0;
		Texture(c.psm, c.tbp0, c.tbw);
		DrawTextureSource s{};
		for (int i = 0; i < c.draws; ++i)
			s = ChooseTextureSource(0);
		void* expected = c.source == TheTarget ? static_cast<void*>(t) : c.source == TheDepthTarget ? depth : nullptr;
		EXPECT_EQ(s.target, expected);
		EXPECT_EQ(s.memorySetUp, c.memorySetUp);
		EXPECT_EQ(t->resolves, c.resolves);
		if (c.resolves)
		{
			EXPECT_EQ(t->heldPrimitives, 0) << "the write-back ran with the draw's primitives held back";
		}
		EXPECT_EQ(ctx.vertexCount, 5);
		if (c.memorySetUp)
		{
			// The memory texture was made for the target's base, not for the texture's own.
			ASSERT_EQ(memoryTextures.size(), 1u);
			EXPECT_EQ(memoryTextures.front().startRow, 0);
			EXPECT_EQ(ctx.textureObject, &memoryTextures.front());
			EXPECT_EQ(ctx.texVarsValid, 1);
		}
		DrawBindingResult r{};
		BindTexture(0, s.target, nullptr, 0, r);
		EXPECT_EQ(r.textureMode, c.mode);
		EXPECT_NE(r.shader, nullptr);
		ctx.renderTarget = nullptr;
		ctx.vertexCount = 0;
		ctx.texVarsValid = 0;
		ReleaseTemporaryTextures();
		RenderTargetCache.targets.clear();
		DepthTargetCache.targets.clear();
		DestroyMemoryTextures();
	}
	gameOptions = 0;
}

// The half-width write-back happens once a frame, the 4-bit ones twice, and the frame's end allows them again.
TEST_F(BriselTextureBindingTest, WriteBacksForTexturesAreCountedPerFrame)
{
	CountingTarget* t = Target(0, 640, 64, 0x00);
	Texture(0x13, 0, 1280);
	ChooseTextureSource(0);
	Texture(0x13, 0x800, 1280);
	ChooseTextureSource(0);
	EXPECT_EQ(t->resolves, 1);
	Texture(0x14, 0, 640);
	for (int i = 0; i < 4; ++i)
		ChooseTextureSource(0);
	EXPECT_EQ(t->resolves, 3);
	EXPECT_EQ(targetTextureResolves, 2);
	EXPECT_EQ(indexedTargetResolved, 1);
	// What the frame output does at the end of the frame.
	targetTextureResolves = indexedTargetResolved = 0;
	ChooseTextureSource(0);
	Texture(0x13, 0, 1280);
	ChooseTextureSource(0);
	EXPECT_EQ(t->resolves, 5);
}

// A half-width target that is a partial target: its parent is written back and read from its own base.
TEST_F(BriselTextureBindingTest, AHalfWidthPartialTargetWritesBackItsParent)
{
	CountingTarget* parent = Target(0, 640, 128, 0x00);
	CountingTarget* child = Target(0x400, 640, 32, 0x00);
	child->parent = parent;
	Texture(0x13, 0x400, 1280);
	const DrawTextureSource s = ChooseTextureSource(0);
	EXPECT_TRUE(s.memorySetUp);
	EXPECT_EQ(parent->resolves, 1);
	EXPECT_EQ(child->resolves, 0);
	ASSERT_EQ(memoryTextures.size(), 1u);
	EXPECT_EQ(memoryTextures.front().startRow, 0) << "the request starts at the parent's base";
}

// The constants and samplers of every kind of target source, over 640 x 64 targets.
TEST_F(BriselTextureBindingTest, TheConstantsOfEachTextureMode)
{
	// The texture is 64 x 32: g_fTexDims starts with 64 / 640 and 32 / 64.
	const Vec at0 = {0.1f, 0.5f, 0, 0}, none = {};
	// One row of pages is 32 rows of a 32-bit target, 64 of a 16-bit one.
	const Vec rowDown16 = {0.1f, 0.5f, 20.0f / 640, 1.0f};
	const Vec offset16 = {16.0f / 64, 64.0f / 32, 8.0f / 64, 32.0f / 32};
	const Vec page16 = {Bits(0xB9CCCCCD), Bits(0xB683126F), -0.1f / 64, 0};
	const Vec offset8 = {16.0f / 640, 64.0f / 64, 8.0f / 640, 32.0f / 64};
	const Vec page8 = {1.0f, -0.5f, 0.0f, Bits(0x38D1B717)};
	auto* const to32 = reinterpret_cast<IDirect3DBaseTexture9**>(&conv16to32Texture);
	auto* const to16 = reinterpret_cast<IDirect3DBaseTexture9**>(&conv32to16Texture);
	const struct Case
	{
		const char* name;
		u32 targetPsm, psm, tbp0;
		s32 level;
		u16 fge;
		s32 mode;
		Vec dims;
		bool offsetSet;
		Vec offset;
		Vec page; // only the fourth value for modes 1 and 2
		IDirect3DBaseTexture9** table = nullptr;
	} cases[] = {
		{"PSMCT32 at the target's base", 0x00, 0x00, 0, 3, 0, 1, at0, false, none, none},
		{"PSMCT32 160 blocks in", 0x00, 0x00, 160, 3, 0, 1, {0.1f, 0.5f, 320.0f / 640, 0}, false, none, none},
		{"PSMCT32 330 blocks in", 0x00, 0x00, 330, 3, 0, 1, {0.1f, 0.5f, 20.0f / 640, 32.0f / 64}, false, none, none},
		{"PSMCT32 330 blocks into PSMCT16", 0x02, 0x00, 330, 3, 0, 1, rowDown16, false, none, none},
		{"PSMCT16 over PSMCT32", 0x00, 0x02, 0, 3, 0, 3, at0, true, offset16, page16, to32},
		{"PSMCT16S over PSMCT32 with fog at ps_2_0", 0x00, 0x0A, 0, 0, 4, 1, at0, false, none, none},
		{"PSMCT16 over PSMCT32 with fog at ps_2_a", 0x00, 0x02, 0, 1, 4, 3, at0, true, offset16, page16, to32},
		{"PSMT8H over PSMCT32", 0x00, 0x1B, 0, 3, 0, 2, at0, false, none, none},
		{"PSMT8H over PSMCT16", 0x02, 0x1B, 0, 3, 0, 4, {0.1f, 0.5f, 8.0f / 640, 0}, true, offset8, page8, to16},
		{"PSMT8 over PSMCT16 at ps_2_0", 0x02, 0x13, 0, 0, 0, 2, at0, false, none, none},
		{"PSMZ32 over a depth target", 0x30, 0x30, 0, 3, 0, 1, at0, false, none, {0, 0, 0, -1.0f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const bool depth = (c.targetPsm & 0x30) == 0x30;
		CRenderTarget* t = depth ? static_cast<CRenderTarget*>(Target<CDepthTarget>(0, 640, 64, c.targetPsm, 0, true))
								 : Target(0, 640, 64, c.targetPsm);
		psLevel = c.level;
		depthWritten = 0;
		Texture(c.psm, c.tbp0, 640, 64, 32);
		DrawContext& ctx = drawContexts[0];
		ctx.lastPrimAttr = static_cast<u16>(2 | c.fge);
		SetPixelConstant(PsTexOffset, -7, -7, -7, -7);
		device->SetTexture(4, nullptr);
		DrawBindingResult r{};
		BindTexture(0, t, nullptr, 0, r);
		EXPECT_EQ(r.textureMode, c.mode);
		EXPECT_EQ(r.shader, LoadPixelShader(static_cast<u32>(c.mode), 0, c.fge ? 1 : 0, 0, 0, 0, 0, 0));
		EXPECT_EQ(Sampler(0), t->texture);
		EXPECT_EQ(stageTextures[0], t->texture);
		EXPECT_EQ(Pixel(PsTexDims), c.dims);
		const Vec untouched = {-7, -7, -7, -7};
		EXPECT_EQ(Pixel(PsTexOffset), c.offsetSet ? c.offset : untouched);
		if (c.mode > 2)
			EXPECT_EQ(Pixel(PsPageOffset), c.page);
		else
			EXPECT_EQ(Pixel(PsPageOffset)[3], c.page[3]);
		EXPECT_EQ(Sampler(4), c.table ? *c.table : nullptr);
		if (c.table)
		{
			EXPECT_EQ(SamplerState(4, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
			EXPECT_EQ(SamplerState(4, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_CLAMP));
		}
		// Indexed textures get this frame's CLUT texture on sampler 2.
		const bool indexed = c.mode == 2 || c.mode == 4;
		ASSERT_EQ(temporaryTextures.size(), indexed ? 1u : 0u);
		EXPECT_EQ(Sampler(2), indexed ? temporaryTextures.back() : nullptr);
		EXPECT_EQ(depthWritten, depth ? mrtDepth : 0) << "a depth texture keeps depth written";
		ReleaseTemporaryTextures();
		EXPECT_EQ(Sampler(2), nullptr);
		RenderTargetCache.targets.clear();
		DepthTargetCache.targets.clear();
	}
	psLevel = savedPsLevel;
	drawContexts[0].lastPrimAttr = 0;
}

// "No target CLUT": an 8-bit texture reads the target as it is, without a CLUT texture.
TEST_F(BriselTextureBindingTest, WithoutTargetClutsAnIndexedTextureReadsTheTargetDirectly)
{
	CRenderTarget* t = Target(0, 640, 64, 0x00);
	gameOptions = 0x1000;
	Texture(0x13, 0, 640);
	DrawBindingResult r{};
	BindTexture(0, t, nullptr, 0, r);
	gameOptions = 0;
	EXPECT_EQ(r.textureMode, 1);
	EXPECT_TRUE(temporaryTextures.empty());
}

// The program's key: the alpha expansion of TEXA for 24- and 16-bit colours (the CLUT's for indexed formats, the
// colour format of its size for a depth format), the bilinear form only for the memory texture; the filters of
// TEX1 turn linear on the context's sampler.
TEST_F(BriselTextureBindingTest, TheProgramAndTheFiltersOfTheBinding)
{
	CRenderTarget* t = Target(0, 640, 64, 0x00);
	DrawContext& ctx = drawContexts[1];
	const struct
	{
		u32 psm, cpsm, tcc, texa;
		bool target;
		u32 texaAlpha;
	} cases[] = {
		{0x02, 0, 1, 1, true, 1},
		{0x0A, 0, 1, 1, true, 1},
		{0x01, 0, 1, 1, true, 1},
		{0x00, 0, 1, 1, true, 0},
		{0x02, 0, 0, 1, true, 0},
		{0x02, 0, 1, 0, true, 0},
		{0x1B, 2, 1, 1, true, 1},
		{0x1B, 0, 1, 1, true, 0},
		{0x02, 0, 1, 1, false, 1},
		{0x14, 0xA, 1, 1, false, 1},
		// Depth formats read as their colour formats.
		{0x32, 0, 1, 1, false, 1},
		{0x3A, 0, 1, 1, false, 1},
		{0x31, 0, 1, 1, false, 1},
		{0x30, 0, 1, 1, false, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm " << c.psm << " cpsm " << c.cpsm << " tcc " << c.tcc);
		ctx.tex0 = {};
		ctx.tex0.psm = static_cast<u8>(c.psm);
		ctx.tex0.cpsm = static_cast<u8>(c.cpsm);
		ctx.tex0.tcc = static_cast<u8>(c.tcc);
		ctx.tex0.tbw = 640;
		ctx.tex0.tw = ctx.tex0.th = 64;
		ctx.clamp[0] = 1;
		ctx.clamp[1] = 2;
		gs.texa = c.texa;
		DrawBindingResult r{};
		BindTexture(1, c.target ? t : nullptr, nullptr, 1, r);
		const u32 mode = static_cast<u32>(r.textureMode);
		EXPECT_EQ(r.shader, LoadPixelShader(mode, c.target ? 0 : ChooseBilinear(ctx), 0, c.texaAlpha, 1, 2, 1, 1));
		ReleaseTemporaryTextures();
	}
	ctx.tex1[2] = 1;
	ctx.tex1[3] = 0;
	DrawBindingResult r{};
	BindTexture(1, t, nullptr, 0, r);
	EXPECT_EQ(r.linearFilters, 1u);
	EXPECT_EQ(SamplerState(1, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
	ctx.tex1[2] = 0;
	ctx.tex1[3] = 5;
	BindTexture(1, t, nullptr, 0, r);
	EXPECT_EQ(r.linearFilters, 2u);
	EXPECT_EQ(SamplerState(1, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
	BindTexture(1, nullptr, nullptr, 0, r);
	EXPECT_EQ(r.linearFilters, 0u) << "the memory texture's program filters itself";
	ctx.tex1[3] = 0;
	gs.texa = 0;
}

// The texture "Partial Targets" kept: mode 1 at its own size, nothing placed inside it.
TEST_F(BriselTextureBindingTest, TheKeptTextureIsReadAtItsOwnSize)
{
	CRenderTarget* t = Target(0, 640, 64, 0x00);
	Texture(0x00, 0x40, 256, 128, 32);
	SetPixelConstant(PsPageOffset, 5, 5, 5, 5);
	const KeptTexture kept = {t->texture, 512, 128};
	DrawBindingResult r{};
	BindTexture(0, nullptr, &kept, 0, r);
	EXPECT_EQ(r.textureMode, 1);
	EXPECT_EQ(Sampler(0), t->texture);
	EXPECT_EQ(Pixel(PsTexDims), (Vec{0.25f, 0.25f, 0, 0}));
	EXPECT_EQ(Pixel(PsPageOffset)[3], 0.0f);
}

// The 256 x 1 CLUT texture holds the entries of ClutCopy the CSA selects: 32-bit entries from CSA x 64 on; 16-bit
// entries every 4 bytes, the low halves from CSA x 64 (then on in the high halves from byte 2), or for CSA 16
// and more the high halves from (CSA - 16) x 64 + 2.
TEST_F(BriselTextureBindingTest, TheClutTextureHoldsTheEntriesTheCsaSelects)
{
	for (u32 i = 0; i < ClutCopySize; ++i)
		ClutCopy[i] = static_cast<u8>(i * 7 + i / 256 * 3 + 1);
	const struct
	{
		u8 cpsm, csa;
		u32 count;
	} cases[] = {{0, 0, 256}, {0, 3, 208}, {0, 15, 16}, {2, 0, 256}, {2, 10, 256}, {2, 20, 192}, {0xA, 31, 16}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "cpsm " << int(c.cpsm) << " csa " << int(c.csa));
		BriselTex0 tex{};
		tex.psm = 0x13;
		tex.cpsm = c.cpsm;
		tex.csa = c.csa;
		IDirect3DTexture9* clut = MakeClutTexture(tex);
		ASSERT_NE(clut, nullptr);
		EXPECT_EQ(clut->width, 256u);
		EXPECT_EQ(clut->height, 1u);
		EXPECT_EQ(clut->pool, D3DPOOL_MANAGED);
		const std::vector<u8>& bytes = clut->Level().bytes;
		std::vector<u8> want;
		if (c.cpsm == 0)
		{
			EXPECT_EQ(clut->format, D3DFMT_A8R8G8B8);
			want.assign(ClutCopy + 64 * c.csa, ClutCopy + 64 * c.csa + 4 * c.count);
		}
		else
		{
			EXPECT_EQ(clut->format, D3DFMT_A1R5G5B5);
			const u32 start = (c.csa & 15) * 64 + (c.csa >= 16 ? 2 : 0);
			const u32 low = c.csa < 16 ? std::min<u32>(c.count, 256 - 16 * c.csa) : c.count;
			for (u32 e = 0; e < c.count; ++e)
			{
				const u32 at = e < low ? start + 4 * e : 2 + 4 * (e - low);
				want.push_back(ClutCopy[at]);
				want.push_back(ClutCopy[at + 1]);
			}
		}
		ASSERT_GE(bytes.size(), want.size());
		EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
		clut->Release();
	}
}

// Textured draws through the flush: the choice's memory texture stands, the kept texture of "Partial Targets" is
// bound at its size, and draws that sample their own render target read feedback copies (each takes a fresh
// one; draws into partial targets of one parent share the parent's copy, taken once).
class BriselTexturedDrawTest : public BriselTextureBindingTest
{
protected:
	void SetUp() override
	{
		BriselTextureBindingTest::SetUp();
		if (HasFatalFailure())
			return;
		depthTarget = Target<CDepthTarget>(0x2000, 640, 128, 0x30, 0, true);
		DrawHooks hooks = DefaultDrawHooks();
		// As the frame check does: the context's targets, bound.
		hooks.checkFrame = [](s32 c, u32)
		{
			drawContexts[c].renderTarget = drawnInto;
			drawContexts[c].depthTarget = depthOfDraws;
			drawContexts[c].needFrameCheck = drawContexts[c].needDepthCheck = 0;
			BindContextTargets(c);
		};
		hooks.setTexVariables = [](s32) {};
		drawHooks = hooks;
		depthOfDraws = depthTarget;
		DrawContext& ctx = drawContexts[0];
		ctx.depthMask = 0xFFFFFFFF;
		ctx.frame[1] = ctx.acceptedFrame[1] = 640;
		ctx.test = 1u << 16 | 1u << 17;
	}

	// One textured triangle of context 0 drawn into the target, sampling the texture at tbp0.
	static void DrawSampling(CRenderTarget* into, u32 tbp0, u32 psm = 0x00, u32 tbw = 640)
	{
		DrawContext& ctx = drawContexts[0];
		drawnInto = into;
		ctx.needFrameCheck = 1;
		ctx.acceptedFrame[0] = static_cast<u32>(into->fbp);
		Texture(psm, tbp0, tbw);
		primRegs->prim = 3;
		primRegs->attrs = 2;
		PrimitiveStateStep();
		gs.vertices[0].x = 0;
		gs.vertices[1].x = 32;
		gs.vertices[2].y = 32;
		gs.primIndex = 0;
		kickTable[3]();
		FlushContext(0);
	}
	static int FeedbackCopies()
	{
		int n = 0;
		for (const D3d9RecordedDraw& d : *D3d9RecordedDraws(device))
			n += d.pixelShader == textureColorShader->LogName();
		return n;
	}

	static inline CRenderTarget* drawnInto = nullptr;
	static inline CRenderTarget* depthOfDraws = nullptr;
	CRenderTarget* depthTarget = nullptr;
};

TEST_F(BriselTexturedDrawTest, TheChoicesMemoryTextureIsNotSetUpAgain)
{
	static int memoryLookUps;
	memoryLookUps = 0;
	drawHooks.memoryTexture = [](s32) -> TexVarsTexture
	{
		++memoryLookUps;
		return {};
	};
	Target(0, 640, 64, 0x00);
	CountingTarget* other = Target(0x1000, 640, 128, 0x00);
	DrawSampling(other, 0, 0x13, 1280);
	EXPECT_EQ(memoryLookUps, 0);
	EXPECT_EQ(Sampler(0), memoryTextures.front().texture);
	DrawSampling(other, 0x20, 0x00, 640);
	EXPECT_EQ(memoryLookUps, 1) << "no target holds this one";
}

TEST_F(BriselTexturedDrawTest, TheKeptTextureOfPartialTargetsIsBoundAtItsSize)
{
	static CountingTarget* kept;
	kept = Target(0x1000, 512, 256, 0x00);
	drawHooks.findRenderTarget = [](u32 key) -> void* { return key == TargetKey(512, 0x1000) ? kept : nullptr; };
	gameOptions = 0x2000000;
	CountingTarget* into = Target(0, 640, 128, 0x00);
	DrawSampling(into, 0x1000, 0x00, 512);
	gameOptions = 0;
	EXPECT_EQ(Sampler(0), kept->texture);
	EXPECT_EQ(Pixel(PsTexDims), (Vec{64.0f / 512, 64.0f / 256, 0, 0}));
	EXPECT_EQ(into->feedbackTexture, nullptr) << "the choice does not run";
}

TEST_F(BriselTexturedDrawTest, EachDrawSamplingItsOwnTargetCopiesItAfresh)
{
	CountingTarget* t = Target(0, 640, 128, 0x00);
	DrawSampling(t, 0);
	EXPECT_EQ(FeedbackCopies(), 1);
	ASSERT_NE(t->feedbackTexture, nullptr);
	EXPECT_EQ(Sampler(0), t->feedbackTexture) << "the draw reads the copy";
	EXPECT_NE(t->texture, t->feedbackTexture);
	EXPECT_EQ(t->status, 0) << "the draw changed the target: its copy is old";
	DrawSampling(t, 0);
	EXPECT_EQ(FeedbackCopies(), 2);
	EXPECT_EQ(device->State().renderTargets[0], t->surface);
}

TEST_F(BriselTexturedDrawTest, PartialTargetsOfOneParentShareItsCopy)
{
	CountingTarget* parent = Target(0, 640, 128, 0x00);
	std::vector<CountingTarget*> children;
	for (s32 row : {32, 64})
	{
		CountingTarget* child = Target(row * 10, 640, 32, 0x00);
		child->Destroy();
		child->parent = parent;
		child->y0 = row;
		child->height = parent->height;
		child->texture = parent->texture;
		child->surface = parent->surface;
		child->texture->AddRef();
		child->surface->AddRef();
		children.push_back(child);
	}
	DrawSampling(children[0], children[0]->fbp);
	DrawSampling(children[1], children[1]->fbp);
	EXPECT_EQ(FeedbackCopies(), 1);
	for (CountingTarget* child : children)
	{
		EXPECT_EQ(child->texture, parent->texture);
		EXPECT_EQ(child->surface, parent->surface);
		EXPECT_EQ(child->feedbackTexture, parent->feedbackTexture);
		EXPECT_EQ(child->feedbackSurface, parent->feedbackSurface);
	}
	EXPECT_EQ(Sampler(0), parent->feedbackTexture);
	EXPECT_EQ(device->State().renderTargets[0], parent->surface) << "the draw goes into the parent's fresh surface";
	EXPECT_NE(parent->status & TargetStatusFeedback, 0);
	// Once the parent's flags change, its copy is taken again.
	parent->status = 0;
	DrawSampling(children[0], children[0]->fbp);
	EXPECT_EQ(FeedbackCopies(), 2);
}
} // namespace
