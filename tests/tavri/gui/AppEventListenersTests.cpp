/*
 * Checks how plug-in, core-thread, application and settings events reach the listeners registered
 * for them. Recorder structs derive from the listener bindings, and a binding registers itself
 * when built and unregisters when destroyed, so a test declares a recorder, dispatches, and
 * compares the recorded names. On the GUI thread the handlers have run by the time a dispatch
 * returns, so results are read straight away without pumping events. Warnings and swallowed
 * exceptions are read back through the console capture.
 */
#include "ConsoleCapture.h"
#include "GuiTestSupport.h"

#include "gui/App.h"
#include "gui/AppEventListeners.h"
#include "gui/GuiCorePlugins.h"

#include <wx/fileconf.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each binding records the name of every handler that ran.
struct PluginRecorder : PluginEventListenerBinding
{
	std::vector<std::string> calls;
	void OnLoaded() override { calls.push_back("Loaded"); }
	void OnInitialized() override { calls.push_back("Initialized"); }
	void OnOpening() override { calls.push_back("Opening"); }
	void OnOpened() override { calls.push_back("Opened"); }
	void OnClosing() override { calls.push_back("Closing"); }
	void OnClosed() override { calls.push_back("Closed"); }
	void OnShutdown() override { calls.push_back("Shutdown"); }
	void OnUnloaded() override { calls.push_back("Unloaded"); }
};

struct CoreRecorder : CoreThreadStatusListenerBinding
{
	std::vector<std::string> calls;
	void OnStarted() override { calls.push_back("Started"); }
	void OnResumed() override { calls.push_back("Resumed"); }
	void OnSuspended() override { calls.push_back("Suspended"); }
	void OnReset() override { calls.push_back("Reset"); }
	void OnStopped() override { calls.push_back("Stopped"); }
};

struct AppRecorder : AppStatusListenerBinding
{
	std::vector<std::string> calls;
	// Borrowed pointers, kept for comparing identity. Only the two settings handlers add to it, so
	// it can be shorter than calls.
	std::vector<IniAccess*> inis;
	void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override
	{
		// Any kind other than the loaded one is recorded as a save.
		calls.push_back(evt.evt_type == AppStatus_UiSettingsLoaded ? "UiLoaded" : "UiSaved");
		inis.push_back(evt.GetIni());
	}
	void OnVmSettingsLoadSave(const AppSettingsEventInfo& evt) override
	{
		calls.push_back(evt.evt_type == AppStatus_VmSettingsLoaded ? "VmLoaded" : "VmSaved");
		inis.push_back(evt.GetIni());
	}
	void OnSettingsApplied() override { calls.push_back("Applied"); }
	void OnAppExit() override { calls.push_back("Exit"); }
};

TEST(AppListeners, PluginKindsReachTheirHandlerAndUnknownKindsOnLoaded)
{
	// Raw numbers pin the values of the event kinds as well as the routing. 9 lies past the last
	// kind, 7, and falls back to the loaded handler.
	const std::pair<int, const char*> cases[] = {
		{0, "Loaded"}, {1, "Initialized"}, {2, "Opening"},  {3, "Opened"}, {4, "Closing"},
		{5, "Closed"}, {6, "Shutdown"},    {7, "Unloaded"}, {9, "Loaded"},
	};
	for (const auto& [kind, handler] : cases)
	{
		// A fresh recorder for each case holds the calls of one dispatch alone, and the previous
		// one is already unregistered.
		PluginRecorder rec;
		DispatchPluginEvent(static_cast<PluginEventType>(kind));
		EXPECT_EQ(rec.calls, std::vector<std::string>{handler}) << "kind " << kind;
	}
}

TEST(AppListeners, CoreStatusZeroReachesNothingAndUnknownStatusesOnStarted)
{
	// 0 is silent, whereas 7, past the last status 5, falls back to the started handler.
	const std::pair<int, std::vector<std::string>> cases[] = {
		{0, {}},        {1, {"Started"}}, {2, {"Resumed"}}, {3, {"Suspended"}},
		{4, {"Reset"}}, {5, {"Stopped"}}, {7, {"Started"}},
	};
	for (const auto& [status, handlers] : cases)
	{
		CoreRecorder rec;
		GetCoreThreadStatusSource()->Dispatch(static_cast<CoreThreadStatus>(status));
		EXPECT_EQ(rec.calls, handlers) << "status " << status;
	}
}

// Unlike the other two sources, an unknown application kind has no fallback handler: 6 leaves the
// record empty.
TEST(AppListeners, AppKindsReachTheirHandlerAndKindSixNothing)
{
	const std::pair<int, std::vector<std::string>> cases[] = {
		{2, {"VmLoaded"}},
		{4, {"Applied"}},
		{5, {"Exit"}},
		{6, {}},
	};
	for (const auto& [kind, handlers] : cases)
	{
		AppRecorder rec;
		DispatchAppStatus(static_cast<AppEventType>(kind));
		EXPECT_EQ(rec.calls, handlers) << "kind " << kind;
	}
}

TEST(AppListeners, OutOfRangeKindsGiveADeveloperWarning)
{
	ConsoleCapture capture;
	// Shared by both rounds, so that they differ only in the recorders registered.
	const auto dispatchOutOfRange = []
	{
		DispatchPluginEvent(static_cast<PluginEventType>(9));
		GetCoreThreadStatusSource()->Dispatch(static_cast<CoreThreadStatus>(6));
		DispatchAppStatus(static_cast<AppEventType>(6));
		DispatchAppStatus(AppStatus_Exiting);
	};
	// The listeners the program keeps for its whole run (the recent-image list, once something has used it) warn
	// too: counted first, without the recorders.
	dispatchOutOfRange();
	const size_t others = ConsoleCapture::LinesWith("is out of range").size();
	ConsoleCapture::Clear();
	PluginRecorder plugins;
	CoreRecorder core;
	AppRecorder app;
	dispatchOutOfRange();
	// Each listener warns for itself. Kinds 9, 6 and 6 each meet one recorder, which gives three;
	// the exit status is in range and adds none. With one long-lived listener that warned once,
	// the total would be 4.
	EXPECT_EQ(ConsoleCapture::LinesWith("is out of range").size(), others + 3);
	EXPECT_TRUE(capture.Contains(L"(EventSource) Application status 6 is out of range."));
}

TEST(AppListeners, SettingsEventsCarryTheirReaderOrWriter)
{
	// Style 0 asks for neither a local nor a global file, so the configuration stays in memory.
	wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
	IniReader reader(&config);
	IniWriter writer(&config);
	AppRecorder rec;
	DispatchUiSettingsEvent(reader);
	DispatchUiSettingsEvent(writer);
	DispatchVmSettingsEvent(reader);
	DispatchVmSettingsEvent(writer);
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"UiLoaded", "UiSaved", "VmLoaded", "VmSaved"}));
	// The same objects must arrive, in dispatch order: the handler gets the caller's own reader or
	// writer, not a copy.
	EXPECT_EQ(rec.inis, (std::vector<IniAccess*>{&reader, &writer, &reader, &writer}));
}

TEST(AppListeners, ABindingIsRegisteredExactlyWhileItLives)
{
	AppStatusSource& source = *GetAppStatusSource();
	// Counted relative to the start, since listeners that live for the whole run may already be
	// registered.
	const size_t before = source.Count();
	{
		// Held by pointer so that its life can end in mid-test.
		auto rec = std::make_unique<AppRecorder>();
		EXPECT_EQ(source.Count(), before + 1);
		DispatchAppStatus(AppStatus_SettingsApplied);
		EXPECT_EQ(rec->calls.size(), 1u);
		rec.reset();
		EXPECT_EQ(source.Count(), before);
	}
	DispatchAppStatus(AppStatus_SettingsApplied); // would touch the destroyed recorder
}

TEST(AppListeners, DispatchOffTheGuiThreadDoesNothing)
{
	PluginRecorder plugins;
	AppRecorder app;
	wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
	IniReader reader(&config);
	std::thread worker(
		[&]
		{
			DispatchPluginEvent(CorePlugins_Opened);
			DispatchAppStatus(AppStatus_SettingsApplied);
			DispatchUiSettingsEvent(reader);
			// A status event that somehow runs off the GUI thread dispatches nothing either.
			PluginStatusEvent evt(CorePlugins_Closed);
			evt.DoInvoke();
		});
	// The join comes before the records are read, so the two threads never touch them at once, and
	// the captured locals outlive the worker.
	worker.join();
	EXPECT_TRUE(plugins.calls.empty());
	EXPECT_TRUE(app.calls.empty());

	// The same kind of event sent from the GUI thread does arrive, which shows that the silence
	// above came from the thread and not from the event.
	PluginStatusEvent evt(CorePlugins_Closed);
	evt.DoInvoke();
	EXPECT_EQ(plugins.calls, std::vector<std::string>{"Closed"});
}

TEST(AppListeners, AThrowingListenerIsLoggedAndTheNextStillRuns)
{
	struct Thrower : AppStatusListenerBinding
	{
		void OnSettingsApplied() override { throw Exception::RuntimeError().SetDiagMsg(L"panel refused"); }
	};
	ConsoleCapture capture;
	// Built before the recorder, so it registers first; the recorder's entry then shows that the
	// exception did not end the dispatch.
	Thrower thrower;
	AppRecorder after;
	DispatchAppStatus(AppStatus_SettingsApplied);
	EXPECT_EQ(after.calls, std::vector<std::string>{"Applied"});
	EXPECT_TRUE(capture.Contains(L"Ignoring runtime error thrown from event listener: panel refused"));
}
} // namespace
