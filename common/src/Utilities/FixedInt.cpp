#include "Utilities/FixedInt.h"

#include "Utilities/Exceptions.h"

#include <limits>

namespace
{
constexpr int FractionDigits(int precision)
{
	int digits = 0;
	for (int p = precision; p > 1; p /= 10)
		++digits;
	return digits;
}

bool AllDigits(const wxString& text)
{
	for (wxUniChar c : text)
	{
		if (c < '0' || c > '9')
			return false;
	}
	return true;
}

// Reads a run of decimal digits into a 64-bit value; false when the value exceeds limit.
bool ReadDigits(const wxString& digits, s64 limit, s64& result)
{
	result = 0;
	for (wxUniChar c : digits)
	{
		result = result * 10 + (c.GetValue() - '0');
		if (result > limit)
			return false;
	}
	return true;
}
} // namespace

template <int Precision>
wxString FixedInt<Precision>::ToString() const
{
	const s64 magnitude = Raw < 0 ? -s64(Raw) : s64(Raw);
	wxString fraction = wxString::Format(L"%lld", (long long)(magnitude % Precision));
	fraction.Pad(FractionDigits(Precision) - fraction.length(), L'0', false);
	return wxString::Format(L"%s%lld.%s", Raw < 0 ? L"-" : L"", (long long)(magnitude / Precision), fraction);
}

template <int Precision>
bool FixedInt<Precision>::TryFromString(const wxString& text)
{
	const size_t point = text.find(L'.');
	wxString whole = text.substr(0, point);
	wxString fraction = (point == wxString::npos) ? wxString() : text.substr(point + 1, 5);

	// Only the whole part may carry a sign; the sign then applies to the whole value, so that
	// "-1.5" is -1.50 and "-0.5" is -0.50.
	bool negative = false;
	if (!whole.empty() && (whole[0] == L'-' || whole[0] == L'+'))
	{
		negative = (whole[0] == L'-');
		whole.erase(0, 1);
		if (whole.empty())
			return false;
	}
	if (!AllDigits(whole) || !AllDigits(fraction))
		return false;
	// Either part may be empty, but not both: "" and "." carry no number at all.
	if (whole.empty() && fraction.empty())
		return false;

	const s64 limit = s64(std::numeric_limits<s32>::max()) + (negative ? 1 : 0);
	s64 wholeValue = 0;
	if (!ReadDigits(whole, limit / Precision, wholeValue))
		return false;

	s64 fractionValue = 0;
	if (!fraction.empty())
	{
		ReadDigits(fraction, std::numeric_limits<s64>::max() / Precision, fractionValue);
		s64 scale = 1;
		for (size_t i = 0; i < fraction.length(); ++i)
			scale *= 10;
		fractionValue = fractionValue * Precision / scale;
	}

	const s64 magnitude = wholeValue * Precision + fractionValue;
	if (magnitude > limit)
		return false;
	Raw = s32(negative ? -magnitude : magnitude);
	return true;
}

template <int Precision>
FixedInt<Precision>& FixedInt<Precision>::FromString(const wxString& text)
{
	Raw = 0;
	if (!TryFromString(text))
		throw Exception::ParseError().SetDiagMsg(
			wxString::Format(L"Parse error on FixedInt<%d>::FromString", Precision));
	return *this;
}

template struct FixedInt<100>;
