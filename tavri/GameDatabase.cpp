/*
 * Keeps a text index of games, keyed by serial, in memory and writes it back. LoadGameDatabaseOnce
 * builds the shared database under a lock: a line walker splits the file's bytes, a reader turns
 * the lines into fields, and the records go into block storage with a hash index pointing at them.
 * FindGame hands out copies, so an edit reaches the database only through UpdateGame and the disk
 * only through SaveToFile. The editor takes that path, with PopulateFields filling its fields and
 * Apply storing and saving them.
 */
#include "GameDatabase.h"

#include "CDVD/BootElf.h"
#include "Patch.h"

#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"
#include "Utilities/NamedStreams.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"

#include <sparsehash/dense_hash_map>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace
{
// WriteTo puts this after each record. It begins with "--", so IsCommentText accepts it and
// ReadHeader keeps it as header text when it stands before the first record.
const wchar_t* const SeparatorLine = L"---------------------------------------------";

// Trim changes the string it is called on, hence the copy; true strips the right end and false the
// left.
wxString Trimmed(const wxString& text)
{
	wxString t(text);
	t.Trim(true).Trim(false);
	return t;
}

// Expects text already trimmed: with leading blanks in front of the "--" no test here would match.
bool IsCommentText(const wxString& trimmed)
{
	return trimmed.StartsWith(L"--") || trimmed.StartsWith(L"//") || trimmed.StartsWith(L";");
}

// The folder of the running executable, from the kernel's link to it.
wxString ExecutableFolder()
{
	char buffer[4096];
	// readlink adds no terminating null, so the returned length alone bounds the text. A failure
	// gives -1; that and a length of 0 fall back to the current folder.
	const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (length <= 0)
		return wxFileName::GetCwd();
	return Path::GetDirectory(wxString::FromUTF8(buffer, static_cast<size_t>(length)));
}

// Serials hash over their lower-cased UTF-16 code units, as the index has always keyed them; equality stays
// exact, so only the bucket choice ignores case.
struct SerialHash
{
	size_t operator()(const wxString& serial) const
	{
		// Serials are short: a stack buffer serves all but absurd ones.
		u16 small[64];
		std::vector<u16> large;
		u16* units = small;
		// A character can need two UTF-16 units, so the test doubles the length: up to 32
		// characters fit the 64 units on the stack, and 33 already go to the heap.
		if (serial.length() * 2 > std::size(small))
		{
			large.resize(serial.length() * 2);
			units = large.data();
		}
		size_t count = 0;
		for (wxUniChar c : serial)
		{
			const u32 code = static_cast<u32>(wxTolower(static_cast<wxChar>(c.GetValue())));
			// wxChar can hold a whole code point here, which is split into a surrogate pair:
			// 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
			if (code > 0xFFFF)
			{
				units[count++] = static_cast<u16>(0xD800 + ((code - 0x10000) >> 10));
				units[count++] = static_cast<u16>(0xDC00 + ((code - 0x10000) & 0x3FF));
			}
			else
				units[count++] = static_cast<u16>(code);
		}
		return SuperFastHash(reinterpret_cast<const char*>(units), static_cast<int>(count * 2));
	}
};

void ReportReservedSerial(const wxString& serial)
{
	Console.Error(L"(GameDB) '%ls' cannot be a serial: the game index reserves that text", serial.wc_str());
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Fields and records

wxString GameRecordField::BlockName() const
{
	// Turns "[patches = 1A2B]" into "patches": the opening bracket goes first, then the closing
	// one, then everything from the "=" on. Without an "=" BeforeFirst returns the whole text.
	wxString inner = Key.Mid(1);
	if (inner.EndsWith(L"]"))
		inner.RemoveLast();
	return Trimmed(inner.BeforeFirst(L'='));
}

wxString GameRecordField::ToString() const
{
	// A block is written as its key line, its text and a closing line made from BlockName, which
	// is the form ParseLine looks for. The closing line must start a line of its own, so a newline
	// is added when the text lacks one.
	if (IsBlock())
	{
		const bool ended = Value.empty() || Value.EndsWith(L"\n");
		return Key + L"\n" + Value + (ended ? L"" : L"\n") + L"[/" + BlockName() + L"]\n";
	}
	// Keys are padded to six characters so that the equals signs line up: "Name" gets two blanks
	// and "Serial" none. Longer keys are left as they are.
	wxString text = Key;
	if (text.length() < 6)
		text.append(6 - text.length(), L' ');
	return text + L" = " + Value + L"\n";
}

// Compares the whole key without regard to case and returns the first match, or null. The pointer
// goes into Fields, so adding or erasing a field can invalidate it.
const GameRecordField* GameRecord::FindField(const wxString& key) const
{
	for (const GameRecordField& field : Fields)
		if (field.Key.CmpNoCase(key) == 0)
			return &field;
	return nullptr;
}

GameRecordField* GameRecord::FindField(const wxString& key)
{
	// The cast is legal because this overload runs only on a non-const record.
	return const_cast<GameRecordField*>(static_cast<const GameRecord*>(this)->FindField(key));
}

wxString GameRecord::GetValue(const wxString& key) const
{
	const GameRecordField* field = FindField(key);
	return field ? field->Value : wxString();
}

u32 GameRecord::GetNumber(const wxString& key) const
{
	const GameRecordField* field = FindField(key);
	return field ? ParsePatchNumber(field->Value, 0) : 0;
}

// A missing field and a field holding zero both read as false; a caller that must tell them apart
// asks HasKey first, as PopulateFields does.
bool GameRecord::GetBool(const wxString& key) const
{
	const GameRecordField* field = FindField(key);
	return field && ParsePatchNumber(field->Value, 10) != 0;
}

// An empty value means deletion, so a record gains no empty field here. An existing field keeps
// its place and the spelling of its key.
void GameRecord::WriteString(const wxString& key, const wxString& value)
{
	for (auto it = Fields.begin(); it != Fields.end(); ++it)
	{
		if (it->Key.CmpNoCase(key) != 0)
			continue;
		if (value.empty())
			Fields.erase(it);
		else if (it->Value != value)
		{
			// Line holds the place in the file the value was read from; a changed value no longer
			// comes from there, so it drops to 0. Writing an equal value keeps the number.
			it->Value = value;
			it->Line = 0;
		}
		return;
	}
	if (!value.empty())
		Fields.push_back({key, value, 0, GameRecordField::LooksLikeBlock(key)});
}

void GameRecord::DeleteKey(const wxString& key)
{
	WriteString(key, wxString());
}

void GameRecord::Clear()
{
	Serial.clear();
	Fields.clear();
}

// With name "patches" and crc "1A2B" this gives "[patches = 1A2B]"; with an empty crc it gives
// "[patches]".
wxString GameRecord::SectionKey(const wxString& name, const wxString& crc)
{
	return L"[" + name + (crc.empty() ? L"" : L" = ") + crc + L"]";
}

wxString GameFixKey(size_t fix)
{
	// The index is not checked: it must be a valid position in GameFixNames.
	return wxString(GameFixNames[fix]) + L"Hack";
}

// ---------------------------------------------------------------------------------------------------------------
// The database

struct GameIndexDatabase::Index
{
	// The pointers do not own their records; those live in the database's blocks.
	google::dense_hash_map<wxString, GameRecord*, SerialHash> map;

	Index()
	{
		// dense_hash_map marks unused and erased buckets with two keys of its own, and the empty
		// key must be set before the first insertion. Neither can serve as a real serial, which is
		// why IsReservedSerial guards lookups and insertions.
		map.set_empty_key(EmptyKey);
		map.set_deleted_key(DeletedKey);
	}
};

bool GameIndexDatabase::IsReservedSerial(const wxString& serial)
{
	return serial == EmptyKey || serial == DeletedKey;
}

GameIndexDatabase::GameIndexDatabase(const wxString& programFolder)
	: m_programFolder(programFolder), m_index(std::make_unique<Index>())
{
	// This makes empty slots only; Store allocates a block of records when it first needs one.
	m_blocks.resize(InitialBlockSlots);
}

GameIndexDatabase::~GameIndexDatabase()
{
	Console.WriteLine("(GameDB) Unloading...");
}

size_t GameIndexDatabase::GameCount() const
{
	// Counts distinct serials. Storage can hold more records than this, since a serial created
	// twice has one index entry.
	return m_index->map.size();
}

size_t GameIndexDatabase::BlockCount() const
{
	size_t count = 0;
	for (const auto& block : m_blocks)
		count += block != nullptr;
	return count;
}

// Hands out the next unused record. Growing m_blocks moves only the owning pointers, never the
// record arrays, so the addresses kept in the index and by the reader stay valid. Once a block is
// full, the next call takes position 0 of the following block.
GameRecord* GameIndexDatabase::Store()
{
	if (m_curPos == BlockSize)
	{
		++m_curBlock;
		m_curPos = 0;
		if (m_curBlock >= m_blocks.size())
			m_blocks.emplace_back();
	}
	if (!m_blocks[m_curBlock])
		m_blocks[m_curBlock] = std::make_unique<GameRecord[]>(BlockSize);
	return &m_blocks[m_curBlock][m_curPos++];
}

template <typename Fn>
void GameIndexDatabase::ForEachStored(Fn&& fn) const
{
	for (size_t b = 0; b <= m_curBlock && b < m_blocks.size(); ++b)
	{
		// Blocks before the current one are full; the current one is used up to m_curPos. Before
		// the first Store that count is 0, so the slot's null pointer is not followed.
		const size_t count = b < m_curBlock ? BlockSize : m_curPos;
		for (size_t i = 0; i < count; ++i)
			fn(m_blocks[b][i]);
	}
}

bool GameIndexDatabase::FindGame(GameRecord& dest, const wxString& serial)
{
	// The table's own marks must never reach a lookup: the table asserts on them.
	const auto it = IsReservedSerial(serial) ? m_index->map.end() : m_index->map.find(serial);
	if (it == m_index->map.end())
	{
		dest.Clear();
		return false;
	}
	// The caller gets a copy: changing it leaves the stored record alone until UpdateGame.
	dest = *it->second;
	return true;
}

// Returns null for a reserved serial. For a serial already present it stores a second record and
// points the index at that one; the earlier record stays in storage and WriteTo still writes it.
// The serial is set only as a member here, so callers add the "Serial" field themselves.
GameRecord* GameIndexDatabase::CreateNewGame(const wxString& serial)
{
	if (IsReservedSerial(serial))
	{
		ReportReservedSerial(serial);
		return nullptr;
	}
	GameRecord* record = Store();
	record->Serial = serial;
	record->Fields.clear();
	m_index->map[serial] = record;
	return record;
}

bool GameIndexDatabase::UpdateGame(const GameRecord& record)
{
	if (IsReservedSerial(record.Serial))
	{
		ReportReservedSerial(record.Serial);
		return false;
	}
	const auto it = m_index->map.find(record.Serial);
	// CreateNewGame cannot return null here, because reserved serials were turned away above.
	GameRecord* stored = it != m_index->map.end() ? it->second : CreateNewGame(record.Serial);
	stored->Serial = record.Serial;
	// Replaces the whole field list: a field the given record lacks disappears from the stored
	// one.
	stored->Fields = record.Fields;
	return true;
}

wxString GameIndexDatabase::ResolvePath(const wxString& fileName) const
{
	if (wxFileName(fileName).IsAbsolute())
		return fileName;
	return Path::Combine(m_programFolder.empty() ? ExecutableFolder() : m_programFolder, fileName);
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

// The file's lines straight from its bytes, by the rules of the program's line reader (ReadLine): lines end at
// "\n", "\r\n" or "\r"; a line with any byte of 0x80 or above is UTF-8 (one character per byte when it is not
// valid UTF-8), any other line is read byte for byte. Walking the buffer directly keeps a large index quick.
class GameIndexLines
{
public:
	// Borrows the buffer, which must outlive this object. A size of 0 yields no lines.
	GameIndexLines(const char* data, size_t size) : m_data(data), m_end(data + size) {}

	// "a\r\n\nb" gives "a", an empty line and "b". A line ending at the very end of the data does
	// not produce a further empty line.
	bool Next(wxString& line)
	{
		if (m_data >= m_end)
		{
			line.clear();
			return false;
		}
		const char* start = m_data;
		bool high = false;
		while (m_data < m_end && *m_data != '\n' && *m_data != '\r')
			high |= static_cast<unsigned char>(*m_data++) >= 0x80;
		const size_t length = static_cast<size_t>(m_data - start);
		if (m_data < m_end)
		{
			// The bound is tested before looking at the next byte, since a "\r" may be the last
			// one in the buffer.
			if (*m_data == '\r' && m_data + 1 < m_end && m_data[1] == '\n')
				++m_data;
			++m_data;
		}
		if (high)
			line = fromUTF8(start, length);
		else
		{
			line.clear();
			line.reserve(length);
			for (size_t i = 0; i < length; ++i)
				line += static_cast<wchar_t>(static_cast<unsigned char>(start[i]));
		}
		return true;
	}

private:
	const char* m_data;
	const char* m_end;
};

// Works in two steps that share m_pending: ReadHeader stops at the first line that is neither
// blank nor a comment, and ReadRecords starts with what was parsed from it. Skipping or swapping
// the steps would lose that line or the header.
class GameIndexReader
{
public:
	GameIndexReader(GameIndexDatabase& db, GameIndexLines& input) : m_db(db), m_input(input) {}

	void ReadHeader()
	{
		wxString line;
		while (NextLine(line))
		{
			const wxString trimmed = Trimmed(line);
			if (trimmed.empty() || IsCommentText(trimmed))
			{
				// The header is kept so that WriteTo can put it back in front of the records.
				m_db.m_header << trimmed << L"\n";
				continue;
			}
			m_pending = ParseLine(trimmed);
			return;
		}
	}

	void ReadRecords()
	{
		if (m_pending.hasKey)
			Take(m_pending);
		wxString line;
		while (NextLine(line))
		{
			// Gives a cancel a chance at each line, so a long load can be stopped. Threads without
			// a thread object of this library have nothing to test.
			if (Threading::tvThread* self = Threading::CurrentThreadObject())
				self->TestCancel();
			const wxString trimmed = Trimmed(line);
			if (trimmed.empty())
				continue;
			const Parsed parsed = ParseLine(trimmed);
			if (parsed.hasKey)
				Take(parsed);
		}
	}

private:
	struct Parsed
	{
		bool hasKey = false;
		bool block = false;
		wxString key;
		wxString value;
		u32 line = 0;
	};

	bool NextLine(wxString& line)
	{
		if (!m_input.Next(line))
			return false;
		++m_lineNumber;
		return true;
	}

	void ReportBadData(const wxString& line, u32 lineNumber)
	{
		Console.Error(L"GameDatabase: Bad file data [%ls]", line.wc_str());
		Console.Indented().Error(L"in %ls, line %u", m_db.m_filePath.wc_str(), lineNumber);
	}

	Parsed ParseLine(const wxString& trimmed)
	{
		Parsed parsed;
		// Taken before a block's text is read, so that a block is reported and stored with the
		// number of its opening line.
		parsed.line = m_lineNumber;
		if (trimmed.StartsWith(L"["))
		{
			if (trimmed.EndsWith(L"]"))
			{
				parsed.hasKey = true;
				parsed.block = true;
				parsed.key = trimmed;
				// Only the name counts for the closing line: "[patches = 1A2B]" ends at
				// "[/patches]" in any letter case. If it never comes, the block takes the rest of
				// the input.
				const wxString endLine = L"[/" + GameRecordField{trimmed, {}, 0, true}.BlockName() + L"]";
				wxString line;
				// The closing line is compared untrimmed: "[/patches] " does not end the block.
				while (NextLine(line) && line.CmpNoCase(endLine) != 0)
					parsed.value << line << L"\n";
				return parsed;
			}
			ReportBadData(trimmed, parsed.line);
		}
		// A true result returns with hasKey still false, so the callers skip the line. Otherwise a
		// non-empty value makes it a field, and an empty one is reported as bad data.
		if (ParseKeyValue(trimmed, parsed.key, parsed.value))
			return parsed;
		if (parsed.value.empty())
		{
			ReportBadData(trimmed, parsed.line);
			return Parsed();
		}
		parsed.hasKey = true;
		return parsed;
	}

	void Take(const Parsed& parsed)
	{
		// The base key opens a new record, and the line then goes on to be stored as a field too;
		// WriteTo writes only fields, so the serial would otherwise be missing from a saved file.
		if (parsed.key.CmpNoCase(m_db.GetBaseKey()) == 0)
		{
			m_current = m_db.CreateNewGame(parsed.value);
			// A refused serial is reported here; the lines of its record then go without a word.
			m_outsideReported = !m_current;
			if (!m_current)
			{
				Console.Indented().Error(L"in %ls, line %u; the record's lines are ignored", m_db.m_filePath.wc_str(),
										 parsed.line);
				return;
			}
		}
		if (!m_current)
		{
			// Lines with no record to go into (before the first serial, or under a refused one).
			if (!m_outsideReported)
				Console.Warning(L"(GameDB) %ls, line %u: no valid \"Serial\" line before this one; ignored up to "
								L"the next record",
								m_db.m_filePath.wc_str(), parsed.line);
			m_outsideReported = true;
			return;
		}
		m_current->WriteString(parsed.key, parsed.value);
		// Line and Block are set after WriteString, which would reset the line number. The lookup
		// finds nothing when the value was empty, as for a block without text. A key repeated in
		// one record keeps its last value.
		if (GameRecordField* field = m_current->FindField(parsed.key))
		{
			field->Line = parsed.line;
			field->Block = parsed.block;
		}
	}

	GameIndexDatabase& m_db;
	GameIndexLines& m_input;
	u32 m_lineNumber = 0;
	Parsed m_pending;
	GameRecord* m_current = nullptr;
	bool m_outsideReported = false;
};

void GameIndexDatabase::LoadFromFile(const wxString& fileName)
{
	// Set before the existence check, so that Apply knows where to save even when there was no
	// file to read.
	m_filePath = ResolvePath(fileName);
	if (!wxFileName::FileExists(m_filePath))
	{
		Console.Error(L"(GameDB) Database Not Found! [%ls]", m_filePath.wc_str());
		return;
	}

	// The whole file is read at once: it is a few megabytes at most, and the line reader is then a plain
	// memory walk.
	std::vector<char> bytes;
	if (FILE* file = std::fopen(m_filePath.utf8_str(), "rb"))
	{
		char chunk[65536];
		size_t got;
		while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
			bytes.insert(bytes.end(), chunk, chunk + got);
		if (std::ferror(file))
			Console.Error(L"(GameDB) Could not read all of [%ls]: %hs", m_filePath.wc_str(), std::strerror(errno));
		std::fclose(file);
	}
	else
		Console.Error(L"(GameDB) Could not access file (permission denied?) [%ls]", m_filePath.wc_str());

	LoadFromText(bytes.data(), bytes.size());
}

void GameIndexDatabase::LoadFromText(const char* text, size_t size)
{
	const u64 start = GetCpuTicks();
	GameIndexLines input(text, size);
	GameIndexReader reader(*this, input);
	reader.ReadHeader();
	reader.ReadRecords();
	// Multiplying before dividing keeps the milliseconds: 2,500,000 ticks at 1,000,000,000 per
	// second give 2, where dividing first would give 0.
	const u64 elapsed = (GetCpuTicks() - start) * 1000 / GetTickFrequency();
	Console.WriteLine("(GameDB) %d games on record (loaded in %ums)", static_cast<int>(GameCount()),
					  static_cast<unsigned>(elapsed));
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

void GameIndexDatabase::WriteTo(wxOutputStream& output) const
{
	WriteText(output, m_header);
	// Records come out in the order they were stored, not in hash order.
	ForEachStored(
		[&output](const GameRecord& record)
		{
			for (const GameRecordField& field : record.Fields)
				WriteText(output, field.ToString());
			WriteLine(output, SeparatorLine);
		});
}

bool GameIndexDatabase::SaveToFile(const wxString& fileName)
{
	const wxString target = ResolvePath(fileName);
	// The temporary file lies in the target's folder, so the rename stays within one file system
	// and replaces the target in a single step. Until then the old file is untouched.
	const wxString temporary = target + L".tmp";
	const auto fail = [&](const char* what, int error)
	{
		Console.Error(L"(GameDB) Could not save the database to [%ls]: %hs %ls: %hs", target.wc_str(), what,
					  temporary.wc_str(), std::strerror(error));
		Console.Indented().Error("The file as it was before the save is kept.");
		return false;
	};

	wxMemoryOutputStream text;
	WriteTo(text);
	const wxStreamBuffer* buffer = text.GetOutputStreamBuffer();
	const size_t size = text.GetLength();

	FILE* file = std::fopen(temporary.utf8_str(), "wb");
	if (!file)
		return fail("cannot create", errno);
	// The order matters: fflush hands the C library's buffer to the kernel and fsync pushes it to
	// the disk, both before the rename makes the new file the real one.
	const bool written = std::fwrite(buffer->GetBufferStart(), 1, size, file) == size && std::fflush(file) == 0 &&
						 ::fsync(::fileno(file)) == 0;
	// Kept at once, because fclose may overwrite errno. fclose itself can also fail, and then
	// errno is the value to report.
	const int writeError = errno;
	if (std::fclose(file) != 0 || !written)
	{
		const int error = written ? errno : writeError;
		std::remove(temporary.utf8_str());
		return fail("cannot write", error);
	}
	if (std::rename(temporary.utf8_str(), target.utf8_str()) != 0)
	{
		// Saved before remove, which can change errno.
		const int error = errno;
		std::remove(temporary.utf8_str());
		return fail("cannot rename", error);
	}
	return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The process's database

namespace
{
Threading::Mutex& DatabaseLock()
{
	// Built on first use, so code running during static initialisation can already take the lock.
	static Threading::Mutex lock;
	return lock;
}
std::unique_ptr<GameIndexDatabase> s_database;
wxString s_databaseFolder;
} // namespace

void SetGameDatabaseFolder(const wxString& folder)
{
	Threading::MutexGuard lock(DatabaseLock());
	// Affects the next load only; a database already built keeps the folder it was given.
	s_databaseFolder = folder;
}

namespace
{
std::function<void()> s_arrivalHook;
} // namespace

void SetGameDatabaseArrivalHook(std::function<void()> hook)
{
	s_arrivalHook = std::move(hook);
}

GameIndexDatabase& LoadGameDatabaseOnce()
{
	// Runs before the lock is taken, so the hook also sees a caller that will then wait for
	// another thread's load. It is read without the lock and should be set before such threads
	// start.
	if (s_arrivalHook)
		s_arrivalHook();
	// Held for the whole load: a second caller waits and then gets the same database. The returned
	// reference outlives the lock and is good until ReleaseGameDatabase. A database left empty by
	// a missing file is kept as well, so the file is not tried again before a release.
	Threading::MutexGuard lock(DatabaseLock());
	if (!s_database)
	{
		// Published only when complete: a load cancelled half-way leaves no half database behind.
		auto database = std::make_unique<GameIndexDatabase>(s_databaseFolder);
		database->LoadFromFile();
		s_database = std::move(database);
	}
	return *s_database;
}

void ReleaseGameDatabase()
{
	Threading::MutexGuard lock(DatabaseLock());
	s_database.reset();
}

GameDatabaseLoader::GameDatabaseLoader(std::function<void(GameDatabaseLoader*)> onFinished)
	: tvThread(L"GameDatabaseLoader"), m_onFinished(std::move(onFinished))
{
}

GameDatabaseLoader::~GameDatabaseLoader()
{
	// Done here while m_onFinished still exists, since the ending thread calls it from
	// OnThreadEnd.
	Cancel();
}

void GameDatabaseLoader::RunThreadBody()
{
	Sleep(2);
	LoadGameDatabaseOnce();
}

void GameDatabaseLoader::OnThreadEnd()
{
	tvThread::OnThreadEnd();
	// The callback comes last; this method does not touch the object after it.
	if (m_onFinished)
		m_onFinished(this);
}

// Prefers the serial, then the CRC as eight lower-case hex digits (0x1A2B gives "00001a2b"), and
// returns an empty string when neither is known.
wxString CurrentGameId()
{
	const ElfInfo elf = cdvdCopyElfInfo();
	if (!elf.serial.empty())
		return elf.serial;
	if (elf.crc != 0)
		return wxString::Format(L"%08x", elf.crc);
	return wxString();
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

void GameDatabaseEditor::PopulateFields(const wxString& serial)
{
	GameRecord game;
	if (m_database.FindGame(game, serial.empty() ? CurrentGameId() : serial))
	{
		Serial = game.GetValue(L"Serial");
		Name = game.GetValue(L"Name");
		Region = game.GetValue(L"Region");
		Compat = game.GetValue(L"Compat");
		Comments = game.GetValue(L"[comments]");
		Patches = game.GetValue(L"[patches]");
		for (size_t fix = 0; fix < Fixes.size(); ++fix)
		{
			const wxString key = GameFixKey(fix);
			// A fix without a key is neither on nor off; it shows as undetermined only if the
			// third state is allowed. Otherwise it shows as unchecked, and StoreFields then writes
			// the key out.
			if (game.HasKey(key))
				Fixes[fix] = game.GetBool(key) ? FixState::Checked : FixState::Unchecked;
			else
				Fixes[fix] = ThirdStateAllowed ? FixState::Undetermined : FixState::Unchecked;
		}
		return;
	}
	Serial.clear();
	Name.clear();
	Region.clear();
	Compat.clear();
	Comments.clear();
	Patches.clear();
	Fixes.fill(FixState::Unchecked);
}

bool GameDatabaseEditor::StoreFields()
{
	if (Serial.empty())
		return false;
	GameRecord game;
	// Starts from the stored record so that fields the editor does not show survive. The result
	// can be ignored, because a miss leaves an empty record to fill. A serial changed in the
	// editor therefore adds or updates another record, and the old one stays.
	m_database.FindGame(game, Serial);
	game.Serial = Serial;
	game.WriteString(L"Serial", Serial);
	game.WriteString(L"Name", Name);
	game.WriteString(L"Region", Region);
	game.WriteString(L"Compat", Compat);
	game.WriteString(L"[comments]", Comments);
	game.WriteString(L"[patches]", Patches);
	for (size_t fix = 0; fix < Fixes.size(); ++fix)
	{
		// Deleting the key is what makes the fix read as undetermined again later.
		if (Fixes[fix] == FixState::Undetermined)
			game.DeleteKey(GameFixKey(fix));
		else
			game.WriteBool(GameFixKey(fix), Fixes[fix] == FixState::Checked);
	}
	return m_database.UpdateGame(game);
}

bool GameDatabaseEditor::Apply()
{
	// The database in memory is changed first, so a failed save leaves the edit in memory though
	// not on disk.
	if (!StoreFields())
		return false;
	Console.WriteLine("Saving changes to Game Database...");
	// Back to where it was read from: beside the program, not wherever the current folder happens to be.
	return m_database.SaveToFile(m_database.GetFilePath().empty() ? wxString(L"GameIndex.dbf")
																  : m_database.GetFilePath());
}

wxString GameDatabaseListText(GameDatabaseInterface& database, const wxArrayString& serials, long row, long column,
							  const wxString& defaultText)
{
	// The sign is tested before the cast, which would turn a negative row into a huge index.
	if (row < 0 || static_cast<size_t>(row) >= serials.size())
		return defaultText;
	GameRecord game;
	if (!database.FindGame(game, serials[row]))
		return defaultText;
	switch (column)
	{
		case 0: return game.Serial;
		case 1: return game.GetValue(L"Name");
		case 2: return game.GetValue(L"Region");
		case 3: return game.GetValue(L"Compat");
		// Looks only for a block keyed exactly "[patches]"; one with a CRC, such as "[patches =
		// 1A2B]", has a different key and does not count.
		case 4: return game.GetValue(L"[patches]").empty() ? L"No" : L"Yes";
		default: return wxString();
	}
}
