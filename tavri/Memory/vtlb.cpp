/*
 * Translates EE virtual addresses to host memory or to handler routines. The mapping calls fill
 * the physical map first; vtlbMapVirtual then folds its entries into the virtual map, whose entry
 * for a page is a difference to add to the address. A sum with bit 31 clear is a host address,
 * accessed directly or through the data cache model; a sum with bit 31 set selects a routine from
 * vtlbHandlerTable by the id in the entry's low byte. The virtual map must be allocated before
 * vtlbReset, which registers the fixed ids 0 to 4 and unmaps the whole address space.
 */
#include "Memory/vtlb.h"

#include "Memory/DataCache.h"
#include "Memory/R5900Exceptions.h"
#include "Memory/vtlbCodegen.h"

#include "Config.h"
#include "EE/R5900.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"

#include <cstring>

// Each entry already has its page's own virtual address subtracted, so an access finds its target
// with a single addition.
s32* vtlbVirtualMap = nullptr;
// An entry is a host address, or a handler id with the handler bit set. vtlbMapVirtual copies from
// here, so a later change reaches a virtual page only when that page is mapped again.
alignas(16) u32 vtlbPhysicalMap[VtlbPhysicalPages];
alignas(16) void* vtlbHandlerTable[VtlbWidthCount * 2 * VtlbHandlerCount];
bool vtlbDataCacheActive = false;
u32 vtlbLinearLimit = 0;

namespace
{
vtlbHandlerId s_nextHandlerId = 0;
const void* s_linearBase = nullptr;

// The leading pages whose entry is the base's: host = base + address for every byte below the limit.
void UpdateLinearLimit()
{
	u32 limit = 0;
	if (vtlbVirtualMap && s_linearBase)
	{
		// A page counts when its entry equals the base itself: with base 0x20000000, address
		// 0x3010 then lands at host 0x20003010. The first page that differs ends the run, even if
		// later ones match.
		const s32 entry = static_cast<s32>(static_cast<u32>(reinterpret_cast<uptr>(s_linearBase)));
		while (limit < VtlbLinearMaxSize && vtlbVirtualMap[limit >> VtlbPageShift] == entry)
			limit += VtlbPageSize;
	}
	vtlbLinearLimit = limit;
}

// After a change of the virtual map from virtStart on.
void VirtualMapChanged(u32 virtStart)
{
	// A change that starts at or above the ceiling of the limit skips the scan.
	if (virtStart < VtlbLinearMaxSize)
		UpdateLinearLimit();
}

// Shared by ids 0 and 1 and never reset: a runaway guest must not flood the log.
u32 s_unmappedVirtualCalls = 0;
constexpr u32 UnmappedVirtualLogLimit = 50;

// Builds the exception object for its message text and does not throw it, so the guest carries on
// after the miss.
void LogTlbMiss(u32 addr, bool write)
{
	const R5900Exception::TLBMiss miss(addr, write);
	Console.Error(L"%ls", miss.FormatMessage().wc_str());
}

void UnmappedVirtual(u32 addr, bool write)
{
	// Calls 0 to 49 are logged. Later ones are still counted, so vtlbUnmappedVirtualCalls gives
	// the number of misses, not of log lines.
	if (s_unmappedVirtualCalls++ < UnmappedVirtualLogLimit)
		LogTlbMiss(addr, write);
}

// ---- ids 0 and 1: virtual pages no TLB entry maps ----
__jitcallable u8 __fastcall vtlbUnmappedVirtualRead8(u32 addr)
{
	UnmappedVirtual(addr, false);
	return 0;
}
__jitcallable u16 __fastcall vtlbUnmappedVirtualRead16(u32 addr)
{
	UnmappedVirtual(addr, false);
	return 0;
}
__jitcallable u32 __fastcall vtlbUnmappedVirtualRead32(u32 addr)
{
	UnmappedVirtual(addr, false);
	return 0;
}
// The 64-bit and 128-bit reads leave the result buffer as the caller passed it.
__jitcallable void __fastcall vtlbUnmappedVirtualRead64(u32 addr, u64*)
{
	UnmappedVirtual(addr, false);
}
__jitcallable void __fastcall vtlbUnmappedVirtualRead128(u32 addr, u128*)
{
	UnmappedVirtual(addr, false);
}
// T is the value itself up to 32 bits and a pointer to it for 64 and 128 bits, as the handler
// signatures require. The data is dropped.
template <typename T>
__jitcallable void __fastcall vtlbUnmappedVirtualWrite(u32 addr, T)
{
	UnmappedVirtual(addr, true);
}

// ---- ids 2 and 3: TLB entries that name physical addresses beyond 512 MB ----
__jitcallable u8 __fastcall vtlbUnmappedPhysicalRead8(u32 addr)
{
	// Ids 2 and 3 log each access, outside the limit and the counter that ids 0 and 1 share.
	LogTlbMiss(addr, false);
	return 0;
}
__jitcallable u16 __fastcall vtlbUnmappedPhysicalRead16(u32 addr)
{
	LogTlbMiss(addr, false);
	return 0;
}
__jitcallable u32 __fastcall vtlbUnmappedPhysicalRead32(u32 addr)
{
	LogTlbMiss(addr, false);
	return 0;
}
__jitcallable void __fastcall vtlbUnmappedPhysicalRead64(u32 addr, u64*)
{
	LogTlbMiss(addr, false);
}
__jitcallable void __fastcall vtlbUnmappedPhysicalRead128(u32 addr, u128*)
{
	LogTlbMiss(addr, false);
}
template <typename T>
__jitcallable void __fastcall vtlbUnmappedPhysicalWrite(u32 addr, T)
{
	LogTlbMiss(addr, true);
}

// ---- id 4: physical pages nothing maps ----
__jitcallable u8 __fastcall vtlbNullRead8(u32)
{
	return 0;
}
__jitcallable u16 __fastcall vtlbNullRead16(u32)
{
	return 0;
}
__jitcallable u32 __fastcall vtlbNullRead32(u32)
{
	return 0;
}
__jitcallable void __fastcall vtlbNullRead64(u32, u64*) {}
__jitcallable void __fastcall vtlbNullRead128(u32, u128*) {}
template <typename T>
__jitcallable void __fastcall vtlbNullWrite(u32, T)
{
}

// The table is laid out as rows of ids, a read row and a write row per width. With 128 ids, width
// index 2, write 1 and id 4 give row 5 and cell 644. An id past the row's end would land in the
// next row, hence the range checks in the callers.
void*& Cell(u32 width, u32 write, vtlbHandlerId id)
{
	return vtlbHandlerTable[(width * 2 + write) * VtlbHandlerCount + id];
}

// Accesses call the cell without testing it, so a missing routine is replaced by the null one
// here.
template <typename Fn>
void* OrNull(Fn* routine, Fn* nullRoutine)
{
	return reinterpret_cast<void*>(routine ? routine : nullRoutine);
}

// The handler address of an access at `addr` through a handler entry.
__fi u32 HandlerAddress(u32 addr, s32 entry)
{
	// Undoes the encoding of vtlbMapVirtual. For id 5 at physical 0x10000000 mapped to 0xb0000000
	// the entry is 0xe0000005; address 0xb0000010 sums to 0x90000015, and taking off the id and
	// the handler bit leaves 0x10000010.
	return addr + static_cast<u32>(entry) - (static_cast<u32>(entry) & 0xff) - VtlbHandlerBit;
}

template <typename Fn>
__fi Fn* Routine(u32 width, u32 write, s32 entry)
{
	// The low byte is the id only because pages are mapped at page-aligned addresses, whose low
	// bits are zero.
	return reinterpret_cast<Fn*>(vtlbHandlerTable[(width * 2 + write) * VtlbHandlerCount + (entry & 0xff)]);
}
} // namespace

u32 vtlbUnmappedVirtualCalls()
{
	return s_unmappedVirtualCalls;
}

// --------------------------------------------------------------------------------------
//  Tables and registry
// --------------------------------------------------------------------------------------
void vtlbAllocTranslationTable()
{
	if (vtlbVirtualMap)
		return;
	constexpr size_t bytes = VtlbVirtualPages * sizeof(s32);
	// The entries are not set here; vtlbReset fills them.
	vtlbVirtualMap = static_cast<s32*>(tvAlignedMalloc(bytes, 16));
	if (!vtlbVirtualMap)
		throw Exception::OutOfMemory(L"VTLB Virtual Address Translation LUT")
			.SetDiagMsg(wxString::Format(L"(%u megs)", static_cast<u32>(bytes >> 20)));
}

void vtlbFreeTranslationTable()
{
	tvAlignedFree(vtlbVirtualMap);
	// Null lets a later vtlbAllocTranslationTable allocate again and makes UpdateLinearLimit
	// settle on 0.
	vtlbVirtualMap = nullptr;
	vtlbLinearLimit = 0;
}

void vtlbSetLinearBase(const void* base)
{
	// A null base gives a limit of 0.
	s_linearBase = base;
	UpdateLinearLimit();
}

const void* vtlbLinearBase()
{
	return s_linearBase;
}

vtlbHandlerId vtlbNewHandlerId()
{
	if (s_nextHandlerId >= static_cast<vtlbHandlerId>(VtlbHandlerCount))
		throw Exception::RuntimeError().SetDiagMsg(
			L"vtlbNewHandlerId: all 128 memory handler ids are in use; the handler is refused.");
	return s_nextHandlerId++;
}

// Replaces the routines of an id in place. The maps hold only the id, so the access functions
// below reach the new routines on pages already mapped to it.
void vtlbReassignHandler(vtlbHandlerId id, vtlbMemR8FP* r8, vtlbMemR16FP* r16, vtlbMemR32FP* r32, vtlbMemR64FP* r64,
						 vtlbMemR128FP* r128, vtlbMemW8FP* w8, vtlbMemW16FP* w16, vtlbMemW32FP* w32, vtlbMemW64FP* w64,
						 vtlbMemW128FP* w128)
{
	if (id < 0 || id >= static_cast<vtlbHandlerId>(VtlbHandlerCount))
		throw Exception::RuntimeError().SetDiagMsg(
			wxString::Format(L"vtlbReassignHandler: %d is not a memory handler id.", id));

	Cell(VtlbWidth8, 0, id) = OrNull<vtlbMemR8FP>(r8, &vtlbNullRead8);
	Cell(VtlbWidth16, 0, id) = OrNull<vtlbMemR16FP>(r16, &vtlbNullRead16);
	Cell(VtlbWidth32, 0, id) = OrNull<vtlbMemR32FP>(r32, &vtlbNullRead32);
	Cell(VtlbWidth64, 0, id) = OrNull<vtlbMemR64FP>(r64, &vtlbNullRead64);
	Cell(VtlbWidth128, 0, id) = OrNull<vtlbMemR128FP>(r128, &vtlbNullRead128);
	Cell(VtlbWidth8, 1, id) = OrNull<vtlbMemW8FP>(w8, &vtlbNullWrite<u8>);
	Cell(VtlbWidth16, 1, id) = OrNull<vtlbMemW16FP>(w16, &vtlbNullWrite<u16>);
	Cell(VtlbWidth32, 1, id) = OrNull<vtlbMemW32FP>(w32, &vtlbNullWrite<u32>);
	Cell(VtlbWidth64, 1, id) = OrNull<vtlbMemW64FP>(w64, &vtlbNullWrite<const u64*>);
	Cell(VtlbWidth128, 1, id) = OrNull<vtlbMemW128FP>(w128, &vtlbNullWrite<const u128*>);
}

vtlbHandlerId vtlbRegisterHandler(vtlbMemR8FP* r8, vtlbMemR16FP* r16, vtlbMemR32FP* r32, vtlbMemR64FP* r64,
								  vtlbMemR128FP* r128, vtlbMemW8FP* w8, vtlbMemW16FP* w16, vtlbMemW32FP* w32,
								  vtlbMemW64FP* w64, vtlbMemW128FP* w128)
{
	const vtlbHandlerId id = vtlbNewHandlerId();
	vtlbReassignHandler(id, r8, r16, r32, r64, r128, w8, w16, w32, w64, w128);
	return id;
}

void vtlbReset()
{
	// Ids given out before the reset are void: their owners must register and map again.
	s_nextHandlerId = 0;
	std::memset(vtlbHandlerTable, 0, sizeof(vtlbHandlerTable));

	// Registration order fixes the ids: these two calls take 0 and 1, the next two 2 and 3, and
	// the all-null one 4. The mapping code uses those numbers as literals, so nothing may be
	// registered ahead of them.
	for (int i = 0; i < 2; ++i)
		vtlbRegisterHandler(vtlbUnmappedVirtualRead8, vtlbUnmappedVirtualRead16, vtlbUnmappedVirtualRead32,
							vtlbUnmappedVirtualRead64, vtlbUnmappedVirtualRead128, vtlbUnmappedVirtualWrite<u8>,
							vtlbUnmappedVirtualWrite<u16>, vtlbUnmappedVirtualWrite<u32>,
							vtlbUnmappedVirtualWrite<const u64*>, vtlbUnmappedVirtualWrite<const u128*>);
	for (int i = 0; i < 2; ++i)
		vtlbRegisterHandler(vtlbUnmappedPhysicalRead8, vtlbUnmappedPhysicalRead16, vtlbUnmappedPhysicalRead32,
							vtlbUnmappedPhysicalRead64, vtlbUnmappedPhysicalRead128, vtlbUnmappedPhysicalWrite<u8>,
							vtlbUnmappedPhysicalWrite<u16>, vtlbUnmappedPhysicalWrite<u32>,
							vtlbUnmappedPhysicalWrite<const u64*>, vtlbUnmappedPhysicalWrite<const u128*>);
	vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

	for (u32& entry : vtlbPhysicalMap)
		entry = 4 | VtlbHandlerBit;
	// Done in two halves because a u32 size cannot express the full 4 GB.
	vtlbUnmapVirtual(0, 0x80000000u);
	vtlbUnmapVirtual(0x80000000u, 0x80000000u);

	vtlbBuildDispatchStubs();
}

// --------------------------------------------------------------------------------------
//  Mapping
// --------------------------------------------------------------------------------------
void vtlbMapHandler(vtlbHandlerId id, u32 physStart, u32 size)
{
	// The 64-bit counter keeps a range that ends at the top of the address space from wrapping to
	// an empty loop.
	for (u64 p = physStart; p < static_cast<u64>(physStart) + size; p += VtlbPageSize)
		vtlbPhysicalMap[(p >> VtlbPageShift) & (VtlbPhysicalPages - 1)] = static_cast<u32>(id) | VtlbHandlerBit;
}

// Maps host memory, repeated every blockSize bytes across the range: with a block of 0x200000,
// offset 0x201000 shows the same host page as 0x1000. A blockSize of 0 means no repetition. The
// host addresses must lie below 2 GB, or bit 31 would mark them as handlers.
void vtlbMapBlock(void* hostBase, u32 physStart, u32 size, u32 blockSize)
{
	const uptr base = reinterpret_cast<uptr>(hostBase);
	if (blockSize == 0)
		blockSize = size;
	for (u64 offset = 0; offset < size; offset += VtlbPageSize)
	{
		const u32 page = static_cast<u32>((physStart + offset) >> VtlbPageShift) & (VtlbPhysicalPages - 1);
		vtlbPhysicalMap[page] = static_cast<u32>(base + offset % blockSize);
	}
}

// Resolves the physical range now and stores the outcome, so the physical map must be filled
// beforehand. Both addresses must be page-aligned.
void vtlbMapVirtual(u32 physStart, u32 virtStart, u32 size)
{
	for (u64 offset = 0; offset < size; offset += VtlbPageSize)
	{
		const u32 p = static_cast<u32>(physStart + offset);
		const u32 v = static_cast<u32>(virtStart + offset);
		u32 entry;
		if (p < 0x20000000u)
		{
			const u32 e = vtlbPhysicalMap[p >> VtlbPageShift];
			// A handler entry also needs the physical address merged in, since it carries only the
			// id; a direct entry is already the host address. Host page 0x20100000 at virtual
			// 0x80100000 gives 0xa0000000, and adding 0x80100010 yields 0x20100010.
			entry = (e & VtlbHandlerBit) ? ((e | p) - v) : (e - v);
		}
		else
		{
			// Addresses from 512 MB up are not looked up in the physical map.
			const u32 id = (p & 0x80000000u) ? 3 : 2;
			entry = (id | p | VtlbHandlerBit) - v;
		}
		vtlbVirtualMap[v >> VtlbPageShift] = static_cast<s32>(entry);
	}
	VirtualMapChanged(virtStart);
}

// Maps 16 KB of host memory straight into the virtual map, bypassing the physical one.
void vtlbMapVirtualBuffer(u32 virtStart, void* hostBuffer)
{
	const uptr base = reinterpret_cast<uptr>(hostBuffer);
	for (u32 offset = 0; offset < 0x4000; offset += VtlbPageSize)
	{
		const u32 v = virtStart + offset;
		vtlbVirtualMap[v >> VtlbPageShift] = static_cast<s32>(static_cast<u32>(base + offset) - v);
	}
	VirtualMapChanged(virtStart);
}

void vtlbUnmapVirtual(u32 virtStart, u32 size)
{
	for (u64 offset = 0; offset < size; offset += VtlbPageSize)
	{
		const u32 v = static_cast<u32>(virtStart + offset);
		const u32 id = (v & 0x80000000u) ? 1 : 0;
		// Same form as a handler page whose physical address equals its virtual one: page
		// 0x00101000 gets 0x80000000, so an access at 0x00101234 hands that same address to id 0.
		vtlbVirtualMap[v >> VtlbPageShift] = static_cast<s32>((v | id | VtlbHandlerBit) - v);
	}
	VirtualMapChanged(virtStart);
}

void vtlbMapPage(u32 physAddr, u32 virtAddr)
{
	// Low bits left in either address would leak into the byte that holds the handler id.
	vtlbMapVirtual(physAddr & ~(VtlbPageSize - 1), virtAddr & ~(VtlbPageSize - 1), VtlbPageSize);
}

void vtlbUnmapPage(u32 virtAddr)
{
	vtlbUnmapVirtual(virtAddr & ~(VtlbPageSize - 1), VtlbPageSize);
}

// Both segments show the same low 512 MB of physical space. Call it after the physical map is
// filled, and again when that map changes.
void vtlbMapKernelSegments()
{
	vtlbMapVirtual(0, 0x80000000u, 0x20000000u);
	vtlbMapVirtual(0, 0xa0000000u, 0x20000000u);
}

// --------------------------------------------------------------------------------------
//  Access
// --------------------------------------------------------------------------------------
void vtlbUpdateCacheMode(bool eeRecompiled)
{
	// The decision is stored, so it must be made again when the setting or the choice of EE engine
	// changes.
	vtlbDataCacheActive = EmuConfig.Cpu.Recompiler.EnableEECache && !eeRecompiled;
}

// Scans the TLB on each call, starting at entry 1. Either half of an entry matches if bits 3 to 5
// of its entryLo are 3 and addr lies from its pfn to pfn + pageMask inclusive.
bool vtlbIsCachedPage(u32 addr)
{
	if (!(cpuRegs.cp0.n.Config & 0x10000))
		return false;
	for (u32 i = 1; i < eeTlbEntryCount; ++i)
	{
		const EeTlbEntry& t = eeTlb[i];
		const u64 mask = t.pageMask;
		if (((t.entryLo1 >> 3) & 7) == 3 && t.pfn1 <= addr && addr <= t.pfn1 + mask)
			return true;
		if (((t.entryLo0 >> 3) & 7) == 3 && t.pfn0 <= addr && addr <= t.pfn0 + mask)
			return true;
	}
	return false;
}

namespace
{
template <typename T>
__fi T HostLoad(u32 host)
{
	// memcpy lets the guest address have any alignment and avoids aliasing trouble.
	T value;
	std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uptr>(host)), sizeof(T));
	return value;
}

template <typename T>
__fi void HostStore(u32 host, T value)
{
	std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(host)), &value, sizeof(T));
}

__fi bool CachedDirect(u32 addr)
{
	// The flag comes first so that the TLB scan is skipped while the cache model is off.
	return vtlbDataCacheActive && vtlbIsCachedPage(addr);
}
} // namespace

// The pattern of all the accessors: add the entry, go to a handler if the sum is negative, then
// try the data cache, then touch host memory. Handler pages are decided first, so they never reach
// the cache.
u8 vtlbRead8(u32 addr)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemR8FP>(VtlbWidth8, 0, entry)(HandlerAddress(addr, entry));
	// The cache takes the guest address, not the host sum.
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheRead8(addr);
	return HostLoad<u8>(t);
}

u16 vtlbRead16(u32 addr)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemR16FP>(VtlbWidth16, 0, entry)(HandlerAddress(addr, entry));
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheRead16(addr);
	return HostLoad<u16>(t);
}

u32 vtlbRead32(u32 addr)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemR32FP>(VtlbWidth32, 0, entry)(HandlerAddress(addr, entry));
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheRead32(addr);
	return HostLoad<u32>(t);
}

void vtlbRead64(u32 addr, u64* result)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemR64FP>(VtlbWidth64, 0, entry)(HandlerAddress(addr, entry), result);
	if (__builtin_expect(CachedDirect(addr), 0))
	{
		*result = dcacheRead64(addr);
		return;
	}
	// Two 32-bit halves, low word first, as the EE's bus moves them.
	u32* const out = reinterpret_cast<u32*>(result);
	out[0] = HostLoad<u32>(t);
	out[1] = HostLoad<u32>(t + 4);
}

void vtlbRead128(u32 addr, u128* result)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemR128FP>(VtlbWidth128, 0, entry)(HandlerAddress(addr, entry), result);
	if (__builtin_expect(CachedDirect(addr), 0))
	{
		// The cache is read as two 64-bit halves, while vtlbWrite128 passes it the whole value.
		result->lo = dcacheRead64(addr);
		result->hi = dcacheRead64(addr + 8);
		return;
	}
	std::memcpy(result, reinterpret_cast<const void*>(static_cast<uptr>(t)), 16);
}

// Mirrors vtlbRead8, picking the write row of the handler table.
void vtlbWrite8(u32 addr, u8 value)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemW8FP>(VtlbWidth8, 1, entry)(HandlerAddress(addr, entry), value);
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheWrite8(addr, value);
	HostStore<u8>(t, value);
}

void vtlbWrite16(u32 addr, u16 value)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemW16FP>(VtlbWidth16, 1, entry)(HandlerAddress(addr, entry), value);
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheWrite16(addr, value);
	HostStore<u16>(t, value);
}

void vtlbWrite32(u32 addr, u32 value)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemW32FP>(VtlbWidth32, 1, entry)(HandlerAddress(addr, entry), value);
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheWrite32(addr, value);
	HostStore<u32>(t, value);
}

void vtlbWrite64(u32 addr, const u64* value)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemW64FP>(VtlbWidth64, 1, entry)(HandlerAddress(addr, entry), value);
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheWrite64(addr, *value);
	const u32* const in = reinterpret_cast<const u32*>(value);
	// Low word first, the same order as vtlbRead64.
	HostStore<u32>(t, in[0]);
	HostStore<u32>(t + 4, in[1]);
}

void vtlbWrite128(u32 addr, const u128* value)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) < 0)
		return Routine<vtlbMemW128FP>(VtlbWidth128, 1, entry)(HandlerAddress(addr, entry), value);
	if (__builtin_expect(CachedDirect(addr), 0))
		return dcacheWrite128(addr, value);
	std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(t)), value, 16);
}
