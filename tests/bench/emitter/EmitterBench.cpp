// Emitting speed for a mix like a recompiler's: loads and stores through the register file, ALU work,
// shifts, compares with jumps, and SSE arithmetic. Reports emitted instructions per second.
//
// Emitting must not allocate: the global operator new is counted and the benchmark fails when it runs.

#include "AllocationCount.h"
#include "emitter/x86emitter.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace x86Emitter;

alignas(16) u8 g_code[1 << 20];
alignas(16) u32 g_regs[64];

constexpr int kInstructionsPerBlock = 24;

void EmitBlock()
{
	EmitMovRegMem(eax, ptr32[&g_regs[1]]);
	EmitMovRegMem(ecx, ptr32[esi + 8]);
	EmitGroup1RegReg(G1::ADD, eax, ecx);
	EmitGroup1RegImm(G1::AND, eax, 0xFF00);
	EmitGroup2Reg(G2::SHL, eax, 3);
	EmitMovMemReg(ptr32[esi + 12], eax);
	EmitLeaOptimized(edx, ptr[ebx + eax * 4 + 16]);
	EmitGroup1MemImm(G1::CMP, ptr32[&g_regs[2]], 5);
	{
		AutoSizeJump skip(Cond::NE);
		EmitIncDec(IncDec::INC, edx);
		EmitMovRegImm(ecx, 0);
		EmitTestRegReg(edx, ecx);
	}
	EmitSetccReg(Cond::L, al);
	EmitMovExtendRegReg8(false, eax, al);
	EmitMovapsLoad(Simd::MOVAPS, xmm1, ptr128[esi + 0x40]);
	EmitSimdOpRegReg(Simd::ADD.PS, xmm1, xmm2);
	EmitSimdOpRegReg(Simd::MUL.PS, xmm1, xmm3);
	EmitShufps(xmm1, xmm1, 0x1b);
	SimdShiftImm(Simd::PSRLD, xmm4, 7);
	EmitSimdOpRegReg(Simd::PSHUFB, xmm4, xmm5);
	EmitMovapsStore(Simd::MOVAPS, ptr128[esi + 0x40], xmm1);
	EmitMovMemImm(ptr32[&g_regs[3]], 0x1234);
	EmitCmovccRegMem(Cond::E, ecx, ptr32[esi]);
	EmitRet();
}

void BM_EmitMix(benchmark::State& state)
{
	AllocationCount::Start();
	s64 instructions = 0;
	for (auto _ : state)
	{
		EmitPtr = g_code;
		for (int i = 0; i < 1000; ++i)
			EmitBlock();
		benchmark::DoNotOptimize(EmitPtr);
		benchmark::ClobberMemory();
		instructions += 1000 * kInstructionsPerBlock;
	}
	if (AllocationCount::Stop() != 0)
		state.SkipWithError("emitting allocated memory");
	state.counters["instructions/s"] =
		benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
	state.counters["bytes/block"] = static_cast<double>(EmitPtr - g_code) / 1000.0;
}
BENCHMARK(BM_EmitMix);
} // namespace
