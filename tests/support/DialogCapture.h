#pragma once

// Dialogs of a GUI test: reaching a modal dialog while its owner's call runs, and pictures of it as the screen
// shows it, saved for a person to look at.

#include <functional>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/timer.h>

// Calls the action once with the shown dialog of that title as soon as it appears; the action ends the dialog.
// With moveAway the dialog is first moved into the screen's far corner, away from the one where other GUI tests put
// the windows they photograph.
class DialogWatcher : public wxTimer
{
public:
	DialogWatcher(const wxString& title, std::function<void(wxDialog&)> action, bool moveAway = false);
	bool Seen() const { return m_seen; }

	void Notify() override;

private:
	wxString m_title;
	std::function<void(wxDialog&)> m_action;
	bool m_moveAway;
	bool m_seen = false;
};

// Saves the dialog as the screen shows it into $TAVRI_SCREENSHOT_DIR (default: beside the test program) as a PNG
// named name, and returns the picture.
wxImage SaveDialogScreenshot(wxDialog& dialog, const char* name);
// The same, taken again (up to ten times) while the picture is nearly blank: the dialog may not be drawn yet.
wxImage SaveDrawnDialogScreenshot(wxDialog& dialog, const char* name);
// The same for any shown window (a frame, say).
wxImage SaveWindowScreenshot(wxWindow& window, const char* name);

// Presses the dialog's button of that id as a click would (fails the test when there is none).
void ClickButton(wxDialog& dialog, int id);

// The dialog's control of that id as the control's class, null when there is none or it is another class.
template <typename Control>
Control* FindControl(wxDialog& dialog, int id)
{
	return wxDynamicCast(dialog.FindWindow(id), Control);
}

// How many pixels differ from the picture's first one: a blank picture has none.
int DrawnPixels(const wxImage& image);
