// The texture constants of a draw and the clamp mask textures.

#include "BriselTexSetup.h"

#include <bit>
#include <random>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "GsPsm.h"

namespace Brisel
{
// Turns a context's texture settings into pixel-shader constants and supplies the lookup textures
// of region-repeat wrapping. SetTexVariables recomputes the constants only while the context's
// clampValid is clear; LoadTexConstants sends the function and alpha factors and ends in
// SetTexClamping. That takes mask textures from the map below, or has GetClampMaskTexture make
// them, and leaves them in the context's clampTextures. The last masks and the map are shared by
// both contexts.
s32 lastMaskU = -1, lastMaskV = -1;
std::map<s32, IDirect3DTexture9*> clampMaskTextures;

namespace
{
std::minstd_rand thinning;

void Constant(u32 reg, float x, float y, float z, float w)
{
	const float v[4] = {x, y, z, w};
	SetPixelShaderConstant(reg, v);
}

// Pixel-shader registers of context 1; context 2 takes the next one.
constexpr u32 PsTexAlpha2 = 2, PsClampExts = 10, PsTexWrapMode = 12, PsTestBlack = 16, PsTexAlpha = 20;

// The texture function's factors T0-T5 by TFX (HIGHLIGHT and HIGHLIGHT2 take TCC into T3, HIGHLIGHT2 into T1 too).
struct TexFunction
{
	float t[6];
};
TexFunction FactorsOf(u32 tfx, u32 tcc)
{
	const float c = tcc ? 1.0f : 0.0f;
	switch (tfx & 3)
	{
		case 0: return {{0, 0, 0, 0, 2, 1}};
		case 1: return tcc ? TexFunction{{0, 0, 1, 1, 0, 0}} : TexFunction{{0, 1, 1, 0, 0, 0}};
		case 2: return {{1, 1, 0, c, 2, 0}};
		default: return {{1, 1 - c, 0, c, 2, 0}};
	}
}

void LoadTexConstants(const DrawContext& ctx, u32 c)
{
	const BriselTex0& tex = ctx.tex0;
	const u32 cf = TexelColourFormat(tex.psm, tex.cpsm);
	const bool f16 = cf == PSMCT24 || cf == PSMCT16 || cf == PSMCT16S;
	const float m = tex.tfx == 0 ? 2.0f : 1.0f;
	TexFunction f = FactorsOf(tex.tfx, tex.tcc);
	float lo = 0, range = 0;
	if (!tex.tcc)
		f.t[1] = 1;
	else if (f16)
	{
		// TEXA's alpha of the 16- and 24-bit texels: TA0 for alpha 0 (and every 24-bit texel), TA1 for alpha 1.
		lo = m * gs.ta0;
		// The range is a distance from lo: zero for PSMCT24, and TA1 - TA0 (times m) for the
		// 16-bit formats, so lo + range lands on TA1.
		range = m * (cf == PSMCT24 ? gs.ta0 : gs.ta1) - lo;
	}
	else
		range = m;
	Constant(PsTexAlpha + c, lo, range, f.t[0], f.t[1]);
	Constant(PsTexAlpha2 + c, f.t[2], f.t[3], f.t[4], f.t[5]);
	if (tex.tcc && (gs.texa & 1) && f16)
		Constant(PsTestBlack + c, 10, 10, 10, cf == PSMCT24 ? 0.0f : 10.0f);
	SetTexClamping(static_cast<s32>(c));
}
} // namespace

void SetTexVariables(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	if (!(ctx.lastPrimAttr & 2))
		return;
	// Whatever changes the texture, CLAMP or TEXA values read below must clear clampValid, or the
	// old constants stay loaded.
	if (!ctx.clampValid)
	{
		LoadTexConstants(ctx, static_cast<u32>(ctx.contextIndex));
		ctx.clampValid = 1;
	}
	if (texflushSeen)
	{
		if (IsClutFormat(ctx.tex0.psm))
			LoadClutIfNeeded(ctx);
		else
			texflushSeen = false;
	}
}

void SetTexClamping(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	ctx.clampTextures[0] = ctx.clampTextures[1] = nullptr;
	float enable[2] = {0, 0}, scale[2] = {0, 0}, lo[2], hi[2];
	for (u32 axis = 0; axis < 2; ++axis)
	{
		const u32 mode = ctx.clamp[axis];
		const float size = axis == 0 ? ctx.tex0.tw : ctx.tex0.th;
		const u32 min = ctx.clamp[2 + 2 * axis], max = ctx.clamp[3 + 2 * axis];
		switch (mode)
		{
			case 0:
				// Limits this wide leave the coordinate as it is, so the axis repeats.
				lo[axis] = -10000000000.0f;
				hi[axis] = 10000000000.0f;
				break;
			case 1:
				lo[axis] = 0;
				// Half a texel short of the edge: a size of 256 gives 255.5 / 256.
				hi[axis] = 1 - 0.5f / size;
				break;
			case 2:
				lo[axis] = (static_cast<float>(min) + 0.5f) / size;
				hi[axis] = (static_cast<float>(max) - 0.5f) / size;
				break;
			default:
			{
				enable[axis] = std::bit_cast<float>(0x3f7ff972u); // 0.9999
				// Scale takes a coordinate into the 1024-texel mask texture and lo takes the
				// looked-up value back; hi is the offset MAXU or MAXV adds. With size 256 and max
				// 128 they are 0.25, 4 and 0.5.
				scale[axis] = size * 0.0009765625f;
				lo[axis] = 1024 / size;
				hi[axis] = static_cast<float>(max) / size;
				s32& last = axis == 0 ? lastMaskU : lastMaskV;
				const s32 mask = static_cast<s32>(min);
				// An unchanged mask skips the look-up and leaves the slot null, as cleared above.
				if (mask != last)
				{
					last = mask;
					const auto it = clampMaskTextures.find(mask);
					ctx.clampTextures[axis] =
						it != clampMaskTextures.end()
							? it->second
							: GetClampMaskTexture(mask, static_cast<IDirect3DTexture9*>(ctx.clampTextures[0]));
					// Without its mask texture the axis is not clamped; the next draw tries again.
					if (!ctx.clampTextures[axis])
					{
						enable[axis] = 0;
						last = -1;
					}
				}
				break;
			}
		}
	}
	const u32 index = static_cast<u32>(ctx.contextIndex);
	Constant(PsTexWrapMode + index, enable[0], enable[1], scale[0], scale[1]);
	Constant(PsClampExts + index, lo[0], lo[1], hi[0], hi[1]);
}

// The mask must not be in the map yet: the store at the end would overwrite the old pointer
// without releasing it.
IDirect3DTexture9* GetClampMaskTexture(s32 mask, IDirect3DTexture9* keep)
{
	// Kept near 32: above that, about one entry in four goes.
	if (clampMaskTextures.size() > 32)
		for (auto it = clampMaskTextures.begin(); it != clampMaskTextures.end();)
		{
			// A texture a context is about to bind stays, whatever the draw.
			const void* texture = it->second;
			const bool inUse = texture == keep || texture == drawContexts[0].clampTextures[0] ||
							   texture == drawContexts[0].clampTextures[1] ||
							   texture == drawContexts[1].clampTextures[0] ||
							   texture == drawContexts[1].clampTextures[1];
			// The generator steps once for each entry, in use or not, so a fixed seed gives a
			// repeatable choice.
			if ((thinning() & 3) == 0 && !inUse)
			{
				it->second->Release();
				it = clampMaskTextures.erase(it);
			}
			else
				++it;
		}
	IDirect3DTexture9* texture = nullptr;
	// A managed texture survives a device reset, so the cache need not be refilled after one.
	if (!device || FAILED(device->CreateTexture(1024, 1, 1, 0, D3DFMT_L16, D3DPOOL_MANAGED, &texture)))
		return nullptr;
	D3DLOCKED_RECT locked;
	if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
	{
		u16* texels = static_cast<u16*>(locked.pBits);
		for (s32 i = 0; i < 1024; ++i)
			texels[i] = static_cast<u16>((i & mask) * 64 + 31);
		texture->UnlockRect(0);
	}
	clampMaskTextures[mask] = texture;
	return texture;
}

void ReleaseClampMaskTextures()
{
	for (auto& [mask, texture] : clampMaskTextures)
		texture->Release();
	// With the map emptied, a second call releases nothing twice.
	clampMaskTextures.clear();
}

void SeedClampMaskThinning(u32 seed)
{
	thinning.seed(seed);
}

void MarkDepthWritten()
{
	if (mrtDepth)
	{
		depthWritten = 1;
		// Each call restarts the count at four; calls do not add up.
		depthHoldFrames = 4;
	}
}
} // namespace Brisel
