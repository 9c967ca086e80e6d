#pragma once

// SysCoreThread: the emulation thread ("EE Core").
//
// It owns the virtual machine's execution: it opens and closes the plug-ins on itself, applies pending resets
// when the machine has just been resumed, and runs the active EE engine until the engine leaves by
// Exception::ExitCpuExecute, which the engine throws at its exit check (a few memory reads, see
// ShouldExitCpu) when the machine must stop. Other threads close, pause and resume the machine through the
// SysExecThread protocol; they change the reset flags and the settings only while the machine is stopped.
//
// The plug-ins are the process-wide plug-in manager's (GetCorePlugins); the GS worker thread's stored exception
// ends the run. The machine-wide steps of its resets reach their neighbours through one table
// (CoreThreadMachine: memory commit, execution caches, the EE reset, the vsync timing, state loading, patches).
// The machine's own table is CoreMachine (System/CoreMachine.h), which its owner gives it; until then the thread
// has the machine without a CPU (System/NoCpuStandIns.h), so that it runs (and is tested) alone: it then idles,
// one vsync a frame.

#include "System/SysThreadBase.h"

#include "Config.h"
#include "Utilities/Exceptions.h"

#include <span>

#include <wx/string.h>

// Machine-wide steps the core thread performs on itself; each entry may be null (nothing to do).
struct CoreThreadMachine
{
	void (*commitMemory)() = nullptr;          // the host memory of the virtual systems committed
	void (*decommitMemory)() = nullptr;        // and given back (a hard reset)
	void (*resetExecutionCaches)() = nullptr;  // every engine's compiled code and execution state dropped
	void (*bindSpeedhackHandlers)() = nullptr; // EE hardware handlers that depend on the speed-hack settings
	void (*cpuReset)() = nullptr;              // the whole machine reset, EE at its reset vector
	void (*updateVSyncRate)() = nullptr;       // vsync rate and frame-limiter timing recomputed
	void (*loadState)(std::span<const u8> state) = nullptr; // a savestate buffer loaded into the machine
	void (*applyPatches)(bool atGameStart) = nullptr;       // patches and cheats: at game start, or every vsync
	void (*setHostRoot)(const char* elfPath) = nullptr;     // the IOP's "host:" folder from the boot ELF's path (UTF-8)
};

class SysCoreThread : public SysExecThread
{
public:
	SysCoreThread();
	~SysCoreThread() override;

	// Initialises the plug-ins and starts the thread; nothing unless every plug-in is loaded.
	void Start() override;
	// Both clear the active machine first and keep the engine leaving until the cancellation lands; the flag form
	// always cancels blocking.
	void Cancel(bool isBlocking = true) override;
	bool Cancel(const wxTimeSpan& timeout) override;

	// Closes the machine (blocking) and makes the next resume reset it.
	virtual void ResetSoft();
	// ResetSoft, then gives back the machine's host memory and drops every engine's execution state.
	virtual void ResetHard();
	// Every vsync, on the core thread: the continuously applied patches and cheats.
	virtual void PerVsync();
	// When the boot ELF reaches its entry point: the game's CRC to the GS worker, then the once-on-load patches.
	virtual void GameStarted(u32 crc = 0);
	// A new settings record for the machine. Ignored while the machine runs (Opened, Closing, Pausing) and when
	// equal to the live one; otherwise it marks the resets its differences need and becomes the live record.
	virtual void TakeSettings(const EmuSettings& settings);
	// Loads a state buffer into the stopped machine (it then replaces a pending reset). Refused with
	// Exception::CancelEvent while the machine runs: a load that silently did nothing would pass for one that
	// worked.
	virtual void LoadStateCopy(std::span<const u8> state);

	virtual bool HasActiveMachine() const { return m_hasActiveMachine.load(); }
	virtual wxString GetElfOverride() const { return m_elfOverride; }
	virtual void SetBootElf(const wxString& elf);

	// Resets the whole machine; on the core thread only.
	virtual void DoCpuReset();
	// Marks the machine active and runs the active EE engine until it leaves.
	virtual void ExecuteCpu();

	// The exit condition of the EE engines: no active machine, a stored GS worker exception, or a state change
	// pending.
	bool ShouldExitCpu() const;

	// The machine-wide steps; the program installs them before the first start.
	void SetMachine(const CoreThreadMachine* machine) { m_machine = machine; }
	const CoreThreadMachine* GetMachine() const { return m_machine; }

	// Pending resets.
	bool IsResetVmPending() const { return m_resetVirtualMachine; }
	bool IsResetRecompilersPending() const { return m_resetRecompilers; }
	bool IsResetProfilersPending() const { return m_resetProfilers; }
	bool IsResetVsyncTimersPending() const { return m_resetVsyncTimers; }

protected:
	bool CanResume() const override;
	bool PrepareResume() override;
	void OnStart() override;
	void OnSuspendInThread() override;
	void OnResumeInThread(bool isSuspended) override;
	void OnThreadBegin() override;
	void OnThreadEnd() override;
	void RunThreadBody() override;

	// The state check: rethrows the GS worker's exception, applies pending state changes, and after a resume the
	// pending resets; true when the machine was just resumed.
	virtual bool CheckState();
	void ResetAsNeeded();

	const CoreThreadMachine* m_machine;

	bool m_resetRecompilers = true;
	bool m_resetProfilers = true;
	bool m_resetVsyncTimers = true;
	bool m_resetVirtualMachine = true;
	std::atomic<bool> m_hasActiveMachine{false};
	// Set by Cancel until the thread starts again: a run that began after the cancellation point was passed, but
	// before the cancellation was issued, must leave again instead of running on with a fresh active machine.
	std::atomic<bool> m_cancelRequested{false};
	wxString m_elfOverride;
	u32 m_savedMxcsr = 0;
};

// The process-wide core thread; the program may install its own subclass before first use.
SysCoreThread& GetCoreThread();
void SetCoreThread(SysCoreThread* thread);
