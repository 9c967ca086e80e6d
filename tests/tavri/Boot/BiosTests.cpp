/*
 * Checks how BIOS images are recognised, described and loaded, using ROM images that SyntheticRom
 * builds so that single parts can be changed or cut off. The first half drives LoadBiosVersion
 * over a memory stream through ReadVersion, and IsBiosFile over files in a ScratchDir. The second
 * half drives LoadBiosImage, which fills the areas of a RomAreas and sets the globals
 * BiosChecksum, BiosVersion, BiosDescription and BiosRegion. Those globals outlive a test, so a
 * test that reads them loads an image first. A ConsoleCapture has to exist before the call whose
 * output is examined.
 */
#include "BiosTools.h"
#include "BootFixtures.h"

#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <algorithm>

using namespace BootTest;

namespace
{
// Also the size of the main ROM area: LongerFileFillsOnlyTheArea compares that whole area with an
// image of this length.
constexpr u32 FourMegabytes = 0x400000;

// Expected both from the stream check and from a failed load, so the two paths must word it alike.
const wchar_t* const NotBiosUser = L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.";

// The four ROM areas of an EE memory block, zeroed as the block's reset leaves them.
struct RomAreas
{
	// The zeros matter to the checksum tests: a word that no file reaches adds nothing to the XOR.
	std::vector<u8> rom = std::vector<u8>(BiosRomAreas::RomSize, 0);
	std::vector<u8> rom1 = std::vector<u8>(BiosRomAreas::Rom1Size, 0);
	std::vector<u8> rom2 = std::vector<u8>(BiosRomAreas::Rom2Size, 0);
	std::vector<u8> erom = std::vector<u8>(BiosRomAreas::EromSize, 0);

	// The spans view these vectors, so what LoadBiosImage writes is read back from the members,
	// and the RomAreas must outlive them. All four are byte vectors: swapping two would still
	// compile.
	BiosRomAreas Spans() { return {rom, rom1, rom2, erom}; }
};

// Each byte is the seed plus 13 times its index, modulo 256: seed 1 gives 1, 14, 27. Two different
// seeds below 256 differ at every index, so a module loaded from the wrong file cannot compare
// equal.
std::vector<u8> Pattern(size_t size, u8 seed)
{
	std::vector<u8> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<u8>(seed + i * 13);
	return bytes;
}

// Runs LoadBiosVersion over an image held in memory.
void ReadVersion(const std::vector<u8>& image, u32& version, wxString& description, wxString& region)
{
	// The stream reads the caller's bytes in place, so the image has to outlive it. The name is
	// what a BadStream carries as its path; BiosRefused compares against it.
	NamedStreamReader stream(new wxMemoryInputStream(image.data(), image.size()), L"memory.bin");
	LoadBiosVersion(stream, version, description, region);
}
} // namespace

TEST(Bios, SyntheticRomIsDescribed)
{
	// The directory describes exactly as many bytes as the image has, so no percentage follows the
	// description.
	const std::vector<u8> image = SyntheticRom().FillTo(FourMegabytes).Build();
	ASSERT_EQ(image.size(), FourMegabytes);

	ConsoleCapture capture;
	u32 version = 0;
	wxString description, region;
	ReadVersion(image, version, description, region);
	EXPECT_EQ(description, L"Europe  v01.60(14/06/2004)  Console");
	// The major number is the high byte and the minor number, read as decimal, the low byte: 01.60
	// gives 1 << 8 | 60 = 0x13C.
	EXPECT_EQ(version, 0x13Cu);
	EXPECT_EQ(region, L"Europe");
	EXPECT_TRUE(capture.Contains(L"Bios Found: Europe  v01.60(14/06/2004)  Console")) << capture.AllText();
}

// One ROMVER text and what must come out of it. The text is two digits of major version, two of
// minor, a region letter, a console type letter, then year, month and day.
struct RomVerCase
{
	const char* romver;
	const wchar_t* description;
	u32 version;
	const wchar_t* region;
};

// GoogleTest finds this overload by the argument's type and shows the text in failures instead of
// the raw bytes of the struct.
void PrintTo(const RomVerCase& c, std::ostream* os)
{
	*os << c.romver;
}

class BiosRomVer : public testing::TestWithParam<RomVerCase>
{
};

TEST_P(BiosRomVer, GivesDescriptionVersionAndRegion)
{
	const RomVerCase& c = GetParam();
	ConsoleCapture capture;
	u32 version = 0;
	wxString description, region;
	ReadVersion(SyntheticRom(c.romver).FillTo(FourMegabytes).Build(), version, description, region);
	EXPECT_EQ(description, c.description);
	EXPECT_EQ(version, c.version);
	EXPECT_EQ(region, c.region);
}

// An unknown type letter, as in "XZ", leaves the end of the description empty, and an unknown
// region letter is shown as it is. In the last case the minor number starts with a byte that is no
// digit, so it counts as 0 and the version is 0x100, while the description still shows the bytes.
// That literal is split because a hex escape would swallow a hex digit following it.
INSTANTIATE_TEST_SUITE_P(
	Texts, BiosRomVer,
	testing::Values(RomVerCase{"0160EC20040614", L"Europe  v01.60(14/06/2004)  Console", 0x13C, L"Europe"},
					// Leading zeros are decimal: "09" is nine, "08" eight.
					RomVerCase{"0109JD19991231", L"Japan   v01.09(31/12/1999)  Devel", 0x109, L"Japan"},
					RomVerCase{"0208AC20050101", L"USA     v02.08(01/01/2005)  Console", 0x208, L"USA"},
					RomVerCase{"0190CC20060101", L"China   v01.90(01/01/2006)  Console", 0x15A, L"China"},
					RomVerCase{"0200HC20060101", L"HK      v02.00(01/01/2006)  Console", 0x200, L"HK"},
					RomVerCase{"0150PD20030101", L"Free    v01.50(01/01/2003)  Devel", 0x132, L"Free"},
					RomVerCase{"0100TD20000101", L"T10K    v01.00(01/01/2000)  Devel", 0x100, L"T10K"},
					RomVerCase{"0100XZ20000101", L"Test    v01.00(01/01/2000)  ", 0x100, L"Test"},
					RomVerCase{"0170RC20041230", L"R       v01.70(30/12/2004)  Console", 0x146, L"R"},
					// Bytes >= 0x80 are plain 8-bit text: an unknown region byte stands for itself.
					RomVerCase{"01\xB6"
							   "0\xC9"
							   "C2004061\xFF",
							   L"\u00C9       v01.\u00B60(1\u00FF/06/2004)  Console", 0x100, L"\u00C9"}));

TEST(Bios, ShortImageShowsThePercentagePresent)
{
	ScratchDir dir;
	// Build cuts the file to 2 MB while its directory still describes 4 MB, hence 50%. An
	// incomplete image still counts as a BIOS.
	const wxString path = dir.Write("half.bin", SyntheticRom().FillTo(FourMegabytes).Build(FourMegabytes / 2));

	ConsoleCapture capture;
	wxString description;
	EXPECT_TRUE(IsBiosFile(path, description));
	EXPECT_EQ(description, L"Europe  v01.60(14/06/2004)  Console 50%");
}

TEST(Bios, WholeImageShowsNoPercentage)
{
	ScratchDir dir;
	const wxString path = dir.Write("whole.bin", SyntheticRom().FillTo(FourMegabytes).Build());
	ConsoleCapture capture;
	wxString description;
	EXPECT_TRUE(IsBiosFile(path, description));
	EXPECT_EQ(description, L"Europe  v01.60(14/06/2004)  Console");
}

TEST(Bios, ExpectedSizeCountsTheTerminatorSize)
{
	// offset + (terminator size mod 16) - 16: with 15 the image must be 4 MB - 1 bytes long.
	const SyntheticRom rom = SyntheticRom().FillTo(FourMegabytes).TerminatorSize(0x2f);
	ConsoleCapture capture;
	u32 version;
	wxString description, region;
	ReadVersion(rom.Build(FourMegabytes - 1), version, description, region);
	EXPECT_EQ(description, L"Europe  v01.60(14/06/2004)  Console");
	// A single missing byte makes the image incomplete, and the share is rounded down, so it shows
	// 99% and not 100%.
	ReadVersion(rom.Build(FourMegabytes - 2), version, description, region);
	EXPECT_EQ(description, L"Europe  v01.60(14/06/2004)  Console 99%");
}

struct NotBiosCase
{
	const char* what;
	std::vector<u8> image;
	const wchar_t* diag; // null: any stream error
};

void PrintTo(const NotBiosCase& c, std::ostream* os)
{
	*os << c.what;
}

class BiosRefused : public testing::TestWithParam<NotBiosCase>
{
};

// Each image is tried twice: as a stream, where the reason arrives as an exception, and as a file,
// where IsBiosFile only answers false.
TEST_P(BiosRefused, IsNotABios)
{
	const NotBiosCase& c = GetParam();
	ConsoleCapture capture;
	try
	{
		u32 version;
		wxString description, region;
		ReadVersion(c.image, version, description, region);
		// FAIL returns from the test, so the file check below runs only once the stream has been
		// refused.
		FAIL() << c.what;
	}
	catch (Exception::BadStream& ex)
	{
		EXPECT_EQ(ex.m_stream_path, L"memory.bin") << c.what;
		if (c.diag)
		{
			// The handler also accepts classes derived from BadStream, so the exact type is
			// compared wherever a particular message is expected.
			EXPECT_EQ(typeid(ex), typeid(Exception::BadStream)) << c.what;
			EXPECT_EQ(ex.DiagMsg(), c.diag) << c.what;
			EXPECT_EQ(ex.UserMsg(), NotBiosUser) << c.what;
		}
	}

	ScratchDir dir;
	wxString description = L"untouched";
	EXPECT_FALSE(IsBiosFile(dir.Write("notbios.bin", c.image), description)) << c.what;
}

static std::vector<u8> RomverBeyondTheEnd()
{
	// A directory whose ROMVER entry points past the end of a short image.
	std::vector<u8> image = SyntheticRom("").Add("BIG", {}, 0x100000).Add("ROMVER", {'0', '1'}).Build();
	// Before ROMVER come 0x40 bytes of RESET, 0x60 of directory, 0x30 of EXTINFO and 0x100000 of
	// BIG, which puts its text at 0x1000D0. Keeping 0x200 bytes leaves the directory whole and
	// loses the text.
	image.resize(0x200);
	return image;
}

static std::vector<u8> DirectoryWithoutEnd()
{
	std::vector<u8> image = SyntheticRom().Build();
	// The records of RESET, ROMDIR and EXTINFO remain; the one of ROMVER goes together with the
	// terminator.
	image.resize(0x40 + 3 * 16); // cut inside the directory: no terminator
	return image;
}

static std::vector<u8> TextFile()
{
	// The word RESET stands at offset 38, which is no multiple of the 16-byte record size, so a
	// search record by record does not meet it.
	const std::string text = "This is a text file, not a ROM image.\nRESET is not at the start of a record.\n";
	return std::vector<u8>(text.begin(), text.end());
}

// The first three images have no record named RESET. A complete directory without a ROMVER entry
// is reported with the ROMDIR text. For the two images cut short, a null message accepts whatever
// kind of BadStream the reading ends in.
INSTANTIATE_TEST_SUITE_P(
	Images, BiosRefused,
	testing::Values(NotBiosCase{"text file", TextFile(), L"BIOS version check failed: 'RESET' tag could not be found."},
					NotBiosCase{"empty file", {}, L"BIOS version check failed: 'RESET' tag could not be found."},
					NotBiosCase{"partial record",
								{'R', 'E', 'S', 'E', 'T', 0, 0},
								L"BIOS version check failed: 'RESET' tag could not be found."},
					NotBiosCase{"no ROMVER", SyntheticRom("").FillTo(FourMegabytes).Build(),
								L"BIOS version check failed: 'ROMDIR' tag could not be found."},
					NotBiosCase{"ROMVER beyond the end", RomverBeyondTheEnd(), nullptr},
					NotBiosCase{"directory without end", DirectoryWithoutEnd(), nullptr}));

TEST(Bios, MissingFileIsNotABios)
{
	ScratchDir dir;
	wxString description;
	// A missing file is a plain false here, whereas LoadBiosImage throws for it.
	EXPECT_FALSE(IsBiosFile(dir.WxPath("nothing.bin"), description));
}

TEST(Bios, ResetScanStopsAfterEightMegabytes)
{
	// The directory follows the RESET file: here it is record 0x80000, one past the last one searched.
	ConsoleCapture capture;
	u32 version = 0;
	wxString description, region;
	try
	{
		ReadVersion(SyntheticRom("0160EC20040614", 0x800000).Build(), version, description, region);
		FAIL() << "directory found beyond 8 MB";
	}
	catch (Exception::BadStream& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"BIOS version check failed: 'RESET' tag could not be found.");
	}

	// 0x800000 - 16 is already a multiple of 16, so the directory moves down by exactly one
	// record, to 0x7FFFF, the last one searched.
	ReadVersion(SyntheticRom("0160EC20040614", 0x800000 - 16).Build(), version, description, region);
	EXPECT_EQ(version, 0x13Cu);
}

TEST(Bios, ChecksumIsTheXorOfEveryWord)
{
	std::vector<u8> rom(16, 0);
	// The word at offset 4 stays zero and so leaves no trace in the expected value.
	Put32(rom, 0, 0x11111111);
	Put32(rom, 8, 0x01010101);
	Put32(rom, 12, 0x80000000);
	EXPECT_EQ(ComputeBiosChecksum(rom), 0x11111111u ^ 0x01010101u ^ 0x80000000u);
	// Without any words the result is the starting value, 0.
	EXPECT_EQ(ComputeBiosChecksum({}), 0u);
}

// --------------------------------------------------------------------------------------------
//  LoadBiosImage
// --------------------------------------------------------------------------------------------

TEST(BiosImage, LoadsImageModulesAndState)
{
	ScratchDir dir;
	std::vector<u8> image = SyntheticRom().FillTo(FourMegabytes).Build();
	Put32(image, FourMegabytes - 4, 0xcafef00d); // the checksum covers the whole area
	const wxString bios = dir.Write("scph.bin", image);

	const std::vector<u8> rom1 = Pattern(0x1000, 1);
	dir.Write("scph.bin.rom1", rom1);
	dir.Write("rom1", Pattern(0x1000, 99));                                  // the "<bios>.rom1" file is preferred
	const std::vector<u8> rom2 = Pattern(BiosRomAreas::Rom2Size + 0x100, 2); // larger than its area
	dir.Write("rom2", rom2);

	RomAreas areas;
	ConsoleCapture capture;
	LoadBiosImage(areas.Spans(), bios);

	// The image and the area are both 4 MB long, so this compares the area to its last byte.
	EXPECT_TRUE(std::equal(image.begin(), image.end(), areas.rom.begin()));
	EXPECT_EQ(BiosChecksum, ComputeBiosChecksum(image));
	EXPECT_EQ(BiosVersion, 0x13Cu);
	EXPECT_EQ(BiosDescription, L"Europe  v01.60(14/06/2004)  Console");
	EXPECT_EQ(BiosRegion, L"Europe");
	// One title per load. It drops the padding behind the region and the leading zero of the
	// version: "v01.60" becomes "v1.60".
	ASSERT_EQ(capture.Titles().size(), 1u);
	EXPECT_EQ(capture.Titles()[0], L"Running BIOS (Europe v1.60)");

	EXPECT_TRUE(std::equal(rom1.begin(), rom1.end(), areas.rom1.begin()));
	// The file is shorter than its area, and the rest must keep the zeros it had before the load.
	EXPECT_TRUE(std::all_of(areas.rom1.begin() + rom1.size(), areas.rom1.end(), [](u8 b) { return b == 0; }));
	// Here the area is the shorter side, so the comparison runs over the area; the file's last
	// 0x100 bytes did not fit.
	EXPECT_TRUE(std::equal(areas.rom2.begin(), areas.rom2.end(), rom2.begin()));
	EXPECT_TRUE(std::all_of(areas.erom.begin(), areas.erom.end(), [](u8 b) { return b == 0; }));

	// A missing module is only remarked on in gray; the load goes on without it.
	EXPECT_EQ(capture.ColorOf(L"BIOS erom module not found, skipping..."), (int)ConsoleColor::Gray)
		<< capture.AllText();
	EXPECT_FALSE(capture.Contains(L"rom1 module not found"));
	EXPECT_FALSE(capture.Contains(L"rom2 module not found"));
}

TEST(BiosImage, ChecksumCoversTheWholeArea)
{
	ScratchDir dir;
	const std::vector<u8> image = SyntheticRom().FillTo(FourMegabytes).Build(FourMegabytes / 2);
	const wxString bios = dir.Write("half.bin", image);

	RomAreas areas;
	Put32(areas.rom, FourMegabytes - 4, 0x00c0ffee); // beyond the file: not overwritten, still counted
	ConsoleCapture capture;
	LoadBiosImage(areas.Spans(), bios);
	// From 2 MB on the area is zero except for its last word, so the expected checksum is that of
	// the file with this one word XORed in.
	EXPECT_EQ(BiosChecksum, ComputeBiosChecksum(image) ^ 0x00c0ffee);
	// The directory is read from the whole area, so no percentage.
	EXPECT_EQ(BiosDescription, L"Europe  v01.60(14/06/2004)  Console");
}

TEST(BiosImage, LongerFileFillsOnlyTheArea)
{
	ScratchDir dir;
	std::vector<u8> image = SyntheticRom().FillTo(FourMegabytes).Build(FourMegabytes);
	// Marks the last word that still fits, to show that the area is filled right to its end.
	Put32(image, FourMegabytes - 4, 0x5ca1ab1e);
	const std::vector<u8> beyond = Pattern(0x1000, 0x41);
	std::vector<u8> file = image;
	file.insert(file.end(), beyond.begin(), beyond.end());
	const wxString bios = dir.Write("long.bin", file);
	RomAreas areas;
	ConsoleCapture capture;
	LoadBiosImage(areas.Spans(), bios);
	EXPECT_EQ(BiosVersion, 0x13Cu);
	// The area holds exactly the first 4 MB; what lies beyond reaches neither it nor the module areas.
	EXPECT_TRUE(areas.rom == image);
	EXPECT_EQ(BiosChecksum, ComputeBiosChecksum(image));
	const auto zero = [](u8 b) { return b == 0; };
	EXPECT_TRUE(std::all_of(areas.rom1.begin(), areas.rom1.end(), zero));
	EXPECT_TRUE(std::all_of(areas.rom2.begin(), areas.rom2.end(), zero));
	EXPECT_TRUE(std::all_of(areas.erom.begin(), areas.erom.end(), zero));
}

struct BiosFailureCase
{
	const char* what;
	std::string file; // created in the scratch folder unless empty
	std::vector<u8> content;
	std::string path; // what is configured, relative to the scratch folder ("" = nothing configured)
	const wchar_t* diag;
	const wchar_t* user;
};

void PrintTo(const BiosFailureCase& c, std::ostream* os)
{
	*os << c.what;
}

class BiosImageFailure : public testing::TestWithParam<BiosFailureCase>
{
};

// Whatever stops the load, the caller gets a BiosLoadFailed that names the configured path, along
// with a diagnostic and a user text.
TEST_P(BiosImageFailure, IsBiosLoadFailed)
{
	const BiosFailureCase& c = GetParam();
	ScratchDir dir;
	if (!c.file.empty())
		dir.Write(c.file, c.content);
	// An empty path stays an empty string, "/" stands for the scratch folder itself, and anything
	// else is a name inside that folder.
	const wxString path = c.path.empty() ? wxString() : (c.path == "/" ? dir.WxPath("") : dir.WxPath(c.path));

	RomAreas areas;
	ConsoleCapture capture;
	try
	{
		LoadBiosImage(areas.Spans(), path);
		FAIL() << c.what;
	}
	catch (Exception::BiosLoadFailed& ex)
	{
		EXPECT_EQ(ex.m_stream_path, path) << c.what;
		EXPECT_EQ(ex.DiagMsg(), c.diag) << c.what;
		EXPECT_EQ(ex.UserMsg(), c.user) << c.what;
	}
}

// A folder is reported like a missing configuration, and an empty file like a missing one. For an
// image that is no BIOS, the diagnostic and user texts are those of the stream check, but the
// exception is a BiosLoadFailed.
INSTANTIATE_TEST_SUITE_P(
	Configurations, BiosImageFailure,
	testing::Values(
		BiosFailureCase{
			"nothing configured",
			"",
			{},
			"",
			L"BIOS has not been configured, or the configuration has been corrupted.",
			L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or the configuration has been "
			L"corrupted.  Please re-configure."},
		BiosFailureCase{
			"a folder",
			"",
			{},
			"/",
			L"BIOS has not been configured, or the configuration has been corrupted.",
			L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or the configuration has been "
			L"corrupted.  Please re-configure."},
		BiosFailureCase{"missing file",
						"",
						{},
						"scph.bin",
						L"Configured BIOS file does not exist, or has a file size of zero.",
						L"The configured BIOS file does not exist.  Please re-configure."},
		BiosFailureCase{"empty file",
						"scph.bin",
						{},
						"scph.bin",
						L"Configured BIOS file does not exist, or has a file size of zero.",
						L"The configured BIOS file does not exist.  Please re-configure."},
		BiosFailureCase{"not a BIOS", "scph.bin", TextFile(), "scph.bin",
						L"BIOS version check failed: 'RESET' tag could not be found.", NotBiosUser},
		BiosFailureCase{"no ROMVER", "scph.bin", SyntheticRom("").FillTo(FourMegabytes).Build(), "scph.bin",
						L"BIOS version check failed: 'ROMDIR' tag could not be found.", NotBiosUser}));

TEST(BiosImage, FailureKeepsTheLastDescription)
{
	ScratchDir dir;
	// Differs from the default ROMVER used by the other load tests, so a description left over
	// from one of them cannot satisfy the check at the end.
	const wxString good = dir.Write("good.bin", SyntheticRom("0109JD19991231").FillTo(FourMegabytes).Build());
	const wxString bad = dir.Write("bad.bin", TextFile());
	ConsoleCapture capture;
	{
		RomAreas areas;
		LoadBiosImage(areas.Spans(), good);
	}
	RomAreas areas;
	EXPECT_THROW(LoadBiosImage(areas.Spans(), bad), Exception::BiosLoadFailed);
	EXPECT_EQ(BiosDescription, L"Japan   v01.09(31/12/1999)  Devel");
}
