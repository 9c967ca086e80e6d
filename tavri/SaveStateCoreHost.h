#pragma once

// The savestate code on a machine with a core thread and an executor: a download closes the core thread, a load
// pauses it, each through a core-thread scope; the events run on the SysExecutor ("VM_Download" and "VM_ZipToDisk"
// as critical events, so that a save under way is finished even when the executor shuts down). The application
// derives from it for the GUI side (menus, its pending-save count) and installs it with SetSaveStateHost.

#include "SaveStateArchive.h"

#include <memory>

class CoreThreadScope;

class CoreSaveStateHost : public SaveStateHost
{
public:
	CoreSaveStateHost();
	~CoreSaveStateHost() override;

	bool HasActiveMachine() override;
	void StopMachine(bool close) override;
	void ResumeMachine() override;
	void MachineNeedsReset() override;
	void PostEvent(const wxString& name, std::function<void()> work) override;

private:
	// Held on the executor from StopMachine to ResumeMachine (the events run one at a time).
	std::unique_ptr<CoreThreadScope> m_scope;
};
