#include "EE/R5900.h"

#include "debug/TraceLog.h"

alignas(16) EeRegisters cpuRegs;
alignas(16) EeFpuRegisters fpuRegs;
EeTlbEntry eeTlb[eeTlbEntryCount];

u32 eeCycleAccumulator = 0;
u64 eeInstructionsRetired = 0;
CpuExecutionMarks eeExecutionMarks;
u32 eeNextEventCycle = 0;
u32 eeElfEntryPoint = 0xFFFFFFFF;
bool eeGameStarted = false;
bool eeFastBootPending = false;

// Trace lines of the EE sources carry the EE's pc and cycle count.
static const bool eeTraceClockBound = []
{
	eeTraceClock.Pc = &cpuRegs.pc;
	eeTraceClock.Cycle = &cpuRegs.cycle;
	return true;
}();
