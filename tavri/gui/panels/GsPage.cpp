/*
 * Builds the page for frame limiting, frame skipping and two GS thread switches, and carries their
 * values to and from the configuration. The page holds two sub-panels, and all three follow one
 * pattern: the constructor creates the controls and ends with PreviewConfig on g_Conf,
 * PreviewConfig fills the controls from a configuration, and Apply writes them back to g_Conf. The
 * page's PreviewConfig can pass a preview on to the sub-panels, but its Apply writes only its own
 * two switches. Both sub-panels write to the same Framerate settings and clamp them at the end of
 * their Apply.
 */
#include "gui/panels/GsPage.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "gui/App.h"

namespace
{
// Makes a spin control for the inclusive range min to max. It starts at min; the real value comes
// later from PreviewConfig.
wxSpinCtrl* MakeSpin(wxWindow* parent, int min, int max)
{
	auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, min,
								max, min, L"wxSpinCtrl");
	// Seven digits and the arrows; this toolkit's spin control draws its two buttons beside the digits and needs
	// its own best width for them.
	SetSpinWidth(spin);
	// Takes the wider of the width set by SetSpinWidth and the control's own best width.
	// wxDefaultCoord leaves the height unconstrained.
	spin->SetMinSize(wxSize(std::max(spin->GetMinWidth(), spin->GetBestSize().GetWidth()), wxDefaultCoord));
	return spin;
}

// One row of a five-column grid: label, spacer, control, unit, spacer.
void AddRow(wxPanelWithHelpers& panel, wxFlexGridSizer& grid, const wxString& label, wxWindow* control,
			const wxString& unit)
{
	// Each call must add exactly as many cells as the grid has columns, here five. wxFlexGridSizer
	// fills cells in order, so one cell more or less would shift all the rows that follow.
	grid.Add(panel.MakeLabel(&panel, label), wxSizerFlags().Align(wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT));
	grid.AddSpacer(5);
	grid.Add(control, wxSizerFlags().Expand());
	grid.Add(panel.MakeLabel(&panel, unit), wxSizerFlags().Align(wxALIGN_CENTRE_VERTICAL));
	grid.AddSpacer(5);
}

// Takes the spin's whole percent as the raw fixed-point value, with no scaling: 150 in the spin
// becomes Raw 150, and PreviewConfig puts that same Raw back into the spin.
FixedInt<100> Percent(int value)
{
	return FixedInt<100>::FromRaw(value);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Frame limiter
// ---------------------------------------------------------------------------------------------------------------------
FrameRatePanel::FrameRatePanel(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	AddFrame(_("Framelimiter"));
	SetMinWidth(280);

	m_check_LimiterDisable =
		new HelperCheckBox(this, _("Disable Framelimiting"),
						   _("Useful for running benchmarks. Toggle this option in-game by pressing F4."));
	m_check_LimiterDisable->SetToolTip(
		GetTranslatedText(L"!ContextTip:Framelimiter:Disable",
						  L"Note that when Framelimiting is disabled, Turbo and SlowMotion modes will not be available "
						  L"either."));

	// Slow motion may go down to 1 percent, while the base and turbo speeds stop at 10.
	m_spin_NominalPct = MakeSpin(this, 10, 1000);
	m_spin_SlomoPct = MakeSpin(this, 1, 1000);
	m_spin_TurboPct = MakeSpin(this, 10, 1000);
	m_text_BaseNtsc = MakeNumericInput(this, 7, wxTE_RIGHT);
	m_text_BasePal = MakeNumericInput(this, 7, wxTE_RIGHT);

	auto* scalars = new wxFlexGridSizer(5, 0, 0);
	AddRow(*this, *scalars, _("Base Framerate Adjust:"), m_spin_NominalPct, L"%");
	AddRow(*this, *scalars, _("Slow Motion Adjust:"), m_spin_SlomoPct, L"%");
	AddRow(*this, *scalars, _("Turbo Adjust:"), m_spin_TurboPct, L"%");

	// A second grid, so that the column widths of the rate rows do not depend on those of the
	// percent rows.
	auto* rates = new wxFlexGridSizer(5, 0, 0);
	AddRow(*this, *rates, _("NTSC Framerate:"), m_text_BaseNtsc, _("FPS"));
	AddRow(*this, *rates, _("PAL Framerate:"), m_text_BasePal, _("FPS"));

	wxSizer& sizer = *GetSizer();
	sizer.Add(m_check_LimiterDisable, wxSizerFlags().Expand());
	sizer.Add(scalars, wxSizerFlags().Expand().Border(wxTOP, 4));
	sizer.Add(rates, wxSizerFlags().Expand().Border(wxTOP, 4));

	// Needs all the controls above to exist, as it writes to each of them.
	PreviewConfig(*g_Conf, 0);
}

void FrameRatePanel::PreviewConfig(const AppConfiguration& conf, int flags)
{
	const EmuSettings::GSOptions& gs = conf.VmSettings.GS;
	// The box says "disable" and the setting says "enable", so the value is inverted here and
	// again in Apply.
	if (!(flags & 1))
		m_check_LimiterDisable->SetValue(!gs.FrameLimitEnable);

	m_spin_NominalPct->SetValue(conf.Framerate.NominalScalar.Raw);
	m_spin_SlomoPct->SetValue(conf.Framerate.SlomoScalar.Raw);
	m_spin_TurboPct->SetValue(conf.Framerate.TurboScalar.Raw);
	// ChangeValue sets the text without sending a text event, which SetValue would do.
	m_text_BaseNtsc->ChangeValue(gs.FramerateNTSC.ToString());
	m_text_BasePal->ChangeValue(gs.FrameratePAL.ToString());

	// The limiter box is not in this list, so it stays usable while presets are on.
	for (wxSpinCtrl* spin : {m_spin_NominalPct, m_spin_SlomoPct, m_spin_TurboPct})
		spin->Enable(!conf.EnablePresets);
	// The base rates are shown only: they follow the video standards.
	m_text_BaseNtsc->Disable();
	m_text_BasePal->Disable();
}

void FrameRatePanel::Apply()
{
	EmuSettings::GSOptions& gs = g_Conf->VmSettings.GS;
	gs.FrameLimitEnable = !m_check_LimiterDisable->GetValue();
	g_Conf->Framerate.NominalScalar = Percent(m_spin_NominalPct->GetValue());
	g_Conf->Framerate.TurboScalar = Percent(m_spin_TurboPct->GetValue());
	g_Conf->Framerate.SlomoScalar = Percent(m_spin_SlomoPct->GetValue());

	try
	{
		// The fields are disabled for the user but still read here: the text that PreviewConfig
		// wrote with ToString is parsed back into the settings.
		gs.FramerateNTSC.FromString(m_text_BaseNtsc->GetValue());
		gs.FrameratePAL.FromString(m_text_BasePal->GetValue());
	}
	catch (Exception::ParseError&)
	{
		// The parse error is turned into the refusal type that names this panel. The diagnostic
		// text quotes both inputs, because the catch cannot tell which of the two failed.
		Exception::CannotApplySettings refusal(this);
		refusal.SetDiagMsg(wxString::Format(L"Error while parsing either NTSC or PAL framerate settings.\n\tNTSC "
											L"Input = %s\n\tPAL Input  = %s",
											m_text_BaseNtsc->GetValue(), m_text_BasePal->GetValue()));
		refusal.SetUserMsg(_("Error while parsing either NTSC or PAL framerate settings.  Settings must be valid "
							 "floating point numerics."));
		throw refusal;
	}
	// Runs once the three scalars are in place. A refused rate throws above and does not get this
	// far.
	ClampScalarPercent(g_Conf->Framerate);
}

// ---------------------------------------------------------------------------------------------------------------------
// Frame skipping
// ---------------------------------------------------------------------------------------------------------------------
FrameSkipModePanel::FrameSkipModePanel(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	AddFrame(_("Frame Skipping"));
	SetMinWidth(350);

	m_radio_SkipMode = new RadioChoicePanel(this);
	// The order of these items is a contract: their positions 0, 1 and 2 are the selection numbers
	// that PreviewConfig sets and Apply switches on.
	m_radio_SkipMode->Append(RadioPanelItem(_("Disabled [default]")));
	m_radio_SkipMode->Append(RadioPanelItem(_("Skip when on Turbo only (TAB to enable)")));
	m_radio_SkipMode->Append(RadioPanelItem(_("Constant skipping"))
								 .SetToolTip(_("Normal and Turbo limit rates skip frames.  Slow motion mode will "
											   "still disable frameskipping.")));
	m_radio_SkipMode->Realize();

	m_spin_FramesToDraw = MakeSpin(this, 0, 100);
	m_spin_FramesToSkip = MakeSpin(this, 0, 100);
	// Four columns, matched by the four cells that each pass of the loop adds: spin, gap, label,
	// gap.
	auto* grid = new wxFlexGridSizer(4, 0, 0);
	for (auto [spin, label] :
		 {std::pair{m_spin_FramesToDraw, _("Frames to Draw")}, std::pair{m_spin_FramesToSkip, _("Frames to Skip")}})
	{
		grid->Add(spin);
		grid->AddSpacer(5);
		grid->Add(MakeLabel(this, label), wxSizerFlags().Align(wxALIGN_CENTRE_VERTICAL));
		grid->AddSpacer(5);
	}

	wxSizer& sizer = *GetSizer();
	sizer.Add(m_radio_SkipMode, wxSizerFlags().Expand());
	sizer.Add(grid, wxSizerFlags().Border(wxTOP, 4));
	sizer.Add(MakeHeading(this, GetTranslatedText(L"!Panel:Frameskip:Heading",
												  L"Notice: Due to PS2 hardware design, precise frame skipping is "
												  L"impossible. Enabling it will cause severe graphical errors in "
												  L"some games.")),
			  wxSizerFlags().Expand().Border(wxTOP, 4));
	sizer.AddSpacer(24);

	PreviewConfig(*g_Conf, 0);
}

void FrameSkipModePanel::PreviewConfig(const AppConfiguration& conf, int)
{
	const FramerateSettings& rate = conf.Framerate;
	// SkipOnLimit is tested first because constant skipping sets both flags. Both true gives 2,
	// SkipOnTurbo alone gives 1, neither gives 0. Testing SkipOnTurbo first would show constant
	// skipping as Turbo only.
	m_radio_SkipMode->SetSelection(rate.SkipOnLimit ? 2 : rate.SkipOnTurbo ? 1 : 0);
	m_spin_FramesToDraw->SetValue(conf.VmSettings.GS.FramesToDraw);
	m_spin_FramesToSkip->SetValue(conf.VmSettings.GS.FramesToSkip);
	// Presets grey this panel as a whole, unlike the frame rate panel, which greys single
	// controls.
	Enable(!conf.EnablePresets);
}

void FrameSkipModePanel::Apply()
{
	EmuSettings::GSOptions& gs = g_Conf->VmSettings.GS;
	FramerateSettings& rate = g_Conf->Framerate;
	gs.FramesToDraw = m_spin_FramesToDraw->GetValue();
	gs.FramesToSkip = m_spin_FramesToSkip->GetValue();
	// There is no default case: a selection outside 0 to 2 leaves the skip flags as they were,
	// though the two frame counts are already stored.
	switch (m_radio_SkipMode->GetSelection())
	{
		case 0:
			rate.SkipOnLimit = false;
			rate.SkipOnTurbo = false;
			// Turns the machine's own switch off as well, so that skipping which is already
			// running stops.
			gs.FrameSkipEnable = false;
			break;
		case 1:
			// Skipping starts with Turbo: the machine's switch is left as it is until then.
			rate.SkipOnLimit = false;
			rate.SkipOnTurbo = true;
			break;
		case 2:
			rate.SkipOnLimit = true;
			// Set together with SkipOnLimit, since this mode skips at Turbo speed too.
			// PreviewConfig relies on its own test order to tell this pair from mode 1.
			rate.SkipOnTurbo = true;
			gs.FrameSkipEnable = true;
			break;
	}
	ClampScalarPercent(rate);
}

// ---------------------------------------------------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------------------------------------------------
GsPage::GsPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	auto* left = new wxPanelWithHelpers(this, wxVERTICAL);
	auto* right = new wxPanelWithHelpers(this, wxVERTICAL);

	// Each sub-panel is a child of its column's panel and loads itself from g_Conf in its own
	// constructor.
	m_framerate = new FrameRatePanel(left);
	m_frameskip = new FrameSkipModePanel(right);

	m_check_SynchronousGS =
		new HelperCheckBox(left, _("Use Synchronized MTGS"),
						   _("For troubleshooting potential bugs in the MTGS only, as it is potentially very slow."));
	m_check_SynchronousGS->SetToolTip(
		GetTranslatedText(L"!ContextTip:GS:SyncMTGS",
						  L"Enable this if you think MTGS thread sync is causing crashes or graphical errors."));
	m_check_DisableOutput =
		new HelperCheckBox(left, _("Disable all GS output"),
						   _("Completely disables all GS plugin activity; ideal for benchmarking EEcore components."));
	m_check_DisableOutput->SetToolTip(GetTranslatedText(
		L"!ContextTip:GS:DisableOutput",
		L"Removes any benchmark noise caused by the MTGS thread or GPU overhead.  This option is best used in "
		L"conjunction with savestates: save a state at an ideal scene, enable this option, and re-load the "
		L"savestate.\n\nWarning: This option can be enabled on-the-fly but typically cannot be disabled on-the-fly "
		L"(video will typically be garbage)."));

	left->GetSizer()->Add(m_framerate, wxSizerFlags().Expand());
	left->GetSizer()->AddSpacer(5);
	left->GetSizer()->Add(m_check_SynchronousGS, wxSizerFlags().Expand());
	left->GetSizer()->Add(m_check_DisableOutput, wxSizerFlags().Expand());
	right->GetSizer()->Add(m_frameskip, wxSizerFlags().Expand());
	right->GetSizer()->AddSpacer(5);

	auto* columns = new wxFlexGridSizer(2, 0, 0);
	// Both columns get the same proportion, so extra width is shared equally between them.
	columns->AddGrowableCol(0, 1);
	columns->AddGrowableCol(1, 1);
	columns->Add(left, wxSizerFlags().Expand());
	columns->Add(right, wxSizerFlags().Expand());
	GetSizer()->Add(columns, wxSizerFlags().Expand());

	// Flags 0 fills only the page's own two boxes; the sub-panels have already filled themselves.
	PreviewConfig(*g_Conf, 0);
}

void GsPage::PreviewConfig(const AppConfiguration& conf, int flags)
{
	m_check_SynchronousGS->SetValue(conf.VmSettings.GS.SynchronousMTGS);
	m_check_DisableOutput->SetValue(conf.VmSettings.GS.DisableOutput);
	m_check_SynchronousGS->Enable(!conf.EnablePresets);
	m_check_DisableOutput->Enable(!conf.EnablePresets);
	// A bit test: the preset preview passes 3.
	if (flags & 2)
	{
		// With flags 3 the test 3 & 2 is nonzero, so both sub-panels are refreshed with flags 1.
		// The frame rate panel then leaves its limiter box alone; the frame skip panel ignores its
		// flags. With flags 0 neither is touched here, as each has its own OnSettingsApplied.
		m_frameskip->PreviewConfig(conf, 1);
		m_framerate->PreviewConfig(conf, 1);
	}
}

void GsPage::Apply()
{
	// The sub-panels are not applied from here; their values reach g_Conf through their own Apply.
	g_Conf->VmSettings.GS.SynchronousMTGS = m_check_SynchronousGS->GetValue();
	g_Conf->VmSettings.GS.DisableOutput = m_check_DisableOutput->GetValue();
}
