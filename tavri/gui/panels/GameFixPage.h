#pragma once

// The "Game Fixes" page of the emulation settings: the master switch and the fourteen fixes, which keep their marks
// while the switch is off (and then reach the machine as none).

#include <array>

#include "Config.h"
#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;

class GameFixPage : public PresetApplicablePanelBase
{
public:
	explicit GameFixPage(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override;
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	HelperCheckBox* EnableBox() const { return m_check_Enable; }
	HelperCheckBox* FixBox(int fix) const { return m_checkbox.at(fix); }

protected:
	void EnableFixControls(const AppConfiguration& conf);
	void OnEnableClicked(wxCommandEvent& evt);

	std::array<HelperCheckBox*, GamefixId_COUNT> m_checkbox{};
	HelperCheckBox* m_check_Enable = nullptr;
};
