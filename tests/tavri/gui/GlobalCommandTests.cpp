// The hot keys' commands and bindings, with the plug-in entry points they call pointed at recorders.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>

#include "Config.h"
#include "GuiTestSupport.h"
#include "System/Plugins.h"
#include "gui/App.h"
#include "gui/AppEventListeners.h"
#include "gui/GlobalCommands.h"

namespace
{
// The recorders below add their calls here in order. The plug-in entry points are plain function
// pointers, which can't carry a test object, so the log sits at file level; SetUp empties it
// before a test.
std::vector<std::string> s_calls;

void TV_CALLBACK RecordVsync(int32_t on)
{
	s_calls.push_back("vsync " + std::to_string(on));
}
// The entry holds the folder text just as the command passed it, so a test also sees whether the
// path ends in a separator.
int32_t TV_CALLBACK RecordSnapshot(const char* folder)
{
	s_calls.push_back(std::string("snapshot ") + folder);
	return 0;
}
int32_t TV_CALLBACK RecordGsRecording(int32_t start, void*)
{
	s_calls.push_back("GS recording " + std::to_string(start));
	return 1;
}

// Being constructed is enough for it to receive the program's status events, so a test makes one
// just before the step whose applies it counts.
class AppliedRecorder : public AppStatusListenerBinding
{
public:
	int applied = 0;

protected:
	void OnSettingsApplied() override { ++applied; }
};

class Commands : public testing::Test
{
protected:
	ConsoleCapture capture;
	// These initialisers run when the fixture is constructed, before SetUp installs the recorders,
	// so they hold the pointers that were there before the test. TearDown puts them back.
	GSsetVsyncFn savedVsync = GSsetVsync;
	GSmakeSnapshotFn savedSnapshot = GSmakeSnapshot;
	GSsetupRecordingFn savedGsRecording = GSsetupRecording;
	SPU2setupRecordingFn savedSpuRecording = SPU2setupRecording;

	// The two recording entry points are left as they are here; the recording test sets them
	// itself. TearDown restores them in either case.
	void SetUp() override
	{
		// A new configuration per test, so a zoom or limiter value changed by one test doesn't
		// reach the next.
		g_Conf = std::make_unique<AppConfiguration>();
		s_calls.clear();
		GSsetVsync = RecordVsync;
		GSmakeSnapshot = RecordSnapshot;
		FrameLimiterMode = FrameLimiter_Nominal;
	}
	void TearDown() override
	{
		GSsetVsync = savedVsync;
		GSmakeSnapshot = savedSnapshot;
		GSsetupRecording = savedGsRecording;
		SPU2setupRecording = savedSpuRecording;
		FrameLimiterMode = FrameLimiter_Nominal;
		// SnapshotKeysAndTheApplyRule leaves this true, which would keep later commands from
		// applying their settings.
		EmulationSettingsPending = false;
	}
	static const CommandTableEntry& Command(const char* id)
	{
		const auto found = GetCommandDictionary().find(id);
		EXPECT_NE(found, GetCommandDictionary().end()) << id;
		return *found->second;
	}
	// Calls the handler straight from the table entry. The key lookup and the apply rule are
	// tested through RunKeyCommand instead.
	static void Run(const char* id) { Command(id).Invoke(); }
	EmuSettings::GSOptions& Gs() { return g_Conf->VmSettings.GS; }
};

// ---------------------------------------------------------------------------------------------------------------------
TEST(CommandTable, TheTwentyEightCommandsInOrder)
{
	// A row with an id alone expects a null name, a null tooltip and no apply, by the defaults of
	// these fields.
	const struct
	{
		const char* id;
		const wchar_t* name = nullptr;
		const wchar_t* tooltip = nullptr;
		bool applies = false;
	} expected[] = {
		{"States_FreezeCurrentSlot", L"Save state", L"Saves the virtual machine state to the current slot.", false},
		{"States_DefrostCurrentSlot", L"Load state", L"Loads a virtual machine state from the current slot.", false},
		{"States_DefrostCurrentSlotBackup", L"Load State Backup",
		 L"Loads virtual machine state backup for current slot.", false},
		{"States_CycleSlotForward", L"Cycle to next slot", L"Cycles the current save slot in +1 fashion!", false},
		{"States_CycleSlotBackward", L"Cycle to prev slot", L"Cycles the current save slot in -1 fashion!", false},
		{"Frameskip_Toggle"},
		{"Framelimiter_TurboToggle"},
		{"Framelimiter_SlomoToggle"},
		{"Framelimiter_MasterToggle", nullptr, nullptr, true},
		{"GSwindow_CycleAspectRatio", nullptr, nullptr, true},
		{"GSwindow_ZoomIn"},
		{"GSwindow_ZoomOut"},
		{"GSwindow_ZoomToggle"},
		{"GSwindow_ZoomInY"},
		{"GSwindow_ZoomOutY"},
		{"GSwindow_ZoomResetY"},
		{"GSwindow_OffsetYminus"},
		{"GSwindow_OffsetYplus"},
		{"GSwindow_OffsetXminus"},
		{"GSwindow_OffsetXplus"},
		{"GSwindow_OffsetReset"},
		{"Sys_Suspend"},
		{"Sys_TakeSnapshot"},
		{"Sys_RenderswitchToggle"},
		{"Sys_LoggingToggle"},
		{"Sys_FreezeGS"},
		{"Sys_RecordingToggle"},
		{"FullscreenToggle"},
	};
	// The loop reads GlobalCommandTable by this array's indexes and the end entry is read at 28,
	// so a command added to the table needs a row here and both numbers raised.
	static_assert(std::size(expected) == 28);
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		const CommandTableEntry& entry = GlobalCommandTable[i];
		SCOPED_TRACE(expected[i].id);
		EXPECT_STREQ(entry.Id, expected[i].id);
		EXPECT_NE(entry.Invoke, nullptr);
		// A null text is compared as "-", so a missing name differs from an empty one and a
		// mismatch prints readably.
		EXPECT_EQ(entry.Fullname ? wxString(entry.Fullname) : wxString(L"-"),
				  expected[i].name ? wxString(expected[i].name) : wxString(L"-"));
		EXPECT_EQ(entry.Tooltip ? wxString(entry.Tooltip) : wxString(L"-"),
				  expected[i].tooltip ? wxString(expected[i].tooltip) : wxString(L"-"));
		EXPECT_EQ(entry.AlsoApplyToGui, expected[i].applies);
	}
	// Index 28 is the entry after the last command. Its null handler is what ends
	// CommandDictionary::Fill, as the next test shows.
	const CommandTableEntry& end = GlobalCommandTable[28];
	EXPECT_TRUE(!end.Id && !end.Invoke && !end.Fullname && !end.Tooltip && !end.AlsoApplyToGui);
}

TEST(CommandTable, FillingStopsWhereTheNextHandlerIsMissing)
{
	// The lambda captures nothing, so the unary plus in the table turns it into the plain function
	// pointer that Invoke holds.
	auto noop = [] {};
	const CommandTableEntry table[] = {
		{"first", +noop, nullptr, nullptr, false},
		{"second", nullptr, nullptr, nullptr, false},
		{"third", +noop, nullptr, nullptr, false},
		{nullptr, nullptr, nullptr, nullptr, false},
	};
	CommandDictionary dictionary;
	// "first" has a handler and goes in. "second" has an id but no handler, and that ends the
	// filling rather than being skipped, so "third" stays out although it is complete: size 1.
	dictionary.Fill(table);
	EXPECT_EQ(dictionary.size(), 1u);
	EXPECT_EQ(dictionary.count("first"), 1u);
	EXPECT_EQ(dictionary.count("third"), 0u);
	// The reserved keys of the dictionaries.
	EXPECT_EQ(dictionary.empty_key(), "@@-EMPTY-@@");
	EXPECT_EQ(dictionary.deleted_key(), "@@-DELETED-@@");
	AcceleratorDictionary keys;
	// No accelerator may have either of these values as its val32. 0 would be key code 0 without
	// modifiers.
	EXPECT_EQ(keys.empty_key(), 0xffffffffu);
	EXPECT_EQ(keys.deleted_key(), 0u);
}

TEST(CommandTable, KeyCodes)
{
	// The key code is in the low 16 bits and the modifiers are above them: Return is 13 (0x0D) and
	// Alt is 4, so Alt+Return is (4 << 16) | 13 = 0x0004000D. Shift is 8, as the next line shows.
	EXPECT_EQ(FullscreenToggleCode.val32, 0x0004000Du);
	EXPECT_EQ(KeyAccelCode(WXK_F1, KeyAccelCode::Shift).val32, (8u << 16) | 340u);
	const wxString text = KeyAccelCode(WXK_NUMPAD_ADD, KeyAccelCode::Ctrl | KeyAccelCode::Alt).ToString();
	EXPECT_TRUE(text.Contains(L"Ctrl") && text.Contains(L"Alt")) << text;

	wxKeyEvent evt(wxEVT_KEY_DOWN);
	evt.m_keyCode = WXK_RETURN;
	evt.SetAltDown(true);
	EXPECT_EQ(KeyAccelCode::FromKeyEvent(evt).val32, FullscreenToggleCode.val32);
	// The same event is used again, so Alt is still down: Ctrl 2, Alt 4 and Shift 8 give 14.
	// Modifiers() returns them shifted down, without the key code.
	evt.SetControlDown(true);
	evt.SetShiftDown(true);
	EXPECT_EQ(KeyAccelCode::FromKeyEvent(evt).Modifiers(), 2u | 4u | 8u);
}

TEST(CommandTable, BindingWarnings)
{
	ConsoleCapture capture;
	AcceleratorDictionary keys;
	keys.Map(KeyAccelCode(WXK_F5, 0), "Sys_Suspend");
	keys.Map(KeyAccelCode(WXK_F5, 0), "Sys_TakeSnapshot");
	keys.Map(KeyAccelCode(WXK_F6, 0), "No_Such_Command");
	// The expected texts take the key names from ToString, so they don't depend on how wxWidgets
	// spells them.
	const wxString f5 = KeyAccelCode(WXK_F5, 0).ToString(), f6 = KeyAccelCode(WXK_F6, 0).ToString();
	// The whole output is compared, which also shows that the first binding of F5 is silent. The
	// first message has a line break inside but is captured as one entry.
	EXPECT_EQ(
		capture.Lines(),
		(std::vector<std::string>{
			std::string(wxString::Format(L"Kbd Accelerator '%s' is mapped multiple times.\n\t'Command "
										 L"Sys_Suspend' is being replaced by 'Sys_TakeSnapshot'",
										 f5)
							.utf8_str()),
			std::string(wxString::Format(L"Kbd Accelerator '%s' is mapped to unknown command 'No_Such_Command'", f6)
							.utf8_str())}));
	// The later binding wins. The unknown command leaves F6 unbound, so Find gives null for it
	// rather than an entry that can't be run.
	EXPECT_STREQ(keys.Find(KeyAccelCode(WXK_F5, 0))->Id, "Sys_TakeSnapshot");
	EXPECT_EQ(keys.Find(KeyAccelCode(WXK_F6, 0)), nullptr);
}

TEST(CommandTable, DefaultBindings)
{
	AcceleratorDictionary panel;
	InitGsPanelAccelerators(panel);
	const struct
	{
		int key;
		u32 modifiers;
		const char* id;
	} cases[] = {
		{WXK_F8, 0, "Sys_TakeSnapshot"},
		{WXK_F8, KeyAccelCode::Shift, "Sys_TakeSnapshot"},
		{WXK_F8, KeyAccelCode::Ctrl | KeyAccelCode::Shift, "Sys_TakeSnapshot"},
		{WXK_TAB, KeyAccelCode::Shift, "Framelimiter_SlomoToggle"},
		{WXK_NUMPAD_DIVIDE, KeyAccelCode::Ctrl | KeyAccelCode::Alt, "GSwindow_OffsetReset"},
		{WXK_ESCAPE, 0, "Sys_Suspend"},
		{WXK_RETURN, KeyAccelCode::Alt, "FullscreenToggle"},
	};
	for (const auto& c : cases)
	{
		const CommandTableEntry* entry = panel.Find(KeyAccelCode(c.key, c.modifiers));
		// Asserted, because the next line reads through the pointer.
		ASSERT_NE(entry, nullptr) << c.id;
		EXPECT_STREQ(entry->Id, c.id);
	}
	// The sizes count keys, not commands: Sys_TakeSnapshot alone takes three of the 30. They catch
	// a binding added or dropped that the rows above don't name.
	EXPECT_EQ(panel.size(), 30u);
	EXPECT_EQ(AppAccelerators().size(), 6u);
	EXPECT_STREQ(AppAccelerators().Find(KeyAccelCode(WXK_F2, KeyAccelCode::Shift))->Id, "States_CycleSlotBackward");
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(Commands, ZoomAndStretchEdges)
{
	// Raw holds hundredths, so 10000 is 100 and one zoom step is 100 raw. 0 stands for automatic;
	// a step down from it starts at 10000 and gives 9900.
	g_Conf->GSWindow.Zoom.Raw = 0;
	Run("GSwindow_ZoomOut");
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 9900); // automatic counts as 100
	g_Conf->GSWindow.Zoom.Raw = 100;
	capture.Clear();
	// One step down from 100 raw lands on 0, which the zoom accepts as automatic. The next step
	// starts from 10000 again, so zooming out goes round instead of stopping.
	Run("GSwindow_ZoomOut");
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 0);
	EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"(GSwindow) Zoom: 0 (auto, no black bars)"}));
	Run("GSwindow_ZoomOut");
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 9900);
	// The toggle takes 9900 to 10000 first, and from 10000 it goes to 0, the automatic zoom.
	Run("GSwindow_ZoomToggle");
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 10000);
	Run("GSwindow_ZoomToggle");
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 0);

	// The stretch keeps above 0, unlike the zoom: 100 - 100 = 0 is refused and the value stays at
	// 100.
	g_Conf->GSWindow.StretchY.Raw = 100;
	capture.Clear();
	Run("GSwindow_ZoomOutY"); // to 0: refused, silently
	EXPECT_EQ(g_Conf->GSWindow.StretchY.Raw, 100);
	EXPECT_TRUE(capture.Lines().empty());
	Run("GSwindow_ZoomInY");
	EXPECT_EQ(g_Conf->GSWindow.StretchY.Raw, 200);
	Run("GSwindow_ZoomResetY");
	EXPECT_EQ(g_Conf->GSWindow.StretchY.Raw, 10000);

	Run("GSwindow_OffsetXplus");
	Run("GSwindow_OffsetYminus");
	EXPECT_EQ(g_Conf->GSWindow.OffsetX.Raw, 100);
	EXPECT_EQ(g_Conf->GSWindow.OffsetY.Raw, -100);
	Run("GSwindow_OffsetReset");
	EXPECT_EQ(g_Conf->GSWindow.OffsetX.Raw + g_Conf->GSWindow.OffsetY.Raw, 0);

	// The first three rows form the full circle: stretch, 4:3, 16:9 and stretch again. 7 is none
	// of the known ratios, so it is left as it is and the line says so.
	const struct
	{
		s32 from, to;
		const char* line;
	} ratios[] = {
		{AspectRatio_Stretch, AspectRatio_4_3, "(GSwindow) Aspect ratio: AspectRatio_4_3."},
		{AspectRatio_4_3, AspectRatio_16_9, "(GSwindow) Aspect ratio: AspectRatio_16:9."},
		{AspectRatio_16_9, AspectRatio_Stretch, "(GSwindow) Aspect ratio: AspectRatio_Stretch."},
		{7, 7, "(GSwindow) Aspect ratio: Not modified."},
	};
	for (const auto& r : ratios)
	{
		capture.Clear();
		g_Conf->GSWindow.AspectRatio = r.from;
		Run("GSwindow_CycleAspectRatio");
		EXPECT_EQ(g_Conf->GSWindow.AspectRatio, r.to);
		EXPECT_EQ(capture.Lines(), (std::vector<std::string>{r.line}));
	}
}

TEST_F(Commands, FrameLimiterToggles)
{
	// Turbo twice from the limiter on: turbo with vsync off, then back to normal with vsync restored.
	Gs().FrameLimitEnable = true;
	Gs().VsyncEnable = true;
	Run("Framelimiter_TurboToggle");
	EXPECT_EQ(FrameLimiterMode, FrameLimiter_Turbo);
	EXPECT_EQ(Gs().LimitScalar.Raw, g_Conf->Framerate.TurboScalar.Raw);
	Run("Framelimiter_TurboToggle");
	EXPECT_EQ(FrameLimiterMode, FrameLimiter_Nominal);
	EXPECT_EQ(Gs().LimitScalar.Raw, g_Conf->Framerate.NominalScalar.Raw);
	// Both calls come from the two toggles: 0 on entering turbo, and 1 on leaving it because
	// VsyncEnable is set.
	EXPECT_EQ(s_calls, (std::vector<std::string>{"vsync 0", "vsync 1"}));

	// Turbo with the limiter off turns it on and leaves vsync alone.
	s_calls.clear();
	// The mode is nominal again after the second toggle above, so this one enters turbo.
	// VsyncEnable is still true, and yet no vsync call is made.
	Gs().FrameLimitEnable = false;
	Run("Framelimiter_TurboToggle");
	EXPECT_TRUE(Gs().FrameLimitEnable);
	EXPECT_EQ(FrameLimiterMode, FrameLimiter_Turbo);
	EXPECT_TRUE(s_calls.empty());

	// Slow motion turns the limiter on.
	Gs().FrameLimitEnable = false;
	// The mode is still turbo here, so this also covers going from turbo straight to slow motion,
	// with the scalar replaced.
	Run("Framelimiter_SlomoToggle");
	EXPECT_TRUE(Gs().FrameLimitEnable);
	EXPECT_EQ(FrameLimiterMode, FrameLimiter_Slomo);
	EXPECT_EQ(Gs().LimitScalar.Raw, g_Conf->Framerate.SlomoScalar.Raw);

	// The master switch: vsync only with the limiter on.
	s_calls.clear();
	capture.Clear();
	// Slow motion has left the limiter on, so the first run turns it off and the second turns it
	// on. VsyncEnable is still true from the start of the test, hence "vsync 1" at the end.
	Run("Framelimiter_MasterToggle");
	EXPECT_FALSE(Gs().FrameLimitEnable);
	Run("Framelimiter_MasterToggle");
	EXPECT_EQ(s_calls, (std::vector<std::string>{"vsync 0", "vsync 1"}));
	EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"(FrameLimiter) DISABLED.", "(FrameLimiter) ENABLED."}));

	// Frame skipping goes to the running machine at once.
	Gs().FrameSkipEnable = false;
	// g_Conf and EmuConfig hold separate copies of the setting. Both start as false, so both being
	// true shows that the command wrote to the two of them.
	EmuConfig.GS.FrameSkipEnable = false;
	Run("Frameskip_Toggle");
	EXPECT_TRUE(Gs().FrameSkipEnable && EmuConfig.GS.FrameSkipEnable);
}

TEST_F(Commands, SnapshotKeysAndTheApplyRule)
{
	// Given without a final slash, but the plug-in gets "/tmp/snaps/" with one.
	g_Conf->Folders.Snapshots = wxDirName(L"/tmp/snaps");
	AcceleratorDictionary panel;
	InitGsPanelAccelerators(panel);
	// The casts give the list one element type; without them the compiler couldn't deduce it from
	// 0u and the enumerators.
	for (u32 modifiers : {0u, u32(KeyAccelCode::Shift), u32(KeyAccelCode::Ctrl | KeyAccelCode::Shift)})
		EXPECT_TRUE(RunKeyCommand(panel, KeyAccelCode(WXK_F8, modifiers)));
	EXPECT_EQ(s_calls, (std::vector<std::string>(3, "snapshot /tmp/snaps/")));
	// RunKeyCommand reports whether the key was bound, and F7 isn't in the panel's dictionary.
	EXPECT_FALSE(RunKeyCommand(panel, KeyAccelCode(WXK_F7, 0)));

	// A command that also applies to the GUI does not under changes a settings dialog holds.
	AppliedRecorder recorder;
	// F4 runs a command whose AlsoApplyToGui is set, so the applied event reaches the recorder
	// once.
	RunKeyCommand(panel, KeyAccelCode(WXK_F4, 0));
	EXPECT_EQ(recorder.applied, 1);
	// With changes pending the same key sends no applied event, so the count stays at 1.
	EmulationSettingsPending = true;
	RunKeyCommand(panel, KeyAccelCode(WXK_F4, 0));
	EXPECT_EQ(recorder.applied, 1);
	RunKeyCommand(panel, KeyAccelCode(WXK_F1, KeyAccelCode::Shift)); // unbound
	EXPECT_EQ(recorder.applied, 1);
}

TEST_F(Commands, RecordingCallsTheEntryPointsThatExist)
{
	GSsetupRecording = RecordGsRecording;
	// A plug-in may lack this entry point. The command has to test the pointer before the call,
	// and the recording still starts with the GS alone.
	SPU2setupRecording = nullptr;
	g_RecordingActive = false;
	// The first run passes 1 to start and sets g_RecordingActive, the second passes 0 and clears
	// it.
	Run("Sys_RecordingToggle");
	EXPECT_TRUE(g_RecordingActive);
	Run("Sys_RecordingToggle");
	EXPECT_FALSE(g_RecordingActive);
	EXPECT_EQ(s_calls, (std::vector<std::string>{"GS recording 1", "GS recording 0"}));
	// F10 and F11 do nothing.
	capture.Clear();
	Run("Sys_LoggingToggle");
	Run("Sys_FreezeGS");
	// The size is still the two recording calls from above, so neither command reached a recorder.
	EXPECT_TRUE(capture.Lines().empty() && s_calls.size() == 2);
}
} // namespace
