// Replacing the loaded plug-ins from the selector: the executor's change with its wait dialog and the question
// asked over a machine state.

#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "System/Executor.h"
#include "System/HostVmMemory.h"
#include "System/NoCpuStandIns.h"
#include "System/SysCoreThread.h"
#include "TestPlugins.h"
#include "UserModeState.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppEventListeners.h"
#include "gui/AppSettingsFiles.h"
#include "gui/GuiCorePlugins.h"
#include "gui/dialogs/ApplyPluginsDialog.h"
#include "gui/panels/PluginSelectorPanel.h"

namespace
{
// Lets a test choose whether a machine state exists, which decides whether replacing plug-ins asks
// the user first.
class StateCore : public SysCoreThread
{
public:
	bool active = false;
	bool HasActiveMachine() const override { return active; }
};

// Keeps each event in order of arrival, repeats included.
class StatusRecorder : public PluginEventListenerBinding
{
public:
	void DispatchEvent(const PluginEventType& evt) override { statuses.push_back(evt); }
	std::vector<PluginEventType> statuses;
};

// Records the title and text of every modal dialog that starts.
class ModalRecorder : public wxModalDialogHook
{
public:
	ModalRecorder() { Register(); }
	~ModalRecorder() override { Unregister(); }
	std::vector<wxString> titles;

protected:
	int Enter(wxDialog* dialog) override
	{
		// Returning wxID_NONE afterwards tells the toolkit to show the dialog as usual; another
		// value would be taken as its result and the dialog would not appear.
		titles.push_back(dialog->GetTitle());
		return wxID_NONE;
	}
	void Exit(wxDialog*) override {}
};

// Runs the exchange with real test libraries and a real executor thread; message boxes are
// answered by the script. The owner dialog holds the selector panel and takes it along when
// destroyed.
class ApplyPlugins : public testing::Test
{
protected:
	UserModeState userMode;
	MsgboxScript script;
	StateCore core;
	GuiCorePlugins plugins;
	ExecQueueThread executor;
	BaseApplicableDialog* owner = nullptr;
	PluginSelectorPanel* panel = nullptr;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		userMode.UseScratchFolders(g_Conf->Folders);
		g_Conf->Folders.Set(FolderId_Plugins, wxDirName(wxString::FromUTF8(TAVRI_TEST_PLUGIN_DIR)), false);
		// Set returns the previous configuration object and leaves it to the caller to delete,
		// while release hands over the new one. TearDown frees that one in the same way.
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetMsgboxScript(&script);
		SetCoreThread(&core);
		SetCorePlugins(&plugins);
		SetSysExecutorThread(&executor);
		executor.Start();
		// The old set, loaded and initialised; the configuration names the new GS.
		wxString files[PluginId_Count];
		FullTestSet(files);
		plugins.Load(files);
		plugins.Init();
		// Afterwards the configuration names exactly the loaded files, so a test that changes one
		// entry asks for one replacement.
		for (s32 id = 0; id < PluginId_Count; ++id)
			g_Conf->BaseFilenames.Plugin(id) = wxFileName(files[id]);
		owner = new BaseApplicableDialog(nullptr, L"owner", DialogStyleFlags::Standard());
		panel = new PluginSelectorPanel(owner);
	}
	void TearDown() override
	{
		// The queue stops first, so that no job is still using the plug-ins while they are shut
		// down and unloaded.
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		plugins.Shutdown();
		plugins.Unload();
		owner->Destroy();
		PumpEvents(20);
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
		SetMsgboxScript(nullptr);
		delete wxConfigBase::Set(nullptr);
	}
};

TEST_F(ApplyPlugins, WithoutAMachineStateThePluginsAreReplacedBehindTheWaitDialog)
{
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(TestPluginFile("tp_gs_pad"));
	StatusRecorder recorder;
	ModalRecorder modal;
	EXPECT_EQ(RunApplyPluginsDialog(*panel), wxID_OK);
	EXPECT_EQ(modal.titles, std::vector<wxString>{L"Waiting for tasks..."}) << "no question without a state";
	EXPECT_TRUE(script.shown.empty());
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS+PAD");
	EXPECT_TRUE(plugins.AllLoaded());
	EXPECT_TRUE(plugins.IsInitialized(PluginId_GS));
	PumpEvents(50);
	// Shut down, unloaded, loaded, initialised, in that order.
	std::vector<PluginEventType> order;
	// Runs of the same event are folded into one, so Shutdown, Shutdown, Unloaded becomes
	// Shutdown, Unloaded.
	for (PluginEventType evt : recorder.statuses)
		if (order.empty() || order.back() != evt)
			order.push_back(evt);
	const std::vector<PluginEventType> expected = {CorePlugins_Shutdown, CorePlugins_Unloaded, CorePlugins_Loaded,
												   CorePlugins_Init};
	// The four steps must follow each other directly, but other events may come before or after
	// them.
	EXPECT_TRUE(std::search(order.begin(), order.end(), expected.begin(), expected.end()) != order.end())
		<< testing::PrintToString(order);
}

TEST_F(ApplyPlugins, OverAMachineStateTheUserIsAskedAndCancelKeepsThePlugins)
{
	core.active = true;
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(TestPluginFile("tp_gs_pad"));
	// The answer has to be queued before the dialog runs, because the box takes it from the
	// script.
	script.answers.push_back({wxID_CANCEL});
	try
	{
		RunApplyPluginsDialog(*panel);
		// Reached only if the call returns without throwing, which would mean that Cancel was
		// ignored.
		ADD_FAILURE() << "Cancel refuses";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_FALSE(ex.IsVerbose());
		EXPECT_EQ(ex.RefusingPanel, panel);
		EXPECT_TRUE(ex.GetDiagnosticMessage().EndsWith(L"Cannot apply settings: canceled by user because plugins "
													   L"changed while the emulation state was active."))
			<< ex.GetDiagnosticMessage();
	}
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Shutdown PS2 virtual machine?");
	EXPECT_NE(script.shown[0].text.Find(L"Changing plugins requires a complete shutdown"), wxNOT_FOUND);
	EXPECT_TRUE(script.shown[0].hadCheckBox);
	// The replacement would be named "Test GS+PAD", so the old name shows that the exchange never
	// began.
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS") << "nothing was unloaded";
	EXPECT_TRUE(plugins.IsInitialized(PluginId_GS));
}

// Over a machine state the user lets go: the state is taken with the old libraries and put back after the exchange,
// marking the type whose library changed, so that its new library is not handed the old one's block (another
// format, which would stop the load half way); the mark goes with the load.
u32 g_replacedAtLoad = 0;
// The load callback captures nothing and reports through these two globals.
int g_loads = 0;

TEST_F(ApplyPlugins, OverAMachineStateTheStateGoesBackWithTheChangedTypesMarked)
{
	// Static, so the memory is reserved and committed once and stays valid until the process ends.
	static const std::unique_ptr<HostVmMemory> memory = []
	{
		auto m = std::make_unique<HostVmMemory>();
		m->ReserveAll();
		m->CommitAll();
		return m;
	}();
	static CoreThreadMachine machine = NoCpuStandIns::Machine;
	machine.loadState = [](std::span<const u8>)
	{
		// Has to be read during the load: the marks are gone once it is over, as the last check of
		// the test shows.
		g_replacedAtLoad = GetCorePlugins().GetReplacedPlugins();
		++g_loads;
	};
	core.SetMachine(&machine);
	core.active = true;
	g_loads = 0;
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(TestPluginFile("tp_gs_pad"));
	script.answers.push_back({wxID_OK});

	EXPECT_EQ(RunApplyPluginsDialog(*panel), wxID_OK);
	core.SetMachine(&NoCpuStandIns::Machine);
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS+PAD");
	EXPECT_EQ(g_loads, 1);
	// The mask has one bit for each plug-in id, so any other changed type would make it differ.
	EXPECT_EQ(g_replacedAtLoad, 1u << PluginId_GS) << "only the GS changed";
	EXPECT_EQ(plugins.GetReplacedPlugins(), 0u);
}

TEST_F(ApplyPlugins, ALibraryThatDoesNotLoadReachesTheSelectorWithItsReason)
{
	ScratchDir dir;
	// The file exists but holds plain text, so it is the loading that fails and not the search for
	// the file.
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(dir.Write("failing.so", std::string("not a library")));
	// The error arises in the executor's change and still reaches the caller of the dialog with
	// its type.
	EXPECT_THROW(RunApplyPluginsDialog(*panel), Exception::PluginError);
	// A failed exchange doesn't bring the old set back: the plug-ins stay incomplete, and the GS
	// is among those missing.
	EXPECT_FALSE(plugins.AllLoaded());

	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
}
} // namespace
