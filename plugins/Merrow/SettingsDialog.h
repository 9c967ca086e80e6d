#pragma once

// The settings dialog (resource 100, "PAD Settings"): the 21 bindings of one pad at a time, on the tabs "PAD1"
// and "PAD2". Clicking a control's button captures the next input pressed within ten seconds; Escape keeps the
// old binding, ten seconds without input clear it to "NONE". It edits the global bindings; the caller saves them
// when the dialog ends with OK.

#include "Merrow.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

class wxNotebook;
class wxBookCtrlEvent;
class wxTextCtrl;
class wxButton;

namespace Merrow
{
constexpr int DialogResourceId = 100;
constexpr int TabControlId = 1060;
constexpr int FirstCaptureButtonId = 1000; // + binding index
constexpr int FirstNameFieldId = 1030;     // + binding index
constexpr int CaptureTimerId = 128;
constexpr int CaptureTimerMs = 50;
constexpr uint32_t CaptureSeconds = 10;

// The text that names a binding code in its field; stick rows (17-20) drop an axis's direction.
std::string BindingName(int32_t code, int index);

class SettingsDialog : public wxDialog
{
public:
	explicit SettingsDialog(wxWindow* owner);
	~SettingsDialog() override;

	// One step of the running capture, as each timer tick runs it.
	void CaptureStep();
	// The id of the button being captured, 0 when none.
	int Capturing() const { return m_capture; }
	int CurrentTab() const { return m_tab; }

private:
	void ShowNames();
	void ShowName(int index);
	void StartCapture(int buttonId);
	void EndCapture();
	void OnPageChanged(wxBookCtrlEvent& event);

	wxNotebook* m_tabs = nullptr;
	wxButton* m_buttons[ControlCount] = {};
	wxTextCtrl* m_fields[ControlCount] = {};
	wxTimer m_timer;
	int m_tab = 0;
	int m_capture = 0;
	uint32_t m_captureStart = 0;
	uint8_t m_startKeys[256] = {};
	uint8_t m_keys[256] = {};
};

// Runs the dialog modally; its ending id (wxID_OK or wxID_CANCEL).
int RunSettingsDialog(wxWindow* owner);
} // namespace Merrow
