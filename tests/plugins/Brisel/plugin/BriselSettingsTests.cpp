// The settings file: what is read from it, what a missing or damaged file gives, and what is written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "ScratchDir.h"

namespace
{
// The settings, their folder and the window size are globals that outlive a test, so the fixture
// points the folder at a scratch directory and puts everything back afterwards.
class BriselSettingsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		settingsDir = m_scratch.Root().string();
		settings = BriselSettings{};
	}
	void TearDown() override
	{
		settingsDir = "inis/";
		settings = BriselSettings{};
		windowWidth = 640;
		windowHeight = 480;
	}
	void Read(const std::string& lines)
	{
		// The stream is a temporary, closed at the end of this statement, so the text is on disk
		// before it is read. Opening it truncates the file, so no key from an earlier Read
		// survives.
		std::ofstream(m_scratch.Path("brisel.ini")) << "[Settings]\n" << lines;
		ReadIniSettings();
	}
	// The file's text with its line ends as line feeds (the profile layer writes carriage return and line feed).
	std::string Ini(const std::filesystem::path& path) const
	{
		std::ifstream file(path, std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		std::string lines = text.str();
		std::erase(lines, '\r');
		return lines;
	}
	ScratchDir m_scratch{"brisel-settings"};
};

TEST_F(BriselSettingsTest, OptionsGiveTheWindowSizeAndLoseTheirPassingBits)
{
	// Bits 4 to 6 choose the size, with both 0 and 7 giving 640 x 480. Reading drops bits 0x2, 0x8
	// and 0x100 and sets 0x8000: 0x132 selects size 3, 1280 x 960, and is kept as 0x8030.
	const struct
	{
		u32 options;
		s32 width, height;
		u32 kept;
	} cases[] = {
		{0x132, 1280, 960, 0x8030}, {0x72, 640, 480, 0x8070},   {0x00, 640, 480, 0x8000},
		{0x10, 800, 600, 0x8010},   {0x20, 1024, 768, 0x8020},  {0x40, 960, 540, 0x8040},
		{0x50, 1280, 720, 0x8050},  {0x6e, 1920, 1080, 0x8064}, {0x8208, 640, 480, 0x8200},
	};
	for (const auto& c : cases)
	{
		Read("Options=" + std::to_string(c.options) + "\n");
		EXPECT_EQ(windowWidth, c.width) << c.options;
		EXPECT_EQ(windowHeight, c.height) << c.options;
		EXPECT_EQ(settings.options, c.kept) << c.options;
	}
}

TEST_F(BriselSettingsTest, ValuesReadAsUnsignedNumbersAndMissingKeysAsZero)
{
	Read("Interlace=1\nAntialiasing=3\nBilinear=2\nAdvancedOptions=2097184\n");
	EXPECT_EQ(settings.interlace, 1);
	EXPECT_EQ(settings.antialiasing, 3);
	EXPECT_EQ(settings.bilinear, 2);
	EXPECT_EQ(settings.advancedOptions, 0x200020u);
	Read("Antialiasing=7\nInterlace=9\n");
	EXPECT_EQ(settings.antialiasing, 0) << "above 4";
	EXPECT_EQ(settings.interlace, 9) << "not checked";
	EXPECT_EQ(settings.bilinear, 0) << "a missing key is 0, Bilinear too";
	// Text without leading digits reads as 0, and Options then gains 0x8000. Antialiasing is cut
	// to a byte before its limit of 4 is applied: 258 becomes 2 and passes, where checking first
	// would have given 0.
	Read("Interlace=two\nBilinear=x1\nOptions=-\nAntialiasing=258\n");
	EXPECT_EQ(settings.interlace, 0);
	EXPECT_EQ(settings.bilinear, 0);
	EXPECT_EQ(settings.options, 0x8000u);
	EXPECT_EQ(settings.antialiasing, 2) << "the low byte of 258";
}

TEST_F(BriselSettingsTest, AMissingFileIsMadeWithTheDefaultsInANewFolder)
{
	settingsDir = (m_scratch.Root() / "inis").string();
	// Values other than the defaults are set first, so the checks below show that a missing file
	// resets them. Bilinear then becomes 1, unlike a key missing from an existing file, which
	// reads as 0.
	settings.interlace = 1;
	windowWidth = 1024;
	ReadIniSettings();
	EXPECT_EQ(settings.bilinear, 1);
	EXPECT_EQ(settings.interlace, 0);
	EXPECT_EQ(windowWidth, 640);
	EXPECT_EQ(Ini(m_scratch.Root() / "inis" / "brisel.ini"),
			  "[Settings]\nInterlace=0\nAntialiasing=0\nBilinear=1\nOptions=0\nAdvancedOptions=0\n");

	// Only one level of folder is made: deeper, nothing is written and the defaults stand.
	settingsDir = (m_scratch.Root() / "a" / "b").string();
	ReadIniSettings();
	EXPECT_EQ(settings.bilinear, 1);
	EXPECT_FALSE(std::filesystem::exists(m_scratch.Root() / "a"));
}

TEST_F(BriselSettingsTest, WritingStoresTheFiveKeysAndKeepsOtherLines)
{
	std::ofstream(m_scratch.Path("brisel.ini")) << "; mine\n[Other]\nA=1\n";
	// The values go in the order interlace, antialiasing, bilinear, options, advancedOptions. The
	// file has no [Settings] section yet, so one is added after the existing lines, with numbers
	// in decimal: 0x8030 becomes 32816.
	settings = {2, 4, 2, 0x8030, 0x80};
	WriteIniSettings();
	EXPECT_EQ(Ini(m_scratch.Path("brisel.ini")), "; mine\n[Other]\nA=1\n[Settings]\nInterlace=2\nAntialiasing=4\n"
												 "Bilinear=2\nOptions=32816\nAdvancedOptions=128\n");
	ReadIniSettings();
	EXPECT_EQ(settings.interlace, 2);
	EXPECT_EQ(settings.antialiasing, 4);
	EXPECT_EQ(settings.options, 0x8030u);
	EXPECT_EQ(settings.advancedOptions, 0x80u);
	// Only reading sets the window size: the test never assigned it, and size 3 in 0x8030 gives
	// 1280.
	EXPECT_EQ(windowWidth, 1280);
}

// The capture's compressor is a text the user writes into the file; the program reads it and never writes it.
TEST_F(BriselSettingsTest, TheCompressorIsReadAsTextAndKeptByWrites)
{
	const struct
	{
		const char* lines;
		const char* compressor;
	} cases[] = {
		{"AviCompressor=DIB\n", "DIB"},
		{"", ""},
		{"AviCompressor=\n", ""},
		{"AviCompressor=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "ABCDEFGHIJKLMNOPQRS"}, // 19 characters at most
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.lines);
		// The old text shows that an absent or empty key clears the buffer rather than leaving it
		// as it was.
		std::snprintf(settings.aviCompressor, sizeof(settings.aviCompressor), "left over");
		Read(c.lines);
		EXPECT_STREQ(settings.aviCompressor, c.compressor);
	}
	Read("AviCompressor=DIB\n");
	WriteIniSettings();
	// The line feeds on both sides make this match a whole line; Ini has already removed the
	// carriage returns that would break it.
	EXPECT_NE(Ini(m_scratch.Path("brisel.ini")).find("\nAviCompressor=DIB\n"), std::string::npos);
	ReadIniSettings();
	EXPECT_STREQ(settings.aviCompressor, "DIB");
}
} // namespace
