#pragma once

// The "EE/IOP" and "VUs" pages of the emulation settings: interpreter or recompiler for each processor, and on each
// page the recompilers' rounding and clamping sub-panel (the EE FPU's, the vector units'). The sub-panels register
// with the dialog like every page and apply with it; the preset preview reaches them through their page.

#include "Config.h"
#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;
class RadioChoicePanel;

// The rounding mode and the clamping mode of one recompiler's host float control word.
class RoundClampPanelBase : public PresetApplicablePanelBase
{
public:
	// Round "Chop / Zero", clamp "Normal".
	static constexpr int DefaultRound = 3;
	static constexpr int DefaultClamp = 1;

	void RestoreDefaults();
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }

	RadioChoicePanel& GetRoundPanel() const { return *m_RoundModePanel; }
	RadioChoicePanel& GetClampPanel() const { return *m_ClampModePanel; }

	// The control word the round selection makes: every exception masked, denormals-are-zero and flush-to-zero on.
	static u32 ControlWord(int round);

protected:
	// The panel framed with the title; the clamp group's third and fourth items complete it.
	RoundClampPanelBase(wxWindow* parent, const wxString& frameTitle, const wxString& windowName,
						const wxString& clamp2, const wxString& clamp3);

	// Shows the word's rounding mode and the clamp item of the highest clamp bit set.
	void Preview(const AppConfiguration& conf, u32 word, bool clamp1, bool clamp2, bool clamp3);

	RadioChoicePanel* m_RoundModePanel = nullptr;
	RadioChoicePanel* m_ClampModePanel = nullptr;
};

class FpuRoundClampPanel : public RoundClampPanelBase
{
public:
	explicit FpuRoundClampPanel(wxWindow* parent);
	static const wxChar* WindowName() { return L"AdvancedOptionsFPU"; }

	void Apply() override;
	void PreviewConfig(const AppConfiguration& conf, int flags) override;
};

class VuRoundClampPanel : public RoundClampPanelBase
{
public:
	explicit VuRoundClampPanel(wxWindow* parent);
	static const wxChar* WindowName() { return L"AdvancedOptionsVU"; }

	void Apply() override;
	void PreviewConfig(const AppConfiguration& conf, int flags) override;
};

// The command id of both pages' "Restore Defaults".
constexpr int RestoreDefaultsButtonId = 5108;

class EeIopPage : public PresetApplicablePanelBase
{
public:
	explicit EeIopPage(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	RadioChoicePanel& GetEePanel() const { return *m_panel_EE; }
	RadioChoicePanel& GetIopPanel() const { return *m_panel_IOP; }
	HelperCheckBox& GetEeCacheBox() const { return *m_check_EECacheEnable; }
	FpuRoundClampPanel& GetAdvanced() const { return *m_advanced; }

protected:
	void OnRestoreDefaults(wxCommandEvent& evt);

	RadioChoicePanel* m_panel_EE = nullptr;
	RadioChoicePanel* m_panel_IOP = nullptr;
	HelperCheckBox* m_check_EECacheEnable = nullptr;
	FpuRoundClampPanel* m_advanced = nullptr;
};

class VuPage : public PresetApplicablePanelBase
{
public:
	explicit VuPage(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	RadioChoicePanel& GetVu0Panel() const { return *m_panel_VU0; }
	RadioChoicePanel& GetVu1Panel() const { return *m_panel_VU1; }
	VuRoundClampPanel& GetAdvanced() const { return *m_advanced; }

protected:
	void OnRestoreDefaults(wxCommandEvent& evt);

	RadioChoicePanel* m_panel_VU0 = nullptr;
	RadioChoicePanel* m_panel_VU1 = nullptr;
	VuRoundClampPanel* m_advanced = nullptr;
};

// Whether the host has SSE2, which the EE recompiler and the VU recompilers need; tests may replace it.
extern bool (*CpuPagesHostHasSse2)();
