#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "EeTestMemory.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopCounters.h"
#include "IOP/R3000A.h"

// Keeps the counters, the video timing and the IOP from doing anything in the event tests that
// instruction tests run at branches: no counter update or hsync phase change comes due, the IOP owes
// nothing and has no event pending.
inline void QuietTiming()
{
	eeCountersLastUpdate = 0;
	eeCountersNextDelta = 0x7FFFFFFF;
	hsyncPhase = {0, 0, 0x7FFFFFFF};
	vsyncPhase = {0, 0x7FFFFFFF, 0};
	iopCycleCredit = -0x40000000;
	iopLastSyncCycle = 0;
	iopNextEventCycle = psxRegs.cycle + 0x01000000;
	iopCounterNextStart = psxRegs.cycle;
	iopCounterNextDelta = 0x01000000;
	psxRegs.interrupt = 0;
}

// Every EE test starts from a zeroed machine: the register files and the interpreter's and the
// scheduler's globals are plain globals shared by all tests of the program.
class EeStateTest : public testing::Test
{
protected:
	void SetUp() override { ResetEeState(); }

	static void ResetEeState()
	{
		std::memset(&cpuRegs, 0, sizeof(cpuRegs));
		std::memset(&fpuRegs, 0, sizeof(fpuRegs));
		std::memset(eeTlb, 0, sizeof(eeTlb));
		eeCycleAccumulator = 0;
		eeNextEventCycle = 0;
		eeEventTestActive = false;
		iopCycleCredit = 0;
		iopLastSyncCycle = 0;
		iopCycleBudget = -1;
		iopCycleBreak = 0;
		eeElfEntryPoint = 0xFFFFFFFF;
		eeGameStarted = false;
		eeFastBootPending = false;
		QuietTiming();
	}
};

// Register ids of the case tables: 0-31 the GPRs' low doublewords, then the rest of the state.
enum EeStateId : u32
{
	regHI = 32,
	regLO,
	regSA,
	regPC,
	regEPC,
	regCause,
	regCycle,
	regNextEvent,
	regPccr,
	regPcr0,
	regPcr1,
	regDmacPcr,
	regDmacStat,
	regCop0 = 64, // + the COP0 register number
};

struct EeStateValue
{
	u32 id;
	u64 value;
};

inline u64& EeStateRef(u32 id)
{
	static u64 scratch;
	switch (id)
	{
		case regHI: return cpuRegs.hi.UD[0];
		case regLO: return cpuRegs.lo.UD[0];
		default: scratch = 0; return id < 32 ? cpuRegs.gpr[id].UD[0] : scratch;
	}
}

inline u32* EeStateWord(u32 id)
{
	if (id >= regCop0 && id < regCop0 + 32)
		return &cpuRegs.cp0.r[id - regCop0];
	switch (id)
	{
		case regSA: return &cpuRegs.sa;
		case regPC: return &cpuRegs.pc;
		case regEPC: return &cpuRegs.cp0.n.EPC;
		case regCause: return &cpuRegs.cp0.n.Cause;
		case regCycle: return &cpuRegs.cycle;
		case regNextEvent: return &eeNextEventCycle;
		case regPccr: return &cpuRegs.pccr;
		case regPcr0: return &cpuRegs.pcr0;
		case regPcr1: return &cpuRegs.pcr1;
		case regDmacPcr: return &eeHw32(DMAC_PCR);
		case regDmacStat: return &eeHw32(DMAC_STAT);
		default: return nullptr;
	}
}

inline u64 EeStateRead(u32 id)
{
	if (const u32* word = EeStateWord(id))
		return *word;
	return EeStateRef(id);
}

inline void EeStateWrite(u32 id, u64 value)
{
	if (u32* word = EeStateWord(id))
		*word = static_cast<u32>(value);
	else
		EeStateRef(id) = value;
}

// Steps the interpreter from `start` until pc leaves [start, end) or `maxSteps` instructions ran.
inline int EeRunRange(u32 start, u32 end, int maxSteps = 256)
{
	cpuRegs.pc = start;
	int steps = 0;
	while (cpuRegs.pc >= start && cpuRegs.pc < end && steps < maxSteps)
	{
		eeInterpExecOne();
		++steps;
	}
	return steps;
}
