#pragma once

// The "Speedhacks" page of the emulation settings: the master switch, the EE cycle rate and VU cycle stealing
// sliders with a red message for each position, and six hack boxes. The page follows the presets; the hack
// controls follow the master switch, and keep their values while it is off.

#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;
class WrapTextLabel;
class wxButton;
class wxFlexGridSizer;
class wxSlider;

class SpeedHackPage : public PresetApplicablePanelBase
{
public:
	explicit SpeedHackPage(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override;
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	// The message of a slider position ("Unreachable Warning Suppressor!!" for any other).
	static wxString EeCycleMessage(int position);
	static wxString VuCycleMessage(int position);

	HelperCheckBox* EnableBox() const { return m_check_Enable; }
	wxSlider* EeSlider() const { return m_slider_eecycle; }
	wxSlider* VuSlider() const { return m_slider_vustealer; }
	WrapTextLabel* EeMessage() const { return m_msg_eecycle; }
	WrapTextLabel* VuMessage() const { return m_msg_vustealer; }
	wxButton* RestoreDefaultsButton() const { return m_restoreDefaults; }
	wxWindow* LeftColumn() const { return m_left; }
	wxWindow* RightColumn() const { return m_right; }
	HelperCheckBox* FastCdvd() const { return m_check_fastCDVD; }
	HelperCheckBox* IntcStat() const { return m_check_intc; }
	HelperCheckBox* WaitLoop() const { return m_check_waitloop; }
	HelperCheckBox* VuFlagHack() const { return m_check_vuFlagHack; }
	HelperCheckBox* VuBlockHack() const { return m_check_vuBlockHack; }
	HelperCheckBox* VuThread() const { return m_check_vuThread; }

	enum
	{
		RestoreDefaultsId = 5108
	};

protected:
	// The columns follow the master box, unless the configuration's presets govern the page.
	void EnableHackControls(const AppConfiguration& conf);
	void EnableHackControls();
	void UpdateMessages();

	void OnEnableClicked(wxCommandEvent& evt);
	void OnRestoreDefaults(wxCommandEvent& evt);
	void OnSliderScroll(wxScrollEvent& evt);

	HelperCheckBox* m_check_Enable = nullptr;
	wxPanelWithHelpers* m_left = nullptr;
	wxPanelWithHelpers* m_right = nullptr;
	wxSlider* m_slider_eecycle = nullptr;
	wxSlider* m_slider_vustealer = nullptr;
	WrapTextLabel* m_msg_eecycle = nullptr;
	WrapTextLabel* m_msg_vustealer = nullptr;
	HelperCheckBox* m_check_vuFlagHack = nullptr;
	HelperCheckBox* m_check_vuBlockHack = nullptr;
	HelperCheckBox* m_check_vuThread = nullptr;
	HelperCheckBox* m_check_intc = nullptr;
	HelperCheckBox* m_check_waitloop = nullptr;
	HelperCheckBox* m_check_fastCDVD = nullptr;
	wxButton* m_restoreDefaults = nullptr;
};
