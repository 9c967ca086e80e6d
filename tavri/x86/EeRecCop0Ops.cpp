// The EE recompiler's COP0 ops: MFC0 and MTC0 (Count, Status and the performance counters have their own
// forms), the BC0 branches, DI inline, EI and ERET through the interpreter, and the TLB instructions as
// calls.
//
// Count and the two performance counters advance lazily: their stamps (the cycle they were last brought
// up to date) are the interpreter's, so both engines can take over from each other. MFC0 sign-extends the
// 32-bit register into rt.

#include "EE/Cop0.h"
#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "Hw/EeHwRegs.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"
#include "x86/RecAllocator.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace Impl = R5900::Interpreter::OpcodeImpl;

namespace
{
using R5900::Interpreter::Rd;
using R5900::Interpreter::Rt;
// The performance-counter selector of register 25.
u32 Selector()
{
	return cpuRegs.code & 0x3F;
}

IndirectOperand32 Cop0(u32 reg)
{
	return ptr32[&cpuRegs.cp0.r[reg]];
}
IndirectOperand32 Cycle()
{
	return ptr32[&cpuRegs.cycle];
}

void CallHost(void (*routine)())
{
	EmitCallRel32(reinterpret_cast<const void*>(routine));
}

// ---- MFC0 ----------------------------------------------------------------------------------------------
// Count brought up to date into EAX: an elapsed time of 0 counts as 1.
void EmitCountUpdate()
{
	EmitMovRegMem(ecx, Cycle());
	EmitMovRegReg(eax, ecx);
	EmitAluRegMem(G1::SUB, eax, ptr32[&eeLastCountCycle]);
	const PendingJump elapsed = EmitJump(Cond::NE, 1);
	EmitIncDec(IncDec::INC, eax);
	elapsed.SetTarget();
	EmitAluMemReg(G1::ADD, Cop0(cop0Count), eax);
	EmitMovMemReg(ptr32[&eeLastCountCycle], ecx);
	EmitMovRegMem(eax, Cop0(cop0Count));
}

void recMFC0()
{
	const u32 rt = Rt(), rd = Rd();
	if (rd == cop0Count)
		EmitCountUpdate(); // even for rt 0
	else if (rt == 0 || rd == cop0Debug)
		return;
	else if (rd == cop0Perf && Selector() != 0 && Selector() != 1 && Selector() != 3)
		return; // no register: rt keeps its value
	if (rt == 0)
		return;

	eeConstClear(rt);
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	if (rd == cop0Perf)
	{
		if (Selector() == 0)
		{
			EmitMovRegMem(eax, ptr32[&cpuRegs.pccr]);
		}
		else
		{
			recFlushForCall(0xFFF);
			CallHost(eeUpdatePerfCounters);
			EmitMovRegMem(eax, ptr32[Selector() == 1 ? &cpuRegs.pcr0 : &cpuRegs.pcr1]);
		}
	}
	else if (rd != cop0Count)
	{
		EmitMovRegMem(eax, Cop0(rd));
	}
	eeRecStoreEaxSignExtended(rt, false);
}

// ---- MTC0 ----------------------------------------------------------------------------------------------
void StoreValueTo(const IndirectOperand32& dst)
{
	eeRecStoreGprTo(Rt(), dst);
}

// A counter written: its stamp becomes now.
void StoreCounter(const IndirectOperand32& counter, u32* stamp)
{
	EmitMovRegMem(ecx, Cycle());
	// The value goes through EAX when it is not an immediate or in a register of its own.
	StoreValueTo(counter);
	EmitMovMemReg(ptr32[stamp], ecx);
}

void recMTC0()
{
	const u32 rd = Rd();
	switch (rd)
	{
		case cop0Count: StoreCounter(Cop0(cop0Count), &eeLastCountCycle); return;
		case cop0Status:
			recFlushForCall(0xFFF);
			eeRecLoadGprToX86(Rt(), ecx.Id);
			CallHost(reinterpret_cast<void (*)()>(eeWriteStatus)); // fastcall: the value in ECX
			return;
		case cop0Debug: return;
		case cop0Perf:
			switch (Selector())
			{
				case 0:
					recFlushForCall(0xFFF);
					CallHost(eeUpdatePerfCounters); // under the old control
					StoreValueTo(ptr32[&cpuRegs.pccr]);
					CallHost(eeCheckPerfModes);
					return;
				case 1: StoreCounter(ptr32[&cpuRegs.pcr0], &eePerfLastCycle[0]); return;
				case 3: StoreCounter(ptr32[&cpuRegs.pcr1], &eePerfLastCycle[1]); return;
				default: return;
			}
		default: StoreValueTo(Cop0(rd)); return;
	}
}

// ---- BC0F, BC0T, BC0FL, BC0TL --------------------------------------------------------------------------
// Equal when every DMA channel that DMAC_PCR selects has its DMAC_STAT bit set.
void eeRecSetupCop0Cond()
{
	eeRecFreeDeadRegs();
	EmitMovRegMem(eax, ptr32[&eeHw32(DMAC_PCR)]);
	EmitMovRegImm(ecx, 0x3FF);
	EmitGroup3Reg(G3::NOT, eax);
	EmitAluRegMem(G1::OR, eax, ptr32[&eeHw32(DMAC_STAT)]);
	EmitGroup1RegReg(G1::AND, eax, ecx);
	EmitGroup1RegReg(G1::CMP, eax, ecx);
}

template <bool IfTrue, bool Likely>
void recBC0()
{
	eeRecSetupCop0Cond();
	s32* notTaken = EmitJccNear(IfTrue ? Cond::NE : Cond::E, 0);
	eeRecEmitCondBranch(notTaken, Likely);
}

// ---- DI, EI, ERET --------------------------------------------------------------------------------------
// EIE is cleared with EDI, EXL or ERL set, or in kernel mode.
void recDI()
{
	IndirectOperand32 status = Cop0(cop0Status);
	EmitMovRegMem(eax, status);
	EmitTestImm(eax, 0x20006);
	const PendingJump allowed = EmitJump(Cond::NE, 1);
	EmitTestImm(eax, 0x18);
	const PendingJump user = EmitJump(Cond::NE, 1);
	allowed.SetTarget();
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(0xFFFEFFFFu));
	EmitMovMemReg(status, eax);
	user.SetTarget();
}

void recEI()
{
	eeRecCallInterpreterOp(Impl::EI);
}
void recERET()
{
	eeRecCallInterpreterOp(Impl::ERET);
}

// ---- TLB -----------------------------------------------------------------------------------------------
template <void (*Routine)()>
void recTlb()
{
	recFlushForCall(0xFFF);
	CallHost(Routine);
}

constexpr EeRecOpEntry Ops[] = {
	{"MFC0", recMFC0},
	{"MTC0", recMTC0},
	{"BC0F", recBC0<false, false>},
	{"BC0T", recBC0<true, false>},
	{"BC0FL", recBC0<false, true>},
	{"BC0TL", recBC0<true, true>},
	{"DI", recDI},
	{"EI", recEI},
	{"ERET", recERET},
	{"TLBR", recTlb<Impl::TLBR>},
	{"TLBWI", recTlb<Impl::TLBWI>},
	{"TLBWR", recTlb<Impl::TLBWR>},
	{"TLBP", recTlb<Impl::TLBP>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecCop0Ops()
{
	return Ops;
}
