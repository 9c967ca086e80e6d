#pragma once

// Guest programs of the interpreter-versus-recompiler kit as benchmarks: assembled once, run whole on one
// engine per iteration, with a rate counter of the guest operations one run executes.

#include "DiffKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace KitBench
{
// The program's binary, or an empty one (the assembler's complaint on stderr).
inline std::vector<uint8_t> Assemble(const std::string& source)
{
	std::vector<uint8_t> binary;
	std::string error;
	if (!DiffKit::Assemble(source, binary, error))
	{
		std::fprintf(stderr, "%s\n", error.c_str());
		binary.clear();
	}
	return binary;
}

inline void Run(benchmark::State& state, DiffKit::Engine engine, const std::vector<uint8_t>& program,
				const DiffKit::Options& options, const char* counter, double opsPerRun)
{
	if (program.empty())
	{
		state.SkipWithError("the guest program does not assemble");
		return;
	}
	for (auto _ : state)
	{
		const DiffKit::Snapshot s = DiffKit::Run(engine, program, options);
		if (!s.reachedSentinel)
			state.SkipWithError(s.exception.c_str());
	}
	state.counters[counter] = benchmark::Counter(opsPerRun, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace KitBench
