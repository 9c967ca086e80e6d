#pragma once

// Brisel's GS register handlers: what every register write does to `gs` and the two drawing contexts.
//
// Drawing is deferred: a handler whose register changes state that gathered primitives depend on flushes them
// first, so that they are drawn with the state they were gathered under. The vertex registers push vertices into
// the ring of `gs` and kick primitives; the transfer registers open image transfers; SIGNAL, FINISH and LABEL
// act on the host's privileged block. Both handler tables hold their handlers from the library's load on.

#include "BriselDevice.h"
#include "BriselState.h"
#include "GsRegisterTables.h"

// ---------------------------------------------------------------------------------------------------------
// What the handlers call of the draw, the device, the CLUT and texture state and the transfers, through pointers
// that tests can record: each holds its part's routine, or a stand-in that does nothing until that part exists
// (the draw and the target caches).

// Draws the pending primitives of context 0 or 1; nothing when there are none.
extern void (*Flush)(s32 contextIndex);
// The primitive-state step after PRIM, PRMODE and PRMODECONT.
extern void (*SetPrimitiveState)();
// A pixel-shader constant register (four floats) on the device. The kicks by prim type (`kickTable`) and
// `deviceLost` are the device's (BriselDevice.h).
extern void (*SetPixelShaderConstant)(u32 reg, const float* values);

// TEX0 and TEX2 writes of a context (the CLUT and texture state), and the application of a pending TEX0.
extern void (*Tex0Write)(DrawContext& ctx, const u32* data);
extern void (*Tex2Write)(DrawContext& ctx, const u32* data);
extern void (*ApplyPendingTex0)(DrawContext& ctx);

// The start of a transfer in each direction: TRXDIR has copied the buffers, the position and the size.
extern void (*StartHostLocal)();
extern void (*StartLocalHost)();
extern void (*TransferLocalLocal)();

// ---------------------------------------------------------------------------------------------------------
// State of the handlers outside the saved records.

// The pixel-shader register of the fog colour.
inline constexpr u32 FogColorRegister = 23;
// "Specular Highlights": a context that writes no depth takes no texture state and draws nothing.
inline constexpr u32 GameOption_SpecularHighlights = 0x01000000;

// Vertices a primitive of each type needs, and how many of them a completed primitive gives up.
inline constexpr u8 VerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 255};
inline constexpr u8 VerticesDropped[8] = {1, 2, 1, 3, 1, 1, 2, 0};

// The last CLAMP low word of each context; neither saved nor reset.
extern u32 clampLowCache[2];
// Set by TEXFLUSH, cleared when a CLUT is loaded.
extern bool texflushSeen;
// The frame output's skip gate: 10 at load; 0 when skipping starts, 1 when it ends, then advanced by the vsync.
extern s32 frameSkipState;
// The PACKED table as GSinit found it; restored when frame skipping ends.
extern GsRegHandler savedPackedHandlers[16];

// Both contexts: context 1, then context 2.
void FlushBoth();
// FOGCOL and the savestate load: the fog colour stored, both contexts flushed, the shader constant set.
void SetFogColor(u32 fogcol);
// A fan keeps its first vertex: after a fan's primitive, the slot the PRIM write started at is not refilled.
void KeepFanStart();

// The frame-skip swap of GSsetFrameSkip (after skipRequest has taken the value).
void FrameSkipSwap(s32 skip);
// Both tables as the library loads them.
void InstallRegisterHandlers();
