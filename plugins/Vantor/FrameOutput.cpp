/*
 * Shows the GS picture at each vertical blank. VerticalBlank calls OutputFrame, which decodes the
 * two CRTC circuits from the host's registers and draws them into the back buffer, circuit 1
 * before circuit 0 so that 0 blends over it. A circuit is taken from cached render targets where
 * they fit, and otherwise from GS memory after the remaining targets are resolved into it.
 * Messages, snapshot and video capture follow, then the swap, and after it the GL state and caches
 * are put back for the next draws. Frame skipping returns before any of this.
 */
#include "FrameOutput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AlphaBlend.h"
#include "DrawFlush.h"
#include "GsHostLocal.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "MemoryTextures.h"
#include "OnScreenFont.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "RenderTargetChoice.h"
#include "AviCapture.h"
#include "SnapshotCapture.h"
#include "TargetCache.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"
#include "Wgl/GsOutputSurface.h"
#include "gif/GsRegisterTables.h"
#include "targets/RenderTargets.h"
#include "targets/TargetCaches.h"
#include "targets/TargetResolve.h"

// Measured by VerticalBlank at each title update; AutoResetTargets also uses it to turn seconds
// into frames.
float FramesPerSecond = 60.0f;
bool FrameRateDisplay = false;
// Below 1 frames are being skipped, 1 to 7 counts back to normal drawing, and from 8 on each frame
// is drawn.
s32 FrameRenderCounter = 10;
bool FrameSkippingUsed = false;
// Called just before the swap, once snapshot and capture have read the back buffer; null for none.
void (*BeforePresentHook)() = nullptr;

namespace
{
// ResolveCount of the last 30 frames, and the frames since the last automatic reset.
u32 AutoResetHistory[30];
u32 AutoResetIndex = 0;
u32 FramesSinceReset = 0;
// Textures that must outlive the frame being built; they are deleted after the swap.
std::vector<GLuint> FrameTextures;
// The count of texels the interlace texture was made for.
u32 InterlaceTextureCount = 0;
// Title updates: vsyncs per update, the countdown to the next, the time of the last, and whether a vsync ran.
u32 TitleFrames = 16;
// Starting at 1 makes the first vsync update the title.
u32 TitleCountdown = 1;
u32 LastTitleTime = 0;
bool VsyncSeen = false;
// The circuits whose stencil bit this frame's target drawing prepared (stencil cleared once a frame).
bool CrtcStencilPrepared = false;

// Without host registers the result is 0. PMODE then reads as both circuits off, and nothing is
// drawn for them.
u64 HostReg64(u32 offset)
{
	u64 v = 0;
	if (HostRegs)
		std::memcpy(&v, HostRegs + offset, 8);
	return v;
}

u32 Field(u64 v, u32 first, u32 bits)
{
	// Field(v, 8, 8) of 0x8000 is 0x80. bits must stay below 64, where the shift would be
	// undefined.
	return static_cast<u32>((v >> first) & ((1ull << bits) - 1));
}

// The interlace texture: texel i is 0 for even i and all ones for odd i, made again for another count.
GLuint InterlaceTexture(u32 count)
{
	// ResetFrameOutput zeroes the remembered count, which forces a new texture at the next use.
	if (Device.interlaceTexture && InterlaceTextureCount == count)
		return Device.interlaceTexture;
	if (Device.interlaceTexture)
		gl.DeleteTextures(1, &Device.interlaceTexture);
	std::vector<u32> texels(count);
	for (u32 i = 0; i < count; ++i)
		texels[i] = (i & 1) ? 0xFFFFFFFFu : 0;
	gl.GenTextures(1, &Device.interlaceTexture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, Device.interlaceTexture);
	// Filtering would blend the 0 and 1 texels of neighbouring rows and lose the field they stand
	// for.
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, static_cast<GLsizei>(count), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
				  texels.data());
	InterlaceTextureCount = count;
	return Device.interlaceTexture;
}

bool Wireframe()
{
	return (config.VTOptions & VTOption_Wireframe) != 0;
}

// The frame-skipping step of the frame output; true when this frame is skipped.
bool SkipThisFrame()
{
	// Counting down from 0, two more frames are drawn (0, then -1) and the third, at -2, is the
	// first one skipped.
	s32& c = FrameRenderCounter;
	if (c < 1)
	{
		const bool skip = c < -1;
		--c;
		return skip;
	}
	if (c < 8)
	{
		// Coming back from 1, the counter gives 2 and 3, both still skipped; from 4 on frames are
		// drawn, and at 8 it stops counting.
		++c;
		return c <= 3;
	}
	return false;
}

// Finishes pending GS work, then sets the plain GL state the CRTC quads need: window framebuffer,
// quad arrays, no tests. AfterPresent undoes the parts that later draws rely on.
void RenderStartHelper(bool interlaced)
{
	if (config.mrtDepth && !VertexPrograms[8])
	{
		config.mrtDepth = 0;
		DepthWriteActive = false;
	}
	// Gathered primitives have to reach their targets before those are shown.
	FlushBoth();
	if (!TransferredRanges.Empty())
		ProcessTransferredRanges(nullptr);
	contexts[0].fba = contexts[1].fba = 0;
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	gl.Viewport(0, 0, OutputWindow.backBufferWidth, OutputWindow.backBufferHeight);
	if (!interlaced)
		gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	BindVertexProgram(ProgramBitBltVS);
	gl.BindBuffer(GL_ARRAY_BUFFER, Device.quadVertexBuffer);
	// The offsets follow the vertex layout: four shorts of position fill bytes 0 to 7, two
	// four-byte colours start at 8 and 12, and the texture coordinates at 16.
	gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(8));
	gl.SecondaryColorPointerEXT(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(12));
	gl.TexCoordPointer(3, GL_FLOAT, sizeof(GpuVertex), reinterpret_cast<const void*>(16));
	gl.VertexPointer(4, GL_SHORT, sizeof(GpuVertex), reinterpret_cast<const void*>(0));
	gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	gl.Disable(GL_SCISSOR_TEST);
	gl.Disable(GL_BLEND);
	gl.Disable(GL_ALPHA_TEST);
	gl.Disable(GL_DEPTH_TEST);
	gl.DepthMask(GL_FALSE);
	gl.Disable(GL_STENCIL_TEST);
	gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Mixes circuit 0 over what circuit 1 left in the back buffer, so it must be called between the
// two.
void SetupCrtcBlending()
{
	const u64 pmode = HostReg64(GsPriv_PMODE);
	gl.Enable(GL_BLEND);
	BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
	GLenum src, dst;
	// PMODE bit 5 takes one constant factor, ALP, for the whole picture: ALP 0x80 gives 128/255,
	// about 0.5. Otherwise the circuit's own alpha weighs each pixel.
	if (pmode & 0x20)
	{
		const float alp = static_cast<float>(Field(pmode, 8, 8)) / 255;
		gl.BlendColor(alp, alp, alp, 0.5f);
		src = GL_CONSTANT_COLOR;
		dst = GL_ONE_MINUS_CONSTANT_COLOR;
	}
	else
	{
		src = GL_SRC_ALPHA;
		dst = GL_ONE_MINUS_SRC_ALPHA;
	}
	// Bit 6 keeps the alpha already in the buffer instead of the one drawn.
	const GLenum srcAlpha = (pmode & 0x40) ? GL_ZERO : GL_ONE, dstAlpha = (pmode & 0x40) ? GL_ONE : GL_ZERO;
	BlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
	BlendState.srcColor = src;
	BlendState.dstColor = dst;
	BlendState.srcAlpha = srcAlpha;
	BlendState.dstAlpha = dstAlpha;
}

// Lets a circuit touch a pixel once. Bit n starts at 0, differs from reference 3 and passes; the
// replace then sets it, so a later quad fails there. For n = 1 the mask is 2 and the written value
// 2. This way the memory picture fills just the rows the targets left open.
void SetupCrtcStencil(u32 n)
{
	// A stencil clear obeys the write mask, so the mask must be full first.
	gl.StencilMask(0xFF);
	gl.ClearStencil(0);
	gl.Clear(GL_STENCIL_BUFFER_BIT);
	gl.Enable(GL_STENCIL_TEST);
	StencilFuncState = {GL_NOTEQUAL, 3, 1u << n};
	gl.StencilFunc(GL_NOTEQUAL, 3, 1u << n);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	gl.StencilMask(1u << n);
	CrtcStencilPrepared = true;
}

// "g_fOneColor" of the CRTC programs: alpha from the picture for PSMCT24 is off (x 1, y 0 shows alpha 1), and the
// interlace factor picks the field.
void CrtcOneColor(float one[4], const CrtcCircuit& c, bool interlaced, bool field)
{
	if (c.psm == 1)
	{
		one[0] = 1.0f;
		one[1] = 0.0f;
	}
	else
	{
		one[0] = 0.0f;
		one[1] = 1.0f;
	}
	if (interlaced)
	{
		// For texel values 0 and 1, z * texel + w is -0.4999 and 0.5001 when the field matches,
		// and 0.5001 and -0.4999 when it does not: opposite signs, so the two fields pick opposite
		// rows.
		const bool same = static_cast<u32>(field) == (config.interlace & 1u);
		one[2] = same ? 1.0f : -1.0f;
		one[3] = same ? -0.4999f : 0.5001f;
	}
	else
	{
		// With z at 0 the interlace texel has no influence.
		one[2] = 0.0f;
		one[3] = 1.0f;
	}
}

bool FieldMatches(bool interlaced, bool field)
{
	// Setting 2 equals neither field value, and FrameInterlaced already rules it out.
	return interlaced && static_cast<u32>(field) == config.interlace;
}

void DrawCrtcQuad(ProgramRecord& program)
{
	// The parameters and textures must be set before this call; the four vertices come from the
	// quad buffer that RenderStartHelper bound.
	BindVertexProgram(ProgramBitBltVS);
	BindPixelProgram(program.program);
	EnableProfiles();
	gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Handles display format 0x12 without looking at targets or memory: no texture is set for it.
void RenderCrtc24(const CrtcCircuit& c, bool interlaced, bool field)
{
	ProgramRecord& program = ProgramCRTC24[interlaced ? 1 : 0];
	SetShaderCaller("RenderCRTC24helper");
	float one[4];
	CrtcOneColor(one, c, interlaced, field);
	SetParameter4(program.fOneColor, "g_fOneColor", one);
	DrawCrtcQuad(program);
}

// Draws the circuit from GS memory. The targets passed in are those that overlap the picture and
// were not used up, and they are resolved first so that memory holds their newest pixels.
void RenderCheckForMemory(const CrtcCircuit& c, std::vector<CRenderTarget*>& targets, bool interlaced, bool field)
{
	for (CRenderTarget* t : targets)
		t->Resolve();
	ProgramRecord& program = ProgramCRTC[interlaced ? 1 : 0];
	SetShaderCaller("RenderCheckForMemory");
	const TextureRequest request = {static_cast<s32>(c.fbp), c.fbw, c.width, c.height, c.psm, 0, 0};
	SetTexVariablesInt(0, crtcBilinear ? 2 : 0, request, false, &program);
	const s32 iw = config.width > 0 ? config.width : 640, ih = config.height > 0 ? config.height : 480;
	float tex[4];
	// The bilinear program gets its coordinates in texels, the other one in fractions of the
	// picture: half a texel is 0.5 in the first and 0.5 / 640 in the second for a width of 640.
	if (crtcBilinear)
	{
		tex[0] = c.width;
		tex[1] = c.height;
		tex[2] = -0.5f;
		tex[3] = -0.5f;
	}
	else
	{
		tex[0] = 1.0f;
		tex[1] = 1.0f;
		tex[2] = -0.5f / c.width;
		tex[3] = -0.5f / c.height;
	}
	if (FieldMatches(interlaced, field))
	{
		tex[1] -= 1.0f / ih;
		tex[3] += 1.0f / ih;
	}
	SetParameter4(BitBltTexParam, "g_fBitBltTex", tex);
	float pos[4] = {1, 1, 0, 0};
	AspectCorrect(pos, OutputWindow.backBufferWidth, OutputWindow.backBufferHeight, iw, ih);
	if (FieldMatches(interlaced, field))
		pos[3] += 1.0f;
	SetParameter4(BitBltPosParam, "g_fBitBltPos", pos);
	const float h = c.height;
	SetParameter4(BitBltTransParam, "g_fBitBltTrans", h, -h, h, h);
	// The bilinear program's sample falls on its texel's corner, so that at 1:1 the weights of the neighbours are 0
	// (half a row down would mix every row with the one above it).
	if (program.fInvTexDims)
		SetParameter4(program.fInvTexDims, "g_fInvTexDims", 1.0f / c.width, 1.0f / c.height, 0, 0);
	float one[4];
	CrtcOneColor(one, c, interlaced, field);
	SetParameter4(program.fOneColor, "g_fOneColor", one);
	SetTextureParameter(program.sMemory, "CRTC memory", SamplerTexture[0]);
	// OutputFrame halved the height for an interlaced display, so twice that height counts the
	// rows of both fields.
	if (interlaced)
		SetTextureParameter(program.sInterlace, "Interlace", InterlaceTexture(2u * c.height));
	DrawCrtcQuad(program);
}

// Draws the circuit from cached targets and returns early if one supplies the whole height.
// Targets left in the list at the end are resolved by RenderCheckForMemory, so erasing one means
// its content is not needed there.
void RenderCheckForTargets(const CrtcCircuit& c, u32 n, bool field, bool interlaced)
{
	const s32 b = c.psm == 0x0A ? 3 : (c.psm & 2) ? 2 : 4;
	const s32 perBlock = 256 / b;
	const GsMemoryRange range =
		GetRectMemAddress(c.psm, static_cast<s32>(c.fbp), 0, 0, c.width, c.height, static_cast<s32>(c.fbw));
	std::vector<CRenderTarget*> targets;
	RenderTargetCache.GetTargetsInRange(range.start, range.end, targets);
	const s32 iw = config.width > 0 ? config.width : 640, ih = config.height > 0 ? config.height : 480;
	const u32 sx = AaShiftX, sy = AaShiftY;
	ProgramRecord& program = ProgramCRTCTarg[interlaced ? 1 : 0];
	SetShaderCaller("RenderCheckForTargets");

	for (size_t i = 0; i < targets.size();)
	{
		CRenderTarget* t = targets[i];
		// Another buffer width would shear the rows, and a target awaiting an update does not hold
		// the current picture. Both stay listed for the memory path.
		if (t->fbw != static_cast<s32>(c.fbw) || (t->status & StatusNeedsUpdate))
		{
			++i;
			continue;
		}
		// Turns the distance in 256-byte blocks into pixels. At 4 bytes a block is 64 pixels: 320
		// blocks at width 640 are 20480 pixels, or 32 rows. A remainder would mean the picture
		// starts in the middle of a row.
		const s32 rows = perBlock * (static_cast<s32>(c.fbp) - t->fbp);
		if (rows % static_cast<s32>(c.fbw) != 0)
		{
			++i;
			continue;
		}
		s32 dy = rows / static_cast<s32>(c.fbw);
		if (t->fbp != static_cast<s32>(c.fbp))
		{
			bool exact = false;
			// A target that starts exactly at the circuit's base is the better source, so this one
			// is dropped for good. The index stays, since the erase moved the next entry into its
			// place.
			for (CRenderTarget* other : targets)
				exact |= other->fbp == static_cast<s32>(c.fbp);
			if (exact)
			{
				targets.erase(targets.begin() + static_cast<long>(i));
				continue;
			}
		}
		dy += static_cast<s32>(c.dby);
		s32 offset = 0;
		// The target begins below the top of the picture: dy = -32 leaves the first 32 rows to
		// another source and reads the target from its row 0.
		if (dy < 0)
		{
			offset = -dy;
			dy = 0;
		}
		const s32 height = c.height;
		// The rows still needed, cut to what the target has below dy. Under 64 rows the target is
		// not drawn here and stays listed.
		const s32 visible = std::min(height - offset, t->fbh - dy);
		if (visible > 63)
		{
			// The target ends before the picture does, so from here on the stencil keeps later
			// quads off the rows already drawn.
			if (t->fbh - dy < height - offset && !CrtcStencilPrepared)
				SetupCrtcStencil(n);
			else if (2 * (height - offset) < t->fbh - dy)
				dy += (height + offset) / 2 - (t->fbh - dy) / 4;

			// The shifts scale texel positions to the enlarged, antialiased target.
			float tex[4] = {static_cast<float>(c.width << sx), static_cast<float>(visible << sy),
							static_cast<float>(c.dbx << sx), static_cast<float>(dy << sy)};
			if (FieldMatches(interlaced, field))
			{
				tex[1] -= 1.0f / ih;
				tex[3] += 1.0f / ih;
			}
			SetParameter4(BitBltTexParam, "g_fBitBltTex", tex);
			// 224 visible rows of 448 give a share of 0.5 and a shift of 0.5, which moves a quad
			// from -1..1 to 0..1, the upper half.
			const float share = static_cast<float>(visible) / height;
			float pos[4] = {1, share, 0, 1 - share};
			if (offset > 0)
				pos[3] -= static_cast<float>(offset) / height;
			AspectCorrect(pos, OutputWindow.backBufferWidth, OutputWindow.backBufferHeight, iw, ih);
			if (FieldMatches(interlaced, field))
				pos[3] += 1.0f / visible;
			SetParameter4(BitBltPosParam, "g_fBitBltPos", pos);
			const float th = static_cast<float>(t->fbh);
			SetParameter4(BitBltTransParam, "g_fBitBltTrans", th, -th, th, th);
			if (program.fInvTexDims)
				SetParameter4(program.fInvTexDims, "g_fInvTexDims", 1.0f / c.fbw, 1.0f / th, 0, -0.5f / th);
			float one[4];
			CrtcOneColor(one, c, interlaced, field);
			SetParameter4(program.fOneColor, "g_fOneColor", one);
			SetTextureParameter(program.sSrcFinal, "CRTC target", t->texture);
			if (interlaced)
				SetTextureParameter(program.sInterlace, "Interlace", InterlaceTexture(2u * c.height));
			DrawCrtcQuad(program);
			// The picture is complete to within a row, so neither other targets nor memory are
			// needed.
			if (std::abs(visible - height) < 2)
				return;
			// This target was shown in full, so it need not be resolved for the memory path.
			if (std::abs(visible - t->fbh) <= 1)
			{
				targets.erase(targets.begin() + static_cast<long>(i));
				continue;
			}
		}
		++i;
	}
	RenderCheckForMemory(c, targets, interlaced, field);
}

void DrawOnScreenMessages(u32 now)
{
	const double bw = OutputWindow.backBufferWidth, bh = OutputWindow.backBufferHeight;
	// The text is drawn by the fixed-function pipeline, so the shader stages must be off.
	DisableProfiles();
	const auto text = [&](const char* s, u8 r, u8 g, u8 b, double x, double y)
	{
		gl.Color4ub(r, g, b, 255);
		// From pixels with y down to clip space with y up: x 25 in a 640 wide buffer is 50 / 640 -
		// 1, about -0.92.
		DrawString(s, 2 * x / bw - 1, 1 - 2 * y / bh, 0);
	};
	double y = 15;
	for (const OnScreenMessage& m : OnScreenMessages)
	{
		// A black copy one pixel to the lower right keeps the text readable on bright pictures.
		text(m.text.c_str(), 0, 0, 0, 26, y + 1);
		text(m.text.c_str(), 255, 255, 48, 25, y);
		y += 15;
	}
	// Dropping after drawing gives even a message that has just expired one more frame.
	DropExpiredOnScreenMessages(now);
	if (FrameRateDisplay)
	{
		char fps[32];
		std::snprintf(fps, sizeof(fps), "%.1f fps", FramesPerSecond);
		text(fps, 0, 0, 0, 11, 16);
		text(fps, 192, 255, 255, 10, 15);
	}
}

void AgeFrameCounters()
{
	// Each counter turns its feature off on reaching 0 and then rests there, so an unused feature
	// lasts a fixed number of frames.
	if (DepthWriteFrames > 0 && --DepthWriteFrames == 0)
		DepthWriteActive = false;
	if (StencilFrames > 0 && --StencilFrames == 0)
		StencilActive = false;
	Psmt4TargetResolves = 0;
	if (DepthUsedFrames > 0)
		--DepthUsedFrames;
}

void FinishFrame()
{
	DrawOnScreenMessages(MillisecondClock());
	// glGetError hands out one flag per call; draining them keeps old errors from being blamed on
	// later calls.
	while (gl.GetError() != GL_NO_ERROR)
	{
	}
	// Screenshots and capture read the back buffer before the swap: after it the buffer is undefined.
	SaveRequestedSnapshot();
	CaptureAviFrame();
	if (BeforePresentHook)
		BeforePresentHook();
	if (GsOutputSurface* surface = OutputSurface())
		surface->SwapBuffers();
	if (Wireframe())
		WireframeFillDraws = 1;
	AgeFrameCounters();
	// A new size waits until the present, so one frame is not drawn at two sizes.
	ApplyPendingDeviceSize();
	MaxTargetHeight = 608;
}

void AfterPresent()
{
	const bool device = DeviceExists();
	// The frame output drew into the window's framebuffer 0; GS draws go to the device's own.
	if (device)
		gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, Device.renderFramebuffer);
	// This and the register handling below run without a device too; the GL calls are guarded.
	MemoryTextures.Age();
	DeleteFrameTextures();
	if (HostRegs)
	{
		u32 extwrite;
		std::memcpy(&extwrite, HostRegs + GsPriv_EXTWRITE, 4);
		if (extwrite & 1)
			std::memset(HostRegs + GsPriv_EXTWRITE, 0, 4);
	}
	if (device)
	{
		if (Wireframe())
			gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		gl.Enable(GL_SCISSOR_TEST);
	}
	// The frame output changed GL bindings behind the contexts' backs, so their cached texture and
	// target state is marked stale. A negative CurrentContext means none is current.
	if (CurrentContext >= 0)
	{
		contexts[CurrentContext & 1].texFilterValid = 0;
		contexts[CurrentContext & 1].targetsBound = 0;
		contexts[0].texFilterValid = 0;
	}
}
} // namespace

void SetFrameSkipping(s32 skip)
{
	// Repeating a call with the same value does not restart the counter, as the conditions below
	// test which side of 1 it is on.
	if (skip)
		FrameSkippingUsed = true;
	// Skipping starts: the handlers go off and the counter below 1 skips from the third frame. Skipping stops: the
	// handlers come back, and the counter from 1 counts through the frames before drawing again.
	if (skip && FrameRenderCounter > 1)
	{
		SetFrameSkip(skip);
		FrameRenderCounter = 0;
	}
	else if (!skip && FrameRenderCounter <= 0)
	{
		SetFrameSkip(0);
		FrameRenderCounter = 1;
	}
}

void DecodeCrtc(CrtcCircuit circuits[2])
{
	const u64 pmode = HostReg64(GsPriv_PMODE);
	for (u32 n = 0; n < 2; ++n)
	{
		const u64 dispfb = HostReg64(n ? GsPriv_DISPFB2 : GsPriv_DISPFB1);
		const u64 display = HostReg64(n ? GsPriv_DISPLAY2 : GsPriv_DISPLAY1);
		CrtcCircuit& c = circuits[n];
		// DISPFB counts the base in units of 32 blocks and the width in units of 64 pixels; the
		// circuit holds blocks and pixels.
		c.fbp = Field(dispfb, 0, 9) * 32;
		c.fbw = Field(dispfb, 9, 6) * 64;
		c.psm = static_cast<u8>(Field(dispfb, 15, 5));
		c.dbx = Field(dispfb, 32, 11);
		c.dby = Field(dispfb, 43, 11);
		if (!(pmode & (1u << n)))
		{
			// Height 0 is what makes OutputFrame pass over a disabled circuit.
			c.width = c.height = 0;
			continue;
		}
		// The registers hold size minus one in video clocks and the magnification minus one: DW
		// 2559 with MAGH 3 gives 2560 / 4 = 640.
		c.width = static_cast<u16>((Field(display, 32, 12) + 1) / (Field(display, 23, 4) + 1));
		c.height = static_cast<u16>((Field(display, 44, 11) + 1) / (Field(display, 27, 2) + 1));
	}
}

bool FrameInterlaced()
{
	const u64 smode2 = HostReg64(GsPriv_SMODE2);
	// Both the interlace and the frame-mode bit must be set, and the user's setting 2 turns field
	// handling off.
	return (smode2 & 3) == 3 && config.interlace != 2;
}

// Shrinks the quad's scale and offset along one axis so the picture keeps its proportions, then
// scales them for the vertex format. Sizes must not be zero.
void AspectCorrect(float pos[4], s32 bw, s32 bh, s32 iw, s32 ih)
{
	const double fbw = bw, fbh = bh, fiw = iw, fih = ih;
	if (fbh * fiw > fbw * fih)
	{
		// The window is too tall. For 1280x1024 and a 640x480 picture k is 2 / 2.133 = 0.9375; f
		// is 480.05, so 0.95 of a pixel is added and the scale ends near 0.9394.
		const double k = (fbw / fiw) / (fbh / fih);
		for (const int i : {1, 3})
		{
			double v = pos[i] * k;
			const double f = fbh * v * 0.5 + 0.05;
			v += (1 - (f - std::floor(f))) * 2 / fbh;
			pos[i] = static_cast<float>(v);
		}
	}
	else
	{
		// The window is too wide, or fits exactly (k = 1). The fraction of a pixel is cut off:
		// 1920x1080 with 640x480 gives k = 0.75 and f = 1440, with nothing to cut.
		double k = (fbh / fih) / (fbw / fiw);
		const double f = fbw * k;
		k -= (f - std::floor(f)) / fbw;
		pos[0] = static_cast<float>(pos[0] * k);
		pos[2] = static_cast<float>(pos[2] * k);
	}
	// The quad's corners are shorts, so the scale carries the division that brings 32767 to 1.
	// Offsets added after this call are therefore in clip units.
	for (int i = 0; i < 4; ++i)
		pos[i] /= 32767;
}

void DeleteAfterFrame(GLuint texture)
{
	FrameTextures.push_back(texture);
}

void DeleteFrameTextures()
{
	if (DeviceExists() && !FrameTextures.empty())
		gl.DeleteTextures(static_cast<GLsizei>(FrameTextures.size()), FrameTextures.data());
	// Without a device the names are just forgotten, as no context is there to delete them in.
	FrameTextures.clear();
}

void ClearAutoResetHistory()
{
	std::memset(AutoResetHistory, 0, sizeof(AutoResetHistory));
	AutoResetIndex = 0;
}

void AutoResetTargets()
{
	const s32 r = ResolveCount;
	if (GameOptions() & GameOption_AutoReset)
	{
		AutoResetHistory[AutoResetIndex] = static_cast<u32>(r);
		AutoResetIndex = (AutoResetIndex + 1) % 30;
		u32 sum = 0;
		for (const u32 v : AutoResetHistory)
			sum += v;
		// The integer average must be at least 4, so 30 frames need 120 resolves between them. At
		// 60 fps, more than 480 frames must also have passed since the last reset.
		if (sum / 30 > 3 && static_cast<u32>(FramesPerSecond * 8) < FramesSinceReset)
		{
			LogError("Video memory reset.");
			FramesSinceReset = 0;
			ClearAutoResetHistory();
			// The keys are gathered first and looked up one by one, so a target that has gone in
			// the meantime is skipped.
			for (const u32 key : RenderTargetCache.KeysOver(0, 0x7FFFFFFF))
				if (CRenderTarget* t = RenderTargetCache.Find(key))
					t->Resolve();
			return;
		}
		++FramesSinceReset;
	}
	// The count decays over quiet frames instead of dropping at once: 20 becomes 2, then 1, then
	// 0.
	if (r > 8)
		ResolveCount = 2;
	else if (r > 0)
		ResolveCount = r - 1;
}

void OutputFrame(bool interlacedField)
{
	if (SkipThisFrame())
		return;
	if (!DeviceExists())
	{
		// Nothing to show: the frame's duties still run.
		DropExpiredOnScreenMessages(MillisecondClock());
		AgeFrameCounters();
		MaxTargetHeight = 608;
		AfterPresent();
		AutoResetTargets();
		return;
	}
	const bool interlaced = FrameInterlaced();
	CrtcStencilPrepared = false;
	RenderStartHelper(interlaced);

	CrtcCircuit circuits[2];
	DecodeCrtc(circuits);
	// Halves circuits taller than they are wide: 640x896 gives 1280 / 896 = 1 and becomes 448
	// high, while 640x448 gives 2 and is kept.
	if (interlaced && !(GameOptions() & GameOption_Interlace2x))
		for (CrtcCircuit& c : circuits)
			if (c.height && c.width * 2 / c.height <= 1)
				c.height /= 2;
	const u64 pmode = HostReg64(GsPriv_PMODE);
	const u64 smode2 = HostReg64(GsPriv_SMODE2);
	// PMODE bit 7 leaves circuit 1 out and starts with circuit 0.
	for (s32 n = (pmode & 0x80) ? 0 : 1; n >= 0; --n)
	{
		CrtcCircuit c = circuits[n];
		if (c.height <= 1)
			continue;
		// Depends on the register alone, so the height is halved even if the user has turned
		// interlacing off.
		if ((smode2 & 3) == 3)
		{
			c.height /= 2;
			if (config.interlace == 2 && c.height >= 512)
				c.height /= 2;
		}
		if (n == 0)
			SetupCrtcBlending();
		// Circuit 1 may have left its stencil set up; moving to this circuit's own bit keeps the
		// pixels drawn there open for blending.
		if (CrtcStencilPrepared)
		{
			gl.StencilMask(1u << n);
			StencilFuncState.mask = 1u << n;
			gl.StencilFunc(StencilFuncState.function, StencilFuncState.reference, StencilFuncState.mask);
		}
		if (c.psm == 0x12)
		{
			RenderCrtc24(c, interlaced, interlacedField);
			continue;
		}
		RenderCheckForTargets(c, static_cast<u32>(n), interlacedField, interlaced);
	}
	gl.Disable(GL_BLEND);
	gl.Disable(GL_STENCIL_TEST);
	FinishFrame();
	AfterPresent();
	AutoResetTargets();
}

std::string WindowTitleText(float fps)
{
	static const char* const interlaceText[3] = {"interlace 0 |", "interlace 1 |", ""};
	static const char* const bilinearText[3] = {"", "bilinear |", "forced bilinear |"};
	static const char* const aaText[5] = {"", "AA 2x |", "AA 4x |", "AA 8x |", "AA 16x |"};
	// Once the file has been found it is not looked for again; until then each title checks, and a
	// star after the slot shows it is missing.
	if (!SaveStatePath.empty() && !SaveStateFileExists)
		SaveStateFileExists = FileExists(SaveStatePath);
	const bool missing = !SaveStatePath.empty() && !SaveStateFileExists;
	char title[512];
	// Settings outside the tables fall back to an empty text. The last number is the low 20 bits
	// of drawStatistics averaged per vsync.
	std::snprintf(title, sizeof(title), "VT Open GL 0.%d.%d | %.1f fps | %s%s%s savestate %d%s | shaders %s | (%.1f)",
				  3, 0, fps, interlaceText[config.interlace < 3 ? config.interlace : 2],
				  bilinearText[config.bilinear < 3 ? config.bilinear : 0],
				  aaText[config.antiAlias < 5 ? config.antiAlias : 0], SaveStateSlot, missing ? "*" : "",
				  ShaderLevelName(ShaderFlags), static_cast<double>(drawStatistics & 0xFFFFF) / TitleFrames);
	return title;
}

void VerticalBlank(s32 field)
{
	// The first vsync has no earlier time to measure from, so it sets its own start.
	if (!VsyncSeen)
	{
		LastTitleTime = MillisecondClock();
		VsyncSeen = true;
	}
	OutputFrame(field == 0);
	PumpWindowMessages();
	if (--TitleCountdown > 0)
		return;
	const u32 now = MillisecondClock();
	// Unsigned subtraction stays right when the millisecond clock wraps; 0 is raised to 1 for the
	// division below.
	u32 elapsed = now - LastTitleTime;
	if (elapsed == 0)
		elapsed = 1;
	// 16 vsyncs in 320 ms make 50 fps.
	FramesPerSecond = static_cast<float>(TitleFrames * 1000.0 / elapsed);
	LastTitleTime = now;
	if (!(config.VTOptions & VTOption_Fullscreen))
		if (GsOutputSurface* surface = OutputSurface())
			surface->SetTitle(WindowTitleText(FramesPerSecond));
	// Slow games get fewer vsyncs per update, so the title does not lag for seconds. This must
	// follow the title text, which divides by the count that has just elapsed.
	TitleFrames = FramesPerSecond < 16 ? 4 : FramesPerSecond < 32 ? 8 : 16;
	TitleCountdown = TitleFrames;
	drawStatistics = 0;
	SkipDrawCounter = 0;
}

void ResetFrameOutput()
{
	// Puts the title timing, the interlace texture's count and the reset history back to their
	// starting values, so nothing measured before carries over.
	TitleFrames = 16;
	TitleCountdown = 1;
	VsyncSeen = false;
	FramesSinceReset = 0;
	InterlaceTextureCount = 0;
	ClearAutoResetHistory();
}
