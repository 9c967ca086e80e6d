// Boots the machine on the test ROM through the core thread and runs it, in wall-clock time (the work is done on
// the core thread): the time of a boot to both pages done, and the guest time (EE cycles; the console runs 294.912
// million a second) the interpreters run per host second with the event test, the IOP, the counters and the vsync,
// on a ROM whose EE spins for a fixed number of frames.

#include "RomMachine.h"

#include <benchmark/benchmark.h>

#include <clocale>

namespace
{
void BootToDone(benchmark::State& state)
{
	for (auto _ : state)
	{
		RomHarness::RomMachine machine(ROM_PLAIN);
		const RomHarness::RunReport report = machine.Run({30, 60});
		if (report.end != RomHarness::RunEnd::Done)
			state.SkipWithError("the plain ROM did not finish");
	}
}
BENCHMARK(BootToDone)->Unit(benchmark::kMillisecond)->UseRealTime();

void SpinFrames(benchmark::State& state)
{
	const u32 frames = static_cast<u32>(state.range(0));
	double eeCycles = 0, iopCycles = 0;
	for (auto _ : state)
	{
		RomHarness::RomMachine machine(ROM_HANG);
		const RomHarness::RunReport report = machine.Run({frames, 60});
		if (report.end != RomHarness::RunEnd::FrameLimit)
			state.SkipWithError("the spinning ROM did not reach its frame limit");
		eeCycles += report.eeCycle;
		iopCycles += report.iopCycle;
	}
	state.counters["EE_cycles_per_s"] = benchmark::Counter(eeCycles, benchmark::Counter::kIsRate);
	state.counters["IOP_cycles_per_s"] = benchmark::Counter(iopCycles, benchmark::Counter::kIsRate);
}
BENCHMARK(SpinFrames)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
