/*
 * Pins down the text helpers with fixed inputs and exact results: UTF-8 conversion, hashing,
 * number formatting, joining, splitting and key/value parsing. Most tests walk a local table of
 * cases, and several attach the input to failure messages through SCOPED_TRACE. The tests share no
 * state, so they can run in any order.
 */
#include "Utilities/StringHelpers.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(StringHelpers, Utf8RoundTrip)
{
	// Covers each UTF-8 length: ASCII takes one byte, the accented letter two, each CJK character
	// three and the emoji four.
	const wxString text = L"Caf\u00e9 \u65e5\u672c \U0001F600";
	const wxCharBuffer utf8 = toUTF8(text);
	EXPECT_STREQ(utf8.data(), "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
	EXPECT_EQ(fromUTF8(utf8.data()), text);
	EXPECT_STREQ(toUTF8(wxString()).data(), "");
	EXPECT_TRUE(fromUTF8(nullptr).IsEmpty());
	// Bytes that are not UTF-8 keep one character each instead of vanishing.
	EXPECT_EQ(fromUTF8("ab\xe9"), L"ab\u00e9");
}

TEST(StringHelpers, Utf8DecodingIsStrict)
{
	// Valid edge forms decode; every malformed one falls back to one Latin-1 character per byte.
	const struct
	{
		// A std::string keeps its own length, so the case with an embedded NUL is passed on as 4
		// bytes instead of ending after the first letter.
		std::string bytes;
		std::wstring text;
	} cases[] = {
		{"\x7f", L"\x7f"},
		{"\xc2\x80", L"\u0080"},
		{"\xdf\xbf", L"\u07ff"},
		{"\xe0\xa0\x80", L"\u0800"},
		{"\xed\x9f\xbf", L"\ud7ff"},
		{"\xee\x80\x80", L"\ue000"},
		{"\xef\xbf\xbf", L"\uffff"},
		{"\xf0\x90\x80\x80", L"\U00010000"},
		{"\xf4\x8f\xbf\xbf", L"\U0010ffff"},
		{std::string("a\0\xc3\xa9", 4), std::wstring(L"a\0\u00e9", 3)},
		// Overlong: a backslash smuggled in three bytes, NUL in two, "/" in four.
		{"\xe0\x81\x9c", L"\u00e0\u0081\u009c"},
		{"\xc0\x80", L"\u00c0\u0080"},
		{"\xc1\xbf", L"\u00c1\u00bf"},
		{"\xf0\x80\x80\xaf", L"\u00f0\u0080\u0080\u00af"},
		// Surrogates and code points beyond U+10FFFF.
		{"\xed\xa0\x80", L"\u00ed\u00a0\u0080"},
		{"\xed\xbf\xbf", L"\u00ed\u00bf\u00bf"},
		{"\xf4\x90\x80\x80", L"\u00f4\u0090\u0080\u0080"},
		{"\xf5\x80\x80\x80", L"\u00f5\u0080\u0080\u0080"},
		// Truncated and stray continuation bytes.
		{"x\xe6\x97", L"x\u00e6\u0097"},
		{"\x80x", L"\u0080x"},
		{"\xc3x", L"\u00c3x"},
	};
	for (const auto& c : cases)
	{
		// PrintToString escapes unprintable bytes, so malformed input stays readable in a failure
		// message.
		SCOPED_TRACE(testing::PrintToString(c.bytes));
		EXPECT_EQ(fromUTF8(c.bytes.data(), c.bytes.size()), wxString(c.text));
	}
}

TEST(StringHelpers, SuperFastHashMatchesThePublishedAlgorithm)
{
	// Expected values from the published reference C code, compiled separately (32-bit and 64-bit builds agree).
	// The second column's bytes have their top bit set, which the tail steps read as signed chars.
	const char ascii[] = "abcdefghi";
	const char high[] = "\x80\xff\x7f\x81\xfe\x90\xc3\xa9\xf0";
	const struct
	{
		int len;
		u32 ascii, high;
	} cases[] = {
		{0, 0x00000000, 0x00000000}, {1, 0x115EA782, 0xF30533C4}, {2, 0x516B8B44, 0x34E99C25},
		{3, 0xD2BE198A, 0x36D1095D}, {4, 0xDAD8B8DB, 0x62E32E41}, {5, 0x51ED072E, 0x8771B29D},
		{6, 0x963B9DDA, 0xA92889F3}, {7, 0xF071C3ED, 0xC6B54347}, {8, 0xBE0F7428, 0x48A45D5B},
		{9, 0x6F56E0D8, 0x3643926F},
	};
	for (const auto& c : cases)
	{
		// Lengths 0 to 9 reach every remainder modulo 4 at least twice, with and without full
		// 4-byte groups before the tail.
		EXPECT_EQ(SuperFastHash(ascii, c.len), c.ascii) << "length " << c.len;
		EXPECT_EQ(SuperFastHash(high, c.len), c.high) << "length " << c.len;
	}
	// A null pointer with a positive length and a negative length both give 0 without reading any
	// data.
	EXPECT_EQ(SuperFastHash(nullptr, 5), 0u);
	EXPECT_EQ(SuperFastHash(ascii, -1), 0u);
}

TEST(StringHelpers, U128TextListsWordsInMemoryOrder)
{
	std::string text = "v=";
	// The low 64-bit half comes first, and within each half the low 32-bit word. Words are padded
	// to 8 digits, so 1 prints as 00000001, and the result is appended to the existing "v=".
	AppendU128Text(text, u128::From64(0x89ABCDEF00000001ull, 0xDEADBEEF0000FFFFull));
	EXPECT_EQ(text, "v=0x00000001.89ABCDEF.0000FFFF.DEADBEEF");
}

TEST(StringHelpers, JoinSkipsEmptyItems)
{
	wxArrayString items;
	for (const wchar_t* s : {L"a", L"", L"b", L"", L"c", L""})
		items.Add(s);
	// A separator goes only between two kept items, so the trailing empty item leaves no dangling
	// comma.
	EXPECT_EQ(JoinString(items, L", "), L"a, b, c");
	EXPECT_EQ(JoinString(wxArrayString(), L","), L"");

	// This overload gets no count; the closing nullptr marks the end of the array.
	const wxChar* extensions[] = {L"iso", L"mdf", L"nrg", L"bin", L"img", nullptr};
	EXPECT_EQ(JoinString(extensions, L";"), L"iso;mdf;nrg;bin;img");
	const wxChar* sparse[] = {L"", L"x", L"", L"y", nullptr};
	EXPECT_EQ(JoinString(sparse, L"|"), L"x|y");
}

TEST(StringHelpers, SplitKeepsEmptyTokens)
{
	const struct
	{
		const wchar_t* text;
		// A set of single-character delimiters, not one string: "; " splits "a;b c" at the
		// semicolon and at the space. Empty text gives no token at all, yet a lone delimiter gives
		// two empty ones.
		const wchar_t* delims;
		std::vector<const wchar_t*> tokens;
	} cases[] = {
		{L"one,,two", L",", {L"one", L"", L"two"}},
		{L"a,b,", L",", {L"a", L"b", L""}},
		{L"", L",", {}},
		{L",", L",", {L"", L""}},
		{L"a;b c", L"; ", {L"a", L"b", L"c"}},
		{L"word", L",", {L"word"}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.text).utf8_string());
		wxArrayString dest;
		// An entry added beforehand shows that SplitString appends and does not clear its
		// destination.
		dest.Add(L"kept");
		SplitString(dest, c.text, c.delims);
		// ASSERT stops here on a wrong count, because the loop below indexes dest by the expected
		// number of tokens.
		ASSERT_EQ(dest.size(), c.tokens.size() + 1);
		EXPECT_EQ(dest[0], L"kept");
		for (size_t i = 0; i < c.tokens.size(); ++i)
			EXPECT_EQ(dest[i + 1], c.tokens[i]);
	}
}

TEST(StringHelpers, KeyValueLines)
{
	// Comment markers count only at the very start of the line, before trimming, so an indented
	// one becomes part of the key. The first "=" divides the line: "a = b = c" gives key "a" and
	// value "b = c".
	const struct
	{
		const wchar_t* line;
		bool comment;
		const wchar_t* key;
		const wchar_t* value;
	} cases[] = {
		{L"Serial = SLUS-20312", false, L"Serial", L"SLUS-20312"},
		{L"  Name=Game  ", false, L"Name", L"Game"},
		{L"-- comment = x", true, L"", L""},
		{L"// comment", true, L"", L""},
		{L"; comment", true, L"", L""},
		{L"  ; not a comment", false, L"; not a comment", L""},
		{L"  // also key", false, L"// also key", L""},
		{L"a = b = c", false, L"a", L"b = c"},
		{L"key only", false, L"key only", L""},
		{L"=value", false, L"", L"value"},
		{L"key=", false, L"key", L""},
		{L"", false, L"", L""},
		{L"-x=1", false, L"-x", L"1"},
		{L"\tTab\t=\t1\r", false, L"Tab", L"1"},
		// Only ASCII white space is trimmed: a no-break space stays.
		{L"\u00a0k\u00a0 = \u00a0v", false, L"\u00a0k\u00a0", L"\u00a0v"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.line).utf8_string());
		const KeyValueLine kv(c.line);
		EXPECT_EQ(kv.IsComment, c.comment);
		EXPECT_EQ(kv.Key, c.key);
		EXPECT_EQ(kv.Value, c.value);

		// Starting from "old" proves that ParseKeyValue overwrites both outputs, even for comments
		// and empty lines, where they must end up empty.
		wxString key = L"old", value = L"old";
		EXPECT_EQ(ParseKeyValue(c.line, key, value), c.comment);
		EXPECT_EQ(key, c.key);
		EXPECT_EQ(value, c.value);
	}
}
