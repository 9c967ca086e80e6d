// The EE recompiler's jumps: J, JAL, JR and JALR. Each ends the block, unless the block goes on at a known
// target (J, JAL, and JR of a register whose value is known while compiling), or, for a return, at the return
// address the block was entered with when the target equals it.

#include "EE/R5900.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
u32 JumpTarget()
{
	// eeRecPc is the delay slot's address.
	return (eeRecPc & 0xF0000000u) | (eeOpTarget(cpuRegs.code) << 2);
}

// The link register becomes the constant return address. A dirty XMM copy still goes home first:
// the link writes only the low 64 bits.
void LinkTo(u32 reg, u32 returnAddress)
{
	eeConstClear(reg);
	xmmGprSlotDelete(static_cast<int>(reg), 2);
	mmxSlotDelete(static_cast<s32>(reg), 2);
	eeConstSet(reg, returnAddress);
}

void recJ()
{
	const u32 target = JumpTarget();
	eeRecCompileOne(true);
	if (!eeRecContinueAt(target))
		eeRecJumpImm(target);
}

void recJAL()
{
	const u32 target = JumpTarget();
	LinkTo(31, eeRecPc + 4);
	eeRecCompileOne(true);
	if (!eeRecContinueAt(target))
		eeRecJumpImm(target);
}

void recJR()
{
	const u32 rs = eeOpRs(cpuRegs.code);
	// A return to the address a JAL of the same block wrote: known, and read before the slot may change it.
	if (eeConstIs(rs) && (eeConstLow(rs) & 3) == 0)
	{
		const u32 target = eeConstLow(rs);
		eeRecCompileOne(true);
		if (!eeRecContinueAt(target))
			eeRecJumpImm(target);
		return;
	}
	// ESI takes the target: the copies go.
	eeRecRecentClear();
	if (u32 guess; eeRecGuessReturn(rs, guess))
		eeRecJumpIndirectGuessed(static_cast<int>(rs), guess);
	else
		eeRecJumpIndirect(static_cast<int>(rs));
}

void recJALR()
{
	const u32 rs = eeOpRs(cpuRegs.code);
	const u32 rd = eeOpRd(cpuRegs.code);
	// The target is read before the link is written: rd = rs jumps to the old value.
	x86SlotAlloc(esi.Id, X86JumpTarget, 0, SlotModeWrite);
	eeRecLoadGprToX86(rs, esi.Id);
	if (rd != 0)
		LinkTo(rd, eeRecPc + 4);
	mmxSlotsClearNeeded();
	xmmSlotsClearNeeded();
	eeRecCompileOne(true);
	const bool inEsi = eeRecStoreJumpTarget();
	eeRecBranchState = 1;
	recFlushForCall(0x1FF);
	eeRecEmitBlockExit(0xFFFFFFFF, inEsi);
}

constexpr EeRecOpEntry Ops[] = {
	{"J", recJ},
	{"JAL", recJAL},
	{"JR", recJR},
	{"JALR", recJALR},
};
} // namespace

std::span<const EeRecOpEntry> eeRecJumpOps()
{
	return Ops;
}
