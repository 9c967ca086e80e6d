#pragma once

// Settings records are loaded and saved by one routine per record that lists
// each key once. The routine calls an Entry per field on an IniAccess; an
// IniReader fills the field from the configuration, an IniWriter stores it
// there. Text forms and the handling of missing or malformed values are fixed
// here, so every settings file of the program reads the same way:
// - bool: "enabled" / "disabled"; reads true only for exactly "enabled" or "1".
// - int32, uint32: decimal; malformed text reads as the default (uint32 takes
//   digits only, up to 4294967295, and warns about anything else).
// - FixedInt: "59.94"; missing or malformed text keeps the field's current
//   value.
// - types of other libraries (the GUI library's points, sizes and rectangles)
//   that give IniText(value) and IniParse(value, text, defvalue): their text;
//   see Utilities/gui/Geometry.h.
// - enumeration: the value's name (case-sensitive); unknown names give the
//   default, with a warning.
// - file, folder: full path, optionally relative to the relative-path base
//   folder.

#include "Utilities/FixedInt.h"
#include "Utilities/Path.h"

#include <wx/config.h>
#include <wx/filename.h>

#include <concepts>

// Folder that file and folder entries are stored relative to when the entry
// allows it. Empty at start (nothing is made relative); the application's
// user-mode settings set it.
void SetRelativePathBase(wxDirName base);
const wxDirName& GetRelativePathBase();

// Relative form of a path against a base folder, as file and folder entries
// store it: a path inside the base loses the base's folders; any other path
// stays absolute. Exposed for the option records.
wxString MakePathRelativeToBase(const wxFileName& path, const wxDirName& base);
wxString MakePathRelativeToBase(const wxDirName& path, const wxDirName& base);
// True when both are absolute and base is the path's folder or one of its
// parents.
bool IsPathInsideFolder(const wxFileName& path, const wxDirName& base);

class IniAccess
{
protected:
	wxConfigBase* m_Config;

	explicit IniAccess(wxConfigBase* config) : m_Config(config) {}

public:
	virtual ~IniAccess();

	virtual bool IsLoading() const = 0;
	bool IsSaving() const { return !IsLoading(); }

	wxConfigBase* GetConfig() const { return m_Config; }
	void Flush();
	void SetPath(const wxString& path);

	// The defaults live here only; the accessors implement the Do... operations below (a default argument on an
	// override would be chosen by the caller's static type, not by the object).
	void Entry(const wxString& key, FixedInt<100>& value, const FixedInt<100> defvalue = FixedInt<100>())
	{
		DoEntry(key, value, defvalue);
	}
	void Entry(const wxString& key, bool& value, const bool defvalue = false) { DoEntry(key, value, defvalue); }
	void Entry(const wxString& key, s32& value, const s32 defvalue = 0) { DoEntry(key, value, defvalue); }
	void Entry(const wxString& key, u32& value, const u32 defvalue = 0) { DoEntry(key, value, defvalue); }
	void Entry(const wxString& key, wxFileName& value, const wxFileName& defvalue = wxFileName(),
			   bool isAllowRelative = false)
	{
		DoEntry(key, value, defvalue, isAllowRelative);
	}
	void Entry(const wxString& key, wxDirName& value, const wxDirName& defvalue = wxDirName(),
			   bool isAllowRelative = false)
	{
		DoEntry(key, value, defvalue, isAllowRelative);
	}
	void Entry(const wxString& key, wxString& value, const wxString& defvalue = wxString())
	{
		DoEntry(key, value, defvalue);
	}

	// A value kept as text by the functions its own library gives (found by argument-dependent lookup), so that
	// this library needs nothing of the types it stores.
	template <typename T>
	requires requires(T& value, const T& defvalue, const wxString& text)
	{
		{
			IniText(defvalue)
			} -> std::convertible_to<wxString>;
		IniParse(value, text, defvalue);
	}
	void Entry(const wxString& key, T& value, const T& defvalue = T())
	{
		if (IsLoading())
		{
			wxString text;
			Entry(key, text, IniText(defvalue));
			IniParse(value, text, defvalue);
		}
		else
		{
			wxString text = IniText(value);
			Entry(key, text, text);
		}
	}

	// Bit fields cannot be referenced: these return the value to store back into
	// the field.
	bool FlagEntry(const wxString& key, bool value, bool defvalue = false) { return DoFlagEntry(key, value, defvalue); }
	u32 BitFieldEntry(const wxString& key, u32 value, u32 defvalue = 0)
	{
		return DoBitFieldEntry(key, value, defvalue);
	}

	// names: a null-terminated list of value names; the value is stored by name.
	void EnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue = 0)
	{
		DoEnumValueEntry(key, value, names, defvalue);
	}

	template <typename T>
	void EnumEntry(const wxString& key, T& value, const wchar_t* const* names, T defvalue = T())
	{
		s32 v = s32(value);
		EnumValueEntry(key, v, names, s32(defvalue));
		value = T(v);
	}

protected:
	virtual void DoEntry(const wxString& key, FixedInt<100>& value, const FixedInt<100> defvalue) = 0;
	virtual void DoEntry(const wxString& key, bool& value, const bool defvalue) = 0;
	virtual void DoEntry(const wxString& key, s32& value, const s32 defvalue) = 0;
	virtual void DoEntry(const wxString& key, u32& value, const u32 defvalue) = 0;
	virtual void DoEntry(const wxString& key, wxFileName& value, const wxFileName& defvalue, bool isAllowRelative) = 0;
	virtual void DoEntry(const wxString& key, wxDirName& value, const wxDirName& defvalue, bool isAllowRelative) = 0;
	virtual void DoEntry(const wxString& key, wxString& value, const wxString& defvalue) = 0;
	virtual bool DoFlagEntry(const wxString& key, bool value, bool defvalue) = 0;
	virtual u32 DoBitFieldEntry(const wxString& key, u32 value, u32 defvalue) = 0;
	virtual void DoEnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue) = 0;
};

class IniReader final : public IniAccess
{
public:
	IniReader(); // the toolkit's global default configuration
	explicit IniReader(wxConfigBase& config);
	explicit IniReader(wxConfigBase* config);

	bool IsLoading() const override { return true; }

private:
	void DoEntry(const wxString& key, FixedInt<100>& value, const FixedInt<100> defvalue) override;
	void DoEntry(const wxString& key, bool& value, const bool defvalue) override;
	void DoEntry(const wxString& key, s32& value, const s32 defvalue) override;
	void DoEntry(const wxString& key, u32& value, const u32 defvalue) override;
	void DoEntry(const wxString& key, wxFileName& value, const wxFileName& defvalue, bool isAllowRelative) override;
	void DoEntry(const wxString& key, wxDirName& value, const wxDirName& defvalue, bool isAllowRelative) override;
	void DoEntry(const wxString& key, wxString& value, const wxString& defvalue) override;
	bool DoFlagEntry(const wxString& key, bool value, bool defvalue) override;
	u32 DoBitFieldEntry(const wxString& key, u32 value, u32 defvalue) override;
	void DoEnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue) override;
};

class IniWriter final : public IniAccess
{
public:
	IniWriter(); // the toolkit's global default configuration
	explicit IniWriter(wxConfigBase& config);
	explicit IniWriter(wxConfigBase* config);

	bool IsLoading() const override { return false; }

private:
	void DoEntry(const wxString& key, FixedInt<100>& value, const FixedInt<100> defvalue) override;
	void DoEntry(const wxString& key, bool& value, const bool defvalue) override;
	void DoEntry(const wxString& key, s32& value, const s32 defvalue) override;
	void DoEntry(const wxString& key, u32& value, const u32 defvalue) override;
	void DoEntry(const wxString& key, wxFileName& value, const wxFileName& defvalue, bool isAllowRelative) override;
	void DoEntry(const wxString& key, wxDirName& value, const wxDirName& defvalue, bool isAllowRelative) override;
	void DoEntry(const wxString& key, wxString& value, const wxString& defvalue) override;
	bool DoFlagEntry(const wxString& key, bool value, bool defvalue) override;
	u32 DoBitFieldEntry(const wxString& key, u32 value, u32 defvalue) override;
	void DoEnumValueEntry(const wxString& key, s32& value, const wchar_t* const* names, s32 defvalue) override;
};

// Makes a group current (relative to the current one, so groups nest as "A/B")
// for the scope's lifetime, and goes back up one level when the scope ends,
// also when an entry throws.
class IniGroupScope
{
	IniAccess& m_Ini;

public:
	IniGroupScope(IniAccess& ini, const wxString& group) : m_Ini(ini) { m_Ini.SetPath(group); }
	~IniGroupScope() { m_Ini.SetPath(L".."); }

	IniGroupScope(const IniGroupScope&) = delete;
	IniGroupScope& operator=(const IniGroupScope&) = delete;
};

// Load/save helpers for the fields of a settings record inside its
// LoadSave(IniAccess& ini) routine: the key is the field's name and the field's
// current value is the default.
#define IniEntry(varname)    ini.Entry(wxT(#varname), varname, varname)
#define IniBitBool(varname)  varname = ini.FlagEntry(wxT(#varname), !!(varname), !!(varname))
#define IniBitfield(varname) varname = ini.BitFieldEntry(wxT(#varname), varname, varname)
