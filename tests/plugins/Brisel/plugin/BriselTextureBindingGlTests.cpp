// A target sampled by a textured sprite through the whole draw, on the drawing layer's OpenGL backend (Mesa's
// software renderer): the draw finds the target that holds the texture, binds it with its constants, and the
// sprite's pixels are what the GS reads at that place of GS memory. The source target holds a picture cleared
// in four quarters.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BriselClut.h"
#include "BriselFlush.h"
#include "BriselGlDevice.h"
#include "BriselKicks.h"
#include "BriselRegisters.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "GsLocalMemory.h"
#include "TargetCaches.h"
#include "TextureBinding.h"

namespace
{
using namespace Brisel;

CRenderTarget* drawnInto = nullptr;
CRenderTarget* depthOfDraws = nullptr;

// Surface words of the source's quarters (A8R8G8B8: the GS word's bytes, alpha on the scale where GS 0x80 is
// 255): rows 0-31 and 32-63, left and right half.
constexpr u32 TopLeft = 0x00C08040, TopRight = 0xFF40A0E0, BottomLeft = 0xFF102030, BottomRight = 0x80302010;

class BriselTextureBindingGlTest : public BriselDrawGlDevice
{
protected:
	void SetUp() override
	{
		BriselDrawGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		source = Make<CRenderTarget>(RenderTargetCache, {0x100, 64, 64, 0, 0});
		drawnInto = Make<CRenderTarget>(RenderTargetCache, {0, 64, 16, 0, 0});
		depthOfDraws = Make<CDepthTarget>(DepthTargetCache, {0x300, 64, 64, 0x30, 0});
		ASSERT_TRUE(source && drawnInto && depthOfDraws);
		DrawHooks hooks = DefaultDrawHooks();
		hooks.checkFrame = [](s32 c, u32)
		{
			drawContexts[c].renderTarget = drawnInto;
			drawContexts[c].depthTarget = depthOfDraws;
			drawContexts[c].needFrameCheck = drawContexts[c].needDepthCheck = 0;
		};
		drawHooks = hooks;

		// The back buffer's depth surface is smaller than the targets: the clears go without one.
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderTarget(0, source->surface);
		const D3DRECT quarters[4] = {{0, 0, 32, 32}, {32, 0, 64, 32}, {0, 32, 32, 64}, {32, 32, 64, 64}};
		const u32 colours[4] = {TopLeft, TopRight, BottomLeft, BottomRight};
		for (int i = 0; i < 4; ++i)
			::device->Clear(1, &quarters[i], D3DCLEAR_TARGET, colours[i], 0, 0);
		::device->SetRenderTarget(0, drawnInto->surface);
		::device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);

		DrawContext& ctx = drawContexts[0];
		ctx.depthMask = 0xFFFFFFFF;
		ctx.needFrameCheck = 1;
		ctx.frame[1] = ctx.acceptedFrame[1] = 64;
		ctx.acceptedFrame[2] = 16;
		ctx.scissor[2] = 63 * 8;
		ctx.scissor[3] = 15 * 8;
		ctx.test = 1u << 16 | 1u << 17; // depth test ALWAYS
		ctx.clamp[0] = ctx.clamp[1] = 1;
	}
	void TearDown() override
	{
		ReleaseTemporaryTextures();
		for (DrawContext& c : drawContexts)
			c.renderTarget = c.depthTarget = nullptr;
		RenderTargetCache.targets.clear();
		DepthTargetCache.targets.clear();
		drawnInto = depthOfDraws = nullptr;
		BriselDrawGlDevice::TearDown();
	}

	template <typename T>
	static T* Make(TargetCache& cache, const FrameRecord& frame)
	{
		auto t = std::make_unique<T>();
		if (!t->Create(frame))
			return nullptr;
		t->status = 0;
		T* raw = t.get();
		cache.targets[TargetKey(frame.fbw, frame.fbp)] = std::move(t);
		return raw;
	}

	// A 64 x 16 sprite over the drawn target, one texel a pixel, DECAL with the texture's alpha, of the texture
	// at tbp0 in the format.
	static void DrawTexturedSprite(u32 psm, u32 tbp0)
	{
		DrawContext& ctx = drawContexts[0];
		ctx.tex0 = {};
		ctx.tex0.tbp0 = tbp0;
		ctx.tex0.tbw = 64;
		ctx.tex0.psm = static_cast<u8>(psm);
		ctx.tex0.tw = 64;
		ctx.tex0.th = 16;
		ctx.tex0.tcc = 1;
		ctx.tex0.tfx = 1;
		ctx.clampValid = 0;
		uvScale[0][0] = 0.0625f / 64;
		uvScale[0][1] = 0.0625f / 16;
		primRegs->prim = 6;
		primRegs->attrs = 0x22; // TME, FST
		PrimitiveStateStep();
		GsVertex a{}, b{};
		b.x = 64 * 16;
		b.y = 16 * 16;
		b.u = 64 * 16;
		b.v = 16 * 16;
		gs.vertices[1] = a;
		gs.vertices[2] = b;
		gs.primIndex = 0;
		KickSprite();
		FlushContext(0);
		::device->EndScene();
		Brisel::sceneOpen = 0;
	}

	// The pixels of the target drawn into, 64 a row.
	static std::vector<u32> Drawn()
	{
		EXPECT_EQ(::device->GetRenderTargetData(drawnInto->surface, drawnInto->readbackSurface), D3D_OK);
		std::vector<u32> out(64 * static_cast<size_t>(drawnInto->fbh));
		std::memcpy(out.data(), drawnInto->readbackSurface->bytes.data(), out.size() * 4);
		return out;
	}

	CRenderTarget* source = nullptr;
};

// The colour bytes of a pixel match exactly, its alpha (scaled by the draw's output) within one step.
void ExpectPixel(u32 got, u32 want, const char* where)
{
	SCOPED_TRACE(where);
	EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF);
	EXPECT_NEAR(static_cast<int>(got >> 24), static_cast<int>(want >> 24), 1);
}

// A PSMCT32 texture at the target's base reads the target as it is.
TEST_F(BriselTextureBindingGlTest, ATextureAtATargetsBaseReadsItsPicture)
{
	DrawTexturedSprite(0x00, 0x100);
	const std::vector<u32> p = Drawn();
	for (s32 y : {0, 15})
	{
		ExpectPixel(p[y * 64 + 1], TopLeft, "left");
		ExpectPixel(p[y * 64 + 62], TopRight, "right");
	}
}

// With "Tex Target checking" a draw reads a texture 32 rows down in its own frame from a copy of its target:
// rows 0-15 take the lower quarters, rows 16-31 keep what they held.
TEST_F(BriselTextureBindingGlTest, ADrawReadsItsOwnTargetThroughACopy)
{
	drawnInto = source;
	drawContexts[0].acceptedFrame[0] = 0x100;
	drawContexts[0].acceptedFrame[2] = 64;
	gameOptions = 1;
	DrawTexturedSprite(0x00, 0x100 + 32);
	gameOptions = 0;
	EXPECT_NE(source->feedbackTexture, nullptr);
	const std::vector<u32> p = Drawn();
	for (s32 y : {0, 15})
	{
		ExpectPixel(p[y * 64 + 1], BottomLeft, "left");
		ExpectPixel(p[y * 64 + 62], BottomRight, "right");
	}
	ExpectPixel(p[20 * 64 + 1], TopLeft, "left, below the sprite");
	ExpectPixel(p[40 * 64 + 62], BottomRight, "right, below the sprite");
}

// A PSMT8H texture takes each texel's alpha as its CLUT index: GS alpha 0 and 0x80 (stored 0 and 0xff) give
// entries 0 and 0x80 of the CLUT (the CLUT texture filters linearly, so an index must land on its entry).
TEST_F(BriselTextureBindingGlTest, AnIndexedTextureInATargetTakesItsColoursFromTheClut)
{
	const u32 entry00 = 0x40336699, entry80 = 0x20CC4411;
	std::memset(ClutCopy, 0, ClutCopySize);
	std::memcpy(ClutCopy, &entry00, 4);
	std::memcpy(ClutCopy + 4 * 0x80, &entry80, 4);
	DrawTexturedSprite(0x1B, 0x100);
	ASSERT_EQ(temporaryTextures.size(), 1u);
	const std::vector<u32> p = Drawn();
	// The output keeps the alpha on the target's scale: GS alpha a is stored as 2a.
	ExpectPixel(p[5 * 64 + 3], (entry00 & 0xFFFFFF) | (2u * (entry00 >> 24)) << 24, "left");
	ExpectPixel(p[5 * 64 + 60], (entry80 & 0xFFFFFF) | (2u * (entry80 >> 24)) << 24, "right");
}
} // namespace
