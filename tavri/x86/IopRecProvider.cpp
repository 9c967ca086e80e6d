// The IOP recompiler as an engine: its code cache, slot tables, dispatcher page, reset and slices.

#include "x86/IopRecompiler.h"

#include "EE/EventTest.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"
#include "x86/RecUnwind.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"
#include "emitter/x86emitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace x86Emitter;

RecompiledCodeReserve* iopRecCodeReserve = nullptr;
u32 iopRecCacheReserveMb = iopRecInitialCacheMb;
u8* iopRecWritePtr = nullptr;
u32* iopRecSlots = nullptr;
uptr iopRecNoSlotBase = 0;
alignas(16) u32 iopRecLut[iopRecLutPages];
alignas(16) u32 iopPhysLut[iopRecLutPages];
EeInstRecord* iopRecInstCache = nullptr;
u32 iopRecInstCacheCapacity = 0;
u32 iopRecMaxAddress = 0;
RecBlockMap iopRecBlockMap;

const u8* iopRecDispatch = nullptr;
const u8* iopRecCompileStub = nullptr;
const u8* iopRecInBlockStub = nullptr;
const u8* iopRecEnter = nullptr;
const u8* iopRecExit = nullptr;

u8 iopRecExecuting = 0;
u8 iopRecCompiling = 0;
std::atomic<u32> iopRecResetPending{0};

namespace
{
const wchar_t* const CodeCacheName = L"R3000A Recompiler Cache";

alignas(4096) u8 s_page[iopRecDispatcherPageSize];

// The unwind information of the code cache (while reserved) and of the dispatcher page.
std::unique_ptr<RecUnwindRange> s_cacheUnwind;
std::unique_ptr<RecUnwindRange> s_pageUnwind;

// The mapped pages of one segment: RAM (four mirrors of 2 MB), ROM and ROM1.
struct LutPart
{
	u32 firstPage;
	u32 pages;
	u32 partOffset; // byte offset of the part in the slot tables
	u32 qMask;      // the page's index in the part: (page - firstPage) & qMask
	u32 physPage;   // physical page of the part's first page
};
// The parts lie back to back in the slot tables: RAM has 0x20 distinct pages of 64 KB, so ROM
// starts at 0x200000; ROM's 0x40 pages end at 0x600000 and ROM1's four at 0x640000, the whole
// table size. RAM's 0x80 guest pages wrap onto its 0x20 stored ones through qMask.
constexpr LutPart Parts[] = {
	{0x0000, 0x80, 0, 0x1F, 0x0000},
	{0x1FC0, 0x40, iopRecRomSlotOffset, 0x3F, 0x1FC0},
	{0x1E00, 0x04, iopRecRom1SlotOffset, 0x03, 0x1E00},
};
constexpr u32 Segments[] = {0x0000, 0x8000, 0xA000};

// Emits a jump through the slot of the current pc: the upper half of pc picks the table entry, and
// entry plus pc is the slot's address. The code overwrites eax, ecx and ebx, the last of which
// iopRecEnter has saved.
void EmitDispatchJump()
{
	EmitMovRegMem(eax, ptr32[&psxRegs.pc]);
	EmitMovRegReg(ebx, eax);
	EmitGroup2Reg(G2::SHR, ebx, 16);
	EmitMovRegMem(ecx, ptr32[ebx * 4 + static_cast<s32>(reinterpret_cast<uptr>(iopRecLut))]);
	EmitJmpMem(ptr32[ecx + eax]);
}

void EnterCompiledCode()
{
	reinterpret_cast<void (*)()>(const_cast<u8*>(iopRecEnter))();
}

void BuildLookupTables()
{
	for (u32 page = 0; page < iopRecLutPages; ++page)
	{
		// Subtracting the page's own address lets a full guest address be added without masking:
		// for 0x12345678 the sum is iopRecNoSlotBase + 0x5678, so one 64 KB area serves every
		// unmapped page.
		iopRecLut[page] = static_cast<u32>(iopRecNoSlotBase) - (page << 16);
		iopPhysLut[page] = 0;
	}
	const u32 base = static_cast<u32>(reinterpret_cast<uptr>(iopRecSlots));
	for (const u32 segment : Segments)
	{
		for (const LutPart& part : Parts)
		{
			for (u32 k = 0; k < part.pages; ++k)
			{
				const u32 page = segment + part.firstPage + k;
				const u32 q = k & part.qMask;
				// Page 0x8025 has k = 0x25 and q = 5, so address 0x80251234 finds its slot at base
				// + 0x51234, the same one as 0x00051234.
				iopRecLut[page] = base + part.partOffset + (q << 16) - (page << 16);
				// Removes only the segment: 0xA0251234 becomes 0x00251234, still in its own RAM
				// mirror, and iopRecBlockKey later folds that to 0x51234.
				iopPhysLut[page] = 0u - (segment << 16);
			}
		}
	}
}
} // namespace

const u8* iopRecDispatcherPage()
{
	return s_page;
}

// --------------------------------------------------------------------------------------
//  Reservation and release
// --------------------------------------------------------------------------------------
void iopRecReserveCodeCache()
{
	PageFaultSource_Create();
	if (!iopRecCodeReserve)
		iopRecCodeReserve = new RecompiledCodeReserve(CodeCacheName, iopRecCodeCacheCommit);
	iopRecCodeReserve->SetProfilerName("IOPrec");

	recReserveCodeCache(*iopRecCodeReserve, iopRecCacheReserveMb, 4, iopRecCodeCacheBase, iopRecCodeCacheBound);
	const uptr base = reinterpret_cast<uptr>(iopRecCodeReserve->GetPtr());
	if (!s_cacheUnwind)
		s_cacheUnwind = std::make_unique<RecUnwindRange>(base, reinterpret_cast<uptr>(iopRecCodeReserve->GetPtrEnd()),
														 RecFrameKind::IopFrame);
}

void iopRecRelease()
{
	// The unwind range goes first, since it describes memory held by the object deleted next. The
	// null pointers left below make iopRecAllocTables allocate again at the next reset.
	s_cacheUnwind.reset();
	delete iopRecCodeReserve;
	iopRecCodeReserve = nullptr;
	iopRecWritePtr = nullptr;
	std::free(iopRecSlots);
	iopRecSlots = nullptr;
	std::free(iopRecInstCache);
	iopRecInstCache = nullptr;
	iopRecInstCacheCapacity = 0;
	iopRecBlockMap.Clear();
	iopRecMaxAddress = 0;
	iopEeWindowUnprotectAll();
}

// --------------------------------------------------------------------------------------
//  Tables, dispatcher page and reset
// --------------------------------------------------------------------------------------
void iopRecBuildDispatchers()
{
	u8* const saved = EmitPtr;
	HostPageProtect(s_page, iopRecDispatcherPageSize, PageAccessMode::ReadWrite());
	// 0xCC is the one-byte INT3 instruction, so running into unused bytes traps.
	std::memset(s_page, 0xCC, sizeof(s_page));
	EmitPtr = s_page;

	iopRecDispatch = EmitPtr;
	EmitDispatchJump();

	// The guest pc goes in ecx, the first argument of a __fastcall function. The whole dispatch
	// sequence follows, because the call may change eax and ecx.
	iopRecCompileStub = EmitPtr;
	EmitMovRegMem(ecx, ptr32[&psxRegs.pc]);
	EmitCallRel32(reinterpret_cast<const void*>(&iopRecCompileBlock));
	EmitDispatchJump();

	iopRecInBlockStub = EmitPtr;
	EmitJumpTo(Cond::Always, iopRecCompileStub);

	// Three pushes and the return address make 16 bytes, the frame that the unwind ranges
	// describe. iopRecExit must pop the same registers in reverse order.
	iopRecEnter = EmitPtr;
	EmitPush(edi);
	EmitPush(esi);
	EmitPush(ebx);
	EmitJumpTo(Cond::Always, iopRecDispatch);

	iopRecExit = EmitPtr;
	EmitPop(ebx);
	EmitPop(esi);
	EmitPop(edi);
	EmitRet();

	HostPageProtect(s_page, iopRecDispatcherPageSize, PageAccessMode::ReadExec());
	EmitPtr = saved;
	iopRecBlockMap.SetRecompileTarget(reinterpret_cast<uptr>(iopRecCompileStub));
	if (!s_pageUnwind)
	{
		const uptr page = reinterpret_cast<uptr>(s_page);
		s_pageUnwind = std::make_unique<RecUnwindRange>(page, page + iopRecDispatcherPageSize, RecFrameKind::IopFrame);
	}
}

void iopRecAllocTables()
{
	if (!iopRecSlots)
	{
		void* tables = nullptr;
		if (posix_memalign(&tables, 4096, iopRecSlotTablesSize) != 0)
			throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
		iopRecSlots = static_cast<u32*>(tables);
	}
	if (!iopRecInstCache)
	{
		iopRecInstCache = static_cast<EeInstRecord*>(std::malloc(iopRecInitialInstRecords * sizeof(EeInstRecord)));
		if (!iopRecInstCache)
			throw Exception::OutOfMemory(L"R3000 InstCache.");
		iopRecInstCacheCapacity = iopRecInitialInstRecords;
	}
	iopRecBuildDispatchers();
	// Comes after the dispatchers are built, because the area is filled with the compile stub's
	// address.
	recPrepareNoSlotArea(iopRecNoSlotBase, reinterpret_cast<uptr>(iopRecCompileStub),
						 L"R3000A BASEBLOCK lookup tables");
}

void iopRecReset()
{
	// Cleared before the work, so a request raised during the reset stays pending for the next
	// check.
	iopRecResetPending.exchange(0);
	if (DevelLogEnabled)
		DevConsole.WriteLine("iR3000A Recompiler reset.");
	iopRecAllocTables();
	if (iopRecCodeReserve)
		iopRecCodeReserve->Reset();
	// With every slot at the compile stub, the first jump to a word compiles it and no slot leads
	// into discarded code.
	std::fill_n(iopRecSlots, iopRecSlotCount, static_cast<u32>(reinterpret_cast<uptr>(iopRecCompileStub)));
	BuildLookupTables();
	std::memset(iopRecInstCache, 0, iopRecInstCacheCapacity * sizeof(EeInstRecord));
	iopRecBlockMap.Clear();
	iopRecMaxAddress = 0;
	iopEeWindowUnprotectAll();
	iopRecBranchState = 0;
	iopRecWritePtr = iopRecCodeReserve ? static_cast<u8*>(iopRecCodeReserve->GetPtr()) : nullptr;
}

void iopRecResetState()
{
	// Code that runs or is being emitted must not lose its pages: the next compile or slice resets.
	if (iopRecExecuting || iopRecCompiling)
	{
		iopRecResetPending.exchange(1);
		return;
	}
	iopRecReset();
}

// --------------------------------------------------------------------------------------
//  Running
// --------------------------------------------------------------------------------------
s32 iopRecRunSlice(s32 eeCycles)
{
	// The member initializer runs before the constructor body, so previous holds the old value.
	// Restoring it in a destructor also covers an exception that unwinds through the generated
	// code.
	struct ExecutingScope
	{
		u8 previous = iopRecExecuting;
		ExecutingScope() { iopRecExecuting = 1; }
		~ExecutingScope() { iopRecExecuting = previous; }
	};

	if (iopRecResetPending.load())
		iopRecReset();
	iopCycleBreak = 0;
	iopCycleBudget = eeCycles;
	{
		ExecutingScope executing;
		EnterCompiledCode();
	}
	// Negative when the last block overran: 800 EE cycles with 101 IOP cycles charged at 8 each
	// leave -8, if iopCycleBreak stayed 0.
	return iopCycleBudget + iopCycleBreak;
}

// The size setter only stores the number; it takes effect when iopRecReserveCodeCache next runs.
const R3000ACpuProvider iopRecompilerProvider = {
	iopRecReserveCodeCache,
	iopRecResetState,
	[] {},
	iopRecRunSlice,
	iopRecInvalidateRange,
	iopRecRelease,
	[] { return iopRecCacheReserveMb; },
	[](u32 mb) { iopRecCacheReserveMb = mb; },
};
