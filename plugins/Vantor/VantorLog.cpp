/*
 * Formats printf-style messages and sends them to the log file, to standard output or to a message
 * box. The variadic loggers start the argument list and hand it to WriteFile and WriteStdout; the
 * file option and handle are read again at each call. Message boxes go through a replaceable
 * function pointer, so another sink can take them.
 */
#include "VantorLog.h"

#include <cstdarg>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "GsHostLocal.h"
#include "PluginConfig.h"

FILE* VantorLogFile = nullptr;
MessageBoxSink ShowMessageBoxText = &DefaultMessageBoxText;

namespace
{
// The GS-memory library reports through the plug-in's error log.
struct MemoryLog
{
	// The assignment happens during static initialisation, when the object is constructed; nothing
	// has to call it.
	MemoryLog() { GsMemoryLogError = &LogError; }
} memoryLog;
} // namespace

namespace
{
void WriteFile(const char* fmt, va_list args, bool newline)
{
	if (!config.fileLogging || !VantorLogFile)
		return;
	std::vfprintf(VantorLogFile, fmt, args);
	if (newline)
		std::fputc('\n', VantorLogFile);
}

void WriteStdout(const char* prefix, const char* fmt, va_list args)
{
	std::fputs(prefix, stdout);
	std::vfprintf(stdout, fmt, args);
	std::fputc('\n', stdout);
	std::fflush(stdout);
}
} // namespace

void LogError(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	va_list copy;
	// vfprintf uses up the list it is given, so the second writer needs its own copy, closed by
	// its own va_end.
	va_copy(copy, args);
	WriteFile(fmt, args, true);
	WriteStdout("Vantor-RX:  ", fmt, copy);
	va_end(copy);
	va_end(args);
}

void LogMessage(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	va_list copy;
	va_copy(copy, args);
	WriteFile(fmt, args, false);
	WriteStdout("Vantor-RX: ", fmt, copy);
	va_end(copy);
	va_end(args);
}

void LogToFile(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	WriteFile(fmt, args, false);
	va_end(args);
}

void ShowMessageBox(const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	// Longer text is cut to 511 characters plus the NUL.
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	ShowMessageBoxText("Vantor-RX Msg", text);
}

void ShowCaptionedMessageBox(const char* caption, const char* text)
{
	ShowMessageBoxText(caption, text);
}

void DefaultMessageBoxText(const std::string& caption, const std::string& text)
{
	if (wxTheApp && wxTheApp->IsGUI() && wxIsMainThread())
		wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()), wxOK);
	else
		std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
