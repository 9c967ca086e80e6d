/*
 * Checks the conversion of Shift-JIS bytes to Unicode. A table of byte strings runs through both
 * the NUL-terminated and the counted form, which must agree, and separate tests cover text that
 * ends early and how many bytes one character takes. A pair without a meaning is expected as the
 * single unit 0xcdcd, not as an error.
 */
#include "Hw/ShiftJis.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Narrows each character to 16 bits, so a value above 0xffff would lose its upper bits before the
// comparison.
std::u16string Units(const wxString& text)
{
	std::u16string out;
	for (wxUniChar c : text)
		out += static_cast<char16_t>(c.GetValue());
	return out;
}

struct Conversion
{
	const char* what;
	std::string bytes;
	std::u16string expected;
};

class ShiftJisConversion : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(ShiftJisConversion, ConvertsToTheConsolesUnicode)
{
	const Conversion& c = GetParam();
	EXPECT_EQ(Units(ShiftJisToWide(c.bytes.c_str())), c.expected);
	EXPECT_EQ(Units(ShiftJisToWideN(c.bytes.size(), c.bytes.c_str())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
	Table, ShiftJisConversion,
	::testing::Values(
		Conversion{"ascii", "abc", u"abc"}, Conversion{"yen and overline", "\x5c\x7e", u"\u00a5\u203e"},
		Conversion{"hiragana a", "\x82\xa0", u"\u3042"}, Conversion{"kanji", "\x89\x5b", u"\u958f"},
		Conversion{"a byte of class 0", "\x80", u"\u0080"}, Conversion{"undefined pair", "\x88\x40", u"\xcdcd"},
		Conversion{"half-width katakana", "\xa1\xdf", u"\uff61\uff9f"},
		Conversion{"a trail byte below 0x40", "\x81\x3f", u"\xcdcd"},
		Conversion{"0x7f is no trail byte", "\x81\x7f", u"\xcdcd"},
		// The pairs in which the console's text differs from other Shift-JIS variants.
		Conversion{"em dash", "\x81\x5c", u"\u2014"}, Conversion{"backslash", "\x81\x5f", u"\u005c"},
		Conversion{"wave dash", "\x81\x60", u"\u301c"}, Conversion{"double vertical line", "\x81\x61", u"\u2016"},
		Conversion{"minus sign", "\x81\x7c", u"\u2212"}, Conversion{"cent", "\x81\x91", u"\u00a2"},
		Conversion{"pound", "\x81\x92", u"\u00a3"}, Conversion{"not sign", "\x81\xca", u"\u00ac"},
		Conversion{"apostrophe", "\x81\xad", u"\uff07"}, Conversion{"mixed", "A\x82\xa0\xb1z", u"A\u3042\uff71z"}),
	[](const ::testing::TestParamInfo<Conversion>& info)
	{
		std::string name;
		// GoogleTest accepts only letters, digits and underscores here, and names must be unique:
		// "em dash" becomes "em_dash".
		for (char ch : std::string(info.param.what))
			name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
		return name;
	});

TEST(ShiftJis, ALoneLeadByteAtTheEndStopsTheText)
{
	EXPECT_EQ(Units(ShiftJisToWide("ab\x82")), u"ab");
	EXPECT_EQ(Units(ShiftJisToWideN(3, "ab\x82\xa0")), u"ab"); // the trail lies past the count
}

TEST(ShiftJis, TheCountedFormStopsAtTheCountOrANul)
{
	EXPECT_EQ(Units(ShiftJisToWideN(3, "abcd")), u"abc");
	// The explicit length 3 keeps the embedded NUL, which must end the text long before the count
	// of 10.
	EXPECT_EQ(Units(ShiftJisToWideN(10, std::string("a\0b", 3).c_str())), u"a");
	EXPECT_EQ(Units(ShiftJisToWideN(0, "abc")), u"");
}

TEST(ShiftJis, EveryLeadByteHasATableAndEveryOtherByteStandsForItself)
{
	int bytes = 0;
	for (int b = 0x81; b <= 0xea; ++b)
	{
		const bool lead = (b <= 0x84) || (b >= 0x88 && b <= 0x9f) || b >= 0xe0;
		// 0x40 is a valid trail byte, so the count depends on the lead alone: 0x88 takes 2 bytes
		// though 0x88 0x40 is undefined, 0xa1 takes 1.
		const char text[3] = {static_cast<char>(b), '\x40', 0};
		ShiftJisCharToWide(text, bytes);
		EXPECT_EQ(bytes, lead ? 2 : 1) << std::hex << b;
	}
	// Values at the edges of the lead ranges, which come back unchanged, unlike 0xa1, which
	// becomes 0xff61.
	for (int b : {0x80, 0x85, 0x87, 0xa0, 0xeb, 0xff})
	{
		const char text[2] = {static_cast<char>(b), 0};
		EXPECT_EQ(static_cast<int>(ShiftJisCharToWide(text, bytes)), b);
		EXPECT_EQ(bytes, 1);
	}
}
} // namespace
