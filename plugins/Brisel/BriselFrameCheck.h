#pragma once

// The draw's check of a context's frame and depth buffers. The GS has no frame height: FRAME gives a base and a
// width. The height is taken from what lies after the frame in GS memory (the depth buffer, the texture drawn
// with, the frame drawn before, other targets), from the scissor and from a limit that only falls during a frame;
// then the render and depth targets the context draws into are looked up or made.

#include "Utilities/Types.h"

namespace Brisel
{
// The frame height limit: 608 at load and again at the end of every frame (the frame output sets it back); a
// 32-bit frame of 512 rows or more lowers it for the rest of the frame.
inline constexpr s32 FrameHeightLimitStart = 608;
extern s32 frameHeightLimit;
// The largest y of the sprite corners gathered since the last draw, in eighths of a pixel; the draw sets it back.
extern s32 maxSpriteY;
// Binds a context's targets on the device; the draw puts its routine here.
extern void (*BindContextTargets)(s32 contextIndex);

// Context c's frame check when FRAME, SCISSOR or ZBUF changed (needFrameCheck, needDepthCheck), tbp the TBP0 of its
// texture when it draws textured, else 0. Without a target the context is left without one and does not draw.
void CheckFrame(s32 c, s32 tbp);
} // namespace Brisel
