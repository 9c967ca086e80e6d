/*
 * Keeps the render and depth targets in two caches keyed by width and base, and decides when a
 * target is reused, copied from, written back, retired or destroyed. A lookup through GetTarget
 * returns a fitting entry, or builds one from a retired target or a new object after dealing with
 * older targets over the same memory. Uploads to GS memory are only queued at first;
 * ProcessTransferredRanges later turns them into status bits on the targets they touch. The caches
 * own their targets, and the draw contexts hold plain pointers to them, so a target must be
 * detached from the contexts before it is destroyed or retired.
 */
#include "TargetCaches.h"

#include "FrameOutput.h"
#include "GsHostLocal.h"
#include "GsMemoryLayout.h"
#include "MemoryTextures.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "TargetCache.h"
#include "TargetResolve.h"
#include "TextureSetup.h"
#include "VantorDevice.h"

TargetCache RenderTargetCache;
TargetCache DepthTargetCache;
TransferredRangeList TransferredRanges;
u32 RetireResolveCounter = 0;
void (*TargetCacheObserver)(const char* what, s32 start, s32 end) = nullptr;

CRenderTarget* MakeRealTargetObject(bool depth)
{
	if (depth)
		return new CDepthTarget;
	return new CRenderTarget;
}
CRenderTarget* (*MakeTargetObject)(bool depth) = &MakeRealTargetObject;

namespace
{
// Bit 1 of the format separates the 16-bit formats from the 32- and 24-bit ones: 0x02, 0x0A and
// 0x32 pass, 0x00, 0x01 and 0x31 do not.
bool Is16(u32 psm)
{
	return (psm & 2) != 0;
}

void Observe(const char* what, s32 start, s32 end)
{
	if (TargetCacheObserver)
		TargetCacheObserver(what, start, end);
}

// Both ranges are half-open, so a target ending at 0x2000 does not overlap a range starting there.
bool Overlaps(const CRenderTarget& t, s32 start, s32 end)
{
	return t.start < end && start < t.end;
}

// Only start and end change here. It has to run again whenever the format, base or size changes,
// since every overlap test relies on these two fields.
void SetRange(CRenderTarget& t, u32 psm, s32 fbp, s32 fbw, s32 fbh)
{
	const GsMemoryRange range = GetRectMemAddress(static_cast<s32>(psm), fbp, 0, 0, fbw, fbh, fbw);
	t.start = range.start;
	t.end = range.end;
}

bool BoundToAContext(const CRenderTarget* t)
{
	for (const DrawContext& ctx : contexts)
		if (ctx.renderTarget == t || static_cast<const CRenderTarget*>(ctx.depthTarget) == t)
			return true;
	return false;
}

// A target leaves the caches for good: nothing may point at it any more.
void Delete(std::unique_ptr<CRenderTarget> target)
{
	// Detaching compares and clears the contexts' pointers, so it has to happen while the object
	// still exists.
	DetachTargetFromContexts(target.get());
	target.reset();
}

} // namespace

CRenderTarget* FindRenderTargetByKey(u32 key)
{
	return RenderTargetCache.Find(key);
}

// The width sits in the upper half and the base block in the lower: 640 pixels at block 0x1180
// give 0x02801180.
u32 TargetKey(s32 fbw, s32 fbp)
{
	return static_cast<u32>(fbw) << 16 | static_cast<u32>(fbp);
}

u32 RetiredKey(s32 fbp, s32 fbw, s32 fbh, u32 psm)
{
	// Retired targets are matched by shape, not by base. The height is what fits between the base
	// and block 0x4000, at 64 pixels of 32 bits a block, rounded down to 32 rows: base 0x3000 and
	// width 640 give 409, so 384. At base 0 the result is 1632, over the limit of 736, and the
	// frame's own height is used instead.
	s32 h = fbw > 0 ? ((0x4000 - fbp) * 64 / fbw) & ~31 : 0;
	if (Is16(psm))
		h *= 2;
	if (h >= 736)
		h = fbh;
	return static_cast<u32>(fbw) << 16 | static_cast<u32>(h);
}

namespace
{
u32 RetiredKeyOf(const CRenderTarget& t)
{
	return RetiredKey(t.fbp, t.fbw, t.fbh, t.psm);
}
} // namespace

// Returns end() for an empty map, which callers must check unless they know the map has entries.
// On equal times the lower key wins.
TargetCache::Map::iterator TargetCache::FindLeastRecent(Map& map)
{
	auto best = map.end();
	for (auto it = map.begin(); it != map.end(); ++it)
		if (best == map.end() || it->second->lastUseTime < best->second->lastUseTime)
			best = it;
	return best;
}

CRenderTarget* TargetCache::Find(u32 key) const
{
	const auto it = main.find(key);
	return it == main.end() ? nullptr : it->second.get();
}

// Appends without clearing the list, which lets CollectTargetsInRange gather both caches into one.
void TargetCache::GetTargetsInRange(s32 start, s32 end, std::vector<CRenderTarget*>& list) const
{
	for (const auto& [key, target] : main)
		if (Overlaps(*target, start, end))
			list.push_back(target.get());
}

void TargetCache::Replace(u32 key, std::unique_ptr<CRenderTarget> target)
{
	auto it = main.find(key);
	if (it == main.end())
	{
		main.emplace(key, std::move(target));
		return;
	}
	// The new target takes the entry before the old one is deleted, so the map never shows a
	// target that is being destroyed.
	std::unique_ptr<CRenderTarget> old = std::move(it->second);
	it->second = std::move(target);
	Delete(std::move(old));
}

void TargetCache::FileRetired(std::unique_ptr<CRenderTarget> target)
{
	// The retired map holds one target per shape; when the key is taken, the newcomer is deleted
	// and the older one stays.
	const u32 key = RetiredKeyOf(*target);
	if (retired.count(key))
	{
		Delete(std::move(target));
		return;
	}
	retired.emplace(key, std::move(target));
}

TargetCache::~TargetCache()
{
	// Clears the maps without detaching anything from the contexts; while contexts are in use,
	// DeleteAll is the way to empty a cache.
	main.clear();
	retired.clear();
}

void TargetCache::DeleteAll()
{
	// The map is swapped out first, so a lookup made during the deletions finds an empty cache
	// instead of entries already moved from. Nothing is written back here.
	Map all;
	all.swap(main);
	for (auto& [key, target] : all)
		Delete(std::move(target));
	all.clear();
	all.swap(retired);
	for (auto& [key, target] : all)
		Delete(std::move(target));
}

// Looks for a usable entry under the plain key, then under the virtual one. The entry may be set
// even when the result is false, so callers may use it only on true.
bool TargetCache::CheckExistingTarget(const FrameDesc& frame, u32 options, u32 key, s32 maxHeight, Map::iterator& entry)
{
	bool fits = false;
	entry = main.find(key);
	if (entry != main.end())
	{
		const CRenderTarget& t = *entry->second;
		// Strict lookups need the exact height. Otherwise a change between 16 and 32 bits fits at
		// once, and the last case refuses a target that is too short for a frame of up to 448 rows
		// or taller than maxHeight: 416 rows fail for a frame of 448, yet 448 rows pass for one of
		// 512.
		if (options & LookupStrictHeight)
		{
			if (t.fbh == frame.fbh)
				fits = true;
			else if (GameOptions() & GameOption_PartialDepth)
			{
				// The target moved aside for a copy may have the height asked for: it takes its place back.
				auto next = main.find(key + 1);
				if (next != main.end() && next->second->fbh == frame.fbh)
				{
					std::unique_ptr<CRenderTarget> moved = std::move(next->second);
					main.erase(next);
					Replace(key, std::move(moved));
					entry = main.find(key);
					fits = true;
				}
			}
		}
		else if (Is16(t.psm) != Is16(frame.psm) || (GameOptions() & GameOption_Full16BitResolution))
			fits = true;
		else
			fits = !((frame.fbh <= 448 && t.fbh < frame.fbh) || t.fbh > maxHeight);
	}
	if (!fits)
	{
		entry = main.find(key | VirtualKeyBit);
		if (entry == main.end())
			return false;
		const s32 h = entry->second->fbh;
		fits = ((options & LookupStrictHeight) ? h == frame.fbh : h >= frame.fbh) && h <= maxHeight;
		if (!fits)
			return false;
	}
	const CRenderTarget& t = *entry->second;
	return !(Is16(frame.psm) && Is16(t.psm) && (GameOptions() & GameOption_Full16BitResolution) && t.fbh < frame.fbh);
}

// Takes one step per call, cheapest loss first: a retired target of this cache, then retired
// memory textures, then active ones while more than 32 remain, then a live target. GetTarget
// retries Create after each true; false means nothing is left to give up.
bool TargetCache::FreeMemoryForCreate(bool depthLookup, bool& depthTurn)
{
	if (!retired.empty())
	{
		auto first = retired.begin();
		std::unique_ptr<CRenderTarget> target = std::move(first->second);
		retired.erase(first);
		Delete(std::move(target));
		return true;
	}
	if (!MemoryTextures.retired.empty())
	{
		MemoryTextures.Age();
		return true;
	}
	if (MemoryTextures.active.size() > 32)
	{
		MemoryTextures.DeleteOldest();
		return true;
	}
	// Targets in use go last, alternately depth and render ones; a depth lookup takes only depth targets.
	for (int tries = 0; tries < 2; ++tries)
	{
		TargetCache& cache = depthTurn || depthLookup ? DepthTargetCache : RenderTargetCache;
		// The turn flips even when the chosen cache is empty, so the second try of a render lookup
		// goes to the other cache.
		depthTurn = !depthTurn;
		auto victim = FindLeastRecent(cache.main);
		if (victim == cache.main.end())
			continue;
		std::unique_ptr<CRenderTarget> target = std::move(victim->second);
		cache.main.erase(victim);
		Delete(std::move(target));
		return true;
	}
	return false;
}

// Returns a pointer the cache still owns, or null for an empty frame or when creation fails with
// nothing left to free. Later lookups may retire or delete the target, so callers should not
// assume it outlives them.
CRenderTarget* TargetCache::GetTarget(const FrameDesc& frame, u32 options, s32 maxHeight)
{
	if (frame.fbw <= 0 || frame.fbh <= 0)
		return nullptr;
	const u32 now = MillisecondClock();
	u32 key = TargetKey(frame.fbw, frame.fbp);

	Map::iterator entry;
	if (CheckExistingTarget(frame, options, key, maxHeight, entry))
	{
		CRenderTarget* t = entry->second.get();
		const u32 entryKey = entry->first;
		if (Is16(t->psm) != Is16(frame.psm))
		{
			if (!(options & LookupStrictHeight) && (GameOptions() & GameOption_Vss))
			{
				if (Is16(t->psm))
				{
					// The same memory holds twice as many 16-bit rows as 32-bit ones, so 896 rows
					// become 448 here and the reverse below. The status bit leaves the conversion
					// of the texture for later.
					t->status |= StatusNeedsTo32;
					t->fbh /= 2;
				}
				else
				{
					t->status |= StatusNeedsTo16;
					t->fbh *= 2;
				}
			}
			t->psm = frame.psm;
			SetRange(*t, frame.psm, t->fbp, frame.fbw, t->fbh);
		}
		else if ((t->psm ^ frame.psm) & ~1u)
		{
			// A difference in the lowest bit alone, as between 0x00 and 0x01, skips this: the
			// range stays and only the format is replaced below.
			t->psm = frame.psm;
			SetRange(*t, frame.psm, t->fbp, frame.fbw, t->fbh);
		}
		// A bit stays masked only as long as each lookup masks it; one frame that writes it clears
		// it for good in this entry.
		t->fbm &= frame.fbm;
		t->psm = frame.psm;
		if ((entryKey & VirtualKeyBit) && !(options & LookupVirtual))
		{
			t->lastUseTime = now;
			return PromoteVirtual(entryKey & ~VirtualKeyBit);
		}
		// A newer target over the same memory holds what this one should show: the next update copies it.
		const bool taller = (GameOptions() & GameOption_Full16BitResolution) && Is16(t->psm) && t->fbh + 32 < frame.fbh;
		// This relies on lastUseTime still holding the previous use; setting it to now before the
		// loop would leave no other target newer. The first match in key order is taken, not the
		// newest one.
		for (const auto& [otherKey, other] : main)
		{
			const CRenderTarget& n = *other;
			if (&n == t || n.texture == t->texture || n.feedbackTexture == t->texture ||
				n.lastUseTime <= t->lastUseTime || (n.status & StatusNeedsUpdate))
				continue;
			if ((n.start <= t->start && n.end >= t->end) ||
				(taller && t->start < n.start && n.start < t->end && n.end <= t->end + 8192))
			{
				t->status |= StatusNeedsUpdate;
				t->updateSourceKey = otherKey;
				break;
			}
		}
		t->lastUseTime = now;
		return t;
	}

	// A new target. An older one of the same width that holds the whole frame is copied from; several over it
	// leave nothing to copy from and are retired.
	u32 source = 0;
	// A virtual lookup neither copies from older targets nor retires them; that waits until
	// PromoteVirtual.
	if (!(options & LookupVirtual))
	{
		const GsMemoryRange range = GetRectMemAddress(frame.psm, frame.fbp, 0, 0, frame.fbw, frame.fbh, frame.fbw);
		const s32 s = range.start, e = range.end;
		const u32 game = GameOptions();
		auto candidate = main.end();
		bool retiredAll = false;
		for (auto it = main.begin(); it != main.end(); ++it)
		{
			const CRenderTarget& c = *it->second;
			if (!Overlaps(c, s, e))
				continue;
			const bool counts = (game & GameOption_FastUpdate) ||
								(c.fbw == frame.fbw &&
								 (c.fbp != frame.fbp || ((game & GameOption_PartialDepth) && (options & LookupDepth))));
			if (!counts)
				continue;
			if (candidate != main.end())
			{
				// RetireInRange erases entries, so the iterator is dropped and the loop left at
				// once. The flag prevents a second pass over the same range.
				candidate = main.end();
				RetireInRange(s, e, frame.fbw);
				retiredAll = true;
				break;
			}
			if (c.start <= s && e <= c.end)
				candidate = it;
		}
		if (!retiredAll)
		{
			if (candidate != main.end())
			{
				source = candidate->first;
				// The widths can differ only under GameOption_FastUpdate, since the other way to
				// count requires equal ones.
				if (candidate->second->fbw != frame.fbw)
					contexts[0].frame.fbw = candidate->second->fbw;
				if (source == key)
				{
					// The new target needs this key, and Replace would delete the source it is to
					// copy from. The source therefore moves to the next key, 0x02800000 to
					// 0x02800001, where CheckExistingTarget can also find it again.
					std::unique_ptr<CRenderTarget> moved = std::move(candidate->second);
					main.erase(candidate);
					Replace(key + 1, std::move(moved));
					source = key + 1;
				}
			}
			else
				RetireInRange(s, e, frame.fbw);
		}
	}

	if (main.size() > 8)
	{
		auto oldest = FindLeastRecent(main);
		CRenderTarget* t = oldest->second.get();
		// At most one target goes per creation, and only if no context uses it and it has been
		// idle for over 5000 ms. The unsigned subtraction stays right when the clock wraps.
		if (!BoundToAContext(t) && now - t->lastUseTime > 5000)
		{
			std::unique_ptr<CRenderTarget> target = std::move(oldest->second);
			main.erase(oldest);
			Delete(std::move(target));
		}
	}
	if (retired.size() > 8)
	{
		auto oldest = FindLeastRecent(retired);
		std::unique_ptr<CRenderTarget> target = std::move(oldest->second);
		retired.erase(oldest);
		Delete(std::move(target));
	}

	std::unique_ptr<CRenderTarget> target;
	auto reuse = retired.find(RetiredKey(frame.fbp, frame.fbw, frame.fbh, frame.psm));
	if (reuse != retired.end())
	{
		target = std::move(reuse->second);
		retired.erase(reuse);
		// The texture is kept while the identity changes, so what it shows belongs to another
		// frame. Assigning the status outright drops old bits and asks for an update.
		target->psm = frame.psm;
		target->fbm = frame.fbm;
		target->fbp = frame.fbp;
		SetRange(*target, frame.psm, frame.fbp, frame.fbw, frame.fbh);
		target->status = StatusNeedsUpdate;
	}
	else
	{
		const bool depthLookup = (options & LookupDepth) != 0;
		target.reset(MakeTargetObject(depthLookup));
		bool depthTurn = true;
		while (!target->Create(frame))
		{
			if (!FreeMemoryForCreate(depthLookup, depthTurn))
				return nullptr;
		}
	}

	if (options & LookupVirtual)
	{
		key |= VirtualKeyBit;
		target->status = StatusVirtual;
	}
	// Set for reused targets too, so a source key from an earlier life cannot linger. Zero means
	// there is no target to copy from.
	target->updateSourceKey = source;
	CRenderTarget* result = target.get();
	Replace(key, std::move(target));
	return result;
}

CRenderTarget* TargetCache::PromoteVirtual(u32 key)
{
	auto it = main.find(key | VirtualKeyBit);
	if (it == main.end())
		return nullptr;
	// The target leaves the map before its neighbours are retired. Those are written back first,
	// so that a following update from GS memory sees their contents.
	std::unique_ptr<CRenderTarget> target = std::move(it->second);
	main.erase(it);
	RetireIntersecting(target.get());
	CRenderTarget* result = target.get();
	Replace(key, std::move(target));
	result->status = (GameOptions() & GameOption_ResolvePromoted) ? StatusResolved : StatusNeedsUpdate;
	return result;
}

std::vector<u32> TargetCache::KeysOver(s32 start, s32 end) const
{
	// Keys are collected instead of pointers or iterators because the callers flush while walking
	// them, which may change the map.
	std::vector<u32> keys;
	for (const auto& [key, target] : main)
		if (Overlaps(*target, start, end))
			keys.push_back(key);
	return keys;
}

void TargetCache::RetireKey(u32 key, const CRenderTarget* expected)
{
	auto it = main.find(key);
	// The key may name another target, or none, after a flush. The expected pointer is only
	// compared until it is known to match, so a stale one is not followed.
	if (it == main.end() || it->second.get() != expected)
		return;
	DetachTargetFromContexts(expected);
	std::unique_ptr<CRenderTarget> target = std::move(it->second);
	main.erase(it);
	FileRetired(std::move(target));
}

// Writing a target back flushes the contexts drawing into it, and a flush may look targets up: each target is
// found again by its key after that.
void TargetCache::RetireInRange(s32 s, s32 e, s32 fbw)
{
	for (u32 key : KeysOver(s, e))
	{
		CRenderTarget* t = Find(key);
		if (!t || !Overlaps(*t, s, e))
			continue;
		// Depth is written back only at equal width. A render target is also written back if it
		// starts before the range; one that only runs past the end is written back on every
		// sixteenth such case, as the counter advances only when the earlier tests fail.
		bool resolve;
		if (t->IsDepth())
			resolve = t->fbw == fbw;
		else
			resolve = t->fbw == fbw || t->start < s || (t->end > e && (RetireResolveCounter++ & 15) == 0);
		if (resolve)
			t->Resolve();
		else
		{
			// Wholly inside a frame of another width: what it holds is drawn over, not worth writing back.
			FlushContextsUsingTarget(t);
			t->status |= StatusResolved;
		}
		RetireKey(key, t);
	}
}

void TargetCache::RetireIntersecting(CRenderTarget* v)
{
	const GsMemoryRange range = GetRectMemAddress(v->psm, v->fbp, 0, 0, v->fbw, v->fbh, v->fbw);
	for (u32 key : KeysOver(range.start, range.end))
	{
		CRenderTarget* t = Find(key);
		if (!t || t == v || !Overlaps(*t, range.start, range.end))
			continue;
		// Unlike RetireInRange, this writes back every overlapping target whatever its width.
		t->Resolve();
		RetireKey(key, t);
	}
}

// ---------------------------------------------------------------------------------------------------------
// What the rest of the plug-in asks of the caches

std::vector<CRenderTarget*> CollectTargetsInRange(s32 start, s32 end)
{
	std::vector<CRenderTarget*> list;
	DepthTargetCache.GetTargetsInRange(start, end, list);
	RenderTargetCache.GetTargetsInRange(start, end, list);
	return list;
}

void ResolveTargetsInRange(s32 start, s32 end)
{
	Observe("resolve", start, end);
	if (CollectTargetsInRange(start, end).empty())
		return;
	// Pending draws must reach the targets before they are written back. The check above spares
	// the flush when no target lies in the range.
	FlushBoth();
	// The flushes may have changed the caches; so may each write-back, which flushes the contexts using it.
	for (TargetCache* cache : {&DepthTargetCache, &RenderTargetCache})
		for (u32 key : cache->KeysOver(start, end))
			if (CRenderTarget* t = cache->Find(key); t && t->createdMark == 123)
				t->Resolve();
}

void ResolveRenderTargetsOver(s32 start, s32 end)
{
	Observe("resolveOver", start, end);
	// Virtual targets are left out, and there is no flush of both contexts up front as in
	// ResolveTargetsInRange.
	for (u32 key : RenderTargetCache.KeysOver(start, end))
		if (CRenderTarget* t = RenderTargetCache.Find(key); t && !(t->status & StatusVirtual))
			t->Resolve();
}

void AddTransferredRange(s32 start, s32 end)
{
	Observe("transferred", start, end);
	TransferredRanges.Add(start, end);
}

void ProcessTransferredRanges(const GsTex0Record* texture)
{
	// Without a texture the range stays at -1 to -1, which overlaps no target with a non-negative
	// start.
	s32 ts = -1, te = -1;
	if (texture)
	{
		const GsMemoryRange range = GetRectMemAddress(texture->psm, static_cast<s32>(texture->tbp0), 0, 0, texture->tw,
													  texture->th, static_cast<s32>(texture->tbw));
		ts = range.start;
		te = range.end;
	}
	const u32 game = GameOptions();
	for (const GsByteRange& written : TransferredRanges.Ranges())
	{
		const s32 a = written.start, b = written.end;
		for (CRenderTarget* t : CollectTargetsInRange(a, b))
		{
			if (t->status & StatusVirtual)
				continue;
			// Targets the coming draw may touch get the close look: those under the texture or at
			// a context's frame base. For others, only depth targets, uploads over 0x50000 bytes
			// or the quick-resolve option's equal start cause a refresh; the rest keep their
			// status.
			if (Overlaps(*t, ts, te) || (game & GameOption_NoQuickResolve) || t->fbp == contexts[0].frame.fbp ||
				t->fbp == contexts[1].frame.fbp)
			{
				// An upload into the few rows below the target's last whole row of pages is not what it shows.
				const s32 pageHeight = PsmInfoTable[t->psm & 63].height;
				if (pageHeight > 0 && t->fbh % pageHeight != 0)
				{
					// With 32-row pages, a target of 450 rows has 2 left over. An upload starting
					// at or after the end of row 448 is then ignored, while 3 or more leftover
					// rows would count.
					const s32 leftover = t->fbh % pageHeight;
					const s32 wholeEnd = GetRectMemAddress(t->psm, t->fbp, 0, 0, t->fbw, t->fbh - leftover, t->fbw).end;
					if (a >= wholeEnd && leftover <= 2)
						continue;
				}
				if (Overlaps(*t, a, b))
				{
					// GS memory is now newer than the texture, so the target is marked as
					// resolved. The two options below leave out the refresh for small uploads, up
					// to 4096 bytes for depth and 0x40000 for the other.
					t->status |= StatusResolved;
					const bool smallDepth = t->IsDepth() && (game & GameOption_NoDepthUpdate) && b - a <= 4096;
					const bool smallGust = b - a <= 0x40000 && (game & GameOption_Gust);
					if (!smallDepth && !smallGust)
						t->status |= StatusNeedsUpdate;
				}
			}
			else if (t->IsDepth() || b - a > 0x50000 || ((game & GameOption_QuickResolve1) && a == t->start))
				t->status |= StatusResolved | StatusNeedsUpdate;
		}
		MarkMemoryTexturesDirty(a, b);
	}
	// Cleared only after every range has been applied, so each upload is handled once.
	TransferredRanges.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// Device-wide

void ResolveAllTargets()
{
	// Every caller keeps what the targets hold before GS memory is saved or the targets go (a close, a new
	// anti-aliasing level, a new device size). The count of write-backs that makes a busy frame's later resolves skip
	// theirs must not drop a target's picture here, so each target is written back as if it were the first; the
	// write-backs still count for the frames after.
	const s32 before = ResolveCount;
	s32 added = 0;
	for (TargetCache* cache : {&RenderTargetCache, &DepthTargetCache})
	{
		std::vector<u32> keys;
		for (const auto& [key, target] : cache->main)
			keys.push_back(key);
		for (u32 key : keys)
			if (CRenderTarget* t = cache->Find(key))
			{
				ResolveCount = 0;
				t->Resolve();
				added += ResolveCount;
			}
	}
	// If the count was 5 and three targets each add 1, it ends at 8, as though it had never been
	// reset.
	ResolveCount = before + added;
}

// Destroys without writing back; callers that need the contents run ResolveAllTargets first.
void EmptyTargetCaches()
{
	RenderTargetCache.DeleteAll();
	DepthTargetCache.DeleteAll();
}

void ResetRenderCaches()
{
	// Queued uploads are dropped with the targets they would have marked; new targets start from
	// their own update.
	TransferredRanges.Clear();
	MemoryTextures.DeleteAll();
	EmptyTargetCaches();
	DeleteBitmaskTextures();
	DeleteFrameTextures();
	// The remembered masks and sampler names refer to textures just deleted, so they are reset
	// along with them.
	LastBitmaskMaskU = LastBitmaskMaskV = 0xFFFFFFFF;
	SamplerTexture[0] = SamplerTexture[1] = 0;
	for (DrawContext& ctx : contexts)
	{
		// Nothing the contexts remember of the old textures may be taken for a new one at the same address.
		ctx.lastMemoryTexture = 0;
		ctx.texStateValid = 0;
		ctx.texFilterValid = 0;
		ctx.clampTextureX = ctx.clampTextureY = 0;
	}
}
