/*
 * Converts, hashes, joins, splits and trims text for the rest of the program. Incoming bytes go
 * through fromUTF8, which tries the strict decoder first and falls back to Latin-1 for the whole
 * input. ParseKeyValue builds on TrimAsciiSpace, and KeyValueLine wraps its results in an object.
 */
#include "Utilities/StringHelpers.h"

#include <cstdio>
#include <cstring>

#include <wx/tokenzr.h>

wxCharBuffer toUTF8(const wxString& src)
{
	return wxCharBuffer(src.utf8_str());
}

namespace
{
// Strict UTF-8 (RFC 3629): overlong forms, surrogates and code points above U+10FFFF are refused, so a byte
// check made before decoding cannot be side-stepped (E0 81 9C would otherwise become a backslash).
bool DecodeUtf8Strict(const u8* p, size_t length, wxString& out)
{
	std::wstring text;
	text.reserve(length);
	size_t i = 0;
	while (i < length)
	{
		const u32 lead = p[i];
		if (lead < 0x80)
		{
			text += static_cast<wchar_t>(lead);
			++i;
			continue;
		}
		int extra;
		u32 code, minimum;
		if (lead >= 0xC2 && lead <= 0xDF)
			extra = 1, code = lead & 0x1F, minimum = 0x80;
		else if (lead >= 0xE0 && lead <= 0xEF)
			extra = 2, code = lead & 0x0F, minimum = 0x800;
		else if (lead >= 0xF0 && lead <= 0xF4)
			extra = 3, code = lead & 0x07, minimum = 0x10000;
		else
			return false; // a continuation byte, C0/C1 (always overlong) or F5-FF (beyond U+10FFFF)
		// The whole sequence must fit in the remaining bytes before any continuation byte is read:
		// a lead needing 2 more is refused when only 2 bytes are left, itself included.
		if (length - i <= static_cast<size_t>(extra))
			return false;
		for (int k = 1; k <= extra; ++k)
		{
			const u32 next = p[i + k];
			if ((next & 0xC0) != 0x80)
				return false;
			code = (code << 6) | (next & 0x3F);
		}
		// E0 81 9C decodes to 0x5C, which is below the 0x800 minimum for three bytes and so is
		// refused.
		if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
			return false;
		text += static_cast<wchar_t>(code);
		i += static_cast<size_t>(extra) + 1;
	}
	// The output is assigned only once everything has decoded, so a failure leaves it unchanged.
	out = wxString(text);
	return true;
}
} // namespace

wxString fromUTF8(const char* src, size_t length)
{
	if (!src || length == 0)
		return wxString();
	wxString result;
	// Latin-1 gives every byte a character, so text that isn't valid UTF-8 is still kept rather
	// than lost.
	if (!DecodeUtf8Strict(reinterpret_cast<const u8*>(src), length, result))
		result = wxString(src, wxConvISO8859_1, length);
	return result;
}

wxString fromUTF8(const char* src)
{
	return src ? fromUTF8(src, std::strlen(src)) : wxString();
}

// --------------------------------------------------------------------------------------------
u32 SuperFastHash(const char* data, int len)
{
	if (len <= 0 || data == nullptr)
		return 0;

	const u8* p = reinterpret_cast<const u8*>(data);
	// Assembling the value from single bytes makes the hash independent of the host's byte order
	// and alignment rules.
	auto get16 = [](const u8* d) { return static_cast<u32>(d[0]) | (static_cast<u32>(d[1]) << 8); };

	u32 hash = static_cast<u32>(len);
	// A length of 7 gives one four-byte block and a tail of 3.
	const int rem = len & 3;
	for (int blocks = len >> 2; blocks > 0; --blocks, p += 4)
	{
		hash += get16(p);
		const u32 tmp = (get16(p + 2) << 11) ^ hash;
		hash = (hash << 16) ^ tmp;
		hash += hash >> 11;
	}

	// The published tail reads its last byte as a signed char.
	switch (rem)
	{
		case 3:
			hash += get16(p);
			hash ^= hash << 16;
			hash ^= static_cast<u32>(static_cast<s32>(static_cast<s8>(p[2]))) << 18;
			hash += hash >> 11;
			break;
		case 2:
			hash += get16(p);
			hash ^= hash << 11;
			hash += hash >> 17;
			break;
		case 1:
			hash += static_cast<u32>(static_cast<s32>(static_cast<s8>(p[0])));
			hash ^= hash << 10;
			hash += hash >> 1;
			break;
	}

	hash ^= hash << 3;
	hash += hash >> 5;
	hash ^= hash << 4;
	hash += hash >> 17;
	hash ^= hash << 25;
	hash += hash >> 6;
	return hash;
}

std::string& AppendU128Text(std::string& dest, const u128& value)
{
	// The text takes 2 + 4 * 8 + 3 = 37 characters plus the terminator, so it fits in 40.
	char text[40];
	std::snprintf(text, sizeof(text), "0x%08X.%08X.%08X.%08X", value._u32[0], value._u32[1], value._u32[2],
				  value._u32[3]);
	dest += text;
	return dest;
}

// --------------------------------------------------------------------------------------------
wxString JoinString(const wxArrayString& src, const wxString& separator)
{
	wxString dest;
	for (const wxString& item : src)
	{
		// Empty items are skipped along with their separator: "a", "", "b" joined with "," gives
		// "a,b".
		if (item.IsEmpty())
			continue;
		if (!dest.IsEmpty())
			dest += separator;
		dest += item;
	}
	return dest;
}

wxString JoinString(const wxChar* const* src, const wxString& separator)
{
	wxString dest;
	// The array must end with a null pointer; a null array gives an empty string.
	for (; src && *src; ++src)
	{
		if (**src == 0)
			continue;
		if (!dest.IsEmpty())
			dest += separator;
		dest += *src;
	}
	return dest;
}

void SplitString(wxArrayString& dest, const wxString& src, const wxString& delims)
{
	// Empty fields are kept, the trailing one too: "a,,b," split at "," adds four entries. They
	// are appended to whatever dest already holds.
	wxStringTokenizer parts(src, delims, wxTOKEN_RET_EMPTY_ALL);
	while (parts.HasMoreTokens())
		dest.Add(parts.GetNextToken());
}

// --------------------------------------------------------------------------------------------
namespace
{
bool IsAsciiSpace(wxUniChar c)
{
	const wxUniChar::value_type v = c.GetValue();
	return v < 127 && (v == L' ' || (v >= L'\t' && v <= L'\r'));
}
} // namespace

wxString TrimAsciiSpace(const wxString& src)
{
	size_t begin = 0, end = src.length();
	while (begin < end && IsAsciiSpace(src[begin]))
		++begin;
	// Stopping at begin keeps an all-space string from being trimmed past its start; it ends up
	// empty.
	while (end > begin && IsAsciiSpace(src[end - 1]))
		--end;
	return src.Mid(begin, end - begin);
}

// The return value says whether the line is a comment, not whether parsing worked. Comment markers
// count only at the very start of the line, before any trimming.
bool ParseKeyValue(const wxString& line, wxString& key, wxString& value)
{
	key.clear();
	value.clear();
	if (line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";"))
		return true;

	const size_t eq = line.find(L'=');
	if (eq == wxString::npos)
	{
		// Without "=" the whole trimmed line becomes the key and the value stays empty.
		key = TrimAsciiSpace(line);
		return false;
	}
	key = TrimAsciiSpace(line.Left(eq));
	value = TrimAsciiSpace(line.Mid(eq + 1));
	return false;
}

KeyValueLine::KeyValueLine(const wxString& line)
{
	IsComment = ParseKeyValue(line, Key, Value);
}
