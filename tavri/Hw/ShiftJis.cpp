/*
 * Decodes one character at a time, with the byte's class choosing the table or the plain byte
 * value. The string functions check for a cut-off pair before each decode, because
 * ShiftJisCharToWide reads the trail unchecked.
 */
#include "Hw/ShiftJis.h"

#include "Hw/ShiftJisTables.h"

wchar_t ShiftJisCharToWide(const char* text, int& bytes)
{
	// Where char is signed, byte 0x83 would index the tables at -125 without this cast.
	const u8 b = static_cast<u8>(text[0]);
	switch (ShiftJisByteClass[b])
	{
		case 1: bytes = 1; return ShiftJisSingleByte[b];
		case 2: bytes = 2; return ShiftJisDoubleByte[b][static_cast<u8>(text[1])];
		default: bytes = 1; return b;
	}
}

wxString ShiftJisToWide(const char* text)
{
	wxString result;
	if (!text)
		return result;
	while (*text)
	{
		if (ShiftJisByteClass[static_cast<u8>(*text)] == 2 && text[1] == 0)
			break;
		int bytes;
		result += ShiftJisCharToWide(text, bytes);
		text += bytes;
	}
	return result;
}

wxString ShiftJisToWideN(size_t count, const char* text)
{
	wxString result;
	if (!text)
		return result;
	result.reserve(count);
	size_t at = 0;
	while (at < count && text[at])
	{
		// The trail of a pair is only read when it lies inside the counted bytes.
		if (ShiftJisByteClass[static_cast<u8>(text[at])] == 2 && (at + 1 >= count || text[at + 1] == 0))
			break;
		int bytes;
		result += ShiftJisCharToWide(text + at, bytes);
		at += static_cast<size_t>(bytes);
	}
	return result;
}
