/*
 * Turns the primitives queued for a GS context into Direct3D 9 draws. FlushContext decodes TEST,
 * settles pending transfers and TEX0 changes, has BindContextTargets put the targets on the
 * device, sets states and shaders, then lets Passes draw the same vertices as often as the GS
 * tests need, with stencil bits carrying per-pixel results from one pass to the next. The caches,
 * texture and blend code are reached through drawHooks. Order matters: the settling steps may
 * empty the queue, and the target views used for drawing are taken only after the targets are
 * bound.
 */
#include "BriselFlush.h"

#include <algorithm>
#include <bit>

#include "BriselAlphaBlend.h"
#include "BriselFrameCheck.h"
#include "BriselHostLocal.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselShaders.h"
#include "BriselTexSetup.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TextureBinding.h"

using Brisel::depthTestFrames;
using Brisel::sceneOpen;

u32 colorWriteMask = 0xF;
u32 stencilRef = 0, stencilMask = 0;
// Which of the two depth biases the device holds, 1 for the GEQUAL one. FlushContext sends a bias
// only when this changes, so code that alters that state elsewhere has to keep it in step.
s32 gequalDepthBias = 0;
s32 solidDrawsLeft = 0;
s32 alphaStencilActive = 0, alphaStencilHoldFrames = 0;
u32 drawStats = 0;

namespace
{
// A snapshot: surfaces and sizes are copied, but status and scissor point into the target, so
// writing through a view changes the target itself. Take a new view after an update. The cast to
// CDepthTarget is valid only for a depth target, so depthStencil is null for the others.
DrawTargetView TargetView(void* target)
{
	auto* t = static_cast<Brisel::CRenderTarget*>(target);
	IDirect3DSurface9* depthStencil =
		t->IsDepth() ? static_cast<Brisel::CDepthTarget*>(t)->depthStencilSurface : nullptr;
	return {t->surface, t->texture, depthStencil, t->fbp,   t->fbw,     t->fbh,    t->height,
			t->x0,      t->y0,      t->psm,       t->posXY, t->scissor, &t->status};
}
void* CacheTarget(bool depth, const DrawFrame& frame, u32 flags, s32 heightLimit)
{
	return Brisel::FindOrCreateTarget(depth ? Brisel::DepthTargetCache : Brisel::RenderTargetCache, frame, flags,
									  heightLimit);
}
void ReinstateDepthTarget(u32 key)
{
	Brisel::ReinstateTarget(Brisel::DepthTargetCache, key);
}
void* RenderTargetByKey(u32 key)
{
	return Brisel::FindTargetByKey(false, key);
}
void UpdateTarget(void* target, s32 c, void* other)
{
	static_cast<Brisel::CRenderTarget*>(target)->Update(c, static_cast<Brisel::CRenderTarget*>(other));
}
// A textured draw hands its texture over, so that the targets it samples are refreshed too.
void TransferredRanges(const DrawContext* textured)
{
	Brisel::ProcessTransferredRanges(textured ? &textured->tex0 : nullptr);
}
TexVarsTexture MemoryTexture(s32 c)
{
	return Brisel::MemoryTextureTexVars(drawContexts[c].tex0);
}
void FrameCheck(s32 c, u32 tbp0)
{
	Brisel::CheckFrame(c, static_cast<s32>(tbp0));
}
void PendingTex0(DrawContext& ctx)
{
	ApplyPendingTex0(ctx);
}

IDirect3DDevice9* dev()
{
	return device;
}

void State(D3DRENDERSTATETYPE state, DWORD value)
{
	device->SetRenderState(state, value);
}

// c25; the one-colour program puts it out as it stands, so a pass that needs one value in every channel gives it
// in all four.
void OneColor(float x, float y, float z, float w)
{
	SetPixelConstant(25, x, y, z, w);
}

constexpr DWORD AlphaFuncs[8] = {D3DCMP_NEVER, D3DCMP_ALWAYS,       D3DCMP_LESS,    D3DCMP_LESSEQUAL,
								 D3DCMP_EQUAL, D3DCMP_GREATEREQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL};
// The function that passes exactly the pixels the test of that ATST fails.
constexpr DWORD OppositeAlphaFuncs[8] = {D3DCMP_ALWAYS,   D3DCMP_NEVER, D3DCMP_GREATEREQUAL, D3DCMP_GREATER,
										 D3DCMP_NOTEQUAL, D3DCMP_LESS,  D3DCMP_LESSEQUAL,    D3DCMP_EQUAL};
constexpr DWORD DepthFuncs[4] = {D3DCMP_NEVER, D3DCMP_ALWAYS, D3DCMP_GREATEREQUAL, D3DCMP_GREATER};

// One draw's fields of TEST and what the passes share.
struct Draw
{
	s32 c;
	DrawContext* ctx;
	DrawTargetView rt, dt;
	u32 ate, atst, aref, afail, date, datm, zte, ztst, zmsk;
	bool exactTest, destAlpha, disableAlphaTest;
	D3DPRIMITIVETYPE type;

	// Vertex 0 is the start of this draw because FlushContext already offsets the stream to
	// vertexStart. vertexCount goes in as Direct3D's primitive count, so it counts primitives
	// despite its name.
	void Primitives() const { dev()->DrawPrimitive(type, 0, static_cast<UINT>(ctx->vertexCount)); }

	// The depth target's colour surface as the second target, on (as for ZMSK clear) or off.
	void SecondTarget(bool on) const
	{
		if (!depthWritten)
			return;
		// With independent write masks the surface stays bound and just stops being written;
		// without them a separate mask for the second target is not honoured, so the surface is
		// unbound instead.
		if (independentWriteMasks)
			State(D3DRS_COLORWRITEENABLE1, on ? 0xF : 0);
		else
			dev()->SetRenderTarget(1, on ? dt.surface : nullptr);
	}
	void DepthWritingOn() const
	{
		State(D3DRS_ZWRITEENABLE, 1);
		SecondTarget(true);
	}
	void DepthWritingOnUnlessMasked() const
	{
		if (!zmsk)
			DepthWritingOn();
	}
	// ALPHAFUNC and ALPHAREF as TEST asks: NOTEQUAL 0xff as LESS 255 (the card's alpha never exceeds 255); the
	// reference doubled while the blend scales the shader's alpha by half.
	void AlphaTestOfTest() const
	{
		if (atst == 7 && aref == 0xFF)
		{
			State(D3DRS_ALPHAFUNC, D3DCMP_LESS);
			State(D3DRS_ALPHAREF, 255);
			return;
		}
		State(D3DRS_ALPHAFUNC, AlphaFuncs[atst]);
		// A reference of 0x40 becomes 0x80, and 0x80 would become 256, so it is held at 255.
		State(D3DRS_ALPHAREF, Brisel::alphaRefDoubled ? std::min<u32>(2 * aref, 255) : aref);
	}
	// The exact test works with values scaled by 255, and the first argument holds the float bits
	// of the scaled constant: 1.9921875 * 255 = 508.0078125 is 0x43FE0100, and 2 * 255 = 510 is
	// 0x43FF0000.
	float ExactOr(u32 exact, float otherwise) const { return exactTest ? std::bit_cast<float>(exact) : otherwise; }
	void BlendValues() const
	{
		const float* v = Brisel::blendShaderValues;
		OneColor(v[0], exactTest ? v[1] * 255 : v[1], v[2], exactTest ? v[3] * 255 : v[3]);
	}
};

// The kept texture of "Partial Targets": a counted reference, released at the end of the draw.
KeptTexture kept;
void ReleaseKeptTexture()
{
	if (kept.texture)
		kept.texture->Release();
	kept = {};
}

u32 TexturePsm(const DrawContext& ctx)
{
	return ctx.tex0Pending ? (ctx.pendingTex0[0] >> 20) & 0x3F : ctx.tex0.psm;
}

// The target checks of a bound context: a temporary depth target is made permanent, or stops being stale when
// depth is masked.
void CheckTemporaryDepth(DrawContext& ctx, DrawTargetView& dt)
{
	if (!(*dt.status & DrawTarget_Temporary))
		return;
	if (ctx.zmsk)
		*dt.status &= static_cast<u16>(~DrawTarget_Stale);
	else
		drawHooks.reinstate(static_cast<u32>(dt.fbw) << 16 | static_cast<u32>(dt.fbp));
}

// Each pass redraws the same primitives and can leave marks in the stencil for the next. Bit 1
// holds whether the stored alpha is 0x80 or more and outlives the draw; bit 2 marks pixels the
// main pass wrote, bit 4 a source alpha of 0x80 or more, bit 8 those let through by pass B. Write
// mask 0x1E covers the working bits and spares bit 1. S is the draw's own blend bit, before PABE
// forces blending on. Later passes rely on the marks and states of earlier ones, so the order is
// fixed.
void Passes(Draw& d, u32 S)
{
	DrawContext& ctx = *d.ctx;
	const bool pabe = gs.pabe != 0;
	const bool fbm31 = (ctx.acceptedFrame[4] >> 31) != 0;
	bool P = false;

	// Pass A: stencil bit 4 marks the pixels whose source alpha is 0x80 or more (FBA and PABE).
	if ((ctx.fba || alphaStencilActive) && (pabe || ((ctx.fba || d.destAlpha) && !fbm31)))
	{
		State(D3DRS_STENCILWRITEMASK, 0x1E);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO);
		State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
		State(D3DRS_STENCILREF, 4);
		State(D3DRS_ZENABLE, 0);
		State(D3DRS_ZWRITEENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, 0);
		d.SecondTarget(false);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_ALPHATESTENABLE, 1);
		// The constant's 2 doubles the alpha, so against 255 a source of 0x80 passes (256,
		// clamped) and 0x7F fails (254). Depth testing is off here and left to the main pass.
		State(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
		State(D3DRS_ALPHAREF, 0xFF);
		OneColor(1, 2, 0, 0);
		d.Primitives();
		if (d.ate)
			d.AlphaTestOfTest();
		else
			State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, colorWriteMask);
		State(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
		d.DepthWritingOnUnlessMasked();
		State(D3DRS_ZENABLE, d.zte);
	}

	if (pabe)
	{
		// PABE needs blending on whatever ABE says. The bit set here makes abe below true, and
		// FlushContext puts the original back from S.
		ctx.lastPrimAttr |= 8;
		State(D3DRS_ALPHABLENDENABLE, 1);
	}
	const bool abe = (ctx.lastPrimAttr & 8) != 0;

	// Pass B: the alpha test on the blended alpha, through stencil bit 8.
	const bool highRef = d.ate && d.atst >= 2 && d.aref > 0x80;
	if (abe && Brisel::blendShaderAlpha && (Brisel::blendConstantAlpha || highRef))
	{
		// With AFAIL 1 the pixels that fail still write colour and alpha, so they have to be
		// marked as well.
		if (d.ate && d.afail == 1)
			State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_ZWRITEENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, 0);
		OneColor(1, 2, 0, 0);
		d.SecondTarget(false);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
		State(D3DRS_STENCILENABLE, 1);
		// Without the alpha stencil the working bits may hold leftovers, so the primitives are
		// first drawn with reference 0 under mask 0x1E, with the alpha test off so that failing
		// pixels are cleared too.
		if (!alphaStencilActive)
		{
			State(D3DRS_STENCILREF, 0);
			State(D3DRS_STENCILWRITEMASK, 0x1E);
			State(D3DRS_ALPHATESTENABLE, 0);
			d.Primitives();
			if (d.ate && d.afail != 1 && !d.disableAlphaTest)
				State(D3DRS_ALPHATESTENABLE, 1);
		}
		if (highRef)
		{
			// A reference above 0x80 cannot be doubled within 8 bits (0x90 would be 0x120), so
			// alpha and reference are both used undoubled here.
			OneColor(1, 1, 0, 0);
			State(D3DRS_ALPHAREF, d.aref);
		}
		State(D3DRS_STENCILREF, 8);
		State(D3DRS_STENCILWRITEMASK, 8);
		State(D3DRS_ZENABLE, 0);
		d.Primitives();
		if (d.zte)
			State(D3DRS_ZENABLE, 1);
		State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, colorWriteMask);
		d.DepthWritingOnUnlessMasked();
		P = true;
	}

	// The main pass's colour constant.
	if (abe && Brisel::blendShaderAlpha)
		d.BlendValues();
	else
		OneColor(1, d.ExactOr(0x43FE0100, 1.9921875f), 0, 0);

	// The main pass's stencil: the destination-alpha test (bit 1 of the stencil holds the stored alpha's top bit),
	// the pixels that passed pass B, and PABE's high-alpha pixels.
	if (alphaStencilActive && d.destAlpha)
	{
		State(D3DRS_STENCILWRITEMASK, 2);
		// Bit 1 is compared only with DATE set and bit 8 only after pass B. The 2 in the reference
		// lies outside the compare mask: it is what REPLACE writes. DATE and DATM 1 after pass B
		// give mask 9 and reference 11, so bits 1 and 8 must be set; DATM 0 gives reference 10, so
		// bit 1 must be clear.
		stencilMask = d.date | (P ? 8 : 0);
		State(D3DRS_STENCILMASK, stencilMask);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFUNC, stencilMask ? D3DCMP_EQUAL : D3DCMP_ALWAYS);
		stencilRef = (d.date & d.datm) | (P ? 8 : 0) | 2;
		State(D3DRS_STENCILREF, stencilRef);
	}
	else
	{
		stencilRef = stencilMask = 8;
		if (P)
		{
			State(D3DRS_STENCILENABLE, 1);
			State(D3DRS_STENCILWRITEMASK, 2);
			State(D3DRS_STENCILMASK, 8);
			State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
			State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
			// Compared under mask 8, the 10 asks for bit 8; written through mask 2, it sets bit 2.
			State(D3DRS_STENCILREF, 10);
		}
	}
	const auto highAlphaOnly = [&]
	{
		// Adds bit 4 to what must match. A zero mask went with ALWAYS, which would ignore the new
		// bit, so the function becomes EQUAL.
		State(D3DRS_STENCILREF, stencilRef | 4);
		State(D3DRS_STENCILMASK, stencilMask | 4);
		if (stencilMask == 0)
			State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
	};
	if (d.destAlpha && pabe)
		highAlphaOnly();

	// ATST 0 lets no pixel pass, so the main draw would write nothing.
	if (!(d.ate && d.atst == 0))
		d.Primitives();

	const float unblended = d.ExactOr(0x43FF0000, 2.0f);
	// Pass C: PABE draws the pixels below alpha 0x80 unblended.
	// With PABE, the pixels below alpha 0x80 again without the blend (stencil bit 4 clear), the blend then as S.
	const auto lowAlphaUnblended = [&](bool restoreBlend)
	{
		State(D3DRS_ALPHABLENDENABLE, 0);
		// After highAlphaOnly the compare mask still includes 4 while this reference lacks it, so
		// the same test now selects the pixels with bit 4 clear.
		State(D3DRS_STENCILREF, stencilRef);
		OneColor(1, unblended, 0, 0);
		d.Primitives();
		State(D3DRS_STENCILMASK, stencilMask);
		if (restoreBlend)
			State(D3DRS_ALPHABLENDENABLE, S);
		if (stencilMask == 0)
			State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
	};
	if (pabe)
		lowAlphaUnblended(false);

	// Pass D: the pixels that fail the alpha test still write what AFAIL keeps.
	if (d.ate && d.atst != 1 && d.afail != 0)
	{
		State(D3DRS_ALPHAFUNC, OppositeAlphaFuncs[d.atst]);
		// AFAIL 1 keeps the frame write, 2 the depth write, and 3 the RGB write without alpha.
		// AFAIL 0 keeps nothing, which is why it skips this pass.
		if (d.afail == 1 || d.afail == 3)
		{
			if (d.afail == 3)
				State(D3DRS_COLORWRITEENABLE,
					  D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
			State(D3DRS_ZWRITEENABLE, 0);
			d.SecondTarget(false);
		}
		else if (d.afail == 2)
			State(D3DRS_COLORWRITEENABLE, 0);
		if (pabe && d.destAlpha)
		{
			d.BlendValues();
			State(D3DRS_ALPHABLENDENABLE, 1);
			highAlphaOnly();
		}
		// The stencil test of the main pass asks for bit 8, which marks pixels that passed. The
		// failing ones wanted now would be rejected, so the test goes off.
		if (P && (!alphaStencilActive || !d.destAlpha))
			State(D3DRS_STENCILENABLE, 0);
		d.Primitives();
		if (pabe)
			lowAlphaUnblended(true);
		if ((d.afail == 1 || d.afail == 3) && !d.zmsk)
			d.DepthWritingOn();
		State(D3DRS_COLORWRITEENABLE, colorWriteMask);
	}

	// Pass E: the alpha of the pixels pass B let through.
	if (P)
	{
		State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
		State(D3DRS_ZWRITEENABLE, 0);
		d.SecondTarget(false);
		State(D3DRS_STENCILMASK, 0xA);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
		State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
		// 0xA is bits 8 and 2 together: let through by pass B and also written by the main pass,
		// which brings in the depth result that pass B left out.
		State(D3DRS_STENCILREF, 0xA);
		OneColor(0, unblended, 0, 0);
		d.Primitives();
	}

	// Pass F: stencil bit 1 follows the alpha the draw left, for the next destination-alpha test.
	if (alphaStencilActive && (colorWriteMask & D3DCOLORWRITEENABLE_ALPHA) && !ctx.fba && d.destAlpha)
	{
		// Under compare mask 6 the first draw (reference 2) picks written pixels with bit 4 clear
		// and writes bit 1 as 0; the second (reference 7, compared as 6) picks written pixels with
		// bit 4 set and writes bit 1 as 1. The third clears the working bits and leaves bit 1 for
		// later draws. Depth and alpha tests are off because bit 2 already holds their outcome.
		// The draw's own shader is not put back, since the passes after this one set the shader
		// they use.
		State(D3DRS_STENCILWRITEMASK, 1);
		State(D3DRS_STENCILMASK, 6);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
		State(D3DRS_STENCILREF, 2);
		State(D3DRS_ZENABLE, 0);
		State(D3DRS_ZWRITEENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, 0);
		d.SecondTarget(false);
		State(D3DRS_ALPHATESTENABLE, 0);
		dev()->SetPixelShader(oneColorShader);
		d.Primitives();
		State(D3DRS_STENCILREF, 7);
		State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
		d.Primitives();
		State(D3DRS_STENCILWRITEMASK, 0x1E);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
		State(D3DRS_STENCILREF, 0);
		d.Primitives();
		State(D3DRS_COLORWRITEENABLE, colorWriteMask);
		if (d.ate && !d.disableAlphaTest)
			State(D3DRS_ALPHATESTENABLE, 1);
		d.DepthWritingOnUnlessMasked();
		State(D3DRS_ZENABLE, d.zte);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
	}

	// Pass G: FBA raises the alpha of the pixels drawn with source alpha below 0x80.
	if ((colorWriteMask & D3DCOLORWRITEENABLE_ALPHA) && ctx.fba && !fbm31)
	{
		State(D3DRS_STENCILWRITEMASK, 1);
		State(D3DRS_STENCILMASK, 6);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
		State(D3DRS_STENCILREF, 7);
		State(D3DRS_ZENABLE, 0);
		State(D3DRS_ZWRITEENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
		d.SecondTarget(false);
		State(D3DRS_ALPHATESTENABLE, 1);
		State(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
		State(D3DRS_ALPHAREF, 0xFF);
		State(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
		State(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
		State(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
		OneColor(1, 1, 1, 1);
		dev()->SetPixelShader(oneColorShader);
		d.Primitives();
		State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_STENCILWRITEMASK, 0x1E);
		State(D3DRS_STENCILMASK, 6);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
		State(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
		State(D3DRS_STENCILFUNC, D3DCMP_GREATER);
		State(D3DRS_STENCILREF, 0);
		d.Primitives();
		if (d.atst != 0 && !d.disableAlphaTest)
		{
			State(D3DRS_ALPHATESTENABLE, 1);
			d.AlphaTestOfTest();
		}
		if (!Brisel::blendShaderAlpha)
			State(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
		State(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
		if (Brisel::blendShaderAlpha && Brisel::blendShaderValues[1] < 0)
			State(D3DRS_BLENDOPALPHA, D3DBLENDOP_REVSUBTRACT);
		State(D3DRS_COLORWRITEENABLE, colorWriteMask);
		d.DepthWritingOnUnlessMasked();
		State(D3DRS_ZENABLE, d.zte);
	}

	// Pass H: a float target keeps what a subtractive blend put below 0 or above 1; the GS clamps it.
	if (abe && Brisel::blendSubtractClass && renderTargetFormat != D3DFMT_A8R8G8B8 &&
		!(gameOptions & GameOption_NoColorClamping))
	{
		// MAX with 0 lifts a stored -0.25 to 0, and MIN with 1 lowers 1.5 to 1; bit 1 of the class
		// asks for the first, bit 2 for the second. Colours already in range come through both
		// unchanged, so it does not matter that pixels the draw rejected are covered too, and the
		// stencil, alpha and depth tests can be off.
		State(D3DRS_STENCILENABLE, 0);
		State(D3DRS_ALPHABLENDENABLE, 1);
		State(D3DRS_ALPHATESTENABLE, 0);
		State(D3DRS_ZENABLE, 0);
		State(D3DRS_ZWRITEENABLE, 0);
		State(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
		d.SecondTarget(false);
		dev()->SetPixelShader(oneColorShader);
		State(D3DRS_DESTBLEND, D3DBLEND_ONE);
		State(D3DRS_SRCBLEND, D3DBLEND_ONE);
		if (Brisel::blendSubtractClass & 1)
		{
			OneColor(0, 0, 0, 0);
			State(D3DRS_BLENDOP, D3DBLENDOP_MAX);
			d.Primitives();
		}
		if (Brisel::blendSubtractClass & 2)
		{
			OneColor(1, 1, 1, 1);
			State(D3DRS_BLENDOP, D3DBLENDOP_MIN);
			d.Primitives();
		}
		d.DepthWritingOnUnlessMasked();
		if (d.ate && !d.disableAlphaTest)
			State(D3DRS_ALPHATESTENABLE, 1);
		State(D3DRS_ZENABLE, d.zte);
	}
}

void DropPrimitives(DrawContext& ctx)
{
	ctx.vertexCount = 0;
}
} // namespace

// Targets cross the hooks as void pointers and the adapters above cast them to the cache's types,
// so the binding and drawing code below deals only with DrawTargetView.
DrawHooks DefaultDrawHooks()
{
	DrawHooks h;
	h.view = &TargetView;
	h.findOrCreate = &CacheTarget;
	h.reinstate = &ReinstateDepthTarget;
	h.findRenderTarget = &RenderTargetByKey;
	h.update = &UpdateTarget;
	h.processTransferredRanges = &TransferredRanges;
	h.chooseTextureSource = &Brisel::ChooseTextureSource;
	h.bindTexture = &Brisel::BindTexture;
	h.memoryTexture = &MemoryTexture;
	h.setTexVariables = &Brisel::SetTexVariables;
	h.setAlphaBlend = &Brisel::SetAlphaBlend;
	h.checkFrame = &FrameCheck;
	h.applyPendingTex0 = &PendingTex0;
	return h;
}
DrawHooks drawHooks = DefaultDrawHooks();

void SetTargetTransform(s32 fbp, const DrawTargetView& t, const s32* scissor, s32 c)
{
	u32 d = 0;
	if (fbp != t.fbp && t.fbw > 0)
	{
		// A frame may start inside a target that begins at a lower address. fbp counts 256-byte
		// blocks, 64 pixels at 32 bits or 128 at 16, and dividing by the width gives rows: 320
		// blocks at width 640 are 64 * 320 / 640 = 32. The arithmetic is unsigned, so fbp must not
		// lie below t.fbp.
		const u32 perBlock = 256 / ((t.psm & 2) ? 2u : 4u);
		d = perBlock * static_cast<u32>(fbp - t.fbp) / static_cast<u32>(t.fbw);
	}
	float pos[4] = {t.posXY[0], t.posXY[1], t.posXY[2], t.posXY[3]};
	// Clip space is 2 units high, so 32 rows of a 448-row target move the picture by 2 * 32 / 448,
	// about 0.143.
	if (d != 0 && t.fbh > 0)
		pos[3] -= 2.0f * static_cast<float>(d) / static_cast<float>(t.fbh);
	device->SetVertexShaderConstantF(2 + static_cast<UINT>(c), pos, 1);
	const s32 x0s = scissor[0] / 8, y0s = scissor[1] / 8, x1s = scissor[2] / 8, y1s = scissor[3] / 8;
	const s32 rows = static_cast<s32>(d);
	t.scissor[0] = (x0s + t.x0) << aaShiftX;
	t.scissor[1] = (y0s + rows + t.y0) << aaShiftY;
	// The incoming scissor is in eighths of a pixel with an inclusive end, while a RECT excludes
	// its end, hence the + 1: 5112 / 8 = 639 becomes 640. The end is cut to the target's size
	// before the offset and the antialiasing shift.
	t.scissor[2] = (std::min(x1s + 1, t.fbw) + t.x0) << aaShiftX;
	t.scissor[3] = (std::min(y1s + rows + 1, t.fbh) + t.y0) << aaShiftY;
}

void BindContextTargets(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	const u32* frame = ctx.frame;
	const u32* accepted = ctx.acceptedFrame;
	// Rows that fit between a base address and the end of the 4 MB of GS memory (0x4000 blocks),
	// at 64 32-bit pixels a block, rounded down to a multiple of 32: base 0x2000 and width 640
	// give 819, then 800. A width of 0 gives 0 and avoids the division. A 16-bit frame fits twice
	// as many rows, hence the doubling below.
	const auto limit = [&](s32 base)
	{ return frame[1] ? static_cast<s32>(((0x4000 - base) * 64 / static_cast<s32>(frame[1])) & ~31) : 0; };
	if (!ctx.renderTarget)
	{
		s32 h = limit(static_cast<s32>(frame[0]));
		if (frame[3] & 2)
			h *= 2;
		const DrawFrame f = {static_cast<s32>(accepted[0]), static_cast<s32>(accepted[1]),
							 static_cast<s32>(accepted[2]), static_cast<s32>(accepted[3]), accepted[4]};
		ctx.renderTarget = drawHooks.findOrCreate(false, f, 0, h);
	}
	if (!ctx.renderTarget)
		return;
	DrawTargetView rt = drawHooks.view(ctx.renderTarget);
	if (!ctx.depthTarget)
	{
		const DrawFrame f = {ctx.zbp, static_cast<s32>(accepted[1]), rt.fbh, ctx.zpsm, 0};
		ctx.depthTarget = drawHooks.findOrCreate(true, f, 3u | (ctx.zmsk ? 4u : 0u), limit(ctx.zbp));
	}
	if (!ctx.depthTarget)
		return;
	DrawTargetView dt = drawHooks.view(ctx.depthTarget);
	// Has to run before the stale test, because with depth masked it may clear that flag.
	CheckTemporaryDepth(ctx, dt);
	bool depthUpdated = false;
	if (*dt.status & DrawTarget_Stale)
	{
		drawHooks.update(ctx.depthTarget, c, ctx.renderTarget);
		depthUpdated = true;
	}
	if (*rt.status & DrawTarget_Stale)
	{
		if (!depthUpdated)
		{
			if (depthWritten)
				device->SetRenderTarget(1, dt.surface);
			device->SetDepthStencilSurface(dt.depthStencil);
		}
		drawHooks.update(ctx.renderTarget, c, ctx.depthTarget);
	}
	else
	{
		device->SetRenderTarget(0, rt.surface);
		device->SetDepthStencilSurface(dt.depthStencil);
		if (mrtDepth && depthWritten)
			device->SetRenderTarget(1, dt.surface);
		// Direct3D 9 does not allow a texture to be sampled while it is the render target, so it
		// is taken off stages 0 and 1, and stageTextures is cleared to match.
		for (u32 i = 0; i < 2; ++i)
			if (rt.texture && stageTextures[i] == rt.texture)
			{
				device->SetTexture(i, nullptr);
				stageTextures[i] = nullptr;
			}
		// SetRenderTarget resets the viewport to the full surface, so this has to come after it.
		const D3DVIEWPORT9 viewport = {
			0, 0, static_cast<DWORD>(rt.fbw) << aaShiftX, static_cast<DWORD>(rt.height) << aaShiftY, 0.0f, 1.0f};
		device->SetViewport(&viewport);
	}
	SetTargetTransform(static_cast<s32>(accepted[0]), rt, ctx.scissor, c);
	ctx.targetsBound = 1;
	// targetsBound says that the device holds this context's targets. The other context keeps its
	// flag only if it draws to the same colour target; otherwise its next flush binds again.
	DrawContext& other = drawContexts[c ^ 1];
	if (other.renderTarget != ctx.renderTarget)
		other.targetsBound = 0;
}

void FlushContext(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	if (ctx.vertexCount == 0)
		return;
	Draw d{};
	d.c = c;
	d.ctx = &ctx;
	// As an example, TEST 0x5000D decodes to ATE 1, ATST 6 (greater), AREF 0, AFAIL 0, ZTE 1 and
	// ZTST 2 (greater or equal).
	const u32 test = ctx.test;
	d.ate = test & 1;
	d.atst = (test >> 1) & 7;
	d.aref = (test >> 4) & 0xFF;
	d.afail = (test >> 12) & 3;
	d.date = (test >> 14) & 1;
	d.datm = (test >> 15) & 1;
	d.zte = (test >> 16) & 1;
	d.ztst = (test >> 17) & 3;
	d.zmsk = ctx.zmsk;
	if ((d.zte && d.ztst == 0) || deviceLost || !device)
	{
		DropPrimitives(ctx);
		return;
	}
	const bool tme = (ctx.lastPrimAttr & 2) != 0, fge = (ctx.lastPrimAttr & 4) != 0;
	if (!transferredRanges.Empty())
	{
		// Should handling the transfers lead back into a flush of this context, the count of 0
		// makes that flush return at once instead of drawing this batch in the middle of the work.
		const s32 held = ctx.vertexCount;
		ctx.vertexCount = 0;
		drawHooks.processTransferredRanges(tme ? &ctx : nullptr);
		ctx.vertexCount = held;
	}
	if (ctx.tex0Pending)
	{
		drawHooks.applyPendingTex0(ctx);
		// The hook may have emptied the queue itself; then nothing is left to draw here.
		if (ctx.vertexCount == 0)
			return;
	}
	if (!sceneOpen)
	{
		device->BeginScene();
		sceneOpen = 1;
	}
	UnlockVertexWindow(c);

	if (ctx.needFrameCheck || ctx.needDepthCheck)
	{
		const u32 tpsm = TexturePsm(ctx);
		if (tpsm == 0x1B && (gameOptions & GameOption_NoTargetClut))
		{
			DropPrimitives(ctx);
			return;
		}
		if ((gameOptions & Brisel::GameOption_PartialTargets) && tme && (tpsm == 0 || tpsm == 1))
			if (void* t = drawHooks.findRenderTarget(ctx.tex0.tbw << 16 | ctx.tex0.tbp0))
			{
				const DrawTargetView v = drawHooks.view(t);
				if ((v.psm == 0 || v.psm == 1) && v.texture)
				{
					// The target can be replaced or released while the frame is checked below, so
					// its texture is held by a reference of its own until the draw ends.
					ReleaseKeptTexture();
					kept = {v.texture, v.fbw, v.fbh};
					kept.texture->AddRef();
				}
			}
		drawHooks.checkFrame(c, tme ? ctx.tex0.tbp0 : 0);
	}
	if (!ctx.renderTarget || !ctx.depthTarget)
	{
		DropPrimitives(ctx);
		ReleaseKeptTexture();
		return;
	}
	// Bit 1 of the stencil is kept up once a draw uses DATE or PABE, and each such draw renews the
	// hold of 4 frames.
	if (d.date || gs.pabe)
	{
		alphaStencilActive = 1;
		alphaStencilHoldFrames = 4;
	}
	const DrawTextureSource source = tme && !kept.texture ? drawHooks.chooseTextureSource(c) : DrawTextureSource{};
	const bool wireframe = (settings.options & Option_Wireframe) != 0;
	if (wireframe && solidDrawsLeft > 0)
		State(D3DRS_FILLMODE, D3DFILL_SOLID);

	if (!ctx.targetsBound)
		BindContextTargets(c);
	else
	{
		DrawTargetView dt = drawHooks.view(ctx.depthTarget);
		CheckTemporaryDepth(ctx, dt);
		if ((*dt.status & DrawTarget_Stale) || (*drawHooks.view(ctx.renderTarget).status & DrawTarget_Stale))
			BindContextTargets(c);
	}
	// Read only after binding, as a view copies surfaces and sizes that binding may have changed.
	d.rt = drawHooks.view(ctx.renderTarget);
	d.dt = drawHooks.view(ctx.depthTarget);
	drawHooks.setTexVariables(c);

	if (!source.target && !source.memorySetUp)
	{
		const TexVarsTexture m = drawHooks.memoryTexture(c);
		if (!(ctx.texVarsValid && ctx.textureObject == m.record))
		{
			SetTexVariablesInt(c, static_cast<s32>(ChooseBilinear(ctx)), ctx.tex0, m);
			ctx.texVarsValid = 1;
		}
	}

	*d.rt.status = 0;
	boundContextIndex = c;
	if (!ctx.zmsk)
		*d.dt.status = 0;

	// 24-bit formats store no alpha, which leaves bits 1, 2 and 4 for red, green and blue. A
	// channel is masked only when its whole FBMSK byte is 0xFF: 0xFF000000 turns 0xF into 7, while
	// 0x7F000000 leaves alpha writable.
	const bool target24 = (d.rt.psm & 0xF) == 1;
	colorWriteMask = target24 ? 7u : 0xFu;
	for (u32 i = 0; i < 4; ++i)
		if (((ctx.acceptedFrame[4] >> (8 * i)) & 0xFF) == 0xFF)
			colorWriteMask &= ~(1u << i);
	State(D3DRS_COLORWRITEENABLE, colorWriteMask);
	const RECT scissor = {d.rt.scissor[0], d.rt.scissor[1], d.rt.scissor[2], d.rt.scissor[3]};
	device->SetScissorRect(&scissor);

	device->SetVertexShader(drawVertexShaders[depthWritten][(tme ? 1 : 0) + (fge ? 2 : 0)][c]);
	device->SetStreamSource(0, static_cast<IDirect3DVertexBuffer9*>(ctx.vertexBuffer),
							static_cast<UINT>(ctx.vertexStart) * sizeof(GpuVertex), sizeof(GpuVertex));

	d.exactTest = psLevel > 0 && d.ate && d.aref <= 0x80 && d.atst == 4;
	DrawBindingResult binding{};
	if (tme)
	{
		for (u32 axis = 0; axis < 2; ++axis)
			if (ctx.clampTextures[axis])
				device->SetTexture(5 + axis, static_cast<IDirect3DBaseTexture9*>(ctx.clampTextures[axis]));
		drawHooks.bindTexture(c, source.target, kept.texture ? &kept : nullptr, d.exactTest ? 1 : 0, binding);
	}
	else
		binding.shader = untexturedShaders[depthWritten][fge ? 1 : 0];
	device->SetPixelShader(binding.shader);

	d.disableAlphaTest = (gameOptions & GameOption_DisableAlphaTesting) != 0;
	// The stored alpha bit is followed only where the target has alpha and FBMSK leaves its top
	// bit writable.
	d.destAlpha = !target24 && !(ctx.acceptedFrame[4] >> 31) && !(gameOptions & GameOption_DisableStencilBuffer);
	if (alphaStencilActive)
	{
		State(D3DRS_STENCILENABLE, d.destAlpha);
		State(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
		State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
	}
	else
		State(D3DRS_STENCILENABLE, 0);

	State(D3DRS_ZWRITEENABLE, ctx.zmsk == 0);
	State(D3DRS_ZENABLE, d.zte);
	if (d.zte)
	{
		if (d.ztst >= 2)
			depthTestFrames = 2;
		const s32 g = d.ztst == 2 ? 1 : 0;
		if (g != gequalDepthBias)
		{
			gequalDepthBias = g;
			// D3DRS_DEPTHBIAS takes a float's bits in a DWORD. These are about 3e-4 for GEQUAL and
			// 1.5e-5 otherwise, or 3e-5 and 1e-4 with Relaxed Depth.
			u32 bias;
			if (gameOptions & GameOption_RelaxedDepth)
				bias = g ? 0x37FBA882 : 0x38D1B717;
			else
				bias = g ? 0x399D4952 : 0x377BA882;
			State(D3DRS_DEPTHBIAS, bias);
		}
		State(D3DRS_ZFUNC, DepthFuncs[d.ztst]);
	}

	State(D3DRS_ALPHATESTENABLE, d.ate && !d.disableAlphaTest);
	if (d.ate)
		d.AlphaTestOfTest();

	if (depthWritten)
	{
		if (independentWriteMasks)
			State(D3DRS_COLORWRITEENABLE1, ctx.zmsk ? 0 : 0xF);
		else
			device->SetRenderTarget(1, ctx.zmsk ? nullptr : d.dt.surface);
	}

	const u32 S = (ctx.lastPrimAttr >> 3) & 1;
	if (S)
		drawHooks.setAlphaBlend(ctx);
	else
		State(D3DRS_ALPHABLENDENABLE, 0);

	d.type = PrimitiveClass(ctx.lastPrim);
	Passes(d, S);

	// Filters that the binding reports as linear go back to point, so the next texture on this
	// stage does not inherit them.
	if (binding.linearFilters & 1)
		device->SetSamplerState(static_cast<DWORD>(c), D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	if (binding.linearFilters & 2)
		device->SetSamplerState(static_cast<DWORD>(c), D3DSAMP_MINFILTER, D3DTEXF_POINT);
	if (binding.textureMode > 2)
	{
		device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
		device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
		device->SetTexture(4, BlockLayoutQuadTexture);
	}
	State(D3DRS_CLIPPLANEENABLE, 0);

	// The next batch starts a whole window further on, however few vertices this one used.
	ctx.vertexStart += VertexWindowRecords;
	// Draws are counted from bit 20 upwards and primitives below it: two draws of 10 and 20
	// primitives add up to 0x20001E.
	drawStats += 0x100000 + static_cast<u32>(ctx.vertexCount);
	ReleaseKeptTexture();
	ctx.lastPrimAttr = static_cast<u16>((ctx.lastPrimAttr & ~8u) | (S << 3));
	Brisel::maxSpriteY = 0;
	ctx.vertexCount = 0;
	if (wireframe && solidDrawsLeft > 0)
	{
		State(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
		solidDrawsLeft -= 1;
	}
}
