#include "EE/Tlb.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeImpl.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "System/CpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

namespace
{
constexpr u32 scratchpadOnlyVpn2 = 0x70000000;

void InvalidatePage(u32 virtualAddress)
{
	if (eeActiveProvider)
		eeActiveProvider->invalidateRange(virtualAddress, 1024);
}

// Calls `action` with (virtual page number, physical address) for the even and the odd page of an
// entry that are marked valid.
template <typename Action>
void ForEachValidPage(const EeTlbEntry& entry, Action action)
{
	const u32 first = entry.vpn2 >> 12;
	const u32 pageMask = (~entry.mask & 0x7FFFF) * 2;
	const auto walk = [&](u32 start, u32 physical)
	{
		for (u32 page = start; page <= start + entry.mask; ++page, physical += 4096)
			if ((page & pageMask) == (first & pageMask))
				action(page, physical);
	};
	if (entry.entryLo0 & 2)
		walk(first, entry.pfn0);
	if (entry.entryLo1 & 2)
		walk(first + entry.mask + 1, entry.pfn1);
}

void WriteEntry(u32 index)
{
	eeTlbUnmapEntry(index);

	const EeCop0Registers& cp0 = cpuRegs.cp0;
	EeTlbEntry& entry = eeTlb[index];
	entry.pageMask = cp0.n.PageMask;
	entry.entryHi = cp0.n.EntryHi;
	entry.entryLo0 = cp0.n.EntryLo0;
	entry.entryLo1 = cp0.n.EntryLo1;
	entry.mask = (entry.pageMask >> 13) & 0xFFF;
	entry.invMask = ~entry.mask & 0xFFF;
	entry.global = entry.entryLo0 & entry.entryLo1 & 1;
	entry.asid = entry.entryHi & 0xFFF;
	entry.vpn2 = (~entry.mask << 13) & entry.entryHi;
	entry.pfn0 = ((~entry.mask << 6) & entry.entryLo0) << 6;
	entry.pfn1 = ((~entry.mask << 6) & entry.entryLo1) << 6;
	entry.scratchpad = entry.entryLo0 & 0x80000000;

	eeTlbMapEntry(index);
}
} // namespace

void eeTlbMapEntry(u32 index)
{
	const EeTlbEntry& entry = eeTlb[index];
	if (entry.scratchpad)
		vtlbMapVirtualBuffer(entry.vpn2, eeMemory->Scratch);
	if (entry.vpn2 == scratchpadOnlyVpn2)
		return;
	ForEachValidPage(entry,
					 [](u32 page, u32 physical)
					 {
						 vtlbMapVirtual(physical, page << 12, 4096);
						 InvalidatePage(page << 12);
					 });
}

void eeTlbUnmapEntry(u32 index)
{
	const EeTlbEntry& entry = eeTlb[index];
	if (entry.scratchpad)
	{
		vtlbUnmapVirtual(entry.vpn2, 0x4000);
		return;
	}
	// Mapping never touches the scratchpad's window; unmapping must not either, or an entry that
	// only names it would take another entry's scratchpad away.
	if (entry.vpn2 == scratchpadOnlyVpn2)
		return;
	ForEachValidPage(entry,
					 [](u32 page, u32)
					 {
						 vtlbUnmapVirtual(page << 12, 4096);
						 InvalidatePage(page << 12);
					 });
}

namespace R5900::Interpreter::OpcodeImpl
{
// Index and Random are six bits wide but name only 48 entries. MTC0 refuses the other values;
// these guards also cover a register file restored from elsewhere.
void TLBR()
{
	const u32 index = cpuRegs.cp0.n.Index & 0x3F;
	if (index >= eeTlbEntryCount)
		return;
	const EeTlbEntry& entry = eeTlb[index];
	EeCop0Registers& cp0 = cpuRegs.cp0;
	const u32 global = (entry.entryHi >> 12) & 1;
	cp0.n.PageMask = entry.pageMask;
	cp0.n.EntryHi = entry.entryHi & ~(entry.pageMask | 0x1F00);
	cp0.n.EntryLo0 = (entry.entryLo0 & ~1u) | global;
	cp0.n.EntryLo1 = (entry.entryLo1 & ~1u) | global;
}

void TLBWI()
{
	const u32 index = cpuRegs.cp0.n.Index & 0x3F;
	if (index < eeTlbEntryCount)
		WriteEntry(index);
}

void TLBWR()
{
	const EeCop0Registers& cp0 = cpuRegs.cp0;
	if (DevelLogEnabled)
		DevConsole.Warning("COP0_TLBWR %d:%x,%x,%x,%x\n", cp0.n.Random, cp0.n.PageMask, cp0.n.EntryHi, cp0.n.EntryLo0,
						   cp0.n.EntryLo1);
	const u32 index = cp0.n.Random & 0x3F;
	if (index < eeTlbEntryCount)
		WriteEntry(index);
}

void TLBP()
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	for (u32 index = 0; index < eeTlbEntryCount; ++index)
	{
		const EeTlbEntry& entry = eeTlb[index];
		if (((~entry.mask << 13) & cp0.n.EntryHi) == entry.vpn2 &&
			(entry.global || (cp0.n.EntryHi & 0xFFF) == entry.asid))
		{
			cp0.n.Index = index;
			return;
		}
	}
	cp0.n.Index = 0x80000000;
}
} // namespace R5900::Interpreter::OpcodeImpl
