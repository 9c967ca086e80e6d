// Speed of the VU recompilers against the VU interpreter on whole VU1 micro programs (start to E bit): micro programs
// per second for the interpreter, microVU and SuperVU, measured in one run, with each recompiler's ratio to the
// interpreter. "Compiled" runs reuse the code; "AfterWrite" runs mark micro memory written (ClearRange) before every
// run, so every run looks its program up again by comparing micro memory. "sVU compiled" is 0 where SuperVU handed the
// program to the interpreter because it does not compile all of its ops.

#include "VuTestEncoder.h"

#include "x86/microVU/MicroVuProvider.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuProvider.h"

#include "VuBenchMemory.h"

#include "System/HostVmMemory.h"
#include "VU/VuInterpreter.h"
#include "VU/VuMachineLink.h"
#include "VU/VuRegisters.h"

#include "Utilities/PageFaultSource.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace vutest;

namespace
{
void Memory()
{
	static const bool ready = []
	{
		PageFaultSource_Create();
		VuBenchMemory();
		return true;
	}();
	(void)ready;
}

u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

// 32 vertices through the matrix in VF1-VF4, each result stored, then the block kicked to GIF path 1.
Program Transform()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 32));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 0x10));
	p.label("loop").pair(NOP(), LQI(XYZW, vf(8), vi(2)));
	p.pair(MULAx(XYZW, vf(1), vf(8)), NOPL());
	p.pair(MADDAy(XYZW, vf(2), vf(8)), NOPL());
	p.pair(MADDAz(XYZW, vf(3), vf(8)), NOPL());
	p.pair(MADDw(XYZW, vf(9), vf(4), vf(8)), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), SQ(XYZW, vf(9), vi(2), 0x100));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), XGKICK(vi(0)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

// 64 rounds of dependent multiply-adds and adds.
Program FmacLoop()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 64));
	p.label("loop").pair(MUL(XYZW, vf(5), vf(1), vf(2)), NOPL());
	p.pair(MADD(XYZW, vf(6), vf(3), vf(4)), NOPL());
	p.pair(ADD(XYZW, vf(7), vf(5), vf(6)), NOPL());
	p.pair(MAX(XYZW, vf(8), vf(7), vf(1)), IADDI(vi(1), vi(1), -1));
	p.pair(SUBx(XYZW, vf(9), vf(8), vf(2)), IBNE(vi(1), vi(0), "loop"));
	p.pair(ADDAw(XYZW, vf(9), vf(1)), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

// 64 rounds of load, add and store of a VI word.
Program IntegerLoop()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 64));
	p.label("loop").pair(NOP(), ILW(X, vi(3), vi(1), 0));
	p.pair(NOP(), IADD(vi(3), vi(3), vi(1)));
	p.pair(NOP(), ISW(X, vi(3), vi(1), 0x80));
	p.pair(NOP(), ISUBIU(vi(1), vi(1), 1));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

// Divisions waited for and used through Q.
Program DivideLoop()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 16));
	p.label("loop").pair(NOP(), DIV(vf(1), LaneX, vf(2), LaneY));
	p.pair(NOP(), WAITQ());
	p.pair(MULq(XYZW, vf(3), vf(1)), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

// 32 vertices loaded, rotated and stored through the post-increment forms, with their lengths through the EFU.
Program LoadStoreLoop()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 32));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 0x10));
	p.pair(NOP(), IADDIU(vi(3), vi(0), 0x100));
	p.label("loop").pair(NOP(), LQI(XYZW, vf(8), vi(2)));
	p.pair(NOP(), MR32(XYZW, vf(9), vf(8)));
	p.pair(NOP(), ESADD(vf(9)));
	p.pair(NOP(), WAITP());
	p.pair(NOP(), MFP(W, vf(9)));
	p.pair(NOP(), SQI(XYZW, vf(9), vi(3)));
	p.pair(NOP(), ISUBIU(vi(1), vi(1), 1));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

void Setup()
{
	for (int r = 1; r <= 4; ++r)
		for (int l = 0; l < 4; ++l)
			VU1.VF[r].UL[l] = F(1.0f + 0.25f * static_cast<float>(r + l));
	u32* mem = reinterpret_cast<u32*>(VU1.dataMem);
	mem[0] = 32 | 0x8000; // the kicked packet: PACKED, 32 quadwords of one register
	mem[1] = 1u << 28;
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
}

void RunOnce(VuCpuProvider& engine, const Program& program, bool writeMemory)
{
	if (writeMemory)
		engine.ClearRange(0, program.size());
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
	VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
	engine.Execute(3000000);
}

// The time of `runs` programs on an engine, in seconds.
double EngineSeconds(VuCpuProvider& engine, const Program& program, int runs, bool writeMemory)
{
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < runs; ++i)
		RunOnce(engine, program, writeMemory);
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Bench(benchmark::State& state, const Program& program, bool compile)
{
	Memory();
	vuMachine.kickPath1 = [](const u8*, u32) {};
	vuMachine.appendPath1 = [](const u8*, u32) {};
	program.loadInto(VU1.microMem);
	Setup();
	constexpr int interpreterRuns = 2000;
	IntVU1Provider interpreter;
	const double interpreterPerSecond = interpreterRuns / EngineSeconds(interpreter, program, interpreterRuns, false);

	SVU1Provider superVu;
	superVu.Open();
	superVu.Reset();
	const u32 compiledBefore = superVuProgramsCompiled[1];
	RunOnce(superVu, program, true);
	// SuperVU hands programs with ops it does not compile yet to the interpreter whole.
	const bool superVuCompiled = superVuProgramsCompiled[1] != compiledBefore;
	const double superVuPerSecond = interpreterRuns / EngineSeconds(superVu, program, interpreterRuns, compile);
	superVu.Close();

	MVU1Provider microVu;
	microVu.Open();
	microVu.Reset();
	RunOnce(microVu, program, true);
	const auto start = std::chrono::steady_clock::now();
	for (auto _ : state)
		RunOnce(microVu, program, compile);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const double microVuPerSecond = static_cast<double>(state.iterations()) / seconds;
	state.counters["microVU/s"] = microVuPerSecond;
	state.counters["interpreter/s"] = interpreterPerSecond;
	state.counters["ratio"] = microVuPerSecond / interpreterPerSecond;
	state.counters["superVU/s"] = superVuPerSecond;
	state.counters["sVU ratio"] = superVuPerSecond / interpreterPerSecond;
	state.counters["sVU compiled"] = superVuCompiled ? 1 : 0;
	microVu.Close();
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	vuResetMachineLink();
}

#define MVU_BENCH(NAME, PROGRAM)                                                                                       \
	void BM_MicroVu##NAME##Compiled(benchmark::State& s)                                                               \
	{                                                                                                                  \
		Bench(s, PROGRAM(), false);                                                                                    \
	}                                                                                                                  \
	void BM_MicroVu##NAME##AfterWrite(benchmark::State& s)                                                             \
	{                                                                                                                  \
		Bench(s, PROGRAM(), true);                                                                                     \
	}                                                                                                                  \
	BENCHMARK(BM_MicroVu##NAME##Compiled);                                                                             \
	BENCHMARK(BM_MicroVu##NAME##AfterWrite);

MVU_BENCH(Transform, Transform)
MVU_BENCH(FmacLoop, FmacLoop)
MVU_BENCH(IntegerLoop, IntegerLoop)
MVU_BENCH(DivideLoop, DivideLoop)
MVU_BENCH(LoadStoreLoop, LoadStoreLoop)
} // namespace
