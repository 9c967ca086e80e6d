/*
 * Formats console lines, sends them to the installed sink and keeps the log file open while
 * writers use it. A printf-style call on a sink is formatted by WriteLineV, indented by WriteText
 * and handed to DoWriteLine; log sources go straight to Console.DoWriteLine, without indentation.
 * Colour and indent are per-thread state shared by all sinks, and the two guard classes restore
 * them. The buffered sink collects text under a mutex until SetConsoleWriter installs another
 * writer and passes the text on. LogFileHold and LogFileClose cooperate through a counter and a
 * semaphore.
 */
#include "Utilities/Console.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <wx/translation.h>

#include "Utilities/FastFormat.h"
#include "Utilities/Threading.h"

namespace
{
// Calling thread's colour and indent; every thread starts at Default and no indent.
thread_local ConsoleColor tls_color = ConsoleColor::Default;
thread_local int tls_indent = 0;

// Applies a colour by the scope rule: nothing for Unchanged or the current colour; otherwise the
// thread state changes and Console's writer is told, whichever sink the write went through.
void ApplyColor(ConsoleColor color)
{
	if (color == ConsoleColor::Unchanged || color == tls_color)
		return;
	tls_color = color;
	Console.DoSetColor(color);
}

// --------------------------------------------------------------------------------------
//  Debugger writer
// --------------------------------------------------------------------------------------
bool DetectTracer()
{
	// Linux reports the tracing process in this file, with 0 for none. If the file cannot be
	// opened, no debugger is assumed.
	FILE* status = std::fopen("/proc/self/status", "r");
	if (!status)
		return false;
	char line[256];
	bool attached = false;
	while (std::fgets(line, sizeof(line), status))
	{
		if (std::strncmp(line, "TracerPid:", 10) == 0)
		{
			attached = std::atoi(line + 10) != 0;
			break;
		}
	}
	std::fclose(status);
	return attached;
}

void Debugger_WriteRaw(const wxString& text)
{
	// Needs no debugger test of its own, as DebuggerWriteLine makes one.
	DebuggerWriteLine(text);
}

void Debugger_DoWriteLine(const wxString& text)
{
	// Tested here as well, to avoid building the joined string when nobody reads it.
	if (tvIsDebuggerPresent())
		DebuggerWriteLine(text + L"\n");
}

void Debugger_Newline()
{
	if (tvIsDebuggerPresent())
		DebuggerWriteLine(L"\n");
}

void Null_SetColor(ConsoleColor) {}
void Null_WriteText(const wxString&) {}
void Null_Newline() {}

// --------------------------------------------------------------------------------------
//  Buffered writer
// --------------------------------------------------------------------------------------
wxString ConsoleBufferText;
// Guards ConsoleBufferText, which any thread may append to.
Threading::Mutex ConsoleBufferMutex;

void Buffered_WriteRaw(const wxString& text)
{
	Threading::MutexGuard lock(ConsoleBufferMutex);
	ConsoleBufferText += text;
}

void Buffered_DoWriteLine(const wxString& text)
{
	Threading::MutexGuard lock(ConsoleBufferMutex);
	ConsoleBufferText += text;
	ConsoleBufferText += L'\n';
}
} // namespace

// Drops colour changes, although ApplyColor still records them for the thread.
constexpr ConsoleSink DebuggerConsoleWriter = {
	Debugger_WriteRaw, Debugger_DoWriteLine, Null_SetColor, Null_WriteText, Debugger_Newline, Null_WriteText, 0,
};

constexpr ConsoleSink BufferedConsoleWriter = {
	Buffered_WriteRaw, Buffered_DoWriteLine, Null_SetColor, Buffered_WriteRaw, Null_Newline, Null_WriteText, 0,
};

// Constant-initialised, so both sinks have valid function pointers before any constructor runs.
constinit ConsoleSink Console = DebuggerConsoleWriter;
constinit ConsoleSink DevConsole = DebuggerConsoleWriter;

namespace
{
// -1 leaves the answer to detection; 0 and 1 force it.
std::atomic<int> s_debuggerPresentOverride{-1};
std::atomic<int> s_debuggerOutputFd{2};
} // namespace

bool tvIsDebuggerPresent()
{
	if (const int forced = s_debuggerPresentOverride.load(); forced >= 0)
		return forced != 0;
	// Detected once, at the first call without an override. A debugger that attaches later is not
	// noticed.
	static const bool present = DetectTracer();
	return present;
}

void tvSetDebuggerPresentOverride(int present)
{
	// Reduces the argument to the three stored values: -5 becomes -1, 0 stays 0 and 7 becomes 1.
	s_debuggerPresentOverride = present < 0 ? -1 : present != 0;
}

void SetDebuggerOutputDescriptor(int fd)
{
	s_debuggerOutputFd = fd;
}

int GetDebuggerOutputDescriptor()
{
	return s_debuggerOutputFd.load();
}

void DebuggerWriteLine(const wxString& text)
{
	if (!tvIsDebuggerPresent())
		return;
	const wxScopedCharBuffer utf8 = text.utf8_str();
	// Straight to the descriptor: the C library's stderr may be the capture's pipe.
	const int fd = s_debuggerOutputFd.load();
	const char* data = utf8.data();
	size_t left = utf8.length();
	// write may accept only part of the text, so the rest is sent again from where it stopped. An
	// interrupted call is repeated; another error or a zero result drops the remainder, which
	// keeps the loop from spinning.
	while (left > 0)
	{
		const ssize_t written = ::write(fd, data, left);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			break;
		data += written;
		left -= static_cast<size_t>(written);
	}
}

void SetConsoleWriter(const ConsoleSink& writer)
{
	// Hands over what was collected so far before the new writer takes effect. The buffered writer
	// is left out, because it would append the text to the very buffer being emptied and lock a
	// mutex already held here. For the same reason, a writer passed in must not write to the
	// buffer from its DoWriteLine.
	if (writer.DoWriteLine != BufferedConsoleWriter.DoWriteLine)
	{
		Threading::MutexGuard lock(ConsoleBufferMutex);
		if (!ConsoleBufferText.IsEmpty())
		{
			writer.DoWriteLine(ConsoleBufferText);
			ConsoleBufferText.clear();
		}
	}
	Console = writer;
	DevConsole = writer;
}

wxString GetConsoleBufferText()
{
	Threading::MutexGuard lock(ConsoleBufferMutex);
	return ConsoleBufferText;
}

// --------------------------------------------------------------------------------------
//  ConsoleSink
// --------------------------------------------------------------------------------------
wxString ConsoleSink::AddIndentation(const wxString& src, int threadIndent) const
{
	// The sum counts tabs. With a thread indent of 1 and a sink indent of 1, "a\nb" becomes
	// "\t\ta\n\t\tb". A sum of zero or less leaves the text unchanged.
	const int n = threadIndent + Indent;
	if (n <= 0)
		return src;
	const wxString tabs(L'\t', static_cast<size_t>(n));
	wxString result = tabs;
	result.reserve(src.length() + tabs.length() * 4);
	for (wxString::const_iterator it = src.begin(); it != src.end(); ++it)
	{
		result += *it;
		if (*it == L'\n')
			result += tabs;
	}
	return result;
}

ConsoleSink ConsoleSink::Indented(int count) const
{
	ConsoleSink copy = *this;
	// Replaces the sink's indent and does not add to it; the thread's indent still comes on top.
	copy.Indent = count;
	return copy;
}

const ConsoleSink& ConsoleSink::SetIndent(int delta) const
{
	// Changes the calling thread's indent for all sinks, not this sink alone, and stays until an
	// opposite delta is applied.
	tls_indent += delta;
	return *this;
}

const ConsoleSink& ConsoleSink::SetColor(ConsoleColor color) const
{
	ApplyColor(color);
	return *this;
}

ConsoleColor ConsoleSink::GetColor() const
{
	return tls_color;
}

bool ConsoleSink::WriteText(const wxString& text) const
{
	DoWriteLine(AddIndentation(text, tls_indent));
	return false;
}

bool ConsoleSink::WriteLineV(const char* fmt, va_list args) const
{
	FastFormatWide text;
	text.WriteV(fmt, args);
	return WriteText(text.GetString());
}

bool ConsoleSink::WriteLineV(const wchar_t* fmt, va_list args) const
{
	FastFormatWide text;
	text.WriteV(fmt, args);
	return WriteText(text.GetString());
}

bool ConsoleSink::WriteLineV(ConsoleColor color, const char* fmt, va_list args) const
{
	// Restores the previous colour on return, after the line has been written.
	ConsoleColourGuard guard(color);
	return WriteLineV(fmt, args);
}

bool ConsoleSink::WriteLineV(ConsoleColor color, const wchar_t* fmt, va_list args) const
{
	ConsoleColourGuard guard(color);
	return WriteLineV(fmt, args);
}

// Expects a parameter named fmt, and ends the function with its return, so it must be the last
// statement.
#define TV_CONSOLE_VARARGS(...)                                                                                        \
	va_list args;                                                                                                      \
	va_start(args, fmt);                                                                                               \
	WriteLineV(__VA_ARGS__, fmt, args);                                                                                \
	va_end(args);                                                                                                      \
	return false

bool ConsoleSink::WriteLine(const char* fmt, ...) const
{
	// Written out because the macro puts a comma after its argument and so cannot be used without
	// a colour.
	va_list args;
	va_start(args, fmt);
	WriteLineV(fmt, args);
	va_end(args);
	return false;
}

bool ConsoleSink::WriteLine(const wchar_t* fmt, ...) const
{
	va_list args;
	va_start(args, fmt);
	WriteLineV(fmt, args);
	va_end(args);
	return false;
}

bool ConsoleSink::WriteLine(ConsoleColor color, const char* fmt, ...) const
{
	TV_CONSOLE_VARARGS(color);
}

bool ConsoleSink::WriteLine(ConsoleColor color, const wchar_t* fmt, ...) const
{
	TV_CONSOLE_VARARGS(color);
}

bool ConsoleSink::Error(const char* fmt, ...) const
{
	TV_CONSOLE_VARARGS(ConsoleColor::BoldRed);
}

bool ConsoleSink::Error(const wchar_t* fmt, ...) const
{
	TV_CONSOLE_VARARGS(ConsoleColor::BoldRed);
}

bool ConsoleSink::Warning(const char* fmt, ...) const
{
	TV_CONSOLE_VARARGS(ConsoleColor::BoldOrange);
}

bool ConsoleSink::Warning(const wchar_t* fmt, ...) const
{
	TV_CONSOLE_VARARGS(ConsoleColor::BoldOrange);
}

#undef TV_CONSOLE_VARARGS

// --------------------------------------------------------------------------------------
//  Scopes
// --------------------------------------------------------------------------------------
ConsoleColourGuard::ConsoleColourGuard(ConsoleColor color)
	: m_newColor(color), m_oldColor(ConsoleColor::Unchanged), m_inScope(false)
{
	EnterScope();
}

ConsoleColourGuard::~ConsoleColourGuard()
{
	LeaveScope();
}

void ConsoleColourGuard::EnterScope()
{
	// A second entry would save the guard's own colour as the old one.
	if (m_inScope)
		return;
	m_oldColor = tls_color;
	ApplyColor(m_newColor);
	m_inScope = true;
}

void ConsoleColourGuard::LeaveScope()
{
	if (!m_inScope)
		return;
	// Puts back the colour saved on entry, whatever was set in between. The state is per thread,
	// so a guard must be left on the thread that entered it.
	ApplyColor(m_oldColor);
	m_inScope = false;
}

ConsoleIndentGuard::ConsoleIndentGuard(int amount) : m_amount(amount), m_inScope(false)
{
	EnterScope();
}

ConsoleIndentGuard::~ConsoleIndentGuard()
{
	LeaveScope();
}

void ConsoleIndentGuard::EnterScope()
{
	if (m_inScope)
		return;
	tls_indent += m_amount;
	m_inScope = true;
}

void ConsoleIndentGuard::LeaveScope()
{
	if (!m_inScope)
		return;
	// Subtracts its own amount and does not restore a saved value, so other changes survive: from
	// 1, a guard of 2 gives 3, SetIndent(1) gives 4, and leaving gives 2.
	tls_indent -= m_amount;
	m_inScope = false;
}

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------
wxString LogSourceBase::GetName() const
{
	// The name wins over the label; with neither, the result is empty.
	if (m_Descriptor->Name)
		return m_Descriptor->Name;
	if (m_Descriptor->Label)
		return m_Descriptor->Label;
	return wxString();
}

wxString LogSourceBase::GetLabel() const
{
	return m_Descriptor->Label ? wxString(m_Descriptor->Label) : wxString();
}

wxString LogSourceBase::GetDescription() const
{
	// An empty text is not looked up: in a gettext catalogue the empty key belongs to the header,
	// which would be returned instead.
	if (!m_Descriptor->Description || !*m_Descriptor->Description)
		return wxString();
	return wxGetTranslation(m_Descriptor->Description);
}

bool LogSourceBase::HasDescription() const
{
	return m_Descriptor->Description != nullptr;
}

void ConsoleLogSource::DoWrite(const wchar_t* text) const
{
	// A null text is written as an empty line.
	Console.DoWriteLine(text ? wxString(text) : wxString());
}

bool ConsoleWriteColored(ConsoleColor color, const ConsoleLogSource& src, const char* fmt, va_list args)
{
	// Does not test whether the source is active; callers that want silence check IsActive first,
	// as the ThreadLog functions do.
	ConsoleColourGuard guard(color);
	FastFormatWide text;
	text.WriteV(fmt, args);
	src.DoWrite(text.c_str());
	return false;
}

bool ConsoleWriteColored(ConsoleColor color, const ConsoleLogSource& src, const wchar_t* fmt, va_list args)
{
	ConsoleColourGuard guard(color);
	FastFormatWide text;
	text.WriteV(fmt, args);
	src.DoWrite(text.c_str());
	return false;
}

#define TV_SOURCE_VARARGS(color)                                                                                       \
	va_list args;                                                                                                      \
	va_start(args, fmt);                                                                                               \
	ConsoleWriteColored(color, *this, fmt, args);                                                                      \
	va_end(args);                                                                                                      \
	return false

bool ConsoleLogSource::Write(const char* fmt, ...) const
{
	TV_SOURCE_VARARGS(DefaultColor);
}

bool ConsoleLogSource::Write(const wchar_t* fmt, ...) const
{
	TV_SOURCE_VARARGS(DefaultColor);
}

bool ConsoleLogSource::Write(ConsoleColor color, const char* fmt, ...) const
{
	TV_SOURCE_VARARGS(color);
}

bool ConsoleLogSource::Write(ConsoleColor color, const wchar_t* fmt, ...) const
{
	TV_SOURCE_VARARGS(color);
}

bool ConsoleLogSource::Warning(const char* fmt, ...) const
{
	TV_SOURCE_VARARGS(ConsoleColor::BoldYellow);
}

bool ConsoleLogSource::Warning(const wchar_t* fmt, ...) const
{
	TV_SOURCE_VARARGS(ConsoleColor::BoldYellow);
}

bool ConsoleLogSource::Error(const char* fmt, ...) const
{
	TV_SOURCE_VARARGS(ConsoleColor::BoldRed);
}

bool ConsoleLogSource::Error(const wchar_t* fmt, ...) const
{
	TV_SOURCE_VARARGS(ConsoleColor::BoldRed);
}

#undef TV_SOURCE_VARARGS

namespace
{
constexpr LogSourceDescriptor ThreadLogDescriptor = {L"tvThread", L"tvThread",
													 L"Threading activity: start, detach, sync, deletion, etc."};

wxString ThreadLogLine(const wxString& thread, const wxString& text)
{
	return L"(thread:" + thread + L") " + text;
}
} // namespace

// Constant-initialised: threads may log before any constructor has run. Kept in storage whose
// destructor leaves it alone, so that it also outlives every global thread object.
namespace
{
union ImmortalThreadLog
{
	ConsoleLogSource source;
	constexpr ImmortalThreadLog() : source(ThreadLogDescriptor) {}
	~ImmortalThreadLog() {}
};
constinit ImmortalThreadLog s_threadLog;
} // namespace
constinit ConsoleLogSource& tvConsoleThreadLog = s_threadLog.source;

// The composed line goes through "%ls": names and texts may hold '%' themselves.
bool ThreadLog_Write(const wxString& thread, const wxString& text)
{
	// Tested before the line is composed, so an inactive log costs no string work.
	if (tvConsoleThreadLog.IsActive())
		tvConsoleThreadLog.Write(L"%ls", ThreadLogLine(thread, text).wc_str());
	return false;
}

bool ThreadLog_Error(const wxString& thread, const wxString& text)
{
	if (tvConsoleThreadLog.IsActive())
		tvConsoleThreadLog.Error(L"%ls", ThreadLogLine(thread, text).wc_str());
	return false;
}

bool ThreadLog_WarnCancelDetached(const wxString& thread)
{
	if (tvConsoleThreadLog.IsActive())
		tvConsoleThreadLog.Warning(
			L"%ls", ThreadLogLine(thread, L"Ignoring attempted cancellation of detached thread.").wc_str());
	return false;
}

// --------------------------------------------------------------------------------------
//  Log file
// --------------------------------------------------------------------------------------
FILE* LogFile = nullptr;

namespace
{
// Writers that may hold the file a close took away; the last of them to leave wakes the close.
std::atomic<int> s_logFileHolds{0};
// Lets a leaving hold skip the semaphore when no close is waiting.
std::atomic<bool> s_logFileClosing{false};
Threading::Semaphore s_logFileReleased;

std::atomic_ref<FILE*> SharedLogFile()
{
	// LogFile is a plain pointer; the hold and the close both reach it atomically through here.
	return std::atomic_ref<FILE*>(LogFile);
}
} // namespace

LogFileHold::LogFileHold()
{
	// Counted before the file is read: a close that took the file away after this sees the count.
	s_logFileHolds.fetch_add(1);
	m_file = SharedLogFile().load();
}

LogFileHold::~LogFileHold()
{
	// fetch_sub returns the count before the decrement, so 1 means the last hold. The count drops
	// before the flag is read, while the close sets the flag before it reads the count. Hence
	// either the close sees zero or this hold sees the flag and posts, and no wake-up is lost.
	if (s_logFileHolds.fetch_sub(1) == 1 && s_logFileClosing.load())
		s_logFileReleased.Post();
}

void LogFileClose()
{
	// Of several closes at once, only the one that receives the pointer goes on; the others find
	// null and return.
	FILE* const old = SharedLogFile().exchange(nullptr);
	if (!old)
		return;
	s_logFileClosing.store(true);
	// Holds taken from here on find no file and leave at once; a wake-up left over from an earlier close only
	// makes the count be read again.
	while (s_logFileHolds.load() != 0)
		s_logFileReleased.WaitNoCancel();
	s_logFileClosing.store(false);
	// Reached once no hold is left. A thread must not call this function while it has a
	// LogFileHold itself, as it would wait for its own release.
	std::fclose(old);
}

bool LogFileWriteText(const char* text, bool flush)
{
	LogFileHold hold;
	FILE* const file = hold.File();
	if (!file || !text)
		return false;
	// Keeps one text together when several threads write, and is required for the unlocked calls
	// below. The lock is recursive, so fputs may take it again.
	flockfile(file);
	// One carriage return anywhere means the text is written as it stands. Otherwise line ends are
	// expanded: "a\nb\n" becomes "a\r\nb\r\n", while "a\r\nb\n" is left alone.
	if (std::strchr(text, '\r'))
		std::fputs(text, file);
	else
	{
		for (const char* p = text; *p; ++p)
		{
			if (*p == '\n')
				putc_unlocked('\r', file);
			putc_unlocked(*p, file);
		}
	}
	if (flush)
		fflush_unlocked(file);
	funlockfile(file);
	return false;
}
