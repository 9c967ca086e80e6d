// The EE recompiler's system ops: BREAK, SYSCALL, the traps, the SA moves, CACHE, PREF and SYNC.

#include "x86/EeRecSystemOps.h"

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace Impl = R5900::Interpreter::OpcodeImpl;

namespace
{
// The pc a routine called from here must see: past the instruction, and in a delay slot past the slot.
u32 PcAfter()
{
	return eeRecInDelaySlot ? eeRecPc + 4 : eeRecPc;
}

// In a delay slot the routine runs as the slot of a taken branch.
void StoreSlotState()
{
	if (!eeRecInDelaySlot)
		return;
	EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(eeRecPc + 4));
	if (eeRecSlotTaken)
		EmitMovMemImm(ptr32[&cpuRegs.branch], 1);
	eeRecPcStored = 1;
}

void ClearSlotState()
{
	if (eeRecInDelaySlot && eeRecSlotTaken)
		EmitMovMemImm(ptr32[&cpuRegs.branch], 0);
}

// Leaves the block through the event test when the routine moved pc (it raised an exception).
void ExitWhenPcMoved()
{
	EmitGroup1MemImm(G1::CMP, ptr32[&cpuRegs.pc], static_cast<s32>(PcAfter()));
	PendingJump same = EmitJump(Cond::E, 1);
	EmitGroup1MemImm(G1::ADD, ptr32[&cpuRegs.cycle], static_cast<s32>(eeRecBlockCycleCharge()));
	EmitJumpTo(Cond::Always, eeRecDispatchEvent);
	same.SetTarget();
}

using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;

void recBREAK()
{
	eeRecCallRaising(Impl::BREAK);
}
void recSYSCALL()
{
	eeRecCallRaising(Impl::SYSCALL);
}

template <void (*Routine)()>
void recTrap()
{
	eeRecCallInterpreterOp(Routine);
}

void recMTSAB()
{
	const u32 imm = eeOpImmU(cpuRegs.code);
	if (eeConstIs(Rs()))
	{
		EmitMovMemImm(ptr32[&cpuRegs.sa], static_cast<s32>((eeConstLow(Rs()) ^ imm) & 15));
		return;
	}
	eeRecLoadGprToX86(Rs(), eax.Id);
	EmitGroup1RegImm(G1::AND, eax, 15);
	EmitGroup1RegImm(G1::XOR, eax, static_cast<s32>(imm & 15));
	EmitMovMemReg(ptr32[&cpuRegs.sa], eax);
}

void recMTSAH()
{
	const u32 imm = eeOpImmU(cpuRegs.code);
	if (eeConstIs(Rs()))
	{
		EmitMovMemImm(ptr32[&cpuRegs.sa], static_cast<s32>(((eeConstLow(Rs()) ^ imm) & 7) * 2));
		return;
	}
	eeRecLoadGprToX86(Rs(), eax.Id);
	EmitGroup1RegImm(G1::AND, eax, 7);
	EmitGroup1RegImm(G1::XOR, eax, static_cast<s32>(imm & 7));
	EmitGroup2Reg(G2::SHL, eax, 1);
	EmitMovMemReg(ptr32[&cpuRegs.sa], eax);
}

void recMTSA()
{
	const u32 rs = Rs();
	if (eeConstIs(rs))
	{
		EmitMovMemImm(ptr32[&cpuRegs.sa], static_cast<s32>(eeConstLow(rs) & 15));
		return;
	}
	if (const int xmm = xmmSlotOf(static_cast<int>(rs), XmmGpr); xmm >= 0)
	{
		EmitMovPairStore(Simd::MOVSS, ptr32[&cpuRegs.sa], x86RegXMM(xmm));
	}
	else if (const int mm = mmxSlotOf(static_cast<s32>(rs)); mm >= 0)
	{
		EmitSimdOpRegMem(SimdOp(0x00, 0x7E), x86RegMMX(mm), ptr32[&cpuRegs.sa]);
		mmxMarkUsed();
	}
	else
	{
		EmitMovRegMem(eax, ptr32[&cpuRegs.gpr[rs].UL[0]]);
		EmitMovMemReg(ptr32[&cpuRegs.sa], eax);
	}
	EmitGroup1MemImm(G1::AND, ptr32[&cpuRegs.sa], 15);
}

void recMFSA()
{
	const u32 rd = Rd();
	if (rd == 0)
		return;
	if (xmmSlotOf(static_cast<int>(rd), XmmGpr) >= 0)
	{
		// sa zero-extended into the low 64 bits; bits 64-127 stay.
		const int slot = xmmSlotFind(static_cast<int>(rd), XmmGpr, SlotModeRead | SlotModeWrite);
		eeConstClear(rd);
		if (xmmSlotAvailable())
		{
			const int temp = xmmSlotAllocTemp(-1, XmmDomainInt);
			EmitMovdLoad(x86RegXMM(temp), ptr32[&cpuRegs.sa]);
			EmitSimdOpRegReg(SimdOp(0xF2, 0x10), x86RegXMM(slot), x86RegXMM(temp)); // MOVSD xmm, xmm
			xmmSlotFree(temp);
			return;
		}
		xmmGprSlotDelete(static_cast<int>(rd), 2);
	}
	else if (const int mm = mmxSlotFind(static_cast<s32>(rd), SlotModeWrite); mm >= 0)
	{
		eeConstClear(rd);
		EmitSimdOpRegMem(SimdOp(0x00, 0x6E), x86RegMMX(mm), ptr32[&cpuRegs.sa]);
		mmxMarkUsed();
		return;
	}
	eeRecDeleteGpr(false, rd);
	EmitMovRegMem(eax, ptr32[&cpuRegs.sa]);
	EmitMovMemReg(ptr32[&cpuRegs.gpr[rd].UL[0]], eax);
	EmitMovMemImm(ptr32[&cpuRegs.gpr[rd].UL[1]], 0);
}

void recNothing() {}

constexpr EeRecOpEntry Ops[] = {
	{"BREAK", recBREAK},
	{"SYSCALL", recSYSCALL},
	{"TGE", recTrap<Impl::TGE>},
	{"TGEU", recTrap<Impl::TGEU>},
	{"TLT", recTrap<Impl::TLT>},
	{"TLTU", recTrap<Impl::TLTU>},
	{"TEQ", recTrap<Impl::TEQ>},
	{"TNE", recTrap<Impl::TNE>},
	{"TGEI", recTrap<Impl::TGEI>},
	{"TGEIU", recTrap<Impl::TGEIU>},
	{"TLTI", recTrap<Impl::TLTI>},
	{"TLTIU", recTrap<Impl::TLTIU>},
	{"TEQI", recTrap<Impl::TEQI>},
	{"TNEI", recTrap<Impl::TNEI>},
	{"MTSAB", recMTSAB},
	{"MTSAH", recMTSAH},
	{"MTSA", recMTSA},
	{"MFSA", recMFSA},
	{"CACHE", recNothing},
	{"PREF", recNothing},
	{"SYNC", recNothing},
};
} // namespace

void eeRecCallRaising(void (*routine)())
{
	StoreSlotState();
	recFlushForCall(0xFFF);
	EmitCallRel32(reinterpret_cast<const void*>(routine));
	ClearSlotState();
	ExitWhenPcMoved();
}

void eeRecCallInterpreterOp(void (*routine)())
{
	// The exit after this op must run the event test: the routine may have raised an interrupt or moved pc.
	EmitMovRegMem(eax, ptr32[&cpuRegs.cycle]);
	EmitMovMemReg(ptr32[&eeNextEventCycle], eax);
	StoreSlotState();
	recFlushForCall(0xFFF);
	EmitCallRel32(reinterpret_cast<const void*>(routine));
	if (eeRecInDelaySlot)
	{
		// A routine that raised an exception in a slot: the branch's exit must not overwrite its vector.
		ClearSlotState();
		ExitWhenPcMoved();
	}
	eeRecBranchState = 2;
}

std::span<const EeRecOpEntry> eeRecSystemOps()
{
	return Ops;
}
