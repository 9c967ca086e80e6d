#pragma once

// The console API every message of the program goes through.
//
// Two global writers, Console for ordinary messages and DevConsole for developer diagnostics,
// are plain records of six operations and an indent (ConsoleSink). The record is swapped as a
// whole at run time (SetConsoleWriter): the debugger writer is in place from static
// initialisation on, and the host application installs its log-window writers later. Colour and
// indentation belong to the calling thread, not to the writer, so threads write in different
// colours without locks; a writer that needs the colour reads the calling thread's when it
// writes (ConsoleSink::GetColor).
//
// Every entry point exists with a narrow (UTF-8) and a wide format string and returns false, so a
// call can stand inside a boolean expression. glibc's wide printf reads "%s" as a narrow string:
// wide arguments of a wide format need "%ls".

#include <cstdarg>
#include <cstdio>

#include <wx/string.h>

#include "Utilities/Types.h"

enum class ConsoleColor : s32
{
	Unchanged = -1, // wherever a colour is passed: leave it as it is
	Black = 0,
	Green,
	Red,
	Blue,
	Magenta,
	Orange,
	Gray,
	Cyan,
	Yellow,
	White,
	// Bold colours put red before green, unlike the plain ones.
	BoldBlack,
	BoldRed,
	BoldGreen,
	BoldBlue,
	BoldMagenta,
	BoldOrange,
	BoldGray,
	BoldCyan,
	BoldYellow,
	BoldWhite,
	Default, // every thread's initial colour

	Count
};

#define TV_PRINTF_NARROW(fmtpos, argpos) __attribute__((format(printf, fmtpos, argpos)))

// A console writer. The operations are plain functions without an object; a writer keeps its
// state in globals of its own and must tolerate being called from any thread.
struct ConsoleSink
{
	void (*WriteRaw)(const wxString& text);          // the text unchanged, no line end added
	void (*DoWriteLine)(const wxString& text);       // the text as one line; the writer adds the end
	void (*DoSetColor)(ConsoleColor color);          // the calling thread's colour changed
	void (*DoWriteFromStdout)(const wxString& text); // text captured from stdout/stderr
	void (*Newline)();                               // end the current line
	void (*SetTitle)(const wxString& title);         // title of the window that shows the log
	s32 Indent;                                      // tabs added on top of the thread's indent

	// Text with n = threadIndent + Indent tabs in front of every line, also after a final "\n".
	wxString AddIndentation(const wxString& src, int threadIndent = 0) const;

	// A copy whose Indent is set (not added) to count, for one-off indented messages.
	ConsoleSink Indented(int count = 1) const;
	// Adds delta tabs to the calling thread's indent.
	const ConsoleSink& SetIndent(int delta = 1) const;
	// Sets the calling thread's colour (not restored); Unchanged does nothing.
	const ConsoleSink& SetColor(ConsoleColor color) const;
	ConsoleColor GetColor() const;

	bool WriteLine(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool WriteLine(const wchar_t* fmt, ...) const;
	bool WriteLine(ConsoleColor color, const char* fmt, ...) const TV_PRINTF_NARROW(3, 4);
	bool WriteLine(ConsoleColor color, const wchar_t* fmt, ...) const;
	bool Error(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool Error(const wchar_t* fmt, ...) const;
	bool Warning(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool Warning(const wchar_t* fmt, ...) const;

	bool WriteLineV(const char* fmt, va_list args) const;
	bool WriteLineV(const wchar_t* fmt, va_list args) const;
	bool WriteLineV(ConsoleColor color, const char* fmt, va_list args) const;
	bool WriteLineV(ConsoleColor color, const wchar_t* fmt, va_list args) const;

	// The finished text, indented and written as one line.
	bool WriteText(const wxString& text) const;
};

extern ConsoleSink Console;
extern ConsoleSink DevConsole;

extern const ConsoleSink DebuggerConsoleWriter;
extern const ConsoleSink BufferedConsoleWriter;

// Installs the writer in Console and then DevConsole. Unless it is the buffered writer, text
// held by the buffered writer is handed to the new writer first, in one line.
void SetConsoleWriter(const ConsoleSink& writer);

// What the buffered writer has collected (a copy, taken under its lock).
wxString GetConsoleBufferText();

// Whether a debugger (a tracer) is attached; asked once per process.
bool tvIsDebuggerPresent();
// Tests pretend a tracer is attached (1) or not (0); -1 asks the system again.
void tvSetDebuggerPresentOverride(int present);
// The text to the debugger output, unchanged; nothing when no debugger is attached.
void DebuggerWriteLine(const wxString& text);
// The descriptor the debugger output goes to: standard error (2), or the one standard error was saved to while it is
// captured into the program log, which would otherwise read every debugger line back and write it again.
void SetDebuggerOutputDescriptor(int fd);
int GetDebuggerOutputDescriptor();

// --------------------------------------------------------------------------------------
//  Scopes
// --------------------------------------------------------------------------------------
class ConsoleColourGuard
{
public:
	explicit ConsoleColourGuard(ConsoleColor color);
	~ConsoleColourGuard();
	ConsoleColourGuard(const ConsoleColourGuard&) = delete;
	ConsoleColourGuard& operator=(const ConsoleColourGuard&) = delete;

	void EnterScope();
	void LeaveScope();

private:
	ConsoleColor m_newColor;
	ConsoleColor m_oldColor;
	bool m_inScope;
};

class ConsoleIndentGuard
{
public:
	explicit ConsoleIndentGuard(int amount = 1);
	~ConsoleIndentGuard();
	ConsoleIndentGuard(const ConsoleIndentGuard&) = delete;
	ConsoleIndentGuard& operator=(const ConsoleIndentGuard&) = delete;

	void EnterScope();
	void LeaveScope();

private:
	int m_amount;
	bool m_inScope;
};

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------
// Constant description of a log source.
struct LogSourceDescriptor
{
	const wchar_t* Name;        // short name, used in ini keys (null: the label)
	const wchar_t* Label;       // display name
	const wchar_t* Description; // English text, translated when read; null when there is none
};

// A named, switchable log category. The registries of the core's sources build on it.
class LogSourceBase
{
public:
	bool Enabled = false;

	constexpr explicit LogSourceBase(const LogSourceDescriptor& desc) : m_Descriptor(&desc) {}
	virtual ~LogSourceBase() = default;

	virtual wxString GetCategory() const { return wxString(); }
	virtual bool IsActive() const { return Enabled; }
	// The descriptor's short name, else its label, else empty.
	virtual wxString GetName() const;
	virtual wxString GetLabel() const;
	// The description through the translation lookup; empty when there is none.
	virtual wxString GetDescription() const;
	virtual bool HasDescription() const;

	const LogSourceDescriptor& GetDescriptor() const { return *m_Descriptor; }

protected:
	const LogSourceDescriptor* m_Descriptor;
};

// A console log category with a colour of its own; it writes through Console, without indentation.
// Write does not test IsActive: callers test it first ("src.IsActive() && src.Write(...)").
class ConsoleLogSource : public LogSourceBase
{
public:
	ConsoleColor DefaultColor;

	constexpr explicit ConsoleLogSource(const LogSourceDescriptor& desc, ConsoleColor color = ConsoleColor::Gray)
		: LogSourceBase(desc), DefaultColor(color)
	{
	}

	bool Write(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool Write(const wchar_t* fmt, ...) const;
	bool Write(ConsoleColor color, const char* fmt, ...) const TV_PRINTF_NARROW(3, 4);
	bool Write(ConsoleColor color, const wchar_t* fmt, ...) const;
	bool Warning(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool Warning(const wchar_t* fmt, ...) const;
	bool Error(const char* fmt, ...) const TV_PRINTF_NARROW(2, 3);
	bool Error(const wchar_t* fmt, ...) const;

	// The finished text; an absent text is an empty line.
	virtual void DoWrite(const wchar_t* text) const;
};

// Inside a colour scope for the colour, formats the text and hands it to the source's DoWrite.
bool ConsoleWriteColored(ConsoleColor color, const ConsoleLogSource& src, const char* fmt, va_list args);
bool ConsoleWriteColored(ConsoleColor color, const ConsoleLogSource& src, const wchar_t* fmt, va_list args);

// Threading activity: start, detach, sync, deletion. Lines are "(thread:name) text" and are
// written only while the source is enabled. The source is never destroyed: thread objects that are
// globals themselves log from their destructors at exit, whatever the order of destruction.
extern ConsoleLogSource& tvConsoleThreadLog;

bool ThreadLog_Write(const wxString& thread, const wxString& text);
bool ThreadLog_Error(const wxString& thread, const wxString& text);
bool ThreadLog_WarnCancelDetached(const wxString& thread);

// --------------------------------------------------------------------------------------
//  Log file
// --------------------------------------------------------------------------------------
// The process-wide log file (binary mode); null while the host has none open. Writers reach it
// through a LogFileHold; only LogFileClose takes it away.
extern FILE* LogFile;

// A writer's claim on the log file for one write: the file it found stays open until the claim
// ends, since LogFileClose waits for the claims taken before it. Keep it short: nothing may be
// waited for while it is held.
class LogFileHold
{
public:
	LogFileHold();
	~LogFileHold();
	LogFileHold(const LogFileHold&) = delete;
	LogFileHold& operator=(const LogFileHold&) = delete;

	// Null when there is no log file.
	FILE* File() const { return m_file; }

private:
	FILE* m_file;
};

// Takes the log file away from the writers (LogFile is null from here on) and closes it once the
// writers that hold it have finished; does nothing without one. Never call it while holding one.
void LogFileClose();

// The text to LogFile under a hold and the stream's lock, then flushed when asked. In a text
// without carriage returns every line feed is written as CR LF; a text that has carriage returns
// is written unchanged.
bool LogFileWriteText(const char* text, bool flush = false);
