// The EE FPU on each engine: loops over operands that stay finite, run by the interpreter, by the
// recompiler, and by the recompiler with full precision. Three loops: the arithmetic (adds, subtracts, multiplies,
// their ACC forms, MAX, MIN, NEG, ABS, MOV), the compares and conversions, and the multiply-add family
// with the divisions and roots. Ratios: divide the times in one run.

#include "KitBench.h"

#include "Config.h"

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int Iterations = 200000;

struct Loop
{
	const char* body;
	int ops; // FPU ops per iteration
};

// $f1 = 1.5, $f2 = 0.75, $f3 = -2.0; the loops' results land in $f4-$f13 and ACC.
const Loop Arithmetic{"\tadd.s $f4, $f1, $f2\n\tsub.s $f5, $f1, $f3\n\tmul.s $f6, $f2, $f3\n"
					  "\tmax.s $f7, $f4, $f5\n\tmin.s $f8, $f6, $f1\n\tneg.s $f9, $f8\n"
					  "\tabs.s $f9, $f9\n\tmov.s $f10, $f7\n\tadda.s $f4, $f5\n\tmula.s $f1, $f2\n"
					  "\tsuba.s $f6, $f2\n\tadd.s $f11, $f4, $f9\n\tsub.s $f12, $f10, $f11\n"
					  "\tmul.s $f13, $f12, $f2\n",
					  14};
const Loop CompareConvert{"\tc.lt.s $f1, $f2\n\tc.le.s $f2, $f3\n\tc.eq.s $f1, $f1\n\tc.f.s $f1, $f2\n"
						  "\ttrunc.w.s $f4, $f1\n\tcvt.s.w $f5, $f4\n\ttrunc.w.s $f6, $f3\n\tcvt.s.w $f7, $f6\n"
						  "\tc.lt.s $f5, $f7\n\tc.le.s $f7, $f5\n",
						  10};
// The word is SQRT.S $f7, $f2 (the assembler would put the operand in the fs field).
const Loop MulAddDivide{"\tmadd.s $f4, $f1, $f2\n\tmsub.s $f5, $f2, $f3\n\tmadda.s $f1, $f2\n\tmsuba.s $f2, $f3\n"
						"\tdiv.s $f6, $f1, $f2\n\t.word 0x460201C4\n\trsqrt.s $f8, $f1, $f2\n\tdiv.s $f9, $f3, $f1\n",
						8};

std::vector<uint8_t> Program(const Loop& loop)
{
	static std::map<const Loop*, std::vector<uint8_t>> programs;
	std::vector<uint8_t>& binary = programs[&loop];
	if (!binary.empty())
		return binary;
	const std::string source =
		std::string(".set noreorder\n.set gp=64\n.set noat\n.set nomacro\n.text\n.globl _start\n_start:\n") +
		"\tlui $1, 0x3fc0\n\tmtc1 $1, $f1\n\tlui $1, 0x3f40\n\tmtc1 $1, $f2\n"
		"\tlui $1, 0xc000\n\tmtc1 $1, $f3\n\tlui $2, " +
		std::to_string(Iterations >> 16) + "\n\tori $2, $2, " + std::to_string(Iterations & 0xFFFF) + "\nloop:\n" +
		loop.body + "\taddiu $2, $2, -1\n\tbne $2, $0, loop\n\tnop\nsentinel:\n\tj sentinel\n\tnop\n";
	binary = KitBench::Assemble(source);
	return binary;
}

void Run(benchmark::State& state, const Loop& loop, DiffKit::Engine engine, bool fullMode)
{
	EmuConfig.Cpu.Recompiler.fpuFullMode = fullMode;
	DiffKit::Options options;
	options.maxEventTests = 50 * Iterations;
	KitBench::Run(state, engine, Program(loop), options, "fpu_ops", static_cast<double>(loop.ops) * Iterations);
	EmuConfig.Cpu.Recompiler.fpuFullMode = false;
}

#define FPU_BENCHMARKS(Name, loop)                                                                                     \
	void Name##Interpreter(benchmark::State& state)                                                                    \
	{                                                                                                                  \
		Run(state, loop, DiffKit::Engine::Interpreter, false);                                                         \
	}                                                                                                                  \
	void Name##Recompiler(benchmark::State& state)                                                                     \
	{                                                                                                                  \
		Run(state, loop, DiffKit::Engine::Recompiler, false);                                                          \
	}                                                                                                                  \
	void Name##RecompilerFullPrecision(benchmark::State& state)                                                        \
	{                                                                                                                  \
		Run(state, loop, DiffKit::Engine::Recompiler, true);                                                           \
	}
FPU_BENCHMARKS(FpuArithmetic, Arithmetic)
FPU_BENCHMARKS(FpuCompareConvert, CompareConvert)
FPU_BENCHMARKS(FpuMulAddDivide, MulAddDivide)
} // namespace

BENCHMARK(FpuArithmeticInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuArithmeticRecompiler)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuArithmeticRecompilerFullPrecision)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuCompareConvertInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuCompareConvertRecompiler)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuCompareConvertRecompilerFullPrecision)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuMulAddDivideInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuMulAddDivideRecompiler)->Unit(benchmark::kMillisecond);
BENCHMARK(FpuMulAddDivideRecompilerFullPrecision)->Unit(benchmark::kMillisecond);
