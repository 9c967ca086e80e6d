#include "SaveStateCoreHost.h"

#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/SysCoreThread.h"

CoreSaveStateHost::CoreSaveStateHost() = default;
CoreSaveStateHost::~CoreSaveStateHost() = default;

bool CoreSaveStateHost::HasActiveMachine()
{
	return GetCoreThread().HasActiveMachine();
}

void CoreSaveStateHost::StopMachine(bool close)
{
	// Scopes nest per thread and only the outermost one acts: an earlier one must be gone.
	m_scope.reset();
	if (close)
		m_scope = std::make_unique<CoreThreadCloseScope>();
	else
		m_scope = std::make_unique<CoreThreadPauseScope>();
}

void CoreSaveStateHost::ResumeMachine()
{
	if (!m_scope)
		return;
	m_scope->PermitResume();
	m_scope.reset();
}

void CoreSaveStateHost::MachineNeedsReset()
{
	// The machine stays stopped until it is reset: the scope ends without resuming it.
	if (m_scope)
	{
		m_scope->Abandon();
		m_scope.reset();
	}
	SaveStateHost::MachineNeedsReset();
}

void CoreSaveStateHost::PostEvent(const wxString& name, std::function<void()> work)
{
	ExecQueueThread* executor = GetSysExecutorThread();
	if (executor == nullptr || !executor->IsQueueActive())
	{
		SaveStateHost::PostEvent(name, std::move(work));
		return;
	}
	auto* event = new SysExecEvent_MethodVoid(std::move(work), name);
	event->Critical(name == L"VM_Download" || name == L"VM_ZipToDisk");
	executor->PostEvent(event);
}
