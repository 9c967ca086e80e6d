#include "System/SysCoreThread.h"

#include "GS/MtgsThread.h"
#include "System/CpuProviders.h"
#include "System/Executor.h"
#include "System/NoCpuStandIns.h"
#include "System/SysCorePlugins.h"

#include "emitter/HostCpu.h"

#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"

#include <xmmintrin.h>

namespace
{
SysCoreThread* s_coreThread = nullptr;

template <typename... Args, typename Fn>
void Call(Fn fn, Args... args)
{
	if (fn)
		fn(args...);
}
} // namespace

SysCoreThread& GetCoreThread()
{
	if (s_coreThread == nullptr)
	{
		static SysCoreThread coreThread;
		s_coreThread = &coreThread;
	}
	return *s_coreThread;
}

void SetCoreThread(SysCoreThread* thread)
{
	s_coreThread = thread;
}

SysCoreThread::SysCoreThread() : m_machine(&NoCpuStandIns::Machine)
{
	SetName(L"EE Core");
}

SysCoreThread::~SysCoreThread()
{
	m_cancelRequested = true;
	m_hasActiveMachine = false;
	try
	{
		tvThread::Cancel(true);
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "SysCoreThread::~SysCoreThread");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

// ------------------------------------------------------------------------------------------------------------------
// From other threads
// ------------------------------------------------------------------------------------------------------------------
void SysCoreThread::Start()
{
	if (!GetCorePlugins().AllLoaded())
		return;
	// The thread loads the settings' MXCSR masked with what this processor accepts: detect it first.
	if (HostMxcsrMask == 0)
		HostCpu.DetectAll();
	GetCorePlugins().Init();
	SysExecThread::Start();
}

bool SysCoreThread::CanResume() const
{
	return GetCorePlugins().AllLoaded();
}

void SysCoreThread::Cancel(bool)
{
	m_cancelRequested = true;
	m_hasActiveMachine = false;
	tvThread::Cancel(true);
}

bool SysCoreThread::Cancel(const wxTimeSpan& timeout)
{
	m_cancelRequested = true;
	m_hasActiveMachine = false;
	return tvThread::Cancel(timeout);
}

void SysCoreThread::OnStart()
{
	m_cancelRequested = false;
	SysExecThread::OnStart();
}

void SysCoreThread::ResetSoft()
{
	Suspend(true);
	m_resetVirtualMachine = true;
	m_hasActiveMachine = false;
}

void SysCoreThread::ResetHard()
{
	ResetSoft();
	Call(m_machine->decommitMemory);
	Call(m_machine->resetExecutionCaches);
}

bool SysCoreThread::PrepareResume()
{
	if (m_resetVirtualMachine)
		m_hasActiveMachine = false;
	if (!m_hasActiveMachine)
		m_resetRecompilers = true;
	return m_hasActiveMachine;
}

void SysCoreThread::TakeSettings(const EmuSettings& settings)
{
	if (IsRunning())
	{
		const ExecutionMode mode = GetExecutionMode();
		if (mode == ExecMode_Opened || mode == ExecMode_Closing || mode == ExecMode_Pausing)
			return;
	}
	if (settings.Equals(EmuConfig))
		return;

	// Pending resets stay pending: a record that changes nothing of theirs must not cancel them.
	m_resetRecompilers |= settings.Cpu.Recompiler != EmuConfig.Cpu.Recompiler ||
						  settings.Cpu.sseMXCSR != EmuConfig.Cpu.sseMXCSR ||
						  settings.Cpu.sseVUMXCSR != EmuConfig.Cpu.sseVUMXCSR ||
						  settings.Gamefixes != EmuConfig.Gamefixes || settings.Speedhacks != EmuConfig.Speedhacks;
	m_resetProfilers |= settings.Profiler != EmuConfig.Profiler;
	m_resetVsyncTimers |= !settings.GsEquals(EmuConfig);
	EmuConfig.CopyFrom(settings);
}

void SysCoreThread::LoadStateCopy(std::span<const u8> state)
{
	if (IsRunning())
	{
		const ExecutionMode mode = GetExecutionMode();
		if (mode != ExecMode_Closed && mode != ExecMode_Paused)
			throw Exception::CancelEvent(L"A savestate can only be loaded into a stopped machine.");
	}
	// A machine that has never run has no memory to load into yet: it is committed as a resume would.
	Call(m_machine->commitMemory);
	if (m_resetVirtualMachine)
	{
		// Nor the rest of what a reset brings up and a state does not carry: the memory maps with the BIOS, the
		// hardware handlers and every unit's state outside the sections. It is reset first, so that a state loads
		// the same into a machine that never ran as into one that did.
		Call(m_machine->resetExecutionCaches);
		Call(m_machine->bindSpeedhackHandlers);
		Call(m_machine->cpuReset);
	}
	Call(m_machine->loadState, state);
	m_resetVirtualMachine = false; // the loaded state replaces the reset
}

void SysCoreThread::SetBootElf(const wxString& elf)
{
	m_elfOverride = elf;
	Call(m_machine->setHostRoot, static_cast<const char*>(elf.utf8_str()));
}

// ------------------------------------------------------------------------------------------------------------------
// On the core thread
// ------------------------------------------------------------------------------------------------------------------
bool SysCoreThread::ShouldExitCpu() const
{
	return !m_hasActiveMachine.load(std::memory_order_relaxed) || m_cancelRequested.load(std::memory_order_relaxed) ||
		   mtgsThread.HasPendingException() || StateChangeInProgress();
}

void SysCoreThread::PerVsync()
{
	if (EmuConfig.EnablePatches || EmuConfig.EnableCheats)
		Call(m_machine->applyPatches, false);
}

void SysCoreThread::GameStarted(u32 crc)
{
	mtgsThread.SendGameCrc(crc);
	if (EmuConfig.EnablePatches || EmuConfig.EnableCheats)
		Call(m_machine->applyPatches, true);
}

void SysCoreThread::OnThreadBegin()
{
	SysExecThread::OnThreadBegin();
	// Compiled stores into protected code pages fault on this thread: the handler needs a stack of its own.
	PageFaultSource_InstallSignalStack();
}

void SysCoreThread::RunThreadBody()
{
	m_sem_event.WaitWithoutYield(); // a cancellation point
	m_savedMxcsr = _mm_getcsr();
	for (;;)
	{
		CheckState();
		ExecuteCpu();
	}
}

bool SysCoreThread::CheckState()
{
	mtgsThread.RethrowException();
	if (!ApplyPendingState())
		return false;
	ResetAsNeeded();
	return true;
}

void SysCoreThread::OnSuspendInThread()
{
	GetCorePlugins().Close();
}

void SysCoreThread::OnResumeInThread(bool)
{
	GetCorePlugins().Open();
}

void SysCoreThread::ResetAsNeeded()
{
	Call(m_machine->commitMemory);

	if (m_resetVirtualMachine || m_resetRecompilers || m_resetProfilers)
	{
		Call(m_machine->resetExecutionCaches);
		Call(m_machine->bindSpeedhackHandlers);
		SetCpuState(EmuConfig.Cpu.sseMXCSR, EmuConfig.Cpu.sseVUMXCSR);
		m_resetRecompilers = false;
		m_resetProfilers = false;
	}

	if (m_resetVirtualMachine)
		DoCpuReset();

	if (m_resetVsyncTimers)
	{
		Call(m_machine->updateVSyncRate);
		m_resetVsyncTimers = false;
	}
}

void SysCoreThread::DoCpuReset()
{
	Call(m_machine->cpuReset);
	// The machine reset recomputes the vsync timing as well.
	m_resetVirtualMachine = false;
	m_resetVsyncTimers = false;
}

void SysCoreThread::ExecuteCpu()
{
	m_hasActiveMachine = true;
	const R5900CpuProvider* ee = eeActiveProvider ? eeActiveProvider : &NoCpuStandIns::eeNullProvider;
	try
	{
		ee->runUntilExit();
	}
	catch (Exception::ExitCpuExecute&)
	{
	}
}

void SysCoreThread::OnThreadEnd()
{
	m_ExecMode = ExecMode_Closing;
	m_hasActiveMachine = false;
	m_resetVirtualMachine = true;
	// The plug-ins close and shut down even when the thread ends by an exception or a cancellation.
	try
	{
		GetCorePlugins().Close();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	try
	{
		GetCorePlugins().Shutdown();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	if (m_savedMxcsr != 0)
		_mm_setcsr(m_savedMxcsr);
	m_ExecMode = ExecMode_NoThread;
	tvThread::OnThreadEnd();
	ReleaseRunningLockInThread();
}
