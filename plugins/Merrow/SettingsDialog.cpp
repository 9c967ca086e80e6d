#include "SettingsDialog.h"

#include "Input.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstring>

namespace Merrow
{
namespace
{
struct ControlLayout
{
	const wchar_t* caption;
	int x, y; // the button's place in dialog units; its name field lies directly below it
};
constexpr ControlLayout ControlPlaces[ControlCount] = {
	{L"Select", 144, 36},  {L"L3", 144, 132},    {L"R3", 228, 132},      {L"Start", 228, 36},   {L"Up", 54, 78},
	{L"Right", 96, 102},   {L"Down", 54, 126},   {L"Left", 12, 102},     {L"L2", 54, 24},       {L"R2", 318, 24},
	{L"L1", 54, 48},       {L"R1", 318, 48},     {L"Triangle", 318, 78}, {L"Circle", 360, 102}, {L"Cross", 318, 126},
	{L"Square", 276, 102}, {L"Analog", 186, 66}, {L"LX", 144, 162},      {L"LY", 144, 186},     {L"RX", 228, 162},
	{L"RY", 228, 186},
};
constexpr int ControlWidth = 72, ControlHeight = 12;

// Which way a hat at h hundredths of a degree points, for a capture: each value one way only; -1 when centred.
int HatDirection(uint32_t h)
{
	if (h < 4500 || (h >= 31500 && h <= 35999))
		return 0;
	if (h < 13500)
		return 1;
	if (h < 22500)
		return 2;
	if (h < 31500)
		return 3;
	return -1;
}
} // namespace

std::string BindingName(int32_t code, int index)
{
	char text[64];
	if (code == CodeNone)
		return "NONE";
	if (code >= 1 && code <= 255)
	{
		std::string name = KeyName(code);
		if (!name.empty())
			return name.substr(0, sizeof(text) - 1);
		std::snprintf(text, sizeof(text), "Keyboard 0x%02X", code);
		return text;
	}
	const int device = (code >> 8) & 15;
	if (code >= CodeButton && code < CodeAxis)
		std::snprintf(text, sizeof(text), "J%d_%d", device, (code & 0xFF) + 1);
	else if (code >= CodeAxis && code < CodeHat)
	{
		std::snprintf(text, sizeof(text), "J%d_AXIS%d_%s", device, (code >> 1) & 127, (code & 1) ? "MAX" : "MIN");
		if (index >= LeftX && index <= RightY)
			return std::string(text, std::strlen(text) - 4);
	}
	else if (code >= CodeHat && code < CodeEnd)
	{
		static const char* const Directions[4] = {"FOWARD", "RIGHT", "BACK", "LEFT"};
		std::snprintf(text, sizeof(text), "J%d_POV%d_%s", device, (code >> 2) & 63, Directions[code & 3]);
	}
	else
		return {};
	return text;
}

SettingsDialog::SettingsDialog(wxWindow* owner)
	: wxDialog(owner, DialogResourceId, L"PAD Settings"), m_timer(this, CaptureTimerId)
{
	SetFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
	const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
	const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
	SetClientSize(size(442, 239));

	m_tabs = new wxNotebook(this, TabControlId, at(6, 6), size(432, 210));
	m_tabs->AddPage(new wxPanel(m_tabs), L"PAD1");
	m_tabs->AddPage(new wxPanel(m_tabs), L"PAD2");
	// The controls lie over the tabs, shared by both pads.
	for (int i = 0; i < ControlCount; ++i)
	{
		m_buttons[i] = new wxButton(this, FirstCaptureButtonId + i, ControlPlaces[i].caption,
									at(ControlPlaces[i].x, ControlPlaces[i].y), size(ControlWidth, ControlHeight));
		m_fields[i] = new wxTextCtrl(this, FirstNameFieldId + i, wxEmptyString,
									 at(ControlPlaces[i].x, ControlPlaces[i].y + ControlHeight),
									 size(ControlWidth, ControlHeight), wxTE_READONLY | wxTE_CENTRE);
		m_buttons[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { StartCapture(FirstCaptureButtonId + i); });
	}
	new wxStaticBox(this, wxID_ANY, wxEmptyString, at(318, 174), size(108, 30));
	new wxStaticText(this, wxID_ANY, L"DUALSHOCK2 INSIDE", at(331, 186), size(84, 8), wxALIGN_CENTRE_HORIZONTAL);
	new wxButton(this, wxID_OK, L"OK", at(330, 222), size(48, 12));
	new wxButton(this, wxID_CANCEL, L"Cancel", at(390, 222), size(48, 12));

	m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &SettingsDialog::OnPageChanged, this);
	Bind(
		wxEVT_TIMER, [this](wxTimerEvent&) { CaptureStep(); }, CaptureTimerId);

	LoadSettings();
	ShowNames();
	m_timer.Start(CaptureTimerMs);
	CentreOnParent();
}

SettingsDialog::~SettingsDialog()
{
	m_timer.Stop();
}

void SettingsDialog::ShowName(int index)
{
	m_fields[index]->ChangeValue(wxString::FromUTF8(BindingName(g_bindings.code[m_tab][index], index)));
}

void SettingsDialog::ShowNames()
{
	for (int i = ControlCount - 1; i >= 0; --i)
		ShowName(i);
}

void SettingsDialog::EndCapture()
{
	// The field shows the binding again, changed or not, in place of the count-down.
	if (m_capture)
	{
		const int index = m_capture - FirstCaptureButtonId;
		m_buttons[index]->Enable();
		ShowName(index);
	}
	m_capture = 0;
}

void SettingsDialog::StartCapture(int buttonId)
{
	EndCapture();
	m_capture = buttonId;
	m_buttons[buttonId - FirstCaptureButtonId]->Disable();
	m_captureStart = g_tickCount();
	if (!ReadKeyboard(m_startKeys))
		std::memset(m_startKeys, 0, sizeof(m_startKeys));
}

void SettingsDialog::OnPageChanged(wxBookCtrlEvent& event)
{
	EndCapture();
	m_tab = m_tabs->GetSelection() == 1 ? 1 : 0;
	ShowNames();
	event.Skip();
	// The page just shown lies over the controls, which are the dialog's and not the page's: without this it
	// takes their clicks, and no binding of the other pad (nor, after a change, of this one) can be captured.
	for (size_t page = 0; page < m_tabs->GetPageCount(); ++page)
		m_tabs->GetPage(page)->Lower();
}

void SettingsDialog::CaptureStep()
{
	if (!m_capture)
		return;
	const int index = m_capture - FirstCaptureButtonId;
	int32_t& binding = g_bindings.code[m_tab][index];
	const uint32_t elapsed = (g_tickCount() - m_captureStart) / 1000;
	if (elapsed >= CaptureSeconds)
	{
		binding = CodeNone;
		EndCapture();
		return;
	}
	m_fields[index]->ChangeValue(wxString::Format(L"Timeout: %d", static_cast<int>(CaptureSeconds - elapsed)));
	if (!ReadKeyboard(m_keys))
		return;

	// A key counts only when it was up at the capture's start, and only when no controller input is active.
	int32_t candidate = -1;
	for (int code = 1; code < 256; ++code)
		if ((m_keys[code] & 0x80) && !(m_startKeys[code] & 0x80))
			candidate = code;
	// Every match replaces the candidate, so the lowest controller wins, and within it a hat over an axis over a
	// button, and the lowest number of a kind.
	bool axisMoved = false;
	for (int device = JoystickCount() - 1; device >= 0; --device)
	{
		if (!ReadJoystick(device))
			break;
		const JoystickState& state = g_joysticks[device];
		for (int button = ButtonLimit - 1; button >= 0; --button)
			if (state.buttons[button])
				candidate = ButtonCode(device, button);
		for (int axis = AxisLimit - 1; axis >= 0; --axis)
			if (state.axes[axis] < -64 || state.axes[axis] >= 64)
			{
				candidate = AxisCode(device, axis, state.axes[axis] >= 64);
				axisMoved = true;
			}
		for (int hat = HatLimit - 1; hat >= 0; --hat)
		{
			const int direction = HatDirection(state.hats[hat]);
			if (direction >= 0)
				candidate = HatCode(device, hat, direction);
		}
	}
	if (index >= LeftX && index <= RightY && !axisMoved)
		return; // a stick needs an axis
	if (candidate <= 0)
		return;
	if (candidate != CodeEscape)
		binding = candidate;
	EndCapture();
}

int RunSettingsDialog(wxWindow* owner)
{
	SettingsDialog dialog(owner);
	return dialog.ShowModal();
}
} // namespace Merrow
