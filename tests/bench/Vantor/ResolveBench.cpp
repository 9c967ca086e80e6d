// Megabytes per second of GS memory written by the target resolve: a 640 x 448 target in PSMCT32 and PSMCT16,
// unmasked and masked, by the resolve routines and by the per-pixel reference (the format's pixel writer for
// every pixel), in one run.

#include <benchmark/benchmark.h>

#include <vector>

#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "ResolveReference.h"
#include "targets/TargetResolve.h"

namespace
{
constexpr s32 Width = 640, Rows = 448;

const std::vector<u8>& Image()
{
	static const std::vector<u8> image = []
	{
		std::vector<u8> texels(static_cast<size_t>(Width) * Rows * 4);
		for (size_t i = 0; i < texels.size(); ++i)
			texels[i] = static_cast<u8>(i * 7 + (i >> 11));
		std::vector<u8> tables, bilinear;
		InitBlockTables(tables, bilinear, false);
		return texels;
	}();
	return image;
}

void Resolve(benchmark::State& state, u32 psm, u32 fbm, bool reference)
{
	const std::vector<u8>& image = Image();
	for (auto _ : state)
	{
		if (reference)
			ResolveReference(0, Width, image.data(), Rows, psm, fbm, 0, 0);
		else
			ResolveTargetToMemory(0, Width, image.data(), Rows, psm, fbm);
		benchmark::ClobberMemory();
	}
	const s64 bytes = static_cast<s64>(Width) * Rows * (psm == PSMCT16 ? 2 : 4);
	state.SetBytesProcessed(static_cast<s64>(state.iterations()) * bytes);
}

void ResolvePSMCT32(benchmark::State& s)
{
	Resolve(s, PSMCT32, 0, false);
}
void ResolvePSMCT32Masked(benchmark::State& s)
{
	Resolve(s, PSMCT32, 0xFF000000, false);
}
void ResolvePSMCT16(benchmark::State& s)
{
	Resolve(s, PSMCT16, 0, false);
}
void ResolvePSMCT16Masked(benchmark::State& s)
{
	Resolve(s, PSMCT16, 0x80000000, false);
}
void ReferencePSMCT32(benchmark::State& s)
{
	Resolve(s, PSMCT32, 0, true);
}
void ReferencePSMCT32Masked(benchmark::State& s)
{
	Resolve(s, PSMCT32, 0xFF000000, true);
}
void ReferencePSMCT16(benchmark::State& s)
{
	Resolve(s, PSMCT16, 0, true);
}
void ReferencePSMCT16Masked(benchmark::State& s)
{
	Resolve(s, PSMCT16, 0x80000000, true);
}
} // namespace

BENCHMARK(ResolvePSMCT32);
BENCHMARK(ReferencePSMCT32);
BENCHMARK(ResolvePSMCT32Masked);
BENCHMARK(ReferencePSMCT32Masked);
BENCHMARK(ResolvePSMCT16);
BENCHMARK(ReferencePSMCT16);
BENCHMARK(ResolvePSMCT16Masked);
BENCHMARK(ReferencePSMCT16Masked);
