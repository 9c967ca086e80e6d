/*
 * Drives the trace log dialog through synthetic clicks and compares its controls with the global
 * configuration and the list of trace sources. The fixture puts both into a known state before it
 * builds the dialog, because the controls are filled from them. The tests then click, apply and
 * read the configuration or the sources back. Teardown restores what was there, since both outlive
 * a test.
 */
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "UserModeState.h"

#include "gui/AppOptions.h"
#include "gui/DialogLaunchers.h"
#include "gui/TraceLogDialog.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/statbox.h>

namespace
{
// A click on a check control as the toolkit reports it: the value changes, then the event goes to the control.
void Click(wxCheckBox* box)
{
	// In wxWidgets SetValue sends no event, so the handlers run only because the event is built
	// and processed by hand.
	box->SetValue(!box->GetValue());
	wxCommandEvent evt(wxEVT_CHECKBOX, box->GetId());
	evt.SetEventObject(box);
	evt.SetInt(box->GetValue());
	box->GetEventHandler()->ProcessEvent(evt);
}

// Holds a dialog over known settings: tracing on, EE and IOP bits set to different patterns, and
// each source off.
class TraceLogs : public testing::Test
{
protected:
	void SetUp() override
	{
		// A configuration created here stays for later tests; only its trace settings are put
		// back.
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		m_saved = g_Conf->VmSettings.Trace;
		TraceLogSource* const* sources = TraceLogSourceList();
		for (int i = 0; i < TraceLogSourceCount; ++i)
		{
			// Remember each flag by list index, then clear it, so that a source found on later was
			// switched on by the test.
			m_sources[i] = sources[i]->Enabled;
			sources[i]->Enabled = false;
		}
		g_Conf->VmSettings.Trace.Enabled = true;
		g_Conf->VmSettings.Trace.EE.bitset = 0xF0 | 0x5; // the group and Registers on; bits above 3 are not ours
		// Bits 1 and 3: Disasm and Events on, the group itself and Registers off.
		g_Conf->VmSettings.Trace.IOP.bitset = 0xA;
		m_dialog = new TraceLogDialog(nullptr);
		m_panel = m_dialog->Panel();
	}
	void TearDown() override
	{
		// wxWidgets deletes a top-level window later, from the event loop, so events are pumped
		// after Destroy.
		m_dialog->Destroy();
		PumpEvents(20);
		g_Conf->VmSettings.Trace = m_saved;
		TraceLogSource* const* sources = TraceLogSourceList();
		for (int i = 0; i < TraceLogSourceCount; ++i)
			sources[i]->Enabled = m_sources[i];
	}

	// The name of the box a source was placed in.
	std::string BoxOf(int index) const
	{
		// The box is recognised by comparing window pointers. A source in none of the known boxes
		// yields "?", which is no key in the expected map and so fails the comparison.
		const wxWindow* container = m_panel->SourceContainer(index);
		if (container == m_panel->MiscSizer()->GetStaticBox())
			return "Misc";
		for (CpuTraceLogGroup* group : {m_panel->EeGroup(), m_panel->IopGroup()})
		{
			const std::string name = group == m_panel->EeGroup() ? "EE" : "IOP";
			if (container == group->GetGeneralSizer()->GetStaticBox())
				return name + ", General";
			for (const char* sub : {"Disasm", "Registers", "Events"})
				if (container == group->GetSubGroup(sub)->GetGroupParent())
					return name + ", " + sub;
		}
		return "?";
	}

	// OK applies and saves the settings: into a scratch home.
	UserModeState m_state;
	TraceLogDialog* m_dialog = nullptr;
	TraceLogPanel* m_panel = nullptr;
	EmuSettings::TraceLogFilters m_saved;
	bool m_sources[TraceLogSourceCount] = {};
};
} // namespace

TEST_F(TraceLogs, EachSourceLandsInTheBoxItsCategoryNames)
{
	const std::map<std::string, std::vector<std::string>> expected = {
		{"Misc", {"SIF (EE <-> IOP)"}},
		{"EE, General", {"Bios", "Memory", "GIFtags", "VIFcodes", "MSKPATH3"}},
		{"EE, Disasm", {"R5900 Core", "COP0", "COP1/FPU", "COP2/VUmacro", "Cache"}},
		{"EE, Registers", {"Hardware Regs", "Unknown Regs", "DMA Regs", "IPU"}},
		{"EE, Events", {"DMA Controller", "Counters", "Scratchpad MFIFO", "VIF", "GIF"}},
		{"IOP, General", {"Bios", "Memorycards", "Pad"}},
		{"IOP, Disasm", {"R3000A Core", "COP2", "Memory"}},
		{"IOP, Registers", {"Hardware Regs", "Unknown Regs", "DMA Regs"}},
		{"IOP, Events", {"DMA Controller", "Counters", "CDVD"}},
	};
	// Sources are appended in list order, so the comparison checks the order within a box as well
	// as the box. Labels such as "Bios" occur for both EE and IOP and are told apart by the key.
	std::map<std::string, std::vector<std::string>> placed;
	TraceLogSource* const* sources = TraceLogSourceList();
	for (int i = 0; i < TraceLogSourceCount; ++i)
	{
		HelperCheckBox* check = m_panel->SourceCheckBox(i);
		placed[BoxOf(i)].push_back(std::string(check->GetCheckBox()->GetLabel().utf8_str()));
		// The tool tip is the description where there is one.
		const wxString description = sources[i]->GetDescription();
		EXPECT_EQ(check->GetCheckBox()->GetToolTipText(), description) << i;
	}
	EXPECT_EQ(placed, expected);
	EXPECT_EQ(m_dialog->GetName(), L"Dialog:TraceLogSettings");
	EXPECT_EQ(m_dialog->GetTitle(), L"Trace Logging");
	EXPECT_GE(m_dialog->GetMinSize().x, 720);
}

TEST_F(TraceLogs, TheControlsShowTheConfigurationAndApplyWithoutAClickWritesNothing)
{
	EXPECT_TRUE(m_panel->MasterCheckBox()->GetValue());
	EXPECT_EQ(m_panel->EeGroup()->GetBits(), 0x5u);
	EXPECT_EQ(m_panel->IopGroup()->GetBits(), 0xAu);
	EXPECT_FALSE(m_panel->HasChanged());

	// Changed elsewhere after the dialog was filled: an apply without a click keeps it.
	g_Conf->VmSettings.Trace.EE.bitset = 0x3;
	// The controls still hold 0x5 from the fill, so a write here would replace the 0x3.
	m_panel->Apply();
	EXPECT_EQ(g_Conf->VmSettings.Trace.EE.bitset, 0x3u);
}

TEST_F(TraceLogs, TheMasterSwitchDisablesTheGroupsAndKeepsTheirValues)
{
	// The master starts on, so this click turns it off and the next one turns it on again.
	Click(m_panel->MasterCheckBox()->GetCheckBox());
	EXPECT_TRUE(m_panel->HasChanged());
	EXPECT_FALSE(m_panel->EeGroup()->IsThisEnabled());
	EXPECT_FALSE(m_panel->IopGroup()->IsThisEnabled());
	EXPECT_FALSE(m_panel->SourceCheckBox(1)->IsEnabled());
	EXPECT_EQ(m_panel->EeGroup()->GetBits(), 0x5u);

	Click(m_panel->MasterCheckBox()->GetCheckBox());
	EXPECT_TRUE(m_panel->EeGroup()->IsThisEnabled());
	// Each box is enabled again by its own check: the EE Disasm box is off, Registers on.
	EXPECT_FALSE(m_panel->EeGroup()->Disasm()->GetGroupParent()->IsEnabled());
	EXPECT_TRUE(m_panel->EeGroup()->Registers()->GetGroupParent()->IsEnabled());
}

TEST_F(TraceLogs, AChangeOnlyOnAGroupOrABoxIsAppliedWithTheOtherBitsKept)
{
	struct Case
	{
		const char* name;
		std::function<wxCheckBox*(TraceLogPanel&)> box;
		u32 ee, iop;
	};
	// Each click flips one bit of the starting values: the group is bit 0 (0x5 becomes 0x4),
	// Disasm bit 1 (0x5 becomes 0x7), Events bit 3 (0xA becomes 0x2). The EE bits 0xF0 have no
	// control and must survive.
	const Case cases[] = {
		{"EE group", [](TraceLogPanel& p) { return p.EeGroup()->GetCheckBox(); }, 0xF0 | 0x4, 0xA},
		{"EE Disasm", [](TraceLogPanel& p) { return p.EeGroup()->Disasm()->GetCheckBox(); }, 0xF0 | 0x7, 0xA},
		{"IOP Events", [](TraceLogPanel& p) { return p.IopGroup()->Events()->GetCheckBox(); }, 0xF0 | 0x5, 0x2},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		g_Conf->VmSettings.Trace.EE.bitset = 0xF0 | 0x5;
		g_Conf->VmSettings.Trace.IOP.bitset = 0xA;
		// Refills the controls from the configuration, as the cases share one panel. Without it
		// the second case would start from the first one's 0x4 and end at 0x6 instead of 0x7.
		m_panel->OnSettingsApplied();
		Click(c.box(*m_panel));
		EXPECT_TRUE(m_panel->HasChanged());
		m_panel->Apply();
		EXPECT_FALSE(m_panel->HasChanged());
		EXPECT_EQ(g_Conf->VmSettings.Trace.EE.bitset, c.ee);
		EXPECT_EQ(g_Conf->VmSettings.Trace.IOP.bitset, c.iop);
	}
}

TEST_F(TraceLogs, ASourceBoxTakesEffectAtOnceOnApply)
{
	TraceLogSource* const* sources = TraceLogSourceList();
	// The click alone changes just the control; the source stays off until Apply.
	Click(m_panel->SourceCheckBox(5)->GetCheckBox());
	EXPECT_FALSE(sources[5]->Enabled);
	m_panel->Apply();
	EXPECT_TRUE(sources[5]->Enabled);
	for (int i = 0; i < TraceLogSourceCount; ++i)
		EXPECT_EQ(sources[i]->Enabled, i == 5) << i;

	// OK applies; the dialog shows on screen as it is.
	m_dialog->Show();
	// The window must be on screen before it can be captured.
	ASSERT_TRUE(WaitUntilMapped(m_dialog));
	SaveDialogScreenshot(*m_dialog, "TraceLogging.png");
	Click(m_panel->SourceCheckBox(6)->GetCheckBox());
	// The panel is applied with the dialog's pages: OK runs it.
	EXPECT_EQ(m_dialog->GetApplyState().Panels, std::vector<ApplicablePanelBase*>{m_panel});
	// Sent by hand like the clicks. No direct Apply follows, so source 6 can only come on through
	// the dialog's OK handling.
	wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
	wxWindow* button = m_dialog->FindWindow(wxID_OK);
	ok.SetEventObject(button);
	button->GetEventHandler()->ProcessEvent(ok);
	EXPECT_TRUE(sources[6]->Enabled);
}
