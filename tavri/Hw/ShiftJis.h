#pragma once

// The text that emulated programs print is Shift-JIS (JIS X 0201 single bytes, JIS X 0208 pairs);
// these turn it into wide text for the program log.

#include "Utilities/Types.h"

#include <wx/string.h>

// One character at `text`: its UTF-16 code unit, and in `bytes` how many bytes it takes (1 or 2).
// A lead byte reads the byte after it.
wchar_t ShiftJisCharToWide(const char* text, int& bytes);

// A NUL-terminated byte string. A lead byte followed by the terminator ends the text.
wxString ShiftJisToWide(const char* text);
// At most `count` bytes, ending early at a NUL; a lead byte whose trail lies past the count ends it.
wxString ShiftJisToWideN(size_t count, const char* text);
