// Speed of the VU interpreter: instruction pairs per second for a vertex-transform loop (the typical VU1 program:
// load, four multiply-adds against a matrix, store, loop) and for an integer/branch loop.

#include "VuTestEncoder.h"

#include "VuBenchMemory.h"

#include "System/HostVmMemory.h"
#include "VU/VuInterpreter.h"
#include "VU/VuRegisters.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace vutest;

namespace
{
void Memory()
{
	VuBenchMemory();
}

// An endless loop over 64 vertices: VF1-VF4 hold the matrix.
Program TransformLoop()
{
	Program p;
	p.label("start").pair(NOP(), IADDIU(vi(1), vi(0), 64));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 0));
	p.label("loop").pair(NOP(), LQI(XYZW, vf(8), vi(2)));
	p.pair(MULAx(XYZW, vf(1), vf(8)), NOPL());
	p.pair(MADDAy(XYZW, vf(2), vf(8)), NOPL());
	p.pair(MADDAz(XYZW, vf(3), vf(8)), NOPL());
	p.pair(MADDw(XYZW, vf(9), vf(4), vf(8)), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), SQ(XYZW, vf(9), vi(2), 0x100));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), B("start"));
	p.pair(NOP(), NOPL());
	return p;
}

Program IntegerLoop()
{
	Program p;
	p.label("loop").pair(NOP(), IADD(vi(3), vi(3), vi(1)));
	p.pair(NOP(), IAND(vi(4), vi(3), vi(2)));
	p.pair(NOP(), IBNE(vi(4), vi(0), "loop"));
	p.pair(NOP(), IADDI(vi(5), vi(5), 1));
	p.pair(NOP(), B("loop"));
	p.pair(NOP(), NOPL());
	return p;
}

void RunProgram(benchmark::State& state, const Program& program)
{
	Memory();
	program.loadInto(VU1.microMem);
	for (int r = 1; r <= 4; ++r)
		for (int l = 0; l < 4; ++l)
			VU1.VF[r].UL[l] = 0x3f800000;
	VU1.VI[1].UL[0] = 1;
	VU1.VI[2].UL[0] = 0xFF;
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
	VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
	IntVU1Provider vu1;
	constexpr s32 pairs = 100000;
	for (auto _ : state)
		vu1.Execute(pairs);
	state.SetItemsProcessed(state.iterations() * pairs);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
}

void BM_VuTransformLoop(benchmark::State& state)
{
	RunProgram(state, TransformLoop());
}
void BM_VuIntegerLoop(benchmark::State& state)
{
	RunProgram(state, IntegerLoop());
}
BENCHMARK(BM_VuTransformLoop);
BENCHMARK(BM_VuIntegerLoop);
} // namespace
