/*
 * Fills the tables that turn a guest address into a block slot and a physical address, and gives
 * fresh slots the compile stub. eeRecSetStubs has to run before slots are committed, because the
 * commit hook copies the stub's current value. The tables hold copies of the area bases, so
 * eeRecBuildLookupTables must run again whenever a base changes.
 */
#include "x86/EeRecLookup.h"

#include "System/HostVmMemory.h"

#include <algorithm>

alignas(16) u32 eeRecLut[eeRecLutPages];
alignas(16) u32 eePhysLut[eeRecLutPages];

uptr eeRecRamSlots = 0;
uptr eeRecRomSlots = 0;
uptr eeRecRom1Slots = 0;
uptr eeRecNoSlotBase = 0;
uptr eeRecCompileStub = 0;
uptr eeRecInBlockStub = 0;
EeRecLutReserve* eeRecLutReserve = nullptr;

namespace
{
// The guest mirrors of each slotted area: 64 KB page bases and the physical page they show.
struct LutMapping
{
	u32 pageBase;
	u32 physicalPage;
	u32 pages;
	uptr* slots;
};

constexpr u32 RamPages = 0x200; // 32 MB
constexpr u32 RomPages = 0x40;  // 4 MB
constexpr u32 Rom1Pages = 0x4;  // 256 KB

void FillSlots(u32* slots, size_t count, uptr value)
{
	std::fill_n(slots, count, static_cast<u32>(value));
}
} // namespace

EeRecLutReserve::EeRecLutReserve() : BlockCommitReserve(L"R5900 RAM LUT") {}

void EeRecLutReserve::BlockCommitted(uptr blockAddress)
{
	BlockCommitReserve::BlockCommitted(blockAddress);
	FillSlots(reinterpret_cast<u32*>(blockAddress), GetBlockSizeInBytes() / 4, eeRecCompileStub);
}

void recPrepareNoSlotArea(uptr& base, uptr stub, const wchar_t* name)
{
	// The first call maps the area; later ones reuse it, so table entries leading there stay valid
	// when the stub changes.
	if (!base)
	{
		void* area = HostSys::MmapReserve(nullptr, eeRecNoSlotAreaSize);
		if (!area || !MmapCommit(area, eeRecNoSlotAreaSize, PageAccessMode::ReadWrite()))
		{
			HostSys::MmapRelease(area, eeRecNoSlotAreaSize);
			CodeCacheReserve::ThrowReserveFailure(name);
		}
		// Set only once the commit has succeeded, so after a failure base is still 0 and a later
		// call can try again.
		base = reinterpret_cast<uptr>(area);
	}
	else
	{
		// The previous call left the area read-only, and the refill would fault.
		HostPageProtect(reinterpret_cast<void*>(base), eeRecNoSlotAreaSize, PageAccessMode::ReadWrite());
	}
	FillSlots(reinterpret_cast<u32*>(base), eeRecNoSlotAreaSize / 4, stub);
	HostPageProtect(reinterpret_cast<void*>(base), eeRecNoSlotAreaSize, PageAccessMode::ReadOnly());
}

void eeRecPrepareNoSlotArea()
{
	recPrepareNoSlotArea(eeRecNoSlotBase, eeRecCompileStub, L"R5900 RAM LUT");
}

void eeRecSetStubs(uptr compileStub, uptr inBlockStub)
{
	eeRecCompileStub = compileStub;
	eeRecInBlockStub = inBlockStub;
	if (eeRecNoSlotBase)
		eeRecPrepareNoSlotArea();
}

void eeRecBuildLookupTables()
{
	for (u32 page = 0; page < eeRecLutPages; ++page)
	{
		// Subtracting the page's base leaves just the low 16 bits once the address is added:
		// 0x10001234 leads to eeRecNoSlotBase + 0x1234.
		eeRecLut[page] = static_cast<u32>(eeRecNoSlotBase) - (page << 16);
		eePhysLut[page] = 0;
	}

	const LutMapping mappings[] = {
		{0x0000, 0x0000, RamPages, &eeRecRamSlots},   {0x2000, 0x0000, RamPages, &eeRecRamSlots},
		{0x3000, 0x0000, RamPages, &eeRecRamSlots},   {0x8000, 0x0000, RamPages, &eeRecRamSlots},
		{0xA000, 0x0000, RamPages, &eeRecRamSlots},   {0xB000, 0x0000, RamPages, &eeRecRamSlots},
		{0xC000, 0x0000, RamPages, &eeRecRamSlots},   {0xD000, 0x0000, RamPages, &eeRecRamSlots},
		{0x1FC0, 0x1FC0, RomPages, &eeRecRomSlots},   {0x9FC0, 0x1FC0, RomPages, &eeRecRomSlots},
		{0xBFC0, 0x1FC0, RomPages, &eeRecRomSlots},   {0x1E00, 0x1E00, Rom1Pages, &eeRecRom1Slots},
		{0x9E00, 0x1E00, Rom1Pages, &eeRecRom1Slots}, {0xBE00, 0x1E00, Rom1Pages, &eeRecRom1Slots},
	};
	for (const LutMapping& m : mappings)
	{
		// The slot of a word sits at the word's offset inside its area.
		const u32 areaBase = static_cast<u32>(*m.slots) - (m.physicalPage << 16);
		for (u32 k = 0; k < m.pages; ++k)
		{
			const u32 page = m.pageBase + k;
			// For 0x80012344, page 0x8001 has k = 1, so the entry is the RAM base plus 0x80000000;
			// adding the address wraps to the RAM base + 0x12344, the same slot as for 0x00012344.
			eeRecLut[page] = areaBase + ((m.physicalPage + k - page) << 16);
			// The distance is the same for each page of a mirror: 0x9FC00010 plus 0x80000000 wraps
			// to 0x1FC00010.
			eePhysLut[page] = (m.physicalPage - m.pageBase) << 16;
		}
	}
}
