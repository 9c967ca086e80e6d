#pragma once

// The "no CPU yet" configuration of the core thread: the stand-ins it runs with until the EE engine, the plug-in
// manager's lifecycle and the GS worker take their places. With them the core thread idles: the null EE engine
// waits one frame per vsync, runs the per-vsync step and leaves when a state change is pending.

#include "System/CpuProviders.h"
#include "System/SysCoreThread.h"

#include <atomic>

namespace NoCpuStandIns
{
// The EE engine without a CPU: runUntilExit repeats { wait one frame (1/60 s), PerVsync, the exit check } on the
// calling core thread; every other operation does nothing.
extern const R5900CpuProvider eeNullProvider;

// The machine without a CPU: there is nothing to commit, reset, time or load.
extern const CoreThreadMachine Machine;

// A GS worker that never runs: it opens and closes when told, and holds an exception given to it, which the core
// thread then rethrows (and which ends the machine's run at the next exit check).
class GsWorker : public Threading::tvThread
{
public:
	GsWorker() : tvThread(L"MTGS") {}
	void RunThreadBody() override {}

	void OpenPlugin() { ++opens; }
	void ClosePlugin() { ++closes; }
	void Store(const Exception::BaseException& ex) { StoreException(ex.Clone()); }

	std::atomic<int> opens{0};
	std::atomic<int> closes{0};
};

// Plug-ins that only count what the core thread does with them. Init and Shutdown report whether they had
// something to do, as the plug-in manager's do; Open opens the GS through the worker (when one is given).
class CountingPlugins : public CorePluginControl
{
public:
	bool AllLoaded() const override { return loaded.load(); }
	bool Init() override;
	void Open() override;
	void Close() override;
	bool Shutdown() override;

	std::atomic<bool> loaded{true};
	GsWorker* gsWorker = nullptr;

	std::atomic<int> inits{0};
	std::atomic<int> opens{0};
	std::atomic<int> closes{0};
	std::atomic<int> shutdowns{0};

private:
	std::atomic<bool> m_initialized{false};
	std::atomic<bool> m_open{false};
};

// The plug-ins of a core thread built without a plug-in manager.
CountingPlugins& Plugins();
} // namespace NoCpuStandIns
