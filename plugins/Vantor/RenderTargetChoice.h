#pragma once

// How a draw finds its render and depth targets: the height a frame's target may have, the targets the caches
// give for the context's FRAME and ZBUF, their conversion between 16-bit and 32-bit layouts, their binding to
// the framebuffer, and the target a draw's texture lies in, when it lies in one.

#include "GsState.h"
#include "Utilities/Types.h"

// The tallest target a frame may get this frame (608 at each frame start; lowered by tall frames).
extern s32 MaxTargetHeight;
// PSMT4 textures written back from a target this frame to be read from GS memory.
extern s32 Psmt4TargetResolves;

// Looks the context's frame and depth buffer up again when they changed (frameChanged, zbufChanged) and binds
// the targets; tbp is the texture's base block when the draw is textured, else 0.
void CheckFrame(DrawContext& ctx, u32 tbp);
// The target description of the frame in targetFrame; -1 when the frame has no width.
s32 SetTargetFrame(DrawContext& ctx, u32 tbp);
// Nonzero when the targets changed (2 for the depth target).
u32 PickRenderTarget(DrawContext& ctx, u32 tbp);
u32 PickDepthTarget(DrawContext& ctx);
void ConvertTargetIfNeeded(DrawContext& ctx);
// Makes sure both targets exist, refreshes what needs it and binds them for drawing.
void BindContextTargets(u32 index);
// The flush's step before drawing: binds again when needed and marks the targets as drawn into.
void PrepareTargetsForDraw(DrawContext& ctx, u32 index);
// The render target the draw's texture is to be sampled from; null when it is read from GS memory.
CRenderTarget* GetTextureTarget(DrawContext& ctx);
