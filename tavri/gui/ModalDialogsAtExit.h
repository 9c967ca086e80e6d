#pragma once

// The modal dialogs open on the GUI thread, so that an exit nobody is there to confirm (a termination signal)
// can answer them.
//
// A signal is handled inside whatever modal loop runs at the time, and often another thread waits for the
// dialog's answer: a plug-in's message box during its init holds the executor, which the exit itself waits for.
// The exit cannot go on under such a dialog. Once closing, every open dialog ends as its Cancel would, innermost
// first, and every dialog still to come returns Cancel without being shown; when the last open one has returned,
// the step given runs from the event loop, outside every dialog.

#include <functional>
#include <vector>

#include <wx/modalhook.h>

class ModalDialogsAtExit : public wxModalDialogHook
{
public:
	ModalDialogsAtExit() = default;
	~ModalDialogsAtExit() override;
	ModalDialogsAtExit(const ModalDialogsAtExit&) = delete;
	ModalDialogsAtExit& operator=(const ModalDialogsAtExit&) = delete;

	// Starts watching the dialogs that are shown from now on (once; later calls do nothing).
	void Install();
	// Ends the open dialogs and refuses new ones; then runs once none is open (at once when none is).
	void CloseAll(std::function<void()> then);
	bool IsClosing() const { return m_closing; }
	size_t OpenCount() const { return m_open.size(); }
	// Dialogs are shown again (tests that ended a program go on with the next).
	void Reset();

protected:
	int Enter(wxDialog* dialog) override;
	void Exit(wxDialog* dialog) override;

private:
	void EndInnermost();

	std::vector<wxDialog*> m_open; // innermost last
	bool m_closing = false;
	bool m_installed = false;
	std::function<void()> m_then;
};
