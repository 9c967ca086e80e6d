#include "x86/EeRecInvalidate.h"

#include "debug/TraceLog.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecompiler.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <atomic>

const u8* eeRecClearManualBlockThunk = nullptr;
const u8* eeRecClearManualPageThunk = nullptr;

namespace
{
std::atomic<u32> s_inconsistencies{0};
} // namespace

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

	RecBlockMap& map = eeRecBlockMap;
	const s32 top = map.Find(end - 4);
	if (top < 0)
		return;
	u32 lower = 0xFFFFFFFF, upper = 0;
	const u32 ceiling = static_cast<u32>(top) + 1 < map.Count() ? map[top + 1].start : 0xFFFFFFFF;

	s32 runEnd = top; // the pending run is [i + 1, runEnd]
	s32 i = top;
	for (; i >= 0; --i)
	{
		const RecBlockRecord& r = map[i];
		const u32 s = r.start, e = r.start + r.size * 4u;
		u32* const slot = eeRecSlotOfPhysical(s);
		if (slot == eeRecCurrentSlot)
		{
			// The block being compiled stays.
			if (runEnd > i)
				map.RemoveRun(i + 1, runEnd);
			runEnd = i - 1;
			continue;
		}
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
	eeRecInvalidateRange(physStart & ~0xFFFu, 1024);
	++eeRecManualClearCount[physStart >> 12];
	ramProtectPage(physStart);
}
