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
// A GNU message catalogue (.mo) built in memory from the given pairs.
std::string BuildCatalogue(const std::map<std::string, std::string>& pairs)
{
	std::map<std::string, std::string> all(pairs);
	all[""] = "Content-Type: text/plain; charset=UTF-8\n";
	const u32 n = static_cast<u32>(all.size());
	const u32 origTable = 28, transTable = origTable + 8 * n, strings = transTable + 8 * n;

	std::string head, tables(16 * n, '\0'), text;
	auto put32 = [](std::string& s, size_t at, u32 v)
	{
		for (int i = 0; i < 4; ++i)
			s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
	};
	head.assign(28, '\0');
	put32(head, 0, 0x950412de);
	put32(head, 8, n);
	put32(head, 12, origTable);
	put32(head, 16, transTable);
	put32(head, 24, strings);

	u32 i = 0;
	for (const auto& [orig, trans] : all) // keys sorted, as the format wants
	{
		put32(tables, 8 * i, static_cast<u32>(orig.size()));
		put32(tables, 8 * i + 4, strings + static_cast<u32>(text.size()));
		text += orig + '\0';
		++i;
	}
	i = 0;
	for (const auto& [orig, trans] : all)
	{
		put32(tables, 8 * n + 8 * i, static_cast<u32>(trans.size()));
		put32(tables, 8 * n + 8 * i + 4, strings + static_cast<u32>(text.size()));
		text += trans + '\0';
		++i;
	}
	return head + tables + text;
}

class MemoryLoader : public wxTranslationsLoader
{
public:
	explicit MemoryLoader(std::string data) : m_data(std::move(data)) {}
	wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
	{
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
		translations->SetLoader(new MemoryLoader(BuildCatalogue({
			{"Oh noes! Out of memory!", "Plus de m\xc3\xa9moire !"},
			{"File not found.", "Fichier introuvable."},
			{"!Notice:VirtualMemoryMap", "M\xc3\xa9moire virtuelle insuffisante."},
			{"Cannot apply new settings, one of the settings is invalid.", "R\xc3\xa9glages refus\xc3\xa9s."},
		})));
		translations->SetLanguage(L"fr");
		wxTranslations::Set(translations);
		ASSERT_TRUE(translations->AddCatalog(L"tavri"));
	}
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
	vm.SetUserMsg(L"");
	EXPECT_EQ(vm.GetUserMessage(), L"M\u00e9moire virtuelle insuffisante.");

	Exception::CannotApplySettings refused;
	EXPECT_EQ(refused.UserMsg(), L"R\u00e9glages refus\u00e9s.");
	EXPECT_EQ(refused.DiagMsg(), L"Cannot apply new settings, one of the settings is invalid.");

	// A text the catalogue lacks stays English.
	Exception::EndOfStream eos;
	EXPECT_EQ(eos.GetUserMessage(), L"Unexpected end of file or stream encountered.  File is probably truncated or "
									L"corrupted.\nPath: [Unnamed or unknown]");
}
