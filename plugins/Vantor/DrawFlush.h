#pragma once

// The draw flush: the gathered primitives of a context drawn with one upload, the GL state of the GS registers, and
// the extra passes that emulate what one GL draw cannot (destination alpha test, PABE, FBA, alpha-test failure).
//
// Stencil bits of the depth target: 0 the pixel's alpha is full (from the target update and FBA), 1 drawn by the
// main draw, 2 passed the FBA pre-pass, 3 passed the alpha pre-pass.

#include "GlFunctions.h"
#include "GsState.h"
#include "Utilities/Types.h"

struct ProgramRecord;
class CRenderTarget;

// What a per-game skip-draw callback is told about the draw being flushed.
struct SkipDrawRecord
{
	u32 fbp, fpsm, fbmsk, tbp0, tpsm, ztst;
	u8 tme;
};
using SkipDrawCallback = void (*)(const SkipDrawRecord* record, s32* counter);
// The callback of the game (none until one is chosen).
extern SkipDrawCallback CurrentSkipDrawCallback;
// Draws still to drop.
extern s32 SkipDrawCounter;

// The colour write mask of the current draw: bit 0 red, 1 green, 2 blue, 3 alpha.
extern u32 ColorWriteMask;
// The stencil function, reference and mask the flush and its passes gave GL last.
struct StencilFunctionState
{
	GLenum function;
	GLint reference;
	GLuint mask;
};
extern StencilFunctionState StencilFuncState;
// Flushes still to draw filled while wireframe drawing is on (the frame output sets it to 1).
extern s32 WireframeFillDraws;

// The steps of the flush, each on the context being flushed. t is the context's TEST word.
bool FlushPreCheck(u32 t, DrawContext& ctx, u32 index);
bool CheckSkipDraw(u32 t, DrawContext& ctx);
// Whether a texture of psm b at tbp0 reads the frame of psm a at fbp: formats whose bits do not overlap in memory
// never do.
bool TextureIsFrame(u32 a, u32 b, u32 fbp, u32 tbp0);
bool CheckRenderTargets(DrawContext& ctx, u32 index);
void SetColorMask(const DrawContext& ctx);
// The pixel and vertex programs of the draw with their texture state; null when the texture has no program.
ProgramRecord* FlushRendererStage(DrawContext& ctx, u32 exactColor, u32& filterFlags, CRenderTarget* texTarget,
								  u32 index);
bool StencilDateAllowed(const DrawContext& ctx);
void SetDepthState(const DrawContext& ctx, u32 t);
// Returns the ABE bit as it was (PABE sets it for the flush).
bool SetBlending(DrawContext& ctx);

// The vertex buffer into the next of the device's stream buffers, with the arrays pointed at its fields.
void UploadVertices(const DrawContext& ctx);
// GL's drawing mode of a primitive type (none for type 7: GL_INVALID_ENUM is never drawn).
GLenum DrawingModeOf(u32 primType);

// The passes, in the order the flush runs them.
void RenderFBA(const DrawContext& ctx, ProgramRecord* program);
u32 AlphaRenderAlpha(const DrawContext& ctx, u32 t, ProgramRecord* program, u32 exactColor);
void SetupDrawStencil(u32 alphaResult, const DrawContext& ctx, bool stencilDate);
void SetupDateStencil(u32 alphaResult, const DrawContext& ctx);
void DrawMain(const DrawContext& ctx);
void AlphaPabe(const DrawContext& ctx, ProgramRecord* program, u32 exactColor);
bool NoAlphaFailPass(u32 t);
void AlphaFailureTestJob(const DrawContext& ctx, u32 t, ProgramRecord* program, u32 exactColor, bool stencilDate,
						 bool blendOn);
void AlphaSpecialTesting(const DrawContext& ctx, ProgramRecord* program, u32 exactColor);
void ProcessFBA(ProgramRecord* program, const DrawContext& ctx, bool stencilDate);
void ProcessStencil(const DrawContext& ctx);
