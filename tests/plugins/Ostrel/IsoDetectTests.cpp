// Opening images: the ten plain layouts found by trial, the fallback for files without a volume descriptor,
// multi-part images, and the reads of one block into the raw-sector buffer.

#include "OstrelFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace OstrelTest;

struct LayoutCase
{
	int32_t blocksize;
	int32_t offset;
	int32_t blockofs;
};

// In the order the detection tries them.
const LayoutCase layouts[] = {
	{2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
	{2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
};

// The 2336-byte layout: the subheader and data of each raw sector.
Bytes Layout2336(const Bytes& iso)
{
	const Bytes raw = DiscTest::ConvertLayout(iso, {2352, 0});
	Bytes out;
	for (size_t at = 0; at < raw.size(); at += 2352)
		out.insert(out.end(), raw.begin() + at + 16, raw.begin() + at + 2352);
	return out;
}

Bytes MakeLayout(const Bytes& iso, const LayoutCase& c)
{
	if (c.blocksize == 2336)
		return Layout2336(iso);
	return DiscTest::ConvertLayout(iso, {uint32_t(c.blocksize), c.offset});
}

class IsoDetectTest : public testing::Test
{
protected:
	ScratchDir scratch{"ostrel-detect"};
	Bytes iso = SmallIso(scratch);
	uint32_t isoBlocks = uint32_t(iso.size() / 2048);

	std::string Put(const std::string& name, const Bytes& bytes)
	{
		const std::string path = scratch.Path(name).string();
		WriteFile(path, bytes);
		return path;
	}
};

TEST_F(IsoDetectTest, EveryLayoutIsFoundAtItsTry)
{
	int n = 0;
	for (const LayoutCase& c : layouts)
	{
		SCOPED_TRACE(testing::Message() << "try " << ++n << ": " << c.blocksize << " at " << c.offset);
		const Bytes file = MakeLayout(iso, c);
		const std::string path = Put("layout" + std::to_string(n) + ".img", file);
		StdoutCapture out;
		IsoImage* image = isoOpen(path.c_str());
		ASSERT_NE(image, nullptr) << out.Take();
		EXPECT_EQ(image->kind, 0);
		EXPECT_EQ(image->type, ISOTYPE_CD);
		EXPECT_EQ(image->blocksize, c.blocksize);
		EXPECT_EQ(image->offset, c.offset);
		EXPECT_EQ(image->blockofs, c.blockofs);
		EXPECT_EQ(image->blocks, int32_t((int64_t(file.size()) - c.offset) / c.blocksize));

		// A block lies at block x size + offset: its user data come back at byte 24, under the CD header.
		uint8_t buffer[IsoRawBufferSize];
		for (uint32_t block : {16u, 17u, isoBlocks - 1})
		{
			ASSERT_EQ(isoReadBlock(block, image, buffer), 0) << block;
			EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Block(iso, block)) << block;
		}
		isoReadBlock(16, image, buffer);
		const uint8_t header[4] = {0x00, 0x02, 0x16, 0x02}; // 00:02:16, mode 2
		EXPECT_EQ(std::memcmp(buffer + 12, header, 4), 0);
		if (c.blockofs == 24)
		{
			EXPECT_EQ(Bytes(buffer, buffer + 12), Bytes(12, 0)); // nothing before the header for ISO layouts
		}
		isoClose(image);

		const std::string log = out.Take();
		EXPECT_NE(log.find("detected blocksize = " + std::to_string(c.blocksize) + "\n"), std::string::npos) << log;
		EXPECT_NE(log.find("isoOpen: " + path + " ok\noffset = " + std::to_string(c.offset) + "\nblockofs = " +
						   std::to_string(c.blockofs) + "\nblocksize = " + std::to_string(c.blocksize) + "\nblocks = "),
				  std::string::npos)
			<< log;
		EXPECT_NE(log.find("\ntype = 1\n"), std::string::npos) << log;
	}
}

TEST_F(IsoDetectTest, AnImageThatLostItsFirstBytesReadsZerosForThem)
{
	const std::string path = Put("cut.img", MakeLayout(iso, {2048, -8, 24}));
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr);
	uint8_t buffer[IsoRawBufferSize];
	ASSERT_EQ(isoReadBlock(0, image, buffer), 0);
	Bytes expected = DiscTest::Block(iso, 0);
	std::memset(expected.data(), 0, 8);
	EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), expected);
	isoClose(image);
}

TEST_F(IsoDetectTest, DvdByTheRootDirectoryLength)
{
	const Bytes dvd = DiscTest::MakeDvdIso(scratch, {});
	const std::string path = Put("dvd.iso", dvd);
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->type, ISOTYPE_DVD);
	uint8_t buffer[IsoRawBufferSize];
	ASSERT_EQ(isoReadBlock(16, image, buffer), 0);
	EXPECT_EQ(Bytes(buffer + 12, buffer + 16), Bytes(4, 0)); // no CD header on DVDs
	isoClose(image);
}

TEST_F(IsoDetectTest, AFileWithoutADescriptorOpensAsUnknownRawSectors)
{
	const Bytes noise = DiscTest::Pattern(50 * 2352 + 100, 3);
	const std::string path = Put("noise.bin", noise);
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->type, ISOTYPE_AUDIO);
	EXPECT_EQ(image->blocksize, 2352);
	EXPECT_EQ(image->offset, 0);
	EXPECT_EQ(image->blockofs, 0);
	EXPECT_EQ(image->blocks, 50);
	uint8_t buffer[IsoRawBufferSize];
	ASSERT_EQ(isoReadBlock(5, image, buffer), 0);
	EXPECT_EQ(Bytes(buffer, buffer + 2352), Slice(noise, 5 * 2352, 2352)); // no CD header written
	isoClose(image);
	EXPECT_NE(out.Take().find("type = 3\n"), std::string::npos);
}

TEST_F(IsoDetectTest, MultiPartImagesReadAcrossTheirParts)
{
	// Parts of 100, 50 and the rest of the blocks; no I03 beside them.
	const std::string base = scratch.Path("game.I0").string();
	WriteFile(base + "0", Slice(iso, 0, 100 * 2048));
	WriteFile(base + "1", Slice(iso, 100 * 2048, 50 * 2048));
	WriteFile(base + "2", Slice(iso, 150 * 2048, iso.size() - 150 * 2048));
	StdoutCapture out;
	IsoImage* image = isoOpen((base + "0").c_str());
	ASSERT_NE(image, nullptr) << out.Take();
	EXPECT_EQ(image->kind, IMG_MULTI_PART);
	EXPECT_EQ(image->blocks, int32_t(isoBlocks));
	EXPECT_EQ(image->parts[1].firstBlock, 100u);
	EXPECT_EQ(image->parts[1].lastBlock, 149u);
	EXPECT_EQ(image->parts[3].file, IsoNoFile);
	EXPECT_EQ(std::string(image->name), base + "3"); // the last name tried
	EXPECT_EQ(ReadAllBlocks(image), iso);
	uint8_t buffer[IsoRawBufferSize];
	EXPECT_EQ(isoReadBlock(isoBlocks, image, buffer), -1); // no part holds it
	isoClose(image);

	// A lower-case ending is no multi-part image: only the file named is read.
	const std::string lower = scratch.Path("other.i00").string();
	WriteFile(lower, Slice(iso, 0, 100 * 2048));
	WriteFile(scratch.Path("other.i01").string(), Slice(iso, 100 * 2048, 50 * 2048));
	image = isoOpen(lower.c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->kind, 0);
	EXPECT_EQ(image->blocks, 100);
	isoClose(image);
}

TEST_F(IsoDetectTest, ALowerCaseZIsProbedAsAPlainImage)
{
	const std::string path = Put("game.z", iso);
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr) << out.Take();
	EXPECT_EQ(image->kind, 0);
	EXPECT_EQ(image->blocksize, 2048);
	isoClose(image);

	// With the upper-case ending the same file needs its index.
	const std::string upper = Put("game.Z", iso);
	EXPECT_EQ(isoOpen(upper.c_str()), nullptr);
	EXPECT_NE(out.Take().find("cannot open " + upper + ".DAT\n"), std::string::npos);
}

TEST_F(IsoDetectTest, ReadsPastTheEndFailWithTheirLines)
{
	const std::string path = Put("game.iso", iso);
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr);
	uint8_t buffer[IsoRawBufferSize];
	out.Take();

	StdoutCapture atEnd;
	EXPECT_EQ(isoReadBlock(isoBlocks, image, buffer), -1);
	EXPECT_EQ(atEnd.Take(), "read error 0\n");
	StdoutCapture pastEnd;
	EXPECT_EQ(isoReadBlock(isoBlocks + 1, image, buffer), -1);
	EXPECT_EQ(pastEnd.Take(),
			  "isoReadBlock: " + std::to_string(isoBlocks + 1) + " > " + std::to_string(isoBlocks) + "\n");
	isoClose(image);
}

TEST_F(IsoDetectTest, FilesThatCannotBeOpenedAreRefused)
{
	StdoutCapture out;
	const std::string missing = scratch.Path("missing.iso").string();
	EXPECT_EQ(isoOpen(missing.c_str()), nullptr);
	EXPECT_NE(out.Take().find(missing), std::string::npos);

	const std::string longest(255, 'a');
	EXPECT_EQ(isoOpen((longest + "a").c_str()), nullptr); // 256 characters
	EXPECT_EQ(isoOpen(nullptr), nullptr);
}

TEST(IsoSectorAddress, BcdAndBinaryMsf)
{
	struct Case
	{
		uint32_t lsn;
		uint8_t bcd[3];
		uint8_t binary[3];
	};
	const Case cases[] = {
		{0, {0x00, 0x02, 0x00}, {0, 2, 0}},
		{16, {0x00, 0x02, 0x16}, {0, 2, 16}},
		{4350, {0x01, 0x00, 0x00}, {1, 0, 0}},
		{449849, {0x99, 0x59, 0x74}, {99, 59, 74}},
	};
	for (const Case& c : cases)
	{
		uint8_t bcd[3];
		lsnToMsfBcd(c.lsn, bcd);
		EXPECT_EQ(std::memcmp(bcd, c.bcd, 3), 0) << c.lsn;
		uint8_t m, s, f;
		lsnToMsf(c.lsn, &m, &s, &f);
		EXPECT_EQ(m, c.binary[0]) << c.lsn;
		EXPECT_EQ(s, c.binary[1]) << c.lsn;
		EXPECT_EQ(f, c.binary[2]) << c.lsn;
	}
}
} // namespace

// A whole image packed by gzip or bzip2 is not a disc: it is refused with a message that says what to do, where
// it used to open as an audio disc of its compressed bytes. Ostrel's own bzip2 and zlib kinds keep opening.
TEST_F(IsoDetectTest, AGzipOrBzip2FileIsRefusedAndNamed)
{
	const struct
	{
		const char* packer;
		const char* command;
	} cases[] = {{"gzip", "gzip -9c"}, {"bzip2", "bzip2 -9c"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.packer);
		const std::string path = Put(std::string("game.iso.") + c.packer, Filter(c.command, iso, scratch));
		StdoutCapture out;
		EXPECT_EQ(isoOpen(path.c_str()), nullptr);
		const std::string message =
			path + " is a " + c.packer + "-compressed file, not a disc image: decompress it first";
		EXPECT_EQ(std::string(isoOpenFailure()), message);
		EXPECT_NE(out.Take().find("isoDetect: " + message + "\n"), std::string::npos);
	}

	// The next open forgets the refusal.
	StdoutCapture out;
	IsoImage* image = isoOpen(Put("plain.iso", iso).c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_STREQ(isoOpenFailure(), "");
	isoClose(image);
}
