/*
 * Runs the real core thread with seven test plug-ins and checks its states, its resets, its
 * clean-up and the scopes that stop it for a while. Calls such as Resume, Pause and Suspend come
 * from the test thread while the work happens on the core thread, so tests wait for a state before
 * relying on it. Probes count the plug-in calls, and a CoreThreadMachine table of small functions
 * can take the place of the real machine. The scope tests add an executor thread, because a scope
 * opened elsewhere has its stop carried out there by a posted event.
 */
#include "ConsoleCapture.h"
#include "TestPlugins.h"

#include "GS/MtgsThread.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"

#include "emitter/HostCpu.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Mode = SysExecThread::ExecutionMode;

// Polls until the condition holds or 30 seconds have passed: long enough for a sanitizer build on a machine whose
// every core is busy, and it costs nothing when things go well.
template <typename Condition>
void WaitUntil(Condition done, std::chrono::microseconds step = std::chrono::milliseconds(1))
{
	// Running out of time is not reported here, so a caller has to check the condition again
	// afterwards, as WaitFor does.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (!done() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(step);
}

// Records every state the core thread goes through, as seen from another thread.
class ModeRecorder
{
public:
	// The recorder polls, so a state shorter than its step of about 50 microseconds can be missed;
	// WatchedCoreThread holds the closing and pausing states open for that reason. Starting it
	// before the core thread puts ExecMode_NoThread first in the list.
	explicit ModeRecorder(const SysCoreThread& core)
		: m_thread(
			  [this, &core]
			  {
				  while (!m_stop)
				  {
					  const Mode mode = core.GetExecutionMode();
					  {
						  std::lock_guard<std::mutex> lock(m_lock);
						  // Only changes are stored, so a long stay in one state gives one entry
						  // and the list can be compared exactly.
						  if (m_seen.empty() || m_seen.back() != mode)
							  m_seen.push_back(mode);
					  }
					  m_sampled = true;
					  std::this_thread::sleep_for(std::chrono::microseconds(50));
				  }
			  })
	{
		// Waiting for the first sample makes sure the starting state is recorded before the test
		// moves on.
		while (!m_sampled)
			std::this_thread::yield();
	}
	// Returns once the state was seen as the latest one (a loaded machine may starve the sampler for a while).
	void WaitUntilSeen(Mode mode)
	{
		WaitUntil(
			[&]
			{
				std::lock_guard<std::mutex> lock(m_lock);
				return !m_seen.empty() && m_seen.back() == mode;
			},
			std::chrono::microseconds(500));
	}
	// Call this once, before the recorder is destroyed, since destroying a std::thread that was
	// not joined ends the process. After the join nobody else writes the list, so it is read
	// without the lock.
	std::vector<Mode> Stop()
	{
		m_stop = true;
		m_thread.join();
		return m_seen;
	}

private:
	std::atomic<bool> m_stop{false};
	std::atomic<bool> m_sampled{false};
	std::mutex m_lock;
	std::vector<Mode> m_seen;
	// Declared last because members are initialised in order: the thread starts at once and uses
	// the flags, the mutex and the list above.
	std::thread m_thread;
};

// A core thread whose closing and pausing steps wait until a watcher has seen the state they run in, so that the
// watcher sees every state even on a loaded machine.
class WatchedCoreThread : public SysCoreThread
{
public:
	// Set by the test and read on the core thread, hence atomic. Null means the steps do not wait.
	std::atomic<ModeRecorder*> watcher{nullptr};
	std::atomic<bool> failSuspend{false};

	void Suspend(bool isBlocking = true) override
	{
		// Thrown before the base class is reached, so the machine keeps its state and the caller
		// sees a stop that failed.
		if (failSuspend)
			throw Exception::RuntimeError().SetDiagMsg(L"no close today");
		SysCoreThread::Suspend(isBlocking);
	}

protected:
	void OnSuspendInThread() override
	{
		// The wait comes before the base class step, while the thread is still in the transitional
		// state. Afterwards that state could be over before the recorder samples it.
		WaitUntilSeen();
		SysCoreThread::OnSuspendInThread();
	}
	void OnPauseInThread() override
	{
		WaitUntilSeen();
		SysCoreThread::OnPauseInThread();
	}

private:
	void WaitUntilSeen()
	{
		if (ModeRecorder* recorder = watcher.load())
			recorder->WaitUntilSeen(GetExecutionMode());
	}
};

class CoreThreadTest : public testing::Test
{
protected:
	// The machine runs the seven test plug-ins; the pad's close takes a moment, so that another thread can see the
	// machine closing.
	void SetUp() override
	{
		SetCorePlugins(&plugins);
		wxString files[PluginId_Count];
		FullTestSet(files);
		plugins.Load(files);
		for (s32 id = 0; id < PluginId_Count; ++id)
		{
			probes[id] = std::make_unique<TestPluginProbe>(FullTestSetNames[id]);
			// The tests compare exact call counts, so whatever an earlier test left in the probe
			// is dropped.
			probes[id]->Clear();
		}
		probes[PluginId_PAD]->SetCloseDelay(20);
		SetCoreThread(&core);
		m_savedSettings.CopyFrom(EmuConfig);
	}
	void TearDown() override
	{
		// The core thread uses the plug-ins, so it has to end before they are shut down and
		// unloaded.
		if (core.IsRunning())
			core.Cancel(true);
		probes[PluginId_PAD]->SetCloseDelay(0);
		plugins.Shutdown();
		plugins.Unload();
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
		EmuConfig.CopyFrom(m_savedSettings);
	}
	long Count(s32 id, const char* call) const { return probes[id]->Count(call); }
	// The machine opens its plug-ins right after it is resumed, on the core thread.
	void WaitForPluginsOpen()
	{
		// ExecMode_Opened alone does not mean the plug-ins are open. Tests that count a close wait
		// here first, or there might be nothing to close yet.
		WaitUntil([&] { return !plugins.NeedsOpen(); });
		ASSERT_FALSE(plugins.NeedsOpen());
	}
	void WaitFor(Mode mode)
	{
		WaitUntil([&] { return core.GetExecutionMode() == mode; });
		// A failed ASSERT returns from this helper only, and the calling test goes on.
		ASSERT_EQ(core.GetExecutionMode(), mode);
	}

	// Members are destroyed in reverse order, so the core thread object goes before the plug-ins
	// it was given.
	SysCorePlugins plugins;
	std::unique_ptr<TestPluginProbe> probes[PluginId_Count];
	WatchedCoreThread core;
	EmuSettings m_savedSettings;
};

TEST_F(CoreThreadTest, StartsWithNothingAndEveryResetPending)
{
	EXPECT_EQ(core.GetName(), L"EE Core");
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_NoThread);
	EXPECT_TRUE(core.IsResetVmPending());
	EXPECT_TRUE(core.IsResetRecompilersPending());
	EXPECT_TRUE(core.IsResetProfilersPending());
	EXPECT_TRUE(core.IsResetVsyncTimersPending());
	EXPECT_FALSE(core.HasActiveMachine());
}

TEST_F(CoreThreadTest, StateSequenceSeenFromAnotherThread)
{
	ModeRecorder recorder(core);
	core.watcher = &recorder;
	core.Start(); // started, not yet resumed: it stops closed
	WaitFor(SysExecThread::ExecMode_Closed);
	recorder.WaitUntilSeen(SysExecThread::ExecMode_Closed);
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	recorder.WaitUntilSeen(SysExecThread::ExecMode_Opened);
	core.Pause();
	// No waiting is needed: Pause returns with the machine already paused, unlike Resume, which
	// returns before the machine is open.
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Paused);
	recorder.WaitUntilSeen(SysExecThread::ExecMode_Paused);
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	recorder.WaitUntilSeen(SysExecThread::ExecMode_Opened);
	core.Suspend(true);
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
	// The last state must be recorded before Stop, or the list could end at ExecMode_Closing.
	recorder.WaitUntilSeen(SysExecThread::ExecMode_Closed);
	// The recorder is a local of this test while the core thread lives on into TearDown, so the
	// pointer is cleared before the recorder goes.
	core.watcher = nullptr;

	using S = SysExecThread;
	// Starting without a resume passes through Closing to Closed. Both resumes lead straight to
	// Opened as seen from outside, while each stop has a transitional state first.
	const std::vector<Mode> expected = {S::ExecMode_NoThread, S::ExecMode_Closing, S::ExecMode_Closed,
										S::ExecMode_Opened,   S::ExecMode_Pausing, S::ExecMode_Paused,
										S::ExecMode_Opened,   S::ExecMode_Closing, S::ExecMode_Closed};
	EXPECT_EQ(recorder.Stop(), expected);
	EXPECT_EQ(Count(PluginId_PAD, "PADinit"), 1);
	EXPECT_EQ(Count(PluginId_PAD, "PADopen"), 1) << "the plug-ins stay open through the pause";
	EXPECT_EQ(Count(PluginId_PAD, "PADclose"), 1) << "the close at start-up finds nothing open";
	EXPECT_EQ(Count(PluginId_GS, "GSopen"), 1);
	EXPECT_EQ(Count(PluginId_GS, "GSclose"), 1);
	EXPECT_TRUE(core.HasActiveMachine());
	EXPECT_FALSE(core.IsResetVmPending()) << "the first resume reset the machine";
}

TEST_F(CoreThreadTest, TwoThreadsSuspendingAtOnceBothReturn)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	// Both calls ask for the same stop and both block. Neither may use up the signal the other is
	// waiting for, or the test would hang in the call or in the join.
	std::thread other([this] { core.Suspend(true); });
	core.Suspend(true);
	other.join();
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
}

TEST_F(CoreThreadTest, BlockingSuspendWhilePausedEndsClosed)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	core.Pause();
	// Taken after the pause, so the difference is due to the suspend alone: the paused machine
	// still had its plug-ins open.
	const long closesBefore = Count(PluginId_PAD, "PADclose");
	core.Suspend(true);
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
	EXPECT_EQ(Count(PluginId_PAD, "PADclose"), closesBefore + 1);
}

TEST_F(CoreThreadTest, NonblockingSuspendWhilePausedIsRefused)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	core.Pause();
	try
	{
		// Without blocking, the call cannot wait for the pause to be given up, so it throws and
		// leaves the machine paused. The blocking form in the test above goes through.
		core.Suspend(false);
		FAIL() << "suspended";
	}
	catch (Exception::CancelEvent& ex)
	{
		EXPECT_NE(ex.GetDiagnosticMessage().Find(
					  L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state."),
				  wxNOT_FOUND);
	}
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Paused);
}

TEST_F(CoreThreadTest, ResumeWithoutAllPluginsLoadedCannotStartTheThread)
{
	// With one of the seven missing, Resume fails on the calling thread. The GSinit count of 0
	// shows that the plug-ins that are loaded were not initialised either.
	plugins.UnloadOne(PluginId_DEV9);
	EXPECT_THROW(core.Resume(), Exception::ThreadCreationError);
	EXPECT_FALSE(core.IsRunning());
	EXPECT_EQ(Count(PluginId_GS, "GSinit"), 0);
}

TEST_F(CoreThreadTest, SettingsDifferingOnlyInTheGsPartResetOnlyTheVsyncTimers)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	core.Suspend(true);
	// Every reset is pending at the start and the first run clears them. Without these checks a
	// flag left over from the start would look like the effect of the new settings.
	ASSERT_FALSE(core.IsResetVsyncTimersPending());
	ASSERT_FALSE(core.IsResetProfilersPending());

	EmuSettings settings;
	settings.CopyFrom(EmuConfig);
	// Everything else is copied from the active settings, so this one switch is the whole
	// difference.
	settings.GS.FrameLimitEnable = !settings.GS.FrameLimitEnable;
	core.TakeSettings(settings);
	EXPECT_TRUE(core.IsResetVsyncTimersPending());
	EXPECT_FALSE(core.IsResetRecompilersPending());
	EXPECT_FALSE(core.IsResetProfilersPending());
	EXPECT_FALSE(core.IsResetVmPending());
	EXPECT_EQ(EmuConfig.GS.FrameLimitEnable, settings.GS.FrameLimitEnable);
}

TEST_F(CoreThreadTest, SettingsAreIgnoredWhileTheMachineRuns)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	EmuSettings settings;
	settings.CopyFrom(EmuConfig);
	// Flipping a bit guarantees a difference whatever the current value is, so the comparison
	// below can tell that nothing was taken over.
	settings.Gamefixes.bitset ^= 1;
	core.TakeSettings(settings);
	EXPECT_NE(EmuConfig.Gamefixes.bitset, settings.Gamefixes.bitset);
}

TEST_F(CoreThreadTest, StateCopyAfterSoftResetReplacesTheReset)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	// A soft reset leaves no active machine and a reset pending. The loaded state supplies what
	// that reset would have set up, so the pending flag goes.
	core.ResetSoft();
	EXPECT_TRUE(core.IsResetVmPending());
	EXPECT_FALSE(core.HasActiveMachine());
	const u8 state[4] = {1, 2, 3, 4};
	core.LoadStateCopy(state);
	EXPECT_FALSE(core.IsResetVmPending());
}

TEST_F(CoreThreadTest, StateCopyIntoAMachineThatNeverRanBringsItUpFirst)
{
	// A machine that never ran gets its memory and everything else a reset brings up before the state goes in; one
	// that ran only has its memory committed again.
	static std::vector<std::string> steps;
	// The step functions are lambdas without captures, as plain function pointers require, so the
	// list they write to is static. It outlives the test and is emptied first.
	steps.clear();
	static const CoreThreadMachine machine = {
		.commitMemory = [] { steps.push_back("commit"); },
		.resetExecutionCaches = [] { steps.push_back("caches"); },
		.bindSpeedhackHandlers = [] { steps.push_back("handlers"); },
		.cpuReset = [] { steps.push_back("reset"); },
		.loadState = [](std::span<const u8> state) { steps.push_back("load " + std::to_string(state.size())); },
	};
	core.SetMachine(&machine);
	const u8 state[4] = {1, 2, 3, 4};
	core.LoadStateCopy(state);
	EXPECT_EQ(steps, (std::vector<std::string>{"commit", "caches", "handlers", "reset", "load 4"}));

	steps.clear();
	// The reset is no longer pending, so the caches, the handlers and the CPU reset are left out
	// and only the memory is committed before the load.
	core.LoadStateCopy(state);
	EXPECT_EQ(steps, (std::vector<std::string>{"commit", "load 4"})) << "the first state replaced the reset";
}

TEST_F(CoreThreadTest, StateCopyIntoARunningMachineIsRefused)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	// The reset stops the machine and the resume carries it out, so the refusal below is due to
	// the machine running, not to a reset still pending.
	core.ResetSoft();
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	const u8 state[4] = {};
	EXPECT_THROW(core.LoadStateCopy(state), Exception::CancelEvent);
}

// The core thread runs the EE with the settings' MXCSR and hands its own word back at the end.
TEST_F(CoreThreadTest, MxcsrAtCleanupEqualsTheThreadsStartingWord)
{
	// The first value is sampled while the machine runs and the second by the delete listener.
	// Both are static atomics because the patch function cannot capture and runs on the core
	// thread; 0 means not sampled yet.
	static std::atomic<u32> duringVsync{0};
	static std::atomic<u32> atEnd{0};
	static const CoreThreadMachine machine = {
		.applyPatches = [](bool) { duringVsync = _mm_getcsr(); },
	};
	core.SetMachine(&machine);
	EmuConfig.EnablePatches = true;
	EmuConfig.Cpu.sseMXCSR = 0xFFC0;
	core.AddDeleteListener([](int) { atEnd = _mm_getcsr(); });

	const u32 before = _mm_getcsr(); // a new thread starts with its creator's word
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	// The patch step runs some time after the state changes to opened, so the sample is awaited
	// before the thread is cancelled.
	WaitUntil([&] { return duringVsync.load() != 0; });
	core.Cancel(true);
	// Loading an MXCSR bit the processor does not support faults, so the setting is expected only
	// after the host's mask has been applied.
	EXPECT_EQ(duringVsync.load(), 0xFFC0u & HostMxcsrMask);
	EXPECT_EQ(atEnd.load(), before);
}

// Compiled stores into protected code pages fault on the core thread; the fault handler runs on a stack of its own.
TEST_F(CoreThreadTest, TheCoreThreadHasAnAlternateSignalStack)
{
	// The value -1 marks that the patch step has not run yet; the flags themselves may well be 0.
	static std::atomic<int> flags{-1};
	static const CoreThreadMachine machine = {
		.applyPatches =
			[](bool)
		{
			// With a null first argument sigaltstack only reports the current setting. That
			// setting belongs to the calling thread, so the question has to be asked on the core
			// thread, which the patch step provides.
			stack_t current = {};
			if (sigaltstack(nullptr, &current) == 0)
				flags = current.ss_flags;
		},
	};
	core.SetMachine(&machine);
	EmuConfig.EnablePatches = true;
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	WaitUntil([&] { return flags.load() != -1; });
	core.Cancel(true);
	ASSERT_NE(flags.load(), -1);
	EXPECT_EQ(flags.load() & SS_DISABLE, 0);
}

TEST_F(CoreThreadTest, CancelWithTheTimeLimitClosesAndShutsDownOnce)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	WaitForPluginsOpen();
	const long closesBefore = Count(PluginId_PAD, "PADclose");
	// True means the thread ended within the four seconds. The close and the shutdown are counted
	// to show that the timed form does the full clean-up, and does it once.
	EXPECT_TRUE(core.Cancel(wxTimeSpan::Seconds(4)));
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_NoThread);
	EXPECT_FALSE(core.IsRunning());
	EXPECT_EQ(Count(PluginId_PAD, "PADclose"), closesBefore + 1);
	EXPECT_EQ(Count(PluginId_GS, "GSshutdown"), 1);
	// After a cancel the machine is gone, so the next start has to begin with a full reset.
	EXPECT_TRUE(core.IsResetVmPending());
	EXPECT_FALSE(core.HasActiveMachine());
}

// The game's CRC goes to the GS worker's ring (command 9), then the once-on-load patches apply.
TEST_F(CoreThreadTest, GameStartSendsTheCrcToTheGsWorkerThenAppliesPatches)
{
	static std::atomic<u32> writeAtPatch{0};
	static std::atomic<bool> patchedAtStart{false};
	static const CoreThreadMachine machine = {
		.applyPatches =
			[](bool atGameStart)
		{
			writeAtPatch = mtgsThread.WritePos();
			patchedAtStart = atGameStart;
		},
	};
	core.SetMachine(&machine);
	EmuConfig.EnablePatches = true;
	// The write position is the index of the next entry, so the CRC must land exactly here.
	// GameStarted is called on the test thread, and the core thread is not started at all.
	const u32 at = mtgsThread.WritePos();
	core.GameStarted(0x1234ABCD);
	const MtgsRingEntry& entry = mtgsRing[at];
	EXPECT_EQ(entry.command, u32(GS_RINGTYPE_CRC));
	EXPECT_EQ(entry.data0, 0x1234ABCDu);
	// The position is masked because the ring wraps: an entry in the last place moves it on to 0.
	EXPECT_EQ(writeAtPatch.load(), (at + 1) & MtgsRingMask) << "the CRC is queued before the patches apply";
	EXPECT_TRUE(patchedAtStart.load());
}

TEST_F(CoreThreadTest, ExceptionStoredByTheGsWorkerEndsTheRun)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	WaitForPluginsOpen();
	// A GS freeze that fails on the worker: the worker stores the failure and ends.
	MtgsPluginManagerLink failing = SysCorePlugins::GsWorkerLink();
	// The link is a copy of the regular one with just this function replaced, so the worker fails
	// only when it handles the freeze request.
	failing.freezeGs = [](s32, freezeData*) -> bool
	{ throw Exception::RuntimeError().SetDiagMsg(L"GS worker failed"); };
	mtgsThread.SetPluginManager(failing);
	// The worker reads these through the pointer in the packet, on its own thread and after the
	// send has returned, so they are static and not on the stack.
	static freezeData fd{0, nullptr};
	static MtgsFreezeData request{&fd, 0};
	mtgsThread.SendSimplePacket(GS_RINGTYPE_FREEZE, FreezeMode_Size, u32(uintptr_t(&request)), 0);
	mtgsThread.KickThread();
	// The failure travels in steps: the worker stores it, the core thread's state check throws it
	// again, and that ends the core thread. Nobody calls Cancel here.
	WaitUntil([&] { return !core.IsRunning(); });
	EXPECT_FALSE(core.IsRunning()) << "the run left and the state check rethrew it";
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_NoThread);
	EXPECT_EQ(Count(PluginId_GS, "GSshutdown"), 1);
	try
	{
		// The core thread keeps the exception that ended it, and this call throws it on the test
		// thread. The text must still begin with the worker's own message.
		core.RethrowException();
		FAIL() << "nothing stored";
	}
	catch (Exception::RuntimeError& ex)
	{
		EXPECT_TRUE(ex.DiagMsg().StartsWith(L"GS worker failed")) << ex.DiagMsg();
	}
}

// ------------------------------------------------------------------------------------------------------------------
// Scopes
// ------------------------------------------------------------------------------------------------------------------
class CoreThreadScopeTest : public CoreThreadTest
{
protected:
	void SetUp() override
	{
		CoreThreadTest::SetUp();
		SetSysExecutorThread(&executor);
		executor.Start();
	}
	void TearDown() override
	{
		// The queue is shut down first, so no event can still act on the core thread while the
		// base class takes it apart.
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		CoreThreadTest::TearDown();
	}
	// Returns once every event posted before has run.
	void PumpExecutor()
	{
		// The queue runs in order, so an empty method that has run proves that those before it
		// have too.
		EXPECT_TRUE(executor.ProcessMethodSelf([] {}));
	}
	static int32_t TV_CALLBACK DummyGsOpen2(uintptr_t*, uint32_t) { return 0; }

	ExecQueueThread executor;
};

// What one scope (or a pair, outer then inner) does to a running machine, seen from the thread that opens them.
struct ScopeCase
{
	const char* name;
	bool outerClose;
	int inner; // 0 none, 1 close, 2 pause
	Mode insideOuter;
	Mode insideInner;
	Mode afterInner;
};

TEST_F(CoreThreadScopeTest, NestingOnOneThread)
{
	using S = SysExecThread;
	// The columns give the state inside the outer scope, inside the inner one, and after the inner
	// one has ended with the outer still open. An inner scope that finds the machine already
	// stopped changes nothing, so "pause in close" stays closed throughout. In "close in pause"
	// the inner close is the one that stops the plug-ins, and its end sets the machine running.
	const ScopeCase cases[] = {
		{"close", true, 0, S::ExecMode_Closed, S::ExecMode_Closed, S::ExecMode_Closed},
		{"pause", false, 0, S::ExecMode_Paused, S::ExecMode_Paused, S::ExecMode_Paused},
		{"close in close", true, 1, S::ExecMode_Closed, S::ExecMode_Closed, S::ExecMode_Closed},
		{"pause in close", true, 2, S::ExecMode_Closed, S::ExecMode_Closed, S::ExecMode_Closed},
		{"pause in pause", false, 2, S::ExecMode_Paused, S::ExecMode_Paused, S::ExecMode_Paused},
		// The inner close does close the paused machine; the machine runs again at its end.
		{"close in pause", false, 1, S::ExecMode_Paused, S::ExecMode_Closed, S::ExecMode_Opened},
	};
	const auto open = [](bool close) -> std::unique_ptr<CoreThreadScope>
	{
		if (close)
			return std::make_unique<CoreThreadCloseScope>();
		return std::make_unique<CoreThreadPauseScope>();
	};
	core.Resume();
	for (const ScopeCase& c : cases)
	{
		// Off the executor a scope posts an event and waits for it; on the executor it acts
		// directly. Both ways must give the same states and counts.
		for (bool onExecutor : {false, true})
		{
			SCOPED_TRACE(std::string(c.name) + (onExecutor ? " on the executor" : " on another thread"));
			// The resume at the end of the previous round may still be under way, so each round
			// starts from a running machine.
			WaitFor(S::ExecMode_Opened);
			const long padCloses = Count(PluginId_PAD, "PADclose");
			Mode insideOuter{}, insideInner{}, afterInner{};
			const auto run = [&]
			{
				auto outer = open(c.outerClose);
				insideOuter = core.GetExecutionMode();
				if (c.inner != 0)
				{
					auto inner = open(c.inner == 1);
					insideInner = core.GetExecutionMode();
					// Permission is given before the scope is destroyed, since it is the
					// destructor that acts on it.
					inner->PermitResume();
					inner.reset();
					// Only "close in pause" resumes at this point, and that takes a moment. In the
					// other cases the state must not have changed, so it is read at once.
					if (c.afterInner == S::ExecMode_Opened)
						WaitUntil([&] { return core.GetExecutionMode() == S::ExecMode_Opened; });
					afterInner = core.GetExecutionMode();
				}
				else
					insideInner = afterInner = insideOuter;
				// The outer scope ends with the function, right after this line, and that starts
				// the machine again.
				outer->PermitResume();
			};
			if (onExecutor)
				ASSERT_TRUE(executor.ProcessMethodSelf(run));
			else
				run();
			EXPECT_EQ(insideOuter, c.insideOuter);
			EXPECT_EQ(insideInner, c.insideInner);
			EXPECT_EQ(afterInner, c.afterInner);
			WaitFor(S::ExecMode_Opened);
			// Each close closed the plug-ins once; nested scopes add nothing.
			const bool closed = c.outerClose || c.inner == 1;
			EXPECT_EQ(Count(PluginId_PAD, "PADclose") - padCloses, closed ? 1 : 0);
		}
	}
}

TEST_F(CoreThreadScopeTest, AMachineThatNeverRanIsNeitherStoppedNorResumed)
{
	{
		CoreThreadCloseScope close;
		CoreThreadPauseScope pause;
		close.PermitResume();
	}
	EXPECT_TRUE(executor.ProcessMethodSelf([] { CoreThreadCloseScope close; }));
	// A resume posted by mistake would still be in the queue, so it is emptied before the machine
	// is checked.
	PumpExecutor();
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_NoThread);
	EXPECT_EQ(Count(PluginId_PAD, "PADopen"), 0);
}

TEST_F(CoreThreadScopeTest, ACloseWhilePausedResumesToRunning)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	core.Pause();
	{
		CoreThreadCloseScope scope;
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
		scope.PermitResume();
	}
	// The machine was paused before the scope, yet it comes back running: a scope does not return
	// to the pause it found.
	WaitFor(SysExecThread::ExecMode_Opened);
}

TEST_F(CoreThreadScopeTest, LeftWithoutPermissionTheMachineStillRunsOn)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	try
	{
		CoreThreadCloseScope scope;
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
		// The exception skips PermitResume, so the scope is destroyed during unwinding without
		// permission. The machine must run on all the same.
		throw Exception::RuntimeError().SetDiagMsg(L"the change failed");
	}
	catch (Exception::RuntimeError&)
	{
	}
	WaitFor(SysExecThread::ExecMode_Opened);
}

TEST_F(CoreThreadScopeTest, PauseScopeKeepsThePluginsOpen)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	const long closes = Count(PluginId_PAD, "PADclose");
	{
		CoreThreadPauseScope scope;
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Paused);
		scope.PermitResume();
	}
	WaitFor(SysExecThread::ExecMode_Opened);
	// An equal count shows that the machine went through the pause without its plug-ins being
	// closed and opened again.
	EXPECT_EQ(Count(PluginId_PAD, "PADclose"), closes);
}

// On the executor itself the scope stops the machine directly instead of posting a command it would wait for.
TEST_F(CoreThreadScopeTest, AScopeOnTheExecutorPostsNoEvent)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	Mode inside = SysExecThread::ExecMode_NoThread;
	// The log writes a line for each posted event, which makes the number of posts countable. It
	// is on only around the call under test.
	SysExecutorEventLog.Enabled = true;
	ConsoleCapture capture;
	EXPECT_TRUE(executor.ProcessMethodSelf(
		[&]
		{
			CoreThreadCloseScope scope;
			inside = core.GetExecutionMode();
		}));
	SysExecutorEventLog.Enabled = false;
	EXPECT_EQ(inside, SysExecThread::ExecMode_Closed);
	EXPECT_EQ(ConsoleCapture::LinesWith("Posting event!").size(), 1u) << "only the method itself";
	EXPECT_TRUE(ConsoleCapture::LinesWith("CloseCoreThread").empty());
}

TEST_F(CoreThreadScopeTest, AFailedStopReachesTheScopesConstructorWithTheEventsName)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	// The stop fails on the executor, while the scope is being opened on this thread. The
	// exception has to cross over, and it gains the event's name in front of its message.
	core.failSuspend = true;
	try
	{
		CoreThreadCloseScope scope;
		ADD_FAILURE() << "the scope opened";
	}
	catch (Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"(CloseCoreThread) no close today");
	}
	// Cleared so that later stops of this core thread work again, including those during TearDown.
	core.failSuspend = false;
	// The executor is free again.
	EXPECT_TRUE(executor.ProcessMethodSelf([] {}));
}

TEST_F(CoreThreadScopeTest, WithoutAnExecutorQueueAScopeStopsNothing)
{
	core.Resume();
	WaitFor(SysExecThread::ExecMode_Opened);
	executor.ShutdownQueue();
	{
		CoreThreadCloseScope close;
		// A closed queue cannot run the stop, so the scope must neither wait for it nor fail. It
		// opens and the machine keeps running.
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Opened);
		close.PermitResume();
	}
	// The second way of having no queue: an executor that exists but whose thread was never
	// started.
	ExecQueueThread neverStarted;
	SetSysExecutorThread(&neverStarted);
	{
		CoreThreadPauseScope pause;
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Opened);
	}
	// The global pointer must leave the local executor before that is destroyed at the end of the
	// test.
	SetSysExecutorThread(&executor);
}

// The executor's side of the handshake, driven by hand: the event answers the stop reply once, reads the decision
// under the resume mutex, and forgets the stop reply for decisions 1 and 2 (the scope may be gone by then).
TEST_F(CoreThreadScopeTest, TheEventPostsItsStopReplyAgainOnlyForABlockingResume)
{
	core.Resume();
	const std::pair<int, bool> cases[] = {{ResumeBlocking, true}, {ResumeNonBlocking, false}, {ResumeSkip, false}};
	for (const auto& [decision, postedAgain] : cases)
	{
		SCOPED_TRACE(decision);
		WaitFor(SysExecThread::ExecMode_Opened);
		// These records play the part of the ones a scope owns, which lets the test send each
		// decision itself and look at the replies.
		SyncReplyState stop, release;
		Threading::Mutex mutex;
		std::atomic<bool> started{false};
		auto* event = new CoreThreadCloseEvent();
		event->SetScopeRecords(&stop, &release, &mutex, &started);
		executor.PostEvent(event);
		stop.WaitForResult();
		EXPECT_TRUE(started.load());
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
		// Taking the first reply empties the state, so the check at the end sees only whether a
		// second one was posted.
		EXPECT_TRUE(stop.TakePosted());
		release.PostResult(decision);
		// The event holds this mutex while it reads the decision, so passing through it waits for
		// a read in progress.
		mutex.Acquire();
		mutex.Release();
		// A second reply may come as late as the end of the event. The empty method runs behind it
		// in the queue, so after this the answer is final.
		EXPECT_TRUE(executor.ProcessMethodSelf([] {})) << "the event has ended";
		EXPECT_EQ(stop.IsPosted(), postedAgain);
	}
	// The machine is running again after the last case too, so ResumeSkip does not leave it
	// closed.
	WaitFor(SysExecThread::ExecMode_Opened);
}

TEST_F(CoreThreadScopeTest, APopupScopePausesAGsThatDrawsIntoTheHostWindowAndClosesAnyOther)
{
	core.Resume();
	const auto savedOpen2 = GSopen2;
	for (bool hasOpen2 : {false, true})
	{
		WaitFor(SysExecThread::ExecMode_Opened);
		// This pointer alone decides the kind of scope: set, the popup pauses and the plug-ins
		// stay open; null, it closes the machine.
		GSopen2 = hasOpen2 ? &DummyGsOpen2 : nullptr;
		{
			CoreThreadPopupScope popup;
			EXPECT_EQ(popup.IsPauseScope(), hasOpen2);
			EXPECT_EQ(core.GetExecutionMode(),
					  hasOpen2 ? SysExecThread::ExecMode_Paused : SysExecThread::ExecMode_Closed);
			popup.PermitResume();
		}
		GSopen2 = savedOpen2;
	}
	WaitFor(SysExecThread::ExecMode_Opened);
}
} // namespace
