// The program's own printf engine.
//
// The disassemblers and the recompilers' diagnostics format through this engine rather than the C
// library so that their text is the same on every host: exponents always have three digits, "L" is the
// 64-bit integer qualifier, and a few conversions of our own exist ("%hs" for std::string, "%a" for
// network and hardware addresses). Floating-point digits come from a small decimal conversion that works
// on the double directly (integer part by repeated division, fraction by repeated multiplication), then
// rounds half-up at the last wanted digit.

#include "Utilities/FastFormat.h"

#include <cmath>
#include <cstring>

namespace
{
// FormatInto collects these bits afresh for each conversion. Most come from the flag characters
// after '%', while FlagSign and FlagUpper are set by the conversion letter.
enum FormatFlags : unsigned
{
	FlagZeroPad = 1u << 0,
	FlagSign = 1u << 1, // signed conversion
	FlagPlus = 1u << 2,
	FlagSpace = 1u << 3,
	FlagLeft = 1u << 4,
	FlagSpecial = 1u << 5, // '#'
	FlagUpper = 1u << 6,
};

const char LowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char UpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Stands in for null pointer arguments. It is a std::string because "%hs" needs an object to point
// at, not just characters.
const std::string& NullText()
{
	static const std::string text("<NULL>");
	return text;
}

bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

// Moves the caller's pointer past the digits, leaving it on the first character that is not one.
int ReadDecimal(const char*& fmt)
{
	int value = 0;
	while (IsDigit(*fmt))
		value = value * 10 + (*fmt++ - '0');
	return value;
}

// Zero and negative counts add nothing, so callers can pass a width difference without checking
// it.
void AppendRepeated(std::string& out, char c, int count)
{
	if (count > 0)
		out.append(static_cast<size_t>(count), c);
}

// Text padded to the width with spaces, on the right when left-justified.
void AppendPadded(std::string& out, const char* text, size_t len, int width, unsigned flags)
{
	// A width of -1, meaning none was given, makes this negative and so adds no padding.
	const int pad = width - static_cast<int>(len);
	if (!(flags & FlagLeft))
		AppendRepeated(out, ' ', pad);
	out.append(text, len);
	if (flags & FlagLeft)
		AppendRepeated(out, ' ', pad);
}

// Takes the magnitude in num and the sign separately. Each part to be printed is first taken off
// width, and what remains is padding, placed before the sign as spaces, after the prefix as zeros,
// or at the end. For "%+06d" with 42, the sign leaves 5 and the digits leave 3, giving "+00042".
void AppendNumber(std::string& out, u64 num, bool negative, int base, int width, int precision, unsigned flags)
{
	const char* digits = (flags & FlagUpper) ? UpperDigits : LowerDigits;
	if (flags & FlagLeft)
		flags &= ~FlagZeroPad;
	if (base < 2 || base > 36)
		return;

	const char padChar = (flags & FlagZeroPad) ? '0' : ' ';
	char sign = 0;
	if (flags & FlagSign)
	{
		if (negative)
			sign = '-';
		else if (flags & FlagPlus)
			sign = '+';
		else if (flags & FlagSpace)
			sign = ' ';
		if (sign)
			--width;
	}
	if (flags & FlagSpecial)
	{
		if (base == 16)
			width -= 2;
		else if (base == 8)
			--width;
	}

	// Base 2 is the longest case, with 64 digits for a 64-bit value. Digits are stored lowest
	// first and written out in reverse at the end.
	char tmp[66];
	int count = 0;
	// The loop below yields nothing for zero, so its digit is stored here; zero prints "0" even
	// with a precision of 0.
	if (num == 0)
		tmp[count++] = '0';
	while (num != 0)
	{
		tmp[count++] = digits[num % base];
		num /= base;
	}

	// Precision is a minimum digit count. Raising it to count also absorbs the -1 that stands for
	// no precision.
	if (count > precision)
		precision = count;
	width -= precision;

	if (!(flags & (FlagZeroPad | FlagLeft)))
	{
		AppendRepeated(out, ' ', width);
		width = 0;
	}
	if (sign)
		out += sign;
	// The prefix is written for zero too, and stays lower case under 'X': "%#X" with 255 gives
	// "0xFF".
	if (flags & FlagSpecial)
	{
		if (base == 8)
			out += '0';
		else if (base == 16)
			out += "0x";
	}
	if (!(flags & FlagLeft))
	{
		AppendRepeated(out, padChar, width);
		width = 0;
	}
	// Zeros demanded by the precision come after any width padding: "%8.5x" with 31 gives three
	// spaces, then "0001f".
	AppendRepeated(out, '0', precision - count);
	while (count > 0)
		out += tmp[--count];
	if (flags & FlagLeft)
		AppendRepeated(out, ' ', width);
}

// Decimal digits of a non-negative finite value. In e-style (eStyle true) ndigits counts significant
// digits, otherwise digits after the point. Returns the digit string's length; decpt receives the
// position of the decimal point relative to the first digit.
constexpr int ConvBufSize = 350;

// The digits read as 0.ddd times ten to the power decpt: 2.5 has decpt 1, 0.5 has 0 and 0.05 has
// -1. One digit more than wanted is produced, and 5 is added to it to round. So 2.5 with no
// fraction digits yields "25", the carry turns the 2 into 3, and "3" is returned.
int ConvertDigits(double value, int ndigits, bool eStyle, int& decpt, char (&buf)[ConvBufSize])
{
	if (ndigits < 0)
		ndigits = 0;

	double intPart;
	double frac = std::modf(value, &intPart);
	int pos = 0; // next digit index in buf
	int point = 0;

	if (intPart != 0)
	{
		// Integer digits come out from the right; a 64-bit double has at most 309 of them.
		char rev[ConvBufSize];
		int count = 0;
		while (intPart != 0 && count < ConvBufSize)
		{
			double digitFrac = std::modf(intPart / 10, &intPart);
			// digitFrac is the digit divided by ten and may lie slightly below its true value.
			// Adding .03 keeps the truncation from dropping to the digit beneath: 0.6999 becomes
			// 7.299 and yields 7.
			rev[count++] = static_cast<char>('0' + static_cast<int>((digitFrac + .03) * 10));
			++point;
		}
		while (count > 0)
			buf[pos++] = rev[--count];
	}
	else if (frac > 0)
	{
		double scaled;
		// Skips zeros after the point so that buf starts with a significant digit, counting them
		// as negative positions in point.
		while ((scaled = frac * 10) < 1)
		{
			frac = scaled;
			--point;
		}
	}

	// Index of the rounding digit, one past the last digit kept. In fixed style the integer
	// digits, or the skipped zeros, shift it by point.
	int last = ndigits + (eStyle ? 0 : point);
	decpt = point;
	// The first significant digit lies beyond the rounding position, so nothing is left to print:
	// 0.0005 with two fraction digits has point -3 and last -1.
	if (last < 0)
	{
		buf[0] = 0;
		return 0;
	}

	while (pos <= last && pos < ConvBufSize)
	{
		double digit;
		frac = std::modf(frac * 10, &digit);
		buf[pos++] = static_cast<char>('0' + static_cast<int>(digit));
	}

	// A request too long for the buffer is cut to its first 348 digits, without rounding.
	if (last >= ConvBufSize - 1)
	{
		buf[ConvBufSize - 2] = 0;
		return ConvBufSize - 2;
	}

	int end = last;
	int at = last;
	buf[at] += 5;
	while (buf[at] > '9')
	{
		buf[at] = '0';
		if (at > 0)
		{
			++buf[--at];
		}
		else
		{
			// The carry ran off the front, so the number gains an integer digit. 9.99 with one
			// fraction digit goes from "999" to "100" with decpt 2, printed as "10.0". Fixed style
			// lengthens the string by one to keep its fraction digits; e-style keeps its
			// significant digit count.
			buf[at] = '1';
			++decpt;
			if (!eStyle)
			{
				if (end > 0)
					buf[end] = '0';
				++end;
			}
		}
	}
	buf[end] = 0;
	return end;
}

void AppendExponentForm(std::string& out, double value, int precision, bool upper)
{
	char digits[ConvBufSize];
	int decpt;
	// One digit goes before the point, hence precision + 1 significant digits.
	const int len = ConvertDigits(value, precision + 1, true, decpt, digits);

	if (len > 0)
		out += digits[0];
	if (precision > 0)
	{
		out += '.';
		const int avail = len > 1 ? len - 1 : 0;
		const int copied = precision < avail ? precision : avail;
		out.append(digits + 1, static_cast<size_t>(copied));
		AppendRepeated(out, '0', precision - copied);
	}
	out += upper ? 'E' : 'e';

	// With one digit ahead of the point the exponent is decpt - 1; zero is singled out so that it
	// prints +000 rather than -001. For 1234.5 at precision 2 the digits are "123" and decpt is 4,
	// giving "1.23e+003".
	int exp = (decpt == 0) ? (value == 0.0 ? 0 : -1) : decpt - 1;
	if (exp < 0)
	{
		out += '-';
		exp = -exp;
	}
	else
	{
		out += '+';
	}
	out += static_cast<char>('0' + (exp / 100) % 10);
	out += static_cast<char>('0' + (exp / 10) % 10);
	out += static_cast<char>('0' + exp % 10);
}

void AppendFixedForm(std::string& out, double value, int precision)
{
	char digits[ConvBufSize];
	int decpt;
	const int len = ConvertDigits(value, precision, false, decpt, digits);

	// No digits means that the value rounded to zero at this precision.
	if (len == 0)
	{
		out += '0';
		if (precision > 0)
		{
			out += '.';
			AppendRepeated(out, '0', precision);
		}
	}
	else if (decpt <= 0)
	{
		out += "0.";
		AppendRepeated(out, '0', -decpt);
		out.append(digits, static_cast<size_t>(len));
	}
	else
	{
		for (int i = 0; i < len; ++i)
		{
			// The point is written only when a digit follows it, so a precision of 0 leaves no
			// trailing point.
			if (i == decpt)
				out += '.';
			out += digits[i];
		}
	}
}

// With '#' and no fraction digits the point is kept: before the exponent, or at the end.
void ForceDecimalPoint(std::string& text)
{
	if (text.find('.') != std::string::npos)
		return;
	const size_t exp = text.find_first_of("eE");
	text.insert(exp == std::string::npos ? text.size() : exp, 1, '.');
}

// Touches only zeros after a point, and removes the point as well if nothing remains behind it:
// "1.500e+003" becomes "1.5e+003", "2.000" becomes "2", and "100" stays.
void CropTrailingZeros(std::string& text)
{
	const size_t point = text.find('.');
	if (point == std::string::npos)
		return;
	size_t exp = text.find_first_of("eE", point);
	if (exp == std::string::npos)
		exp = text.size();
	size_t keep = exp;
	while (keep > point + 1 && text[keep - 1] == '0')
		--keep;
	if (keep == point + 1)
		keep = point;
	text.erase(keep, exp - keep);
}

void AppendFloat(std::string& out, double num, char conv, int width, int precision, unsigned flags)
{
	if (flags & FlagLeft)
		flags &= ~FlagZeroPad;

	char sign = 0;
	// ConvertDigits needs a non-negative value, so the sign is split off here. Negative zero is
	// left out and prints without a minus.
	if (std::signbit(num) && !(num == 0.0))
	{
		sign = '-';
		num = -num;
	}
	else if (flags & FlagPlus)
		sign = '+';
	else if (flags & FlagSpace)
		sign = ' ';
	if (sign)
		--width;

	const bool upper = (conv == 'E' || conv == 'G');
	std::string text;
	if (std::isnan(num) || std::isinf(num))
	{
		// No digits to convert: C-style words, padded with spaces only.
		text = std::isnan(num) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
		flags &= ~FlagZeroPad;
	}
	else
	{
		if (precision < 0)
			precision = 6;
		else if (precision == 0 && conv == 'g')
			precision = 1;

		char form = (conv == 'E' || conv == 'e') ? 'e' : (conv == 'f') ? 'f' : 'g';
		int formPrecision = precision;
		if (form == 'g')
		{
			char digits[ConvBufSize];
			int decpt;
			// A trial conversion finds the exponent after rounding. At precision 6, 999999.5
			// rounds up to 1000000, so its magnitude is 6 rather than 5 and the e form is chosen.
			ConvertDigits(num, precision, true, decpt, digits);
			const int magnitude = decpt - 1;
			if (magnitude < -4 || magnitude > precision - 1)
			{
				form = 'e';
				formPrecision = precision - 1;
			}
			else
			{
				form = 'f';
				// Keeps the number of significant digits at precision: 0.0001234 has decpt -3, so
				// six digits need nine places after the point.
				formPrecision = precision - decpt;
			}
		}

		// "G" with precision 0 would ask the e form for no digit at all: it prints one significant digit.
		if (form == 'e' && formPrecision < 0)
			formPrecision = 0;
		if (form == 'e')
			AppendExponentForm(text, num, formPrecision, upper);
		else
			AppendFixedForm(text, num, formPrecision);

		if ((flags & FlagSpecial) && precision == 0)
			ForceDecimalPoint(text);
		if (conv == 'g' && !(flags & FlagSpecial))
			CropTrailingZeros(text);
	}

	width -= static_cast<int>(text.size());
	if (!(flags & (FlagZeroPad | FlagLeft)))
	{
		AppendRepeated(out, ' ', width);
		width = 0;
	}
	// The sign precedes zero padding but follows space padding: "%08.2f" with -3.14159 gives
	// "-0003.14".
	if (sign)
		out += sign;
	if (!(flags & FlagLeft))
	{
		AppendRepeated(out, '0', width);
		width = 0;
	}
	out += text;
	if (flags & FlagLeft)
		AppendRepeated(out, ' ', width);
}

// Reads six bytes for a hardware address, printed as hex pairs with colons, or four for a network
// address, printed as dotted decimal without leading zeros. The longest result is 17 characters,
// which fits text.
void AppendAddress(std::string& out, const u8* addr, bool hardware, int width, unsigned flags)
{
	if (!addr)
	{
		AppendPadded(out, NullText().data(), NullText().size(), width, flags);
		return;
	}

	char text[24];
	size_t len = 0;
	if (hardware)
	{
		const char* digits = (flags & FlagUpper) ? UpperDigits : LowerDigits;
		for (int i = 0; i < 6; ++i)
		{
			if (i != 0)
				text[len++] = ':';
			text[len++] = digits[addr[i] >> 4];
			text[len++] = digits[addr[i] & 15];
		}
	}
	else
	{
		for (int i = 0; i < 4; ++i)
		{
			if (i != 0)
				text[len++] = '.';
			unsigned v = addr[i];
			if (v >= 100)
				text[len++] = static_cast<char>('0' + v / 100);
			if (v >= 10)
				text[len++] = static_cast<char>('0' + (v / 10) % 10);
			text[len++] = static_cast<char>('0' + v % 10);
		}
	}
	AppendPadded(out, text, len, width, flags);
}

// Parses flags, width, precision, qualifier and conversion letter in that order. Cases that finish
// their own output use continue, while integer conversions break out of the switch to the shared
// code at the bottom. The arguments come through a pointer so that each va_arg advances the same
// list.
void FormatInto(std::string& out, const char* fmt, va_list* args)
{
	for (; *fmt; ++fmt)
	{
		if (*fmt != '%')
		{
			out += *fmt;
			continue;
		}

		unsigned flags = 0;
		for (bool more = true; more;)
		{
			// The pre-increment steps off the '%' first and leaves fmt on the first character that
			// is not a flag.
			switch (*++fmt)
			{
				case '-': flags |= FlagLeft; break;
				case '+': flags |= FlagPlus; break;
				case ' ': flags |= FlagSpace; break;
				case '#': flags |= FlagSpecial; break;
				case '0': flags |= FlagZeroPad; break;
				default: more = false; break;
			}
		}

		int width = -1;
		if (IsDigit(*fmt))
		{
			width = ReadDecimal(fmt);
		}
		else if (*fmt == '*')
		{
			++fmt;
			width = va_arg(*args, int);
			if (width < 0)
			{
				// As in C, a negative '*' width means left justification in the absolute width.
				width = -width;
				flags |= FlagLeft;
			}
		}

		int precision = -1;
		if (*fmt == '.')
		{
			++fmt;
			if (IsDigit(*fmt))
			{
				precision = ReadDecimal(fmt);
			}
			else if (*fmt == '*')
			{
				++fmt;
				precision = va_arg(*args, int);
			}
			// A bare '.' and a negative '*' value both end up as precision 0.
			if (precision < 0)
				precision = 0;
		}

		char qualifier = 0;
		// Only one qualifier letter is read, so a 64-bit integer is written "%Ld". In "%lld" the
		// second 'l' would reach the default case and be printed, with no argument consumed.
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L')
			qualifier = *fmt++;

		int base = 10;
		switch (*fmt)
		{
			case 'c':
			{
				const char c = static_cast<char>(va_arg(*args, int));
				AppendPadded(out, &c, 1, width, flags);
				continue;
			}

			case 's':
			{
				if (qualifier == 'h')
				{
					const std::string* s = va_arg(*args, const std::string*);
					if (!s)
						s = &NullText();
					size_t len = s->size();
					if (precision >= 0 && static_cast<size_t>(precision) < len)
						len = static_cast<size_t>(precision);
					AppendPadded(out, s->data(), len, width, flags);
				}
				else
				{
					const char* s = va_arg(*args, const char*);
					if (!s)
						s = NullText().c_str();
					// strnlen stops at the precision, so text limited that way needs no terminator
					// within it.
					const size_t len = precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
					AppendPadded(out, s, len, width, flags);
				}
				continue;
			}

			case 'p':
				// Without an explicit width a pointer is zero-padded to its full size, 16 digits
				// where pointers have 8 bytes.
				if (width == -1)
				{
					width = 2 * sizeof(void*);
					flags |= FlagZeroPad;
				}
				AppendNumber(out, reinterpret_cast<uptr>(va_arg(*args, void*)), false, 16, width, precision, flags);
				continue;

			case 'A': flags |= FlagUpper; [[fallthrough]];
			case 'a': AppendAddress(out, va_arg(*args, const u8*), qualifier == 'l', width, flags); continue;

			case 'n':
			{
				s32* ip = va_arg(*args, s32*);
				if (ip)
					*ip = static_cast<s32>(out.size());
				continue;
			}

			case '%': out += '%'; continue;

			case 'E':
			case 'G':
			case 'e':
			case 'f':
			case 'g': AppendFloat(out, va_arg(*args, double), *fmt, width, precision, flags); continue;

			case 'o': base = 8; break;
			case 'X': flags |= FlagUpper; [[fallthrough]];
			case 'x': base = 16; break;
			case 'd':
			case 'i': flags |= FlagSign; break;
			case 'u': break;

			default:
				out += '%';
				// An unknown conversion is echoed. If the format ended instead, fmt steps back so
				// that the loop's increment lands on the terminator again and stops there.
				if (*fmt)
					out += *fmt;
				else
					--fmt;
				continue;
		}

		u64 num;
		bool negative = false;
		if (flags & FlagSign)
		{
			// The type read must match what the caller passed: 64 bits for 'L', otherwise 32,
			// whatever 'h' or 'l' says.
			const s64 v = (qualifier == 'L') ? va_arg(*args, s64) : static_cast<s64>(va_arg(*args, s32));
			negative = v < 0;
			// Negating in unsigned arithmetic gives the right magnitude even for the smallest s64,
			// which has no positive counterpart.
			num = negative ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
		}
		else
		{
			num = (qualifier == 'L') ? va_arg(*args, u64) : static_cast<u64>(va_arg(*args, u32));
		}
		AppendNumber(out, num, negative, base, width, precision, flags);
	}
}
} // namespace

// Appends to output, and a null format leaves it unchanged. The local copy leaves the caller's
// list as it was, and has an address of the right type on platforms where a va_list parameter
// decays to a pointer.
void tvFormatEngine(std::string& output, const char* format, va_list args)
{
	if (!format)
		return;
	va_list ap;
	va_copy(ap, args);
	FormatInto(output, format, &ap);
	va_end(ap);
}

void tvStringPrintf(std::string& output, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	tvFormatEngine(output, format, args);
	va_end(args);
}

void tvStringSetPrintfV(std::string& output, const char* format, va_list args)
{
	// The old text is gone before the arguments are read, so none of them may point into output.
	output.clear();
	output.reserve(96);
	tvFormatEngine(output, format, args);
}

void tvStringSetPrintf(std::string& output, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	tvStringSetPrintfV(output, format, args);
	va_end(args);
}
