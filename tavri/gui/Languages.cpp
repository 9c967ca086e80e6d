#include "gui/Languages.h"

#include <clocale>
#include <memory>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "Utilities/Console.h"
#include "gui/AppUserMode.h"

namespace
{
// The canonical names of the old enumeration's languages 2 to 229, by number. Where several old numbers shared one
// name (Chinese, Chinese (Traditional) and Chinese (Taiwan); English and English (UK); Spanish and Spanish (Modern);
// the Serbian, Azeri and Uzbek scripts; Malay and Malay (Malaysia)) each has the toolkit's distinct name here, so
// that every number stands for a language of its own. Javanese goes by its current code.
const wchar_t* const s_legacyCanonicalNames[LegacyLanguage_Count] = {
	nullptr,           // 0 default
	nullptr,           // 1 unknown
	L"ab",             // 2 abkhazian
	L"aa",             // 3 afar
	L"af_ZA",          // 4 afrikaans
	L"sq_AL",          // 5 albanian
	L"am",             // 6 amharic
	L"ar",             // 7 arabic
	L"ar_DZ",          // 8 arabic algeria
	L"ar_BH",          // 9 arabic bahrain
	L"ar_EG",          // 10 arabic egypt
	L"ar_IQ",          // 11 arabic iraq
	L"ar_JO",          // 12 arabic jordan
	L"ar_KW",          // 13 arabic kuwait
	L"ar_LB",          // 14 arabic lebanon
	L"ar_LY",          // 15 arabic libya
	L"ar_MA",          // 16 arabic morocco
	L"ar_OM",          // 17 arabic oman
	L"ar_QA",          // 18 arabic qatar
	L"ar_SA",          // 19 arabic saudi arabia
	L"ar_SD",          // 20 arabic sudan
	L"ar_SY",          // 21 arabic syria
	L"ar_TN",          // 22 arabic tunisia
	L"ar_AE",          // 23 arabic uae
	L"ar_YE",          // 24 arabic yemen
	L"hy",             // 25 armenian
	L"as",             // 26 assamese
	L"ay",             // 27 aymara
	L"az",             // 28 azeri
	L"az@cyrillic",    // 29 azeri cyrillic
	L"az@latin",       // 30 azeri latin
	L"ba",             // 31 bashkir
	L"eu_ES",          // 32 basque
	L"be_BY",          // 33 belarusian
	L"bn",             // 34 bengali
	L"dz",             // 35 bhutani
	L"bh",             // 36 bihari
	L"bi",             // 37 bislama
	L"br",             // 38 breton
	L"bg_BG",          // 39 bulgarian
	L"my",             // 40 burmese
	L"km",             // 41 cambodian
	L"ca_ES",          // 42 catalan
	L"zh",             // 43 chinese
	L"zh_CN",          // 44 chinese simplified
	L"zh@Hant",        // 45 chinese traditional
	L"zh_HK",          // 46 chinese hongkong
	L"zh_MO",          // 47 chinese macau
	L"zh_SG",          // 48 chinese singapore
	L"zh_TW",          // 49 chinese taiwan
	L"co",             // 50 corsican
	L"hr_HR",          // 51 croatian
	L"cs_CZ",          // 52 czech
	L"da_DK",          // 53 danish
	L"nl_NL",          // 54 dutch
	L"nl_BE",          // 55 dutch belgian
	L"en",             // 56 english
	L"en_GB",          // 57 english uk
	L"en_US",          // 58 english us
	L"en_AU",          // 59 english australia
	L"en_BZ",          // 60 english belize
	L"en_BW",          // 61 english botswana
	L"en_CA",          // 62 english canada
	L"en_CB",          // 63 english caribbean
	L"en_DK",          // 64 english denmark
	L"en_IE",          // 65 english eire
	L"en_JM",          // 66 english jamaica
	L"en_NZ",          // 67 english new zealand
	L"en_PH",          // 68 english philippines
	L"en_ZA",          // 69 english south africa
	L"en_TT",          // 70 english trinidad
	L"en_ZW",          // 71 english zimbabwe
	L"eo",             // 72 esperanto
	L"et_EE",          // 73 estonian
	L"fo_FO",          // 74 faeroese
	L"fa_IR",          // 75 farsi
	L"fj",             // 76 fiji
	L"fi_FI",          // 77 finnish
	L"fr_FR",          // 78 french
	L"fr_BE",          // 79 french belgian
	L"fr_CA",          // 80 french canadian
	L"fr_LU",          // 81 french luxembourg
	L"fr_MC",          // 82 french monaco
	L"fr_CH",          // 83 french swiss
	L"fy",             // 84 frisian
	L"gl_ES",          // 85 galician
	L"ka",             // 86 georgian
	L"de_DE",          // 87 german
	L"de_AT",          // 88 german austrian
	L"de_BE",          // 89 german belgium
	L"de_LI",          // 90 german liechtenstein
	L"de_LU",          // 91 german luxembourg
	L"de_CH",          // 92 german swiss
	L"el_GR",          // 93 greek
	L"kl_GL",          // 94 greenlandic
	L"gn",             // 95 guarani
	L"gu",             // 96 gujarati
	L"ha",             // 97 hausa
	L"he_IL",          // 98 hebrew
	L"hi_IN",          // 99 hindi
	L"hu_HU",          // 100 hungarian
	L"is_IS",          // 101 icelandic
	L"id_ID",          // 102 indonesian
	L"ia",             // 103 interlingua
	L"ie",             // 104 interlingue
	L"iu",             // 105 inuktitut
	L"ik",             // 106 inupiak
	L"ga_IE",          // 107 irish
	L"it_IT",          // 108 italian
	L"it_CH",          // 109 italian swiss
	L"ja_JP",          // 110 japanese
	L"jv",             // 111 javanese
	L"kn",             // 112 kannada
	L"ks",             // 113 kashmiri
	L"ks_IN",          // 114 kashmiri india
	L"kk",             // 115 kazakh
	L"kw_GB",          // 116 kernewek
	L"rw",             // 117 kinyarwanda
	L"ky",             // 118 kirghiz
	L"rn",             // 119 kirundi
	L"kok",            // 120 konkani
	L"ko_KR",          // 121 korean
	L"ku_TR",          // 122 kurdish
	L"lo",             // 123 laothian
	L"la",             // 124 latin
	L"lv_LV",          // 125 latvian
	L"ln",             // 126 lingala
	L"lt_LT",          // 127 lithuanian
	L"mk_MK",          // 128 macedonian
	L"mg",             // 129 malagasy
	L"ms",             // 130 malay
	L"ml",             // 131 malayalam
	L"ms_BN",          // 132 malay brunei darussalam
	L"ms_MY",          // 133 malay malaysia
	L"mt_MT",          // 134 maltese
	L"mni",            // 135 manipuri
	L"mi",             // 136 maori
	L"mr_IN",          // 137 marathi
	L"mo",             // 138 moldavian
	L"mn",             // 139 mongolian
	L"na",             // 140 nauru
	L"ne_NP",          // 141 nepali
	L"ne_IN",          // 142 nepali india
	L"nb_NO",          // 143 norwegian bokmal
	L"nn_NO",          // 144 norwegian nynorsk
	L"oc",             // 145 occitan
	L"or",             // 146 oriya
	L"om",             // 147 oromo
	L"ps",             // 148 pashto
	L"pl_PL",          // 149 polish
	L"pt_PT",          // 150 portuguese
	L"pt_BR",          // 151 portuguese brazilian
	L"pa",             // 152 punjabi
	L"qu",             // 153 quechua
	L"rm",             // 154 rhaeto romance
	L"ro_RO",          // 155 romanian
	L"ru_RU",          // 156 russian
	L"ru_UA",          // 157 russian ukraine
	L"sm",             // 158 samoan
	L"sg",             // 159 sangho
	L"sa",             // 160 sanskrit
	L"gd",             // 161 scots gaelic
	L"sr",             // 162 serbian
	L"sr_RS@cyrillic", // 163 serbian cyrillic
	L"sr_RS@latin",    // 164 serbian latin
	L"sh",             // 165 serbo croatian
	L"st",             // 166 sesotho
	L"tn",             // 167 setswana
	L"sn",             // 168 shona
	L"sd",             // 169 sindhi
	L"si",             // 170 sinhalese
	L"ss",             // 171 siswati
	L"sk_SK",          // 172 slovak
	L"sl_SI",          // 173 slovenian
	L"so",             // 174 somali
	L"es",             // 175 spanish
	L"es_AR",          // 176 spanish argentina
	L"es_BO",          // 177 spanish bolivia
	L"es_CL",          // 178 spanish chile
	L"es_CO",          // 179 spanish colombia
	L"es_CR",          // 180 spanish costa rica
	L"es_DO",          // 181 spanish dominican republic
	L"es_EC",          // 182 spanish ecuador
	L"es_SV",          // 183 spanish el salvador
	L"es_GT",          // 184 spanish guatemala
	L"es_HN",          // 185 spanish honduras
	L"es_MX",          // 186 spanish mexican
	L"es_ES",          // 187 spanish modern
	L"es_NI",          // 188 spanish nicaragua
	L"es_PA",          // 189 spanish panama
	L"es_PY",          // 190 spanish paraguay
	L"es_PE",          // 191 spanish peru
	L"es_PR",          // 192 spanish puerto rico
	L"es_UY",          // 193 spanish uruguay
	L"es_US",          // 194 spanish us
	L"es_VE",          // 195 spanish venezuela
	L"su",             // 196 sundanese
	L"sw_KE",          // 197 swahili
	L"sv_SE",          // 198 swedish
	L"sv_FI",          // 199 swedish finland
	L"tl_PH",          // 200 tagalog
	L"tg",             // 201 tajik
	L"ta",             // 202 tamil
	L"tt",             // 203 tatar
	L"te",             // 204 telugu
	L"th_TH",          // 205 thai
	L"bo",             // 206 tibetan
	L"ti",             // 207 tigrinya
	L"to",             // 208 tonga
	L"ts",             // 209 tsonga
	L"tr_TR",          // 210 turkish
	L"tk",             // 211 turkmen
	L"tw",             // 212 twi
	L"ug",             // 213 uighur
	L"uk_UA",          // 214 ukrainian
	L"ur",             // 215 urdu
	L"ur_IN",          // 216 urdu india
	L"ur_PK",          // 217 urdu pakistan
	L"uz",             // 218 uzbek
	L"uz@cyrillic",    // 219 uzbek cyrillic
	L"uz@latin",       // 220 uzbek latin
	L"vi_VN",          // 221 vietnamese
	L"vo",             // 222 volapuk
	L"cy",             // 223 welsh
	L"wo",             // 224 wolof
	L"xh",             // 225 xhosa
	L"yi",             // 226 yiddish
	L"yo",             // 227 yoruba
	L"za",             // 228 zhuang
	L"zu",             // 229 zulu
};

const wxChar* const CatalogDomains[] = {L"tavri_Main", L"tavri_Iconized"};

// Locales SetLanguage made, oldest first; each one chains to the one before it.
std::vector<std::unique_ptr<wxLocale>>& OwnedLocales()
{
	static std::vector<std::unique_ptr<wxLocale>> locales;
	return locales;
}

// The folder names of the languages with a "tavri_Main" catalogue on the search path.
wxArrayString AvailableTranslations()
{
	wxFileTranslationsLoader loader;
	return loader.GetAvailableTranslations(CatalogDomains[0]);
}

bool IsLegacyNumber(int legacyId)
{
	return legacyId >= 0 && legacyId < LegacyLanguage_Count;
}

// Whether the C library runs the locale the toolkit was asked for. The toolkit settles for any locale of the same
// language (German (Swiss) gets de_DE when de_CH is missing), which would hide that the region is unsupported; the
// plain C locale is what it uses for English (U.S.).
bool SystemRunsLocale(const wxLanguageInfo& info)
{
	const char* current = std::setlocale(LC_ALL, nullptr);
	if (!current)
		return false;
	wxString name = wxString::FromUTF8(current);
	if (name == L"C" || name.StartsWith(L"C.") || name == L"POSIX")
		return info.Language == wxLANGUAGE_ENGLISH_US;
	// "de_CH.UTF-8" and "sr_RS.UTF-8@latin" against "de_CH" and "sr_RS@latin".
	wxString modifier;
	if (name.Contains(L"@"))
	{
		modifier = L"@" + name.AfterFirst(L'@');
		name = name.BeforeFirst(L'@');
	}
	name = name.BeforeFirst(L'.') + modifier;
	const wxString& wanted = info.CanonicalName;
	if (name.IsSameAs(wanted, false))
		return true;
	// A language without region ("de") is run by any locale of that language.
	return !wanted.Contains(L"_") && !wanted.Contains(L"@") && name.BeforeFirst(L'_').IsSameAs(wanted, false);
}

// Whether a catalogue folder exists for the language's name or the language it belongs to ("de_CH" or "de"): a
// cheap test before the system is asked to switch to the language.
bool MayHaveCatalogue(const wxLanguageInfo& info, const wxArrayString& translations)
{
	const wxString& name = info.CanonicalName;
	return translations.Index(name, false) != wxNOT_FOUND ||
		   translations.Index(name.BeforeFirst(L'@'), false) != wxNOT_FOUND ||
		   translations.Index(name.BeforeFirst(L'@').BeforeFirst(L'_'), false) != wxNOT_FOUND;
}

// Whether the language can be chosen: the system runs it and its "tavri_Main" catalogue exists, or it is English
// (U.S.), the language of the program's own texts.
bool ProbeLanguage(int legacyId, LanguageList* list, const wxArrayString& translations)
{
	// Old numbers that stood for a language without its region (or, for Chinese, for one script by another name):
	// their regional entries are offered instead.
	switch (legacyId)
	{
		case LegacyLanguage_Chinese:
		case LegacyLanguage_ChineseTraditional:
		case LegacyLanguage_English:
		case LegacyLanguage_Serbian:
		case LegacyLanguage_Spanish: return false;
	}
	const wxLanguageInfo* info = LegacyLanguageInfo(legacyId);
	if (!info)
		return false;

	bool available = legacyId == LegacyLanguage_EnglishUS;
	if (!available && MayHaveCatalogue(*info, translations))
	{
		wxLocale probe;
		if (probe.Init(info->Language, wxLOCALE_DONT_LOAD_DEFAULT) && SystemRunsLocale(*info))
			available = probe.AddCatalog(CatalogDomains[0], wxLANGUAGE_UNKNOWN, wxString());
	}
	if (available && list)
		list->push_back({legacyId, info->Description, LanguageDisplayName(legacyId, *info)});
	return available;
}

// A regional language that cannot be used becomes the language it belongs to.
int LanguageFallback(int legacyId)
{
	switch (legacyId)
	{
		case LegacyLanguage_ChineseHongkong:
		case LegacyLanguage_ChineseMacau:
		case LegacyLanguage_ChineseSingapore:
		case LegacyLanguage_GermanAustrian:
		case LegacyLanguage_GermanAustrian + 1:
		case LegacyLanguage_GermanAustrian + 2:
		case LegacyLanguage_GermanAustrian + 3:
		case LegacyLanguage_GermanSwiss:
		case LegacyLanguage_Portuguese:
		case LegacyLanguage_SwedishFinland: break;
		default: return legacyId;
	}
	if (ProbeLanguage(legacyId, nullptr, AvailableTranslations()))
		return legacyId;
	switch (legacyId)
	{
		case LegacyLanguage_ChineseHongkong:
		case LegacyLanguage_ChineseMacau: return LegacyLanguage_ChineseTraditional;
		case LegacyLanguage_ChineseSingapore: return LegacyLanguage_ChineseSimplified;
		case LegacyLanguage_Portuguese: return LegacyLanguage_PortugueseBrazilian;
		case LegacyLanguage_SwedishFinland: return LegacyLanguage_Swedish;
		default: return LegacyLanguage_German;
	}
}
} // namespace

int LegacyLanguageToToolkit(int legacyId)
{
	if (legacyId == LegacyLanguage_Default)
		return wxLANGUAGE_DEFAULT;
	if (legacyId == LegacyLanguage_Unknown)
		return wxLANGUAGE_UNKNOWN;
	const wxLanguageInfo* info = LegacyLanguageInfo(legacyId);
	return info ? info->Language : -1;
}

int ToolkitLanguageToLegacy(int language)
{
	if (language == wxLANGUAGE_DEFAULT)
		return LegacyLanguage_Default;
	const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
	if (!info)
		return LegacyLanguage_Unknown;
	for (int id = 2; id < LegacyLanguage_Count; ++id)
		if (info->CanonicalName.IsSameAs(s_legacyCanonicalNames[id], false))
			return id;
	return LegacyLanguage_Unknown;
}

const wxLanguageInfo* LegacyLanguageInfo(int legacyId)
{
	// The toolkit's own search by name also takes descriptions ("yi" is the description of Sichuan Yi, ahead of
	// Yiddish's code): the names are matched exactly here, once.
	static const std::vector<const wxLanguageInfo*> infos = []
	{
		std::vector<const wxLanguageInfo*> found(LegacyLanguage_Count, nullptr);
		for (int language = wxLANGUAGE_UNKNOWN + 1; language < wxLANGUAGE_USER_DEFINED; ++language)
		{
			const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
			if (!info)
				continue;
			for (int id = 2; id < LegacyLanguage_Count; ++id)
				if (!found[id] && info->CanonicalName.IsSameAs(s_legacyCanonicalNames[id], false))
					found[id] = info;
		}
		return found;
	}();
	return IsLegacyNumber(legacyId) ? infos[legacyId] : nullptr;
}

wxString LanguageDisplayName(int legacyId, const wxLanguageInfo& info)
{
	switch (legacyId)
	{
		case LegacyLanguage_Chinese:
		case LegacyLanguage_ChineseTraditional:
		case LegacyLanguage_ChineseTaiwan: return _("Chinese (Traditional)");
		case LegacyLanguage_ChineseHongkong: return _("Chinese (Traditional, Hong Kong)");
		case LegacyLanguage_ChineseMacau: return _("Chinese (Traditional, Macau)");
	}
	return info.Description;
}

void AvailableLanguagesList(LanguageList& list)
{
	// Catalogues and locales that are missing are the normal case here: nothing of it reaches the user.
	wxLogNull quiet;
	list.clear();
	list.push_back({LegacyLanguage_Default, L"default", wxString(L" System Default") + _(" (default)")});
	const wxArrayString translations = AvailableTranslations();
	for (int id = 2; id < LegacyLanguage_Count; ++id)
		ProbeLanguage(id, &list, translations);
}

bool SetLanguage(int langId, const wxString& langCode)
{
	const wxLanguageInfo* entry = nullptr;
	bool systemDefault = false;
	if (langId == LegacyLanguage_Default)
	{
		systemDefault = true;
		entry = wxLocale::GetLanguageInfo(wxLocale::GetSystemLanguage());
	}
	else if ((entry = LegacyLanguageInfo(langId)))
	{
		const int fallback = LanguageFallback(langId);
		if (fallback != langId)
			entry = LegacyLanguageInfo(fallback);
	}
	if (!entry && !systemDefault)
		Console.Warning(L"Invalid language identifier (wxID=%d)", langId);

	const bool codeIsDefault = langCode.IsEmpty() || langCode.IsSameAs(L"default", false);
	if (!(entry && (langCode.IsEmpty() || langCode.IsSameAs(entry->CanonicalName, false))) && !codeIsDefault)
	{
		entry = wxLocale::FindLanguageInfo(langCode);
		if (!entry)
		{
			Console.Warning(L"Unrecognized language canonical name '%ls'", langCode.wc_str());
			return false;
		}
	}
	if (!entry)
	{
		// The system reports a language the toolkit does not know: the program's own texts serve.
		if (systemDefault)
		{
			Console.WriteLine(L"System-default language is unknown?  Defaulting back to English/US.");
			return true;
		}
		return false;
	}

	if (const wxLocale* current = wxGetLocale(); current && current->GetLanguage() == entry->Language)
		return true;

	const wxString displayName = LanguageDisplayName(ToolkitLanguageToLegacy(entry->Language), *entry);
	auto locale = std::make_unique<wxLocale>();
	if (!locale->Init(entry->Language, wxLOCALE_LOAD_DEFAULT) || !SystemRunsLocale(*entry))
	{
		Console.Warning(L"SetLanguage: '%ls' [%ls] is not supported by the operating system", displayName.wc_str(),
						entry->CanonicalName.wc_str());
		return false;
	}

	switch (locale->GetLanguage())
	{
		case wxLANGUAGE_UNKNOWN:
			Console.WriteLine(L"System-default language is unknown?  Defaulting back to English/US.");
			break;
		case wxLANGUAGE_ENGLISH:
		case wxLANGUAGE_ENGLISH_US: break;
		default:
		{
			Console.WriteLine(L"Loading language translation databases for '%ls' [%ls]", displayName.wc_str(),
							  locale->GetCanonicalName().wc_str());
			int added = 0;
			for (const wxChar* domain : CatalogDomains)
			{
				if (locale->AddCatalog(domain, wxLANGUAGE_ENGLISH_US, wxString()))
					++added;
				else
					Console.Indented().WriteLine(ConsoleColor::BoldYellow,
												 L"%ls not found -- translation dictionary may be incomplete.", domain);
			}
			if (added == 0)
			{
				Console.Warning(L"SetLanguage: Requested translation is not implemented yet.");
				return false;
			}
		}
	}
	OwnedLocales().push_back(std::move(locale));
	return true;
}

void AddWorkingFolderToCatalogPaths()
{
	static bool added = false;
	if (added)
		return;
	added = true;
	wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxGetCwd());
}

void ReleaseLanguages()
{
	auto& locales = OwnedLocales();
	while (!locales.empty())
		locales.pop_back();
}

wxString TavriStandardPaths::GetResourcesDir() const
{
	return wxFileName(GetExecutablePath()).GetPath() + wxFILE_SEP_PATH + L"Langs";
}

wxString TavriStandardPaths::GetLocalizedResourcesDir(const wxString& lang, ResourceCat) const
{
	return GetResourcesDir() + wxFILE_SEP_PATH + lang;
}

namespace
{
// Applied settings switch the language through this.
const bool s_installed = []
{
	AppSetLanguage = SetLanguage;
	return true;
}();
} // namespace
