#pragma once

// The plug-in's log and its message boxes.
//
// Log lines always go to standard output with the plug-in's prefix; they also go to the log file while
// file logging is switched on (PluginConfig::fileLogging) and the file is open. Errors end every line with
// a newline in the file, messages do not.

#include <cstdio>
#include <string>

#define VANTOR_PRINTF(fmtpos, argpos) __attribute__((format(printf, fmtpos, argpos)))

void LogError(const char* fmt, ...) VANTOR_PRINTF(1, 2);
void LogMessage(const char* fmt, ...) VANTOR_PRINTF(1, 2);
void LogToFile(const char* fmt, ...) VANTOR_PRINTF(1, 2);

// Formats into 512 bytes and shows the text in a message box captioned "Vantor-RX Msg", owned by no
// window; returns when the user has closed it.
void ShowMessageBox(const char* fmt, ...) VANTOR_PRINTF(1, 2);
// The same with a caption of the caller's ("ERROR", "SHUTDOWN ERROR").
void ShowCaptionedMessageBox(const char* caption, const char* text);

// The file behind the log; opened by GSinit, closed by GSshutdown.
extern FILE* VantorLogFile;

// Where message boxes go. The default shows a box on the GUI thread of a GUI application and writes the
// text to standard error elsewhere (no toolkit, or a worker thread that must not open windows).
using MessageBoxSink = void (*)(const std::string& caption, const std::string& text);
extern MessageBoxSink ShowMessageBoxText;
void DefaultMessageBoxText(const std::string& caption, const std::string& text);
