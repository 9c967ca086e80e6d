#pragma once

// The game database "GameIndex.dbf": known games by disc serial, with a name, region, compatibility rating,
// comments, per-game fix switches and blocks of memory patches.
//
// The file is plain text. Its leading comment and blank lines are the header, kept and written back; a
// "Serial = ..." line starts a record and every "key = value" line after it is a field of that record; a line
// "[name...]" opens a block whose following lines are taken verbatim up to "[/name]". Comments after the header
// are not kept. Records are stored in blocks of 256 that never move, so a pointer to a stored record stays
// valid for the life of the database, and an open-addressing hash table finds them by serial.
//
// The program loads the database once, on a background thread at start-up; a reader that asks for it during
// the load waits for the load to end. Edits from the settings dialog replace whole records and are saved back
// to the file the database was read from.

#include "Config.h"
#include "Utilities/Threading.h"
#include "Utilities/Types.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class wxOutputStream;

struct GameRecordField
{
	wxString Key; // as written in the file (keys match case-insensitively)
	wxString Value;
	// The file line the field came from (for messages about its contents); 0 when it was not read from a file
	// or has been edited since.
	u32 Line = 0;
	// A block's key is its whole opening line, brackets included. A key line such as "[x]=1" is a plain field
	// even though its key looks like a block's, so the kind is kept rather than guessed from the key.
	bool Block = false;

	static bool LooksLikeBlock(const wxString& key) { return key.StartsWith(L"[") && key.EndsWith(L"]"); }
	bool IsBlock() const { return Block; }
	// The block's name: the bracket text up to the first "=", trimmed.
	wxString BlockName() const;
	// The written form: "%-6s = %s\n" for a plain field, opening line, text and "[/name]\n" for a block (a block
	// text that does not end its last line gets a line end, so the closing line stays a line of its own).
	wxString ToString() const;
};

class GameRecord
{
public:
	wxString Serial;
	std::vector<GameRecordField> Fields; // in insertion order; never a field with an empty value

	// Keys compare case-insensitively.
	const GameRecordField* FindField(const wxString& key) const;
	GameRecordField* FindField(const wxString& key);
	bool HasKey(const wxString& key) const { return FindField(key) != nullptr; }
	// The value, or empty text.
	wxString GetValue(const wxString& key) const;
	// The value as an unsigned 32-bit number with C prefixes ("0x" hexadecimal, leading "0" octal, else decimal);
	// 0 when absent or not a number.
	u32 GetNumber(const wxString& key) const;
	// True when the value read as a decimal integer is not 0.
	bool GetBool(const wxString& key) const;
	// The same with a narrow (UTF-8) key.
	wxString GetText(const char* key) const { return GetValue(wxString::FromUTF8(key)); }
	u32 GetNumber(const char* key) const { return GetNumber(wxString::FromUTF8(key)); }

	// An existing field keeps its place and key spelling and takes a non-empty value, or goes for an empty one;
	// a new key with a non-empty value is appended; a new key with an empty value does nothing.
	void WriteString(const wxString& key, const wxString& value);
	void WriteBool(const wxString& key, bool value) { WriteString(key, value ? L"1" : L"0"); }
	void DeleteKey(const wxString& key);
	void Clear();

	// The key of a patch-like block: "[name = crc]", or "[name]" when crc is empty.
	static wxString SectionKey(const wxString& name, const wxString& crc);
	bool SectionExists(const wxString& name, const wxString& crc) const { return HasKey(SectionKey(name, crc)); }
	wxString GetSection(const wxString& name, const wxString& crc) const { return GetValue(SectionKey(name, crc)); }
};

// A record's switch of a game fix (GamefixId, in the order of GameFixNames): the fix name plus "Hack".
wxString GameFixKey(size_t fix);

class GameDatabaseInterface
{
public:
	virtual ~GameDatabaseInterface() = default;
	virtual wxString GetBaseKey() const = 0;
	// Copies the stored record of the serial into dest; without one, empties dest and returns false.
	virtual bool FindGame(GameRecord& dest, const wxString& serial) = 0;
	// A new empty record in the next storage slot, indexed under the serial (an earlier record of the same
	// serial stays stored but is no longer found). Null, with an error message, for a serial that cannot be
	// indexed ("@@-EMPTY-@@" and "@@-DELETED-@@").
	virtual GameRecord* CreateNewGame(const wxString& serial) = 0;
	// Replaces the stored record of the record's serial (made when there is none) by a copy; false, with an
	// error message, when the serial cannot be indexed.
	virtual bool UpdateGame(const GameRecord& record) = 0;
};

class GameIndexDatabase final : public GameDatabaseInterface
{
public:
	static constexpr size_t BlockSize = 256;
	static constexpr size_t InitialBlockSlots = 48;
	// The hash table's own marks: no game can have these serials.
	static constexpr const wchar_t* EmptyKey = L"@@-EMPTY-@@";
	static constexpr const wchar_t* DeletedKey = L"@@-DELETED-@@";
	static bool IsReservedSerial(const wxString& serial);

	// programFolder: where a relative database name is looked for; empty means the folder of the program's
	// executable.
	explicit GameIndexDatabase(const wxString& programFolder = wxEmptyString);
	~GameIndexDatabase() override;

	wxString GetBaseKey() const override { return L"Serial"; }
	bool FindGame(GameRecord& dest, const wxString& serial) override;
	GameRecord* CreateNewGame(const wxString& serial) override;
	bool UpdateGame(const GameRecord& record) override;

	// Reads the file (a relative name is taken beside the program) and adds its records; logs what it finds.
	void LoadFromFile(const wxString& fileName = L"GameIndex.dbf");
	// The same over the file's bytes (messages name GetFilePath()).
	void LoadFromText(const char* text, size_t size);
	// Writes the header and every stored record in storage order. The text goes to a temporary file beside
	// the target that is then renamed over it, so a failed save leaves the old file whole. A relative name is
	// taken beside the program, like the load's. Returns false, with an error message, when anything fails.
	bool SaveToFile(const wxString& fileName = L"GameIndex.dbf");
	// The written form of the whole database.
	void WriteTo(wxOutputStream& output) const;

	// The full path the database was loaded from (the resolved path even when the load found no file).
	const wxString& GetFilePath() const { return m_filePath; }
	const wxString& GetHeader() const { return m_header; }
	// Serials in the index.
	size_t GameCount() const;
	// Records in storage (duplicates of a serial included).
	size_t StoredCount() const { return m_curBlock * BlockSize + m_curPos; }
	size_t BlockCount() const;
	// The full path for a database file name: an absolute one unchanged, a relative one in the program folder.
	wxString ResolvePath(const wxString& fileName) const;

private:
	friend class GameIndexReader;
	struct Index;

	GameRecord* Store();
	template <typename Fn>
	void ForEachStored(Fn&& fn) const;

	wxString m_programFolder;
	wxString m_filePath;
	wxString m_header;
	std::vector<std::unique_ptr<GameRecord[]>> m_blocks;
	size_t m_curBlock = 0;
	size_t m_curPos = 0;
	std::unique_ptr<Index> m_index;
};

// ---- the process's database ----

// The folder where the process's database is looked for (empty: the program's folder). Takes effect for the
// next load, so set it before the first request.
void SetGameDatabaseFolder(const wxString& folder);
// Creates and loads the process's database on the first call; a call made while another thread loads it waits
// for the load to end.
GameIndexDatabase& LoadGameDatabaseOnce();
// Called by LoadGameDatabaseOnce on entry, before it waits for the database's lock (tests: to know that a
// second caller has arrived while a load holds the lock). Null for none.
void SetGameDatabaseArrivalHook(std::function<void()> hook);
inline GameDatabaseInterface& GetGameDatabase()
{
	return LoadGameDatabaseOnce();
}
// Destroys the process's database ("(GameDB) Unloading..."); the next request loads it again.
void ReleaseGameDatabase();

// Loads the process's database on a thread of its own at start-up. The host hands a finish listener that
// schedules the thread's deletion on the GUI thread; the destructor cancels the load and waits for its end.
class GameDatabaseLoader final : public Threading::tvThread
{
public:
	explicit GameDatabaseLoader(std::function<void(GameDatabaseLoader*)> onFinished = {});
	~GameDatabaseLoader() override;

protected:
	void RunThreadBody() override;
	void OnThreadEnd() override;

private:
	std::function<void(GameDatabaseLoader*)> m_onFinished;
};

// The running game's identifier: the disc serial, else the boot ELF's CRC as "%08x", else empty.
wxString CurrentGameId();

// ---- editing from the settings dialog ----

// The game-database panel's fields without its widgets: the dialog draws them and hands them here.
class GameDatabaseEditor
{
public:
	enum class FixState
	{
		Unchecked,
		Checked,
		Undetermined, // the record says nothing about the fix
	};

	wxString Serial, Name, Region, Compat, Comments, Patches;
	std::array<FixState, GamefixId_COUNT> Fixes{};
	// Whether the fix boxes have the third state; without it a fix the record does not name shows unchecked.
	bool ThirdStateAllowed = true;

	explicit GameDatabaseEditor(GameIndexDatabase& database) : m_database(database) {}

	// Fills every field from the record of the serial (empty: CurrentGameId()); without a record empties them.
	void PopulateFields(const wxString& serial = wxEmptyString);
	// Looks up the serial typed into the panel.
	void OnSearch() { PopulateFields(Serial); }
	// Writes the fields into the record of Serial (created when missing); false when Serial is empty.
	bool StoreFields();
	// Stores the fields and, when something was stored, saves the database to the file it came from. False
	// when nothing was stored or the save failed (the save reports why).
	bool Apply();

private:
	GameIndexDatabase& m_database;
};

// The game list's cell text: column 0 the serial, 1-3 "Name", "Region", "Compat", 4 "Yes" when "[patches]" has
// text, else "No"; defaultText for a row outside the list or a serial without record; empty for other columns.
wxString GameDatabaseListText(GameDatabaseInterface& database, const wxArrayString& serials, long row, long column,
							  const wxString& defaultText);
