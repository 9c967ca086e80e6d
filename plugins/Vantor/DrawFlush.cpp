/*
 * Turns the vertices gathered for one GS context into GL draws. Flush first runs the pre-checks,
 * which may drop the draw, change its targets or apply a waiting texture. It then uploads the
 * vertices, sets masks, programs, depth, alpha test and blending, and runs the main draw among the
 * alpha and stencil passes. The steps share the DrawContext and GL's state, so their order
 * matters. A flush leaves the vertex count at zero, unless it returns because that context is
 * already being drawn.
 */
#include "DrawFlush.h"

#include "AlphaBlend.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "RenderTargetChoice.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"
#include "targets/RenderTargets.h"
#include "targets/TargetCaches.h"

u32 drawStatistics = 0;
u32 AaShiftX = 0, AaShiftY = 0;
SkipDrawCallback CurrentSkipDrawCallback = nullptr;
// Draws still to drop. CheckSkipDraw seeds it when it is 0 and counts it down; a value below 0
// lets draws through without seeding.
s32 SkipDrawCounter = 0;
u32 ColorWriteMask = 15;
StencilFunctionState StencilFuncState = {GL_ALWAYS, 0, 0};
s32 WireframeFillDraws = 0;

namespace
{
// A context being drawn: a flush of it asked for from inside (a write-back of its own target) leaves its vertices
// to the drawing flush.
bool Drawing[2] = {false, false};
bool nullTargetWarned = false;
u32 lastNullTargetWarning = 0;

bool Textured(const DrawContext& ctx)
{
	return (ctx.drawPrimAttrs & GsPrim_TME) != 0;
}

bool Wireframe()
{
	return (config.VTOptions & VTOption_Wireframe) != 0;
}

struct DrawingGuard
{
	explicit DrawingGuard(u32 index) : index(index) { Drawing[index] = true; }
	~DrawingGuard() { Drawing[index] = false; }
	u32 index;
};
} // namespace

// Strips and fans map to plain lists and sprites to triangles, so the vertices must already be
// expanded when gathered. Type 7 has no mode.
GLenum DrawingModeOf(u32 primType)
{
	static const GLenum modes[8] = {GL_POINTS,    GL_LINES,     GL_LINES,     GL_TRIANGLES,
									GL_TRIANGLES, GL_TRIANGLES, GL_TRIANGLES, GL_INVALID_ENUM};
	return modes[primType & 7];
}

void UploadVertices(const DrawContext& ctx)
{
	const GLuint buffer = Device.streamVertexBuffers[Device.nextStreamVertexBuffer];
	Device.nextStreamVertexBuffer = (Device.nextStreamVertexBuffer + 1) % StreamVertexBufferCount;
	gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
	gl.BufferData(GL_ARRAY_BUFFER,
				  static_cast<GLsizeiptr>(ctx.vertexCount) * static_cast<GLsizeiptr>(sizeof(GpuVertex)),
				  ctx.vertexBuffer, GL_STREAM_DRAW);
	// Each pointer call captures the buffer bound now, so the bind must come first; the offsets
	// must match GpuVertex.
	gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(8));
	gl.SecondaryColorPointerEXT(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(12));
	gl.TexCoordPointer(3, GL_FLOAT, sizeof(GpuVertex), reinterpret_cast<const void*>(16));
	gl.VertexPointer(4, GL_SHORT, sizeof(GpuVertex), reinterpret_cast<const void*>(0));
}

// Whether a texture reads the frame's memory: same base, and formats not ruled out. Formats with
// any 0x30 bit are folded by XOR with 0x30, then four sums exclude a pair: 0x01 with 0x1B gives 1
// + 43 = 44, so no match even at equal bases.
bool TextureIsFrame(u32 a, u32 b, u32 fbp, u32 tbp0)
{
	const auto folded = [](u32 psm) { return (psm & 0x30) ? psm ^ 0x30 : psm; };
	const u32 sum = folded(a) + folded(b);
	if (sum == 21 || sum == 29 || sum == 44 || sum == 48)
		return false;
	return fbp == tbp0;
}

// True means the draw is dropped and its vertices discarded. With config.skipDraw at 3 and no
// callback, the first textured draw that matches sets the counter to 3 and is dropped, leaving 2;
// the next two are dropped unexamined, and the one after is tested afresh.
bool CheckSkipDraw(u32 t, DrawContext& ctx)
{
	const auto drop = [&ctx]
	{
		ctx.vertexCount = 0;
		return true;
	};
	if (ctx.vertexCount == 0)
		return drop();
	const u32 ztst = (t >> 17) & 3;
	// A depth test that is on with ZTST 0 never passes, so nothing could be drawn.
	if ((t & 0x10000) && ztst == 0)
		return drop();
	SkipDrawRecord record = {static_cast<u32>(ctx.targetFrame.fbp),
							 ctx.targetFrame.psm,
							 ~ctx.targetFrame.fbm,
							 ctx.tex0.tbp0,
							 ctx.tex0.psm,
							 ztst,
							 static_cast<u8>(Textured(ctx) ? 1 : 0)};
	if (CurrentSkipDrawCallback && (GameOptions() & GameOption_AutomaticSkipDraw))
		CurrentSkipDrawCallback(&record, &SkipDrawCounter);
	if (SkipDrawCounter == 0)
	{
		const s32 s = config.skipDraw;
		if (s == 0 || !record.tme ||
			((record.tpsm & 0x30) != 0x30 && !TextureIsFrame(record.fpsm, record.tpsm, record.fbp, record.tbp0)))
			return false;
		SkipDrawCounter = s;
	}
	if (SkipDrawCounter <= 0)
		return false;
	--SkipDrawCounter;
	return drop();
}

bool CheckRenderTargets(DrawContext& ctx, u32 index)
{
	if (ctx.renderTarget && ctx.depthTarget)
		return false;
	const u32 now = MillisecondClock();
	// The unsigned difference stays right when the clock wraps round; nullTargetWarned lets the
	// first warning through whatever the clock reads.
	if (!nullTargetWarned || now - lastNullTargetWarning >= 5000)
	{
		LogError("Current render target NULL (ctx: %d)", index);
		lastNullTargetWarning = now;
		nullTargetWarned = true;
	}
	ctx.vertexCount = 0;
	return true;
}

bool FlushPreCheck(u32 t, DrawContext& ctx, u32 index)
{
	if (CheckSkipDraw(t, ctx))
		return true;
	if (!TransferredRanges.Empty())
	{
		// A flush of this context asked for by the marking draws nothing: its vertices wait for this one.
		const s32 kept = ctx.vertexCount;
		ctx.vertexCount = 0;
		ProcessTransferredRanges(Textured(ctx) ? &ctx.tex0 : nullptr);
		ctx.vertexCount += kept;
	}
	if (ctx.frameChanged || ctx.zbufChanged)
		CheckFrame(ctx, Textured(ctx) ? ctx.tex0.tbp0 : 0);
	if (ctx.tex0Pending)
	{
		// The new texture flushes the vertices gathered with the old one first.
		ApplyPendingTex0(ctx);
		if (ctx.vertexCount == 0)
			return true;
	}
	return CheckRenderTargets(ctx, index);
}

// A channel is switched off by FBM only when all eight of its bits are set; glColorMask cannot
// mask single bits, so a partial mask such as 0x7F leaves the channel on. Targets whose format has
// low three bits equal to 1 start without alpha.
void SetColorMask(const DrawContext& ctx)
{
	u32 m = ctx.renderTarget && (ctx.renderTarget->psm & 7) == 1 ? 7 : 15;
	const u32 fbm = ctx.targetFrame.fbm;
	if ((fbm & 0xFF) == 0xFF)
		m &= ~1u;
	if (((fbm >> 8) & 0xFF) == 0xFF)
		m &= ~2u;
	if (((fbm >> 16) & 0xFF) == 0xFF)
		m &= ~4u;
	const u32 atst = (ctx.test >> 1) & 7, aref = (ctx.test >> 4) & 0xFF;
	if ((fbm >> 24) == 0xFF || ((ctx.drawPrimAttrs & GsPrim_ABE) && atst == 2 && aref == 128))
		m &= ~8u;
	ColorWriteMask = m;
	gl.ColorMask((m & 1) ? GL_TRUE : GL_FALSE, (m & 2) ? GL_TRUE : GL_FALSE, (m & 4) ? GL_TRUE : GL_FALSE,
				 (m & 8) ? GL_TRUE : GL_FALSE);
}

ProgramRecord* FlushRendererStage(DrawContext& ctx, u32 exactColor, u32& filterFlags, CRenderTarget* texTarget,
								  u32 index)
{
	ProgramRecord* program = nullptr;
	const bool textured = Textured(ctx);
	const u32 fog = (ctx.drawPrimAttrs & GsPrim_FGE) ? 1 : 0;
	const u32 depth = DepthWriteActive ? 1 : 0;
	if (textured)
	{
		program = texTarget ? SetTextureProgramFromTarget(ctx, texTarget, filterFlags, exactColor, index)
							: SetTextureProgramFromMemory(ctx, exactColor, index);
		if (!program)
			LogError("Shader is not found.");
		else
			SetTextureUnits(program, ctx, texTarget, index);
	}
	else
		program = &UntexturedPrograms[fog + 2 * depth];
	SetShaderCaller("FlushRendererStage");
	// The index is context + 2 x textured + 4 x fog + 8 x depth: a textured, fogged draw of
	// context 1 with depth output takes 1 + 2 + 4 + 8 = 15.
	BindVertexProgram(VertexPrograms[((textured ? 1 : 0) + 2 * fog) * 2 + (index & 1) + 8 * depth]);
	ctx.texStateValid = 0;
	ctx.texFilterValid = 0;
	if (!program || !program->program)
		return nullptr;
	BindPixelProgram(program->program);
	EnableProfiles();
	return program;
}

bool StencilDateAllowed(const DrawContext& ctx)
{
	if (!SeparateStencilAllowed)
		return false;
	if (ctx.renderTarget && (ctx.renderTarget->psm & 7) == 1)
		return false;
	if (ctx.targetFrame.fbm & 0x80000000)
		return false;
	return !(GameOptions() & GameOption_NoStencil);
}

void SetDepthState(const DrawContext& ctx, u32 t)
{
	const bool zte = (t & 0x10000) != 0;
	gl.DepthMask(zte && ctx.zbuf.zmsk == 0 ? GL_TRUE : GL_FALSE);
	if (!zte)
		gl.Disable(GL_DEPTH_TEST);
	else
	{
		const u32 ztst = (t >> 17) & 3;
		if (ztst == 2 || ztst == 3)
			DepthUsedFrames = 2;
		static const GLenum functions[4] = {GL_NEVER, GL_ALWAYS, GL_GEQUAL, GL_GREATER};
		gl.DepthFunc(functions[ztst]);
		gl.Enable(GL_DEPTH_TEST);
	}
	// The depth target's texture is also the second colour output; with ZMSK set, 0 is attached
	// instead so the program cannot change it.
	if (DepthWriteActive)
		AttachColour(1, ctx.zbuf.zmsk == 0 && ctx.depthTarget ? ctx.depthTarget->texture : 0);
}

// Returns whether the primitive itself asked for blending, since PABE sets the ABE bit below;
// Flush uses the result to put the bit back.
bool SetBlending(DrawContext& ctx)
{
	const bool before = (ctx.drawPrimAttrs & GsPrim_ABE) != 0;
	if (before)
		SetAlphaBlend(ctx.alpha);
	else
		gl.Disable(GL_BLEND);
	if (gs.pabe)
	{
		// Per-pixel blending needs the blend on for this flush; the passes turn it off where alpha says so.
		ctx.drawPrimAttrs |= GsPrim_ABE;
		gl.Enable(GL_BLEND);
	}
	return before;
}

void Flush(u32 index)
{
	index &= 1;
	if (Drawing[index])
		return;
	DrawContext& ctx = contexts[index];
	if (!DeviceExists())
	{
		// Nothing to draw with (the plug-in is not open): the primitives are counted and dropped.
		if (ctx.vertexCount > 0)
			drawStatistics += static_cast<u32>(ctx.vertexCount) + 0x100000;
		ctx.vertexCount = 0;
		return;
	}
	const u32 t = ctx.test;
	if (FlushPreCheck(t, ctx, index))
		return;
	// Set only after the pre-checks, so that a flush raised there by a new texture can still draw;
	// from here on a nested flush of this context returns at once. The destructor clears the flag
	// on each return.
	const DrawingGuard guard(index);

	CRenderTarget* texTarget = GetTextureTarget(ctx);
	const bool wireframe = Wireframe() && WireframeFillDraws > 0;
	if (wireframe)
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	PrepareTargetsForDraw(ctx, index);
	CurrentContext = static_cast<s32>(index);
	UploadVertices(ctx);
	SetColorMask(ctx);
	const CRenderTarget& rt = *ctx.renderTarget;
	gl.Enable(GL_SCISSOR_TEST);
	gl.Scissor(rt.scissor[0], rt.scissor[1], rt.scissor[2], rt.scissor[3]);

	const u32 atst = (t >> 1) & 7, aref = (t >> 4) & 0xFF;
	const u32 exactColor = !(ShaderFlags & ShaderFlag_Reduced) && (t & 1) && aref <= 128 && atst == 4 ? 1 : 0;
	u32 filterFlags = 0;
	ProgramRecord* program = FlushRendererStage(ctx, exactColor, filterFlags, texTarget, index);
	if (!program)
	{
		// Nothing to draw the texture with: the primitives are dropped.
		ctx.vertexCount = 0;
		return;
	}

	const bool stencilDate = StencilDateAllowed(ctx);
	if ((t & 0x4000) || gs.pabe)
	{
		StencilActive = true;
		StencilFrames = 4;
	}
	if (StencilActive && stencilDate)
	{
		gl.Enable(GL_STENCIL_TEST);
		StencilFuncState = {GL_ALWAYS, 0, 0};
		gl.StencilFunc(GL_ALWAYS, 0, 0);
		gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
	}
	else
		gl.Disable(GL_STENCIL_TEST);
	SetDepthState(ctx, t);
	SetAlphaTest(t);
	const bool blendOn = SetBlending(ctx);

	if (gs.pabe || (ctx.fba && !(ctx.targetFrame.fbm & 0x80000000)) || (StencilActive && stencilDate))
		RenderFBA(ctx, program);
	const u32 alphaResult = AlphaRenderAlpha(ctx, t, program, exactColor);
	SetupDrawStencil(alphaResult, ctx, stencilDate);
	DrawMain(ctx);
	AlphaPabe(ctx, program, exactColor);
	AlphaFailureTestJob(ctx, t, program, exactColor, stencilDate, blendOn);
	if (alphaResult)
		AlphaSpecialTesting(ctx, program, exactColor);
	ProcessFBA(program, ctx, stencilDate);

	// Bits 1 and 2 ask for linear magnification and minification to be set again once the draw is
	// over.
	if (filterFlags)
	{
		gl.BindTexture(GL_TEXTURE_RECTANGLE, SamplerTexture[index]);
		if (filterFlags & 1)
			gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		if (filterFlags & 2)
			gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	}
	// The low 20 bits add up vertices and the bits above count flushes, while the vertex sum stays
	// below 0x100000: 6 vertices add 0x100006.
	drawStatistics += static_cast<u32>(ctx.vertexCount) + 0x100000;
	// Undoes SetBlending's change under PABE, so the next primitives do not inherit a blend they
	// did not ask for.
	ctx.drawPrimAttrs = static_cast<u16>((ctx.drawPrimAttrs & ~GsPrim_ABE) | (blendOn ? GsPrim_ABE : 0));
	ctx.vertexCount = 0;
	if (wireframe)
	{
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		--WireframeFillDraws;
	}
}
