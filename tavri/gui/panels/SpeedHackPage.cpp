/*
 * Builds a settings page that shows the speedhack options of a configuration and writes them back
 * on request. PreviewConfig is the one path from a configuration to the controls:
 * OnSettingsApplied feeds it g_Conf, and OnRestoreDefaults feeds it a modified copy. Apply is the
 * way back and the only place here that changes g_Conf, so edits and restored defaults stay in the
 * controls until it runs. The constructor reads no configuration, so a preview has to follow it
 * before the page shows real values. Slider events refresh the message texts, and clicks on the
 * master box enable or disable the two columns.
 */
#include "gui/panels/SpeedHackPage.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statline.h>

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "gui/App.h"

namespace
{
// A framed group: a panel named "panel" whose sizer is a vertical static box titled with the label.
wxPanelWithHelpers* FramedGroup(wxWindow* parent, const wxString& label)
{
	auto* group = new wxPanelWithHelpers(parent, label);
	group->SetName(L"panel");
	return group;
}

// The box is made a child of the group, not of the page, so disabling the column that holds the
// group disables the box too. The group's sizer only places it.
HelperCheckBox* AddHack(wxPanelWithHelpers& group, const wxString& label, const wxString& description,
						const wxString& tipKey, const wxString& tip)
{
	auto* box = new HelperCheckBox(&group, label, description);
	box->SetToolTip(GetTranslatedText(tipKey, tip));
	group.GetSizer()->Add(box, wxSizerFlags().Expand());
	return box;
}

wxSlider* MakeSlider(wxWindow* parent, int value, int min, int max)
{
	// The labels show the position as a number, and each message text opens with that same number.
	// This is why the EE slider runs from 1 although its stored setting starts at 0.
	return new wxSlider(parent, wxID_ANY, value, min, max, wxDefaultPosition, wxDefaultSize,
						wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS, wxDefaultValidator, L"slider");
}

// A framed slider with its red three-line message under it; the two share the tool tip.
wxPanelWithHelpers* SliderGroup(wxWindow* parent, const wxString& label, int value, int min, int max,
								const wxString& tip, wxSlider*& slider, WrapTextLabel*& message)
{
	wxPanelWithHelpers* group = FramedGroup(parent, label);
	slider = MakeSlider(group, value, min, max);
	// Starts out empty; UpdateMessages fills it in once a configuration is previewed or the slider
	// moves.
	message = group->MakeWrappedText(group, wxEmptyString);
	message->SetHeightInLines(3);
	message->SetForegroundColour(wxColour(L"Red"));
	tvSetToolTip(slider, tip);
	tvSetToolTip(message, tip);
	group->GetSizer()->Add(slider, wxSizerFlags().Expand());
	group->GetSizer()->Add(message, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 5));
	return group;
}
} // namespace

namespace
{
// One row per slider position. Both strings go to GetTranslatedText at each lookup, so the tables
// hold no translated text themselves.
struct SliderMessage
{
	const wchar_t* key;
	const wchar_t* text;
};

// The message of the position among the slider's (the first one is the slider's minimum).
template <size_t N>
wxString MessageOf(const SliderMessage (&messages)[N], int position, int min)
{
	// The lower bound keeps the index below from going negative, and the cast keeps the comparison
	// signed. With three rows and a minimum of 1, positions 1 to 3 pass while 0 and 4 get the
	// fixed text.
	if (position < min || position >= min + static_cast<int>(N))
		return L"Unreachable Warning Suppressor!!";
	// The index counts from the slider's minimum: EE position 2 with minimum 1 picks messages[1],
	// the 33% text.
	const SliderMessage& message = messages[position - min];
	return GetTranslatedText(message.key, message.text);
}
} // namespace

// The row order and the minimum of 1 must match the range given to the EE slider in the
// constructor. A position added there needs a row here.
wxString SpeedHackPage::EeCycleMessage(int position)
{
	static const SliderMessage messages[] = {
		{L"!Panel:Speedhacks:EECycleX1",
		 L"1 - Default cyclerate. This closely matches the actual speed of a real PS2 EmotionEngine."},
		{L"!Panel:Speedhacks:EECycleX2",
		 L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games with high compatibility."},
		{L"!Panel:Speedhacks:EECycleX3", L"3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* "
										 L"cause stuttering audio on many FMVs."},
	};
	return MessageOf(messages, position, 1);
}

// The minimum is 0, so the position, the row index and the stored VUCycleSteal value are all the
// same number, 0 to 3.
wxString SpeedHackPage::VuCycleMessage(int position)
{
	static const SliderMessage messages[] = {
		{L"!Panel:Speedhacks:VUCycleStealOff", L"0 - Disables VU Cycle Stealing.  Most compatible setting!"},
		{L"!Panel:Speedhacks:VUCycleSteal1",
		 L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most games."},
		{L"!Panel:Speedhacks:VUCycleSteal2",
		 L"2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant speedups in some games."},
		{L"!Panel:Speedhacks:VUCycleSteal3", L"3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will "
											 L"cause flickering visuals or slowdown in most games."},
	};
	return MessageOf(messages, position, 0);
}

SpeedHackPage::SpeedHackPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	m_check_Enable = new HelperCheckBox(
		this, _("Enable speedhacks"),
		GetTranslatedText(L"!Panel:Speedhacks:Overview",
						  L"Speedhacks usually improve emulation speed, but can cause glitches, broken audio, and "
						  L"false FPS readings.  When having emulation problems, disable this panel first."));
	m_check_Enable->SetToolTip(_("A safe and easy way to make sure that all speedhacks are completely disabled."));
	m_check_Enable->SetSubPadding(1);

	// Everything the master switch governs is a descendant of these two panels. The master box
	// itself is a child of the page, so it stays clickable while the columns are disabled.
	m_left = new wxPanelWithHelpers(this, wxVERTICAL);
	m_right = new wxPanelWithHelpers(this, wxVERTICAL);
	m_left->SetMinWidth(300);
	m_right->SetMinWidth(300);

	// EE cycle rate and the other hacks.
	wxPanelWithHelpers* eeGroup = SliderGroup(
		m_left, _("EE Cyclerate [Not Recommended]"), 1, 1, 3,
		GetTranslatedText(L"!ContextTip:Speedhacks:EECycleRate Slider",
						  L"Setting higher values on this slider effectively reduces the clock speed of the "
						  L"EmotionEngine's R5900 core cpu, and typically brings big speedups to games that fail to "
						  L"utilize the full potential of the real PS2 hardware."),
		m_slider_eecycle, m_msg_eecycle);

	wxPanelWithHelpers* otherGroup = FramedGroup(m_left, _("Other Hacks"));
	m_left->GetSizer()->Add(eeGroup, wxSizerFlags().Expand());
	m_left->GetSizer()->Add(otherGroup, wxSizerFlags().Expand());

	// VU cycle stealing and the microVU hacks.
	wxPanelWithHelpers* vuGroup =
		SliderGroup(m_right, _("VU Cycle Stealing [Not Recommended]"), 0, 0, 3,
					GetTranslatedText(
						L"!ContextTip:Speedhacks:VUCycleStealing Slider",
						L"This slider controls the amount of cycles the VU unit steals from the EmotionEngine.  Higher "
						L"values increase the number of cycles stolen from the EE for each VU microprogram the game "
						L"runs."),
					m_slider_vustealer, m_msg_vustealer);

	wxPanelWithHelpers* mvuGroup = FramedGroup(m_right, _("microVU Hacks"));

	// Describes one hack box. The pointer to member lets a single loop create each box and store
	// it in its own field. The rows copy the group pointers, so both groups must exist before the
	// table is built.
	struct Hack
	{
		HelperCheckBox* SpeedHackPage::*box;
		wxPanelWithHelpers* group;
		wxString label, description;
		const wchar_t* tipKey;
		const wchar_t* tip;
	};
	const Hack hacks[] = {
		{&SpeedHackPage::m_check_intc, otherGroup, _("Enable INTC Spin Detection"),
		 _("Huge speedup for some games, with almost no compatibility side effects. [Recommended]"),
		 L"!ContextTip:Speedhacks:INTC",
		 L"This hack works best for games that use the INTC Status register to wait for vsyncs, which includes "
		 L"primarily non-3D RPG titles. Games that do not use this method of vsync will see little or no speedup from "
		 L"this hack."},
		{&SpeedHackPage::m_check_waitloop, otherGroup, _("Enable Wait Loop Detection"),
		 _("Moderate speedup for some games, with no known side effects. [Recommended]"),
		 L"!ContextTip:Speedhacks:BIFC0",
		 L"Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack attempts to detect loops "
		 L"whose bodies are guaranteed to result in the same machine state for every iteration until a scheduled event "
		 L"triggers emulation of another unit.  After a single iteration of such loops, we advance to the time of the "
		 L"next event or the end of the processor's timeslice, whichever comes first."},
		{&SpeedHackPage::m_check_fastCDVD, otherGroup, _("Enable fast CDVD"),
		 _("Fast disc access, less loading times. [Not Recommended]"), L"!ContextTip:Speedhacks:fastCDVD",
		 L"Check HDLoader compatibility lists for known games that have issues with this. (Often marked as needing "
		 L"'mode 1' or 'slow DVD'"},
		{&SpeedHackPage::m_check_vuFlagHack, mvuGroup, _("mVU Flag Hack"),
		 _("Good Speedup and High Compatibility; may cause bad graphics... [Recommended]"),
		 L"!ContextTip:Speedhacks:vuFlagHack",
		 L"Updates Status Flags only on blocks which will read them, instead of all the time. This is safe most of the "
		 L"time, and Super VU does something similar by default."},
		{&SpeedHackPage::m_check_vuBlockHack, mvuGroup, _("mVU Block Hack"),
		 _("Good Speedup and High Compatibility; may cause bad graphics, SPS, etc..."),
		 L"!ContextTip:Speedhacks:vuBlockHack",
		 L"Assumes that very far into future blocks will not need old flag instance data. This should be pretty safe. "
		 L"It is unknown if this breaks any game..."},
		{&SpeedHackPage::m_check_vuThread, mvuGroup, _("MTVU (Multi-Threaded microVU1)"),
		 _("Good Speedup and High Compatibility; may cause hanging... [Recommended if 3+ cores]"),
		 L"!ContextTip:Speedhacks:vuThread",
		 L"Runs VU1 on its own thread (microVU1-only). Generally a speedup on CPUs with 3 or more cores. This is safe "
		 L"for most games, but a few games are incompatible and may hang. In the case of GS limited games, it may be a "
		 L"slowdown (especially on dual core CPUs)."},
	};
	// Boxes appear within their group in table order. A hack without a row would leave its field
	// null, and PreviewConfig and Apply use all six without a check.
	for (const Hack& hack : hacks)
		this->*hack.box = AddHack(*hack.group, hack.label, hack.description, hack.tipKey, hack.tip);

	// As a child of the right column, the button is disabled along with the hacks. Its click
	// travels up to the page, where the handler is bound by this id.
	m_restoreDefaults = new wxButton(m_right, RestoreDefaultsId, _("Restore Defaults"), wxDefaultPosition,
									 wxDefaultSize, 0, wxDefaultValidator, L"button");
	tvSetToolTip(m_restoreDefaults,
				 _("Resets all speedhack options to their defaults, which consequently turns them all OFF."));

	m_right->GetSizer()->Add(vuGroup, wxSizerFlags().Expand());
	m_right->GetSizer()->Add(mvuGroup, wxSizerFlags().Expand());
	m_right->GetSizer()->AddSpacer(4);
	m_right->GetSizer()->Add(m_restoreDefaults, wxSizerFlags().Right());

	// Two columns without gaps; both are growable, so they share any extra width.
	auto* columns = new wxFlexGridSizer(2, 0, 0);
	columns->AddGrowableCol(0);
	columns->AddGrowableCol(1);
	columns->Add(m_left, wxSizerFlags().Expand());
	columns->Add(m_right, wxSizerFlags().Expand());

	wxSizer& sizer = *GetSizer();
	sizer.Add(m_check_Enable, wxSizerFlags().Expand());
	sizer.Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
			  wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 20));
	sizer.AddSpacer(4);
	sizer.Add(columns, wxSizerFlags().Expand());

	// GTK moves a slider itself before any of these arrive, carrying the new value: they only refresh the messages.
	for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
							 wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_CHANGED})
		Bind(type, &SpeedHackPage::OnSliderScroll, this);
	// Bound on the page, so it catches both sliders as their events travel up. Skip lets the event
	// carry on to other handlers.
	Bind(wxEVT_SLIDER,
		 [this](wxCommandEvent& evt)
		 {
			 evt.Skip();
			 UpdateMessages();
		 });
	// Bound on the inner check box and not on the page, because the page would also receive the
	// clicks of the six hack boxes.
	m_check_Enable->GetCheckBox()->Bind(wxEVT_CHECKBOX, &SpeedHackPage::OnEnableClicked, this);
	Bind(wxEVT_BUTTON, &SpeedHackPage::OnRestoreDefaults, this, RestoreDefaultsId);
}

// Reads both sliders afresh, so callers need not know which one moved.
void SpeedHackPage::UpdateMessages()
{
	m_msg_eecycle->SetLabel(EeCycleMessage(m_slider_eecycle->GetValue()));
	m_msg_vustealer->SetLabel(VuCycleMessage(m_slider_vustealer->GetValue()));
}

// The switch is read from the box, while only the presets flag comes from conf. A ticked box with
// presets on still gives disabled columns. Callers can pass an altered copy to leave the presets
// out of the decision.
void SpeedHackPage::EnableHackControls(const AppConfiguration& conf)
{
	const bool enabled = m_check_Enable->GetValue() && !conf.EnablePresets;
	m_left->Enable(enabled);
	m_right->Enable(enabled);
}

void SpeedHackPage::EnableHackControls()
{
	EnableHackControls(*g_Conf);
}

// Changes only the controls, so conf may be a temporary copy. The flags argument is not used.
void SpeedHackPage::PreviewConfig(const AppConfiguration& conf, int)
{
	const EmuSettings::SpeedhackOptions& hacks = conf.VmSettings.Speedhacks;
	m_check_Enable->SetValue(conf.EnableSpeedHacks);
	// The stored rate counts from 0 and the slider from 1: a rate of 2 shows as position 3. Apply
	// subtracts the 1 again.
	m_slider_eecycle->SetValue(hacks.EECycleRate + 1);
	m_slider_vustealer->SetValue(hacks.VUCycleSteal);
	// Must follow both SetValue calls, since the messages are chosen from the slider positions.
	UpdateMessages();
	m_check_vuFlagHack->SetValue(hacks.vuFlagHack);
	m_check_vuBlockHack->SetValue(hacks.vuBlockHack);
	m_check_vuThread->SetValue(hacks.vuThread);
	m_check_intc->SetValue(hacks.IntcStat);
	m_check_waitloop->SetValue(hacks.WaitLoop);
	m_check_fastCDVD->SetValue(hacks.fastCDVD);
	// Must come after the master box is set above, because it reads the box and not
	// conf.EnableSpeedHacks.
	EnableHackControls(conf);
	Layout();
	// With presets on, the whole page is disabled, master box included; the call above covers only
	// the columns.
	Enable(!conf.EnablePresets);
}

void SpeedHackPage::OnSettingsApplied()
{
	PreviewConfig(*g_Conf, 0);
}

// Hack values are stored even when the master box is off, so they are kept for when it is turned
// on again. Position 3 of the EE slider is stored as rate 2. Without an application object the
// override reset is skipped.
void SpeedHackPage::Apply()
{
	g_Conf->EnableSpeedHacks = m_check_Enable->GetValue();
	auto& hacks = g_Conf->VmSettings.Speedhacks;
	hacks.EECycleRate = static_cast<u8>(m_slider_eecycle->GetValue() - 1);
	hacks.VUCycleSteal = static_cast<u8>(m_slider_vustealer->GetValue());
	hacks.vuFlagHack = m_check_vuFlagHack->GetValue();
	hacks.vuBlockHack = m_check_vuBlockHack->GetValue();
	hacks.vuThread = m_check_vuThread->GetValue();
	hacks.IntcStat = m_check_intc->GetValue();
	hacks.WaitLoop = m_check_waitloop->GetValue();
	hacks.fastCDVD = m_check_fastCDVD->GetValue();
	// The user's own values count from here on, whatever the command line said.
	if (TavriApp* app = GetTavriApp())
		app->Overrides.DisableSpeedhacks = false;
}

// The box already has its new state here. The copy turns presets off so that the columns follow
// the box alone, even if g_Conf still has presets on while the page previews a configuration
// without them.
void SpeedHackPage::OnEnableClicked(wxCommandEvent& evt)
{
	AppConfiguration copy(*g_Conf);
	copy.EnablePresets = false;
	EnableHackControls(copy);
	evt.Skip();
}

// Only the hack values are replaced by defaults; the master switch is shown as g_Conf holds it.
// Turning presets off in the copy keeps the page enabled after the preview. Nothing is stored
// until Apply.
void SpeedHackPage::OnRestoreDefaults(wxCommandEvent& evt)
{
	AppConfiguration copy(*g_Conf);
	copy.VmSettings.Speedhacks = EmuSettings::SpeedhackOptions();
	copy.EnablePresets = false;
	PreviewConfig(copy, 0);
	evt.Skip();
}

void SpeedHackPage::OnSliderScroll(wxScrollEvent& evt)
{
	UpdateMessages();
	evt.Skip();
}
