// Interpreted EE instructions per second, on an integer loop kernel run from EE RAM through the
// address translation.

#include "EE/Counters.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
constexpr u32 programAddress = 0x100000;
constexpr u32 instructionsPerIteration = 12;
constexpr u32 doneAddress = programAddress + instructionsPerIteration * 4;

void SetUpMemory()
{
	static std::unique_ptr<EeMemoryBlock> block;
	if (block)
		return;
	vtlbAllocTranslationTable();
	block = std::make_unique<EeMemoryBlock>();
	block->Reserve(EeMemoryBlock::PreferredBase);
	block->Commit();
	vtlbReset();
	vtlbMapBlock(eeMemory->Main, 0, EeMemoryLayout::MainSize);
	vtlbMapVirtual(0, 0, 0x20000000);
	vtlbMapKernelSegments();

	// NTSC timing, as after a reset: the event test at every taken branch runs the counters and the
	// video clocks at their real cadence.
	vsyncTimingCalc(vsyncTimingInfo, 2997, 525);
	eeCountersReset();

	std::ifstream file(EE_BENCH_BIN, std::ios::binary);
	const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	std::memcpy(eeMemory->Main + programAddress, bytes.data(), bytes.size());
}

void InterpretIntegerLoop(benchmark::State& state)
{
	SetUpMemory();
	const u32 iterations = static_cast<u32>(state.range(0));
	u64 instructions = 0;
	for (auto _ : state)
	{
		std::memset(cpuRegs.gpr, 0, sizeof(cpuRegs.gpr));
		cpuRegs.gpr[8].UD[0] = iterations; // t0
		cpuRegs.gpr[16].UD[0] = 0x200000;  // s0
		cpuRegs.gpr[4].UD[0] = 3;          // a0
		cpuRegs.pc = programAddress;
		while (cpuRegs.pc != doneAddress)
			eeInterpExecOne();
		instructions += static_cast<u64>(iterations) * instructionsPerIteration;
		benchmark::DoNotOptimize(cpuRegs.gpr[2].UD[0]);
	}
	state.counters["instructions/s"] =
		benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(InterpretIntegerLoop)->Arg(100000);
} // namespace
