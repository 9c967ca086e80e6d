#pragma once

// The texture a textured draw samples. What the game drew lives in the render and depth targets, and GS memory is
// current only where they were written back, so a draw first looks for a target holding its texture and samples
// that target's picture directly (converting on the fly when the texture's format is not the target's); only
// without one does it read GS memory through a memory texture. A draw that samples the target it draws into
// reads a feedback copy of it; an indexed texture read from a target gets its CLUT as a small texture.

#include <vector>

#include "BriselFlush.h"
#include "BriselTargets.h"

namespace Brisel
{
// The CLUT textures of this frame's draws; the frame output releases them (ReleaseTemporaryTextures).
extern std::vector<IDirect3DTexture9*> temporaryTextures;
// Targets written back this frame for 4-bit textures (at most 2), and whether a half-width target was written
// back this frame for an 8-bit texture. The frame output sets both to 0 every frame.
extern s32 targetTextureResolves;
extern s32 indexedTargetResolved;

// Takes a CLUT texture off sampler 2 and releases every texture of temporaryTextures.
void ReleaseTemporaryTextures();

// The target context c's texture is read from, or none (then maybe with the memory texture already set up).
DrawTextureSource ChooseTextureSource(s32 c);
// Binds the draw's texture for context c (the kept texture, else target, else the memory texture the draw set
// up), loads its constants and gives the pixel program, the texture mode and the filters turned linear.
void BindTexture(s32 c, void* target, const KeptTexture* kept, u32 exactTest, DrawBindingResult& result);

// A 256 x 1 texture of the CLUT entries tex0 selects (A1R5G5B5 for a 16-bit CLUT, else A8R8G8B8); none when it
// cannot be made.
IDirect3DTexture9* MakeClutTexture(const BriselTex0& tex0);
} // namespace Brisel
