#pragma once

// The render-target and depth-target caches. A look-up tells the draw which target stands for a frame or depth
// buffer: a stored target that fits, noting when a newer target holds a better picture of the same memory; a
// child that shares a bigger target's texture for a small buffer inside it; a retired child of the same size; or
// a new target, after the targets the new buffer overlaps were written back and retired. Targets unused for long
// age out, and when the card runs out of memory targets and memory textures are evicted.
//
// Keys: (fbw << 16) | fbp, ordered unsigned; a depth target looked up while depth writes are masked (temporary)
// waits under key | 0x80000000, and with "Partial Depth" an older target of the same buffer may wait under key + 1.
// Retired children wait for reuse under (fbw << 16) | fbh.

#include <map>
#include <memory>
#include <vector>

#include "BriselTargets.h"
#include "BriselTransfers.h"
#include "Utilities/Types.h"

namespace Brisel
{
// FindOrCreateTarget's flags.
inline constexpr u32 TargetLookup_MakeDepth = 1;   // a new target is a CDepthTarget
inline constexpr u32 TargetLookup_DepthHeight = 2; // a stored target must have the asked height exactly
inline constexpr u32 TargetLookup_Temporary = 4;   // ZMSK set: the target waits under its temporary key

inline constexpr u32 TemporaryTargetKeyBit = 0x80000000;

// gameOptions bits the caches read.
inline constexpr u32 GameOption_NoVerticalStripes = 0x4000;
inline constexpr u32 GameOption_Full16BitResolution = 0x10000;
inline constexpr u32 GameOption_ResolveHack3 = 0x20000;
inline constexpr u32 GameOption_FastUpdate = 0x40000;
inline constexpr u32 GameOption_PartialTargets = 0x2000000;
inline constexpr u32 GameOption_PartialDepth = 0x4000000;

inline u32 TargetKey(s32 fbw, s32 fbp)
{
	return (static_cast<u32>(fbw) << 16) | static_cast<u32>(fbp);
}

class TargetCache
{
public:
	using Map = std::map<u32, std::unique_ptr<CRenderTarget>>;

	TargetCache() = default;
	TargetCache(const TargetCache&) = delete;
	TargetCache& operator=(const TargetCache&) = delete;
	~TargetCache();

	// Destroys and removes every target of the target map whose parent is `parent` (nothing for none).
	void DestroyChildren(const CRenderTarget* parent);

	Map targets;
	Map reuse;
};

extern TargetCache RenderTargetCache;
extern TargetCache DepthTargetCache;

// Raised by every decision RetireTargetsInRange makes for a render target of another width starting inside the
// range: one in 16 of those that reach past the range is written back.
extern u32 retireCounter;

// The target standing for the frame, or none for a frame without width or height, or when the card cannot make
// one even after everything was evicted. maxHeight bounds the height of a stored render target that is reused.
CRenderTarget* FindOrCreateTarget(TargetCache& cache, const FrameRecord& frame, u32 flags, s32 maxHeight);
// The temporary target under key | 0x80000000 comes back under key, retiring the targets it covers; none when
// there is no such target.
CRenderTarget* ReinstateTarget(TargetCache& cache, u32 key);
// Writes back or marks, then retires, every target of the cache over [start, end).
void RetireTargetsInRange(TargetCache& cache, s32 start, s32 end, s32 fbw);
// Takes the target off the drawing contexts and destroys it with its children; the caller removes its entry.
void DestroyTarget(TargetCache& cache, std::unique_ptr<CRenderTarget> target);
// Destroys every target of both maps; the drawing contexts are left to the caller.
void DestroyAllTargets(TargetCache& cache);
// Appends every target of the target map over [start, end), in key order.
void GetTargetsInRange(const TargetCache& cache, s32 start, s32 end, std::vector<CRenderTarget*>& list);
CRenderTarget* LookupTarget(const TargetCache& cache, s32 fbp, s32 fbw);
// The entry used longest ago (now - lastUsed, unsigned; the first in key order among equals); end() when empty.
TargetCache::Map::iterator LeastRecentlyUsed(TargetCache::Map& map);

// Makes the objects the caches fill (a CDepthTarget for depth); tests give fakes.
extern CRenderTarget* (*MakeTargetObject)(bool depth);

// The routines behind the transfers' view of the targets (BriselTransfers.h) and the targets' view of their caches
// (BriselTargets.h).
void CollectTransferTargets(bool depth, s32 start, s32 end, std::vector<BriselTarget*>& out);
void ResolveTransferTarget(BriselTarget* target);
u32 TransferTargetStatus(BriselTarget* target);
void AddTransferTargetStatus(BriselTarget* target, u32 bits);
CRenderTarget* FindTargetByKey(bool depth, u32 key);
void DestroyRenderTargetChildren(CRenderTarget* parent);
// Writes every render target, then every depth target, back into GS memory.
void ResolveEveryTarget();

// Before a draw and a frame output: the targets under the ranges host-to-local transfers wrote are written back
// where they must keep their pixels and marked for a refresh from memory, and the memory textures over the
// ranges are marked dirty. request is the texture the draw samples, or none.
void ProcessTransferredRanges(const BriselTex0* request);
} // namespace Brisel
