// The EE recompiler as an engine: its host memory, the full reset and the run and exit protocol.

#include "x86/EeRecompiler.h"

#include "EE/Interpreter.h"
#include "Memory/EeMemory.h"
#include "Memory/R5900Exceptions.h"
#include "System/CpuProviders.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecLookup.h"
#include "x86/RecSlotAllocator.h"
#include "x86/RecUnwind.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include <cstring>

#include <wx/translation.h>

RecompiledCodeReserve* eeRecCodeReserve = nullptr;
u32 eeRecCacheReserveMb = eeRecInitialCacheMb;
u8* eeRecWritePtr = nullptr;
BlockCommitReserve* eeRecRamCopyReserve = nullptr;
u32* eeRecConstPool = nullptr;
// The next free word of the pool; it advances by two words for each new entry.
u32* eeRecConstPoolFill = nullptr;
EeInstRecord* eeRecInstCache = nullptr;
u32 eeRecInstCacheCapacity = 0;
u32 eeRecMaxAddress = 0;
u8 eeRecExecuting = 0;
// Set when a reset is asked for while eeRecExecuting is 1; a reset that does its work clears it.
std::atomic<u32> eeRecResetPending{0};
// 1 from a reset until the next run starts. It lets eeRecReset skip a repeat and makes
// eeRecCheckExitRequest end a run during which a reset happened.
std::atomic<u32> eeRecWasReset{0};
RecBlockMap eeRecBlockMap;

namespace
{
// The pool's index: the entry last made for each value of (low word mod 509).
const u32* s_constPoolIndex[eeRecConstPoolSlots];

const wchar_t* const CodeCacheName = L"R5900-32 Recompiler Cache";

// The unwind information of the code cache, while it is reserved.
RecUnwindRange* s_cacheUnwind = nullptr;

void EnterCompiledCode()
{
	reinterpret_cast<void (*)()>(const_cast<u8*>(eeRecEnter))();
}

void CheckHostFeature(bool present, const wchar_t* name)
{
	if (present)
		return;
	throw Exception::HardwareDeficiency()
		.SetDiagMsg(wxString::Format(L"R5900-32 recompiler init failed: %ls is not available.", name))
		.SetUserMsg(wxString::Format(wxGetTranslation(L"%s Extensions not found.  The R5900-32 recompiler requires a "
													  L"host CPU with MMX, SSE, and SSE2 extensions."),
									 name));
}

template <typename T>
void DeleteAndNull(T*& p)
{
	delete p;
	p = nullptr;
}

// Reserves a table reserve anywhere; a failure leaves it deleted and names it.
template <typename Reserve>
Reserve* ReserveTable(Reserve* reserve, size_t size)
{
	reserve->ChangeBlockSize(eeRecTableBlockSize);
	if (!reserve->Reserve(size))
	{
		// The name is copied out first, since the failure report needs it after the reserve is
		// deleted.
		const wxString name = reserve->GetName();
		delete reserve;
		CodeCacheReserve::ThrowReserveFailure(name);
	}
	return reserve;
}
} // namespace

void (*eeRecEnterCode)() = EnterCompiledCode;

// --------------------------------------------------------------------------------------
//  Reservation and release
// --------------------------------------------------------------------------------------
void eeRecReserveCodeCache()
{
	PageFaultSource_Create();
	if (!eeRecCodeReserve)
		eeRecCodeReserve = new RecompiledCodeReserve(CodeCacheName, eeRecCodeCacheCommit);
	eeRecCodeReserve->SetProfilerName("EErec");

	// The size goes in by reference, so a size halved here stays in eeRecCacheReserveMb and is
	// what eeRecGetCacheReserveMb reports afterwards.
	recReserveCodeCache(*eeRecCodeReserve, eeRecCacheReserveMb, 16, eeRecCodeCacheBase, eeRecCodeCacheBound);
	const uptr base = reinterpret_cast<uptr>(eeRecCodeReserve->GetPtr());
	if (!s_cacheUnwind)
		s_cacheUnwind = recRegisterCodeRange(base, reinterpret_cast<uptr>(eeRecCodeReserve->GetPtrEnd()));
}

void recReserveCodeCache(RecompiledCodeReserve& reserve, u32& mb, u32 minMb, uptr base, uptr bound)
{
	// A reserve that is already in place skips the loop. The minimum is tested after a failed
	// attempt: starting from 64 with a minimum of 16, the sizes tried are 64, 32, 16 and 8.
	while (!reserve.IsOk())
	{
		if (reserve.Reserve(static_cast<size_t>(mb) << 20, base, bound))
			break;
		if (mb < minMb)
			break;
		mb /= 2;
	}
	const uptr placed = reinterpret_cast<uptr>(reserve.GetPtr());
	if (placed && placed != base)
	{
		// Sanitizers and valgrind take the preferred range for themselves.
		const u64 end = static_cast<u64>(placed) + reserve.GetReserveSizeInBytes();
		Console.WriteLine(L"%ls: 0x%08X is in use; mapped @ 0x%08X -> 0x%08X [%umb] instead.",
						  static_cast<const wchar_t*>(reserve.GetName().wc_str()), static_cast<u32>(base),
						  static_cast<u32>(placed), static_cast<u32>(end), mb);
	}
	reserve.ReportRecompilerReserveFailure();
}

void eeRecReserveResources()
{
	// The features are checked before the code cache is reserved, so a missing one throws without
	// leaving a reservation behind.
	HostCpu.Identify();
	CheckHostFeature(HostCpu.HasMMX(), L"MMX");
	CheckHostFeature(HostCpu.HasSSE(), L"SSE");
	CheckHostFeature(HostCpu.HasSSE2(), L"SSE2");
	eeRecReserveCodeCache();
}

void eeRecReleaseResources()
{
	// The unwind range describes the code cache's memory, so it goes before the cache itself is
	// deleted.
	recDeregisterCodeRange(s_cacheUnwind);
	s_cacheUnwind = nullptr;
	DeleteAndNull(eeRecCodeReserve);
	DeleteAndNull(eeRecRamCopyReserve);
	DeleteAndNull(eeRecLutReserve);
	eeRecBlockMap.Clear();
	eeRecClearCoveredRanges();
	// Zero makes the next eeRecAllocTables take the slot addresses from the new reserve; stale
	// values would point into the deleted one.
	eeRecRamSlots = eeRecRomSlots = eeRecRom1Slots = 0;
	eeRecWritePtr = nullptr;
	tvAlignedFree(eeRecConstPool);
	eeRecConstPool = eeRecConstPoolFill = nullptr;
	std::fill_n(s_constPoolIndex, eeRecConstPoolSlots, nullptr); // it pointed into the freed pool
	std::free(eeRecInstCache);
	eeRecInstCache = nullptr;
	eeRecInstCacheCapacity = 0;
	if (eeRecNoSlotBase)
	{
		HostSys::MmapRelease(reinterpret_cast<void*>(eeRecNoSlotBase), eeRecNoSlotAreaSize);
		eeRecNoSlotBase = 0;
	}
}

// --------------------------------------------------------------------------------------
//  Tables and reset
// --------------------------------------------------------------------------------------
void eeRecAllocTables()
{
	// Runs at every reset. The reserves, the pool and the instruction cache are each made only
	// when absent, so repeated calls keep the existing memory, while the dispatchers and lookup
	// tables are built through their own calls each time.
	PageFaultSource_Create();
	eeRecBuildDispatchers();
	if (!eeRecRamCopyReserve)
		eeRecRamCopyReserve = ReserveTable(new BlockCommitReserve(L"R5900 RAM copy"), eeRecRamCopySize);
	if (!eeRecRamSlots)
	{
		if (!eeRecLutReserve)
			eeRecLutReserve = ReserveTable(new EeRecLutReserve(), eeRecLutSize);
		// One reserve holds all three slot tables: RAM at its start, ROM and ROM1 at fixed
		// offsets.
		const uptr base = reinterpret_cast<uptr>(eeRecLutReserve->GetPtr());
		eeRecRamSlots = base;
		eeRecRomSlots = base + eeRecRomSlotOffset;
		eeRecRom1Slots = base + eeRecRom1SlotOffset;
	}
	eeRecPrepareNoSlotArea();
	eeRecBuildLookupTables();

	if (!eeRecConstPool)
	{
		eeRecConstPool = static_cast<u32*>(tvAlignedMalloc(eeRecConstPoolSize, 16));
		if (!eeRecConstPool)
			throw Exception::OutOfMemory(L"R5900-32 SIMD Constants Buffer");
		eeRecConstPoolFill = eeRecConstPool;
	}
	if (!eeRecInstCache)
	{
		eeRecInstCache = static_cast<EeInstRecord*>(std::malloc(eeRecInitialInstRecords * sizeof(EeInstRecord)));
		if (!eeRecInstCache)
			throw Exception::OutOfMemory(L"R5900-32 InstCache");
		// Counted in records, not bytes; eeRecReset multiplies by the record size when it clears
		// the cache.
		eeRecInstCacheCapacity = eeRecInitialInstRecords;
	}
	recSlotsInstall();
	recSlots.mmxUsed = 0;
}

void eeRecReset()
{
	// Comes before the early return, so the tables exist even when the rest of the reset is
	// skipped.
	eeRecAllocTables();
	// Nothing ran since the last reset: there is nothing to throw away.
	if (eeRecWasReset.exchange(1))
		return;
	eeRecResetPending.exchange(0);
	Console.WriteLine(ConsoleColor::BoldBlack, L"EE/iR5900-32 Recompiler Reset");

	if (eeRecCodeReserve)
		eeRecCodeReserve->Reset();
	eeRecRamCopyReserve->Reset();
	eeRecLutReserve->Reset();

	eeRecMaxAddress = 0;
	std::memset(eeRecConstPool, 0, eeRecConstPoolSize);
	// A stale slot could point at an entry just zeroed, which would match the constant 0:0 and
	// then be overwritten by a later constant.
	std::fill_n(s_constPoolIndex, eeRecConstPoolSlots, nullptr);
	std::memset(eeRecInstCache, 0, eeRecInstCacheCapacity * sizeof(EeInstRecord));
	// The recorded blocks describe code in the cache that was just reset, so they have to go with
	// it.
	eeRecBlockMap.Clear();
	eeRecClearCoveredRanges();
	eeRecLoopGuessReset();
	ramProtectResetAll();

	// Without a code cache the tables are still reset and the write pointer is null. The emitter's
	// own pointer must follow it.
	eeRecWritePtr = eeRecCodeReserve ? static_cast<u8*>(eeRecCodeReserve->GetPtr()) : nullptr;
	x86Emitter::EmitPtr = eeRecWritePtr;
	eeRecConstPoolFill = eeRecConstPool;
	recSlots.mmxUsed = 0;
	eeRecBranchState = 0;
}

void eeRecResetState()
{
	// A reset now would discard the code that is running, so the request is only recorded.
	if (eeRecExecuting)
	{
		eeRecResetPending.exchange(1);
		return;
	}
	eeRecReset();
}

// --------------------------------------------------------------------------------------
//  Running
// --------------------------------------------------------------------------------------
void eeRecStep() {}

void eeRecRunUntilExit()
{
	// The destructor clears the flag on every way out, including an exception that the handler
	// below does not catch; a flag left at 1 would turn later resets into mere requests.
	struct ExecutingScope
	{
		ExecutingScope() { eeRecExecuting = 1; }
		~ExecutingScope() { eeRecExecuting = 0; }
	};

	// Cleared before entry: a leftover 1 would make the first eeRecCheckExitRequest end the run,
	// and would make the next reset return early although code had run.
	eeRecWasReset.store(0);
	// The invalidation of written code runs in the fault handler, on this thread's signal stack.
	PageFaultSource_InstallSignalStack();
	ExecutingScope executing;
	try
	{
		eeRecEnterCode();
	}
	catch (Exception::ExitCpuExecute&)
	{
	}
}

void eeRecCheckExitRequest()
{
	// Throws when a reset has happened since the run began or the core thread has stopped. An
	// isRunning hook that is not set counts as still running.
	if (eeRecWasReset.load() || (eeCoreThreadHooks.isRunning && !eeCoreThreadHooks.isRunning()))
		throw Exception::ExitCpuExecute();
}

void eeRecRethrowException(const Exception::BaseException& ex)
{
	ex.Rethrow();
}

void eeRecRethrowCpuException(const BaseR5900Exception& ex)
{
	ex.Rethrow();
}

u32 eeRecGetCacheReserveMb()
{
	return eeRecCacheReserveMb;
}

void eeRecSetCacheReserveMb(u32 mb)
{
	// Only stores the number; a cache already reserved keeps its size, and the next reservation
	// starts from this one.
	eeRecCacheReserveMb = mb;
}

// --------------------------------------------------------------------------------------
//  Constants
// --------------------------------------------------------------------------------------
const u32* eeRecConstAddress(u32 low, u32 high)
{
	// The index has one slot per remainder and looks at the low word alone, so low words 1 and 510
	// share slot 1. The newer takes the slot, while the older entry stays in the pool at its
	// address; asking for the older again appends a second copy.
	const u32** slot = &s_constPoolIndex[low % eeRecConstPoolSlots];
	if (*slot && (*slot)[0] == low && (*slot)[1] == high)
		return *slot;
	// The pool size is in bytes and the pointer counts words, hence the division by 4. When the
	// pool is full, the exception ends the current run in eeRecRunUntilExit.
	if (eeRecConstPoolFill >= eeRecConstPool + eeRecConstPoolSize / 4)
	{
		Console.WriteLine(L"EErec const buffer filled; Resetting...");
		throw Exception::ExitCpuExecute();
	}
	u32* entry = eeRecConstPoolFill;
	entry[0] = low;
	entry[1] = high;
	eeRecConstPoolFill += 2;
	*slot = entry;
	return entry;
}

// The entries are positional and must keep the order of the provider's fields. Reset goes through
// eeRecResetState, not eeRecReset, so a request made during a run is deferred.
const R5900CpuProvider eeRecompilerProvider = {
	eeRecReserveResources, eeRecReleaseResources,  eeRecResetState,        eeRecStep,
	eeRecRunUntilExit,     eeRecCheckExitRequest,  eeRecRethrowException,  eeRecRethrowCpuException,
	eeRecInvalidateRange,  eeRecGetCacheReserveMb, eeRecSetCacheReserveMb,
};
