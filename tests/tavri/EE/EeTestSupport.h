#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "FakeEeBus.h"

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

inline u64 EeStateRead(u32 id)
{
	switch (id)
	{
		case regSA: return cpuRegs.sa;
		case regPC: return cpuRegs.pc;
		case regEPC: return cpuRegs.cp0.n.EPC;
		case regCause: return cpuRegs.cp0.n.Cause;
		default: return EeStateRef(id);
	}
}

inline void EeStateWrite(u32 id, u64 value)
{
	switch (id)
	{
		case regSA: cpuRegs.sa = static_cast<u32>(value); break;
		case regPC: cpuRegs.pc = static_cast<u32>(value); break;
		default: EeStateRef(id) = value;
	}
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
