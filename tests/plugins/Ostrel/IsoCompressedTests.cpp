// The compressed kinds and block dumps: the files the writers make (checked against the reference compressors
// byte for byte), reading them back, and files whose headers, indexes or streams cannot be trusted.

#include "OstrelFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace
{
using namespace OstrelTest;
using DiscTest::Get32;
using DiscTest::Put16;
using DiscTest::Put32;

// Gives each test its own scratch directory with a small ISO in it. The members initialise in
// declaration order and build on each other: iso needs scratch, and isoPath needs both, so they
// must not be reordered.
class IsoCompressedTest : public testing::Test
{
protected:
	ScratchDir scratch{"ostrel-compressed"};
	Bytes iso = SmallIso(scratch);
	std::string isoPath = Put("game.iso", iso);

	std::string Put(const std::string& name, const Bytes& bytes)
	{
		const std::string path = scratch.Path(name).string();
		WriteFile(path, bytes);
		return path;
	}
	// The image at isoPath written as `kind` to `path`.
	void Convert(const std::string& path, int32_t kind)
	{
		StdoutCapture out;
		IsoImage* source = isoOpen(isoPath.c_str());
		// A fatal check here leaves Convert alone, not the test that called it; that test then
		// goes on and fails at its own checks of the output.
		ASSERT_NE(source, nullptr);
		WriteImage(source, path, kind);
		isoClose(source);
	}
	// Builds the 16-byte header the compressed kinds and dumps share: four magic bytes, then block
	// size, block count and block offset as 32-bit values at 4, 8 and 12. Exactly four bytes of
	// `magic` are copied, so it needs no terminator and may point into a file's own bytes.
	static Bytes Header(const char* magic, uint32_t blocksize, uint32_t blocks, uint32_t blockofs)
	{
		Bytes h(16);
		std::memcpy(h.data(), magic, 4);
		Put32(h, 4, blocksize);
		Put32(h, 8, blocks);
		Put32(h, 12, blockofs);
		return h;
	}
	// Opens an image quietly; the log goes to `log`.
	static IsoImage* Open(const std::string& path, std::string* log = nullptr)
	{
		StdoutCapture out;
		IsoImage* image = isoOpen(path.c_str());
		const std::string text = out.Take();
		if (log)
			*log = text;
		return image;
	}
};

TEST_F(IsoCompressedTest, ZlibBlocksAreOneStreamPerBlockEqualToZlibs)
{
	const std::string path = scratch.Path("game.iso.Z2").string();
	Convert(path, IMG_ZLIB_BLOCKS);
	const Bytes data = ReadFileBytes(path);
	const Bytes index = ReadFileBytes(path + ".DAT");
	const uint32_t blocks = uint32_t(iso.size() / 2048);
	EXPECT_EQ(Slice(data, 0, 16), Header("Z V2", 2048, blocks, 24));
	// The index holds one 32-bit stream size per block and no offsets. A stream's place is the sum
	// of the sizes before it: block 2 starts at 16 + size 0 + size 1.
	ASSERT_EQ(index.size(), blocks * 4);

	// Python's zlib at level 6 makes the same bytes, block for block, back to back after the header.
	Bytes all;
	const std::vector<Bytes> streams = ZlibBlocks(iso, 2048, scratch);
	ASSERT_EQ(streams.size(), blocks);
	for (uint32_t block = 0; block < blocks; ++block)
	{
		const Bytes& stream = streams[block];
		ASSERT_EQ(Get32(index, block * 4), stream.size()) << block;
		all.insert(all.end(), stream.begin(), stream.end());
	}
	// Comparing everything after the header also rules out padding between the streams and a
	// trailer behind the last one.
	EXPECT_EQ(Bytes(data.begin() + 16, data.end()), all);

	IsoImage* image = Open(path);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->kind, IMG_ZLIB_BLOCKS);
	EXPECT_EQ(image->type, ISOTYPE_CD);
	EXPECT_EQ(ReadAllBlocks(image), iso);
	uint8_t buffer[IsoRawBufferSize];
	EXPECT_EQ(isoReadBlock(blocks, image, buffer), -1); // passes the bound test, has no index entry
	isoClose(image);
}

TEST_F(IsoCompressedTest, Bzip2ChunksHoldSixteenBlocksEqualToBzip2s)
{
	// The first 33 blocks of the image: chunks of 16, 16 and 1 blocks.
	isoPath = Put("short.iso", Slice(iso, 0, 33 * 2048));
	const std::string path = scratch.Path("short.iso.BZ").string();
	Convert(path, IMG_BZIP2_CHUNKS);
	const Bytes data = ReadFileBytes(path);
	const Bytes index = ReadFileBytes(path + ".DAT");
	EXPECT_EQ(Slice(data, 0, 16), Header("BZV2", 2048, 33, 24));
	// 33 blocks at 16 to a chunk round up to three entries, the last one for a single block.
	ASSERT_EQ(index.size(), 3u * 4);

	size_t at = 16;
	const uint32_t sizes[] = {16, 16, 1};
	for (uint32_t chunk = 0; chunk < 3; ++chunk)
	{
		// Chunk 2 starts at byte 2 * 16 * 2048 = 65536 of the image and takes the one remaining
		// block, 2048 bytes.
		const Bytes stream = Bzip2(Slice(iso, chunk * 16 * 2048, sizes[chunk] * 2048), scratch);
		ASSERT_EQ(Get32(index, chunk * 4), stream.size()) << chunk;
		EXPECT_EQ(Slice(data, at, stream.size()), stream) << chunk;
		at += stream.size();
	}
	EXPECT_EQ(at, data.size());

	IsoImage* image = Open(path);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->kind, IMG_BZIP2_CHUNKS);
	EXPECT_EQ(ReadAllBlocks(image), Slice(iso, 0, 33 * 2048));
	isoClose(image);
}

TEST_F(IsoCompressedTest, Bzip2ReadsInOrderDecompressEachChunkOnce)
{
	const std::string path = scratch.Path("game.iso.BZ").string();
	Convert(path, IMG_BZIP2_CHUNKS);
	IsoImage* image = Open(path);
	ASSERT_NE(image, nullptr);
	uint8_t buffer[IsoRawBufferSize];
	ASSERT_EQ(isoReadBlock(0, image, buffer), 0);
	EXPECT_EQ(image->chunkNumber, 0);

	// The first chunk's stream is damaged on disk now: only a new decompression of it would notice.
	const Bytes index = ReadFileBytes(path + ".DAT");
	Bytes data = ReadFileBytes(path);
	// The stream starts at 16, behind the header. Its first and last 20 bytes stay as they were
	// and the middle is overwritten. The length does not change, so the index still fits and the
	// second chunk keeps its place.
	std::memset(&data[16 + 20], 0x55, Get32(index, 0) - 40);
	WriteFile(path, data);
	for (uint32_t block = 1; block < 16; ++block)
	{
		ASSERT_EQ(isoReadBlock(block, image, buffer), 0) << block;
		EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Block(iso, block)) << block;
	}
	// 16 / 16 = 1, so this read needs the second chunk, which takes the place of the first in
	// memory.
	ASSERT_EQ(isoReadBlock(16, image, buffer), 0);
	EXPECT_EQ(image->chunkNumber, 1);
	EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Block(iso, 16));

	// Back to block 3: the first chunk is decompressed again, and its damage is a failed read.
	StdoutCapture out;
	EXPECT_EQ(isoReadBlock(3, image, buffer), -1);
	const std::string log = out.Take();
	EXPECT_NE(log.find("_isoReadBlockBZ2 3, 2048\n16, " + std::to_string(Get32(index, 0)) + "\nerror on BZ2: "),
			  std::string::npos)
		<< log;
	EXPECT_EQ(image->chunkNumber, -1); // nothing half-decompressed is kept
	isoClose(image);
}

TEST_F(IsoCompressedTest, BlockDumpsKeepTheFirstRecordOfABlock)
{
	const std::string path = scratch.Path("game.dump").string();
	{
		StdoutCapture out;
		IsoImage* dump = isoCreate(path.c_str(), IMG_BLOCK_DUMP);
		ASSERT_NE(dump, nullptr);
		EXPECT_EQ(isoWriteHeader(dump, 24, 2048, 200), 0);
		// Block 16 first with the volume descriptor the open looks for, block 16 again with other data.
		const std::pair<uint32_t, Bytes> records[] = {
			{16, DiscTest::Block(iso, 16)}, {17, DiscTest::Pattern(2048, 17)}, {16, DiscTest::Pattern(2048, 16)}};
		// The writer is given a raw-sector buffer and takes the block from offset 24, the block
		// offset set in the header, so the data is copied there.
		uint8_t buffer[IsoRawBufferSize] = {};
		for (const auto& [block, data] : records)
		{
			std::memcpy(buffer + 24, data.data(), 2048);
			EXPECT_EQ(isoWriteBlock(block, buffer, dump), 0);
		}
		isoClose(dump);
		const std::string log = out.Take();
		EXPECT_NE(log.find("isoCreate: " + path + " ok\noffset = 0\nblockofs = 24\nblocksize = 2048\nblocks = 200\n"),
				  std::string::npos)
			<< log;
	}
	const Bytes file = ReadFileBytes(path);
	EXPECT_EQ(Slice(file, 0, 16), Header("BDV2", 2048, 200, 24));
	// Each record is a 4-byte block number and 2048 bytes of data, 2052 in all. The repeated block
	// 16 is appended like the others: 16 + 3 * 2052 = 6172 bytes.
	EXPECT_EQ(file.size(), 16u + 3 * 2052);

	EXPECT_EQ(Get32(file, 16 + 2 * 2052), 16u);
	IsoImage* image = Open(path);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->kind, IMG_BLOCK_DUMP);
	// Counts records, not distinct blocks: two of the three are for block 16.
	EXPECT_EQ(image->dumpCount, 3);
	uint8_t buffer[IsoRawBufferSize];
	ASSERT_EQ(isoReadBlock(16, image, buffer), 0);
	EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Block(iso, 16));
	ASSERT_EQ(isoReadBlock(17, image, buffer), 0);
	EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Pattern(2048, 17));
	StdoutCapture out;
	// Block 18 is within the 200 blocks the header declares but has no record, so the read fails
	// in the lookup and says so.
	EXPECT_EQ(isoReadBlock(18, image, buffer), -1);
	EXPECT_EQ(out.Take(), "block 18 not found in dump\n");
	isoClose(image);
}

TEST_F(IsoCompressedTest, ZlibIndexedImagesReadWholeRawSectors)
{
	// A ".Z" image made here: one zlib stream per 2352-byte raw sector, entries of {u32 offset, u16 size}.
	const Bytes raw = DiscTest::ConvertLayout(iso, {2352, 0});
	const uint32_t blocks = uint32_t(raw.size() / 2352);
	Bytes data, index;
	for (uint32_t block = 0; block < blocks; ++block)
	{
		// Twice the sector size leaves room for data that does not shrink: zlib's worst case for
		// 2352 bytes is only a few bytes more. `size` goes in as that room and comes out as the
		// stream's length.
		Bytes stream(4704);
		uLongf size = stream.size();
		ASSERT_EQ(compress2(stream.data(), &size, &raw[block * 2352], 2352, 6), Z_OK);
		index.resize(index.size() + 6);
		// The offset must be taken before the stream is appended, while data.size() is still where
		// it will start. The entry's six bytes are the offset at -6 and the size at -2 from the
		// end of the index.
		Put32(index, index.size() - 6, uint32_t(data.size()));
		Put16(index, index.size() - 2, uint16_t(size));
		data.insert(data.end(), stream.begin(), stream.begin() + size);
	}
	const std::string path = Put("game.Z", data);
	WriteFile(path + ".DAT", index);
	IsoImage* image = Open(path);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->kind, IMG_ZLIB_INDEXED);
	// The data file is nothing but streams, with no header, so it states neither a block count nor
	// a block size.
	EXPECT_EQ(image->blocks, int32_t(blocks));
	EXPECT_EQ(image->blocksize, 2352);
	EXPECT_EQ(ReadAllBlocks(image), raw);
	isoClose(image);

	// An entry that points past the data file fails the load.
	Put32(index, 6 * 10, uint32_t(data.size()));
	WriteFile(path + ".DAT", index);
	std::string log;
	EXPECT_EQ(Open(path, &log), nullptr);
	EXPECT_NE(log.find("places block 10 past the end of the file"), std::string::npos) << log;
}

TEST_F(IsoCompressedTest, HeadersTheReaderCannotPlaceAreRefused)
{
	const std::string z2 = scratch.Path("game.iso.Z2").string();
	const std::string bz = scratch.Path("game.iso.BZ").string();
	Convert(z2, IMG_ZLIB_BLOCKS);
	Convert(bz, IMG_BZIP2_CHUNKS);
	const Bytes z2Data = ReadFileBytes(z2);
	const Bytes bzData = ReadFileBytes(bz);
	const uint32_t blocks = uint32_t(iso.size() / 2048);

	struct Case
	{
		const char* what;
		uint32_t blocksize, blocks, blockofs;
		const char* log;
	};
	// 2448 bytes placed at 24 would end at 2472. 0x80000000 is negative once held as a signed
	// 32-bit count. The last case suits both kinds: a bzip2 entry covers 16 blocks, so one extra
	// block might still fit the last chunk, while blocks * 16 + 16 needs blocks + 1 chunks, more
	// than either index has entries.
	const Case cases[] = {
		{"past the buffer", 2448, blocks, 24, "unusable header"},
		{"huge blocks", 0x10000000, blocks, 0, "unusable header"},
		{"no block size", 0, blocks, 0, "unusable header"},
		{"2048 at 0", 2048, blocks, 0, "unusable header"},
		{"negative count", 2048, 0x80000000, 24, "unusable header"},
		{"more blocks than the index", 2048, blocks * 16 + 16, 24, "the image has"},
	};
	for (const Case& c : cases)
	{
		for (const auto& [path, original] : {std::pair{z2, z2Data}, std::pair{bz, bzData}})
		{
			Bytes data = original;
			// The magic comes from the file itself, so the image is still taken for its own kind
			// and fails on the altered fields. Starting from `original` keeps one case from
			// carrying over into the next.
			const Bytes header =
				Header(reinterpret_cast<const char*>(original.data()), c.blocksize, c.blocks, c.blockofs);
			std::copy(header.begin(), header.end(), data.begin());
			WriteFile(path, data);
			std::string log;
			EXPECT_EQ(Open(path, &log), nullptr) << c.what << " " << path;
			EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
		}
	}

	// The same for a block dump, and a header cut short.
	Bytes dump = Header("BDV2", 2448, 10, 24);
	EXPECT_EQ(Open(Put("bad.dump", dump)), nullptr);
	// Ten bytes end inside the block count, which occupies bytes 8 to 11.
	EXPECT_EQ(Open(Put("cut.dump", Slice(dump, 0, 10))), nullptr);
}

TEST_F(IsoCompressedTest, IndexesThatCannotDescribeTheFileAreRefused)
{
	const std::string z2 = scratch.Path("game.iso.Z2").string();
	const std::string bz = scratch.Path("game.iso.BZ").string();
	Convert(z2, IMG_ZLIB_BLOCKS);
	Convert(bz, IMG_BZIP2_CHUNKS);
	const Bytes z2Index = ReadFileBytes(z2 + ".DAT");
	const Bytes bzIndex = ReadFileBytes(bz + ".DAT");

	struct Case
	{
		const char* what;
		const std::string* path;
		Bytes index;
		const char* log;
	};
	Bytes wrapping = z2Index;
	// Block 1 starts at 16 + size 0. Adding 0xfffffff0 gives 0x100000000 + size 0, which in 32
	// bits is just size 0, a place inside the file that would look valid.
	Put32(wrapping, 4, 0xfffffff0); // the running offset would wrap in 32 bits
	Bytes longStream = bzIndex;
	Put32(longStream, 0, Get32(longStream, 0) + 100000);
	const Case cases[] = {
		{"cut zlib index", &z2, Slice(z2Index, 0, z2Index.size() - 2), "the image has"},
		{"cut bzip2 index", &bz, Slice(bzIndex, 0, bzIndex.size() - 4), "the image has"},
		{"wrapping offsets", &z2, wrapping, "past the end of the file"},
		{"chunk past the file", &bz, longStream, "past the end of the file"},
	};
	for (const Case& c : cases)
	{
		const Bytes original = ReadFileBytes(*c.path + ".DAT");
		WriteFile(*c.path + ".DAT", c.index);
		std::string log;
		EXPECT_EQ(Open(*c.path, &log), nullptr) << c.what;
		EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
		// Several cases share a path, so the good index goes back before the next one.
		WriteFile(*c.path + ".DAT", original);
	}

	std::filesystem::remove(z2 + ".DAT");
	std::string log;
	EXPECT_EQ(Open(z2, &log), nullptr);
	EXPECT_NE(log.find("cannot open " + z2 + ".DAT"), std::string::npos) << log;
}

TEST_F(IsoCompressedTest, StreamsThatDoNotDecompressFailTheirRead)
{
	const std::string z2 = scratch.Path("game.iso.Z2").string();
	Convert(z2, IMG_ZLIB_BLOCKS);
	const Bytes index = ReadFileBytes(z2 + ".DAT");
	Bytes data = ReadFileBytes(z2);
	// Block 20's stream damaged inside.
	uint32_t at = 16;
	for (uint32_t block = 0; block < 20; ++block)
		at += Get32(index, block * 4);
	// A zlib stream begins with a two-byte header, so bytes 5 and 6 lie in the compressed data
	// behind it. The XOR with 0xff is sure to change them, whatever they were.
	data[at + 5] ^= 0xff;
	data[at + 6] ^= 0xff;
	WriteFile(z2, data);
	IsoImage* image = Open(z2);
	ASSERT_NE(image, nullptr);
	uint8_t buffer[IsoRawBufferSize];
	StdoutCapture out;
	EXPECT_EQ(isoReadBlock(20, image, buffer), -1);
	EXPECT_NE(out.Take().find("error on zlib: "), std::string::npos);
	EXPECT_EQ(isoReadBlock(21, image, buffer), 0); // its neighbours read on
	// A stream longer than one block's limit is not read at all.
	image->index[22].size = 16385;
	EXPECT_EQ(isoReadBlock(22, image, buffer), -1);
	isoClose(image);

	// A bzip2 chunk whose stream holds fewer blocks than the chunk: the third of a 48-block image.
	isoPath = Put("short.iso", Slice(iso, 0, 48 * 2048));
	const std::string bz = scratch.Path("short.iso.BZ").string();
	Convert(bz, IMG_BZIP2_CHUNKS);
	const Bytes bzIndex = ReadFileBytes(bz + ".DAT");
	Bytes bzData = ReadFileBytes(bz);
	// A sound stream of blocks 32 to 46, one short of the chunk. It replaces the third stream: the
	// resize keeps the header and the first two, and the third entry, at byte 8 of the index, gets
	// the new length.
	const Bytes fewer = Bzip2(Slice(iso, 32 * 2048, 15 * 2048), scratch);
	bzData.resize(16 + Get32(bzIndex, 0) + Get32(bzIndex, 4));
	bzData.insert(bzData.end(), fewer.begin(), fewer.end());
	WriteFile(bz, bzData);
	Bytes newIndex = bzIndex;
	Put32(newIndex, 8, uint32_t(fewer.size()));
	WriteFile(bz + ".DAT", newIndex);
	image = Open(bz);
	ASSERT_NE(image, nullptr);
	StdoutCapture bzOut;
	// Block 32 is in the stream, yet its read fails, because a chunk counts only when it is
	// complete. The 0 in the log is bzlib's BZ_OK: decompression itself reported no error.
	EXPECT_EQ(isoReadBlock(32, image, buffer), -1);
	EXPECT_NE(bzOut.Take().find("error on BZ2: 0\n"), std::string::npos);
	EXPECT_EQ(image->chunkNumber, -1);
	// The last block of chunk 0 still reads, so a failed chunk does not spoil the open image for
	// the others.
	EXPECT_EQ(isoReadBlock(15, image, buffer), 0);
	isoClose(image);
}

TEST_F(IsoCompressedTest, CreatingNeedsANewIndexAndReplacesTheData)
{
	const std::string path = scratch.Path("out.Z2").string();
	Put("out.Z2.DAT", {1, 2, 3});
	Put("out.Z2", {9, 9, 9});
	StdoutCapture out;
	// The index is looked for under the data file's name plus ".DAT". One that already exists is
	// kept and the create is refused.
	EXPECT_EQ(isoCreate(path.c_str(), IMG_ZLIB_BLOCKS), nullptr);
	EXPECT_EQ(out.Take(), ""); // refused without a line
	EXPECT_EQ(ReadFileBytes(path + ".DAT"), (Bytes{1, 2, 3}));

	// A plain image has no index: its data file is simply replaced.
	StdoutCapture plainOut;
	IsoImage* plain = isoCreate(path.c_str(), 0);
	ASSERT_NE(plain, nullptr);
	isoClose(plain);
	EXPECT_EQ(ReadFileBytes(path).size(), 0u);
	EXPECT_EQ(plainOut.Take(), "isoCreate: " + path + " ok\noffset = 0\n");
	// 252 characters and ".DAT" make 256, before the terminating zero.
	EXPECT_EQ(isoCreate(std::string(252, 'x').c_str(), IMG_ZLIB_BLOCKS), nullptr); // its index name is too long
}
} // namespace
