/*
 * Turns a failed assertion into a report and a decision. tvOnAssertFailed tracks nesting, calls
 * the handler held in tvAssertHandler and stops the program when it answers true. The default
 * handler ends the process or traps into an attached debugger; AppAssertHandler logs the report
 * with a stack listing, asks tvAssertDialogHook and keeps an ignore-all answer in
 * AppAssertIgnoreAll. FrameLister collects the frames while walking and resolves missing names
 * afterwards, in Listing.
 */
#include "Utilities/Assertions.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/stackwalk.h>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

tvAssertHandlerFn tvAssertHandler = tvDefaultAssertHandler;
// While this is null, AppAssertHandler logs the failure and lets the program continue.
tvAssertDialogFn tvAssertDialogHook = nullptr;
bool AppAssertIgnoreAll = false;

namespace
{
// Assertions in progress on this thread.
thread_local int tls_assertDepth = 0;

struct AssertDepthScope
{
	AssertDepthScope() { ++tls_assertDepth; }
	~AssertDepthScope() { --tls_assertDepth; }
	AssertDepthScope(const AssertDepthScope&) = delete;
	AssertDepthScope& operator=(const AssertDepthScope&) = delete;
};

// The debugger output shows tabs as eight spaces.
wxString ExpandTabs(const wxString& text)
{
	wxString result = text;
	result.Replace(L"\t", L"        ");
	return result;
}

[[noreturn]] void EndProgram(const wxString& text)
{
	const wxScopedCharBuffer utf8 = text.utf8_str();
	std::fwrite(utf8.data(), 1, utf8.length(), stderr);
	std::fputs("Stopping the program after a failed assertion.\n", stderr);
	// The hold keeps another thread from closing the log file during the flush; it lasts until the
	// end of the if statement.
	if (LogFileHold hold; hold.File())
		std::fflush(hold.File());
	// quick_exit runs no atexit handlers, so buffered output has to be written out before it.
	std::fflush(nullptr);
	// Other threads may still run and hold locks: no static destructors.
	std::quick_exit(EXIT_FAILURE);
}

// Path of a frame's source file without its first two directories.
wxString ShortenSourcePath(const wxString& path)
{
	wxFileName name(path);
	wxArrayString dirs = name.GetDirs();
	// For /home/user/project/src/a.cpp the first two of four directories go, leaving
	// project/src/a.cpp. A path with fewer than two directories keeps just its file name.
	const size_t drop = std::min<size_t>(2, dirs.size());
	wxString result;
	for (size_t i = drop; i < dirs.size(); ++i)
		result += dirs[i] + wxFileName::GetPathSeparator();
	return result + name.GetFullName();
}

struct FrameInfo
{
	int level;
	void* address;
	wxString function;
	wxString file;
	int line;
};

// Resolves frames the walker could not name. Code of position-independent executables and of
// shared libraries is looked up by its offset in the module, which addr2line reads from the
// module's debug information; one addr2line run per module.
void ResolveFrames(std::vector<FrameInfo>& frames)
{
	// Holds frame indices in the order their addresses go on the command line, which is also the
	// order of the answers.
	std::map<std::string, std::vector<size_t>> byModule;
	std::map<size_t, uptr> lookup;
	for (size_t i = 0; i < frames.size(); ++i)
	{
		if (!frames[i].function.IsEmpty() && !frames[i].file.IsEmpty())
			continue;
		Dl_info info;
		if (!dladdr(frames[i].address, &info) || !info.dli_fname || !info.dli_fbase)
			continue;
		// A return address points after the call; the call itself is one byte before it.
		uptr address = reinterpret_cast<uptr>(frames[i].address) - 1;
		const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
		// Fixed-address executables are looked up by absolute address, other modules by offset.
		// With base 0x555555554000, the return address 0x555555555150 becomes 0x55555555514f and
		// then 0x114f.
		if (header->e_type != ET_EXEC)
			address -= reinterpret_cast<uptr>(info.dli_fbase);
		std::string module = info.dli_fname;
		if (module.empty())
			module = "/proc/self/exe";
		byModule[module].push_back(i);
		lookup[i] = address;
	}

	for (const auto& [module, indices] : byModule)
	{
		std::string command = "addr2line -C -f -e '";
		// Inside single quotes the shell takes a path literally. A quote in the path closes the
		// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
		for (char c : module)
			command += (c == '\'') ? std::string("'\\''") : std::string(1, c);
		command += "'";
		for (size_t i : indices)
		{
			char hex[24];
			std::snprintf(hex, sizeof(hex), " 0x%lx", static_cast<unsigned long>(lookup[i]));
			command += hex;
		}
		command += " 2>/dev/null";
		FILE* pipe = popen(command.c_str(), "r");
		if (!pipe)
			continue;
		char function[1024], location[1024];
		for (size_t i : indices)
		{
			// With -f each address yields two lines, the function and then the location. Both are
			// read even if one is not needed, or later frames would get the wrong answers.
			if (!std::fgets(function, sizeof(function), pipe) || !std::fgets(location, sizeof(location), pipe))
				break;
			wxString name = wxString::FromUTF8(function).Trim();
			wxString where = wxString::FromUTF8(location).Trim();
			where = where.BeforeFirst(L' '); // drop " (discriminator n)"
			if (frames[i].function.IsEmpty() && name != L"??")
				frames[i].function = name;
			long line = 0;
			const wxString file = where.BeforeLast(L':');
			if (frames[i].file.IsEmpty() && !file.IsEmpty() && file != L"??" && where.AfterLast(L':').ToLong(&line) &&
				line > 0)
			{
				frames[i].file = file;
				frames[i].line = static_cast<int>(line);
			}
		}
		pclose(pipe);
	}
}

class FrameLister : public wxStackWalker
{
public:
	// With the executable named here the walker needs no application object to find it.
	FrameLister() : wxStackWalker("/proc/self/exe") {}

	std::vector<FrameInfo> m_frames;

	wxString Listing()
	{
		// Done after the walk, so that frames of one module share a single addr2line run.
		ResolveFrames(m_frames);
		wxString listing;
		for (const FrameInfo& frame : m_frames)
		{
			listing += wxString::Format(L"[%02d]", frame.level);
			if (!frame.function.IsEmpty())
				listing += wxString::Format(L" %-44s", frame.function);
			else
			{
				const wxString address = wxString::Format(L"%08X", static_cast<unsigned>(wxPtrToUInt(frame.address)));
				listing += wxString::Format(L" 0x%-42s", address);
			}
			if (!frame.file.IsEmpty())
				listing += wxString::Format(L" %s:%d", ShortenSourcePath(frame.file), frame.line);
			listing += L"\n";
		}
		return listing;
	}

protected:
	void OnStackFrame(const wxStackFrame& frame) override
	{
		FrameInfo info{static_cast<int>(frame.GetLevel()), frame.GetAddress(), frame.GetName(), wxString(), 0};
		if (frame.HasSourceLocation())
		{
			info.file = frame.GetFileName();
			info.line = static_cast<int>(frame.GetLine());
		}
		m_frames.push_back(info);
	}
};
} // namespace

wxString AssertOrigin::FormatReport(const wchar_t* msg) const
{
	// Function, condition and message lines appear only when their pointers are set.
	wxString report = wxString::Format(L"%s(%d) : assertion failed:\n", srcfile ? srcfile : L"", line);
	if (function)
		report += wxString::Format(L"    Function:  %s\n", wxString::FromUTF8(function));
	report += wxString::Format(L"    Thread:    %s\n", Threading::GetCurrentThreadName());
	if (condition)
		report += wxString::Format(L"    Condition: %s\n", condition);
	if (msg)
		report += wxString::Format(L"    Message:   %s\n", msg);
	return report;
}

bool tvDefaultAssertHandler(const AssertOrigin& origin, const wchar_t* msg)
{
	const wxString report = origin.FormatReport(msg);
	// EndProgram does not return, so what follows runs only under a debugger. The false result
	// keeps tvOnAssertFailed from stopping a second time once the debugger continues.
	if (!tvIsDebuggerPresent())
		EndProgram(report);
	DebuggerWriteLine(ExpandTabs(report));
	std::raise(SIGTRAP);
	return false;
}

void tvStopOnAssertion(const AssertOrigin& origin)
{
	if (tvIsDebuggerPresent())
	{
		std::raise(SIGTRAP);
		return;
	}
	EndProgram(wxString::Format(L"%s(%d) : stop requested for a failed assertion.\n",
								origin.srcfile ? origin.srcfile : L"", origin.line));
}

__attribute__((cold, noinline)) void tvOnAssertFailed(const AssertOrigin& origin, const wxString& msg, bool hasMessage)
{
	AssertDepthScope depth;
	// An assertion inside a handler that reports an assertion inside a handler is dropped.
	if (tls_assertDepth > 2)
		return;
	// A null handler pointer falls back to the default one.
	const tvAssertHandlerFn handler = tvAssertHandler ? tvAssertHandler : tvDefaultAssertHandler;
	// A null message tells the handler that none was given, which differs from an empty one.
	if (handler(origin, hasMessage ? msg.wc_str() : nullptr))
		tvStopOnAssertion(origin);
}

wxString tvStackListing()
{
	FrameLister lister;
	// Skips the three innermost frames and walks at most 200 deep.
	lister.Walk(3, 200);
	return lister.Listing();
}

bool AppAssertHandler(const AssertOrigin& origin, const wchar_t* msg)
{
	// Tested first, so ignored assertions cost neither a stack walk nor addr2line runs.
	if (AppAssertIgnoreAll)
		return false;

	const wxString trace = tvStackListing();
	const wxString report = origin.FormatReport(msg);

	DebuggerWriteLine(ExpandTabs(report));
	// The report goes through %ls because a condition or message may contain percent signs.
	Console.Error(L"%ls", report.wc_str());
	Console.WriteLine(L"%ls", trace.wc_str());

	wxString text = L"Assertion failed: ";
	if (msg)
		text += msg;
	else if (origin.condition)
		text += origin.condition;
	const wxString details = report + L"\nStacktrace:\n" + trace;

	if (!tvAssertDialogHook)
		return false;
	switch (tvAssertDialogHook(text, details))
	{
		case AssertAnswer::Stop: return true;
		// Lasts for the rest of the run unless other code resets the flag; the current assertion
		// is ignored too.
		case AssertAnswer::IgnoreAll: AppAssertIgnoreAll = true; return false;
		default: return false;
	}
}
