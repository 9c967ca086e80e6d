// COP2 macro mode, interpreted and compiled: EE instructions per second of a loop of VU0 macro ops (a transform
// through the accumulator, a Q multiply, integer ops, moves in and out) on the EE interpreter and on the EE
// recompiler (microVU's emitters), side by side in one run with their ratio. The recompiler's time includes
// compiling the loop once per run.

#include "DiffKit.h"

#include "x86/microVU/MicroVuProvider.h"

#include "Utilities/PageFaultSource.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{
constexpr int Iterations = 20000;
constexpr int InstructionsPerIteration = 16;

const char* const Source = R"(	.set noreorder
	.set noat
	.text
	.globl _start
_start:
	lui $4, %hi(vectors)
	lqc2 $vf1, %lo(vectors)($4)
	lqc2 $vf2, %lo(vectors)+16($4)
	lui $2, 0x3f00
	ctc2 $2, $vi22
	lui $5, 0
	ori $5, $5, 20000
loop:
	vmulax.xyzw $ACC, $vf2, $vf1x
	vmaddaz.xyzw $ACC, $vf2, $vf1z
	vmaddw.xyzw $vf3, $vf2, $vf1w
	vmulq.xyzw $vf4, $vf3, $Q
	vadd.xyzw $vf5, $vf4, $vf1
	vsub.xyz $vf6, $vf5, $vf2
	viaddi $vi1, $vi1, 1
	viadd $vi2, $vi2, $vi1
	vmove.xyzw $vf7, $vf6
	qmfc2 $6, $vf5
	qmtc2 $6, $vf8
	cfc2 $7, $vi16
	vmini.xyzw $vf9, $vf8, $vf2
	addiu $5, $5, -1
	bne $5, $0, loop
	nop
sentinel:
	j sentinel
	nop
	.align 4
vectors:
	.word 0x3f800000, 0x40000000, 0x40400000, 0x40800000
	.word 0x40000000, 0x3f000000, 0x40800000, 0x41000000
)";

void MacroLoop(benchmark::State& state)
{
	std::vector<uint8_t> program;
	std::string error;
	if (!DiffKit::Assemble(Source, program, error))
	{
		state.SkipWithError(error.c_str());
		return;
	}
	PageFaultSource_Create();
	MVU0Provider mvu0;
	mvu0.Open();
	mvu0.Reset();
	DiffKit::Options options;
	options.maxEventTests = 1 << 30;
	double seconds[2] = {};
	for (auto _ : state)
	{
		for (DiffKit::Engine engine : {DiffKit::Engine::Interpreter, DiffKit::Engine::Recompiler})
		{
			DiffKit::Load(engine, program, options);
			const auto start = std::chrono::steady_clock::now();
			const DiffKit::Snapshot s = DiffKit::Resume(engine, options);
			seconds[engine == DiffKit::Engine::Recompiler] +=
				std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			if (!s.reachedSentinel)
				state.SkipWithError("the loop did not end");
		}
	}
	mvu0.Close();
	const double instructions = static_cast<double>(state.iterations()) * Iterations * InstructionsPerIteration;
	state.counters["interpreter instr/s"] = instructions / seconds[0];
	state.counters["recompiler instr/s"] = instructions / seconds[1];
	state.counters["ratio"] = seconds[0] / seconds[1];
}
BENCHMARK(MacroLoop)->Unit(benchmark::kMillisecond);
} // namespace
