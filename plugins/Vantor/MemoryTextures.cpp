/*
 * Keeps textures made from GS memory and reuses them while the memory beneath them is unchanged.
 * CreateMemoryTexture turns a request into a row range and a palette size, asks Find for an entry
 * covering them, and otherwise takes one from Allocate, copies the rows, expands them if needed
 * and uploads the result. MarkMemoryTexturesDirty only records which rows were written; Validate
 * compares them with the entry's copy at a later lookup. Entries pass from the active list to the
 * retired list, whose textures serve new requests of the same shape, and Age drops those left
 * unused.
 */
#include "MemoryTextures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GsClut.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "TargetCache.h"
#include "VantorDevice.h"
#include "VantorLog.h"

MemoryTextureCache MemoryTextures;
// Compared after a post-increment: with 8, a count of 0 to 8 still passes and the tenth mismatch
// in a row gives the entry up.
s32 ValidateThreshold = 8;
s32 TexDestroyThreshold = 16;
std::map<u32, GLuint> BitmaskTextures;
// Default seeded, so evictions follow the same sequence in each run.
std::minstd_rand BitmaskRandom;

namespace
{
// The low three bits are 3 for the 8-bit indexed formats and 4 for the 4-bit ones.
inline bool IsClut(u32 psm)
{
	return (psm & 7) > 2;
}

inline bool Is16(u32 psm)
{
	return (psm & 7) == 2;
}

inline bool IsDepth16(u32 psm)
{
	return psm == PSMT16Z || psm == PSMT16SZ;
}

// A 16-bit depth format asked for as values goes up widened; as a texture it goes up as PSMCT16 does.
inline bool Widened(const TextureRequest& request)
{
	return IsDepth16(request.psm) && request.depthValues;
}

s32 RowBytes()
{
	return MemoryTextureWidth * 4;
}

// PSMT8H, PSMT4HL and PSMT4HH count as 1, since their indices sit in the top bits of a 32-bit
// word.
s32 TexelsPerWord(u32 psm)
{
	if (psm == PSMT8)
		return 4;
	if (psm == PSMT4)
		return 8;
	return Is16(psm) ? 2 : 1;
}

// aligned_alloc wants a multiple of the alignment, so 20 bytes become 32. Release with std::free.
void* AlignedAlloc(size_t bytes)
{
	return std::aligned_alloc(16, (bytes + 15) & ~static_cast<size_t>(15));
}
} // namespace

// The last entry holding the shared part frees the texture and the memory copy; the palette
// belongs to this entry alone.
CMemoryTexture::~CMemoryTexture()
{
	if (shared && --shared->references == 0)
	{
		if (shared->texture && DeviceExists())
			gl.DeleteTextures(1, &shared->texture);
		std::free(shared->memory);
		delete shared;
	}
	std::free(clut);
}

// Returns true if the entry can serve rows first to end. Only rows both requested and dirty are
// compared. On false the caller looks at rows: 0 or less means nothing is left to keep.
bool CMemoryTexture::Validate(s32 first, s32 end, bool old)
{
	const s32 lo = std::max(first, dirtyFirstRow), hi = std::min(dirtyEndRow, end);
	if (lo >= hi)
		return true;
	if (mismatchCount++ > ValidateThreshold)
	{
		rows = 0;
		return false;
	}
	const s32 bytes = RowBytes();
	// The copy begins at copyFirstRow, which stays put when trimming moves firstRow.
	if (std::memcmp(shared->memory + static_cast<size_t>(lo - copyFirstRow) * bytes,
					GsLocalMemory + static_cast<size_t>(lo) * bytes, static_cast<size_t>(hi - lo) * bytes) == 0)
	{
		dirtyEndRow = 0;
		return true;
	}
	// A recently used entry stays whole and dirty, so it can match again if the old contents
	// return.
	if (!old)
		return false;
	// Keep the part outside the written rows.
	if (firstRow < dirtyFirstRow)
		rows = dirtyFirstRow - firstRow;
	else if (dirtyEndRow < firstRow + rows)
	{
		rows = firstRow + rows - dirtyEndRow;
		firstRow = dirtyEndRow;
	}
	else
		rows = 0;
	dirtyEndRow = 0;
	return false;
}

// Size in bytes of the palette part a request can reach, cut off at the end of the CLUT. An 8-bit
// format with 32-bit colours and csa 8 gets (16 - 8) * 16 = 128 entries, 512 bytes.
u32 MemoryTextureClutSize(const TextureRequest& request)
{
	if (!IsClut(request.psm))
		return 0;
	const u32 entries = (request.psm & 3) == 3 ? 256 : 16;
	if (request.cpsm > 1)
		return std::min((32u - request.csa) * 16, entries) * 2;
	return std::min((16u - request.csa) * 16, entries) * 4;
}

void MemoryTextureRowRange(const TextureRequest& request, s32& first, s32& end)
{
	const GsMemoryRange range =
		GetRectMemAddress(request.psm, request.tbp, 0, 0, request.tw, request.th, static_cast<s32>(request.tbw));
	const s32 e = std::min<s32>(range.end, GsMemorySize);
	// Start rounds down and end rounds up, so partly covered rows are included; end is exclusive.
	first = range.start / RowBytes();
	end = (e + RowBytes() - 1) / RowBytes();
}

// Returns 0 for a match, 1 if the formats cannot share a texture, and 2 if only the palette
// colours differ. Find treats 1 and 2 differently.
u32 MemoryTextureClutDiffers(const CMemoryTexture& entry, const TextureRequest& request, u32 clutSize)
{
	const bool entryClut = IsClut(entry.psm), requestClut = IsClut(request.psm);
	if (entryClut != requestClut)
		return 1;
	// Widened 16-bit depth values and 16-bit texels are not interchangeable.
	if (!entryClut)
	{
		// Is16 is needed as well, because 32-bit formats also upload as GL_UNSIGNED_BYTE.
		const bool entryWidened = Is16(entry.psm) && entry.glType == GL_UNSIGNED_BYTE;
		return (Is16(entry.psm) != Is16(request.psm) || entryWidened != Widened(request)) ? 1 : 0;
	}
	if (entry.psm != request.psm)
		return 1;
	if (entry.cpsm != request.cpsm || entry.clutSize != clutSize)
		return 1;
	const bool differs = request.cpsm > 1
							 ? CompareClutCopy16(clutSize, reinterpret_cast<const u16*>(entry.clut), request.csa)
							 : CompareClutCopy32(request.csa, clutSize, reinterpret_cast<const u32*>(entry.clut));
	return differs ? 2 : 0;
}

CMemoryTexture* MemoryTextureCache::Find(s32 first, s32 end, u32 clutSize, const TextureRequest& request, bool validate)
{
	for (auto it = active.begin(); it != active.end();)
	{
		CMemoryTexture& entry = **it;
		if (entry.firstRow > first || entry.firstRow + entry.rows < end)
		{
			++it;
			continue;
		}
		const u32 differs = MemoryTextureClutDiffers(entry, request, clutSize);
		if (differs == 1)
		{
			// Entries of the wrong format in the same place wear out and retire after repeated
			// misses.
			if (entry.mismatchCount++ > ValidateThreshold)
				it = Retire(it);
			else
				++it;
			continue;
		}
		if (differs == 2)
		{
			// Not counted as a mismatch, so copies of one image with different palettes can live
			// side by side.
			++it;
			continue;
		}
		if (validate && entry.dirtyEndRow != 0 && !entry.Validate(first, end, curStamp > entry.useStamp + 3))
		{
			if (entry.rows <= 0)
				it = Retire(it);
			else
				++it;
			continue;
		}
		// A hit starts the count again, so only misses without a hit between them retire an entry.
		entry.useStamp = curStamp;
		entry.mismatchCount = 0;
		return &entry;
	}
	return nullptr;
}

// A reused entry brings its shared texture and memory along, so its shape must match exactly.
// copyRows is compared, not rows, because Validate may have trimmed rows. A new entry has no
// shared part yet; CreateMemoryTexture fills it in.
CMemoryTexture* MemoryTextureCache::Allocate(s32 texelsPerWord, GLenum glType, s32 widthFactor, s32 rows)
{
	for (auto it = retired.begin(); it != retired.end(); ++it)
	{
		CMemoryTexture& entry = **it;
		if (entry.copyRows == rows && entry.glType == glType && entry.widthFactor == widthFactor &&
			entry.texelsPerWord == texelsPerWord && TexelsPerWord(entry.psm) == texelsPerWord)
		{
			entry.mismatchCount = 0;
			active.splice(active.end(), retired, it);
			return active.back().get();
		}
	}
	active.push_back(std::make_unique<CMemoryTexture>());
	return active.back().get();
}

MemoryTextureCache::Entries::iterator MemoryTextureCache::Retire(Entries::iterator entry)
{
	// Taken before the splice, after which the iterator walks the retired list instead.
	auto next = std::next(entry);
	retired.splice(retired.end(), active, entry);
	if (static_cast<s32>(retired.size()) > TexDestroyThreshold)
		retired.pop_front();
	return next;
}

void MemoryTextureCache::Age()
{
	// Unsigned, as the stamp is: in the first frames curStamp - 2 wraps and every entry counts as older.
	std::erase_if(retired, [&](const auto& e) { return e->useStamp < curStamp - 2; });
	// Active entries are swept only every third frame: at stamp 12, those last used before 9 go.
	if (curStamp % 3 == 0)
		std::erase_if(active, [&](const auto& e) { return e->useStamp < curStamp - 3; });
	++curStamp;
}

void MemoryTextureCache::DeleteOldest()
{
	if (active.empty())
		return;
	auto oldest = active.begin();
	for (auto it = active.begin(); it != active.end(); ++it)
		if ((*it)->useStamp < (*oldest)->useStamp)
			oldest = it;
	active.erase(oldest);
}

void MemoryTextureCache::DeleteAll()
{
	active.clear();
	retired.clear();
}

// Destroys the entry in whichever list owns it; the pointer is dead afterwards.
void MemoryTextureCache::Delete(CMemoryTexture* entry)
{
	std::erase_if(active, [&](const auto& e) { return e.get() == entry; });
	std::erase_if(retired, [&](const auto& e) { return e.get() == entry; });
}

// Returns an entry owned by MemoryTextures, or null if no texture could be made even after
// evicting all others.
CMemoryTexture* CreateMemoryTexture(const TextureRequest& request, bool validate)
{
	const u32 clutSize = MemoryTextureClutSize(request);
	s32 first, end;
	MemoryTextureRowRange(request, first, end);
	const s32 rows = end - first;
	if (CMemoryTexture* found = MemoryTextures.Find(first, end, clutSize, request, validate))
		return found;

	// Indexed formats go up in the format of their palette. The mask 0xCF below folds the 32-bit
	// and 24-bit depth formats, 0x30 and 0x31, onto 0 and 1.
	const u32 format = IsClut(request.psm) ? request.cpsm : request.psm;
	const bool depth16 = Widened(request);
	// Depth values of the 16-bit depth formats go up widened to 32-bit texels, 16-bit depth in red and green.
	const GLenum glType = ((format & 0xCF) <= 1 || depth16) ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_1_5_5_5_REV;
	const GLint internalFormat = glType == GL_UNSIGNED_BYTE ? GL_RGBA : GL_RGB5_A1;
	const s32 heightLimit = DeviceLimits.maxTextureSize / 4;
	// Folds tall textures: with a maximum size of 4096 the limit is 1024, so 1500 rows become 750
	// rows of double width.
	const s32 widthFactor = (heightLimit < 4096 && rows > heightLimit) ? 2 : 1;
	const s32 texelsPerWord = TexelsPerWord(request.psm);

	CMemoryTexture* entry = MemoryTextures.Allocate(texelsPerWord, glType, widthFactor, rows);
	entry->firstRow = entry->copyFirstRow = first;
	entry->useStamp = MemoryTextures.curStamp;
	entry->psm = request.psm;
	entry->cpsm = request.cpsm;
	entry->rows = rows;
	// Only new entries; a reused one has the same shape and keeps its texture and memory.
	if (!entry->shared)
	{
		entry->glType = glType;
		entry->copyRows = rows;
		entry->texelsPerWord = texelsPerWord;
		entry->widthFactor = widthFactor;
		entry->texWidth = MemoryTextureWidth * texelsPerWord * widthFactor;
		entry->texHeight = (rows + widthFactor - 1) / widthFactor;
		entry->shared = new MemoryTextureShared{0, nullptr, 1};
	}
	entry->dirtyEndRow = 0;
	// Sized for whole texture rows: a folded texture of an odd number of rows reads half a row more.
	const size_t copyBytes = static_cast<size_t>(entry->texHeight) * entry->widthFactor * RowBytes();
	if (!entry->shared->memory)
	{
		entry->shared->memory = static_cast<u8*>(AlignedAlloc(copyBytes));
		// Clears the tail that the copy below leaves unwritten when an odd number of rows is
		// folded.
		std::memset(entry->shared->memory, 0, copyBytes);
	}
	std::memcpy(entry->shared->memory, GsLocalMemory + static_cast<size_t>(entry->copyFirstRow) * RowBytes(),
				static_cast<size_t>(rows) * RowBytes());

	// What goes up: expanded CLUT colours, widened 16-bit depth, or the memory copy itself.
	const size_t texels = static_cast<size_t>(entry->texWidth) * entry->texHeight;
	std::vector<u8> expanded;
	const void* upload = entry->shared->memory;
	if (IsClut(request.psm))
	{
		// A reused entry may still hold the palette of its last use.
		std::free(entry->clut);
		entry->clut = static_cast<u8*>(AlignedAlloc(clutSize));
		entry->clutSize = clutSize;
		expanded.resize((request.cpsm < 2 ? 4 : 2) * texels);
		if (request.cpsm > 1)
		{
			GetClut16(clutSize, reinterpret_cast<u16*>(entry->clut), request.csa);
			ClutIndexedToColor16(request.psm, reinterpret_cast<u16*>(expanded.data()),
								 reinterpret_cast<const u16*>(entry->clut), static_cast<u32>(entry->rows),
								 entry->shared->memory);
		}
		else
		{
			// Each csa step is 16 colours of 4 bytes. csa 8 starts at byte 512, and clutSize keeps
			// the read inside the 1024 bytes.
			std::memcpy(entry->clut, ClutCopy + (request.csa & 15) * 64, clutSize);
			ClutIndexedToColor32(request.psm, reinterpret_cast<u32*>(expanded.data()),
								 reinterpret_cast<const u32*>(entry->clut), static_cast<u32>(entry->rows),
								 entry->shared->memory);
		}
		upload = expanded.data();
	}
	else if (depth16)
	{
		// The resize zeroes blue and alpha. A value of 0x1234 ends up as red 0x34 and green 0x12.
		expanded.resize(texels * 4);
		const u8* src = entry->shared->memory;
		const size_t values = std::min(texels, static_cast<size_t>(entry->rows) * RowBytes() / 2);
		for (size_t i = 0; i < values; ++i)
		{
			expanded[i * 4] = src[i * 2];
			expanded[i * 4 + 1] = src[i * 2 + 1];
		}
		upload = expanded.data();
	}

	if (!entry->shared->texture)
		gl.GenTextures(1, &entry->shared->texture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, entry->shared->texture);
	for (;;)
	{
		// Drains old errors so that the check after the upload reports the upload alone.
		while (gl.GetError() != GL_NO_ERROR)
		{
		}
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, internalFormat, entry->texWidth, entry->texHeight, 0, GL_RGBA, glType,
					  upload);
		if (gl.GetError() == GL_NO_ERROR)
			break;
		// Out of texture memory: make room and try again.
		if (!MemoryTextures.retired.empty())
			MemoryTextures.retired.pop_front();
		else
		{
			// end() stands for none found yet. The entry being built is in the active list too and
			// must not be evicted. Each pass removes one entry or gives up, so the loop ends.
			auto oldest = MemoryTextures.active.end();
			for (auto it = MemoryTextures.active.begin(); it != MemoryTextures.active.end(); ++it)
				if (it->get() != entry &&
					(oldest == MemoryTextures.active.end() || (*it)->useStamp < (*oldest)->useStamp))
					oldest = it;
			if (oldest == MemoryTextures.active.end())
			{
				LogError("Failed to create %dx%x texture.", entry->texWidth, entry->texHeight);
				MemoryTextures.Delete(entry);
				return nullptr;
			}
			MemoryTextures.active.erase(oldest);
		}
		gl.BindTexture(GL_TEXTURE_RECTANGLE, entry->shared->texture);
	}
	// Rectangle textures do not allow the default repeat wrap mode.
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
	return entry;
}

// Notes a write to bytes start to end without comparing anything. Retired entries need no mark,
// since reuse copies their rows afresh.
void MarkMemoryTexturesDirty(s32 start, s32 end)
{
	if (TargetCacheObserver)
		TargetCacheObserver("dirty", start, end);
	const s32 first = start / RowBytes(), last = (end + RowBytes() - 1) / RowBytes();
	for (auto& e : MemoryTextures.active)
	{
		CMemoryTexture& entry = *e;
		if (entry.firstRow >= last || first >= entry.firstRow + entry.rows)
			continue;
		const s32 lo = std::max(first, entry.firstRow), hi = std::min(last, entry.firstRow + entry.rows);
		// 0 means clean; hi is at least 1 here, so a real range never looks clean.
		if (entry.dirtyEndRow == 0)
		{
			entry.dirtyFirstRow = lo;
			entry.dirtyEndRow = hi;
		}
		else
		{
			// One span holds all writes: rows 2 to 4 and then 8 to 9 become 2 to 9, gap included.
			entry.dirtyFirstRow = std::min(entry.dirtyFirstRow, lo);
			entry.dirtyEndRow = std::max(entry.dirtyEndRow, hi);
		}
	}
}

GLuint GetBitmaskTexture(u32 mask, GLuint inUse)
{
	// Past 32 textures, each one but inUse goes with a chance of one in four, so the map may stay
	// above 32 for a while.
	if (BitmaskTextures.size() > 32)
		for (auto it = BitmaskTextures.begin(); it != BitmaskTextures.end();)
		{
			if (it->second != inUse && (BitmaskRandom() & 3) == 0)
			{
				gl.DeleteTextures(1, &it->second);
				it = BitmaskTextures.erase(it);
			}
			else
				++it;
		}
	if (gl.GetError() != GL_NO_ERROR)
		LogError("Error before creation of bitmask texture.");
	GLuint texture = 0;
	gl.GenTextures(1, &texture);
	if (gl.GetError() != GL_NO_ERROR)
		LogError("Error on generation of bitmask texture.");
	// One texel for each 10-bit coordinate, shifted to the top of 16 bits: with mask 0x3F8, 5
	// gives 0 and 1023 gives 0xFE00.
	std::vector<u16> values(1024);
	for (u32 i = 0; i < 1024; ++i)
		values[i] = static_cast<u16>((i & mask) << 6);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	if (gl.GetError() != GL_NO_ERROR)
		LogError("Error on binding bitmask texture.");
	gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_LUMINANCE16, 1024, 1, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, values.data());
	if (gl.GetError() != GL_NO_ERROR)
		LogError("Error on applying bitmask texture.");
	// Filtering would blend neighbouring entries into values the mask excludes.
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	BitmaskTextures[mask] = texture;
	return texture;
}

// Without a device there is nothing to delete in GL, but the names are forgotten either way.
void DeleteBitmaskTextures()
{
	if (DeviceExists())
		for (auto& [mask, texture] : BitmaskTextures)
			gl.DeleteTextures(1, &texture);
	BitmaskTextures.clear();
}
