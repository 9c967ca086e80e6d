#pragma once

// The frame compiled into every minimal plug-in: a message box, a log file, the one persisted setting (whether
// to log) and the about and configure entries.
//
// It comes in two variants. The text variant keeps its setting as "logging = n" in a small text file in the
// settings folder the host passes (setSettingsDir) and shows message boxes only. The profile variant keeps it as
// key "Logging" of section "Interface" in a private-profile ini file beside the host program and has a configure
// and an about dialog. Every export runs on the host thread that calls it; nothing is locked.

#include "PluginInterface.h"

#include <cstdio>
#include <string>

#define MINIMAL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Formats (512 bytes, printf rules) and shows the text in a message box over the active window, caption
// "Message"; returns when the user closes it. Without a running GUI application on the calling thread the text goes to
// standard error instead, so a host without a GUI (or a test) is never blocked.
void PluginMessageBox(const char* fmt, ...) MINIMAL_PRINTF(1, 2);
// Whether message boxes and dialogs can be shown now: a GUI application's event loop runs on the calling thread.
bool PluginGuiAvailable();

class wxWindow;
// The window that owns the frame's message boxes and dialogs: the active top-level window, else the host's main
// window, else none.
wxWindow* PluginDialogOwner();

// The text variant's log: written only while a file is open, to the file and to standard output as the two
// flags say, each text followed by a newline.
class NullLog
{
public:
	bool WriteToFile = false;
	bool WriteToConsole = false;

	~NullLog() { Close(); }

	// Opens the file for writing (truncating it), unbuffered.
	bool Open(const std::string& path);
	void Close();
	bool IsOpen() const { return m_file != nullptr; }

	void Write(const char* fmt, ...) MINIMAL_PRINTF(2, 3);
	// A message box of the text (256 bytes) while a log file is open; nothing otherwise.
	void Message(const char* fmt, ...) MINIMAL_PRINTF(2, 3);

private:
	std::FILE* m_file = nullptr;
};

// The text variant's settings file: lines "name = value".
class NullConfigFile
{
public:
	~NullConfigFile() { Close(); }

	bool Open(const std::string& path, bool forWriting);
	void Close();
	// Reads "name = %d" (scanf rules) at the current position; 0 when nothing matches.
	int ReadInt(const char* name);
	void WriteInt(const char* name, int value);

private:
	std::FILE* m_file = nullptr;
};

// The text variant's state and steps: settings and log folders, the logging setting and the log.
class TextVariantFrame
{
public:
	// settingsFile and logFile begin with "/" ("/Surrel.ini", "/Surrel.log").
	TextVariantFrame(const char* settingsFile, const char* logFile, const char* aboutText)
		: m_settingsFile(settingsFile), m_logFile(logFile), m_aboutText(aboutText)
	{
	}

	unsigned int logging = 0;
	NullLog Log;

	// setSettingsDir: a null folder restores "inis".
	void SetSettingsDir(const char* folder) { m_settingsFolder = folder ? folder : "inis"; }
	const std::string& SettingsFolder() const { return m_settingsFolder; }
	std::string SettingsPath() const { return m_settingsFolder + m_settingsFile; }
	std::string LogPath() const { return m_logFolder + m_logFile; }

	void LoadSetting();
	void SaveSetting();
	// The flags follow the setting; the file is created even when logging is off.
	void OpenLog();
	void CloseLog() { Log.Close(); }

	void About() { PluginMessageBox("%s", m_aboutText); }
	// The setting can only be changed by editing its file.
	void Configure()
	{
		LoadSetting();
		PluginMessageBox("This space intentionally left blank.");
		SaveSetting();
	}

private:
	std::string m_settingsFolder = "inis";
	std::string m_logFolder = "logs";
	const char* m_settingsFile;
	const char* m_logFile;
	const char* m_aboutText;
};

// The profile variant's state and steps.
class ProfileVariantFrame
{
public:
	// settingsFile is the ini file's name ("dorvin.ini"); logFile begins with "/" ("/dorvin.log").
	ProfileVariantFrame(const char* settingsFile, const char* logFile)
		: m_settingsFile(settingsFile), m_logFile(logFile)
	{
	}
	~ProfileVariantFrame() { CloseLog(); }

	unsigned int logging = 0;

	// The ini file beside the host program: "<program folder>/inis/<file>".
	std::string SettingsPath() const;
	std::string LogPath() const { return m_logFolder + m_logFile; }

	// Reads the setting from beside the host program; when the file is not there, creates "inis" in the current
	// folder and beside the program, sets logging off and saves.
	void LoadSetting();
	void SaveSetting();
	// Opens the log unless it is open; true when it was opened now.
	bool OpenLog();
	void CloseLog();
	void Write(const char* text);

	// The configure dialog (check box for the setting, OK saves) and the about dialog; both modal, both
	// return the dialog's result.
	int ShowConfigureDialog();
	int ShowAboutDialog();

private:
	std::string m_logFolder = "logs";
	const char* m_settingsFile;
	const char* m_logFile;
	std::FILE* m_log = nullptr;
};
