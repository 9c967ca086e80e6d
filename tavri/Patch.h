#pragma once

// Patches and cheats: lists of writes into the emulated memory that the running game receives.
//
// Patches come from the game's patch block in the game database, cheats from the file "<crc>.pnach" in the
// "cheats" folder. Both use the line form "patch=place,cpu,address,type,data" and the same entry record, in two
// tables with their own limits. Entries of place 0 are applied once when the game starts, entries of place 1 at
// every vertical blank, patches before cheats. A plain entry reads the memory first and writes only when the
// value differs, so a patch that already holds costs no write (and does not disturb memory that watches
// writes). Extended entries are the multi-line code forms of cheat devices; their skip and continuation state is
// shared by both tables, and a load of either list starts it afresh.
//
// The tables and the extended state are process-wide and take no lock: lists are loaded where the host applies
// a game's settings and applied on the core thread, never at the same time.

#include "Utilities/Types.h"

#include <wx/string.h>

#include <vector>

class GameRecord;
class PatchMemory;

enum class PatchType : u8
{
	None = 0,
	Byte = 1,
	Short = 2,
	Word = 3,
	Double = 4,
	Extended = 5,
};

enum class PatchCpu : u8
{
	None = 0,
	EE = 1,
	IOP = 2,
};

// When an entry applies; any other value is kept but never applied.
enum PatchPlace : u32
{
	OnceOnLoad = 0,
	Continuously = 1,
};

struct PatchEntry
{
	bool Enabled = false; // set only once the line parsed completely
	PatchType Type = PatchType::None;
	PatchCpu Cpu = PatchCpu::None;
	PatchPlace Place = OnceOnLoad;
	u32 Address = 0; // guest address, or the first word of an extended code
	u64 Data = 0;    // value to write, or (low 32 bits) the second word of an extended code
};

// One table of entries with a fixed capacity.
class PatchList
{
public:
	PatchList(u32 capacity, const char* fullMessage);

	u32 Capacity() const { return m_capacity; }
	u32 Count() const { return m_count; }
	const PatchEntry& operator[](u32 index) const { return m_entries[index]; }
	const char* FullMessage() const { return m_fullMessage; }

	void Reset();
	bool IsFull() const { return m_count >= m_capacity; }
	// The next free entry, cleared; it counts once Commit is called.
	PatchEntry& Next();
	void Commit() { ++m_count; }

	// Whether an entry's skipped access was already reported since the list was loaded.
	bool TakeFaultReport(u32 index);

private:
	std::vector<PatchEntry> m_entries;
	std::vector<bool> m_faultReported;
	u32 m_capacity;
	u32 m_count = 0;
	const char* m_fullMessage;
};

extern PatchList PatchTable; // 512 entries, from the game database
extern PatchList CheatTable; // 1024 entries, from the cheat file

// The state of multi-line extended codes, kept between entries and between calls.
struct ExtendedCodeState
{
	enum class Waiting : u8
	{
		None,
		Add32,
		Subtract32,
		SerialWrite,
		ByteCopy,
		PointerWrite,
		PointerChain,
	};

	u32 Skip = 0;
	Waiting Code = Waiting::None;
	u32 PendingAddress = 0;
	u32 Count = 0;       // serial write and byte copy: items; pointer codes: levels left
	u32 StepOrValue = 0; // serial write: byte step; pointer codes: the value to write
	u32 WriteSize = 0;   // pointer codes: 0 byte, 1 short, 2 word

	void Reset() { *this = ExtendedCodeState(); }

	// The longest byte copy: the EE's 32 MB of main memory. A longer count can only be a mistake, and copying up
	// to 4 G bytes would hold the vertical-blank step for minutes.
	static constexpr u32 ByteCopyLimit = 0x02000000;
};
extern ExtendedCodeState extendedCodeState;

// ---- numbers as the C library's unsigned conversions read them ----
// Leading white space, an optional sign (a minus negates within the width), in base 16 an optional "0x", in
// base 0 the C prefixes; the longest leading number counts (0 without one), and one too large for its width
// gives the width's largest value.
u32 ParsePatchNumber(const wxString& text, int base);
u64 ParsePatchHex64(const wxString& text);

// ---- loading ----

// Where the lines being parsed come from, for messages about bad ones: the file and the file line of the first
// line (0: the lines are not from a file, then their place in the text is given).
struct PatchSource
{
	wxString File;
	u32 FirstLine = 0;
};

// Splits at "," keeping empty fields.
std::vector<wxString> SplitPatchParameters(const wxString& parameters);
// Cheat lines only: leading white space removed; a line of 0 or 1 characters or one beginning with "//"
// becomes empty; otherwise trailing white space removed.
wxString CleanCheatLine(const wxString& line);

// Parses one "patch" command into the table (see the failure messages in Patch.cpp). Returns true when the
// entry was taken.
bool PatchLineParser(const wxString& command, const wxString& parameters, PatchList& table,
					 const PatchSource& source = {}, u32 lineIndex = 0);
// Runs one line of a patch text or cheat file through the commands "comment" and "patch".
void RunPatchCommand(const wxString& line, PatchList& table, const PatchSource& source = {}, u32 lineIndex = 0);
// Every line of a text (split at "\n") through RunPatchCommand into the table.
void ProcessPatchText(const wxString& text, PatchList& table, const PatchSource& source = {});
// Every cleaned, non-empty line through RunPatchCommand into the cheat table.
void ProcessCheatLines(const std::vector<wxString>& lines, const PatchSource& source = {});

// Replaces the patch table with the game's "[patches = crc]" block, else its "[patches]" block; crc is eight
// lower-case hexadecimal digits. Returns the number of patches.
int LoadGamePatches(const GameRecord& game, const wxString& crc, const wxString& databaseFile = L"GameIndex.dbf");
// Replaces the cheat table with the file "<crc>.pnach" of the folder (relative to the current folder). The file
// may start with a UTF-8, UTF-16 or UTF-32 byte-order mark; without one it is UTF-8. Returns the number of cheats.
int LoadCheatFiles(const wxString& crc, const wxString& folder = L"cheats");
// The lines of a text file's bytes, decoded by its byte-order mark (UTF-8 without one); false, with the
// lines empty, when a marked encoding does not decode.
bool DecodeTextLines(const std::vector<u8>& bytes, std::vector<wxString>& lines);

// ---- applying ----

// Applies every enabled entry of the table whose place is `place`, in table order.
void ApplyPatchTable(PatchList& table, PatchPlace place, PatchMemory& memory);
// Over the machine's memory (GuestPatchMemory, in PatchMemory.cpp with the rest that needs the machine).
void ApplyPatchTable(PatchList& table, PatchPlace place);
// One entry (the index names it in the table's once-only reports).
void ApplyPatchEntry(PatchList& table, u32 index, PatchMemory& memory);

// The core thread's step at game start (OnceOnLoad) and at every vertical blank (Continuously): patches when
// `EnablePatches` is on, then cheats when `EnableCheats` is on.
void ApplyPatchesAndCheats(PatchPlace place);
