// Unpacked quadwords per second: the C++ reference loops against the generated code (the interpreted MODE 0 loops
// and the compiled whole-unpack routine), for V4-32 and for V4-8 with a mask.

#include "VIF/VifUnpack.h"
#include "VU/VuRegisters.h"
#include "x86/newVif.h"

#include "emitter/HostCpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
alignas(16) u8 s_vuMemory[VuMemory::BlockSize];

void Run(benchmark::State& state, u32 cmd, u32 mask, VifUnpackPath path)
{
	HostCpu.Identify();
	vuSetMemoryBase(s_vuMemory);
	vif1Reset();
	std::vector<u8> data(4096 + 16);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<u8>(i * 7);
	VifRegisters& regs = vif1Regs();
	regs.cycle.value.cl = regs.cycle.value.wl = 4;
	regs.mask.value = mask;
	regs.code.value = cmd << 24; // NUM 0: 256 vectors at 0
	const VifUnpackUnit unit = vifUnpackUnit(1);
	for (auto _ : state)
	{
		vif1.cmd = cmd;
		vifBeginUnpack(1);
		vifUnpackExecute(unit, data.data(), path);
		benchmark::DoNotOptimize(s_vuMemory[VuMemory::Vu1DataOffset]);
	}
	state.SetItemsProcessed(state.iterations() * 256);
	vif1Reset();
}

void V4_32(benchmark::State& state, VifUnpackPath path)
{
	Run(state, 0x6C, 0, path);
}
void V4_8Masked(benchmark::State& state, VifUnpackPath path)
{
	Run(state, 0x7E, 0x4E4E1B1B, path);
}
} // namespace

BENCHMARK_CAPTURE(V4_32, Reference, VifUnpackPath::Reference);
BENCHMARK_CAPTURE(V4_32, InterpretedSse, VifUnpackPath::Loops);
BENCHMARK_CAPTURE(V4_32, Compiled, VifUnpackPath::Compiled);
BENCHMARK_CAPTURE(V4_8Masked, Reference, VifUnpackPath::Reference);
BENCHMARK_CAPTURE(V4_8Masked, InterpretedSse, VifUnpackPath::Loops);
BENCHMARK_CAPTURE(V4_8Masked, Compiled, VifUnpackPath::Compiled);
