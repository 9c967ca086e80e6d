/*
 * Fixes the exact output of the printf-style engine, including the places where it departs from
 * standard C. Fmt passes its arguments through the va_list entry point into a new string; the
 * table calls it while the array is being built, and the results are compared afterwards. Separate
 * tests cover appending against replacing, the stored character count and very long output.
 */
#include "Utilities/FastFormat.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

namespace
{
std::string Fmt(const char* format, ...)
{
	std::string out;
	va_list args;
	va_start(args, format);
	tvStringSetPrintfV(out, format, args);
	va_end(args);
	return out;
}

// Holds the finished result beside its format, which is kept only to name the failing case.
struct EngineCase
{
	const char* format;
	std::string actual;
	const char* expected;
};

// Takes the expected text first, so that the rest can go to Fmt unchanged. The extra 0 gives
// FIRST_ARG something for its variadic part when a case has a format and no arguments, as in the
// "100%%" row.
#define CASE(expected, ...)                                                                                            \
	EngineCase                                                                                                         \
	{                                                                                                                  \
		FIRST_ARG(__VA_ARGS__, 0), Fmt(__VA_ARGS__), expected                                                          \
	}
#define FIRST_ARG(first, ...) first

// No length goes with these arrays: %a reads four bytes and %la reads six, so an array must be at
// least that long.
const u8 Ipv4[] = {192, 168, 0, 1};
const u8 Mac[] = {0x00, 0x1b, 0x2c, 0xad, 0xbe, 0xef};
// The %hs conversion expects a pointer to a std::string, not to characters.
const std::string Named("named");
} // namespace

// Arguments must have the type the engine reads, not the one standard C would: L selects 64 bits,
// h leaves an int whole, so 70000 survives %hd, and hs takes a string object.
TEST(FormatEngine, ConversionTable)
{
	// Rounding is half-up and may carry: 2.25 to one decimal gives 2.3, and -9.96 becomes -10.0,
	// shown as -1.0e+001. In "%lld %d" the second l is an unknown conversion, so "%l" is echoed, d
	// follows as plain text and the 7 goes to %d. A conversion cut off by the end of the format
	// leaves just its percent sign.
	const EngineCase cases[] = {
		// signed and unsigned decimal
		CASE("0", "%d", 0),
		CASE("-123", "%d", -123),
		CASE("2147483647", "%i", INT_MAX),
		CASE("-2147483648", "%d", INT_MIN),
		CASE("4294967295", "%u", -1),
		CASE("70000", "%hd", 70000), // "h" does not narrow
		// flags, widths, precisions
		CASE("   42", "%5d", 42),
		CASE("42   |", "%-5d|", 42),
		CASE("-0042", "%05d", -42),
		CASE("42   |", "%-05d|", 42),
		CASE("+5 -5  5", "%+d %+d % d", 5, -5, 5),
		CASE("+3   |", "%-+5d|", 3),
		CASE("007", "%.3d", 7),
		CASE("   007", "%6.3d", 7),
		CASE("0", "%.d", 0),
		CASE("   7", "%*d", 4, 7),
		CASE("7   |", "%*d|", -4, 7),
		CASE("7", "%.*d", -1, 7),
		// octal and hexadecimal
		CASE("10 010", "%o %#o", 8, 8),
		CASE("ff FF", "%x %X", 255, 255),
		CASE("0xFF", "%#X", 255),
		CASE("0x00ff", "%#06x", 255),
		CASE("  0xff", "%#6x", 255),
		// 64-bit with "L"; "ll" is no qualifier and takes no argument
		CASE("123456789abcdef0", "%Lx", 0x123456789abcdef0ull),
		CASE("FEDCBA9876543210", "%LX", 0xfedcba9876543210ull),
		CASE("-9223372036854775808", "%Ld", LLONG_MIN),
		CASE("18446744073709551615", "%Lu", ULLONG_MAX),
		CASE("%ld 7", "%lld %d", 7),
		// pointers
		CASE("00001000", "%p", reinterpret_cast<void*>(4096)),
		CASE("      1000", "%10p", reinterpret_cast<void*>(4096)),
		// characters and strings
		CASE("A", "%c", 'A'),
		CASE("  A|A  |", "%3c|%-3c|", 'A', 'A'),
		CASE("A", "%c", 0x141),
		CASE("abc", "%s", "abc"),
		CASE("   ab", "%5.2s", "abc"),
		CASE("abc  |", "%-5s|", "abc"),
		CASE("<NULL>", "%s", static_cast<const char*>(nullptr)),
		CASE("<NU", "%.3s", static_cast<const char*>(nullptr)),
		CASE("[named] [na]", "[%hs] [%.2hs]", &Named, &Named),
		CASE("<NULL>", "%hs", static_cast<const std::string*>(nullptr)),
		// exponent form: always three exponent digits
		CASE("1.500000e+000", "%e", 1.5),
		CASE("1.500000E+000", "%E", 1.5),
		CASE("0.000000e+000", "%e", 0.0),
		CASE("5.000000e-001", "%e", 0.5),
		CASE("1.23e+004", "%.2e", 12345.678),
		CASE("1.000000e+100", "%e", 1e100),
		CASE("3e+000", "%.0e", 2.5),
		CASE("2.e+000", "%#.0e", 2.0),
		CASE("-1.0e+001", "%.1e", -9.96),
		// fixed form and rounding carries
		CASE("0.500000", "%f", 0.5),
		CASE("-1.250000", "%f", -1.25),
		CASE("0.000000", "%f", 0.0),
		CASE("10", "%.0f", 9.5),
		CASE("1", "%.0f", 0.5),
		CASE("0", "%.0f", 0.04),
		CASE("10.00", "%.2f", 9.999),
		CASE("1.0", "%.1f", 0.96),
		CASE("+2.3", "%+.1f", 2.25), // half-up, not to even
		CASE("0.050", "%.3f", 0.05),
		CASE("0.1000000000", "%.10f", 0.1),
		CASE("3.", "%#.0f", 3.0),
		CASE("-0003.14", "%08.2f", -3.14159),
		CASE("     3.142|3.1       |", "%10.3f|%-10.1f|", 3.14159, 3.14159),
		CASE("1234567.000000", "%f", 1234567.0),
		// general form: "g" strips zeros, "G" and "#" keep them
		CASE("100000", "%g", 100000.0),
		CASE("1e+006", "%g", 1000000.0),
		CASE("1.00000E+006", "%G", 1000000.0),
		CASE("0.0001", "%g", 0.0001),
		CASE("1e-005", "%g", 0.00001),
		CASE("1.5", "%g", 1.5),
		CASE("1.50000", "%#g", 1.5),
		CASE("1.00000E-010", "%G", 1e-10),
		CASE("0", "%g", 0.0),
		CASE("5", "%.0g", 5.0),
		// "G" keeps precision 0, and its e form still shows one significant digit.
		CASE("4E+000", "%.0G", 4.0),
		CASE("4.E+000", "%#.0G", 4.0),
		CASE("-7E+000", "%.0G", -7.0),
		CASE("3.14", "%.3g", 3.14159),
		CASE("1.23457e+008", "%g", 123456789.0),
		CASE("  1.5|", "%5g|", 1.5),
		// values without digits
		CASE("inf -inf   nan", "%f %e %5g", HUGE_VAL, -HUGE_VAL, std::nan("")),
		// addresses
		CASE("192.168.0.1", "%a", Ipv4),
		CASE("192.168.0.1", "%A", Ipv4),
		CASE("00:1b:2c:ad:be:ef", "%la", Mac),
		CASE("00:1B:2C:AD:BE:EF", "%lA", Mac),
		CASE("     192.168.0.1|192.168.0.1     |", "%16a|%-16a|", Ipv4, Ipv4),
		CASE("<NULL>", "%a", static_cast<const u8*>(nullptr)),
		// "%" and unknown conversions are echoed
		CASE("100%", "100%%"),
		CASE("%y", "%y"),
		CASE("%q", "%lq"),
		CASE("abc%", "abc%"),
		CASE("abc%", "abc%-5"),
	};

	for (const EngineCase& c : cases)
		EXPECT_EQ(c.actual, c.expected) << "format \"" << c.format << '"';
}

TEST(FormatEngine, CountStoresTotalLengthIncludingEarlierText)
{
	std::string text("0123456789");
	s32 first = -1, second = -1;
	// %n adds no text but stores the length so far, counting what the string already held: 10 + 3
	// = 13 at the first, and 13 + 2 + 2 = 17 after "de" and "42".
	tvStringPrintf(text, "abc%nde%d%n", &first, 42, &second);
	EXPECT_EQ(text, "0123456789abcde42");
	EXPECT_EQ(first, 13);
	EXPECT_EQ(second, 17);
}

TEST(FormatEngine, PrintfAppendsAndSetPrintfReplaces)
{
	std::string text("head:");
	tvStringPrintf(text, "%d", 1);
	EXPECT_EQ(text, "head:1");

	tvStringSetPrintf(text, "%s-%d", "new", 2);
	// The old "head:1" is gone here, whereas the call before it added to the existing text.
	EXPECT_EQ(text, "new-2");
	// Even this five-character result has to leave room for at least 96, so short additions need
	// no new allocation.
	EXPECT_GE(text.capacity(), 96u);
}

TEST(FormatEngine, LongOutputsAreNotCut)
{
	const std::string big(5000, 'x');
	// The same 5000 characters go in once as a character pointer and once as a string object, and
	// neither may be shortened.
	EXPECT_EQ(Fmt("%s|%hs", big.c_str(), &big), big + "|" + big);
	EXPECT_EQ(Fmt("%300d", 1).size(), 300u);
	// The digit buffer holds 348 digits: the fixed form ends there, the exponent form fills with zeros.
	EXPECT_EQ(Fmt("%.400f", 1.0).size(), 349u);
	// One digit, the point, 400 decimals and the five characters of "e+000" make 407. The fixed
	// form above stops at 348 digits plus the point, 349.
	EXPECT_EQ(Fmt("%.400e", 1.0).size(), 407u);
}
