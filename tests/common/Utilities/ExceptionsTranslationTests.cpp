/*
 * Checks which exception texts are translated, using a small French catalogue built in memory. The
 * fixture installs a translations object whose loader serves that catalogue, and the test then
 * compares user and diagnostic texts. The translations are global to the process, so the fixture
 * removes them again after the test.
 */
#include "MessageCatalog.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Types.h"

#include <map>
#include <string>

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <gtest/gtest.h>

// User texts go through the UI catalogue when a message is built; diagnostic texts stay English.

namespace
{
class MemoryLoader : public wxTranslationsLoader
{
public:
	explicit MemoryLoader(std::string data) : m_data(std::move(data)) {}
	// Ignores the requested language and serves the same data for any.
	wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
	{
		// The buffer is a view of m_data, not a copy, so the string must stay alive while the
		// catalogue is read.
		return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(m_data.data(), m_data.size()), domain);
	}
	wxArrayString GetAvailableTranslations(const wxString&) const override
	{
		wxArrayString langs;
		langs.Add(L"fr");
		return langs;
	}

private:
	std::string m_data;
};

class TranslatedExceptions : public testing::Test
{
protected:
	void SetUp() override
	{
		auto* translations = new wxTranslations;
		translations->SetLoader(new MemoryLoader(BuildMessageCatalog({
			{"Oh noes! Out of memory!", "Plus de m\xc3\xa9moire !"},
			{"File not found.", "Fichier introuvable."},
			{"!Notice:VirtualMemoryMap", "M\xc3\xa9moire virtuelle insuffisante."},
			{"Cannot apply new settings, one of the settings is invalid.", "R\xc3\xa9glages refus\xc3\xa9s."},
		})));
		translations->SetLanguage(L"fr");
		// Hands ownership to wxWidgets, so the raw pointer stays valid only until the next Set.
		wxTranslations::Set(translations);
		ASSERT_TRUE(translations->AddCatalog(L"tavri"));
	}
	// Set deletes the installed object and, with it, the loader.
	void TearDown() override { wxTranslations::Set(nullptr); }
};
} // namespace

TEST_F(TranslatedExceptions, UserTextsAreTranslatedDiagnosticTextsAreNot)
{
	Exception::OutOfMemory oom(L"buf");
	EXPECT_EQ(oom.GetUserMessage(), L"Plus de m\u00e9moire !");
	EXPECT_EQ(oom.GetDiagnosticMessage(), L"Out of memory while allocating 'buf'");

	Exception::FileNotFound fnf(L"a.bin");
	EXPECT_EQ(fnf.GetUserMessage(), L"Fichier introuvable.\nPath: a.bin");
	EXPECT_EQ(fnf.GetDiagnosticMessage(), L"File not found.\nPath: a.bin");

	Exception::VirtualMemoryMapConflict vm;
	// Drops the default user message, leaving just the notice, which is looked up by its
	// "!Notice:" key.
	vm.SetUserMsg(L"");
	EXPECT_EQ(vm.GetUserMessage(), L"M\u00e9moire virtuelle insuffisante.");

	Exception::CannotApplySettings refused;
	// UserMsg is the stored text, so the translation had already happened at construction.
	EXPECT_EQ(refused.UserMsg(), L"R\u00e9glages refus\u00e9s.");
	EXPECT_EQ(refused.DiagMsg(), L"Cannot apply new settings, one of the settings is invalid.");

	// A text the catalogue lacks stays English.
	Exception::EndOfStream eos;
	EXPECT_EQ(eos.GetUserMessage(), L"Unexpected end of file or stream encountered.  File is probably truncated or "
									L"corrupted.\nPath: [Unnamed or unknown]");
}
