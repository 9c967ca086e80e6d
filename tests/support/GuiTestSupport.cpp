#include "GuiTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <clocale>

#include <wx/evtloop.h>
#include <wx/log.h>

namespace
{
std::mutex s_exceptionsLock;
std::vector<std::unique_ptr<Exception::BaseException>> s_exceptions;

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
	ADD_FAILURE() << "wx assertion failed: " << file.utf8_str() << ":" << line << " in " << func.utf8_str() << ": "
				  << cond.utf8_str() << " " << msg.utf8_str();
}

std::mutex s_captureLock;
std::vector<wxString> s_captured;

void CaptureLine(const wxString& text)
{
	std::lock_guard<std::mutex> lock(s_captureLock);
	s_captured.push_back(text);
}
void CaptureNothing(const wxString&) {}
void CaptureColor(ConsoleColor) {}
void CaptureNewline() {}

const ConsoleSink CaptureWriter = {
	CaptureLine, CaptureLine, CaptureColor, CaptureLine, CaptureNewline, CaptureNothing, 0};
} // namespace

std::vector<std::unique_ptr<Exception::BaseException>>& AppExceptions()
{
	return s_exceptions;
}

void RecordAppException(const Exception::BaseException& ex)
{
	std::lock_guard<std::mutex> lock(s_exceptionsLock);
	s_exceptions.emplace_back(ex.Clone());
}

namespace
{
// A heavily loaded X server refuses a connection now and then, and the toolkit gives up at the first refusal.
// Before the toolkit starts, wait (up to about ten seconds) until a connection of our own succeeds.
void WaitForTheDisplay()
{
	void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
	if (xlib == nullptr)
		return;
	using OpenFn = void* (*)(const char*);
	using CloseFn = int (*)(void*);
	const auto open = reinterpret_cast<OpenFn>(dlsym(xlib, "XOpenDisplay"));
	const auto close = reinterpret_cast<CloseFn>(dlsym(xlib, "XCloseDisplay"));
	if (open && close)
	{
		for (int attempt = 0; attempt < 50; ++attempt)
		{
			if (void* display = open(nullptr))
			{
				close(display);
				break;
			}
			usleep(200000);
		}
	}
	dlclose(xlib);
}
} // namespace

int RunGuiTests(int argc, char** argv, const std::function<wxApp*()>& makeApp)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	testing::InitGoogleTest(&argc, argv);
	// Test discovery runs at build time, without a display.
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();

	WaitForTheDisplay();
	wxSetAssertHandler(FailOnWxAssert);
	// Log messages go to stderr instead of modal message boxes.
	delete wxLog::SetActiveTarget(new wxLogStderr());
	wxApp::SetInstance(makeApp());
	return wxEntry(argc, argv);
}

void PumpEvents(int ms)
{
	PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
	using clock = std::chrono::steady_clock;
	const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
	wxEventLoopBase* loop = wxEventLoopBase::GetActive();
	while (!pred())
	{
		if (clock::now() >= end)
			return pred();
		if (wxTheApp)
		{
			wxTheApp->ProcessPendingEvents();
			// Idle time also deletes destroyed top-level windows (unless idle events are blocked).
			wxTheApp->ProcessIdle();
		}
		if (loop)
			loop->DispatchTimeout(5);
	}
	return true;
}

IdleEventBlocker::IdleEventBlocker()
{
	wxEvtHandler::AddFilter(this);
}

IdleEventBlocker::~IdleEventBlocker()
{
	wxEvtHandler::RemoveFilter(this);
}

int IdleEventBlocker::FilterEvent(wxEvent& event)
{
	return event.GetEventType() == wxEVT_IDLE ? Event_Ignore : Event_Skip;
}

ConsoleCapture::ConsoleCapture()
{
	{
		std::lock_guard<std::mutex> lock(s_captureLock);
		s_captured.clear();
	}
	SetConsoleWriter(CaptureWriter);
}

ConsoleCapture::~ConsoleCapture()
{
	SetConsoleWriter(DebuggerConsoleWriter);
}

std::vector<wxString> ConsoleCapture::Lines() const
{
	std::lock_guard<std::mutex> lock(s_captureLock);
	return s_captured;
}

bool ConsoleCapture::Contains(const wxString& line) const
{
	for (const wxString& l : Lines())
	{
		if (l == line)
			return true;
	}
	return false;
}
