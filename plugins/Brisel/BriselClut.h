#pragma once

// The CLUT and texture state of the drawing contexts. A TEX0 write waits in its context as pending until a
// primitive of that context is kicked, the draw starts, or TEXCLUT or TEX2 arrive; a write that would change
// the CLUT is applied at once. The CLUT buffer is ClutCopy: 32-bit entry k at byte 4k, 16-bit slot e at 4e for
// e below 256 and at 4(e - 256) + 2 above.

#include "BriselDevice.h"
#include "BriselState.h"

// TEXn: PSMT8, PSMT4, PSMT8H, PSMT4HL and PSMT4HH index a CLUT.
inline bool IsClutFormat(u32 psm)
{
	return (psm & 7) > 2;
}

// The format a texture's texels follow once read: the CLUT's for the indexed formats, and for a depth format read
// as a texture the colour format of its size (PSMZ24 as PSMCT24, PSMZ16S as PSMCT16S), whose TEXA rules it takes.
inline u32 TexelColourFormat(u32 psm, u32 cpsm)
{
	if (IsClutFormat(psm))
		return cpsm;
	return (psm & 0x30) == 0x30 ? psm & ~0x30u : psm;
}

// Per context 0.0625 / tw and 0.0625 / th, for the kicks' UV coordinates.
extern float uvScale[2][2];
// The textures last bound to samplers 0 and 1.
extern void* stageTextures[2];
// Binds a texture to a sampler stage of the device.
extern void (*BindStageTexture)(u32 stage, void* texture);

void Tex0WriteToContext(DrawContext& ctx, const u32* data);
void Tex2WriteToContext(DrawContext& ctx, const u32* data);
void ApplyPendingTex0ToContext(DrawContext& ctx);
// Whether the CLUT a TEX0 high word would load differs from what ClutCopy holds.
bool CheckClutChange(u32 hi, u32 psm);
// The CLD rules: maybe remember the CBP, maybe load.
void LoadClutIfNeeded(DrawContext& ctx);
// The load into ClutCopy.
void texClutWrite(DrawContext& ctx);

// After the draw's texture set-up of a context: a TEXFLUSH seen since the last load reloads a CLUT texture's
// CLUT; for other textures it is forgotten.
void TexflushReload(DrawContext& ctx);

// What the texture constants need of the texture a draw reads: a render target or a memory texture. The
// programs find a texel at row (row of GS memory - S / W) of E / W texture rows, a row being blockLayoutScale
// words of GS memory; a memory texture therefore gives W 1, S its first row of GS memory and E its rows.
struct TexVarsTexture
{
	s32 width;     // W
	s32 start;     // S
	s32 size;      // E
	void* texture; // the device texture bound to the context's stage, as an IDirect3DBaseTexture9
	void* record;  // the target or memory texture itself
};
// The pixel-shader constants of a context's texture (mode 0 or 1 as the draw's bilinear choice gives it, 2 for
// the frame output), and the texture bound.
void SetTexVariablesInt(s32 c, s32 mode, const BriselTex0& tex0, const TexVarsTexture& texture);
