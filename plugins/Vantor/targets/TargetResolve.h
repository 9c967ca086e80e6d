#pragma once

// Writing a target's read-back image into GS memory in its storage format: six routines by format, the frame
// buffer's write mask, anti-aliased textures sampled back to GS pixels, and the memory textures over the written
// bytes marked dirty.

#include "Utilities/Types.h"

// Raised by 2 at every resolve; the frame output lowers it once a frame, and a high value makes targets skip
// their resolves.
extern s32 ResolveCount;

// pixels: W x H RGBA texels (W = fbw << AaShiftX, one GS row per 1 << AaShiftY texture rows), rows GS rows from
// block fbp (a page boundary), width fbw (a multiple of 64). Formats without a routine write nothing.
void ResolveTargetToMemory(s32 fbp, s32 fbw, const u8* pixels, s32 rows, u32 psm, u32 fbm);

// The routines, for the benchmark and the tests.
void ResolveColor32(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
void ResolveColor16(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
void ResolveColor16S(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
void ResolveDepth32(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
void ResolveDepth16(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
void ResolveDepth16S(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm);
