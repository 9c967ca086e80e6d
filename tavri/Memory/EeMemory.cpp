#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include "System/CpuProviders.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

RamProtectRecord ramProtectTable[RamProtectPages];

// The address map of Reset is built by EeMemoryMap.cpp, which brings every unit behind the map with it. The
// block names it weakly, so code that only needs the block's storage links without them; HostVmMemory names it
// strongly, so the machine always has its map.
void eeMemoryMapReset() __attribute__((weak));

namespace
{
// ---- main RAM protection ----
class RamFaultListener final : public PageFaultListener
{
protected:
	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override
	{
		ramProtectFaultHandler(info.addr, handled);
	}
};

u8* RamPageHost(u32 page)
{
	return eeMemory->Main + (page << 12);
}

// The record of the RAM page an EE physical address lies in; null for addresses that are not RAM (a
// handler page, or a direct page of another memory).
RamProtectRecord* FindRamRecord(u32 address)
{
	if (!eeMemory)
		return nullptr;
	const u32 entry = vtlbPhysicalMap[(address >> 12) & (VtlbPhysicalPages - 1)];
	if (entry & VtlbHandlerBit)
		return nullptr;
	const u32 offset = entry - static_cast<u32>(reinterpret_cast<uptr>(eeMemory->Main));
	if (offset >= EeMemoryLayout::MainSize)
		return nullptr;
	return &ramProtectTable[offset >> 12];
}

void UnprotectRecord(RamProtectRecord& record)
{
	const u32 page = static_cast<u32>(&record - ramProtectTable);
	HostPageProtect(RamPageHost(page), 0x1000, PageAccessMode::ReadWrite());
	record.mode = 2;
	if (eeActiveProvider)
		eeActiveProvider->invalidateRange(record.address, 0x400);
}
} // namespace

// --------------------------------------------------------------------------------------
//  EeMemoryBlock
// --------------------------------------------------------------------------------------
EeMemoryBlock::EeMemoryBlock() : GuestMemoryBlock(L"EE Main Memory", sizeof(EeMemoryLayout)) {}

EeMemoryBlock::~EeMemoryBlock()
{
	Release();
}

void EeMemoryBlock::Release()
{
	m_ramFaultListener.reset();
	GuestMemoryBlock::Release();
	eeMemory = nullptr;
	vtlbSetLinearBase(nullptr);
}

void EeMemoryBlock::Commit()
{
	GuestMemoryBlock::Commit();
	eeMemory = reinterpret_cast<EeMemoryLayout*>(GetPtr());
	// RAM's identity view (kuseg) is the linear one recompiled code reaches without the look-up.
	vtlbSetLinearBase(eeMemory->Main);
}

void EeMemoryBlock::Decommit()
{
	GuestMemoryBlock::Decommit();
	eeMemory = nullptr;
	vtlbSetLinearBase(nullptr);
}

void EeMemoryBlock::Reset()
{
	if (!m_ramFaultListener)
		m_ramFaultListener = std::make_unique<RamFaultListener>();

	GuestMemoryBlock::Reset();
	eeMemory = reinterpret_cast<EeMemoryLayout*>(GetPtr());
	vtlbSetLinearBase(eeMemory->Main);
	if (eeMemoryMapReset)
		eeMemoryMapReset();
}

// --------------------------------------------------------------------------------------
//  RAM protection
// --------------------------------------------------------------------------------------
void ramProtectPage(u32 address)
{
	RamProtectRecord* record = FindRamRecord(address);
	if (!record)
		return;
	record->address = address & ~0xfffu;
	if (record->mode == 1)
		return;
	const ConsoleLogSource& perf = SysConsole.eeRecPerf;
	if (perf.IsActive())
		perf.Write(record->mode == 0 ? "Protected page @ 0x%05x" : "Re-protecting page @ 0x%05x", address >> 12);
	record->mode = 1;
	HostPageProtect(RamPageHost(static_cast<u32>(record - ramProtectTable)), 0x1000, PageAccessMode::ReadOnly());
}

void ramUnprotectPage(u32 address)
{
	if (RamProtectRecord* record = FindRamRecord(address))
		UnprotectRecord(*record);
}

void ramProtectResetAll()
{
	std::memset(ramProtectTable, 0, sizeof(ramProtectTable));
	if (eeMemory)
		HostPageProtect(eeMemory->Main, EeMemoryLayout::MainSize, PageAccessMode::ReadWrite());
}

void ramProtectFaultHandler(uptr hostAddress, bool& handled)
{
	if (!eeMemory)
		return;
	const uptr offset = hostAddress - reinterpret_cast<uptr>(eeMemory->Main);
	if (offset > EeMemoryLayout::MainSize - 1)
		return;
	UnprotectRecord(ramProtectTable[offset >> 12]);
	handled = true;
}
