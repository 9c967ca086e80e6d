// The passes of the draw flush that emulate the destination alpha test, PABE, FBA and the alpha-test failure
// modes by drawing the uploaded vertices again under other GL state, with per-pixel flags in the stencil bits.

#include "AlphaBlend.h"
#include "DrawFlush.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorShaders.h"
#include "targets/RenderTargets.h"

namespace
{
// The GS numbers the comparison 0 never, 1 always, 2 less, 3 less or equal, 4 equal, 5 greater or
// equal, 6 greater, 7 not equal. The passes below compare against these codes directly.
u32 Atst(u32 t)
{
	return (t >> 1) & 7;
}
u32 Aref(u32 t)
{
	return (t >> 4) & 0xFF;
}
u32 Afail(u32 t)
{
	// What a pixel failing the alpha test may still write: 0 nothing, 1 colour and alpha but no
	// depth, 2 depth alone, 3 colour without alpha or depth.
	return (t >> 12) & 3;
}
bool Ate(u32 t)
{
	return (t & 1) != 0;
}

void Draw(const DrawContext& ctx)
{
	// Repeats the vertices uploaded for this flush, so a pass has to change GL state and not the
	// arrays. Type 7 and an empty buffer draw nothing.
	const GLenum mode = DrawingModeOf(ctx.drawPrimType);
	if (mode != GL_INVALID_ENUM && ctx.vertexCount > 0)
		gl.DrawArrays(mode, 0, ctx.vertexCount);
}

void Detach()
{
	// glDepthMask has no effect on a colour attachment, so a pass that must leave depth alone also
	// takes the depth texture off attachment 1. Pair it with Reattach.
	if (DepthWriteActive)
		AttachColour(1, 0);
}

void Reattach(const DrawContext& ctx)
{
	if (DepthWriteActive)
		AttachColour(1, ctx.depthTarget ? ctx.depthTarget->texture : 0);
}

void RestoreDepthWrites(const DrawContext& ctx)
{
	// With ZMSK set the draw may not write depth, so the mask and the attachment stay as the pass
	// left them.
	if (ctx.zbuf.zmsk == 0)
	{
		gl.DepthMask(GL_TRUE);
		Reattach(ctx);
	}
}

void RestoreDepthTest(const DrawContext& ctx)
{
	// Bit 16 of TEST is ZTE, the depth test's enable.
	if (ctx.test & 0x10000)
		gl.Enable(GL_DEPTH_TEST);
	else
		gl.Disable(GL_DEPTH_TEST);
}

void RestoreColourMask()
{
	const u32 m = ColorWriteMask;
	gl.ColorMask((m & 1) ? GL_TRUE : GL_FALSE, (m & 2) ? GL_TRUE : GL_FALSE, (m & 4) ? GL_TRUE : GL_FALSE,
				 (m & 8) ? GL_TRUE : GL_FALSE);
}

void NoColourWrites()
{
	gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void SetRecordedStencil()
{
	gl.StencilFunc(StencilFuncState.function, StencilFuncState.reference, StencilFuncState.mask);
}

void SetRecordedStencil(GLenum function, GLint reference, GLuint mask)
{
	// Later passes build their stencil test from this record (PABE adds bit 2 to it), so a pass
	// that changes the function for its successors has to go through here and not straight to GL.
	StencilFuncState = {function, reference, mask};
	SetRecordedStencil();
}

// The program's output mapping; with exact colour the alpha factors count in bytes.
void SetOneColor(ProgramRecord* program, float x, float y, float z, float w, u32 exactColor)
{
	if (exactColor)
	{
		// For example 1.9921875 becomes about 508 here, and 2 becomes 510.
		y *= 255;
		w *= 255;
	}
	SetParameter4(program->fOneColor, "g_fOneColor", x, y, z, w);
}

void SetBlendedOneColor(ProgramRecord* program, u32 exactColor)
{
	SetOneColor(program, OneColor[0], OneColor[1], OneColor[2], OneColor[3], exactColor);
}
} // namespace

// Marks in stencil bit 2 the pixels whose alpha is full. Write mask 0x1E with reference 4 sets bit
// 2 and clears bits 1, 3 and 4, while bit 0, which the destination alpha test reads, survives. The
// stencil test must already be on, as it is not enabled here.
void RenderFBA(const DrawContext& ctx, ProgramRecord* program)
{
	SetShaderCaller("RenderFBA");
	SetRecordedStencil(GL_ALWAYS, 4, 0xFF);
	gl.StencilMask(0x1E);
	gl.StencilOp(GL_ZERO, GL_KEEP, GL_REPLACE);
	gl.Disable(GL_DEPTH_TEST);
	gl.DepthMask(GL_FALSE);
	NoColourWrites();
	Detach();
	gl.Enable(GL_ALPHA_TEST);
	// With an alpha factor of 2, byte 128 gives 256/255, just above the reference, and byte 127
	// gives 254/255, just below it.
	gl.AlphaFunc(GL_GEQUAL, 1.0f);
	SetParameter4(program->fOneColor, "g_fOneColor", 1, 2, 0, 0);
	Draw(ctx);
	SetAlphaTest(ctx.test);
	RestoreColourMask();
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	RestoreDepthWrites(ctx);
	RestoreDepthTest(ctx);
}

u32 AlphaRenderAlpha(const DrawContext& ctx, u32 t, ProgramRecord* program, u32 exactColor)
{
	SetShaderCaller("AlphaRenderAlpha");
	if (!(ctx.drawPrimAttrs & GsPrim_ABE))
	{
		// 1.9921875 is 255/128, so an alpha byte of 128 maps to exactly 1.0.
		SetOneColor(program, 1, 1.9921875f, 0, 0, exactColor);
		return 0;
	}
	u32 result = 0;
	// Codes 0 and 1 do not look at the reference, so they never count as a high one; a reference
	// of exactly 128 does not either.
	const bool highReference = Ate(t) && Atst(t) >= 2 && Aref(t) > 128;
	if (BlendState.alphaPassNeeded || highReference)
	{
		if (!SeparateStencilAllowed)
			result = 1;
		else
		{
			SetShaderCaller("RenderAlphaTest");
			// AFAIL 1 writes colour even where the test fails, so the marking must not drop those
			// pixels.
			if (Ate(ctx.test) && Afail(ctx.test) == 1)
				gl.Disable(GL_ALPHA_TEST);
			gl.DepthMask(GL_FALSE);
			NoColourWrites();
			Detach();
			SetParameter4(program->fOneColor, "g_fOneColor", 1, 2, 0, 0);
			gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
			StencilFuncState.function = GL_ALWAYS;
			gl.Enable(GL_STENCIL_TEST);
			// While StencilActive is off the flags may hold leftovers, so the same shape is drawn
			// first to zero them before bit 3 is set.
			if (!StencilActive)
			{
				// Bits 1-4 of every covered pixel start at 0.
				StencilFuncState.reference = 0;
				gl.StencilMask(0x1E);
				gl.Disable(GL_ALPHA_TEST);
				SetRecordedStencil();
				Draw(ctx);
				if (Ate(t) && Afail(t) != 1 && !(GameOptions() & GameOption_NoAlphaTest))
					gl.Enable(GL_ALPHA_TEST);
			}
			if (highReference)
			{
				SetParameter4(program->fOneColor, "g_fOneColor", 1, 1, 0, 0);
				gl.AlphaFunc(AlphaFunction(Atst(t)), AlphaRef(Aref(t)));
			}
			// Bit 3 marks the pixels whose alpha passes.
			StencilFuncState.reference = 8;
			gl.StencilMask(8);
			SetRecordedStencil();
			// The marks depend on alpha alone; depth is left to the draws that follow.
			gl.Disable(GL_DEPTH_TEST);
			Draw(ctx);
			if (t & 0x10000)
				gl.Enable(GL_DEPTH_TEST);
			// The alpha test is still off on return, as bit 3 now carries its result.
			gl.Disable(GL_ALPHA_TEST);
			RestoreColourMask();
			RestoreDepthWrites(ctx);
			result = 1;
		}
	}
	SetShaderCaller("AlphaRenderAlpha");
	SetBlendedOneColor(program, exactColor);
	return result;
}

// Makes the draw pass where the destination alpha and the alpha pre-pass allow it, and sets bit 1
// there. With DATE, DATM 1 and a pre-pass, the mask is 1 | 8 = 9 and the reference 1 | 8 | 2 = 11:
// bits 0 and 3 must be set, and the replace writes bit 1 through write mask 2. With neither
// condition the mask is 0 and each pixel passes.
void SetupDateStencil(u32 alphaResult, const DrawContext& ctx)
{
	gl.StencilMask(2);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	const GLuint a = alphaResult ? 8 : 0;
	const bool date = (ctx.test & 0x4000) != 0;
	const GLuint datm = (ctx.test >> 15) & 1;
	const GLuint mask = (date ? 1u : 0u) | a;
	SetRecordedStencil(mask ? GL_EQUAL : GL_ALWAYS, static_cast<GLint>((date ? datm : 0u) | a | 2), mask);
}

void SetupDrawStencil(u32 alphaResult, const DrawContext& ctx, bool stencilDate)
{
	if (StencilActive && stencilDate)
		SetupDateStencil(alphaResult, ctx);
	else
	{
		StencilFuncState.reference = 8;
		StencilFuncState.mask = 8;
		if (alphaResult)
		{
			gl.Enable(GL_STENCIL_TEST);
			gl.StencilMask(2);
			// Reference 10 serves twice: under compare mask 8 it asks for bit 3, and through write
			// mask 2 it sets bit 1.
			SetRecordedStencil(GL_EQUAL, 10, 8);
			gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
		}
	}
	if (stencilDate && gs.pabe)
	{
		// PABE: the main draw only where the FBA pre-pass found full alpha.
		SetRecordedStencil(GL_EQUAL, StencilFuncState.reference | 4, StencilFuncState.mask | 4);
	}
}

void DrawMain(const DrawContext& ctx)
{
	const u32 t = ctx.test;
	if (Ate(t) && Atst(t) == 1 && (t & 0x4000))
		gl.AlphaFunc((t & 0x8000) ? GL_GREATER : GL_LESS, 1.0f);
	// "Never" passes no pixel, so what may still be written is left to AlphaFailureTestJob.
	if (Ate(t) && Atst(t) == 0)
		return;
	Draw(ctx);
}

void AlphaPabe(const DrawContext& ctx, ProgramRecord* program, u32 exactColor)
{
	if (!gs.pabe)
		return;
	SetShaderCaller("AlphaPabe");
	// Blending is still off on return; AlphaFailureTestJob turns it on itself for its blended
	// draw.
	gl.Disable(GL_BLEND);
	SetRecordedStencil();
	SetOneColor(program, 1, 2, 0, 0, exactColor);
	Draw(ctx);
	if (StencilFuncState.mask == 0)
		StencilFuncState.function = GL_ALWAYS;
	SetRecordedStencil();
}

bool NoAlphaFailPass(u32 t)
{
	// No pixel can fail, or a failing one writes nothing: a second draw would change nothing.
	if (!Ate(t) || Atst(t) == 1 || Afail(t) == 0)
		return true;
	if (GameOptions() & GameOption_NoAlphaFail)
	{
		// A mask below 8 means alpha is not written.
		if (ColorWriteMask < 8)
			return true;
		if (ColorWriteMask == 15 && Atst(t) == 5 && Aref(t) == 64)
			return true;
	}
	return false;
}

// Draws the pixels that failed the alpha test, with the writes AFAIL still grants them. The masks
// it narrows are widened again at the end, so the next pass starts from the draw's own write
// state.
void AlphaFailureTestJob(const DrawContext& ctx, u32 t, ProgramRecord* program, u32 exactColor, bool stencilDate,
						 bool blendOn)
{
	if (NoAlphaFailPass(t))
		return;
	SetShaderCaller("AlphaFailureTestJob");
	// The opposite of each comparison, by ATST code: 5 (greater or equal) turns into 2 (less), 4
	// (equal) into 7 (not equal).
	static const u32 inverse[8] = {1, 0, 5, 6, 7, 2, 3, 4};
	gl.AlphaFunc(AlphaFunction(inverse[Atst(t)]), AlphaRef(Aref(t)));
	const u32 afail = Afail(t);
	if (afail == 1)
	{
		gl.DepthMask(GL_FALSE);
		Detach();
	}
	else if (afail == 3)
	{
		gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
		gl.DepthMask(GL_FALSE);
		Detach();
	}
	else if (afail == 2)
		NoColourWrites();
	if (gs.pabe && stencilDate)
	{
		SetBlendedOneColor(program, exactColor);
		gl.Enable(GL_BLEND);
		SetRecordedStencil(GL_EQUAL, StencilFuncState.reference | 4, StencilFuncState.mask | 4);
	}
	Draw(ctx);
	if (gs.pabe)
	{
		gl.Disable(GL_BLEND);
		SetRecordedStencil();
		SetOneColor(program, 1, 2, 0, 0, exactColor);
		Draw(ctx);
		if (blendOn)
			gl.Enable(GL_BLEND);
		if (StencilFuncState.mask == 0)
			StencilFuncState.function = GL_ALWAYS;
		SetRecordedStencil();
	}
	// AFAIL 2 left depth writes and the attachment alone, so it has nothing to put back.
	if ((afail == 1 || afail == 3) && ctx.zbuf.zmsk == 0)
	{
		gl.DepthMask(GL_TRUE);
		Reattach(ctx);
	}
	RestoreColourMask();
}

void AlphaSpecialTesting(const DrawContext& ctx, ProgramRecord* program, u32 exactColor)
{
	SetShaderCaller("AlphaSpecialTesting");
	gl.Disable(GL_ALPHA_TEST);
	gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
	Detach();
	gl.DepthMask(GL_FALSE);
	// Selects pixels with both bit 1 and bit 3 set (2 + 8). It goes straight to GL, so
	// StencilFuncState still holds the previous function.
	gl.StencilFunc(GL_EQUAL, 10, 10);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
	SetParameter4(program->fOneColor, "g_fOneColor", 0, exactColor ? 510.0f : 2.0f, 0, 0);
	Draw(ctx);
}

// Brings bit 0 up to date after the draw, so that a later destination alpha test sees the new
// alpha, then clears the working flags. The order matters: both updates of bit 0 read bits 1 and
// 2, which the last draw wipes.
void ProcessStencil(const DrawContext& ctx)
{
	SetShaderCaller("ProcessStencil");
	gl.StencilMask(1);
	// Under mask 6, reference 2 selects pixels drawn without full alpha; its own bit 0 is 0, so
	// their bit 0 is cleared.
	SetRecordedStencil(GL_EQUAL, 2, 6);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	gl.Disable(GL_DEPTH_TEST);
	gl.DepthMask(GL_FALSE);
	NoColourWrites();
	Detach();
	gl.Disable(GL_ALPHA_TEST);
	BindPixelProgram(ProgramZero.program);
	Draw(ctx);
	// 7 & 6 is 6: drawn and full alpha. Bit 0 of the reference is 1, so bit 0 is set.
	SetRecordedStencil(GL_EQUAL, 7, 6);
	Draw(ctx);
	gl.StencilMask(0x1E);
	SetRecordedStencil(GL_ALWAYS, 0, 6);
	Draw(ctx);
	RestoreColourMask();
	if (Ate(ctx.test) && !(GameOptions() & GameOption_NoAlphaTest))
		gl.Enable(GL_ALPHA_TEST);
	RestoreDepthWrites(ctx);
	RestoreDepthTest(ctx);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ProcessFBA(ProgramRecord*, const DrawContext& ctx, bool stencilDate)
{
	if (!(ColorWriteMask & 8))
		return;
	if (ctx.fba == 0)
	{
		if (StencilActive && stencilDate)
			ProcessStencil(ctx);
		return;
	}
	// Frame mask bit 31 protects the top alpha bit, the one FBA would set.
	if (ctx.targetFrame.fbm & 0x80000000)
		return;
	SetShaderCaller("ProcessFBA");
	gl.StencilMask(1);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	SetRecordedStencil(GL_EQUAL, 7, 6);
	gl.Disable(GL_DEPTH_TEST);
	gl.DepthMask(GL_FALSE);
	gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
	Detach();
	gl.Enable(GL_ALPHA_TEST);
	gl.AlphaFunc(GL_LEQUAL, 1.0f);
	BlendState.srcAlpha = GL_ONE;
	BlendState.dstAlpha = GL_ONE;
	BlendState.alphaEquation = GL_FUNC_ADD;
	BlendFuncSeparate(BlendState.srcColor, BlendState.dstColor, GL_ONE, GL_ONE);
	BlendEquationSeparate(BlendState.colorEquation, GL_FUNC_ADD);
	BindPixelProgram(ProgramZero.program);
	Draw(ctx);
	gl.Disable(GL_ALPHA_TEST);
	gl.StencilMask(0x1E);
	SetRecordedStencil(GL_GREATER, 0, 6);
	gl.StencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
	Draw(ctx);
	const u32 t = ctx.test;
	if (Atst(t) != 0 && !(GameOptions() & GameOption_NoAlphaTest))
	{
		gl.Enable(GL_ALPHA_TEST);
		gl.AlphaFunc(AlphaFunction(Atst(t)), AlphaRef(Aref(t)));
	}
	BlendState.srcAlpha = GL_ONE;
	BlendState.dstAlpha = GL_ZERO;
	BlendFuncSeparate(BlendState.srcColor, BlendState.dstColor, GL_ONE, GL_ZERO);
	if (OneColor[1] < 0)
	{
		// With factors ONE and ZERO this equation gives 0 minus the source, turning a negative
		// source alpha positive.
		BlendState.alphaEquation = GL_FUNC_REVERSE_SUBTRACT;
		BlendEquationSeparate(BlendState.colorEquation, GL_FUNC_REVERSE_SUBTRACT);
	}
	RestoreColourMask();
	RestoreDepthWrites(ctx);
	RestoreDepthTest(ctx);
}
