#pragma once

// The render and depth targets: the card's images of the GS frame and depth buffers. A target is known by where
// its buffer starts in GS memory and how wide it is; its texture is the buffer's size scaled by the antialiasing
// shifts. A target is filled from GS memory or from another target (Update) before it is drawn into, and written
// back into GS memory (Resolve) when memory must hold what was drawn. The caches own the targets; the drawing
// contexts only point at them.

#include "D3d9.h"

#include "BriselClut.h"
#include "Utilities/Types.h"

namespace Brisel
{
// What a target is made for: a frame buffer (the context's accepted FRAME) or a depth buffer ({ZBP x 32, the
// render target's fbw, a height, ZBUF.PSM, fbm}).
struct FrameRecord
{
	s32 fbp; // 256-byte blocks
	s32 fbw; // pixels
	s32 fbh; // rows
	s32 psm; // a target keeps the low byte
	u32 fbm;
};

// Status bits of a target. Several operations set the status to TargetResolved or TargetNeedsUpdate outright.
inline constexpr u16 TargetStatusResolved = 1;  // GS memory holds what the target shows
inline constexpr u16 TargetStatusStale = 2;     // the card copy must be filled before use
inline constexpr u16 TargetStatusTemporary = 4; // a depth target looked up with ZMSK; never written back
inline constexpr u16 TargetStatusFeedback = 8;  // the feedback copy is current
inline constexpr u16 TargetStatusTo32 = 0x10;   // holds 16-bit pixels that a 32-bit frame now uses
inline constexpr u16 TargetStatusTo16 = 0x20;   // holds 32-bit pixels that a 16-bit frame now uses

// gameOptions bits read by the targets.
inline constexpr u32 GameOption_DisableStencil = 0x2000;

class CRenderTarget
{
public:
	CRenderTarget() = default;
	CRenderTarget(const CRenderTarget&) = delete;
	CRenderTarget& operator=(const CRenderTarget&) = delete;
	// Destroy, then free.
	virtual ~CRenderTarget();

	// Makes the texture and its read-back surface for the frame; the target then needs an update (status 2).
	// A frame without width or height succeeds without device objects. False when an object cannot be made
	// (the caller frees memory and tries again).
	virtual bool Create(const FrameRecord& frame);
	// Releases the device objects.
	virtual void Destroy();
	// Writes the part of the target inside [start, end) of GS memory back, in whole rows of pages; a part of
	// too few rows only marks the target resolved.
	virtual void Resolve(s32 start, s32 end);
	// Writes the whole target back.
	virtual void Resolve();
	// Fills the target's picture from the target named by updateSourceKey, else from GS memory. other is the
	// partner target (a render target's depth target, a depth target's render target), or none.
	virtual void Update(s32 context, CRenderTarget* other);
	// A target of 16-bit pixels becomes a 32-bit target of half the height over the same memory, and back.
	virtual void ConvertTo32();
	virtual void ConvertTo16();
	virtual bool IsDepth() const { return false; }

	// The feedback copy: the target's picture copied into a second texture of the same size, and the two
	// swapped, so that a draw into the target can sample what it held.
	void CreateFeedback();

	// Surface size: the buffer's size scaled by the antialiasing shifts.
	s32 SurfaceWidth() const;
	s32 SurfaceHeight() const;
	// g_fPosXY of a draw into the target, from fbw, fbh, x0 and y0.
	void SetPosXY();

	IDirect3DSurface9* surface = nullptr;         // level 0 of texture: what a draw binds
	IDirect3DSurface9* readbackSurface = nullptr; // SYSTEMMEM copy of the same size and format
	IDirect3DTexture9* texture = nullptr;
	s32 x0 = 0, y0 = 0; // offset inside the parent's texture
	s32 height = 0;     // rows in use: the height of the viewport that draws into it
	CRenderTarget* parent = nullptr;
	s32 fbp = 0, fbw = 0, fbh = 0;
	s32 start = 0, end = 0; // the bytes of GS memory the buffer covers
	u32 lastUsed = 0;       // MillisecondClock of creation or of the last look-up that gave it
	float posXY[4] = {};
	u32 fbm = 0;
	u16 status = 0;
	u8 psm = 0;
	s32 scissor[4] = {};
	u32 updateSourceKey = 0; // cache key of the target the next Update copies; 0: GS memory
	IDirect3DTexture9* feedbackTexture = nullptr;
	IDirect3DSurface9* feedbackSurface = nullptr;

protected:
	void Convert(bool to32);
};

class CDepthTarget : public CRenderTarget
{
public:
	~CDepthTarget() override;
	// The colour objects, then a D24S8 depth-stencil surface of the texture's size, or of the buffer's size
	// when the antialiased size cannot be made.
	bool Create(const FrameRecord& frame) override;
	// Also takes the depth surfaces off the device first.
	void Destroy() override;
	// Written back only while depth is written through the second render target and tested against.
	void Resolve(s32 start, s32 end) override;
	void Resolve() override;
	void Update(s32 context, CRenderTarget* other) override;
	bool IsDepth() const override { return true; }

	IDirect3DSurface9* depthStencilSurface = nullptr;

private:
	void ReleaseDepthStencil();
};

// What the targets ask of the caches that own them. The caches put their routines here; until they do, no
// target is found and no target has children.
struct TargetCacheHooks
{
	// The target stored under a key of the render (depth false) or depth cache's target map, or none.
	CRenderTarget* (*find)(bool depth, u32 key);
	// Destroys the targets of the render cache whose parent is this target.
	void (*destroyRenderChildren)(CRenderTarget* parent);
};
extern TargetCacheHooks targetCacheHooks;

// The memory texture an update reads: GS memory under the request as the memory texture cache gives it.
extern TexVarsTexture (*MemoryTextureFor)(const BriselTex0& request);

// Draws the contexts that use the target (its renderTarget or depthTarget): context 1, then context 2.
void FlushContextsUsing(const CRenderTarget* target);

// The draw's state the targets read and write.
extern s32 sceneOpen;       // a scene is begun and not yet ended
extern s32 depthTestFrames; // frames left in which depth was tested GEQUAL or GREATER
extern s32 depthHoldFrames; // frames left before depthWritten is cleared

// Constant registers of the full-screen passes.
inline constexpr u32 VsBitBltPos = 4;
inline constexpr u32 VsBitBltTex = 7;
inline constexpr u32 PsTexOffset = 4;
inline constexpr u32 PsTexDims = 6;
inline constexpr u32 PsTexBlock = 8;
inline constexpr u32 PsPageOffset = 18;
inline constexpr u32 PsBitBltZ = 24;
inline constexpr u32 PsOneColor = 25;
} // namespace Brisel
