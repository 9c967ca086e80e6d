#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/eventfilter.h>

// Runs all tests on the GUI thread inside the main loop of a test application; returns the gtest result.
int RunGuiTests(int argc, char** argv);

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
