#pragma once

// Support for the GUI test programs: every test runs on the GUI thread inside the main loop of a
// test application, so posted events, timers and nested loops behave as in the program. wx
// assertions fail the running test.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/log.h>

#include "ConsoleCapture.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

// Exceptions that left event handlers into the application (its exception handler), in order.
std::vector<std::unique_ptr<Exception::BaseException>>& AppExceptions();
void RecordAppException(const Exception::BaseException& ex);

template <class AppBase>
class GuiTestApp : public AppBase
{
public:
	int m_result = 1;

	bool OnInit() override
	{
		// The toolkit's start-up drops the log target set before it: without this one a toolkit error would
		// open a modal log window, which no test answers.
		delete wxLog::SetActiveTarget(new wxLogStderr());
		if (!AppBase::OnInit())
			return false;
		this->SetAppName(L"TavriTest");
		this->CallAfter(
			[this]
			{
				m_result = RUN_ALL_TESTS();
				this->ExitMainLoop();
			});
		return true;
	}

	int OnRun() override
	{
		AppBase::OnRun();
		return m_result;
	}

	// Where the program's application reports exceptions that leave event handlers.
	void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override
	{
		try
		{
			AppBase::CallEventHandler(handler, functor, event);
		}
		catch (Exception::BaseException& ex)
		{
			RecordAppException(ex);
		}
	}
};

// Runs the tests inside the given application; without a display when only listing them.
int RunGuiTests(int argc, char** argv, const std::function<wxApp*()>& makeApp);

// Pumps events until the X server has mapped the top-level window: its map notification was handled, and with it
// every configure notification the server sent before. Geometry read earlier may still be replaced by the
// server's. False when that did not happen within the deadline.
bool WaitUntilMapped(wxWindow* window, int timeoutMs = 10000);

// Processes pending events and timers for about ms milliseconds.
void PumpEvents(int ms);
// Pumps until pred() holds or the time is up; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000);

// While alive, no wx idle event reaches any handler (as when the toolkit sends none).
class IdleEventBlocker : public wxEventFilter
{
public:
	IdleEventBlocker();
	~IdleEventBlocker() override;
	int FilterEvent(wxEvent& event) override;
};
