/*
 * Checks how stored language numbers map to wxWidgets languages, which languages the program
 * offers, and what happens when it switches to one. The number tests call the mapping functions
 * directly. The others use a fixture that points locale and catalogue lookup at folders of its
 * own, writes small catalogues there and calls SetLanguage. The outcome is read back through the
 * current wxLocale, the translation of "Hello" and the captured console lines. ReleaseLanguages
 * drops the chosen language, both after each fixture test and between steps of one test.
 */
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include "ConsoleCapture.h"
#include "MessageCatalog.h"
#include "ScratchDir.h"
#include "gui/Languages.h"

namespace
{
// Each test runs in a process of its own: the catalogue folder, the environment and the toolkit's locale are the
// test's to change.
class Languages : public testing::Test
{
protected:
	// Members are destroyed after TearDown, so the catalogues are still on disk while the
	// languages are released.
	ScratchDir dir{"tavri-langs"};
	ConsoleCapture capture;

	// LC_ALL outranks LC_MESSAGES, which outranks LANG, and LANGUAGE can override the choice of
	// translations. With the others cleared, a test steers the system language through LANG alone.
	// LOCPATH makes the C library look for its locales in the test's folder, so the result does
	// not depend on what the host has installed.
	void SetUp() override
	{
		::setenv("LOCPATH", TAVRI_TEST_LOCALES, 1);
		::unsetenv("LC_ALL");
		::unsetenv("LC_MESSAGES");
		::unsetenv("LANGUAGE");
		::setenv("LANG", "C", 1);
		// The prefix goes into a process-wide list and is not taken out again in TearDown.
		wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir.WxPath(""));
	}
	void TearDown() override { ReleaseLanguages(); }

	// A catalogue of the domain for the language folder (as "de" or "de_CH"), translating "Hello".
	void AddCatalog(const std::string& lang, const std::string& domain, const std::string& hello = "Hallo")
	{
		// The lookup expects prefix/language/LC_MESSAGES/domain.mo, so "de" with "tavri_Main"
		// becomes de/LC_MESSAGES/tavri_Main.mo.
		std::filesystem::create_directories(dir.Path(lang + "/LC_MESSAGES"));
		dir.Write(lang + "/LC_MESSAGES/" + domain + ".mo", BuildMessageCatalog({{"Hello", hello}}));
	}

	// No wxLocale gives -1, which differs from wxLANGUAGE_DEFAULT (0).
	static int CurrentLanguage() { return wxGetLocale() ? wxGetLocale()->GetLanguage() : -1; }
	// Without a matching catalogue wxGetTranslation returns its argument, so getting "Hello" back
	// means untranslated.
	static wxString Hello() { return wxGetTranslation(L"Hello"); }
};

TEST(LegacyLanguages, EveryStoredNumberIsALanguageOfItsOwn)
{
	std::set<int> seen;
	for (int id = 0; id < LegacyLanguage_Count; ++id)
	{
		const int language = LegacyLanguageToToolkit(id);
		// -1 is the answer for a number outside the table. The test stops here because the checks
		// below need a real language.
		ASSERT_NE(language, -1) << id;
		EXPECT_TRUE(seen.insert(language).second) << id << " shares toolkit language " << language;
		EXPECT_EQ(ToolkitLanguageToLegacy(language), id) << id;
		// 0 and 1 map to wxLANGUAGE_DEFAULT and wxLANGUAGE_UNKNOWN, which are no languages with a
		// description of their own.
		if (id >= 2)
		{
			EXPECT_NE(LegacyLanguageInfo(id), nullptr) << id;
		}
	}
	EXPECT_EQ(LegacyLanguageToToolkit(LegacyLanguage_Count), -1);
	EXPECT_EQ(LegacyLanguageToToolkit(-1), -1);
	EXPECT_EQ(LegacyLanguageInfo(LegacyLanguage_Default), nullptr);
	// In this direction a language without a stored number gives LegacyLanguage_Unknown, not -1.
	EXPECT_EQ(ToolkitLanguageToLegacy(wxLANGUAGE_ENGLISH_WORLD), LegacyLanguage_Unknown);
}

TEST(LegacyLanguages, NumbersNameTheirLanguages)
{
	// The round trip above would still pass if two languages had swapped their numbers; these
	// fixed pairs catch that.
	const struct
	{
		int id;
		int language;
	} cases[] = {
		{0, wxLANGUAGE_DEFAULT},
		{1, wxLANGUAGE_UNKNOWN},
		{2, wxLANGUAGE_ABKHAZIAN},
		{43, wxLANGUAGE_CHINESE},
		{44, wxLANGUAGE_CHINESE_CHINA},
		{45, wxLANGUAGE_CHINESE_TRADITIONAL_EXPLICIT},
		{46, wxLANGUAGE_CHINESE_HONGKONG},
		{47, wxLANGUAGE_CHINESE_MACAU},
		{48, wxLANGUAGE_CHINESE_SINGAPORE},
		{49, wxLANGUAGE_CHINESE_TAIWAN},
		{56, wxLANGUAGE_ENGLISH},
		{57, wxLANGUAGE_ENGLISH_UK},
		{58, wxLANGUAGE_ENGLISH_US},
		{87, wxLANGUAGE_GERMAN_GERMANY},
		{88, wxLANGUAGE_GERMAN_AUSTRIAN},
		{92, wxLANGUAGE_GERMAN_SWISS},
		{111, wxLANGUAGE_JAVANESE},
		{150, wxLANGUAGE_PORTUGUESE_PORTUGAL},
		{151, wxLANGUAGE_PORTUGUESE_BRAZILIAN},
		{162, wxLANGUAGE_SERBIAN},
		{175, wxLANGUAGE_SPANISH},
		{187, wxLANGUAGE_SPANISH_SPAIN},
		{198, wxLANGUAGE_SWEDISH_SWEDEN},
		{199, wxLANGUAGE_SWEDISH_FINLAND},
		{229, wxLANGUAGE_ZULU},
	};
	for (const auto& c : cases)
		EXPECT_EQ(LegacyLanguageToToolkit(c.id), c.language) << c.id;
}

TEST(LegacyLanguages, DisplayNames)
{
	// A null name means that the toolkit's own description is expected unchanged. 43, 45 and 49
	// are different languages that share one display name.
	const struct
	{
		int id;
		const wchar_t* name;
	} cases[] = {
		{43, L"Chinese (Traditional)"},
		{45, L"Chinese (Traditional)"},
		{49, L"Chinese (Traditional)"},
		{46, L"Chinese (Traditional, Hong Kong)"},
		{47, L"Chinese (Traditional, Macau)"},
		{44, nullptr},
		{87, nullptr},
	};
	for (const auto& c : cases)
	{
		const wxLanguageInfo* info = LegacyLanguageInfo(c.id);
		ASSERT_NE(info, nullptr) << c.id;
		EXPECT_EQ(LanguageDisplayName(c.id, *info), c.name ? wxString(c.name) : info->Description) << c.id;
	}
}

// ---------------------------------------------------------------------------------------------
TEST_F(Languages, ListWithoutCataloguesHoldsTheDefaultAndEnglish)
{
	// The list starts with a stale entry to show that the call replaces the contents rather than
	// appending to them.
	LanguageList list = {{5, L"stale", L"stale"}};
	AvailableLanguagesList(list);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].langId, LegacyLanguage_Default);
	EXPECT_EQ(list[0].englishName, L"default");
	EXPECT_EQ(list[0].displayName, L" System Default (default)");
	EXPECT_EQ(list[1].langId, LegacyLanguage_EnglishUS);
	EXPECT_EQ(list[1].englishName, wxLocale::GetLanguageInfo(wxLANGUAGE_ENGLISH_US)->Description);
	// Building the list is silent.
	EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(Languages, ListHoldsTranslatedLanguagesTheSystemRuns)
{
	// A catalogue for every old number that stands for German, Chinese, English, Serbian or Spanish: the system
	// runs only de_DE (and the C locale), and the legacy numbers never appear.
	for (const char* lang : {"de", "de_CH", "zh_TW", "en", "en_GB", "sr", "es", "fr"})
		AddCatalog(lang, "tavri_Main");
	LanguageList list;
	AvailableLanguagesList(list);
	std::vector<int> ids;
	for (const LanguageEntry& e : list)
		ids.push_back(e.langId);
	// Comparing the whole vector fixes the order too, and a second entry for German would fail it.
	EXPECT_EQ(ids, (std::vector<int>{LegacyLanguage_Default, LegacyLanguage_EnglishUS, LegacyLanguage_German}));
	EXPECT_EQ(list[2].displayName, LegacyLanguageInfo(LegacyLanguage_German)->Description);
}

TEST_F(Languages, RegionTheSystemLacksFallsBackToItsLanguage)
{
	AddCatalog("de", "tavri_Main");
	AddCatalog("de", "tavri_Iconized");
	// Swiss German has neither a system locale nor a catalogue here, so the language ends up as
	// de_DE.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_GermanSwiss, L""));
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
	EXPECT_EQ(Hello(), L"Hallo");
	EXPECT_EQ(capture.LinesWith("Loading language translation databases for"),
			  (std::vector<std::string>{"Loading language translation databases for 'German (Germany)' [de_DE]"}));
	EXPECT_TRUE(capture.LinesWith("not found").empty());
	// The same language again changes nothing.
	capture.Clear();
	// The console was cleared just before, so a line found now could only come from this second
	// call.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_German, L"de_DE"));
	EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(Languages, MissingSecondCatalogueIsReportedInColour18)
{
	AddCatalog("de", "tavri_Main");
	// One missing catalogue of the two leaves the switch successful with a warning; the next test
	// shows that losing both makes it fail.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_German, L""));
	EXPECT_EQ(capture.LinesWith("not found"),
			  (std::vector<std::string>{"\ttavri_Iconized not found -- translation dictionary may be incomplete."}));
	EXPECT_EQ(capture.ColorOf(L"tavri_Iconized not found"), static_cast<int>(ConsoleColor::BoldYellow));
}

TEST_F(Languages, NoCatalogueAtAllIsNotAvailable)
{
	EXPECT_FALSE(SetLanguage(LegacyLanguage_German, L""));
	EXPECT_EQ(capture.LinesWith("not found").size(), 2u);
	EXPECT_EQ(capture.LinesWith("SetLanguage: Requested translation is not implemented yet.").size(), 1u);
	EXPECT_NE(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
}

TEST_F(Languages, CodesNameTheLanguage)
{
	AddCatalog("de", "tavri_Main");
	AddCatalog("de", "tavri_Iconized");
	// "DEFAULT" in any case is the number's own language.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_German, L"DEFAULT"));
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
	// Asking for the current language again does nothing, so without this release the next check
	// would pass on the state left by the previous call.
	ReleaseLanguages();
	// A name wins over the number.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_EnglishUS, L"de_DE"));
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
	ReleaseLanguages();

	capture.Clear();
	// A bad name fails although the number is valid: there is no fall back to the number.
	EXPECT_FALSE(SetLanguage(LegacyLanguage_German, L"xx_XX"));
	EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Unrecognized language canonical name 'xx_XX'"}));
	capture.Clear();
	EXPECT_FALSE(SetLanguage(500, L""));
	EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Invalid language identifier (wxID=500)"}));
	capture.Clear();
	// An invalid number with a good name takes the name.
	EXPECT_TRUE(SetLanguage(500, L"de_DE"));
	EXPECT_EQ(capture.LinesWith("Invalid language identifier (wxID=500)").size(), 1u);
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
}

TEST_F(Languages, LanguageTheSystemCannotRunIsRefused)
{
	AddCatalog("fr", "tavri_Main");
	// The French catalogue exists, so the refusal comes from the missing system locale. The single
	// expected line also shows that no catalogue loading was announced.
	EXPECT_FALSE(SetLanguage(78, L""));
	EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"SetLanguage: 'French (France)' [fr_FR] is not supported by "
														 "the operating system"}));
	EXPECT_EQ(Hello(), L"Hello");
}

TEST_F(Languages, SystemDefaultIsTheSystemsLanguage)
{
	AddCatalog("de", "tavri_Main");
	AddCatalog("de", "tavri_Iconized");
	// The system's language is the one of its messages: LANG, with no category of its own set apart.
	::unsetenv("LC_CTYPE");
	::setenv("LANG", "de_DE.UTF-8", 1);
	EXPECT_TRUE(SetLanguage(LegacyLanguage_Default, L""));
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_GERMAN_GERMANY);
	EXPECT_EQ(Hello(), L"Hallo");
}

TEST_F(Languages, UnknownSystemLanguageKeepsEnglish)
{
	::setenv("LANG", "xx_YY", 1);
	// An unknown system language still counts as success, with the text left in English.
	EXPECT_TRUE(SetLanguage(LegacyLanguage_Default, L""));
	EXPECT_EQ(capture.Lines(),
			  (std::vector<std::string>{"System-default language is unknown?  Defaulting back to English/US."}));
	EXPECT_EQ(Hello(), L"Hello");
}

TEST_F(Languages, EnglishNeedsNoCatalogue)
{
	EXPECT_TRUE(SetLanguage(LegacyLanguage_EnglishUS, L""));
	EXPECT_TRUE(capture.Lines().empty());
	EXPECT_EQ(CurrentLanguage(), wxLANGUAGE_ENGLISH_US);
}

TEST_F(Languages, WorkingFolderIsSearchedForCatalogues)
{
	ScratchDir work("tavri-cwd");
	std::filesystem::create_directories(work.Path("de/LC_MESSAGES"));
	work.Write("de/LC_MESSAGES/tavri_Main.mo", BuildMessageCatalog({{"Hello", "Guten Tag"}}));
	const std::filesystem::path previous = std::filesystem::current_path();
	// The working folder is changed just for the call and restored before SetLanguage. The
	// catalogue is found only if the folder was taken at the time of the call. Its text differs
	// from the "Hallo" of AddCatalog, which shows where it came from.
	std::filesystem::current_path(work.Root());
	AddWorkingFolderToCatalogPaths();
	std::filesystem::current_path(previous);
	EXPECT_TRUE(SetLanguage(LegacyLanguage_German, L""));
	EXPECT_EQ(Hello(), L"Guten Tag");
}

TEST(StandardPaths, CataloguesLiveInLangsBesideTheProgram)
{
	TavriStandardPaths paths;
	// The expected folder is derived from the running program: for /opt/x/prog it is /opt/x/Langs.
	const wxString folder = wxFileName(paths.GetExecutablePath()).GetPath();
	EXPECT_EQ(paths.GetResourcesDir(), folder + L"/Langs");
	EXPECT_EQ(paths.GetLocalizedResourcesDir(L"de", wxStandardPaths::ResourceCat_Messages), folder + L"/Langs/de");
}
} // namespace
