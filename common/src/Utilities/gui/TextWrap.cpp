/*
 * Breaks text into lines no wider than a limit where a break point allows it, feeding them to a
 * formatter object. The caller supplies the measuring function, or a window whose font is used.
 * Breaks fall at spaces, commas, slashes and between CJK characters, where two tables forbid
 * certain characters at the start or end of a line.
 */
#include "Utilities/gui/TextWrap.h"

#include <algorithm>
#include <array>

#include <wx/window.h>

namespace
{
struct CodeRange
{
	wxUint32 lo, hi; // hi is exclusive
};

// Upper ends are exclusive unless written as +1 (the hiragana, katakana and half/full-width blocks include theirs).
constexpr std::array<CodeRange, 13> CjkRanges = {{
	{0x2E80, 0x2EFF},
	{0x2F00, 0x2FDF},
	{0x3000, 0x303F},
	{0x3040, 0x309F + 1},
	{0x30A0, 0x30FF + 1},
	{0x3190, 0x319F},
	{0x31C0, 0x31EF},
	{0x3400, 0x4DBF},
	{0x4E00, 0x9FCF},
	{0xAC00, 0xD7AF},
	{0xF900, 0xFAFF},
	{0xFF00, 0xFFEE + 1},
	{0x20000, 0x2A6DF},
}};

// Sorted, for binary search.
constexpr std::array<wxUint32, 56> NoLineStart = {
	0x2019, 0x201D, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x301B,
	0x301C, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E,
	0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC,
	0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF64, 0xFF65,
};

// Opening quotes and brackets: WrapText refuses a break between one of these and a CJK character
// after it.
constexpr std::array<wxUint32, 14> NoLineEnd = {
	0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B,
};

// A misplaced entry would make the binary search miss characters silently, so the order is checked
// at compile time.
static_assert(std::is_sorted(NoLineStart.begin(), NoLineStart.end()));
static_assert(std::is_sorted(NoLineEnd.begin(), NoLineEnd.end()));

template <size_t N>
bool InTable(const std::array<wxUint32, N>& table, wxUniChar c)
{
	return std::binary_search(table.begin(), table.end(), static_cast<wxUint32>(c.GetValue()));
}
} // namespace

bool IsCjkChar(wxUniChar c)
{
	const wxUint32 v = c.GetValue();
	for (const CodeRange& r : CjkRanges)
	{
		if (v >= r.lo && v < r.hi)
			return true;
	}
	return false;
}

bool IsCjkNoLineStart(wxUniChar c)
{
	return InTable(NoLineStart, c);
}

bool IsCjkNoLineEnd(wxUniChar c)
{
	return InTable(NoLineEnd, c);
}

// Lines end at a newline or at the last break point before the text grew too wide; a negative
// width leaves only the newlines. A trailing newline yields a final empty line, while empty text
// yields nothing.
void WrapText(const wxString& text, TextFormatterBase& out, const TextMeasureFn& measure, int width)
{
	if (text.IsEmpty())
		return;

	const size_t len = text.length();
	const size_t none = wxString::npos;

	wxString line;
	size_t lineStart = 0;
	size_t breakPos = none;
	bool lastCutByWrap = false;
	size_t i = 0;

	while (true)
	{
		// The break is delayed until another line begins, so none follows the last one. The flag
		// lives in the formatter, so a second call with it starts on a new line.
		if (out.m_PendingLineBreak)
		{
			out.m_PendingLineBreak = false;
			out.NewLine();
			// Only a line continuing a wrapped one gets the indent, which then counts towards its
			// measured width.
			line = lastCutByWrap ? out.m_Indent : wxString();
			lineStart = i;
			breakPos = none;
		}

		if (i >= len || text[i] == L'\n')
		{
			out.Append(line);
			++out.m_LineCount;
			out.m_PendingLineBreak = true;
			lastCutByWrap = false;
			if (i >= len)
				break;
			++i;
			continue;
		}

		const wxUniChar c = text[i];
		if (IsCjkChar(c))
		{
			// The lineStart test comes first, so text[i - 1] is not read at index 0.
			if (!IsCjkNoLineStart(c) && (i == lineStart || !IsCjkNoLineEnd(text[i - 1])))
				breakPos = i;
		}
		else if (c == L' ' || c == L',' || c == L'/')
		{
			breakPos = i;
		}

		line += c;

		// A break point at the very start of the line would cut it to nothing and never progress:
		// such a line waits for a later break point instead.
		if (width >= 0 && breakPos != none && breakPos > lineStart && measure(line) > width)
		{
			// With one unit per character and width 5, "abc def" overflows at i = 5: breakPos is
			// 3, keep is 3, prefix is 0, and "abc" is emitted.
			const size_t keep = breakPos - lineStart;
			const size_t prefix = line.length() - (i + 1 - lineStart); // the indent in front of the text
			out.Append(line.Left(prefix + keep));
			++out.m_LineCount;
			out.m_PendingLineBreak = true;
			lastCutByWrap = true;
			// Scanning goes back to the break point. A space there is dropped; other characters
			// open the next line.
			i = (text[breakPos] == L' ') ? breakPos + 1 : breakPos;
			continue;
		}
		++i;
	}
}

// The width is in pixels, measured with the window's current font.
void WrapText(const wxString& text, TextFormatterBase& out, const wxWindow& window, int width)
{
	WrapText(
		text, out,
		[&window](const wxString& s)
		{
			int w = 0, h = 0;
			window.GetTextExtent(s, &w, &h);
			return w;
		},
		width);
}

wxString WrapTextToString(const wxString& text, const TextMeasureFn& measure, int width)
{
	TextFormatterBase f;
	WrapText(text, f, measure, width);
	return f.GetResult();
}

wxString WrapTextToString(const wxString& text, const wxWindow& window, int width)
{
	TextFormatterBase f;
	WrapText(text, f, window, width);
	return f.GetResult();
}
