#pragma once

// Small text utilities shared by the settings files, the game database and the patch files.
// Wide text is wxString; narrow text inside the program is UTF-8.

#include <string>

#include <wx/arrstr.h>
#include <wx/buffer.h>
#include <wx/string.h>

#include "Utilities/Types.h"

// A new NUL-terminated UTF-8 copy of the text.
wxCharBuffer toUTF8(const wxString& src);

// The text of a UTF-8 C string (empty for null). Bytes that are not valid UTF-8 are read one character per byte
// (Latin-1) rather than dropped.
wxString fromUTF8(const char* src);
wxString fromUTF8(const char* src, size_t length);

// Paul Hsieh's SuperFastHash; 0 for a null pointer or a length of 0 or less.
u32 SuperFastHash(const char* data, int len);

// Appends "0x%08X.%08X.%08X.%08X" with the words in memory order (lowest address first).
std::string& AppendU128Text(std::string& dest, const u128& value);

// --------------------------------------------------------------------------------------------
// Joins the non-empty items with the separator.
wxString JoinString(const wxArrayString& src, const wxString& separator);
// The same over a null-terminated table.
wxString JoinString(const wxChar* const* src, const wxString& separator);

// Appends every token between delimiter characters, empty ones included; an empty text adds nothing.
void SplitString(wxArrayString& dest, const wxString& src, const wxString& delims);

// --------------------------------------------------------------------------------------------
// One line of the program's text files: a comment when it begins with "--", "//" or ";", otherwise "key = value"
// split at the first "=", both sides trimmed of ASCII white space. A line without "=" is all key.
struct KeyValueLine
{
	wxString Key;
	wxString Value;
	bool IsComment = false;

	KeyValueLine() = default;
	explicit KeyValueLine(const wxString& line);
};

// Fills key and value as KeyValueLine does (both cleared for a comment); returns true for a comment line.
bool ParseKeyValue(const wxString& line, wxString& key, wxString& value);

// Removes leading and trailing white space, counting only characters below 127 as white space.
wxString TrimAsciiSpace(const wxString& src);
