/*
 * Builds the physical and virtual address map of the EE. Regions without plain memory get a set of
 * access routines: most sets start as copies that raise a TLB miss at every width, and the widths
 * a region serves are then replaced. eeMemoryMapReset registers these sets, maps host memory and
 * handler ids over the physical space, opens the virtual views and last loads the BIOS. The order
 * counts: the vtlb is reset first, an id must be registered before it is mapped, and single pages
 * are mapped after the ranges they override. The ids stay in a global record, so that a later
 * change of settings can rebind a page.
 */
#include "Memory/EeMemoryMap.h"
#include "Memory/EeMemory.h"

#include "Memory/IopMemory.h"

#include "BiosTools.h"
#include "CDVD/Cdvd.h"
#include "Config.h"
#include "EE/Cop0.h"
#include "GS/GsRegs.h"
#include "Hw/EeHwPages.h"
#include "IOP/IopHw.h"
#include "System/CpuProviders.h"
#include "System/Plugins.h"
#include "VU/MtvuThread.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

#include <cstring>

EeMemoryHandlerIds eeMemoryHandlers;

namespace
{
// ---- regions that answer some widths with a TLB miss ----
__jitcallable u8 __fastcall TlbMissRead8(u32 addr)
{
	// The exception needs the branch state too, as the access may sit in a branch delay slot. The
	// zero returned afterwards only fills the return type.
	cpuTlbMiss(addr, eeExcTlbLoad, cpuRegs.branch);
	return 0;
}
__jitcallable u16 __fastcall TlbMissRead16(u32 addr)
{
	cpuTlbMiss(addr, eeExcTlbLoad, cpuRegs.branch);
	return 0;
}
__jitcallable u32 __fastcall TlbMissRead32(u32 addr)
{
	cpuTlbMiss(addr, eeExcTlbLoad, cpuRegs.branch);
	return 0;
}
// Wide reads deliver through a pointer, and here the target is left untouched, whereas NullRead64
// writes a zero to it.
__jitcallable void __fastcall TlbMissRead64(u32 addr, u64*)
{
	cpuTlbMiss(addr, eeExcTlbLoad, cpuRegs.branch);
}
__jitcallable void __fastcall TlbMissRead128(u32 addr, u128*)
{
	cpuTlbMiss(addr, eeExcTlbLoad, cpuRegs.branch);
}
// One template covers the five store widths: T is the value itself up to 32 bits and a const
// pointer for 64 and 128 bits. The pointer is never followed.
template <typename T>
__jitcallable void __fastcall TlbMissWrite(u32 addr, T)
{
	cpuTlbMiss(addr, eeExcTlbStore, cpuRegs.branch);
}

// ---- 0x02000000-0x0fffffff: nothing there; wide reads come back zero-filled ----
__jitcallable u8 __fastcall NullRead8(u32)
{
	return 0;
}
__jitcallable u16 __fastcall NullRead16(u32)
{
	return 0;
}
__jitcallable u32 __fastcall NullRead32(u32)
{
	return 0;
}
__jitcallable void __fastcall NullRead64(u32, u64* result)
{
	*result = 0;
}
__jitcallable void __fastcall NullRead128(u32, u128* result)
{
	*result = u128::From64(0, 0);
}
// Stores to the empty region vanish without an exception, which is what sets it apart from a
// region built on the TLB miss routines.
template <typename T>
__jitcallable void __fastcall NullWrite(u32, T)
{
}

// ---- CDVD registers, seen by the EE at 0x1f400000 ----
__jitcallable u8 __fastcall CdvdRead8(u32 addr)
{
	// The cast keeps the low eight address bits, so the registers repeat every 256 bytes of the
	// mapped range: 0x1f400105 reaches register 0x05.
	return cdvdRead8(static_cast<u8>(addr));
}
__jitcallable void __fastcall CdvdWrite8(u32 addr, u8 value)
{
	cdvdWrite8(static_cast<u8>(addr), value);
}

// ---- 0x18000000 and 0x1a000000 ----
__jitcallable u16 __fastcall Bus18Read16(u32)
{
	return 0;
}

// The register at 0x1a000006 counts 1, 2, 0, ... across every read for the life of the process.
u32 s_bus1aCounter = 0;

__jitcallable u16 __fastcall Bus1aRead16(u32 addr)
{
	// A read of another address in the region gives 0 and does not advance the counter.
	if (addr != 0x1a000006)
		return 0;
	s_bus1aCounter = (s_bus1aCounter + 1) % 3;
	return static_cast<u16>(s_bus1aCounter);
}
// Swallows 16-bit stores; without this routine they would raise the store miss of the default set.
__jitcallable void __fastcall Bus1aWrite16(u32, u16) {}

// ---- DEV9, reached by the EE at 0x14000000, by the expansion bay at the IOP's 0x10000000 ----
__fi u32 Dev9Address(u32 addr)
{
	// The mask clears bits 26, 29 and 31, so the EE's 0x14000010 becomes 0x10000010, the address
	// at which the IOP reaches the same register.
	return addr & 0x5bffffff;
}
__jitcallable u8 __fastcall Dev9Read8(u32 addr)
{
	const u32 a = Dev9Address(addr);
	// The plug-in's entry point may be null. A read then yields 0, and the access is logged either
	// way.
	const u8 value = DEV9read8 ? DEV9read8(a) : 0;
	Console.WriteLine("DEV9 read8 %8.8lx: %2.2lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
	return value;
}
__jitcallable u16 __fastcall Dev9Read16(u32 addr)
{
	const u32 a = Dev9Address(addr);
	const u16 value = DEV9read16 ? DEV9read16(a) : 0;
	Console.WriteLine("DEV9 read16 %8.8lx: %4.4lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
	return value;
}
__jitcallable u32 __fastcall Dev9Read32(u32 addr)
{
	const u32 a = Dev9Address(addr);
	const u32 value = DEV9read32 ? DEV9read32(a) : 0;
	Console.WriteLine("DEV9 read32 %8.8lx: %8.8lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
	return value;
}
__jitcallable void __fastcall Dev9Write8(u32 addr, u8 value)
{
	const u32 a = Dev9Address(addr);
	// With no entry point the store is dropped, though it still appears in the log.
	if (DEV9write8)
		DEV9write8(a, value);
	Console.WriteLine("DEV9 write8 %8.8lx: %2.2lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
}
__jitcallable void __fastcall Dev9Write16(u32 addr, u16 value)
{
	const u32 a = Dev9Address(addr);
	if (DEV9write16)
		DEV9write16(a, value);
	Console.WriteLine("DEV9 write16 %8.8lx: %4.4lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
}
__jitcallable void __fastcall Dev9Write32(u32 addr, u32 value)
{
	const u32 a = Dev9Address(addr);
	if (DEV9write32)
		DEV9write32(a, value);
	Console.WriteLine("DEV9 write32 %8.8lx: %8.8lx", static_cast<unsigned long>(a), static_cast<unsigned long>(value));
}

// ---- SPU2 at 0x1f000000 and 0x1f900000 ----
__jitcallable u16 __fastcall Spu2Read16(u32 addr)
{
	// The address goes to the plug-in unchanged, so it can tell the two mapped ranges apart. A
	// null entry point reads as 0.
	return SPU2read ? SPU2read(addr) : 0;
}
__jitcallable void __fastcall Spu2Write16(u32 addr, u16 value)
{
	if (SPU2write)
		SPU2write(addr, value);
}

// ---- VU memories ----
// An access of T at `offset` of a memory of `size` bytes: the offset wraps in the memory and is aligned
// to the width, so that no access runs past the memory's end.
template <typename T>
__fi u32 VuOffset(u32 addr, u32 size)
{
	// The size must be a power of two for the mask to wrap. With a size of 0x1000, a u32 access at
	// 0x11001006 first gives 0x006 and then, aligned to four bytes, 0x004.
	return addr & (size - 1) & ~static_cast<u32>(sizeof(T) - 1);
}

// Copying with memcpy reads a T out of a byte array without breaking the language's aliasing
// rules.
template <typename T>
T LoadAt(const u8* memory, u32 offset)
{
	T value;
	std::memcpy(&value, memory + offset, sizeof(T));
	return value;
}

// A micro-memory write that changes code: the unit's engine drops what it compiled from it first.
template <typename T>
void MicroWrite(u8* memory, u32 size, u32 addr, const T& value, VuCpuProvider* engine)
{
	const u32 offset = VuOffset<T>(addr, size);
	// Rewriting the same bytes returns early, so a program uploaded again unchanged keeps its
	// compiled code.
	if (std::memcmp(memory + offset, &value, sizeof(T)) == 0)
		return;
	// Stores below 16 bytes are reported as 8, the length of one VU instruction pair, since even a
	// single changed byte alters the pair. With a null engine there is nothing to drop and only
	// the memory changes.
	if (engine)
		engine->ClearRange(offset, sizeof(T) == 16 ? 16 : 8);
	std::memcpy(memory + offset, &value, sizeof(T));
}

constexpr u32 Vu0MicroSize = VuMemory::Vu0MicroSize;
// Used for VU1's data memory as well as its micro memory, so both are wrapped at this size.
constexpr u32 Vu1Size = VuMemory::Vu1MicroSize;

// Widths up to 32 bits return their value, and the wide variants store through a pointer, as the
// vtlb's routine types require. VU0 accesses touch the memory at once, with no wait for a thread.
template <typename T>
__jitcallable T __fastcall Vu0MicroRead(u32 addr)
{
	return LoadAt<T>(VU0.microMem, VuOffset<T>(addr, Vu0MicroSize));
}
template <typename T>
__jitcallable void __fastcall Vu0MicroReadWide(u32 addr, T* result)
{
	*result = LoadAt<T>(VU0.microMem, VuOffset<T>(addr, Vu0MicroSize));
}
template <typename T>
__jitcallable void __fastcall Vu0MicroWrite(u32 addr, T value)
{
	MicroWrite(VU0.microMem, Vu0MicroSize, addr, value, activeVu0Provider);
}
template <typename T>
__jitcallable void __fastcall Vu0MicroWriteWide(u32 addr, const T* value)
{
	MicroWrite(VU0.microMem, Vu0MicroSize, addr, *value, activeVu0Provider);
}

// VU1's memories: with the worker thread in use, reads wait for it and writes are queued to it.
template <bool Micro>
u8* Vu1Memory()
{
	return Micro ? VU1.microMem : VU1.dataMem;
}

template <bool Micro, typename T>
__jitcallable T __fastcall Vu1Read(u32 addr)
{
	// Stores queued by Vu1Store may still be pending, and the worker may be changing the memory;
	// reading before it is idle could return old data.
	if (vu1WorkerInUse())
		vu1Thread.WaitUntilIdle();
	return LoadAt<T>(Vu1Memory<Micro>(), VuOffset<T>(addr, Vu1Size));
}
template <bool Micro, typename T>
__jitcallable void __fastcall Vu1ReadWide(u32 addr, T* result)
{
	if (vu1WorkerInUse())
		vu1Thread.WaitUntilIdle();
	*result = LoadAt<T>(Vu1Memory<Micro>(), VuOffset<T>(addr, Vu1Size));
}
template <bool Micro, typename T>
void Vu1Store(u32 addr, const T& value)
{
	const u32 offset = VuOffset<T>(addr, Vu1Size);
	if (vu1WorkerInUse())
	{
		// The worker receives the wrapped offset and a pointer to the value. The comparison and
		// ClearRange of MicroWrite are not run on this path.
		if (Micro)
			vu1Thread.WriteMicroMem(offset, &value, sizeof(T));
		else
			vu1Thread.WriteDataMem(offset, &value, sizeof(T));
		return;
	}
	// Without the worker, micro memory goes through MicroWrite, so that stale compiled code is
	// dropped, while data memory holds no code and is simply copied into.
	if (Micro)
		MicroWrite(VU1.microMem, Vu1Size, addr, value, activeVu1Provider);
	else
		std::memcpy(VU1.dataMem + offset, &value, sizeof(T));
}
template <bool Micro, typename T>
__jitcallable void __fastcall Vu1Write(u32 addr, T value)
{
	Vu1Store<Micro>(addr, value);
}
template <bool Micro, typename T>
__jitcallable void __fastcall Vu1WriteWide(u32 addr, const T* value)
{
	Vu1Store<Micro>(addr, *value);
}

// ---- GS privileged registers: the GS unit's routines; 64/128-bit writes store raw except on the
// SMODE page and the CSR page ----
VtlbRoutineSet GsRoutines()
{
	// Base set for all three GS ids; the two special pages replace just its 64- and 128-bit
	// writes.
	return {gsRead8,  gsRead16,  gsRead32,  gsRead64,         gsRead128,
			gsWrite8, gsWrite16, gsWrite32, gsWrite64Generic, gsWrite128Generic};
}

} // namespace

// The set is returned by value, so a region that overrides a width changes its own copy only. The
// entries run from 8 to 128 bits, loads first and then stores.
VtlbRoutineSet eeTlbMissRoutines()
{
	return {TlbMissRead8,
			TlbMissRead16,
			TlbMissRead32,
			TlbMissRead64,
			TlbMissRead128,
			TlbMissWrite<u8>,
			TlbMissWrite<u16>,
			TlbMissWrite<u32>,
			TlbMissWrite<const u64*>,
			TlbMissWrite<const u128*>};
}

// Needs eeMemory to be set, as it is dereferenced at once; EeMemoryBlock::Reset sets it right
// before the call.
void eeMemoryMapReset()
{
	EeMemoryLayout& mem = *eeMemory;

	// Must precede the registrations: the ids below are handed out anew on each reset, following
	// the vtlb's own.
	vtlbReset();

	// The region handler sets, in their fixed registration order.
	EeMemoryHandlerIds& ids = eeMemoryHandlers;
	ids.nullRegion = vtlbRegisterHandler(NullRead8, NullRead16, NullRead32, NullRead64, NullRead128, NullWrite<u8>,
										 NullWrite<u16>, NullWrite<u32>, NullWrite<const u64*>, NullWrite<const u128*>);
	// Only byte accesses are served here; wider ones keep raising a TLB miss.
	VtlbRoutineSet cdvd = eeTlbMissRoutines();
	cdvd.r8 = CdvdRead8;
	cdvd.w8 = CdvdWrite8;
	ids.cdvd = vtlbRegisterHandler(cdvd);
	// Just the 16-bit read is replaced, so any store to this region raises a miss.
	VtlbRoutineSet bus18 = eeTlbMissRoutines();
	bus18.r16 = Bus18Read16;
	ids.bus18 = vtlbRegisterHandler(bus18);
	VtlbRoutineSet bus1a = eeTlbMissRoutines();
	bus1a.r16 = Bus1aRead16;
	bus1a.w16 = Bus1aWrite16;
	ids.bus1a = vtlbRegisterHandler(bus1a);
	VtlbRoutineSet dev9 = eeTlbMissRoutines();
	dev9.r8 = Dev9Read8;
	dev9.r16 = Dev9Read16;
	dev9.r32 = Dev9Read32;
	dev9.w8 = Dev9Write8;
	dev9.w16 = Dev9Write16;
	dev9.w32 = Dev9Write32;
	ids.dev9 = vtlbRegisterHandler(dev9);
	VtlbRoutineSet spu2 = eeTlbMissRoutines();
	spu2.r16 = Spu2Read16;
	spu2.w16 = Spu2Write16;
	ids.spu2 = vtlbRegisterHandler(spu2);
	ids.vu0Micro = vtlbRegisterHandler(Vu0MicroRead<u8>, Vu0MicroRead<u16>, Vu0MicroRead<u32>, Vu0MicroReadWide<u64>,
									   Vu0MicroReadWide<u128>, Vu0MicroWrite<u8>, Vu0MicroWrite<u16>,
									   Vu0MicroWrite<u32>, Vu0MicroWriteWide<u64>, Vu0MicroWriteWide<u128>);
	ids.vu1Micro =
		vtlbRegisterHandler(Vu1Read<true, u8>, Vu1Read<true, u16>, Vu1Read<true, u32>, Vu1ReadWide<true, u64>,
							Vu1ReadWide<true, u128>, Vu1Write<true, u8>, Vu1Write<true, u16>, Vu1Write<true, u32>,
							Vu1WriteWide<true, u64>, Vu1WriteWide<true, u128>);
	ids.vu1Data =
		vtlbRegisterHandler(Vu1Read<false, u8>, Vu1Read<false, u16>, Vu1Read<false, u32>, Vu1ReadWide<false, u64>,
							Vu1ReadWide<false, u128>, Vu1Write<false, u8>, Vu1Write<false, u16>, Vu1Write<false, u32>,
							Vu1WriteWide<false, u64>, Vu1WriteWide<false, u128>);
	// Builds the set of one IOP register page: 8, 16 and 32 bits go to the given routines, while
	// 64- and 128-bit accesses keep the TLB miss.
	const auto iopPage =
		[](vtlbMemR8FP* r8, vtlbMemR16FP* r16, vtlbMemR32FP* r32, vtlbMemW8FP* w8, vtlbMemW16FP* w16, vtlbMemW32FP* w32)
	{
		VtlbRoutineSet set = eeTlbMissRoutines();
		set.r8 = r8;
		set.r16 = r16;
		set.r32 = r32;
		set.w8 = w8;
		set.w16 = w16;
		set.w32 = w32;
		return vtlbRegisterHandler(set);
	};
	ids.iopHw = iopPage(iopHwReadPlain8, iopHwReadPlain16, iopHwReadPlain32, iopHwWritePlain8, iopHwWritePlain16,
						iopHwWritePlain32);
	ids.iopHwPage1 = iopPage(iopHwRead8Page1, iopHwRead16Page1, iopHwRead32Page1, iopHwWrite8Page1, iopHwWrite16Page1,
							 iopHwWrite32Page1);
	ids.iopHwPage3 = iopPage(iopHwRead8Page3, iopHwRead16Page3, iopHwRead32Page3, iopHwWrite8Page3, iopHwWrite16Page3,
							 iopHwWrite32Page3);
	ids.iopHwPage8 = iopPage(iopHwRead8Page8, iopHwRead16Page8, iopHwRead32Page8, iopHwWrite8Page8, iopHwWrite16Page8,
							 iopHwWrite32Page8);
	// Each 4 KB page gets an id of its own, which lets page 15 be rebound later without touching
	// its neighbours.
	for (u32 page = 0; page < 16; ++page)
		ids.eeHwPages[page] = vtlbRegisterHandler(eeHwPageRoutines(page));
	// The loop registered page 15 without passing the speed hack setting, so the current setting
	// is applied now that the page has a valid id.
	eeMemBindIntcStatHandlers();
	ids.gs = vtlbRegisterHandler(GsRoutines());
	VtlbRoutineSet gsPage0 = GsRoutines();
	gsPage0.w64 = gsWrite64Page0;
	gsPage0.w128 = gsWrite128Page0;
	ids.gsPage0 = vtlbRegisterHandler(gsPage0);
	VtlbRoutineSet gsPage1 = GsRoutines();
	gsPage1.w64 = gsWrite64Page1;
	gsPage1.w128 = gsWrite128Page1;
	ids.gsPage1 = vtlbRegisterHandler(gsPage1);

	// Direct blocks.
	vtlbMapBlock(mem.Main, 0x00000000, EeMemoryLayout::MainSize);
	// The IOP's 2 MB of RAM four times over 0x1c000000-0x1c7fffff, through the view that is write-protected
	// over recompiled IOP code: the IOP block holds nothing beyond its RAM that the EE may see.
	iopMapEeWindow();
	// ROM1 ends at 0x1e040000, exactly where EROM begins, and the main ROM fills the last 4 MB
	// below 0x20000000, the end of the identity view.
	vtlbMapBlock(mem.ROM1, 0x1e000000, EeMemoryLayout::Rom1Size);
	vtlbMapBlock(mem.EROM, 0x1e040000, EeMemoryLayout::EromSize);
	vtlbMapBlock(mem.ROM2, 0x1e400000, EeMemoryLayout::Rom2Size);
	vtlbMapBlock(mem.ROM, 0x1fc00000, EeMemoryLayout::RomSize);

	// Handler ranges, then the single pages that override them.
	vtlbMapHandler(ids.nullRegion, 0x02000000, 0x0e000000);
	for (u32 page = 0; page < 16; ++page)
		vtlbMapHandler(ids.eeHwPages[page], 0x10000000 + page * 0x1000, 0x1000);
	vtlbMapHandler(ids.gs, 0x12000000, 0x10000);
	vtlbMapHandler(ids.dev9, 0x14000000, 0x10000);
	vtlbMapHandler(ids.bus18, 0x18000000, 0x10000);
	vtlbMapHandler(ids.bus1a, 0x1a000000, 0x10000);
	vtlbMapHandler(ids.spu2, 0x1f000000, 0x10000);
	vtlbMapHandler(ids.cdvd, 0x1f400000, 0x10000);
	vtlbMapHandler(ids.iopHw, 0x1f800000, 0x10000);
	vtlbMapHandler(ids.spu2, 0x1f900000, 0x10000);
	// These pages lie inside the GS and IOP register ranges mapped above. Mapped earlier, they
	// would be overwritten by the wider ranges.
	vtlbMapHandler(ids.gsPage0, 0x12000000, 0x1000);
	vtlbMapHandler(ids.gsPage1, 0x12001000, 0x1000);
	vtlbMapHandler(ids.iopHwPage1, 0x1f801000, 0x1000);
	vtlbMapHandler(ids.iopHwPage3, 0x1f803000, 0x1000);
	vtlbMapHandler(ids.iopHwPage8, 0x1f808000, 0x1000);

	// The VU memories.
	vtlbMapHandler(ids.vu0Micro, 0x11000000, 0x4000);
	// VU0's data memory is mapped directly, repeating every Vu0DataSize bytes through the 16 KB
	// window. It is left out while no memory is allocated for it.
	if (VU0.dataMem)
		vtlbMapBlock(VU0.dataMem, 0x11004000, 0x4000, VuMemory::Vu0DataSize);
	vtlbMapHandler(ids.vu1Micro, 0x11008000, 0x4000);
	// Unlike VU0's, this data memory needs a handler, because accesses must be coordinated with
	// the VU1 worker thread.
	vtlbMapHandler(ids.vu1Data, 0x1100c000, 0x4000);

	// kseg0, kseg1, the identity view of the physical space and nothing else until the TLB maps it.
	vtlbMapKernelSegments();
	vtlbMapVirtual(0, 0, 0x20000000);
	// Covers 0x20000000 up to 0x7fffffff, the space between the identity view and kseg0.
	vtlbUnmapVirtual(0x20000000, 0x60000000);

	const BiosRomAreas areas{{mem.ROM, EeMemoryLayout::RomSize},
							 {mem.ROM1, EeMemoryLayout::Rom1Size},
							 {mem.ROM2, EeMemoryLayout::Rom2Size},
							 {mem.EROM, EeMemoryLayout::EromSize}};
	// The loader gets host pointers and sizes, so the areas being read-only to the guest does not
	// matter. The IOP's tables later point at the ROM and ROM1 areas filled here.
	LoadBiosImage(areas, EmuConfig.BiosFilename.GetFullPath());
}

void eeMemBindIntcStatHandlers()
{
	// A negative id means that no reset has registered the page yet; eeMemoryMapReset calls this
	// function itself once it has.
	const vtlbHandlerId id = eeMemoryHandlers.eeHwPages[15];
	if (id < 0)
		return;
	// The id stays the same and only the routines behind it change, so the page need not be mapped
	// again.
	vtlbReassignHandler(id, eeHwPageRoutines(15, EmuConfig.Speedhacks.IntcStat));
}
