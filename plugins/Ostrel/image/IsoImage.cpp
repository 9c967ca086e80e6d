// Opening an image, detecting its layout, and the plain and multi-part readers.
//
// Plain images carry no header: the layout is found by trial, reading block 16 in each candidate layout until the
// ISO 9660 volume descriptor ("CD001") turns up. Compressed images and dumps name their layout in a 16-byte header.

#include "IsoImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Layout
{
	int32_t blocksize;
	int32_t offset;
	int32_t blockofs;
};

// The layouts of plain images, in the order they are tried: ISO images, raw sectors with and without
// sub-channel data, behind a 307,200-byte lead-in, and dumps that lost the first 8 bytes.
constexpr Layout PlainLayouts[] = {
	{2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
	{2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
};

bool EndsWith(const char* text, const char* tail)
{
	const size_t length = std::strlen(text);
	const size_t tailLength = std::strlen(tail);
	return length >= tailLength && std::memcmp(text + length - tailLength, tail, tailLength) == 0;
}

uint8_t ToBcd(uint32_t value)
{
	return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

uint32_t Get32(const uint8_t* bytes)
{
	return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Reads `blocksize` bytes at `position` into `dest`. Bytes before the start of the file (the first block of an
// image that lost its first bytes) read as zeros. Returns the bytes that arrived, counting the zeros.
int32_t ReadStored(IsoFileHandle file, int64_t position, uint8_t* dest, int32_t count)
{
	int32_t skipped = 0;
	if (position < 0)
	{
		skipped = position < -int64_t(count) ? count : int32_t(-position);
		std::memset(dest, 0, static_cast<size_t>(skipped));
		position = 0;
	}
	if (isoFileSeek(file, position) != 0)
		return skipped;
	return skipped + isoFileRead(file, dest + skipped, count - skipped);
}

int DetectHeaded(IsoImage* image, const uint8_t* header)
{
	const int32_t blocksize = static_cast<int32_t>(Get32(header + 4));
	const int32_t blocks = static_cast<int32_t>(Get32(header + 8));
	const int32_t blockofs = static_cast<int32_t>(Get32(header + 12));
	// A layout the reader does not know would place blocks outside the raw-sector buffer.
	if (!isoKnownLayout(blocksize, blockofs) || blocks < 0)
	{
		std::printf("isoDetect: %s has an unusable header (block size %d, blocks %d, block offset %d)\n", image->name,
					blocksize, blocks, blockofs);
		return -1;
	}
	image->blocksize = blocksize;
	image->blocks = blocks;
	image->blockofs = blockofs;
	image->offset = 0;
	switch (image->kind)
	{
		case IMG_BLOCK_DUMP: return isoLoadDumpIndex(image);
		case IMG_ZLIB_BLOCKS: return isoLoadIndexZ2(image);
		default: return isoLoadIndexBZ2(image);
	}
}
} // namespace

const char IsoMagicDump[4] = {'B', 'D', 'V', '2'};
const char IsoMagicZlib[4] = {'Z', ' ', 'V', '2'};
const char IsoMagicBzip2[4] = {'B', 'Z', 'V', '2'};

bool isoKnownLayout(int32_t blocksize, int32_t blockofs)
{
	return (blocksize == 2048 && blockofs == 24) || (blocksize == 2336 && blockofs == 16) ||
		   (blocksize == 2352 && (blockofs == 0 || blockofs == IsoMode1Shift)) || (blocksize == 2448 && blockofs == 0);
}

namespace
{
char openFailure[512];
} // namespace

const char* isoOpenFailure()
{
	return openFailure;
}

void lsnToMsfBcd(uint32_t lsn, uint8_t* out)
{
	const uint32_t n = lsn + 150;
	const uint32_t minute = n / 4500;
	out[0] = ToBcd(minute);
	out[1] = ToBcd((n - minute * 4500) / 75);
	out[2] = ToBcd(n % 75);
}

void lsnToMsf(uint32_t lsn, uint8_t* minute, uint8_t* second, uint8_t* frame)
{
	const uint32_t n = lsn + 150;
	*minute = static_cast<uint8_t>(n / 4500);
	*second = static_cast<uint8_t>((n / 75) % 60);
	*frame = static_cast<uint8_t>(n % 75);
}

IsoImage* isoAllocate(const char* path)
{
	if (!path || std::strlen(path) > IsoMaxPathLength)
		return nullptr;
	auto* image = static_cast<IsoImage*>(std::calloc(1, sizeof(IsoImage)));
	if (!image)
		return nullptr;
	std::strcpy(image->name, path);
	image->file = IsoNoFile;
	image->indexFile = IsoNoFile;
	for (IsoPart& part : image->parts)
		part.file = IsoNoFile;
	image->chunkNumber = -1;
	return image;
}

int isoCheckCD001(IsoImage* image)
{
	uint8_t buffer[IsoRawBufferSize];
	if (isoReadBlock(16, image, buffer) == -1)
		return -1;
	if (std::memcmp(buffer + 25, "CD001", 5) != 0)
		return 0;
	// The data length of the root directory record: one sector on CDs, more on DVDs.
	image->type = Get32(buffer + 190) == 2048 ? ISOTYPE_CD : ISOTYPE_DVD;
	return 1;
}

int isoDetect(IsoImage* image)
{
	image->type = ISOTYPE_ILLEGAL;
	openFailure[0] = 0;

	if (std::strlen(image->name) >= 2 && EndsWith(image->name, ".Z"))
	{
		image->kind = IMG_ZLIB_INDEXED;
		image->blocksize = 2352;
		image->offset = 0;
		image->blockofs = 0;
		if (isoLoadIndexZ(image) == -1)
			return -1;
		return isoCheckCD001(image) == 1 ? 0 : -1;
	}

	uint8_t header[16] = {};
	if (isoFileSeek(image->file, 0) == 0 && isoFileRead(image->file, header, 4) == 4)
	{
		if (std::memcmp(header, IsoMagicDump, 4) == 0)
			image->kind = IMG_BLOCK_DUMP;
		else if (std::memcmp(header, IsoMagicZlib, 4) == 0)
			image->kind = IMG_ZLIB_BLOCKS;
		else if (std::memcmp(header, IsoMagicBzip2, 4) == 0)
			image->kind = IMG_BZIP2_CHUNKS;
	}
	if (image->kind != 0)
	{
		if (isoFileRead(image->file, header + 4, 12) != 12)
		{
			std::printf("isoDetect: %s has a truncated header\n", image->name);
			return -1;
		}
		if (DetectHeaded(image, header) == -1)
			return -1;
		return isoCheckCD001(image) == 1 ? 0 : -1;
	}

	// A plain image: block 16 must pass the bound test while the layouts are tried.
	image->blocks = 16;
	for (const Layout& layout : PlainLayouts)
	{
		image->blocksize = layout.blocksize;
		image->offset = layout.offset;
		image->blockofs = layout.blockofs;
		if (isoCheckCD001(image) == 1)
			return 0;
	}
	// No volume descriptor in any layout. A whole file packed with gzip or bzip2 would otherwise open as an
	// audio disc of its compressed bytes; Ostrel's own compressed kinds were recognised above.
	const char* packer = header[0] == 0x1F && header[1] == 0x8B                     ? "gzip"
						 : header[0] == 'B' && header[1] == 'Z' && header[2] == 'h' ? "bzip2"
																					: nullptr;
	if (packer)
	{
		std::snprintf(openFailure, sizeof(openFailure),
					  "%s is a %s-compressed file, not a disc image: decompress it first", image->name, packer);
		std::printf("isoDetect: %s\n", openFailure);
		return -1;
	}
	image->offset = 0;
	image->blocksize = 2352;
	image->type = ISOTYPE_AUDIO;
	return 0;
}

IsoImage* isoOpen(const char* path)
{
	IsoImage* image = isoAllocate(path);
	if (!image)
	{
		std::printf("isoOpen: the path is too long (at most %d characters)\n", IsoMaxPathLength);
		return nullptr;
	}
	image->file = isoFileOpenRead(image->name);
	if (image->file == IsoNoFile)
	{
		std::printf("isoOpen: cannot open %s\n", image->name);
		isoClose(image);
		return nullptr;
	}
	if (isoDetect(image) == -1)
	{
		isoClose(image);
		return nullptr;
	}
	std::printf("detected blocksize = %d\n", image->blocksize);

	const size_t length = std::strlen(image->name);
	if (length > 3 && EndsWith(image->name, "I00"))
	{
		isoFileClose(image->file);
		image->file = IsoNoFile;
		image->kind |= IMG_MULTI_PART;
		image->blocks = 0;
		int opened = 0;
		for (int i = 0; i < IsoMaxParts; ++i)
		{
			image->name[length - 1] = static_cast<char>('0' + i);
			const IsoFileHandle file = isoFileOpenRead(image->name);
			if (file == IsoNoFile)
				break;
			IsoPart& part = image->parts[i];
			part.file = file;
			part.firstBlock = static_cast<uint32_t>(image->blocks);
			const int64_t size = isoFileSize(file);
			image->blocks += static_cast<int32_t>((size - image->offset) / image->blocksize);
			part.lastBlock = static_cast<uint32_t>(image->blocks - 1);
			++opened;
		}
		if (opened == 0)
		{
			std::printf("isoOpen: cannot open %s\n", image->name);
			isoClose(image);
			return nullptr;
		}
	}

	if (image->kind == 0)
	{
		const int64_t size = isoFileSize(image->file);
		// Raw sectors whose user data lies 8 bytes early, in whole sectors from the file's start, are a mode-1
		// image: its sectors are read where they lie in the file, 8 bytes on in the buffer, so that every byte
		// of the file is in a block. A dump that lost its first 8 bytes (8 short of whole sectors) is read from
		// before the file's start, as its layout says.
		if (image->blocksize == 2352 && image->offset == -8 && size % 2352 == 0)
		{
			image->offset = 0;
			image->blockofs = IsoMode1Shift;
		}
		image->blocks = static_cast<int32_t>((size - image->offset) / image->blocksize);
	}

	std::printf("isoOpen: %s ok\n", image->name);
	std::printf("offset = %d\n", image->offset);
	std::printf("blockofs = %d\n", image->blockofs);
	std::printf("blocksize = %d\n", image->blocksize);
	std::printf("blocks = %d\n", image->blocks);
	std::printf("type = %d\n", image->type);
	return image;
}

int isoReadBlockRaw(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	std::memset(buffer, 0, static_cast<size_t>(image->blockofs));
	const int64_t position = int64_t(block) * image->blocksize + image->offset;
	const int32_t got = ReadStored(image->file, position, buffer + image->blockofs, image->blocksize);
	if (got < image->blocksize)
	{
		std::printf("read error %d\n", got);
		return -1;
	}
	return 0;
}

int isoReadBlockMulti(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	for (const IsoPart& part : image->parts)
	{
		if (part.file == IsoNoFile || block < part.firstBlock || block > part.lastBlock)
			continue;
		std::memset(buffer, 0, static_cast<size_t>(image->blockofs));
		const int64_t position = int64_t(block - part.firstBlock) * image->blocksize + image->offset;
		const int32_t got = ReadStored(part.file, position, buffer + image->blockofs, image->blocksize);
		if (got < image->blocksize)
		{
			std::printf("read error %d\n", got);
			return -1;
		}
		return 0;
	}
	return -1;
}

int isoReadBlock(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	if (isoReadBlockStored(block, image, buffer) == -1)
		return -1;
	if (image->type == ISOTYPE_CD)
	{
		lsnToMsfBcd(block, buffer + 12);
		buffer[15] = 2;
	}
	return 0;
}

int isoReadBlockStored(uint32_t block, IsoImage* image, uint8_t* buffer)
{
	if (block > static_cast<uint32_t>(image->blocks))
	{
		std::printf("isoReadBlock: %d > %d\n", static_cast<int32_t>(block), image->blocks);
		return -1;
	}

	int result;
	if (image->kind & IMG_ZLIB_INDEXED)
		result = isoReadBlockZ(block, image, buffer);
	else if (image->kind & IMG_ZLIB_BLOCKS)
		result = isoReadBlockZ2(block, image, buffer);
	else if (image->kind & IMG_BLOCK_DUMP)
		result = isoReadBlockDump(block, image, buffer);
	else if (image->kind & IMG_MULTI_PART)
		result = isoReadBlockMulti(block, image, buffer);
	else if (image->kind & IMG_BZIP2_CHUNKS)
		result = _isoReadBlockBZ2(block, image, buffer);
	else
		result = isoReadBlockRaw(block, image, buffer);
	return result == -1 ? -1 : 0;
}

void isoClose(IsoImage* image)
{
	if (!image)
		return;
	isoFileClose(image->file);
	isoFileClose(image->indexFile);
	for (IsoPart& part : image->parts)
		isoFileClose(part.file);
	std::free(image->chunkBuffer);
	std::free(image->index);
	std::free(image->dumpBlocks);
	std::free(image);
}
