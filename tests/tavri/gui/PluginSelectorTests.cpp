// The plug-in selector: the plug-ins folder listed and probed on a worker thread, one choice per type, the Configure
// buttons and Apply.

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>

#include "ConsoleCapture.h"
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"
#include "TestPlugins.h"
#include "UserModeState.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/GuiCorePlugins.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/panels/PluginSelectorPanel.h"

namespace
{
// The manager as the selector asks it: every type loaded, or none.
class LoadedState : public SysCorePlugins
{
public:
	bool loaded = false;
	bool IsLoaded(s32) const override { return loaded; }
};

class PluginSelector : public testing::Test
{
protected:
	UserModeState userMode;
	MsgboxScript script;
	LoadedState plugins;
	ConsoleCapture console;
	BaseApplicableDialog* dialog = nullptr;
	wxButton* forward = nullptr;
	PluginSelectorPanel* panel = nullptr;
	wxString folder;
	int runs = 0;
	std::function<int()> runner = [] { return int(wxID_OK); };
	int changeEvents = 0;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		userMode.UseScratchFolders(g_Conf->Folders);
		std::filesystem::create_directories(userMode.Scratch().Path("plugins"));
		folder = userMode.Scratch().WxPath("plugins");
		g_Conf->Folders.Set(FolderId_Plugins, wxDirName(folder), false);
		ApplyFolderSettings(g_Conf->Folders);
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetMsgboxScript(&script);
		SetCorePlugins(&plugins);
		PluginSelectorPanel::SetApplyPluginsRunner(
			[this](PluginSelectorPanel&)
			{
				++runs;
				return runner();
			});
		// A page inside a window that has a Forward button, as the wizard's pages are.
		dialog = new BaseApplicableDialog(nullptr, L"selector", DialogStyleFlags::Standard());
		dialog->SetSizer(new wxBoxSizer(wxVERTICAL));
		forward = new wxButton(dialog, wxID_FORWARD, L"Forward");
		dialog->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ++changeEvents; });
	}
	void TearDown() override
	{
		dialog->Destroy();
		PumpEvents(20);
		PluginSelectorPanel::SetApplyPluginsRunner(nullptr);
		SetCorePlugins(nullptr);
		SetMsgboxScript(nullptr);
		delete wxConfigBase::Set(nullptr);
	}

	wxString Copy(const std::string& lib)
	{
		const std::filesystem::path to = userMode.Scratch().Path("plugins/" + lib + ".so");
		std::filesystem::copy_file(TestPluginPath(lib), to);
		return wxString::FromUTF8(to.string());
	}
	wxString FileOf(const std::string& name) const { return userMode.Scratch().WxPath("plugins/" + name); }
	// The page, built inside a panel of the dialog, shown: its folder is listed and the probe starts.
	void Show()
	{
		if (!panel)
		{
			auto* page = new wxPanel(dialog);
			page->SetSizer(new wxBoxSizer(wxVERTICAL));
			panel = new PluginSelectorPanel(page);
			page->GetSizer()->Add(panel, wxSizerFlags(1).Expand());
			dialog->GetSizer()->Add(page, wxSizerFlags(1).Expand());
			dialog->GetSizer()->Add(forward);
			dialog->SetSize(600, 450);
			dialog->Layout();
		}
		panel->Show();
	}
	bool WaitForTheProbe()
	{
		return PumpUntil([&] { return panel->EnumThread() == nullptr; }, 10000);
	}
	std::vector<std::string> Items(int pid) const
	{
		std::vector<std::string> items;
		const wxComboBox& combo = panel->GetComboBoxPanel().GetCombo(pid);
		for (unsigned i = 0; i < combo.GetCount(); ++i)
			items.push_back(combo.GetString(i).utf8_string());
		return items;
	}
	std::string Selected(int pid) const
	{
		const wxComboBox& combo = panel->GetComboBoxPanel().GetCombo(pid);
		return combo.GetSelection() == wxNOT_FOUND ? "" : combo.GetString(combo.GetSelection()).utf8_string();
	}
	bool ConfigureOn(int pid) const { return panel->GetComboBoxPanel().GetConfigButton(pid).IsEnabled(); }
	void Select(int pid, int item)
	{
		wxComboBox& combo = panel->GetComboBoxPanel().GetCombo(pid);
		combo.SetSelection(item);
		wxCommandEvent evt(wxEVT_COMBOBOX, combo.GetId());
		evt.SetInt(item);
		evt.SetEventObject(&combo);
		combo.GetEventHandler()->ProcessEvent(evt);
	}
	void Configure(int pid)
	{
		wxButton& button = panel->GetComboBoxPanel().GetConfigButton(pid);
		wxCommandEvent evt(wxEVT_BUTTON, button.GetId());
		evt.SetEventObject(&button);
		button.GetEventHandler()->ProcessEvent(evt);
	}
	size_t Count(const std::string& part) const { return ConsoleCapture::LinesWith(part).size(); }
	void ConfigureFullSet()
	{
		for (s32 id = 0; id < PluginId_Count; ++id)
		{
			Copy(FullTestSetNames[id]);
			g_Conf->BaseFilenames.Plugin(id) = wxFileName(wxString::FromUTF8(FullTestSetNames[id]) + L".so");
		}
	}
};

TEST_F(PluginSelector, AnEmptyFolderStartsNoProbeKeepsForwardOnAndAppliesNothing)
{
	// A hidden library does not count.
	std::filesystem::copy_file(TestPluginPath("tp_gs"), userMode.Scratch().Path("plugins/.hidden.so"));
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"configured.so");
	Show();
	EXPECT_EQ(panel->EnumThread(), nullptr);
	EXPECT_EQ(panel->FileList(), nullptr);
	EXPECT_TRUE(forward->IsEnabled());
	EXPECT_TRUE(panel->GetComboBoxPanel().IsShown());
	EXPECT_FALSE(panel->GetStatusPanel().IsShown());
	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		EXPECT_TRUE(Items(id).empty()) << id;
		EXPECT_FALSE(ConfigureOn(id)) << id;
	}
	EXPECT_NO_THROW(panel->Apply());
	EXPECT_EQ(g_Conf->BaseFilenames.Plugin(PluginId_GS).GetFullPath(), L"configured.so");
	EXPECT_EQ(runs, 0);
}

TEST_F(PluginSelector, EveryFileIsProbedOnceBehindAGaugeSlightlyShorterThanTheListing)
{
	const struct
	{
		int files;
		int gauge;
	} cases[] = {{1, 1}, {5, 4}, {16, 13}};
	int made = 0;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.files);
		for (; made < c.files; ++made)
			userMode.Scratch().Write(wxString::Format("plugins/text%02d.so", made).utf8_string(), "not a library");
		console.Clear();
		Show();
		ASSERT_NE(panel->EnumThread(), nullptr);
		EXPECT_EQ(panel->GetStatusPanel().Gauge().GetRange(), c.gauge);
		// While the probe runs the choices are hidden and the wizard cannot go on.
		EXPECT_FALSE(forward->IsEnabled());
		EXPECT_FALSE(panel->GetComboBoxPanel().IsShown());
		ASSERT_TRUE(WaitForTheProbe());
		EXPECT_TRUE(forward->IsEnabled());
		EXPECT_TRUE(panel->GetComboBoxPanel().IsShown());
		EXPECT_FALSE(panel->GetStatusPanel().IsShown());
		EXPECT_EQ(panel->GetStatusPanel().GetProgress(), 0) << "reset at the end";
		// Every probe failed, and the end came all the same.
		EXPECT_EQ(Count("Some kinda plugin failure: "), size_t(c.files));
		EXPECT_EQ(Count("File is not a valid dynamic library."), size_t(c.files));
		EXPECT_EQ(Count("Some kinda plugin failure: " + FileOf("text00.so").utf8_string()), 1u);
	}

	// The same listing starts no probe; a new file does.
	Show();
	EXPECT_EQ(panel->EnumThread(), nullptr);
	userMode.Scratch().Write("plugins/new.so", "x");
	Show();
	EXPECT_NE(panel->EnumThread(), nullptr);
	ASSERT_TRUE(WaitForTheProbe());
}

TEST_F(PluginSelector, EachLibraryIsListedUnderTheTypesWhoseInterfaceItMatches)
{
	for (const char* lib :
		 {"tp_gs", "tp_pad", "tp_gs_nolibname", "tp_gs_noversion2", "tp_gs_api5", "tp_gs_pad", "tp_gs_pad_oldpad"})
		Copy(lib);
	userMode.Scratch().Write("plugins/broken.so", "text");
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"tp_gs_pad.so");
	Show();
	ASSERT_TRUE(WaitForTheProbe());

	EXPECT_EQ(Items(PluginId_GS),
			  (std::vector<std::string>{"Test GS 1.2.3 [tp_gs.so]", "Test GS+PAD 1.2.3 [tp_gs_pad.so]",
										"Test GS+old PAD 1.2.0 [tp_gs_pad_oldpad.so]"}));
	EXPECT_EQ(Items(PluginId_PAD),
			  (std::vector<std::string>{"Test GS+PAD 3.4.0 [tp_gs_pad.so]", "Test PAD 1.2.3 [tp_pad.so]"}));
	for (s32 id : {PluginId_SPU2, PluginId_CDVD, PluginId_USB, PluginId_FW, PluginId_DEV9})
		EXPECT_TRUE(Items(id).empty()) << id;

	// The configured file is chosen; a type without one gets its first item.
	EXPECT_EQ(Selected(PluginId_GS), "Test GS+PAD 1.2.3 [tp_gs_pad.so]");
	EXPECT_EQ(Selected(PluginId_PAD), "Test GS+PAD 3.4.0 [tp_gs_pad.so]");
	EXPECT_TRUE(ConfigureOn(PluginId_GS));
	EXPECT_TRUE(ConfigureOn(PluginId_PAD)) << "nothing is loaded";
	EXPECT_FALSE(ConfigureOn(PluginId_SPU2));

	// What the failures said.
	for (const char* failed : {"broken.so", "tp_gs_nolibname.so", "tp_gs_noversion2.so"})
		EXPECT_EQ(Count("Some kinda plugin failure: " + FileOf(failed).utf8_string()), 1u) << failed;
	EXPECT_EQ(Count("Some kinda plugin failure: "), 3u);
	EXPECT_EQ(Count("File is not a Tavri plugin"), 2u);
	EXPECT_EQ(Count("Path: " + FileOf("tp_gs_noversion2.so").utf8_string()), 1u);
	EXPECT_EQ(Count("GS Plugin " + FileOf("tp_gs_api5.so").utf8_string() + ":  Version 5 != 6"), 1u);
	EXPECT_EQ(Count("PAD Plugin " + FileOf("tp_gs_pad_oldpad.so").utf8_string() + ":  Version 1 != 2"), 1u);
}

TEST_F(PluginSelector, AReplacedProbeChangesNothing)
{
	for (const char* lib : {"tp_gs", "tp_gs_pad"})
		Copy(lib);
	Show();
	// A second probe replaces the first at once: its progress and its end are ignored.
	panel->RefreshSelections();
	ASSERT_TRUE(WaitForTheProbe());
	PumpEvents(50);
	const std::vector<std::string> listed = {"Test GS 1.2.3 [tp_gs.so]", "Test GS+PAD 1.2.3 [tp_gs_pad.so]"};
	EXPECT_EQ(Items(PluginId_GS), listed);

	// Progress from a thread that is not the panel's, while the panel's own probe runs past its first file.
	for (int i = 0; i < 12; ++i)
		userMode.Scratch().Write(wxString::Format("plugins/z%02d.so", i).utf8_string(), "text");
	Show();
	ASSERT_TRUE(PumpUntil([&] { return panel->GetStatusPanel().GetProgress() >= 1; }, 10000));
	ASSERT_NE(panel->EnumThread(), nullptr);
	const int progress = panel->GetStatusPanel().GetProgress();
	int stranger = 0;
	wxCommandEvent stale(tvEvt_EnumeratedNext);
	stale.SetClientData(&stranger);
	stale.SetInt(0);
	panel->GetEventHandler()->ProcessEvent(stale);
	EXPECT_EQ(panel->GetStatusPanel().GetProgress(), progress);
	ASSERT_TRUE(WaitForTheProbe());
	EXPECT_EQ(Items(PluginId_GS), listed);
}

TEST_F(PluginSelector, ConfigureFollowsTheSelectionAndTheLoadedPlugins)
{
	for (const char* lib : {"tp_gs", "tp_gs_pad", "tp_pad"})
		Copy(lib);
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"tp_gs_pad.so");
	plugins.loaded = true;
	Show();
	ASSERT_TRUE(WaitForTheProbe());
	EXPECT_TRUE(ConfigureOn(PluginId_GS)) << "the configured file";
	EXPECT_FALSE(ConfigureOn(PluginId_PAD)) << "chosen for want of a configured one while plug-ins are loaded";

	const struct
	{
		bool loaded;
		int item;
		bool configure;
		int changes;
	} steps[] = {
		{true, 0, false, 1}, // another library than the loaded one: no configuring, and the page changed
		{true, 1, true, 1},  // back to the loaded one
		{false, 0, true, 2}, // nothing loaded: any library configures, and the page changed
	};
	for (const auto& s : steps)
	{
		SCOPED_TRACE(s.item);
		plugins.loaded = s.loaded;
		Select(PluginId_GS, s.item);
		EXPECT_EQ(ConfigureOn(PluginId_GS), s.configure);
		EXPECT_EQ(changeEvents, s.changes);
	}

	// Loading or unloading: Configure only where the choice is the configured file.
	Select(PluginId_GS, 1);
	for (PluginEventType evt : {CorePlugins_Loaded, CorePlugins_Unloaded})
	{
		panel->GetComboBoxPanel().GetConfigButton(PluginId_PAD).Enable();
		DispatchPluginEvent(evt);
		EXPECT_TRUE(ConfigureOn(PluginId_GS)) << evt;
		EXPECT_FALSE(ConfigureOn(PluginId_PAD)) << evt;
	}
	// Other statuses leave the buttons alone.
	panel->GetComboBoxPanel().GetConfigButton(PluginId_PAD).Enable();
	DispatchPluginEvent(CorePlugins_Opened);
	EXPECT_TRUE(ConfigureOn(PluginId_PAD));
}

TEST_F(PluginSelector, ConfigureRunsTheDialogOfTheLibraryWithItsPluginPausedAndKeepsTheLibraryMapped)
{
	ExecQueueThread executor;
	SetSysExecutorThread(&executor);
	executor.Start();
	const wxString gs = Copy("tp_gs");
	Show();
	ASSERT_TRUE(WaitForTheProbe());
	ASSERT_EQ(dlopen(gs.utf8_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the probe closed the library";

	SysExecutorEventLog.Enabled = true;
	Configure(PluginId_GS);
	SysExecutorEventLog.Enabled = false;
	EXPECT_EQ(Count("(tvEvtQueue:SaveSinglePlugin) Executing"), 1u);

	void* library = dlopen(gs.utf8_str(), RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(library, nullptr) << "the configured library stays mapped";
	auto count = reinterpret_cast<long (*)(const char*)>(dlsym(library, "TestPlugin_Count"));
	EXPECT_EQ(count("GSconfigure"), 1);
	// Nothing is loaded, so the library learns the folders first.
	EXPECT_EQ(count("GSsetSettingsDir"), 1);
	EXPECT_EQ(count("GSsetLogDir"), 1);

	// A dialog that throws: the windows, the log and the paused plug-in are given back all the same.
	reinterpret_cast<void (*)(bool)>(dlsym(library, "TestPlugin_SetConfigureThrows"))(true);
	EXPECT_THROW(Configure(PluginId_GS), std::runtime_error);
	reinterpret_cast<void (*)(bool)>(dlsym(library, "TestPlugin_SetConfigureThrows"))(false);
	EXPECT_TRUE(dialog->IsEnabled());
	EXPECT_FALSE(IsSinglePluginSuspendActive());
	EXPECT_EQ(count("GSconfigure"), 2);
	EXPECT_TRUE(wxLog::IsEnabled());

	// While plug-ins are loaded, another library than the configured one is not configured.
	plugins.loaded = true;
	console.Clear();
	Configure(PluginId_GS);
	EXPECT_EQ(Count("(PluginSelector) Plugin name mismatch, configuration request ignored."), 1u);
	EXPECT_EQ(count("GSconfigure"), 2);
	dlclose(library);

	executor.ShutdownQueue();
	SetSysExecutorThread(nullptr);
}

TEST_F(PluginSelector, ApplyStoresTheChoicesAndReplacesThePluginsOnlyWhenOneChanged)
{
	ConfigureFullSet();
	Copy("tp_gs_pad");
	Show();
	ASSERT_TRUE(WaitForTheProbe());

	// Unchanged: the full paths stored, no plug-in change.
	panel->Apply();
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(g_Conf->BaseFilenames.Plugin(PluginId_USB).GetFullPath(), FileOf("tp_usb.so"));

	// Changed: the change runs; its outcomes.
	const int gsPad = 1;
	ASSERT_EQ(Items(PluginId_GS)[gsPad], "Test GS+PAD 1.2.3 [tp_gs_pad.so]");
	Select(PluginId_GS, gsPad);
	panel->Apply();
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(g_Conf->BaseFilenames.Plugin(PluginId_GS).GetFullPath(), FileOf("tp_gs_pad.so"));

	const wxString notice = L"All plugins must have valid selections for " + wxTheApp->GetAppName() + L" to run.";
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"tp_gs.so");
	runner = [] { return int(wxID_CANCEL); };
	try
	{
		panel->Apply();
		ADD_FAILURE() << "a cancelled change refuses";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_FALSE(ex.IsVerbose());
		EXPECT_EQ(ex.RefusingPanel, panel);
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"User canceled plugin load process.");
	}

	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"tp_gs.so");
	runner = []() -> int { throw Exception::PluginError(PluginId_GS).SetBothMessages(L"no such luck"); };
	try
	{
		panel->Apply();
		ADD_FAILURE() << "a failed load refuses";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_TRUE(ex.IsVerbose());
		EXPECT_EQ(ex.RefusingPanel, panel);
		EXPECT_EQ(ex.GetDiagnosticMessage(),
				  Exception::PluginError(PluginId_GS).SetBothMessages(L"no such luck").GetDiagnosticMessage());
		EXPECT_TRUE(ex.GetUserMessage().StartsWith(L"The selected GS plugin failed to load.\n\nReason: "))
			<< ex.GetUserMessage();
		EXPECT_NE(ex.GetUserMessage().Find(notice), wxNOT_FOUND);
	}
	EXPECT_EQ(runs, 3);

	// A type without a choice refuses before anything is stored or run.
	panel->GetComboBoxPanel().GetCombo(PluginId_USB).SetSelection(wxNOT_FOUND);
	try
	{
		panel->Apply();
		ADD_FAILURE() << "a missing choice refuses";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_TRUE(ex.IsVerbose());
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"PluginSelectorPanel: Invalid or missing selection for the USB plugin.");
		EXPECT_TRUE(ex.GetUserMessage().StartsWith(L"Please select a valid plugin for the USB.\n\n" + notice))
			<< ex.GetUserMessage();
	}
	EXPECT_EQ(runs, 3);
}

// The components dialog opens at its Plugins page and lists the test set there, kept as a picture for a person to
// look at.
TEST_F(PluginSelector, PictureOfTheComponentsDialogWithTheTestSet)
{
	ConfigureFullSet();
	Copy("tp_gs_pad");
	userMode.Scratch().Write("plugins/broken.so", "text");
	auto* components = new ComponentsConfigDialog(nullptr);
	auto* page = dynamic_cast<PluginSelectorPanel*>(components->GetListBook()->GetPage(0));
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(components->GetListBook()->GetSelection(), 0);
	components->Show();
	ASSERT_TRUE(WaitUntilMapped(components));
	// The page has the room of its choices, which were hidden when the dialog was laid out.
	EXPECT_GE(page->GetSize().GetHeight(), page->GetComboBoxPanel().GetBestSize().GetHeight());
	components->Move(330, 0);
	ASSERT_TRUE(PumpUntil([&] { return page->EnumThread() == nullptr; }, 10000));
	EXPECT_EQ(page->GetComboBoxPanel().GetCombo(PluginId_GS).GetCount(), 2u);
	EXPECT_EQ(page->GetComboBoxPanel().GetCombo(PluginId_DEV9).GetStringSelection(), L"Test DEV9 1.2.3 [tp_dev9.so]");
	PumpEvents(100);
	EXPECT_GT(DrawnPixels(SaveDrawnDialogScreenshot(*components, "settings-plugins.png")), 1000);
	components->Destroy();
}
} // namespace
