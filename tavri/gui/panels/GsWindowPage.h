#pragma once

// The "GS Window" page of the emulation settings: aspect ratio, the window's size and zoom, the mouse, pausing and
// full-screen switches, and the two vsync options, which alone follow the presets.

#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;
class wxComboBox;
class wxTextCtrl;

class GsWindowPage : public PresetApplicablePanelBase
{
public:
	explicit GsWindowPage(wxWindow* parent);

	// Refuses a size or zoom that is not a number; a size out of bounds is bounded by the screen.
	void Apply() override;
	void OnSettingsApplied() override;
	// Flags 1: only the two vsync boxes (the presets' part of the page).
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	wxComboBox* AspectRatio() const { return m_combo_AspectRatio; }
	wxTextCtrl* WindowWidth() const { return m_text_WindowWidth; }
	wxTextCtrl* WindowHeight() const { return m_text_WindowHeight; }
	wxTextCtrl* Zoom() const { return m_text_Zoom; }
	HelperCheckBox* HideMouse() const { return m_check_HideMouse; }
	HelperCheckBox* CloseOnEsc() const { return m_check_CloseGS; }
	HelperCheckBox* SizeLock() const { return m_check_SizeLock; }
	HelperCheckBox* Fullscreen() const { return m_check_Fullscreen; }
	HelperCheckBox* DoubleClickFullscreen() const { return m_check_DclickFullscreen; }
	HelperCheckBox* VsyncEnable() const { return m_check_VsyncEnable; }
	HelperCheckBox* ManagedVsync() const { return m_check_ManagedVsync; }

private:
	wxComboBox* m_combo_AspectRatio = nullptr;
	wxTextCtrl* m_text_Zoom = nullptr;
	wxTextCtrl* m_text_WindowWidth = nullptr;
	wxTextCtrl* m_text_WindowHeight = nullptr;
	HelperCheckBox* m_check_CloseGS = nullptr;
	HelperCheckBox* m_check_SizeLock = nullptr;
	HelperCheckBox* m_check_VsyncEnable = nullptr;
	HelperCheckBox* m_check_ManagedVsync = nullptr;
	HelperCheckBox* m_check_Fullscreen = nullptr;
	HelperCheckBox* m_check_HideMouse = nullptr;
	HelperCheckBox* m_check_DclickFullscreen = nullptr;
};

// A whole signed base-10 number: leading blanks and a sign allowed, nothing after the digits, no overflow.
bool ParseWindowDimension(const wxString& text, long& value);
