#pragma once

// SuperVU: the older of the two recompilers of the vector units' micro programs.
//
// A program is compiled whole from its start address: the analysis follows every branch to the program's ends and
// the code of all its blocks is emitted and linked in one go. Each unit keeps the programs it compiled in two kinds
// of lists: the live list (programs believed to match micro memory, found through the quick lookup by their start
// address) and, per start address, a retired list of programs whose micro memory was overwritten. A retired program
// is revived, without compiling, when micro memory holds its bytes again; its code never leaves the cache until the
// next reset, which empties the cache of both units at once.
//
// Everything here runs on the EE core thread. Compiled code and the run entry share host register conventions:
// the run entry saves the callee-saved registers and ESP, aligns ESP to 16 and jumps into the program; every run
// leaves through the exit stub, which restores them, charges the cycles run and returns to the run entry's caller.

#include "Utilities/Types.h"

#include <deque>
#include <memory>
#include <vector>

class CodeCacheReserve;
struct VuRegisterFile;

namespace SuperVuCache
{
// Both caches lie below 256 MB of the host address space (the links between blocks rely on it).
inline constexpr uptr Vu0Base = 0xe800000;
inline constexpr uptr Vu1Base = 0xf000000;
inline constexpr uptr UpperBound = 0x10000000;
inline constexpr u32 ReserveBytes = 0x800000;
inline constexpr u32 CacheMb = ReserveBytes >> 20;
// The last bytes of each reservation are never committed: VU0's cache ends where VU1's begins, so code that runs
// past one cache faults there instead of overwriting the other's.
inline constexpr u32 GuardBytes = 64 * 1024;
// A compile that finds less than this left before the guard resets both units first.
inline constexpr u32 ResetMargin = 0x40000;
inline constexpr u32 ScratchBytes = 16 * 1024;
inline constexpr u32 MaxRetired = 30;
} // namespace SuperVuCache

// One stretch of micro memory a program was compiled from, with a copy of its bytes taken right after the compile.
struct SuperVuRange
{
	u16 offset; // byte offset of the stretch's first pair
	u16 size;   // byte length, a multiple of 8
	std::unique_ptr<u8[]> copy;
};

struct SuperVuProgram
{
	s32 startPc = -1; // -1 while the record is being built
	u8* entry = nullptr;
	std::vector<SuperVuRange> ranges; // one per block, in the compiler's block order
};

// Per unit: the code cache and the program lists.
struct SuperVuUnit
{
	CodeCacheReserve* codeReserve = nullptr;
	u8* codePos = nullptr; // next free byte of the cache; code is only ever appended
	std::deque<SuperVuProgram*> liveList;
	std::unique_ptr<std::deque<SuperVuProgram*>[]> retiredLists; // one per start pair, oldest first
	std::unique_ptr<SuperVuProgram*[]> quickLookup;              // one per start pair: null or a live program
	std::unique_ptr<u64[]> blockMap;                             // one 8-byte entry per start pair, for the analysis
	std::unique_ptr<u8[]> scratch;                               // 4-byte slots that compiled code reads and writes
	u32 scratchPos = 0;                                          // slots handed out to the program being compiled
	u32 scratchSlots = SuperVuCache::ScratchBytes / 4;           // capacity in slots (tests may lower it)
	bool scratchFullReported = false;                            // the program being compiled ran out

	u32 pairs() const;
};

extern SuperVuUnit superVuUnits[2];

inline constexpr u32 superVuMicroSize(u32 vu)
{
	return vu ? 16384 : 4096;
}
inline constexpr u32 superVuBusyBit(u32 vu)
{
	return vu ? 0x100 : 0x1;
}

// Run-time state shared by all compiled code (the run in progress; VU0 and VU1 runs never nest).
extern u32 superVuRunCycles;      // cycles run since the run entry jumped into the code
extern s32 superVuPendingQ;       // > 0 when an FDIV result is still on its way to Q at the end of a run
extern s32 superVuPendingP;       // > 0 when an EFU result is still on its way to P
extern u32 superVuVu0CycleBudget; // VU0's cycle budget for the run
extern u32 superVuPrevBlockStart; // start address of the block that ran last

// Compile-time state: the unit and the program being compiled.
extern u32 superVuCurVu;
extern VuRegisterFile* superVuCurRegs;
extern SuperVuProgram* superVuCurProgram;

// Life cycle of a unit: Open reserves its cache, Reset drops every program and empties the cache, Release frees
// everything.
void superVuReserveCache(u32 vu);
void superVuResetUnit(u32 vu);
void superVuRelease(u32 vu);

// Looks the program of start address `start` up (or compiles it) and runs it until it leaves through the exit stub.
void superVuRunProgram(u32 start, u32 vu);

// The code address of the program at `start`: the live program's, a revived one's, a new one's, or the exit stub's
// when compiling failed (VI[26] then holds `start`, so the run ends and resumes there). Generated code calls it for
// dynamic jumps with both arguments pushed and pops them itself.
u8* __jitcallable superVuLookupProgram(u32 start, u32 vu);

// Compiles the program at `start` of unit `vu`; null when the cache was reset during a run.
SuperVuProgram* superVuCompileProgram(u32 vu, u32 start);

// Whether every range of the program holds its copied bytes in `microMem`.
bool superVuProgramMatches(const SuperVuProgram& program, const u8* microMem);

// Micro memory in [address, address + size) of the unit was written: overlapping programs retire.
void superVuClearRange(u32 size, u32 address, u32 vu);

// The exit stub's address (every run leaves through it) and the first byte of the unit's cache guard.
u8* superVuExitStub();
// Code that hands the run to the interpreter (for VU0 until its budget is used, for VU1 until the program ends).
u8* superVuInterpretedRun(u32 vu);
u8* superVuGuardStart(u32 vu);

// What compiles a program's blocks once the compile entry has checked the cache and made the record current: the
// code goes at the unit's codePos (advanced past it), the record gets its entry and ranges. A test may install a
// stand-in.
using SuperVuBlockCompiler = void (*)(u32 vu, SuperVuProgram& program);
extern SuperVuBlockCompiler superVuCompileBlocksHook;
void superVuCompileBlocks(u32 vu, SuperVuProgram& program);

// A new zeroed 4-byte slot of the unit's scratch area for the program being compiled, which compiled code uses for
// flag instances; null when the area is used up, with the Console error "SuperVU%u: flag scratch area full [%04x]"
// (the unit and the pair asking) once per program: the caller then writes its flags in place.
u32* superVuScratchSlot(u32 vu, u32 pairAddress);

// Appends `size` bytes of micro memory at `offset` to the program's ranges, with their copy.
void superVuAddRange(SuperVuProgram& program, u32 offset, u32 size, const u8* microMem);
