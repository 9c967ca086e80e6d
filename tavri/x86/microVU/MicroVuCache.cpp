/*
 * Keeps the state of both units and finds or compiles the host code for a start address and
 * pipeline state. FindOrCompile tries the quick table, then the programs listed for that pair
 * index, then makes a new program; within a program, a block manager finds the block by its state.
 * While a block compiles, microVuSetupRange records the micro memory it came from, and those
 * ranges decide later whether the program still matches. microVuInit has to run first and
 * microVuReset next, since the reset generates the compare routine and creates the lists.
 */
#include "x86/microVU/MicroVu.h"

#include "x86/microVU/MicroVuCodeReserve.h"
#include "x86/microVU/MicroVuDispatch.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "VU/VuRegisters.h"

#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/VirtualMemory.h"

#include <wx/translation.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

using namespace x86Emitter;

MicroVuState microVu0;
MicroVuState microVu1;

static_assert(std::is_trivially_copyable_v<MicroVuState>);
// MOVAPS faults on an address that is not a multiple of 16, and clampPreserveSign spills a
// register to xmmBackup with it.
static_assert(offsetof(MicroVuState, macFlag) % 16 == 0 && offsetof(MicroVuState, clipFlag) % 16 == 0 &&
			  offsetof(MicroVuState, xmmBackup) % 16 == 0 && offsetof(MicroVuState, xmmSave) % 16 == 0);

namespace
{
// The allocators live until the program ends; a new init replaces a unit's.
struct RegAllocOwner
{
	~RegAllocOwner()
	{
		for (MicroVuState* mvu : {&microVu0, &microVu1})
		{
			delete mvu->regAlloc;
			mvu->regAlloc = nullptr;
		}
	}
} s_regAllocOwner;

const VuRegisterFile& UnitRegs(const MicroVuState& mvu)
{
	return vuRegs[mvu.index];
}

const u8* MicroMem(const MicroVuState& mvu)
{
	return UnitRegs(mvu).microMem;
}

// Compares len bytes of two blocks (len a multiple of 8); a length that is not positive compares as equal.
bool SameBytes(const void* a, const void* b, s32 len)
{
	// The sign is tested first because a negative length cast to size_t would become a huge count.
	return len <= 0 || MmxBlockCompare(a, b, static_cast<size_t>(len)) == 0;
}

void CheckHostFeature(u32 index, bool present, const char* name)
{
	if (present)
		return;
	wxString user =
		wxGetTranslation(L"%s Extensions not found.  microVU requires a host CPU with MMX, SSE, and SSE2 extensions.");
	throw Exception::HardwareDeficiency()
		.SetDiagMsg(
			wxString::Format(L"microVU%d recompiler init failed: %s is not available.", static_cast<int>(index), name))
		.SetUserMsg(wxString::Format(user, name));
}

// The program sits in raw aligned memory, so its parts are freed by hand. Clear runs before the
// delete because it walks the lists whose heads the manager holds.
void FreeProgram(MicroVuState& mvu, MicroProgram* prog)
{
	for (u32 i = 0; i < mvu.listCount(); ++i)
	{
		if (MicroBlockManager* manager = prog->blocks[i])
		{
			manager->Clear();
			delete manager;
		}
	}
	delete prog->ranges;
	tvAlignedFree(prog);
}

void FreeList(MicroVuState& mvu, std::deque<MicroProgram*>& list)
{
	for (MicroProgram* prog : list)
		FreeProgram(mvu, prog);
	list.clear();
}

// Zeroed memory leaves the block manager pointers null, which microVuBlockManager takes as not
// made yet. The copy of micro memory is fresh, hence isSame is 1 for a new program.
MicroProgram* NewProgram(MicroVuState& mvu)
{
	void* memory = tvAlignedMalloc(sizeof(MicroProgram), alignof(MicroProgram));
	if (!memory)
		throw Exception::OutOfMemory(L"microVU program");
	std::memset(memory, 0, sizeof(MicroProgram));
	MicroProgram* prog = static_cast<MicroProgram*>(memory);
	prog->number = mvu.progCount++;
	prog->ranges = new std::deque<MicroRange>();
	std::memcpy(prog->data, MicroMem(mvu), mvu.microMemSize);
	return prog;
}

u8* Compile(MicroVuState& mvu, u32 startPC, const PipelineState& state)
{
	return microVuCompileBlockHook(mvu, startPC, state);
}

// Whether every range of the program holds the same bytes in micro memory as in the program's copy.
bool ProgramMatches(const MicroVuState& mvu, const MicroProgram& prog)
{
	for (const MicroRange& r : *prog.ranges)
	{
		if ((r.start < 0 || r.end < 0) && DevelLogEnabled)
			DevConsole.Error("microVU%d: Negative Range![%d][%d]", static_cast<int>(mvu.index), r.start, r.end);
		// end is the address of the last pair, not one past it, and a pair takes 8 bytes: a range
		// from 16 to 32 covers 32 - 16 + 8 = 24 bytes.
		const s32 len = r.end - r.start + 8;
		if (!SameBytes(prog.data + r.start, MicroMem(mvu) + r.start, len))
			return false;
	}
	return true;
}

// Steps 4-6 of a lookup: the block for `state` at pair index i, from the quick table, a program that still
// matches micro memory, or a new program. quickPC is the address the quick-hit compile uses, compilePC the one
// the others use.
u8* FindOrCompile(MicroVuState& mvu, u32 i, const PipelineState& state, u32 quickPC, u32 compilePC)
{
	QuickEntry& quick = mvu.quick[i];
	if (quick.program)
	{
		// A quick hit compares no bytes; it relies on microVuClearRange having emptied the table
		// when micro memory changed. The -1 means unknown, so microVuSetupRange does the full
		// compare only if something is compiled.
		mvu.isSame = -1;
		mvu.cur = quick.program;
		if (MicroBlock* block = quick.blockManager->Search(mvu, state))
			return block->x86Entry;
		return Compile(mvu, quickPC, state);
	}

	std::deque<MicroProgram*>& list = *mvu.progLists[i];
	for (auto it = list.begin(); it != list.end(); ++it)
	{
		MicroProgram* prog = *it;
		if (!ProgramMatches(mvu, *prog))
			continue;
		mvu.cleared = 0;
		mvu.cur = prog;
		mvu.isSame = -1;
		quick = {&microVuBlockManager(*prog, i), prog};
		// Erasing invalidates the iterator, but this path leaves the loop. At the front, the match
		// is tried first in the next search.
		list.erase(it);
		list.push_front(prog);
		if (MicroBlock* block = quick.blockManager->Search(mvu, state))
			return block->x86Entry;
		return Compile(mvu, compilePC, state);
	}

	mvu.cleared = 0;
	mvu.isSame = 1;
	MicroProgram* prog = NewProgram(mvu);
	if (DevelLogEnabled)
	{
		const double used = static_cast<double>(mvu.cachePos - mvu.cacheStart);
		const double size = static_cast<double>(mvu.cacheEnd - mvu.cacheStart);
		DevConsole.WriteLine(mvu.index ? ConsoleColor::Orange : ConsoleColor::Magenta,
							 "microVU%d: Cached Prog = [%03d] [PC=%04x] [List=%02d] (Cache=%3.3f%%) [%3.1fmb]",
							 static_cast<int>(mvu.index), prog->number, compilePC, static_cast<int>(list.size() + 1),
							 size > 0 ? used / size * 100 : 0.0, used / 1048576);
	}
	mvu.cur = prog;
	MicroBlockManager& manager = microVuBlockManager(*prog, i);
	u8* entry;
	if (MicroBlock* block = manager.Search(mvu, state))
		entry = block->x86Entry;
	else
		entry = Compile(mvu, compilePC, state);
	mvu.quick[i] = {&manager, prog};
	list.push_front(prog);
	return entry;
}
} // namespace

// --------------------------------------------------------------------------------------
//  Block managers
// --------------------------------------------------------------------------------------
MicroBlockManager& microVuBlockManager(MicroProgram& prog, u32 index)
{
	if (!prog.blocks[index])
		prog.blocks[index] = new MicroBlockManager{};
	return *prog.blocks[index];
}

// Blocks are kept in two lists, by whether the flags of their state are zero. Zero-flag states are
// told apart by their first 8 bytes alone; the others go through the generated compare of 160
// bytes, where 15 means that all four dword columns agree. That routine exists only after
// microVuReset.
MicroBlock* MicroBlockManager::Search(const MicroVuState& mvu, const PipelineState& state) const
{
	if (state.flags == 0)
	{
		for (MicroBlock* b = quickHead; b; b = b->next)
			if (std::memcmp(&b->pState, &state, 8) == 0)
				return b;
		return nullptr;
	}
	for (MicroBlock* b = fullHead; b; b = b->next)
		if (mvu.compareStates(&state, &b->pState) == 15)
			return b;
	return nullptr;
}

// A state that is already present returns its existing block and the template is ignored.
// Otherwise a byte copy is appended to the list Search walks for that kind of state, with next
// nulled because the copied link is not part of this list.
MicroBlock* MicroBlockManager::Add(const MicroVuState& mvu, const MicroBlock& blockTemplate)
{
	if (MicroBlock* found = Search(mvu, blockTemplate.pState))
		return found;
	void* memory = tvAlignedMalloc(sizeof(MicroBlock), alignof(MicroBlock));
	if (!memory)
		throw Exception::OutOfMemory(L"microVU block");
	MicroBlock* block = static_cast<MicroBlock*>(memory);
	std::memcpy(block, &blockTemplate, sizeof(MicroBlock));
	block->next = nullptr;
	const bool quick = blockTemplate.pState.flags == 0;
	MicroBlock*& head = quick ? quickHead : fullHead;
	MicroBlock*& tail = quick ? quickTail : fullTail;
	if (tail)
		tail->next = block;
	else
		head = block;
	tail = block;
	++(quick ? quickCount : fullCount);
	return block;
}

// Frees both lists and the jump cache of each block, reading next before the block goes. The final
// reset nulls the tails too, so a later Add cannot link onto a freed block.
void MicroBlockManager::Clear()
{
	for (MicroBlock* head : {quickHead, fullHead})
	{
		for (MicroBlock* b = head; b;)
		{
			MicroBlock* next = b->next;
			delete[] b->jumpCache;
			tvAlignedFree(b);
			b = next;
		}
	}
	*this = MicroBlockManager{};
}

// --------------------------------------------------------------------------------------
//  Life cycle
// --------------------------------------------------------------------------------------
void microVuInit(MicroVuState& mvu, u32 index)
{
	HostCpu.Identify(); // nothing when start-up identified it already
	CheckHostFeature(index, HostCpu.HasMMX(), "MMX");
	CheckHostFeature(index, HostCpu.HasSSE(), "SSE");
	CheckHostFeature(index, HostCpu.HasSSE2(), "SSE2");

	u8* const base = reinterpret_cast<u8*>(&mvu);
	const size_t from = offsetof(MicroVuState, blockTemplate);
	// The cleared stretch stops short of regAlloc, so the pointer from an earlier init survives to
	// be deleted below.
	std::memset(base + from, 0, offsetof(MicroVuState, regAlloc) - from);

	mvu.index = index;
	mvu.microMemSize = index ? 16384 : 4096;
	// iPC counts 4-byte words and progMask wraps it: unit 1 has 16384 / 4 = 4096 words, so the
	// mask is 4095 and word 4096 becomes 0.
	mvu.progSize = mvu.microMemSize / 4;
	mvu.cop2Macro = 0;
	mvu.progMask = mvu.progSize - 1;
	mvu.cacheMb = MicroVuCache::DefaultMb;
	mvu.cacheBase = nullptr;
	mvu.dispatcherBlock = nullptr;
	mvu.startDispatcher = nullptr;
	mvu.exitDispatcher = nullptr;
	mvu.compareStates = nullptr;

	microVuReserveCache(mvu);

	void* block = mmap(nullptr, MicroVuCache::DispatcherBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
					   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (block == MAP_FAILED)
		throw Exception::OutOfMemory(index ? L"Micro VU1 Dispatcher" : L"Micro VU0 Dispatcher");
	mvu.dispatcherBlock = static_cast<u8*>(block);
	std::memset(mvu.dispatcherBlock, 0xCC, MicroVuCache::DispatcherBytes);

	delete mvu.regAlloc;
	mvu.regAlloc = new MicroVuRegAlloc(index);
}

void microVuReserveCache(MicroVuState& mvu)
{
	auto* reserve = new MicroVuCodeReserve(wxString::Format(L"Micro VU%u Recompiler Cache", mvu.index));
	mvu.cacheReserve = reserve;
	reserve->SetProfilerName(wxString::Format(L"mVU%urec", mvu.index));
	const uptr preferred = mvu.index ? MicroVuCache::Vu1Base : MicroVuCache::Vu0Base;
	mvu.cacheBase = static_cast<u8*>(
		reserve->Reserve(static_cast<size_t>(mvu.cacheMb) << 20, preferred, MicroVuCodeReserve::UpperBound));
	reserve->ReportRecompilerReserveFailure();
}

void microVuReset(MicroVuState& mvu, bool resetReserve)
{
	if (resetReserve)
		mvu.cacheReserve->Reset();

	// The generators write at the global EmitPtr, so it is moved to the dispatcher block and put
	// back afterwards. The compare routine starts where microVuGenDispatchers left EmitPtr, and
	// both have to fit in DispatcherBytes.
	u8* const savedEmit = EmitPtr;
	EmitPtr = mvu.dispatcherBlock;
	microVuGenDispatchers(mvu);
	mvu.compareStates = microVuGenCompareStates();
	EmitPtr = savedEmit;

	std::memset(&mvu.entryState, 0, sizeof(mvu.entryState));
	mvu.cleared = 1;
	mvu.isSame = -1;
	mvu.cur = nullptr;
	mvu.progCount = 0;
	mvu.cachePos = mvu.cacheStart = mvu.cacheBase;
	mvu.cacheEnd = mvu.cacheBase + (static_cast<size_t>(mvu.cacheMb - MicroVuCache::MarginMb) << 20);

	for (u32 i = 0; i < mvu.listCount(); ++i)
	{
		// The first reset creates the lists, later ones only empty them. The quick entry is
		// emptied too because it may point to a program just freed.
		if (mvu.progLists[i])
		{
			FreeList(mvu, *mvu.progLists[i]);
			mvu.quick[i] = {};
		}
		else
			mvu.progLists[i] = new std::deque<MicroProgram*>();
	}
}

void microVuRelease(MicroVuState& mvu)
{
	delete mvu.cacheReserve;
	mvu.cacheReserve = nullptr;
	if (mvu.dispatcherBlock)
		munmap(mvu.dispatcherBlock, MicroVuCache::DispatcherBytes);
	mvu.dispatcherBlock = nullptr;
	mvu.startDispatcher = mvu.exitDispatcher = nullptr;
	mvu.compareStates = nullptr;
	for (u32 i = 0; i < mvu.listCount(); ++i)
	{
		if (!mvu.progLists[i])
			continue;
		FreeList(mvu, *mvu.progLists[i]);
		delete mvu.progLists[i];
		mvu.progLists[i] = nullptr;
		mvu.quick[i] = {};
	}
}

// A size above DefaultMb is cut to DefaultMb. Afterwards cacheStart, cachePos and cacheEnd still
// describe the old reserve, so microVuReset has to run before anything more is compiled.
void microVuSetCacheSizeMb(MicroVuState& mvu, u32 mb)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine("microVU%d: Changing cache size [%dmb]", static_cast<int>(mvu.index),
							 static_cast<int>(mb));
	mvu.cacheMb = mb > MicroVuCache::DefaultMb ? MicroVuCache::DefaultMb : mb;
	delete mvu.cacheReserve;
	mvu.cacheReserve = nullptr;
	mvu.cacheBase = nullptr;
	microVuReserveCache(mvu);
}

// Forgets the quick entries but keeps the programs, so the next lookup compares bytes again and
// can still reuse an older program that matches. The lookups set cleared to 0 before they fill an
// entry, so a 1 here means there is nothing to forget.
void microVuClearRange(MicroVuState& mvu)
{
	if (mvu.cleared)
		return;
	mvu.cleared = 1;
	std::memset(&mvu.entryState, 0, sizeof(mvu.entryState));
	for (u32 i = 0; i < mvu.listCount(); ++i)
		mvu.quick[i] = {};
}

// --------------------------------------------------------------------------------------
//  Lookups
// --------------------------------------------------------------------------------------
u8* microVuSearchProgram(MicroVuState& mvu, u32 startPC, u32 cycles)
{
	if (startPC > mvu.microMemSize - 1 && DevelLogEnabled)
		DevConsole.Warning("microVU%x Warning: startPC = 0x%x, cycles = 0x%x", mvu.index, startPC, cycles);
	mvu.cycleBudget = mvu.cyclesLeft = cycles;
	EmitPtr = mvu.cachePos;
	// The mask wraps the address into micro memory and rounds it down to a pair: for unit 0 it is
	// 4096 - 8 = 0xff8, so 0x100c becomes 0x008, pair index 1.
	startPC &= mvu.microMemSize - 8;
	const PipelineState state = mvu.entryState;
	return FindOrCompile(mvu, startPC / 8, state, startPC, startPC);
}

u8* microVuBranchTarget(MicroVuState& mvu, u32 targetPC, MicroBlock* block)
{
	const u32 i = (targetPC / 8) & (MicroMaxPairs - 1);
	JumpCacheEntry& e = block->jumpCache[i];
	// A cached target counts only while its program is the quick entry for that index. Emptying
	// the quick table thus disables the jump caches of all blocks without visiting them.
	if (e.program && e.program == mvu.quick[i].program)
		return e.x86Entry;
	const PipelineState state = block->endState;
	u8* const entry = FindOrCompile(mvu, i, state, targetPC, targetPC & (mvu.microMemSize - 8));
	block->jumpCache[i] = {mvu.quick[i].program, entry};
	return entry;
}

// --------------------------------------------------------------------------------------
//  Ranges
// --------------------------------------------------------------------------------------
void microVuSetupRange(MicroVuState& mvu, u32 pc, bool atStart)
{
	const s32 at = static_cast<s32>(pc & (mvu.microMemSize - 8));
	std::deque<MicroRange>& ranges = *mvu.cur->ranges;

	if (atStart)
	{
		// A closed range of more than one pair that holds this address is enough. An open range
		// has end -1 and never passes this test.
		for (const MicroRange& r : ranges)
			if (r.start <= at && at <= r.end && r.start != r.end)
				return;
	}
	else if (ranges.empty() || ranges.front().end != -1)
		return;

	if (mvu.isSame == -1)
		mvu.isSame = std::memcmp(mvu.cur->data, MicroMem(mvu), mvu.microMemSize) == 0 ? 1 : 0;
	if (mvu.isSame == 0)
	{
		// The new range is compiled from the present micro memory, so the copy has to hold the
		// same bytes, or ProgramMatches would later compare against old ones.
		std::memcpy(mvu.cur->data, MicroMem(mvu), mvu.microMemSize);
		mvu.isSame = 1;
	}

	if (atStart)
	{
		ranges.push_front({at, -1});
		return;
	}

	MicroRange& f = ranges.front();
	if (at >= f.start)
	{
		f.end = at;
		bool merged = false;
		for (auto it = ranges.begin() + 1; it != ranges.end(); ++it)
		{
			MicroRange& r = *it;
			// An overlapping stretch takes in the whole of the new one, so no compiled pair is left out of the
			// comparison.
			if ((r.start >= f.start && f.end >= r.start) || (r.end >= f.start && f.end >= r.end))
			{
				// With a new range from 16 to 40 and an old one from 32 to 64, the old one becomes
				// 16 to 64 and the new one is dropped after the loop.
				r.start = std::min(r.start, f.start);
				r.end = std::max(r.end, f.end);
				merged = true;
			}
		}
		if (merged)
			ranges.pop_front();
		return;
	}

	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Prog Range Wrap [%04x] [%d]", static_cast<int>(mvu.index),
							 f.start, f.end);
	// The block ran past the end of micro memory and went on at 0, so it is stored as two ranges.
	// On unit 0, start 0xfe0 and end 0x10 give 0xfe0 to 0xff8 and 0 to 0x10.
	f.end = static_cast<s32>(mvu.microMemSize - 8);
	ranges.push_front({0, at});
}

// --------------------------------------------------------------------------------------
//  The state compare
// --------------------------------------------------------------------------------------
MicroCompareStatesFn microVuGenCompareStates()
{
	// Ten 16-byte lanes, compared as dwords. The first two (flags, latencies of Q/P/XGKICK/R and the VI
	// latencies) differ most often, so they answer alone when they differ.
	u8* const entry = EmitPtr;
	auto load = [](const x86RegXMM& reg, const x86Reg32& base, int lane)
	{ EmitMovapsLoad(Simd::MOVUPS, reg, ptr128[base + lane * 16]); };
	auto compareLane = [&](const x86RegXMM& into, const x86RegXMM& other, int lane)
	{
		load(into, ecx, lane);
		load(other, edx, lane);
		EmitSimdOpRegReg(Simd::PCMPEQD, into, other);
	};

	compareLane(xmm0, xmm4, 0);
	compareLane(xmm1, xmm4, 1);
	// PCMPEQD fills equal dwords with ones, the AND keeps a column only if both lanes agree, and
	// MOVMSKPS gathers the four sign bits, so 15 means no difference so far.
	EmitSimdOpRegReg(Simd::PAND, xmm0, xmm1);
	EmitMovmskps(eax, xmm0);
	EmitGroup1RegImm(G1::CMP, eax, 15);
	const PendingJump same = EmitJump(Cond::E, 1);
	EmitRet();
	same.SetTarget();

	// The two rounds cover lanes 2 to 5 and 6 to 9, while xmm0 carries the result so far. The
	// routine overwrites xmm0 to xmm7, so nothing live may be left there.
	for (int lane = 2; lane < 10; lane += 4)
	{
		compareLane(xmm1, xmm5, lane);
		compareLane(xmm2, xmm6, lane + 1);
		compareLane(xmm3, xmm7, lane + 2);
		compareLane(xmm4, xmm5, lane + 3);
		EmitSimdOpRegReg(Simd::PAND, xmm1, xmm2);
		EmitSimdOpRegReg(Simd::PAND, xmm3, xmm4);
		EmitSimdOpRegReg(Simd::PAND, xmm0, xmm1);
		EmitSimdOpRegReg(Simd::PAND, xmm0, xmm3);
	}
	EmitMovmskps(eax, xmm0);
	EmitRet();
	return reinterpret_cast<MicroCompareStatesFn>(entry);
}
