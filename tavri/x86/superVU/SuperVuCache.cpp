/*
 * Keeps the compiled programs of the two vector units and finds the right one for a start address.
 * A lookup tries the quick table first, then the programs retired from that pair, and compiles
 * only when both fail. A write to micro memory moves the programs it overlaps from the live list
 * to the retired lists. These lists own the programs, while the quick table only points at them.
 * superVuResetUnit creates the tables and sets the code position, so it has to run before the
 * first lookup.
 */
#include "x86/superVU/SuperVu.h"

#include "x86/microVU/MicroVuCodeReserve.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"

#include <wx/translation.h>

#include <algorithm>
#include <cstring>

SuperVuUnit superVuUnits[2];

u32 superVuCurVu = 0;
VuRegisterFile* superVuCurRegs = nullptr;
SuperVuProgram* superVuCurProgram = nullptr;

SuperVuBlockCompiler superVuCompileBlocksHook = &superVuCompileBlocks;

// The unit is told apart by its address, so the answer is right only for the elements of
// superVuUnits. Both counts are powers of two, which the index masks below rely on.
u32 SuperVuUnit::pairs() const
{
	return this == &superVuUnits[1] ? 2048 : 512;
}

namespace
{
// The code reserve keeps its guard at the end (the same reserve microVU uses, with the same guard size).
static_assert(SuperVuCache::GuardBytes == MicroVuCache::GuardBytes);

void FreeProgram(SuperVuProgram* program)
{
	delete program;
}

void FreeList(std::deque<SuperVuProgram*>& list)
{
	for (SuperVuProgram* program : list)
		FreeProgram(program);
	list.clear();
}

void FreeRetired(SuperVuUnit& unit)
{
	if (!unit.retiredLists)
		return;
	for (u32 i = 0; i < unit.pairs(); ++i)
		FreeList(unit.retiredLists[i]);
}

[[noreturn]] void ThrowMapConflict(const wxString& name)
{
	const wxChar* key = L"!Notice:superVU:VirtualMemoryAlloc";
	wxString user = wxGetTranslation(key);
	if (user == key)
		user = L"Out of Memory (sorta): The SuperVU recompiler was unable to reserve the specific memory ranges "
			   L"required, and will not be available for use.  This is not a critical error, since the sVU rec is "
			   L"obsolete, and you should use microVU instead anyway. :)";
	throw Exception::VirtualMemoryMapConflict(name)
		.SetDiagMsg(L"SuperVU failed to allocate virtual memory below 256MB.")
		.SetUserMsg(user);
}
} // namespace

u8* superVuGuardStart(u32 vu)
{
	const CodeCacheReserve* reserve = superVuUnits[vu].codeReserve;
	return reserve ? static_cast<const MicroVuCodeReserve*>(reserve)->GuardStart() : nullptr;
}

// --------------------------------------------------------------------------------------
//  Life cycle
// --------------------------------------------------------------------------------------
void superVuReserveCache(u32 vu)
{
	SuperVuUnit& unit = superVuUnits[vu];
	if (unit.codeReserve)
		return;
	auto* reserve = new MicroVuCodeReserve(wxString::Format(L"SuperVU%u Recompiler Cache", vu));
	unit.codeReserve = reserve;
	reserve->SetProfilerName(wxString::Format(L"sVU%urec", vu));
	// Low addresses are needed: superVuEmitProgram keeps jump addresses in 31 bits and uses the
	// top bit as a mark.
	reserve->Reserve(SuperVuCache::ReserveBytes, vu ? SuperVuCache::Vu1Base : SuperVuCache::Vu0Base,
					 SuperVuCache::UpperBound);
	if (!reserve->IsOk())
	{
		const wxString name = reserve->GetName();
		delete reserve;
		unit.codeReserve = nullptr;
		ThrowMapConflict(name);
	}
}

// Discards all programs of the unit. Afterwards no pointer to a program or to its code may be
// used, so a caller running compiled code has to leave it.
void superVuResetUnit(u32 vu)
{
	SuperVuUnit& unit = superVuUnits[vu];
	if (DevelLogEnabled)
		DevConsole.WriteLine("SuperVU%d: Resetting function and block lists.", static_cast<int>(vu));
	const u32 pairs = unit.pairs();
	if (!unit.quickLookup)
		unit.quickLookup = std::make_unique<SuperVuProgram*[]>(pairs);
	if (!unit.blockMap)
		unit.blockMap = std::make_unique<u64[]>(pairs);
	if (!unit.retiredLists)
		unit.retiredLists = std::make_unique<std::deque<SuperVuProgram*>[]>(pairs);
	std::fill_n(unit.quickLookup.get(), pairs, nullptr);
	std::fill_n(unit.blockMap.get(), pairs, 0);
	FreeRetired(unit);
	FreeList(unit.liveList);

	if (unit.codeReserve && unit.codeReserve->IsOk())
	{
		if (DevelLogEnabled)
			DevConsole.WriteLine("SuperVU%u: Resetting recompiler cache.", vu);
		if (!unit.scratch)
			unit.scratch = std::make_unique<u8[]>(SuperVuCache::ScratchBytes);
		// Clearing the first 4096 bytes is enough, because superVuScratchSlot zeroes each slot as
		// it hands it out.
		std::memset(unit.scratch.get(), 0, 4096);
		unit.scratchPos = 0;
		unit.codeReserve->Reset();
		unit.codePos = static_cast<u8*>(unit.codeReserve->GetPtr());
	}
}

void superVuRelease(u32 vu)
{
	SuperVuUnit& unit = superVuUnits[vu];
	unit.quickLookup.reset();
	unit.blockMap.reset();
	// The lists hold raw pointers, so the programs are freed before the array goes.
	FreeRetired(unit);
	unit.retiredLists.reset();
	FreeList(unit.liveList);
	delete unit.codeReserve;
	unit.codeReserve = nullptr;
	unit.codePos = nullptr;
	unit.scratch.reset();
	unit.scratchPos = 0;
}

// --------------------------------------------------------------------------------------
//  Lookup and compile
// --------------------------------------------------------------------------------------
bool superVuProgramMatches(const SuperVuProgram& program, const u8* microMem)
{
	// One differing range rejects the program; empty ranges are skipped, so a program with nothing
	// but empty ranges matches.
	for (const SuperVuRange& range : program.ranges)
		if (range.size && MmxBlockCompare(microMem + range.offset, range.copy.get(), range.size) != 0)
			return false;
	return true;
}

void superVuAddRange(SuperVuProgram& program, u32 offset, u32 size, const u8* microMem)
{
	SuperVuRange range{static_cast<u16>(offset), static_cast<u16>(size), std::make_unique<u8[]>(size ? size : 1)};
	std::memcpy(range.copy.get(), microMem + offset, size);
	program.ranges.push_back(std::move(range));
}

// Returns the code address to continue at; the JR code emitted by EmitBlockEnd calls this and
// jumps to the result in EAX.
u8* __jitcallable superVuLookupProgram(u32 start, u32 vu)
{
	SuperVuUnit& unit = superVuUnits[vu];
	// An interpreted run that stopped between a branch and its delay slot, or inside an E bit's delay slot, goes
	// on where only the interpreter knows how.
	if (vuRegs[vu].branchCountdown || vuRegs[vu].ebitCountdown)
		return superVuInterpretedRun(vu);
	// The address wraps at the unit's memory size: 0x1008 on VU0 is pair 513, and 513 & 511 gives
	// pair 1.
	const u32 pair = (start / 8) & (unit.pairs() - 1);
	if (SuperVuProgram* live = unit.quickLookup[pair])
		return live->entry;

	std::deque<SuperVuProgram*>& retired = unit.retiredLists[pair];
	for (auto it = retired.begin(); it != retired.end(); ++it)
	{
		SuperVuProgram* program = *it;
		if (!superVuProgramMatches(*program, vuRegs[vu].microMem))
			continue;
		// The program changes owner, from the retired list back to the live list. The erase comes
		// last and the loop is left at once, because it invalidates the iterator.
		unit.quickLookup[pair] = program;
		unit.liveList.push_back(program);
		retired.erase(it);
		return program->entry;
	}

	SuperVuProgram* compiled = superVuCompileProgram(vu, start);
	unit.quickLookup[pair] = compiled;
	// Null means the code cache was reset under a running program: that run ends through the exit
	// stub, and the stored PC tells where to go on.
	if (!compiled)
	{
		vuRegs[vu].VI[REG_MICRO_PC].UL[0] = start;
		return superVuExitStub();
	}
	return compiled->entry;
}

SuperVuProgram* superVuCompileProgram(u32 vu, u32 start)
{
	SuperVuUnit& unit = superVuUnits[vu];
	u8* const base = static_cast<u8*>(unit.codeReserve->GetPtr());
	u8* const limit = superVuGuardStart(vu) - SuperVuCache::ResetMargin;
	// Room is tested here, before anything is emitted; superVuCompileBlocks does not test it again
	// while it writes, so ResetMargin has to leave enough for a program.
	if (unit.codePos < base || unit.codePos >= limit)
	{
		Console.WriteLine("SuperVU%u: Recompiler cache reset...", vu);
		superVuResetUnit(0);
		superVuResetUnit(1);
		if (superVuRunCycles != 0)
			return nullptr; // the running code was just discarded: the run ends and restarts at `start`
	}

	superVuCurVu = vu;
	superVuCurRegs = &vuRegs[vu];
	auto* program = new SuperVuProgram();
	unit.liveList.push_back(program);
	superVuCurProgram = program;
	program->startPc = static_cast<s32>(start);

	std::fill_n(unit.blockMap.get(), unit.pairs(), 0);
	unit.scratchPos = 0;
	unit.scratchFullReported = false;
	superVuCompileBlocksHook(vu, *program);
	return program;
}

u32* superVuScratchSlot(u32 vu, u32 pairAddress)
{
	SuperVuUnit& unit = superVuUnits[vu];
	const u32 capacity = std::min<u32>(unit.scratchSlots, SuperVuCache::ScratchBytes / 4);
	if (!unit.scratch || unit.scratchPos >= capacity)
	{
		// Reported once per program; superVuEmitPair takes null as a sign to write the flags in
		// place.
		if (!unit.scratchFullReported)
			Console.Error("SuperVU%u: flag scratch area full [%04x]", vu, pairAddress);
		unit.scratchFullReported = true;
		return nullptr;
	}
	u32* const slot = reinterpret_cast<u32*>(unit.scratch.get()) + unit.scratchPos++;
	*slot = 0;
	return slot;
}

void superVuClearRange(u32 size, u32 address, u32 vu)
{
	SuperVuUnit& unit = superVuUnits[vu];
	if (!unit.retiredLists)
		return;
	// Whole pairs are invalidated: 12 bytes at 0x100 round up to 16 and end at 0x110. Both
	// intervals are half open, so a range that only touches the end stays live.
	const u32 end = address + ((size + 7) & ~7u);
	for (auto it = unit.liveList.begin(); it != unit.liveList.end();)
	{
		SuperVuProgram* program = *it;
		const bool overlaps = std::any_of(program->ranges.begin(), program->ranges.end(),
										  [&](const SuperVuRange& r)
										  { return r.offset < end && address < static_cast<u32>(r.offset) + r.size; });
		if (!overlaps)
		{
			++it;
			continue;
		}
		const u32 pair = (static_cast<u32>(program->startPc) / 8) & (unit.pairs() - 1);
		unit.quickLookup[pair] = nullptr;
		std::deque<SuperVuProgram*>& retired = unit.retiredLists[pair];
		retired.push_back(program);
		if (retired.size() > SuperVuCache::MaxRetired)
		{
			FreeProgram(retired.front());
			retired.pop_front();
		}
		it = unit.liveList.erase(it);
	}
}
