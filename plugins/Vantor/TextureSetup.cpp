/*
 * Prepares the texture side of a draw: it picks the program that reads a cached render target or
 * GS memory, then fills in that program's parameters and samplers. SetTextureProgramFromTarget or
 * SetTextureProgramFromMemory chooses the program, and SetTextureUnits follows with the same
 * program to add wrapping, alpha and the texture itself. Both paths hand the texture over in
 * SamplerTexture, one slot for each context. Flags in the draw context skip work that still holds,
 * so changed texture registers take effect here once those flags are cleared.
 */
#include "TextureSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ClutLoad.h"
#include "FrameOutput.h"
#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsPluginCommon.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorShaders.h"
#include "VertexKick.h"
#include "targets/RenderTargets.h"

// Filled by BindTargetTexture or SetTexVariablesInt and bound at the end of SetTextureUnits.
GLuint SamplerTexture[2] = {};
// The start value cannot arise from the 10-bit clamp fields, so the first REGION_REPEAT draw looks
// its mask up.
u32 LastBitmaskMaskU = 0xFFFFFFFF, LastBitmaskMaskV = 0xFFFFFFFF;

// Turns a texture's place in GS memory into shader constants. It reads no global state, so equal
// arguments give equal constants.
MemoryReadParameters ComputeMemoryReadParameters(const PsmInfo& info, u32 tw, u32 th, u32 tbp0, u32 tbw, bool bilinear,
												 const MemoryTextureShape& shape, s32 memoryWidth, float blockScale)
{
	MemoryReadParameters p = {};
	const float w = static_cast<float>(tw), h = static_cast<float>(th);
	if (bilinear)
	{
		// realTexDims stays zero without bilinear, and SetTexVariablesInt then does not upload it.
		p.realTexDims[0] = w;
		p.realTexDims[1] = h;
		p.realTexDims[2] = 1.0f / w;
		p.realTexDims[3] = 1.0f / h;
		p.texDims[0] = info.texDims[0] * w / 128;
		p.texDims[1] = info.texDims[1] * h / 512;
		p.texDims[2] = 0.000109375f;
		p.texDims[3] = 0.0001953125f;
	}
	else
	{
		p.texDims[0] = info.texDims[0] * w;
		p.texDims[1] = info.texDims[1] * h;
		p.texDims[2] = 0.014f;
		p.texDims[3] = 0.1f;
	}
	for (int i = 0; i < 4; ++i)
		p.texBlock[i] = info.texBlock[i];

	const float rowWords = static_cast<float>(memoryWidth * shape.widthFactor);
	// tbp0 counts blocks of 64 words, so this is the texture's start in rows of the memory
	// texture. With rows of 2048 words, tbp0 100 gives 6400 / 2048 = 3.125: row 3 and a fraction
	// of 0.125.
	const float a = (1.0f / static_cast<float>(memoryWidth) / static_cast<float>(shape.widthFactor)) * 64.0f *
					static_cast<float>(tbp0);
	const float f = std::floor(a);
	// One page is 2048 words. A row of pages holds as many pages as the buffer width needs: 8-bit and 4-bit
	// layouts count a partial page of their 128 pixels as a whole one, as GS memory does.
	const u32 pagesPerRow = info.width == 128 ? (tbw + 127) >> 7 : tbw >> 6;
	float scale = blockScale / static_cast<float>(shape.widthFactor);
	// Block data scaled above 1 is scaled by texel size too; a 16-bit format gets half the factor
	// of a 32-bit one.
	if (blockScale > 1.0f)
		scale *= static_cast<float>(info.bpp) / 32.0f;
	// The first two values are the height of one page and of one row of pages, in memory rows.
	// With 2048-word rows and a 64-pixel page layout, tbw 640 gives 1 and 10.
	p.texOffset[0] = 2048.0f / rowWords;
	p.texOffset[1] = 2048.0f * static_cast<float>(pagesPerRow) / rowWords;
	p.texOffset[2] = scale;
	p.texOffset[3] = a - f;

	// The copy may begin below row 0 of GS memory, so its first row is subtracted; the 0.5 aims at
	// the middle of a texel row.
	p.pageOffset[0] = f - static_cast<float>(shape.copyFirstRow) / static_cast<float>(shape.widthFactor) + 0.5f;
	p.pageOffset[1] = 1.0f;
	p.pageOffset[2] = static_cast<float>(shape.texWidth);
	p.pageOffset[3] = 0.5f;
	return p;
}

// Points the program at the memory texture for the request. The valid argument is the caller's
// word that the parameters set last still hold; they are kept only if the same memory texture
// comes back.
void SetTexVariablesInt(u32 index, u32 bilinearRequest, const TextureRequest& request, bool valid,
						ProgramRecord* program)
{
	DrawContext& ctx = contexts[index & 1];
	// Has to run before the early return below, because only its result shows whether the texture
	// is still the same.
	CMemoryTexture* mt = CreateMemoryTexture(request, true);
	if (!mt || !program || !mt->shared)
	{
		LogError("SetTexVariablesInt error.");
		return;
	}
	if (valid && ctx.lastMemoryTexture == reinterpret_cast<uintptr_t>(mt))
		return;
	SetShaderCaller("SetTexVariablesInt");
	// A request of 2 or more forces bilinear, 1 leaves it to the configuration, and 0 means
	// nearest.
	const bool bilinear = bilinearRequest >= 2 || (bilinearRequest == 1 && config.bilinear != 0);
	const PsmInfo& info = PsmInfoTable[request.psm & 63];
	// A table entry with zero bits per texel marks a format number that has no layout.
	if (info.bpp == 0)
	{
		LogError("Undefined tex psm 0x%x!", request.psm);
		return;
	}
	const MemoryReadParameters p = ComputeMemoryReadParameters(
		info, request.tw, request.th, static_cast<u32>(request.tbp), request.tbw, bilinear,
		{mt->copyFirstRow, mt->texWidth, mt->widthFactor}, MemoryTextureWidth, DeviceLimits.blockDataScale);
	if (bilinear)
	{
		// Falls back to a lookup by name when the record holds no handle for this parameter.
		ShaderParameter* real =
			program->fRealTexDims ? program->fRealTexDims : Shaders->Parameter(program->program, "g_fRealTexDims");
		SetParameter4(real, "g_fRealTexDims", p.realTexDims);
	}
	SetParameter4(program->fTexDims, "g_fTexDims", p.texDims);
	SetParameter4(program->fTexBlock, "g_fTexBlock", p.texBlock);
	SetParameter4(program->fTexOffset, "g_fTexOffset", p.texOffset);
	SetParameter4(program->fPageOffset, "g_fPageOffset", p.pageOffset);
	SamplerTexture[index & 1] = mt->shared->texture;
	// Kept as a number for comparison; it is not turned back into a pointer here.
	ctx.lastMemoryTexture = reinterpret_cast<uintptr_t>(mt);
	// SetTextureUnits sets this flag again after the call, so the order of the two matters.
	ctx.texFilterValid = 0;
}

// ---------------------------------------------------------------------------------------------------------
// The texture of a draw

namespace
{
// Meant for frame and depth formats, where 2, 10, 50 and 58 have this bit. The 8-bit texture
// format 19 has it too, so texture formats must not be tested this way.
bool Is16(u32 psm)
{
	return (psm & 2) != 0;
}

// The indexed formats end in 3 or 4 in their low three bits, as 19, 20, 27, 36 and 44 do; direct
// colour and depth formats end in 0 to 2.
bool HasClut(u32 psm)
{
	return (psm & 7) > 2;
}

// The values are positional and must follow the field order of TextureRequest.
TextureRequest RequestOf(const GsTex0Record& tex0)
{
	return {static_cast<s32>(tex0.tbp0), tex0.tbw, tex0.tw, tex0.th, tex0.psm, tex0.cpsm, tex0.csa};
}

// Gives two results: the wrap modes through the array and the fog flag as the return value.
u32 WrapModes(const DrawContext& ctx, u32 (&wrap)[2])
{
	wrap[0] = ctx.clamp.wms;
	wrap[1] = ctx.clamp.wmt;
	return (ctx.drawPrimAttrs & GsPrim_FGE) ? 1 : 0;
}
} // namespace

// The format a texel has once it is looked up: the CLUT's for indexed textures, and for depth
// formats the colour format of the same layout, so 0x3A becomes 0x0A.
u32 TexelFormat(const GsTex0Record& tex0)
{
	if (HasClut(tex0.psm))
		return tex0.cpsm;
	return (tex0.psm & 0x30) == 0x30 ? tex0.psm & ~0x30u : tex0.psm;
}

// Formats 1, 2 and 10 carry no full alpha, so TEXA supplies it. With tcc 0 the texture's alpha is
// not used and the test is not needed.
bool TestAemNeeded(const GsTex0Record& tex0)
{
	const u32 f = TexelFormat(tex0);
	return tex0.tcc != 0 && (gs.texa & 0xFFFF) != 0 && (f == 1 || f == 2 || f == 10);
}

// The program choice and SetTexVariablesInt both take this value, which keeps the parameters in
// step with the program.
u32 WantsBilinear(const GsTex1Record& tex1)
{
	return ChooseBilinearFilter(config.bilinear, Device.bilinearBlockTexture != 0, tex1.mmag, tex1.mmin);
}

// Makes a new texture on each call. Its deletion is left to DeleteAfterFrame, so callers do not
// delete it; a name of 0 tells them there is none.
void CreateClutTexture(const DrawContext& ctx, GLuint& name)
{
	gl.GenTextures(1, &name);
	gl.BindTexture(GL_TEXTURE_2D, name);
	if (!name)
		return;
	const GsTex0Record& tex0 = ctx.tex0;
	// The 8-bit formats 19 and 27 end in binary 11 and take 256 entries; the 4-bit ones take 16.
	const u32 entries = (tex0.psm & 3) == 3 ? 256 : 16;
	// The programs read only the entries the CLUT has; the rest stay zero.
	alignas(16) u32 data[256] = {};
	GLenum type;
	if (tex0.cpsm > 1)
	{
		// csa counts groups of 16 entries, and a 16-bit CLUT has 32 of them. Starting at 20 leaves
		// 12 * 16 = 192 entries, so a read of 256 is cut to stay inside the CLUT.
		const u32 n = std::min((32u - tex0.csa) * 16, entries);
		GetClut16(2 * n, reinterpret_cast<u16*>(data), tex0.csa);
		// GS 16-bit colours keep red in their low five bits.
		type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
	}
	else
	{
		// A 32-bit CLUT has 16 groups of 64 bytes; starting at 8 leaves 128 entries.
		const u32 n = std::min((16u - tex0.csa) * 16, entries);
		std::memcpy(data, ClutCopy + (tex0.csa & 15) * 64, 4 * n);
		type = GL_UNSIGNED_BYTE;
	}
	gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
	gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, type, data);
	DeleteAfterFrame(name);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Compares the texel size the draw expects with what the target holds. clut is written only for
// indexed textures, so the caller must set it to 0 beforehand.
u32 ChooseTargetTextureType(GLuint& clut, DrawContext& ctx, const CRenderTarget& target)
{
	const bool reduced = (ShaderFlags & ShaderFlag_Reduced) != 0;
	if (HasClut(ctx.tex0.psm) && !(GameOptions() & GameOption_NoTargetClut))
	{
		CreateClutTexture(ctx, clut);
		return !reduced && Is16(target.psm) ? TextureType_Target16To8 : TextureType_TargetClut;
	}
	const bool texel32 = Is32BitTexel(TexelFormat(ctx.tex0));
	// Equal sizes read the target directly. Reduced shaders with fog do so as well, even when the
	// sizes differ.
	if (texel32 == Is32BitTexel(target.psm) || (reduced && (ctx.drawPrimAttrs & GsPrim_FGE)))
		return TextureType_Target32;
	// The sizes differ here, so a 32-bit texel means a 16-bit target, and a 16-bit texel means a
	// 32-bit target.
	return texel32 ? TextureType_Memory : TextureType_Target32To16;
}

void FlushSetPageOffset(u32 type, const CRenderTarget& target, ProgramRecord* program)
{
	float v[4] = {0, 0, 0, 0};
	if (type == TextureType_Target32To16)
	{
		v[0] = -0.000390625f;
		v[1] = -3.90625e-6f;
		v[2] = -0.1f / static_cast<float>(target.fbh);
	}
	else if (type == TextureType_Target16To8)
	{
		v[0] = 2;
		v[1] = 1;
		v[3] = 0.0001f;
	}
	// Comes last because it replaces the value set for Target16To8: a depth target of that type
	// ends with 2, 1, 0, -1.
	if ((target.psm & 0x30) == 0x30)
		v[3] = -1;
	SetParameter4(program->fPageOffset, "g_fPageOffset", v);
}

// Types other than these two leave the parameter untouched.
void FlushSetTexOffset(const DrawContext& ctx, const CRenderTarget& target, ProgramRecord* program, u32 type)
{
	if (type == TextureType_Target32To16)
	{
		// Held as floats so the divisions keep their fractions: a width of 256 gives 0.0625 and
		// 0.03125, where integers would give 0.
		const float tw = ctx.tex0.tw, th = ctx.tex0.th;
		SetParameter4(program->fTexOffset, "g_fTexOffset", 16 / tw, 16 / th, 8 / tw, 8 / th);
	}
	else if (type == TextureType_Target16To8)
	{
		const float w = static_cast<float>(target.fbw), h = static_cast<float>(target.fbh);
		SetParameter4(program->fTexOffset, "g_fTexOffset", 16 / w, 16 / h, -1, 8 / h);
	}
}

void FlushTextureDims(const DrawContext& ctx, const CRenderTarget& target, ProgramRecord* program, u32 type)
{
	// Targets are enlarged by the anti-aliasing shifts, so the texture size is enlarged to match.
	float v[4] = {static_cast<float>(ctx.tex0.tw << AaShiftX), static_cast<float>(ctx.tex0.th << AaShiftY), 0, 0};
	if (static_cast<s32>(ctx.tex0.tbp0) > target.fbp)
	{
		// Where the texture starts inside the target: whole rows of pages down, blocks across.
		const s32 d = static_cast<s32>(ctx.tex0.tbp0) - target.fbp;
		// Blocks in one row of pages, 32 to a page. For fbw 640 that is 320, so a texture 330
		// blocks in starts 10 blocks across, giving 20, and one page row down, giving 32, or 64
		// for a 16-bit target.
		const s32 r = (target.fbw >> 6) * 32;
		// A target narrower than 64 pixels gives 0, which must not be divided by.
		if (r > 0)
		{
			v[2] = static_cast<float>((d % r) * 2);
			v[3] = static_cast<float>((d / r) * (Is16(target.psm) ? 64 : 32));
		}
	}
	if (type == TextureType_Target16To8)
		v[2] += 8;
	SetParameter4(program->fTexDims, "g_fTexDims", v);
}

// The filter settings stay with the texture object after the draw, so filterFlags reports what was
// switched to nearest: 1 for magnification, 2 for minification.
void BindTargetTexture(const CRenderTarget& target, u32 index, const DrawContext& ctx, u32& filterFlags)
{
	// A draw into the target reads the copy made before it.
	const GLuint t = &target == ctx.renderTarget ? target.feedbackTexture : target.texture;
	SamplerTexture[index & 1] = t;
	if (ctx.tex1.mmag == 0 || ctx.tex1.mmin == 0)
	{
		gl.BindTexture(GL_TEXTURE_RECTANGLE, t);
		if (ctx.tex1.mmag == 0)
		{
			gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			filterFlags |= 1;
		}
		if (ctx.tex1.mmin == 0)
		{
			gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
			filterFlags |= 2;
		}
	}
}

ProgramRecord* SetTextureProgramFromTarget(DrawContext& ctx, CRenderTarget* target, u32& filterFlags, u32 exactColor,
										   u32 index)
{
	// A read from a depth target sets the frame count back to 4, so repeated reads keep it from
	// running down.
	if (target->IsDepth() && config.mrtDepth)
	{
		DepthWriteActive = true;
		DepthWriteFrames = 4;
	}
	GLuint clut = 0;
	const u32 type = ChooseTargetTextureType(clut, ctx, *target);
	u32 wrap[2];
	const u32 fog = WrapModes(ctx, wrap);
	// Bilinear is passed as 0 because a target is filtered by its texture's own settings, which
	// BindTargetTexture adjusts.
	ProgramRecord* program = GetTextureProgram(type, 0, fog, TestAemNeeded(ctx.tex0) ? 1 : 0, exactColor, wrap, index);
	// Leaves before any parameter is set; the caller has to handle the null.
	if (!program)
		return nullptr;
	FlushSetPageOffset(type, *target, program);
	FlushSetTexOffset(ctx, *target, program, type);
	FlushTextureDims(ctx, *target, program, type);
	if (program->sCLUT && clut)
		SetTextureParameter(program->sCLUT, "CLUT", clut);
	BindTargetTexture(*target, index, ctx, filterFlags);
	return program;
}

ProgramRecord* SetTextureProgramFromMemory(DrawContext& ctx, u32 exactColor, u32 index)
{
	u32 wrap[2];
	const u32 fog = WrapModes(ctx, wrap);
	ProgramRecord* program =
		GetTextureProgram(0, WantsBilinear(ctx.tex1), fog, TestAemNeeded(ctx.tex0) ? 1 : 0, exactColor, wrap, index);
	if (!program)
		LogError("Could not find memory target shader.");
	return program;
}

// Works out the limits and wrapping for both axes with one loop. The Axis members are references,
// so writing through them fills the arrays and context fields directly.
void SetTexClamping(u32 index, ProgramRecord* program)
{
	DrawContext& ctx = contexts[index & 1];
	SetShaderCaller("SetTexClamping");
	// Zero means SetTextureUnits has no bitmask texture to bind for that axis.
	ctx.clampTextureX = ctx.clampTextureY = 0;
	const GsClampRecord& c = ctx.clamp;
	float extents[4]; // uMin, vMin, uMax, vMax
	float wrap[4] = {0, 0, 0, 0};
	struct Axis
	{
		u32 mode, minimum, maximum;
		float size;
		float& low;
		float& high;
		float& wrapOn;
		float& wrapSize;
		u32& lastMask;
		s32& bitmask;
	};
	Axis axes[2] = {
		{c.wms, c.minu, c.maxu, static_cast<float>(ctx.tex0.tw), extents[0], extents[2], wrap[0], wrap[2],
		 LastBitmaskMaskU, ctx.clampTextureX},
		{c.wmt, c.minv, c.maxv, static_cast<float>(ctx.tex0.th), extents[1], extents[3], wrap[1], wrap[3],
		 LastBitmaskMaskV, ctx.clampTextureY},
	};
	for (Axis& a : axes)
	{
		switch (a.mode)
		{
			case 0: // REPEAT
				// Limits this wide leave the coordinate unchanged.
				a.low = -1e10f;
				a.high = 1e10f;
				break;
			case 1: // CLAMP
				a.low = 0;
				// Stops at the middle of the last texel, 0.998046875 for a size of 256, so
				// filtering does not reach past the edge.
				a.high = 1 - 0.5f / a.size;
				break;
			case 2: // REGION_CLAMP
				// For a size of 128, limits 16 and 63 give 16.5 / 128 = 0.12890625 and 62.5 / 128
				// = 0.48828125.
				a.low = (static_cast<float>(a.minimum) + 0.5f) / a.size;
				a.high = (static_cast<float>(a.maximum) - 0.5f) / a.size;
				break;
			default: // REGION_REPEAT: (u & MINU) | MAXU through the bitmask texture
			{
				a.wrapOn = 0.9999f;
				a.wrapSize = a.size;
				a.low = 1024 / a.size;
				a.high = static_cast<float>(a.maximum) / a.size;
				// Bits that the or sets anyway are removed from the mask, so the two parts share
				// none and can be added. MINU 0x3F with MAXU 0x30 leaves 0x0F.
				const u32 mask = a.minimum & ~a.maximum;
				if (mask != a.lastMask)
				{
					a.lastMask = mask;
					const auto known = BitmaskTextures.find(mask);
					a.bitmask = static_cast<s32>(known != BitmaskTextures.end()
													 ? known->second
													 : GetBitmaskTexture(mask, static_cast<GLuint>(ctx.clampTextureX)));
				}
				break;
			}
		}
	}
	SetParameter4(program->TexWrapMode, "g_fTexWrapMode", wrap);
	SetParameter4(program->fClampExts, "g_fClampExts", extents);
}

void SetTexVariables(u32 index, ProgramRecord* program)
{
	DrawContext& ctx = contexts[index & 1];
	if (!(ctx.drawPrimAttrs & GsPrim_TME))
		return;
	if (!ctx.texStateValid)
	{
		SetShaderCaller("SetTexVariables");
		const u32 f = TexelFormat(ctx.tex0);
		const u32 tcc = ctx.tex0.tcc, tfx = ctx.tex0.tfx;
		// GS modulation treats 128 as one, while the sampled value treats 255 as one, hence the
		// factor of about two.
		const float m = tfx == 0 ? 2.0f : 1.0f;
		SetParameter4(program->fTexAlpha2, "g_fTexAlpha2", tfx == 1 ? 1.0f : 0.0f, tcc == 1 && tfx != 0 ? 1.0f : 0.0f,
					  tfx != 1 ? 2.0f : 0.0f, tfx == 0 ? 1.0f : 0.0f);
		float alpha[4];
		if (tcc != 0 && (f == 1 || f == 2 || f == 10))
		{
			// Formats without a real alpha: TA0 for the texels whose alpha bit is clear, TA1 for the others.
			const float fta = f == 1 ? gs.fta0 : gs.fta1;
			// A base plus a step taken when the alpha bit is set. Modulating with TA0 0.25 and TA1
			// 0.5 gives 0.5 and 0.5, so the results are 0.5 and 1. For format 1 the step is 0.
			alpha[0] = m * gs.fta0;
			alpha[1] = m * (fta - gs.fta0);
		}
		else
		{
			alpha[0] = 0;
			alpha[1] = tcc != 0 ? m : 0.0f;
		}
		alpha[2] = tfx >= 3 ? 1.0f : 0.0f;
		alpha[3] = tcc == 0 || (tcc == 1 && tfx == 2) ? 1.0f : 0.0f;
		SetParameter4(program->fTexAlpha, "g_fTexAlpha", alpha);
		// Uses the same test as the program choice, so the value is set just for programs built
		// with the alpha test.
		if (TestAemNeeded(ctx.tex0))
			SetParameter4(program->fTestBlack, "g_fTestBlack", 10, 10, 10, f == 1 ? 0.0f : 10.0f);
		SetTexClamping(index, program);
		ctx.texStateValid = 1;
	}
	// Stands outside the block above because a flush request can arrive while the other texture
	// state still holds.
	if (texFlushRequest)
	{
		if (HasClut(ctx.tex0.psm))
			LoadClutIfNeeded(index);
		else
			texFlushRequest = false;
	}
}

void SetTextureUnits(ProgramRecord* program, DrawContext& ctx, CRenderTarget* target, u32 index)
{
	SetTexVariables(index, program);
	// The target path overwrote parameters that memory reads share, so the next memory draw must
	// set them again.
	if (target)
		ctx.texFilterValid = 0;
	else
	{
		SetTexVariablesInt(index, WantsBilinear(ctx.tex1), RequestOf(ctx.tex0), ctx.texFilterValid != 0, program);
		ctx.texFilterValid = 1;
	}
	if (ctx.clampTextureX)
		SetTextureParameter(program->sBitwiseANDX, "Clamp 0", static_cast<u32>(ctx.clampTextureX));
	if (ctx.clampTextureY)
		SetTextureParameter(program->sBitwiseANDY, "Clamp 1", static_cast<u32>(ctx.clampTextureY));
	// Comes after the steps that fill SamplerTexture, so the binding is this draw's texture.
	if (program->sMemory && SamplerTexture[index & 1])
		SetTextureParameter(program->sMemory, "Clamp memory", SamplerTexture[index & 1]);
}
