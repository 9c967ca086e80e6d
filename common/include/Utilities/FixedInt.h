#pragma once

// Fixed-point settings values: a signed 32-bit integer holding the value times Precision.
// The text form is the one the settings files use ("59.94", "1.00").

#include "Utilities/Types.h"

#include <wx/string.h>

template <int Precision>
struct FixedInt
{
	static_assert(Precision > 0);

	s32 Raw = 0;

	constexpr FixedInt() = default;
	constexpr explicit FixedInt(int whole) : Raw(whole * Precision) {}

	static constexpr FixedInt FromRaw(s32 raw)
	{
		FixedInt v;
		v.Raw = raw;
		return v;
	}

	constexpr int GetWhole() const { return Raw / Precision; }
	constexpr int GetFraction() const { return Raw % Precision; }
	constexpr double ToDouble() const { return double(Raw) / Precision; }
	constexpr float ToFloat() const { return float(Raw) / Precision; }

	constexpr bool operator==(const FixedInt& right) const { return Raw == right.Raw; }
	constexpr bool operator!=(const FixedInt& right) const { return Raw != right.Raw; }
	constexpr bool operator<(const FixedInt& right) const { return Raw < right.Raw; }
	constexpr bool operator>(const FixedInt& right) const { return Raw > right.Raw; }
	constexpr bool operator<=(const FixedInt& right) const { return Raw <= right.Raw; }
	constexpr bool operator>=(const FixedInt& right) const { return Raw >= right.Raw; }

	// Whole part, a point, and the fraction zero-padded to the precision's digit count
	// (5994 -> "59.94"). Negative values get a leading minus sign.
	wxString ToString() const;

	// Parses "int[.fraction]"; the fraction is cut to its first five characters. On failure the
	// value is left untouched and false is returned.
	bool TryFromString(const wxString& text);

	// Parses from zero; throws Exception::ParseError on malformed text.
	FixedInt& FromString(const wxString& text);
};

extern template struct FixedInt<100>;
