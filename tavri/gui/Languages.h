#pragma once

// The UI languages: which translations can be chosen, switching the program's texts to one of them, and where the
// message catalogues "tavri_Main" and "tavri_Iconized" are looked for.
//
// Settings store a language as its number in the toolkit's old language enumeration (wxWidgets 2.8), which later
// toolkits renumbered. The program keeps that enumeration: LegacyLanguage* turn a stored number into the toolkit's
// own language and back.

#include <vector>

#include <wx/intl.h>
#include <wx/stdpaths.h>
#include <wx/string.h>

#include "Utilities/Types.h"

// Stored language numbers the program itself names.
enum LegacyLanguageId : s32
{
	LegacyLanguage_Default = 0, // the system's language
	LegacyLanguage_Unknown = 1,
	LegacyLanguage_Chinese = 43,
	LegacyLanguage_ChineseSimplified = 44,
	LegacyLanguage_ChineseTraditional = 45,
	LegacyLanguage_ChineseHongkong = 46,
	LegacyLanguage_ChineseMacau = 47,
	LegacyLanguage_ChineseSingapore = 48,
	LegacyLanguage_ChineseTaiwan = 49,
	LegacyLanguage_English = 56,
	LegacyLanguage_EnglishUS = 58,
	LegacyLanguage_German = 87,
	LegacyLanguage_GermanAustrian = 88,
	LegacyLanguage_GermanSwiss = 92,
	LegacyLanguage_Portuguese = 150,
	LegacyLanguage_PortugueseBrazilian = 151,
	LegacyLanguage_Serbian = 162,
	LegacyLanguage_Spanish = 175,
	LegacyLanguage_Swedish = 198,
	LegacyLanguage_SwedishFinland = 199,
	LegacyLanguage_Zulu = 229, // the last one
	LegacyLanguage_Count = 230,
};

// The toolkit's language for a stored number: wxLANGUAGE_DEFAULT and wxLANGUAGE_UNKNOWN for 0 and 1, -1 for a
// number outside the enumeration.
int LegacyLanguageToToolkit(int legacyId);
// The stored number of a toolkit language; LegacyLanguage_Unknown for one the old enumeration lacks.
int ToolkitLanguageToLegacy(int language);
// The toolkit's record of a stored number; null for 0, 1 and numbers outside the enumeration.
const wxLanguageInfo* LegacyLanguageInfo(int legacyId);

// One language the user can choose.
struct LanguageEntry
{
	s32 langId;           // stored number; 0 is the system default
	wxString englishName; // the toolkit's English description ("default" for the system default)
	wxString displayName; // shown in the language panel
};
using LanguageList = std::vector<LanguageEntry>;

// The name shown for a language (the stored number and the toolkit's record of it).
wxString LanguageDisplayName(int legacyId, const wxLanguageInfo& info);

// Replaces the list by the system default and every language that has a translation (and English (U.S.), which
// needs none), in the order of their stored numbers.
void AvailableLanguagesList(LanguageList& list);

// Switches the program's texts to the language: the stored number and its canonical name (empty, "default" in any
// case, or a name such as "de_DE", which wins over the number). True when the language is now in effect; false,
// with a console message, when it is unknown, the system cannot set it or it has no translation.
bool SetLanguage(int langId, const wxString& langCode = wxString());

// Adds the current working folder to the folders searched for message catalogues, once.
void AddWorkingFolderToCatalogPaths();

// Deletes the toolkit locales that SetLanguage made (the newest first); the program's texts are English again.
void ReleaseLanguages();

// The application's standard paths: the toolkit's, with the resources folder (where the catalogues live, one
// sub-folder per language) being "Langs" in the program's folder.
class TavriStandardPaths : public wxStandardPaths
{
public:
	wxString GetResourcesDir() const override;
	wxString GetLocalizedResourcesDir(const wxString& lang, ResourceCat category = ResourceCat_None) const override;
};
