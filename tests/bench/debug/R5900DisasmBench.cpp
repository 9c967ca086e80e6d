// Speed of the EE instruction texts, which a debugger formats for every line it shows while stepping:
// lines per second over a mix of integer, load/store, branch, FPU, MMI and VU0 macro words.

#include "debug/R5900AsmDisasm.h"
#include "debug/R5900DebugDisasm.h"

#include "EE/R5900.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// addu, lw, sq, beq, jal, add.s, madd.s, vmaddy, pextlw, nop
constexpr u32 mixedWords[] = {0x00851021, 0x8C88FFF0, 0x7C880010, 0x1085FFFE, 0x0C040000,
							  0x46031040, 0x4603105C, 0x4BE31049, 0x70851488, 0x00000000};

void BM_DebugDisasmMixed(benchmark::State& state)
{
	cpuRegs.pc = 0x00100008;
	std::string text;
	size_t i = 0;
	for (auto _ : state)
	{
		R5900DebugDisasm(text, mixedWords[i]);
		benchmark::DoNotOptimize(text.data());
		i = (i + 1) % std::size(mixedWords);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugDisasmMixed);

// The longest common case: three 128-bit operands.
void BM_DebugDisasmQuadwords(benchmark::State& state)
{
	std::string text;
	for (auto _ : state)
	{
		R5900DebugDisasm(text, 0x70851489); // pand v0, a0, a1
		benchmark::DoNotOptimize(text.data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugDisasmQuadwords);
// The assembler text of the same words, decoded from the arguments (the way a debugger view calls it).
void BM_AsmDisassembleMixed(benchmark::State& state)
{
	std::string text;
	size_t i = 0;
	for (auto _ : state)
	{
		text.clear();
		R5900AsmDisassemble(text, mixedWords[i], 0x00100008);
		benchmark::DoNotOptimize(text.data());
		i = (i + 1) % std::size(mixedWords);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsmDisassembleMixed);
} // namespace
