// GS blocks per second written by the resolve block writers from a locked surface copy: the integer writer
// without antialiasing and the float writer at 2 x 2, on a 640 x 448 target (a band of 80 blocks per eight rows).

#include <benchmark/benchmark.h>

#include <vector>

#include "ResolveWriters.h"

namespace
{
constexpr s32 Width = 640, Rows = 448;
constexpr s32 BlocksAcross = Width / 8, BlocksDown = Rows / 8;

std::vector<u8> gsBlocks(static_cast<size_t>(BlocksAcross) * BlocksDown * 256);

void IntegerOneSample(benchmark::State& state)
{
	std::vector<u32> surface(static_cast<size_t>(Width) * Rows);
	for (size_t i = 0; i < surface.size(); ++i)
		surface[i] = static_cast<u32>(i * 2654435761u);
	for (auto _ : state)
	{
		for (s32 by = 0; by < BlocksDown; ++by)
			for (s32 bx = 0; bx < BlocksAcross; ++bx)
			{
				const Brisel::ResolveSource src{surface.data() + (by * 8) * Width + bx * 8, Width, 1, 1};
				Brisel::ResolveInt32(reinterpret_cast<u32*>(&gsBlocks[256 * (by * BlocksAcross + bx)]), src,
									 0x00ffffff);
			}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<s64>(state.iterations()) * BlocksAcross * BlocksDown);
}

void FloatTwoByTwo(benchmark::State& state)
{
	const s32 width = 2 * Width;
	std::vector<u16> surface(static_cast<size_t>(width) * 2 * Rows * 4);
	for (size_t i = 0; i < surface.size(); ++i)
		surface[i] = static_cast<u16>(0x3000 + (i * 37) % 0x0fff);
	for (auto _ : state)
	{
		for (s32 by = 0; by < BlocksDown; ++by)
			for (s32 bx = 0; bx < BlocksAcross; ++bx)
			{
				const Brisel::ResolveSource src{surface.data() + 4 * ((by * 16) * width + bx * 16), width, 2, 2};
				Brisel::ResolveFloat32(reinterpret_cast<u32*>(&gsBlocks[256 * (by * BlocksAcross + bx)]), src,
									   0xffffffff);
			}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<s64>(state.iterations()) * BlocksAcross * BlocksDown);
}
} // namespace

BENCHMARK(IntegerOneSample);
BENCHMARK(FloatTwoByTwo);
