#pragma once

// Render and depth targets: the GL images that stand for frame and depth buffers of GS memory. Draws go into
// targets; a target is written back into GS memory (resolved) when something reads that memory, and refreshed
// (updated) from GS memory or from another target when the memory under it changed by other means.
//
// A target of GS size fbw x fbh has a rectangle texture of (fbw << AaShiftX) x (fbh << AaShiftY) texels. A depth
// target keeps its depth values as colours in that texture (written through a second colour attachment while
// depth writing is active) and adds depth and stencil renderbuffers.

#include <functional>

#include "GlFunctions.h"
#include "Utilities/Types.h"

// A wanted target: a context's FRAME or ZBUF as the target choice describes it.
struct FrameDesc
{
	s32 fbp; // blocks
	s32 fbw; // pixels
	s32 fbh; // rows
	u8 psm;
	u32 fbm; // set bits are not written
};

enum TargetStatus : u16
{
	StatusResolved = 0x1,
	StatusNeedsUpdate = 0x2,
	StatusVirtual = 0x4,
	StatusFeedbackReady = 0x8,
	StatusNeedsTo32 = 0x10,
	StatusNeedsTo16 = 0x20,
};

class CRenderTarget
{
public:
	CRenderTarget() = default;
	virtual ~CRenderTarget();
	CRenderTarget(const CRenderTarget&) = delete;
	CRenderTarget& operator=(const CRenderTarget&) = delete;

	virtual bool Create(const FrameDesc& frame);
	virtual void Destroy();
	virtual void ResolveRange(s32 start, s32 end);
	virtual void Resolve();
	// Refreshes the texture from the target named by updateSourceKey, else from GS memory. For a render target
	// `other` is the depth target whose buffers are attached for it; for a depth target, the render target.
	virtual void Update(u32 context, CRenderTarget* other);
	virtual void ConvertTo32();
	virtual void ConvertTo16();
	virtual bool IsDepth() const { return false; }

	// The target is about to be sampled by a draw into it: the draw reads a copy.
	void CreateFeedback();
	// The position vector and scissor of a context drawing into the target.
	void SetViewParams(s32 frameFbp, const s32 scissorBox[4], u32 context);

	// Texels per row and rows of the texture.
	s32 TexWidth() const { return fbw << AaShift(0); }
	s32 TexHeight() const { return fbh << AaShift(1); }

	u8* hostCopy = nullptr;
	size_t hostCopyBytes = 0;
	GLuint texture = 0;
	s32 fbp = 0, fbw = 0, fbh = 0;
	s32 start = 0, end = 0;
	u32 lastUseTime = 0;
	float posScale[4] = {};
	u32 fbm = 0;
	u16 status = 0;
	u8 psm = 0;
	s32 scissor[4] = {};
	u8 createdMark = 0;
	u32 updateSourceKey = 0;
	GLuint feedbackTexture = 0;

protected:
	static u32 AaShift(int axis);
	// The target redrawn by a conversion program into a texture of `rows` rows, which it reports from then on.
	void Convert(const char* caller, struct ProgramRecord& program, s32 rows);
	void ResetPosScale();
	// The host copy for the texture's real size, so no read-back ever writes past it.
	bool SizeHostCopy();
};

class CDepthTarget : public CRenderTarget
{
public:
	~CDepthTarget() override;
	bool Create(const FrameDesc& frame) override;
	void Destroy() override;
	void ResolveRange(s32 start, s32 end) override;
	void Resolve() override;
	// Writes the depth of GS memory into the depth buffer when the context's depth test is on.
	void Update(u32 context, CRenderTarget* target) override;
	bool IsDepth() const override { return true; }

	GLuint depthRenderbuffer = 0;
	GLuint stencilRenderbuffer = 0; // equal to depthRenderbuffer when one buffer holds both
	s32 attachChecks = 0;

private:
	// Runs the write-back when MRT depth writing put depth into the texture (and `allowed`), else flushes.
	void ResolveDepth(bool allowed, const std::function<void()>& writeBack);
};

// State of the draws the targets read.
extern bool DepthWriteActive; // MRT depth written by the draws
extern u32 DepthWriteFrames;
extern u32 DepthUsedFrames; // frames since a draw used the depth test
extern bool StencilActive;
extern u32 StencilFrames;
extern bool SeparateStencilAllowed; // off for good once a separate stencil buffer failed

// Finds another target by its cache key for Update; the caches give it its body.
extern CRenderTarget* (*FindTargetByKey)(u32 key);

bool ShouldSkipResolve();
bool CreateTargetTexture(GLuint& texture, s32 width, s32 height);
void AttachDepthStencil(CDepthTarget* depth);
void SetStencilFromAlpha();
void SetBitBltPosParam(const CRenderTarget& target);
void SetBitBltTexParam(const CRenderTarget& target);
void FlushContextsUsingTarget(const CRenderTarget* target);
void DetachTargetFromContexts(const CRenderTarget* target);
void DeleteTarget(CRenderTarget* target);
// Colour attachment n of the render framebuffer (0 detaches).
void AttachColour(u32 n, GLuint texture);
