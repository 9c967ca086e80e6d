/*
 * Measures the byte rate of copy and compare routines over one shared list of sizes. The routine
 * under test is a template argument of a common timing loop, so the rivals run on the same buffers
 * and contents.
 */
#include "Utilities/MemcpyFast.h"
#include "Utilities/Types.h"

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

// FastBlockCopy and MmxBlockCompare against the C library over the sizes the emulator moves: small register
// blocks, DMA packets, VU micro memory (16 KB) and frame-sized buffers.

namespace
{
const std::vector<int64_t> kSizes = {64, 256, 2048, 16384, 65536, 1 << 20, 4 << 20};

template <void (*Copy)(void*, const void*, size_t)>
void BM_Copy(benchmark::State& state)
{
	const size_t size = static_cast<size_t>(state.range(0));
	std::vector<u8> src(size + 8, 0x5a), dest(size + 8);
	for (auto _ : state)
	{
		Copy(dest.data(), src.data(), size);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Gives memcpy the void return type that the template parameter demands.
void LibcCopy(void* dest, const void* src, size_t size)
{
	std::memcpy(dest, src, size);
}

template <int (*Compare)(const void*, const void*, size_t)>
void BM_Compare(benchmark::State& state)
{
	const size_t size = static_cast<size_t>(state.range(0));
	// Equal contents make the comparison cover the full size; an early difference would let it
	// stop short and inflate the byte rate.
	std::vector<u8> a(size, 0x33), b(size, 0x33);
	for (auto _ : state)
		benchmark::DoNotOptimize(Compare(a.data(), b.data(), size));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

int LibcCompare(const void* a, const void* b, size_t size)
{
	// memcmp may return any non-zero value for a difference; this reduces it to 0 or 1.
	return std::memcmp(a, b, size) != 0;
}
} // namespace

BENCHMARK(BM_Copy<FastBlockCopy>)->ArgsProduct({kSizes});
BENCHMARK(BM_Copy<LibcCopy>)->ArgsProduct({kSizes});
BENCHMARK(BM_Compare<MmxBlockCompare>)->ArgsProduct({kSizes});
BENCHMARK(BM_Compare<LibcCompare>)->ArgsProduct({kSizes});
