/*
 * Loads and saves single settings through a wxConfig object, with reader and writer offering
 * matching entry calls. The reader turns stored text into a value and falls back when the key is
 * missing; the writer stores text that the reader understands. Both work on a config pointer that
 * may be null: a read then gives the default or keeps the value, and a write stores nothing. Paths
 * go through one shared base folder, which must be set before entries that allow relative paths
 * are read or written, or the two sides disagree.
 */
#include "Utilities/IniInterface.h"

#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

#include <type_traits>

namespace
{
wxDirName s_RelativePathBase;

// Every normalisation but case folding: the stored text keeps the user's letter
// case.
constexpr int PathNormalizeFlags = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
								   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;

const wchar_t* EnabledText(bool value)
{
	return value ? L"enabled" : L"disabled";
}

s32 CountNames(const wchar_t* const* names)
{
	s32 n = 0;
	if (names)
	{
		while (names[n])
			++n;
	}
	return n;
}

const wchar_t* NameAt(const wchar_t* const* names, s32 index)
{
	// A negative index stands for an empty list, where CheckEnumDefault returns 0 - 1 = -1;
	// callers keep other indices below the count.
	return index < 0 ? L"" : names[index];
}

// The default index of an enumeration must name a value; an invalid one becomes
// the last name.
s32 CheckEnumDefault(s32 defvalue, s32 count, const char* context)
{
	// The unsigned compare catches negatives too: with three names, 7 and -1 (4294967295 as u32)
	// both become 2.
	if (count == 0 || u32(defvalue) >= u32(count))
	{
		Console.Error("(%s) Default enumeration index is out of bounds. Truncating.", context);
		return count - 1;
	}
	return defvalue;
}

void UpperCaseVolume(wxFileName& name)
{
	if (name.HasVolume())
		name.SetVolume(name.GetVolume().Upper());
}

// Relative form of a file name or of a folder (a name without file part)
// against the base.
wxString RelativeForm(const wxFileName& path, const wxDirName& base, bool isFolder)
{
	const auto text = [isFolder](const wxFileName& name)
	{ return isFolder ? name.GetPath(wxPATH_GET_VOLUME) : name.GetFullPath(); };

	if (!path.IsAbsolute() || !base.IsAbsolute())
		return text(path);

	// With base /home/u, /home/u/inis/a.ini becomes inis/a.ini; a file outside the base never gets
	// ../ steps.
	if (IsPathInsideFolder(path, base))
	{
		wxFileName relative(path);
		relative.MakeRelativeTo(base.GetPath());
		const wxString result = text(relative);
		// The base folder itself: an empty text would read back as "not set".
		return result.empty() ? wxString(L".") : result;
	}

	const wxFileName& baseName = base.GetFilename();
	// Same volume but outside the base: only the volume is dropped, so with base C:\emu the path
	// C:\roms\a.iso becomes \roms\a.iso and still starts at the root.
	if (path.HasVolume() && baseName.HasVolume() && path.GetVolume().Upper() == baseName.GetVolume().Upper())
	{
		wxFileName rooted(path);
		rooted.SetVolume(wxEmptyString);
		return text(rooted);
	}

	return text(path);
}

} // namespace

void SetRelativePathBase(wxDirName base)
{
	s_RelativePathBase = std::move(base);
}

const wxDirName& GetRelativePathBase()
{
	return s_RelativePathBase;
}

bool IsPathInsideFolder(const wxFileName& path, const wxDirName& base)
{
	if (!path.IsAbsolute() || !base.IsAbsolute())
		return false;

	// Climbs from the path's own folder to the root, comparing whole folders, so /ab/x is not
	// inside /a. For /a/b/c.ini and base /a the test fails at /a/b and succeeds at /a; the base
	// itself counts as inside.
	wxFileName folder(path);
	while (true)
	{
		if (base.SameAs(wxDirName(folder.GetPath(wxPATH_GET_VOLUME))))
			return true;
		if (folder.GetDirCount() == 0)
			return false;
		folder.RemoveLastDir();
	}
}

wxString MakePathRelativeToBase(const wxFileName& path, const wxDirName& base)
{
	return RelativeForm(path, base, false);
}

wxString MakePathRelativeToBase(const wxDirName& path, const wxDirName& base)
{
	return RelativeForm(path.GetFilename(), base, true);
}

// --------------------------------------------------------------------------------------
//  IniAccess
// --------------------------------------------------------------------------------------

IniAccess::~IniAccess()
{
	Flush();
}

void IniAccess::Flush()
{
	// m_Config is null when wxConfigBase::Get(false) found no global config, since false forbids
	// creating one.
	if (m_Config)
		m_Config->Flush();
}

void IniAccess::SetPath(const wxString& path)
{
	if (m_Config)
		m_Config->SetPath(path);
}

// --------------------------------------------------------------------------------------
//  IniReader
// --------------------------------------------------------------------------------------

IniReader::IniReader() : IniAccess(wxConfigBase::Get(false)) {}
IniReader::IniReader(wxConfigBase& config) : IniAccess(&config) {}
IniReader::IniReader(wxConfigBase* config) : IniAccess(config) {}

void IniReader::DoEntry(const wxString& key, wxString& value, const wxString& defvalue)
{
	if (m_Config)
		m_Config->Read(key, &value, defvalue);
	else
		value = defvalue;
}

void IniReader::DoEntry(const wxString& key, wxFileName& value, const wxFileName& defvalue, bool isAllowRelative)
{
	if (!m_Config)
	{
		value = defvalue;
		return;
	}

	wxString text;
	// The default goes through the same steps as stored text, so a relative default is also
	// combined with the base.
	m_Config->Read(key, &text, defvalue.GetFullPath());
	value = wxFileName(text);
	// An empty text is an unset file, not the base folder.
	if (isAllowRelative && !text.empty() && s_RelativePathBase.IsOk() && value.IsRelative())
		value = s_RelativePathBase.Combine(value);
	// Normalising a relative name would root it at the current working directory, so only absolute
	// names get it.
	if (value.IsAbsolute())
		value.Normalize(PathNormalizeFlags);
	UpperCaseVolume(value);
}

void IniReader::DoEntry(const wxString& key, wxDirName& value, const wxDirName& defvalue, bool isAllowRelative)
{
	if (!m_Config)
	{
		value = defvalue;
		return;
	}

	wxString text;
	m_Config->Read(key, &text, wxEmptyString);
	// Unlike a file entry, a folder entry takes its default as it is, neither combined with the
	// base nor normalised.
	if (text.empty())
	{
		value = defvalue;
		return;
	}

	value = wxDirName(text);
	if (isAllowRelative && s_RelativePathBase.IsOk() && value.IsRelative())
		value = s_RelativePathBase.Combine(value);
	if (value.IsAbsolute())
		value.Normalize(PathNormalizeFlags);
}

void IniReader::DoEntry(const wxString& key, s32& value, const s32 defvalue)
{
	if (!m_Config)
	{
		value = defvalue;
		return;
	}
	long v;
	// v needs no start value: this overload stores the default when the key is missing or holds no
	// number.
	m_Config->Read(key, &v, long(defvalue));
	value = s32(v);
}

void IniReader::DoEntry(const wxString& key, u32& value, const u32 defvalue)
{
	// Set first, so that each early return below leaves the default in place.
	value = defvalue;
	if (!m_Config)
		return;
	wxString text;
	if (!m_Config->Read(key, &text))
		return;
	// Digits only: the C library's reader would take "-1" as 4294967295 and let a sign or an overflow turn into
	// a huge setting; such text keeps the default instead.
	text.Trim(true).Trim(false);
	u64 number = 0;
	bool ok = !text.empty();
	for (const wxUniChar c : text)
	{
		// The limit is tested before each multiplication, so number stays below 42949672960 and
		// cannot overflow 64 bits. The text 4294967296 passes here at its last digit and is
		// refused by the check after the loop; an eleventh digit would stop here.
		if (c < L'0' || c > L'9' || number > 0xFFFFFFFFull)
		{
			ok = false;
			break;
		}
		number = number * 10 + static_cast<u32>(c.GetValue() - L'0');
	}
	if (ok && number <= 0xFFFFFFFFull)
	{
		value = static_cast<u32>(number);
		return;
	}
	Console.Warning("(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default setting of '%u'.",
					static_cast<const char*>(text.utf8_str()), static_cast<const char*>(key.utf8_str()), defvalue);
}

void IniReader::DoEntry(const wxString& key, bool& value, const bool defvalue)
{
	if (!m_Config)
	{
		value = defvalue;
		return;
	}
	wxString text;
	m_Config->Read(key, &text, EnabledText(defvalue));
	// Other text, such as true or Enabled, reads as false rather than as the default. A missing
	// key yields the default's own text and so the default.
	value = (text == L"enabled" || text == L"1");
}

// Entry fills a local copy and the caller stores the returned result, which suits members that
// cannot be bound to a reference, such as bit-fields.
bool IniReader::DoFlagEntry(const wxString& key, bool value, bool defvalue)
{
	bool result = value;
	Entry(key, result, defvalue);
	return result;
}

u32 IniReader::DoBitFieldEntry(const wxString& key, u32 value, u32 defvalue)
{
	u32 result = value;
	Entry(key, result, defvalue);
	return result;
}

void IniReader::DoEntry(const wxString& key, FixedInt<100>& value, const FixedInt<100>)
{
	if (!m_Config)
		return;
	wxString text;
	// The value passed in, not the default argument, is what a missing key falls back to.
	m_Config->Read(key, &text, value.ToString());
	value.TryFromString(text);
}

void IniReader::DoEnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue)
{
	const s32 count = CountNames(names);
	defvalue = CheckEnumDefault(defvalue, count, "LoadSettings");

	if (!m_Config)
	{
		value = defvalue;
		return;
	}

	wxString text;
	m_Config->Read(key, &text, NameAt(names, defvalue));

	for (s32 i = 0; i < count; ++i)
	{
		if (text == names[i])
		{
			value = i;
			return;
		}
	}

	Console.Warning("(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing "
					"the default setting of '%s'.",
					static_cast<const char*>(text.utf8_str()), static_cast<const char*>(key.utf8_str()),
					static_cast<const char*>(wxString(NameAt(names, defvalue)).utf8_str()));
	value = defvalue;
}

// --------------------------------------------------------------------------------------
//  IniWriter
// --------------------------------------------------------------------------------------

IniWriter::IniWriter() : IniAccess(wxConfigBase::Get(false)) {}
IniWriter::IniWriter(wxConfigBase& config) : IniAccess(&config) {}
IniWriter::IniWriter(wxConfigBase* config) : IniAccess(config) {}

void IniWriter::DoEntry(const wxString& key, wxString& value, const wxString&)
{
	if (m_Config)
		m_Config->Write(key, value);
}

void IniWriter::DoEntry(const wxString& key, wxFileName& value, const wxFileName&, bool isAllowRelative)
{
	if (!m_Config)
		return;

	wxFileName name(value);
	if (name.IsAbsolute())
		name.Normalize(PathNormalizeFlags);
	m_Config->Write(key, isAllowRelative ? MakePathRelativeToBase(name, s_RelativePathBase) : name.GetFullPath());
}

void IniWriter::DoEntry(const wxString& key, wxDirName& value, const wxDirName&, bool isAllowRelative)
{
	if (!m_Config)
		return;

	wxDirName folder(value);
	if (folder.IsAbsolute())
		folder.Normalize(PathNormalizeFlags);
	m_Config->Write(key, isAllowRelative ? MakePathRelativeToBase(folder, s_RelativePathBase) : folder.ToString());
}

void IniWriter::DoEntry(const wxString& key, s32& value, const s32)
{
	if (m_Config)
		m_Config->Write(key, long(value));
}

void IniWriter::DoEntry(const wxString& key, u32& value, const u32)
{
	// Written as decimal text, which the reader parses digit by digit; a long of 32 bits could not
	// hold values above 2147483647.
	if (m_Config)
		m_Config->Write(key, wxString::Format(L"%u", value));
}

void IniWriter::DoEntry(const wxString& key, bool& value, const bool)
{
	if (m_Config)
		m_Config->Write(key, EnabledText(value));
}

bool IniWriter::DoFlagEntry(const wxString& key, bool value, bool defvalue)
{
	Entry(key, value, defvalue);
	return value;
}

u32 IniWriter::DoBitFieldEntry(const wxString& key, u32 value, u32 defvalue)
{
	Entry(key, value, defvalue);
	return value;
}

void IniWriter::DoEntry(const wxString& key, FixedInt<100>& value, const FixedInt<100>)
{
	if (m_Config)
		m_Config->Write(key, value.ToString());
}

void IniWriter::DoEnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue)
{
	const s32 count = CountNames(names);
	defvalue = CheckEnumDefault(defvalue, count, "SaveSettings");

	if (!m_Config)
		return;

	// The caller's variable is corrected along with the stored text, so value is a valid index, or
	// -1 for an empty list, when the name is looked up.
	if (value < 0 || value >= count)
	{
		Console.Warning("(SaveSettings) An illegal enumerated index was detected "
						"when saving '%s'",
						static_cast<const char*>(key.utf8_str()));
		Console.Indented(1).Warning("Illegal Value: %d\nUsing Default: %d (%s)\n", value, defvalue,
									static_cast<const char*>(wxString(NameAt(names, defvalue)).utf8_str()));
		value = defvalue;
	}

	// With an empty name list there is no name to store: the reader's default
	// text is empty too.
	m_Config->Write(key, wxString(NameAt(names, value)));
}
