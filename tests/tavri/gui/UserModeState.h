#pragma once

// The user-mode state of the application is process-wide: a test that changes it holds one of these, which pins
// HOME and XDG_CONFIG_HOME in a scratch folder and gives the old state back at the end.

#include "ScratchDir.h"

#include "gui/AppFolders.h"
#include "gui/AppOptions.h"

#include "Utilities/IniInterface.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

// The user-mode state is process-wide: each test starts from a pinned home and gets the old state back.
class UserModeState
{
public:
	UserModeState()
		: m_folders(UserModeFolders), m_mode(InstallationMode), m_base(GetRelativePathBase()),
		  m_programFolder(ProgramFolderOverride), m_home(Env("HOME")), m_xdg(Env("XDG_CONFIG_HOME"))
	{
		PinHome();
	}
	~UserModeState()
	{
		UserModeFolders = m_folders;
		InstallationMode = m_mode;
		SetRelativePathBase(m_base);
		ProgramFolderOverride = m_programFolder;
		Restore("HOME", m_home);
		Restore("XDG_CONFIG_HOME", m_xdg);
	}

	// HOME and XDG_CONFIG_HOME in a scratch folder; with documents set, a user-dirs.dirs names it.
	void PinHome(const std::string& documents = std::string())
	{
		setenv("HOME", m_scratch.Root().c_str(), 1);
		setenv("XDG_CONFIG_HOME", m_scratch.Path(".config").c_str(), 1);
		std::filesystem::create_directories(m_scratch.Path(".config"));
		std::filesystem::remove(m_scratch.Path(".config/user-dirs.dirs"));
		if (!documents.empty())
		{
			std::ofstream(m_scratch.Path(".config/user-dirs.dirs"))
				<< "XDG_DOCUMENTS_DIR=\"$HOME/" << documents << "\"\n";
			std::filesystem::create_directories(m_scratch.Path(documents));
		}
	}
	const ScratchDir& Scratch() const { return m_scratch; }

	// Custom documents in "docs" and the settings in "settings" (made) of the scratch folder, the configuration's
	// folders set from them.
	void UseScratchFolders(FolderSettings& folders) const
	{
		UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
		UserModeFolders.DocumentsFolder = wxDirName(m_scratch.WxPath("docs"));
		UserModeFolders.SettingsFolder = wxDirName(m_scratch.WxPath("settings"));
		UserModeFolders.UseDefaultSettingsFolder = false;
		std::filesystem::create_directories(m_scratch.Path("settings"));
		ApplyFolderSettings(folders);
	}

private:
	static std::pair<bool, std::string> Env(const char* name)
	{
		const char* v = std::getenv(name);
		return {v != nullptr, v ? v : ""};
	}
	static void Restore(const char* name, const std::pair<bool, std::string>& v)
	{
		if (v.first)
			setenv(name, v.second.c_str(), 1);
		else
			unsetenv(name);
	}

	ScratchDir m_scratch{"tavri-home"};
	UserModeFolderSettings m_folders;
	s32 m_mode;
	wxDirName m_base;
	wxDirName m_programFolder;
	std::pair<bool, std::string> m_home, m_xdg;
};
