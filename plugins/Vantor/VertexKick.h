#pragma once

// Primitive assembly: completed primitives become GPU vertices in the vertex buffer of the context they
// name, where they wait for the draw flush. Strips and fans reuse what is already in the buffer, sprites
// become two triangles, and a TEX0 write its handler only remembered takes effect at the first kick that
// needs it.

#include <cstddef>

#include "GsState.h"

// The vertex the GL vertex arrays read: position (x, y, fog, unused w) as shorts, colour, depth as a
// secondary colour, then s, t, q.
struct GpuVertex
{
	s16 x, y; // (GS x - offsetX) >> 1, in 1/8 pixel
	s16 fog;  // f x 128 + 127
	u16 reserved;
	u32 rgba;
	u32 z;
	float s, t, q;
};
static_assert(sizeof(GpuVertex) == 28);
static_assert(offsetof(GpuVertex, rgba) == 8);
static_assert(offsetof(GpuVertex, z) == 12);
static_assert(offsetof(GpuVertex, s) == 16);

// Vertices a primitive type needs, and how many of them a completed primitive frees (type 7 none).
extern const u8 PrimVerticesNeeded[8];
extern const u8 PrimVerticesDropped[8];

// 1 while the last vertices of the running strip or fan are kept and can be copied instead of converted.
extern u8 stripContinues;
// UV (texels x 16) to normalised texture coordinates, per context: 1 / (16 x tw), 1 / (16 x th).
extern float fstScaleS[2], fstScaleT[2];
// TEXFLUSH was written: the next CLUT texture set-up reloads its CLUT.
extern bool texFlushRequest;

// The context the active attribute record's CTXT bit selects.
inline u32 ActiveContextIndex()
{
	return (activePrim->attrs >> 6) & 1;
}

void VertexKick(bool noDraw);
void KickPrimitive(u32 type);
void CheckPrimitiveChange();
void ApplyPendingTex0(DrawContext& ctx);
// Doubles the context's vertex buffer; false (with one log line until a growth succeeds again) when the
// memory is not there, and the buffer stays as it was. A kick that finds no room then draws what the buffer
// holds and appends to the emptied buffer; only when even that has no room is the primitive dropped (logged).
bool GrowVertexBuffer(DrawContext& ctx);
// Where grown vertex buffers come from (aligned_alloc; tests make it fail).
extern void* (*VertexBufferAllocate)(size_t alignment, size_t bytes);
