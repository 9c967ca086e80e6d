/*
 * Works out how tall a frame's target may be from the buffers that follow it in GS memory, then
 * takes colour and depth targets from the two caches, converts and binds them. CheckFrame runs
 * this chain when the frame changed, and a shorter one for the depth buffer alone. The order
 * matters: the depth lookup uses the size of the chosen colour target, and PrepareTargetsForDraw
 * clears the status flags only after binding has acted on them. GetTextureTarget goes the other
 * way and looks for a cached target under a draw's texture.
 */
#include "RenderTargetChoice.h"

#include <algorithm>

#include "GsMemoryLayout.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "targets/TargetCaches.h"

s32 MaxTargetHeight = 608;
s32 Psmt4TargetResolves = 0;

namespace
{
u32 lastNullFrameWarning = 0;
bool nullFrameWarned = false;

bool Is16(u32 psm)
{
	return (psm & 2) != 0;
}

// Rows from the block to the end of GS memory at the width, a multiple of 32.
s32 RowsToMemoryEnd(s32 bp, s32 fbw)
{
	if (fbw == 0)
		return 0;
	// A block holds 64 pixels of 32 bits: from block 0x2000 at width 640, 819 rows fit, cut to
	// 800.
	return ((0x4000 - bp) * 64 / fbw) & ~31;
}

u32 DepthOptions(const DrawContext& ctx)
{
	return LookupDepth | LookupStrictHeight | (ctx.zbuf.zmsk ? LookupVirtual : 0u);
}

// A masked draw leaves depth unwritten, so a virtual target's pending update is dropped; an
// unmasked one has the cache promote the target.
void TreatVirtualDepth(DrawContext& ctx)
{
	CDepthTarget* d = ctx.depthTarget;
	if (!d || !(d->status & StatusVirtual))
		return;
	if (ctx.zbuf.zmsk)
		d->status &= ~StatusNeedsUpdate;
	else
		DepthTargetCache.PromoteVirtual(TargetKey(d->fbw, d->fbp));
}

CDepthTarget* AsDepth(CRenderTarget* t)
{
	return static_cast<CDepthTarget*>(t);
}
} // namespace

void CheckFrame(DrawContext& ctx, u32 tbp)
{
	if (PsmInfoTable[ctx.frame.psm & 63].bpp == 0)
	{
		LogError("CheckFrame invalid bpp %d.", ctx.frame.psm);
		return;
	}
	if (ctx.frameChanged)
	{
		// Both flags are cleared, since PickRenderTarget also picks the depth target. A frame
		// without width is not tried again until something changes.
		ctx.frameChanged = 0;
		ctx.zbufChanged = 0;
		if (SetTargetFrame(ctx, tbp) == -1)
			return;
		PickRenderTarget(ctx, tbp);
		ConvertTargetIfNeeded(ctx);
	}
	else if (ctx.zbufChanged)
	{
		ctx.zbufChanged = 0;
		if (!ctx.renderTarget)
			return;
		if (ctx.frame.fbw > 0)
			PickDepthTarget(ctx);
	}
	if (ctx.renderTarget)
		BindContextTargets(ctx.index);
}

s32 SetTargetFrame(DrawContext& ctx, u32 tbp)
{
	const GsFrameRecord& frame = ctx.frame;
	if (frame.fbw <= 0)
	{
		const u32 now = MillisecondClock();
		// The unsigned difference keeps the five-second spacing right when the clock wraps.
		if (!nullFrameWarned || now - lastNullFrameWarning >= 5000)
		{
			LogError("render target null, no constraints. Ignoring\n");
			lastNullFrameWarning = now;
			nullFrameWarned = true;
		}
		return -1;
	}

	// The target reaches no further than the buffers that lie above the frame buffer.
	s32 limit = 0x4000 - frame.fbp;
	// Buffers at or below the frame give a distance of zero or less and set no limit.
	const auto lower = [&limit](s32 d)
	{
		if (d > 0 && d < limit)
			limit = d;
	};
	lower(static_cast<s32>(tbp) - frame.fbp);
	// targetFrame still describes the previous frame here; it is overwritten further down.
	if (ctx.renderTarget)
		lower(ctx.targetFrame.fbp - frame.fbp);
	if (ctx.zbuf.zmsk == 0)
		lower(static_cast<s32>(ctx.zbuf.zbp) - frame.fbp);
	// The limit counts blocks at 64 pixels each; 16-bit pixels fit 128 to a block. The
	// depth-to-texture distance below is scaled by its own format, so it must come after this
	// doubling.
	if (Is16(frame.psm))
		limit *= 2;
	if (ctx.zbuf.zmsk == 0)
		lower((static_cast<s32>(tbp) - static_cast<s32>(ctx.zbuf.zbp)) * (Is16(ctx.zbuf.psm) ? 2 : 1));

	// With the depth buffer 0x1180 blocks above a 640-pixel frame, 4480 x 64 / 640 gives 448 rows.
	s32 h = limit * 64 / frame.fbw;
	if (h > 256)
		h &= ~31;
	s32 scissorHeight = (ctx.scissor[3] >> 3) + 1;
	if (scissorHeight > 2 && (scissorHeight & 1))
		--scissorHeight;
	h = std::min({h, MaxTargetHeight, static_cast<s32>(frame.fbh), scissorHeight});
	ctx.targetFrame = {frame.fbp, frame.fbw, static_cast<u32>(h), frame.psm, frame.fbm};

	if (!(Is16(frame.psm) && (GameOptions() & GameOption_Full16BitResolution)))
	{
		s32 height = h;
		if (height >= 512)
		{
			// The lowered limit stays for later frames: one of 512 rows brings 608 down to 512.
			MaxTargetHeight = std::min(MaxTargetHeight, height);
			height = MaxTargetHeight;
		}
		if (frame.fbp >= 0x3000 && h >= 416)
		{
			// A frame buffer high in memory reaches no further than the next render target.
			const s32 perBlock = Is16(frame.psm) ? 128 : 64;
			s32 end = frame.fbp + frame.fbw * height / perBlock;
			for (const auto& [key, target] : RenderTargetCache.main)
				if (target->fbp > frame.fbp && target->fbp < end)
					end = target->fbp;
			// For a 32-bit frame at 0x3000, 512 wide, a target at 0x3800 leaves 2048 x 64 / 512 =
			// 256 rows.
			height = (end - frame.fbp) * perBlock / frame.fbw;
		}
		ctx.targetFrame.fbh = static_cast<u32>(height);
	}
	return 0;
}

// Needs a successful SetTargetFrame: it looks up targetFrame and may divide by the frame's width.
// The result is 1 for a new or outdated colour target, 2 for depth, 3 for both.
u32 PickRenderTarget(DrawContext& ctx, u32 tbp)
{
	CRenderTarget* oldRender = ctx.renderTarget;
	CDepthTarget* oldDepth = ctx.depthTarget;
	ctx.renderTarget = nullptr;
	ctx.depthTarget = nullptr;

	const GsFrameRecord& tf = ctx.targetFrame;
	const FrameDesc wanted{tf.fbp, tf.fbw, static_cast<s32>(tf.fbh), static_cast<u8>(tf.psm), tf.fbm};
	CRenderTarget* t = RenderTargetCache.GetTarget(wanted, 0, MaxTargetHeight);
	if (t && t->fbh >= 448 && t->fbh > static_cast<s32>(tf.fbh) && ctx.zbuf.zbp < tbp && ctx.zbuf.zmsk == 0)
	{
		// A target reaching past the depth buffer into the texture: its first rows are retired, it is made again.
		s32 h =
			(Is16(ctx.zbuf.psm) ? 128 : 64) * (static_cast<s32>(tbp) - static_cast<s32>(ctx.zbuf.zbp)) / ctx.frame.fbw;
		if (Is16(ctx.frame.psm))
			h *= 2;
		// Depth at 0x1180 and texture at 0x1B80 lie 2560 blocks apart, 256 rows at width 640; with
		// the 32 spare rows, a target taller than 288 is made again.
		h += 32;
		if (t->fbh > h)
		{
			RenderTargetCache.RetireInRange(0, 256, t->fbw);
			t = RenderTargetCache.GetTarget(wanted, 0, MaxTargetHeight);
		}
	}
	const u32 changed = (t != oldRender || (oldRender && (oldRender->status & StatusNeedsUpdate))) ? 1 : 0;
	ctx.renderTarget = t;
	// The old depth target is put back so that PickDepthTarget can tell whether it changed.
	ctx.depthTarget = oldDepth;
	return changed | PickDepthTarget(ctx);
}

u32 PickDepthTarget(DrawContext& ctx)
{
	CDepthTarget* old = ctx.depthTarget;
	ctx.depthTarget = nullptr;
	if (!ctx.renderTarget)
		return old ? 2 : 0;
	const u8 psm = ctx.zbuf.psm;
	const FrameDesc wanted{ctx.zbuf.zbp, ctx.renderTarget->fbw, ctx.renderTarget->fbh, psm,
						   psm == 0x31 ? 0xFF000000u : 0u};
	const s32 maxHeight = RowsToMemoryEnd(ctx.zbuf.zbp, ctx.frame.fbw);
	CDepthTarget* d = AsDepth(DepthTargetCache.GetTarget(wanted, DepthOptions(ctx), maxHeight));
	const u32 changed = (d != old || (old && (old->status & StatusNeedsUpdate))) ? 2 : 0;
	ctx.depthTarget = d;
	return changed;
}

void ConvertTargetIfNeeded(DrawContext& ctx)
{
	CRenderTarget* t = ctx.renderTarget;
	if (!t)
		return;
	const bool to32 = (t->status & StatusNeedsTo32) != 0;
	if (!to32 && !(t->status & StatusNeedsTo16))
		return;
	if (ctx.depthTarget && DeviceExists())
	{
		// The depth buffers have the old size: they leave the framebuffer before the target changes its size.
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
	}
	// If both flags are set, only the conversion to 32 bits runs in this call.
	if (to32)
	{
		t->fbh *= 2;
		t->ConvertTo32();
		t->status &= ~StatusNeedsTo32;
	}
	else
	{
		t->fbh /= 2;
		t->ConvertTo16();
		t->status &= ~StatusNeedsTo16;
	}
}

void BindContextTargets(u32 index)
{
	DrawContext& ctx = contexts[index & 1];
	if (!ctx.renderTarget)
	{
		s32 maxHeight = RowsToMemoryEnd(ctx.frame.fbp, ctx.frame.fbw);
		if (Is16(ctx.frame.psm))
			maxHeight *= 2;
		const GsFrameRecord& tf = ctx.targetFrame;
		ctx.renderTarget = RenderTargetCache.GetTarget(
			{tf.fbp, tf.fbw, static_cast<s32>(tf.fbh), static_cast<u8>(tf.psm), tf.fbm}, 0, maxHeight);
		if (!ctx.renderTarget)
			return;
	}
	CRenderTarget* rt = ctx.renderTarget;
	if (!ctx.depthTarget)
	{
		const FrameDesc wanted{ctx.zbuf.zbp, ctx.targetFrame.fbw, rt->fbh, ctx.zbuf.psm, 0};
		ctx.depthTarget = AsDepth(
			DepthTargetCache.GetTarget(wanted, DepthOptions(ctx), RowsToMemoryEnd(ctx.zbuf.zbp, ctx.frame.fbw)));
	}
	CDepthTarget* d = ctx.depthTarget;
	// Has to precede the status test, because it can clear StatusNeedsUpdate. Depth is then
	// updated before colour, whose update is handed the depth target.
	TreatVirtualDepth(ctx);
	if (d && (d->status & StatusNeedsUpdate))
		d->Update(index, rt);
	if (rt->status & StatusNeedsUpdate)
		rt->Update(index, d);
	else
	{
		AttachColour(0, rt->texture);
		AttachDepthStencil(d);
		if (config.mrtDepth && DepthWriteActive && d)
			AttachColour(1, d->texture);
		// GL leaves sampling from a texture that is being drawn into undefined, so the target is
		// taken out of the recorded samplers.
		for (GLuint& sampler : SamplerTexture)
			if (sampler == rt->texture)
				sampler = 0;
		gl.Viewport(0, 0, rt->fbw << AaShiftX, rt->fbh << AaShiftY);
	}
	rt->SetViewParams(ctx.targetFrame.fbp, ctx.scissor, index);
	ctx.targetsBound = 1;
	DrawContext& other = contexts[(index & 1) ^ 1];
	// A context with another render target has to bind again before it draws; one sharing this
	// target keeps its flag.
	if (other.renderTarget != rt)
		other.targetsBound = 0;
}

void PrepareTargetsForDraw(DrawContext& ctx, u32 index)
{
	if (ctx.targetsBound)
	{
		TreatVirtualDepth(ctx);
		if ((ctx.depthTarget && (ctx.depthTarget->status & StatusNeedsUpdate)) ||
			(ctx.renderTarget && (ctx.renderTarget->status & StatusNeedsUpdate)))
			BindContextTargets(index);
	}
	else
		BindContextTargets(index);
	// Clearing the whole status also drops StatusFeedbackReady, so a later draw that samples this
	// target makes a fresh copy. Masked depth is not written and keeps its flags.
	if (ctx.renderTarget)
		ctx.renderTarget->status = 0;
	if (ctx.depthTarget && ctx.zbuf.zmsk == 0)
		ctx.depthTarget->status = 0;
}

CRenderTarget* GetTextureTarget(DrawContext& ctx)
{
	if (!(ctx.drawPrimAttrs & GsPrim_TME))
		return nullptr;
	u32 tbp = ctx.tex0.tbp0, tbw = ctx.tex0.tbw, psm = ctx.tex0.psm;
	if (ctx.tex0Pending)
	{
		LogError("How it is possible?");
		// The pending word is decoded by hand: a width field of 10 means 640 pixels, and 0 is
		// taken as 64.
		tbp = ctx.pendingTex0[0] & 0x3FFF;
		tbw = ((ctx.pendingTex0[0] >> 14) & 0x3F) * 64;
		if (tbw == 0)
			tbw = 64;
		psm = (ctx.pendingTex0[0] >> 20) & 0x3F;
		if (psm == 9)
			psm = 1;
	}

	CRenderTarget* t = RenderTargetCache.Find(TargetKey(static_cast<s32>(tbw), static_cast<s32>(tbp)));
	if (!t)
	{
		const u32 game = GameOptions();
		// Formats with both 0x30 bits set may also lie in a depth target.
		if ((psm & 0x30) == 0x30)
			t = DepthTargetCache.Find(TargetKey(static_cast<s32>(tbw), static_cast<s32>(tbp)));
		if (!t && (game & GameOption_Reget) && psm == 0x13)
		{
			// An 8-bit texture over a 32-bit target of half its width, possibly from the target's first page.
			const s32 w = static_cast<s32>(tbw / 2);
			t = RenderTargetCache.Find(TargetKey(w, static_cast<s32>(tbp)));
			for (u32 aligned : {tbp & ~0x7FFu, tbp & ~0xFFFu})
			{
				if (t)
					break;
				t = RenderTargetCache.Find(TargetKey(w, static_cast<s32>(aligned)));
				// For tbp 0x1A40 the bases tried are 0x1800, then 0x1000. A target whose start, in
				// bytes, lies past the base does not cover it and is refused.
				if (t && t->start > static_cast<s32>(aligned * 256))
					t = nullptr;
			}
		}
		// The texture starts inside the target being drawn, so the current target itself is taken
		// and sampled through its copy below.
		if (!t && (game & GameOption_TextureTargs) && (psm & 7) <= 2 && ctx.renderTarget &&
			static_cast<s32>(ctx.tex0.tbp0) >= ctx.targetFrame.fbp &&
			static_cast<s32>(ctx.tex0.tbp0 * 256) < ctx.renderTarget->end)
			t = ctx.renderTarget;
	}
	// A target still waiting for its update does not hold current pixels, so the texture is read
	// from GS memory.
	if (!t || (t->status & StatusNeedsUpdate))
		return nullptr;

	if ((psm & 7) == 4)
	{
		// A 4-bit texture is read from GS memory; a PSMT4 one is written back there first, twice a frame at most.
		if (psm == 0x14 && Psmt4TargetResolves <= 1)
		{
			const s32 saved = ctx.vertexCount;
			// With no vertices counted, a flush of this context during Resolve returns at once
			// instead of drawing the batch now being prepared.
			ctx.vertexCount = 0;
			t->Resolve();
			++Psmt4TargetResolves;
			ctx.vertexCount = saved;
		}
		return nullptr;
	}

	if (t == ctx.renderTarget)
	{
		// The draw reads what it writes: it samples a copy.
		if (!t->feedbackTexture || !(t->status & StatusFeedbackReady))
			t->CreateFeedback();
		if (DepthWriteActive && ctx.depthTarget)
			AttachColour(1, ctx.depthTarget->texture);
		else
			AttachColour(1, 0);
	}
	return t;
}
