// Pixels per second of the single-pixel operations, walking a 640 x 448 rectangle row by row as the
// transfers' edges and read-backs do.

#include <benchmark/benchmark.h>

#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
constexpr s32 Width = 640, Height = 448;

// Taking the pixel function as a template argument fixes the callee at compile time, so the inner
// loop needs no run-time function pointer.
template <WritePixelRelFn Write>
void WriteRect(benchmark::State& state)
{
	u8* base = GsLocalMemory + 256 * 0x100;
	u32 value = 0;
	for (auto _ : state)
	{
		// The mask keeps each value in 0 to 15, which fits a 4-bit pixel. The count runs on
		// between passes, but 640 is a multiple of 16, so pixel x gets x & 15 in every row of
		// every pass.
		for (s32 y = 0; y < Height; ++y)
			for (s32 x = 0; x < Width; ++x)
				Write(base, x, y, (value++) & 0xF, Width);
		benchmark::ClobberMemory();
	}
	state.counters["pixels/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()) * Width * Height, benchmark::Counter::kIsRate);
}

template <ReadPixelRelFn Read>
void ReadRect(benchmark::State& state)
{
	const u8* base = GsLocalMemory + 256 * 0x100;
	u32 sum = 0;
	for (auto _ : state)
	{
		for (s32 y = 0; y < Height; ++y)
			for (s32 x = 0; x < Width; ++x)
				sum += Read(base, x, y, Width);
		// Using the sum keeps the reads from being dropped as dead code; it is unsigned, so
		// wrapping is well defined.
		benchmark::DoNotOptimize(sum);
	}
	state.counters["pixels/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()) * Width * Height, benchmark::Counter::kIsRate);
}

void WritePSMCT32(benchmark::State& s)
{
	WriteRect<&WritePixelRel_PSMCT32>(s);
}
void WritePSMT4(benchmark::State& s)
{
	WriteRect<&WritePixelRel_PSMT4>(s);
}
void ReadPSMCT32(benchmark::State& s)
{
	ReadRect<&ReadPixelRel_PSMCT32>(s);
}
void ReadPSMT4(benchmark::State& s)
{
	ReadRect<&ReadPixelRel_PSMT4>(s);
}
} // namespace

BENCHMARK(WritePSMCT32);
BENCHMARK(WritePSMT4);
BENCHMARK(ReadPSMCT32);
BENCHMARK(ReadPSMT4);
