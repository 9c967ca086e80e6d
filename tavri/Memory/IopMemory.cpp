/*
 * Provides the IOP's memory block, the EE's window onto IOP RAM and the IOP's load and store
 * routines. An access is cut to 29 bits and goes to the register pages, to host memory through a
 * page table, or to a plug-in; what nobody claims reads as 0 or is dropped. RAM is one shared
 * object mapped twice, so the EE's view can be write-protected over recompiled code while the
 * IOP's own view stays writable. Commit creates both views, and Reset then fills the page tables,
 * which the load and store routines use without checking for null.
 */
#include "Memory/IopMemory.h"

#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include "CDVD/Cdvd.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "System/CpuProviders.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/VirtualMemory.h"

#include <cerrno>
#include <cstring>

namespace
{
// Entries 0-8191 are the write table, 8192-16383 the read table; one entry per 64 KB page of the
// 512 MB the IOP addresses.
constexpr u32 IopPages = 0x2000;
// Allocated by the first Reset and null again after Decommit; later resets refill the same
// allocation.
u8** s_pageTables = nullptr;

__fi u8** WriteTable()
{
	return s_pageTables;
}
__fi u8** ReadTable()
{
	return s_pageTables + IopPages;
}

void FreePageTables()
{
	tvAlignedFree(s_pageTables);
	s_pageTables = nullptr;
}

// The SIF registers the IOP sees at 0x1d000000 are the EE's SBUS words.
constexpr u32 SBUS_F200 = 0x1000f200;
constexpr u32 SBUS_F210 = 0x1000f210;
constexpr u32 SBUS_F220 = 0x1000f220;
constexpr u32 SBUS_F230 = 0x1000f230;
constexpr u32 SBUS_F240 = 0x1000f240;
constexpr u32 SBUS_F260 = 0x1000f260;

// Page numbers are address bits 16 to 28, so 0x1f801000 lies in page 0x1f80.
constexpr u32 PageIopHw = 0x1f80;
constexpr u32 PageCdvd = 0x1f40;
constexpr u32 PageSif = 0x1d00;
constexpr u32 PageSpu2 = 0x1f90;
constexpr u32 PageDev9 = 0x1000;

// The IOP acknowledges and raises its half of the SIF control bits: a bit it writes flips, and a
// write of bit 5 or 7 also sets bit 13.
u32 SifControlUpdate(u32 control, u32 value, u32 keepMask)
{
	// The written bits 4 to 7 act as a group: if one of them is set in control, all are cleared,
	// otherwise all are set. Writing 0x20 to a control of 0 gives 0x2020, and writing 0x20 again
	// gives 0x2000.
	const u32 toggle = value & 0xf0;
	// Both masks in use drop bits 12, 14 and 15 here, so bit 13 is the only one of the top four
	// left set in the low half.
	if (value & 0xa0)
		control = (control & keepMask) | 0x2000;
	if (toggle & control)
		control &= ~toggle;
	else
		control |= toggle;
	return control;
}

bool CacheIsolated()
{
	// Bit 16 of the COP0 status register isolates the cache; stores then must not reach RAM.
	return (psxRegs.cp0[iopCop0Status] & 0x10000) != 0;
}

// A store into RAM through the write table: dropped while the IOP's cache is isolated, and recompiled
// IOP code over the word is dropped.
template <typename T>
bool StoreThroughTable(u32 a, T value)
{
	// A null entry means the page takes no direct stores, and false sends the caller on to its
	// device checks.
	u8* const page = WriteTable()[a >> 16];
	if (!page)
		return false;
	if (!CacheIsolated())
	{
		std::memcpy(page + (a & 0xffff), &value, sizeof(T));
		// The IOP stores through the block's own view, which is never write-protected, so no fault
		// would report the change and the engine must be told here. The length counts 32-bit
		// words, and the address is rounded down to match.
		if (iopActiveProvider)
			iopActiveProvider->invalidateRange(a & ~3u, 1);
	}
	// Also returned for a store dropped by the isolated cache: the page was found, so no device
	// may see the access.
	return true;
}

template <typename T>
T LoadThroughTable(const u8* page, u32 a)
{
	T value;
	std::memcpy(&value, page + (a & 0xffff), sizeof(T));
	return value;
}

// ---- the EE window ----
constexpr u32 WindowPages = IopMemoryLayout::MainSize >> 12;
bool s_windowProtected[WindowPages];
// Lets iopEeWindowUnprotectAll skip the host call when no page has been protected.
bool s_anyWindowPageProtected = false;

class WindowFaultListener final : public PageFaultListener
{
protected:
	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override
	{
		iopEeWindowFaultHandler(info.addr, handled);
	}
};

[[noreturn]] void ThrowWindowFailure(const wchar_t* diag)
{
	throw Exception::OutOfMemory(L"IOP Main Memory (2mb)").SetDiagMsg(diag);
}
} // namespace

// --------------------------------------------------------------------------------------
//  IopMemoryBlock
// --------------------------------------------------------------------------------------
IopMemoryBlock::IopMemoryBlock() : GuestMemoryBlock(L"IOP Main Memory (2mb)", sizeof(IopMemoryLayout)) {}

IopMemoryBlock::~IopMemoryBlock()
{
	// Called here because the base destructor can no longer reach this class's Release, and the
	// window and the shared object would stay behind.
	Release();
}

void IopMemoryBlock::Reserve(uptr preferredBase)
{
	GuestMemoryBlock::Reserve(preferredBase);
	if (m_eeWindow)
		return;
	// The preferred address is tried first, then any place below the bound. The window needs that
	// bound as much as the block does, since the EE maps it as direct pages.
	void* window = HostSys::MmapReserve(reinterpret_cast<void*>(EeWindowPreferredBase), IopMemoryLayout::MainSize);
	if (!window)
		window = HostSys::MmapReserveBelow(IopMemoryLayout::MainSize, GuestMemoryUpperBound);
	if (!window)
	{
		// Gives the block back as well, so a failed Reserve leaves nothing half done.
		GuestMemoryBlock::Release();
		ThrowWindowFailure(L"The EE's window onto IOP RAM could not be reserved.");
	}
	m_eeWindow = static_cast<u8*>(window);
}

void IopMemoryBlock::Release()
{
	// The views have to come off while the window's address and the block's range are still known.
	UnshareRam();
	m_windowFaultListener.reset();
	HostSys::MmapRelease(m_eeWindow, IopMemoryLayout::MainSize);
	m_eeWindow = nullptr;
	GuestMemoryBlock::Release();
	iopMemory = nullptr;
}

void IopMemoryBlock::Commit()
{
	if (IsCommitted())
		return;
	GuestMemoryBlock::Commit();
	// RAM becomes one shared object, seen at the block's start (by the IOP) and in the EE window.
	m_ramObject = HostSys::SharedMemoryCreate("IOP RAM", IopMemoryLayout::MainSize);
	if (m_ramObject < 0 || !HostSys::MmapSharedView(GetPtr(), IopMemoryLayout::MainSize, m_ramObject) ||
		!HostSys::MmapSharedView(m_eeWindow, IopMemoryLayout::MainSize, m_ramObject))
	{
		// Saved first, because the calls made by Decommit may change errno before the message is
		// built.
		const int err = errno;
		Decommit();
		throw Exception::OutOfMemory(L"IOP Main Memory (2mb)")
			.SetDiagMsg(
				wxString::Format(L"IOP RAM could not be shared with the EE's window onto it: %s", std::strerror(err)));
	}
	iopMemory = reinterpret_cast<IopMemoryLayout*>(GetPtr());
	iopEeWindow = m_eeWindow;
	// The new views are writable throughout, so flags from an earlier commit no longer apply.
	std::memset(s_windowProtected, 0, sizeof(s_windowProtected));
	s_anyWindowPageProtected = false;
	PageFaultSource_Create();
	if (!m_windowFaultListener)
		m_windowFaultListener = std::make_unique<WindowFaultListener>();
}

void IopMemoryBlock::UnshareRam()
{
	// A negative descriptor means that nothing is shared, so Release after Decommit does no work
	// here.
	if (m_ramObject < 0)
		return;
	// Cleared before the unmapping, so the protect and fault functions no longer act on the
	// window.
	iopEeWindow = nullptr;
	HostSys::MmapUnshareView(m_eeWindow, IopMemoryLayout::MainSize);
	if (IsReserved())
		HostSys::MmapUnshareView(GetPtr(), IopMemoryLayout::MainSize);
	HostSys::SharedMemoryClose(m_ramObject);
	m_ramObject = -1;
}

void IopMemoryBlock::Decommit()
{
	// Goes first because the start of the block is a view of the shared object, which must be
	// removed before the base class gives the memory back.
	UnshareRam();
	GuestMemoryBlock::Decommit();
	FreePageTables();
	iopMemory = nullptr;
}

void IopMemoryBlock::Reset()
{
	// The base calls the virtual Commit, so the shared views are set up if needed, and then zeroes
	// RAM through the block's own view, where protected window pages do not interfere.
	GuestMemoryBlock::Reset();
	iopMemory = reinterpret_cast<IopMemoryLayout*>(GetPtr());
	iopEeWindowUnprotectAll();

	constexpr size_t tableBytes = 2 * IopPages * sizeof(u8*);
	if (!s_pageTables)
	{
		s_pageTables = static_cast<u8**>(tvAlignedMalloc(tableBytes, 16));
		if (!s_pageTables)
			throw Exception::OutOfMemory(L"IOP page tables")
				.SetDiagMsg(wxString::Format(L"(%u KB)", static_cast<u32>(tableBytes >> 10)));
	}
	// Null marks a page without direct memory, and the entries below are the exceptions.
	std::memset(s_pageTables, 0, tableBytes);

	u8** const write = WriteTable();
	u8** const read = ReadTable();
	// The 128 pages cover 8 MB and repeat the 2 MB of RAM four times: page 0x21 maps to offset
	// 0x10000.
	for (u32 page = 0; page < 0x80; ++page)
		write[page] = read[page] = iopMemory->Main + (page & 31) * 0x10000;
	// Entered for reads only, so that stores miss the table and reach the register switches of the
	// write functions.
	read[PageSif] = iopMemory->Sif;
	write[0x1f00] = read[0x1f00] = iopMemory->P;
	// The access functions catch this page before any look-up; the entry serves users of raw
	// pointers, such as iopGetReadPointer.
	write[PageIopHw] = read[PageIopHw] = iopHwRegs;
	if (eeMemory)
	{
		// The BIOS ROMs, which the EE reset has just loaded.
		for (u32 page = 0; page < 4; ++page)
			read[0x1e00 + page] = eeMemory->ROM1 + page * 0x10000;
		// ROM gets no write entries either, so stores to it find no page and are dropped.
		for (u32 page = 0; page < 0x40; ++page)
			read[0x1fc0 + page] = eeMemory->ROM + page * 0x10000;
	}
}

// --------------------------------------------------------------------------------------
//  The EE window
// --------------------------------------------------------------------------------------
void iopMapEeWindow()
{
	// The window exists only after Commit, so the IOP block must be committed before the EE map is
	// built, although its Reset runs later.
	if (iopEeWindow)
		vtlbMapBlock(iopEeWindow, 0x1c000000, 0x800000, IopMemoryLayout::MainSize);
}

void iopEeWindowProtect(u32 ramAddress, u32 bytes)
{
	if (!iopEeWindow || bytes == 0)
		return;
	const u32 first = (ramAddress & (IopMemoryLayout::MainSize - 1)) >> 12;
	// Counts from the offset in the first page: 0x20 bytes at 0x1ff0 give (0xff0 + 0x1f) / 0x1000
	// = 1, so pages 1 and 2 are protected. A range running past the end of RAM is cut there, not
	// wrapped.
	const u32 last = first + ((ramAddress & 0xfff) + bytes - 1) / 0x1000;
	for (u32 page = first; page <= last && page < WindowPages; ++page)
	{
		if (s_windowProtected[page])
			continue;
		s_windowProtected[page] = true;
		s_anyWindowPageProtected = true;
		HostPageProtect(iopEeWindow + (page << 12), 0x1000, PageAccessMode::ReadOnly());
	}
}

void iopEeWindowUnprotectAll()
{
	if (!s_anyWindowPageProtected)
		return;
	std::memset(s_windowProtected, 0, sizeof(s_windowProtected));
	s_anyWindowPageProtected = false;
	if (iopEeWindow)
		HostPageProtect(iopEeWindow, IopMemoryLayout::MainSize, PageAccessMode::ReadWrite());
}

bool iopEeWindowIsProtected(u32 ramAddress)
{
	// The mask folds the mirrors of RAM together, so 0x201000 asks about page 1.
	return s_windowProtected[(ramAddress & (IopMemoryLayout::MainSize - 1)) >> 12];
}

void iopEeWindowFaultHandler(uptr hostAddress, bool& handled)
{
	if (!iopEeWindow)
		return;
	// The subtraction is unsigned, so an address below the window wraps to a huge offset and fails
	// the same bound check as one above it.
	const uptr offset = hostAddress - reinterpret_cast<uptr>(iopEeWindow);
	// Faults on pages not protected here leave handled unchanged, so other listeners can claim
	// them.
	if (offset >= IopMemoryLayout::MainSize || !s_windowProtected[offset >> 12])
		return;
	const u32 page = static_cast<u32>(offset >> 12);
	// Unprotected first: the store is retried once the handler returns, whatever the engine does.
	s_windowProtected[page] = false;
	HostPageProtect(iopEeWindow + (page << 12), 0x1000, PageAccessMode::ReadWrite());
	// The whole page is dropped, 0x400 words, because later stores to it no longer fault until it
	// is protected again.
	if (iopActiveProvider)
		iopActiveProvider->invalidateRange(page << 12, 0x1000 / 4);
	handled = true;
}

// --------------------------------------------------------------------------------------
//  Accesses
// --------------------------------------------------------------------------------------
u8* iopGetReadPointer(u32 address)
{
	if (!s_pageTables)
		return nullptr;
	// Dropping the top three address bits makes the segments share entries: 0xbfc00000 gives index
	// 0x1fc0, the ROM. The pointer returned is good up to the end of its 64 KB page.
	const u32 index = (address >> 16) & 0x1fff;
	// The SIF area is 256 bytes of register storage, not a 64 KB page of memory: callers read on from the pointer.
	if (index == PageSif)
		return nullptr;
	u8* const page = ReadTable()[index];
	return page ? page + (address & 0xffff) : nullptr;
}

u8 __fastcall iopRead8(u32 address)
{
	// The upper bits only select a segment: 0xbf801070 becomes 0x1f801070. This also keeps the
	// page number within the 0x2000 table entries.
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
	{
		switch (a & 0xf000)
		{
			case 0x1000: return iopHwRead8Page1(a);
			// One address of this page reads as a constant; the rest is plain register storage.
			case 0x3000: return a == 0x1f803100 ? 0x10 : iopHw8(a);
			case 0x8000: return iopHwRead8Page8(a);
			default: return iopHw8(a);
		}
	}
	if (page == PageCdvd)
		return cdvdRead8(static_cast<u8>(a));
	// The SIF area holds 256 bytes, where the 8-bit writes store.
	if (page == PageSif)
		return iopMemory->Sif[a & 0xff];
	if (const u8* p = ReadTable()[page])
		return p[a & 0xffff];
	if (page == PageDev9)
		return DEV9read8 ? DEV9read8(a) : 0;
	return 0;
}

u16 __fastcall iopRead16(u32 address)
{
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
		return (a & 0xf000) == 0x1000 ? iopHwRead16Page1(a) : iopHw16(a);
	if (const u8* p = ReadTable()[page])
	{
		// This page has a read entry, but its 256 bytes must not be indexed with a 16-bit offset,
		// so its registers are picked out before the plain load.
		if (page == PageSif)
		{
			switch (a & 0xf0)
			{
				case 0x00: return static_cast<u16>(eeHw32(SBUS_F200));
				case 0x10: return static_cast<u16>(eeHw32(SBUS_F210));
				case 0x40: return static_cast<u16>(eeHw32(SBUS_F240) | 2);
				case 0x60: return 0;
				default: return iopHw16(a);
			}
		}
		return LoadThroughTable<u16>(p, a);
	}
	if (page == PageSpu2)
		return SPU2read ? SPU2read(a) : 0;
	if (page == PageDev9)
		return DEV9read16 ? DEV9read16(a) : 0;
	return 0;
}

u32 __fastcall iopRead32(u32 address)
{
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
	{
		switch (a & 0xf000)
		{
			case 0x1000: return iopHwRead32Page1(a);
			case 0x8000: return iopHwRead32Page8(a);
			default: return iopHw32(a);
		}
	}
	if (const u8* p = ReadTable()[page])
	{
		if (page == PageSif)
		{
			// Bit 11 stays in the mask, so 0x1d000840 falls to the default instead of reading as
			// register 0x40.
			switch (a & 0x8f0)
			{
				case 0x00: return eeHw32(SBUS_F200);
				case 0x10: return eeHw32(SBUS_F210);
				case 0x20: return eeHw32(SBUS_F220);
				case 0x30: return eeHw32(SBUS_F230);
				// Bits 1 and 28 to 31 read as set, whatever the EE's word holds.
				case 0x40: return eeHw32(SBUS_F240) | 0xf0000002;
				case 0x60: return 0;
				default: return iopHw32(a);
			}
		}
		return LoadThroughTable<u32>(p, a);
	}
	if (page == PageDev9)
		return DEV9read32 ? DEV9read32(a) : 0;
	return 0;
}

void __fastcall iopWrite8(u32 address, u8 value)
{
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
	{
		switch (a & 0xf000)
		{
			case 0x1000: iopHwWrite8Page1(a, value); return;
			case 0x3000: iopHwWrite8Page3(a, value); return;
			case 0x8000: iopHwWrite8Page8(a, value); return;
			default: iopHw8(a) = value; return;
		}
	}
	if (page == PageCdvd)
	{
		cdvdWrite8(static_cast<u8>(a), value);
		return;
	}
	// The SIF, SPU2 and DEV9 pages have no write entry, so stores to them pass this point and are
	// handled below.
	if (StoreThroughTable(a, value))
		return;
	if (page == PageSif)
	{
		Console.WriteLine("sw8 [0x%08X]=0x%08X", a, static_cast<u32>(value));
		iopMemory->Sif[a & 0xff] = value;
		return;
	}
	if (page == PageDev9 && DEV9write8)
		DEV9write8(a, value);
}

void __fastcall iopWrite16(u32 address, u16 value)
{
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
	{
		if ((a & 0xf000) == 0x1000)
			iopHwWrite16Page1(a, value);
		else
			iopHw16(a) = value;
		return;
	}
	if (StoreThroughTable(a, value))
		return;
	if (page == PageSif)
	{
		switch (a & 0x8f0)
		{
			case 0x10: eeHw16(SBUS_F210) = value; break;
			case 0x40:
				// Works on the low half alone and stores just that half, leaving the upper 16 bits
				// as they were.
				eeHw16(SBUS_F240) = static_cast<u16>(SifControlUpdate(eeHw32(SBUS_F240) & 0xffff, value, 0xfff));
				break;
			case 0x60: eeHw32(SBUS_F260) = 0; break;
			// The mask keeps the offset even and inside the 256 bytes; the last slot, 0xfe, ends
			// exactly at the edge.
			default: std::memcpy(&iopMemory->Sif[a & 0xfe], &value, 2); break;
		}
		return;
	}
	if (page == PageSpu2)
	{
		if (SPU2write)
			SPU2write(a, value);
		return;
	}
	if (page == PageDev9 && DEV9write16)
		DEV9write16(a, value);
}

void __fastcall iopWrite32(u32 address, u32 value)
{
	const u32 a = address & 0x1fffffff;
	const u32 page = a >> 16;
	if (page == PageIopHw)
	{
		switch (a & 0xf000)
		{
			case 0x1000: iopHwWrite32Page1(a, value); return;
			// Only the low 16 bits of a word written to this page are kept.
			case 0x3000: iopHw16(a) = static_cast<u16>(value); return;
			case 0x8000: iopHwWrite32Page8(a, value); return;
			default: iopHw32(a) = value; return;
		}
	}
	if (StoreThroughTable(a, value))
		return;
	if (page == PageSif)
	{
		switch (a & 0x8f0)
		{
			case 0x00: // the IOP cannot write the EE's mailbox
				break;
			case 0x10: eeHw32(SBUS_F210) = value; break;
			// Written ones clear flags here and set them in the next register: writing 4 turns
			// 0x05 into 0x01 at 0x20, and 0x01 into 0x05 at 0x30.
			case 0x20: eeHw32(SBUS_F220) &= ~value; break;
			case 0x30: eeHw32(SBUS_F230) |= value; break;
			case 0x40: eeHw32(SBUS_F240) = SifControlUpdate(eeHw32(SBUS_F240), value, 0xffff2fff); break;
			// Any write resets the word to 0; the value is ignored.
			case 0x60: eeHw32(SBUS_F260) = 0; break;
			default: std::memcpy(&iopMemory->Sif[a & 0xfc], &value, 4); break;
		}
		return;
	}
	// Without a plug-in routine the store is dropped, like one to an unmapped page.
	if (page == PageDev9 && DEV9write32)
		DEV9write32(a, value);
}
