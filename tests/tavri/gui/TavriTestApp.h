#pragma once

// The application object of the GUI tests: the program's, without the program's start-up and end (the tests
// run those parts themselves), and with the event guard off, so that an exception leaving a handler reaches the
// test application's record unless a test switches the guard on.

#include "gui/App.h"

class TavriTestApp : public TavriApp
{
public:
	TavriTestApp() { m_GuardEvents = false; }

	bool OnInit() override
	{
		// The program's start-up turns the toolkit's exit at the last window's deletion off; the tests, which skip
		// it, run as the started program does, or a test that destroys the last window would end the whole run.
		SetExitOnFrameDelete(false);
		return wxAppWithHelpers::OnInit();
	}
	int OnExit() override { return wxAppWithHelpers::OnExit(); }
	void CleanUp() override { wxAppWithHelpers::CleanUp(); }

	// A test that ends the program brings the exit's state back for the next one.
	void ForgetScheduledExit()
	{
		m_ScheduledTermination = false;
		m_TerminationCountdown = 20;
		m_TerminationTimer.Stop();
		m_DialogsAtExit.Reset();
	}
	int TerminationCountdown() const { return m_TerminationCountdown; }
};

inline TavriTestApp& TestApp()
{
	return static_cast<TavriTestApp&>(*GetTavriApp());
}
