// The compressed kinds and block dumps: loading their indexes and reading their blocks.
//
// Every number in these files comes from outside, so the index is checked when it is loaded: each stream must lie
// inside the data file (offsets summed in 64 bits, at most 4 GiB), and the index must hold an entry for every
// block the header announces. A stream that does not decompress to exactly its block's bytes fails that read.

#include "IsoImage.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The largest stream of one block (".Z", "Z V2") or one chunk (bzip2).
constexpr uint32_t MaxStreamZ = 4704;
constexpr uint32_t MaxStreamZ2 = 16384;
constexpr uint32_t MaxStreamBZ2 = 65536;
constexpr int64_t MaxDataFile = int64_t(1) << 32;
// Four bytes per block of the largest dual-layer disc are 17 MB; anything far beyond that is no index.
constexpr int64_t MaxIndexFile = int64_t(1) << 28;

uint32_t Get32(const uint8_t* bytes)
{
	return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The whole index file of an image ("name.DAT"); false (after a log line) when it cannot be opened or read.
bool ReadIndexFile(const IsoImage* image, std::vector<uint8_t>& bytes)
{
	char indexName[IsoMaxPathLength + 1];
	if (std::snprintf(indexName, sizeof(indexName), "%s.DAT", image->name) >= int(sizeof(indexName)))
	{
		std::printf("isoOpen: the index name of %s is too long\n", image->name);
		return false;
	}
	const IsoFileHandle file = isoFileOpenRead(indexName);
	if (file == IsoNoFile)
	{
		std::printf("isoOpen: cannot open %s\n", indexName);
		return false;
	}
	const int64_t size = isoFileSize(file);
	if (size < 0 || size > MaxIndexFile)
	{
		std::printf("isoOpen: cannot read %s\n", indexName);
		isoFileClose(file);
		return false;
	}
	bytes.resize(static_cast<size_t>(size));
	const int32_t got = isoFileRead(file, bytes.data(), static_cast<int32_t>(size));
	isoFileClose(file);
	if (got != size)
	{
		std::printf("isoOpen: cannot read %s\n", indexName);
		return false;
	}
	return true;
}

bool StoreIndex(IsoImage* image, const std::vector<IsoIndexEntry>& entries)
{
	auto* table = static_cast<IsoIndexEntry*>(std::malloc(entries.size() * sizeof(IsoIndexEntry) + 1));
	if (!table)
		return false;
	if (!entries.empty())
		std::memcpy(table, entries.data(), entries.size() * sizeof(IsoIndexEntry));
	std::free(image->index);
	image->index = table;
	image->indexEntries = static_cast<int32_t>(entries.size());
	return true;
}

// The index of sizes of "Z V2" and bzip2 images: `count` streams back to back after the 16-byte header.
int LoadSizeIndex(IsoImage* image, uint32_t count, const char* unit)
{
	std::vector<uint8_t> bytes;
	if (!ReadIndexFile(image, bytes))
		return -1;
	if (bytes.size() / 4 < count)
	{
		std::printf("isoOpen: the index of %s holds %u %ss, the image has %u\n", image->name,
					unsigned(bytes.size() / 4), unit, count);
		return -1;
	}
	const int64_t dataSize = isoFileSize(image->file);
	std::vector<IsoIndexEntry> entries(count);
	int64_t offset = 16;
	for (uint32_t i = 0; i < count; ++i)
	{
		const uint32_t size = Get32(&bytes[i * 4]);
		if (offset + size > dataSize || offset + size > MaxDataFile)
		{
			std::printf("isoOpen: the index of %s places %s %u past the end of the file\n", image->name, unit, i);
			return -1;
		}
		entries[i] = {static_cast<uint32_t>(offset), size};
		offset += size;
	}
	return StoreIndex(image, entries) ? 0 : -1;
}

// Reads a stream of at most `limit` bytes at an index entry; false after "error reading block!!".
bool ReadStream(IsoImage* image, const IsoIndexEntry& entry, uint32_t limit, uint8_t* scratch)
{
	if (entry.size > limit)
	{
		std::printf("error reading block!!\n");
		return false;
	}
	if (isoFileSeek(image->file, entry.offset) != 0 ||
		isoFileRead(image->file, scratch, static_cast<int32_t>(entry.size)) != static_cast<int32_t>(entry.size))
	{
		std::printf("error reading block!!\n");
		return false;
	}
	return true;
}

// One zlib stream into exactly `size` bytes.
bool Inflate(uint32_t block, const uint8_t* stream, uint32_t streamSize, uint8_t* dest, uint32_t size)
{
	uLongf produced = size;
	const int result = uncompress(dest, &produced, stream, streamSize);
	if (result != Z_OK || produced != size)
	{
		std::printf("error on zlib: %d (block %u, %lu of %u bytes)\n", result, block,
					static_cast<unsigned long>(produced), size);
		return false;
	}
	return true;
}
} // namespace

int isoLoadIndexZ(IsoImage* image)
{
	std::vector<uint8_t> bytes;
	if (!ReadIndexFile(image, bytes))
		return -1;
	const int64_t dataSize = isoFileSize(image->file);
	const size_t count = bytes.size() / 6;
	std::vector<IsoIndexEntry> entries(count);
	for (size_t i = 0; i < count; ++i)
	{
		const uint8_t* e = &bytes[i * 6];
		const uint32_t offset = Get32(e);
		const uint32_t size = uint32_t(e[4]) | uint32_t(e[5]) << 8;
		if (int64_t(offset) + size > dataSize || int64_t(offset) + size > MaxDataFile)
		{
			std::printf("isoOpen: the index of %s places block %u past the end of the file\n", image->name,
						unsigned(i));
			return -1;
		}
		entries[i] = {offset, size};
	}
	if (!StoreIndex(image, entries))
		return -1;
	image->blocks = static_cast<int32_t>(count);
	return 0;
}

int isoLoadIndexZ2(IsoImage* image)
{
	return LoadSizeIndex(image, static_cast<uint32_t>(image->blocks), "block");
}

int isoLoadIndexBZ2(IsoImage* image)
{
	const uint32_t chunks = (static_cast<uint32_t>(image->blocks) + IsoChunkBlocks - 1) / IsoChunkBlocks;
	if (LoadSizeIndex(image, chunks, "chunk") == -1)
		return -1;
	image->chunkNumber = -1;
	std::free(image->chunkBuffer);
	image->chunkBuffer = static_cast<uint8_t*>(std::malloc(size_t(IsoChunkBlocks) * image->blocksize));
	return image->chunkBuffer ? 0 : -1;
}

int isoLoadDumpIndex(IsoImage* image)
{
	const int64_t size = isoFileSize(image->file);
	const int64_t record = int64_t(image->blocksize) + 4;
	if (size < 16 || size > MaxDataFile)
	{
		std::printf("isoOpen: cannot read the block dump %s\n", image->name);
		return -1;
	}
	const int64_t count = (size - 16) / record;
	auto* numbers = static_cast<uint32_t*>(std::malloc(size_t(count) * sizeof(uint32_t) + 1));
	if (!numbers)
		return -1;
	for (int64_t i = 0; i < count; ++i)
	{
		uint8_t bytes[4];
		if (isoFileSeek(image->file, 16 + i * record) != 0 || isoFileRead(image->file, bytes, 4) != 4)
		{
			std::printf("isoOpen: cannot read record %d of the block dump %s\n", int(i), image->name);
			std::free(numbers);
			return -1;
		}
		numbers[i] = Get32(bytes);
	}
	std::free(image->dumpBlocks);
	image->dumpBlocks = numbers;
	image->dumpCount = static_cast<int32_t>(count);
	return 0;
}

int isoReadBlockZ(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	if (block >= static_cast<uint32_t>(image->indexEntries))
		return -1;
	uint8_t scratch[MaxStreamZ];
	if (!ReadStream(image, image->index[block], MaxStreamZ, scratch))
		return -1;
	return Inflate(block, scratch, image->index[block].size, buffer, 2352) ? 0 : -1;
}

int isoReadBlockZ2(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	if (block >= static_cast<uint32_t>(image->blocks) || block >= static_cast<uint32_t>(image->indexEntries))
		return -1;
	uint8_t scratch[MaxStreamZ2];
	if (!ReadStream(image, image->index[block], MaxStreamZ2, scratch))
		return -1;
	return Inflate(block, scratch, image->index[block].size, buffer + image->blockofs,
				   static_cast<uint32_t>(image->blocksize))
			   ? 0
			   : -1;
}

int _isoReadBlockBZ2(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	const uint32_t chunk = block / IsoChunkBlocks;
	if (block >= static_cast<uint32_t>(image->blocks))
		return -1;
	if (static_cast<int32_t>(chunk) != image->chunkNumber)
	{
		if (chunk >= static_cast<uint32_t>(image->indexEntries))
			return -1;
		const IsoIndexEntry& entry = image->index[chunk];
		std::vector<uint8_t> scratch(MaxStreamBZ2);
		if (!ReadStream(image, entry, MaxStreamBZ2, scratch.data()))
			return -1;
		// The chunk holds 16 blocks, the last chunk what is left.
		const uint32_t inChunk = std::min<uint32_t>(IsoChunkBlocks, uint32_t(image->blocks) - chunk * IsoChunkBlocks);
		const uint32_t expected = inChunk * uint32_t(image->blocksize);
		unsigned int produced = IsoChunkBlocks * uint32_t(image->blocksize);
		const int result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(image->chunkBuffer), &produced,
													  reinterpret_cast<char*>(scratch.data()), entry.size, 0, 0);
		if (result != BZ_OK || produced != expected)
		{
			std::printf("_isoReadBlockBZ2 %d, %d\n", static_cast<int32_t>(block), image->blocksize);
			std::printf("%d, %d\n", static_cast<int32_t>(entry.offset), static_cast<int32_t>(entry.size));
			std::printf("error on BZ2: %d\n", result);
			// The buffer holds no whole chunk now.
			image->chunkNumber = -1;
			return -1;
		}
		image->chunkNumber = static_cast<int32_t>(chunk);
	}
	std::memset(buffer, 0, static_cast<size_t>(image->blockofs));
	std::memcpy(buffer + image->blockofs, image->chunkBuffer + (block % IsoChunkBlocks) * uint32_t(image->blocksize),
				static_cast<size_t>(image->blocksize));
	return 0;
}

int isoReadBlockDump(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	std::memset(buffer, 0, static_cast<size_t>(image->blockofs));
	for (int32_t i = 0; i < image->dumpCount; ++i)
	{
		if (image->dumpBlocks[i] != block)
			continue;
		const int64_t position = 20 + int64_t(i) * (int64_t(image->blocksize) + 4);
		if (isoFileSeek(image->file, position) != 0 ||
			isoFileRead(image->file, buffer + image->blockofs, image->blocksize) != image->blocksize)
			return -1;
		return 0;
	}
	std::printf("block %d not found in dump\n", static_cast<int32_t>(block));
	return -1;
}
