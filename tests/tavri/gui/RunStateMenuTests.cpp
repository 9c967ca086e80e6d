// The System menu's run-state items as any thread changes them, and the executor's suspend/resume toggle.

#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "GuiTestSupport.h"
#include "System/Executor.h"
#include "System/SysCoreThread.h"
#include "gui/App.h"
#include "gui/MainWindow.h"

namespace
{
// The core thread as the menus and the toggle see it: a state the test sets, and what was asked of it.
class FakeCoreThread : public SysCoreThread
{
public:
	// The mode and the machine are set apart because the menus look at both. Any mode but NoThread
	// counts as running, so Closed does too.
	void Set(ExecutionMode mode, bool active = false)
	{
		m_ExecMode = mode;
		m_running = mode != ExecMode_NoThread;
		m_active = active;
	}
	bool HasActiveMachine() const override { return m_active; }
	void Suspend(bool isBlocking) override { calls.push_back(isBlocking ? "suspend blocking" : "suspend"); }
	void Resume() override { calls.push_back("resume"); }
	// No thread was started behind the flag Set may have raised, so it is lowered before the base
	// class is destroyed.
	~FakeCoreThread() override { m_running = false; }

	std::vector<std::string> calls;

private:
	bool m_active = false;
};

class CollectingQueue : public tvEvtQueue
{
public:
	// Opens the pending events to the test, which can take them out and run them by hand.
	std::deque<SysExecEvent*>& Events() { return m_pendingEvents; }
};

class RunStateMenus : public testing::Test
{
protected:
	FakeCoreThread core;
	MainWindow* main = nullptr;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		SetCoreThread(&core);
	}
	// A top-level window's Destroy only schedules its deletion, so the events are pumped before
	// the window id and the core are reset. Work still queued then finds both in place.
	void TearDown() override
	{
		if (main)
			main->Destroy();
		PumpEvents(30);
		GetTavriApp()->m_id_MainFrame = -1;
		SetCoreThread(nullptr);
	}
	void Make()
	{
		main = new MainWindow(L"Tavri");
		GetTavriApp()->m_id_MainFrame = main->GetId();
	}
	// Restart, Shutdown, Load state, Save state: "1" enabled, "0" disabled, "-" missing.
	std::string Items() const
	{
		std::string s;
		// The order of this list fixes the position in the result: "0100" means that Shutdown
		// alone is enabled.
		for (int id : {MenuId_Sys_Restart, MenuId_Sys_Shutdown, MenuId_Sys_LoadStates, MenuId_Sys_SaveStates})
		{
			const wxMenuItem* item = main->SystemMenu().FindItem(id);
			s += item ? (item->IsEnabled() ? '1' : '0') : '-';
		}
		return s;
	}
};

TEST_F(RunStateMenus, BeforeTheMainWindowExistsNothingHappens)
{
	ASSERT_EQ(GetMainFramePtr(), nullptr);
	SaveStateMenusEnable(true);
	MenusEnableVmActions();
	MenusDisableVmActions();
	MenusOnVmShutdown();
	MenusDisableSysReset();
	MenusRefreshFromCoreStatus();
	// A call from another thread may be queued, so it is pumped before the final check.
	std::thread worker([] { MenusEnableVmActions(); });
	worker.join();
	PumpEvents(30);
	EXPECT_EQ(GetMainFramePtr(), nullptr);
}

TEST_F(RunStateMenus, EachOperationSetsItsItems)
{
	Make();
	const struct
	{
		const char* name;
		void (*op)();
		const char* expected;
	} steps[] = {
		{"enable", MenusEnableVmActions, "1111"},
		{"restart", MenusDisableSysReset, "0100"},
		{"the machine runs again", MenusEnableVmActions, "1111"},
		{"shutdown", MenusOnVmShutdown, "0011"},
		{"saving a state", MenusDisableVmActions, "0000"},
		{"enable", MenusEnableVmActions, "1111"},
	};
	// Each step starts from what the last one left, which is why "enable" stands between them:
	// 1111 goes to 0100 for a restart and back to 1111.
	for (const auto& step : steps)
	{
		step.op();
		EXPECT_EQ(Items(), step.expected) << step.name;
	}
	SaveStateMenusEnable(false);
	EXPECT_EQ(Items(), "1100");
	SaveStateMenusEnable(true);
	EXPECT_EQ(Items(), "1111");

	// The state menus follow whether a machine exists.
	core.Set(SysCoreThread::ExecMode_Opened, false);
	// Only the last two items change here: 1111 becomes 1100 without a machine, and Restart and
	// Shutdown keep their state.
	MenusRefreshFromCoreStatus();
	EXPECT_EQ(Items(), "1100");
	core.Set(SysCoreThread::ExecMode_Opened, true);
	MenusRefreshFromCoreStatus();
	EXPECT_EQ(Items(), "1111");
}

TEST_F(RunStateMenus, CallsFromAWorkerApplyAfterPumpingInTheirOrder)
{
	Make();
	MenusEnableVmActions();
	ASSERT_EQ(Items(), "1111");

	std::thread worker(
		[]
		{
			MenusDisableVmActions();
			MenusEnableVmActions();
			MenusDisableSysReset();
		});
	// After the join all three calls have been made, so items that are still unchanged show that
	// the calls wait for the GUI thread.
	worker.join();
	EXPECT_EQ(Items(), "1111") << "nothing changes before the GUI thread runs the calls";
	PumpEvents(50);
	// This result depends on the order: had the enabling call run last, the items would read 1111.
	EXPECT_EQ(Items(), "0100");

	core.Set(SysCoreThread::ExecMode_Paused, true);
	std::thread refresher([] { MenusRefreshFromCoreStatus(); });
	refresher.join();
	EXPECT_EQ(Items(), "0100");
	PumpEvents(50);
	// The refresh turns on the two state items and leaves Restart off, so 0100 becomes 0111.
	EXPECT_EQ(Items(), "0111");
}

// The program's own executor brings the menus in line with the core thread after each batch of its work: the state
// menus by whether a machine exists, the rest through the status event the main window listens to (Restart stays
// off until the machine runs again).
TEST_F(RunStateMenus, TheProgramsExecutorRefreshesThemAfterItsWork)
{
	Make();
	MenusEnableVmActions();
	ASSERT_EQ(Items(), "1111");
	core.Set(SysCoreThread::ExecMode_Closed, false);
	const auto suspendResume = [this] { return main->SystemMenu().FindItem(MenuId_Sys_SuspendResume); };

	std::unique_ptr<ExecQueueThread> executor = GetTavriApp()->MakeSysExecutor();
	executor->Start();
	EXPECT_TRUE(PumpUntil([&] { return Items() == "0000"; })) << "after the start: no machine, " << Items();
	EXPECT_FALSE(suspendResume()->IsEnabled());

	const struct
	{
		SysCoreThread::ExecutionMode mode;
		bool active;
		const char* items;
		const char* label;
	} cases[] = {
		{SysCoreThread::ExecMode_Opened, true, "0111", "Pause"},
		{SysCoreThread::ExecMode_Closed, true, "0111", "Resume"},
		{SysCoreThread::ExecMode_NoThread, false, "0000", "Pause/Resume"},
	};
	// Each case expects another label than the one before it, so the check ahead of the posted
	// event can tell a refresh that came too early.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		core.Set(c.mode, c.active);
		PumpEvents(20);
		EXPECT_NE(suspendResume()->GetItemLabelText(), c.label) << "nothing changes before the executor works";
		// The plain event is there to give the executor a batch to finish, as the refresh follows
		// the batch.
		executor->PostEvent(new SysExecEvent());
		EXPECT_TRUE(PumpUntil([&] { return Items() == c.items && suspendResume()->GetItemLabelText() == c.label; }))
			<< Items() << " " << suspendResume()->GetItemLabelText();
	}
	executor->ShutdownQueue();
	PumpEvents(20);
}

TEST_F(RunStateMenus, TheToggleStartsAStoppedMachineAndSuspendsARunningOne)
{
	auto* queue = new CollectingQueue();
	// Never started, so a posted event stays in the queue until the test takes it out and invokes
	// it.
	ExecQueueThread executor(queue);
	SetSysExecutorThread(&executor);
	const struct
	{
		SysCoreThread::ExecutionMode mode;
		const char* expected;
	} cases[] = {
		{SysCoreThread::ExecMode_NoThread, "resume"}, {SysCoreThread::ExecMode_Closed, "resume"},
		{SysCoreThread::ExecMode_Paused, "suspend"},  {SysCoreThread::ExecMode_Opened, "suspend"},
		{SysCoreThread::ExecMode_Closing, "suspend"}, {SysCoreThread::ExecMode_Pausing, "suspend"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.mode);
		core.calls.clear();
		// The machine stays inactive in every case, so the choice rests on the mode alone. Closed
		// resumes although Set marks it as running.
		core.Set(c.mode);
		PostToggleSuspendResume();
		ASSERT_EQ(queue->Events().size(), 1u);
		SysExecEvent* evt = queue->Events().front();
		queue->Events().pop_front();
		EXPECT_EQ(evt->GetEventName(), L"ToggleSuspendResume");
		evt->DoInvokeEvent();
		delete evt;
		// Comparing the whole vector also rules out a second call and a blocking suspend.
		EXPECT_EQ(core.calls, std::vector<std::string>{c.expected});
	}
	// The executor is a local, so the global pointer to it is cleared before it goes out of scope.
	SetSysExecutorThread(nullptr);
}
} // namespace
