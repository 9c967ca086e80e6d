// The IOP block compiler: one block of x86 code from the R3000A code at one guest address, the exits
// that end its paths, SYSCALL and BREAK, and the register-use analysis run backwards over the block.
//
// A block runs from its first word to the first branch or jump (plus its delay slot), to the start of a
// block compiled before, to a page without slots, or to 1,024 words; a backward branch into the block
// ends it at the branch target, so a loop is a block of its own (an idle loop when the rest of it is
// NOPs). Compiling also stops after the instruction whose code takes the block past 4 KB of host code,
// which keeps every block well inside the room the compiler checks for before it starts.

#include "x86/IopRecompiler.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "Memory/IopMemory.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace x86Emitter;

u32 iopRecPc = 0;
u32 iopRecEndPc = 0;
u32 iopRecBranchTarget = 0xFFFFFFFF;
s32 iopRecBranchState = 0;
s32 iopRecBlockCycles = 0;
s32 iopRecExtraCycles = 0;
u8 iopRecIdleLoop = 0;
u8 iopRecInDelaySlot = 0;
u32* iopRecCurrentSlot = nullptr;
RecBlockRecord* iopRecCurrentBlock = nullptr;
EeInstRecord* iopRecCurrentRecord = nullptr;

namespace
{
const u8* s_blockHostStart = nullptr;

struct BranchState
{
	u32 constValues[32];
	u32 constMask;
	u32 constFlushed;
	X86Slot x86[8];
	s32 blockCycles;
	EeInstRecord* record;
};
BranchState s_branchState;

u32 Rs(u32 code)
{
	return (code >> 21) & 0x1F;
}
u32 Rt(u32 code)
{
	return (code >> 16) & 0x1F;
}
s32 Simm(u32 code)
{
	return static_cast<s16>(code & 0xFFFF);
}

bool IsControlTransfer(u32 code)
{
	const u32 op = code >> 26;
	if (op == 0)
		return (code & 0x3F) == 8 || (code & 0x3F) == 9;
	if (op == 1)
	{
		const u32 rt = Rt(code);
		return rt == 0 || rt == 1 || rt == 16 || rt == 17;
	}
	return op >= 2 && op <= 7;
}

bool HoldsNoBlock(u32 address)
{
	const u32 slot = *iopRecSlotOf(address);
	return slot == static_cast<u32>(reinterpret_cast<uptr>(iopRecCompileStub)) ||
		   slot == static_cast<u32>(reinterpret_cast<uptr>(iopRecInBlockStub));
}

// Where the block ends; true when it stops at a block compiled before (or at a page without slots).
bool ScanForEnd(u32 startPc)
{
	iopRecBranchTarget = 0xFFFFFFFF;
	for (u32 pc = startPc;; pc += 4)
	{
		if (pc != startPc)
		{
			if (!iopRecPageHasSlots(pc) || !HoldsNoBlock(pc))
			{
				iopRecEndPc = pc;
				return true;
			}
			if ((pc - startPc) / 4 >= iopRecMaxBlockWords)
			{
				iopRecEndPc = pc;
				return false;
			}
		}
		const u32 code = iopRecFetch(pc);
		psxRegs.code = code;
		const u32 op = code >> 26;
		if (op == 0 && ((code & 0x3F) == 8 || (code & 0x3F) == 9))
		{
			iopRecEndPc = pc + 8;
			return false;
		}
		if (op == 2 || op == 3)
		{
			iopRecBranchTarget = ((code & 0x03FFFFFF) << 2) | ((pc + 4) & 0xF0000000u);
			iopRecEndPc = pc + 8;
			return false;
		}
		if (IsControlTransfer(code))
		{
			iopRecBranchTarget = pc + 4 + static_cast<u32>(Simm(code) * 4);
			// A loop back into the block: the block stops where the loop begins.
			iopRecEndPc = (startPc < iopRecBranchTarget && iopRecBranchTarget < pc) ? iopRecBranchTarget : pc + 8;
			return false;
		}
	}
}

void DetectIdleLoop(u32 startPc)
{
	iopRecIdleLoop = 0;
	if (iopRecBranchTarget != startPc)
		return;
	for (u32 pc = startPc; pc < iopRecEndPc; pc += 4)
		if (pc != iopRecEndPc - 8 && iopRecFetch(pc) != 0)
			return;
	iopRecIdleLoop = 1;
}

void FreeScratch()
{
	x86SlotFree(eax.Id);
	x86SlotFree(ecx.Id);
	x86SlotFree(edx.Id);
}

void JumpToIfFar(Cond cond, const u8* target)
{
	EmitJumpTo(cond, target);
}
} // namespace

u32 iopRecFetch(u32 address)
{
	return iopRead32(address);
}

// --------------------------------------------------------------------------------------
//  One instruction
// --------------------------------------------------------------------------------------
void iopRecCompileOne()
{
	const u32 code = iopRecFetch(iopRecPc);
	iopRecBlockCycles += 1;
	iopRecPc += 4;
	++iopRecCurrentRecord;
	recSlots.record = iopRecCurrentRecord;
	psxRegs.code = code;

	if (iopRecInDelaySlot && IsControlTransfer(code))
	{
		// Undefined on the R3000A, and compiling it would nest without bound: the slot does nothing.
		Console.Warning("branch %x in delay slot!", code);
		x86SlotsClearNeeded();
		return;
	}

	iopRecExtraCycles = 0;
	iopRecOpTable[code >> 26]();
	iopRecBlockCycles += iopRecExtraCycles;
	x86SlotsClearNeeded();
}

// --------------------------------------------------------------------------------------
//  One block
// --------------------------------------------------------------------------------------
void __fastcall iopRecCompileBlock(u32 startPc)
{
	struct CompilingScope
	{
		CompilingScope() { iopRecCompiling = 1; }
		~CompilingScope() { iopRecCompiling = 0; }
	};

	if (!iopRecPageHasSlots(startPc))
	{
		Console.Error("(IOPrec) Cannot run code at 0x%08X: the recompiler runs RAM, ROM and ROM1 only.", startPc);
		throw Exception::RuntimeError().SetDiagMsg(wxString::Format(
			L"The IOP recompiler was asked to run code at 0x%08X, outside RAM, ROM and ROM1.", startPc));
	}

	// 1. Room; a reset asked for while code ran is carried out here.
	const u8* const cacheEnd = iopRecCodeReserve->GetPtrEnd();
	if (iopRecResetPending.load() || iopRecWritePtr >= cacheEnd - iopRecCacheMargin)
		iopRecReset();
	CompilingScope compiling;

	// 2-5. The host start, the record and the slot.
	const uptr start = (reinterpret_cast<uptr>(iopRecWritePtr) + 15) & ~uptr(15);
	EmitPtr = reinterpret_cast<u8*>(start);
	s_blockHostStart = EmitPtr;
	iopRecCurrentSlot = iopRecSlotOf(startPc);
	const u32 key = iopRecBlockKey(iopRecPhysicalOf(startPc));
	const s32 found = iopRecBlockMap.Find(key);
	RecBlockRecord* record = nullptr;
	if (found >= 0)
	{
		RecBlockRecord& r = iopRecBlockMap[found];
		if (r.start <= key && (r.size == 0 || key < r.start + r.size * 4u))
			record = &r;
	}
	if (!record || record->start != key)
		record = iopRecBlockMap.Relink(key, start);
	iopRecCurrentBlock = record;
	*iopRecCurrentSlot = static_cast<u32>(start);

	// 6. The compile state.
	iopRecBranchState = 0;
	iopRecBlockCycles = 0;
	iopRecPc = startPc;
	iopRecInDelaySlot = 0;
	iopConstMask = 1;
	iopConstFlushedMask = 1;
	x86SlotsReset();
	iopRecEndPc = 0xFFFFFFFF;
	iopRecBranchTarget = 0xFFFFFFFF;

	// 7, 8. The end and the idle test.
	const bool stopsAtBlock = ScanForEnd(startPc);
	DetectIdleLoop(startPc);

	// 9. The analysis, backwards from the block-end record.
	const u32 count = (iopRecEndPc - startPc) / 4;
	recEnsureInstRecords(iopRecInstCache, iopRecInstCacheCapacity, count + 1, L"R3000 InstCache.");
	eeInstRecordInit(iopRecInstCache[count]);
	for (u32 i = count; i-- > 0;)
	{
		psxRegs.code = iopRecFetch(startPc + i * 4);
		iopRecInstCache[i] = iopRecInstCache[i + 1];
		iopRecAnalyzeOp(iopRecInstCache[i], iopRecInstCache[i + 1]);
	}
	iopRecCurrentRecord = iopRecInstCache;
	recSlots.record = iopRecCurrentRecord;

	// 10. The instructions; the block also ends once its host code passes the bound.
	while (iopRecBranchState == 0 && iopRecPc < iopRecEndPc)
	{
		iopRecCompileOne();
		if (iopRecBranchState == 0 && EmitPtr - s_blockHostStart > static_cast<ptrdiff_t>(iopRecMaxBlockHostBytes))
			iopRecEndPc = iopRecPc;
	}

	// 11. Size and the slots of the words inside.
	const u32 words = (iopRecPc - startPc) / 4;
	iopRecCurrentBlock->size = static_cast<u16>(words);
	const u32 inBlock = static_cast<u32>(reinterpret_cast<uptr>(iopRecInBlockStub));
	const u32 compileStub = static_cast<u32>(reinterpret_cast<uptr>(iopRecCompileStub));
	for (u32 a = startPc + 4; a < iopRecPc; a += 4)
		if (iopRecPageHasSlots(a) && *iopRecSlotOf(a) == compileStub)
			*iopRecSlotOf(a) = inBlock;

	// 12. The highest compiled RAM address (ROM is never written); EE stores onto the block's pages must
	// fault, since they reach IOP RAM without any call.
	if (!(startPc & 0x10000000))
	{
		iopRecMaxAddress = std::max(iopRecMaxAddress, key + words * 4);
		iopEeWindowProtect(key, words * 4);
	}

	// 13. A block that no branch ended goes straight on, without a budget or event test.
	if (iopRecBranchState == 0)
	{
		EmitGroup1MemImm(G1::ADD, ptr32[&psxRegs.cycle], iopRecBlockCycles);
		EmitGroup1MemImm(G1::SUB, ptr32[&iopCycleBudget], iopRecBlockCycles * 8);
	}
	if (stopsAtBlock || iopRecBranchState == 0)
	{
		FreeScratch();
		iopConstFlushAll();
		EmitMovMemImm(ptr32[&psxRegs.pc], static_cast<s32>(iopRecPc));
		s32* const disp = EmitJccNear(Cond::Always, 0);
		iopRecBlockMap.LinkJump(iopRecBlockKey(iopRecPhysicalOf(iopRecPc)), disp);
		iopRecBranchState = 3;
	}

	// 14. Done.
	iopRecCurrentBlock->hostSize = static_cast<u16>(EmitPtr - s_blockHostStart);
	iopRecWritePtr = EmitPtr;
	iopRecCurrentSlot = nullptr;
	iopRecCurrentBlock = nullptr;
}

// --------------------------------------------------------------------------------------
//  Exits
// --------------------------------------------------------------------------------------
void iopRecEmitEventCheck(u32 newPc)
{
	const s32 c = iopRecBlockCycles;
	if (EmuConfig.Speedhacks.WaitLoop && iopRecIdleLoop && newPc == iopRecBranchTarget)
	{
		// The loop does nothing: the IOP skips to its next event or to the end of its slice.
		EmitMovRegMem(eax, ptr32[&psxRegs.cycle]);
		EmitMovRegReg(ecx, eax);
		EmitMovRegMem(edx, ptr32[&iopCycleBudget]);
		EmitGroup1RegImm(G1::ADD, edx, 7);
		EmitGroup2Reg(G2::SHR, edx, 3);
		EmitGroup1RegReg(G1::ADD, eax, edx);
		EmitAluRegMem(G1::CMP, eax, ptr32[&iopNextEventCycle]);
		EmitCmovccRegMem(Cond::NS, eax, ptr32[&iopNextEventCycle]);
		EmitMovMemReg(ptr32[&psxRegs.cycle], eax);
		EmitGroup1RegReg(G1::SUB, eax, ecx);
		EmitGroup2Reg(G2::SHL, eax, 3);
		EmitAluMemReg(G1::SUB, ptr32[&iopCycleBudget], eax);
		JumpToIfFar(Cond::LE, iopRecExit);
		EmitCallRel32(reinterpret_cast<const void*>(&iopEventTest));
		if (newPc != 0xFFFFFFFF)
		{
			EmitGroup1MemImm(G1::CMP, ptr32[&psxRegs.pc], static_cast<s32>(newPc));
			JumpToIfFar(Cond::NE, iopRecDispatch);
		}
		return;
	}

	EmitMovRegMem(eax, ptr32[&psxRegs.cycle]);
	EmitGroup1RegImm(G1::ADD, eax, c);
	EmitMovMemReg(ptr32[&psxRegs.cycle], eax);
	EmitGroup1MemImm(G1::SUB, ptr32[&iopCycleBudget], c * 8);
	JumpToIfFar(Cond::LE, iopRecExit);
	EmitAluRegMem(G1::SUB, eax, ptr32[&iopNextEventCycle]);
	const PendingJump over = EmitJump(Cond::S, 1);
	EmitCallRel32(reinterpret_cast<const void*>(&iopEventTest));
	if (newPc != 0xFFFFFFFF)
	{
		EmitGroup1MemImm(G1::CMP, ptr32[&psxRegs.pc], static_cast<s32>(newPc));
		JumpToIfFar(Cond::NE, iopRecDispatch);
	}
	over.SetTarget();
}

void iopRecJumpImm(u32 target)
{
	iopRecBranchState = 1;
	EmitMovMemImm(ptr32[&psxRegs.pc], static_cast<s32>(target));
	FreeScratch();
	iopConstFlushAll();
	iopRecEmitEventCheck(target);
	s32* const disp = EmitJccNear(Cond::Always, 0);
	iopRecBlockMap.LinkJump(iopRecBlockKey(iopRecPhysicalOf(target)), disp);
}

void iopRecLoadJumpTarget(int reg)
{
	if (reg < 32 && iopConstIs(static_cast<u32>(reg)))
		EmitMovRegImm(esi, static_cast<s32>(iopConstValues[reg]));
	else
		EmitMovRegMem(esi, ptr32[&psxRegs.gpr[reg]]);
}

// Compiles the delay slot at iopRecPc.
void iopRecCompileDelaySlot()
{
	iopRecInDelaySlot = 1;
	iopRecCompileOne();
	iopRecInDelaySlot = 0;
}

// The end of JALR: the slot of ESI holds the target, rd is already set.
void iopRecFinishIndirect()
{
	iopRecCompileDelaySlot();
	x86SlotStoreJumpTarget(&psxRegs.pc);
	iopRecJumpIndirect(-1);
}

void iopRecJumpIndirect(int reg)
{
	iopRecBranchState = 1;
	if (reg != -1)
	{
		x86SlotAlloc(esi.Id, X86JumpTarget, 0, SlotModeWrite);
		iopRecLoadJumpTarget(reg);
		iopRecCompileDelaySlot();
		x86SlotStoreJumpTarget(&psxRegs.pc);
	}
	FreeScratch();
	iopConstFlushAll();
	iopRecEmitEventCheck(0xFFFFFFFF);
	EmitJccNear(Cond::Always,
				static_cast<s32>(reinterpret_cast<uptr>(iopRecDispatch) - (reinterpret_cast<uptr>(EmitPtr) + 5)));
}

void iopRecSaveBranchState()
{
	BranchState& s = s_branchState;
	std::memcpy(s.constValues, iopConstValues, sizeof(s.constValues));
	s.constMask = iopConstMask;
	s.constFlushed = iopConstFlushedMask;
	std::memcpy(s.x86, recSlots.x86Slots, sizeof(s.x86));
	s.blockCycles = iopRecBlockCycles;
	s.record = iopRecCurrentRecord;
}

void iopRecLoadBranchState()
{
	const BranchState& s = s_branchState;
	std::memcpy(iopConstValues, s.constValues, sizeof(s.constValues));
	iopConstMask = s.constMask;
	iopConstFlushedMask = s.constFlushed;
	std::memcpy(recSlots.x86Slots, s.x86, sizeof(s.x86));
	iopRecBlockCycles = s.blockCycles;
	iopRecCurrentRecord = s.record;
	recSlots.record = s.record;
}

// --------------------------------------------------------------------------------------
//  SYSCALL and BREAK
// --------------------------------------------------------------------------------------
namespace
{
void CompileException(u32 code)
{
	const u32 own = iopRecPc - 4;
	EmitMovMemImm(ptr32[&psxRegs.code], static_cast<s32>(psxRegs.code));
	EmitMovMemImm(ptr32[&psxRegs.pc], static_cast<s32>(own));
	FreeScratch();
	iopConstFlushAll();
	EmitMovRegImm(ecx, static_cast<s32>(code));
	EmitMovRegImm(edx, iopRecInDelaySlot ? 1 : 0);
	EmitCallRel32(reinterpret_cast<const void*>(&iopException));
	EmitGroup1MemImm(G1::CMP, ptr32[&psxRegs.pc], static_cast<s32>(own));
	const PendingJump over = EmitJump(Cond::E, 1);
	EmitGroup1MemImm(G1::ADD, ptr32[&psxRegs.cycle], iopRecBlockCycles);
	EmitGroup1MemImm(G1::SUB, ptr32[&iopCycleBudget], iopRecBlockCycles * 8);
	EmitJumpTo(Cond::Always, iopRecDispatch);
	over.SetTarget();
}
} // namespace

void iopRecSYSCALL()
{
	CompileException(iopExcSyscall);
}

void iopRecBREAK()
{
	CompileException(iopExcBreak);
}

// --------------------------------------------------------------------------------------
//  The analysis
// --------------------------------------------------------------------------------------
namespace
{
void MarkWrite(EeInstRecord& cur, EeInstRecord& next, u32 r)
{
	cur.gprUse[r] &= ~EeUseLive0;
	if (!(next.gprUse[r] & EeUseUsed))
		next.gprUse[r] |= EeUseLastUse;
	next.gprUse[r] |= EeUseUsed;
	cur.gprUse[r] |= EeUseUsed;
	eeInstRecordAddUse(next, r, true);
}

void MarkRead(EeInstRecord& cur, EeInstRecord& next, u32 r)
{
	if (!(next.gprUse[r] & EeUseUsed))
		next.gprUse[r] |= EeUseLastUse;
	cur.gprUse[r] |= EeUseLive0 | EeUseUsed;
	next.gprUse[r] |= EeUseUsed;
	eeInstRecordAddUse(next, r, false);
}

constexpr u32 Hi = 32, Lo = 33;

void AnalyzeSpecial(EeInstRecord& cur, EeInstRecord& next, u32 code)
{
	const u32 rs = Rs(code), rt = Rt(code), rd = (code >> 11) & 0x1F;
	switch (code & 0x3F)
	{
		case 0:
		case 2:
		case 3: // SLL, SRL, SRA
			MarkWrite(cur, next, rd);
			MarkRead(cur, next, rt);
			break;
		case 32:
		case 33:
		case 34:
		case 35: // ADD, ADDU, SUB, SUBU
			MarkWrite(cur, next, rd);
			if (rs)
				MarkRead(cur, next, rs);
			if (rt)
				MarkRead(cur, next, rt);
			break;
		case 8: // JR
			MarkRead(cur, next, rs);
			break;
		case 9: // JALR
			MarkWrite(cur, next, rd);
			MarkRead(cur, next, rs);
			break;
		case 12:
		case 13: // SYSCALL, BREAK: everything is live at the exception
			eeInstRecordInit(cur);
			break;
		case 15: break;
		case 16: // MFHI
			MarkWrite(cur, next, rd);
			MarkRead(cur, next, Hi);
			break;
		case 18: // MFLO
			MarkWrite(cur, next, rd);
			MarkRead(cur, next, Lo);
			break;
		case 17: // MTHI
			MarkWrite(cur, next, Hi);
			MarkRead(cur, next, rs);
			break;
		case 19: // MTLO
			MarkWrite(cur, next, Lo);
			MarkRead(cur, next, rs);
			break;
		case 24:
		case 25:
		case 26:
		case 27: // MULT, MULTU, DIV, DIVU
			MarkWrite(cur, next, Lo);
			MarkWrite(cur, next, Hi);
			MarkRead(cur, next, rs);
			MarkRead(cur, next, rt);
			break;
		default:
			MarkWrite(cur, next, rd);
			MarkRead(cur, next, rs);
			MarkRead(cur, next, rt);
			break;
	}
}
} // namespace

void iopRecAnalyzeOp(EeInstRecord& cur, EeInstRecord& next)
{
	const u32 code = psxRegs.code;
	const u32 rs = Rs(code), rt = Rt(code);
	switch (code >> 26)
	{
		case 0: AnalyzeSpecial(cur, next, code); break;
		case 1:
			if (rt == 0 || rt == 1 || rt == 16 || rt == 17)
				MarkRead(cur, next, rs);
			break;
		case 2:
		case 18: break; // J, COP2
		case 3: MarkWrite(cur, next, 31); break;
		case 4:
		case 5: // BEQ, BNE
			MarkRead(cur, next, rs);
			MarkRead(cur, next, rt);
			break;
		case 6:
		case 7: MarkRead(cur, next, rs); break;   // BLEZ, BGTZ
		case 15: MarkWrite(cur, next, rt); break; // LUI
		case 40:
		case 41:
		case 42:
		case 43:
		case 46: // stores
			MarkRead(cur, next, rt);
			MarkRead(cur, next, rs);
			break;
		case 16: // COP0
			if (rs == 0 || rs == 2)
				MarkWrite(cur, next, rt);
			else if (rs == 4 || rs == 6)
				MarkRead(cur, next, rt);
			break;
		default:
			MarkWrite(cur, next, rt);
			MarkRead(cur, next, rs);
			break;
	}
}

// --------------------------------------------------------------------------------------
//  Unassigned words
// --------------------------------------------------------------------------------------
void psxUNK()
{
	Console.WriteLine("psxUNK: %8.8x", psxRegs.code);
}
