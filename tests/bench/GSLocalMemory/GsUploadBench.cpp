// Megabytes per second of host-to-local uploads: a 512 x 512 rectangle in one piece, mostly whole blocks
// (the usual texture upload), and the same in 4 KB pieces as the GIF hands them over.

#include <benchmark/benchmark.h>

#include <vector>

#include "GsHostLocal.h"
#include "GsLocalMemory.h"

namespace
{
constexpr u32 Side = 512;

void Upload(benchmark::State& state, u32 psm, u32 bits)
{
	std::vector<u8> tables, bilinear;
	InitBlockTables(tables, bilinear, false);
	const u32 bytes = Side * Side * bits / 8;
	std::vector<u8> data(bytes);
	for (u32 i = 0; i < bytes; ++i)
		data[i] = static_cast<u8>(i * 13);
	const u32 piece = state.range(0) ? static_cast<u32>(state.range(0)) : bytes;
	for (auto _ : state)
	{
		HostLocalUpload u{};
		u.dbw = Side;
		u.dpsm = psm;
		u.width = u.height = Side;
		u.endX = u.endY = Side;
		u.open = true;
		for (u32 at = 0; at < bytes; at += piece)
			UploadHostLocal(u, data.data() + at, piece < bytes - at ? piece : bytes - at);
		benchmark::ClobberMemory();
	}
	ClearUploadLeftovers();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void UploadPSMCT32(benchmark::State& s)
{
	Upload(s, 0x00, 32);
}
void UploadPSMCT24(benchmark::State& s)
{
	Upload(s, 0x01, 24);
}
void UploadPSMT4(benchmark::State& s)
{
	Upload(s, 0x14, 4);
}
} // namespace

BENCHMARK(UploadPSMCT32)->Arg(0)->Arg(4096);
BENCHMARK(UploadPSMCT24)->Arg(0)->Arg(4096);
BENCHMARK(UploadPSMT4)->Arg(0)->Arg(4096);
