#pragma once

// The two target caches: every render target and every depth target lives in one, under the key of the frame it
// stands for, or retired, waiting to be reused for a frame of its shape. A lookup returns the target that fits a
// frame, adapts one whose pixel size changed, makes a new one that copies from an older target over the same
// memory, and retires the targets a new one overlaps.
//
// Keys: fbw << 16 | fbp; a virtual target (a depth buffer no draw writes) has bit 31 set as well, so virtual
// targets sort after all plain ones. Retired keys: fbw << 16 | the rows from fbp to the end of GS memory (a
// multiple of 32, doubled for 16-bit formats), or the target's own height when that is 736 rows or more.

#include <map>
#include <memory>
#include <vector>

#include "GsState.h"
#include "GsTransferredRanges.h"
#include "RenderTargets.h"
#include "Utilities/Types.h"

enum LookupOptions : u32
{
	LookupDepth = 0x1,        // a depth target
	LookupStrictHeight = 0x2, // an existing target must have the asked height exactly
	LookupVirtual = 0x4,      // a target no draw writes: never resolved, never marked by transfers
};

constexpr u32 VirtualKeyBit = 0x80000000;

u32 TargetKey(s32 fbw, s32 fbp);
u32 RetiredKey(s32 fbp, s32 fbw, s32 fbh, u32 psm);

class TargetCache
{
public:
	using Map = std::map<u32, std::unique_ptr<CRenderTarget>>;

	TargetCache() = default;
	// At exit nothing points at the targets any more: they go without their contexts being told.
	~TargetCache();
	TargetCache(const TargetCache&) = delete;
	TargetCache& operator=(const TargetCache&) = delete;

	// The target standing for the frame; null for a frame without width or height, or when no memory can be
	// freed for a new target. maxHeight bounds the height of an existing target that is reused.
	CRenderTarget* GetTarget(const FrameDesc& frame, u32 options, s32 maxHeight);
	// The virtual target of the key becomes a plain one, retiring what it overlaps; null when there is none.
	CRenderTarget* PromoteVirtual(u32 key);
	// Retires every target over [start, end): written back first when it may still be shown, dropped unwritten
	// when it lies wholly inside a frame of another width.
	void RetireInRange(s32 start, s32 end, s32 fbw);
	void RetireIntersecting(CRenderTarget* target);
	// Deletes every target, in use and retired.
	void DeleteAll();
	// The entry used longest ago (the first in key order among equals); the map's end when it is empty.
	static Map::iterator FindLeastRecent(Map& map);
	// The target in use under the key; null when there is none.
	CRenderTarget* Find(u32 key) const;
	// Appends, in key order, every target in use over [start, end).
	void GetTargetsInRange(s32 start, s32 end, std::vector<CRenderTarget*>& list) const;
	// The keys of the targets in use over [start, end), in key order.
	std::vector<u32> KeysOver(s32 start, s32 end) const;

	Map main, retired;

private:
	bool CheckExistingTarget(const FrameDesc& frame, u32 options, u32 key, s32 maxHeight, Map::iterator& entry);
	// Files the target in the retired map, or deletes it when a target of its retired key waits already.
	void FileRetired(std::unique_ptr<CRenderTarget> target);
	// Frees memory after a failed creation; false when nothing was left to free.
	bool FreeMemoryForCreate(bool depthLookup, bool& depthTurn);
	// Stores the target under the key, deleting the one there.
	void Replace(u32 key, std::unique_ptr<CRenderTarget> target);
	// Moves the target under the key to the retired map, when it is still the one there.
	void RetireKey(u32 key, const CRenderTarget* expected);
};

extern TargetCache RenderTargetCache;
extern TargetCache DepthTargetCache;

// Makes the target objects the caches fill (a CDepthTarget for depth); tests give fakes.
extern CRenderTarget* (*MakeTargetObject)(bool depth);
CRenderTarget* MakeRealTargetObject(bool depth);

// The render target in use under the key (the source of an update's copy); null when there is none.
CRenderTarget* FindRenderTargetByKey(u32 key);

// Depth targets over [start, end), then render targets, in key order.
std::vector<CRenderTarget*> CollectTargetsInRange(s32 start, s32 end);

// The ranges host-to-local transfers wrote since the last draw.
extern TransferredRangeList TransferredRanges;
// Turns the transferred ranges into target status (written back and refreshed where the GS memory under a
// target changed, left alone where a small upload lies beside a texture or frame) and stale memory textures;
// the texture is the draw's (null without one).
void ProcessTransferredRanges(const GsTex0Record* texture);

// Every 16th resolve decision for a target that reaches past a retired range writes it back.
extern u32 RetireResolveCounter;
