/*
 * Covers the layer between the drive and a disc source: selecting a source, opening it, finding
 * out the disc type, reading, and dumping the blocks that were read. A test usually picks a source
 * and its file, opens it, queries or reads, and closes again. FakePlugin forwards most calls to
 * the Iso source and overrides the answers a test wants to control. The selected source, the
 * cached disc type, the dump and the fake's variables are all global, so the fixture resets the
 * fake around each test.
 */
#include "ConsoleCapture.h"
#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"

#include "CDVD/CdvdSource.h"
#include "CDVD/IsoFile.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace DiscTest;

namespace
{
// A CDVD plug-in made of test functions: the data comes from the host's "Iso" source, while the open result, the
// tray, the disc type and the track list are what each test says.
namespace FakePlugin
{
// 1 plays a cancelled dialog and -1 a failure; other values count as opened.
s32 openResult = 0;
s32 trayStatus = 0;
s32 diskType = CDVD_TYPE_PS2CD;
CdvdTrackNumbers tracks = {1, 1};
std::vector<CdvdTrackDescriptor> table; // index = track; [0] is the disc end
// Shows whether a type query reached the plug-in or was answered from the cache.
int diskTypeCalls = 0;

// On a cancelled or failed open the image stays closed. Otherwise the Iso source opens it, and
// openResult is returned whatever that source answered.
s32 TV_CALLBACK Open(const char* name)
{
	if (openResult == -1 || openResult == 1)
		return openResult;
	IsoSourceApi.open(name);
	return openResult;
}
s32 TV_CALLBACK GetTrayStatus()
{
	return trayStatus;
}
s32 TV_CALLBACK GetDiskType()
{
	++diskTypeCalls;
	return diskType;
}
s32 TV_CALLBACK GetTN(CdvdTrackNumbers* tn)
{
	*tn = tracks;
	return 0;
}
// Without a table the image describes its own tracks. With one, a track past its end fails with -1
// and index 0 gives the disc end.
s32 TV_CALLBACK GetTD(u8 track, CdvdTrackDescriptor* td)
{
	if (table.empty())
		return IsoSourceApi.getTD(track, td);
	if (track >= table.size())
		return -1;
	*td = table[track];
	return 0;
}

// Keeps what the host handed over, so a test can compare it.
PluginCallback newDiskCallback = nullptr;
void TV_CALLBACK NewDiskCB(PluginCallback callback)
{
	newDiskCallback = callback;
}
s32 TV_CALLBACK FailingReadSector(u8*, u32, s32)
{
	return -1;
}

// Begins as a copy of the Iso table, so reads come from a real image and only the listed calls are
// faked.
CdvdSourceApi Table()
{
	CdvdSourceApi api = IsoSourceApi;
	api.open = Open;
	api.getTrayStatus = GetTrayStatus;
	api.getDiskType = GetDiskType;
	api.getTN = GetTN;
	api.getTD = GetTD;
	return api;
}

void Reset()
{
	openResult = 0;
	trayStatus = 0;
	diskType = CDVD_TYPE_PS2CD;
	tracks = {1, 1};
	table.clear();
	diskTypeCalls = 0;
	newDiskCallback = nullptr;
}
} // namespace FakePlugin

// Set-up and tear-down of the suite run once per suite. The classification suite derives from this
// class and so builds its own folder and image; the static pointers are filled anew for it.
class CdvdSourceTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		s_scratch = new ScratchDir("tavri-cdvdsource");
		s_ps2cd = new wxString(s_scratch->Write(
			"ps2cd.iso", MakeIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
											  {"SLUS_200.62", Pattern(5000, 1)}})));
	}
	static void TearDownTestSuite()
	{
		delete s_ps2cd;
		delete s_scratch;
	}
	void SetUp() override { FakePlugin::Reset(); }
	void TearDown() override { FakePlugin::Reset(); }

	// Binds the fake, selects it and opens the file. Values such as openResult and the track table
	// must be set before the call, since the open already uses them.
	static bool OpenPlugin(const wxString& path)
	{
		DiscSourceScope::BindPlugin(FakePlugin::Table());
		cdvdSelectSource(CDVDsrc_Plugin);
		cdvdSetSourceFile(CDVDsrc_Plugin, path);
		return cdvdSourceOpen();
	}

	DiscSourceScope m_scope;
	inline static ScratchDir* s_scratch = nullptr;
	inline static wxString* s_ps2cd = nullptr;
};
} // namespace

TEST_F(CdvdSourceTest, NoDiscAnswers)
{
	// Calls about the drive's state answer 0, while calls that would deliver data fail with -1 or
	// a null buffer.
	const CdvdSourceApi& api = NoDiscSourceApi;
	u8 buffer[2448] = {};
	CdvdSubQ subq;
	CdvdTrackNumbers tn;
	CdvdTrackDescriptor td;
	s32 type;
	u32 start;
	EXPECT_EQ(api.open("anything"), 0);
	EXPECT_EQ(api.open(nullptr), 0);
	EXPECT_EQ(api.getDiskType(), 0);
	EXPECT_EQ(api.getTrayStatus(), 0);
	EXPECT_EQ(api.ctrlTrayOpen(), 0);
	EXPECT_EQ(api.ctrlTrayClose(), 0);
	EXPECT_EQ(api.getBuffer(), nullptr);
	EXPECT_EQ(api.readTrack(16, 3), -1);
	EXPECT_EQ(api.readSubQ(16, &subq), -1);
	EXPECT_EQ(api.getTN(&tn), -1);
	EXPECT_EQ(api.getTD(0, &td), -1);
	EXPECT_EQ(api.getTOC(buffer), -1);
	EXPECT_EQ(api.readSector(buffer, 16, 3), -1);
	EXPECT_EQ(api.getBuffer2(buffer), -1);
	EXPECT_EQ(api.getDualInfo(&type, &start), -1);
	api.close();
	api.newDiskCB(nullptr);
}

TEST_F(CdvdSourceTest, NoDiscMakesNoDump)
{
	// Dumps are created in the current folder, so the test moves to a folder of its own and can
	// search it for strays.
	std::filesystem::current_path(s_scratch->Root());
	EmuConfig.CdvdDumpBlocks = true;
	cdvdSelectSource(CDVDsrc_NoDisc);
	EXPECT_TRUE(cdvdSourceOpen());
	EXPECT_EQ(cdvdGetDiskType(), 0);
	EXPECT_FALSE(cdvdBlockDumpActive());
	for (const auto& entry : std::filesystem::directory_iterator(s_scratch->Root()))
		EXPECT_NE(entry.path().extension(), ".dump") << entry.path();
}

TEST_F(CdvdSourceTest, SelectingASourceClosesThePluginFirst)
{
	static int closes = 0;
	// The lambda has no captures and can only count in a static variable. That keeps its value if
	// the test runs again in the same process, hence the reset.
	closes = 0;
	cdvdRequestPluginClose = [] { ++closes; };
	struct Case
	{
		int index;
		int current;
		const CdvdSourceApi* table;
	};
	// Numbers outside the known sources, here 7 and -1, select the no-disc source.
	for (const Case& c : {Case{0, CDVDsrc_Iso, &IsoSourceApi}, Case{1, CDVDsrc_Plugin, &PluginSourceApi},
						  Case{2, CDVDsrc_NoDisc, &NoDiscSourceApi}, Case{7, CDVDsrc_NoDisc, &NoDiscSourceApi},
						  Case{-1, CDVDsrc_NoDisc, &NoDiscSourceApi}})
	{
		cdvdSelectSource(c.index);
		EXPECT_EQ(cdvdCurrentSource(), c.current) << c.index;
		EXPECT_EQ(&cdvdCurrentSourceApi(), c.table) << c.index;
	}
	// One close request for each of the five selections, the invalid ones included.
	EXPECT_EQ(closes, 5);

	cdvdSetSourceFile(CDVDsrc_Iso, L"a.iso");
	cdvdSetSourceFile(CDVDsrc_Plugin, L"b.iso");
	EXPECT_EQ(cdvdSourceFile(CDVDsrc_Iso), L"a.iso");
	EXPECT_EQ(cdvdSourceFile(CDVDsrc_Plugin), L"b.iso");
	EXPECT_EQ(cdvdSourceFile(5), L"");
}

TEST_F(CdvdSourceTest, PluginWithoutFunctionsFails)
{
	// A table without a single function set. Calls through the current source must answer with
	// failures instead of jumping through null pointers.
	DiscSourceScope::BindPlugin(CdvdSourceApi{});
	cdvdSelectSource(CDVDsrc_Plugin);
	const CdvdSourceApi& api = cdvdCurrentSourceApi();
	u8 buffer[2448];
	EXPECT_EQ(api.open("x"), -1);
	EXPECT_EQ(api.readTrack(0, 3), -1);
	EXPECT_EQ(api.getBuffer(), nullptr);
	EXPECT_EQ(api.readSector(buffer, 0, 3), -1);
	EXPECT_FALSE(cdvdSourceOpen());
}

TEST_F(CdvdSourceTest, OpenResults)
{
	// A cancelled open leaves as an exception, so callers can tell it from a failure, which only
	// returns false.
	FakePlugin::openResult = 1;
	try
	{
		OpenPlugin(*s_ps2cd);
		FAIL() << "a cancelled open went on";
	}
	catch (const Exception::CancelEvent& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"User canceled the CDVD plugin's open dialog.");
	}

	FakePlugin::openResult = -1;
	EXPECT_FALSE(OpenPlugin(*s_ps2cd));

	FakePlugin::openResult = 2;
	EXPECT_TRUE(OpenPlugin(*s_ps2cd)) << "any other result counts as opened";
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_PS2CD);
}

TEST_F(CdvdSourceTest, OpenHandsOverTheNewDiscCallback)
{
	CdvdSourceApi api = FakePlugin::Table();
	// The shared fake table does not replace this entry, so the test hooks it itself to see which
	// function the open passes on.
	api.newDiskCB = FakePlugin::NewDiskCB;
	DiscSourceScope::BindPlugin(api);
	cdvdSelectSource(CDVDsrc_Plugin);
	cdvdSetSourceFile(CDVDsrc_Plugin, *s_ps2cd);
	EXPECT_TRUE(cdvdSourceOpen());
	EXPECT_EQ(FakePlugin::newDiskCallback, CdvdHostNewDisk);
}

TEST_F(CdvdSourceTest, DiscTypeIsCachedUntilClose)
{
	ASSERT_TRUE(OpenPlugin(*s_ps2cd));
	// Opening may have asked for the type already, so the count is compared with this value and
	// not with zero.
	const int afterOpen = FakePlugin::diskTypeCalls;
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_PS2CD);
	EXPECT_EQ(FakePlugin::diskTypeCalls, afterOpen);

	FakePlugin::trayStatus = 1;
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_PS2CD) << "cached";
	// Dropping the cache makes the next query look at the tray, and an open tray outranks the type
	// the plug-in reports.
	cdvdResetDiskTypeCache();
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_NODISC) << "tray open";
	// Closing drops the cached type as well, so the query below sees the new disc type without
	// another reset.
	cdvdSourceClose();
	FakePlugin::trayStatus = 0;
	FakePlugin::diskType = CDVD_TYPE_NODISC;
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_NODISC) << "the source reports no disc";
}

TEST_F(CdvdSourceTest, ReadTrackRecordsTheLastRead)
{
	ASSERT_TRUE(DiscSourceScope::OpenIso(*s_ps2cd));
	struct Case
	{
		u32 lsn;
		s32 mode;
		s32 size;
	};
	// A known starting value: the first case must change it to 2352, so a size that was never
	// recorded would show.
	cdvdLastReadSize = 2048;
	// Modes 1 and 4 both count as 2340 bytes. The recorded size depends on the mode, not on the
	// block.
	for (const Case& c :
		 {Case{16, 0, 2352}, Case{17, 1, 2340}, Case{18, 4, 2340}, Case{19, 2, 2328}, Case{20, 3, 2048}})
	{
		EXPECT_EQ(cdvdSourceReadTrack(c.lsn, c.mode), 0);
		EXPECT_EQ(cdvdLastReadLsn, c.lsn);
		EXPECT_EQ(cdvdLastReadSize, c.size) << "mode " << c.mode;
	}
	u8 data[2448];
	EXPECT_EQ(cdvdSourceReadTrack(16, 3), 0);
	EXPECT_EQ(cdvdSourceGetBuffer(data), 0);
	// Block 16 is the volume descriptor, and its identifier starts at the second byte. Mode 3
	// delivers plain data, so no header has to be skipped.
	EXPECT_EQ(std::memcmp(data + 1, "CD001", 5), 0);
	EXPECT_EQ(cdvdSourceReadSector(data, 16), 0);
	EXPECT_EQ(std::memcmp(data + 1, "CD001", 5), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Classification

struct ClassCase
{
	// Also becomes part of the test name, where GoogleTest accepts only letters, digits and
	// underscores, and it has to be unique.
	const char* name;
	std::vector<FileSpec> files;
	bool dvd; // a root directory of several sectors
	s32 expected;
	// Null when only the type matters and the logged line is not checked.
	const wchar_t* openLine;
};

// GoogleTest prints a parameter with this function; without it a failure message would list the
// raw bytes of the structure.
void PrintTo(const ClassCase& c, std::ostream* os)
{
	*os << c.name;
}

class CdvdClassification : public CdvdSourceTest, public testing::WithParamInterface<ClassCase>
{
};

// BOOT2 marks PS2 discs and BOOT marks PS1 discs; PSX.EXE is enough without a SYSTEM.CNF. The same
// SYSTEM.CNF gives a CD or a DVD type depending on how the image is built.
const ClassCase ClassCases[] = {
	{"Ps2Cd",
	 {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}},
	 false,
	 CDVD_TYPE_PS2CD,
	 L" * CDVD Disk Open: CD, 1 tracks (1 to 1):"},
	{"Ps2Dvd",
	 {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}},
	 true,
	 CDVD_TYPE_PS2DVD,
	 L" * CDVD Disk Open: DVD, Single layer or unknown:"},
	{"Ps1Cnf", {{"SYSTEM.CNF", FromText("BOOT = cdrom:\\SLPS_000.01;1\r\n")}}, false, CDVD_TYPE_PSCD, nullptr},
	{"Ps1Exe", {{"PSX.EXE", Pattern(100, 1)}}, false, CDVD_TYPE_PSCD, nullptr},
	{"DvdVideo", {{"VIDEO_TS/VIDEO_TS.IFO", Pattern(100, 1)}}, true, CDVD_TYPE_DVDV, nullptr},
	{"CnfWithoutBoot", {{"SYSTEM.CNF", FromText("VMODE = NTSC\r\n")}}, false, CDVD_TYPE_ILLEGAL, nullptr},
	{"PlainData", {{"README.TXT", FromText("hello")}}, false, CDVD_TYPE_ILLEGAL, nullptr},
};

INSTANTIATE_TEST_SUITE_P(, CdvdClassification, testing::ValuesIn(ClassCases),
						 [](const testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

TEST_P(CdvdClassification, ByTheFilesOnTheDisc)
{
	const ClassCase& c = GetParam();
	const Bytes image = c.dvd ? MakeDvdIso(*s_scratch, c.files) : MakeIso(*s_scratch, c.files);
	const wxString path = s_scratch->Write(std::string(c.name) + ".iso", image);
	ConsoleCapture capture;
	ASSERT_TRUE(DiscSourceScope::OpenIso(path));
	EXPECT_EQ(cdvdGetDiskType(), c.expected);
	if (c.openLine)
	{
		EXPECT_TRUE(capture.Contains(c.openLine)) << capture.AllText();
	}
	// An image has one data track that covers it completely, so its length is the file size
	// divided by 2048.
	EXPECT_TRUE(
		capture.Contains(wxString::Format(L" * * Track 1: Data (Mode 1) (%u sectors)", u32(image.size() / 2048))))
		<< capture.AllText();
}

TEST_F(CdvdSourceTest, LargeSingleTrackImageWithCdRootIsACd)
{
	ScratchDir dir("tavri-class");
	const Bytes head = MakeIso(dir, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}});
	// 400000 blocks are about 819 MB, yet the root directory of CD style still decides for CD.
	const wxString path = WriteSparseImage(dir, "big.iso", 400000, head);
	ASSERT_TRUE(DiscSourceScope::OpenIso(path));
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_PS2CD);
}

TEST_F(CdvdSourceTest, LargerThanAnyCdIsADvd)
{
	ScratchDir dir("tavri-class");
	const Bytes head = MakeIso(dir, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}});
	// The same kind of root directory as in the test before, but with 452850 blocks the size
	// overrides it.
	const wxString path = WriteSparseImage(dir, "dvd5.iso", 452850, head);
	ConsoleCapture capture;
	ASSERT_TRUE(DiscSourceScope::OpenIso(path));
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_PS2DVD);
	EXPECT_TRUE(capture.Contains(L" * CDVD Disk Open: DVD, Single layer or unknown:"));
}

TEST_F(CdvdSourceTest, AudioTracksMarkTheCode)
{
	struct Case
	{
		const char* cnf;
		std::vector<CdvdTrackDescriptor> table; // [0] the disc end, then tracks 1..n
		s32 expected;
	};
	// Each descriptor holds a start block and a type: 0x41 is a data track and 1 an audio track.
	// One audio track is enough to turn the PS1 and PS2 types into their CDDA forms, and without a
	// boot line the disc is plain CDDA.
	const Case cases[] = {
		{"BOOT = cdrom:\\SLPS_000.01;1\r\n", {{30000, 0}, {0, 0x41}, {20000, 1}, {25000, 1}}, CDVD_TYPE_PSCDDA},
		{"BOOT2 = cdrom0:\\SLUS_200.62;1\r\n", {{30000, 0}, {0, 0x41}, {20000, 1}}, CDVD_TYPE_PS2CDDA},
		{"VMODE = PAL\r\n", {{30000, 0}, {0, 0x41}, {20000, 1}}, CDVD_TYPE_CDDA},
		{"", {{30000, 0}, {0, 1}, {20000, 1}}, CDVD_TYPE_CDDA},
	};
	for (const Case& c : cases)
	{
		ScratchDir dir("tavri-audio");
		std::vector<FileSpec> files;
		if (*c.cnf)
			files.push_back({"SYSTEM.CNF", FromText(c.cnf)});
		else
			files.push_back({"X.TXT", FromText("x")});
		const wxString path = dir.Write("mixed.iso", MakeIso(dir, files));
		// Entry 0 is the disc end, so four entries mean tracks 1 to 3.
		FakePlugin::tracks = {1, u8(c.table.size() - 1)};
		FakePlugin::table = c.table;
		ConsoleCapture capture;
		ASSERT_TRUE(OpenPlugin(path));
		EXPECT_EQ(cdvdGetDiskType(), c.expected) << c.cnf;
		EXPECT_TRUE(capture.Contains(wxString::Format(L" * CDVD Disk Open: CD, %d tracks (1 to %d):",
													  int(c.table.size() - 1), int(c.table.size() - 1))));
		EXPECT_TRUE(capture.Contains(L" * * Track 2: Audio (")) << capture.AllText();
		cdvdSourceClose();
	}
}

TEST_F(CdvdSourceTest, UnreadableDiscIsIllegal)
{
	// Block 16 cannot be read: no physical class, and the file tests find no file system either.
	CdvdSourceApi api = FakePlugin::Table();
	// Only the sector reads fail. The track list comes from other calls, which is why its line is
	// still logged while the line with the disc class is missing.
	api.readSector = FakePlugin::FailingReadSector;
	DiscSourceScope::BindPlugin(api);
	cdvdSelectSource(CDVDsrc_Plugin);
	cdvdSetSourceFile(CDVDsrc_Plugin, *s_ps2cd);
	ConsoleCapture capture;
	ASSERT_TRUE(cdvdSourceOpen());
	EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_ILLEGAL);
	EXPECT_FALSE(capture.Contains(L" * CDVD Disk Open:"));
	EXPECT_TRUE(capture.Contains(L" * * Track 1: Data (Mode 1)"));
}

TEST_F(CdvdSourceTest, AFileSystemThatCannotBeReadIsIllegal)
{
	// The descriptors read, but a directory or SYSTEM.CNF lies beyond the disc's end: the disc still opens.
	const Bytes good = MakeIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}});
	// 100 blocks past the last one, so a read there has to fail.
	const u32 beyond = u32(good.size() / 2048) + 100;
	// A directory record stores its extent twice, low byte first at offset 2 and high byte first
	// at offset 6. Both copies are patched: 0x1234 is written as 34 12 00 00 00 00 12 34.
	const auto putExtent = [beyond](Bytes& image, size_t record)
	{
		for (int i = 0; i < 4; ++i)
		{
			image[record + 2 + i] = u8(beyond >> (8 * i));
			image[record + 9 - i] = u8(beyond >> (8 * i));
		}
	};
	const std::string cnfName = "SYSTEM.CNF;1";
	const size_t cnfAt = std::search(good.begin(), good.end(), cnfName.begin(), cnfName.end()) - good.begin();
	// If the name were not found, cnfAt - 33 below would not point at a directory record.
	ASSERT_LT(cnfAt, good.size());
	struct Case
	{
		const char* what;
		size_t record; // the directory record whose extent is moved
	};
	// The root record sits at byte 156 of the volume descriptor in block 16. In a directory record
	// the name starts at byte 33, so stepping back 33 from it reaches the start of the record.
	for (const Case& c : {Case{"root", 16 * 2048 + 156}, Case{"SYSTEM.CNF", cnfAt - 33}})
	{
		Bytes image = good;
		putExtent(image, c.record);
		const wxString path = s_scratch->Write(std::string("moved-") + c.what + ".iso", image);
		ConsoleCapture capture;
		bool opened = false;
		EXPECT_NO_THROW(opened = DiscSourceScope::OpenIso(path)) << c.what;
		EXPECT_TRUE(opened) << c.what;
		EXPECT_EQ(cdvdGetDiskType(), CDVD_TYPE_ILLEGAL) << c.what;
		cdvdSourceClose();
	}
}

// ---------------------------------------------------------------------------------------------------------------
// Block dumps

TEST(CdvdBlockDumpName, NamesTheImageAndTheTime)
{
	std::tm when = {};
	when.tm_year = 2026 - 1900;
	// tm_mon counts from 0 and tm_year from 1900, so these values mean January 2026.
	when.tm_mon = 0;
	when.tm_mday = 5;
	when.tm_hour = 14;
	when.tm_min = 3;
	when.tm_sec = 9;
	// The folder and the extension are dropped and the time is written with dashes, as colons are
	// not allowed in file names on Windows.
	EXPECT_EQ(cdvdBlockDumpName(L"/games/Foo.iso", when), L"Foo (2026-01-05 14-03-09).dump");
	EXPECT_EQ(cdvdBlockDumpName(L"", when), L"Untitled (2026-01-05 14-03-09).dump");
	// Only the last extension goes, so a dot inside the name survives.
	EXPECT_EQ(cdvdBlockDumpName(L"Game.Disc.bin", when), L"Game.Disc (2026-01-05 14-03-09).dump");
}

TEST_F(CdvdSourceTest, DumpRecordsWhatIsReadAndReadsBack)
{
	struct Case
	{
		const char* name;
		bool dvd;
		u32 blockSize;
		s32 readMode; // how the drive reads the data blocks
	};
	// The CD dump stores blocks of 2448 bytes and the DVD dump plain ones of 2048.
	for (const Case& c : {Case{"dumpcd", false, 2448, 0}, Case{"dumpdvd", true, 2048, 3}})
	{
		SCOPED_TRACE(c.name);
		ScratchDir dir(c.name);
		const std::vector<FileSpec> files = {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
											 {"DATA.BIN", Pattern(20000, 4)}};
		const Bytes image = c.dvd ? MakeDvdIso(dir, files) : MakeIso(dir, files);
		const wxString path = dir.Write(std::string(c.name) + ".iso", image);
		std::filesystem::current_path(dir.Root());
		EmuConfig.CdvdDumpBlocks = true;

		ConsoleCapture capture;
		ASSERT_TRUE(DiscSourceScope::OpenIso(path));
		ASSERT_TRUE(cdvdBlockDumpActive());
		EXPECT_TRUE(capture.Contains(wxString::Format(L"blocksize   = %u", c.blockSize)));

		// The drive's reads: whole tracks of the read mode, and sectors for the file system.
		u8 data[2448];
		// Block 20 is read twice on purpose. The reads below add 23 and 16, so six reads must
		// leave five blocks in the dump.
		for (u32 lsn : {20u, 21u, 22u, 20u})
		{
			ASSERT_EQ(cdvdSourceReadTrack(lsn, c.readMode), 0);
			ASSERT_EQ(cdvdSourceGetBuffer(data), 0);
		}
		ASSERT_EQ(cdvdSourceReadSector(data, 23), 0);
		ASSERT_EQ(cdvdSourceReadSector(data, 16), 0); // the firmware's look at the volume descriptor
		// The dump ends with the source, so it is closed here before the reader opens the file.
		cdvdSourceClose();
		EXPECT_FALSE(cdvdBlockDumpActive());

		std::filesystem::path dump;
		for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
			if (entry.path().extension() == ".dump")
				dump = entry.path();
		ASSERT_FALSE(dump.empty()) << "no dump in the current folder";
		// rfind with position 0 only matches at the very start, which makes this a prefix test.
		EXPECT_EQ(dump.filename().string().rfind(std::string(c.name) + " (", 0), 0u) << dump;

		isoFile reader;
		reader.Open(wxString::FromUTF8(dump.string()));
		EXPECT_EQ(reader.GetBlockSize(), c.blockSize);
		// The dump reports the size of the whole disc, not the number of blocks it holds.
		EXPECT_EQ(reader.GetBlockCount(), u32(image.size() / 2048));
		EXPECT_EQ(reader.GetType(), c.dvd ? u32(isoFile::Type_DVD) : u32(isoFile::Type_CD));
		for (u32 lsn : {16u, 20u, 21u, 22u, 23u})
		{
			u8 block[isoFile::RawBlockSize] = {};
			reader.ReadBlock(block, lsn);
			// ReadBlock returns a raw block whose 2048 data bytes start at offset 24, for the CD
			// and the DVD dump alike.
			EXPECT_EQ(Bytes(block + 24, block + 24 + 2048), Block(image, lsn)) << "block " << lsn;
		}
		EXPECT_EQ(reader.GetDumpCount(), 5) << "each block once";
	}
}

TEST_F(CdvdSourceTest, DumpThatCannotBeCreatedIsSkipped)
{
	ScratchDir dir("tavri-nodump");
	const wxString path = dir.Write("ro.iso", MakeIso(dir, {{"A.TXT", FromText("a")}}));
	// A folder of the dump's name stands in the way of the file: one for each second of the next half minute, so a
	// test run that stalls under load still meets one.
	std::filesystem::current_path(dir.Root());
	EmuConfig.CdvdDumpBlocks = true;
	std::tm now = {};
	const std::time_t t = std::time(nullptr);
	localtime_r(&t, &now);
	for (int s = 0; s < 30; ++s)
	{
		std::tm at = now;
		at.tm_sec += s;
		// Carries seconds past 59 into the minute: 14:03:59 plus 5 becomes 14:04:04. Without it
		// the folder name would contain second 64 and never match.
		std::mktime(&at);
		std::filesystem::create_directories(dir.Path(std::string(cdvdBlockDumpName(path, at).utf8_str())));
	}
	ConsoleCapture capture;
	EXPECT_TRUE(DiscSourceScope::OpenIso(path));
	// The dump is optional: failing to create it leaves a message in the log, and the open still
	// succeeds.
	EXPECT_FALSE(cdvdBlockDumpActive());
	EXPECT_TRUE(capture.Contains(L"could not be started")) << capture.AllText();
	u8 data[2448];
	EXPECT_EQ(cdvdSourceReadSector(data, 16), 0) << "the disc reads without the dump";
}
