// The VIF command processor: words per second through the transfer loop for streams a game sends every frame,
// small register commands, a micro-program re-upload that finds the code unchanged, and a block of unpacks.

#include "VIF/Vif.h"
#include "VU/VuRegisters.h"
#include "emitter/HostCpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
alignas(16) u8 s_vuMemory[VuMemory::BlockSize];

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0)
{
	return (cmd << 24) | (num << 16) | imm;
}

void RunStream(benchmark::State& state, const std::vector<u32>& words)
{
	HostCpu.Identify();
	vuSetMemoryBase(s_vuMemory);
	vif1Reset();
	for (auto _ : state)
	{
		vifTransfer(1, words.data(), static_cast<u32>(words.size()), true);
		benchmark::DoNotOptimize(s_vuMemory[VuMemory::Vu1DataOffset]);
	}
	state.SetItemsProcessed(state.iterations() * words.size());
	vif1Reset();
	vuSetMemoryBase(nullptr);
}

// STCYCL, STMOD, STMASK, STROW, STCOL, ITOP, BASE, OFFSET, MARK, NOP, repeated.
void BM_RegisterCommands(benchmark::State& state)
{
	std::vector<u32> words;
	for (int i = 0; i < 64; ++i)
	{
		const u32 block[] = {Code(0x01, 0, 0x0404),
							 Code(0x05, 0, 1),
							 Code(0x20),
							 0x1B1B1B1B,
							 Code(0x30),
							 1,
							 2,
							 3,
							 4,
							 Code(0x31),
							 5,
							 6,
							 7,
							 8,
							 Code(0x04, 0, 0x40),
							 Code(0x03, 0, 0x100),
							 Code(0x02, 0, 0x80),
							 Code(0x07, 0, 1),
							 Code(0x00)};
		words.insert(words.end(), std::begin(block), std::end(block));
	}
	RunStream(state, words);
}
BENCHMARK(BM_RegisterCommands);

// MPG of 256 instructions (512 words) whose code is already in micro memory.
void BM_MpgUnchanged(benchmark::State& state)
{
	std::vector<u32> words = {Code(0x4A, 0, 0)};
	for (u32 i = 0; i < 512; ++i)
		words.push_back(i * 0x9e3779b9u);
	RunStream(state, words);
}
BENCHMARK(BM_MpgUnchanged);

// 16 UNPACK V4-32 of 16 vectors each, written at growing addresses.
void BM_UnpackBlock(benchmark::State& state)
{
	std::vector<u32> words = {Code(0x01, 0, 0x0101)};
	for (u32 n = 0; n < 16; ++n)
	{
		words.push_back(Code(0x6C, 16, n * 16));
		for (u32 i = 0; i < 64; ++i)
			words.push_back(n * 64 + i);
	}
	RunStream(state, words);
}
BENCHMARK(BM_UnpackBlock);
} // namespace
