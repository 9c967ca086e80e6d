/*
 * Connects the emulated machine's core thread to the application: its control requests, its
 * settings and its status reports. Resume, resets and disc source changes post themselves to the
 * executor thread and do their work when they run again there, while suspend and cancel try to
 * have the executor carry them out. Each resume passes through PrepareResume, which fetches the
 * configuration, and TakeSettings, which merges it with overrides, the game database and patches
 * and applies the result only if it differs. Changes of the thread's state travel back as posted
 * events. UseAsProgramCoreThread must come first, because posted requests find their object
 * through the registered core thread.
 */
#include "gui/AppCoreThread.h"

#include "gui/App.h"
#include "gui/AppSettingsFiles.h"

#include "CDVD/BootElf.h"
#include "CDVD/Cdvd.h"
#include "CDVD/CdvdSource.h"
#include "IOP/McdFile.h"
#include "Memory/R5900Exceptions.h"
#include "Patch.h"
#include "System/CoreMachine.h"
#include "System/CoreThreadScopes.h"
#include "System/SysCorePlugins.h"

#include "gui/AppFolders.h"
#include "gui/MainWindow.h"

AppCoreThread::AppCoreThread() = default;

AppCoreThread::~AppCoreThread()
{
	// Cleared before the thread is stopped, so that the flag does not claim an active machine
	// while it is being taken down.
	m_hasActiveMachine = false;
	try
	{
		// Calls the base thread's cancel directly. This class's own Cancel returns without doing
		// anything when the executor's queue is inactive, and the thread must not outlive the
		// object.
		tvThread::Cancel(true);
	}
	catch (Exception::BaseException& ex)
	{
		// An exception leaving a destructor would terminate the program, so it is only logged.
		Console.Error("Unhandled BaseException in %s (ignored!):", "AppCoreThread::~AppCoreThread");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

// Null when the registered core thread is of another type; callers must check.
AppCoreThread* GetAppCoreThread()
{
	return dynamic_cast<AppCoreThread*>(&GetCoreThread());
}

bool AppCoreThread::OnExecutor()
{
	ExecQueueThread* executor = GetSysExecutorThread();
	return executor != nullptr && executor->IsSelf();
}

// Without an executor the request is dropped silently. The caller does not wait for the method to
// run.
void AppCoreThread::PostToExecutor(void (AppCoreThread::*method)())
{
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->PostEvent(CoreThreadMethodEvent(method));
}

void CoreThreadMethodEvent::InvokeEvent()
{
	if (!m_method)
		return;
	// The event holds only the method; the object is looked up when the event runs, so a core
	// thread that is no longer registered is not called through a stale pointer.
	if (AppCoreThread* core = GetAppCoreThread())
		(core->*m_method)();
}

// --------------------------------------------------------------------------------------------------------------------
// Control requests
// --------------------------------------------------------------------------------------------------------------------
void AppCoreThread::Resume()
{
	if (!OnExecutor())
	{
		PostToExecutor(&AppCoreThread::Resume);
		return;
	}
	// A failed load of new plug-ins reaches whoever applied them; opening the rest here would fail anew.
	if (!GetCorePlugins().AllLoaded())
	{
		Console.WriteLine("(AppCoreThread) Resume skipped: not all plugins are loaded.");
		return;
	}
	GetCorePlugins().Init();
	SysCoreThread::Resume();
}

// The argument is ignored and the suspend is always the blocking kind. Nothing happens unless the
// thread runs and its mode is at least paused.
void AppCoreThread::Suspend(bool)
{
	if (!IsRunning() || GetExecutionMode() < ExecMode_Paused)
		return;
	ExecQueueThread* executor = GetSysExecutorThread();
	// The core thread cannot close itself synchronously: the executor does it later.
	if (IsSelf())
	{
		if (executor)
			executor->RunSuspendRequest();
		return;
	}
	// True means the executor has dealt with the call. Otherwise, as when the queue is inactive,
	// this thread goes on to suspend the core itself.
	if (executor && executor->IsQueueActive() && executor->IsRunning() &&
		executor->ProcessMethodSelf([this] { Suspend(true); }, L"AppCoreThread::Suspend"))
		return;
	SysCoreThread::Suspend(true);
}

void AppCoreThread::ResetSoft()
{
	if (!OnExecutor())
	{
		PostToExecutor(&AppCoreThread::ResetSoft);
		return;
	}
	SysCoreThread::ResetSoft();
}

void AppCoreThread::ResetHard()
{
	if (!OnExecutor())
	{
		PostToExecutor(&AppCoreThread::ResetHard);
		return;
	}
	SysCoreThread::ResetHard();
}

void AppCoreThread::Cancel(bool)
{
	ExecQueueThread* executor = GetSysExecutorThread();
	if (executor == nullptr || !executor->IsQueueActive())
		return;
	if (executor->IsRunning() && executor->ProcessMethodSelf([this] { Cancel(true); }, L"AppCoreThread::Cancel"))
		return;
	// The arguments are hours, minutes, seconds and milliseconds, so the wait is limited to four
	// seconds.
	SysCoreThread::Cancel(wxTimeSpan(0, 0, 4, 0));
}

void AppCoreThread::ChangeCdvdSource()
{
	if (!OnExecutor())
	{
		PostToExecutor(&AppCoreThread::ChangeCdvdSource);
		return;
	}
	// An unchanged source needs no work, which spares the running game a pause.
	if (!g_Conf || g_Conf->CdvdSource == cdvdCurrentSource())
		return;
	CoreThreadPauseScope paused;
	// The plug-in is closed while the old source is still selected; the core is paused so that it
	// cannot read the disc during the switch.
	GetCorePlugins().CloseOne(PluginId_CDVD);
	cdvdSelectSource(g_Conf->CdvdSource);
	// Reached only if the steps above did not throw; after an exception the permission to resume
	// is never given.
	paused.PermitResume();
}

// --------------------------------------------------------------------------------------------------------------------
// Settings
// --------------------------------------------------------------------------------------------------------------------
wxString CompatibilityName(u32 compat)
{
	switch (compat)
	{
		case 1: return L"Nothing";
		case 2: return L"Intro";
		case 3: return L"Menu";
		case 4: return L"In-Game";
		case 5: return L"Playable";
		case 6: return L"Perfect";
		default: return L"Unknown";
	}
}

// Writes the game's entries over the settings in dest and returns how many were applied. An entry
// counts even if it sets what was already there. With verbose false the same changes are made
// without logging.
int AppCoreThread::ApplyGameDbFixes(EmuSettings& dest, const GameRecord& game, bool verbose)
{
	if (game.Fields.empty())
		return 0;
	static const wxChar* const roundNames[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop"};
	int count = 0;
	const auto roundMode = [&](const char* key, u32& word, const wchar_t* text)
	{
		if (!game.HasKey(wxString::FromUTF8(key)))
			return;
		const u32 mode = game.GetNumber(key);
		// A mode outside 0 to 3 is skipped and not counted; it would index past roundNames and
		// spill into neighbouring bits of the control word.
		if (mode > 3)
			return;
		if (verbose)
			Console.WriteLine(text, mode, roundNames[mode]);
		// Only the rounding field is replaced. In the x86 control word it occupies bits 13 and 14,
		// so mode 3 turns 0x1F80 into 0x7F80.
		word = (word & ~MXCSR_RoundModeMask) | (mode << MXCSR_RoundModeShift);
		++count;
	};
	roundMode("eeRoundMode", dest.Cpu.sseMXCSR, L"(GameDB) Changing EE/FPU roundmode to %d [%ls]");
	roundMode("vuRoundMode", dest.Cpu.sseVUMXCSR, L"(GameDB) Changing VU0/VU1 roundmode to %d [%ls]");

	// A clamp mode switches its three clamps on from 1, 2 and 3 up.
	const auto clampMode = [&](const char* key, const char* text, auto setClamps)
	{
		if (!game.HasKey(wxString::FromUTF8(key)))
			return;
		const u32 mode = game.GetNumber(key);
		if (verbose)
			Console.WriteLine(text, int(mode));
		// The clamps build on each other: mode 2 gives true, true, false. Mode 0 switches all
		// three off and still counts as a fix.
		setClamps(mode >= 1, mode >= 2, mode >= 3);
		++count;
	};
	EmuSettings::RecompilerOptions& rec = dest.Cpu.Recompiler;
	clampMode("eeClampMode", "(GameDB) Changing EE/FPU clamp mode [mode=%d]",
			  [&](bool a, bool b, bool c)
			  {
				  rec.fpuOverflow = a;
				  rec.fpuExtraOverflow = b;
				  rec.fpuFullMode = c;
			  });
	clampMode("vuClampMode", "(GameDB) Changing VU0/VU1 clamp mode [mode=%d]",
			  [&](bool a, bool b, bool c)
			  {
				  rec.vuOverflow = a;
				  rec.vuExtraOverflow = b;
				  rec.vuSignOverflow = c;
			  });
	for (size_t fix = 0; fix < GamefixId_COUNT; ++fix)
	{
		const wxString key = GameFixKey(fix);
		if (!game.HasKey(key))
			continue;
		// An entry can also switch a gamefix off, overruling one enabled in the settings.
		const bool enabled = game.GetBool(key);
		dest.GamefixSet(u32(fix), enabled);
		if (verbose)
		{
			const wxString format = L"(GameDB) %ls Gamefix: " + key;
			Console.WriteLine(format.wc_str(), enabled ? L"Enabled" : L"Disabled");
		}
		++count;
	}
	return count;
}

// Works out the final settings on a copy of src, brings the console title up to date, and hands
// the copy to the base class if it differs from EmuConfig. The order decides who wins: switches
// and command-line gamefixes first, then the database's fixes on top.
void AppCoreThread::TakeSettings(const EmuSettings& src)
{
	EmuSettings fixed;
	fixed.CopyFrom(src);
	const TavriApp* app = GetTavriApp();
	if ((app && app->Overrides.DisableSpeedhacks) || (g_Conf && !g_Conf->EnableSpeedHacks))
	{
		fixed.Speedhacks.bitset = 0;
		fixed.Speedhacks.EECycleRate = 0;
		fixed.Speedhacks.VUCycleSteal = 0;
	}
	if (app && app->Overrides.ApplyCustomGamefixes)
		fixed.Gamefixes = app->Overrides.Gamefixes;
	else if (g_Conf && !g_Conf->EnableGameFixes)
		fixed.Gamefixes.bitset = 0;

	// The serial and CRC change under their lock on the machine's threads; this one works on a copy.
	const ElfInfo elf = cdvdCopyElfInfo();
	wxString crcText, serial, name, compat, fixes, patches, cheats;
	if (elf.crc != 0)
		crcText = wxString::Format(L"%8.8x", elf.crc);
	if (!elf.serial.IsEmpty())
		serial = L" [" + elf.serial + L"]";

	// The serial is preferred as the database key. Without one the CRC stands in as eight hex
	// digits, 0x1A2B becoming "00001a2b"; with neither, the identity is empty and the lookup is
	// skipped.
	const wxString identity = !elf.serial.IsEmpty() ? elf.serial
							  : elf.crc != 0        ? wxString::Format(L"%08x", elf.crc)
													: wxString();
	// Settings are taken again at each resume, so details are logged only when the game has
	// changed since the last call.
	const bool verbose = identity != m_lastGameIdentity;
	m_lastGameIdentity = identity;

	if (!identity.IsEmpty())
	{
		// Stays empty if the game is not found; ApplyGameDbFixes then returns 0 at once.
		GameRecord game;
		if (LoadGameDatabaseOnce().FindGame(game, identity))
		{
			const u32 compatibility = game.GetNumber("Compat");
			name = game.GetValue(L"Name") + L" (" + game.GetValue(L"Region") + L")";
			compat = L" [Status = " + CompatibilityName(compatibility) + L"]";
		}
		// Without patches the database changes nothing either.
		if (EmuConfig.EnablePatches)
		{
			const int patchCount = LoadGamePatches(game, crcText);
			if (patchCount > 0)
			{
				patches = wxString::Format(L" [%d Patches]", patchCount);
				if (verbose)
					Console.WriteLine(ConsoleColor::Green, "(GameDB) Patches Loaded: %d", patchCount);
			}
			const int fixCount = ApplyGameDbFixes(fixed, game, verbose);
			if (fixCount > 0)
				fixes = wxString::Format(L" [%d Fixes]", fixCount);
		}
	}
	if (name.IsEmpty() && serial.IsEmpty() && crcText.IsEmpty())
		name = L"Booting PS2 BIOS... ";
	if (EmuConfig.EnableCheats)
	{
		const int cheatCount = LoadCheatFiles(crcText);
		if (cheatCount > 0)
			cheats = wxString::Format(L" [%d Cheats]", cheatCount);
	}
	if (Console.SetTitle)
		Console.SetTitle(name + serial + compat + fixes + patches + cheats);

	// The counter drops again on every way out, exceptions included. The outer call runs at depth
	// 1; if its pause leads back here through PrepareResume, that call sees 2 and returns before
	// pausing again, which would otherwise recurse.
	struct Depth
	{
		int& depth;
		explicit Depth(int& d) : depth(d) { ++depth; }
		~Depth() { --depth; }
	} depth(m_settingsDepth);
	// A nested call (from the pause below) only brings the title up to date.
	if (m_settingsDepth > 1 || fixed.Equals(EmuConfig))
		return;
	// Below the opened mode no pause is needed, and the settings are applied directly.
	if (GetExecutionMode() < ExecMode_Opened)
	{
		SysCoreThread::TakeSettings(fixed);
		return;
	}
	CoreThreadPauseScope paused;
	SysCoreThread::TakeSettings(fixed);
	paused.PermitResume();
}

void AppCoreThread::ApplyAppSettings()
{
	TavriApp* app = GetTavriApp();
	// True means the GUI thread has done the job while this one waited, and nothing is left to do.
	// Otherwise the settings are applied on the calling thread.
	if (app && app->InvokeAppMethodSync(&TavriApp::SysApplySettings))
		return;
	if (!g_Conf)
		return;
	TakeSettings(g_Conf->VmSettings);
	// The card files take their slots from the configuration before the plug-ins open.
	for (int slot = 0; slot < McdSlotCount && slot < int(mcdSlotCount); ++slot)
	{
		mcdSlotSettings[slot].path = FileMcdPath(*g_Conf, slot);
		mcdSlotSettings[slot].enabled = g_Conf->Mcd[slot].Enabled;
	}
	// Stored before the pending flag is raised: OnResumeInThread takes the flag first and then
	// reads the source, so the reverse order could give it the old one.
	m_traySource = g_Conf->CdvdSource;
	if (g_Conf->CdvdSource != cdvdCurrentSource())
		m_pendingTrayOpen = true;
	else if (g_Conf->CdvdSource == CDVDsrc_Iso && g_Conf->CurrentIso != m_lastDiscImage)
		m_pendingTrayOpen = true;
	m_lastDiscImage = g_Conf->CurrentIso;
}

void AppCoreThread::LoadStateCopy(std::span<const u8> state)
{
	// The core is held still so that it does not execute while its state is being replaced.
	CoreThreadPauseScope paused;
	SysCoreThread::LoadStateCopy(state);
	paused.PermitResume();
}

// --------------------------------------------------------------------------------------------------------------------
// On the core thread
// --------------------------------------------------------------------------------------------------------------------
bool AppCoreThread::PrepareResume()
{
	ApplyAppSettings();
	AppSaveAllSettings();
	return SysCoreThread::PrepareResume();
}

void AppCoreThread::RunThreadBody()
{
	PostCoreThreadStatus(CoreThread_Started);
	// Each run of the thread starts with a fresh allowance of execution errors.
	m_execErrorCount = 0;
	SysCoreThread::RunThreadBody();
}

void AppCoreThread::GameStarted(u32 crc)
{
	// The settings of the game now known: taken at once (the state reads paused meanwhile).
	m_ExecMode = ExecMode_Paused;
	// With the mode at paused, TakeSettings applies the settings directly instead of trying to
	// pause the very thread that is waiting here. The reset check follows, since the new settings
	// may call for one, and the mode must be opened again before the base class goes on.
	PrepareResume();
	ResetAsNeeded();
	m_ExecMode = ExecMode_Opened;
	SysCoreThread::GameStarted(crc);
}

void AppCoreThread::PerVsync()
{
	if (TavriApp* app = GetTavriApp())
		app->LogicalVsync();
	SysCoreThread::PerVsync();
}

void AppCoreThread::ExecuteCpu()
{
	// The machine is active from here on, not from the resume: the reset between the two can take long enough for
	// the GUI to have drawn its menus from the resume status as if nothing had booted. Once the flag is set they are
	// drawn again (labels, pause and restart), and the running machine's items enabled.
	const bool wasActive = m_hasActiveMachine.exchange(true);
	MenusEnableVmActions();
	if (!wasActive)
		MenusRefreshFromCoreStatus();
	try
	{
		SysCoreThread::ExecuteCpu();
	}
	catch (BaseR5900Exception& ex)
	{
		Console.Error(L"%ls", ex.FormatMessage().wc_str());
		// The first six errors are logged and execution may continue; the seventh closes the
		// machine. The count adds up over the whole run, as a pass without an error does not clear
		// it.
		if (++m_execErrorCount > 6)
		{
			m_execErrorCount = 0;
			Console.Error("Too many execution errors.  VM execution has been suspended!");
			m_ExecMode = ExecMode_Closing;
		}
	}
}

void AppCoreThread::OnSuspendInThread()
{
	// The base class suspends first, so the status is posted only once its work is done.
	SysCoreThread::OnSuspendInThread();
	PostCoreThreadStatus(CoreThread_Suspended);
}

void AppCoreThread::OnResumeInThread(bool isSuspended)
{
	// A new disc source or image chosen in the settings: the game sees the tray open and close again. The source is
	// the one taken with the settings: the configuration is the GUI thread's, which may change it meanwhile.
	if (m_pendingTrayOpen.exchange(false))
	{
		GetCorePlugins().CloseOne(PluginId_CDVD);
		cdvdSelectSource(m_traySource.load());
		cdvdOpenTray();
	}
	SysCoreThread::OnResumeInThread(isSuspended);
	PostCoreThreadStatus(CoreThread_Resumed);
}

void AppCoreThread::DoCpuReset()
{
	PostCoreThreadStatus(CoreThread_Reset);
	SysCoreThread::DoCpuReset();
}

void AppCoreThread::OnThreadEnd()
{
	// The mode changes before the status is posted, so a handler that asks for it does not still
	// see a running machine.
	m_ExecMode = ExecMode_Closing;
	PostCoreThreadStatus(CoreThread_Stopped);
	SysCoreThread::OnThreadEnd();
}

// --------------------------------------------------------------------------------------------------------------------
// Statuses
// --------------------------------------------------------------------------------------------------------------------
void CoreThreadStatusEvent::InvokeEvent()
{
	if (TavriApp* app = GetTavriApp())
		app->DispatchCoreThreadStatus(m_status);
}

void PostCoreThreadStatus(CoreThreadStatus status)
{
	// The event is queued and the core thread does not wait for the application to handle it.
	// Without an application the status is dropped.
	if (TavriApp* app = GetTavriApp())
		app->PostEvent(CoreThreadStatusEvent(status));
}

void UseAsProgramCoreThread(AppCoreThread& core)
{
	// Registration comes first, so that the core can already be found through GetCoreThread when
	// the machine is attached and the EE connected.
	SetCoreThread(&core);
	core.SetMachine(&CoreMachine);
	ConnectEeToCoreThread();
}
