// Sequential reads of compressed images: the throughput of the zlib and bzip2 block readers in user-data bytes.

#include "IsoImage.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The library's open and create lines go to standard output; they would drown the report.
struct Quiet
{
	int saved;
	Quiet()
	{
		std::fflush(stdout);
		saved = dup(1);
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		close(null);
	}
	~Quiet()
	{
		std::fflush(stdout);
		dup2(saved, 1);
		close(saved);
	}
};

constexpr int32_t Blocks = 4096; // 8 MB of 2048-byte blocks

// An image whose blocks hold text-like data that compresses about as well as game data, with a volume
// descriptor at block 16 so the reader accepts it.
std::string MakeImage(const std::string& folder)
{
	const std::string path = folder + "/bench.iso";
	FILE* file = std::fopen(path.c_str(), "wb");
	std::vector<uint8_t> block(2048);
	uint32_t x = 12345;
	for (int32_t b = 0; b < Blocks; ++b)
	{
		for (size_t i = 0; i < block.size(); ++i)
		{
			x = x * 1103515245u + 12345u;
			block[i] = static_cast<uint8_t>("the quick brown fox jumps over a lazy dog 0123"[(x >> 16) % 46]);
		}
		if (b == 16)
		{
			std::memcpy(block.data(), "\001CD001", 6);
			block[166] = 0x00;
			block[167] = 0x08; // a root directory of 2048 bytes
			block[168] = block[169] = 0;
		}
		std::fwrite(block.data(), 1, block.size(), file);
	}
	std::fclose(file);
	return path;
}

std::string Compress(const std::string& source, int32_t kind, const char* extension)
{
	const std::string path = source + extension;
	std::remove(path.c_str());
	std::remove((path + ".DAT").c_str());
	IsoImage* in = isoOpen(source.c_str());
	IsoImage* out = isoCreate(path.c_str(), kind);
	isoWriteHeader(out, in->blockofs, in->blocksize, in->blocks);
	uint8_t buffer[IsoRawBufferSize];
	for (int32_t b = 0; b < in->blocks; ++b)
	{
		isoReadBlock(uint32_t(b), in, buffer);
		isoWriteBlock(uint32_t(b), buffer, out);
	}
	isoClose(out);
	isoClose(in);
	return path;
}

struct Images
{
	TempFolder scratch{"ostrel-bench"};
	std::string folder = scratch.Root().string();
	std::string zlib;
	std::string bzip2;
	Images()
	{
		Quiet quiet;
		const std::string iso = MakeImage(folder);
		zlib = Compress(iso, IMG_ZLIB_BLOCKS, ".Z2");
		bzip2 = Compress(iso, IMG_BZIP2_CHUNKS, ".BZ");
	}
};

Images& TheImages()
{
	static Images images;
	return images;
}

void ReadSequentially(benchmark::State& state, const std::string& path)
{
	IsoImage* image;
	{
		Quiet quiet;
		image = isoOpen(path.c_str());
	}
	if (!image)
	{
		state.SkipWithError("the image did not open");
		return;
	}
	uint8_t buffer[IsoRawBufferSize];
	uint32_t block = 0;
	for (auto _ : state)
	{
		if (isoReadBlock(block, image, buffer) != 0)
		{
			state.SkipWithError("read failed");
			break;
		}
		benchmark::DoNotOptimize(buffer[100]);
		block = (block + 1) % uint32_t(image->blocks);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * image->blocksize);
	isoClose(image);
}

void BM_ZlibBlocksSequential(benchmark::State& state)
{
	ReadSequentially(state, TheImages().zlib);
}
void BM_Bzip2ChunksSequential(benchmark::State& state)
{
	ReadSequentially(state, TheImages().bzip2);
}
} // namespace

BENCHMARK(BM_ZlibBlocksSequential);
BENCHMARK(BM_Bzip2ChunksSequential);

BENCHMARK_MAIN();
