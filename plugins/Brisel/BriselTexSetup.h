#pragma once

// What a draw sets up of its context's texture before it draws: the constants that emulate the texture function
// (TFX, TCC), the alpha expansion of 16- and 24-bit textures (TEXA) and the wrap modes (CLAMP). Region-repeat
// clamping ANDs the texel coordinate with MINU or MINV through small lookup textures, the mask textures, made once
// per mask value and kept in a cache thinned at random when it grows past 32.

#include <map>

#include "D3d9.h"

#include "Utilities/Types.h"

namespace Brisel
{
// The mask values last looked up for each axis; -1 at load. The frame output forgets the U one when it puts its
// interlace mask on sampler 5; the V one is never reset.
extern s32 lastMaskU, lastMaskV;
// The mask textures by mask value.
extern std::map<s32, IDirect3DTexture9*> clampMaskTextures;

// Loads the texture constants of context c when its TME is set and they are not current, then lets a TEXFLUSH
// seen since the last CLUT load reload a CLUT texture's CLUT.
void SetTexVariables(s32 c);
// The wrap-mode constants of context c and the mask textures of its region-repeat axes.
void SetTexClamping(s32 c);
// A new mask texture for a mask value, kept in the cache; keep is a texture the thinning must not release. None
// when the texture cannot be made: that axis then wraps without its mask.
IDirect3DTexture9* GetClampMaskTexture(s32 mask, IDirect3DTexture9* keep);
void ReleaseClampMaskTextures();
// The thinning's generator starts again from this seed (tests fix it).
void SeedClampMaskThinning(u32 seed);

// A draw that samples a depth target keeps depth written through the second target for four more frames.
void MarkDepthWritten();
} // namespace Brisel
