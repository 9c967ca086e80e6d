// The EE's multimedia instructions on each engine: a loop of lane-wise adds, saturating and unsigned
// forms, compares, logical ops, packs, halfword and word multiplies, a variable shift and QFSRV over
// six registers, run by the interpreter and by the recompiler compiled for this host and for one
// without SSSE3 and SSE4.1 (where the signed word multiplies call the interpreter's routines).
// Ratios: divide the times in one run.

#include "KitBench.h"

#include <string>
#include <vector>

namespace
{
constexpr int LoopCount = 200000;
constexpr int MmiOpsPerLoop = 18;

const std::vector<uint8_t>& MmiLoop()
{
	static std::vector<uint8_t> binary;
	if (!binary.empty())
		return binary;
	const std::string source =
		std::string(".set noreorder\n.set gp=64\n.set noat\n.set nomacro\n.text\n.globl _start\n_start:\n") +
		"\tbeq $0, $0, 1f\n\tnop\n\t.align 4\nvalues:\n"
		"\t.word 0x7fff8001, 0x80000000, 0x00010002, 0xfffe0003\n"
		"\t.word 0x00030004, 0x7fffffff, 0x8000ffff, 0x12345678\n"
		"1:\n\tlui $1, %hi(values)\n\taddiu $1, $1, %lo(values)\n\tlq $2, 0($1)\n\tlq $3, 16($1)\n"
		"\tmtsab $0, 5\n\tlui $9, " +
		std::to_string(LoopCount >> 16) + "\n\tori $9, $9, " + std::to_string(LoopCount & 0xFFFF) +
		"\n"
		"loop:\n"
		"\tpaddw $4, $2, $3\n\tpsubsw $5, $4, $2\n\tpadduw $6, $5, $3\n\tpmaxw $7, $6, $4\n"
		"\tpcgtw $8, $7, $5\n\tpand $4, $8, $6\n\tpor $5, $4, $7\n\tpnor $6, $5, $2\n"
		"\tpextlw $7, $6, $3\n\tppacw $8, $7, $4\n\tpmulth $4, $8, $3\n\tpmaddh $5, $4, $2\n"
		"\tpmultuw $6, $5, $3\n\tpsllvw $7, $6, $2\n\tpinteh $8, $7, $5\n\tqfsrv $4, $8, $6\n"
		"\tpmaddw $5, $4, $3\n\tpmfhi $6\n"
		"\taddiu $9, $9, -1\n\tbne $9, $0, loop\n\tnop\n"
		"sentinel:\n\tj sentinel\n\tnop\n";
	binary = KitBench::Assemble(source);
	return binary;
}

void RunMmiLoop(benchmark::State& state, DiffKit::Engine engine, bool withoutSsse3AndSse41)
{
	DiffKit::Options options;
	options.maxEventTests = 50 * LoopCount;
	options.withoutSsse3AndSse41 = withoutSsse3AndSse41;
	KitBench::Run(state, engine, MmiLoop(), options, "mmi_ops", double(MmiOpsPerLoop) * LoopCount);
}

void MmiInterpreter(benchmark::State& state)
{
	RunMmiLoop(state, DiffKit::Engine::Interpreter, false);
}
void MmiRecompiler(benchmark::State& state)
{
	RunMmiLoop(state, DiffKit::Engine::Recompiler, false);
}
void MmiRecompilerWithoutSsse3AndSse41(benchmark::State& state)
{
	RunMmiLoop(state, DiffKit::Engine::Recompiler, true);
}
} // namespace

BENCHMARK(MmiInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(MmiRecompiler)->Unit(benchmark::kMillisecond);
BENCHMARK(MmiRecompilerWithoutSsse3AndSse41)->Unit(benchmark::kMillisecond);
