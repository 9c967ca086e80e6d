#include "x86/EeRecBlockCompiler.h"

#include "Config.h"
#include "EE/Interpreter.h"
#include "EE/PhysicalMemory.h"
#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlbCodegen.h"
#include "debug/TraceLog.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

using namespace x86Emitter;

u32 eeRecPc = 0;
u32 eeRecEndPc = 0;
u32 eeRecBranchTarget = 0xFFFFFFFF;
u32 eeRecBranchState = 0;
u32 eeRecBlockCycles = 0;
u8 eeRecIdleLoop = 0;
u8 eeRecPcStored = 0;
u8 eeRecCodeStored = 0;
u8 eeRecInDelaySlot = 0;
u8 eeRecSlotTaken = 1;
bool eeRecGoOn = true;
u32* eeRecCurrentSlot = nullptr;
RecBlockRecord* eeRecCurrentBlock = nullptr;
u32 eeRecLoopStart = 0xFFFFFFFF;
const u8* eeRecLoopBody = nullptr;
u32 eeRecLoopSext = 0;
u8 eeRecManualClearCount[RamProtectPages];
u16 eeRecManualRunCount[RamProtectPages];

namespace
{
u8 s_housekeep = 0;
// The loop starts whose entry test failed once: compiled without it since.
std::unordered_set<u32> s_noLoopGuess;
// The entry test's failures of the block being compiled, and its size.
std::vector<PendingJump> s_loopGuessFails;
const u8* s_blockHostStart = nullptr;

// A block goes on compiling past a jump to a known address (J, JAL, JR of a known value) and past a branch's
// not-taken path, so that what the compile knows (constants, copies, the cycle count) carries on instead of
// going through memory to the next block. Its record covers its first part, up to the first control transfer,
// as an ordinary block's would; every part after it is a covered range (EeRecInvalidate.h). A block never
// compiles an address twice (a jump back into what it holds is linked as usual, so loops stay loops), nor
// into a loop's start, a hook's address or a page that manual blocks check, and stops at a bound.
constexpr u32 GoOnWords = 64;       // guest words compiled at most, over every part
constexpr u32 GoOnHostBytes = 2048; // host code after which it stops going on
struct GuestRange
{
	u32 start, end; // guest (virtual) addresses, [start, end)
};
bool s_goOn = false;
u32 s_startPc = 0;
u32 s_firstEnd = 0;              // the end of the first part; 0 while the block is still in it
u32 s_partStart = 0;             // the start of the part being compiled, once past the first
std::vector<GuestRange> s_parts; // the parts closed after the first
u32 s_partWords = 0;             // guest words of the first and the closed parts
u32 s_written = 0;               // GPRs an op compiled so far may have written (more, never fewer)

u32 MayWrite(u32 code)
{
	const u32 op = code >> 26;
	if (op == 0)
		return 1u << eeOpRd(code);
	if (op == 0x1C) // MMI
		return (1u << eeOpRd(code)) | (1u << eeOpRt(code));
	if (op == 3 || (op == 1 && eeOpRt(code) >= 16)) // the links
		return 1u << 31;
	const bool branch = op == 1 || op == 2 || (op >= 4 && op <= 7) || (op >= 20 && op <= 23);
	const bool store = (op >= 40 && op <= 47) || op >= 56;
	return branch || store ? 0 : 1u << eeOpRt(code);
}

bool Holds(u32 address)
{
	const u32 firstEnd = s_firstEnd ? s_firstEnd : eeRecPc;
	if (address >= s_startPc && address < firstEnd)
		return true;
	if (s_firstEnd && address >= s_partStart && address < eeRecPc)
		return true;
	for (const GuestRange& r : s_parts)
		if (address >= r.start && address < r.end)
			return true;
	return false;
}

// Where another part of the block starts: the scan of a later part stops there.
bool PartStartsAt(u32 address)
{
	if (!s_goOn)
		return false;
	if (address == s_startPc || (s_firstEnd && address == s_partStart))
		return true;
	for (const GuestRange& r : s_parts)
		if (address == r.start)
			return true;
	return false;
}

u32 WordsSoFar()
{
	return s_partWords + (eeRecPc - (s_firstEnd ? s_partStart : s_startPc)) / 4;
}

// What a branch's two paths start from (one level: branches never nest).
struct BranchState
{
	u32 blockCycles;
	u16 mmxUsed;
	u32 constMask;
	u32 constFlushed;
	u64 constValues[32][2];
	EeInstRecord* record;
	XmmSlot xmm[8];
	MmxSlot mmx[8];
	u16 xmmAge, mmxAge;
	u8 xmmRoundRobin, mmxRoundRobin;
	u32 xmmKinds[8];
	EeRecRecentState recent;
	u32 upperPending;
};
BranchState s_branchState;

bool IsBranchOrJump(u32 code)
{
	const u32 op = code >> 26;
	if (op == 1) // REGIMM
	{
		const u32 rt = eeOpRt(code);
		return rt <= 3 || (rt >= 16 && rt <= 19);
	}
	if ((op >= 2 && op <= 7) || (op >= 20 && op <= 23))
		return true;
	if (op == 0) // SPECIAL: JR, JALR
		return eeOpFunct(code) == 8 || eeOpFunct(code) == 9;
	if (op >= 16 && op <= 18) // COP0-2: BC0x, BC1x, BC2x
		return eeOpRs(code) == 8;
	return false;
}

void EnsureRecords(u32 count)
{
	recEnsureInstRecords(eeRecInstCache, eeRecInstCacheCapacity, count, L"R5900-32 InstCache");
}

// ---- the scan ---------------------------------------------------------------------------------------
void ScanForEnd(u32 startPc)
{
	eeRecBranchTarget = 0xFFFFFFFF;
	for (u32 i = startPc;; i += 4)
	{
		if (i != startPc && (i & 0xFFF) == 0)
		{
			eeRecEndPc = i;
			if (SysConsole.eeRecPerf.IsActive())
				SysConsole.eeRecPerf.Write("Pagesplit @ %08X : size=%d insts", startPc, (i - startPc) / 4);
			return;
		}
		if (i != startPc)
		{
			const u32 slot = *eeRecSlotOf(i);
			if ((slot != eeRecCompileStub && slot != eeRecInBlockStub) || PartStartsAt(i))
			{
				eeRecEndPc = i;
				return;
			}
		}
		const u32 code = eeRecFetch(i);
		cpuRegs.code = code;
		const u32 op = code >> 26;
		if (op == 0 && (eeOpFunct(code) == 8 || eeOpFunct(code) == 9))
		{
			eeRecEndPc = i + 8;
			return;
		}
		if (op == 2 || op == 3)
		{
			eeRecBranchTarget = ((i + 4) & 0xF0000000u) | (eeOpTarget(code) << 2);
			eeRecEndPc = i + 8;
			return;
		}
		const bool regimmBranch = op == 1 && (eeOpRt(code) <= 3 || (eeOpRt(code) >= 16 && eeOpRt(code) <= 19));
		const bool condBranch = regimmBranch || (op >= 4 && op <= 7) || (op >= 20 && op <= 23) ||
								(op >= 16 && op <= 18 && eeOpRs(code) == 8);
		if (condBranch)
		{
			eeRecBranchTarget = i + 4 + static_cast<u32>(eeOpImmS(code) * 4);
			// A loop back into the block: the block stops where the loop begins.
			eeRecEndPc = (startPc < eeRecBranchTarget && eeRecBranchTarget < i) ? eeRecBranchTarget : i + 8;
			return;
		}
		if (op == 16 && eeOpRs(code) == 16 && eeOpFunct(code) == 0x18) // ERET
		{
			eeRecEndPc = i + 4;
			return;
		}
	}
}

// A loop to its own start that only computes from what it loads or moves from a coprocessor.
void DetectIdleLoop(u32 startPc)
{
	eeRecIdleLoop = 0;
	if (eeRecBranchTarget != startPc)
		return;
	eeRecIdleLoop = 1;
	u32 computed = 1; // r0
	u32 inputs = 0;
	for (u32 i = startPc; i < eeRecEndPc; i += 4)
	{
		if (i == eeRecEndPc - 8)
			continue; // the branch itself
		const u32 code = eeRecFetch(i);
		const u32 op = code >> 26;
		const u32 rs = eeOpRs(code), rt = eeOpRt(code), rd = eeOpRd(code);
		if (code == 0 || op == 47 /* CACHE */ || (op == 0 && eeOpFunct(code) == 15 /* SYNC */))
			continue;
		const bool loadOrImmediate =
			(op >= 8 && op <= 15) || op == 24 || op == 25 || (op >= 32 && op <= 39) || op == 26 || op == 27 || op == 55;
		if (loadOrImmediate)
		{
			if ((computed >> rs) & 1)
			{
				computed |= 1u << rt;
			}
			else
			{
				inputs |= 1u << rs;
				if ((inputs >> rt) & 1)
				{
					eeRecIdleLoop = 0;
					return;
				}
			}
			continue;
		}
		if (op == 0 && eeOpFunct(code) >= 0x20 && eeOpFunct(code) <= 0x2F && eeOpFunct(code) != 0x28 &&
			eeOpFunct(code) != 0x29)
		{
			if (((computed >> rs) & 1) && ((computed >> rt) & 1))
			{
				computed |= 1u << rd;
			}
			else
			{
				inputs |= (1u << rs) | (1u << rt);
				if ((inputs >> rd) & 1)
				{
					eeRecIdleLoop = 0;
					return;
				}
			}
			continue;
		}
		if (op >= 16 && op <= 19 && rs < 4)
		{
			computed |= 1u << rt;
			continue;
		}
		eeRecIdleLoop = 0;
		return;
	}
}

// ---- protection of RAM code -------------------------------------------------------------------------
void ProtectOrCheck(u32 startPc, u32 physStart, u32 count)
{
	if (physStart >= EeMemoryLayout::MainSize)
		return;
	const u32 page = physStart >> 12;
	if (ramProtectTable[page].mode != 2)
	{
		ramProtectPage(physStart);
		eeRecManualRunCount[page] = 0;
		return;
	}

	// A page written since it was protected: the block checks its own words whenever it is entered. A failed
	// check leaves through the exit routine, and the run goes on at pc: the block's start, which a linked jump
	// into it did not store.
	EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(startPc));
	EmitMovRegImm(ecx, static_cast<s32>(physStart));
	EmitMovRegImm(edx, static_cast<s32>(count));
	for (u32 k = 0; k < count; ++k)
	{
		const u32* host = reinterpret_cast<const u32*>(eeMemory->Main + physStart + k * 4);
		EmitGroup1MemImm(G1::CMP, ptr32[host], static_cast<s32>(*host));
		EmitJumpTo(Cond::NE, eeRecClearManualBlockThunk);
	}
	const ConsoleLogSource& perf = SysConsole.eeRecPerf;
	if (startPc != 0x81FC0 && eeRecManualClearCount[page] <= 3)
	{
		EmitGroup1MemImm(G1::ADD, ptr16[&eeRecManualRunCount[page]], static_cast<s32>(count));
		EmitJumpTo(Cond::B, eeRecClearManualPageThunk);
		if (perf.IsActive())
			perf.Write("Manual block @ %08X : size =%3d  page/offs = 0x%05X/0x%03X  inpgsz = %d  clearcnt = %d",
					   startPc, count, page, physStart & 0xFFF, count * 4, eeRecManualClearCount[page]);
	}
	else if (perf.IsActive())
	{
		perf.Write("Uncounted Manual block @ 0x%08X : size =%3d page/offs = 0x%05X/0x%03X  inpgsz = %d", startPc, count,
				   page, physStart & 0xFFF, count * 4);
	}
}

// The RAM copy: a block whose older neighbours' guest words changed drops them first. For each part of the block
// ([startPc, endPc)); physStart is the block's own start.
void CheckRamCopy(u32 startPc, u32 endPc, u32 physStart)
{
	const u32 partStart = eeRecPhysicalOf(startPc);
	const u32 physEnd = eeRecPhysicalOf(endPc - 4) + 4;
	if (physEnd > EeMemoryLayout::MainSize)
		return;
	u8* const copy = static_cast<u8*>(eeRecRamCopyReserve->GetPtr());
	for (s32 i = eeRecBlockMap.Find(physEnd - 4); i >= 0; --i)
	{
		const RecBlockRecord& r = eeRecBlockMap[i];
		if (&r == eeRecCurrentBlock || r.start >= physEnd)
			continue;
		if (r.start + r.size * 4u <= partStart)
			break;
		if (std::memcmp(copy + r.start, eeMemory->Main + r.start, r.size * 4u) != 0)
		{
			eeRecInvalidateRange(startPc, (endPc - startPc) / 4);
			// The record moved: find it again.
			const s32 self = eeRecBlockMap.Find(physStart);
			for (s32 j = self; j >= 0 && eeRecBlockMap[j].start == physStart; --j)
				if (eeRecBlockMap[j].hostCode == static_cast<u32>(reinterpret_cast<uptr>(s_blockHostStart)))
					eeRecCurrentBlock = &eeRecBlockMap[j];
			break;
		}
	}
	std::memcpy(copy + partStart, eeMemory->Main + partStart, endPc - startPc);
}

// The sceMpegIsEnd loop that video players poll: with the game fix, it reports the end at once.
bool IsMpegPattern(u32 startPc)
{
	if (!EmuConfig.Gamefixes.SkipMPEGHack || eeRecEndPc != startPc + 12)
		return false;
	const u32 w0 = vtlbRead32(startPc), w1 = vtlbRead32(startPc + 4), w2 = vtlbRead32(startPc + 8);
	const u32 rx = eeOpRt(w0);
	return (w0 & 0xFFE0FFFF) == 0x8C800040 && w1 == 0x03E00008 && w2 == (0x8C020000 | rx << 21);
}

bool SkipMpegPattern(u32 startPc)
{
	if (!IsMpegPattern(startPc))
		return false;
	EmitMovMemImm(ptr32[&cpuRegs.gpr[2].UL[0]], 1);
	EmitMovMemImm(ptr32[&cpuRegs.gpr[2].UL[1]], 0);
	EmitMovRegMem(eax, ptr32[&cpuRegs.gpr[31].UL[0]]);
	EmitMovMemReg(ptr32[&cpuRegs.pc], eax);
	eeRecEmitBlockExit(0xFFFFFFFF);
	eeRecBranchState = 1;
	eeRecPc = eeRecEndPc;
	Console.WriteLine(ConsoleColor::BoldGreen, "sceMpegIsEnd pattern found! Recompiling skip video fix...");
	return true;
}

// ---- write-back of idle slots -----------------------------------------------------------------------
// How many instructions of the block follow the one at currentPc: the records after the current one (the block ends
// before eeRecEndPc). Scans of the records stop there, so that none reads past the block's last record.
int RecordsAfter(u32 currentPc)
{
	const u32 next = currentPc + 4;
	return next < eeRecEndPc ? static_cast<int>((eeRecEndPc - next) / 4) : 0;
}

// After an instruction (and a branch's delay slot) eeRecPc has passed it: the current record is eeRecPc - 4's.
bool WrittenLater(s32 reg, u8 kind)
{
	return eeInstFindNextWrite(static_cast<u32>(reg), eeRecCurrentRecord + 1, RecordsAfter(eeRecPc - 4), kind) != 0;
}

int FlushIdleMmx()
{
	for (int i = 0; i < 8; ++i)
	{
		const MmxSlot& s = recSlots.mmxSlots[i];
		if (s.inuse && !s.needed && (s.mode & SlotModeWrite) && mmxIsGprId(s.reg) && !WrittenLater(s.reg, EeUseKindGpr))
		{
			mmxSlotDelete(s.reg, 1);
			return 1;
		}
	}
	return 0;
}

int FlushIdleXmm()
{
	for (int i = 0; i < 8; ++i)
	{
		const XmmSlot& s = recSlots.xmmSlots[i];
		if (s.inuse && !s.needed && (s.mode & SlotModeWrite) && s.type == XmmGpr && !WrittenLater(s.reg, EeUseKindGpr))
		{
			xmmGprSlotDelete(s.reg, 1);
			return 1;
		}
	}
	return 0;
}

void AgeSlots(u32 currentPc)
{
	const int remaining = RecordsAfter(currentPc) + 1; // the current record too
	for (MmxSlot& s : recSlots.mmxSlots)
		if (s.inuse)
			s.age = static_cast<u16>(
				1000 - eeInstFindNextWrite(static_cast<u32>(s.reg), eeRecCurrentRecord, remaining, EeUseKindGpr));
	for (XmmSlot& s : recSlots.xmmSlots)
		if (s.inuse)
			s.age = static_cast<u16>(
				1000 - eeInstFindNextWrite(static_cast<u32>(s.reg), eeRecCurrentRecord, remaining, s.type));
}

// ---- exits for exceptions raised by memory handlers -----------------------------------------------
// What the exit after one handler call needs of the compile state at that access.
struct HandlerExit
{
	u32 pc;        // as the handler sees it; anything else afterwards means an exception
	bool branch;   // a taken branch's delay slot: cpuRegs.branch set around the call
	u32 charge;    // the block's cycles up to this instruction
	u32 constMask; // the constants not yet stored, and their values
	u32 constFlushed;
	u64 constValues[32][2];
	PendingJump toCode; // to the handler side (inline access) or to the exit (call in line)
	u32* handlerReturn; // inline access: the lookup's continuation immediate; else null
	const u8* stub;     // inline access: the dispatch stub
	const u8* resume;   // inline access: where the direct path goes on
	u32 lookupBits;     // a linear-view access: its width (the look-up is compiled here too); else 0
	bool write;
	bool signExtend;
	u32 upperPending;     // the GPRs whose upper word was pending at the access
	EeRecLazyLowers lazy; // the lower words still to be stored at the access, in their copies
};
std::vector<HandlerExit> s_handlerExits;
// Room the handler sides take after the block's end, counted against the block's host size.
u32 s_handlerExitBytes = 0;

HandlerExit& AddHandlerExit()
{
	HandlerExit& e = s_handlerExits.emplace_back();
	e.pc = eeRecInDelaySlot ? eeRecPc + 4 : eeRecPc;
	e.branch = eeRecInDelaySlot && eeRecSlotTaken;
	e.charge = eeRecBlockCycleCharge();
	e.constMask = eeConstMask;
	e.constFlushed = eeConstFlushed;
	std::memcpy(e.constValues, eeConstValues, sizeof(e.constValues));
	e.handlerReturn = nullptr;
	e.stub = nullptr;
	e.resume = nullptr;
	e.lookupBits = 0;
	e.write = e.signExtend = false;
	e.upperPending = eeRecUpperPending();
	e.lazy = eeRecLowerLazy();
	// An upper bound: the look-up, the handler side, the exit, two stores per constant not yet stored and the
	// pending upper words.
	s_handlerExitBytes += 106 + 20 * std::popcount(eeConstMask & ~eeConstFlushed) + 2 +
						  16 * std::popcount(e.upperPending) + 6 * e.lazy.count;
	return e;
}

// The constants the block had not stored at the access, the cycles, and the event test.
void EmitExceptionExit(const HandlerExit& e)
{
	const u32 mask = eeConstMask, flushed = eeConstFlushed;
	alignas(16) u64 values[32][2];
	std::memcpy(values, eeConstValues, sizeof(values));
	eeConstMask = e.constMask;
	eeConstFlushed = e.constFlushed;
	std::memcpy(eeConstValues, e.constValues, sizeof(values));
	eeConstFlushAll();
	eeConstMask = mask;
	eeConstFlushed = flushed;
	std::memcpy(eeConstValues, values, sizeof(values));
	EmitGroup1MemImm(G1::ADD, ptr32[&cpuRegs.cycle], static_cast<s32>(e.charge));
	EmitJumpTo(Cond::Always, eeRecDispatchEvent);
}

void EmitHandlerExits()
{
	for (HandlerExit& e : s_handlerExits)
	{
		e.toCode.SetTarget();
		// The lower words the block had left to store, from the copies that still hold them here: the handler may
		// raise an exception, and the look-up below takes EBX.
		eeRecLowerStore(e.lazy);
		// The code of a linear-view access keeps EBX (a copy of a recent result may live there): its way through
		// the look-up, which gives the stub its return address in EBX, keeps it on the stack.
		const bool keepEbx = e.lookupBits != 0;
		if (e.lookupBits)
		{
			// Beyond the linear view: the table look-up, the direct access of a direct page, and back.
			EmitPush(ebx);
			e.handlerReturn = vtlbEmitAddressLookup();
			e.toCode = EmitJump(Cond::S, 1);
			if (e.write)
				vtlbEmitDirectWrite(e.lookupBits);
			else
				vtlbEmitDirectRead(e.lookupBits, e.signExtend);
			EmitPop(ebx);
			EmitJumpTo(Cond::Always, e.resume);
			e.toCode.SetTarget();
		}
		if (e.handlerReturn)
		{
			// With the saved EBX, 16 bytes: the handler is called on a stack aligned as the block's.
			if (keepEbx)
				EmitGroup1RegImm(G1::SUB, esp, 12);
			// The handler may raise an exception: the register file is made whole first. AL is the handler's id
			// for the stub.
			if (e.upperPending)
			{
				EmitPush(eax);
				eeRecUpperStore(e.upperPending);
				EmitPop(eax);
			}
			EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(e.pc));
			if (e.branch)
				EmitMovMemImm(ptr32[&cpuRegs.branch], 1);
			EmitJumpTo(Cond::Always, e.stub);
			// The stub returns here through EBX; EAX may hold what it read.
			vtlbSetLookupContinuation(e.handlerReturn, EmitPtr);
			if (keepEbx)
			{
				EmitLea(esp, ptr32[esp + 12]);
				EmitPop(ebx);
			}
			if (e.branch)
				EmitMovMemImm(ptr32[&cpuRegs.branch], 0);
			EmitGroup1MemImm(G1::CMP, ptr32[&cpuRegs.pc], static_cast<s32>(e.pc));
			EmitJumpTo(Cond::E, e.resume);
		}
		EmitExceptionExit(e);
	}
	s_handlerExits.clear();
	s_handlerExitBytes = 0;
}

// ---- linked jumps ---------------------------------------------------------------------------------------
struct LinkedJump
{
	s32* displacement;
	u32 target;
	const u8* direct;
};
std::vector<LinkedJump> s_linkedJumps;
constexpr u32 LinkTailBytes = 15; // mov [pc], imm32; jmp rel32

void ClearNeeded()
{
	x86SlotsClearNeeded();
	mmxSlotsClearNeeded();
	xmmSlotsClearNeeded();
}
} // namespace

__jitcallable void __fastcall eeRecPreBlockCheck(u32) {}

void __fastcall eeRecLoopGuessFailed(u32 startPc, u32 count)
{
	s_noLoopGuess.insert(startPc);
	eeRecInvalidateRange(startPc, count);
}

void eeRecLoopGuessReset()
{
	s_noLoopGuess.clear();
}

u32 eeRecFetch(u32 address)
{
	const u8* host = eePhysicalHost(eeRecPhysicalOf(address));
	u32 word = 0;
	if (host)
		std::memcpy(&word, host, 4);
	return word;
}

bool eeRecContinueAt(u32 target)
{
	// After an op the interpreter ran (in the delay slot), the exit must come now: it runs the event test.
	if (!s_goOn || !eeRecCurrentBlock || eeRecBranchState == 2 || (target & 3) || !eeRecPageHasSlots(target) ||
		Holds(target))
		return false;
	if (EmitPtr - s_blockHostStart + s_handlerExitBytes > GoOnHostBytes)
		return false;
	const u32 phys = eeRecPhysicalOf(target);
	if ((eeFastBootPending && phys == 0x82000) || phys == eeElfEntryPoint)
		return false;
	if (phys < EeMemoryLayout::MainSize && ramProtectTable[phys >> 12].mode == 2)
		return false;

	// The part from the target: it must fit, and must not be a loop of its own or the pattern the game fix
	// replaces.
	const u32 endPc = eeRecEndPc, branchTarget = eeRecBranchTarget;
	ScanForEnd(target);
	const u32 words = (eeRecEndPc - target) / 4;
	if (words == 0 || WordsSoFar() + words > GoOnWords || eeRecBranchTarget == target || IsMpegPattern(target))
	{
		eeRecEndPc = endPc;
		eeRecBranchTarget = branchTarget;
		return false;
	}
	eeRecBranchTarget = branchTarget;

	// A part of its own unless it follows on in the same page.
	const bool follows = target == eeRecPc && (target & 0xFFF) != 0;
	if (!s_firstEnd)
	{
		s_firstEnd = eeRecPc;
		s_partWords = (eeRecPc - s_startPc) / 4;
		s_partStart = target;
	}
	else if (!follows)
	{
		s_parts.push_back({s_partStart, eeRecPc});
		s_partWords += (eeRecPc - s_partStart) / 4;
		s_partStart = target;
	}
	if (phys < EeMemoryLayout::MainSize)
	{
		ramProtectPage(phys);
		eeRecManualRunCount[phys >> 12] = 0;
	}
	eeRecPc = target;
	eeRecPcStored = eeRecCodeStored = 0;
	eeRecBranchState = 0;
	return true;
}

bool eeRecGuessReturn(u32 gpr, u32& target)
{
	if (!s_goOn || !eeRecCurrentBlock || gpr != 31 || ((s_written >> gpr) & 1))
		return false;
	target = cpuRegs.gpr[gpr].UL[0];
	return (target & 3) == 0 && eeRecPageHasSlots(target);
}

// --------------------------------------------------------------------------------------
//  One instruction
// --------------------------------------------------------------------------------------
void eeRecCompileOne(bool delay)
{
	cpuRegs.code = eeRecFetch(eeRecPc);
	eeRecEaxNextOp();
	if (!delay)
	{
		eeRecPc += 4;
		eeRecPcStored = eeRecCodeStored = 0;
	}
	++eeRecCurrentRecord;
	recSlots.record = eeRecCurrentRecord;
	// A delay slot is compiled with eeRecPc still at it; any other instruction with eeRecPc past it.
	AgeSlots(delay ? eeRecPc : eeRecPc - 4);

	const u32 code = cpuRegs.code;
	if (delay && IsBranchOrJump(code))
	{
		// Undefined on MIPS; compiling it would nest without bound. The slot counts as a NOP.
		Console.Warning("branch %x in delay slot!", code);
		ClearNeeded();
		eeRecPc += 4;
		eeRecPcStored = eeRecCodeStored = 0;
		return;
	}

	const u32 multiplier = 2 - ((cpuRegs.cp0.n.Config >> 18) & 1);
	if (code == 0)
	{
		eeRecBlockCycles += 9 * multiplier;
	}
	else
	{
		const R5900OpcodeRecord& record = r5900FindRecord();
		eeRecBlockCycles += multiplier * record.cycleCost;
		eeRecInDelaySlot = delay;
		void (*const emit)() = eeRecOpEmitter(record);
		// Lower words still to be stored go to the register file before an op that might look there for them.
		eeRecLowerBeforeOp(code, emit && eeRecCurrentBlock && eeRecOpKeepsRecent(emit));
		const u32 recent = eeRecRecentBeforeOp(emit);
		// After the note of recent results: whether the op may leave the upper words pending depends on what
		// it knows sign-extended.
		eeRecUpperBeforeOp(code, emit != nullptr);
		if (emit)
			emit();
		else
			eeRecCallInterpreterOp(record.interpreterFn);
		eeRecUpperAfterOp(code);
		eeRecRecentAfterOp(recent, code);
		eeRecInDelaySlot = 0;
		s_written |= MayWrite(code);
	}

	if (!delay && s_housekeep)
	{
		int wrote = 0;
		if (mmxSlotsCountDirty() > 3)
			wrote = FlushIdleMmx();
		if (!wrote && xmmSlotsCountDirty() > 2)
			FlushIdleXmm();
		s_housekeep = !wrote;
	}
	else
	{
		s_housekeep = 1;
	}
	ClearNeeded();

	if (delay)
	{
		eeRecPc += 4;
		eeRecPcStored = eeRecCodeStored = 0;
	}
	else if (EmitPtr - s_blockHostStart + s_handlerExitBytes > 4096)
	{
		eeRecEndPc = eeRecPc;
	}
}

// --------------------------------------------------------------------------------------
//  One block
// --------------------------------------------------------------------------------------
void __fastcall eeRecCompileBlock(u32 startPc)
{
	eeRecFlushDeferredLog();
	eeRecDescribeStubPage();
	if (!eeRecPageHasSlots(startPc))
	{
		// The scratchpad or unmapped space: there are no slots (nor, often, host memory) to compile from.
		Console.Error("(EErec) Cannot run code at 0x%08X: the recompiler runs RAM, ROM and ROM1 only.", startPc);
		throw Exception::RuntimeError().SetDiagMsg(wxString::Format(
			L"The EE recompiler was asked to run code at 0x%08X, outside RAM, ROM and ROM1.", startPc));
	}

	// 1. Room for the block and the pool; a reset asked for earlier is carried out here.
	const u8* const cacheEnd = eeRecCodeReserve->GetPtrEnd();
	if (eeRecWritePtr >= cacheEnd - 0x10000)
	{
		eeRecResetPending.exchange(1);
	}
	else if (((eeRecConstPoolFill - eeRecConstPool) * 4 & ~3u) >= 0x1FF00)
	{
		Console.WriteLine("EE recompiler stack reset");
		eeRecResetPending.exchange(1);
	}
	if (eeRecResetPending.load())
		eeRecReset();

	// 2. The host start.
	uptr start = reinterpret_cast<uptr>(eeRecWritePtr);
	if (!HostCpu.HasSSSE3())
		start = (start + 15) & ~uptr(15);
	EmitPtr = reinterpret_cast<u8*>(start);
	s_blockHostStart = EmitPtr;
	s_handlerExits.clear();
	s_handlerExitBytes = 0;
	s_linkedJumps.clear();

	// 3. The block's record; jumps linked to it already now reach it.
	eeRecCurrentSlot = eeRecSlotOf(startPc);
	const u32 physStart = eeRecPhysicalOf(startPc);
	eeRecCurrentBlock = eeRecBlockMap.Relink(physStart, start);

	// 4. The boot hooks. A linked jump into the block leaves pc as it was: they see the block's start.
	if ((eeFastBootPending && physStart == 0x82000) || physStart == eeElfEntryPoint)
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(startPc));
	if (eeFastBootPending && physStart == 0x82000)
	{
		EmitCallRel32(reinterpret_cast<const void*>(&eeReplaceBootPath));
		EmitGroup1MemImm(G1::CMP, ptr32[&cpuRegs.pc], static_cast<s32>(startPc));
		EmitJumpTo(Cond::NE, eeRecDispatch);
	}
	if (physStart == eeElfEntryPoint)
		EmitCallRel32(reinterpret_cast<const void*>(&eeGameStarting));

	// 5. The compile state.
	eeRecBranchState = 0;
	eeRecBlockCycles = 0;
	eeRecPc = startPc;
	eeRecPcStored = eeRecCodeStored = 0;
	recSlots.mmxUsed = 0;
	eeConstReset();
	xmmSlotsReset();
	mmxSlotsReset();
	x86SlotsReset();
	recSlotsInstall();
	eeRecForgetEax();
	eeRecLookAheadReset();
	eeRecRecentClear();
	s_housekeep = 0;

	// 6. The optional pre-block call.
	if (EmuConfig.Cpu.Recompiler.PreBlockCheckEE)
	{
		EmitMovRegImm(ecx, static_cast<s32>(startPc));
		EmitCallRel32(reinterpret_cast<const void*>(&eeRecPreBlockCheck));
	}

	// 7, 8. Where the block's first part ends, and whether it is an idle loop.
	s_goOn = false;
	s_startPc = startPc;
	s_firstEnd = s_partStart = s_partWords = s_written = 0;
	s_parts.clear();
	ScanForEnd(startPc);
	DetectIdleLoop(startPc);
	// A loop onto the block's own start stays a block of its own.
	s_goOn = eeRecBranchTarget != startPc && eeRecGoOn && !EmuConfig.Cpu.Recompiler.PreBlockCheckEE;

	// 9. The analysis records: every one the block-end record (instruction k reads record k + 1).
	const u32 count = (eeRecEndPc - startPc) / 4;
	const u32 records = std::max(count, GoOnWords);
	EnsureRecords(records + 1);
	eeInstRecordInit(eeRecInstCache[records]);
	for (u32 k = records; k-- > 0;)
		eeRecInstCache[k] = eeRecInstCache[k + 1];
	eeRecCurrentRecord = eeRecInstCache;
	recSlots.record = eeRecCurrentRecord;

	// 10. Safety against changed guest code.
	ProtectOrCheck(startPc, physStart, count);

	// A loop onto its own start that combines or compares values it was entered with: tested sign-extended at
	// the entry, they are worked in their low words (a value that is not fails the test once, and the block is
	// compiled again without it). The back edge skips the test, and with it the checks above: only where there
	// are none (a write-protected page or ROM, no hooks, no pre-block call).
	eeRecLoopStart = 0xFFFFFFFF;
	eeRecLoopBody = nullptr;
	eeRecLoopSext = 0;
	s_loopGuessFails.clear();
	if (eeRecBranchTarget == startPc && EmitPtr == s_blockHostStart && !EmuConfig.Cpu.Recompiler.PreBlockCheckEE &&
		!s_noLoopGuess.count(startPc))
	{
		if (u32 regs = eeRecLoopEntryRegs(startPc, eeRecEndPc))
		{
			// The registers the loop writes are tested too (a few more tests at the entry, none per round):
			// sign-extended there, they go round with their upper words pending.
			const u32 written = eeRecLoopWrittenRegs(startPc, eeRecEndPc);
			const bool carry = std::popcount(regs | written) <= 8;
			if (carry)
				regs |= written;
			for (u32 r = 1; r < 32; ++r)
			{
				if (!((regs >> r) & 1))
					continue;
				EmitMovRegMem(eax, ptr32[&cpuRegs.gpr[r].UL[0]]);
				EmitGroup2Reg(G2::SAR, eax, 31);
				EmitAluRegMem(G1::CMP, eax, ptr32[&cpuRegs.gpr[r].UL[1]]);
				s_loopGuessFails.push_back(EmitJump(Cond::NE, 4));
			}
			s_handlerExitBytes += 32;
			eeRecLoopStart = startPc;
			// Two of the values each round hands to the next wait in ESI and EDI at the body's start.
			eeRecRecentEnterLoop(eeRecLoopCarriedRegs(startPc, eeRecEndPc));
			eeRecLoopBody = EmitPtr;
			eeRecLoopSext = regs;
			eeRecAssumeSext(regs);
			if (carry)
				eeRecUpperCarry(written);
		}
	}

	// 11, 12. The instructions.
	if (!SkipMpegPattern(startPc))
		while (eeRecBranchState == 0 && eeRecPc < eeRecEndPc)
			eeRecCompileOne(false);
	eeRecLowerStoreLazy();
	eeRecUpperStorePending();
	// The parts past the first one (the record's), the last one closed here.
	const u32 firstEnd = s_firstEnd ? s_firstEnd : eeRecPc;
	if (s_firstEnd && eeRecPc > s_partStart)
		s_parts.push_back({s_partStart, eeRecPc});
	const u32 words = s_firstEnd ? s_partWords + (eeRecPc - s_partStart) / 4 : count;
	eeRecCurrentBlock->size = static_cast<u16>((firstEnd - startPc) / 4);

	// 13. The RAM copy.
	CheckRamCopy(startPc, firstEnd, physStart);
	for (const GuestRange& r : s_parts)
		CheckRamCopy(r.start, r.end, physStart);

	// 14. The slots.
	*eeRecCurrentSlot = static_cast<u32>(start);
	for (u32 a = startPc + 4; a < firstEnd; a += 4)
		if (*eeRecSlotOf(a) == eeRecCompileStub)
			*eeRecSlotOf(a) = static_cast<u32>(eeRecInBlockStub);

	// 15. The highest compiled address, for the invalidation: RAM by its physical end, whatever segment
	// the code ran through; ROM is never written. A write into any later part drops the block.
	if (physStart < EeMemoryLayout::MainSize)
		eeRecMaxAddress = std::max(eeRecMaxAddress, eeRecPhysicalOf(firstEnd - 4) + 4);
	for (const GuestRange& r : s_parts)
	{
		const u32 from = eeRecPhysicalOf(r.start), to = eeRecPhysicalOf(r.end - 4) + 4;
		eeRecAddCoveredRange(from, to, physStart, static_cast<u32>(start));
		if (from < EeMemoryLayout::MainSize)
			eeRecMaxAddress = std::max(eeRecMaxAddress, to);
	}
	s_parts.clear();
	s_goOn = false;

	// 16. The block's end.
	if (eeRecBranchState == 2)
	{
		recFlushForCall(0x1FF);
		eeRecEmitBlockExit(0xFFFFFFFF);
	}
	else if (eeRecBranchState == 0)
	{
		recFlushForCall(0x1FF);
		if (words > 6)
		{
			eeRecJumpImm(eeRecPc);
		}
		else
		{
			// Short blocks chain on without the event test.
			EmitGroup1MemImm(G1::ADD, ptr32[&cpuRegs.cycle], static_cast<s32>(eeRecBlockCycleCharge()));
			eeRecLinkJump(EmitJccNear(Cond::Always, 0), eeRecPc);
		}
	}

	// The handler sides of the block's accesses and the tails of its linked jumps, after its end.
	EmitHandlerExits();
	eeRecEmitLinkTails();
	if (!s_loopGuessFails.empty())
	{
		// pc is the block's start: the compile after the exit finds the guess refused.
		for (const PendingJump& j : s_loopGuessFails)
			j.SetTarget();
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(startPc));
		EmitMovRegImm(ecx, static_cast<s32>(startPc));
		EmitMovRegImm(edx, static_cast<s32>(eeRecCurrentBlock->size));
		EmitCallRel32(reinterpret_cast<const void*>(&eeRecLoopGuessFailed));
		EmitJumpTo(Cond::Always, eeRecExit);
		s_loopGuessFails.clear();
	}
	eeRecLoopStart = 0xFFFFFFFF;
	eeRecLoopBody = nullptr;
	eeRecLoopSext = 0;

	// 17. Done.
	eeRecCurrentBlock->hostSize = static_cast<u16>(EmitPtr - s_blockHostStart);
	eeRecWritePtr = EmitPtr;
	eeRecCurrentSlot = nullptr;
	eeRecCurrentBlock = nullptr;
}

// --------------------------------------------------------------------------------------
//  Helpers of the op emitters
// --------------------------------------------------------------------------------------
void eeRecFlushForCall(u32 flags)
{
	x86SlotFree(eax.Id);
	x86SlotFree(ecx.Id);
	x86SlotFree(edx.Id);

	if ((flags & 0x200) && !eeRecPcStored)
	{
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(eeRecPc));
		eeRecPcStored = 1;
	}
	if ((flags & 0x800) && !eeRecCodeStored)
	{
		EmitMovMemImm(ptr32[&cpuRegs.code], static_cast<s32>(cpuRegs.code));
		eeRecCodeStored = 1;
	}

	if (flags & 0x004)
		xmmSlotsFreeAll();
	else if (flags & 0x002)
		xmmSlotsFlush();
	if (flags & 0x010)
		mmxSlotsFreeAll();
	else if (flags & 0x008)
		mmxSlotsFlush();
	if (flags & 0x001)
		eeConstFlushAll();

	if (recSlots.mmxUsed)
	{
		EmitByte(0x0F);
		EmitByte(HostCpu.Has3DNOW() ? 0x0E : 0x77); // FEMMS or EMMS
		recSlots.mmxUsed = 0;
	}
}

void eeRecEmitLinkTails()
{
	for (const LinkedJump& j : s_linkedJumps)
	{
		const uptr tail = reinterpret_cast<uptr>(EmitPtr);
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(j.target));
		EmitJumpTo(Cond::Always, reinterpret_cast<const void*>(eeRecBlockMap.RecompileTarget()));
		eeRecBlockMap.LinkJump(eeRecPhysicalOf(j.target), j.displacement, tail);
		if (j.direct)
		{
			const s32 distance =
				static_cast<s32>(reinterpret_cast<uptr>(j.direct) - (reinterpret_cast<uptr>(j.displacement) + 4));
			std::memcpy(j.displacement, &distance, sizeof(distance));
		}
	}
	s_linkedJumps.clear();
}

void eeRecLinkJump(s32* displacement, u32 target, const u8* direct)
{
	s_linkedJumps.push_back({displacement, target, direct});
	s_handlerExitBytes += LinkTailBytes;
}

void eeRecAddHandlerPath(const PendingJump& toHandler, u32* handlerReturn, const u8* stub, const u8* resume)
{
	HandlerExit& e = AddHandlerExit();
	e.toCode = toHandler;
	e.handlerReturn = handlerReturn;
	e.stub = stub;
	e.resume = resume;
}

void eeRecAddLookupPath(const PendingJump& outside, u32 bits, bool write, bool signExtend, const u8* resume)
{
	HandlerExit& e = AddHandlerExit();
	e.toCode = outside;
	e.stub = vtlbDispatchStub(write, vtlbWidthIndex(bits), signExtend);
	e.resume = resume;
	e.lookupBits = bits;
	e.write = write;
	e.signExtend = signExtend;
}

void eeRecBeforeHandlerCall()
{
	EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(eeRecInDelaySlot ? eeRecPc + 4 : eeRecPc));
	if (eeRecInDelaySlot && eeRecSlotTaken)
		EmitMovMemImm(ptr32[&cpuRegs.branch], 1);
}

void eeRecAfterHandlerCall()
{
	if (eeRecInDelaySlot && eeRecSlotTaken)
		EmitMovMemImm(ptr32[&cpuRegs.branch], 0);
	EmitGroup1MemImm(G1::CMP, ptr32[&cpuRegs.pc], static_cast<s32>(eeRecInDelaySlot ? eeRecPc + 4 : eeRecPc));
	HandlerExit& e = AddHandlerExit();
	e.toCode = EmitJump(Cond::NE, 4);
}

void eeRecFreeDeadRegs()
{
	const EeInstRecord& next = eeRecPc >= eeRecEndPc ? *eeRecCurrentRecord : eeRecCurrentRecord[1];
	for (u32 reg = 0; reg < 34; ++reg)
	{
		if (next.gprUse[reg] & EeUseUsed)
			continue;
		if (eeConstIs(reg))
		{
			eeConstFlush(reg);
			continue;
		}
		mmxSlotDelete(static_cast<s32>(reg), 1);
		xmmGprSlotDelete(static_cast<int>(reg), 1);
	}
	for (int i = 0; i < 8; ++i)
		if (recSlots.xmmSlots[i].inuse && recSlots.xmmSlots[i].type != XmmGpr)
			xmmSlotFree(i);
}

void eeRecSaveBranchState()
{
	BranchState& s = s_branchState;
	eeRecForgetEax();
	s.recent = eeRecRecentSave();
	s.upperPending = eeRecUpperPending();
	s.blockCycles = eeRecBlockCycles;
	s.mmxUsed = recSlots.mmxUsed;
	s.constMask = eeConstMask;
	s.constFlushed = eeConstFlushed;
	std::memcpy(s.constValues, eeConstValues, sizeof(s.constValues));
	s.record = eeRecCurrentRecord;
	std::memcpy(s.xmm, recSlots.xmmSlots, sizeof(s.xmm));
	std::memcpy(s.mmx, recSlots.mmxSlots, sizeof(s.mmx));
	s.xmmAge = recSlots.xmmAgeCounter;
	s.mmxAge = recSlots.mmxAgeCounter;
	s.xmmRoundRobin = recSlots.xmmRoundRobin;
	s.mmxRoundRobin = recSlots.mmxRoundRobin;
	std::memcpy(s.xmmKinds, XmmKindTable, sizeof(s.xmmKinds));
}

void eeRecLoadBranchState()
{
	const BranchState& s = s_branchState;
	eeRecForgetEax();
	eeRecRecentRestore(s.recent);
	eeRecUpperSetPending(s.upperPending);
	eeRecBlockCycles = s.blockCycles;
	recSlots.mmxUsed = s.mmxUsed;
	eeConstMask = s.constMask;
	eeConstFlushed = s.constFlushed;
	std::memcpy(eeConstValues, s.constValues, sizeof(s.constValues));
	eeRecCurrentRecord = s.record;
	recSlots.record = s.record;
	std::memcpy(recSlots.xmmSlots, s.xmm, sizeof(s.xmm));
	std::memcpy(recSlots.mmxSlots, s.mmx, sizeof(s.mmx));
	recSlots.xmmAgeCounter = s.xmmAge;
	recSlots.mmxAgeCounter = s.mmxAge;
	recSlots.xmmRoundRobin = s.xmmRoundRobin;
	recSlots.mmxRoundRobin = s.mmxRoundRobin;
	std::memcpy(XmmKindTable, s.xmmKinds, sizeof(s.xmmKinds));
}
