#include "gui/AppCoreThread.h"

#include "gui/App.h"

#include "System/SysCorePlugins.h"

AppCoreThread::AppCoreThread() = default;

AppCoreThread::~AppCoreThread()
{
	m_hasActiveMachine = false;
	try
	{
		tvThread::Cancel(true);
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "AppCoreThread::~AppCoreThread");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

AppCoreThread* GetAppCoreThread()
{
	return dynamic_cast<AppCoreThread*>(&GetCoreThread());
}

bool AppCoreThread::OnExecutor()
{
	ExecQueueThread* executor = GetSysExecutorThread();
	return executor != nullptr && executor->IsSelf();
}

void AppCoreThread::PostToExecutor(void (AppCoreThread::*method)())
{
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->PostEvent(CoreThreadMethodEvent(method));
}

void CoreThreadMethodEvent::InvokeEvent()
{
	if (!m_method)
		return;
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
	SysCoreThread::Cancel(wxTimeSpan(0, 0, 4, 0));
}

// --------------------------------------------------------------------------------------------------------------------
// On the core thread
// --------------------------------------------------------------------------------------------------------------------
void AppCoreThread::OnThreadBegin()
{
	SysCoreThread::OnThreadBegin();
	PostCoreThreadStatus(CoreThread_Started);
}

void AppCoreThread::OnSuspendInThread()
{
	SysCoreThread::OnSuspendInThread();
	PostCoreThreadStatus(CoreThread_Suspended);
}

void AppCoreThread::OnResumeInThread(bool isSuspended)
{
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
	if (TavriApp* app = GetTavriApp())
		app->PostEvent(CoreThreadStatusEvent(status));
}
