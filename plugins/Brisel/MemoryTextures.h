#pragma once

// Memory textures: GS memory uploaded to the card as it lies, for the draws whose texture no target holds. GS
// memory is seen as a picture of rows of blockLayoutScale 32-bit words (R = 4 x blockLayoutScale bytes); a memory
// texture covers whole rows and serves every texture request that lies in them with a compatible format, and the
// pixel shaders find each texel in it through the block layout. Indexed formats are expanded through the CLUT on
// upload, so their textures also depend on the CLUT they were made with.
//
// Writes into GS memory mark the rows under them dirty; a dirty texture asked for again compares those rows with
// the picture it holds and is kept, cut down to its clean rows, or passed over. Textures in use age out by frames;
// retired ones wait to be refilled by a request of their shape.

#include <list>
#include <memory>
#include <vector>

#include "BriselClut.h"
#include "BriselMemory.h"
#include "BriselState.h"
#include "D3d9.h"

namespace Brisel
{
class CMemoryTexture
{
public:
	CMemoryTexture() = default;
	~CMemoryTexture();
	CMemoryTexture(const CMemoryTexture&) = delete;
	CMemoryTexture& operator=(const CMemoryTexture&) = delete;

	// Rows [dirtyStart, dirtyEnd) may have changed since the upload; dirtyEnd 0: clean.
	s32 dirtyStart = 0;
	s32 dirtyEnd = 0;
	// The rows the texture answers for.
	s32 startRow = 0;
	s32 rows = 0;
	// The GS-memory row its first texture row holds, and the rows its textures were made for.
	s32 copyStartRow = 0;
	s32 capacityRows = 0;
	u32 lastUsedFrame = 0;
	IDirect3DTexture9* texture = nullptr;        // what the shaders sample (default pool)
	IDirect3DTexture9* stagingTexture = nullptr; // the same in system memory, filled by the CPU
	D3DFORMAT format = D3DFMT_UNKNOWN;
	s32 fold = 1; // 2: two memory rows share a texture row
	// Texels per 32-bit word the textures were made wide enough for.
	s32 widthFactor = 1;
	// Look-ups that found it over the right rows but could not use it since it was last handed out.
	s32 misses = 0;
	// The CLUT entries it was expanded with (indexed formats only).
	std::vector<u8> clut;
	// The raw GS memory of its rows at the upload, for the formats whose texels are not the memory's bytes
	// (indexed formats, PSMZ16 and PSMZ16S as depth values): capacityRows x R bytes, 16-byte aligned.
	std::shared_ptr<u8> memoryCopy;
	u8 psm = 0;
	u8 cpsm = 0;
};

using MemoryTextureList = std::list<CMemoryTexture>;
// The textures in use (new and reused ones at the end) and the retired ones kept for reuse, oldest first.
extern MemoryTextureList memoryTextures;
extern MemoryTextureList retiredMemoryTextures;
// Advanced once per frame by AgeMemoryTextures; ages compare in unsigned arithmetic.
extern u32 textureFrame;

// Bytes of one row.
inline s32 MemoryRowBytes()
{
	return 4 * blockLayoutScale;
}
// Texels one 32-bit word of GS memory becomes: PSMT8 4, PSMT4 8, the 16-bit formats 2, every other format 1.
s32 MemoryTextureWidthFactor(u32 psm);
// A1R5G5B5 for PSMCT16, PSMCT16S, PSMZ16, PSMZ16S and the indexed formats with a 16-bit CLUT; A8R8G8B8 for all
// others. The GS shows a 16-bit depth buffer read as a texture in the colours of PSMCT16; its depth values
// (depthValues, a target loaded from GS memory, which writes the same values back) go up widened instead, each
// 16-bit value one A8R8G8B8 texel holding it in its low half.
D3DFORMAT MemoryTextureFormat(u32 psm, u32 cpsm, bool depthValues = false);

// The CLUT entries an indexed request expands through, one after the other: min(N, (16 - CSA) x 16) 32-bit
// entries from the CSA's slot, or min(N, (32 - CSA) x 16) 16-bit entries from the CSA on (N = 256 for PSMT8 and
// PSMT8H, else 16).
std::vector<u8> CurrentClut(const BriselTex0& request);
// The texture for a request (a decoded TEX0): one in use that covers its rows and fits, else a retired one of its
// shape refilled, else a new one. None when the card cannot make a texture even after everything else was freed.
CMemoryTexture* CreateMemoryTexture(const BriselTex0& request, bool depthValues = false);
// The texture constants' view of the request's memory texture: W is how many memory rows share a texture row, S
// the memory row its first row holds and E the memory rows it was made for, so that a texel's texture row is
// (memory row - S) / W of E / W rows. A request that gets no texture binds none.
TexVarsTexture MemoryTextureTexVars(const BriselTex0& request);
// The same for a target's load from GS memory: 16-bit depth formats as their values.
TexVarsTexture TargetMemoryTexVars(const BriselTex0& request);
// Whether rows [startRow, endRow) of the texture still hold what GS memory does. A stale texture found changed is
// cut to its clean rows above, else below, else to none.
bool ValidateMemoryTexture(CMemoryTexture& texture, s32 startRow, s32 endRow, bool stale);
// Moves the texture to the end of the retired list (destroying the oldest retired one beyond TEXDESTROY_THRESH);
// returns the entry after it in memoryTextures.
MemoryTextureList::iterator RetireMemoryTexture(MemoryTextureList::iterator texture);
// Destroys the texture in use handed out longest ago.
void RemoveOldestMemoryTexture();
// Once per frame: retired textures older than 2 frames go, and on every third frame the ones in use not handed
// out for more than 3 frames; then the frame count moves on.
void AgeMemoryTextures();
// Marks the rows of [start, end) dirty in every texture in use over them.
void MarkMemoryTextureRowsDirty(s32 start, s32 end);
// Destroys every memory texture, in use and retired.
void DestroyMemoryTextures();

// How the cache makes its textures (the device's CreateTexture, one level, usage 0); tests put a failing one here.
extern HRESULT (*CreateCacheTexture)(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
									 IDirect3DTexture9** texture);
} // namespace Brisel
