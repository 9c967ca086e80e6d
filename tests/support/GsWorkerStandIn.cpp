/*
 * Runs the GS worker's commands for tests on a thread of its own, in the order they were sent.
 * Senders push into a ring under g_lock, then post m_sem_event, which wakes the worker to drain
 * it. Only a freeze reaches the plug-in; other commands are just counted. What the worker throws
 * comes back to callers through RethrowException in WaitForIdle and WaitForOpen.
 */
#include "GsWorkerStandIn.h"

#include "System/Plugins.h"
#include "System/SysCorePlugins.h"

#include <condition_variable>
#include <deque>
#include <mutex>

MtgsThread mtgsThread;

namespace GsWorkerStandIn
{
std::atomic<bool> neverReportOpen{false};
std::atomic<int> commandsRun{0};

namespace
{
struct Command
{
	MtgsRingCommand command;
	u32 data0;
	uintptr_t data1;
	u32 data2;
};

std::mutex g_lock;
std::condition_variable g_idle;
std::deque<Command> g_ring;
// True from a pop until the worker next finds the ring empty, so that WaitForIdle does not return
// while the last command still runs.
bool g_executing = false;
wxString g_failure;

// The register block the plug-in is handed; the stand-in keeps it zero.
alignas(16) u8 g_gsRegisters[0x2000];

void Execute(const Command& cmd)
{
	{
		std::lock_guard<std::mutex> lock(g_lock);
		// The failure is used up by one command, which is then neither run nor counted.
		if (!g_failure.IsEmpty())
		{
			const wxString text = g_failure;
			g_failure.clear();
			throw Exception::RuntimeError().SetDiagMsg(text);
		}
	}
	if (cmd.command == GS_RINGTYPE_FREEZE)
	{
		auto* request = reinterpret_cast<MtgsFreezeData*>(cmd.data1);
		request->retval = GetCorePlugins().CallFreeze(PluginId_GS, s32(cmd.data0), request->fdata) ? 0 : -1;
	}
	++commandsRun;
}

void Push(const Command& cmd)
{
	std::lock_guard<std::mutex> lock(g_lock);
	g_ring.push_back(cmd);
}
} // namespace

void FailNextCommand(const wxString& text)
{
	{
		std::lock_guard<std::mutex> lock(g_lock);
		g_failure = text;
	}
	// Gives the worker a command to fail on even when the test sends none.
	mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, 0, 0, 0);
}

void Reset()
{
	std::lock_guard<std::mutex> lock(g_lock);
	g_ring.clear();
	g_failure.clear();
	neverReportOpen = false;
	commandsRun = 0;
}
} // namespace GsWorkerStandIn

using namespace GsWorkerStandIn;

void MtgsThread::SendSimplePacket(MtgsRingCommand command, u32 data0, u32 data1, u32 data2)
{
	Push({command, data0, data1, data2});
	m_sem_event.Post();
}

void MtgsThread::SendPointerPacket(MtgsRingCommand command, u32 offset, u32 size, u32 path)
{
	SendSimplePacket(command, offset, size, path);
}

void MtgsThread::ResetGS()
{
	// A command already popped still runs to its end.
	std::lock_guard<std::mutex> lock(g_lock);
	g_ring.clear();
}

void MtgsThread::Freeze(s32 mode, MtgsFreezeData& data)
{
	GetCorePlugins().OpenOne(PluginId_GS);
	// Pushed directly because SendSimplePacket's u32 data1 would cut a 64-bit pointer. The call
	// does not wait, so data must live until the worker has run the request.
	Push({GS_RINGTYPE_FREEZE, u32(mode), reinterpret_cast<uintptr_t>(&data), 0});
	m_sem_event.Post();
}

void MtgsThread::WaitForIdle(bool, bool, bool)
{
	if (!IsRunning() || GetExecutionMode() <= ExecMode_Closed)
		return;
	RethrowException();
	std::unique_lock<std::mutex> lock(g_lock);
	while (!g_ring.empty() || g_executing)
	{
		// A command that throws leaves g_executing set and notifies nobody; the timed wait lets
		// the IsRunning check end the loop.
		g_idle.wait_for(lock, std::chrono::milliseconds(10));
		if (!IsRunning())
			break;
	}
	lock.unlock();
	RethrowException();
}

void MtgsThread::ExecuteTaskInThread()
{
	for (;;)
	{
		// One wake drains everything: after three quick sends the first may run all three, and the
		// later wakes find an empty ring.
		m_sem_event.WaitWithoutYield();
		ApplyPendingState();
		for (;;)
		{
			Command cmd;
			{
				std::lock_guard<std::mutex> lock(g_lock);
				if (g_ring.empty())
				{
					g_executing = false;
					g_idle.notify_all();
					break;
				}
				cmd = g_ring.front();
				g_ring.pop_front();
				g_executing = true;
			}
			Execute(cmd);
		}
	}
}

void MtgsThread::OpenPlugin()
{
	if (m_Opened.load())
		return;
	GSsetBaseMem(g_gsRegisters);
	GSirqCallback(GsIrqIgnore);
	const s32 code = GSopen2 ? GSopen2(&pluginWindowHandle, 1) : GSopen(&pluginWindowHandle, "Tavri", 1);
	if (code != 0)
		throw Exception::PluginOpenError(PluginId_GS);
	if (neverReportOpen)
		return;
	// Set before the post, so a woken waiter already sees the plug-in as open.
	m_Opened = true;
	m_sem_OpenDone.Post();
}

void MtgsThread::ClosePlugin()
{
	if (!m_Opened.exchange(false))
		return;
	GetCorePlugins().CloseOne(PluginId_GS);
}

void MtgsThread::WaitForOpen()
{
	if (m_Opened.load())
		return;
	Resume();
	// A failure stored by the worker surfaces after 2 seconds; a merely slow open gets 12 more, 14
	// in all.
	if (!m_sem_OpenDone.WaitWithoutYield(wxTimeSpan::Seconds(2)))
	{
		RethrowException();
		if (!m_sem_OpenDone.WaitWithoutYield(wxTimeSpan::Seconds(12)))
		{
			RethrowException();
			const wxString text = L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.";
			throw Exception::PluginOpenError(PluginId_GS).SetDiagMsg(text).SetUserMsg(text);
		}
	}
	RethrowException();
}
