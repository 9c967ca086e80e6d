#pragma once

// The GUI's core thread: the emulation thread with every control request (resume, suspend, the resets, cancel, a
// change of disc source) carried out on the executor, so that only one thread ever drives the machine's state,
// and with each change of its state announced to the GUI thread as a core-thread status.
//
// Requests made elsewhere are forwarded: resume, the resets and the change of disc source post a
// "CoreThreadMethod" command and return; suspend and cancel run on the executor and wait for it. Without an
// executor queue a forwarded request is dropped.
//
// Every settings record the machine takes is fixed up first (TakeSettings): the command line and the
// configuration switch speed hacks and game fixes off, the game database adds the game's round and clamp modes and
// fixes, patches and cheats are loaded, and the console title names the game. A change of disc source or image
// made in the settings becomes a virtual tray-open at the next resume. Seven emulated-CPU faults in a row stop the
// machine.

#include "gui/AppEventListeners.h"

#include "System/Executor.h"
#include "System/SysCoreThread.h"

#include "GameDatabase.h"

#include "Utilities/ActionEvents.h"
#include <atomic>
#include <span>

class AppCoreThread : public SysCoreThread
{
public:
	AppCoreThread();
	~AppCoreThread() override;

	// On the executor: the plug-ins initialised, then the base resume (which starts the thread the first time);
	// nothing unless every plug-in is loaded.
	void Resume() override;
	// Every suspend waits for the machine to close; on the core thread itself the close is left to the executor.
	void Suspend(bool isBlocking = true) override;
	// On the executor: the machine closed, a VM reset flagged and the active machine cleared.
	void ResetSoft() override;
	void ResetHard() override;
	// On the executor: the active machine cleared, then the thread cancelled with a 4-second limit. Nothing without
	// a working executor queue.
	void Cancel(bool isBlocking = true) override;
	using SysCoreThread::Cancel;

	// The boot's soft reset, which runs on the executor.
	void ResetQuickOnExecutor() { ResetSoft(); }
	// On the executor: when the configuration names another disc source, the CDVD plug-in closes and the source
	// changes, inside a pause scope.
	virtual void ChangeCdvdSource();

	void TakeSettings(const EmuSettings& settings) override;
	void LoadStateCopy(std::span<const u8> state) override;
	void GameStarted(u32 crc = 0) override;
	void PerVsync() override;
	void ExecuteCpu() override;

	// Applies the game database's keys of one game to a settings record; the number of keys applied.
	static int ApplyGameDbFixes(EmuSettings& dest, const GameRecord& game, bool verbose);

	// The configuration's core settings handed to the machine, and a change of disc noted (GUI thread; from
	// elsewhere run there, waited for).
	void ApplyAppSettings();
	bool IsTrayOpenPending() const { return m_pendingTrayOpen.load(); }
	int ExecutionErrorCount() const { return m_execErrorCount; }

protected:
	bool PrepareResume() override;
	void OnSuspendInThread() override;
	void OnResumeInThread(bool isSuspended) override;
	void OnThreadEnd() override;
	void RunThreadBody() override;
	void DoCpuReset() override;

	// Whether the calling thread is the executor's worker.
	static bool OnExecutor();
	// Posts the operation to the executor as "CoreThreadMethod"; false when there is no queue to take it.
	static void PostToExecutor(void (AppCoreThread::*method)());

	// Written on the GUI thread, read and cleared on the core thread.
	std::atomic<bool> m_pendingTrayOpen{false};
	// The source the pending tray change selects: the configuration's, taken on the GUI thread with the settings.
	std::atomic<int> m_traySource{0};
	int m_execErrorCount = 0;
	wxString m_lastGameIdentity;
	wxString m_lastDiscImage;
	int m_settingsDepth = 0;
};

// The name of a game database compatibility number: 1 "Nothing" ... 6 "Perfect", else "Unknown".
wxString CompatibilityName(u32 compat);

// The process-wide core thread when it is the GUI's, else null.
AppCoreThread* GetAppCoreThread();

// Runs one argument-less operation of the global AppCoreThread on the executor ("CoreThreadMethod"). Nobody waits
// for it; it runs with the executor's cancellation held off.
class CoreThreadMethodEvent : public SysExecEvent
{
public:
	using Method = void (AppCoreThread::*)();

	explicit CoreThreadMethodEvent(Method method = nullptr, bool critical = false)
		: m_method(method), m_critical(critical)
	{
	}
	CoreThreadMethodEvent* Clone() const override { return new CoreThreadMethodEvent(*this); }
	wxString GetEventName() const override { return L"CoreThreadMethod"; }
	bool IsCriticalEvent() const override { return m_critical; }
	bool AllowCancelOnExit() const override { return false; }

protected:
	void InvokeEvent() override;

	Method m_method;
	bool m_critical;
};

// Carries one status to the GUI thread, where the application dispatches it; status 0 reaches no listener but
// still ends a forced busy cursor and rethrows what the core thread stored.
class CoreThreadStatusEvent : public tvActionEvent
{
public:
	explicit CoreThreadStatusEvent(CoreThreadStatus status = CoreThread_Indeterminate) : m_status(status) {}
	CoreThreadStatusEvent(const CoreThreadStatusEvent&) = default;
	wxEvent* Clone() const override { return new CoreThreadStatusEvent(*this); }
	CoreThreadStatus GetStatus() const { return m_status; }

protected:
	void InvokeEvent() override;

	CoreThreadStatus m_status;
};

// Queues the status for the GUI thread, which dispatches it; nothing without an application object.
void PostCoreThreadStatus(CoreThreadStatus status);

// Makes `core` the process's core thread and gives it the emulated machine itself (memory, engines, reset) and the
// EE's calls into it; a core thread without them only idles. The program does this once, before the toolkit starts.
void UseAsProgramCoreThread(AppCoreThread& core);
