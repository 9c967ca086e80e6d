#include "MemoryTextures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselSettings.h"
#include "BriselTransfers.h"
#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "Utilities/MemcpyFast.h"

namespace Brisel
{
MemoryTextureList memoryTextures;
MemoryTextureList retiredMemoryTextures;
u32 textureFrame = 0;

namespace
{
HRESULT DeviceTexture(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
	if (!device)
		return D3DERR_INVALIDCALL;
	return device->CreateTexture(width, height, 1, 0, format, pool, texture);
}

template <typename T>
void Drop(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

inline bool IsDepth16(u32 psm)
{
	return psm == PSMT16Z || psm == PSMT16SZ;
}

// 16-bit depth values widened to one 32-bit texel each (a target's load from GS memory).
inline bool Widened(const CMemoryTexture& m)
{
	return IsDepth16(m.psm) && m.format == D3DFMT_A8R8G8B8;
}

// Textures whose texels are not the bytes of GS memory keep a copy of those bytes to compare against.
inline bool KeepsMemoryCopy(const CMemoryTexture& m)
{
	return IsClutFormat(m.psm) || Widened(m);
}

inline s32 BytesPerTexel(D3DFORMAT format)
{
	return format == D3DFMT_A1R5G5B5 ? 2 : 4;
}

std::shared_ptr<u8> MakeMemoryCopy(size_t bytes)
{
	constexpr std::align_val_t alignment{16};
	return std::shared_ptr<u8>(static_cast<u8*>(::operator new[](bytes, alignment)),
							   [](u8* p) { ::operator delete[](p, alignment); });
}

// The first texel of memory row k of a texture in a locked area: rows follow each other, fold of them side by side.
inline u8* RowInLock(const D3DLOCKED_RECT& locked, const CMemoryTexture& m, s32 k)
{
	const s32 rowTexels = blockLayoutScale * m.widthFactor;
	return static_cast<u8*>(locked.pBits) + static_cast<ptrdiff_t>(k / m.fold) * locked.Pitch +
		   static_cast<ptrdiff_t>(k % m.fold) * rowTexels * BytesPerTexel(m.format);
}

// Writes the rows of GS memory the texture holds into its staging texture and copies that to the card. A texture
// made narrower than a row expands to (only after every other texture was freed) gets the start of each row.
void FillMemoryTexture(CMemoryTexture& m)
{
	const s32 rowBytes = MemoryRowBytes();
	const u8* rows = GsLocalMemory + static_cast<size_t>(m.copyStartRow) * rowBytes;
	const size_t bytes = static_cast<size_t>(m.rows) * rowBytes;
	if (KeepsMemoryCopy(m))
	{
		if (!m.memoryCopy)
			m.memoryCopy = MakeMemoryCopy(static_cast<size_t>(m.capacityRows) * rowBytes);
		FastBlockCopy(m.memoryCopy.get(), rows, bytes);
		rows = m.memoryCopy.get();
	}
	else
	{
		m.memoryCopy.reset();
	}

	D3DLOCKED_RECT locked;
	if (FAILED(m.stagingTexture->LockRect(0, &locked, nullptr, 0)))
		return;
	const s32 texelBytes = BytesPerTexel(m.format);
	const size_t room = static_cast<size_t>(blockLayoutScale) * m.widthFactor * texelBytes;
	const size_t expanded = static_cast<size_t>(blockLayoutScale) * MemoryTextureWidthFactor(m.psm) * texelBytes;
	std::vector<u8> scratch(room < expanded ? expanded : 0);
	// The shared expansion reads rows of this many words.
	MemoryTextureWidth = blockLayoutScale;
	for (s32 k = 0; k < m.rows; ++k)
	{
		const u8* src = rows + static_cast<size_t>(k) * rowBytes;
		u8* const dst = RowInLock(locked, m, k);
		u8* const out = scratch.empty() ? dst : scratch.data();
		if (IsClutFormat(m.psm))
		{
			if (texelBytes == 2)
				ClutIndexedToColor16(m.psm, reinterpret_cast<u16*>(out), reinterpret_cast<const u16*>(m.clut.data()), 1,
									 src);
			else
				ClutIndexedToColor32(m.psm, reinterpret_cast<u32*>(out), reinterpret_cast<const u32*>(m.clut.data()), 1,
									 src);
		}
		else if (Widened(m))
		{
			for (s32 i = 0; i < 2 * blockLayoutScale; ++i)
			{
				u16 v;
				std::memcpy(&v, src + 2 * i, 2);
				const u32 texel = v;
				std::memcpy(out + 4 * i, &texel, 4);
			}
		}
		else
		{
			std::memcpy(out, src, std::min(expanded, static_cast<size_t>(rowBytes)));
		}
		if (!scratch.empty())
			std::memcpy(dst, scratch.data(), room);
	}
	m.stagingTexture->UnlockRect(0);
	device->UpdateTexture(m.stagingTexture, m.texture);
}

bool MakeTextures(CMemoryTexture& m, UINT width, UINT height)
{
	if (FAILED(CreateCacheTexture(width, height, m.format, D3DPOOL_DEFAULT, &m.texture)))
	{
		m.texture = nullptr;
		return false;
	}
	if (FAILED(CreateCacheTexture(width, height, m.format, D3DPOOL_SYSTEMMEM, &m.stagingTexture)))
	{
		m.stagingTexture = nullptr;
		Drop(m.texture);
		return false;
	}
	return true;
}

// The entry handed out longest ago (the first of equals), skipping `except`.
MemoryTextureList::iterator Oldest(const CMemoryTexture* except)
{
	auto oldest = memoryTextures.end();
	for (auto it = memoryTextures.begin(); it != memoryTextures.end(); ++it)
		if (&*it != except && (oldest == memoryTextures.end() || it->lastUsedFrame < oldest->lastUsedFrame))
			oldest = it;
	return oldest;
}

// Gives the new record its textures, freeing memory between the tries: a retired texture first, then the texture in
// use handed out longest ago. With nothing left to free the record tries once more one texel per word wide, and
// when that fails too it goes and the request gets no texture.
bool CreateRecordTextures(MemoryTextureList::iterator self)
{
	CMemoryTexture& m = *self;
	bool lastTry = false;
	for (;;)
	{
		const UINT width = static_cast<UINT>(blockLayoutScale * m.widthFactor * m.fold);
		const UINT height = static_cast<UINT>((m.capacityRows + m.fold - 1) / m.fold);
		if (MakeTextures(m, width, height))
			return true;
		if (!retiredMemoryTextures.empty())
			retiredMemoryTextures.pop_front();
		else if (auto oldest = Oldest(&m); oldest != memoryTextures.end())
			memoryTextures.erase(oldest);
		else if (!lastTry)
		{
			std::printf("Failed to create %dx%x texture\n", width, height);
			m.widthFactor = 1;
			lastTry = true;
		}
		else
		{
			memoryTextures.erase(self);
			return false;
		}
	}
}
} // namespace

// The CLUT entries a request of an indexed format expands through, as the texture keeps them: 32-bit entries from
// the CSA's slot on, or the 16-bit entries the CSA names, one after the other.
std::vector<u8> CurrentClut(const BriselTex0& request)
{
	const s32 entries = (request.psm & 3) == 3 ? 256 : 16;
	std::vector<u8> clut;
	if (request.cpsm <= 1)
	{
		// A 32-bit CLUT has 16 slots of 16 entries; the CSA's top bit means nothing to it.
		const u32 csa = request.csa & 15;
		clut.resize(4 * std::min<s32>(entries, (16 - static_cast<s32>(csa)) * 16));
		std::memcpy(clut.data(), ClutCopy + 64 * csa, clut.size());
	}
	else
	{
		const u32 csa = request.csa & 31;
		clut.resize(2 * std::min<s32>(entries, (32 - static_cast<s32>(csa)) * 16));
		GetClut16(static_cast<u32>(clut.size()), reinterpret_cast<u16*>(clut.data()), csa);
	}
	return clut;
}

HRESULT (*CreateCacheTexture)(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DTexture9**) = &DeviceTexture;

CMemoryTexture::~CMemoryTexture()
{
	Drop(texture);
	Drop(stagingTexture);
}

s32 MemoryTextureWidthFactor(u32 psm)
{
	if (psm == PSMT8)
		return 4;
	if (psm == PSMT4)
		return 8;
	return (psm & 7) == 2 ? 2 : 1;
}

D3DFORMAT MemoryTextureFormat(u32 psm, u32 cpsm, bool depthValues)
{
	if (psm == PSMCT16 || psm == PSMCT16S || (IsClutFormat(psm) && cpsm > 1))
		return D3DFMT_A1R5G5B5;
	if (IsDepth16(psm))
		return depthValues ? D3DFMT_A8R8G8B8 : D3DFMT_A1R5G5B5;
	return D3DFMT_A8R8G8B8;
}

CMemoryTexture* CreateMemoryTexture(const BriselTex0& request, bool depthValues)
{
	const s32 rowBytes = MemoryRowBytes();
	const GsMemRange range = GetRectMemAddress(request.psm, 0, 0, request.tw, request.th, request.tbp0, request.tbw);
	const s32 end = std::min(range.end, static_cast<s32>(GsMemorySize));
	const s32 startRow = range.start / rowBytes;
	const s32 endRow = (end + rowBytes - 1) / rowBytes;
	const bool indexed = IsClutFormat(request.psm);
	const std::vector<u8> clut = indexed ? CurrentClut(request) : std::vector<u8>{};
	const bool wide16 = (request.psm & 7) == 2;
	const D3DFORMAT format = MemoryTextureFormat(request.psm, request.cpsm, depthValues);

	for (auto it = memoryTextures.begin(); it != memoryTextures.end();)
	{
		CMemoryTexture& m = *it;
		if (m.startRow > startRow || m.startRow + m.rows < endRow)
		{
			++it;
			continue;
		}
		bool miss;
		if (IsClutFormat(m.psm) != indexed)
			miss = true;
		else if (indexed)
		{
			miss = m.psm != request.psm || m.cpsm != request.cpsm || m.clut.size() != clut.size();
			// Made with another CLUT: not this request's texture, but not a sign the rows hold something else.
			if (!miss && m.clut != clut)
			{
				++it;
				continue;
			}
		}
		else
			miss = ((m.psm & 7) == 2) != wide16 || m.format != format;
		if (miss)
		{
			if (m.misses++ > VALIDATE_THRESH)
			{
				it = RetireMemoryTexture(it);
				if (memoryTextures.empty())
					break;
			}
			else
				++it;
			continue;
		}
		const bool stale = textureFrame > m.lastUsedFrame + 3;
		if (m.dirtyEnd != 0 && !ValidateMemoryTexture(m, startRow, endRow, stale))
		{
			if (m.rows > 0)
				++it;
			else
				it = RetireMemoryTexture(it);
			continue;
		}
		m.lastUsedFrame = textureFrame;
		m.misses = 0;
		return &m;
	}

	const s32 widthFactor = MemoryTextureWidthFactor(request.psm);
	const s32 fold = (maxTextureHeight < 4096 && endRow - startRow > maxTextureHeight) ? 2 : 1;
	const auto reusable = std::find_if(retiredMemoryTextures.begin(), retiredMemoryTextures.end(),
									   [&](const CMemoryTexture& r)
									   {
										   return endRow - startRow <= r.capacityRows && r.format == format &&
												  r.fold == fold && r.widthFactor == widthFactor;
									   });
	if (reusable != retiredMemoryTextures.end())
	{
		memoryTextures.splice(memoryTextures.end(), retiredMemoryTextures, reusable);
		memoryTextures.back().misses = 0;
	}
	else
		memoryTextures.emplace_back();
	const auto self = std::prev(memoryTextures.end());
	CMemoryTexture& m = *self;
	if (indexed)
		m.clut = clut;
	else
		m.clut.clear();
	m.startRow = m.copyStartRow = startRow;
	m.rows = endRow - startRow;
	m.lastUsedFrame = textureFrame;
	m.psm = request.psm;
	m.cpsm = request.cpsm;
	// The upload makes every row current again.
	m.dirtyStart = m.dirtyEnd = 0;
	if (!m.texture)
	{
		m.capacityRows = m.rows;
		m.format = format;
		m.fold = fold;
		m.widthFactor = widthFactor;
		if (!CreateRecordTextures(self))
			return nullptr;
	}
	FillMemoryTexture(m);
	return &m;
}

namespace
{
TexVarsTexture TexVarsOf(CMemoryTexture* m)
{
	if (!m)
		return {1, 0, 1, nullptr, nullptr};
	IDirect3DBaseTexture9* const texture = m->texture;
	return {m->fold, m->copyStartRow, m->capacityRows, texture, m};
}
} // namespace

TexVarsTexture MemoryTextureTexVars(const BriselTex0& request)
{
	return TexVarsOf(CreateMemoryTexture(request));
}

TexVarsTexture TargetMemoryTexVars(const BriselTex0& request)
{
	return TexVarsOf(CreateMemoryTexture(request, true));
}

bool ValidateMemoryTexture(CMemoryTexture& m, s32 startRow, s32 endRow, bool stale)
{
	const s32 a = std::max(startRow, m.dirtyStart), b = std::min(endRow, m.dirtyEnd);
	if (a >= b)
		return true;
	if (m.misses++ > VALIDATE_THRESH)
	{
		m.rows = 0;
		return false;
	}
	const s32 rowBytes = MemoryRowBytes();
	const u8* memory = GsLocalMemory + static_cast<size_t>(a) * rowBytes;
	bool differs = false;
	if (m.memoryCopy)
		differs = MmxBlockCompare(m.memoryCopy.get() + static_cast<size_t>(a - m.copyStartRow) * rowBytes, memory,
								  static_cast<size_t>(b - a) * rowBytes) != 0;
	else
	{
		// The texels are the memory's bytes; a texture made narrower than its rows holds only their start.
		const size_t held =
			std::min<size_t>(rowBytes, static_cast<size_t>(blockLayoutScale) * m.widthFactor * BytesPerTexel(m.format));
		D3DLOCKED_RECT locked;
		if (FAILED(m.stagingTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
			differs = true;
		else
		{
			for (s32 k = a; k < b && !differs; ++k)
				differs = MmxBlockCompare(RowInLock(locked, m, k - m.copyStartRow),
										  memory + static_cast<size_t>(k - a) * rowBytes, held) != 0;
			m.stagingTexture->UnlockRect(0);
		}
	}
	if (!differs)
	{
		m.dirtyEnd = 0;
		return true;
	}
	if (stale)
	{
		if (m.startRow < m.dirtyStart)
			m.rows = m.dirtyStart - m.startRow;
		else if (m.dirtyEnd < m.startRow + m.rows)
		{
			m.rows = m.startRow + m.rows - m.dirtyEnd;
			m.startRow = m.dirtyEnd;
		}
		else
			m.rows = 0;
		m.dirtyEnd = 0;
	}
	return false;
}

MemoryTextureList::iterator RetireMemoryTexture(MemoryTextureList::iterator texture)
{
	const auto next = std::next(texture);
	retiredMemoryTextures.splice(retiredMemoryTextures.end(), memoryTextures, texture);
	if (static_cast<s32>(retiredMemoryTextures.size()) > TEXDESTROY_THRESH)
		retiredMemoryTextures.pop_front();
	return next;
}

void RemoveOldestMemoryTexture()
{
	if (const auto oldest = Oldest(nullptr); oldest != memoryTextures.end())
		memoryTextures.erase(oldest);
}

void AgeMemoryTextures()
{
	// Unsigned on purpose, as it always was: on frames 0 and 1 every retired texture counts as old.
	retiredMemoryTextures.remove_if([](const CMemoryTexture& m) { return m.lastUsedFrame < textureFrame - 2; });
	if (textureFrame % 3 == 0)
		memoryTextures.remove_if([](const CMemoryTexture& m) { return m.lastUsedFrame < textureFrame - 3; });
	++textureFrame;
}

void MarkMemoryTextureRowsDirty(s32 start, s32 end)
{
	const s32 rowBytes = MemoryRowBytes();
	const s32 startRow = start / rowBytes, endRow = (end + rowBytes - 1) / rowBytes;
	for (CMemoryTexture& m : memoryTextures)
	{
		if (m.startRow >= endRow || startRow >= m.startRow + m.rows)
			continue;
		const s32 lo = std::max(startRow, m.startRow), hi = std::min(endRow, m.startRow + m.rows);
		if (m.dirtyEnd != 0)
		{
			m.dirtyStart = std::min(m.dirtyStart, lo);
			m.dirtyEnd = std::max(m.dirtyEnd, hi);
		}
		else
		{
			m.dirtyStart = lo;
			m.dirtyEnd = hi;
		}
	}
}

void DestroyMemoryTextures()
{
	memoryTextures.clear();
	retiredMemoryTextures.clear();
}
} // namespace Brisel
