/*
 * Manages the host textures that stand in for GS frame and depth buffers: it makes them, fills
 * them from GS memory and writes drawn pixels back. Create leaves a target marked
 * StatusNeedsUpdate, and Update draws the memory, or another target holding the same rows, into it
 * as a quad. Resolve and ResolveRange first flush the contexts drawing into the target, then read
 * the texture into hostCopy and store it in GS memory. The status bits keep this order: a target
 * that is resolved or still needs its update is not written back. Blits change shared GL state and
 * both drawing contexts' flags, so the order of the attach, parameter and draw calls matters.
 */
#include "RenderTargets.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "FrameOutput.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "TargetCaches.h"
#include "TargetResolve.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"

// While true, depth is also written as colour to attachment 1, the one way a depth target's
// texture gets contents to write back. ResolveDepth turns it on.
bool DepthWriteActive = false;
u32 DepthWriteFrames = 0;
u32 DepthUsedFrames = 0;
bool StencilActive = false;
u32 StencilFrames = 0;
// Cleared once the driver rejects a depth buffer with a stencil buffer of its own;
// CDepthTarget::Create then falls back to depth without stencil.
bool SeparateStencilAllowed = true;
CRenderTarget* (*FindTargetByKey)(u32 key) = &FindRenderTargetByKey;

namespace
{
// Bit 1 is set in the 16-bit formats (0x02, 0x0A, 0x32, 0x3A) and clear in the 32- and 24-bit ones
// (0x00, 0x01, 0x30, 0x31). A 16-bit page has 64 rows instead of 32, hence the doubled row counts
// wherever this is asked.
bool Is16(u32 psm)
{
	return (psm & 2) != 0;
}

bool Wireframe()
{
	return (config.VTOptions & VTOption_Wireframe) != 0;
}

// Steps 1-2 of the blit pass: fixed-function tests off, all colour channels written, the quad's arrays.
void BlitSetUp()
{
	// Only the scissor test is switched on again by BlitDraw. The other tests, the depth mask and
	// the colour mask stay as set here, so a caller that needs one enables it between the two
	// calls.
	gl.Disable(GL_SCISSOR_TEST);
	gl.Disable(GL_BLEND);
	gl.Disable(GL_ALPHA_TEST);
	gl.Disable(GL_DEPTH_TEST);
	gl.Disable(GL_STENCIL_TEST);
	gl.DepthMask(GL_FALSE);
	gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	gl.BindBuffer(GL_ARRAY_BUFFER, Device.quadVertexBuffer);
	// With a vertex buffer bound these pointers are byte offsets into GpuVertex: four shorts at 0,
	// colours at 8 and 12, texture coordinates at 16.
	gl.VertexPointer(4, GL_SHORT, sizeof(GpuVertex), reinterpret_cast<const void*>(0));
	gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(8));
	gl.SecondaryColorPointerEXT(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(12));
	gl.TexCoordPointer(3, GL_FLOAT, sizeof(GpuVertex), reinterpret_cast<const void*>(16));
}

// Steps 4-6: the quad drawn with the blit vertex program and the pass's pixel program.
void BlitDraw(ShaderProgram* pixelProgram)
{
	// In line mode the quad would copy only the texels along its edges, so wireframe is suspended
	// for the draw.
	if (Wireframe())
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	BindVertexProgram(ProgramBitBltVS);
	BindPixelProgram(pixelProgram);
	EnableProfiles();
	gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	if (Wireframe())
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	gl.Enable(GL_SCISSOR_TEST);
}

void* AlignedAlloc(size_t bytes)
{
	// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
	// 100 bytes become 112. The block is released with std::free.
	return std::aligned_alloc(16, (bytes + 15) & ~static_cast<size_t>(15));
}

void SetTextureNearest(GLuint texture)
{
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared operations

bool ShouldSkipResolve()
{
	// The count must pass both limits. At 60 frames per second 2 x 25 = 50 is not above 50, so
	// skipping starts at 26 resolves; at 20 the second limit is already passed at 6, but the first
	// holds skipping off until 9.
	return (GameOptions() & GameOption_NoTargetResolve) ||
		   (ResolveCount > 8 && 2 * ResolveCount > static_cast<s32>(FramesPerSecond) - 10);
}

// On failure texture may already hold a generated name, which the caller has to delete.
bool CreateTargetTexture(GLuint& texture, s32 width, s32 height)
{
	// Errors left by earlier calls are drained first, so that the check at the end judges only
	// this texture.
	while (gl.GetError() != GL_NO_ERROR)
	{
	}
	gl.GenTextures(1, &texture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	const GLenum error = gl.GetError();
	// An incomplete framebuffer binding says nothing about the texture, so that error counts as
	// success.
	return error == GL_NO_ERROR || error == GL_INVALID_FRAMEBUFFER_OPERATION_EXT;
}

// Acts on the bound framebuffer; texture 0 takes the image off. Blits pass (1, 0) so that they
// write a single colour buffer.
void AttachColour(u32 n, GLuint texture)
{
	gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + n, GL_TEXTURE_RECTANGLE, texture, 0);
	// The depth written as colour goes to attachment 1 only while it is a draw buffer; without an image there it
	// must not be one (a draw buffer without an image leaves the framebuffer incomplete on older drivers).
	if (n == 1 && DrawBuffersFn)
	{
		const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT};
		DrawBuffersFn(texture ? 2 : 1, buffers);
	}
}

void AttachDepthStencil(CDepthTarget* d)
{
	// Null leaves the present depth and stencil attachments as they are.
	if (!d)
		return;
	gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
								  d->depthRenderbuffer);
	if (d->stencilRenderbuffer == 0)
	{
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
		return;
	}
	gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
								  d->stencilRenderbuffer);
	// Only the first eight attachments of a target with stencil are checked. The status covers the
	// whole framebuffer, so the colour image has to be attached before this call.
	if (d->attachChecks++ > 7)
		return;
	if (gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
	{
		// This driver cannot combine the depth buffer with a separate stencil buffer: no more are made.
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
		// With a packed format both names are the same renderbuffer, which must survive as the
		// depth buffer.
		if (d->stencilRenderbuffer != d->depthRenderbuffer)
			gl.DeleteRenderbuffersEXT(1, &d->stencilRenderbuffer);
		d->stencilRenderbuffer = 0;
		SeparateStencilAllowed = false;
	}
}

// Draws the quad a second time with colour off and stores 1 in the stencil where alpha reaches
// 1.0; other pixels keep their stencil value. It relies on the programs and arrays BlitDraw left
// bound, so it has to follow that call directly.
void SetStencilFromAlpha()
{
	if (!StencilActive || (GameOptions() & GameOption_NoStencil))
		return;
	gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
	gl.Enable(GL_ALPHA_TEST);
	gl.AlphaFunc(GL_GEQUAL, 1.0f);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
	gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void SetBitBltPosParam(const CRenderTarget& target)
{
	const float w = static_cast<float>(target.TexWidth()), h = static_cast<float>(target.TexHeight());
	// The quad's corners are shorts: dividing by 32767 brings the full range to -1..1, and the
	// negative y factor turns it over.
	SetParameter4(BitBltPosParam, "g_fBitBltPos", 1.0f / 32767, -1.0f / 32767, 0.5f / w / 32767, 0.5f / h / 32767);
}

void SetBitBltTexParam(const CRenderTarget&)
{
	// The source coordinate runs from 0 at the target's first row: the position parameter turns the quad upside
	// down so that its first texture row lands on the first row of the target.
	SetParameter4(BitBltTexParam, "g_fBitBltTex", 1, 1, 0, 0);
}

// A context counts whether it uses the target for colour or for depth.
void FlushContextsUsingTarget(const CRenderTarget* target)
{
	for (u32 i = 0; i < 2; ++i)
		if (contexts[i].renderTarget == target || static_cast<const CRenderTarget*>(contexts[i].depthTarget) == target)
			Flush(i);
}

// Queued primitives are not flushed here. The change flags go up with the cleared pointers, so a
// context does not go on with a target it no longer has.
void DetachTargetFromContexts(const CRenderTarget* target)
{
	for (DrawContext& ctx : contexts)
	{
		if (ctx.renderTarget == target)
		{
			ctx.renderTarget = nullptr;
			ctx.frameChanged = 1;
		}
		if (static_cast<const CRenderTarget*>(ctx.depthTarget) == target)
		{
			ctx.depthTarget = nullptr;
			ctx.zbufChanged = 1;
		}
	}
}

// Detaching comes first so that no context keeps a pointer to freed memory. Nothing is resolved:
// pixels that are still wanted must be written back before this call.
void DeleteTarget(CRenderTarget* target)
{
	DetachTargetFromContexts(target);
	delete target;
}

// ---------------------------------------------------------------------------------------------------------
// CRenderTarget

u32 CRenderTarget::AaShift(int axis)
{
	return axis == 0 ? AaShiftX : AaShiftY;
}

// Clip space is 2 wide, so 0.25 / w per unit means positions in eighths of a pixel, the unit of
// the scissor boxes: for w = 640, x = 5120 gives 2, the full width. The 0.5 / w and 0.5 / h terms
// shift by a quarter of a pixel.
void CRenderTarget::ResetPosScale()
{
	const float w = static_cast<float>(fbw), h = static_cast<float>(fbh);
	posScale[0] = 0.25f / w;
	posScale[1] = 0.25f / h;
	posScale[2] = -1.0f - 0.5f / w;
	posScale[3] = 0.5f / h - 1.0f;
}

// The buffer must match the texture exactly, since glGetTexImage fills all of it: 1280 x 896
// texels take 4,587,520 bytes. A new size drops the old contents; if allocation fails the size is
// recorded as 0.
bool CRenderTarget::SizeHostCopy()
{
	const size_t bytes = static_cast<size_t>(TexWidth()) * TexHeight() * 4;
	if (hostCopy && hostCopyBytes == bytes)
		return true;
	std::free(hostCopy);
	hostCopy = static_cast<u8*>(AlignedAlloc(bytes));
	hostCopyBytes = hostCopy ? bytes : 0;
	return hostCopy != nullptr;
}

CRenderTarget::~CRenderTarget()
{
	// For a depth target this is the second Destroy; the handles and hostCopy are zero by then, so
	// it frees nothing twice.
	CRenderTarget::Destroy();
}

bool CRenderTarget::Create(const FrameDesc& frame)
{
	// The old contents go back to memory while the old address, size and texture are still in
	// place.
	Resolve();
	Destroy();
	createdMark = 123;
	lastUseTime = MillisecondClock();
	fbp = frame.fbp;
	fbw = frame.fbw;
	fbh = frame.fbh;
	psm = frame.psm;
	fbm = frame.fbm;
	status = 0;
	ResetPosScale();
	// An empty frame is a valid target with no texture and an empty range; Resolve returns at once
	// for it.
	if (fbw < 1 || fbh < 1)
	{
		start = end = 0;
		return true;
	}
	const GsMemoryRange range = GetRectMemAddress(psm, fbp, 0, 0, fbw, fbh, fbw);
	start = range.start;
	end = range.end;
	if (!SizeHostCopy() || !CreateTargetTexture(texture, TexWidth(), TexHeight()))
	{
		Destroy();
		return false;
	}
	// The texture's contents are undefined until Update runs, and this bit keeps Resolve from
	// writing them to GS memory.
	status = StatusNeedsUpdate;
	return true;
}

void CRenderTarget::Destroy()
{
	createdMark = 1;
	std::free(hostCopy);
	hostCopy = nullptr;
	hostCopyBytes = 0;
	// GL names are deleted only while the device exists, but are zeroed either way.
	if (DeviceExists())
	{
		if (texture)
			gl.DeleteTextures(1, &texture);
		if (feedbackTexture)
			gl.DeleteTextures(1, &feedbackTexture);
	}
	texture = 0;
	feedbackTexture = 0;
}

// The target counts as resolved even when the write-back is skipped; GS memory then keeps its
// older bytes.
void CRenderTarget::Resolve()
{
	if (!texture || (status & (StatusResolved | StatusNeedsUpdate)))
		return;
	// Primitives still queued must reach the texture before it is read.
	FlushContextsUsingTarget(this);
	if ((!IsDepth() || DepthWriteActive) && !ShouldSkipResolve())
	{
		gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
		gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
		gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, hostCopy);
		ResolveTargetToMemory(fbp, fbw, hostCopy, fbh, psm, fbm);
	}
	status = StatusResolved;
}

// Writes back only part of the target, in whole page rows. When rangeEnd lies before the target's
// end, the rows ahead of rangeEnd are stored; otherwise, when rangeStart lies after its start, the
// rows from there on; otherwise all rows.
void CRenderTarget::ResolveRange(s32 rangeStart, s32 rangeEnd)
{
	if (!texture || (status & (StatusResolved | StatusNeedsUpdate)))
		return;
	FlushContextsUsingTarget(this);
	if (GameOptions() & GameOption_NoTargetResolve)
	{
		status = StatusResolved;
		return;
	}
	// A page is 8192 bytes and 64 pixels wide: for fbw 640 a row of pages takes 10 x 8192 = 81920
	// bytes and covers 32 lines, or 64 in a 16-bit format.
	const s32 rowBytes = (fbw / 64) * 8192;
	const s32 pageRows = Is16(psm) ? 64 : 32;
	s32 block = fbp, rows = fbh;
	if (rangeEnd < end)
	{
		// Rounded down to whole page rows: 655360 bytes at 81920 a row are 8 page rows, 256 lines
		// in 32-bit. A result of 32 lines or fewer is not written.
		rows = (rangeEnd - start) / rowBytes * pageRows;
		if (rows <= 32)
		{
			status = StatusResolved;
			return;
		}
	}
	else if (rangeStart > start)
	{
		// Rounded up to a page row. With fbp 0, fbw 640 and 32-bit pixels, rangeStart 100000 gives
		// s = 163840: 64 lines are skipped, 448 rows become 384, and writing starts at block 640.
		const s32 s = (rangeStart + rowBytes - 1) / rowBytes * rowBytes;
		rows -= (s - fbp * 256) / rowBytes * pageRows;
		if (rows <= 64)
		{
			status = StatusResolved;
			return;
		}
		block = s / 256;
	}
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
	gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, hostCopy);
	const s32 skippedRows = (block - fbp) * 256 / rowBytes * pageRows;
	// One GS row spans 1 << AaShift(1) texture rows, so with a width of 1280 and a shift of 1 the
	// step is 10240 bytes.
	const size_t rowStride = static_cast<size_t>(TexWidth()) * 4 << AaShift(1);
	ResolveTargetToMemory(block, fbw, hostCopy + skippedRows * rowStride, rows, psm, fbm);
	status = StatusResolved;
}

// Fills the texture from another target when updateSourceKey names a usable one, otherwise from GS
// memory. The key serves one update and is then cleared.
void CRenderTarget::Update(u32, CRenderTarget* other)
{
	CDepthTarget* depth = other && other->IsDepth() ? static_cast<CDepthTarget*>(other) : nullptr;
	SetShaderCaller("CRenderTarget::Update");
	BlitSetUp();
	// Attachment 1 may still hold a depth target's image; it is taken off so that the blit does
	// not write to it, and put back at the end when depth writing is on.
	AttachColour(1, 0);
	AttachColour(0, texture);
	AttachDepthStencil(depth);
	SetBitBltPosParam(*this);

	// The target is looked up by key at the time of use. The target itself is refused as source,
	// since a texture cannot be sampled while it is being drawn to.
	CRenderTarget* source = updateSourceKey && FindTargetByKey ? FindTargetByKey(updateSourceKey) : nullptr;
	if (!source || source == this)
	{
		updateSourceKey = 0;
		source = nullptr;
	}
	gl.Viewport(0, 0, TexWidth(), TexHeight());
	ShaderProgram* program;
	if (source)
	{
		// Another target holds these rows: copy them from where this target starts inside it.
		SetTextureParameter(ProgramBaseTexture.sSrcFinal, "g_sSrcFinal", source->texture);
		// Texel centres of the source, which is filtered linearly: the quad's coordinates already fall on them.
		const s32 k = ((fbp - source->fbp) * 64 / fbw * (Is16(psm) ? 2 : 1)) << AaShift(1);
		SetParameter4(BitBltTexParam, "g_fBitBltTex", static_cast<float>(TexWidth()), static_cast<float>(TexHeight()),
					  0.0f, static_cast<float>(k));
		SetDefaultOne(ProgramBaseTexture.fOneColor);
		program = ProgramBaseTexture.program;
		updateSourceKey = 0;
	}
	else
	{
		ProgramRecord& blit = AaShiftX ? ProgramBitBltAA : ProgramBitBlt;
		const TextureRequest request{
			fbp, static_cast<u32>(fbw), static_cast<u16>(fbw), static_cast<u16>(fbh), psm, 0, 0, true};
		SetTexVariablesInt(0, 0, request, false, &blit);
		SetTextureParameter(blit.sMemory, "g_sMemory", SamplerTexture[0]);
		SetParameter4(BitBltTexParam, "g_fBitBltTex", 1, 1, 0, 0);
		SetParameter4(blit.fOneColor, "g_fOneColor", 1, 2, 0, 0);
		// The first draw zeroes the stencil under the quad; SetStencilFromAlpha then marks the
		// opaque pixels with 1.
		if (StencilActive)
		{
			gl.Enable(GL_STENCIL_TEST);
			gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
			gl.StencilMask(0xFF);
			gl.StencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
		}
		program = blit.program;
	}
	BlitDraw(program);
	SetStencilFromAlpha();
	if (config.mrtDepth && depth && DepthWriteActive)
		AttachColour(1, depth->texture);
	status = StatusResolved;
	// The blit replaced texture state, so context 0 has to set its filter again.
	contexts[0].texFilterValid = 0;
}

void CRenderTarget::ConvertTo32()
{
	// The 32-bit image of the same memory has half the rows.
	Convert("CRenderTarget::ConvertTo32", ProgramConvert16to32, fbh / 2);
}

void CRenderTarget::ConvertTo16()
{
	// The 16-bit image of the same memory has twice the rows; the target reports that height from now on.
	Convert("CRenderTarget::ConvertTo16", ProgramConvert32to16, fbh * 2);
}

// Redraws the texture in the other pixel size, at the same width and with the given row count, and
// replaces the old one. psm is not touched here. The new texture is made first, so on failure the
// target stays as it was.
void CRenderTarget::Convert(const char* caller, ProgramRecord& program, s32 rows)
{
	SetShaderCaller(caller);
	const s32 width = TexWidth(), height = rows << AaShift(1);
	GLuint converted = 0;
	if (!CreateTargetTexture(converted, width, height))
	{
		// Skips the class prefix for the message, so caller has to begin with "CRenderTarget::".
		LogError("Failed to create target for %s %dx%d.", caller + std::strlen("CRenderTarget::"), width, height);
		if (converted)
			gl.DeleteTextures(1, &converted);
		return;
	}
	BlitSetUp();
	SetBitBltPosParam(*this);
	SetBitBltTexParam(*this);
	SetParameter4(program.fTexDims, "g_fTexDims", static_cast<float>(1 << AaShift(0)),
				  static_cast<float>(1 << AaShift(1)), 0, 0);
	AttachColour(0, converted);
	AttachColour(1, 0);
	// Conversion works on the bits of exact texels, which linear filtering would blend.
	SetTextureNearest(texture);
	SetTextureParameter(program.sSrcFinal, "g_sSrcFinal", texture);
	fbh = rows;
	gl.Viewport(0, 0, width, height);
	BlitDraw(program.program);
	gl.DeleteTextures(1, &texture);
	// The feedback copy has the old height; CreateFeedback makes a new one when needed.
	if (feedbackTexture)
		gl.DeleteTextures(1, &feedbackTexture);
	feedbackTexture = 0;
	texture = converted;
	SetTextureNearest(texture);
	// Both the position scale and the host buffer depend on the height, so they follow the change
	// of fbh.
	ResetPosScale();
	SizeHostCopy();
	status = StatusResolved;
	// The current context was set up for the deleted texture and must bind its targets again; a
	// negative CurrentContext means there is none.
	if (CurrentContext >= 0)
	{
		contexts[CurrentContext].texFilterValid = 0;
		contexts[CurrentContext].targetsBound = 0;
	}
	contexts[0].texFilterValid = 0;
}

// Gives a draw a copy of the target to sample while it renders into the target. An existing
// feedback texture is reused.
void CRenderTarget::CreateFeedback()
{
	SetShaderCaller("CRenderTarget::_CreateFeedback");
	if (!feedbackTexture && !CreateTargetTexture(feedbackTexture, TexWidth(), TexHeight()))
	{
		LogError("Failed to create feedback %dx%d.", TexWidth(), TexHeight());
		if (feedbackTexture)
			gl.DeleteTextures(1, &feedbackTexture);
		feedbackTexture = 0;
		return;
	}
	BlitSetUp();
	AttachColour(1, 0);
	SetBitBltPosParam(*this);
	SetParameter4(BitBltTexParam, "g_fBitBltTex", static_cast<float>(TexWidth()), static_cast<float>(TexHeight()), 0,
				  0);
	SetDefaultOne(ProgramBaseTexture.fOneColor);
	AttachColour(0, feedbackTexture);
	SetTextureParameter(ProgramBaseTexture.sSrcFinal, "g_sSrcFinal", texture);
	gl.Viewport(0, 0, TexWidth(), TexHeight());
	BlitDraw(ProgramBaseTexture.program);
	// The fresh copy is the image now attached, so it becomes the target and the original becomes
	// the one to sample. Swapping the names avoids another attachment change.
	std::swap(texture, feedbackTexture);
	status |= StatusFeedbackReady;
	if (CurrentContext >= 0)
		contexts[CurrentContext].texFilterValid = 0;
}

// Sets the position parameter and scissor for a frame that may start inside this target, k rows
// below its first row.
void CRenderTarget::SetViewParams(s32 frameFbp, const s32 box[4], u32 context)
{
	s32 k = 0;
	float position[4] = {posScale[0], posScale[1], posScale[2], posScale[3]};
	if (frameFbp != fbp)
	{
		// A block difference of 320 at fbw 640 is one page row: 32 rows, or 64 in a 16-bit format.
		k = (frameFbp - fbp) * (Is16(psm) ? 128 : 64) / fbw;
		// The target's height spans 2 in clip space, so k rows are 2k / fbh.
		position[3] -= 2.0f * k / static_cast<float>(fbh);
	}
	SetParameter4(PosXYParam[context & 1], "g_fPosXY", position);
	// The box is in eighths of a pixel with inclusive ends: 0 to 5112 is pixels 0 to 639, so
	// adding 1 gives a width of 640. The end is clamped to the target before the start is
	// subtracted.
	const s32 x = box[0] >> 3, y = k + (box[1] >> 3);
	const s32 width = std::min(fbw, (box[2] >> 3) + 1) - x;
	const s32 height = std::min(fbh, k + (box[3] >> 3) + 1) - y;
	scissor[0] = x << AaShift(0);
	scissor[1] = y << AaShift(1);
	scissor[2] = width << AaShift(0);
	scissor[3] = height << AaShift(1);
}

// ---------------------------------------------------------------------------------------------------------
// CDepthTarget

CDepthTarget::~CDepthTarget()
{
	CDepthTarget::Destroy();
}

// Adds the depth and stencil storage to the colour texture. A packed buffer is tried first and is
// recognised later by both names being equal; otherwise a 24-bit depth buffer gets a separate
// stencil buffer if those are still allowed.
bool CDepthTarget::Create(const FrameDesc& frame)
{
	if (!CRenderTarget::Create(frame))
		return false;
	GL_REPORT_ERRORS();
	const s32 w = TexWidth(), h = TexHeight();
	if (w < 1 || h < 1)
		return true;
	gl.GenRenderbuffersEXT(1, &depthRenderbuffer);
	gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthRenderbuffer);
	gl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, w, h);
	if (gl.GetError() == GL_NO_ERROR)
		stencilRenderbuffer = depthRenderbuffer;
	else
	{
		gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthRenderbuffer);
		gl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, w, h);
		stencilRenderbuffer = 0;
		if (SeparateStencilAllowed)
		{
			gl.GenRenderbuffersEXT(1, &stencilRenderbuffer);
			gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, stencilRenderbuffer);
			gl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_STENCIL_INDEX8_EXT, w, h);
			if (gl.GetError() != GL_NO_ERROR)
			{
				LogError("Failed to create depth buffer %dx%d.", w, h);
				return false;
			}
		}
	}
	status = StatusNeedsUpdate;
	return true;
}

void CDepthTarget::Destroy()
{
	// The images are taken off the framebuffer before they are deleted; a target whose status is 0
	// skips this step.
	if (status != 0 && DeviceExists())
	{
		AttachColour(1, 0);
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
	}
	if (DeviceExists())
	{
		// The packed buffer has one name in two fields and must be deleted once.
		if (stencilRenderbuffer && stencilRenderbuffer != depthRenderbuffer)
			gl.DeleteRenderbuffersEXT(1, &stencilRenderbuffer);
		if (depthRenderbuffer)
			gl.DeleteRenderbuffersEXT(1, &depthRenderbuffer);
	}
	stencilRenderbuffer = 0;
	depthRenderbuffer = 0;
	CRenderTarget::Destroy();
}

void CDepthTarget::Resolve()
{
	// GameOption_NoDepthResolve blocks only this full write-back; ResolveRange ignores it.
	ResolveDepth(!(GameOptions() & GameOption_NoDepthResolve), [this] { CRenderTarget::Resolve(); });
}

void CDepthTarget::ResolveRange(s32 rangeStart, s32 rangeEnd)
{
	ResolveDepth(true, [this, rangeStart, rangeEnd] { CRenderTarget::ResolveRange(rangeStart, rangeEnd); });
}

// Runs writeBack only if depth has been written as colour, is in use and the target is not
// virtual. A virtual target keeps its status when it is merely flushed.
void CDepthTarget::ResolveDepth(bool allowed, const std::function<void()>& writeBack)
{
	// Depth reaches the target's colour texture only through MRT depth writing; otherwise there is nothing to
	// write back, and the contexts drawing into it are flushed instead.
	const bool isVirtual = (status & StatusVirtual) != 0;
	if (allowed && DepthUsedFrames > 0 && config.mrtDepth && !isVirtual && DepthWriteActive)
		writeBack();
	else
	{
		FlushContextsUsingTarget(this);
		if (!isVirtual)
			status |= StatusResolved;
	}
	// A resolve request shows that depth is wanted in memory, so depth writing is turned on for
	// the draws that follow. The first request may thus only flush, while a later one finds
	// contents to store.
	if (!isVirtual && config.mrtDepth)
	{
		DepthWriteActive = true;
		DepthWriteFrames = 4;
	}
}

void CDepthTarget::Update(u32 context, CRenderTarget*)
{
	SetShaderCaller("CDepthTarget::Update");
	BlitSetUp();
	const DrawContext& ctx = contexts[context & 1];
	if (!(ctx.test & 0x10000))
		return;
	// GL writes depth only while the depth test is enabled, so the blit needs it on even when
	// every pixel should pass.
	gl.Enable(GL_DEPTH_TEST);
	gl.DepthMask(ctx.zbuf.zmsk ? GL_FALSE : GL_TRUE);
	static const GLenum functions[4] = {GL_NEVER, GL_ALWAYS, GL_GEQUAL, GL_GREATER};
	// Bits 17-18 of TEST index the table: a value of 2 selects GL_GEQUAL.
	gl.DepthFunc(functions[(ctx.test >> 17) & 3]);

	ProgramRecord& blit = ProgramBitBltDepth;
	const TextureRequest request{fbp, static_cast<u32>(fbw), static_cast<u16>(fbw), static_cast<u16>(fbh), psm, 0, 0,
								 true};
	// GS memory at fbp is read as a texture, and the pixel program turns its texels into depth.
	SetTexVariablesInt(0, 0, request, false, &blit);
	SetTextureParameter(blit.sMemory, "g_sMemory", SamplerTexture[0]);
	SetBitBltPosParam(*this);
	SetBitBltTexParam(*this);
	const bool sixteen = psm == PSMT16Z || psm == PSMT16SZ;
	SetParameter4(blit.fOneColor, "g_fOneColor", 1, 2, sixteen ? 1.0f : 0.0f, LogDepthScale);
	// The depth of the texel's bytes as the vertex programs make it of a vertex's: no byte above the format's.
	float z[4];
	VertexDepthVector(z);
	if (psm == PSMT24Z || sixteen)
		z[3] = 0;
	SetParameter4(blit.fBitBltZ, "g_fBitBltZ", z);

	AttachColour(0, texture);
	AttachDepthStencil(this);
	AttachColour(1, 0);
	if (DrawBuffersFn)
	{
		const GLenum first = GL_COLOR_ATTACHMENT0_EXT;
		DrawBuffersFn(1, &first);
	}
	gl.Viewport(0, 0, TexWidth(), TexHeight());
	BlitDraw(blit.program);
	status = StatusResolved;
	if (!DepthWriteActive)
		AttachColour(1, 0);
}
