/*
 * Turns points, sizes and rectangles into separated text and back. The ini functions fix the
 * separator to a comma and fall back to a default value when the text does not parse.
 */
#include "Utilities/gui/Geometry.h"

#include <wx/tokenzr.h>

const wxRect wxDefaultRect(wxDefaultCoord, wxDefaultCoord, wxDefaultCoord, wxDefaultCoord);

wxString ToString(const wxPoint& src, const wxString& separator)
{
	return wxString::Format(L"%d", src.x) + separator + wxString::Format(L"%d", src.y);
}

wxString ToString(const wxSize& src, const wxString& separator)
{
	return wxString::Format(L"%d", src.GetWidth()) + separator + wxString::Format(L"%d", src.GetHeight());
}

wxString ToString(const wxRect& src, const wxString& separator)
{
	// Position first, then size: with a comma, a rectangle at 10,20 of 300 by 200 becomes
	// "10,20,300,200".
	return ToString(src.GetPosition(), separator) + separator + ToString(src.GetSize(), separator);
}

namespace
{
// dest is written only on success.
bool ParseInt(const wxString& token, int& dest)
{
	long value;
	if (!token.ToLong(&value, 10))
		return false;
	dest = static_cast<int>(value);
	return true;
}

// Reads the next two tokens as integers.
bool ParsePair(wxStringTokenizer& parts, int& first, int& second)
{
	if (!parts.HasMoreTokens() || !ParseInt(parts.GetNextToken(), first))
		return false;
	if (!parts.HasMoreTokens() || !ParseInt(parts.GetNextToken(), second))
		return false;
	return true;
}
} // namespace

bool TryParse(wxPoint& dest, const wxString& src, const wxString& separators)
{
	// Empty tokens are returned too, so "5,,7" fails at its second number instead of passing as 5
	// and 7. Tokens after the second are ignored.
	wxStringTokenizer parts(src, separators, wxTOKEN_RET_EMPTY_ALL);
	int x, y;
	if (!ParsePair(parts, x, y))
		return false;
	dest = wxPoint(x, y);
	return true;
}

bool TryParse(wxSize& dest, const wxString& src, const wxString& separators)
{
	wxStringTokenizer parts(src, separators, wxTOKEN_RET_EMPTY_ALL);
	int w, h;
	if (!ParsePair(parts, w, h))
		return false;
	dest = wxSize(w, h);
	return true;
}

// Unlike the other two overloads, this one writes dest on failure as well, with defval.
bool TryParse(wxRect& dest, const wxString& src, const wxRect& defval, const wxString& separators)
{
	wxStringTokenizer parts(src, separators, wxTOKEN_RET_EMPTY_ALL);
	int x, y, w, h;
	if (!ParsePair(parts, x, y) || !ParsePair(parts, w, h))
	{
		dest = defval;
		return false;
	}
	dest = wxRect(x, y, w, h);
	return true;
}

wxString IniText(const wxPoint& value)
{
	return ToString(value, L",");
}

wxString IniText(const wxSize& value)
{
	return ToString(value, L",");
}

wxString IniText(const wxRect& value)
{
	return ToString(value, L",");
}

void IniParse(wxPoint& value, const wxString& text, const wxPoint& defvalue)
{
	// The default goes in first, because TryParse leaves the value alone on failure.
	value = defvalue;
	TryParse(value, text, L",");
}

void IniParse(wxSize& value, const wxString& text, const wxSize& defvalue)
{
	value = defvalue;
	TryParse(value, text, L",");
}

void IniParse(wxRect& value, const wxString& text, const wxRect& defvalue)
{
	TryParse(value, text, defvalue, L",");
}
