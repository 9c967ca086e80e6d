// IOP instructions per second on the interpreter and the recompiler, on a loop of ordinary instructions over
// IOP RAM (the real memory map), and the recompiler's speed over the interpreter's measured side by side in one run.

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Hw/Intc.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "IopBenchMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

void IopBenchMemory()
{
	static IopMemoryBlock* const block = []
	{
		auto* b = new IopMemoryBlock;
		b->Reserve(IopMemoryBlock::PreferredBase);
		b->Reset();
		return b;
	}();
	(void)block;
}

namespace
{
void LoadLoop()
{
	std::ifstream file(IOP_BENCH_BIN, std::ios::binary);
	const std::vector<char> program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	IopBenchMemory();
	std::memcpy(iopMemory->Main, program.data(), program.size());
	iopCpuReset();
	psxRegs.pc = 0;
	eeNextEventCycle = 0x7fffffff;
}

// One slice of 100,000 IOP cycles (every instruction of the loop costs one); the instructions it ran.
u64 Slice(const R3000ACpuProvider& engine)
{
	const u32 before = psxRegs.cycle;
	engine.runSlice(8 * 100000);
	return psxRegs.cycle - before;
}

void PrepareRecompiler()
{
	static bool reserved = false;
	if (!reserved)
	{
		iopRecompilerProvider.reserveResources();
		reserved = true;
	}
	iopRecompilerProvider.resetState();
}

void Loop(benchmark::State& state, const R3000ACpuProvider& engine)
{
	LoadLoop();
	if (&engine == &iopRecompilerProvider)
		PrepareRecompiler();
	u64 instructions = 0;
	for (auto _ : state)
		instructions += Slice(engine);
	state.counters["instructions/s"] =
		benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
} // namespace

static void IopInterpreterLoop(benchmark::State& state)
{
	Loop(state, iopInterpreterProvider);
}
BENCHMARK(IopInterpreterLoop);

static void IopRecompilerLoop(benchmark::State& state)
{
	Loop(state, iopRecompilerProvider);
}
BENCHMARK(IopRecompilerLoop);

// Both engines in turn on the same loop, so that the ratio comes from one run on one machine state.
static void IopRecompilerOverInterpreter(benchmark::State& state)
{
	LoadLoop();
	PrepareRecompiler();
	double interpreterSeconds = 0, recompilerSeconds = 0;
	u64 interpreted = 0, recompiled = 0;
	for (auto _ : state)
	{
		const auto t0 = std::chrono::steady_clock::now();
		interpreted += Slice(iopInterpreterProvider);
		const auto t1 = std::chrono::steady_clock::now();
		recompiled += Slice(iopRecompilerProvider);
		const auto t2 = std::chrono::steady_clock::now();
		interpreterSeconds += std::chrono::duration<double>(t1 - t0).count();
		recompilerSeconds += std::chrono::duration<double>(t2 - t1).count();
	}
	state.counters["interpreter instructions/s"] = static_cast<double>(interpreted) / interpreterSeconds;
	state.counters["recompiler instructions/s"] = static_cast<double>(recompiled) / recompilerSeconds;
	state.counters["recompiler/interpreter"] =
		(static_cast<double>(recompiled) / recompilerSeconds) / (static_cast<double>(interpreted) / interpreterSeconds);
}
BENCHMARK(IopRecompilerOverInterpreter);
