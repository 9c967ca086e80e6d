/*
 * Mounts small disc images with isoFile and checks the layout it detects, the disc type, the parts
 * it finds, the raw sectors it delivers and the block dumps it writes. The shared fixture builds
 * one ISO of 2048-byte blocks, which tests convert, cut into parts or dump before mounting the
 * result. Sectors read back are compared at byte 24, where user data sit in a raw sector, with the
 * same block of the ISO in memory. A ConsoleCapture has to exist before the call whose log lines
 * it is asked about.
 */
#include "ConsoleCapture.h"
#include "DiscImageFixtures.h"

#include "CDVD/IsoFile.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace DiscTest;

namespace
{
// One small CD image shared by the tests: a SYSTEM.CNF and a 40 KB data file.
class IsoFileTest : public testing::Test
{
protected:
	// The parameterized suites below inherit this pair, so googletest runs it once for each suite
	// and the pointers are filled and freed several times in one run.
	static void SetUpTestSuite()
	{
		s_scratch = new ScratchDir("tavri-isofile");
		s_iso = new Bytes(MakeIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
											   {"DATA.BIN", Pattern(40000, 7)}}));
	}
	static void TearDownTestSuite()
	{
		delete s_iso;
		delete s_scratch;
		s_iso = nullptr;
		s_scratch = nullptr;
	}

	static const Bytes& Iso() { return *s_iso; }
	static const ScratchDir& Scratch() { return *s_scratch; }
	static u32 IsoBlocks() { return u32(s_iso->size() / 2048); }

	// A raw-sector buffer filled with a marker, to see what a read leaves alone.
	static Bytes Buffer(u8 fill = 0xEE) { return Bytes(isoFile::RawBlockSize, fill); }

	inline static ScratchDir* s_scratch = nullptr;
	inline static Bytes* s_iso = nullptr;
};

struct LayoutCase
{
	const char* name;
	RawLayout layout;
	// Where a stored block starts in the raw-sector buffer. User data must land at byte 24: a
	// 2048-byte block goes there directly, a 2336-byte block starts at 16 because it brings its
	// own 8 subheader bytes, and full raw sectors start at 0.
	s32 blockOffset;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase; failures then show the name instead of a byte dump.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
	*os << c.name;
}

class IsoFileLayouts : public IsoFileTest, public testing::WithParamInterface<LayoutCase>
{
};

const LayoutCase Layouts[] = {
	{"Iso2048", {2048, 0}, 24},
	{"Mode2_2336", {2336, 0}, 16},
	{"Raw2352", {2352, 0}, 0},
	{"Raw2448", {2448, 0}, 0},
	{"Iso2048_Prefixed", {2048, 307200}, 24},
	{"Raw2352_Prefixed", {2352, 307200}, 0},
	{"Raw2448_Prefixed", {2448, 307200}, 0},
	{"Iso2048_Shifted", {2048, -8}, 24},
	{"Raw2352_Shifted", {2352, -8}, 0},
	{"Raw2448_Shifted", {2448, -8}, 0},
};
} // namespace

// The generator's names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, IsoFileLayouts, testing::ValuesIn(Layouts),
						 [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_P(IsoFileLayouts, DetectsTheLayoutAndReadsRawSectors)
{
	const LayoutCase& c = GetParam();
	const Bytes image = ConvertLayout(Iso(), c.layout);
	const wxString path = Scratch().Write(std::string(c.name) + ".img", image);

	ConsoleCapture capture;
	isoFile iso;
	iso.Open(path);
	EXPECT_EQ(iso.GetBlockSize(), c.layout.blockSize);
	EXPECT_EQ(iso.GetOffset(), c.layout.offset);
	EXPECT_EQ(iso.GetBlockOffset(), c.blockOffset);
	EXPECT_EQ(iso.GetType(), u32(isoFile::Type_CD));
	// The count is the whole file divided by the block size, with no allowance for the offset:
	// 307200 bytes ahead of block 0 would add 150 blocks of 2048.
	EXPECT_EQ(iso.GetBlockCount(), u32(image.size() / c.layout.blockSize));
	EXPECT_EQ(iso.GetPartCount(), 1u);

	Bytes buffer = Buffer();
	// Block 16 plus the 150-frame lead-in is frame 166, which at 75 frames a second is 2 seconds
	// and 16 frames.
	iso.ReadBlock(buffer.data(), 16);
	EXPECT_EQ(std::memcmp(buffer.data() + 25, "CD001", 5), 0);
	// MSF 00:02:16 of block 16 and mode 2, as a CD drive reports them.
	EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 16), (Bytes{0x00, 0x02, 0x16, 0x02}));

	// A block of the data file, byte for byte, at the user-data position of a raw sector.
	for (u32 lsn : {0u, 20u, IsoBlocks() - 1})
	{
		// Refilled on each pass, so neither the previous block nor its cleared bytes can make a
		// check succeed.
		buffer = Buffer();
		iso.ReadBlock(buffer.data(), lsn);
		const Bytes expected = Block(Iso(), lsn);
		EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 24 + 2048), expected) << "block " << lsn;
		if (c.blockOffset > 0)
		{
			EXPECT_EQ(buffer[0], 0) << "bytes before the stored block are cleared";
		}
	}

	EXPECT_EQ(capture.ColorOf(L"isoFile open ok: " + path), (int)ConsoleColor::BoldBlue);
	EXPECT_TRUE(capture.Contains(L"\tImage type  = CD"));
	EXPECT_TRUE(capture.Contains(L"\tFileparts   = 1"));
	EXPECT_FALSE(capture.Contains(L"ISO read problem")) << "detection reads quietly";
}

// The type follows the root directory, not the image size. A directory record for these names
// takes over 40 bytes, so 90 of them need more than 3600 and no longer fit one 2048-byte block,
// while this image stays far smaller than a CD.
TEST_F(IsoFileTest, LargeRootDirectoryMeansDvd)
{
	std::vector<FileSpec> files;
	for (int i = 0; i < 90; ++i)
		files.push_back({"FILE" + std::to_string(i) + ".DAT", FromText("x")});
	const Bytes image = MakeIso(Scratch(), files);
	const wxString path = Scratch().Write("dvd.iso", image);

	ConsoleCapture capture;
	isoFile iso;
	iso.Open(path);
	EXPECT_EQ(iso.GetType(), u32(isoFile::Type_DVD));
	EXPECT_TRUE(capture.Contains(L"Image type  = DVD"));
	Bytes buffer = Buffer();
	iso.ReadBlock(buffer.data(), 16);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 24), Bytes(24, 0)) << "no CD header on a DVD";
	EXPECT_EQ(std::memcmp(buffer.data() + 25, "CD001", 5), 0);
}

TEST_F(IsoFileTest, FilesWithoutVolumeDescriptor)
{
	struct Case
	{
		const char* name;
		// 32768 bytes are the 16 blocks ahead of the volume descriptor. One byte less is refused;
		// from there on a file without a descriptor is taken as audio.
		size_t size;
		bool image;
	};
	for (const Case& c :
		 {Case{"short.bin", 32767, false}, Case{"exact.bin", 32768, true}, Case{"music.bin", 2448 * 40, true}})
	{
		const wxString path = Scratch().Write(c.name, Pattern(c.size, 3));
		isoFile probe;
		EXPECT_EQ(probe.Probe(path), c.image) << c.name;

		isoFile iso;
		if (!c.image)
		{
			try
			{
				iso.Open(path);
				// Unlike FAIL, this does not return from the test, so the remaining cases still
				// run.
				ADD_FAILURE() << c.name << " was mounted";
			}
			catch (const Exception::BadStream& ex)
			{
				EXPECT_EQ(ex.m_stream_path, path);
				EXPECT_TRUE(
					ex.DiagMsg().Contains(L"ISO mounting failed: Tavri is unable to identify the ISO image type."));
				EXPECT_EQ(ex.UserMsg(), L"Unrecognized ISO image file format");
			}
			EXPECT_FALSE(iso.IsOpen());
			continue;
		}
		ConsoleCapture capture;
		iso.Open(path);
		EXPECT_EQ(iso.GetType(), u32(isoFile::Type_Audio)) << c.name;
		EXPECT_EQ(iso.GetBlockSize(), 2448u);
		EXPECT_EQ(iso.GetOffset(), 0);
		// An incomplete last block is dropped: 32768 / 2448 gives 13 blocks and leaves 944 bytes.
		EXPECT_EQ(iso.GetBlockCount(), u32(c.size / 2448));
		EXPECT_TRUE(capture.Contains(L"Image type  = Audio CD"));
	}
}

TEST_F(IsoFileTest, MissingFileIsFileNotFound)
{
	isoFile iso;
	const wxString path = Scratch().WxPath("absent.iso");
	try
	{
		iso.Open(path);
		FAIL() << "opened a missing file";
	}
	catch (const Exception::FileNotFound& ex)
	{
		EXPECT_EQ(ex.m_stream_path, path);
		// The text after the colon is the C library's message for ENOENT.
		EXPECT_EQ(ex.DiagMsg(), L"Unable to open the file for reading: No such file or directory");
	}
	EXPECT_THROW(iso.Probe(Scratch().WxPath("")), Exception::BadStream) << "a folder is no image";
}

TEST_F(IsoFileTest, BlockNumbersPastTheEnd)
{
	const wxString path = Scratch().Write("bounds.iso", Iso());
	isoFile iso;
	iso.Open(path);
	const u32 blocks = iso.GetBlockCount();

	ConsoleCapture capture;
	Bytes buffer = Buffer();
	// The first number that is refused is the count plus one; the count itself is tried below.
	iso.ReadBlock(buffer.data(), blocks + 1);
	EXPECT_EQ(buffer, Buffer()) << "an out-of-range read leaves the buffer alone";
	EXPECT_TRUE(capture.Contains(
		wxString::Format(L"isoFile error: Block index is past the end of file! (%u > %u).", blocks + 1, blocks)));

	// The block whose number equals the count passes the check and reads past the end: a short read.
	iso.ReadBlock(buffer.data(), blocks);
	EXPECT_TRUE(capture.Contains(L"ISO read problem (Bad game rip?)"));
	// The buffer still held the 0xEE marker, so these zeros were written by the short read.
	EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 24 + 2048), Bytes(2048, 0));
}

// ---------------------------------------------------------------------------------------------------------------
// Images split into parts

struct PartsCase
{
	const char* name;
	std::string first;               // the name that is opened
	std::vector<std::string> others; // further files beside it, in block order
	// Includes the opened file itself, so game.iso with two further parts gives 3.
	u32 expectedParts;
};

void PrintTo(const PartsCase& c, std::ostream* os)
{
	*os << c.name;
}

class IsoFileParts : public IsoFileTest, public testing::WithParamInterface<PartsCase>
{
};

// An .iso is continued by i00, while an opened I00 is continued by i01. The search stops at the
// first missing number, so i01 alone is not found without i00. EightAtMost lays out nine files and
// i07 stays unused. The case-sensitivity row needs a file system that tells i00 from I00.
const PartsCase PartsCases[] = {
	{"IsoThenI00", "game.iso", {"game.i00", "game.i01"}, 3},
	{"UpperI00StartsAtOne", "game.I00", {"game.i01"}, 2},
	{"EightAtMost",
	 "game.iso",
	 {"game.i00", "game.i01", "game.i02", "game.i03", "game.i04", "game.i05", "game.i06", "game.i07"},
	 8},
	{"GapEndsTheSearch", "game.iso", {"game.i01"}, 1},
	{"NamesAreCaseSensitive", "game.iso", {"game.I00"}, 1},
	{"NoExtensionNoParts", "game", {"game.i00"}, 1},
};

INSTANTIATE_TEST_SUITE_P(, IsoFileParts, testing::ValuesIn(PartsCases),
						 [](const testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

TEST_P(IsoFileParts, FindsThePartsBesideTheImage)
{
	const PartsCase& c = GetParam();
	// A folder of its own for each case: the cases reuse the same file names, and parts left by
	// another case would be found too.
	ScratchDir dir("tavri-parts");
	// Every file holds whole blocks of the image, in order; the first holds the volume descriptor.
	const u32 perPart = IsoBlocks() / 10;
	// The first file must reach past block 16, or it would hold no volume descriptor.
	ASSERT_GT(perPart, 16u);
	std::vector<std::string> names{c.first};
	names.insert(names.end(), c.others.begin(), c.others.end());
	for (size_t i = 0; i < names.size(); ++i)
	{
		const size_t begin = i * perPart * 2048;
		// The last file takes everything left, including the remainder of the division by ten.
		// With 205 blocks in three files the parts hold 20, 20 and 165.
		const size_t end = i + 1 == names.size() ? Iso().size() : begin + perPart * 2048;
		dir.Write(names[i], Bytes(Iso().begin() + begin, Iso().begin() + end));
	}

	isoFile iso;
	iso.Open(dir.WxPath(c.first));
	EXPECT_EQ(iso.GetPartCount(), c.expectedParts);
	// When some files are not found, the long last one is among them, so each part that was found
	// holds exactly perPart blocks.
	EXPECT_EQ(iso.GetBlockCount(), c.expectedParts == names.size() ? IsoBlocks() : c.expectedParts * perPart);
	for (u32 p = 0; p < iso.GetPartCount(); ++p)
		EXPECT_EQ(iso.GetPartFirst(p), p * perPart) << "part " << p;
}

TEST_F(IsoFileTest, SplitRawImageReadsAcrossTheCuts)
{
	ScratchDir dir("tavri-split");
	const Bytes raw = ConvertLayout(Iso(), {2352, 0});
	dir.Write("whole.bin", raw);
	// The cuts fall between sectors: block 63 ends the first part and block 64 starts the second.
	const u32 partBlocks = 64;
	// The numeric two-digit suffixes give game.i00, game.i01 and so on, the names the part search
	// looks for. This needs a POSIX shell and a split that knows -d.
	const std::string command = "cd '" + dir.Root().string() + "' && split -b " + std::to_string(partBlocks * 2352) +
								" -d -a 2 whole.bin game.i";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	// At least three parts, so one of them has a neighbour on both sides.
	ASSERT_TRUE(std::filesystem::exists(dir.Path("game.i02")));

	ConsoleCapture capture;
	isoFile iso;
	iso.Open(dir.WxPath("game.i00"));
	// Rounds up for a shorter last part: 200 blocks give (200 + 63) / 64 = 4 parts, the last with
	// 8 blocks.
	EXPECT_EQ(iso.GetPartCount(), u32((raw.size() / 2352 + partBlocks - 1) / partBlocks));
	EXPECT_EQ(iso.GetBlockCount(), IsoBlocks());
	EXPECT_EQ(iso.GetPartLast(0), partBlocks - 1);
	EXPECT_EQ(iso.GetPartFirst(1), partBlocks);
	EXPECT_EQ(
		capture.ColorOf(wxString::Format(L"isoFile: multi-part ISO detected.  %u parts found.", iso.GetPartCount())),
		(int)ConsoleColor::Blue);

	// Reading the whole image covers both sides of each cut; the ASSERT stops at the first wrong
	// block instead of reporting all that follow.
	for (u32 lsn = 0; lsn < IsoBlocks(); ++lsn)
	{
		Bytes buffer = Buffer();
		iso.ReadBlock(buffer.data(), lsn);
		ASSERT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 24 + 2048), Block(Iso(), lsn)) << "block " << lsn;
	}
}

// ---------------------------------------------------------------------------------------------------------------
// Block dumps

TEST_F(IsoFileTest, BlockDumpRoundTrip)
{
	struct Case
	{
		u32 blockSize;
		s32 blockOffset;
	};
	for (const Case& c : {Case{2048, 24}, Case{2448, 0}})
	{
		SCOPED_TRACE(c.blockSize);
		const wxString path = Scratch().WxPath("round" + std::to_string(c.blockSize) + ".dump");
		// Blocks 7 and 16 come twice, so seven writes must leave five records. Block 16 has to be
		// present, since a dump without it cannot be mounted.
		const std::vector<u32> order = {16, 17, 7, 18, 7, 19, 16};
		{
			ConsoleCapture capture;
			// The writer goes out of scope before the file is measured and opened again.
			isoFile dump;
			dump.Create(path);
			EXPECT_TRUE(capture.Contains(L"isoFile create ok: " + path + L" "));
			dump.WriteHeader(c.blockSize, IsoBlocks());
			EXPECT_TRUE(capture.Contains(wxString::Format(L"blockoffset = %d", c.blockOffset)));
			EXPECT_TRUE(capture.Contains(wxString::Format(L"blocksize   = %u", c.blockSize)));
			EXPECT_TRUE(capture.Contains(wxString::Format(L"blocks\t     = %u", IsoBlocks())));
			for (u32 lsn : order)
			{
				// The drive hands over raw sectors; a 2448-byte dump keeps the sub-channel bytes too.
				Bytes sector = RawSector(Iso().data() + size_t(lsn) * 2048, lsn);
				// Fills the sub-channel bytes behind the sector with the low byte of the block
				// number, so the read below can tell whose they are.
				sector.resize(isoFile::RawBlockSize, u8(lsn));
				dump.WriteBlock(sector.data(), lsn);
			}
			EXPECT_EQ(dump.GetDumpCount(), 5) << "each block once";
		}
		// A 16-byte header, then a 4-byte block number ahead of each block: 16 + 5 * 2052 = 10276
		// bytes for the smaller size, 16 + 5 * 2452 = 12276 for the larger.
		EXPECT_EQ(std::filesystem::file_size(std::string(path.utf8_str())), 16u + 5u * (c.blockSize + 4));

		isoFile probe;
		EXPECT_TRUE(probe.Probe(path));

		isoFile iso;
		iso.Open(path);
		EXPECT_TRUE(iso.IsBlockDump());
		// This is the disc size given to WriteHeader, not the number of blocks stored.
		EXPECT_EQ(iso.GetBlockCount(), IsoBlocks());
		EXPECT_EQ(iso.GetBlockSize(), c.blockSize);
		EXPECT_EQ(iso.GetBlockOffset(), c.blockOffset);
		EXPECT_EQ(iso.GetType(), u32(isoFile::Type_CD));
		EXPECT_EQ(iso.GetDumpCount(), 5);
		for (u32 lsn : {16u, 17u, 7u, 18u, 19u})
		{
			Bytes buffer = Buffer();
			iso.ReadBlock(buffer.data(), lsn);
			EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 24 + 2048), Block(Iso(), lsn)) << lsn;
			if (c.blockSize == 2448)
			{
				EXPECT_EQ(buffer[2447], u8(lsn)) << "sub-channel bytes";
			}
		}

		ConsoleCapture capture;
		Bytes buffer = Buffer();
		iso.ReadBlock(buffer.data(), 5);
		EXPECT_TRUE(capture.Contains(L"Block 5 not found in dump"));
		// With an offset of 0 this compares two empty ranges, and the marker check below then
		// looks at the very first byte.
		EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.blockOffset), Bytes(c.blockOffset, 0));
		EXPECT_EQ(buffer[c.blockOffset], 0xEE) << "nothing read for a missing block";
	}
}

// The header is valid and a record exists, but the volume descriptor in block 16 was never dumped,
// so the image cannot be identified.
TEST_F(IsoFileTest, DumpWithoutBlock16IsNoImage)
{
	const wxString path = Scratch().WxPath("nodesc.dump");
	{
		isoFile dump;
		dump.Create(path);
		dump.WriteHeader(2048, IsoBlocks());
		Bytes sector = Buffer(0);
		dump.WriteBlock(sector.data(), 3);
	}
	isoFile iso;
	EXPECT_THROW(iso.Open(path), Exception::BadStream);
}

struct CraftedHeader
{
	const char* name;
	u32 blockSize;
	u32 blocks;
	// Unsigned, so that a negative offset can be given by its bit pattern: 0xFFFFFFE8 is -24 when
	// read as signed.
	u32 blockOffset;
	size_t fileSize; // 0: header plus one 2452-byte record
};

void PrintTo(const CraftedHeader& c, std::ostream* os)
{
	*os << c.name;
}

class IsoFileCraftedDump : public IsoFileTest, public testing::WithParamInterface<CraftedHeader>
{
};

// A block must fit the raw buffer and sit at the offset that belongs to its size: 2048 at 24, 2336
// at 16, 2448 at 0. BlockPastTheBuffer would end at 2400 + 2048 = 4448. The fields of
// TruncatedHeader are valid; only its length is wrong.
const CraftedHeader CraftedHeaders[] = {
	{"OversizedBlocks", 65536, 100, 0, 0},
	{"BlockPastTheBuffer", 2048, 100, 2400, 0},
	{"NegativeOffset", 2048, 100, 0xFFFFFFE8u, 0},
	{"UnplacedIsoBlocks", 2048, 100, 0, 0},
	{"Mode2AtZero", 2336, 100, 0, 0},
	{"RawAtSixteen", 2448, 100, 16, 0},
	{"ZeroBlockSize", 0, 100, 0, 0},
	{"HugeBlockSize", 0xFFFFFFF0u, 100, 0, 0},
	{"TruncatedHeader", 2048, 100, 24, 10},
};

INSTANTIATE_TEST_SUITE_P(, IsoFileCraftedDump, testing::ValuesIn(CraftedHeaders),
						 [](const testing::TestParamInfo<CraftedHeader>& info)
						 { return std::string(info.param.name); });

TEST_P(IsoFileCraftedDump, IsRefused)
{
	const CraftedHeader& c = GetParam();
	Bytes file(16 + 2452, 0);
	// The four marker bytes make the file count as a dump; block size, block count and block
	// offset follow at 4, 8 and 12 and complete the 16-byte header.
	std::memcpy(file.data(), "BDV2", 4);
	Put32(file, 4, c.blockSize);
	Put32(file, 8, c.blocks);
	Put32(file, 12, c.blockOffset);
	// The only record claims to be block 16, the one a mount needs.
	Put32(file, 16, 16);
	// Cutting to 10 bytes ends the file in the middle of the block count.
	if (c.fileSize)
		file.resize(c.fileSize);
	const wxString path = Scratch().Write(std::string(c.name) + ".dump", file);

	ConsoleCapture capture;
	isoFile probe;
	EXPECT_FALSE(probe.Probe(path));
	isoFile iso;
	try
	{
		iso.Open(path);
		FAIL() << "a crafted dump was mounted";
	}
	catch (const Exception::BadStream& ex)
	{
		EXPECT_TRUE(ex.DiagMsg().Contains(L"ISO mounting failed"));
	}
	// The exception text is the same as for other unknown files, so this line is what ties the
	// refusal to the header. The capture spans Probe and Open, and either may have logged it.
	EXPECT_TRUE(capture.Contains(L"has an unusable header"));
	EXPECT_FALSE(iso.IsOpen());
}

TEST_F(IsoFileTest, WriteErrorsNameTheByteCount)
{
	isoFile dump;
	// On Linux this device can be opened, but each write to it fails with ENOSPC.
	dump.Create(L"/dev/full");
	try
	{
		dump.WriteHeader(2048, 10);
		FAIL() << "a write to a full device succeeded";
	}
	catch (const Exception::BadStream& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"An error occurred while writing 16 bytes to file: No space left on device");
	}
	EXPECT_THROW(dump.WriteHeader(2000, 10), Exception::BadStream) << "no dump of an unreadable block size";
}
