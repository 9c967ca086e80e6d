// The draw's check of a context's frame and depth buffers: the frame's height from what lies after it in GS
// memory, the scissor and the frame's limit, and the render and depth targets it draws into.

#include "BriselFrameCheck.h"

#include <algorithm>

#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "GsPsm.h"
#include "TargetCaches.h"
#include "TargetResolve.h"

namespace Brisel
{
s32 frameHeightLimit = FrameHeightLimitStart;
s32 maxSpriteY = 0;

namespace
{
enum FrameField
{
	Fbp,
	Fbw,
	Fbh,
	Psm,
	Fbm,
};

// Rows of a frame a run of 32-bit pixels holds.
s32 RowsOf(s32 pixels, u32 fbw, u32 psm)
{
	const s32 rows = pixels / static_cast<s32>(fbw);
	return (psm & 2) ? 2 * rows : rows;
}

FrameRecord DepthRecord(const DrawContext& ctx, const CRenderTarget& rt, s32 height)
{
	return {ctx.zbp, rt.fbw, height, ctx.zpsm, ctx.zpsm == PSMT24Z ? 0xff000000u : 0u};
}

u32 DepthFlags(const DrawContext& ctx)
{
	return ctx.zmsk ? (TargetLookup_MakeDepth | TargetLookup_DepthHeight | TargetLookup_Temporary)
					: (TargetLookup_MakeDepth | TargetLookup_DepthHeight);
}

void FrameCheck(DrawContext& ctx, s32 tbp)
{
	u32* const frame = ctx.frame;
	const s32 fbp = static_cast<s32>(frame[Fbp]), zbp = ctx.zbp;
	const bool depthKept = ctx.zmsk == 0;
	// The bytes of a 16-bit depth buffer hold twice the pixels.
	const s32 depthPixelsPerBlock = (ctx.zpsm & 2) ? 128 : 64;

	// The frame reaches no further than the end of memory, a texture more than 2 MB above it, the frame drawn
	// before, or the depth buffer after it.
	s32 limit = (0x4000 - fbp) * 64;
	if (fbp < tbp && fbp + 0x2000 < tbp)
		limit = std::min(limit, (tbp - fbp) * 64);
	if (ctx.renderTarget && fbp + 0x80 < static_cast<s32>(ctx.acceptedFrame[Fbp]))
		limit = std::min(limit, (static_cast<s32>(ctx.acceptedFrame[Fbp]) - fbp) * 64);
	if (zbp < tbp && depthKept)
		limit = std::min(limit, depthPixelsPerBlock * (tbp - zbp));
	if (fbp < zbp && depthKept)
		limit = std::min(limit, (zbp - fbp) * 64);

	s32 h = RowsOf(limit, frame[Fbw], frame[Psm]);
	h = std::min({h, static_cast<s32>(frame[Fbh]), frameHeightLimit});
	if (h > 256)
		h &= ~31;

	// A depth format drawn as a frame is the colour format of its size.
	frame[Psm] &= 0xf;
	const bool is16 = (frame[Psm] & 2) != 0;
	const bool full16 = is16 && (gameOptions & GameOption_Full16BitResolution);
	s32 s = ctx.scissor[3] / 8 + 1;
	if (s > 2 && (s & 1))
		--s;
	if (!full16)
		s = std::min(s, h);

	u32* const accepted = ctx.acceptedFrame;
	for (int i = 0; i < 5; ++i)
		accepted[i] = frame[i];
	accepted[Fbw] = std::min<u32>(accepted[Fbw], 1024);
	if (!full16)
		accepted[Fbh] = static_cast<u32>(s);
	if (!is16 && static_cast<s32>(accepted[Fbh]) >= 512)
	{
		frameHeightLimit = std::min(frameHeightLimit, static_cast<s32>(accepted[Fbh]));
		accepted[Fbh] = static_cast<u32>(frameHeightLimit);
	}

	// Sprites drawn far down a frame high in memory give its height.
	if (maxSpriteY >= 224 && accepted[Fbp] >= 0x2000)
	{
		const s32 spriteH = (maxSpriteY / 8 + 31) & ~31;
		if (static_cast<s32>(accepted[Fbh]) > spriteH || accepted[Fbh] <= 32)
			accepted[Fbh] = static_cast<u32>(spriteH);
		const bool blends = (ctx.lastPrimAttr & 8) != 0;
		const bool tests = (ctx.test & 1) && (ctx.test & 0xe);
		if (static_cast<s32>(accepted[Fbh]) == spriteH && !blends && !tests)
			resolveCount |= 0x100;
	}

	// A tall frame high in memory ends where the next render target starts.
	if (!full16 && accepted[Fbp] >= 0x3000 && s >= 416)
	{
		const s32 g = is16 ? 128 : 64;
		const s32 afbw = static_cast<s32>(accepted[Fbw]);
		s32 end = fbp + s * afbw / g;
		for (const auto& [key, r] : RenderTargetCache.targets)
			if (fbp < r->fbp && r->fbp < end)
				end = r->fbp;
		accepted[Fbh] = static_cast<u32>((end - fbp) * g / afbw);
	}

	ctx.renderTarget = nullptr;
	ctx.depthTarget = nullptr;
	const FrameRecord record = {static_cast<s32>(accepted[Fbp]), static_cast<s32>(accepted[Fbw]),
								static_cast<s32>(accepted[Fbh]), static_cast<s32>(accepted[Psm]), accepted[Fbm]};
	CRenderTarget* rt = FindOrCreateTarget(RenderTargetCache, record, 0, frameHeightLimit);
	if (!rt)
		return;

	// A target made taller than this frame over the depth buffer below a texture: the old targets at the start of
	// memory go, and the frame is looked up again.
	if (rt->fbh >= 448 && rt->fbh > static_cast<s32>(accepted[Fbh]) && zbp < tbp && depthKept)
	{
		const s32 d = RowsOf(depthPixelsPerBlock * (tbp - zbp), frame[Fbw], frame[Psm]);
		if (d + 32 < rt->fbh)
		{
			RetireTargetsInRange(RenderTargetCache, 0, 256, rt->fbw);
			rt = FindOrCreateTarget(RenderTargetCache, record, 0, frameHeightLimit);
			if (!rt)
				return;
		}
	}
	ctx.renderTarget = rt;

	CRenderTarget* depth =
		FindOrCreateTarget(DepthTargetCache, DepthRecord(ctx, *rt, rt->height), DepthFlags(ctx), rt->height);
	ctx.depthTarget = depth;

	// A target of the other pixel width is converted, over the depth surface it will be drawn with.
	if (rt->status & (TargetStatusTo32 | TargetStatusTo16))
	{
		const auto* d = dynamic_cast<const CDepthTarget*>(depth);
		if (d && d->depthStencilSurface)
			device->SetDepthStencilSurface(d->depthStencilSurface);
		if (rt->status & TargetStatusTo32)
		{
			rt->fbh *= 2;
			rt->height *= 2;
			rt->ConvertTo32();
			rt->status &= ~TargetStatusTo32;
		}
		else
		{
			rt->fbh /= 2;
			rt->height /= 2;
			rt->ConvertTo16();
			rt->status &= ~TargetStatusTo16;
		}
	}
}
} // namespace

void (*BindContextTargets)(s32 contextIndex) = &::BindContextTargets;

void CheckFrame(s32 c, s32 tbp)
{
	DrawContext& ctx = drawContexts[c];
	if (PsmInfoTable[ctx.frame[Psm] & 63].bitsPerPixel == 0)
	{
		LogMessage("CheckFrame invalid bpp %d\n", ctx.frame[Psm]);
		return;
	}
	if (static_cast<s32>(ctx.frame[Fbw]) <= 0)
		return;
	if (ctx.needFrameCheck)
	{
		ctx.needFrameCheck = ctx.needDepthCheck = 0;
		FrameCheck(ctx, tbp);
	}
	else if (ctx.needDepthCheck)
	{
		// Only ZBUF changed: the depth target alone, with the render target's fbh.
		ctx.needDepthCheck = 0;
		ctx.depthTarget = nullptr;
		if (auto* rt = static_cast<CRenderTarget*>(ctx.renderTarget))
			ctx.depthTarget =
				FindOrCreateTarget(DepthTargetCache, DepthRecord(ctx, *rt, rt->fbh), DepthFlags(ctx), rt->fbh);
	}
	resolveCount &= 0xff;
	if (ctx.renderTarget)
		BindContextTargets(ctx.contextIndex);
}
} // namespace Brisel
