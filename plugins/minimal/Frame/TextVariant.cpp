// The text variant of the minimal frame, and the message box of both.

#include "MinimalFrame.h"

#include "Utilities/gui/PluginGuiLoop.h"

#include <cstdarg>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/window.h>

// A running event loop on the calling thread, which must be the GUI thread.
bool PluginGuiAvailable()
{
	// The loop check comes first, so without a running event loop the thread question is not
	// asked.
	return PluginGuiLoopRunning() && wxIsMainThread();
}

// Formats into a fixed buffer, so text beyond 511 characters is cut. Without a usable GUI the text
// goes to stderr and the call returns without waiting for anyone.
void PluginMessageBox(const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);

	if (!PluginGuiAvailable())
	{
		std::fprintf(stderr, "%s\n", text);
		return;
	}
	wxMessageBox(wxString::FromUTF8(text), L"Message", wxOK | wxSTAY_ON_TOP, PluginDialogOwner());
}

wxWindow* PluginDialogOwner()
{
	// The toolkit may still name a window that is closing as the active one; only a shown window owns a dialog.
	wxWindow* active = wxGetActiveWindow();
	// The top-level parent is returned because the active window may be a child control. If no
	// window qualifies, the application's top window serves; without an application the result is
	// null.
	if (active && active->IsShown() && !active->IsBeingDeleted())
		return wxGetTopLevelParent(active);
	return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// ------------------------------------------------------------------------------------------------------------------
bool NullLog::Open(const std::string& path)
{
	// Closing first keeps a repeated Open from losing the handle it already holds.
	Close();
	m_file = std::fopen(path.c_str(), "w");
	if (m_file == nullptr)
		return false;
	// Unbuffered, so a line is handed to the system as it is written and is not lost if the host
	// crashes.
	std::setvbuf(m_file, nullptr, _IONBF, 0);
	return true;
}

void NullLog::Close()
{
	if (m_file)
		std::fclose(m_file);
	m_file = nullptr;
}

void NullLog::Write(const char* fmt, ...)
{
	// Without an open file nothing is written at all, not even to the console.
	if (m_file == nullptr)
		return;
	va_list args;
	if (WriteToFile)
	{
		va_start(args, fmt);
		std::vfprintf(m_file, fmt, args);
		va_end(args);
		std::fputc('\n', m_file);
	}
	if (WriteToConsole)
	{
		// vfprintf uses up the argument list, so the second output has to start it again.
		va_start(args, fmt);
		std::vfprintf(stdout, fmt, args);
		va_end(args);
		std::fputc('\n', stdout);
		std::fflush(stdout);
	}
}

void NullLog::Message(const char* fmt, ...)
{
	if (m_file == nullptr)
		return;
	char text[256];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	// The finished text goes through "%s", so a percent sign in it is not read as a format again.
	PluginMessageBox("%s", text);
}

// ------------------------------------------------------------------------------------------------------------------
bool NullConfigFile::Open(const std::string& path, bool forWriting)
{
	Close();
	m_file = std::fopen(path.c_str(), forWriting ? "w" : "r");
	return m_file != nullptr;
}

void NullConfigFile::Close()
{
	if (m_file)
		std::fclose(m_file);
	m_file = nullptr;
}

int NullConfigFile::ReadInt(const char* name)
{
	if (m_file == nullptr)
		return 0;
	// For "logging" the pattern is "logging = %d\n", the form WriteInt produces. fscanf continues
	// from the current position, so entries must be read in the order they were written; a
	// mismatch yields 0.
	const std::string pattern = std::string(name) + " = %d\n";
	int value = 0;
	if (std::fscanf(m_file, pattern.c_str(), &value) != 1)
		return 0;
	return value;
}

void NullConfigFile::WriteInt(const char* name, int value)
{
	if (m_file)
		std::fprintf(m_file, "%s = %d\n", name, value);
}

// ------------------------------------------------------------------------------------------------------------------
void TextVariantFrame::LoadSetting()
{
	const std::string path = SettingsPath();
	NullConfigFile file;
	if (!file.Open(path, false))
	{
		Log.Write("Failed to open %s", path.c_str());
		// A missing file is created with the current value. The log flags are not touched on this
		// path; OpenLog sets them.
		SaveSetting();
		return;
	}
	logging = unsigned(file.ReadInt("logging"));
	Log.WriteToFile = Log.WriteToConsole = (logging == 1);
}

void TextVariantFrame::SaveSetting()
{
	const std::string path = SettingsPath();
	NullConfigFile file;
	if (!file.Open(path, true))
	{
		Log.Write("Failed to open %s\n", path.c_str());
		return;
	}
	file.WriteInt("logging", int(logging));
}

void TextVariantFrame::OpenLog()
{
	// Derived again from logging, because LoadSetting returns early when there is no file.
	Log.WriteToFile = Log.WriteToConsole = (logging == 1);
	Log.Open(LogPath());
}
