#include "System/NoCpuStandIns.h"

#include <chrono>
#include <thread>

namespace NoCpuStandIns
{
namespace
{
SysCoreThread& RunningCoreThread()
{
	if (auto* core = dynamic_cast<SysCoreThread*>(Threading::CurrentThreadObject()))
		return *core;
	return GetCoreThread();
}

void CheckExit()
{
	if (RunningCoreThread().ShouldExitCpu())
		throw Exception::ExitCpuExecute();
}

// Guest time stands still without a CPU; the thread only keeps the frame's pace. The wait is no cancellation
// point: the core thread is cancelled at its state check, never in the middle of a run.
void RunUntilExit()
{
	SysCoreThread& core = RunningCoreThread();
	for (;;)
	{
		std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
		core.PerVsync();
		CheckExit();
	}
}
} // namespace

const R5900CpuProvider eeNullProvider = {
	[] {},
	[] {},
	[] {},
	[] {},
	RunUntilExit,
	CheckExit,
	[](const Exception::BaseException& ex) { ex.Rethrow(); },
	[](const BaseR5900Exception&) {},
	[](u32, u32) {},
	[]() -> u32 { return 0; },
	[](u32) {},
};

const CoreThreadMachine Machine = {};

} // namespace NoCpuStandIns
