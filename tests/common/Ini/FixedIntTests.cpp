/*
 * Tests FixedInt<100>, which keeps a number as a count of hundredths in Raw, through its text
 * forms, constructors and comparisons. A table drives TryFromString over good and bad text, and
 * the write test parses its own output back to show that nothing is lost.
 */
#include "Utilities/Exceptions.h"
#include "Utilities/FixedInt.h"

#include <gtest/gtest.h>

namespace
{
using Fixed100 = FixedInt<100>;

struct ParseCase
{
	const wchar_t* text;
	bool ok;
	s32 raw;
};

// Extra digits are cut, not rounded: 1.999 gives 199. Raw is an s32, so 21474836.47 is the largest
// value and one hundredth more is refused, while the negative side reaches 21474836.48.
const ParseCase s_ParseCases[] = {
	{L"1.5", true, 150},
	{L"59.94", true, 5994},
	{L"50.00", true, 5000},
	{L"1.999", true, 199},
	{L"2", true, 200},
	{L"2.", true, 200},
	{L".5", true, 50},
	// Text without a single digit is no number: an empty ini value keeps the current one.
	{L"", false, 0},
	{L".", false, 0},
	{L"-.", false, 0},
	{L"+.", false, 0},
	{L"0.05", true, 5},
	{L"1.123456789", true, 112}, // fraction cut to five characters
	{L"1.00009", true, 100},
	{L"-1.5", true, -150},
	{L"-0.5", true, -50},
	{L"+3.25", true, 325},
	{L"21474836.47", true, 2147483647},
	{L"-21474836.48", true, -2147483647 - 1},
	{L"21474836.48", false, 0},
	{L"99999999999", false, 0},
	{L"abc", false, 0},
	{L"1.5x", false, 0},
	{L"x1.5", false, 0},
	{L"1.-5", false, 0},
	{L"1.+5", false, 0},
	{L"-", false, 0},
	{L"--1", false, 0},
	{L"1.2.3", false, 0},
	{L" 1.5", false, 0},
};
} // namespace

TEST(FixedIntTest, ParsesTheTextForms)
{
	for (const ParseCase& c : s_ParseCases)
	{
		SCOPED_TRACE(wxString(c.text).utf8_string());
		// A start value that no row of the table produces, so an untouched value can be told from
		// a parsed one.
		Fixed100 value = Fixed100::FromRaw(777);
		EXPECT_EQ(value.TryFromString(c.text), c.ok);
		EXPECT_EQ(value.Raw, c.ok ? c.raw : 777) << "a failed parse leaves the value untouched";
	}
}

TEST(FixedIntTest, WritesTwoFractionDigits)
{
	// -5 has a whole part of zero, so the sign cannot come from it.
	const std::pair<s32, const wchar_t*> cases[] = {
		{5994, L"59.94"},
		{5000, L"50.00"},
		{105, L"1.05"},
		{100, L"1.00"},
		{0, L"0.00"},
		{7, L"0.07"},
		{-150, L"-1.50"},
		{-5, L"-0.05"},
		{2147483647, L"21474836.47"},
		{-2147483647 - 1, L"-21474836.48"},
	};
	for (const auto& [raw, text] : cases)
	{
		EXPECT_EQ(Fixed100::FromRaw(raw).ToString(), text);
		Fixed100 back;
		ASSERT_TRUE(back.TryFromString(text));
		EXPECT_EQ(back.Raw, raw);
	}
}

TEST(FixedIntTest, FromStringStartsFromZeroAndThrowsParseError)
{
	Fixed100 value = Fixed100::FromRaw(5);
	EXPECT_EQ(value.FromString(L"2.5").Raw, 250);

	try
	{
		value.FromString(L"letters");
		FAIL() << "no exception";
	}
	catch (const Exception::ParseError& e)
	{
		EXPECT_EQ(e.GetDiagnosticMessage(), L"Parse error on FixedInt<100>::FromString");
	}
	// Unlike TryFromString, a failed FromString does not keep the old value: the 250 is gone.
	EXPECT_EQ(value.Raw, 0);
}

TEST(FixedIntTest, WholeConstructorAndComparisons)
{
	EXPECT_EQ(Fixed100(3).Raw, 300);
	EXPECT_EQ(Fixed100::FromRaw(5994).GetWhole(), 59);
	EXPECT_EQ(Fixed100::FromRaw(5994).GetFraction(), 94);
	EXPECT_DOUBLE_EQ(Fixed100::FromRaw(150).ToDouble(), 1.5);
	EXPECT_TRUE(Fixed100(1) < Fixed100::FromRaw(101));
	EXPECT_TRUE(Fixed100(1) == Fixed100::FromRaw(100));
}
