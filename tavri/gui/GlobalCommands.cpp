/*
 * Turns key presses into actions on the running emulator. A key event is packed into one number,
 * RunKeyCommand looks that number up in a key map, and the entry it finds carries the handler to
 * call. Handlers mostly edit the stored configuration in g_Conf and then push the change on to the
 * GS plug-in, the GS panel or the running machine. Key maps name commands by text, resolved
 * against the command dictionary when a key is bound, so a lookup at key time yields the table
 * entry directly. Both application-wide dictionaries live in the application object and are built
 * on first use, so that object must exist before any key is bound.
 */
#include "gui/GlobalCommands.h"

#include <algorithm>
#include <cmath>

#include <wx/accel.h>
#include <wx/event.h>

#include "Config.h"
#include "GS/MtgsThread.h"
#include "SaveStateSlots.h"
#include "System/CoreThreadScopes.h"
#include "System/Plugins.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "gui/App.h"
#include "gui/AppOptions.h"
#include "gui/AppUserMode.h"
#include "gui/DialogLaunchers.h"
#include "gui/GSFrame.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"

bool EmulationSettingsPending = false;
bool g_RecordingActive = false;

// ---------------------------------------------------------------------------------------------------------------------
//  KeyAccelCode
// ---------------------------------------------------------------------------------------------------------------------
KeyAccelCode KeyAccelCode::FromKeyEvent(const wxKeyEvent& evt)
{
	// Alt, Ctrl and Shift are the modifiers kept; another one held down does not alter the code.
	// Alt with Enter (13) gives 13 | (4 << 16) = 0x4000D, the same value as FullscreenToggleCode.
	u32 modifiers = 0;
	if (evt.AltDown())
		modifiers |= Alt;
	if (evt.ControlDown())
		modifiers |= Ctrl;
	if (evt.ShiftDown())
		modifiers |= Shift;
	return KeyAccelCode(evt.GetKeyCode(), modifiers);
}

wxString KeyAccelCode::ToString() const
{
	// The modifier bits here differ from the toolkit's: 4 means Alt in this code but Shift in
	// wxACCEL flags. They are therefore translated one by one rather than passed through.
	int flags = wxACCEL_NORMAL;
	if (HasCtrl())
		flags |= wxACCEL_CTRL;
	if (HasAlt())
		flags |= wxACCEL_ALT;
	if (HasShift())
		flags |= wxACCEL_SHIFT;
	return wxAcceleratorEntry(flags, KeyCode()).ToString();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Frame rate
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
// The GS window's panel takes the new zoom, stretch, offsets or aspect ratio.
void ResizeGsPanel()
{
	// Without a GS window or panel nothing is resized; the caller's new value then just stays in
	// the configuration.
	if (GSOutputFrame* frame = GetGsFramePtr())
		if (GSPanel* panel = frame->GetPanel())
			panel->DoResize();
}

EmuSettings::GSOptions& GsConf()
{
	// A reference into the stored configuration, so handlers that write through it change the
	// settings themselves. The running machine's copy, EmuConfig, is separate; Frameskip_Toggle
	// writes both.
	return g_Conf->VmSettings.GS;
}

void SetVsync(bool enable)
{
	// Tells the plug-in only and leaves the VsyncEnable setting alone. That is what lets turbo
	// switch vsync off and a later toggle bring the user's choice back.
	GSsetVsync(enable ? 1 : 0);
}

void Framelimiter_MasterToggle()
{
	CoreThreadPauseScope paused;
	EmuSettings::GSOptions& gs = GsConf();
	gs.FrameLimitEnable = !gs.FrameLimitEnable;
	// Vsync needs both the limiter and the user's setting. Were it left on with the limiter off,
	// waiting for the display would still hold the frame rate down.
	SetVsync(gs.FrameLimitEnable && gs.VsyncEnable);
	Console.WriteLine(L"(FrameLimiter) %ls.", gs.FrameLimitEnable ? L"ENABLED" : L"DISABLED");
	paused.PermitResume();
}

void Framelimiter_TurboToggle()
{
	CoreThreadPauseScope paused;
	EmuSettings::GSOptions& gs = GsConf();
	const FramerateSettings& fr = g_Conf->Framerate;
	// Three cases: with the limiter off, turbo and the limiter come on together; in turbo, the
	// speed returns to nominal; in nominal or slow motion, turbo starts. The limiter check comes
	// first because the mode can still read turbo after the master toggle has switched the limiter
	// off.
	if (!gs.FrameLimitEnable)
	{
		gs.FrameLimitEnable = true;
		FrameLimiterMode = FrameLimiter_Turbo;
		gs.LimitScalar = fr.TurboScalar;
		Console.WriteLine(L"(FrameLimiter) Turbo + FrameLimit ENABLED.");
		gs.FrameSkipEnable = fr.SkipOnTurbo;
	}
	else if (FrameLimiterMode == FrameLimiter_Turbo)
	{
		// Leaving turbo restores vsync from the setting, since entering turbo from a limited speed
		// switched it off.
		SetVsync(gs.VsyncEnable);
		gs.LimitScalar = fr.NominalScalar;
		FrameLimiterMode = FrameLimiter_Nominal;
		// Frame skipping is set anew from the options on each change of speed, so a choice made
		// earlier with Frameskip_Toggle is overwritten here.
		if (fr.SkipOnLimit)
		{
			Console.WriteLine(L"(FrameLimiter) Turbo DISABLED. Frameskip ENABLED");
			gs.FrameSkipEnable = true;
		}
		else
		{
			Console.WriteLine(L"(FrameLimiter) Turbo DISABLED.");
			gs.FrameSkipEnable = false;
		}
	}
	else
	{
		// Vsync would cap turbo at the display's rate. GuiCorePlugins::OpenGS repeats this
		// switch-off when the GS opens during turbo, so the two places must agree.
		SetVsync(false);
		gs.LimitScalar = fr.TurboScalar;
		FrameLimiterMode = FrameLimiter_Turbo;
		if (fr.SkipOnTurbo)
		{
			Console.WriteLine(L"(FrameLimiter) Turbo + Frameskip ENABLED.");
			gs.FrameSkipEnable = true;
		}
		else
		{
			Console.WriteLine(L"(FrameLimiter) Turbo ENABLED.");
			gs.FrameSkipEnable = false;
		}
	}
	paused.PermitResume();
}

void Framelimiter_SlomoToggle()
{
	CoreThreadPauseScope paused;
	EmuSettings::GSOptions& gs = GsConf();
	// Slow motion can be entered straight from turbo, which had vsync off, so the user's setting
	// is put back in either direction.
	SetVsync(gs.VsyncEnable);
	if (FrameLimiterMode == FrameLimiter_Slomo)
	{
		FrameLimiterMode = FrameLimiter_Nominal;
		gs.LimitScalar = g_Conf->Framerate.NominalScalar;
		Console.WriteLine(L"(FrameLimiter) SlowMotion DISABLED.");
	}
	else
	{
		FrameLimiterMode = FrameLimiter_Slomo;
		gs.LimitScalar = g_Conf->Framerate.SlomoScalar;
		Console.WriteLine(L"(FrameLimiter) SlowMotion ENABLED.");
		// The slow speed is a scale on the frame limiter, so the limiter has to be on for it to
		// show. Leaving slow motion does not switch the limiter off again.
		gs.FrameLimitEnable = true;
	}
	paused.PermitResume();
}

void Frameskip_Toggle()
{
	EmuSettings::GSOptions& gs = GsConf();
	gs.FrameSkipEnable = !gs.FrameSkipEnable;
	// The running machine takes it at once: a frame-skip switch needs no stop.
	EmuConfig.GS.FrameSkipEnable = gs.FrameSkipEnable;
	if (gs.FrameSkipEnable)
		Console.WriteLine(L"(FrameSkipping) Enabled : FrameDraws=%d, FrameSkips=%d", gs.FramesToDraw, gs.FramesToSkip);
	else
		Console.WriteLine(L"(FrameSkipping) Disabled.");
}

// ---------------------------------------------------------------------------------------------------------------------
//  GS window
// ---------------------------------------------------------------------------------------------------------------------
// The stored hundredths of a number, truncated toward zero.
FixedInt<100> Hundredths(float value)
{
	// 12.345 becomes raw 1234, and -0.5 becomes -50.
	return FixedInt<100>::FromRaw(static_cast<s32>(value * 100.0f));
}

float AsFloat(const FixedInt<100>& value)
{
	// The reverse of Hundredths: raw 10000 reads as 100.0.
	return static_cast<float>(value.Raw) / 100.0f;
}

void SetZoom(float zoom)
{
	// Zero passes because it stands for automatic zoom; a negative value is dropped without a
	// message and the old zoom stays.
	if (zoom < 0)
		return;
	g_Conf->GSWindow.Zoom = Hundredths(zoom);
	if (zoom == 0)
		Console.WriteLine(L"(GSwindow) Zoom: 0 (auto, no black bars)");
	else
		Console.WriteLine(L"(GSwindow) Zoom: %f", zoom);
	ResizeGsPanel();
}

void SetStretch(float stretch)
{
	// Unlike zoom, stretch has no automatic value, so zero is refused too. Stepping down from 1
	// asks for 0 and leaves the stretch at 1.
	if (stretch <= 0)
		return;
	g_Conf->GSWindow.StretchY = Hundredths(stretch);
	Console.WriteLine(L"(GSwindow) Vertical stretch: %f", stretch);
	ResizeGsPanel();
}

void SetOffset(float x, float y)
{
	// Offsets may be negative and are not limited to a range. Both axes are written together, so a
	// caller moving one axis passes the stored value of the other.
	g_Conf->GSWindow.OffsetX = Hundredths(x);
	g_Conf->GSWindow.OffsetY = Hundredths(y);
	Console.WriteLine(L"(GSwindow) Offset: x=%f, y=%f", x, y);
	ResizeGsPanel();
}

float CurrentZoom()
{
	const float zoom = AsFloat(g_Conf->GSWindow.Zoom);
	// Automatic zoom is stored as 0, which is no base for a step, so stepping starts from 100:
	// zooming in from automatic gives 101. Zooming out from 1 stores 0, which is automatic again,
	// and the next step out gives 99.
	return zoom == 0 ? 100.0f : zoom;
}

void GSwindow_CycleAspectRatio()
{
	// Taken by reference, so the assignments in the switch write the configuration directly. The
	// cycle is stretch, 4:3, 16:9 and back to stretch; a value outside these three is kept and
	// logged as not modified.
	s32& ar = g_Conf->GSWindow.AspectRatio;
	const wxChar* name;
	switch (ar)
	{
		case AspectRatio_Stretch:
			ar = AspectRatio_4_3;
			name = L"AspectRatio_4_3";
			break;
		case AspectRatio_4_3:
			ar = AspectRatio_16_9;
			name = L"AspectRatio_16:9";
			break;
		case AspectRatio_16_9:
			ar = AspectRatio_Stretch;
			name = L"AspectRatio_Stretch";
			break;
		default: name = L"Not modified"; break;
	}
	Console.WriteLine(L"(GSwindow) Aspect ratio: %ls.", name);
	ResizeGsPanel();
}

void GSwindow_ZoomIn()
{
	SetZoom(CurrentZoom() + 1);
}
void GSwindow_ZoomOut()
{
	SetZoom(CurrentZoom() - 1);
}
void GSwindow_ZoomToggle()
{
	// Raw 10000 is exactly 100.00. From there the toggle goes to automatic, and from anything
	// else, automatic included, to 100: 150 gives 100, then 0, then 100.
	SetZoom(g_Conf->GSWindow.Zoom.Raw == 10000 ? 0 : 100);
}
void GSwindow_ZoomInY()
{
	SetStretch(AsFloat(g_Conf->GSWindow.StretchY) + 1);
}
void GSwindow_ZoomOutY()
{
	SetStretch(AsFloat(g_Conf->GSWindow.StretchY) - 1);
}
void GSwindow_ZoomResetY()
{
	SetStretch(100);
}
void GSwindow_OffsetYminus()
{
	// The four offset steps move one axis by 1 and hand back the other from the configuration. The
	// panel's bindings put this one on the up arrow, so a smaller Y goes with up.
	SetOffset(AsFloat(g_Conf->GSWindow.OffsetX), AsFloat(g_Conf->GSWindow.OffsetY) - 1);
}
void GSwindow_OffsetYplus()
{
	SetOffset(AsFloat(g_Conf->GSWindow.OffsetX), AsFloat(g_Conf->GSWindow.OffsetY) + 1);
}
void GSwindow_OffsetXminus()
{
	SetOffset(AsFloat(g_Conf->GSWindow.OffsetX) - 1, AsFloat(g_Conf->GSWindow.OffsetY));
}
void GSwindow_OffsetXplus()
{
	SetOffset(AsFloat(g_Conf->GSWindow.OffsetX) + 1, AsFloat(g_Conf->GSWindow.OffsetY));
}
void GSwindow_OffsetReset()
{
	SetOffset(0, 0);
}

// ---------------------------------------------------------------------------------------------------------------------
//  System
// ---------------------------------------------------------------------------------------------------------------------
void Sys_Suspend()
{
	// After the suspend the keyboard focus goes to the main window, if there is one, instead of
	// staying with the GS window where the key was pressed.
	GetCoreThread().Suspend(false);
	if (MainWindow* main = GetMainFramePtr())
		main->SetFocus();
}

void Sys_TakeSnapshot()
{
	// The converted path is held in a local so that the pointer given to the plug-in stays valid
	// for the whole call.
	const wxCharBuffer folder = PathToAsciiBuffer(g_Conf->Folders.Snapshots.GetFilename());
	GSmakeSnapshot(folder.data());
}

void Sys_RenderswitchToggle()
{
	// The GS plug-in closed with its state kept, and opened again with the flag when the machine resumes.
	ScopedSinglePluginSuspend suspended(PluginId_GS);
	// The constructor above returns once the plug-in is closed, and the destructor lets the
	// executor restore its state and waits for that. The flag must therefore change between the
	// two, while the guard is alive. With no active executor queue the guard does nothing and the
	// flag still flips.
	gsRendererSwitch = !gsRendererSwitch;
}

void Sys_LoggingToggle() {}
void Sys_FreezeGS() {}

void Sys_RecordingToggle()
{
	CoreThreadPauseScope paused;
	g_RecordingActive = !g_RecordingActive;
	paused.PermitResume();
	// Lets the GS thread finish its queued work before the recording set-up is called in the
	// plug-in.
	mtgsThread.WaitForIdle();
	// Both recording exports are optional and are skipped when null. The flag has flipped by then
	// in either case.
	if (GSsetupRecording)
		GSsetupRecording(g_RecordingActive ? 1 : 0, nullptr);
	if (SPU2setupRecording)
		SPU2setupRecording(g_RecordingActive ? 1 : 0, nullptr);
}

void FullscreenToggle()
{
	if (GSOutputFrame* frame = GetGsFramePtr())
		frame->ShowFullScreen(!frame->IsFullScreen());
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  The table
// ---------------------------------------------------------------------------------------------------------------------
#define TAVRI_STATE_COMMAND(i)                                                                                         \
	{                                                                                                                  \
		SaveStateCommands[i].id, SaveStateCommands[i].run, SaveStateCommands[i].displayName,                           \
			SaveStateCommands[i].tooltip, false                                                                        \
	}
// The handler's function name doubles as the command id. Renaming a handler changes its id, and
// bindings that still use the old text are then refused by Map as unknown.
#define TAVRI_COMMAND(name, applyToGui)                                                                                \
	{                                                                                                                  \
#name, name, nullptr, nullptr, applyToGui                                                                      \
	}

// Five state commands, 23 handlers from above and the closing null entry make 29; a new command
// needs the size raised here and in the header. The dictionaries store pointers to these entries,
// not copies.
const CommandTableEntry GlobalCommandTable[29] = {
	TAVRI_STATE_COMMAND(0),
	TAVRI_STATE_COMMAND(1),
	TAVRI_STATE_COMMAND(2),
	TAVRI_STATE_COMMAND(3),
	TAVRI_STATE_COMMAND(4),
	TAVRI_COMMAND(Frameskip_Toggle, false),
	TAVRI_COMMAND(Framelimiter_TurboToggle, false),
	TAVRI_COMMAND(Framelimiter_SlomoToggle, false),
	TAVRI_COMMAND(Framelimiter_MasterToggle, true),
	TAVRI_COMMAND(GSwindow_CycleAspectRatio, true),
	TAVRI_COMMAND(GSwindow_ZoomIn, false),
	TAVRI_COMMAND(GSwindow_ZoomOut, false),
	TAVRI_COMMAND(GSwindow_ZoomToggle, false),
	TAVRI_COMMAND(GSwindow_ZoomInY, false),
	TAVRI_COMMAND(GSwindow_ZoomOutY, false),
	TAVRI_COMMAND(GSwindow_ZoomResetY, false),
	TAVRI_COMMAND(GSwindow_OffsetYminus, false),
	TAVRI_COMMAND(GSwindow_OffsetYplus, false),
	TAVRI_COMMAND(GSwindow_OffsetXminus, false),
	TAVRI_COMMAND(GSwindow_OffsetXplus, false),
	TAVRI_COMMAND(GSwindow_OffsetReset, false),
	TAVRI_COMMAND(Sys_Suspend, false),
	TAVRI_COMMAND(Sys_TakeSnapshot, false),
	TAVRI_COMMAND(Sys_RenderswitchToggle, false),
	TAVRI_COMMAND(Sys_LoggingToggle, false),
	TAVRI_COMMAND(Sys_FreezeGS, false),
	TAVRI_COMMAND(Sys_RecordingToggle, false),
	TAVRI_COMMAND(FullscreenToggle, false),
	{nullptr, nullptr, nullptr, nullptr, false},
};

#undef TAVRI_COMMAND
#undef TAVRI_STATE_COMMAND

// ---------------------------------------------------------------------------------------------------------------------
//  Dictionaries
// ---------------------------------------------------------------------------------------------------------------------
CommandDictionary::CommandDictionary()
{
	// dense_hash_map needs its empty key set before the first insertion, and neither reserved key
	// may be used as a command id.
	set_empty_key("@@-EMPTY-@@");
	set_deleted_key("@@-DELETED-@@");
}

void CommandDictionary::Fill(const CommandTableEntry* table)
{
	// The loop condition covers a table whose first entry has no handler. If an id occurs twice,
	// the later entry wins; filling again just stores the same pointers.
	for (int i = 0; table[i].Invoke; ++i)
	{
		(*this)[table[i].Id] = &table[i];
		// The table ends where the next entry has no handler.
		if (!table[i + 1].Invoke)
			break;
	}
}

AcceleratorDictionary::AcceleratorDictionary()
{
	// The reserved values lie outside usable codes. With Ctrl, Alt and Shift all set the modifiers
	// make 14, so a code reaches at most 0x000EFFFF; 0 would be key code 0 without modifiers, and
	// must not be bound.
	set_empty_key(0xffffffffu);
	set_deleted_key(0u);
}

void AcceleratorDictionary::Map(KeyAccelCode code, const char* commandId)
{
	const auto bound = find(code.val32);
	if (bound != end())
		Console.Warning(L"Kbd Accelerator '%ls' is mapped multiple times.\n\t'Command %ls' is being replaced by '%ls'",
						code.ToString().wc_str(), wxString::FromUTF8(bound->second->Id).wc_str(),
						wxString::FromUTF8(commandId).wc_str());

	// Fetching the dictionary fills it if need be, so keys can be bound without an earlier call to
	// CommandMapInit.
	CommandDictionary& commands = GetCommandDictionary();
	const auto found = commands.find(commandId);
	if (found == commands.end())
	{
		Console.Warning(L"Kbd Accelerator '%ls' is mapped to unknown command '%ls'", code.ToString().wc_str(),
						wxString::FromUTF8(commandId).wc_str());
		// Returning before the insertion keeps entries without a command out of the map;
		// RunKeyCommand relies on this when it calls the handler of whatever it finds.
		return;
	}
	(*this)[code.val32] = found->second;
}

const CommandTableEntry* AcceleratorDictionary::Find(KeyAccelCode code) const
{
	// The whole code must match, modifiers included. Searching with find rather than the index
	// operator avoids inserting an empty entry for every unbound key.
	const auto found = find(code.val32);
	return found == end() ? nullptr : found->second;
}

CommandDictionary& GetCommandDictionary()
{
	TavriApp& app = *GetTavriApp();
	if (!app.GlobalCommands)
		CommandMapInit();
	return *app.GlobalCommands;
}

void CommandMapInit()
{
	TavriApp& app = *GetTavriApp();
	// An existing dictionary is refilled in place, not replaced, so references handed out by
	// GetCommandDictionary stay valid.
	if (!app.GlobalCommands)
		app.GlobalCommands = std::make_unique<CommandDictionary>();
	app.GlobalCommands->Fill(GlobalCommandTable);
}

AcceleratorDictionary& AppAccelerators()
{
	TavriApp& app = *GetTavriApp();
	if (!app.GlobalAccels)
		AppDefaultAccelerators();
	return *app.GlobalAccels;
}

namespace
{
constexpr int Key_F(int n)
{
	// The toolkit numbers its function keys consecutively, so Key_F(1) is WXK_F1 and Key_F(12) is
	// WXK_F1 + 11.
	return WXK_F1 + n - 1;
}
} // namespace

void AppDefaultAccelerators()
{
	TavriApp& app = *GetTavriApp();
	// A second call keeps the map and binds the same keys again, with a warning for each, and does
	// not remove other bindings.
	if (!app.GlobalAccels)
		app.GlobalAccels = std::make_unique<AcceleratorDictionary>();
	AcceleratorDictionary& map = *app.GlobalAccels;
	// These six bindings also stand in InitGsPanelAccelerators with the same commands; change both
	// lists together if a key should act alike with and without a GS window.
	map.Map(KeyAccelCode(Key_F(1), 0), "States_FreezeCurrentSlot");
	map.Map(KeyAccelCode(Key_F(3), 0), "States_DefrostCurrentSlot");
	map.Map(KeyAccelCode(Key_F(2), 0), "States_CycleSlotForward");
	map.Map(KeyAccelCode(Key_F(2), KeyAccelCode::Shift), "States_CycleSlotBackward");
	map.Map(KeyAccelCode(Key_F(4), 0), "Framelimiter_MasterToggle");
	map.Map(KeyAccelCode(Key_F(4), KeyAccelCode::Shift), "Frameskip_Toggle");
}

void InitGsPanelAccelerators(AcceleratorDictionary& map)
{
	constexpr u32 Ctrl = KeyAccelCode::Ctrl, Alt = KeyAccelCode::Alt, Shift = KeyAccelCode::Shift;
	map.Map(KeyAccelCode(Key_F(1), 0), "States_FreezeCurrentSlot");
	map.Map(KeyAccelCode(Key_F(3), 0), "States_DefrostCurrentSlot");
	map.Map(KeyAccelCode(Key_F(3), Shift), "States_DefrostCurrentSlotBackup");
	map.Map(KeyAccelCode(Key_F(2), 0), "States_CycleSlotForward");
	map.Map(KeyAccelCode(Key_F(2), Shift), "States_CycleSlotBackward");
	map.Map(KeyAccelCode(Key_F(4), 0), "Framelimiter_MasterToggle");
	map.Map(KeyAccelCode(Key_F(4), Shift), "Frameskip_Toggle");
	map.Map(KeyAccelCode(WXK_TAB, 0), "Framelimiter_TurboToggle");
	map.Map(KeyAccelCode(WXK_TAB, Shift), "Framelimiter_SlomoToggle");
	map.Map(KeyAccelCode(Key_F(6), 0), "GSwindow_CycleAspectRatio");
	map.Map(KeyAccelCode(WXK_NUMPAD_ADD, Ctrl), "GSwindow_ZoomIn");
	map.Map(KeyAccelCode(WXK_NUMPAD_SUBTRACT, Ctrl), "GSwindow_ZoomOut");
	map.Map(KeyAccelCode(WXK_NUMPAD_MULTIPLY, Ctrl), "GSwindow_ZoomToggle");
	map.Map(KeyAccelCode(WXK_NUMPAD_ADD, Ctrl | Alt), "GSwindow_ZoomInY");
	map.Map(KeyAccelCode(WXK_NUMPAD_SUBTRACT, Ctrl | Alt), "GSwindow_ZoomOutY");
	map.Map(KeyAccelCode(WXK_NUMPAD_MULTIPLY, Ctrl | Alt), "GSwindow_ZoomResetY");
	map.Map(KeyAccelCode(WXK_UP, Ctrl | Alt), "GSwindow_OffsetYminus");
	map.Map(KeyAccelCode(WXK_DOWN, Ctrl | Alt), "GSwindow_OffsetYplus");
	map.Map(KeyAccelCode(WXK_LEFT, Ctrl | Alt), "GSwindow_OffsetXminus");
	map.Map(KeyAccelCode(WXK_RIGHT, Ctrl | Alt), "GSwindow_OffsetXplus");
	map.Map(KeyAccelCode(WXK_NUMPAD_DIVIDE, Ctrl | Alt), "GSwindow_OffsetReset");
	map.Map(KeyAccelCode(WXK_ESCAPE, 0), "Sys_Suspend");
	map.Map(KeyAccelCode(Key_F(8), 0), "Sys_TakeSnapshot");
	// Lookup compares exact modifiers, so each combination that should take a snapshot needs its
	// own line. Ctrl+F8 without Shift is not listed and does nothing.
	map.Map(KeyAccelCode(Key_F(8), Shift), "Sys_TakeSnapshot");
	map.Map(KeyAccelCode(Key_F(8), Shift | Ctrl), "Sys_TakeSnapshot");
	map.Map(KeyAccelCode(Key_F(9), 0), "Sys_RenderswitchToggle");
	map.Map(KeyAccelCode(Key_F(10), 0), "Sys_LoggingToggle");
	map.Map(KeyAccelCode(Key_F(11), 0), "Sys_FreezeGS");
	map.Map(KeyAccelCode(Key_F(12), 0), "Sys_RecordingToggle");
	map.Map(FullscreenToggleCode, "FullscreenToggle");
}

bool RunKeyCommand(const AcceleratorDictionary& map, KeyAccelCode code)
{
	const CommandTableEntry* command = map.Find(code);
	if (!command)
		return false;
	// The handler runs before the configuration is applied, so AppApplySettings sees the values it
	// has just written.
	command->Invoke();
	// Not under changes the user has not applied yet in a settings dialog.
	if (command->AlsoApplyToGui && !EmulationSettingsPending)
		AppApplySettings();
	// True means that a command was bound and called, not that it changed anything.
	return true;
}
