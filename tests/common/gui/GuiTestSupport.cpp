/*
 * Runs gtest inside a live wx main loop and lets tests pump events from there. RunGuiTests
 * installs the application object and enters wxEntry; OnInit queues the test run, which ends the
 * loop when done, and OnRun then returns the stored result. PumpEvents is PumpUntil with a
 * predicate that never holds.
 */
#include "GuiTestSupport.h"

#include <chrono>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>

namespace
{
class GuiTestApp : public wxApp
{
public:
	// Stays 1, a failure, if the tests never get to run.
	int m_result = 1;

	bool OnInit() override
	{
		if (!wxApp::OnInit())
			return false;
		SetAppName(L"TavriTest");
		// Deferred until the main loop runs, so that tests find an active event loop to dispatch
		// from.
		CallAfter(
			[this]
			{
				m_result = RUN_ALL_TESTS();
				ExitMainLoop();
			});
		return true;
	}

	int OnRun() override
	{
		// The loop's own exit code is dropped in favour of the gtest result.
		wxApp::OnRun();
		return m_result;
	}
};
} // namespace

int RunGuiTests(int argc, char** argv)
{
	// Log messages go to stderr instead of modal message boxes.
	delete wxLog::SetActiveTarget(new wxLogStderr());
	wxApp::SetInstance(new GuiTestApp());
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
		// One last look at the predicate, which may have come true since the loop tested it.
		if (clock::now() >= end)
			return pred();
		if (wxTheApp)
			wxTheApp->ProcessPendingEvents();
		// Waits 5 ms at most, so that the predicate and the deadline are looked at again even when
		// no event comes.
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
