#include "TargetCaches.h"

#include <algorithm>

#include "BriselHostLocal.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselState.h"
#include "BriselTransfers.h"
#include "MemoryTextures.h"
#include "TargetResolve.h"

namespace Brisel
{
TargetCache RenderTargetCache;
TargetCache DepthTargetCache;
u32 retireCounter = 0;

namespace
{
CRenderTarget* MakeRealTarget(bool depth)
{
	return depth ? new CDepthTarget : new CRenderTarget;
}

void SetRange(CRenderTarget& t, u32 psm, s32 fbw, s32 fbh)
{
	const GsMemRange range = GetRectMemAddress(psm, 0, 0, fbw, fbh, static_cast<u32>(t.fbp), static_cast<u32>(fbw));
	t.start = range.start;
	t.end = range.end;
}

inline bool Overlaps(const CRenderTarget& t, s32 start, s32 end)
{
	return t.start < end && start < t.end;
}

bool IsBound(const CRenderTarget* t)
{
	for (const DrawContext& c : drawContexts)
		if (c.renderTarget == t || c.depthTarget == t)
			return true;
	return false;
}

// A target that goes is no drawing context's target any more: the contexts check their buffers again.
void Detach(const CRenderTarget* t)
{
	for (DrawContext& c : drawContexts)
	{
		if (c.renderTarget == t)
		{
			c.renderTarget = nullptr;
			c.needFrameCheck = 1;
		}
		if (c.depthTarget == t)
		{
			c.depthTarget = nullptr;
			c.needDepthCheck = 1;
		}
	}
}

// Retired children keep their parent's texture through their own references; the parent pointer of the ones
// waiting for reuse is forgotten with the parent, so that no later target at the same address counts as it.
void ForgetParent(const CRenderTarget* parent)
{
	for (TargetCache* cache : {&RenderTargetCache, &DepthTargetCache})
		for (auto& [key, t] : cache->reuse)
			if (t->parent == parent)
				t->parent = nullptr;
}

void Delete(std::unique_ptr<CRenderTarget> t)
{
	if (t)
		ForgetParent(t.get());
}

// A child of P for the frame: P's texture and surfaces with a reference of its own, drawn at P's offset of the
// frame's first block.
std::unique_ptr<CRenderTarget> MakeChild(const FrameRecord& f, CRenderTarget* p, bool depth, u32 now)
{
	std::unique_ptr<CRenderTarget> c(MakeTargetObject(depth));
	c->lastUsed = now;
	c->fbp = f.fbp;
	c->fbw = f.fbw;
	c->fbh = f.fbh;
	c->psm = static_cast<u8>(f.psm);
	c->fbm = f.fbm;
	const s32 d = (f.fbp - p->fbp) * 256, r = (f.fbw >> 6) * 8192;
	c->x0 = ((d % r) / 8192) * 64;
	c->y0 = (d / r) * ((f.psm & 2) ? 64 : 32);
	c->height = p->height;
	c->parent = p;
	c->status = 0;
	const float w = static_cast<float>(f.fbw), h = static_cast<float>(c->height);
	c->posXY[0] = 8191.75f / w;
	c->posXY[1] = -8191.75f / h;
	c->posXY[2] = (2.0f * static_cast<float>(c->x0) - 0.5f) / w - 1.0f;
	c->posXY[3] = (0.5f - 2.0f * static_cast<float>(c->y0)) / h + 1.0f;
	SetRange(*c, c->psm, f.fbw, f.fbh);
	c->texture = p->texture;
	c->surface = p->surface;
	c->readbackSurface = p->readbackSurface;
	if (c->texture)
		c->texture->AddRef();
	if (c->surface)
		c->surface->AddRef();
	if (c->readbackSurface)
		c->readbackSurface->AddRef();
	c->updateSourceKey = 0;
	return c;
}

// Stores the target under the key, destroying the one there.
void Store(TargetCache& cache, u32 key, std::unique_ptr<CRenderTarget> t)
{
	auto& slot = cache.targets[key];
	std::unique_ptr<CRenderTarget> old = std::move(slot);
	slot = std::move(t);
	if (old)
		DestroyTarget(cache, std::move(old));
}

// Steps 3 and 4 of a retirement: the entry leaves the map; a child goes to the reuse map when none of its size
// waits there, everything else is destroyed with its children.
void RetireEntry(TargetCache& cache, TargetCache::Map::iterator entry)
{
	std::unique_ptr<CRenderTarget> t = std::move(entry->second);
	cache.targets.erase(entry);
	cache.DestroyChildren(t.get());
	const u32 reuseKey = TargetKey(t->fbw, t->fbh);
	if (t->parent && !cache.reuse.contains(reuseKey))
		cache.reuse[reuseKey] = std::move(t);
	else
		Delete(std::move(t));
}

// Walks the target map in key order while the visit may remove any entry, itself included.
template <typename Visit>
void WalkTargets(TargetCache& cache, Visit visit)
{
	for (auto it = cache.targets.begin(); it != cache.targets.end();)
	{
		const u32 key = it->first;
		visit(key, *it->second);
		it = cache.targets.upper_bound(key);
	}
}

// The state of the evictions for one creation: whose turn it is, and which caches have nothing left.
struct Eviction
{
	bool depthTurn = true;
	bool depthOut = false;
	bool renderOut = false;
};

// One step of freeing memory before a creation is tried again; false when nothing is left to free.
bool FreeMemoryStep(TargetCache& cache, Eviction& eviction)
{
	if (!cache.reuse.empty())
	{
		auto first = cache.reuse.begin();
		std::unique_ptr<CRenderTarget> t = std::move(first->second);
		cache.reuse.erase(first);
		cache.DestroyChildren(t.get());
		Delete(std::move(t));
		return true;
	}
	if (!retiredMemoryTextures.empty())
	{
		AgeMemoryTextures();
		return true;
	}
	if (memoryTextures.size() > 32)
	{
		RemoveOldestMemoryTexture();
		return true;
	}
	// The render cache evicts only for a render target; the turn passes over a cache with nothing left.
	for (int i = 0; i < 2; ++i)
	{
		const bool depth = eviction.depthTurn;
		eviction.depthTurn = !depth;
		bool& out = depth ? eviction.depthOut : eviction.renderOut;
		if (out)
			continue;
		TargetCache& victims = depth ? DepthTargetCache : RenderTargetCache;
		if (victims.targets.empty())
		{
			out = true;
			break;
		}
		auto lru = LeastRecentlyUsed(victims.targets);
		std::unique_ptr<CRenderTarget> t = std::move(lru->second);
		victims.targets.erase(lru);
		DestroyTarget(cache, std::move(t));
		return true;
	}
	return !(eviction.depthOut && eviction.renderOut);
}

// Step 4 of a look-up: adapts an accepted target to the frame; a target that must be replaced gives false.
bool AdaptAccepted(CRenderTarget& t, const FrameRecord& f, bool depthHeight)
{
	const u32 psm = static_cast<u32>(f.psm);
	if ((psm & 2) && !(t.psm & 2) && (gameOptions & GameOption_Full16BitResolution) && f.fbh > t.fbh)
		return false;
	if ((t.psm ^ psm) & 2)
	{
		if (!depthHeight && !(gameOptions & GameOption_NoVerticalStripes))
		{
			if (t.psm & 2)
			{
				t.status |= TargetStatusTo32;
				t.fbh /= 2;
				t.height /= 2;
			}
			else
			{
				t.status |= TargetStatusTo16;
				t.fbh *= 2;
				t.height *= 2;
			}
		}
		SetRange(t, psm, f.fbw, t.fbh);
	}
	else if ((t.psm ^ psm) & 0xfc)
	{
		t.psm = static_cast<u8>(psm);
		SetRange(t, psm, f.fbw, t.fbh);
	}
	t.fbm &= f.fbm;
	t.psm = static_cast<u8>(psm);
	return true;
}

// The newer-picture scan: a newer target with a picture of its own that covers this one (or, for partial
// 16-bit frames, lies in it) is what the next update copies.
void FindNewerPicture(TargetCache& cache, CRenderTarget& t, bool partial)
{
	for (const auto& [key, u] : cache.targets)
	{
		if (u.get() == &t || u->texture == t.texture || u->feedbackTexture == t.texture)
			continue;
		if (!(u->lastUsed > t.lastUsed) || (u->status & TargetStatusStale))
			continue;
		const bool covers = u->start <= t.start && u->end >= t.end;
		const bool inside = partial && t.start < u->start && u->start < t.end && u->end <= t.end + 8192;
		if (covers || inside)
		{
			t.status |= TargetStatusStale;
			t.updateSourceKey = key;
			return;
		}
	}
}

} // namespace

CRenderTarget* (*MakeTargetObject)(bool depth) = &MakeRealTarget;

void CollectTransferTargets(bool depth, s32 start, s32 end, std::vector<BriselTarget*>& out)
{
	const TargetCache& cache = depth ? DepthTargetCache : RenderTargetCache;
	for (const auto& [key, t] : cache.targets)
		if (Overlaps(*t, start, end))
			out.push_back(reinterpret_cast<BriselTarget*>(t.get()));
}
void ResolveTransferTarget(BriselTarget* t)
{
	reinterpret_cast<CRenderTarget*>(t)->Resolve();
}
u32 TransferTargetStatus(BriselTarget* t)
{
	return reinterpret_cast<CRenderTarget*>(t)->status;
}
void AddTransferTargetStatus(BriselTarget* t, u32 bits)
{
	reinterpret_cast<CRenderTarget*>(t)->status |= static_cast<u16>(bits);
}

CRenderTarget* FindTargetByKey(bool depth, u32 key)
{
	const TargetCache& cache = depth ? DepthTargetCache : RenderTargetCache;
	const auto it = cache.targets.find(key);
	return it == cache.targets.end() ? nullptr : it->second.get();
}
void DestroyRenderTargetChildren(CRenderTarget* parent)
{
	RenderTargetCache.DestroyChildren(parent);
}

void ResolveEveryTarget()
{
	// Every caller keeps what the targets hold before GS memory is saved or the targets go (a close, a lost or
	// new device, a new anti-aliasing level). The count of write-backs that lets a busy frame's later whole
	// resolves only mark must not drop a target's picture here, so each target is written back as if it were the
	// first; the write-backs still count for the frames after.
	const s32 before = resolveCount;
	s32 added = 0;
	for (TargetCache* cache : {&RenderTargetCache, &DepthTargetCache})
		WalkTargets(*cache,
					[&added](u32, CRenderTarget& t)
					{
						resolveCount = 0;
						t.Resolve();
						added += resolveCount;
					});
	resolveCount = before + added;
}

TargetCache::~TargetCache()
{
	// At unload nothing points at the targets any more.
	targets.clear();
	reuse.clear();
}

void TargetCache::DestroyChildren(const CRenderTarget* parent)
{
	if (!parent)
		return;
	for (auto it = targets.begin(); it != targets.end();)
	{
		if (it->second->parent == parent)
		{
			std::unique_ptr<CRenderTarget> child = std::move(it->second);
			it = targets.erase(it);
			Detach(child.get());
			Delete(std::move(child));
		}
		else
			++it;
	}
}

TargetCache::Map::iterator LeastRecentlyUsed(TargetCache::Map& map)
{
	const u32 now = MillisecondClock();
	auto oldest = map.end();
	for (auto it = map.begin(); it != map.end(); ++it)
		if (oldest == map.end() || now - it->second->lastUsed > now - oldest->second->lastUsed)
			oldest = it;
	return oldest;
}

CRenderTarget* LookupTarget(const TargetCache& cache, s32 fbp, s32 fbw)
{
	const auto it = cache.targets.find(TargetKey(fbw, fbp));
	return it == cache.targets.end() ? nullptr : it->second.get();
}

void GetTargetsInRange(const TargetCache& cache, s32 start, s32 end, std::vector<CRenderTarget*>& list)
{
	for (const auto& [key, t] : cache.targets)
		if (Overlaps(*t, start, end))
			list.push_back(t.get());
}

void DestroyTarget(TargetCache& cache, std::unique_ptr<CRenderTarget> target)
{
	if (!target)
		return;
	Detach(target.get());
	cache.DestroyChildren(target.get());
	Delete(std::move(target));
}

void DestroyAllTargets(TargetCache& cache)
{
	cache.targets.clear();
	cache.reuse.clear();
}

void RetireTargetsInRange(TargetCache& cache, s32 start, s32 end, s32 fbw)
{
	WalkTargets(cache,
				[&](u32 key, CRenderTarget& t)
				{
					if (!Overlaps(t, start, end))
						return;
					if (!t.IsDepth())
					{
						if (t.fbw == fbw || t.start < start)
							t.Resolve();
						else if (retireCounter++ % 16 == 0 && t.end > end)
							t.Resolve();
						else
						{
							FlushContextsUsing(&t);
							t.status |= TargetStatusResolved;
						}
					}
					else if (t.fbw == fbw)
						t.Resolve();
					else
					{
						FlushContextsUsing(&t);
						t.status |= TargetStatusResolved;
					}
					Detach(&t);
					// The write-back draws first; look the entry up again in case that changed the map.
					const auto entry = cache.targets.find(key);
					if (entry != cache.targets.end() && entry->second.get() == &t)
						RetireEntry(cache, entry);
				});
}

CRenderTarget* ReinstateTarget(TargetCache& cache, u32 key)
{
	const auto temporary = cache.targets.find(key | TemporaryTargetKeyBit);
	if (temporary == cache.targets.end())
		return nullptr;
	std::unique_ptr<CRenderTarget> t = std::move(temporary->second);
	cache.targets.erase(temporary);
	const GsMemRange range =
		GetRectMemAddress(t->psm, 0, 0, t->fbw, t->fbh, static_cast<u32>(t->fbp), static_cast<u32>(t->fbw));
	WalkTargets(cache,
				[&](u32 k, CRenderTarget& u)
				{
					if (!Overlaps(u, range.start, range.end))
						return;
					u.Resolve();
					Detach(&u);
					const auto entry = cache.targets.find(k);
					if (entry != cache.targets.end() && entry->second.get() == &u)
						RetireEntry(cache, entry);
				});
	CRenderTarget* const result = t.get();
	result->status = (gameOptions & GameOption_ResolveHack3) ? TargetStatusResolved : TargetStatusStale;
	Store(cache, key, std::move(t));
	return result;
}

CRenderTarget* FindOrCreateTarget(TargetCache& cache, const FrameRecord& f, u32 flags, s32 maxHeight)
{
	if (f.fbw <= 0 || f.fbh <= 0)
		return nullptr;
	const u32 now = MillisecondClock();
	const bool depthHeight = (flags & TargetLookup_DepthHeight) != 0;
	u32 key = TargetKey(f.fbw, f.fbp);
	auto& map = cache.targets;

	CRenderTarget* accepted = nullptr;
	bool temporaryEntry = false;
	if (const auto found = map.find(key); found != map.end())
	{
		CRenderTarget& t = *found->second;
		if (depthHeight)
		{
			if (t.fbh == f.fbh)
				accepted = &t;
			else if (gameOptions & GameOption_PartialDepth)
			{
				// The older picture parked beside it fits: it takes the key back.
				const auto parked = map.find(key + 1);
				if (parked != map.end() && parked->second->fbh == f.fbh)
				{
					std::unique_ptr<CRenderTarget> older = std::move(parked->second);
					map.erase(parked);
					accepted = older.get();
					Store(cache, key, std::move(older));
				}
			}
		}
		else if (((t.psm ^ static_cast<u32>(f.psm)) & 2) || (gameOptions & GameOption_Full16BitResolution) ||
				 ((f.fbh > 448 || t.fbh >= f.fbh) && t.fbh <= maxHeight))
			accepted = &t;
	}
	if (!accepted)
		if (const auto found = map.find(key | TemporaryTargetKeyBit); found != map.end())
		{
			CRenderTarget& t = *found->second;
			if ((depthHeight ? t.fbh == f.fbh : t.fbh >= f.fbh) && t.fbh <= maxHeight)
			{
				accepted = &t;
				temporaryEntry = true;
			}
		}

	if (accepted && AdaptAccepted(*accepted, f, depthHeight))
	{
		CRenderTarget& t = *accepted;
		if (temporaryEntry && !(flags & TargetLookup_Temporary))
		{
			t.lastUsed = now;
			return ReinstateTarget(cache, key);
		}
		const bool partial = (gameOptions & GameOption_Full16BitResolution) && (t.psm & 2) && t.fbh + 32 < f.fbh;
		FindNewerPicture(cache, t, partial);
		t.lastUsed = now;
		return &t;
	}

	// A new target.
	u32 sourceKey = 0;
	std::unique_ptr<CRenderTarget> made;
	const CRenderTarget* parent = nullptr;
	if (!(flags & TargetLookup_Temporary))
	{
		const GsMemRange range = GetRectMemAddress(static_cast<u32>(f.psm), 0, 0, f.fbw, f.fbh, static_cast<u32>(f.fbp),
												   static_cast<u32>(f.fbw));
		const s32 s = range.start, e = range.end;
		if (!depthHeight && (gameOptions & GameOption_PartialTargets) && f.fbh <= 64)
			for (const auto& [k, p] : map)
				// The target under the frame's own key was not accepted: it is no parent for it.
				if (k != key && Overlaps(*p, s, e) && ((p->psm ^ static_cast<u32>(f.psm)) & ~1u) == 0 &&
					(p->fbp & 0xff) == 0)
				{
					made = MakeChild(f, p.get(), (flags & TargetLookup_MakeDepth) != 0, now);
					parent = p.get();
					sourceKey = k;
					break;
				}
		if (!made)
		{
			bool taken = false;
			u32 takenKey = 0;
			for (const auto& [k, p] : map)
			{
				if (!Overlaps(*p, s, e))
					continue;
				const bool candidate =
					(gameOptions & GameOption_FastUpdate) ||
					(p->fbw == f.fbw && (p->fbp != f.fbp || ((gameOptions & GameOption_PartialDepth) &&
															 (flags & TargetLookup_MakeDepth))));
				if (!candidate)
					continue;
				if (taken)
				{
					// Two pictures under the new buffer: neither is its source.
					taken = false;
					break;
				}
				if (p->start <= s && e <= p->end)
				{
					taken = true;
					takenKey = k;
				}
			}
			if (!taken)
				RetireTargetsInRange(cache, s, e, f.fbw);
			else if (takenKey == key)
			{
				// The buffer's own older target stays as the source, beside the new one.
				const auto own = map.find(key);
				std::unique_ptr<CRenderTarget> older = std::move(own->second);
				map.erase(own);
				Store(cache, key + 1, std::move(older));
				sourceKey = key + 1;
			}
			else
				sourceKey = takenKey;
		}
	}

	if (map.size() > 8)
	{
		const auto lru = LeastRecentlyUsed(map);
		CRenderTarget* const old = lru->second.get();
		// A child's parent stays while the child is being made.
		if (old != parent && !IsBound(old) && now - old->lastUsed > 5000)
		{
			std::unique_ptr<CRenderTarget> t = std::move(lru->second);
			map.erase(lru);
			cache.DestroyChildren(t.get());
			Delete(std::move(t));
		}
	}

	if (!made)
	{
		if (cache.reuse.size() > 8)
		{
			const auto lru = LeastRecentlyUsed(cache.reuse);
			std::unique_ptr<CRenderTarget> t = std::move(lru->second);
			cache.reuse.erase(lru);
			cache.DestroyChildren(t.get());
			Delete(std::move(t));
		}
		if (const auto reused = cache.reuse.find(TargetKey(f.fbw, f.fbh)); reused != cache.reuse.end())
		{
			made = std::move(reused->second);
			cache.reuse.erase(reused);
			made->psm = static_cast<u8>(f.psm);
			made->fbm = f.fbm;
			made->fbp = f.fbp;
			SetRange(*made, made->psm, f.fbw, f.fbh);
			made->status = TargetStatusStale;
		}
		else
		{
			made.reset(MakeTargetObject((flags & TargetLookup_MakeDepth) != 0));
			Eviction eviction;
			eviction.renderOut = &cache != &RenderTargetCache;
			while (!made->Create(f))
				if (!FreeMemoryStep(cache, eviction))
					return nullptr;
		}
	}

	if (flags & TargetLookup_Temporary)
	{
		key |= TemporaryTargetKeyBit;
		made->status = TargetStatusTemporary;
	}
	made->updateSourceKey = sourceKey;
	CRenderTarget* const result = made.get();
	Store(cache, key, std::move(made));
	return result;
}

void ProcessTransferredRanges(const BriselTex0* request)
{
	s32 ts = -1, te = -1;
	if (request)
	{
		const GsMemRange range =
			GetRectMemAddress(request->psm, 0, 0, request->tw, request->th, request->tbp0, request->tbw);
		ts = range.start;
		te = range.end;
	}
	// Taken out first: a write-back draws, and a draw looks at the list again.
	const std::vector<GsByteRange> ranges = transferredRanges.Ranges();
	transferredRanges.Clear();
	std::vector<CRenderTarget*> over;
	for (const GsByteRange& r : ranges)
	{
		const s32 b = r.start, e = r.end;
		over.clear();
		GetTargetsInRange(DepthTargetCache, b, e, over);
		GetTargetsInRange(RenderTargetCache, b, e, over);
		for (CRenderTarget* c : over)
		{
			if ((c->status & TargetStatusTemporary) || c->x0 != 0 || c->y0 != 0)
				continue;
			const bool shown = static_cast<u32>(c->fbp) == drawContexts[0].frame[0] ||
							   static_cast<u32>(c->fbp) == drawContexts[1].frame[0];
			if ((c->start < te && c->end > ts) || (gameOptions & 0x800) || shown)
			{
				// A buffer a few rows past whole rows of pages, written below those pages, keeps its picture.
				const s32 pageHeight = PsmInfoTable[c->psm & 63].pageHeight;
				if (pageHeight > 0 && c->fbh % pageHeight != 0)
				{
					const s32 e2 = GetRectMemAddress(c->psm, 0, 0, c->fbw, c->fbh / pageHeight * pageHeight,
													 static_cast<u32>(c->fbp), static_cast<u32>(c->fbw))
									   .end;
					if (b >= e2 && c->fbh % pageHeight <= 2)
						continue;
				}
				if (b < c->end && e > c->start)
				{
					// A large upload into part of the buffer: the rest of it is written back before the refresh.
					if (e - b > 0x8000 && e - b > c->fbw * 4)
					{
						if (c->start < b)
							c->Resolve(c->start, b);
						else if (e < c->end)
							c->Resolve(e, c->end);
					}
					c->status |= TargetStatusResolved;
					if (!(c->IsDepth() && (gameOptions & 0x200) && e - b <= 4096))
						c->status |= TargetStatusStale;
				}
			}
			else if (c->IsDepth() || e - b > 0x50000 || ((gameOptions & 0x400) && b == c->start))
				c->status |= TargetStatusResolved | TargetStatusStale;
		}
		MarkMemoryTexturesDirty(b, e);
	}
}
} // namespace Brisel
