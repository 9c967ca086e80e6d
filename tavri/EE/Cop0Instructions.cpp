// The COP0 instructions and the exception raisers SYSCALL and BREAK.

#include "EE/Cop0.h"

#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "Hw/EeHwRegs.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>

namespace R5900::Interpreter::OpcodeImpl
{
namespace
{
// EI and DI act only in kernel mode, at an exception or error level, or with EDI set.
bool MayChangeInterruptEnable()
{
	const u32 status = cpuRegs.cp0.n.Status;
	return (status & (eeStatusEDI | eeStatusEXL | eeStatusERL)) || (status & eeStatusKSU) == 0;
}

// DMAC_PCR bits 0-9 select channels; the condition holds when every selected channel has its
// DMAC_STAT flag set.
bool Cop0Condition()
{
	return ((~eeHw32(DMAC_PCR) | eeHw32(DMAC_STAT)) & 0x3FF) == 0x3FF;
}

void Cop0Branch(bool taken, bool likely)
{
	if (taken)
		eeInterpDoCopBranch(BranchTarget());
	else if (likely)
		cpuRegs.pc += 4;
}

void CheckTlbIndexWrite(const char* name, u32& reg, u32 value)
{
	if ((value & 0x3F) >= eeTlbEntryCount)
	{
		// The fields are six bits wide but the TLB has 48 entries.
		if (DevelLogEnabled)
			DevConsole.Warning("(COP0) %s = 0x%x names no TLB entry; write ignored", name, value);
		return;
	}
	reg = value;
}
} // namespace

void SYSCALL()
{
	eeSyscallDebugCall();
	cpuRegs.pc -= 4;
	cpuException(eeExcSyscall, cpuRegs.branch);
}

void BREAK()
{
	cpuRegs.pc -= 4;
	cpuException(eeExcBreak, cpuRegs.branch);
}

void MFC0()
{
	const u32 rt = Rt();
	const u32 rd = Rd();
	switch (rd)
	{
		case cop0Count:
			// Counts on even when the value goes nowhere (rt 0).
			cpuRegs.cp0.n.Count += std::max<u32>(cpuRegs.cycle - eeLastCountCycle, 1);
			eeLastCountCycle = cpuRegs.cycle;
			SetGprD(rt, cpuRegs.cp0.n.Count);
			break;

		case cop0Status: SetGprW(rt, cpuRegs.cp0.n.Status & 0xF0C79C1F); break;

		case cop0Debug: Console.WriteLine("MFC0 Breakpoint debug Registers code = %x", cpuRegs.code & 0x3FF); break;

		case cop0Perf:
			switch (cpuRegs.code & 0x3F)
			{
				case 0: SetGprW(rt, cpuRegs.pccr); break;
				case 1:
					eeUpdatePerfCounters();
					SetGprW(rt, cpuRegs.pcr0);
					break;
				case 3:
					eeUpdatePerfCounters();
					SetGprW(rt, cpuRegs.pcr1);
					break;
			}
			break;

		default: SetGprD(rt, cpuRegs.cp0.r[rd]); break;
	}
}

void MTC0()
{
	const u32 value = GprW(Rt());
	const u32 rd = Rd();
	switch (rd)
	{
		case cop0Index: CheckTlbIndexWrite("Index", cpuRegs.cp0.n.Index, value); break;

		case cop0Random: CheckTlbIndexWrite("Random", cpuRegs.cp0.n.Random, value); break;

		case cop0Count:
			cpuRegs.cp0.n.Count = value;
			eeLastCountCycle = cpuRegs.cycle;
			break;

		case cop0Status: eeWriteStatus(value); break;

		case cop0Debug: Console.WriteLine("MTC0 Breakpoint debug Registers code = %x", cpuRegs.code & 0x3FF); break;

		case cop0Perf:
			switch (cpuRegs.code & 0x3F)
			{
				case 0:
				{
					eeUpdatePerfCounters(); // with the old control
					cpuRegs.pccr = value;
					eeCheckPerfModes();
					break;
				}
				case 1:
					cpuRegs.pcr0 = value;
					eePerfLastCycle[0] = cpuRegs.cycle;
					break;
				case 3:
					cpuRegs.pcr1 = value;
					eePerfLastCycle[1] = cpuRegs.cycle;
					break;
			}
			break;

		default: cpuRegs.cp0.r[rd] = value; break;
	}
}

void BC0F()
{
	Cop0Branch(!Cop0Condition(), false);
}
void BC0T()
{
	Cop0Branch(Cop0Condition(), false);
}
void BC0FL()
{
	Cop0Branch(!Cop0Condition(), true);
}
void BC0TL()
{
	Cop0Branch(Cop0Condition(), true);
}

void EI()
{
	if (!MayChangeInterruptEnable())
		return;
	cpuRegs.cp0.n.Status |= eeStatusEIE;
	eeSetNextEventDelta(4);
}

void DI()
{
	if (MayChangeInterruptEnable())
		cpuRegs.cp0.n.Status &= ~eeStatusEIE;
}

// No delay slot.
void ERET()
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	if (cp0.n.Status & eeStatusERL)
	{
		cpuRegs.pc = cp0.n.ErrorEPC;
		cp0.n.Status &= ~eeStatusERL;
	}
	else
	{
		cpuRegs.pc = cp0.n.EPC;
		cp0.n.Status &= ~eeStatusEXL;
	}
	eeSetNextEventDelta(4);
}
} // namespace R5900::Interpreter::OpcodeImpl
