// Ostrel as the host uses it: the CDVD exports over images made at run time, its settings file, and its dialogs
// under a GUI application (the test scripts give it an X display). The dialog tests save pictures of the dialogs
// (into $TAVRI_SCREENSHOT_DIR, default beside the test program) for a person to look at.

#include "FileText.h"
#include "OstrelConfig.h"
#include "OstrelDialogs.h"

#include "DialogCapture.h"
#include "DiscImageFixtures.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/PrivateProfile.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include "IsoImage.h"
#include "PluginInterface.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace
{
using DiscTest::Bytes;

std::vector<std::string> messages;
std::vector<std::string> pickerFolders;
std::vector<bool> pickerOnGuiThread;
std::string pickerAnswer;

void RecordMessage(const std::string& text)
{
	messages.push_back(text);
}
std::string AnswerPicker(const std::string& folder)
{
	// An empty pickerAnswer plays the user who cancels. The thread is noted on each call because
	// the picker has to run on the GUI thread even when another thread asked for it.
	pickerFolders.push_back(folder);
	pickerOnGuiThread.push_back(wxIsMainThread());
	return pickerAnswer;
}

std::string Hex(const uint8_t* data, size_t size)
{
	std::string text;
	for (size_t i = 0; i < size; ++i)
	{
		// Two digits and the terminating zero.
		char two[3];
		std::snprintf(two, sizeof(two), "%02x", data[i]);
		text += two;
	}
	return text;
}

// Whether the process holds the file open.
bool OpenInProcess(const std::string& path)
{
	// Each entry in this folder is a link to what a descriptor has open, so the path compared must
	// be absolute. An entry whose link cannot be read gives an empty path and matches nothing.
	for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
	{
		std::error_code ec;
		if (std::filesystem::read_symlink(entry.path(), ec) == path)
			return true;
	}
	return false;
}

// Everything written to standard output while alive.
class Stdout
{
public:
	Stdout()
	{
		std::fflush(stdout);
		testing::internal::CaptureStdout();
	}
	~Stdout() { Take(); }
	std::string Take()
	{
		// Safe to call again: after the first Take the capture is over, and the destructor's call
		// does nothing.
		if (!m_on)
			return {};
		m_on = false;
		std::fflush(stdout);
		return testing::internal::GetCapturedStdout();
	}

private:
	bool m_on = true;
};

// Runs each test against the plugin in a scratch folder of its own, with recording functions in
// place of the message box and the file picker. The plugin keeps its state in globals that outlive
// a test, so SetUp resets the settings before CDVDinit, and TearDown closes and shuts down even
// after a test stopped at a failed ASSERT.
class OstrelTest : public testing::Test
{
protected:
	void SetUp() override
	{
		m_oldFolder = std::filesystem::current_path();
		std::filesystem::current_path(m_scratch.Root()); // block dumps land in the current folder
		std::filesystem::create_directories(m_scratch.Path("inis"));
		CDVDsetSettingsDir(m_scratch.Path("inis").c_str());
		// From here on no message or file dialog waits for a person; what would be shown ends up
		// in the vectors above.
		OstrelMessageBox = RecordMessage;
		OstrelFilePicker = AnswerPicker;
		messages.clear();
		pickerFolders.clear();
		pickerOnGuiThread.clear();
		pickerAnswer.clear();
		std::memset(IsoFile, 0, sizeof(IsoFile));
		std::memset(CurrentWorkingFolder, 0, sizeof(CurrentWorkingFolder));
		BlockDump = 0;
		CDVDinit();
	}
	void TearDown() override
	{
		CDVDclose();
		CDVDshutdown();
		CDVDsetSettingsDir(nullptr);
		std::filesystem::current_path(m_oldFolder);
	}

	std::string SettingsFile() const { return m_scratch.Path("inis/Ostrel.ini").string(); }
	std::string Setting(const char* key) const
	{
		// The default text tells a key that is absent from one that is stored with an empty value.
		return PrivateProfile::GetString("ZA2VOD", key, "(missing)", SettingsFile().c_str());
	}
	std::string Image(const std::string& name, const Bytes& bytes) const
	{
		const std::string path = m_scratch.Path(name).string();
		// The temporary stream is closed at the end of this statement, so the file is complete
		// before its path is handed out.
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
		return path;
	}
	static int32_t Open(const std::string& path)
	{
		Stdout quiet;
		return CDVDopen(path.c_str());
	}

	// Must stay declared ahead of m_iso, whose initializer builds the image in this folder;
	// members are initialized in the order of declaration.
	ScratchDir m_scratch{"ostrel-plugin"};
	Bytes m_iso =
		DiscTest::MakeIso(m_scratch, {{"SYSTEM.CNF", DiscTest::FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
									  {"DATA.BIN", DiscTest::Pattern(30000, 4)}});
	std::filesystem::path m_oldFolder;
};

// The hex text of a path setting of all 256 bytes.
std::string HexSetting(const std::string& path)
{
	// Zero-filled, so the bytes behind the path come out as 00. An empty path therefore gives 512
	// zeros, and "/a" gives 2F61 followed by 508 zeros.
	char bytes[OstrelPathSize] = {};
	std::strncpy(bytes, path.c_str(), OstrelPathSize - 1);
	std::string text;
	for (const char c : bytes)
	{
		char two[3];
		// Without the cast a char above 0x7F could turn negative and print as FFFFFFxx, cut here
		// to "FF".
		std::snprintf(two, sizeof(two), "%02X", static_cast<unsigned char>(c));
		text += two;
	}
	return text;
}

TEST_F(OstrelTest, IdentifiesItself)
{
	EXPECT_EQ(KOVAgetLibType(), uint32_t(PluginType_CDVD));
	EXPECT_STREQ(KOVAgetLibName(), "REVARER");
	for (const uint32_t type : {0u, 8u, 0xffffffffu})
		EXPECT_EQ(KOVAgetLibVersion2(type), 0x50009u) << type;
}

TEST(OstrelLibrary, ExportsExactlyTheCdvdInterface)
{
	// Lists the dynamic symbols the library itself defines, one to a line: address, type letter,
	// name.
	const std::string command = std::string(TAVRI_NM) + " -D --defined-only '" + OSTREL_SO + "'";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::set<std::string> functions;
	char line[512];
	while (std::fgets(line, sizeof(line), pipe))
	{
		char type = 0;
		char name[400] = {};
		// The address is skipped and not counted, so 2 means that type and name were both read. T
		// and W are global and weak code symbols; data symbols are passed over.
		if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W'))
			functions.insert(name);
	}
	EXPECT_EQ(pclose(pipe), 0);
	// Comparing whole sets catches an export too many as well as one that is missing.
	const std::set<std::string> expected = {
		"KOVAgetLibType", "KOVAgetLibName",  "KOVAgetLibVersion2", "CDVDinit",         "CDVDshutdown",      "CDVDopen",
		"CDVDclose",      "CDVDreadTrack",   "CDVDgetBuffer",      "CDVDreadSubQ",     "CDVDgetTN",         "CDVDgetTD",
		"CDVDgetTOC",     "CDVDgetDiskType", "CDVDgetTrayStatus",  "CDVDctrlTrayOpen", "CDVDctrlTrayClose", "CDVDtest",
		"CDVDconfigure",  "CDVDabout",       "CDVDsetSettingsDir"};
	EXPECT_EQ(functions, expected);
}

TEST_F(OstrelTest, ReadTrackPlacesTheBufferPointerByMode)
{
	ASSERT_EQ(Open(Image("game.iso", m_iso)), 0);
	EXPECT_EQ(CDVDgetDiskType(), 0x12);
	struct Case
	{
		int32_t mode;
		int offset;
	};
	// Mode 0 leaves the pointer at the start of the raw sector, which makes it the base for the
	// offsets below.
	ASSERT_EQ(CDVDreadTrack(16, 0), 0);
	uint8_t* const base = CDVDgetBuffer(); // the raw sector
	ASSERT_NE(base, nullptr);
	// Modes 3 and 2 point at the user data, mode 1 at the 4-byte header in front of it, and mode 0
	// at the sector start. Mode 7 shows that an unlisted mode is treated like 0.
	for (const Case c : {Case{3, 24}, Case{2, 24}, Case{1, 12}, Case{0, 0}, Case{7, 0}})
	{
		ASSERT_EQ(CDVDreadTrack(16, c.mode), 0) << c.mode;
		EXPECT_EQ(CDVDgetBuffer(), base + c.offset) << c.mode;
	}
	ASSERT_EQ(CDVDreadTrack(16, 3), 0);
	// Block 16 of an ISO 9660 image is its first volume descriptor: a type byte, then the
	// identifier CD001.
	EXPECT_EQ(std::memcmp(CDVDgetBuffer() + 1, "CD001", 5), 0);
	ASSERT_EQ(CDVDreadTrack(16, 1), 0);
	EXPECT_EQ(Hex(CDVDgetBuffer(), 12), "000216020000000000000000"); // 00:02:16 mode 2, then the subheader
	// From the mode 1 pointer, 4 header bytes and 8 subheader bytes come first, so the user data
	// start 12 bytes on.
	EXPECT_EQ(std::memcmp(CDVDgetBuffer() + 12, &m_iso[16 * 2048], 2048), 0);

	// An LSN of -1 is the last block; a block past the end is a failed read.
	const uint32_t blocks = uint32_t(m_iso.size() / 2048);
	ASSERT_EQ(CDVDreadTrack(0xffffffffu, 3), 0);
	EXPECT_EQ(std::memcmp(CDVDgetBuffer(), &m_iso[(blocks - 1) * 2048], 2048), 0);
	Stdout out;
	EXPECT_EQ(CDVDreadTrack(blocks + 5, 3), -1);
	EXPECT_NE(out.Take().find("isoReadBlock: "), std::string::npos);
}

TEST_F(OstrelTest, SubChannelTracksAndNoImage)
{
	CdvdSubQ subq = {};
	CdvdTrackDescriptor td = {};
	uint8_t toc[2064] = {};
	// With no image open these four calls fail, while CDVDgetTN still answers with track 1 as both
	// first and last.
	EXPECT_EQ(CDVDreadTrack(16, 3), -1);
	EXPECT_EQ(CDVDreadSubQ(0, &subq), -1);
	EXPECT_EQ(CDVDgetTD(0, &td), -1);
	EXPECT_EQ(CDVDgetTOC(toc), -1);
	CdvdTrackNumbers tn = {};
	EXPECT_EQ(CDVDgetTN(&tn), 0);
	EXPECT_EQ(tn.first, 1);
	EXPECT_EQ(tn.last, 1);

	const std::string path = m_scratch.Path("big.iso").string();
	DiscTest::WriteSparseImage(m_scratch, "big.iso", 100000, m_iso);
	ASSERT_EQ(Open(path), 0);
	ASSERT_EQ(CDVDreadSubQ(0, &subq), 0);
	// For LSN 0, after the bytes 14 01 01, come the time 00:02:00, a zero byte and the time
	// 00:04:00.
	EXPECT_EQ(Hex(&subq.ctrl_addr, 10), "14010100020000000400");
	// A marker value: asking for track 0 returns the block count as the LSN and must leave the
	// type alone, whereas track 1 sets it.
	td.type = 0x77;
	ASSERT_EQ(CDVDgetTD(0, &td), 0);
	EXPECT_EQ(td.lsn, 100000u);
	EXPECT_EQ(td.type, 0x77) << "untouched";
	ASSERT_EQ(CDVDgetTD(1, &td), 0);
	EXPECT_EQ(td.lsn, 0u);
	EXPECT_EQ(td.type, 0x41);
	EXPECT_EQ(CDVDgetTrayStatus(), 0);
	EXPECT_EQ(CDVDctrlTrayOpen(), 0);
	EXPECT_EQ(CDVDctrlTrayClose(), 0);

	// The CD table of contents, n = 100,150 frames: 22 minutes 15 seconds.
	std::memset(toc, 0xee, sizeof(toc));
	ASSERT_EQ(CDVDgetTOC(toc), 0);
	// 100,150 frames at 75 a second are 1,335 whole seconds, stored in BCD as 0x22 and 0x15. The
	// 25 frames left over do not appear: byte 29 is expected to be zero.
	Bytes expected(1024, 0);
	for (const auto& [at, value] : std::vector<std::pair<int, uint8_t>>{{0, 0x41},
																		{2, 0xA0},
																		{7, 1},
																		{12, 0xA1},
																		{17, 1},
																		{22, 0xA2},
																		{27, 0x22},
																		{28, 0x15},
																		{40, 0x41},
																		{42, 1},
																		{48, 2}})
		expected[at] = value;
	EXPECT_EQ(Bytes(toc, toc + 1024), expected);
	EXPECT_EQ(toc[1024], 0xee) << "nothing past 1024 bytes";
}

TEST_F(OstrelTest, DvdTablesAndTheLayerSearch)
{
	const Bytes dvd = DiscTest::MakeDvdIso(m_scratch, {});
	uint8_t toc[2064];

	// Below 0x300000 blocks a DVD has one layer, and nothing is searched.
	DiscTest::WriteSparseImage(m_scratch, "single.iso", 2000000, dvd);
	ASSERT_EQ(Open(m_scratch.Path("single.iso").string()), 0);
	EXPECT_EQ(CDVDgetDiskType(), 0x14);
	{
		Stdout out;
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		EXPECT_EQ(out.Take(), "");
	}
	const std::string single = "0402f20086720000000000000000000000030000";
	EXPECT_EQ(Hex(toc, 20), single);
	// The 20 bytes above and these 2,028 make 2,048; the rest of a single-layer table is zero.
	EXPECT_EQ(Hex(toc + 20, 2028), std::string(2028 * 2, '0'));

	// Two layers: the second volume descriptor at 2,100,000 is found 6,250 steps up from 2,000,000.
	DiscTest::WriteSparseImage(m_scratch, "dual.iso", 4000000, dvd, {{2100000, DiscTest::Block(dvd, 16)}});
	ASSERT_EQ(Open(m_scratch.Path("dual.iso").string()), 0);
	{
		Stdout out;
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		EXPECT_EQ(out.Take(), "CDVD: searching for layer1...(HarboOstrel): found at 0x00200b20\n");
	}
	// The last four bytes hold, high byte first, the block found plus 0x30000 less 1: 0x200b20 +
	// 0x30000 - 1 = 0x230b1f. Byte 14 is 0x60 here and 0 in the single-layer table.
	EXPECT_EQ(Hex(toc, 24), "2402f2004195000000000000000060000003000000230b1f");
	{
		Stdout out;
		// Asks once more while open, then again after closing and reopening the same path; the
		// layer break found before has to serve both times.
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		CDVDclose();
		ASSERT_EQ(CDVDopen(m_scratch.Path("dual.iso").c_str()), 0);
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		EXPECT_EQ(Hex(toc + 20, 4), "00230b1f");
		EXPECT_EQ(out.Take().find("searching"), std::string::npos) << "searched once for this image";
	}

	// Another image is searched for its own layer break; one without a second layer says so.
	DiscTest::WriteSparseImage(m_scratch, "dual2.iso", 4000000, dvd, {{2000032, DiscTest::Block(dvd, 16)}});
	// Large enough to be searched, but holding no second descriptor, so the table falls back to
	// the single-layer one.
	DiscTest::WriteSparseImage(m_scratch, "nolayer.iso", 3200000, dvd);
	ASSERT_EQ(Open(m_scratch.Path("dual2.iso").string()), 0);
	{
		Stdout out;
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		EXPECT_EQ(out.Take(), "CDVD: searching for layer1...(HarboOstrel): found at 0x001e84a0\n");
		EXPECT_EQ(Hex(toc + 20, 4), "0021849f");
	}
	ASSERT_EQ(Open(m_scratch.Path("nolayer.iso").string()), 0);
	{
		Stdout out;
		ASSERT_EQ(CDVDgetTOC(toc), 0);
		EXPECT_EQ(out.Take(),
				  "CDVD: searching for layer1...(HarboOstrel): Couldn't find second layer on dual layer... ignoring\n");
		EXPECT_EQ(Hex(toc, 20), single);
		EXPECT_EQ(toc[14], 0);
	}
}

TEST_F(OstrelTest, OpeningAgainWithoutCloseGivesUpTheFirstImage)
{
	// The dump is switched on both in memory and in the settings file, so it is on whether or not
	// opening reads the settings again.
	BlockDump = 1;
	const Bytes other = DiscTest::MakeDvdIso(m_scratch, {});
	PrivateProfile::WriteString("ZA2VOD", "BlockDump", "1", SettingsFile().c_str());
	ASSERT_EQ(Open(Image("first.iso", m_iso)), 0);
	ASSERT_EQ(CDVDreadTrack(16, 3), 0);
	ASSERT_EQ(Open(Image("second.iso", other)), 0);
	EXPECT_EQ(CDVDgetDiskType(), 0x14);
	ASSERT_EQ(CDVDreadTrack(16, 3), 0);
	EXPECT_EQ(std::memcmp(CDVDgetBuffer(), &other[16 * 2048], 2048), 0);
	// The first image and its dump are closed: no file of the process is either of them any more.
	EXPECT_FALSE(OpenInProcess(m_scratch.Path("first.iso").string()));
	EXPECT_FALSE(OpenInProcess(m_scratch.Path("first.dump").string()));
	EXPECT_TRUE(OpenInProcess(m_scratch.Path("second.iso").string()));
	// One block was read from the first image: 16 bytes at the start of the dump and one record of
	// 2,052 bytes. The bare file name works because SetUp made the scratch folder the current one.
	EXPECT_EQ(ReadFileBytes("first.dump").size(), 16u + 2052);
	// A failed read leaves no record in the dump.
	Stdout quiet;
	EXPECT_EQ(CDVDreadTrack(0x7000000, 3), -1);
	// Closing comes before measuring, so nothing of the dump can still be waiting to be written.
	CDVDclose();
	EXPECT_EQ(ReadFileBytes("second.dump").size(), 16u + 2052);
}

TEST_F(OstrelTest, TestAnswersForTheConfiguredImage)
{
	EXPECT_EQ(CDVDtest(), 0) << "nothing configured";
	// A failed open shows one message naming the file, and CDVDtest then answers for that missing
	// file with -1 where it gave 0 before.
	EXPECT_EQ(Open(m_scratch.Path("missing.iso").string()), -1);
	EXPECT_EQ(messages.size(), 1u);
	EXPECT_NE(messages.front().find("missing.iso"), std::string::npos);
	EXPECT_EQ(CDVDtest(), -1);
	ASSERT_EQ(Open(Image("game.iso", m_iso)), 0);
	{
		Stdout quiet;
		EXPECT_EQ(CDVDtest(), 0);
	}
	EXPECT_EQ(Open(std::string(256, 'a')), -1) << "a path of more than 255 characters";
}

TEST_F(OstrelTest, OpenWithoutAPathUsesTheLastImageOrAsks)
{
	// Nothing anywhere: the open-file dialog asks, and choosing nothing cancels.
	EXPECT_EQ(CDVDopen(nullptr), 1);
	ASSERT_EQ(pickerFolders.size(), 1u);
	EXPECT_EQ(pickerFolders[0], "");

	// A chosen file is opened; the settings keep its folder but no image.
	const std::string path = Image("game.iso", m_iso);
	pickerAnswer = path;
	EXPECT_EQ(Open(""), 0) << "an empty path asks as well";
	EXPECT_EQ(pickerFolders.size(), 2u);
	// IsoFile is stored as 256 zero bytes although an image is open; the folder is what lasts
	// beyond this session.
	EXPECT_EQ(Setting("IsoFile"), HexSetting(""));
	EXPECT_EQ(Setting("CurrentWorkingFolder"), HexSetting(m_scratch.Root().string()));
	EXPECT_EQ(std::filesystem::current_path(), m_scratch.Root()) << "the current folder is back";

	// Closed and opened again (a pause): the same image, without asking.
	CDVDclose();
	// If the picker were asked now it would cancel, and Open would return 1 instead of 0.
	pickerAnswer.clear();
	EXPECT_EQ(Open(""), 0);
	EXPECT_EQ(pickerFolders.size(), 2u);
	CDVDclose();
	// After shutdown the image is forgotten: the dialog starts in the image's folder.
	CDVDshutdown();
	EXPECT_EQ(CDVDopen(nullptr), 1);
	ASSERT_EQ(pickerFolders.size(), 3u);
	EXPECT_EQ(pickerFolders[2], m_scratch.Root().string());
}

TEST_F(OstrelTest, DialogsRunOnTheGuiThreadWhenTheCoreThreadAsks)
{
	// 99 is none of the results CDVDopen gives in these tests, so a change of value means the call
	// has returned.
	std::atomic<int> result{99};
	std::thread core([&] { result = CDVDopen(nullptr); });
	// The main thread has to handle events while it waits, because the picker runs here on behalf
	// of the other thread. Joining first would leave each thread waiting for the other.
	EXPECT_TRUE(PumpUntil([&] { return result != 99; }));
	core.join();
	EXPECT_EQ(result, 1);
	EXPECT_EQ(pickerOnGuiThread, std::vector<bool>{true});

	std::atomic<bool> shown{false};
	std::thread other(
		[&]
		{
			ShowMessage("%s %d", "from the core thread", 7);
			shown = true;
		});
	// ShowMessage from another thread needs the same pumping before the join.
	EXPECT_TRUE(PumpUntil([&] { return shown.load(); }));
	other.join();
	EXPECT_EQ(messages, std::vector<std::string>{"from the core thread 7"});
}

TEST_F(OstrelTest, SettingsFileIsCreatedAndReadBack)
{
	ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
	// Loading without a file writes one with the default values, which the next checks read back.
	LoadConfig();
	EXPECT_EQ(Setting("IsoFile"), HexSetting(""));
	EXPECT_EQ(Setting("IsoFile").size(), 512u) << "all 256 bytes";
	EXPECT_EQ(Setting("CurrentWorkingFolder"), HexSetting(""));
	EXPECT_EQ(Setting("BlockDump"), "0");

	// A path of 255 characters survives whole; a value missing from the file keeps its setting.
	const std::string longest = "/" + std::string(254, 'p');
	OstrelSetPath(IsoFile, longest.c_str());
	OstrelSetPath(CurrentWorkingFolder, "/games");
	BlockDump = 1;
	SaveConfig();
	// Wiped in memory, so the values checked after loading can have come from the file alone.
	std::memset(IsoFile, 0, sizeof(IsoFile));
	BlockDump = 0;
	LoadConfig();
	EXPECT_EQ(std::string(IsoFile), longest);
	EXPECT_EQ(BlockDump, 1);
	// Replaces the whole file, leaving BlockDump as its one key. The two paths then behave
	// differently: IsoFile becomes empty, while CurrentWorkingFolder keeps what it had.
	std::ofstream(SettingsFile()) << "[ZA2VOD]\nBlockDump=0\n";
	LoadConfig();
	EXPECT_EQ(std::string(IsoFile), "") << "emptied before reading";
	EXPECT_EQ(std::string(CurrentWorkingFolder), "/games");
	EXPECT_EQ(BlockDump, 0);
	// A path written by hand (not hex) is taken as it stands.
	std::ofstream(SettingsFile()) << "[ZA2VOD]\nIsoFile=/discs/game.iso\n";
	LoadConfig();
	EXPECT_EQ(std::string(IsoFile), "/discs/game.iso");
}

// ---- Dialogs -------------------------------------------------------------------------------------------------

void Click(wxDialog& dialog, int id)
{
	wxWindow* button = dialog.FindWindow(id);
	ASSERT_NE(button, nullptr) << id;
	// The event goes straight to the button's handlers and they have finished when this returns,
	// so a test can look at the outcome on the next line.
	wxCommandEvent click(wxEVT_BUTTON, id);
	click.SetEventObject(button);
	button->ProcessWindowEvent(click);
}

template <typename Control>
Control* Find(wxDialog& dialog, int id)
{
	// Null when no window has the id or when it is a control of another class, so a non-null
	// result checks the type too.
	return wxDynamicCast(dialog.FindWindow(id), Control);
}

TEST_F(OstrelTest, SettingsDialogShowsTheSettingsAndOkSavesThem)
{
	const std::string longest = "/" + std::string(254, 'q');
	// The starting values are the opposite of what is expected, so a dialog that was never
	// inspected cannot pass.
	bool checked = true;
	wxString path = L"?", first, second;
	int drawn = 0;
	// Set up before the dialog is shown. The function reads the controls into locals for the
	// checks further down, then edits the fields and ends the dialog with OK.
	DialogWatcher watcher(OstrelSettingsTitle,
						  [&](wxDialog& dialog)
						  {
							  auto* box = Find<wxCheckBox>(dialog, OstrelIdBlockDump);
							  auto* text = Find<wxTextCtrl>(dialog, OstrelIdPath);
							  auto* method = Find<wxChoice>(dialog, OstrelIdMethod);
							  ASSERT_TRUE(box && text && method && Find<wxGauge>(dialog, OstrelIdProgress));
							  for (int id : {OstrelIdBrowse, OstrelIdCompress, OstrelIdDecompress, OstrelIdStop,
											 OstrelIdOk, OstrelIdCancel})
								  EXPECT_NE(Find<wxButton>(dialog, id), nullptr) << id;
							  checked = box->GetValue();
							  path = text->GetValue();
							  first = method->GetString(0);
							  second = method->GetString(1);
							  EXPECT_EQ(method->GetSelection(), 0);
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "ostrel-settings.png"));
							  // Changed after the original values and the picture were taken;
							  // these are the values OK has to save.
							  text->SetValue(wxString::FromUTF8(longest));
							  box->SetValue(true);
							  Click(dialog, OstrelIdOk);
						  });
	ShowSettingsDialog();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_FALSE(checked);
	EXPECT_EQ(path, L"");
	EXPECT_EQ(first, L".Z  - compress faster");
	EXPECT_EQ(second, L".BZ - compress better");
	EXPECT_GT(drawn, 500) << "the dialog was drawn";
	EXPECT_EQ(Setting("IsoFile"), HexSetting(longest)) << "255 characters kept whole";
	EXPECT_EQ(Setting("BlockDump"), "1");
}

TEST_F(OstrelTest, SettingsDialogCancelSavesNothingButKeepsABrowsedPath)
{
	const std::string browsed = Image("picked.iso", m_iso);
	pickerAnswer = browsed;
	std::filesystem::create_directories(m_scratch.Path("start"));
	OstrelSetPath(CurrentWorkingFolder, m_scratch.Path("start").c_str());
	SaveConfig();
	// Compared byte for byte after Cancel, so any rewriting of the file that alters it would show.
	const Bytes before = ReadFileBytes(SettingsFile());
	wxString shown;
	DialogWatcher watcher(OstrelSettingsTitle,
						  [&](wxDialog& dialog)
						  {
							  // The picker answers at once, so the path field can be read on the
							  // next line.
							  Click(dialog, OstrelIdBrowse);
							  shown = Find<wxTextCtrl>(dialog, OstrelIdPath)->GetValue();
							  Find<wxCheckBox>(dialog, OstrelIdBlockDump)->SetValue(true);
							  Click(dialog, OstrelIdCancel);
						  });
	ShowSettingsDialog();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(shown, wxString::FromUTF8(browsed));
	EXPECT_EQ(pickerFolders, std::vector<std::string>{m_scratch.Path("start").string()});
	EXPECT_EQ(ReadFileBytes(SettingsFile()), before) << "Cancel writes nothing";
	EXPECT_EQ(std::string(IsoFile), browsed) << "the browsed path stays in memory";
	EXPECT_EQ(std::string(CurrentWorkingFolder), m_scratch.Root().string()) << "the next dialog starts there";
	// Browsing must not leave the process in another folder, whatever folder the picker started
	// in.
	EXPECT_EQ(std::filesystem::current_path(), m_scratch.Root());
}

TEST_F(OstrelTest, ConversionsRunFromTheDialog)
{
	const std::string path = Image("game.iso", m_iso);
	int progress = -1;
	wxString after;
	DialogWatcher watcher(OstrelSettingsTitle,
						  [&](wxDialog& dialog)
						  {
							  Find<wxTextCtrl>(dialog, OstrelIdPath)->SetValue(wxString::FromUTF8(path));
							  // Entry 1 is the .BZ method, which is why the path field is expected
							  // to end in .BZ afterwards.
							  Find<wxChoice>(dialog, OstrelIdMethod)->SetSelection(1);
							  Stdout quiet;
							  Click(dialog, OstrelIdCompress);
							  after = Find<wxTextCtrl>(dialog, OstrelIdPath)->GetValue();
							  progress = Find<wxGauge>(dialog, OstrelIdProgress)->GetValue();
							  EXPECT_TRUE(Find<wxButton>(dialog, OstrelIdCompress)->IsEnabled());
							  SaveDialogScreenshot(dialog, "ostrel-settings-converted.png");
							  // With the original moved away, decompressing has to create game.iso
							  // anew, and the comparison at the end reads that new file.
							  std::filesystem::rename(path, path + ".orig");
							  Click(dialog, OstrelIdDecompress);
							  Click(dialog, OstrelIdCancel);
						  });
	ShowSettingsDialog();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(messages, (std::vector<std::string>{"Iso image compressed OK", "Iso image decompressed OK"}));
	EXPECT_EQ(after, wxString::FromUTF8(path + ".BZ"));
	const int blocks = int(m_iso.size() / 2048);
	// The gauge stops at the share reached by the last block's index, not at 100: with 200 blocks,
	// 199 x 100 / 200 = 99 in whole numbers.
	EXPECT_EQ(progress, (blocks - 1) * 100 / blocks);
	EXPECT_EQ(ReadFileBytes(path), m_iso);
}

TEST_F(OstrelTest, AboutBoxEndsOnlyWithOk)
{
	int drawn = 0;
	bool stillShown = false;
	DialogWatcher watcher(OstrelAboutTitle,
						  [&](wxDialog& dialog)
						  {
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "ostrel-about.png"));
							  // Asks the window to close and gives the events 50 ms to take effect
							  // before looking; the click on OK then ends the box so that
							  // CDVDabout can return.
							  dialog.Close();
							  PumpEvents(50);
							  stillShown = dialog.IsShown();
							  Click(dialog, OstrelIdOk);
						  });
	CDVDabout();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_TRUE(stillShown) << "closing the window does not end it";
	EXPECT_GT(drawn, 100);
}
} // namespace

int main(int argc, char** argv)
{
	// The tests run inside a wxWidgets application, since the dialogs need one and the threads
	// above rely on its event handling.
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
