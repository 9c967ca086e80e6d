/*
 * Builds the settings dialogs for emulation, components and appearance, each as a list book filled
 * from a table of page specs. The constructors run the same sequence: book with icons, pages,
 * layout, then the OK, Cancel and Apply row, to which the emulation dialog adds its preset
 * controls. Moving those controls previews a preset on a copy of g_Conf, and the pre-apply hook
 * writes the chosen preset into g_Conf itself. Warnings about command-line overrides are posted
 * from the constructors, so they appear once the event loop runs again.
 */
#include "gui/dialogs/ConfigurationDialog.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/TextWrap.h"
#include "gui/App.h"
#include "gui/AppPresets.h"
#include "gui/AppResources.h"
#include "gui/DialogLaunchers.h"
#include "gui/GlobalCommands.h"
#include "gui/MainWindow.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/CpuPages.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/GameFixPage.h"
#include "gui/panels/GsPage.h"
#include "gui/panels/GsWindowPage.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "gui/panels/SpeedHackPage.h"

namespace
{
// The settings pages' icons; without an application there is no list and every id is -1.
wxImageList* SettingsImages()
{
	TavriApp* app = GetTavriApp();
	return app ? &ConfigDialogIconList(*app) : nullptr;
}

AppImageIds SettingsIconIds()
{
	TavriApp* app = GetTavriApp();
	if (!app)
		return AppImageIds();
	// Called for its effect, as the returned list is dropped; the ids are read only after it, so
	// keep the two statements in this order.
	ConfigDialogIconList(*app);
	return AppResourcesGet(*app).ImageId;
}

// Yields a builder, not a panel: the panel is created when the builder is called with the book.
// The lambda captures nothing, so a page table can be made before a window exists. The book is the
// new panel's parent and, as usual in wxWidgets, deletes it.
template <class Panel>
std::function<wxWindow*(wxWindow*)> Make()
{
	return [](wxWindow* book) { return new Panel(book); };
}

// The format must hold exactly one %s, which takes the application's name: "Emulation Settings -
// %s" with the name Demo gives "Emulation Settings - Demo". wxTheApp is dereferenced, so an
// application object has to exist.
wxString TitleOf(const wxString& format)
{
	return wxString::Format(format, wxTheApp->GetAppName());
}

// The book fills the dialog, with a small margin at the sides; the buttons follow.
void LayOut(SettingsDialogBase& dialog, wxListbook& book)
{
	dialog.GetSizer()->Add(&book, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 2));
}

// Either of the two flags is enough. The constructor uses this to decide whether to post the
// warning, and the warning uses it again when it runs, since the overrides may have changed in
// between.
bool HasHacksOverrides()
{
	TavriApp* app = GetTavriApp();
	return app && (app->Overrides.DisableSpeedhacks || app->Overrides.ApplyCustomGamefixes);
}

bool HasPluginsOverrides()
{
	TavriApp* app = GetTavriApp();
	return app && OverridesActive(app->Overrides);
}

// The dialog is a local, so it is gone when this returns. The two warnings pass different disabler
// keys, which keeps their entries apart.
void ShowOverridesWarning(wxWindow* parent, const wxString& title, const wxString& text, const wxString& disablerKey)
{
	wxDialogWithHelpers dialog(parent, title);
	dialog.GetSizer()->Add(dialog.MakeWrappedText(text), wxSizerFlags().Expand().Border(wxALL, 8));
	ConfirmationDialogShow(dialog, MessageButtons().OK(), disablerKey);
}
} // namespace

PlaceholderSettingsPage::PlaceholderSettingsPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	GetSizer()->Add(MakeHeading(this, _("These settings are not available in this version.")),
					wxSizerFlags().Expand().Border(wxALL, 8));
}

// ---------------------------------------------------------------------------------------------------------------------
//  Emulation settings
// ---------------------------------------------------------------------------------------------------------------------
const wxChar* SysConfigDialog::GetNameStatic()
{
	return DialogNames::CoreSettings;
}

std::vector<SettingsPageSpec> SysConfigDialog::DefaultPages()
{
	// Fetched once and used for the whole table. The labels double as the values that remember the
	// last page, so renaming one means a name stored earlier no longer selects it.
	const AppImageIds ids = SettingsIconIds();
	return {
		{L"EE/IOP", ids.Cpu, Make<EeIopPage>()},
		{L"VUs", ids.Cpu, Make<VuPage>()},
		{L"GS", ids.Cpu, Make<GsPage>()},
		{L"GS Window", ids.Video, Make<GsWindowPage>()},
		{L"Speedhacks", ids.Speedhacks, Make<SpeedHackPage>()},
		{L"Game Fixes", ids.Gamefixes, Make<GameFixPage>()},
	};
}

SysConfigDialog::SysConfigDialog(wxWindow* parent) : SysConfigDialog(parent, DefaultPages()) {}

SysConfigDialog::SysConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages)
	: SettingsDialogBase(parent, TitleOf(_("Emulation Settings - %s")), 580)
{
	// Stays until the constructor ends and so covers the building of all the pages.
	wxBusyCursor busy;
	// The overrides warning later looks the dialog up through the same GetNameStatic, so both must
	// keep using it.
	SetName(DialogWindowName(GetNameStatic()));
	CreateListBook(SettingsImages());
	// Pages are added here and not in the base constructor because selecting the remembered page
	// needs SelectedPageSetting, which is pure virtual there. In this body the dialog is already a
	// SysConfigDialog, so its override is the one called.
	AddPages(pages);
	LayOut(*this, *m_listbook);
	AddOkCancelAndSnapshot();
	AddPresetRow();

	// CallAfter queues the warning until the event loop runs, after this constructor has returned.
	// The lambda captures no pointer to the dialog; the warning finds its parent by name, so
	// nothing dangles if the dialog has been destroyed by then.
	if (HasHacksOverrides())
		wxTheApp->CallAfter([] { ShowSysConfigOverridesWarning(); });
}

wxString& SysConfigDialog::SelectedPageSetting()
{
	// A reference into the object g_Conf holds now, so the base class can both read and write it.
	// Ask again instead of keeping it, as it would dangle if that object were replaced.
	return g_Conf->SysSettingsTabName;
}

// Not a pure query: each call also stores the answer in EmulationSettingsPending, which is
// therefore as fresh as the last call.
bool SysConfigDialog::ApplyButtonEnabled() const
{
	EmulationSettingsPending = SettingsDialogBase::ApplyButtonEnabled();
	return EmulationSettingsPending;
}

void SysConfigDialog::AddPresetRow()
{
	// The starting state comes from the configuration and is set before any handler is bound, so
	// building the row previews nothing.
	const bool enabled = g_Conf->EnablePresets;

	m_check_presets =
		new wxCheckBox(this, wxID_ANY, _("Preset:"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"check");
	m_check_presets->SetValue(enabled);
	tvSetToolTip(m_check_presets,
				 GetTranslatedText(L"!Notice:Tooltip:Presets:Checkbox",
								   L"The Presets apply speed hacks, some recompiler options and some game fixes known "
								   L"to boost speed.\nKnown important game fixes will be applied automatically.\n\n--> "
								   L"Uncheck to modify settings manually (with current preset as base)"));

	m_slider_presets = new wxSlider(this, wxID_ANY, g_Conf->PresetIndex, 0, HighestPresetIndex(), wxDefaultPosition,
									wxDefaultSize, wxHORIZONTAL, wxDefaultValidator, L"slider");
	// Only a width: GTK's slider needs more height than a fixed figure would give it, and squeezed it warns.
	m_slider_presets->SetMinSize(wxSize(100, -1));
	m_slider_presets->Enable(enabled);
	tvSetToolTip(m_slider_presets,
				 GetTranslatedText(L"!Notice:Tooltip:Presets:Slider",
								   L"The Presets apply speed hacks, some recompiler options and some game fixes known "
								   L"to boost speed.\nKnown important game fixes will be applied automatically.\n\n"
								   L"Presets info:\n1 -     The most accurate emulation but also the slowest.\n3 --> "
								   L"Tries to balance speed with compatibility.\n4 -     Some more aggressive "
								   L"hacks.\n6 -     Too many hacks which will probably slow down most games.\n"));

	m_msg_preset = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, L"label");
	m_msg_preset->SetMinSize(wxSize(150, -1));
	UpdatePresetLabel(g_Conf->PresetIndex);
	m_msg_preset->Enable(enabled);

	// The sizer is dereferenced and must exist by now; the constructor calls this after
	// AddOkCancelAndSnapshot.
	wxBoxSizer& row = *GetExtraButtonSizer();
	row.Add(20, 20);
	row.Add(m_check_presets, wxSizerFlags().Centre());
	row.Add(m_slider_presets, wxSizerFlags().Centre());
	row.Add(5, 5);
	row.Add(m_msg_preset, wxSizerFlags().Centre());

	m_slider_presets->Bind(wxEVT_SLIDER, &SysConfigDialog::Preset_Scroll, this);
	m_check_presets->Bind(wxEVT_CHECKBOX, &SysConfigDialog::Presets_Toggled, this);
	// The row was added after the rest of the dialog was laid out, so the size is worked out again
	// to make room for it.
	Fit();
}

// When the index has no name the old text and colour stay. The cast turns a negative index into a
// huge one; the slider starts at 0 and does not produce any.
void SysConfigDialog::UpdatePresetLabel(int preset)
{
	wxString label;
	wxColour colour;
	if (!PresetNamesAndColours(static_cast<unsigned>(preset), label, colour))
		return;
	m_msg_preset->SetLabel(label);
	m_msg_preset->SetForegroundColour(colour);
}

void SysConfigDialog::Preset_Scroll(wxCommandEvent& evt)
{
	evt.Skip(); // the dialog marks the change
	UpdatePresetLabel(m_slider_presets->GetValue());
	PreviewPreset(m_slider_presets->GetValue(), m_check_presets->GetValue());
}

void SysConfigDialog::Presets_Toggled(wxCommandEvent& evt)
{
	evt.Skip();
	// The slider keeps its position while disabled, so checking the box again returns to the same
	// preset.
	const bool enabled = m_check_presets->GetValue();
	m_slider_presets->Enable(enabled);
	m_msg_preset->Enable(enabled);
	PreviewPreset(m_slider_presets->GetValue(), enabled);
}

void SysConfigDialog::PreviewPreset(int preset, bool enabled)
{
	// The preset goes into a copy even when enabled is false. With the slider at 2 and the box
	// unchecked, the pages show preset 2's values with EnablePresets off, which gives the user
	// that preset as the base for manual changes. EnablePresets is set after ApplyPreset so that
	// the box decides its value.
	AppConfiguration preview(*g_Conf);
	ApplyPreset(preview, static_cast<unsigned>(preset));
	preview.EnablePresets = enabled;

	if (m_listbook)
		for (size_t i = 0; i < m_listbook->GetPageCount(); ++i)
			if (auto* page = dynamic_cast<PresetApplicablePanelBase*>(m_listbook->GetPage(i));
				page && page->AcceptsConfigPreview())
				page->PreviewConfig(preview, 3);

	// The main window's check items show what the preset sets, as though presets were on.
	preview.EnablePresets = true;
	MainWindowApplyCheckMarks(preview, 3);
}

// Takes over what belongs to the dialog and not to a page. The patches setting is read back from
// the main menu, because a preview may have changed the check mark there without touching g_Conf.
void SysConfigDialog::PreApplyHook()
{
	g_Conf->EnablePresets = m_check_presets->GetValue();
	g_Conf->PresetIndex = m_slider_presets->GetValue();
	if (MainWindow* main = GetMainFramePtr())
	{
		const wxMenuBar* bar = main->GetMenuBar();
		const wxMenuItem* item = bar ? bar->FindItem(MenuId_EnablePatches) : nullptr;
		// With a main window but no such menu item this becomes false; without a main window the
		// setting keeps its value.
		g_Conf->VmSettings.EnablePatches = item && item->IsChecked();
	}
}

void SysConfigDialog::CancelHook()
{
	// Previews changed the main window's check marks but not g_Conf, so marking them again from
	// g_Conf takes the previews back.
	MainWindowApplyCheckMarks(*g_Conf, 3);
}

void ShowSysConfigOverridesWarning()
{
	if (!HasHacksOverrides())
		return;
	ShowOverridesWarning(
		FindDialogWindow(SysConfigDialog::GetNameStatic()), _("Config Overrides Warning"),
		GetTranslatedText(L"!Panel:HasHacksOverrides",
						  L"Warning!  You are running Tavri with command line options that override your configured "
						  L"settings.  These command line options will not be reflected in the Settings dialog, and "
						  L"will be disabled if you apply any changes here."),
		L"Dialog.SysConfig.Overrides");
}

// ---------------------------------------------------------------------------------------------------------------------
//  Components
// ---------------------------------------------------------------------------------------------------------------------
const wxChar* ComponentsConfigDialog::GetNameStatic()
{
	// AppSettings names this dialog, while the setting called AppSettingsTabName belongs to the
	// appearance dialog; don't pair them by name.
	return DialogNames::AppSettings;
}

std::vector<SettingsPageSpec> ComponentsConfigDialog::DefaultPages()
{
	const AppImageIds ids = SettingsIconIds();
	return {
		{L"Plugins", ids.Plugins, Make<PluginSelectorPanel>()},
		{L"BIOS", ids.Cpu, Make<BiosSelectorPanel>()},
		{L"Folders", ids.Paths, Make<FolderSettingsPanel>()},
	};
}

ComponentsConfigDialog::ComponentsConfigDialog(wxWindow* parent) : ComponentsConfigDialog(parent, DefaultPages()) {}

ComponentsConfigDialog::ComponentsConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages)
	: SettingsDialogBase(parent, TitleOf(_("Components Selectors - %s")), 600)
{
	wxBusyCursor busy;
	SetName(DialogWindowName(GetNameStatic()));
	CreateListBook(SettingsImages());
	AddPages(pages);
	LayOut(*this, *m_listbook);
	AddOkCancelAndSnapshot();

	// Tests OverridesActive, not the two flags the emulation dialog looks at, so one dialog may
	// warn while the other stays silent.
	if (HasPluginsOverrides())
		wxTheApp->CallAfter([] { ShowComponentsOverridesWarning(); });
}

wxString& ComponentsConfigDialog::SelectedPageSetting()
{
	return g_Conf->ComponentsTabName;
}

void ShowComponentsOverridesWarning()
{
	if (!HasPluginsOverrides())
		return;
	ShowOverridesWarning(
		nullptr, _("Components Overrides Warning"),
		GetTranslatedText(L"!Panel:HasPluginsOverrides",
						  L"Warning!  You are running Tavri with command line options that override your configured "
						  L"plugin and/or folder settings.  These command line options will not be reflected in the "
						  L"settings dialog, and will be disabled when you apply settings changes here."),
		L"Dialog.ComponentsConfig.Overrides");
}

// ---------------------------------------------------------------------------------------------------------------------
//  Appearance
// ---------------------------------------------------------------------------------------------------------------------
const wxChar* InterfaceConfigDialog::GetNameStatic()
{
	return DialogNames::InterfaceConfig;
}

std::vector<SettingsPageSpec> InterfaceConfigDialog::DefaultPages()
{
	// A single page still goes through the book, so the remembered page and the apply handling
	// work as in the other dialogs.
	return {{L"Appearance", SettingsIconIds().Appearance, Make<AppearanceThemesPanel>()}};
}

InterfaceConfigDialog::InterfaceConfigDialog(wxWindow* parent) : InterfaceConfigDialog(parent, DefaultPages()) {}

InterfaceConfigDialog::InterfaceConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages)
	: SettingsDialogBase(parent, TitleOf(_("Appearance/Themes - %s")), 400)
{
	wxBusyCursor busy;
	SetName(DialogWindowName(GetNameStatic()));
	CreateListBook(SettingsImages());
	AddPages(pages);
	LayOut(*this, *m_listbook);
	AddOkCancelAndSnapshot();
}

wxString& InterfaceConfigDialog::SelectedPageSetting()
{
	return g_Conf->AppSettingsTabName;
}
