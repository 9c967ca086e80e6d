// The draw's passes on the drawing layer's OpenGL backend (Mesa's software renderer): on an 8 x 8 target the
// destination-alpha test, the alpha test's fail modes, PABE and FBA leave the pixels the GS rules give. The
// targets are fakes over real device surfaces; the stencil and the stored alpha are set up as the target code
// leaves them (stencil bit 1 for a stored alpha of 0x80 or more).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BriselDrawFakes.h"
#include "BriselFlush.h"
#include "BriselGlDevice.h"
#include "BriselKicks.h"
#include "BriselRegisters.h"
#include "BriselState.h"

namespace
{
FakeDrawTarget colourFake, depthFake;

// GS pixels as the surface holds them: colour bytes in the word's order of the GS (red lowest), the alpha byte
// 255 for a GS alpha of 0x80.
constexpr u32 Cleared = 0x00204060, Source = 0x00336699;

class BriselFlushGlTest : public BriselDrawGlDevice
{
protected:
	void SetUp() override
	{
		BriselDrawGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		depthWritten = mrtDepth;
		ASSERT_TRUE(colourFake.Make(8, 8, D3DFMT_A8R8G8B8, false));
		ASSERT_TRUE(depthFake.Make(8, 8, D3DFMT_A8R8G8B8, true));
		ASSERT_EQ(::device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback), D3D_OK);
		DrawHooks hooks = FakeTargetHooks<&colourFake, &depthFake>();
		hooks.setAlphaBlend = [](const DrawContext&)
		{
			::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
			::device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
			::device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
			::device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
		};
		drawHooks = hooks;
		DrawContext& ctx = drawContexts[0];
		ctx.depthMask = 0xFFFFFFFF;
		ctx.needFrameCheck = 1;
		ctx.frame[1] = ctx.acceptedFrame[1] = 8;
		ctx.scissor[2] = 7 * 8;
		ctx.scissor[3] = 7 * 8;
	}
	void TearDown() override
	{
		colourFake.Release();
		depthFake.Release();
		if (readback)
			readback->Release();
		BriselDrawGlDevice::TearDown();
	}

	// The colour target: the left half with GS alpha 0x80 and stencil bit 1, the right half alpha 0 and stencil 0;
	// the depth colour 0.
	static void Prepare()
	{
		// The last draw left the depth colour bound as the second target, which a clear would fill as well.
		::device->SetRenderTarget(1, nullptr);
		::device->SetRenderTarget(0, depthFake.surface);
		::device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
		::device->SetRenderTarget(0, colourFake.surface);
		::device->SetDepthStencilSurface(depthFake.depth);
		const D3DRECT left = {0, 0, 4, 8}, right = {4, 0, 8, 8};
		::device->Clear(1, &left, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000 | Cleared, 0.0f, 1);
		::device->Clear(1, &right, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, Cleared, 0.0f, 0);
		drawContexts[0].targetsBound = 0;
	}

	// Two sprites of context 0 over the left and the right half, of GS alpha a each, then the draw.
	static void DrawHalves(u32 test, u16 attrs, u32 leftAlpha, u32 rightAlpha)
	{
		DrawContext& ctx = drawContexts[0];
		ctx.test = test;
		primRegs->prim = 6;
		primRegs->attrs = attrs;
		PrimitiveStateStep();
		const u16 x[3] = {0, 4 * 16, 9 * 16};
		for (s32 half = 0; half < 2; ++half)
		{
			gs.rgba = Source | (half ? rightAlpha : leftAlpha) << 24;
			GsVertex a{}, b{};
			a.x = x[half];
			b.x = x[half + 1];
			b.y = 9 * 16;
			a.z = b.z = 0x1000;
			gs.vertices[1] = a;
			gs.vertices[2] = b;
			gs.primIndex = 0;
			KickSprite();
		}
		FlushContext(0);
		::device->EndScene();
		Brisel::sceneOpen = 0;
	}

	std::vector<u32> Pixels(IDirect3DSurface9* surface)
	{
		EXPECT_EQ(::device->GetRenderTargetData(surface, readback), D3D_OK);
		std::vector<u32> out(64);
		std::memcpy(out.data(), readback->bytes.data(), 256);
		return out;
	}
	// Pixel x of row 3.
	u32 At(const std::vector<u32>& pixels, s32 x) const { return pixels[3 * 8 + x]; }

	IDirect3DSurface9* readback = nullptr;
};

constexpr u32 ZteAlways = 1u << 16 | 1u << 17;

// DATE draws only where the stored alpha's top bit equals DATM.
TEST_F(BriselFlushGlTest, TheDestinationAlphaTestKeepsThePixelsItFails)
{
	for (u32 datm = 0; datm < 2; ++datm)
	{
		SCOPED_TRACE(datm);
		Prepare();
		DrawHalves(ZteAlways | 1u << 14 | datm << 15, 0, 0x80, 0x80);
		const std::vector<u32> p = Pixels(colourFake.surface);
		const u32 drawn = 0xFF000000 | Source;
		EXPECT_EQ(At(p, 1), datm ? drawn : 0xFF000000 | Cleared);
		EXPECT_EQ(At(p, 6), datm ? Cleared : drawn);
	}
}

// Pixels that fail the alpha test write what AFAIL keeps: nothing, the frame, the depth, or the frame's RGB.
TEST_F(BriselFlushGlTest, TheAlphaTestFailModes)
{
	if (!mrtDepth)
		GTEST_SKIP() << "depth is seen through the second render target";
	const u32 failing = ZteAlways | 1 | 5u << 1 | 0x80u << 4; // GEQUAL 0x80
	const struct
	{
		u32 afail;
		bool colour, alpha, depth;
	} cases[] = {{0, false, false, false}, {1, true, true, false}, {2, false, false, true}, {3, true, false, false}};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(t.afail);
		Prepare();
		DrawHalves(failing | t.afail << 12, 0, 0x40, 0x40);
		const std::vector<u32> p = Pixels(colourFake.surface);
		const u32 pixel = At(p, 6);
		EXPECT_EQ(pixel & 0xFFFFFF, t.colour ? Source : Cleared);
		const u32 alpha = pixel >> 24;
		if (t.alpha)
			EXPECT_NEAR(alpha, 128, 1) << "GS alpha 0x40";
		else
			EXPECT_EQ(alpha, 0u);
		EXPECT_EQ(At(Pixels(depthFake.surface), 6) != 0, t.depth);
	}
}

// PABE blends only the pixels whose source alpha is 0x80 or more; the others are written as they come.
TEST_F(BriselFlushGlTest, PabeBlendsOnlyTheHighAlphaPixels)
{
	gs.pabe = 1;
	Prepare();
	DrawHalves(ZteAlways, 0x08, 0x40, 0x80);
	const std::vector<u32> p = Pixels(colourFake.surface);
	EXPECT_EQ(At(p, 1) & 0xFFFFFF, Source) << "alpha 0x40: unblended";
	EXPECT_EQ(At(p, 6) & 0xFFFFFF, Source + Cleared) << "alpha 0x80: Cs + Cd";
	EXPECT_EQ(drawContexts[0].lastPrimAttr & 8, 8);
	gs.pabe = 0;
	Prepare();
	DrawHalves(ZteAlways, 0x08, 0x40, 0x80);
	EXPECT_EQ(At(Pixels(colourFake.surface), 1) & 0xFFFFFF, Source + Cleared) << "without PABE both blend";
}

// FBA sets the top bit of every written alpha.
TEST_F(BriselFlushGlTest, FbaRaisesTheAlphaOfEveryPixelDrawn)
{
	for (s32 fba = 0; fba < 2; ++fba)
	{
		SCOPED_TRACE(fba);
		drawContexts[0].fba = fba;
		Prepare();
		DrawHalves(ZteAlways, 0, 0x40, 0x40);
		const u32 alpha = At(Pixels(colourFake.surface), 6) >> 24;
		if (fba)
			EXPECT_EQ(alpha, 255u);
		else
			EXPECT_NEAR(alpha, 128, 1);
	}
}
} // namespace
