// The IOP recompiler's constant state, the templates that choose between folding an op at compile time
// and emitting its run-time code, the BIOS-call hook and the write-back of constants and slots.

#include "x86/IopRecompiler.h"

#include "IOP/IopHle.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

// Bit 0 stays set in both masks: r0 is a constant 0 that never needs a store.
u32 iopConstMask = 1;
// A set bit means emitted code has already stored the constant in psxRegs; for a register that is
// not constant the bit has no meaning.
u32 iopConstFlushedMask = 1;
u32 iopConstValues[32];

namespace
{
void WriteBack(u32 reg)
{
	x86SlotDelete(X86IopGpr, static_cast<int>(reg), 1);
}

void Free(u32 reg)
{
	x86SlotDelete(X86IopGpr, static_cast<int>(reg), 0);
}

void SetConstBit(u32 reg)
{
	iopConstMask |= 1u << reg;
	iopConstFlushedMask &= ~(1u << reg);
}

// r0 keeps its bit. The flushed bit may stay behind, and SetConstBit clears it when the register
// next becomes constant.
void ClearConstBit(u32 reg)
{
	if (reg)
		iopConstMask &= ~(1u << reg);
}
} // namespace

void iopConstSet(u32 reg, u32 value)
{
	if (!reg)
		return;
	SetConstBit(reg);
	iopConstValues[reg] = value;
}

// --------------------------------------------------------------------------------------
//  Templates
// --------------------------------------------------------------------------------------
void iopRecCompileRsRt(IopRecConstHandler constBoth, IopRecHandler constRs, IopRecHandler constRt, IopRecHandler none,
					   int writesHiLo)
{
	const u32 rs = iopOpRs(), rt = iopOpRt();
	WriteBack(rs);
	WriteBack(rt);
	if (writesHiLo)
	{
		WriteBack(32);
		WriteBack(33);
	}
	// r0 counts as constant, so an op with rs = 0 and an unknown rt goes to constRs.
	if (iopConstIs(rs) && iopConstIs(rt))
		constBoth();
	else if (iopConstIs(rs))
		constRs(0);
	else if (iopConstIs(rt))
		constRt(0);
	else
		none(0);
}

void iopRecCompileRdRtSa(IopRecConstHandler constRt, IopRecHandler none)
{
	const u32 rd = iopOpRd(), rt = iopOpRt();
	if (!rd)
		return;
	WriteBack(rt);
	Free(rd);
	if (iopConstIs(rt))
	{
		SetConstBit(rd);
		constRt();
	}
	else
	{
		none(0);
		ClearConstBit(rd);
	}
}

void iopRecCompileRdRsRt(IopRecConstHandler constBoth, IopRecHandler constRs, IopRecHandler constRt, IopRecHandler none)
{
	const u32 rd = iopOpRd(), rs = iopOpRs(), rt = iopOpRt();
	if (!rd)
		return;
	WriteBack(rs);
	WriteBack(rt);
	Free(rd);
	if (iopConstIs(rs) && iopConstIs(rt))
	{
		SetConstBit(rd);
		constBoth();
		return;
	}
	if (iopConstIs(rs))
		constRs(0);
	else if (iopConstIs(rt))
		constRt(0);
	else
		none(0);
	// Cleared after the handler, so that iopConstIs still describes the sources while it runs:
	// with rd = rs = 2 and r2 constant, constRs still sees r2 as constant.
	ClearConstBit(rd);
}

void iopRecCompileRtRsImm(IopRecConstHandler constRs, IopRecHandler none)
{
	const u32 rt = iopOpRt(), rs = iopOpRs();
	if (rt)
	{
		WriteBack(rs);
		Free(rt);
		if (iopConstIs(rs))
		{
			SetConstBit(rt);
			constRs();
		}
		else
		{
			none(0);
			ClearConstBit(rt);
		}
		return;
	}
	// Opcode 9 with rs and rt both 0 gives 9 << 10 = 0x2400 in the upper half. Any other op that
	// comes here with rt = 0 emits nothing.
	if ((psxRegs.code >> 16) != 0x2400)
		return;

	// ADDIU zero, zero, n: the second word of a linked import stub, n the function's index.
	EmitMovMemImm(ptr32[&psxRegs.code], static_cast<s32>(psxRegs.code));
	EmitMovMemImm(ptr32[&psxRegs.pc], static_cast<s32>(iopRecPc));
	iopRecFlushForCall(1);
	const char* const library = irxImportLibraryName(iopRecPc - 4);
	// Looked up while compiling, so a call is emitted only for a stub that has a handler.
	const IrxHleHandler handler = library ? irxHleHandler(library, iopOpImm()) : nullptr;
	if (!handler)
		return;
	// A nonzero result: the host did the call and set pc; otherwise the firmware's code runs on.
	EmitCallRel32(reinterpret_cast<const void*>(handler));
	EmitGroup1RegImm(G1::CMP, eax, 0);
	EmitJumpTo(Cond::NE, iopRecDispatch);
}

// --------------------------------------------------------------------------------------
//  Write-back
// --------------------------------------------------------------------------------------
void iopConstFlush(u32 reg)
{
	if (reg >= 32)
		return;
	const u32 bit = 1u << reg;
	if ((iopConstMask & bit) && !(iopConstFlushedMask & bit))
	{
		EmitMovMemImm(ptr32[&psxRegs.gpr[reg]], static_cast<s32>(iopConstValues[reg]));
		iopConstFlushedMask |= bit;
	}
}

void iopConstFlushAll()
{
	for (u32 reg = 1; reg < 32; ++reg)
	{
		if (!((iopConstMask >> reg) & 1))
			continue;
		iopConstFlush(reg);
		// Equal masks mean nothing is left to store. Leftover flushed bits only prevent this
		// shortcut, and the loop then runs to r31.
		if (iopConstFlushedMask == iopConstMask)
			break;
	}
}

void iopRecFreeDeadRegs()
{
	const EeInstRecord& next = iopRecPc < iopRecEndPc ? iopRecCurrentRecord[1] : *iopRecCurrentRecord;
	for (u32 reg = 0; reg < 34; ++reg)
	{
		if (next.gprUse[reg] & EeUseUsed)
			continue;
		if (iopConstIs(reg))
			iopConstFlush(reg);
		else
			WriteBack(reg);
	}
}

void iopRecFlushForCall(u32 flags)
{
	// The 32-bit x86 calling conventions let a callee change these three registers. Bit 0 of flags
	// also stores the constants, for a callee that reads guest registers from psxRegs.
	x86SlotFree(eax.Id);
	x86SlotFree(ecx.Id);
	x86SlotFree(edx.Id);
	if (flags & 1)
		iopConstFlushAll();
}

void iopRecDeleteReg(int flush, u32 reg)
{
	if (flush)
	{
		if (iopConstIs(reg))
			iopConstFlush(reg);
		else
			x86SlotDelete(X86IopGpr, static_cast<int>(reg), 0);
		return;
	}
	// Without flush a pending constant is forgotten unstored, which suits only a value about to be
	// overwritten. HI and LO have no constant bit, and a shift by 32 or more would be undefined.
	if (reg < 32)
		ClearConstBit(reg);
	x86SlotDelete(X86IopGpr, static_cast<int>(reg), 2);
}
