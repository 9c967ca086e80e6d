// The EE FPU's arithmetic on each engine: a loop of single-precision adds, subtracts, multiplies, their
// ACC forms, MAX, MIN, NEG, ABS and MOV over operands that stay finite, run by the interpreter, by the
// recompiler, and by the recompiler with full precision (where these ops call the interpreter's
// routines, as they did before they were compiled). Ratios: divide the times in one run.

#include "KitBench.h"

#include "Config.h"

#include <string>
#include <vector>

namespace
{
constexpr int Iterations = 200000;

std::vector<uint8_t> Program()
{
	static std::vector<uint8_t> binary;
	if (!binary.empty())
		return binary;
	// $f1 = 1.5, $f2 = 0.75, $f3 = -2.0; the loop's results land in $f4-$f9 and ACC.
	const std::string source =
		std::string(".set noreorder\n.set gp=64\n.set noat\n.set nomacro\n.text\n.globl _start\n_start:\n") +
		"\tlui $1, 0x3fc0\n\tmtc1 $1, $f1\n\tlui $1, 0x3f40\n\tmtc1 $1, $f2\n"
		"\tlui $1, 0xc000\n\tmtc1 $1, $f3\n\tlui $2, " +
		std::to_string(Iterations >> 16) + "\n\tori $2, $2, " + std::to_string(Iterations & 0xFFFF) +
		"\n"
		"loop:\n"
		"\tadd.s $f4, $f1, $f2\n\tsub.s $f5, $f1, $f3\n\tmul.s $f6, $f2, $f3\n"
		"\tmax.s $f7, $f4, $f5\n\tmin.s $f8, $f6, $f1\n\tneg.s $f9, $f8\n"
		"\tabs.s $f9, $f9\n\tmov.s $f10, $f7\n\tadda.s $f4, $f5\n\tmula.s $f1, $f2\n"
		"\tsuba.s $f6, $f2\n\tadd.s $f11, $f4, $f9\n\tsub.s $f12, $f10, $f11\n"
		"\tmul.s $f13, $f12, $f2\n\taddiu $2, $2, -1\n\tbne $2, $0, loop\n\tnop\n"
		"sentinel:\n\tj sentinel\n\tnop\n";
	binary = KitBench::Assemble(source);
	return binary;
}

void Run(benchmark::State& state, DiffKit::Engine engine, bool fullMode)
{
	EmuConfig.Cpu.Recompiler.fpuFullMode = fullMode;
	DiffKit::Options options;
	options.maxEventTests = 50 * Iterations;
	KitBench::Run(state, engine, Program(), options, "fpu_ops", 14.0 * Iterations);
	EmuConfig.Cpu.Recompiler.fpuFullMode = false;
}

void FpuArithmeticInterpreter(benchmark::State& state)
{
	Run(state, DiffKit::Engine::Interpreter, false);
}
void FpuArithmeticRecompiler(benchmark::State& state)
{
	Run(state, DiffKit::Engine::Recompiler, false);
}
void FpuArithmeticRecompilerCallingTheInterpreter(benchmark::State& state)
{
	Run(state, DiffKit::Engine::Recompiler, true);
}
} // namespace

BENCHMARK(FpuArithmeticInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuArithmeticRecompiler)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuArithmeticRecompilerCallingTheInterpreter)->Unit(benchmark::kMillisecond);
