/*
 * Checks line wrapping with an invented font whose widths are plain multiples of ten, so each
 * expected break can be worked out by hand without depending on installed fonts. The case table
 * and the width sweep go through Wrap, which yields one string with line feeds at the breaks.
 * Another test passes WrapText a recording formatter to observe the separate calls. The last one
 * checks the character predicates, of which FixedWidth itself uses IsCjkChar.
 */
#include <ostream>

#include <gtest/gtest.h>

#include <wx/arrstr.h>

#include "Utilities/gui/TextWrap.h"

namespace
{
// Every character is 10 pixels wide, CJK characters 20.
int FixedWidth(const wxString& s)
{
	int w = 0;
	for (wxUniChar c : s)
		w += IsCjkChar(c) ? 20 : 10;
	return w;
}

wxString Wrap(const wxString& text, int width)
{
	return WrapTextToString(text, FixedWidth, width);
}

// One row of the table. For "aa bb cc" at width 50, "aa bb" measures exactly 50 and fits, while
// the whole text measures 80, so the result is "aa bb", a line feed and "cc", with the space at
// the break gone.
struct WrapCase
{
	const wchar_t* name;
	const wchar_t* text;
	// In FixedWidth pixels, so 50 holds five Latin characters; a negative value turns cutting off.
	int width;
	const wchar_t* expected;
};

// U+3001 、 and U+3002 。 may not begin a line, U+300C 「 may not end one.
const WrapCase Cases[] = {
	{L"empty", L"", 50, L""},
	{L"fits", L"aa bb", 50, L"aa bb"},
	{L"space dropped at the break", L"aa bb cc", 50, L"aa bb\ncc"},
	{L"third word fits only without its space", L"aa bb cc", 60, L"aa bb\ncc"},
	{L"several breaks", L"aa bb cc dd ee", 50, L"aa bb\ncc dd\nee"},
	{L"long word never cut", L"abcdefghijklmnop", 50, L"abcdefghijklmnop"},
	{L"long word after a break", L"ab cdefghijkl", 50, L"ab\ncdefghijkl"},
	{L"comma begins the next line", L"aaaa,bbbb", 50, L"aaaa\n,bbbb"},
	{L"slash begins the next line", L"aaaa/bbbb", 50, L"aaaa\n/bbbb"},
	{L"line feeds kept", L"aa\nbb cc dd", 50, L"aa\nbb cc\ndd"},
	{L"trailing line feed", L"aa\n", 50, L"aa\n"},
	{L"negative width never cuts", L"aa bb cc dd", -1, L"aa bb cc dd"},
	{L"ideographs break anywhere", L"\u65e5\u672c\u8a9e\u6587\u5b57", 60, L"\u65e5\u672c\u8a9e\n\u6587\u5b57"},
	{L"no break before the full stop", L"\u65e5\u672c\u8a9e\u3002\u5b57", 60, L"\u65e5\u672c\n\u8a9e\u3002\u5b57"},
	{L"no break before the comma", L"\u65e5\u672c\u8a9e\u3001\u5b57", 60, L"\u65e5\u672c\n\u8a9e\u3001\u5b57"},
	{L"no break after the opening quote", L"\u65e5\u672c\u300c\u8a9e\u5b57", 60, L"\u65e5\u672c\n\u300c\u8a9e\u5b57"},
	{L"mixed latin and ideographs", L"ab \u65e5\u672c\u8a9e", 70, L"ab \u65e5\u672c\n\u8a9e"},
	// A first character wider than the line still makes progress, one character per line.
	{L"first character wider than the width", L"\u65e5\u672c\u8a9e", 15, L"\u65e5\n\u672c\n\u8a9e"},
	{L"comma at the line start never cuts to nothing", L"aaaa,bbbbbbbb cc", 50, L"aaaa\n,bbbbbbbb\ncc"},
	{L"zero width", L"a b", 0, L"a\nb"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrapCase.
void PrintTo(const WrapCase& c, std::ostream* os)
{
	*os << wxString(c.name).utf8_str();
}

class WrapTextCases : public testing::TestWithParam<WrapCase>
{
};

TEST_P(WrapTextCases, Wraps)
{
	const WrapCase& c = GetParam();
	EXPECT_EQ(Wrap(c.text, c.width), wxString(c.expected)) << wxString(c.name).utf8_str();
}

INSTANTIATE_TEST_SUITE_P(Table, WrapTextCases, testing::ValuesIn(Cases));

TEST(WrapText, CountsLinesAndUsesTheFormatter)
{
	struct Recorder : TextFormatterBase
	{
		std::vector<wxString> lines;
		int newlines = 0;
		void Append(const wxString& line) override { lines.push_back(line); }
		void NewLine() override { ++newlines; }
	} rec;

	WrapText(L"aa bb cc dd ee", rec, FixedWidth, 50);
	EXPECT_EQ(rec.m_LineCount, 3);
	// NewLine comes between lines and not after the last, hence two calls for three lines.
	EXPECT_EQ(rec.newlines, 2);
	// Has to be fatal, since the checks below index the vector.
	ASSERT_EQ(rec.lines.size(), 3u);
	EXPECT_EQ(rec.lines[0], L"aa bb");
	EXPECT_EQ(rec.lines[1], L"cc dd");
	EXPECT_EQ(rec.lines[2], L"ee");
}

TEST(WrapText, NoLineIsWiderThanTheWidthWhenBreaksAllowIt)
{
	const wxString text = L"The quick brown fox, jumps over/the lazy dog and keeps on running far away";
	// The sweep starts at 80 because the longest word, "running", measures 70; a narrower width
	// could leave a word that cannot fit.
	for (int width = 80; width <= 300; width += 10)
	{
		const wxString wrapped = Wrap(text, width);
		// The zero turns off wxSplit's escape character, so nothing in the text can hide a line
		// feed from the split.
		for (const wxString& line : wxSplit(wrapped, L'\n', 0))
			EXPECT_LE(FixedWidth(line), width) << width << ": '" << line.utf8_str() << "'";
	}
}

// The full stop 0x3002 and the opening quote 0x300C are tested against both rules, as each belongs
// to one and not the other.
TEST(CjkTables, RangesAndRules)
{
	EXPECT_TRUE(IsCjkChar(0x4E00));
	EXPECT_TRUE(IsCjkChar(0x309F));  // inclusive upper end
	EXPECT_FALSE(IsCjkChar(0x9FCF)); // exclusive upper end
	EXPECT_TRUE(IsCjkChar(0x20000));
	EXPECT_FALSE(IsCjkChar(L'a'));
	EXPECT_TRUE(IsCjkNoLineStart(0x3002));
	EXPECT_TRUE(IsCjkNoLineStart(0xFF65));
	EXPECT_FALSE(IsCjkNoLineStart(0x300C));
	EXPECT_TRUE(IsCjkNoLineEnd(0x300C));
	EXPECT_FALSE(IsCjkNoLineEnd(0x3002));
}
} // namespace
