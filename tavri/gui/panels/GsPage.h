#pragma once

// The "GS" page of the emulation settings: the frame limiter (its three speed scalars and the NTSC and PAL base
// rates), frame skipping, and two switches of the GS worker thread. The page and its two framed sub-panels are
// each an applicable panel; the preset preview reaches the sub-panels through the page.

#include "Config.h"
#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;
class RadioChoicePanel;
class wxSpinCtrl;
class wxTextCtrl;

class FrameRatePanel : public PresetApplicablePanelBase
{
public:
	explicit FrameRatePanel(wxWindow* parent);

	// Refuses when a rate does not parse.
	void Apply() override;
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }
	// With flags bit 0 (a preview through the page) the "Disable Framelimiting" box keeps what the user gave it.
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	HelperCheckBox& GetDisableLimiter() const { return *m_check_LimiterDisable; }
	wxSpinCtrl& GetNominal() const { return *m_spin_NominalPct; }
	wxSpinCtrl& GetSlomo() const { return *m_spin_SlomoPct; }
	wxSpinCtrl& GetTurbo() const { return *m_spin_TurboPct; }
	wxTextCtrl& GetNtsc() const { return *m_text_BaseNtsc; }
	wxTextCtrl& GetPal() const { return *m_text_BasePal; }

protected:
	HelperCheckBox* m_check_LimiterDisable = nullptr;
	wxSpinCtrl* m_spin_NominalPct = nullptr;
	wxSpinCtrl* m_spin_SlomoPct = nullptr;
	wxSpinCtrl* m_spin_TurboPct = nullptr;
	wxTextCtrl* m_text_BaseNtsc = nullptr;
	wxTextCtrl* m_text_BasePal = nullptr;
};

class FrameSkipModePanel : public PresetApplicablePanelBase
{
public:
	explicit FrameSkipModePanel(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	RadioChoicePanel& GetModes() const { return *m_radio_SkipMode; }
	wxSpinCtrl& GetFramesToDraw() const { return *m_spin_FramesToDraw; }
	wxSpinCtrl& GetFramesToSkip() const { return *m_spin_FramesToSkip; }

protected:
	RadioChoicePanel* m_radio_SkipMode = nullptr;
	wxSpinCtrl* m_spin_FramesToDraw = nullptr;
	wxSpinCtrl* m_spin_FramesToSkip = nullptr;
};

class GsPage : public PresetApplicablePanelBase
{
public:
	explicit GsPage(wxWindow* parent);

	void Apply() override;
	void OnSettingsApplied() override { PreviewConfig(*g_Conf, 0); }
	void PreviewConfig(const AppConfiguration& conf, int flags) override;

	HelperCheckBox& GetSyncMtgs() const { return *m_check_SynchronousGS; }
	HelperCheckBox& GetDisableOutput() const { return *m_check_DisableOutput; }
	FrameRatePanel& GetFrameRate() const { return *m_framerate; }
	FrameSkipModePanel& GetFrameSkip() const { return *m_frameskip; }

protected:
	HelperCheckBox* m_check_SynchronousGS = nullptr;
	HelperCheckBox* m_check_DisableOutput = nullptr;
	FrameRatePanel* m_framerate = nullptr;
	FrameSkipModePanel* m_frameskip = nullptr;
};
