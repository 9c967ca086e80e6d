#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "EE/EventTest.h"
#include "EE/R5900.h"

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
	}
};
