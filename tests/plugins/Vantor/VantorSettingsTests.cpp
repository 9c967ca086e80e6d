// The settings file and its load rules, the hot keys, the anti-aliasing switch, and the per-game hacks: the CRC
// table, GSsetGameCRC's log and thresholds, the hack reports and the F9 stepping.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameOutput.h"
#include "GameHacks.h"
#include "GsState.h"
#include "HotKeys.h"
#include "MemoryTextures.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"
#include "VantorDevice.h"
#include "VantorDialogs.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"

namespace
{
// Checks how settings travel from the ini file into config and back, how hot keys and the options
// dialog change them, and how a game's CRC selects hacks, thresholds and a skip-draw callback. The
// fixtures point SettingsFolder at a temporary folder and swap the message box sink for one that
// records into Boxes, so a test can compare files and messages as plain text. The state under test
// is global: SetUp resets it, TearDown puts it back, and GameHackTest adds the CRC and the two
// thresholds. Several tests are tables whose rows give a start state, one call and the result.
std::vector<std::string> Boxes;
void RecordBox(const std::string&, const std::string& text)
{
	// Only the text is kept. The first argument is dropped, so comparing Boxes says nothing about
	// it.
	Boxes.push_back(text);
}

// Binary mode asks for the bytes as stored, which the exact CR LF comparisons rely on. A file that
// can't be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// The folder name holds the process id, so test programs running side by side don't share an ini
// file. Tests within one process reuse the name, hence the removal before each test as well as
// after it.
class SettingsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		folder = std::filesystem::temp_directory_path() / ("vantor-settings-" + std::to_string(getpid()));
		std::filesystem::remove_all(folder);
		saved = SettingsFolder;
		// The folder is named here but not created. A test that doesn't call WriteIni therefore
		// starts without an ini file, which the missing-file test needs.
		SettingsFolder = wxString::FromUTF8((folder / "inis").string());
		savedSink = ShowMessageBoxText;
		ShowMessageBoxText = &RecordBox;
		Boxes.clear();
		OnScreenMessages.clear();
		config.SetDefaults();
	}
	void TearDown() override
	{
		SettingsFolder = saved;
		ShowMessageBoxText = savedSink;
		OnScreenMessages.clear();
		config.SetDefaults();
		// SetUp doesn't touch ShaderFlags or HackStepPosition. Clearing them here keeps a later
		// test from starting with reduced shaders or partway through the F9 list.
		ShaderFlags = 0;
		HackStepPosition = 0;
		std::filesystem::remove_all(folder);
	}
	// Replaces the whole file and puts the body under the [Settings] header, with plain LF line
	// ends. The stream is a temporary, so it is flushed and closed at the end of the statement,
	// before a load can read the file.
	void WriteIni(const std::string& body)
	{
		std::filesystem::create_directories(folder / "inis");
		std::ofstream(folder / "inis" / "vantor-rx.ini") << "[Settings]\n" << body;
	}
	std::string Ini() const { return ReadFile(folder / "inis" / "vantor-rx.ini"); }
	std::filesystem::path folder;
	wxString saved;
	MessageBoxSink savedSink = nullptr;
};

// The size comes from VTOptions, not from Width: the first row asks for 1000 and gets 800 x 600
// from bit 0x40. Bits 0x40 and 0x80 together give 1280, and bit 8 picks the wide height, so 200 =
// 0x80 + 0x40 + 8 is 1280 x 720. An anti-aliasing level of 7 and values that aren't numbers end as
// 0.
TEST_F(SettingsTest, TheLoadRules)
{
	struct Case
	{
		const char* body;
		s32 width, height;
		bool wide;
		u8 bilinear, antiAlias;
		u32 vtOptions;
	} const cases[] = {
		{"Width=1000\nVTOptions=64\nBilinear=1\n", 800, 600, false, 1, 0, 64 | 0x20},
		{"VTOptions=8\nBilinear=2\n", 640, 360, true, 2, 0, 8 | 0x20},
		{"Antialiasing=3\n", 640, 480, false, 0, 3, 0x20}, // no "Bilinear": 0, not the default
		{"Antialiasing=7\nBilinear=1\n", 640, 480, false, 1, 0, 0x20},
		{"VTOptions=213\n", 1280, 960, false, 0, 0, (213 & ~0x14u) | 0x20}, // capture and wireframe cleared
		{"VTOptions=200\n", 1280, 720, true, 0, 0, 200 | 0x20},
		{"Antialiasing=x\nVTOptions=junk\n", 640, 480, false, 0, 0, 0x20},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.body);
		WriteIni(c.body);
		// config is not reset between rows, so a load has to set each field checked below by
		// itself. The third row shows it: the row before leaves bilinear at 2, and the file
		// without the key must bring it to 0.
		ReadIniSettings();
		EXPECT_EQ(config.width, c.width);
		EXPECT_EQ(config.height, c.height);
		EXPECT_EQ(config.wideScreen, c.wide);
		EXPECT_EQ(config.bilinear, c.bilinear);
		EXPECT_EQ(config.antiAlias, c.antiAlias);
		// For 213, which is 0xD5, clearing 0x14 leaves 0xC1, and the added 0x20 makes 0xE1.
		EXPECT_EQ(config.VTOptions, c.vtOptions);
		EXPECT_EQ(config.mrtDepth, 1);
		EXPECT_EQ(config.autoOptions, 0u);
	}
	EXPECT_TRUE(Boxes.empty());
}

TEST_F(SettingsTest, AMissingFileIsSaidCreatedAndWrittenWithTheDefaults)
{
	ReadIniSettings();
	ASSERT_EQ(Boxes, std::vector<std::string>{"Unable to open Vantor-RX's ini file!"});
	EXPECT_TRUE(std::filesystem::is_directory(folder / "inis"));
	// The keys in their order, as the private-profile format writes lines (CR LF).
	EXPECT_EQ(Ini(), "[Settings]\r\nInterlace=0\r\nAntialiasing=0\r\nBilinear=1\r\nVTOptions=0\r\n"
					 "AdvancedOptions=0\r\nWidth=640\r\nHeight=480\r\nSkipDraw=0\r\n");
	// The next load finds it.
	ReadIniSettings();
	// Still the one box of the first load: the file written then is found now, so nothing more is
	// reported.
	EXPECT_EQ(Boxes.size(), 1u);
	// Proves that the written line is read back, as a file without the key would give 0.
	EXPECT_EQ(config.bilinear, 1);
}

TEST_F(SettingsTest, TheSettingsFolderTakesEffectAtTheNextLoad)
{
	WriteIni("Interlace=1\nBilinear=1\n");
	ReadIniSettings();
	EXPECT_EQ(config.interlace, 1);
	const std::string other = (folder / "other").string();
	GSsetSettingsDir(other.c_str());
	EXPECT_EQ(config.interlace, 1) << "nothing is read at once";
	ReadIniSettings();
	// The new folder holds no ini file, so this load falls back to the default 0 and creates the
	// file checked next.
	EXPECT_EQ(config.interlace, 0);
	EXPECT_TRUE(std::filesystem::exists(folder / "other" / "vantor-rx.ini"));
}

// Gives an empty string when nothing has been shown, so a missing message fails the comparison
// instead of calling back() on an empty container.
std::string LastMessage()
{
	return OnScreenMessages.empty() ? std::string() : OnScreenMessages.back().text;
}

TEST_F(SettingsTest, HotKeysChangeTheSettingsSayItAndSaveThem)
{
	WriteIni("Bilinear=1\n");
	ReadIniSettings();
	// The steps build on one another and can't be reordered alone. Interlace goes 0, 1, 2 and back
	// to 0; bilinear goes 1, 2, 0; anti-aliasing steps down from 0 round to 4 with shift, then up
	// through 0 to 1.
	struct Step
	{
		u32 key;
		bool shift;
		const char* message;
		const char* saved; // a line the file holds afterwards
	} const steps[] = {
		{5, false, "interlace on - mode 1", "Interlace=1\r\n"},
		{5, false, "interlace off", "Interlace=2\r\n"},
		{5, false, "interlace on - mode 0", "Interlace=0\r\n"},
		{5, true, "bilinear filtering - forced", "Bilinear=2\r\n"},
		{5, true, "bilinear filtering - off", "Bilinear=0\r\n"},
		{6, true, "anti-aliasing - AA 16x |", "Antialiasing=4\r\n"},
		{6, false, "anti-aliasing - AA none |", "Antialiasing=0\r\n"},
		{6, false, "anti-aliasing - AA 2x |", "Antialiasing=1\r\n"},
	};
	for (const Step& s : steps)
	{
		SCOPED_TRACE(s.message);
		HandleHotKey(s.key, s.shift);
		EXPECT_EQ(LastMessage(), s.message);
		// The file is read again after each key, so the save has to happen inside HandleHotKey and
		// not at some later point.
		EXPECT_NE(Ini().find(s.saved), std::string::npos) << Ini();
	}
	// Leaves a second of slack for a slow run. The signed cast makes a message already past its
	// end come out negative and fail.
	EXPECT_GT(static_cast<s32>(OnScreenMessages.back().endTime - MillisecondClock()), 4000) << "shown for 5000 ms";
	// Reduced shaders have no bilinear programs.
	ShaderFlags = ShaderFlag_Reduced;
	// Starts at 1 so that the refusal has something to switch off: the key must both say why and
	// leave the filter at 0.
	config.bilinear = 1;
	HandleHotKey(5, true);
	EXPECT_EQ(LastMessage(), "reduced shaders don't support bilinear filtering");
	EXPECT_EQ(config.bilinear, 0);
	// F7 and Shift+F7 change what is shown, and write nothing.
	const std::string before = Ini();
	const size_t messages = OnScreenMessages.size();
	HandleHotKey(7, false);
	EXPECT_TRUE(FrameRateDisplay);
	EXPECT_EQ(OnScreenMessages.size(), messages);
	HandleHotKey(7, true);
	EXPECT_EQ(LastMessage(), "wireframe rendering - on");
	EXPECT_TRUE(config.VTOptions & VTOption_Wireframe);
	HandleHotKey(7, true);
	EXPECT_EQ(LastMessage(), "wireframe rendering - off");
	HandleHotKey(7, false);
	EXPECT_FALSE(FrameRateDisplay);
	EXPECT_EQ(Ini(), before);
	// The last step left anti-aliasing at level 1. The shifts are globals that TearDown doesn't
	// reset, so they are put back here.
	SetAntiAliasing(0);
}

TEST(AntiAliasing, TheShiftsOfEachLevel)
{
	const u32 want[5][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}};
	// The two shifts add up to the level, x growing first, so level n stands for 2 to the power n
	// samples: level 3 is 4 across and 2 down, 8 in all.
	for (u32 level = 0; level < 5; ++level)
	{
		// Both flags are cleared before each call, so a 1 found afterwards comes from that call,
		// level 0 included.
		contexts[0].frameChanged = contexts[0].zbufChanged = 0;
		SetAntiAliasing(level);
		EXPECT_EQ(AaShiftX, want[level][0]) << level;
		EXPECT_EQ(AaShiftY, want[level][1]) << level;
		EXPECT_EQ(contexts[0].frameChanged, 1) << "the targets are looked up again";
		EXPECT_EQ(contexts[0].zbufChanged, 1);
	}
	SetAntiAliasing(0);
}

// ---------------------------------------------------------------------------------------------------------
// Per-game hacks

TEST(GameCrcTableTest, FirstMatchesAndTheSpecialRows)
{
	ASSERT_EQ(GameCrcRecordCount, 166u);
	EXPECT_EQ(FindGameCrc(0x7acf7e03)->title, 23u) << "its title 23 row lies before the title 58 one";
	for (const u32 crc : {0x23a97857u, 0x2f123fd8u, 0xd6385328u})
	{
		int rows = 0;
		for (const GameCrcRecord& r : GameCrcTable)
			rows += r.crc == crc;
		EXPECT_EQ(rows, 2) << std::hex << crc;
		// Compares addresses, not contents: two rows share the CRC, and only the pointer tells
		// whether the search stopped at the first.
		EXPECT_EQ(FindGameCrc(crc), std::find_if(std::begin(GameCrcTable), std::end(GameCrcTable),
												 [crc](const GameCrcRecord& r) { return r.crc == crc; }));
	}
	struct Row
	{
		u32 crc, title, options;
		s32 validate, destroy;
	} const rows[] = {{0xa3d63039, 54, 0x00800000, 64, 32}, {0x7d2fe035, 55, 0, 24, -1},
					  {0xc5defea0, 13, 0x01000000, -1, -1}, {0xf0a6d880, 38, 0x2000, -1, -1},
					  {0xa5d29941, 57, 0x00040100, -1, -1}, {0xca295e61, 60, 0x10000000, -1, -1},
					  {0xa5c05c78, 68, 0x10, -1, -1},       {0x95cc86ef, 70, 0x100, -1, -1},
					  {0x2113ea2e, 1, 0, -1, -1},           {0x901aac09, 87, 0, -1, -1}};
	for (const Row& row : rows)
	{
		const GameCrcRecord* r = FindGameCrc(row.crc);
		// Has to be an ASSERT, as the checks below dereference the row.
		ASSERT_NE(r, nullptr) << std::hex << row.crc;
		EXPECT_EQ(r->title, row.title);
		EXPECT_EQ(r->options, row.options);
		EXPECT_EQ(r->validateThreshold, row.validate);
		EXPECT_EQ(r->texDestroyThreshold, row.destroy);
	}
	EXPECT_EQ(FindGameCrc(0x12345678), nullptr);
}

// GameCrc must be 0 at the start of each test. GSsetGameCRC doesn't search again for the CRC it
// already holds, so one left by an earlier test would suppress the lines and thresholds expected
// here.
class GameHackTest : public SettingsTest
{
protected:
	void SetUp() override
	{
		SettingsTest::SetUp();
		GameCrc = 0;
		ValidateThreshold = 8;
		TexDestroyThreshold = 16;
	}
	void TearDown() override
	{
		GameCrc = 0;
		ValidateThreshold = 8;
		TexDestroyThreshold = 16;
		SettingsTest::TearDown();
	}
	// Returns what one call prints to stdout. Tests that need only the effect of the call ignore
	// the result, and the capture keeps their output quiet.
	static std::string Crc(u32 crc)
	{
		testing::internal::CaptureStdout();
		GSsetGameCRC(crc, 0);
		return testing::internal::GetCapturedStdout();
	}
};

TEST_F(GameHackTest, AGameOfTitle54ThenOneOf55)
{
	EXPECT_EQ(Crc(0xa3d63039), "Vantor-RX: Disabling MRT depth writing.\n"
							   "Vantor-RX: Current game CRC is a3d63039.\n"
							   "Vantor-RX: Found CRC[a3d63039] in crc game list.\n"
							   "Vantor-RX: Setting VALIDATE_THRESH to 64\n"
							   "Vantor-RX: Setting TEXDESTROY_THRESH to 32\n"
							   "Vantor-RX: Auto-enabling these hacks:\n"
							   "Vantor-RX: 'Parallel context' hack enabled.\n");
	EXPECT_EQ(ValidateThreshold, 64);
	EXPECT_EQ(TexDestroyThreshold, 32);
	EXPECT_EQ(config.autoOptions, 0x00800000u);
	// The same CRC again: no search, only the lines of every call.
	EXPECT_EQ(Crc(0xa3d63039), "Vantor-RX: Disabling MRT depth writing.\n"
							   "Vantor-RX: Current game CRC is a3d63039.\n"
							   "Vantor-RX: Auto-enabling these hacks:\n"
							   "Vantor-RX: 'Parallel context' hack enabled.\n");
	// The repeated call puts this threshold back to 8, and without a search the row's 64 is not
	// applied again. TexDestroyThreshold keeps its 32, as the next game shows.
	EXPECT_EQ(ValidateThreshold, 8);
	Crc(0x7d2fe035);
	EXPECT_EQ(ValidateThreshold, 24);
	EXPECT_EQ(TexDestroyThreshold, 32) << "-1 keeps the earlier game's";
	// An unknown CRC changes nothing but the stored CRC.
	Crc(0x12345678);
	EXPECT_EQ(GameCrc, 0x12345678u);
	// This value still dates from title 54: the row of title 55 has options 0 and left it in
	// place.
	EXPECT_EQ(config.autoOptions, 0x00800000u);
}

TEST_F(GameHackTest, MrtDepthFollowsBit20AsItWasBeforeTheCall)
{
	config.advancedOptions = GameOption_DisableMrtDepth;
	// With CRC 0 the log has no line for the current CRC, unlike the repeated non-zero CRC in the
	// test above.
	EXPECT_EQ(Crc(0), "Vantor-RX: Enabling MRT depth writing.\n"
					  "Vantor-RX: You've manually enabled these hacks:\n"
					  "Vantor-RX: 'Disable mrt depth' hack enabled.\n");
	EXPECT_EQ(config.mrtDepth, 1);
	config.advancedOptions = 0;
	Crc(0);
	EXPECT_EQ(config.mrtDepth, 0);
}

TEST_F(GameHackTest, BitThirtyOneIsReportedWithoutAName)
{
	config.advancedOptions = 0x80000001u;
	// The value sets bits 0 and 31. Both lines are searched for as one string, so no other hack
	// may be reported between them.
	const std::string log = Crc(0);
	EXPECT_NE(log.find("Vantor-RX: 'Texture targs' hack enabled.\nVantor-RX: 'bit 31' hack enabled.\n"),
			  std::string::npos)
		<< log;
}

TEST_F(GameHackTest, F9StepsThroughTheHacks)
{
	WriteIni("Bilinear=1\n");
	ReadIniSettings();
	HandleHotKey(9, false);
	EXPECT_EQ(HackStepPosition, 1u);
	EXPECT_EQ(config.advancedOptions, 0x1u);
	EXPECT_EQ(LastMessage(), "***1 Texture targs");
	EXPECT_NE(Ini().find("AdvancedOptions=1\r\n"), std::string::npos);
	HandleHotKey(9, false);
	EXPECT_EQ(config.advancedOptions, 0x2u) << "the step before is cleared";
	EXPECT_EQ(LastMessage(), "***2 Auto reset");
	HandleHotKey(9, true);
	HandleHotKey(9, true);
	EXPECT_EQ(HackStepPosition, 0u);
	EXPECT_EQ(config.advancedOptions, 0u);
	EXPECT_EQ(LastMessage(), "***0 No hack");
	// Stepping back from position 0 wraps to the end of the list.
	HandleHotKey(9, true);
	EXPECT_EQ(HackStepPosition, 24u);
	// Position 24 sets bit 29: the position counts entries of the list and is not a bit number.
	EXPECT_EQ(config.advancedOptions, 0x20000000u);
	EXPECT_EQ(LastMessage(), "***24 No logz");
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Skip-draw callbacks

TEST_F(GameHackTest, AGameChoosesTheCallbackOfItsTitle)
{
	Crc(0x21068223);
	// Checked first because a null slot would let the comparison below pass for a game that got no
	// callback at all.
	ASSERT_NE(SkipDrawCallbacks[13], nullptr);
	EXPECT_EQ(CurrentSkipDrawCallback, SkipDrawCallbacks[13]);
	Crc(0xc19a374e);
	EXPECT_EQ(CurrentSkipDrawCallback, SkipDrawCallbacks[20]) << "title 20's slot holds an empty callback";
	EXPECT_NE(CurrentSkipDrawCallback, nullptr);
	Crc(0xdefa4763);
	EXPECT_EQ(CurrentSkipDrawCallback, nullptr) << "title 12 has none";
	// An unknown CRC keeps the callback.
	Crc(0x21068223);
	Crc(0x12345678);
	EXPECT_EQ(CurrentSkipDrawCallback, SkipDrawCallbacks[13]);
	// The fixture doesn't reset this global, so the test clears it for those that follow.
	CurrentSkipDrawCallback = nullptr;
}

// One call of a title's callback: the draw's registers, then the counter before and after. A
// counter of 0 means nothing is being dropped. The first row starts dropping, 0 to 1000, and the
// third stops it, 5 to 0.
struct SkipDrawCase
{
	u32 title;
	u32 fbp, fpsm, tbp0, tpsm;
	u8 tme;
	u32 ztst, fbmsk;
	s32 before, after;
};

// For each title: what starts dropping, what stops or changes it, and near misses that leave the counter.
const SkipDrawCase SkipDrawCases[] = {
	{13, 0xE00, 0, 0, 0, 1, 0, 0, 0, 1000},
	{13, 0xE00, 0, 0, 0, 0, 0, 0, 0, 0}, // every test needs a texture unless it says otherwise
	{13, 0xE00, 0, 0x3800, 20, 1, 0, 0, 5, 0},
	{13, 0xE00, 0, 0, 0, 1, 0, 0, 5, 5}, // a start test does not run while dropping
	{14, 0x2000, 0, 0x1000, 1, 1, 0, 0, 0, 1000},
	{14, 0x2800, 1, 0, 0, 1, 0, 0, 0, 1000},
	{14, 0x1000, 0, 0, 0, 0, 0, 0, 9, 0},
	{14, 0x1000, 0, 0, 0, 1, 0, 0, 9, 9},
	{15, 0, 0, 0x2000, 50, 1, 0, 0, 0, 27},
	{15, 0x3000, 2, 0, 0, 0, 0, 0, 0, 10},
	{15, 0x3000, 2, 0, 0, 1, 0, 0, 0, 0},
	{16, 0x1C00, 0, 0xE00, 27, 1, 0, 0, 0, 24},
	{16, 0xE00, 0, 0x500, 27, 1, 0, 0, 0, 28},
	{17, 0x500, 2, 0xF00, 2, 1, 0, 0, 0, 2},
	{18, 0x1180, 10, 0x2300, 58, 1, 0, 0, 0, 6},
	{18, 0x1180, 0, 0, 0, 0, 0, 0, 3, 0},
	{19, 0x2800, 1, 0, 0, 0, 0, 0, 0, 9},
	{19, 0x2800, 1, 0, 0, 1, 0, 0, 0, 0},
	{20, 0xE00, 0, 0, 0, 1, 0, 0, 0, 0},
	{21, 0x2D00, 2, 0xE00, 2, 1, 0, 0, 0, 4},
	{22, 0x2D00, 2, 0xF00, 2, 1, 0, 0, 0, 4},
	{22, 0x2D00, 2, 0xE00, 2, 1, 0, 0, 0, 0},
	{23, 0x800, 0, 0x3D00, 0, 1, 0, 0, 0, 3},
	{23, 0x800, 0, 0x2800, 27, 1, 0, 0, 0, 1},
	{23, 0, 0, 0x800, 0, 1, 0, 0, 2, 0},
	{24, 0x3E40, 0, 0x1400, 19, 1, 0, 0, 0, 880},
	{24, 0x3440, 0, 0, 19, 1, 0, 0, 0, 880},
	{24, 0x3400, 0, 0, 19, 1, 0, 0, 0, 0},
	{25, 0x3100, 48, 0x1C00, 48, 1, 0, 0, 0, 100},
	{26, 0xE00, 0, 0x2A00, 0, 1, 0, 0, 50, 1},
	{27, 0x3C20, 0, 0x1400, 19, 1, 0, 0, 0, 640},
	{28, 0x2200, 49, 0x1400, 49, 1, 0, 0, 0, 41},
	{28, 0xA00, 0, 0x3C00, 0, 1, 0, 0, 7, 0},
	{28, 0xA00, 0, 0x3000, 0, 1, 0, 0, 7, 7},
	{28, 0xA00, 2, 0, 0, 0, 0, 0, 7, 0},
	{29, 0x3100, 0, 0x1C00, 49, 1, 0, 0, 0, 176},
	{30, 0x2000, 0, 0, 0, 1, 0, 0, 0, 107},
	{31, 0x2A00, 49, 0x1600, 49, 1, 0, 0, 0, 71},
	{31, 0x2900, 0, 0, 1, 1, 0, 0, 0, 28},
	{32, 0x26C0, 0, 0xA00, 0, 1, 0, 0, 0, 64},
	{33, 0x2EA0, 0, 0, 0, 1, 0, 0, 0, 95},
	{34, 0xA80, 49, 0x1180, 49, 1, 0, 0, 0, 1000},
	{34, 0x700, 49, 0x1180, 49, 1, 0, 0, 0, 11},
	{34, 0x700, 2, 0x700, 2, 1, 0, 0, 11, 7},
	{34, 0x700, 2, 0x700, 2, 1, 0, 0, 7, 7},
	{35, 0, 2, 0, 2, 1, 0, 0, 0, 4},
	{35, 0, 0, 0, 0, 1, 0, 0xFF000000, 0, 1},
	{35, 0, 0, 0, 19, 0, 3, 0xFF000000, 0, 1},
	{35, 0, 0, 0, 19, 0, 2, 0xFF000000, 0, 0},
	{36, 0x2100, 2, 0x2100, 2, 1, 0, 0, 0, 29},
	{36, 0x100, 0, 0x3100, 20, 1, 2, 0xFFFFFF, 0, 1},
	{36, 0x100, 0, 0x2100, 20, 1, 2, 0xFFFFFF, 0, 0},
	{40, 0x1400, 2, 0x2E40, 2, 1, 0, 0, 0, 1315},
	{41, 0, 0, 0x1180, 1, 1, 0, 0, 0, 1},
	{41, 0, 0, 0x1200, 0, 1, 0, 0, 9, 1},
	{41, 0, 0, 0x1200, 2, 1, 0, 0, 9, 9},
	{43, 0xE00, 0, 0x1C00, 19, 1, 0, 0, 0, 1000},
	{43, 0, 0, 0x38E0, 0, 1, 0, 0, 0, 1},
	{43, 0, 0, 0, 2, 1, 0, 0, 8, 0},
	{43, 0, 0, 0, 19, 1, 0, 0, 8, 8},
	{44, 0x2200, 10, 0, 2, 1, 0, 0, 0, 1000},
	{44, 0, 2, 0x2200, 10, 1, 0, 0, 1000, 2},
	{46, 0x1500, 2, 0xE00, 50, 1, 0, 0, 0, 6},
	{47, 0x800, 0, 0x800, 44, 1, 0, 0, 0, 1000},
	{47, 0x800, 0, 0x800, 44, 1, 0, 0, 3, 3},
	{48, 0x800, 0, 0x900, 44, 1, 0, 0, 3, 0},
	{48, 0x800, 0, 0x800, 44, 0, 0, 0, 3, 0},
	{49, 0x3700, 2, 0x3700, 2, 1, 1, 0, 0, 1},
	{49, 0x3700, 2, 0x3700, 2, 1, 2, 0, 0, 0},
	{49, 0x400, 0, 0x400, 44, 1, 0, 0, 0, 1000},
	{49, 0x400, 0, 0x400, 0, 1, 0, 0, 1000, 0},
};

TEST(SkipDrawCallbacks, EachTitlesTests)
{
	// This test has no fixture and may run alone, so it fills the table itself.
	FillSkipDrawCallbacks();
	for (const SkipDrawCase& c : SkipDrawCases)
	{
		ASSERT_NE(SkipDrawCallbacks[c.title], nullptr) << c.title;
		// The order differs from SkipDrawCase: fbmsk comes third here and ztst after tpsm. The
		// initialiser goes by position, so it has to follow SkipDrawRecord if that changes.
		const SkipDrawRecord record = {c.fbp, c.fpsm, c.fbmsk, c.tbp0, c.tpsm, c.ztst, c.tme};
		s32 counter = c.before;
		SkipDrawCallbacks[c.title](&record, &counter);
		EXPECT_EQ(counter, c.after) << "title " << c.title << ", fbp 0x" << std::hex << c.fbp << " tbp0 0x" << c.tbp0
									<< " tpsm " << std::dec << c.tpsm << " tme " << int(c.tme);
	}
	// The titles without a callback.
	for (u32 title : {0u, 1u, 12u, 37u, 38u, 39u, 42u, 45u, 50u, 54u, 90u})
		EXPECT_EQ(SkipDrawCallbacks[title], nullptr) << title;
}

// ---------------------------------------------------------------------------------------------------------
// The options dialog's OK

TEST(OptionsDialogRules, WhatOkMakesOfTheBoxes)
{
	struct Case
	{
		u8 interlace, bilinear;
		bool interlaceBox, bilinearBox;
		u8 wantInterlace, wantBilinear;
	} cases[] = {
		{0, 1, true, true, 1, 1},   // mode 0 with the box set becomes mode 1
		{0, 1, false, false, 0, 0}, // mode 0 stays with the box clear; the filter goes off
		{1, 2, false, true, 2, 2},  // mode 1 with the box cleared is off; forced survives a set box
		{1, 0, true, true, 1, 1},   // a set box keeps the mode; the filter comes on as normal
		{2, 1, true, true, 2, 1},   // off stays off whatever the box shows
		{2, 2, false, false, 2, 0},
	};
	for (const Case& c : cases)
	{
		PluginConfig opened;
		opened.SetDefaults();
		opened.interlace = c.interlace;
		opened.bilinear = c.bilinear;
		const PluginConfig made =
			ApplyOptionsChoice(opened, {c.interlaceBox, c.bilinearBox, false, false, false, -1, -1});
		EXPECT_EQ(made.interlace, c.wantInterlace) << int(c.interlace) << " " << c.interlaceBox;
		EXPECT_EQ(made.bilinear, c.wantBilinear) << int(c.bilinear) << " " << c.bilinearBox;
	}
	PluginConfig opened;
	opened.SetDefaults();
	opened.antiAlias = 3;
	opened.VTOptions = VTOption_Fullscreen | VTOption_Wireframe | VTOption_Loaded | 0x40;
	// The last two values are list selections, -1 meaning none. Size 3 goes into the top two bits,
	// 3 << 6 = 0xC0, in place of the 0x40 the settings were opened with.
	PluginConfig made = ApplyOptionsChoice(opened, {false, true, true, true, true, -1, 3});
	EXPECT_EQ(made.antiAlias, 3) << "no selection keeps the level";
	EXPECT_EQ(made.VTOptions, VTOption_CaptureAvi | VTOption_WideScreen | VTOption_SnapshotBmp | 0xC0u)
		<< "rebuilt from 0: full screen, wireframe and the loaded marker clear";
	made = ApplyOptionsChoice(opened, {false, true, false, false, false, 1, -1});
	EXPECT_EQ(made.antiAlias, 1);
	// Without a size selection the size bits end as 0 too, so the 0x40 of the opened settings is
	// not carried over.
	EXPECT_EQ(made.VTOptions, 0u);
}
