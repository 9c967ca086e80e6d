// The event test alone, as every taken branch of the interpreter calls it: with nothing scheduled (the
// common case between two hsyncs) and with every DMA source pending but not yet due, which walks the
// whole source list.

#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"
#include "IOP/R3000A.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
constexpr u32 cyclesPerCall = 32; // a short loop's worth of EE cycles between two taken branches

void SetUpTiming()
{
	std::memset(&cpuRegs, 0, sizeof(cpuRegs));
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	eeHw32(DMAC_CTRL) = 1;
	vsyncTimingCalc(vsyncTimingInfo, 2997, 525);
	eeCountersReset();
	iopCpuReset();
	iopCycleCredit = 0;
	iopLastSyncCycle = 0;
}

void EventTestNothingDue(benchmark::State& state)
{
	SetUpTiming();
	for (auto _ : state)
	{
		cpuRegs.cycle += cyclesPerCall;
		// No IOP engine here: the IOP keeps pace at its eighth of the EE clock and owes nothing.
		iopLastSyncCycle = cpuRegs.cycle;
		psxRegs.cycle += cyclesPerCall / 8;
		eeEventTest();
		benchmark::DoNotOptimize(eeNextEventCycle);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EventTestNothingDue);

void EventTestAllSourcesPending(benchmark::State& state)
{
	SetUpTiming();
	for (auto _ : state)
	{
		cpuRegs.cycle += cyclesPerCall;
		iopLastSyncCycle = cpuRegs.cycle;
		psxRegs.cycle += cyclesPerCall / 8;
		for (u32 source = 0; source < 12; ++source)
		{
			// Far in the future: tested every time, never serviced.
			cpuRegs.interrupt |= 1u << source;
			cpuRegs.sCycle[source] = cpuRegs.cycle;
			cpuRegs.eCycle[source] = 0x10000000;
		}
		eeEventTest();
		benchmark::DoNotOptimize(eeNextEventCycle);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EventTestAllSourcesPending);
} // namespace
