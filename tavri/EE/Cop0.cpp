#include "EE/Cop0.h"

#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/PhysicalMemory.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "Hw/EeConsoleText.h"
#include "Hw/EeHwRegs.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

u32 eeLastCountCycle = 0;
u32 eePerfLastCycle[2] = {};

u32 deci2Address = 0;
u32 deci2Handler = 0;
char deci2Buffer[256] = {};

// ------------------------------------------------------------------------------------------------
//  Exceptions
// ------------------------------------------------------------------------------------------------
void cpuException(u32 code, u32 inDelaySlot)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;

	// A delay slot that raised the exception must not overwrite pc with its branch target.
	cpuRegs.branch = 0;
	cp0.n.Cause = code;

	if (cp0.n.Status & eeStatusERL)
	{
		// Error level: nothing but a reset gets the core out of it.
		Console.Error("*Tavri* FIX ME: Level 2 cpuException");
		cpuRegs.pc = 0xBFC00000;
		Console.Warning("Reset request");
		return;
	}

	const u32 number = (code >> 2) & 0x1F;
	u32 offset = (number == 2 || number == 3) ? 0x000 : (number == 0 ? 0x200 : 0x180);

	if (!(cp0.n.Status & eeStatusEXL))
	{
		cp0.n.Status |= eeStatusEXL;
		if (inDelaySlot)
		{
			Console.Warning("branch delay!!");
			cp0.n.Cause |= 0x80000000;
			cp0.n.EPC = cpuRegs.pc - 4;
		}
		else
			cp0.n.EPC = cpuRegs.pc;
	}
	else
		offset = 0x180;

	cpuRegs.pc = ((cp0.n.Status & eeStatusBEV) ? 0xBFC00200 : 0x80000000) + offset;
}

void cpuTlbMiss(u32 address, u32 code, u32 inDelaySlot)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;

	Console.Error("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc, cpuRegs.cycle, address,
				  cp0.n.Status, code);
	if (inDelaySlot)
		Console.Warning("branch delay!!");

	cp0.n.Context = (cp0.n.Context & ~0x007FFFF0u) | ((address >> 9) & 0x007FFFF0u);
	cp0.n.BadVAddr = address;
	cp0.n.EntryHi = (address & ~0x1FFFu) | (cp0.n.EntryHi & 0x1FFFu);
	cp0.n.Cause = code;

	cpuRegs.branch = 0;
	u32 vector;
	if (!(cp0.n.Status & eeStatusEXL))
	{
		// pc already points past the access; in a delay slot EPC names the branch before it.
		if (inDelaySlot)
		{
			cp0.n.Cause |= 0x80000000;
			cp0.n.EPC = cpuRegs.pc - 8;
		}
		else
			cp0.n.EPC = cpuRegs.pc - 4;
		vector = 0x80000000;
	}
	else
		vector = 0x80000180;

	// The refill vector is always the RAM one: BEV is not consulted here.
	cpuRegs.pc = vector;
	cp0.n.Status |= eeStatusEXL;
}

void eeWriteStatus(u32 value)
{
	cpuRegs.cp0.n.Status = value;
	eeSetNextEventDelta(4);
}

// ------------------------------------------------------------------------------------------------
//  Timer and performance counters
// ------------------------------------------------------------------------------------------------
void eeTestTimerInterrupt()
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.Count += cpuRegs.cycle - eeLastCountCycle;
	eeLastCountCycle = cpuRegs.cycle;

	// IE, EXL and EIE are not consulted, and nothing clears the condition: every event test inside
	// the window raises the interrupt again.
	if ((cp0.n.Status & eeStatusIM7) && cp0.n.Count >= cp0.n.Compare && cp0.n.Count < cp0.n.Compare + 1000)
	{
		Console.WriteLine(ConsoleColor::Magenta, "timr intr: %x, %x", cp0.n.Count, cp0.n.Compare);
		cpuException(eeExcTimer, cpuRegs.branch);
	}
}

namespace
{
// Events 1-3 and 12-15 count cycles; the others are not emulated and never count.
bool CountsCycles(u32 event)
{
	return (event >= 1 && event <= 3) || (event >= 12 && event <= 15);
}

void UpdatePerfCounter(u32& counter, u32& lastCycle, bool counting, u32 event)
{
	if (!counting || !CountsCycles(event))
		return;
	counter += std::max<u32>(cpuRegs.cycle - lastCycle, 1);
	lastCycle = cpuRegs.cycle;
}
} // namespace

void eeUpdatePerfCounters()
{
	const u32 pccr = cpuRegs.pccr;
	UpdatePerfCounter(cpuRegs.pcr0, eePerfLastCycle[0], (pccr & 0xF) != 0, (pccr >> 5) & 0x1F);
	UpdatePerfCounter(cpuRegs.pcr1, eePerfLastCycle[1], (pccr & (1u << 14)) != 0, (pccr >> 15) & 0x1F);
}

// ------------------------------------------------------------------------------------------------
//  Debug-call channel
// ------------------------------------------------------------------------------------------------
namespace
{
// A request block of four words at a physical address, or null when it has no host memory.
u32* RequestBlock(u32 physical)
{
	u8* host = eePhysicalHost(physical);
	if (!host || eePhysicalHost(physical + 15) != host + 15)
		return nullptr;
	return reinterpret_cast<u32*>(host);
}

void PrintEeText(const std::string& text)
{
	eeConsoleWriteLine(ShiftJisToWide(text.c_str()));
}

// The text of a send, located like a DMA address (the scratchpad bit, RAM, the scratchpad's own
// window) with its low four bits kept, and cut where the memory it lies in ends.
std::string SendText(u32 address, u32 length)
{
	std::string text;
	const u8* host = nullptr;
	u32 room = 0;
	if (address & 0x80000000)
	{
		const u32 offset = (address & 0x3FF0) | (address & 0xF);
		host = eeMemory->Scratch + offset;
		room = EeMemoryLayout::ScratchSize - offset;
	}
	else if (address < EeMemoryLayout::MainSize)
	{
		host = eeMemory->Main + address;
		room = EeMemoryLayout::MainSize - address;
	}
	else if (address < 0x10000000)
		return text; // the DMA dummy area: reads as zeros
	else if (address < 0x10004000)
	{
		const u32 offset = address & 0x3FFF;
		host = eeMemory->Scratch + offset;
		room = EeMemoryLayout::ScratchSize - offset;
	}
	else
	{
		Console.Error("*Tavri*: DMA error: %8.8x", address & ~0xFu);
		return eePhysicalString(address, length);
	}
	text.assign(reinterpret_cast<const char*>(host), std::min(length, room));
	return text;
}
} // namespace

int Deci2Call(u32 call, u32* request)
{
	if (call > 16)
		return -1;

	switch (call)
	{
		case 1: // open
			if (request)
			{
				deci2Address = request[1];
				deci2Handler = request[2];
			}
			else
			{
				deci2Handler = 0;
				if (DevelLogEnabled)
					DevConsole.Warning("Deci2Call.Open > NULL address ignored.");
			}
			return 1;

		case 2: // close
			deci2Address = 0;
			deci2Handler = 0;
			return 1;

		case 3: // send
			if (deci2Address)
			{
				if (u32* block = RequestBlock(deci2Address))
				{
					if (block[1] > 12)
					{
						const std::string text = SendText(block[4] + 12, std::min<u32>(block[1] - 12, 255));
						std::memcpy(deci2Buffer, text.data(), text.size());
						deci2Buffer[text.size()] = 0;
						if (SysConsole.eeConsole.IsActive())
							PrintEeText(deci2Buffer);
					}
					block[3] = 0;
				}
			}
			return 1;

		case 4:
		case 5:
		case 6: return 1;

		case 16: // kernel text
			if (request && SysConsole.deci2.IsActive())
				PrintEeText(eePhysicalString(request[0], EeMemoryLayout::MainSize));
			return 1;

		default: return 0;
	}
}

void eeDebugCallReset()
{
	deci2Address = 0;
	deci2Handler = 0;
	std::memset(deci2Buffer, 0, sizeof(deci2Buffer));
}

// ------------------------------------------------------------------------------------------------
//  Instructions
// ------------------------------------------------------------------------------------------------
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
	const u32 r3 = cpuRegs.gpr[3].UL[0];
	const u32 magnitude = static_cast<s32>(r3) < 0 ? 0u - r3 : r3;
	if ((magnitude & 0xFF) == 0x7C)
	{
		const u32 call = cpuRegs.gpr[4].UL[0];
		const u32 address = cpuRegs.gpr[5].UL[0];
		if (call == 0x10)
		{
			const u32 text = vtlbRead32(address);
			if (SysConsole.eeConsole.IsActive())
				PrintEeText(eePhysicalString(text, EeMemoryLayout::MainSize));
		}
		else
			Deci2Call(call, RequestBlock(address));
	}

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
					const u32 event0 = (value >> 5) & 0x1F;
					const u32 event1 = (value >> 15) & 0x1F;
					if (event0 >= 7 && event0 <= 10)
						Console.Warning("PERF/PCR0 Unsupported Update Event Mode = 0x%x", event0);
					if (event1 >= 7 && event1 <= 10)
						Console.Warning("PERF/PCR1 Unsupported Update Event Mode = 0x%x", event1);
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
