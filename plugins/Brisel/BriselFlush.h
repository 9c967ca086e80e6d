#pragma once

// The draw: a context's gathered primitives go to the card with its targets bound, its texture and shaders chosen
// and every render state its GS state implies, in one or more passes. The extra passes do what Direct3D 9 cannot
// do in one: the destination-alpha test (through the stencil), FBA, PABE, the alpha test's fail modes, an alpha
// test on the blended alpha and the clamping of subtractive blends.

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselState.h"
#include "BriselTargets.h"

// gameOptions bits the draw reads.
inline constexpr u32 GameOption_NoColorClamping = 0x40;
inline constexpr u32 GameOption_NoTargetClut = 0x1000;
inline constexpr u32 GameOption_DisableStencilBuffer = 0x2000;
inline constexpr u32 GameOption_DisableAlphaTesting = 0x80000;
inline constexpr u32 GameOption_RelaxedDepth = 0x8000000;

// Target status bits the draw reads: stale (to be filled before use) and temporary (looked up with ZMSK).
inline constexpr u32 DrawTarget_Stale = 2;
inline constexpr u32 DrawTarget_Temporary = 4;

// What the draw needs of a render or depth target, as the target code describes one.
struct DrawTargetView
{
	IDirect3DSurface9* surface;      // the colour surface a draw binds
	IDirect3DTexture9* texture;      // its texture (a sampler may still hold it)
	IDirect3DSurface9* depthStencil; // a depth target's depth-stencil surface
	s32 fbp, fbw, fbh, height;
	s32 x0, y0; // offset inside a parent's texture
	u32 psm;
	const float* posXY; // the four position values of a draw into it
	s32* scissor;       // the scissor rectangle SetTargetTransform writes
	u16* status;
};

// The frame record the caches look targets up by.
using DrawFrame = Brisel::FrameRecord;

// What the draw calls of the targets, the caches, the memory textures, the texture binding and the blend set-up.
// Each holds that part's routine.
struct DrawBindingResult
{
	IDirect3DPixelShader9* shader;
	s32 textureMode;   // 0-4
	u32 linearFilters; // bit 0 MAGFILTER, bit 1 MINFILTER turned to linear on the context's sampler
};
// What the texture source choice gives the draw: the target to sample, or none; memorySetUp when the choice set
// up a memory texture itself, so that the draw sets up none of its own.
struct DrawTextureSource
{
	void* target = nullptr;
	bool memorySetUp = false;
};
// The texture "Partial Targets" keeps for one draw: a counted reference, with its target's fbw and fbh.
struct KeptTexture
{
	IDirect3DTexture9* texture = nullptr;
	s32 fbw = 0, fbh = 0;
};
struct DrawHooks
{
	DrawTargetView (*view)(void* target);
	// The cache's target for a frame (depth: the depth cache), made when there is none; none when it cannot be.
	void* (*findOrCreate)(bool depth, const DrawFrame& frame, u32 flags, s32 heightLimit);
	void (*reinstate)(u32 key);
	// A render target of the render cache under a key, or none.
	void* (*findRenderTarget)(u32 key);
	void (*update)(void* target, s32 context, void* other);
	void (*processTransferredRanges)(const DrawContext* textured);
	// The texture source choice of a textured draw without a kept texture.
	DrawTextureSource (*chooseTextureSource)(s32 context);
	// Binds the kept texture, else the target, else the memory texture the draw set up, and gives the program.
	void (*bindTexture)(s32 context, void* target, const KeptTexture* kept, u32 exactTest, DrawBindingResult& result);
	// The memory texture of the context's TEX0, or none.
	TexVarsTexture (*memoryTexture)(s32 context);
	void (*setTexVariables)(s32 context);
	// The blend states of the context's ALPHA, with the outputs of BriselAlphaBlend.h.
	void (*setAlphaBlend)(const DrawContext& ctx);
	void (*checkFrame)(s32 context, u32 tbp0);
	void (*applyPendingTex0)(DrawContext& ctx);
};
extern DrawHooks drawHooks;
// The hooks as the library starts with them, for tests that put them back.
DrawHooks DefaultDrawHooks();

// The draw's state between draws (the scene and the depth-test frames are the targets', BriselTargets.h).
extern u32 colorWriteMask;
extern u32 stencilRef, stencilMask;
extern s32 gequalDepthBias;
extern s32 solidDrawsLeft;
extern s32 alphaStencilActive, alphaStencilHoldFrames;
extern u32 drawStats;

// Draws context c's pending primitives; nothing when there are none.
void FlushContext(s32 c);
// Makes sure context c has a render and a depth target and binds them.
void BindContextTargets(s32 c);
// The position constants and the scissor rectangle of a draw of context c into target t for frame base fbp.
void SetTargetTransform(s32 fbp, const DrawTargetView& t, const s32* scissor, s32 c);
