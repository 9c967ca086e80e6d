#pragma once

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/fileconf.h>

#include <cstring>
#include <memory>
#include <string>

// An ini file in a fresh scratch folder, opened as a wxFileConfig. Tests replace its text, reopen it,
// and read back what a save wrote.
class IniFileFixture : public testing::Test
{
protected:
	IniFileFixture(const char* folderPrefix, const char* fileName)
		: m_Scratch{folderPrefix}, m_IniPath(m_Scratch.WxPath(fileName))
	{
	}

	ScratchDir m_Scratch;
	wxString m_IniPath;
	std::unique_ptr<wxFileConfig> m_Config;

	void SetUp() override { Open(); }
	void TearDown() override { m_Config.reset(); }

	void Open()
	{
		m_Config.reset();
		m_Config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, m_IniPath, wxEmptyString,
												  wxCONFIG_USE_LOCAL_FILE);
		m_Config->SetExpandEnvVars(false);
	}

	// Replaces the file with the given text and reopens it.
	void Store(const char* text)
	{
		m_Config.reset();
		wxFFile file(m_IniPath, "wb");
		ASSERT_TRUE(file.IsOpened());
		file.Write(text, std::strlen(text));
		file.Close();
		Open();
	}

	std::string FileText()
	{
		m_Config->Flush();
		wxFFile file(m_IniPath, "rb");
		wxString text;
		if (file.IsOpened())
			file.ReadAll(&text);
		return text.utf8_string();
	}
};
