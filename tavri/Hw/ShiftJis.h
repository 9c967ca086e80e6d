#pragma once

// The text that emulated programs print is Shift-JIS (JIS X 0201 single bytes, JIS X 0208 pairs);
// these turn it into wide text for the program log.

#include <wx/string.h>

// A NUL-terminated byte string.
wxString ShiftJisToWide(const char* text);
