// Writing images: plain images, "Z V2" and bzip2 images with their index files, and block dumps.
//
// The compressed kinds take their blocks in order from block 0. A bzip2 image collects 16 blocks in its chunk
// buffer and writes them as one stream with the 16th block of the chunk or the image's last block.

#include "IsoImage.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t StreamAreaZ2 = 16384;
// A full chunk is at most 16 * 2448 = 39168 bytes, and bzip2 grows incompressible input by about
// 1% plus 600 bytes, which still fits.
constexpr uint32_t StreamAreaBZ2 = 65536;

void Put32(uint8_t* bytes, uint32_t value)
{
	// Least significant byte first on any host: 2352 (0x930) is stored as 30 09 00 00.
	bytes[0] = uint8_t(value);
	bytes[1] = uint8_t(value >> 8);
	bytes[2] = uint8_t(value >> 16);
	bytes[3] = uint8_t(value >> 24);
}

bool Write32(IsoFileHandle file, uint32_t value)
{
	uint8_t bytes[4];
	Put32(bytes, value);
	return isoFileWrite(file, bytes, 4) == 4;
}

// The compressed size to the index, then the stream to the data file.
int WriteStream(IsoImage* image, const uint8_t* stream, uint32_t size)
{
	// The index holds sizes without offsets, so a stream's place follows from the sizes before it:
	// streams must go out in block order with nothing between them.
	if (!Write32(image->indexFile, size))
		return -1;
	if (isoFileWrite(image->file, stream, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
	{
		std::printf("error writing block!!\n");
		return -1;
	}
	return 0;
}
} // namespace

IsoImage* isoCreate(const char* path, int32_t kind)
{
	IsoImage* image = isoAllocate(path);
	if (!image)
		return nullptr;
	image->kind = kind;
	image->offset = 0;
	image->blockofs = 24;
	image->blocksize = 2048;

	if (kind & (IMG_ZLIB_INDEXED | IMG_ZLIB_BLOCKS | IMG_BZIP2_CHUNKS))
	{
		char indexName[IsoMaxPathLength + 1];
		// The suffix takes 4 characters, so a compressed image's path may have at most 251 of the
		// 255; a longer one is refused here, not cut short.
		if (std::snprintf(indexName, sizeof(indexName), "%s.DAT", path) >= int(sizeof(indexName)))
		{
			isoClose(image);
			return nullptr;
		}
		// A new index only: an index that exists belongs to another image.
		image->indexFile = isoFileCreateNew(indexName);
		if (image->indexFile == IsoNoFile)
		{
			isoClose(image);
			return nullptr;
		}
	}

	// Opened after the index because this call empties a file of that name: when the index is
	// refused, an existing image stays intact.
	image->file = isoFileCreateTruncate(image->name);
	if (image->file == IsoNoFile)
	{
		std::printf("isoCreate: cannot create %s\n", image->name);
		isoClose(image);
		return nullptr;
	}
	std::printf("isoCreate: %s ok\n", image->name);
	std::printf("offset = %d\n", image->offset);
	return image;
}

// Must run after isoCreate and before the first block: the block writers take placement and size
// from the record, and the bzip2 writer also needs the block count, to know its last block, and
// the buffer allocated here.
int isoWriteHeader(IsoImage* image, int32_t blockofs, int32_t blocksize, int32_t blocks)
{
	image->blockofs = blockofs;
	image->blocksize = blocksize;
	image->blocks = blocks;
	std::printf("blockofs = %d\n", blockofs);
	std::printf("blocksize = %d\n", blocksize);
	std::printf("blocks = %d\n", blocks);

	const char* magic = nullptr;
	if (image->kind & IMG_ZLIB_BLOCKS)
		magic = IsoMagicZlib;
	else if (image->kind & IMG_BZIP2_CHUNKS)
		magic = IsoMagicBzip2;
	else if (image->kind & IMG_BLOCK_DUMP)
		magic = IsoMagicDump;
	// A plain image has no header, so its block 0 lies at byte 0; the layout set above still
	// governs its writes.
	if (!magic)
		return 0;

	uint8_t header[16];
	std::memcpy(header, magic, 4);
	Put32(header + 4, static_cast<uint32_t>(blocksize));
	Put32(header + 8, static_cast<uint32_t>(blocks));
	Put32(header + 12, static_cast<uint32_t>(blockofs));
	if (isoFileWrite(image->file, header, 16) != 16)
		return -1;

	if (image->kind & IMG_BZIP2_CHUNKS)
	{
		image->chunkNumber = -1;
		std::free(image->chunkBuffer);
		image->chunkBuffer = static_cast<uint8_t*>(std::malloc(size_t(IsoChunkBlocks) * uint32_t(blocksize)));
		if (!image->chunkBuffer)
			return -1;
	}
	return 0;
}

int isoWriteBlockRaw(uint32_t block, const uint8_t* buffer, IsoImage* image)
{
	// Placed by number, so blocks may come in any order: block 16 of 2048 bytes goes to byte
	// 32768.
	const int64_t position = int64_t(block) * image->blocksize + image->offset;
	if (isoFileSeek(image->file, position) != 0)
		return -1;
	return isoFileWrite(image->file, buffer + image->blockofs, image->blocksize) == image->blocksize ? 0 : -1;
}

int isoWriteBlockZ2(uint32_t block, const uint8_t* buffer, IsoImage* image)
{
	uint8_t stream[StreamAreaZ2];
	// Holds the buffer's room going in and the stream's length coming out.
	uLongf size = sizeof(stream);
	const int result = compress2(stream, &size, buffer + image->blockofs, static_cast<uLong>(image->blocksize), 6);
	if (result != Z_OK)
	{
		std::printf("error on zlib: %d (block %u)\n", result, block);
		return -1;
	}
	return WriteStream(image, stream, static_cast<uint32_t>(size));
}

int isoWriteBlockBZ2(uint32_t block, const uint8_t* buffer, IsoImage* image)
{
	if (!image->chunkBuffer)
		return -1;
	const uint32_t slot = block % IsoChunkBlocks;
	std::memcpy(image->chunkBuffer + slot * uint32_t(image->blocksize), buffer + image->blockofs,
				static_cast<size_t>(image->blocksize));
	// With 20 blocks, block 15 fills the chunk and writes 16 blocks; block 19 lands in slot 3 and,
	// being the last, writes the remaining 4. The others only wait in the buffer, so a result of 0
	// does not mean a block is in the file.
	if (block != static_cast<uint32_t>(image->blocks - 1) && slot != IsoChunkBlocks - 1)
		return 0;

	std::vector<uint8_t> stream(StreamAreaBZ2);
	unsigned int size = StreamAreaBZ2;
	const int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &size,
												reinterpret_cast<char*>(image->chunkBuffer),
												(slot + 1) * uint32_t(image->blocksize), 9, 0, 30);
	if (result != BZ_OK)
	{
		// Nothing usable to write: the chunk's blocks would be lost.
		std::printf("error on BZ2: %d\n", result);
		return -1;
	}
	return WriteStream(image, stream.data(), size);
}

int isoWriteBlockDump(uint32_t block, const uint8_t* buffer, IsoImage* image)
{
	// The number goes before the data, so records may come in any block order; with 2352-byte
	// blocks each takes 2356 bytes.
	if (!Write32(image->file, block))
		return -1;
	return isoFileWrite(image->file, buffer + image->blockofs, image->blocksize) == image->blocksize ? 0 : -1;
}

int isoWriteBlock(uint32_t block, const uint8_t* buffer, IsoImage* image)
{
	if (image->kind & IMG_ZLIB_BLOCKS)
		return isoWriteBlockZ2(block, buffer, image);
	if (image->kind & IMG_BZIP2_CHUNKS)
		return isoWriteBlockBZ2(block, buffer, image);
	if (image->kind & IMG_BLOCK_DUMP)
		return isoWriteBlockDump(block, buffer, image);
	return isoWriteBlockRaw(block, buffer, image);
}
