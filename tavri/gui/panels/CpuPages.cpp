/*
 * Builds the processor pages of the emulation settings and moves their state between controls and
 * configuration. PreviewConfig goes from a given configuration to the controls and Apply from the
 * controls to g_Conf, so the two must agree on what each item's index means. Each page holds a
 * rounding and clamping sub-panel that writes its own fields: the page's Apply leaves them alone,
 * and its PreviewConfig passes the configuration on only when flags & 2 is set. Restoring defaults
 * changes the controls alone; the configuration follows with the next Apply. While presets are
 * enabled, the previews disable the controls.
 */
#include "gui/panels/CpuPages.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "emitter/HostCpu.h"
#include "gui/App.h"

// Called at each preview instead of being read once, so a replacement takes effect with the next
// PreviewConfig. The lambda captures nothing, which is what lets it convert to a plain function
// pointer.
bool (*CpuPagesHostHasSse2)() = [] { return HostCpu.HasSSE2(); };

namespace
{
// Bit layout of MXCSR, the SSE control word: the rounding mode is the two-bit field at bits 13 and
// 14, so RoundMask is 0x6000; DenormalsAreZero is 0x40 and FlushToZero is 0x8000.
constexpr u32 RoundShift = 13;
constexpr u32 RoundMask = 3u << RoundShift;
constexpr u32 DenormalsAreZero = 1u << 6;
constexpr u32 FlushToZero = 1u << 15;

// A radio group framed by a static box of that title, realised with its default item marked.
RadioChoicePanel* FramedRadio(wxWindow* parent, wxSizer& into, const wxString& title,
							  const std::vector<RadioPanelItem>& items, int defaultItem)
{
	// The radio panel becomes a child of the static box, not of the parent: wx wants the controls
	// laid out in a static box sizer to belong to its box.
	auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
	auto* radio = new RadioChoicePanel(box->GetStaticBox());
	// The order of the items fixes their selection numbers, which Apply and PreviewConfig turn
	// into settings; reordering a list changes what gets stored.
	for (const RadioPanelItem& item : items)
		radio->Append(item);
	radio->SetDefaultItem(defaultItem);
	radio->Realize();
	box->Add(radio, wxSizerFlags().Expand());
	into.Add(box, wxSizerFlags().Expand());
	return radio;
}

// A radio group (no default item of its own: item 1 is marked) inside a framed group.
RadioChoicePanel* Radio(wxWindow* parent, wxSizer& into, const std::vector<RadioPanelItem>& items)
{
	auto* radio = new RadioChoicePanel(parent);
	for (const RadioPanelItem& item : items)
		radio->Append(item);
	// Item 1 is a recompiler in each list passed here, the same item SelectDefaultEngine prefers.
	radio->SetDefaultItem(1);
	radio->Realize();
	into.Add(radio, wxSizerFlags().Expand());
	return radio;
}

void AddStaticLine(wxPanel& page)
{
	page.GetSizer()->Add(
		new wxStaticLine(&page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
		wxSizerFlags().Expand().Border(wxALL, 4));
}

// The page's sub-panel of that name. Searched on the page itself first: another open settings dialog has one of
// the same name; then among all windows, by name and by label.
wxWindow* FindSubPanel(wxWindow& page, const wxString& name)
{
	if (wxWindow* own = wxWindow::FindWindowByName(name, &page))
		return own;
	// Null when nothing matches. The callers' dynamic_cast lets null through and turns a window of
	// another type into null, so the sub-panel's defaults are then simply skipped.
	return wxWindow::FindWindowByName(name);
}

void AddRestoreButton(wxPanel& page)
{
	wxSizer& sizer = *page.GetSizer();
	sizer.AddSpacer(12);
	// Both pages use this id without clashing: the click climbs from the button to its own page,
	// where the handler is bound, before it gets to the dialog.
	sizer.Add(new wxButton(&page, RestoreDefaultsButtonId, _("Restore Defaults"), wxDefaultPosition, wxDefaultSize, 0,
						   wxDefaultValidator, L"button"),
			  wxSizerFlags().Right());
}

wxString Heading(const wxString& key)
{
	return GetTranslatedText(key, L"Notice: Most games are fine with the default options. ");
}

// Item 1 where its button can be chosen, else the interpreter.
void SelectDefaultEngine(RadioChoicePanel& radio)
{
	// IsEnabled also counts disabled parents. That covers both ways a recompiler is barred without
	// SSE2: the EE page disables the whole radio panel, the VU page just the items.
	wxRadioButton* recompiler = radio.GetButton(1);
	radio.SetSelection(recompiler && recompiler->IsEnabled() ? 1 : 0);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Rounding and clamping
// ---------------------------------------------------------------------------------------------------------------------
RoundClampPanelBase::RoundClampPanelBase(wxWindow* parent, const wxString& frameTitle, const wxString& windowName,
										 const wxString& clamp2, const wxString& clamp3)
	: PresetApplicablePanelBase(parent)
{
	SetName(windowName);
	AddFrame(frameTitle);
	// AddFrame must come first: the cast relies on the panel's sizer being the static box sizer of
	// that frame, whose box is the parent of both radio groups.
	wxStaticBox* frame = static_cast<wxStaticBoxSizer*>(GetSizer())->GetStaticBox();

	auto* grid = new wxFlexGridSizer(2, 0, 0);
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	// The four items stand in the order of the MXCSR rounding field: 0 nearest, 1 down, 2 up, 3
	// towards zero. The selection can therefore be shifted into the word and back without a table.
	m_RoundModePanel = FramedRadio(frame, *grid, _("Round Mode"),
								   {RadioPanelItem(_("Nearest")), RadioPanelItem(_("Negative")),
									RadioPanelItem(_("Positive")), RadioPanelItem(_("Chop / Zero"))},
								   DefaultRound);
	m_ClampModePanel = FramedRadio(
		frame, *grid, _("Clamping Mode"),
		{RadioPanelItem(_("None")), RadioPanelItem(_("Normal")), RadioPanelItem(clamp2), RadioPanelItem(clamp3)},
		DefaultClamp);
	GetSizer()->Add(grid, wxSizerFlags().Expand());
}

u32 RoundClampPanelBase::ControlWord(int round)
{
	// Clears the old rounding bits of the default word before setting the new ones; the & 3 keeps
	// the value inside its field. Round 3 gives 0x6000, which with the two flush bits sets 0xE040
	// on top of the default's other bits.
	return (DEFAULT_sseMXCSR & ~RoundMask) | (u32(round & 3) << RoundShift) | DenormalsAreZero | FlushToZero;
}

void RoundClampPanelBase::RestoreDefaults()
{
	// Touches the controls only; g_Conf keeps its values until Apply.
	m_RoundModePanel->SetSelection(DefaultRound);
	m_ClampModePanel->SetSelection(DefaultClamp);
}

void RoundClampPanelBase::Preview(const AppConfiguration& conf, u32 word, bool clamp1, bool clamp2, bool clamp3)
{
	// Reverses ControlWord: a word with 0x4000 in the field yields item 2, "Positive".
	m_RoundModePanel->SetSelection(int((word & RoundMask) >> RoundShift));
	// Tested from the highest flag down, because Apply sets the lower flags along with a higher
	// one.
	m_ClampModePanel->SetSelection(clamp3 ? 3 : clamp2 ? 2 : clamp1 ? 1 : 0);
	Enable(!conf.EnablePresets);
}

FpuRoundClampPanel::FpuRoundClampPanel(wxWindow* parent)
	: RoundClampPanelBase(parent, _("EE/FPU Advanced Recompiler Options"), WindowName(), _("Extra + Preserve Sign"),
						  _("Full"))
{
}

void FpuRoundClampPanel::Apply()
{
	// The settings are written in place, so ApplySanityCheck comes last, when the control word and
	// the three flags are all set.
	EmuSettings::CpuOptions& cpu = g_Conf->VmSettings.Cpu;
	cpu.sseMXCSR = ControlWord(m_RoundModePanel->GetSelection());
	const int clamp = m_ClampModePanel->GetSelection();
	// The flags are cumulative: item 2 sets fpuOverflow and fpuExtraOverflow and clears
	// fpuFullMode, and Preview reads that back as item 2. Item 0 clears all three.
	cpu.Recompiler.fpuOverflow = clamp >= 1;
	cpu.Recompiler.fpuExtraOverflow = clamp >= 2;
	cpu.Recompiler.fpuFullMode = clamp >= 3;
	cpu.ApplySanityCheck();
}

// The flags argument is ignored: the sub-panel has no panels below it to pass the preview on to.
void FpuRoundClampPanel::PreviewConfig(const AppConfiguration& conf, int)
{
	const EmuSettings::CpuOptions& cpu = conf.VmSettings.Cpu;
	Preview(conf, cpu.sseMXCSR, cpu.Recompiler.fpuOverflow, cpu.Recompiler.fpuExtraOverflow,
			cpu.Recompiler.fpuFullMode);
}

VuRoundClampPanel::VuRoundClampPanel(wxWindow* parent)
	: RoundClampPanelBase(parent, _("VU0 / VU1 Advanced Recompiler Options"), WindowName(), _("Extra"),
						  _("Extra + Preserve Sign"))
{
}

void VuRoundClampPanel::Apply()
{
	EmuSettings::CpuOptions& cpu = g_Conf->VmSettings.Cpu;
	// The vector units have a control word of their own, so their rounding can differ from the
	// FPU's.
	cpu.sseVUMXCSR = ControlWord(m_RoundModePanel->GetSelection());
	const int clamp = m_ClampModePanel->GetSelection();
	// Cumulative like the FPU's flags, but the third one here is vuSignOverflow, matching this
	// panel's last item, "Extra + Preserve Sign".
	cpu.Recompiler.vuOverflow = clamp >= 1;
	cpu.Recompiler.vuExtraOverflow = clamp >= 2;
	cpu.Recompiler.vuSignOverflow = clamp >= 3;
	cpu.ApplySanityCheck();
}

void VuRoundClampPanel::PreviewConfig(const AppConfiguration& conf, int)
{
	const EmuSettings::CpuOptions& cpu = conf.VmSettings.Cpu;
	Preview(conf, cpu.sseVUMXCSR, cpu.Recompiler.vuOverflow, cpu.Recompiler.vuExtraOverflow,
			cpu.Recompiler.vuSignOverflow);
}

// ---------------------------------------------------------------------------------------------------------------------
// EE/IOP
// ---------------------------------------------------------------------------------------------------------------------
EeIopPage::EeIopPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	wxSizer& sizer = *GetSizer();
	sizer.Add(new WrapTextHeading(this, Heading(L"!Panel:EE/IOP:Heading")), wxSizerFlags().Expand());

	auto* grid = new wxFlexGridSizer(2, 0, 0);
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);

	auto* eeBox = new wxStaticBoxSizer(wxVERTICAL, this, L"EmotionEngine");
	m_panel_EE =
		Radio(eeBox->GetStaticBox(), *eeBox,
			  {RadioPanelItem(_("Interpreter")).SetToolTip(_("Quite possibly the slowest thing in the universe.")),
			   RadioPanelItem(_("Recompiler"))
				   .SetToolTip(_("Performs just-in-time binary translation of 64-bit MIPS-IV machine code "
								 "to x86."))});
	m_check_EECacheEnable = new HelperCheckBox(eeBox->GetStaticBox(), _("Enable EE Cache (Slower)"));
	m_check_EECacheEnable->SetToolTip(_("Interpreter only; provided for diagnostic"));
	eeBox->Add(m_check_EECacheEnable, wxSizerFlags().Expand());
	grid->Add(eeBox, wxSizerFlags().Expand());

	auto* iopBox = new wxStaticBoxSizer(wxVERTICAL, this, L"IOP");
	m_panel_IOP =
		Radio(iopBox->GetStaticBox(), *iopBox,
			  {RadioPanelItem(_("Interpreter")).SetToolTip(_("Pretty slow; provided for diagnostic purposes only.")),
			   RadioPanelItem(_("Recompiler"))
				   .SetToolTip(_("Performs just-in-time binary translation of 32-bit MIPS-I machine code to x86."))});
	grid->Add(iopBox, wxSizerFlags().Expand());
	sizer.Add(grid, wxSizerFlags().Expand());

	AddStaticLine(*this);
	// The page keeps a plain pointer; the sub-panel is owned by its wx parent, as the other
	// controls are.
	m_advanced = new FpuRoundClampPanel(this);
	sizer.Add(m_advanced, wxSizerFlags().Expand());
	AddRestoreButton(*this);

	Bind(wxEVT_BUTTON, &EeIopPage::OnRestoreDefaults, this, RestoreDefaultsButtonId);
}

void EeIopPage::Apply()
{
	EmuSettings::RecompilerOptions& rec = g_Conf->VmSettings.Cpu.Recompiler;
	// Item 0 is the interpreter, so any other selection turns the recompiler on.
	rec.EnableEE = m_panel_EE->GetSelection() != 0;
	rec.EnableIOP = m_panel_IOP->GetSelection() != 0;
	rec.EnableEECache = m_check_EECacheEnable->GetValue();
}

void EeIopPage::PreviewConfig(const AppConfiguration& conf, int flags)
{
	const EmuSettings::RecompilerOptions& rec = conf.VmSettings.Cpu.Recompiler;
	m_panel_EE->SetSelection(rec.EnableEE ? 1 : 0);
	m_panel_IOP->SetSelection(rec.EnableIOP ? 1 : 0);
	// The EE recompiler needs SSE2: without it the interpreter is the only choice.
	m_panel_EE->Enable(CpuPagesHostHasSse2() && !conf.EnablePresets);
	// No SSE2 test here, unlike the EE's group above: the IOP's choice depends on the presets
	// alone.
	m_panel_IOP->Enable(!conf.EnablePresets);
	m_check_EECacheEnable->SetValue(rec.EnableEECache);
	Enable(!conf.EnablePresets);
	// A bit test: the preset preview passes 3.
	if (flags & 2)
		m_advanced->PreviewConfig(conf, 1);
}

void EeIopPage::OnRestoreDefaults(wxCommandEvent& evt)
{
	// The cache box keeps its state; only the two engines and the sub-panel go back to their
	// defaults.
	SelectDefaultEngine(*m_panel_EE);
	SelectDefaultEngine(*m_panel_IOP);
	if (auto* advanced = dynamic_cast<RoundClampPanelBase*>(FindSubPanel(*this, FpuRoundClampPanel::WindowName())))
		advanced->RestoreDefaults();
	// The dialog sees the click as a change.
	evt.Skip();
}

// ---------------------------------------------------------------------------------------------------------------------
// VUs
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
// Apply and VuItem rely on this order: 0 interpreter, 1 microVU, 2 superVU. Each call builds a
// fresh list, one for VU0 and one for VU1.
std::vector<RadioPanelItem> VuItems()
{
	return {RadioPanelItem(_("Interpreter"))
				.SetToolTip(_("Vector Unit Interpreter. Slow and not very compatible. Only use for diagnostics.")),
			RadioPanelItem(_("microVU Recompiler"))
				.SetToolTip(_("New Vector Unit recompiler with much improved compatibility. Recommended.")),
			RadioPanelItem(_("superVU Recompiler [legacy]"))
				.SetToolTip(_("Useful for diagnosing bugs or clamping issues in the new mVU recompiler."))};
}

int VuItem(bool enabled, bool microVU)
{
	// With the recompiler off, the microVU flag has no say: the interpreter is shown whatever it
	// holds.
	if (!enabled)
		return 0;
	return microVU ? 1 : 2;
}
} // namespace

VuPage::VuPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	wxSizer& sizer = *GetSizer();
	sizer.Add(new WrapTextHeading(this, Heading(L"!Panel:VUs:Heading")), wxSizerFlags().Expand());

	auto* grid = new wxFlexGridSizer(2, 0, 0);
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	auto* vu0Box = new wxStaticBoxSizer(wxVERTICAL, this, L"VU0");
	m_panel_VU0 = Radio(vu0Box->GetStaticBox(), *vu0Box, VuItems());
	grid->Add(vu0Box, wxSizerFlags().Expand());
	auto* vu1Box = new wxStaticBoxSizer(wxVERTICAL, this, L"VU1");
	m_panel_VU1 = Radio(vu1Box->GetStaticBox(), *vu1Box, VuItems());
	grid->Add(vu1Box, wxSizerFlags().Expand());
	sizer.Add(grid, wxSizerFlags().Expand());

	AddStaticLine(*this);
	m_advanced = new VuRoundClampPanel(this);
	sizer.Add(m_advanced, wxSizerFlags().Expand());
	AddRestoreButton(*this);

	Bind(wxEVT_BUTTON, &VuPage::OnRestoreDefaults, this, RestoreDefaultsButtonId);
}

void VuPage::Apply()
{
	EmuSettings::RecompilerOptions& rec = g_Conf->VmSettings.Cpu.Recompiler;
	const int vu0 = m_panel_VU0->GetSelection();
	const int vu1 = m_panel_VU1->GetSelection();
	// Two flags encode three items: 0 stores false and false, 1 true and true, 2 true and false.
	// VuItem is the inverse, so a stored choice is shown again as the same item.
	rec.EnableVU0 = vu0 > 0;
	rec.UseMicroVU0 = vu0 == 1;
	rec.EnableVU1 = vu1 > 0;
	rec.UseMicroVU1 = vu1 == 1;
}

void VuPage::PreviewConfig(const AppConfiguration& conf, int flags)
{
	// The items are barred one by one, not the whole group, so the interpreter can still be picked
	// on a host without SSE2.
	const bool sse2 = CpuPagesHostHasSse2();
	for (RadioChoicePanel* radio : {m_panel_VU0, m_panel_VU1})
	{
		// Both recompilers need SSE2; the interpreter stays.
		radio->EnableItem(1, sse2);
		radio->EnableItem(2, sse2);
	}
	const EmuSettings::RecompilerOptions& rec = conf.VmSettings.Cpu.Recompiler;
	m_panel_VU0->SetSelection(VuItem(rec.EnableVU0, rec.UseMicroVU0));
	m_panel_VU1->SetSelection(VuItem(rec.EnableVU1, rec.UseMicroVU1));
	Enable(!conf.EnablePresets);
	m_panel_VU0->Enable(!conf.EnablePresets);
	m_panel_VU1->Enable(!conf.EnablePresets);
	// Clear when the call comes from OnSettingsApplied, which passes 0; the sub-panel then
	// refreshes through its own OnSettingsApplied.
	if (flags & 2)
		m_advanced->PreviewConfig(conf, 1);
}

void VuPage::OnRestoreDefaults(wxCommandEvent& evt)
{
	SelectDefaultEngine(*m_panel_VU0);
	SelectDefaultEngine(*m_panel_VU1);
	if (auto* advanced = dynamic_cast<RoundClampPanelBase*>(FindSubPanel(*this, VuRoundClampPanel::WindowName())))
		advanced->RestoreDefaults();
	// Lets the click travel on to the dialog, which takes it as a change to the settings.
	evt.Skip();
}
