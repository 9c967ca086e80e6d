/*
 * Exercises the game index from its text file to the editor: parsing, lookup, in-place updates,
 * writing back, and loading on a separate thread. The fixture-based tests share one pattern: a
 * scratch folder plays the program's folder, a database is bound to it, and console output is
 * captured so that warnings can be compared word for word. Record tests need no file, while the
 * loader test swaps in its own console writer to force a reader into the middle of a load. Several
 * tests change process-wide state such as the current folder, the disc serial, signal handling or
 * the console writer, and put it back for those that follow.
 */
#include "GameDatabase.h"

#include "CDVD/BootElf.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
// Binary mode keeps line ends untouched, so results can be compared byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// The stream closes when the function returns, so the text is on file before the caller starts a
// load. Binary mode keeps each \n a single byte.
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
	std::ofstream out(path, std::ios::binary);
	out << text;
}

std::string Written(const GameIndexDatabase& db)
{
	wxMemoryOutputStream out;
	db.WriteTo(out);
	// CopyTo fills an existing buffer, so the string must have its full length first.
	std::string text(out.GetLength(), '\0');
	out.CopyTo(text.data(), text.size());
	return text;
}

// Converted to std::string so that whole lists can be compared with one EXPECT_EQ and printed
// readably when they differ.
std::vector<std::string> Utf8(const std::vector<wxString>& lines)
{
	std::vector<std::string> out;
	for (const wxString& line : lines)
		out.push_back(line.utf8_string());
	return out;
}

// "(GameDB) <count> games on record (loaded in <digits>ms)"
bool IsLoadSummary(const std::string& line, int count)
{
	const std::string head = "(GameDB) " + std::to_string(count) + " games on record (loaded in ";
	// The 4 stands for at least one digit plus "ms)". It also keeps the length computed below from
	// being zero or wrapping round, and an empty digit string would otherwise pass the last test.
	// With "12ms)" after the head, the substring is "12".
	if (line.rfind(head, 0) != 0 || line.size() < head.size() + 4 || line.compare(line.size() - 3, 3, "ms)") != 0)
		return false;
	const std::string digits = line.substr(head.size(), line.size() - head.size() - 3);
	return digits.find_first_not_of("0123456789") == std::string::npos;
}

// Each test gets a fresh folder, capture and database. The database starts empty: a test either
// calls LoadFixture, writes its own file first, or builds records in memory.
class GameDatabaseTest : public ::testing::Test
{
protected:
	// The fixture file copied into a scratch folder that stands for the program's folder.
	void LoadFixture()
	{
		// The copy takes the name that LoadFromFile opens when given no argument. copy_file throws
		// if the target already exists, so a test can call this only once.
		std::filesystem::copy_file(GAMEDB_FIXTURE, dir.Path("GameIndex.dbf"));
		db.LoadFromFile();
	}
	GameRecord Find(const wxString& serial)
	{
		GameRecord game;
		// An EXPECT and not an ASSERT, because gtest's ASSERT macros need a function returning
		// void. After a miss the test goes on with whatever FindGame left in the record.
		EXPECT_TRUE(db.FindGame(game, serial)) << serial;
		return game;
	}

	// Members are built in the order they are declared: the folder must exist before the database
	// takes its path from it, and it is removed only after the database is gone.
	ScratchDir dir{"tavri-gamedb"};
	ConsoleCapture console;
	GameIndexDatabase db{dir.WxPath("")};
};

// The program reads the database from its own folder at every start: the build puts one there, whose header is all
// it holds, so that a start does not report it missing.
TEST(ProgramGameDatabase, LiesBesideTheProgramAndLoadsWithoutAnError)
{
	ConsoleCapture console;
	GameIndexDatabase db{wxString::FromUTF8(TAVRI_PROGRAM_DIR)};
	db.LoadFromFile();
	EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TAVRI_PROGRAM_DIR) / "GameIndex.dbf"));
	EXPECT_FALSE(console.Contains(L"Database Not Found")) << ConsoleCapture::AllText().utf8_string();
	// Zero records alone would also be the result of a missing file; the checks around this one
	// tell a header-only file from an absent one.
	EXPECT_EQ(db.GameCount(), 0u);
	EXPECT_TRUE(db.GetHeader().StartsWith(L"-- Tavri game index\n")) << db.GetHeader().utf8_string();
}

TEST_F(GameDatabaseTest, FixtureLoadsRecordsHeaderAndBlocks)
{
	LoadFixture();
	EXPECT_EQ(db.GetFilePath(), dir.WxPath("GameIndex.dbf"));
	EXPECT_EQ(db.GetHeader(), L"-- Tavri game index: test fixture\n//   second comment style, indented\n\n"
							  L"; third comment style\n");
	// The two counts differ by design: this one counts distinct serials, the next one all records
	// held, including one hidden by a later record with the same serial.
	EXPECT_EQ(db.GameCount(), 3u);
	EXPECT_EQ(db.StoredCount(), 4u); // the duplicate serial stays stored

	// The later record of a repeated serial is the one found.
	const GameRecord dup = Find(L"SLUS-20001");
	EXPECT_EQ(dup.GetValue(L"Name"), L"Duplicate of the first");
	EXPECT_FALSE(dup.HasKey(L"Odd"));

	// A lower-case base key starts a record; a repeated key keeps one field, at its first place, with the last
	// value and the first spelling; an upper-case closing line ends a lower-case block.
	const GameRecord second = Find(L"SLUS-20002");
	// ASSERT stops the test here, since indexing Fields below would run past the end of a shorter
	// list.
	ASSERT_EQ(second.Fields.size(), 5u);
	EXPECT_EQ(second.Fields[0].Key, L"serial");
	EXPECT_EQ(second.Fields[1].Key, L"Name");
	EXPECT_EQ(second.Fields[1].Value, L"Renamed");
	// A closing line with trailing spaces does not end the block: it runs on to the exact one.
	EXPECT_EQ(second.GetValue(L"[comments]"),
			  L"a closing line with trailing spaces does not end the block\n[/comments]   \nstill inside\n");
	EXPECT_FALSE(second.GetBool(L"XGKickHack"));
	EXPECT_TRUE(second.HasKey(L"xgkickhack"));

	const GameRecord third = Find(L"SLES-50003");
	// A bracketed key followed by "= value" on the same line becomes an ordinary field, not a
	// block. The loader still reports such lines as bad data, as the next test expects, but keeps
	// their values.
	EXPECT_EQ(third.GetValue(L"[x]"), L"1");
	EXPECT_FALSE(third.FindField(L"[x]")->IsBlock());
	EXPECT_EQ(third.GetValue(L"[unclosed"), L"value");
	EXPECT_EQ(third.GetValue(L"Name"), L"Third");
	// A block without its end line runs to the end of the file.
	EXPECT_EQ(third.GetValue(L"[patches]"),
			  L"patch=1,IOP,00001000,short,BEEF\nthe block runs to the end of the file\n");

	// Lookups are exact.
	GameRecord none;
	// Filled in beforehand to show that a failed lookup empties the caller's record and does not
	// leave old data that could pass for a result.
	none.Serial = L"stale";
	EXPECT_FALSE(db.FindGame(none, L"slus-20001"));
	EXPECT_TRUE(none.Serial.empty());
	EXPECT_TRUE(none.Fields.empty());
}

TEST_F(GameDatabaseTest, BadLinesAreReportedWithTheirFileLine)
{
	LoadFixture();
	const wxString path = dir.WxPath("GameIndex.dbf");
	// Messages come in pairs, the text and then its place. The outer brackets belong to the
	// message, so "[[x]=1]" quotes the file line "[x]=1". The unterminated block line is expected
	// twice with the same line number.
	const std::vector<std::string> expected = {
		"GameDatabase: Bad file data [Odd    =]",
		"\tin " + path.utf8_string() + ", line 36",
		"(GameDB) '@@-EMPTY-@@' cannot be a serial: the game index reserves that text",
		"\tin " + path.utf8_string() + ", line 37; the record's lines are ignored",
		"GameDatabase: Bad file data [[x]=1]",
		"\tin " + path.utf8_string() + ", line 40",
		"GameDatabase: Bad file data [[unclosed = value]",
		"\tin " + path.utf8_string() + ", line 41",
		"GameDatabase: Bad file data [[unterminated]",
		"\tin " + path.utf8_string() + ", line 43",
		"GameDatabase: Bad file data [[unterminated]",
		"\tin " + path.utf8_string() + ", line 43",
	};
	std::vector<std::string> lines = Utf8(ConsoleCapture::LineTexts());
	// One more than the list, for the closing summary. Its load time varies from run to run, so it
	// is matched by pattern and removed before the exact comparison.
	ASSERT_EQ(lines.size(), expected.size() + 1);
	EXPECT_TRUE(IsLoadSummary(lines.back(), 3)) << lines.back();
	lines.pop_back();
	EXPECT_EQ(lines, expected);
	EXPECT_EQ(ConsoleCapture::ColorOf(L"Bad file data"), static_cast<int>(ConsoleColor::BoldRed));
}

TEST_F(GameDatabaseTest, MissingFileOrFolderLeavesTheDatabaseEmpty)
{
	for (const char* name : {"absent.dbf", "folder.dbf"})
	{
		// On the second pass the folder already exists; create_directory then returns false
		// without throwing. A folder under the requested name must be treated like a missing file.
		std::filesystem::create_directory(dir.Path("folder.dbf"));
		// Without this the second pass would also see the first pass's message. The comparison
		// below allows exactly one line, so no load summary may follow a failed open.
		ConsoleCapture::Clear();
		db.LoadFromFile(wxString::FromUTF8(name));
		EXPECT_EQ(db.GameCount(), 0u);
		EXPECT_EQ(Utf8(ConsoleCapture::LineTexts()),
				  std::vector<std::string>{"(GameDB) Database Not Found! [" + dir.Path(name).string() + "]"});
	}
}

TEST_F(GameDatabaseTest, LinesBeforeTheFirstSerialAreIgnored)
{
	WriteFile(dir.Path("GameIndex.dbf"), "; header\nName = orphan\nRegion = orphan too\nSerial = A-1\nName = a\n");
	db.LoadFromFile();
	EXPECT_EQ(db.GameCount(), 1u);
	EXPECT_EQ(db.StoredCount(), 1u);
	EXPECT_EQ(Find(L"A-1").Fields.size(), 2u);
	const std::vector<std::string> lines = Utf8(ConsoleCapture::LineTexts());
	ASSERT_EQ(lines.size(), 2u); // one warning for the run of orphan lines, then the summary
	EXPECT_EQ(lines[0], "(GameDB) " + dir.Path("GameIndex.dbf").string() +
							", line 2: no valid \"Serial\" line before this one; ignored up to the next record");
	EXPECT_EQ(ConsoleCapture::ColorOf(L"no valid"), static_cast<int>(ConsoleColor::BoldOrange));
}

TEST_F(GameDatabaseTest, SaveThenReloadKeepsEverythingButComments)
{
	LoadFixture();
	ASSERT_TRUE(db.SaveToFile(L"saved.dbf"));
	const std::string saved = ReadFile(dir.Path("saved.dbf"));
	EXPECT_EQ(saved.find("not kept"), std::string::npos);
	// Saving goes through a temporary file with this suffix, which must be gone after a successful
	// save.
	EXPECT_FALSE(std::filesystem::exists(dir.Path("saved.dbf.tmp")));

	GameIndexDatabase again(dir.WxPath(""));
	again.LoadFromFile(L"saved.dbf");
	EXPECT_EQ(again.GetHeader(), db.GetHeader());
	// Equal stored counts mean the hidden duplicate was written out as well, and the loop below
	// shows that the later record still wins after the reload.
	EXPECT_EQ(again.StoredCount(), db.StoredCount());
	// Writing the reloaded database gives the same bytes again, so repeated load and save cycles
	// do not drift.
	EXPECT_EQ(Written(again), saved);
	for (const wchar_t* serial : {L"SLUS-20001", L"SLUS-20002", L"SLES-50003"})
	{
		GameRecord a, b;
		ASSERT_TRUE(db.FindGame(a, serial));
		ASSERT_TRUE(again.FindGame(b, serial));
		// Equal lengths are required before both lists are indexed together.
		ASSERT_EQ(a.Fields.size(), b.Fields.size()) << serial;
		for (size_t i = 0; i < a.Fields.size(); ++i)
		{
			EXPECT_EQ(a.Fields[i].Key, b.Fields[i].Key);
			EXPECT_EQ(a.Fields[i].Value, b.Fields[i].Value);
			EXPECT_EQ(a.Fields[i].IsBlock(), b.Fields[i].IsBlock());
		}
	}
}

TEST_F(GameDatabaseTest, WrittenForm)
{
	GameRecord* game = db.CreateNewGame(L"SCES-12345");
	ASSERT_NE(game, nullptr);
	game->WriteString(L"Serial", L"SCES-12345");
	game->WriteString(L"Name", L"Ä game");
	game->WriteString(L"LongerKey", L"x");
	game->WriteString(L"[patches = 0badf00d]", L"patch=1,EE,0,byte,1\n");
	// Text from the dialog may lack its last line end; the closing line must still be a line of its own.
	game->WriteString(L"[comments]", L"no line end");
	const std::string sep(45, '-');
	// Keys are padded to six characters, so "Name" gains two spaces while "LongerKey" is left as
	// it is. A block's closing line drops the argument: "[patches = 0badf00d]" ends with
	// "[/patches]". Text is written as UTF-8, each record ends with the dashed line, and nothing
	// precedes the first record when no header was loaded.
	EXPECT_EQ(Written(db), "Serial = SCES-12345\nName   = \xC3\x84 game\nLongerKey = x\n[patches = 0badf00d]\n"
						   "patch=1,EE,0,byte,1\n[/patches]\n[comments]\nno line end\n[/comments]\n" +
							   sep + "\n");
}

TEST_F(GameDatabaseTest, RecordsStayInPlaceAcrossBlocks)
{
	// These pointers are taken while records are still being added. They remain usable only if
	// growing the database adds blocks and never moves existing records.
	std::vector<GameRecord*> made;
	for (int i = 0; i < 600; ++i)
		made.push_back(db.CreateNewGame(wxString::Format(L"TEST-%05d", i)));
	EXPECT_EQ(db.BlockCount(), 3u);
	EXPECT_EQ(db.StoredCount(), 600u);
	// A step of 97 samples indexes 0, 97, 194 and so on up to 582, spread over the whole range.
	for (int i = 0; i < 600; i += 97)
		EXPECT_EQ(made[i]->Serial, wxString::Format(L"TEST-%05d", i));
	// Updating a record edits it where it is.
	GameRecord edit;
	edit.Serial = L"TEST-00007";
	edit.WriteString(L"Name", L"Seven");
	EXPECT_TRUE(db.UpdateGame(edit));
	// Read through the pointer obtained at creation, so a replacement record stored elsewhere
	// would not pass.
	EXPECT_EQ(made[7]->GetValue(L"Name"), L"Seven");
	EXPECT_EQ(db.StoredCount(), 600u);
	// An unknown serial is created.
	edit.Serial = L"NEW-00001";
	EXPECT_TRUE(db.UpdateGame(edit));
	EXPECT_EQ(db.StoredCount(), 601u);
}

TEST_F(GameDatabaseTest, ReservedSerialsAreRefused)
{
	for (const wchar_t* serial : {L"@@-EMPTY-@@", L"@@-DELETED-@@"})
	{
		ConsoleCapture::Clear();
		EXPECT_EQ(db.CreateNewGame(serial), nullptr);
		GameRecord game;
		game.Serial = serial;
		EXPECT_FALSE(db.UpdateGame(game));
		EXPECT_FALSE(db.FindGame(game, serial));
		EXPECT_EQ(db.StoredCount(), 0u);
		const std::string text =
			"(GameDB) '" + wxString(serial).utf8_string() + "' cannot be a serial: the game index reserves that text";
		// Two lines for three calls: creating and updating each report the refusal, while the
		// lookup fails silently.
		EXPECT_EQ(Utf8(ConsoleCapture::LineTexts()), (std::vector<std::string>{text, text}));
	}
}

TEST_F(GameDatabaseTest, EditIsSavedBesideTheProgramNotInTheCurrentFolder)
{
	LoadFixture();
	ScratchDir elsewhere{"tavri-gamedb-cwd"};
	const std::filesystem::path previous = std::filesystem::current_path();
	// Makes the current folder differ from the database's folder, so a save through a relative
	// path would land in the wrong place and be noticed.
	std::filesystem::current_path(elsewhere.Root());

	GameDatabaseEditor editor(db);
	editor.PopulateFields(L"SLUS-20002");
	editor.Name = L"Edited";
	const bool applied = editor.Apply();
	// Restored before any check, because a failing ASSERT returns at once and would leave the
	// process in a folder that is about to be deleted.
	std::filesystem::current_path(previous);

	EXPECT_TRUE(applied);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Saving changes to Game Database..."));
	EXPECT_FALSE(std::filesystem::exists(elsewhere.Path("GameIndex.dbf")));
	// A second database reads the file afresh, which proves that Apply changed the disk and not
	// just the records in memory.
	GameIndexDatabase reloaded(dir.WxPath(""));
	reloaded.LoadFromFile();
	GameRecord game;
	ASSERT_TRUE(reloaded.FindGame(game, L"SLUS-20002"));
	EXPECT_EQ(game.GetValue(L"Name"), L"Edited");
}

TEST_F(GameDatabaseTest, FailedSaveIsReportedAndTheOldFileSurvives)
{
	LoadFixture();
	const std::string before = ReadFile(dir.Path("GameIndex.dbf"));
	GameRecord* big = db.CreateNewGame(L"BIG-00001");
	// About 200,000 characters against a limit of 4096 bytes, so the write is certain to hit the
	// limit.
	big->WriteString(L"[comments]", wxString(L'x', 200000) + L"\n");

	// The disk fills up while the file is written: the file-size limit makes the write fail with EFBIG.
	{
		struct rlimit saved;
		ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
		// By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
		// SaveToFile can report.
		const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
		struct rlimit small = saved;
		// Only the soft limit is lowered. An unprivileged process may raise that again up to the
		// hard limit, but could not undo a lowered hard limit.
		small.rlim_cur = 4096;
		ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
		ConsoleCapture::Clear();
		// The limit covers every file this process writes, so it is lifted right after the save
		// and the result is checked only then.
		const bool saved_ok = db.SaveToFile(db.GetFilePath());
		::setrlimit(RLIMIT_FSIZE, &saved);
		std::signal(SIGXFSZ, oldHandler);
		EXPECT_FALSE(saved_ok);
		const std::vector<wxString> lines = ConsoleCapture::LineTexts();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_TRUE(
			lines[0].StartsWith(L"(GameDB) Could not save the database to [" + db.GetFilePath() + L"]: cannot write"))
			<< lines[0];
		EXPECT_EQ(lines[1], L"\tThe file as it was before the save is kept.");
	}
	// The temporary file cannot even be made (a folder is in its way).
	std::filesystem::create_directory(dir.Path("GameIndex.dbf.tmp"));
	ConsoleCapture::Clear();
	EXPECT_FALSE(db.SaveToFile(db.GetFilePath()));
	EXPECT_TRUE(ConsoleCapture::LineTexts().at(0).Contains(L"cannot create"));

	// Compared after both failed saves, so neither a broken write nor a blocked temporary file may
	// touch the original.
	EXPECT_EQ(ReadFile(dir.Path("GameIndex.dbf")), before);
}

TEST(GameRecordTest, ValuesAndNumbers)
{
	GameRecord game;
	game.Serial = L"SLUS-1";
	struct Row
	{
		const wchar_t* value;
		u32 number;
		bool flag;
	};
	// Numbers follow C prefixes: "0x1F" is hexadecimal and "010" is octal, giving 8. Trailing text
	// is ignored, too large a value stops at 0xFFFFFFFF, and "-1" wraps to the same. The flag is
	// read differently: "0x1F" is false, as for a decimal reading that stops at the x.
	const Row rows[] = {
		{L"12", 12, true},
		{L"0x1F", 0x1F, false},
		{L"010", 8, true},
		{L"0", 0, false},
		{L"abc", 0, false},
		{L"7 apples", 7, true},
		{L"99999999999", 0xFFFFFFFF, true},
		{L"-1", 0xFFFFFFFF, true},
		{L"0x", 0, false},
	};
	for (const Row& row : rows)
	{
		game.WriteString(L"Value", row.value);
		// Stored as "Value" but asked for as "value" and "VALUE", through both wide and narrow
		// keys: lookup ignores case.
		EXPECT_EQ(game.GetNumber(L"value"), row.number) << row.value;
		EXPECT_EQ(game.GetNumber("VALUE"), row.number) << row.value;
		EXPECT_EQ(game.GetBool(L"Value"), row.flag) << row.value;
	}
	EXPECT_EQ(game.GetNumber(L"Absent"), 0u);
	EXPECT_FALSE(game.GetBool(L"Absent"));
	// The loop's last row left "0x" in the field, so this expectation depends on the order of the
	// table.
	EXPECT_EQ(game.GetText("value"), L"0x");
}

TEST(GameRecordTest, WriteStringKeepsPlaceAndSpelling)
{
	GameRecord game;
	game.WriteString(L"Name", L"A");
	game.WriteString(L"Region", L"PAL");
	// An empty value never makes a field. Writing one to an existing key removes that field, as
	// the later write to "name" shows, and the fields behind it move up.
	game.WriteString(L"Empty", L"");
	EXPECT_FALSE(game.HasKey(L"Empty"));
	game.WriteString(L"NAME", L"B");
	ASSERT_EQ(game.Fields.size(), 2u);
	EXPECT_EQ(game.Fields[0].Key, L"Name");
	EXPECT_EQ(game.Fields[0].Value, L"B");
	game.WriteString(L"name", L"");
	ASSERT_EQ(game.Fields.size(), 1u);
	EXPECT_EQ(game.Fields[0].Key, L"Region");
	game.WriteBool(L"FpuMulHack", true);
	EXPECT_EQ(game.GetValue(L"FpuMulHack"), L"1");
	game.DeleteKey(L"fpumulhack");
	EXPECT_FALSE(game.HasKey(L"FpuMulHack"));
	game.Clear();
	EXPECT_TRUE(game.Serial.empty());
	EXPECT_TRUE(game.Fields.empty());
}

TEST(GameRecordTest, Sections)
{
	EXPECT_EQ(GameRecord::SectionKey(L"patches", L"1a2b3c4d"), L"[patches = 1a2b3c4d]");
	EXPECT_EQ(GameRecord::SectionKey(L"patches", L""), L"[patches]");
	GameRecord game;
	// The argument is part of the key and matches without regard to case. Asking for the section
	// with an empty argument therefore looks for "[patches]" and finds nothing.
	game.WriteString(L"[Patches = 1A2B3C4D]", L"x\n");
	EXPECT_TRUE(game.SectionExists(L"patches", L"1a2b3c4d"));
	EXPECT_EQ(game.GetSection(L"patches", L"1a2b3c4d"), L"x\n");
	EXPECT_FALSE(game.SectionExists(L"patches", L""));
	EXPECT_EQ(GameFixKey(Fix_GIFReverse), L"GIFReverseHack");
}

TEST(CurrentGameIdTest, SerialThenCrcThenNothing)
{
	// Both are globals that other code in this process reads. The loop uses only EXPECT, so a
	// mismatch cannot skip the restore at the end.
	const wxString savedSerial = DiscSerial;
	const u32 savedCrc = GameCrc;
	struct Row
	{
		const wchar_t* serial;
		u32 crc;
		const wchar_t* id;
	};
	// The serial wins even when a CRC is set. Otherwise the CRC is written as eight lower-case hex
	// digits, so 0xF00 becomes "00000f00"; a CRC of zero counts as no game.
	for (const Row& row : {Row{L"SLUS-20946", 0xABCD1234, L"SLUS-20946"}, Row{L"", 0xABCD1234, L"abcd1234"},
						   Row{L"", 0x00000F00, L"00000f00"}, Row{L"", 0, L""}})
	{
		DiscSerial = row.serial;
		GameCrc = row.crc;
		EXPECT_EQ(CurrentGameId(), row.id);
	}
	DiscSerial = savedSerial;
	GameCrc = savedCrc;
}

TEST_F(GameDatabaseTest, EditorFillsAndStoresFields)
{
	LoadFixture();
	GameDatabaseEditor editor(db);
	editor.PopulateFields(L"SLUS-20002");
	EXPECT_EQ(editor.Serial, L"SLUS-20002");
	EXPECT_EQ(editor.Name, L"Renamed");
	EXPECT_EQ(editor.Region, L"PAL-E");
	EXPECT_TRUE(editor.Compat.empty());
	// The record holds a false value for this fix, so it shows as unchecked. The next fix has no
	// key at all, which the third state keeps apart from an explicit "off".
	EXPECT_EQ(editor.Fixes[Fix_XGKick], GameDatabaseEditor::FixState::Unchecked);
	EXPECT_EQ(editor.Fixes[Fix_VuAddSub], GameDatabaseEditor::FixState::Undetermined);
	// Takes effect at the next PopulateFields, which then shows an absent key as unchecked.
	editor.ThirdStateAllowed = false;
	editor.PopulateFields(L"SLUS-20002");
	EXPECT_EQ(editor.Fixes[Fix_VuAddSub], GameDatabaseEditor::FixState::Unchecked);

	// Without a serial the running game's is used; without a record everything empties.
	const wxString savedSerial = DiscSerial;
	DiscSerial = L"SLUS-20001";
	editor.PopulateFields();
	EXPECT_EQ(editor.Name, L"Duplicate of the first");
	DiscSerial = savedSerial;
	editor.Fixes[Fix_IpuWait] = GameDatabaseEditor::FixState::Checked;
	editor.PopulateFields(L"NONE-00000");
	EXPECT_TRUE(editor.Serial.empty() && editor.Name.empty() && editor.Patches.empty());
	EXPECT_EQ(editor.Fixes[Fix_IpuWait], GameDatabaseEditor::FixState::Unchecked);
	// The failed lookup emptied the serial, so there is no record to store into.
	EXPECT_FALSE(editor.StoreFields());

	editor.ThirdStateAllowed = true;
	editor.PopulateFields(L"SLUS-20002");
	// Storing turns an empty text or an undetermined fix into a deleted key, and a checked fix
	// into "1". The record is updated in place, so the stored count stays at 4.
	editor.Region.clear();
	editor.Patches = L"patch=1,EE,0,byte,1\n";
	editor.Fixes[Fix_XGKick] = GameDatabaseEditor::FixState::Undetermined;
	editor.Fixes[Fix_DMABusy] = GameDatabaseEditor::FixState::Checked;
	ASSERT_TRUE(editor.StoreFields());
	GameRecord stored;
	ASSERT_TRUE(db.FindGame(stored, L"SLUS-20002"));
	EXPECT_FALSE(stored.HasKey(L"Region"));
	EXPECT_FALSE(stored.HasKey(L"XGKickHack"));
	EXPECT_EQ(stored.GetValue(L"DMABusyHack"), L"1");
	EXPECT_EQ(stored.GetValue(L"FpuMulHack"), L"");
	EXPECT_EQ(stored.Fields[0].Key, L"serial"); // the field keeps its spelling
	EXPECT_EQ(db.StoredCount(), 4u);

	// Rows 0 and 1 are known serials, row 2 has no record, and rows 3 and -1 lie outside the list.
	// The last three cases give the default text, while an empty field of a known game gives an
	// empty string.
	const wxArrayString serials = wxSplit(L"SLUS-20002,SLES-50003,NONE-00000", L',');
	const wxString def = L"?";
	EXPECT_EQ(GameDatabaseListText(db, serials, 0, 0, def), L"SLUS-20002");
	EXPECT_EQ(GameDatabaseListText(db, serials, 0, 1, def), L"Renamed");
	EXPECT_EQ(GameDatabaseListText(db, serials, 0, 2, def), L"");
	EXPECT_EQ(GameDatabaseListText(db, serials, 1, 3, def), L"");
	EXPECT_EQ(GameDatabaseListText(db, serials, 0, 4, def), L"Yes");
	EXPECT_EQ(GameDatabaseListText(db, serials, 1, 4, def), L"Yes");
	EXPECT_EQ(GameDatabaseListText(db, serials, 1, 5, def), L"");
	EXPECT_EQ(GameDatabaseListText(db, serials, 2, 0, def), L"?");
	EXPECT_EQ(GameDatabaseListText(db, serials, 3, 0, def), L"?");
	EXPECT_EQ(GameDatabaseListText(db, serials, -1, 0, def), L"?");
}

// A console writer that, when the loader reports the bad line near the top of the file (so the load is under
// way on the loader thread), starts a reader and gives it time to arrive at the database before the load goes on.
namespace LoaderProbe
{
// Guards the collected lines, since more than one thread can write to the console. The test reads
// them without it once those threads have ended.
std::mutex lock;
std::vector<wxString> lines;
std::thread reader;
std::atomic<bool> started{false};
std::atomic<size_t> readerCount{0};
std::atomic<bool> readerFound{false};
std::atomic<int> arrivals{0}; // callers of LoadGameDatabaseOnce: the loader, then the reader
// Must be set before the writer is installed, because Line compares against it to ignore a load
// run by the test's own thread.
std::thread::id testThread;
std::string threadName; // the loading thread's name as the kernel keeps it

void Line(const wxString& text)
{
	{
		// Held only for the append. Keeping it through the wait below would block any other thread
		// that writes a console line meanwhile.
		std::lock_guard<std::mutex> guard(lock);
		lines.push_back(text);
	}
	// The exchange lets just one caller through, so a second bad line could not assign over a
	// running thread, which would end the program.
	if (text.Contains(L"Bad file data") && std::this_thread::get_id() != testThread && !started.exchange(true))
	{
		// This runs on the loading thread, so the kernel reports that thread's name and not the
		// test's.
		std::ifstream comm("/proc/thread-self/comm");
		std::getline(comm, threadName);
		reader = std::thread(
			[]
			{
				// Counted by the arrival hook on entry, then held up until the load in progress
				// has finished.
				GameIndexDatabase& db = LoadGameDatabaseOnce();
				GameRecord game;
				readerFound = db.FindGame(game, L"LOAD-19999");
				readerCount = db.GameCount();
			});
		// The load goes on only once the reader has come to the database, whose lock this load holds: the
		// reader is certain to arrive in the middle of it.
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (arrivals.load() < 2 && std::chrono::steady_clock::now() < end)
			std::this_thread::yield();
	}
}
void Raw(const wxString&) {}
void Color(ConsoleColor) {}
void Newline() {}
const ConsoleSink Writer = {Raw, Line, Color, Raw, Newline, Raw, 0};
} // namespace LoaderProbe

TEST(GameDatabaseLoaderTest, AReaderDuringTheLoadWaitsForItsEnd)
{
	ScratchDir dir{"tavri-gamedb-loader"};
	// The broken line stands after a first serial, so it is reported as bad data and not as an
	// orphan. That report is what triggers the reader, with 20,000 records still to come.
	std::string text = "-- generated\nSerial = LOAD-FIRST\nBroken line\n";
	for (int i = 0; i < 20000; ++i)
		text += "Serial = LOAD-" + std::to_string(i) + "\nName = Game " + std::to_string(i) + "\n";
	WriteFile(dir.Path("GameIndex.dbf"), text);
	// Drops a database loaded earlier in this process; otherwise the loader would find it ready
	// and no load would take place.
	ReleaseGameDatabase();
	SetGameDatabaseFolder(dir.WxPath(""));
	LoaderProbe::testThread = std::this_thread::get_id();
	SetConsoleWriter(LoaderProbe::Writer);
	SetGameDatabaseArrivalHook([] { ++LoaderProbe::arrivals; });

	// Declared outside the inner scope because the loader's callback writes to it by reference.
	std::atomic<GameDatabaseLoader*> finished{nullptr};
	{
		GameDatabaseLoader loader([&](GameDatabaseLoader* self) { finished = self; });
		EXPECT_EQ(loader.GetName(), L"GameDatabaseLoader");
		loader.Start();
		// Waits for the loader to end, so the callback has run and the thread name is complete
		// before either is read.
		loader.Block();
		EXPECT_EQ(finished.load(), &loader);
	}
	// Joining a thread that was never started throws, so the test stops here if the trigger did
	// not fire.
	ASSERT_TRUE(LoaderProbe::started);
	LoaderProbe::reader.join();
	// The hook and writer are taken away only after the join, while no thread of this test can
	// still call them.
	SetGameDatabaseArrivalHook(nullptr);
	SetConsoleWriter(DebuggerConsoleWriter);
	EXPECT_EQ(LoaderProbe::arrivals.load(), 2) << "the reader came while the load held the database";
	EXPECT_EQ(LoaderProbe::threadName, "GameDatabaseLoa"); // the kernel keeps 15 bytes of "GameDatabaseLoader"
	// The reader arrived in the middle of the load and still saw all of it.
	EXPECT_TRUE(LoaderProbe::readerFound);
	// The 20,000 generated records plus LOAD-FIRST.
	EXPECT_EQ(LoaderProbe::readerCount.load(), 20001u);
	int loads = 0;
	for (const wxString& line : LoaderProbe::lines)
		loads += line.StartsWith(L"(GameDB) 20001 games on record (loaded in ");
	// Two callers but one summary line: the reader used the finished load and did not start its
	// own.
	EXPECT_EQ(loads, 1);

	// Installed after the normal writer is back, to catch the unload message. Releasing the
	// database and clearing the folder leave no trace of the scratch folder for later tests.
	ConsoleCapture console;
	ReleaseGameDatabase();
	EXPECT_TRUE(ConsoleCapture::Contains(L"(GameDB) Unloading..."));
	SetGameDatabaseFolder(wxEmptyString);
}
} // namespace
