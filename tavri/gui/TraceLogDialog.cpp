/*
 * Moves trace logging choices between check boxes and two stores: the filter words in
 * g_Conf->VmSettings.Trace and the Enabled flag of each trace source. The panel's constructor
 * builds the boxes and ends by filling them through OnSettingsApplied; later clicks set a changed
 * flag, and Apply writes back only while that flag is set. Boxes and sources are paired by index
 * alone, so TraceLogSourceList has to give the same order on every call.
 */
#include "gui/TraceLogDialog.h"

#include "gui/AppOptions.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/DialogLaunchers.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/tokenzr.h>

// --------------------------------------------------------------------------------------------------------------------
// The groups
// --------------------------------------------------------------------------------------------------------------------
CpuTraceLogGroup::CpuTraceLogGroup(wxWindow* parent, const wxString& label, int minWidth)
	: tvCheckedGroup(parent, label)
{
	SetMinWidth(minWidth);
	wxWindow* inside = GetGroupParent();
	m_generalSizer = new wxStaticBoxSizer(wxVERTICAL, inside, L"General");
	m_disasm = new tvCheckedGroup(inside, L"Disasm");
	m_registers = new tvCheckedGroup(inside, L"Registers");
	m_events = new tvCheckedGroup(inside, L"Events");

	// The grid fills row by row over its two columns: General and Registers on top, Events and
	// Disasm below.
	auto* grid = new wxFlexGridSizer(2, 5, 0);
	grid->AddGrowableCol(0);
	grid->AddGrowableCol(1);
	const wxSizerFlags cell = wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2);
	grid->Add(m_generalSizer, cell);
	grid->Add(m_registers, cell);
	grid->Add(m_events, cell);
	grid->Add(m_disasm, cell);

	GetGroupSizer()->AddSpacer(4);
	GetGroupSizer()->Add(grid, wxSizerFlags().Expand());
	// Starts switched on; the panel's OnSettingsApplied replaces this with bit 0 of the
	// configuration's word when there is a configuration.
	SetValue(true);
}

// The false passed to IsSameAs makes the comparison ignore case. The panel takes a null result as
// a request for the General box.
tvCheckedGroup* CpuTraceLogGroup::GetSubGroup(const wxString& name) const
{
	if (name.IsSameAs(L"Disasm", false))
		return m_disasm;
	if (name.IsSameAs(L"Registers", false))
		return m_registers;
	if (name.IsSameAs(L"Events", false))
		return m_events;
	return nullptr;
}

// With bits = 0xB (1 + 2 + 8) the group, Disasm and Events are checked and Registers is cleared;
// bits above the low four are ignored.
void CpuTraceLogGroup::SetBits(u32 bits)
{
	SetValue(bits & 1);
	m_disasm->SetValue(bits & 2);
	m_events->SetValue(bits & 8);
	m_registers->SetValue(bits & 4);
}

// The result stays within 0 to 15, which Apply relies on when it merges it into a wider word. Each
// sub-box is read on its own, so its bit is reported even when the group's bit is 0.
u32 CpuTraceLogGroup::GetBits() const
{
	return (GetValue() ? 1u : 0u) | (m_disasm->GetValue() ? 2u : 0u) | (m_registers->GetValue() ? 4u : 0u) |
		   (m_events->GetValue() ? 8u : 0u);
}

// --------------------------------------------------------------------------------------------------------------------
// The panel
// --------------------------------------------------------------------------------------------------------------------
TraceLogPanel::TraceLogPanel(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL)
{
	m_miscSizer = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Misc");
	m_eeGroup = new CpuTraceLogGroup(this, L"EE Logs", 300);
	m_iopGroup = new CpuTraceLogGroup(this, L"IOP Logs", 280);

	TraceLogSource* const* sources = TraceLogSourceList();
	for (int i = 0; i < TraceLogSourceCount; ++i)
	{
		const TraceLogSource& source = *sources[i];
		// Empty tokens are kept so that positions hold their meaning: "EE.Disasm" gives "EE" and
		// "Disasm", while "EE..Disasm" has an empty second token and so lands in General.
		const wxArrayString tokens = wxStringTokenize(source.GetCategory(), L".", wxTOKEN_RET_EMPTY_ALL);
		const wxString first = tokens.IsEmpty() ? wxString() : tokens[0];
		// Unlike the sub-box names, "EE" and "IOP" must match in case; a source with any other
		// first token goes to Misc.
		CpuTraceLogGroup* group = first == L"EE" ? m_eeGroup : first == L"IOP" ? m_iopGroup : nullptr;

		wxWindow* container = this;
		wxSizer* sizer = m_miscSizer;
		if (group)
		{
			tvCheckedGroup* sub = tokens.GetCount() >= 2 ? group->GetSubGroup(tokens[1]) : nullptr;
			// Parent window and sizer are picked as a pair, so that a box is a child of the same
			// frame that lays it out. A missing or unknown second token, as in plain "EE", selects
			// the group's General box.
			container = sub ? sub->GetGroupParent() : group->GetGeneralSizer()->GetStaticBox();
			sizer = sub ? static_cast<wxSizer*>(sub->GetGroupSizer()) : group->GetGeneralSizer();
		}
		else
			container = m_miscSizer->GetStaticBox();

		auto* check = new HelperCheckBox(container, source.GetLabel());
		m_checks[i] = check;
		sizer->Add(check, wxSizerFlags().Expand());
		if (const wxString description = source.GetDescription(); !description.IsEmpty())
			check->SetToolTip(description);
	}

	m_masterEnabler =
		new HelperCheckBox(this, _("Enable Trace Logging"),
						   _("Trace logs are all written to emulog.txt.  Toggle trace logging at any time using F10."));
	m_masterEnabler->SetToolTip(_("Warning: Enabling trace logs is typically very slow, and is a leading cause of "
								  "'What happened to my FPS?' problems. :)"));

	wxSizer& sizer = *GetSizer();
	sizer.Add(m_masterEnabler, wxSizerFlags().Border(wxALL, 4));
	sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
	sizer.AddSpacer(5);
	auto* groups = new wxFlexGridSizer(2, 0, 0);
	groups->AddGrowableCol(0);
	groups->AddGrowableCol(1);
	groups->Add(m_eeGroup, wxSizerFlags().Expand().Border(wxALL, 4));
	groups->Add(m_iopGroup, wxSizerFlags().Expand().Border(wxALL, 4));
	sizer.Add(groups, wxSizerFlags().Expand().Border(wxALL, 4));
	sizer.Add(m_miscSizer, wxSizerFlags().Border(wxALL, 4));

	// Check box events climb from child windows to their parents, so this one handler serves the
	// master box and the source boxes at whatever depth they sit.
	Bind(wxEVT_CHECKBOX, &TraceLogPanel::OnCheckBoxClicked, this);
	// The groups' own boxes and their sub-boxes handle their clicks themselves; a change made only there must
	// still be applied, so each marks the panel first and lets the box go on.
	for (CpuTraceLogGroup* group : {m_eeGroup, m_iopGroup})
	{
		for (tvCheckedGroup* box :
			 {static_cast<tvCheckedGroup*>(group), group->Disasm(), group->Registers(), group->Events()})
			box->GetCheckBox()->Bind(wxEVT_CHECKBOX, &TraceLogPanel::MarkChanged, this);
	}

	// Has to come after the boxes are made, since it writes through both groups, the master box
	// and each slot of m_checks.
	OnSettingsApplied();
}

// Covers the two processor groups only; the Misc boxes are not touched by the master switch.
void TraceLogPanel::EnableGroups(bool enable)
{
	m_eeGroup->Enable(enable);
	m_iopGroup->Enable(enable);
}

void TraceLogPanel::OnSettingsApplied()
{
	if (!g_Conf)
		return;
	const EmuSettings::TraceLogFilters& trace = g_Conf->VmSettings.Trace;
	m_masterEnabler->SetValue(trace.Enabled);
	m_eeGroup->SetBits(trace.EE.bitset);
	m_iopGroup->SetBits(trace.IOP.bitset);
	TraceLogSource* const* sources = TraceLogSourceList();
	for (int i = 0; i < TraceLogSourceCount; ++i)
		m_checks[i]->SetValue(sources[i]->Enabled);
	// Setting a check box from code sends no click event, so OnCheckBoxClicked does not run here
	// and the groups must be brought in line with the master box explicitly.
	EnableGroups(m_masterEnabler->GetValue());
}

void TraceLogPanel::MarkChanged(wxCommandEvent& evt)
{
	// A box clicked twice still counts as changed, because the flag records clicks and does not
	// compare values.
	m_changed = true;
	evt.Skip();
}

void TraceLogPanel::OnCheckBoxClicked(wxCommandEvent& evt)
{
	m_changed = true;
	// The event may name either the inner check box or the helper control around it, so both are
	// accepted as the master switch.
	if (evt.GetEventObject() == m_masterEnabler->GetCheckBox() || evt.GetEventObject() == m_masterEnabler)
		EnableGroups(evt.IsChecked());
	// Not passed on: the dialog's change tracking never sees these clicks.
}

void TraceLogPanel::Apply()
{
	// Without a configuration the flag stays set, so a later Apply still writes the clicks.
	if (!m_changed || !g_Conf)
		return;
	EmuSettings::TraceLogFilters& trace = g_Conf->VmSettings.Trace;
	trace.Enabled = m_masterEnabler->GetValue();
	// Only the low four bits are replaced: a word of 0x35 with just the group and Events checked
	// becomes 0x30 | 0x9 = 0x39.
	trace.EE.bitset = (trace.EE.bitset & ~0xFu) | m_eeGroup->GetBits();
	trace.IOP.bitset = (trace.IOP.bitset & ~0xFu) | m_iopGroup->GetBits();
	m_changed = false;
	TraceLogSource* const* sources = TraceLogSourceList();
	for (int i = 0; i < TraceLogSourceCount; ++i)
		if (sources[i] && m_checks[i])
			sources[i]->Enabled = m_checks[i]->GetValue();
}

// --------------------------------------------------------------------------------------------------------------------
// The dialog
// --------------------------------------------------------------------------------------------------------------------
TraceLogDialog::TraceLogDialog(wxWindow* parent) : SettingsDialogBase(parent, _("Trace Logging"), 720)
{
	SetName(DialogWindowName(GetDialogName()));
	m_panel = new TraceLogPanel(this);
	GetSizer()->Add(m_panel, wxSizerFlags().Expand().Border(wxALL, 4));
	AddOkCancelAndSnapshot();
	// Sizes the dialog to its contents, so it follows the adding of the panel and the buttons.
	Fit();
}

wxString& TraceLogDialog::SelectedPageSetting()
{
	return TraceLogsSelectedPage();
}
