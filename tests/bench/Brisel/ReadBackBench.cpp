// Megabytes per second read back from GS memory to the host: Brisel's local-to-host reads beside the shared
// read-back run the other GS plug-in reads through, on the same 640 x 448 rectangle of random pixels, in PSMCT32
// and PSMCT24, 16 quadwords a call as the host's FIFO reads come.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BriselMemory.h"
#include "BriselState.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
constexpr u32 Width = 640, Rows = 448, Piece = 16;

void Prepare(u32 psm)
{
	static std::vector<u8> blockTexture(128 * 4 * 512);
	Brisel::blockLayoutScale = 512;
	Brisel::InitBlockTables({128 * 4, blockTexture.data()}, nullptr, Brisel::BlockTextureR32F);
	std::mt19937 random(1);
	for (u32 i = 0; i < GsMemorySize; i += 4)
	{
		const u32 v = random();
		std::memcpy(GsLocalMemory + i, &v, 4);
	}
	ResetGsState();
	gs.srcbuf = {0, Width, psm};
	gs.trxpos[0] = gs.trxpos[1] = 0;
	gs.imageW = static_cast<s32>(Width);
	gs.imageH = static_cast<s32>(Rows);
}

u32 RectangleBytes(u32 psm)
{
	return Width * Rows * (psm == PSMCT24 ? 3 : 4);
}

void BriselReadBack(benchmark::State& state)
{
	const u32 psm = static_cast<u32>(state.range(0));
	Prepare(psm);
	std::vector<u8> out(16 * Piece);
	for (auto _ : state)
	{
		StartLocalHostTransfer();
		gs.imageTransfer = ImageTransfer_LocalHost;
		while (gs.imageTransfer == ImageTransfer_LocalHost)
			LocalHostRead(out.data(), Piece);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RectangleBytes(psm));
}

void VantorReadBack(benchmark::State& state)
{
	const u32 psm = static_cast<u32>(state.range(0));
	Prepare(psm);
	std::vector<u8> out(16 * Piece);
	for (auto _ : state)
	{
		GsReadback run{psm, Width, 0, 0, 0, Width, Rows, 0};
		while (run.y < run.endY)
			ReadLocalHost(out.data(), static_cast<s32>(Piece), GsLocalMemory, run);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RectangleBytes(psm));
}
} // namespace

BENCHMARK(BriselReadBack)->Arg(PSMCT32)->Arg(PSMCT24);
BENCHMARK(VantorReadBack)->Arg(PSMCT32)->Arg(PSMCT24);
