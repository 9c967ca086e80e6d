#include "PatchMemory.h"
#include "Patch.h"

#include "Config.h"

#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/vtlb.h"

#include <algorithm>

namespace
{
class GuestMemory final : public PatchMemory
{
public:
	u8 EeRead8(u32 addr) override { return vtlbRead8(addr); }
	u16 EeRead16(u32 addr) override { return vtlbRead16(addr); }
	u32 EeRead32(u32 addr) override { return vtlbRead32(addr); }
	u64 EeRead64(u32 addr) override
	{
		u64 value = 0;
		vtlbRead64(addr, &value);
		return value;
	}
	void EeWrite8(u32 addr, u8 value) override { vtlbWrite8(addr, value); }
	void EeWrite16(u32 addr, u16 value) override { vtlbWrite16(addr, value); }
	void EeWrite32(u32 addr, u32 value) override { vtlbWrite32(addr, value); }
	void EeWrite64(u32 addr, u64 value) override { vtlbWrite64(addr, &value); }

	u8 IopRead8(u32 addr) override { return iopRead8(addr); }
	u16 IopRead16(u32 addr) override { return iopRead16(addr); }
	u32 IopRead32(u32 addr) override { return iopRead32(addr); }
	void IopWrite8(u32 addr, u8 value) override { iopWrite8(addr, value); }
	void IopWrite16(u32 addr, u16 value) override { iopWrite16(addr, value); }
	void IopWrite32(u32 addr, u32 value) override { iopWrite32(addr, value); }

	bool EeAccessFaults(u32 addr, u32 bits, bool write) override
	{
		if (!vtlbVirtualMap)
			return true; // no machine memory at all: nothing may be touched
		const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
		if (static_cast<s32>(addr + static_cast<u32>(entry)) >= 0)
			return false; // a direct page
		const u32 width = bits == 8 ? VtlbWidth8 : bits == 16 ? VtlbWidth16 : bits == 32 ? VtlbWidth32 : VtlbWidth64;
		// The map registers the regions that serve only some widths with a TLB-miss routine in every other
		// cell. Two of them serve no access of a given width: the CDVD registers (8 bits only) and the
		// 0x18000000 bus (16-bit reads only), so their cells are the miss routines to compare with.
		const vtlbHandlerId reference = width == VtlbWidth8 ? eeMemoryHandlers.bus18 : eeMemoryHandlers.cdvd;
		if (reference < 0)
			return false;
		const vtlbHandlerId id = static_cast<vtlbHandlerId>(static_cast<u32>(entry) & 0xff);
		const u32 direction = write ? 1 : 0;
		return vtlbHandlerCell(width, direction, id) == vtlbHandlerCell(width, direction, reference);
	}

	// A run also ends at the empty part of the address space (0x02000000-0x0FFFFFFF), which answers every
	// access but holds nothing: a copy there is not a copy of memory.
	bool EeEndsRun(u32 addr, u32 bits, bool write) override { return EeAccessFaults(addr, bits, write) || Empty(addr); }

private:
	static bool Empty(u32 addr)
	{
		const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
		if (static_cast<s32>(addr + static_cast<u32>(entry)) >= 0)
			return false;
		return eeMemoryHandlers.nullRegion >= 0 &&
			   static_cast<vtlbHandlerId>(static_cast<u32>(entry) & 0xff) == eeMemoryHandlers.nullRegion;
	}
};
} // namespace

u64 PatchMemory::EeReach(u32 addr, u32 bits, bool write, u64 limit)
{
	const u64 end = std::min<u64>(u64(addr) + limit, u64(1) << 32);
	u64 at = addr;
	while (at < end && !EeEndsRun(static_cast<u32>(at), bits, write))
		at = (at | (PageSize - 1)) + 1;
	return std::min(at, end) - addr;
}

PatchMemory& GuestPatchMemory()
{
	static GuestMemory memory;
	return memory;
}

void ApplyPatchTable(PatchList& table, PatchPlace place)
{
	ApplyPatchTable(table, place, GuestPatchMemory());
}

void ApplyPatchesAndCheats(PatchPlace place)
{
	if (EmuConfig.EnablePatches)
		ApplyPatchTable(PatchTable, place);
	if (EmuConfig.EnableCheats)
		ApplyPatchTable(CheatTable, place);
}
