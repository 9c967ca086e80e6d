/*
 * Drops compiled blocks whose guest code was written and resets their slots, so the next jump
 * through one compiles again. eeRecInvalidateRange clears covering blocks through s_covered, then
 * walks the block map down from the write's last word; both manual-clear functions end in it.
 * Inconsistencies are only counted there, and eeRecFlushDeferredLog prints them later.
 */
#include "x86/EeRecInvalidate.h"

#include "debug/TraceLog.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecompiler.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <atomic>
#include <vector>

const u8* eeRecClearManualBlockThunk = nullptr;
const u8* eeRecClearManualPageThunk = nullptr;

namespace
{
std::atomic<u32> s_inconsistencies{0};
std::vector<EeRecCoveredRange> s_covered;

// The record of the block with this start and host code; -1 when it was dropped.
s32 FindOwner(u32 owner, u32 ownerHost)
{
	RecBlockMap& map = eeRecBlockMap;
	// Several records may share a start, so the walk goes down through the equal ones until the
	// host code matches too.
	for (s32 i = map.Find(owner); i >= 0 && map[i].start == owner; --i)
		if (map[i].hostCode == ownerHost)
			return i;
	return -1;
}

void RemoveCoveredOf(u32 ownerHost)
{
	for (size_t k = 0; k < s_covered.size();)
	{
		if (s_covered[k].ownerHost == ownerHost)
		{
			// The last entry fills the gap without allocating; k stays put because the moved entry
			// is still untested.
			s_covered[k] = s_covered.back();
			s_covered.pop_back();
		}
		else
		{
			++k;
		}
	}
}

// Drops the blocks that hold code of [start, end) in a range other than their own record's.
void DropCoveringBlocks(u32 start, u32 end)
{
	for (size_t k = 0; k < s_covered.size();)
	{
		// A copy, since RemoveCoveredOf reorders the list while r is still needed.
		const EeRecCoveredRange r = s_covered[k];
		if (r.end <= start || end <= r.start)
		{
			++k;
			continue;
		}
		const s32 i = FindOwner(r.owner, r.ownerHost);
		u32* const slot = eeRecSlotOfPhysical(r.owner);
		if (i >= 0 && slot != eeRecCurrentSlot)
		{
			// A slot that no longer leads to this block's code, perhaps to a newer block at the
			// same start, is left alone.
			if (*slot == r.ownerHost)
				*slot = static_cast<u32>(eeRecCompileStub);
			eeRecBlockMap.RemoveRun(i, i);
		}
		// Its other ranges go with it; the list is walked again from the start, since the removal reorders it.
		RemoveCoveredOf(r.ownerHost);
		k = 0;
	}
}
} // namespace

void eeRecAddCoveredRange(u32 start, u32 end, u32 owner, u32 ownerHost)
{
	// Prunes only when the next push would reallocate, so the full scan stays rare.
	if (s_covered.size() >= 4096 && s_covered.size() == s_covered.capacity())
	{
		// Before the list grows: the ranges of blocks dropped since go.
		std::erase_if(s_covered, [](const EeRecCoveredRange& r) { return FindOwner(r.owner, r.ownerHost) < 0; });
	}
	s_covered.push_back({start, end, owner, ownerHost});
}

u32 eeRecCoveredRangeCount()
{
	return static_cast<u32>(s_covered.size());
}

const EeRecCoveredRange& eeRecCoveredRangeAt(u32 index)
{
	return s_covered[index];
}

void eeRecClearCoveredRanges()
{
	s_covered.clear();
}

// A 4-byte slot stands for a 4-byte word, so offsets need no scaling: 0x1FC00010 gives
// eeRecRomSlots + 0x10. Whatever is neither RAM nor ROM is taken as ROM1, so callers must pass a
// mapped address.
u32* eeRecSlotOfPhysical(u32 physical)
{
	if (physical < 0x2000000)
		return reinterpret_cast<u32*>(eeRecRamSlots + physical);
	if (physical >= 0x1FC00000 && physical < 0x20000000)
		return reinterpret_cast<u32*>(eeRecRomSlots + (physical - 0x1FC00000));
	return reinterpret_cast<u32*>(eeRecRom1Slots + (physical - 0x1E000000));
}

void eeRecFlushDeferredLog()
{
	// The exchange takes the count in one step, so failures counted during the loop wait for the
	// next flush.
	for (u32 n = s_inconsistencies.exchange(0); n > 0; --n)
		Console.Error("Impossible block clearing failure");
}

void eeRecInvalidateRange(u32 address, u32 words)
{
	// The writer may have left MMX state in use.
	__asm__ volatile("emms");
	if (!eeRecRamSlots || !eeRecPageHasSlots(address))
		return;
	const u32 start = eeRecPhysicalOf(address);
	if (start >= eeRecMaxAddress)
		return;
	const u32 end = start + words * 4;
	DropCoveringBlocks(start, end);

	RecBlockMap& map = eeRecBlockMap;
	const s32 top = map.Find(end - 4);
	if (top < 0)
		return;
	u32 lower = 0xFFFFFFFF, upper = 0;
	// The refill stops at the next block's start. With a block at [0x1000, 0x1040), another at
	// 0x1020 and a write to 0x1010, upper falls from 0x1040 to 0x1020 and the second block's slot
	// survives.
	const u32 ceiling = static_cast<u32>(top) + 1 < map.Count() ? map[top + 1].start : 0xFFFFFFFF;

	s32 runEnd = top; // the pending run is [i + 1, runEnd]
	s32 i = top;
	for (; i >= 0; --i)
	{
		const RecBlockRecord& r = map[i];
		const u32 s = r.start, e = r.start + r.size * 4u;
		u32* const slot = eeRecSlotOfPhysical(s);
		// The run above is removed first and a new one begins below; removing higher records
		// leaves the indices still to be walked valid.
		if (slot == eeRecCurrentSlot)
		{
			// The block being compiled stays.
			if (runEnd > i)
				map.RemoveRun(i + 1, runEnd);
			runEnd = i - 1;
			continue;
		}
		// Raising lower to this block's end keeps its slots out of the refill. If nothing was
		// dropped, upper is still 0 and no slot is filled.
		if (e <= start)
		{
			lower = std::max(lower == 0xFFFFFFFF ? 0 : lower, e);
			break;
		}
		lower = std::min(lower, s);
		upper = std::max(upper, e);
		*slot = static_cast<u32>(eeRecInBlockStub);
	}
	if (runEnd > i)
		map.RemoveRun(i + 1, runEnd);
	upper = std::min(upper, ceiling);

	for (u32 k = 0; k < map.Count(); ++k)
	{
		const RecBlockRecord& r = map[static_cast<s32>(k)];
		if (eeRecSlotOfPhysical(r.start) == eeRecCurrentSlot)
			continue;
		const u32 s = r.start, e = r.start + r.size * 4u;
		if ((start <= s && s < end) || (s < start && start < e))
			s_inconsistencies.fetch_add(1);
	}

	if (lower < upper)
		std::fill(eeRecSlotOfPhysical(lower), eeRecSlotOfPhysical(lower) + (upper - lower) / 4,
				  static_cast<u32>(eeRecCompileStub));
}

void __fastcall eeRecClearManualBlock(u32 physStart, u32 count)
{
	if (SysConsole.eeRecPerf.IsActive())
		SysConsole.eeRecPerf.Write("Clearing Manual Block @ 0x%08X  [size=%d]", physStart, count * 4);
	eeRecInvalidateRange(physStart, count);
}

void __fastcall eeRecClearManualPage(u32 physStart, u32)
{
	// 1,024 words are the whole 4 KB page: 0x123456 clears from 0x123000 and counts under index
	// 0x123. Protection comes last, after the page's old blocks are gone.
	eeRecInvalidateRange(physStart & ~0xFFFu, 1024);
	++eeRecManualClearCount[physStart >> 12];
	ramProtectPage(physStart);
}
