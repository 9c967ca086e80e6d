// Megabytes per second uploaded into GS memory: Brisel's host-to-local transfer beside the shared upload the other
// GS plug-in sends its images through, on the same random 640 x 448 image in PSMCT32, PSMCT24, PSMT8 and PSMT4,
// in pieces of 1024 quadwords as GIF packets bring them.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "BriselHostLocal.h"
#include "BriselMemory.h"
#include "BriselRegisters.h"
#include "GifPaths.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"

namespace
{
// Times two ways of copying one random image into GS memory, with the pixel format as the
// benchmark argument. Both benchmarks cut the same cached words into equal pieces and restart the
// whole upload in each pass. Brisel's transfer takes its rectangle from the shared gs state and
// counts in words, while the other keeps its progress in a local upload record and counts in
// bytes.
constexpr u32 Width = 640, Rows = 448, PieceWords = 4096;

// PSMT4 packs two pixels a byte: 640 * 448 / 2 = 143360 bytes.
u32 ImageBytes(u32 psm)
{
	switch (psm)
	{
		case PSMCT24: return Width * Rows * 3;
		case PSMT8: return Width * Rows;
		case PSMT4: return Width * Rows / 2;
		default: return Width * Rows * 4;
	}
}

// Sized for PSMCT32, the largest format; smaller ones read only the front of it. The fixed seed
// gives every run the same words.
const std::vector<u32>& Image()
{
	static std::vector<u32> image = []
	{
		std::vector<u32> words(Width * Rows);
		std::mt19937 random(1);
		for (u32& w : words)
			w = random();
		return words;
	}();
	return image;
}

void BriselUpload(benchmark::State& state)
{
	const u32 psm = static_cast<u32>(state.range(0));
	// The block tables are handed a bare pointer into this buffer, so it is static to outlive the
	// call.
	static std::vector<u8> blockTexture(128 * 4 * 512);
	Brisel::blockLayoutScale = 512;
	Brisel::InitBlockTables({128 * 4, blockTexture.data()}, nullptr, Brisel::BlockTextureR32F);
	ResetGsState();
	const u32 words = ImageBytes(psm) / 4;
	for (auto _ : state)
	{
		gs.dstbuf = {0, Width, psm};
		gs.trxpos[2] = gs.trxpos[3] = 0;
		gs.imageW = static_cast<s32>(Width);
		gs.imageH = static_cast<s32>(Rows);
		gs.imageTransfer = ImageTransfer_HostLocal;
		StartHostLocalTransfer();
		for (u32 at = 0; at < words; at += PieceWords)
			TransferHostLocal(Image().data() + at, std::min(PieceWords, words - at));
		transferredRanges.Clear();
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<s64>(state.iterations()) * ImageBytes(psm));
}

void VantorUpload(benchmark::State& state)
{
	const u32 psm = static_cast<u32>(state.range(0));
	std::vector<u8> block, bilinear;
	InitBlockTables(block, bilinear, true);
	const u32 bytes = ImageBytes(psm);
	for (auto _ : state)
	{
		HostLocalUpload upload{0, Width, psm, 0, 0, Width, Rows, 0, 0, Width, Rows, true};
		ClearUploadLeftovers();
		for (u32 at = 0; at < bytes; at += 4 * PieceWords)
			UploadHostLocal(upload, reinterpret_cast<const u8*>(Image().data()) + at,
							std::min(4 * PieceWords, bytes - at));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<s64>(state.iterations()) * bytes);
}
} // namespace

BENCHMARK(BriselUpload)->Arg(PSMCT32)->Arg(PSMCT24)->Arg(PSMT8)->Arg(PSMT4);
BENCHMARK(VantorUpload)->Arg(PSMCT32)->Arg(PSMCT24)->Arg(PSMT8)->Arg(PSMT4);
