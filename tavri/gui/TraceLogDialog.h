#pragma once

// The "Trace Logging" dialog: the master switch of trace logging, the EE and IOP groups with their Disasm,
// Registers and Events boxes (bits 0-3 of the configuration's group words), and one box per trace source, each in
// the group and box its category names.

#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/wxGuiTools.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/panels/ApplicablePanels.h"

#include "debug/TraceLog.h"

#include <array>

class wxStaticBoxSizer;

// A processor's group: a switched box holding a "General" box and the Disasm, Registers and Events boxes.
class CpuTraceLogGroup : public tvCheckedGroup
{
public:
	CpuTraceLogGroup(wxWindow* parent, const wxString& label, int minWidth);

	wxStaticBoxSizer* GetGeneralSizer() const { return m_generalSizer; }
	// "Disasm", "Registers" or "Events" in any case; null for any other name.
	tvCheckedGroup* GetSubGroup(const wxString& name) const;

	tvCheckedGroup* Disasm() const { return m_disasm; }
	tvCheckedGroup* Registers() const { return m_registers; }
	tvCheckedGroup* Events() const { return m_events; }

	// Bits 0-3 of the group word: the group, Disasm, Registers, Events.
	void SetBits(u32 bits);
	u32 GetBits() const;

protected:
	wxStaticBoxSizer* m_generalSizer = nullptr;
	tvCheckedGroup* m_disasm = nullptr;
	tvCheckedGroup* m_registers = nullptr;
	tvCheckedGroup* m_events = nullptr;
};

class TraceLogPanel : public ApplicablePanelBase
{
public:
	explicit TraceLogPanel(wxWindow* parent);

	// Fills the controls from the configuration; the changed flag stays as it is.
	void OnSettingsApplied() override;
	// Writes the controls into the configuration and the sources, only when a box was clicked since the last
	// apply.
	void Apply() override;

	bool HasChanged() const { return m_changed; }
	CpuTraceLogGroup* EeGroup() const { return m_eeGroup; }
	CpuTraceLogGroup* IopGroup() const { return m_iopGroup; }
	HelperCheckBox* MasterCheckBox() const { return m_masterEnabler; }
	HelperCheckBox* SourceCheckBox(int index) const { return m_checks.at(index); }
	// The window the source's box was placed in (a sub-box, a group's General box or the Misc box).
	wxWindow* SourceContainer(int index) const { return m_checks.at(index)->GetParent(); }
	wxStaticBoxSizer* MiscSizer() const { return m_miscSizer; }

protected:
	void OnCheckBoxClicked(wxCommandEvent& evt);
	void MarkChanged(wxCommandEvent& evt);
	void EnableGroups(bool enable);

	CpuTraceLogGroup* m_eeGroup = nullptr;
	CpuTraceLogGroup* m_iopGroup = nullptr;
	bool m_changed = false;
	HelperCheckBox* m_masterEnabler = nullptr;
	std::array<HelperCheckBox*, TraceLogSourceCount> m_checks{};
	wxStaticBoxSizer* m_miscSizer = nullptr;
};

class TraceLogDialog : public SettingsDialogBase
{
public:
	explicit TraceLogDialog(wxWindow* parent = nullptr);

	wxString GetDialogName() const override { return L"TraceLogSettings"; }
	// Kept for the run, not stored.
	wxString& SelectedPageSetting() override;
	TraceLogPanel* Panel() const { return m_panel; }

protected:
	TraceLogPanel* m_panel = nullptr;
};
