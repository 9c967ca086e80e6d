#pragma once

// The primitive kicks: a completed primitive of the vertex ring becomes GpuVertex records in the vertex buffer of
// the context it names, and waits there until that context is drawn. Each context's buffer is written through a
// window of 512 records that moves on by one window at every draw; the buffer is discarded only when the window
// starts again at its beginning, so the card never waits for the records of a draw still to be made.

#include "BriselDevice.h"
#include "BriselState.h"

// Records of a context's vertex buffer and of one window of it.
inline constexpr s32 VertexBufferRecords = 0x40000;
inline constexpr s32 VertexWindowRecords = 512;
static_assert(VertexBufferRecords * sizeof(GpuVertex) == ContextVertexBufferBytes);

// gameOptions bits the kicks read.
inline constexpr u32 GameOption_TexAlphaHack = 0x8; // a black vertex colour is stored as 0
inline constexpr u32 GameOption_NoCrossContextFlush = 0x800000;

// The primitive class of a GS primitive type: the Direct3D type its kick writes (0 for type 7, a class of its own).
D3DPRIMITIVETYPE PrimitiveClass(u32 type);
// Primitives a context holds before its kick of that type draws them first.
s32 KickThreshold(u32 type);

// The GpuVertex of a ring vertex for context ctx, with its colour and the primitive's attributes.
GpuVertex MakeGpuVertex(const GsVertex& v, const DrawContext& ctx, u32 colour, u32 attrs);

// Locks the context's window of its vertex buffer unless it is locked; a window that would pass the end of the
// buffer starts again at record 0 with a discarding lock. A lock that fails leaves no window: the primitives of
// that window are dropped (the first such failure is logged).
void LockVertexWindow(s32 contextIndex);
void UnlockVertexWindow(s32 contextIndex);
// The vertex buffers went with their device: a failed lock of the next ones is logged again.
void ForgetVertexLockFailure();

void KickPoint();
void KickLine();
void KickTriangle();
void KickTriangleFan();
void KickSprite();

// PRIM, PRMODE and PRMODECONT: a change of primitive class or of TME, FGE or ABE draws what the context holds.
void PrimitiveStateStep();

// Whether a context's TEX1 filters sample linearly as the draw's pixel shaders do it (with the Bilinear setting
// and the four-neighbour block-layout texture).
u32 ChooseBilinear(const DrawContext& ctx);
