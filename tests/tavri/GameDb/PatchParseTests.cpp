/*
 * Tests the way from patch text to table entries: number parsing, field splitting, line commands,
 * cheat files and the patch blocks of a game record. Most tests feed text to one of these stages
 * and compare the resulting PatchTable or CheatTable entries with the exact console lines. Both
 * tables are global, so the fixture empties them before each test, and tests that reuse a table
 * reset it or go through a load that replaces it. ConsoleCapture collects the messages and is
 * cleared between steps so that each comparison sees only its own.
 */
#include "GameDatabase.h"
#include "Patch.h"

#include "Utilities/VirtualMemory.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
// Converts to UTF-8 std::string so that the captured lines compare directly with vectors of plain
// literals.
std::vector<std::string> Lines()
{
	std::vector<std::string> out;
	for (const wxString& line : ConsoleCapture::LineTexts())
		out.push_back(line.utf8_string());
	return out;
}

class PatchParseTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		PatchTable.Reset();
		CheatTable.Reset();
	}
	ConsoleCapture console;
};

TEST_F(PatchParseTest, GoodLinesFillTheEntry)
{
	struct Row
	{
		const wchar_t* line;
		PatchPlace place;
		PatchCpu cpu;
		u32 address;
		PatchType type;
		u64 data;
	};
	// Address and data are hex with or without 0x, and spaces around a field do not matter.
	// Parsing stops at the first character that does not fit: "1x" is place 1, "12zz" is 0x12 and
	// "7g" is 7. Fields after the fifth are ignored, and -1 wraps to all 64 bits set.
	const Row rows[] = {
		{L"patch=1,EE,00100000,word,12345678", Continuously, PatchCpu::EE, 0x00100000, PatchType::Word, 0x12345678},
		{L"patch = 0 , IOP , 1f00 , byte , ff ", OnceOnLoad, PatchCpu::IOP, 0x1f00, PatchType::Byte, 0xff},
		{L"patch=1,EE,0x2000,short,0xBEEF,extra,fields", Continuously, PatchCpu::EE, 0x2000, PatchType::Short, 0xBEEF},
		{L"patch=1,EE,100,double,123456789ABCDEF0", Continuously, PatchCpu::EE, 0x100, PatchType::Double,
		 0x123456789ABCDEF0ull},
		{L"patch=1,EE,20100000,extended,-1", Continuously, PatchCpu::EE, 0x20100000, PatchType::Extended,
		 0xFFFFFFFFFFFFFFFFull},
		// Place 2 loads and counts (it is never applied).
		{L"patch=2,EE,0,byte,1", static_cast<PatchPlace>(2), PatchCpu::EE, 0, PatchType::Byte, 1},
		// Numbers read as far as they go.
		{L"patch=1x,EE,12zz,word,7g", Continuously, PatchCpu::EE, 0x12, PatchType::Word, 7},
	};
	for (const Row& row : rows)
	{
		PatchTable.Reset();
		RunPatchCommand(row.line, PatchTable);
		ASSERT_EQ(PatchTable.Count(), 1u) << wxString(row.line);
		const PatchEntry& e = PatchTable[0];
		EXPECT_TRUE(e.Enabled);
		EXPECT_EQ(e.Place, row.place);
		EXPECT_EQ(e.Cpu, row.cpu);
		EXPECT_EQ(e.Address, row.address);
		EXPECT_EQ(e.Type, row.type);
		EXPECT_EQ(e.Data, row.data);
	}
	// Accepted lines are silent, even those with trailing junk in a number or with extra fields.
	EXPECT_TRUE(Lines().empty());
}

TEST_F(PatchParseTest, BadLinesAreReportedAndDropped)
{
	struct Row
	{
		const wchar_t* line;
		std::vector<std::string> messages;
	};
	// A line gives one reason only: with both CPU and size wrong, just the CPU is named. Names are
	// case-sensitive, so " Word " fails for its capital letter, not its spaces, and the message
	// quotes the field untrimmed.
	const Row rows[] = {
		{L"patch=1,ee,00100000,word,1",
		 {"(Patch) Error Parsing: patch=1,ee,00100000,word,1", "\tUnrecognized CPU Target: 'ee'"}},
		{L"patch=1,EE,00100000, Word ,1",
		 {"(Patch) Error Parsing: patch=1,EE,00100000, Word ,1", "\tUnrecognized Operand Size: ' Word '"}},
		{L"patch=1,XX,0,bad,1", {"(Patch) Error Parsing: patch=1,XX,0,bad,1", "\tUnrecognized CPU Target: 'XX'"}},
		{L"patch=1,EE,0010", {"(Patch) Error Parsing: patch=1,EE,0010", "\tExpected 5 data parameters; only found 3"}},
		{L"patch=1,EE,0,byte,", {}}, // an empty data field is a field: it reads as 0
		// Without parameters the command is its own parameter: one field.
		{L"patch", {"(Patch) Error Parsing: patch=patch", "\tExpected 5 data parameters; only found 1"}},
		{L"patch=", {"(Patch) Error Parsing: patch=patch", "\tExpected 5 data parameters; only found 1"}},
		{L"Patch=1,EE,0,byte,1", {}}, // commands are case-sensitive: unknown, ignored
		{L"-- patch=1,EE,0,byte,1", {}},
		{L"comment=Hello there", {"comment: Hello there"}},
		{L"comment", {"comment: comment"}},
	};
	for (const Row& row : rows)
	{
		ConsoleCapture::Clear();
		PatchTable.Reset();
		RunPatchCommand(row.line, PatchTable);
		EXPECT_EQ(Lines(), row.messages) << wxString(row.line);
		// Several rows expect no message, but only this one is a valid patch; the others are
		// unknown commands, which leave the table empty as well.
		const bool taken = wxString(row.line) == L"patch=1,EE,0,byte,";
		EXPECT_EQ(PatchTable.Count(), taken ? 1u : 0u) << wxString(row.line);
	}
	ConsoleCapture::Clear();
	RunPatchCommand(L"patch=1,ee,0,word,1", PatchTable);
	EXPECT_EQ(ConsoleCapture::ColorOf(L"(Patch) Error Parsing"), static_cast<int>(ConsoleColor::BoldRed));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"Unrecognized CPU Target"), static_cast<int>(ConsoleColor::BoldRed));
}

TEST_F(PatchParseTest, DeveloperLogShowsEveryPatchLine)
{
	DevelLogEnabled = true;
	RunPatchCommand(L"patch=1,EE,0,byte,1", PatchTable);
	// The switch is global. Left on, it would add a line per patch to later tests that compare the
	// console output exactly.
	DevelLogEnabled = false;
	EXPECT_EQ(Lines(), std::vector<std::string>{"patch 1,EE,0,byte,1"});
}

TEST_F(PatchParseTest, TablesStopAtTheirLimits)
{
	wxString text;
	// One line more than fits. The last has i = 512, so it is quoted with address 800 and data 200
	// in hex, and the entries before it stay.
	for (int i = 0; i < 513; ++i)
		text << wxString::Format(L"patch=1,EE,%x,word,%x\n", i * 4, i);
	ProcessPatchText(text, PatchTable);
	EXPECT_EQ(PatchTable.Count(), 512u);
	EXPECT_EQ(PatchTable[511].Data, 511u);
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(Patch) Error Parsing: patch=1,EE,800,word,200",
												 "\tMaximum number of patches reached"}));

	ConsoleCapture::Clear();
	std::vector<wxString> cheats;
	// The cheat table holds twice as many. The refused line has i = 1024, which is 400 in hex.
	for (int i = 0; i < 1025; ++i)
		cheats.push_back(wxString::Format(L"patch=1,EE,%x,byte,1", i));
	ProcessCheatLines(cheats);
	EXPECT_EQ(CheatTable.Count(), 1024u);
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(Patch) Error Parsing: patch=1,EE,400,byte,1",
												 "\tMaximum number of cheats reached"}));
	EXPECT_EQ(PatchTable.Count(), 512u); // the tables are separate
}

TEST(PatchNumbers, ReadLikeTheCLibrary)
{
	struct Row
	{
		const wchar_t* text;
		int base;
		u32 value;
	};
	// Follows strtoul with a 32-bit result: -1 wraps to 0xFFFFFFFF, while anything too large
	// sticks at 0xFFFFFFFF even behind a minus sign. Base 0 takes the base from the prefix, so
	// "010" is octal 8 and "09" stops at the 9 and gives 0. A bare "0x" reads as its zero.
	const Row rows[] = {
		{L"12", 10, 12},
		{L" +12", 10, 12},
		{L"-1", 10, 0xFFFFFFFF},
		{L"-2", 16, 0xFFFFFFFE},
		{L"4294967296", 10, 0xFFFFFFFF},
		{L"1FFFFFFFF", 16, 0xFFFFFFFF},
		{L"-99999999999", 10, 0xFFFFFFFF},
		{L"0x1F", 16, 0x1F},
		{L"0X1f", 16, 0x1F},
		{L"0x", 16, 0},
		{L"0xg", 16, 0},
		{L"1f", 10, 1},
		{L"", 10, 0},
		{L"zz", 16, 0},
		{L"010", 0, 8},
		{L"0x10", 0, 16},
		{L"10", 0, 10},
		{L"09", 0, 0},
		{L"\t7", 16, 7},
	};
	for (const Row& row : rows)
		EXPECT_EQ(ParsePatchNumber(row.text, row.base), row.value) << wxString(row.text) << " base " << row.base;

	EXPECT_EQ(ParsePatchHex64(L"123456789ABCDEF0"), 0x123456789ABCDEF0ull);
	EXPECT_EQ(ParsePatchHex64(L"0x00000001FFFFFFFF"), 0x1FFFFFFFFull);
	EXPECT_EQ(ParsePatchHex64(L"-1"), ~0ull);
	// Seventeen digits do not fit in 64 bits, so the value sticks at the maximum instead of losing
	// its top digit.
	EXPECT_EQ(ParsePatchHex64(L"11111111111111111"), ~0ull);
}

TEST(PatchLines, SplittingAndCheatCleaning)
{
	// Empty fields are kept, including one after a final comma, and empty text is still one field.
	// Field counting relies on this: "patch=1,EE,0,byte," has its five fields.
	EXPECT_EQ(SplitPatchParameters(L"a,,b,"), (std::vector<wxString>{L"a", L"", L"b", L""}));
	EXPECT_EQ(SplitPatchParameters(L""), std::vector<wxString>{L""});
	struct Row
	{
		const wchar_t* line;
		const wchar_t* cleaned;
	};
	// The order of steps shows in the results: the front is trimmed, lines shorter than two
	// characters are dropped, and only then is the end trimmed. "   x   " is still four characters
	// at the length check and survives as "x", while "   x" is down to one and is dropped.
	const Row rows[] = {
		{L"  patch=1,EE,0,byte,1 \t", L"patch=1,EE,0,byte,1"},
		{L"x", L""},
		{L"   x", L""},     // one character once the front is trimmed
		{L"   x   ", L"x"}, // trailing space counts towards the length
		{L"xy ", L"xy"},
		{L"  // patch=1,EE,0,byte,1", L""},
		{L"", L""},
		{L"/x", L"/x"},
	};
	for (const Row& row : rows)
		EXPECT_EQ(CleanCheatLine(row.line), row.cleaned) << wxString(row.line);
}

class PatchFileTest : public PatchParseTest
{
protected:
	void Write(const std::string& name, const std::string& bytes)
	{
		std::filesystem::create_directories(dir.Path("cheats"));
		// Binary mode keeps line endings and encoded bytes exactly as given. The temporary stream
		// closes at the end of the statement, so the file is complete before anything loads it.
		std::ofstream(dir.Path("cheats") / name, std::ios::binary) << bytes;
	}
	ScratchDir dir{"tavri-cheats"};
};

std::string Utf16Le(const std::u16string& text)
{
	// Byte order mark first, then each unit with its low byte in front: 'p' becomes 70 00.
	std::string out = "\xFF\xFE";
	for (char16_t c : text)
	{
		out += static_cast<char>(c & 0xFF);
		out += static_cast<char>(c >> 8);
	}
	return out;
}

std::string Utf32Be(const std::u32string& text)
{
	// The length is given because the mark begins with zero bytes; taken as a C string it would be
	// empty.
	std::string out("\x00\x00\xFE\xFF", 4);
	for (char32_t c : text)
		for (int shift = 24; shift >= 0; shift -= 8)
			out += static_cast<char>((c >> shift) & 0xFF);
	return out;
}

TEST_F(PatchFileTest, CheatFilesLoadInEveryMarkedEncoding)
{
	// The comment line and the line holding a single space must not count as cheats, and the CR of
	// each CRLF must not end up in the data.
	const std::u16string body16 =
		u"// Ünïcode cheats\r\npatch=1,EE,00100000,word,1\r\n \r\npatch=1,EE,00100004,word,2\r\n";
	const std::u32string body32 = U"patch=1,EE,00100000,word,1\npatch=1,EE,00100004,word,2";
	// The samples also differ in line ends: CRLF, LF, a lone CR, and with or without one after the
	// last line.
	const struct
	{
		const char* name;
		std::string bytes;
	} files[] = {
		{"utf16", Utf16Le(body16)},
		{"utf32", Utf32Be(body32)},
		{"utf8bom", "\xEF\xBB\xBFpatch=1,EE,00100000,word,1\rpatch=1,EE,00100004,word,2"},
		{"plain", "patch=1,EE,00100000,word,1\npatch=1,EE,00100004,word,2\n"},
	};
	const wxString folder = dir.WxPath("cheats");
	for (const auto& file : files)
	{
		Write(std::string(file.name) + ".pnach", file.bytes);
		ConsoleCapture::Clear();
		EXPECT_EQ(LoadCheatFiles(wxString::FromUTF8(file.name), folder), 2) << file.name;
		ASSERT_EQ(CheatTable.Count(), 2u);
		EXPECT_EQ(CheatTable[1].Address, 0x00100004u);
		EXPECT_EQ(CheatTable[1].Data, 2u);
		EXPECT_EQ(Lines(), (std::vector<std::string>{"Cheats found!", "Cheats Loaded: 2"})) << file.name;
		EXPECT_EQ(ConsoleCapture::ColorOf(L"Cheats found!"), static_cast<int>(ConsoleColor::Green));
	}
}

TEST_F(PatchFileTest, MissingCheatFileAndBadLinesInOne)
{
	CheatTable.Reset();
	// Puts an entry in the table first, so that the zero count below shows the failed load emptied
	// it.
	RunPatchCommand(L"patch=1,EE,0,byte,1", CheatTable);
	EXPECT_EQ(LoadCheatFiles(L"0badf00d", dir.WxPath("cheats")), 0);
	EXPECT_EQ(CheatTable.Count(), 0u); // the old list is gone
	EXPECT_EQ(Lines(), std::vector<std::string>{"No cheats found. Resuming execution without cheats..."});
	EXPECT_EQ(ConsoleCapture::ColorOf(L"No cheats found"), static_cast<int>(ConsoleColor::Gray));

	Write("1a2b3c4d.pnach", "// cheats\npatch=1,EE,0,byte,1\n\npatch=1,IOP,0,nibble,1\n");
	ConsoleCapture::Clear();
	EXPECT_EQ(LoadCheatFiles(L"1a2b3c4d", dir.WxPath("cheats")), 1);
	const std::string path = dir.Path("cheats/1a2b3c4d.pnach").string();
	EXPECT_EQ(Lines(), (std::vector<std::string>{"Cheats found!", "(Patch) Error Parsing: patch=1,IOP,0,nibble,1",
												 "\tUnrecognized Operand Size: 'nibble'", "\tin " + path + ", line 4",
												 "Cheats Loaded: 1"}));

	// A marked file that does not decode is reported, not read as garbage.
	for (const std::string& bad : {std::string("\xFF\xFE\x00\xD8", 4),
								   std::string("\xFF\xFE"
											   "p\x00"
											   "a",
											   5),
								   std::string("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8)})
	{
		// The three samples are a UTF-16 high surrogate with no partner, a UTF-16 text ending in
		// half a unit, and a UTF-32 value of 0x110000, one past the last code point. Their lengths
		// are explicit because they contain zero bytes.
		Write("badbom.pnach", bad);
		ConsoleCapture::Clear();
		EXPECT_EQ(LoadCheatFiles(L"badbom", dir.WxPath("cheats")), 0);
		EXPECT_TRUE(ConsoleCapture::Contains(L"does not decode")) << ::testing::PrintToString(Lines());
	}
}

TEST(GamePatches, CrcBlockFirstThenPlainBlock)
{
	ConsoleCapture console;
	ScratchDir dir{"tavri-gamepatches"};
	std::ofstream(dir.Path("GameIndex.dbf"), std::ios::binary)
		<< "Serial = SLUS-1\n"
		   "[patches]\npatch=1,EE,100,word,1\n[/patches]\n"
		   "[patches = 1a2b3c4d]\npatch=1,EE,200,word,2\npatch=1,EE,300,quad,3\n[/patches]\n";
	GameIndexDatabase db(dir.WxPath(""));
	db.LoadFromFile();
	GameRecord game;
	ASSERT_TRUE(db.FindGame(game, L"SLUS-1"));
	ConsoleCapture::Clear();

	EXPECT_EQ(LoadGamePatches(game, L"1a2b3c4d", db.GetFilePath()), 1);
	EXPECT_EQ(PatchTable[0].Address, 0x200u);
	// The message names the database file and the line of the bad patch in it.
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(Patch) Error Parsing: patch=1,EE,300,quad,3",
												 "\tUnrecognized Operand Size: 'quad'",
												 "\tin " + dir.Path("GameIndex.dbf").string() + ", line 7"}));

	// No block carries this CRC, so the plain one is used. Entry 0 is now its patch, so the load
	// replaced the old list and did not append to it.
	EXPECT_EQ(LoadGamePatches(game, L"00000000"), 1);
	EXPECT_EQ(PatchTable[0].Address, 0x100u);
	// A record without a serial yields no patches even though its blocks are still there, and the
	// previous list is emptied.
	game.Serial.clear();
	EXPECT_EQ(LoadGamePatches(game, L"1a2b3c4d"), 0);
	EXPECT_EQ(PatchTable.Count(), 0u);
}
} // namespace
