/*
 * Checks that GetTranslatedText follows the current locale: French gets the catalogue's text,
 * English gets the caller's fallback. The catalogue is built in memory and stays French in each
 * case, so the locale is the one thing that varies.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "MessageCatalog.h"
#include "Utilities/gui/GuiOdds.h"

namespace
{
class MemoryLoader : public wxTranslationsLoader
{
public:
	// The catalogue gets a non-owning view of these bytes, so they live in the loader rather than
	// in a local of LoadCatalog.
	std::string data = BuildMessageCatalog({{"!Notice:Test", "Texte traduit"}});
	wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
	{
		return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(data.data(), data.size()), domain);
	}
	wxArrayString GetAvailableTranslations(const wxString&) const override
	{
		wxArrayString langs;
		langs.Add(L"fr");
		langs.Add(L"en");
		return langs;
	}
};

struct LanguageCase
{
	wxLanguage language;
	const wchar_t* expected;
};

// The expected text; the test name already carries the language.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
	*os << wxString(c.expected).utf8_string();
}

class TranslatedText : public testing::TestWithParam<LanguageCase>
{
};

TEST_P(TranslatedText, EnglishNeverConsultsTheCatalog)
{
	const LanguageCase& c = GetParam();
	wxLogNull quiet; // the C library may lack the locale itself
	wxLocale locale;
	// The result is not checked, because Init can fail without the system locale; the next line
	// checks what matters here, that this object is current.
	locale.Init(c.language, wxLOCALE_DONT_LOAD_DEFAULT);
	ASSERT_EQ(wxGetLocale(), &locale);
	auto* translations = new wxTranslations();
	// Set and SetLoader take ownership, so nothing is deleted here.
	wxTranslations::Set(translations);
	translations->SetLoader(new MemoryLoader());
	translations->SetLanguage(L"fr");
	ASSERT_TRUE(translations->AddCatalog(L"tavri"));
	// Proves that the catalogue is active, so a fallback below cannot come from a failed load.
	EXPECT_EQ(wxGetTranslation(L"!Notice:Test"), L"Texte traduit");

	EXPECT_EQ(GetTranslatedText(L"!Notice:Test", L"Fallback"), c.expected);
	EXPECT_EQ(GetTranslatedText(L"!Untranslated", L"Fallback"), L"Fallback");
}

// The canonical names, such as en_US, serve as test name suffixes, which must be unique and
// limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TranslatedText,
						 testing::Values(LanguageCase{wxLANGUAGE_FRENCH, L"Texte traduit"},
										 LanguageCase{wxLANGUAGE_ENGLISH, L"Fallback"},
										 LanguageCase{wxLANGUAGE_ENGLISH_US, L"Fallback"}),
						 [](const testing::TestParamInfo<LanguageCase>& info)
						 { return std::string(wxLocale::GetLanguageCanonicalName(info.param.language).utf8_str()); });
} // namespace
