/*
 * Turns patch lines from the game database and from cheat files into entries of two fixed-size
 * tables, and applies those entries to EE and IOP memory. Text is split into lines, each line is
 * dispatched by its keyword, and a patch line that parses completely is committed to its table.
 * Applying walks a table in order and picks the entries of one place. Plain entries write a value
 * where memory differs from it; extended entries are codes that may span several entries or skip
 * the ones after them. That progress lives in one state shared by both tables, which is why entry
 * order matters and why both loaders reset it.
 */
#include "Patch.h"
#include "PatchMemory.h"

#include "GameDatabase.h"

#include "Utilities/Console.h"
#include "Utilities/NamedStreams.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/VirtualMemory.h"

#include <wx/filename.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

PatchList PatchTable(512, "Maximum number of patches reached");
PatchList CheatTable(1024, "Maximum number of cheats reached");
// Outlives a single pass: a skip count or an unfinished code is carried to the next extended entry
// applied, from whichever table.
ExtendedCodeState extendedCodeState;

// All slots exist from the start; m_count alone tells how many are in use.
PatchList::PatchList(u32 capacity, const char* fullMessage)
	: m_entries(capacity), m_faultReported(capacity), m_capacity(capacity), m_fullMessage(fullMessage)
{
}

// Old entries keep their contents, as Next clears a slot before handing it out.
void PatchList::Reset()
{
	m_count = 0;
	m_faultReported.assign(m_capacity, false);
}

// Does not test for a full table; the caller must ask IsFull first. The count is not changed here,
// so a line rejected before Commit leaves its slot to the next line.
PatchEntry& PatchList::Next()
{
	PatchEntry& entry = m_entries[m_count];
	entry = PatchEntry();
	m_faultReported[m_count] = false;
	return entry;
}

// True once per entry until the table is reset or the slot is reused, so an entry that faults on
// every pass is reported a single time.
bool PatchList::TakeFaultReport(u32 index)
{
	if (m_faultReported[index])
		return false;
	m_faultReported[index] = true;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Numbers

namespace
{
bool IsCSpace(wxUniChar c)
{
	return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

int DigitValue(wxUniChar c)
{
	const u32 v = c.GetValue();
	if (v >= '0' && v <= '9')
		return static_cast<int>(v - '0');
	if (v >= 'a' && v <= 'z')
		return static_cast<int>(v - 'a' + 10);
	if (v >= 'A' && v <= 'Z')
		return static_cast<int>(v - 'A' + 10);
	// Larger than any base used here, so a character that is no digit ends the number.
	return 99;
}

// strtoul and strtoull of the given width, over wide text.
template <typename T>
T ParseUnsigned(const wxString& text, int base)
{
	constexpr T max = std::numeric_limits<T>::max();
	const size_t n = text.length();
	size_t i = 0;
	while (i < n && IsCSpace(text[i]))
		++i;
	bool negative = false;
	if (i < n && (text[i] == L'+' || text[i] == L'-'))
	{
		negative = text[i] == L'-';
		++i;
	}
	// "0x" counts as a prefix only when a hexadecimal digit follows; "0x" alone reads as 0.
	if ((base == 0 || base == 16) && i + 2 < n && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
		DigitValue(text[i + 2]) < 16)
	{
		i += 2;
		base = 16;
	}
	else if (base == 0)
		base = i < n && text[i] == L'0' ? 8 : 10;
	T value = 0;
	bool any = false;
	bool overflow = false;
	for (; i < n; ++i)
	{
		const int digit = DigitValue(text[i]);
		if (digit >= base)
			break;
		any = true;
		const T b = static_cast<T>(base);
		const T d = static_cast<T>(digit);
		// Tests before multiplying, as the product could already have wrapped. For u32 in base 16,
		// value 0x10000000 with digit 0 exceeds 0xFFFFFFFF / 16 = 0x0FFFFFFF and counts as
		// overflow. The remaining digits are still consumed.
		if (value > (max - d) / b)
			overflow = true;
		else
			value = value * b + d;
	}
	if (!any)
		return 0;
	// Overflow wins over a minus sign: the result is the maximum either way. Otherwise a minus
	// wraps, so "-1" as u32 is 0xFFFFFFFF.
	if (overflow)
		return max;
	return negative ? static_cast<T>(T(0) - value) : value;
}
} // namespace

u32 ParsePatchNumber(const wxString& text, int base)
{
	return ParseUnsigned<u32>(text, base);
}

u64 ParsePatchHex64(const wxString& text)
{
	return ParseUnsigned<u64>(text, 16);
}

// ---------------------------------------------------------------------------------------------------------------
// Keyword and command tables

namespace
{
using PatchCommandAction = void (*)(const wxString& command, const wxString& parameters, PatchList& table,
									const PatchSource& source, u32 lineIndex);

// Rows end with an empty keyword whose value is what an unknown text gives.
struct PatchKeyword
{
	int value;
	const wchar_t* keyword;
	// Null in tables used purely to turn text into a value.
	PatchCommandAction action;
};

void PatchCommentCommand(const wxString&, const wxString& parameters, PatchList&, const PatchSource&, u32)
{
	Console.WriteLine(L"comment: %ls", parameters.wc_str());
}

void PatchCommand(const wxString& command, const wxString& parameters, PatchList& table, const PatchSource& source,
				  u32 lineIndex)
{
	PatchLineParser(command, parameters, table, source, lineIndex);
}

// RunPatchCommand ignores the values 1 and 2; for these rows the action is what counts.
const PatchKeyword PatchCommands[] = {
	{1, L"comment", PatchCommentCommand},
	{2, L"patch", PatchCommand},
	{0, L"", nullptr},
};
const PatchKeyword CpuKeywords[] = {
	{static_cast<int>(PatchCpu::EE), L"EE", nullptr},
	{static_cast<int>(PatchCpu::IOP), L"IOP", nullptr},
	{0, L"", nullptr},
};
const PatchKeyword TypeKeywords[] = {
	{static_cast<int>(PatchType::Byte), L"byte", nullptr},
	{static_cast<int>(PatchType::Short), L"short", nullptr},
	{static_cast<int>(PatchType::Word), L"word", nullptr},
	{static_cast<int>(PatchType::Double), L"double", nullptr},
	{static_cast<int>(PatchType::Extended), L"extended", nullptr},
	{0, L"", nullptr},
};

// Case-sensitive, whole text; the matching row's action runs with the line's command and parameters.
int LookupKeyword(const wxString& text, const PatchKeyword* table, const wxString& command = wxEmptyString,
				  const wxString& parameters = wxEmptyString, PatchList* list = nullptr, const PatchSource& source = {},
				  u32 lineIndex = 0)
{
	const PatchKeyword* row = table;
	for (; row->keyword[0] != 0; ++row)
	{
		if (text != row->keyword)
			continue;
		// Without a list the action is not run, which is how the CPU and type tables are searched.
		if (row->action && list)
			row->action(command, parameters, *list, source, lineIndex);
		return row->value;
	}
	// The loop stopped on the closing row, so unknown or empty text gives that row's value, and no
	// action runs.
	return row->value;
}

void ReportSourceLine(const PatchSource& source, u32 lineIndex)
{
	if (source.File.empty())
		return;
	if (source.FirstLine != 0)
		Console.Indented().Error(L"in %ls, line %u", source.File.wc_str(), source.FirstLine + lineIndex);
	else
		Console.Indented().Error(L"in %ls, line %u of the patch text", source.File.wc_str(), lineIndex + 1);
}

wxString TrimmedField(const wxString& field)
{
	wxString t(field);
	t.Trim(true).Trim(false);
	return t;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Parsing

std::vector<wxString> SplitPatchParameters(const wxString& parameters)
{
	std::vector<wxString> fields;
	wxString current;
	for (wxUniChar c : parameters)
	{
		if (c == L',')
		{
			fields.push_back(current);
			current.clear();
		}
		else
			current += c;
	}
	// The last field is added even when empty: "a,,b" gives three fields, "a," two, and empty text
	// one empty field.
	fields.push_back(current);
	return fields;
}

wxString CleanCheatLine(const wxString& line)
{
	wxString cleaned(line);
	cleaned.Trim(false);
	// The length is tested after the left trim alone, so a blank line or a single character is
	// dropped and returned as empty text.
	if (cleaned.length() <= 1 || cleaned.StartsWith(L"//"))
		return wxString();
	cleaned.Trim(true);
	return cleaned;
}

// Expects place, CPU, address, type and data: "1,EE,0020C0A0,word,24020001" gives place 1, an EE
// entry at 0x0020C0A0, 32 bits wide. Fields after the fifth are ignored. A number that cannot be
// read becomes 0 and is no error, whereas an unknown CPU or type rejects the line. The result is
// false when nothing was added.
bool PatchLineParser(const wxString& command, const wxString& parameters, PatchList& table, const PatchSource& source,
					 u32 lineIndex)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(L"%ls %ls", command.wc_str(), parameters.wc_str());

	const auto fail = [&](const wxString& why)
	{
		Console.Error(L"(Patch) Error Parsing: %ls=%ls", command.wc_str(), parameters.wc_str());
		Console.Indented().Error(L"%ls", why.wc_str());
		ReportSourceLine(source, lineIndex);
		return false;
	};

	// Has to precede Next, which would otherwise index past the last slot.
	if (table.IsFull())
		return fail(wxString::FromUTF8(table.FullMessage()));
	const std::vector<wxString> fields = SplitPatchParameters(parameters);
	if (fields.size() < 5)
		return fail(wxString::Format(L"Expected 5 data parameters; only found %d", static_cast<int>(fields.size())));

	PatchEntry& entry = table.Next();
	// The place is not checked here; an entry with a value that ApplyPatchTable does not accept is
	// stored but not applied by it.
	entry.Place = static_cast<PatchPlace>(ParsePatchNumber(fields[0], 10));
	entry.Cpu = static_cast<PatchCpu>(LookupKeyword(TrimmedField(fields[1]), CpuKeywords));
	entry.Address = ParsePatchNumber(fields[2], 16);
	entry.Type = static_cast<PatchType>(LookupKeyword(TrimmedField(fields[3]), TypeKeywords));
	entry.Data = ParsePatchHex64(fields[4]);
	if (entry.Cpu == PatchCpu::None)
		return fail(L"Unrecognized CPU Target: '" + fields[1] + L"'");
	if (entry.Type == PatchType::None)
		return fail(L"Unrecognized Operand Size: '" + fields[3] + L"'");
	entry.Enabled = true;
	// Comes last, so every failure above leaves the table's count unchanged.
	table.Commit();
	return true;
}

void RunPatchCommand(const wxString& line, PatchList& table, const PatchSource& source, u32 lineIndex)
{
	const KeyValueLine parsed(line);
	if (parsed.IsComment)
		return;
	// A line without a value (a bare word, or nothing after "=") takes its command as its parameters.
	const wxString& parameters = parsed.Value.empty() ? parsed.Key : parsed.Value;
	// A key with no row in the table is passed over silently.
	LookupKeyword(parsed.Key, PatchCommands, parsed.Key, parameters, &table, source, lineIndex);
}

void ProcessPatchText(const wxString& text, PatchList& table, const PatchSource& source)
{
	wxArrayString lines;
	SplitString(lines, text, L"\n");
	// The index counts every line, including comments and blank ones, so that reported line
	// numbers match the source.
	for (size_t i = 0; i < lines.size(); ++i)
		RunPatchCommand(lines[i], table, source, static_cast<u32>(i));
}

void ProcessCheatLines(const std::vector<wxString>& lines, const PatchSource& source)
{
	for (size_t i = 0; i < lines.size(); ++i)
	{
		// A dropped line still advances i, which keeps reported line numbers true to the file.
		const wxString cleaned = CleanCheatLine(lines[i]);
		if (!cleaned.empty())
			RunPatchCommand(cleaned, CheatTable, source, static_cast<u32>(i));
	}
}

int LoadGamePatches(const GameRecord& game, const wxString& crc, const wxString& databaseFile)
{
	PatchTable.Reset();
	// A skip or a waiting code left by the previous game's lists must not act on this game's entries.
	extendedCodeState.Reset();
	// The table is already empty at this point, so a game without a serial runs with no patches
	// from an earlier one.
	if (game.Serial.empty())
		return 0;
	// A section for this exact CRC takes precedence; the general one is used only when there is
	// none, and the two are not merged.
	const GameRecordField* block = game.FindField(GameRecord::SectionKey(L"patches", crc));
	if (!block)
		block = game.FindField(L"[patches]");
	if (!block)
		return 0;
	ProcessPatchText(block->Value, PatchTable, {databaseFile, block->Line ? block->Line + 1 : 0});
	return static_cast<int>(PatchTable.Count());
}

// Picks the encoding from the byte-order mark, with UTF-8 when there is none. On a false result
// `lines` is empty, because the wide forms are split only after the whole text has decoded.
bool DecodeTextLines(const std::vector<u8>& bytes, std::vector<wxString>& lines)
{
	lines.clear();
	const size_t n = bytes.size();
	const auto starts = [&](std::initializer_list<u8> mark)
	{
		if (n < mark.size())
			return false;
		size_t i = 0;
		for (u8 b : mark)
			if (bytes[i++] != b)
				return false;
		return true;
	};

	enum class Encoding
	{
		Utf8,
		Utf16Le,
		Utf16Be,
		Utf32Le,
		Utf32Be,
	};
	Encoding encoding = Encoding::Utf8;
	size_t skip = 0;
	// The UTF-32 little-endian mark begins with the UTF-16 one, so it has to be tested first.
	if (starts({0xFF, 0xFE, 0x00, 0x00}))
		encoding = Encoding::Utf32Le, skip = 4;
	else if (starts({0x00, 0x00, 0xFE, 0xFF}))
		encoding = Encoding::Utf32Be, skip = 4;
	else if (starts({0xFF, 0xFE}))
		encoding = Encoding::Utf16Le, skip = 2;
	else if (starts({0xFE, 0xFF}))
		encoding = Encoding::Utf16Be, skip = 2;
	else if (starts({0xEF, 0xBB, 0xBF}))
		skip = 3;

	if (encoding == Encoding::Utf8)
	{
		// UTF-8 lines, each falling back to one character per byte when it is not valid UTF-8.
		wxMemoryInputStream input(bytes.data() + skip, n - skip);
		wxString line;
		while (ReadLine(input, line))
			lines.push_back(line);
		return true;
	}

	// The wide forms are decoded strictly: a cut-off unit, a lone surrogate or a value beyond U+10FFFF refuses
	// the whole file rather than guessing at its text.
	const bool wide32 = encoding == Encoding::Utf32Le || encoding == Encoding::Utf32Be;
	const bool little = encoding == Encoding::Utf16Le || encoding == Encoding::Utf32Le;
	const size_t unitSize = wide32 ? 4 : 2;
	if ((n - skip) % unitSize != 0)
		return false;
	// Assembles one code unit in the file's byte order: 41 00 in little endian and 00 41 in big
	// endian both give 0x0041.
	const auto unit = [&](size_t at)
	{
		u32 v = 0;
		for (size_t i = 0; i < unitSize; ++i)
		{
			const u32 b = bytes[at + i];
			v |= little ? b << (8 * i) : b << (8 * (unitSize - 1 - i));
		}
		return v;
	};
	wxString text;
	for (size_t at = skip; at < n; at += unitSize)
	{
		u32 code = unit(at);
		if (!wide32 && code >= 0xD800 && code <= 0xDBFF)
		{
			if (at + unitSize >= n)
				return false;
			const u32 low = unit(at + unitSize);
			if (low < 0xDC00 || low > 0xDFFF)
				return false;
			// Each half of a pair supplies ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
			// 0x200 = 0x1F600.
			code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
			at += unitSize;
		}
		else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
			return false;
		text += wxUniChar(code);
	}
	wxString line;
	for (size_t i = 0; i < text.length(); ++i)
	{
		const wxUniChar c = text[i];
		if (c == L'\n' || c == L'\r')
		{
			lines.push_back(line);
			line.clear();
			// CR LF counts as one line end; a lone CR or a lone LF ends a line as well.
			if (c == L'\r' && i + 1 < text.length() && text[i + 1] == L'\n')
				++i;
		}
		else
			line += c;
	}
	// Keeps a last line that has no line end; text that ends in one gets no extra empty line.
	if (!line.empty())
		lines.push_back(line);
	return true;
}

int LoadCheatFiles(const wxString& crc, const wxString& folder)
{
	CheatTable.Reset();
	extendedCodeState.Reset();
	const wxString path = Path::Combine(folder, crc + L".pnach");

	std::vector<u8> bytes;
	// On some platforms fopen succeeds on a directory, so a folder of that name is ruled out
	// first.
	FILE* file = wxFileName::DirExists(path) ? nullptr : std::fopen(path.utf8_str(), "rb");
	if (!file)
	{
		Console.WriteLine(ConsoleColor::Gray, "No cheats found. Resuming execution without cheats...");
		return 0;
	}
	u8 chunk[16384];
	size_t got;
	while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
		bytes.insert(bytes.end(), chunk, chunk + got);
	std::fclose(file);

	Console.WriteLine(ConsoleColor::Green, "Cheats found!");
	std::vector<wxString> lines;
	if (!DecodeTextLines(bytes, lines))
		Console.Error(L"(Patch) %ls: the text does not decode in the encoding its byte-order mark names; no cheats "
					  L"taken from it",
					  path.wc_str());
	ProcessCheatLines(lines, {path, 1});
	Console.WriteLine("Cheats Loaded: %d", static_cast<int>(CheatTable.Count()));
	return static_cast<int>(CheatTable.Count());
}

// ---------------------------------------------------------------------------------------------------------------
// Applying

namespace
{
// EE accesses of one entry, each skipped when the region would answer it with a guest exception.
class EeAccess
{
public:
	explicit EeAccess(PatchMemory& memory) : m_memory(memory) {}

	// The address and width of the fault mean something only when this is true.
	bool Faulted() const { return m_faulted; }
	u32 FaultAddress() const { return m_faultAddress; }
	u32 FaultBits() const { return m_faultBits; }

	// A refused read returns 0, which looks like real data; a caller that decides on the value
	// must check Faulted. In a nested call such as W8(a, R8(a) + 1) the read runs first, so its
	// fault already blocks the write.
	u8 R8(u32 a) { return Allowed(a, 8, false) ? m_memory.EeRead8(a) : 0; }
	u16 R16(u32 a) { return Allowed(a, 16, false) ? m_memory.EeRead16(a) : 0; }
	u32 R32(u32 a) { return Allowed(a, 32, false) ? m_memory.EeRead32(a) : 0; }
	u64 R64(u32 a) { return Allowed(a, 64, false) ? m_memory.EeRead64(a) : 0; }
	void W8(u32 a, u32 v)
	{
		if (Allowed(a, 8, true))
			m_memory.EeWrite8(a, static_cast<u8>(v));
	}
	void W16(u32 a, u32 v)
	{
		if (Allowed(a, 16, true))
			m_memory.EeWrite16(a, static_cast<u16>(v));
	}
	void W32(u32 a, u32 v)
	{
		if (Allowed(a, 32, true))
			m_memory.EeWrite32(a, v);
	}
	void W64(u32 a, u64 v)
	{
		if (Allowed(a, 64, true))
			m_memory.EeWrite64(a, v);
	}

	// Where a run was cut short: a refused access there is reported as if it had been made.
	void Probe(u32 a, u32 bits, bool write) { Allowed(a, bits, write); }
	// The bytes from a on that accesses of `bits` reach, up to limit (nothing once the entry has faulted).
	u64 Reach(u32 a, u32 bits, bool write, u64 limit)
	{
		return m_faulted ? 0 : m_memory.EeReach(a, bits, write, limit);
	}

	// Both directions, for the compare-before-write entries.
	bool ReadWriteAllowed(u32 a, u32 bits) { return Allowed(a, bits, false) && Allowed(a, bits, true); }

private:
	// After its first refused access the entry does nothing more: a value that could not be read must not be
	// copied or compared as if it were zero.
	bool Allowed(u32 a, u32 bits, bool write)
	{
		if (m_faulted)
			return false;
		if (!m_memory.EeAccessFaults(a, bits, write))
			return true;
		if (!m_faulted)
		{
			m_faulted = true;
			m_faultAddress = a;
			m_faultBits = bits;
		}
		return false;
	}

	PatchMemory& m_memory;
	bool m_faulted = false;
	u32 m_faultAddress = 0;
	u32 m_faultBits = 0;
};

// Leaves out the top four and the lowest two bits, so 0x20000000 and 0x00000003 both count as a
// null pointer.
constexpr u32 PointerMask = 0x0FFFFFFC;

void ExtendedPointerWrite(EeAccess& m, u32 addr, u32 value, u32 size)
{
	switch (size)
	{
		case 0: m.W8(addr, value); break;
		case 1: m.W16(addr, value); break;
		case 2: m.W32(addr, value); break;
		default: break;
	}
}

// The last level of a pointer code: the pointer read last must be valid for the write to happen.
void FinishPointerCode(EeAccess& m, ExtendedCodeState& s, u32 pointer)
{
	// PendingAddress already has the offset added and would look valid even for a null pointer, so
	// the raw pointer is tested instead. StepOrValue holds the value from the code's first line.
	if (pointer & PointerMask)
		ExtendedPointerWrite(m, s.PendingAddress, s.StepOrValue, s.WriteSize);
}

// 16-bit compare of the conditional codes: skip `count` extended entries when the value differs.
void SkipUnlessEqual(EeAccess& m, ExtendedCodeState& s, u32 addr, u32 expected, u32 count)
{
	const u16 value = m.R16(addr);
	// After a refused read no skip is set, and the following entry runs.
	if (!m.Faulted() && value != (expected & 0xFFFF))
		s.Skip = count;
}

// Here A and D are plain operands of the waiting code; the top digit of A does not select an
// operation.
void ContinueWaitingCode(EeAccess& m, ExtendedCodeState& s, u32 A, u32 D)
{
	const ExtendedCodeState::Waiting code = s.Code;
	// Cleared up front, so a code ends after this line unless a pointer case below sets it again.
	s.Code = ExtendedCodeState::Waiting::None;
	switch (code)
	{
		case ExtendedCodeState::Waiting::Add32: m.W32(s.PendingAddress, m.R32(s.PendingAddress) + A); break;
		case ExtendedCodeState::Waiting::Subtract32: m.W32(s.PendingAddress, m.R32(s.PendingAddress) - A); break;
		case ExtendedCodeState::Waiting::SerialWrite:
		{
			// Only the items that lie in the memory the first one reaches; with a step of 0 they all land on it.
			const u64 reach = m.Reach(s.PendingAddress, 32, true, u64(s.Count) * s.StepOrValue + 4);
			u32 count = s.Count;
			if (reach < 4)
				count = 0;
			else if (s.StepOrValue != 0)
				count = static_cast<u32>(std::min<u64>(count, (reach - 4) / s.StepOrValue + 1));
			for (u32 i = 0; i < count && !m.Faulted(); ++i)
				m.W32(s.PendingAddress + i * s.StepOrValue, A + i * D);
			if (count < s.Count)
				m.Probe(s.PendingAddress + count * s.StepOrValue, 32, true);
			break;
		}
		case ExtendedCodeState::Waiting::ByteCopy:
		{
			// Limited by whichever of source and destination ends first.
			const u32 count =
				static_cast<u32>(std::min(m.Reach(s.PendingAddress, 8, false, s.Count), m.Reach(D, 8, true, s.Count)));
			// Copies upwards byte by byte, so a destination that overlaps just above the source
			// receives bytes already copied.
			for (u32 i = 0; i < count && !m.Faulted(); ++i)
				m.W8(D + i, m.R8(s.PendingAddress + i));
			if (count < s.Count)
			{
				m.Probe(s.PendingAddress + count, 8, false);
				m.Probe(D + count, 8, true);
			}
			break;
		}
		case ExtendedCodeState::Waiting::PointerWrite:
		{
			// A first line whose data is 0 selects the one-step form. An offset of 0x200 over base
			// 0x00300000 falls in the 16-bit range and writes at 0x00300400.
			if (s.StepOrValue == 0)
			{
				// The second line names the value and a scaled offset from the pointer.
				const u32 base = m.R32(s.PendingAddress);
				if ((base & PointerMask) == 0)
					break;
				if (A < 0x100)
					m.W8(base + A, D);
				else if (A < 0x1000)
					m.W16(base + 2 * A, D);
				else
					m.W32(base + 4 * A, D);
				break;
			}
			// The low half of A is the number of pointer levels, with 0 counting as 1, and bits
			// 16-19 give the write size. 0x00020001 means one level and a 32-bit write.
			s.Count = (A & 0xFFFF) == 0 ? 1 : (A & 0xFFFF);
			s.WriteSize = (A >> 16) & 0xF;
			const u32 pointer = m.R32(s.PendingAddress);
			s.PendingAddress = pointer + D;
			if (--s.Count == 0)
				FinishPointerCode(m, s, pointer);
			else if (pointer & PointerMask)
				s.Code = ExtendedCodeState::Waiting::PointerChain;
			break;
		}
		case ExtendedCodeState::Waiting::PointerChain:
		{
			// Every chain line carries two offsets, A and then D, each of which uses up one level.
			// A code of three levels takes its first offset from the second line and the other two
			// from one chain line; a fourth level needs another line.
			u32 pointer = m.R32(s.PendingAddress & 0x0FFFFFFF);
			s.PendingAddress = pointer + A;
			if (--s.Count == 0)
			{
				FinishPointerCode(m, s, pointer);
				break;
			}
			pointer = m.R32(s.PendingAddress);
			s.PendingAddress = pointer + D;
			if (--s.Count == 0)
			{
				FinishPointerCode(m, s, pointer);
				break;
			}
			s.Code = ExtendedCodeState::Waiting::PointerChain;
			break;
		}
		case ExtendedCodeState::Waiting::None: break;
	}
	// A chain whose pointer could not be read is over: the next line is a code of its own.
	if (m.Faulted())
		s.Code = ExtendedCodeState::Waiting::None;
}

void ApplyExtendedCode(EeAccess& m, const PatchEntry& entry)
{
	ExtendedCodeState& s = extendedCodeState;
	const u32 A = entry.Address;
	// Extended codes use the low 32 bits of the data and drop the rest.
	const u32 D = static_cast<u32>(entry.Data);
	const u32 addr = A & 0x0FFFFFFF;

	// The skip counts entries, not whole codes: a code written over two lines takes two of it.
	if (s.Skip > 0)
	{
		--s.Skip;
		return;
	}
	if (s.Code != ExtendedCodeState::Waiting::None)
	{
		ContinueWaitingCode(m, s, A, D);
		return;
	}

	switch (A >> 28)
	{
		case 0x0: m.W8(addr, D); break;
		case 0x1: m.W16(addr, D); break;
		case 0x2: m.W32(addr, D); break;
		case 0x3:
			switch (A & 0xFFFF0000)
			{
				// The address is in D and the amount in A, and the sum is cut to the access width:
				// 0xFE plus 5 stores 0x03.
				case 0x30000000: m.W8(D, m.R8(D) + (A & 0xFF)); break;
				case 0x30100000: m.W8(D, m.R8(D) - (A & 0xFF)); break;
				case 0x30200000: m.W16(D, m.R16(D) + (A & 0xFFFF)); break;
				case 0x30300000: m.W16(D, m.R16(D) - (A & 0xFFFF)); break;
				case 0x30400000:
					// A 32-bit amount does not fit beside the operation digits, so it is taken
					// from A of the next extended entry.
					s.Code = ExtendedCodeState::Waiting::Add32;
					s.PendingAddress = D;
					break;
				case 0x30500000:
					s.Code = ExtendedCodeState::Waiting::Subtract32;
					s.PendingAddress = D;
					break;
				default:
					// D's upper half 0, 0x10, 0x20 or 0x30: a 16-bit compare that skips one entry.
					if ((D & 0xFFCF0000) == 0)
						SkipUnlessEqual(m, s, addr, D, 1);
					break;
			}
			break;
		case 0x4:
			s.Code = ExtendedCodeState::Waiting::SerialWrite;
			s.PendingAddress = addr;
			// The upper half of D is the number of items and the lower half the step in words:
			// 0x00040010 gives 4 items, 64 bytes apart.
			s.Count = D >> 16;
			s.StepOrValue = (D & 0xFFFF) * 4;
			break;
		case 0x5:
			s.Code = ExtendedCodeState::Waiting::ByteCopy;
			s.PendingAddress = addr;
			// A copy longer than main memory means nothing and would hold the vsync step for minutes.
			s.Count = std::min<u32>(D, ExtendedCodeState::ByteCopyLimit);
			break;
		case 0x6:
			s.Code = ExtendedCodeState::Waiting::PointerWrite;
			s.PendingAddress = addr;
			s.StepOrValue = D;
			break;
		case 0x7:
			// The digit in bits 20-23 of D selects the operation: 0 and 1 are OR, 2 and 3 AND, 4
			// and 5 XOR, with 8 bits for even and 16 for odd digits. D = 0x00100001 sets bit 0 of
			// a halfword.
			switch (D & 0x00F00000)
			{
				case 0x000000: m.W8(addr, m.R8(addr) | (D & 0xFF)); break;
				case 0x100000: m.W16(addr, m.R16(addr) | (D & 0xFFFF)); break;
				case 0x200000: m.W8(addr, m.R8(addr) & (D & 0xFF)); break;
				case 0x300000: m.W16(addr, m.R16(addr) & (D & 0xFFFF)); break;
				case 0x400000: m.W8(addr, m.R8(addr) ^ (D & 0xFF)); break;
				case 0x500000: m.W16(addr, m.R16(addr) ^ (D & 0xFFFF)); break;
				default: break;
			}
			break;
		case 0x8:
		case 0x9:
		case 0xA:
		case 0xB:
		case 0xC:
		case 0xD:
			if ((D & 0xFFCF0000) == 0)
				SkipUnlessEqual(m, s, addr, D, 1);
			break;
		case 0xE:
			if (D < 0x40000000)
				SkipUnlessEqual(m, s, D & 0x0FFFFFFF, A, (A >> 16) & 0xFFF);
			break;
		default: break; // F: nothing
	}
}

template <typename T>
void ApplyCompared(EeAccess& m, u32 addr, u64 data)
{
	constexpr u32 bits = sizeof(T) * 8;
	// Both directions are checked before anything is read, so memory that can be read but not
	// written is reported even when it already holds the value.
	if (!m.ReadWriteAllowed(addr, bits))
		return;
	// Excess data is cut off: 0x1234 in a byte entry compares and writes 0x34.
	const T value = static_cast<T>(data);
	if constexpr (bits == 8)
	{
		if (m.R8(addr) != value)
			m.W8(addr, value);
	}
	else if constexpr (bits == 16)
	{
		if (m.R16(addr) != value)
			m.W16(addr, value);
	}
	else if constexpr (bits == 32)
	{
		if (m.R32(addr) != value)
			m.W32(addr, value);
	}
	else if (m.R64(addr) != value)
		m.W64(addr, value); // either half differing writes both
}

// No fault check is made on this side; read and write fix the access width, and equal memory is
// not written.
template <typename T, typename Read, typename Write>
void ApplyIopCompared(Read read, Write write, u32 addr, u64 data)
{
	const T value = static_cast<T>(data);
	if (read(addr) != value)
		write(addr, value);
}
} // namespace

void ApplyPatchEntry(PatchList& table, u32 index, PatchMemory& memory)
{
	const PatchEntry& entry = table[index];
	if (entry.Cpu == PatchCpu::EE)
	{
		// A new object for each entry, so a fault ends that entry alone and the next one starts
		// fresh.
		EeAccess access(memory);
		switch (entry.Type)
		{
			case PatchType::Byte: ApplyCompared<u8>(access, entry.Address, entry.Data); break;
			case PatchType::Short: ApplyCompared<u16>(access, entry.Address, entry.Data); break;
			case PatchType::Word: ApplyCompared<u32>(access, entry.Address, entry.Data); break;
			case PatchType::Double: ApplyCompared<u64>(access, entry.Address, entry.Data); break;
			case PatchType::Extended: ApplyExtendedCode(access, entry); break;
			case PatchType::None: break;
		}
		if (access.Faulted() && table.TakeFaultReport(index))
			Console.Warning("(Patch) Entry at 0x%08X skipped: the EE takes an exception for a %u-bit access at "
							"0x%08X",
							entry.Address, access.FaultBits(), access.FaultAddress());
		return;
	}
	if (entry.Cpu != PatchCpu::IOP)
		return;
	// The IOP side knows 8, 16 and 32 bits; double and extended entries do nothing there.
	switch (entry.Type)
	{
		case PatchType::Byte:
			ApplyIopCompared<u8>([&](u32 a) { return memory.IopRead8(a); },
								 [&](u32 a, u8 v) { memory.IopWrite8(a, v); }, entry.Address, entry.Data);
			break;
		case PatchType::Short:
			ApplyIopCompared<u16>([&](u32 a) { return memory.IopRead16(a); },
								  [&](u32 a, u16 v) { memory.IopWrite16(a, v); }, entry.Address, entry.Data);
			break;
		case PatchType::Word:
			ApplyIopCompared<u32>([&](u32 a) { return memory.IopRead32(a); },
								  [&](u32 a, u32 v) { memory.IopWrite32(a, v); }, entry.Address, entry.Data);
			break;
		default: break;
	}
}

void ApplyPatchTable(PatchList& table, PatchPlace place, PatchMemory& memory)
{
	// Any other place applies nothing.
	if (place != OnceOnLoad && place != Continuously)
		return;
	// Table order has to be kept, since an extended code continues in the entries after it.
	// Entries that are disabled or belong to another place are not seen at all: they neither use
	// up a skip nor continue a waiting code, so all lines of one code need the same place.
	for (u32 i = 0; i < table.Count(); ++i)
	{
		const PatchEntry& entry = table[i];
		if (entry.Enabled && entry.Place == place)
			ApplyPatchEntry(table, i, memory);
	}
}
