/*
 * Turns the analysed blocks of a micro program into x86 code and links them. superVuCompileBlocks
 * runs the analysis, has XMM registers assigned and calls superVuEmitProgram, which emits the
 * blocks depth first and fills in their jumps once the entries are known. Inside a block each pair
 * is emitted as its upper op followed by its lower op, and EmitBlockEnd brings flags and registers
 * home before control leaves. The globals carry the emission state between these steps and the op
 * emitters; superVuEmitBlock sets them afresh for each block, so none of that state crosses a
 * block boundary.
 */
#include "x86/superVU/SuperVuEmit.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuFlags.h"
#include "x86/superVU/SuperVuQp.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "Config.h"
#include "VU/VuMachineLink.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"
#include "VU/VuXgkick.h"

#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

using namespace x86Emitter;

SuperVuBlock* superVuCurBlock = nullptr;
SuperVuInstruction* superVuCurInstr = nullptr;
u32 superVuPc = 0;
u32 superVuBlockEnd = 0;
u32 superVuChildIndex = 0;
// 0 means no branch register, a positive value is the x86 register holding the target, and -1
// sends the jump through pendingJumpTarget.
int superVuBranchReg = 0;
// The Read pointers say where flag readers look now, the Write pointers where the newest result
// went; they differ while a result is still on its way.
u32* superVuStatusRead = nullptr;
u32* superVuMacRead = nullptr;
u32* superVuClipRead = nullptr;
u32* superVuStatusWrite = nullptr;
u32* superVuMacWrite = nullptr;
u32* superVuClipWrite = nullptr;
const u32* superVuIAddr = nullptr;
int superVuQDirect = 0;
bool superVuSliceAtEnd = false;
u32 superVuOpInfo = 0;
u32 superVuDelayedViSlot = 0;
u32 superVuSavedEax = 0;
int superVuXgkickReg = -1;
u32 superVuXgkickCountdown = 0;
u32 superVuProgramsCompiled[2] = {};
u32 superVuProgramsInterpreted[2] = {};
SuperVuLinkCounts superVuLastLinks;

namespace
{
// The analysis whose blocks are being emitted.
SuperVuAnalysis* s_analysis = nullptr;
} // namespace

SuperVuBlock* superVuBlockAt(u32 address)
{
	return s_analysis ? s_analysis->BlockAt(address) : nullptr;
}

namespace
{
using namespace SuperVuRecord;

VuRegisterFile& Regs()
{
	return *superVuCurRegs;
}
u32* Vi(u32 reg)
{
	return &Regs().VI[reg].UL[0];
}
u8 ViType()
{
	return static_cast<u8>(X86VuVi | (superVuCurVu ? X86Vu1 : 0));
}

bool WritesStatusOrMac(const SuperVuInstruction& r)
{
	return ((r.lowerUsage.viWrite | r.upperUsage.viWrite) & (SuperVuMask::Status | SuperVuMask::Mac)) != 0;
}
bool WritesClip(const SuperVuInstruction& r)
{
	return ((r.lowerUsage.viWrite | r.upperUsage.viWrite) & SuperVuMask::Clip) != 0;
}

// The branch register and a pending kick keep their x86 registers while ops allocate theirs.
void KeepReserved()
{
	if (superVuBranchReg > 0 && recSlots.x86Slots[superVuBranchReg].inuse)
		recSlots.x86Slots[superVuBranchReg].needed = 1;
	if (superVuXgkickReg >= 0)
		recSlots.x86Slots[superVuXgkickReg].needed = 1;
}

void ClearNeeded()
{
	xmmSlotsClearNeeded();
	x86SlotsClearNeeded();
}

// The INTC call of a D or T stop. The C++ side may change any caller-saved register, and in compiled code ECX
// and EDX may hold VI values and every XMM register a VF value: all of them are kept around the call.
alignas(16) u32 s_xmmSave[8][4];

void __fastcall __jitcallable RaiseInterrupt(u32 source)
{
	vuMachine.raiseIntc(source);
}

void EmitStop(u32 enable, u32 status)
{
	// VU1's bits lie 8 above VU0's in both registers: its D stop tests 0x400 and sets 0x200.
	const u32 shift = superVuCurVu ? 8 : 0;
	EmitTestMemImm(ptr32[&VU0.VI[REG_BREAK_RESET].UL[0]], static_cast<s32>(enable << shift));
	const PendingJump off = EmitJump(Cond::E, 4);
	EmitGroup1MemImm(G1::OR, ptr32[&VU0.VI[REG_VPU_STAT].UL[0]], static_cast<s32>(status << shift));
	EmitPush(ecx);
	EmitPush(edx);
	for (int i = 0; i < 8; ++i)
		EmitMovapsStore(Simd::MOVAPS, ptr128[s_xmmSave[i]], x86RegXMM(i));
	EmitMovRegImm(ecx, superVuCurVu ? 7 : 6);
	EmitCallRel32(reinterpret_cast<const void*>(&RaiseInterrupt));
	for (int i = 0; i < 8; ++i)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(i), ptr128[s_xmmSave[i]]);
	EmitPop(edx);
	EmitPop(ecx);
	off.SetTarget();
}

// The end of a run at `endPc` (the unit's busy bit and its VIF's wait-for-VU bit cleared).
void EmitProgramEnd(bool storePc, u32 endPc)
{
	EmitGroup1MemImm(G1::AND, ptr32[&VU0.VI[REG_VPU_STAT].UL[0]], ~static_cast<s32>(superVuBusyBit(superVuCurVu)));
	EmitGroup1MemImm(G1::AND, ptr32[vuMachine.vifStat[superVuCurVu]], static_cast<s32>(0xfffffffb));
	if (storePc)
		EmitMovMemImm(ptr32[Vi(REG_MICRO_PC)], static_cast<s32>(endPc));
	EmitJumpTo(Cond::Always, superVuExitStub());
}

// JMP rel32 with a zero displacement; returns the displacement's address.
s32 EmitOpenJump()
{
	EmitByte(0xE9);
	const s32 at = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr));
	EmitImmediate(0, 4);
	return at;
}

void EmitOp(SuperVuOp op, u32 info)
{
	superVuOpInfo = info;
	KeepReserved();
	op(Regs(), info);
}

void EmitBlockEnd(SuperVuBlock& b)
{
	// A kick still counting down goes before the block ends (the next block starts with none pending).
	if (superVuXgkickReg >= 0)
		superVuEmitXgkick();

	// The flags and I the block leaves behind go to their registers.
	const std::pair<u32*, u32> handOver[] = {
		{superVuClipWrite, REG_CLIP_FLAG}, {superVuStatusWrite, REG_STATUS_FLAG}, {superVuMacWrite, REG_MAC_FLAG}};
	for (const auto& [instance, reg] : handOver)
		if (instance && instance != Vi(reg))
		{
			EmitMovRegMem(eax, ptr32[instance]);
			EmitMovMemReg(ptr32[Vi(reg)], eax);
		}
	// The literal is read now and built into the code. That holds as long as micro memory matches
	// the program's ranges, which superVuLookupProgram compares before reusing a retired program.
	if (superVuIAddr != Vi(REG_I))
		EmitMovMemImm(ptr32[Vi(REG_I)], static_cast<s32>(*superVuIAddr));
	// The cycles are added before the time checks below, which compare this total with the budget.
	EmitGroup1MemImm(G1::ADD, ptr32[&superVuRunCycles], b.cycles);

	if (b.type & SuperVuBlockType::ProgramEnd)
	{
		superVuFlushXmm();
		x86SlotsFlushAll();
		EmitProgramEnd(superVuBlockEnd == SuperVuEnd::None, b.endPc);
		return;
	}

	superVuFlushXmm();
	if (superVuBranchReg > 0)
	{
		X86Slot& slot = recSlots.x86Slots[superVuBranchReg];
		// The register holds a jump target, not a VI value, so flushing must not write it back. If
		// a conditional branch's slot has lost the target, -1 selects the copy in memory.
		slot.mode &= ~SlotModeWrite;
		if (superVuBlockEnd == SuperVuEnd::Conditional && (!slot.inuse || slot.type != X86JumpTargetVu))
			superVuBranchReg = -1;
	}
	x86SlotsFlushAll();
	EmitMovMemImm(ptr32[&superVuPrevBlockStart], b.startPc);
	switch (superVuBlockEnd)
	{
		case SuperVuEnd::None:
		case SuperVuEnd::Branch:
			if (b.children.empty())
			{
				// A block cut at the pair limit: the run stops behind it and the next run goes on from there.
				EmitMovMemImm(ptr32[Vi(REG_MICRO_PC)], b.endPc);
				EmitJumpTo(Cond::Always, superVuExitStub());
				break;
			}
			if (superVuSliceAtEnd)
				superVuVu0TimeCheck(0);
			// The top bit marks a relative displacement for superVuEmitProgram to fill in;
			// positive entries are places for an absolute address.
			b.childJumps[superVuChildIndex] = EmitOpenJump() | static_cast<s32>(0x80000000);
			break;
		case SuperVuEnd::Conditional:
			superVuVu0TimeCheck(0);
			if (superVuBranchReg < 0)
				EmitJmpMem(ptr32[&pendingJumpTarget]);
			else
				EmitJmpReg(x86Reg32(superVuBranchReg));
			break;
		case SuperVuEnd::Jalr:
		case SuperVuEnd::Jr:
			// -1 tells the linking pass that this child has no jump to fill in.
			if (superVuBlockEnd == SuperVuEnd::Jalr)
				b.childJumps[0] = -1;
			xmmSlotsFreeAll();
			x86SlotsFlushAll();
			// The lookup's 8 bytes of arguments are on the stack already, so the early exit has to
			// remove them too.
			superVuVu0TimeCheck(8);
			EmitCallRel32(reinterpret_cast<const void*>(&superVuLookupProgram));
			EmitGroup1RegImm(G1::ADD, esp, 8);
			EmitJmpReg(eax);
			break;
		case SuperVuEnd::BranchJr:
			EmitGroup1RegImm(G1::ADD, esp, 8);
			b.childJumps[0] = EmitOpenJump() | static_cast<s32>(0x80000000);
			break;
		default:
			if (DevelLogEnabled)
				DevConsole.Error("Bad branch %x\n", superVuBlockEnd);
			break;
	}
}

void ClearVisited(SuperVuAnalysis& analysis)
{
	for (const auto& b : analysis.blocks)
		b->type &= ~SuperVuBlockType::Visited;
}
} // namespace

// Mode 0 gives the place the current pair writes, mode 1 the place readers see, any other mode the
// newest result. Flags without an instance fall back to the VI register. In mode 0 a P result goes
// to its pending field, and so does a Q result while superVuQDirect is 0.
void* superVuViAddress(int mode, u32 reg)
{
	SuperVuInstruction* const r = superVuCurInstr;
	const auto pick = [&](u32* own, u32* read, u32* latest) -> void*
	{
		u32* const chosen = mode == 0 ? own : mode == 1 ? read : latest;
		return chosen ? chosen : Vi(reg);
	};
	switch (reg)
	{
		case REG_STATUS_FLAG: return pick(r ? r->statusSlot : nullptr, superVuStatusRead, superVuStatusWrite);
		case REG_MAC_FLAG: return pick(r ? r->macSlot : nullptr, superVuMacRead, superVuMacWrite);
		case REG_CLIP_FLAG: return pick(r ? r->clipSlot : nullptr, superVuClipRead, superVuClipWrite);
		case REG_I: return const_cast<u32*>(superVuIAddr ? superVuIAddr : Vi(REG_I));
		case REG_Q: return mode == 0 && !superVuQDirect ? static_cast<void*>(&Regs().pendingQ) : Vi(REG_Q);
		case REG_P: return mode == 0 ? static_cast<void*>(&Regs().pendingP) : Vi(REG_P);
		default:
			// A branch reading a VI register whose last write it must not see gets the value
			// superVuEmitPair saved before that write.
			if (mode != 0 && r && r->lowerUsage.pipe == VuPipe::Branch && r->delayedViReg == reg)
				return &superVuDelayedViSlot;
			return Vi(reg);
	}
}

void superVuVu0TimeCheck(int stackBytes)
{
	if (superVuCurVu != 0)
		return;
	// EAX may hold a live value, so it is saved around the compare; MOV leaves the CPU flags
	// alone, so the result survives the reload. The run stops at the budget itself: with a budget
	// of 100 it leaves at 100 cycles and goes on at 99.
	EmitMovMemReg(ptr32[&superVuSavedEax], eax);
	EmitMovRegMem(eax, ptr32[&superVuRunCycles]);
	EmitAluRegMem(G1::CMP, eax, ptr32[&superVuVu0CycleBudget]);
	EmitMovRegMem(eax, ptr32[&superVuSavedEax]);
	if (stackBytes == 0)
	{
		EmitJumpTo(Cond::AE, superVuExitStub());
		return;
	}
	// ADD would destroy the compare's flags, so the branch comes first and skips the stack
	// cleanup.
	const PendingJump inBudget = EmitJump(Cond::B, 1);
	EmitGroup1RegImm(G1::ADD, esp, stackBytes);
	EmitJumpTo(Cond::Always, superVuExitStub());
	inBudget.SetTarget();
}

void superVuFlushXmm()
{
	for (int slot = 0; slot < XmmSlotCount; ++slot)
		if (recSlots.xmmSlots[slot].inuse)
			xmmSlotFree(slot);
}

void __fastcall __jitcallable superVuXgkickCallback(u32 address)
{
	vuKickPath1(address >> 4, VU1.dataMem);
}

void superVuEmitXgkick()
{
	const int reg = superVuXgkickReg;
	// The slot is released before the flushes, while the register itself still holds the address:
	// nothing emitted before the move to ECX may overwrite it.
	recSlots.x86Slots[reg].inuse = 0;
	recSlots.x86Slots[reg].needed = 0;
	superVuXgkickReg = -1;
	superVuXgkickCountdown = 0;
	// The transfer reads VU1's memory and may change any caller-saved register: everything goes home first.
	x86SlotsFlushAll();
	superVuFlushXmm();
	if (reg != ecx.Id)
		EmitMovRegReg32(ecx, x86Reg32(reg));
	EmitCallRel32(reinterpret_cast<const void*>(&superVuXgkickCallback));
}

void superVuScheduleXgkick(VuRegisterFile& vu, u32)
{
	if (superVuCurVu == 0)
		return; // VU0 has no path to the GIF
	if (superVuXgkickReg >= 0)
		superVuEmitXgkick();
	const u8 type = static_cast<u8>(X86VuVi | X86Vu1);
	const int is = static_cast<int>(VuField::is(vu.code));
	const int ecxSlot = ecx.Id;
	// A register already holding the VI value is reused; otherwise ECX is preferred, because the
	// callback takes its argument there.
	int reg = x86SlotOf(is, type);
	if (reg < 0)
		reg = recSlots.x86Slots[ecxSlot].needed ? x86SlotAlloc(-1, type, is, SlotModeRead)
												: x86SlotAlloc(ecxSlot, type, is, SlotModeRead);
	// The register leaves the VI register: it keeps the address until the kick.
	x86SlotFree(reg);
	X86Slot& slot = recSlots.x86Slots[reg];
	slot.inuse = 1;
	slot.type = X86Temp;
	slot.mode = 0;
	slot.needed = 1;
	// Quadword address to byte address, wrapped at 16 KB: 0x405 becomes 0x4050 and then 0x0050.
	EmitGroup2Reg(G2::SHL, x86Reg32(reg), 4);
	EmitGroup1RegImm(G1::AND, x86Reg32(reg), 0x3fff);
	superVuXgkickReg = reg;
	// superVuPc is already past this pair, so equality means the block has no later pair to wait
	// for.
	if (superVuPc == superVuCurBlock->endPc)
	{
		superVuEmitXgkick();
		return;
	}
	u32 left = 0;
	bool after = false;
	for (const SuperVuInstruction& r : superVuCurBlock->instructions)
	{
		if (&r == superVuCurInstr)
			after = true;
		else if (after && !r.isInserted())
			++left;
	}
	// superVuEmitBlock counts down after each record, this one and inserted ones included: 2 sends
	// the kick after the next record, 4 after the third.
	superVuXgkickCountdown = EmuConfig.Gamefixes.XgKickHack ? std::min<u32>(left, 4) : 2;
	if (superVuXgkickCountdown == 0)
		superVuEmitXgkick();
}

void superVuEmitPair(SuperVuInstruction& r)
{
	superVuQDirect = 0;
	if (r.isInserted())
	{
		superVuEmitFlagPoint(r);
		return;
	}
	superVuPc += 8;
	VuRegisterFile& vu = Regs();
	const u32 upper = r.upperWord, lower = r.lowerWord;
	const u32 unit = superVuCurVu;

	if (WritesStatusOrMac(r))
	{
		// Separate instances are taken only where the block reads flags or passes pending results
		// on; they let a reader still see older flags after a newer write.
		if (superVuCurBlock->type & SuperVuBlockType::ReadsFlags)
		{
			if (!r.macSlot)
				r.macSlot = superVuScratchSlot(unit, r.pc);
			if (!r.statusSlot)
				r.statusSlot = superVuScratchSlot(unit, r.pc);
		}
		// Without instances of their own (none asked for, or the scratch area used up) the flags are written in
		// place, where readers read them now.
		if (!r.macSlot)
			r.macSlot = superVuMacRead;
		if (!r.statusSlot)
			r.statusSlot = superVuStatusRead;
	}
	if (WritesClip(r) && !r.clipSlot)
	{
		r.clipSlot = superVuScratchSlot(unit, r.pc);
		if (!r.clipSlot)
			r.clipSlot = superVuClipRead;
	}

	if (unit == 0 && (upper & VuUpperBit::M))
		EmitGroup1MemImm(G1::OR, ptr8[&VU0.stateFlags], 2);
	if (upper & VuUpperBit::D)
		EmitStop(0x4, 0x2);
	if (upper & VuUpperBit::T)
		EmitStop(0x8, 0x4);
	superVuQpBeforePair(r);

	if (upper & VuUpperBit::I)
	{
		vu.code = upper;
		EmitOp(superVuUpperOp(upper), superVuBuildOpInfo(1, r));
		superVuIAddr = reinterpret_cast<const u32*>(vu.microMem + r.pc);
		ClearNeeded();
	}
	else
	{
		// Both halves issue together: when the upper op overwrites a register the lower op reads, the lower op
		// gets the value from before the pair, reloaded from memory into a register of its own.
		const int d = r.xmmWrite[1];
		const u32 n = r.upperUsage.vfWrite;
		bool newer = false;
		if (d >= 0 && n)
		{
			const XmmSlot& s = recSlots.xmmSlots[d];
			newer = s.inuse && s.type == XmmVuVf && static_cast<u32>(s.reg) == n && (s.mode & SlotModeWrite);
		}
		vu.code = upper;
		const u32 upperInfo = superVuBuildOpInfo(1, r);
		// For example, the upper op writes VF3 in xmm1 and the lower op reads VF3 from xmm1: a
		// modified xmm1 is stored first, and after the upper op the old VF3 is loaded into the
		// lower op's temporary.
		const bool reload = d >= 0 && n && (d == r.xmmRead0[0] || d == r.xmmRead1[0]);
		if (reload && newer)
			EmitMovapsStore(Simd::MOVAPS, ptr128[&vu.VF[n]], x86RegXMM(d));
		EmitOp(superVuUpperOp(upper), upperInfo);
		// The pair's status masks cover both halves: only an upper op that makes flags moves the latest instance
		// before the lower op (a lower FSSET then reads the status the upper op just wrote).
		if ((r.upperUsage.viWrite & SuperVuMask::Status) && !superVuUpperKeepsFlags(upper))
			superVuStatusWrite = r.statusSlot;
		// What the upper op wrote counts as loaded for the lower half (the register choice cleared its marks there).
		xmmSlotsClearNeeded();

		vu.code = lower;
		u32 lowerInfo = superVuBuildOpInfo(0, r);
		if (reload && r.xmmTemp[0] >= 0)
		{
			const u32 t = static_cast<u32>(r.xmmTemp[0]);
			EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(t), ptr128[&vu.VF[n]]);
			// Bits 8-11 of the info name the register for fs, bits 12-15 the one for ft: temporary
			// 5 gives 0x500 and 0x5000.
			if (VuField::fs(lower) == n)
				lowerInfo = (lowerInfo & ~0xf00u) | (t << 8);
			if (VuField::ft(lower) == n)
				lowerInfo = (lowerInfo & ~0xf000u) | (t << 12);
		}
		if (r.upperUsage.pipe == VuPipe::Fmac)
			lowerInfo |= SuperVuInfo::UpperIsFmac;
		// Saved before the lower op overwrites the register, for the branch that must still see
		// the old value.
		if ((r.typeFlags & SaveDelayedVi) && r.delayedViReg < 16)
		{
			KeepReserved();
			const int reg = x86SlotAlloc(-1, ViType(), r.delayedViReg, SlotModeRead);
			EmitMovMemReg(ptr32[&superVuDelayedViSlot], x86Reg32(reg));
		}
		vu.code = lower;
		EmitOp(superVuLowerOp(lower), lowerInfo);
		ClearNeeded();
	}

	// Moved only after both halves, so mode 2 of superVuViAddress gives the lower op the clip
	// result from before this pair.
	if (WritesClip(r))
		superVuClipWrite = r.clipSlot;
	if (WritesStatusOrMac(r))
	{
		superVuStatusWrite = r.statusSlot;
		superVuMacWrite = r.macSlot;
	}
}

void superVuEmitBlock(SuperVuBlock& b)
{
	if (b.type & SuperVuBlockType::Visited)
		return;
	// Aligns the entry to 16 bytes: an address ending in 3 moves on by 13, an aligned one by 0.
	EmitPtr += (16 - reinterpret_cast<uptr>(EmitPtr) % 16) % 16;
	b.entry = EmitPtr;
	superVuPc = b.startPc;

	superVuStatusRead = superVuStatusWrite = Vi(REG_STATUS_FLAG);
	superVuMacRead = superVuMacWrite = Vi(REG_MAC_FLAG);
	superVuClipRead = superVuClipWrite = Vi(REG_CLIP_FLAG);
	superVuCurBlock = &b;
	superVuBlockEnd = SuperVuEnd::None;
	superVuIAddr = Vi(REG_I);
	superVuBranchReg = 0;
	superVuChildIndex = 0;
	superVuSliceAtEnd = false;
	xmmSlotsReset();
	x86SlotsReset();

	superVuXgkickReg = -1;
	superVuXgkickCountdown = 0;
	superVuQpBlockStart();
	for (SuperVuInstruction& r : b.instructions)
	{
		superVuCurInstr = &r;
		superVuEmitPair(r);
		if (superVuXgkickCountdown && --superVuXgkickCountdown == 0)
			superVuEmitXgkick();
	}
	superVuCurInstr = nullptr;
	EmitBlockEnd(b);

	b.codeEnd = EmitPtr;
	b.type |= SuperVuBlockType::Visited;
	// The block is marked before its children are emitted, so a cycle in the graph ends the
	// recursion.
	for (SuperVuBlock* child : b.children)
		superVuEmitBlock(*child);
}

SuperVuLinkCounts superVuEmitProgram(SuperVuAnalysis& analysis, SuperVuBlock& entry)
{
	superVuUnits[superVuCurVu].scratchPos = 0;
	s_analysis = &analysis;
	xmmSlotsReset();
	x86SlotsReset();
	ClearVisited(analysis);
	superVuEmitBlock(entry);
	s_analysis = nullptr;

	SuperVuLinkCounts counts;
	// Jumps are filled in after all blocks are emitted, since a child's entry may lie behind the
	// jump.
	for (const auto& b : analysis.blocks)
	{
		u32 index = 0;
		for (SuperVuBlock* child : b->children)
		{
			const s32 jump = index < 4 ? b->childJumps[index] : 0;
			// -1 is tested first, because it has the top bit set as well.
			if (jump == -1)
				++counts.none;
			else if (jump < 0)
			{
				u8* const at = reinterpret_cast<u8*>(static_cast<uptr>(static_cast<u32>(jump) & 0x7fffffff));
				// The displacement counts from the end of its 4 bytes: a field at 0x1001 and a
				// child at 0x1100 give 0x1100 - 0x1005 = 0xfb.
				const s32 displacement = static_cast<s32>(child->entry - (at + 4));
				std::memcpy(at, &displacement, 4);
				++counts.relative;
				++index;
			}
			else if (jump != 0)
			{
				const u32 address = static_cast<u32>(reinterpret_cast<uptr>(child->entry));
				std::memcpy(reinterpret_cast<u8*>(static_cast<uptr>(jump)), &address, 4);
				++counts.absolute;
				++index;
			}
			else if (child->type & SuperVuBlockType::ProgramEnd)
			{
				// No jump was left for this child, so the end of the program is emitted behind the
				// code already written.
				EmitProgramEnd(true, child->endPc);
				++counts.endsAppended;
			}
		}
	}
	return counts;
}

void superVuCompileBlocks(u32 vu, SuperVuProgram& program)
{
	SuperVuUnit& unit = superVuUnits[vu];
	VuRegisterFile& regs = vuRegs[vu];
	u8* const saved = EmitPtr;
	EmitPtr = unit.codePos;

	// The analysis imitates the pipelines in the unit's own pipeline fields: they belong to the unit again after.
	struct Pipelines
	{
		VuFmacSlot fmac[8];
		VuFdivSlot fdiv;
		VuEfuSlot efu;
		VuIaluSlot ialu[8];
		u32 code;
	} kept;
	std::memcpy(kept.fmac, regs.fmacSlots, sizeof(kept.fmac));
	kept.fdiv = regs.fdivSlot;
	kept.efu = regs.efuSlot;
	std::memcpy(kept.ialu, regs.ialuSlots, sizeof(kept.ialu));
	kept.code = regs.code;

	const u32 start = static_cast<u32>(program.startPc);
	SuperVuAnalysis analysis(vu, unit.blockMap.get(), start);
	SuperVuBlock* const entry = analysis.AnalyseProgram(start);

	if (!entry || !superVuProgramCompilable(analysis.blocks))
	{
		superVuEmitInterpretedProgram(vu, program);
		++superVuProgramsInterpreted[vu];
	}
	else
	{
		++superVuProgramsCompiled[vu];
		VuRegisterFile* const savedVu = recSlots.currentVu;
		const EeInstRecord* const savedRecord = recSlots.record;
		recSlots.currentVu = &regs;
		recSlots.record = nullptr;
		ClearVisited(analysis);
		superVuAllocateXmm(*entry, vu);
		superVuLastLinks = superVuEmitProgram(analysis, *entry);
		program.entry = entry->entry;
		// The copied ranges decide which writes retire the program and whether it can be reused
		// later.
		for (const auto& b : analysis.blocks)
			superVuAddRange(program, b->startPc, static_cast<u32>(b->endPc - b->startPc), regs.microMem);
		xmmSlotsReset();
		x86SlotsReset();
		recSlots.currentVu = savedVu;
		recSlots.record = savedRecord;
	}

	std::memcpy(regs.fmacSlots, kept.fmac, sizeof(kept.fmac));
	regs.fdivSlot = kept.fdiv;
	regs.efuSlot = kept.efu;
	std::memcpy(regs.ialuSlots, kept.ialu, sizeof(kept.ialu));
	regs.code = kept.code;
	unit.codePos = EmitPtr;
	EmitPtr = saved;
	superVuCurBlock = nullptr;
}
