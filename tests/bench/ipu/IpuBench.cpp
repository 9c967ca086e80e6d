// The IPU's hot paths: the colour conversion of a macroblock, the inverse DCT, and a whole
// intra macroblock through BDEC (variable-length decoding, dequantisation, transform).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "IPU/Ipu.h"
#include "IPU/IpuDecoder.h"

namespace
{
// The fixed seed gives both conversions the same bytes, so the rates of the fast and the reference
// version can be compared directly.
void FillMacroblock()
{
	std::mt19937 rng(7);
	u8* mb = reinterpret_cast<u8*>(&ipuDecoder.mb8);
	for (size_t i = 0; i < sizeof(ipuDecoder.mb8); ++i)
		mb[i] = static_cast<u8>(rng());
}

void BM_YcbcrToRgb32(benchmark::State& state)
{
	FillMacroblock();
	for (auto _ : state)
	{
		ipuYcbcrToRgb32();
		benchmark::DoNotOptimize(ipuDecoder.rgb32[0]);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("macroblocks");
}
BENCHMARK(BM_YcbcrToRgb32);

void BM_YcbcrToRgb32Reference(benchmark::State& state)
{
	FillMacroblock();
	for (auto _ : state)
	{
		ipuYcbcrToRgb32Reference();
		benchmark::DoNotOptimize(ipuDecoder.rgb32[0]);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("macroblocks");
}
BENCHMARK(BM_YcbcrToRgb32Reference);

void BM_Idct(benchmark::State& state)
{
	std::mt19937 rng(3);
	s16 source[64];
	for (s16& c : source)
		c = static_cast<s16>(static_cast<int>(rng() % 512) - 256);
	s16 block[64];
	for (auto _ : state)
	{
		// The transform works in place, so each pass needs the source again; the 128-byte copy is
		// part of the time measured.
		std::memcpy(block, source, sizeof(block));
		ipuIdct(block);
		benchmark::DoNotOptimize(block[0]);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("blocks");
}
BENCHMARK(BM_Idct);

// One intra macroblock of dense coefficients: six blocks of 40 (0, 1) codes each.
void BM_BdecIntraMacroblock(benchmark::State& state)
{
	std::vector<u8> bytes;
	u32 acc = 0, bits = 0;
	// Appends the low n bits of v, highest first. Bits that do not fill a byte wait in acc for the
	// next call: 100, 110 and 111 give the byte 0x9b and leave a 1 pending.
	auto put = [&](u32 v, u32 n)
	{
		for (u32 i = n; i-- > 0;)
		{
			acc = (acc << 1) | ((v >> i) & 1);
			if (++bits == 8)
			{
				bytes.push_back(static_cast<u8>(acc));
				acc = bits = 0;
			}
		}
	};
	for (int b = 0; b < 6; ++b)
	{
		// The first four blocks are luma and the last two chroma, which use different DC size
		// tables, so the code for size 0 differs.
		put(b < 4 ? 0b100 : 0b00, b < 4 ? 3 : 2); // DC size 0
		for (int i = 0; i < 40; ++i)
			put(0b110 | (i & 1), 3); // (0, 1) and its sign
		put(0b10, 2);                // end of block
	}
	// The six blocks take 748 bits: 93 whole bytes and four bits still in acc. The zeros push
	// those four out and pad to 128 bytes, the eight quadwords that the first FIFO write below
	// reads.
	while (bytes.size() % 16 || bytes.size() < 16 * 8)
		put(0, 8);
	const u32 entries = static_cast<u32>(bytes.size() / 16);
	u8 out[16 * 8];
	for (auto _ : state)
	{
		ipuHardReset();
		std::memset(ipuDecoder.intraMatrix, 16, 64);
		ipuInFifoWrite(8, bytes.data());
		u32 fed = 8;
		ipuWrite32(0x00, (2u << 28) | (1u << 27) | (1u << 26) | (2u << 16));
		// Drains the output, tops up the input and lets the decoder go on until the command ends.
		// Each read overwrites out, since only the decoding matters. With eight entries the first
		// write offers the whole stream, so the refill serves only a longer one.
		while (ipuRegs().ctrl.BUSY)
		{
			const u32 n = ipuRegs().ctrl.OFC;
			ipuOutFifoRead(n, out);
			if (fed < entries)
				fed += ipuInFifoWrite(entries - fed, bytes.data() + 16 * fed);
			ipuProcessCommand();
		}
		benchmark::DoNotOptimize(out[0]);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("macroblocks");
}
BENCHMARK(BM_BdecIntraMacroblock);
} // namespace
