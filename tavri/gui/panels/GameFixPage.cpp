/*
 * Builds the page of manual game fixes and moves their state between the check boxes and the
 * configuration. One index, the GamefixId value, ties together a row of the label table, a box in
 * m_checkbox and a fix in the settings. PreviewConfig copies a configuration into the boxes, Apply
 * copies the boxes back into g_Conf, and EnableFixControls greys the fix boxes by the master box
 * and the preset switch. The constructor sets only the master box and the greying; the marks of
 * the fixes arrive with PreviewConfig.
 */
#include "gui/panels/GameFixPage.h"

#include <wx/statbox.h>

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "gui/App.h"

GameFixPage::GameFixPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	struct Fix
	{
		wxString label;
		wxString tip; // empty: none
	};
	// The rows must stand in the order of GamefixId, since the row number is cast to that type
	// when a mark is read or stored. A row out of place would put a label on a different fix.
	const Fix fixes[GamefixId_COUNT] = {
		{_("VU Add Hack - Fixes Tri-Ace games boot crash."),
		 _("Games that need this hack to boot:\n * Star Ocean 3\n * Radiata Stories\n * Valkyrie Profile 2")},
		{_("VU Clip Flag Hack - For Persona games (SuperVU recompiler only!)"), wxEmptyString},
		{_("FPU Compare Hack - For Digimon Rumble Arena 2."), wxEmptyString},
		{_("FPU Multiply Hack - For Tales of Destiny."), wxEmptyString},
		{_("FPU Negative Div Hack - For Gundam games."), wxEmptyString},
		{_("VU XGkick Hack - For Erementar Gerad."), wxEmptyString},
		{_("FFX videos fix - Fixes bad graphics overlay in FFX videos."), wxEmptyString},
		{_("EE timing hack - Multi purpose hack. Try if all else fails."),
		 GetTranslatedText(L"!ContextTip:Gamefixes:EE Timing Hack",
						   L"Known to affect following games:\n * Digital Devil Saga (Fixes FMV and crashes)\n * SSX "
						   L"(Fixes bad graphics and crashes)\n * Resident Evil: Dead Aim (Causes garbled textures)")},
		{_("Skip MPEG hack - Skips videos/FMVs in games to avoid game hanging/freezes."), wxEmptyString},
		{_("OPH Flag hack - Try if your game freezes showing the same frame."),
		 GetTranslatedText(L"!ContextTip:Gamefixes:OPH Flag hack",
						   L"Known to affect following games:\n * Bleach Blade Battler\n * Growlanser II and III\n * "
						   L"Wizardry")},
		{_("Ignore DMAC writes when it is busy."),
		 GetTranslatedText(L"!ContextTip:Gamefixes:DMA Busy hack",
						   L"Known to affect following games:\n * Mana Khemia 1 (Going \"off campus\")\n")},
		{_("Simulate VIF1 FIFO read ahead. Fixes slow loading games."),
		 GetTranslatedText(L"!ContextTip:Gamefixes:VIF1 FIFO hack",
						   L"Known to affect following games:\n * Test Drive Unlimited\n * Transformers")},
		{_("Delay VIF1 Stalls (VIF1 FIFO) - For SOCOM 2 HUD."), wxEmptyString},
		{_("Ignore Bus Direction on Path3 Transfer - Used for Hotwheels"), wxEmptyString},
	};

	m_check_Enable = new HelperCheckBox(
		this, _("Enable manual game fixes [Not recommended]"),
		GetTranslatedText(L"!Panel:Gamefixes:Compat Warning",
						  L"Gamefixes can work around wrong emulation in some titles. \nThey may also cause "
						  L"compatibility or performance issues. \n\nIt's better to enable 'Automatic game fixes' at "
						  L"the main menu instead, and leave this page empty. \n('Automatic' means: selectively use "
						  L"specific tested fixes for specific games)"));
	m_check_Enable->SetToolTip(_("The safest way to make sure that all game fixes are completely disabled."));
	m_check_Enable->SetSubPadding(1);
	m_check_Enable->SetValue(g_Conf->EnableGameFixes);

	auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Gamefixes"));
	for (int i = 0; i < GamefixId_COUNT; ++i)
	{
		m_checkbox[i] = new HelperCheckBox(group->GetStaticBox(), fixes[i].label);
		if (!fixes[i].tip.IsEmpty())
			m_checkbox[i]->SetToolTip(fixes[i].tip);
		group->Add(m_checkbox[i], wxSizerFlags().Expand());
	}

	GetSizer()->Add(m_check_Enable, wxSizerFlags().Expand().Border(wxALL, 4));
	GetSizer()->Add(group, wxSizerFlags().Expand());

	m_check_Enable->GetCheckBox()->Bind(wxEVT_CHECKBOX, &GameFixPage::OnEnableClicked, this);
	// Comes last because it walks all of m_checkbox and reads the master box, so each pointer must
	// be set by now.
	EnableFixControls(*g_Conf);
}

void GameFixPage::EnableFixControls(const AppConfiguration& conf)
{
	// Enable changes only whether a box can be used, not its mark, so the marks survive the master
	// switch being off.
	const bool enabled = m_check_Enable->GetValue() && !conf.EnablePresets;
	for (HelperCheckBox* box : m_checkbox)
		box->Enable(enabled);
}

void GameFixPage::PreviewConfig(const AppConfiguration& conf, int)
{
	for (int i = 0; i < GamefixId_COUNT; ++i)
		m_checkbox[i]->SetValue(conf.VmSettings.Gamefixes.Get(static_cast<GamefixId>(i)));
	// Must come before EnableFixControls, which reads the master box and not conf.EnableGameFixes.
	m_check_Enable->SetValue(conf.EnableGameFixes);
	EnableFixControls(conf);
	Enable(!conf.EnablePresets);
}

void GameFixPage::OnSettingsApplied()
{
	PreviewConfig(*g_Conf, 0);
}

void GameFixPage::Apply()
{
	// The marks below are stored even when this is false, so they are still there when the switch
	// is turned on again.
	g_Conf->EnableGameFixes = m_check_Enable->GetValue();
	for (int i = 0; i < GamefixId_COUNT; ++i)
		g_Conf->VmSettings.Gamefixes.Set(static_cast<GamefixId>(i), m_checkbox[i]->GetValue());
	// The page's fixes count from here on, not the command line's list.
	if (TavriApp* app = GetTavriApp())
		app->Overrides.ApplyCustomGamefixes = false;
}

void GameFixPage::OnEnableClicked(wxCommandEvent& evt)
{
	AppConfiguration copy(*g_Conf);
	// A click is judged by the master box alone. If g_Conf still has presets on while the page
	// shows a previewed configuration without them, the fixes would otherwise stay grey. Working
	// on a copy leaves g_Conf unchanged.
	copy.EnablePresets = false;
	EnableFixControls(copy);
	evt.Skip();
}
