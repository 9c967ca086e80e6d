#pragma once

// The EE recompiler: R5900 code translated block by block into x86 code held in a code cache below 2 GB.
//
// Execution model. Every 32-bit guest word of RAM, ROM and ROM1 has a 32-bit slot holding a host code
// address (EeRecLookup.h): the start of the block compiled from that word, the compile stub, or the
// in-block stub for a word inside a block. The dispatcher (EeRecDispatcher.h) jumps through the slot of
// the guest pc. A block charges its cycles once, at its exit, and goes straight on to the next block
// (a linked jump, repointed by RecBlockMap when blocks come and go), to the dispatcher, or to the event
// test. Compiled code never returns to C++ between blocks; it leaves by an exception (the exit check
// inside the event test throws Exception::ExitCpuExecute) or by jumping to the exit routine.
//
// Resets. Everything compiled is thrown away at once: the code cache, the slots and the RAM copy are
// decommitted, the block map emptied. A reset asked for while compiled code runs (another thread's
// out-of-memory response, say) is only flagged and carried out by the block compiler before the next
// block; the flag that a reset happened makes the next exit check leave compiled code.
//
// All compiling and all compiled code run on the core thread; the two reset flags are the only state
// another thread touches, and they change by atomic exchange.

#include "System/HostVmMemory.h"
#include "x86/RecBlockMap.h"

#include <atomic>

namespace Exception
{
class BaseException;
}
class BaseR5900Exception;
struct EeInstRecord;

// ---- host memory ------------------------------------------------------------------------------------
inline constexpr uptr eeRecCodeCacheBase = 0x30000000;
inline constexpr uptr eeRecCodeCacheBound = 0x80000000; // generated code addresses itself with 32-bit offsets
inline constexpr size_t eeRecCodeCacheCommit = 0x400000;
inline constexpr u32 eeRecInitialCacheMb = 64;
inline constexpr size_t eeRecRamCopySize = 0x2000000;
inline constexpr size_t eeRecTableBlockSize = 0x4000;
inline constexpr size_t eeRecConstPoolSize = 0x20000;
inline constexpr u32 eeRecConstPoolSlots = 509;
inline constexpr u32 eeRecInitialInstRecords = 128;

extern RecompiledCodeReserve* eeRecCodeReserve;
extern u32 eeRecCacheReserveMb;
// Next free byte of the code cache.
extern u8* eeRecWritePtr;
// For every RAM block compiled, a copy of the guest words it was compiled from (at the physical offset).
extern BlockCommitReserve* eeRecRamCopyReserve;

// The pool of 64-bit constants that generated code reads by address. Entries never move until a reset.
extern u32* eeRecConstPool;
extern u32* eeRecConstPoolFill;

// The analysis records of the block being compiled.
extern EeInstRecord* eeRecInstCache;
extern u32 eeRecInstCacheCapacity;

// ---- run state --------------------------------------------------------------------------------------
// Highest end address of compiled code; invalidations at or above it have nothing to drop.
extern u32 eeRecMaxAddress;
// Set while runUntilExit is inside compiled code.
extern u8 eeRecExecuting;
// A reset was asked for while executing; the block compiler carries it out.
extern std::atomic<u32> eeRecResetPending;
// A reset happened since the run began; the exit check then leaves compiled code.
extern std::atomic<u32> eeRecWasReset;

extern RecBlockMap eeRecBlockMap;

// ---- the provider's operations ----------------------------------------------------------------------
void eeRecReserveResources();
void eeRecReleaseResources();
void eeRecResetState();
void eeRecStep();
void eeRecRunUntilExit();
void eeRecCheckExitRequest();
void eeRecRethrowException(const Exception::BaseException& ex);
void eeRecRethrowCpuException(const BaseR5900Exception& ex);
void eeRecInvalidateRange(u32 address, u32 words);
u32 eeRecGetCacheReserveMb();
void eeRecSetCacheReserveMb(u32 mb);

// The code cache's reservation: 64 MB halved down to 8 MB while no placement below 2 GB exists.
void eeRecReserveCodeCache();
// A recompiler's code-cache reservation below bound, preferably at base: mb halves after each failure
// while it is at least minMb (the halved size stays); where the cache landed elsewhere, a log line says
// where. Ends with ReportRecompilerReserveFailure (which throws when nothing could be placed).
void recReserveCodeCache(RecompiledCodeReserve& reserve, u32& mb, u32 minMb, uptr base, uptr bound);
// The full reset: tables first, then (once per run) everything compiled is thrown away.
void eeRecReset();
// Allocates what is missing and rebuilds the lookup tables and the dispatcher page.
void eeRecAllocTables();
// Address of a pool entry holding (low, high); a full pool ends the run (Exception::ExitCpuExecute).
const u32* eeRecConstAddress(u32 low, u32 high);

// How runUntilExit enters compiled code: the dispatcher page's enter routine. Tests may replace it.
extern void (*eeRecEnterCode)();
