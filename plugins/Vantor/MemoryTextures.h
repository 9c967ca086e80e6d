#pragma once

// Memory textures: GL rectangle textures holding raw, still swizzled rows of GS memory, which the texture
// programs decode themselves; CLUT formats are expanded to colours on the way. They are cached and shared between
// equal requests, compared with GS memory when rows under them were written, reused by shape once retired, and
// aged out by the cache's stamp (advanced once a frame).
//
// A memory-texture row is MemoryTextureWidth 32-bit words of GS memory; row r starts at byte r x W x 4. A texture
// of more rows than the device's height limit (maximum texture size / 4) is folded into one twice as wide and half
// as tall (width factor 2).

#include <list>
#include <map>
#include <memory>
#include <random>

#include "GlFunctions.h"
#include "Utilities/Types.h"

// What the texture set-up asks for: the decoded TEX0 of a draw (or a target described as a texture).
struct TextureRequest
{
	s32 tbp;    // 256-byte blocks
	u32 tbw;    // buffer width in pixels
	u16 tw, th; // texels
	u8 psm, cpsm, csa;
	// The GS shows a 16-bit depth buffer read as a texture in the colours of PSMCT16; a target loaded from GS
	// memory, which writes the same values back, takes them widened (the value in red and green).
	bool depthValues = false;
};

// The GL texture and the memory copy, shared by copies of an entry.
struct MemoryTextureShared
{
	GLuint texture;
	u8* memory; // 16-byte aligned
	u32 references;
};

struct CMemoryTexture
{
	~CMemoryTexture();

	MemoryTextureShared* shared = nullptr;
	s32 firstRow = 0, rows = 0;         // the GS-memory rows it answers for
	s32 copyFirstRow = 0, copyRows = 0; // the rows the memory copy was made from
	u32 useStamp = 0;
	u8 psm = 0, cpsm = 0;
	GLenum glType = 0; // GL_UNSIGNED_BYTE (RGBA8) or GL_UNSIGNED_SHORT_1_5_5_5_REV (RGB5_A1)
	s32 widthFactor = 1;
	s32 texelsPerWord = 1;
	s32 texWidth = 0, texHeight = 0;
	s32 dirtyFirstRow = 0, dirtyEndRow = 0; // dirtyEndRow 0: clean
	s32 mismatchCount = 0;
	u8* clut = nullptr; // the CLUT entries used, consecutive (CLUT formats)
	u32 clutSize = 0;

	// False when the rows [first, end) differ from GS memory: compares only the dirty rows inside the request,
	// and an old entry shrinks to the rows outside the written ones.
	bool Validate(s32 first, s32 end, bool old);
};

class MemoryTextureCache
{
public:
	using Entries = std::list<std::unique_ptr<CMemoryTexture>>;

	CMemoryTexture* Find(s32 first, s32 end, u32 clutSize, const TextureRequest& request, bool validate);
	CMemoryTexture* Allocate(s32 texelsPerWord, GLenum glType, s32 widthFactor, s32 rows);
	// Moves the entry to the retired list; returns the active entry after it.
	Entries::iterator Retire(Entries::iterator entry);
	void Age();
	void DeleteOldest();
	void DeleteAll();
	// Removes and deletes one entry (a failed creation).
	void Delete(CMemoryTexture* entry);

	Entries active, retired;
	u32 curStamp = 0;
};
extern MemoryTextureCache MemoryTextures;

// Mismatches an entry survives and retired entries kept (per-game settings change them).
extern s32 ValidateThreshold;
extern s32 TexDestroyThreshold;

// The texture of the request, found or made; null when no texture of its size can be made.
CMemoryTexture* CreateMemoryTexture(const TextureRequest& request, bool validate);
// 0 the same CLUT state, 1 another format class or CLUT shape, 2 other CLUT contents.
u32 MemoryTextureClutDiffers(const CMemoryTexture& entry, const TextureRequest& request, u32 clutSize);
u32 MemoryTextureClutSize(const TextureRequest& request);
// The rows [first, end) under the request, its end cut at the end of GS memory.
void MemoryTextureRowRange(const TextureRequest& request, s32& first, s32& end);

// The bitmask texture of a region-repeat mask: 1024 16-bit texels (i & mask) << 6 of a LUMINANCE16 rectangle.
// Above 32 textures, each is deleted with a chance of 1/4 before a new one is made, except the one in use.
GLuint GetBitmaskTexture(u32 mask, GLuint inUse);
void DeleteBitmaskTextures();
extern std::map<u32, GLuint> BitmaskTextures;
// The draws of the random cull (seedable for tests).
extern std::minstd_rand BitmaskRandom;
