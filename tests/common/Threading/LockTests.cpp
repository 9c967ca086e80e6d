/*
 * Tests the semaphores, mutexes and mutex guard of the Threading namespace, first as plain
 * blocking locks and then as waits that keep a GUI alive. A helper thread holds a mutex so that
 * the test thread meets real contention, and a fake set of GUI hooks counts yields and busy
 * cursors in globals. Those globals are shared by the GUI tests, so each fake zeroes them when
 * built and removes its hooks when destroyed. The fake is declared after the locks and helper
 * threads it works with, so its callback is cleared before the objects that callback refers to are
 * gone.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "Utilities/Threading.h"

using namespace Threading;
using Clock = std::chrono::steady_clock;

namespace
{
double SecondsSince(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}

// Holds a mutex on its own thread until told to let go.
class Holder
{
public:
	// Returns only after the new thread has posted m_locked, so the mutex is surely held when the
	// test goes on. Locking and unlocking both happen on that one thread.
	explicit Holder(Mutex& mutex)
		: m_thread(
			  [this, &mutex]
			  {
				  mutex.AcquireWithoutYield();
				  m_locked.Post();
				  m_letGo.WaitWithoutYield();
				  mutex.Release();
			  })
	{
		m_locked.WaitWithoutYield();
	}
	~Holder()
	{
		LetGo();
		m_thread.join();
	}
	void LetGo()
	{
		// The exchange lets only the first call post, so a test may let go early and the
		// destructor may call this again without a second post.
		if (!m_released.exchange(true))
			m_letGo.Post();
	}

private:
	Semaphore m_locked, m_letGo;
	std::atomic<bool> m_released{false};
	// Declared last because members are initialised in this order: the thread starts using the
	// semaphores at once, so they must exist before it.
	std::thread m_thread;
};
} // namespace

TEST(Semaphore, ResetDropsPendingPosts)
{
	Semaphore sema;
	sema.Post(3);
	EXPECT_EQ(sema.Count(), 3);
	sema.Reset();
	EXPECT_EQ(sema.Count(), 0);
	EXPECT_FALSE(sema.WaitWithoutYield(10));
	// A post after the reset still counts, so Reset empties the semaphore without disabling it.
	sema.Post();
	EXPECT_TRUE(sema.WaitWithoutYield(10));
}

TEST(Semaphore, TimedWaitsConsumeOnePost)
{
	Semaphore sema;
	sema.Post();
	EXPECT_TRUE(sema.TimedWait(wxTimeSpan::Milliseconds(10)));
	EXPECT_FALSE(sema.TimedWait(10));
	sema.Post();
	sema.Wait();
	EXPECT_EQ(sema.Count(), 0);
}

TEST(Semaphore, WaitNoCancelRestoresTheCancellationState)
{
	// Both starting states are tried, since a wait that simply enabled cancellation on its way out
	// would pass with the first and fail with the second.
	for (int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE})
	{
		int old;
		pthread_setcancelstate(state, &old);
		Semaphore sema;
		sema.Post();
		sema.WaitNoCancel();
		int now;
		// Does two jobs: it puts back the state the test began with and reports in now the state
		// that WaitNoCancel left behind.
		pthread_setcancelstate(old, &now);
		EXPECT_EQ(now, state);
	}
}

TEST(Mutex, TryAcquireAndGuards)
{
	Mutex mutex;
	{
		MutexGuard guard(mutex);
		EXPECT_TRUE(guard.IsLocked());
		std::thread([&] { EXPECT_FALSE(mutex.TryAcquire()); }).join();
		guard.Release();
		EXPECT_FALSE(guard.IsLocked());
		// The guard holds the mutex again here, so the TryAcquire after the scope succeeds only if
		// the guard's destructor released it.
		EXPECT_TRUE(guard.TryAcquire());
	}
	EXPECT_TRUE(mutex.TryAcquire());
	mutex.Release();

	MutexGuard later;
	later.Acquire(); // no mutex: nothing
	EXPECT_FALSE(later.IsLocked());
	later.AssignAndLock(mutex);
	EXPECT_TRUE(later.IsLocked());
	later.Acquire(); // already held: no second lock of a plain mutex
	later.Release();
	EXPECT_TRUE(mutex.WaitWithoutYield(wxTimeSpan::Milliseconds(10)));
}

TEST(Mutex, TimedAcquireOfABusyMutexFailsAndSucceedsOnceFree)
{
	Mutex mutex;
	Holder holder(mutex);
	EXPECT_FALSE(mutex.TimedAcquire(50));
	EXPECT_FALSE(mutex.Wait(wxTimeSpan::Milliseconds(20)));
	holder.LetGo();
	// LetGo only signals the holder, which unlocks a little later on its own thread; the long
	// limit leaves room for slow scheduling.
	EXPECT_TRUE(mutex.TimedAcquire(wxTimeSpan::Seconds(5)));
	mutex.Release();
}

TEST(RecursiveMutex, LocksTwiceAndIsDestroyedSilentlyWhileHeldTwice)
{
	ConsoleCapture capture;
	{
		RecursiveMutex mutex;
		EXPECT_TRUE(mutex.IsRecursive());
		mutex.Acquire();
		mutex.Acquire();
		EXPECT_TRUE(mutex.TryAcquire());
		// Three acquisitions less one release leave the mutex held twice when the scope ends, and
		// its destructor must then print nothing.
		mutex.Release();
	}
	EXPECT_TRUE(capture.Lines().empty());
}

TEST(RecursiveMutex, RecreateKeepsItRecursive)
{
	RecursiveMutex mutex;
	mutex.Recreate();
	mutex.Acquire();
	// Locking again on the owning thread works only if Recreate kept the recursive kind.
	EXPECT_TRUE(mutex.TryAcquire());
	mutex.Release();
	mutex.Release();
}

TEST(Mutex, RecreateIfLockedReturnsFalseAtOnceForAFreeMutex)
{
	Mutex mutex;
	const auto start = Clock::now();
	EXPECT_FALSE(mutex.RecreateIfLocked());
	EXPECT_LT(SecondsSince(start), 3.0);
	EXPECT_TRUE(mutex.TryAcquire());
	mutex.Release();
}

TEST(Mutex, RecreateIfLockedReplacesAMutexHeldByADeadThreadAfterOneDeadlockTimeout)
{
	ConsoleCapture capture;
	Mutex mutex;
	// The thread ends without unlocking, so no later release can ever free this mutex.
	std::thread([&] { mutex.AcquireWithoutYield(); }).join();

	const auto start = Clock::now();
	EXPECT_TRUE(mutex.RecreateIfLocked());
	const double waited = SecondsSince(start);
	EXPECT_GE(waited, 5.9);
	// One deadlock timeout is about six seconds and two would be twelve, so a limit of ten tells
	// them apart.
	EXPECT_LT(waited, 10.0) << "waited for the dead holder twice";

	EXPECT_TRUE(mutex.TryAcquire());
	mutex.Release();
}

// --------------------------------------------------------------------------------------
//  GUI-aware waits through fake hooks
// --------------------------------------------------------------------------------------
namespace
{
// Kept global because the hooks below are lambdas without captures and can reach nothing local.
std::atomic<int> g_yields{0};
std::atomic<int> g_pops{0};
std::vector<int> g_pushedKinds;
std::function<void()> g_onYield;

class FakeGui
{
public:
	explicit FakeGui(bool onGuiThread = true)
	{
		g_yields = 0;
		g_pops = 0;
		g_pushedKinds.clear();
		g_onYield = nullptr;
		GuiWaitHooks hooks;
		hooks.AppExists = [] { return true; };
		// The plus signs turn both lambdas into function pointers; without them the two branches
		// have unrelated types and the conditional does not compile.
		hooks.IsGuiThread = onGuiThread ? +[] { return true; } : +[] { return false; };
		hooks.YieldEvents = []
		{
			// Counted before the callback runs, so g_onYield sees 1 during the first yield.
			++g_yields;
			EXPECT_TRUE(IsYieldingToGui());
			if (g_onYield)
				g_onYield();
		};
		hooks.PushBusyCursor = [](int kind) { g_pushedKinds.push_back(kind); };
		hooks.PopBusyCursor = [] { ++g_pops; };
		SetGuiWaitHooks(hooks);
	}
	~FakeGui()
	{
		SetGuiWaitHooks(GuiWaitHooks{});
		g_onYield = nullptr;
	}
};
} // namespace

TEST(GuiWait, NoHooksMeansNoGui)
{
	EXPECT_FALSE(GuiAppExists());
	EXPECT_FALSE(UseGuiWaits());
	EXPECT_TRUE(IsGuiThread()); // no main thread recorded by the toolkit: every thread counts
}

TEST(GuiWait, TimedAcquireOfSixSecondsYieldsExactlySixtyTimes)
{
	Mutex mutex;
	Holder holder(mutex);
	FakeGui gui;
	const auto start = Clock::now();
	EXPECT_FALSE(mutex.TimedAcquire(DeadlockTimeout));
	EXPECT_GE(SecondsSince(start), 5.9);
	// Six seconds in 60 yields is one yield per 100 ms slice; by the same measure the 300 ms waits
	// of the next test yield 3 times.
	EXPECT_EQ(g_yields, 60);
	EXPECT_FALSE(IsYieldingToGui());
}

TEST(GuiWait, TimedWaitsYieldOncePerSlice)
{
	struct Case
	{
		const char* name;
		std::function<bool()> wait;
	};
	Mutex mutex;
	Holder holder(mutex);
	Semaphore sema;
	const Case cases[] = {
		{"Mutex::TimedAcquire", [&] { return mutex.TimedAcquire(300); }},
		{"Mutex::Wait", [&] { return mutex.Wait(wxTimeSpan::Milliseconds(300)); }},
		{"Semaphore::TimedWait", [&] { return sema.TimedWait(300); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		FakeGui gui;
		EXPECT_FALSE(c.wait());
		EXPECT_EQ(g_yields, 3);
	}
}

TEST(GuiWait, OffTheGuiThreadAWaitIsOnePlainAttempt)
{
	Mutex mutex;
	Holder holder(mutex);
	Semaphore sema;
	FakeGui gui(false);
	EXPECT_FALSE(mutex.TimedAcquire(250));
	EXPECT_FALSE(sema.TimedWait(250));
	EXPECT_EQ(g_yields, 0);
}

TEST(GuiWait, InfiniteWaitsYieldUntilTheLockArrives)
{
	Mutex mutex;
	Holder holder(mutex);
	Semaphore sema;
	FakeGui gui;
	// The holder lets go only once the GUI thread has served an event, as a worker waiting on
	// the GUI would.
	g_onYield = [&]
	{
		// Testing for equality makes this fire once. The holder may need a further slice to
		// unlock, which is why the check below accepts more than two yields.
		if (g_yields == 2)
			holder.LetGo();
	};
	mutex.Acquire();
	mutex.Release();
	EXPECT_GE(g_yields, 2);

	g_yields = 0;
	g_onYield = [&]
	{
		if (g_yields == 1)
			sema.Post();
	};
	sema.Wait();
	EXPECT_GE(g_yields, 1);
	EXPECT_TRUE(g_pushedKinds.empty());
}

TEST(GuiWait, AWaitNestedInsideAYieldBlocksUnderTheHourglass)
{
	Mutex outer, inner;
	Semaphore innerSema;
	Holder holder(outer);
	FakeGui gui;
	// Stays at -1 if the callback never gets to its end, which zero could not show.
	int yieldsInNested = -1;
	g_onYield = [&]
	{
		// Only the first yield runs the nested waits; later yields of the outer wait would add to
		// the cursor counts.
		if (g_yields != 1)
			return;
		const int before = g_yields;
		inner.Acquire(); // free: taken at once, but without yielding
		inner.Release();
		innerSema.Post();
		innerSema.Wait();
		EXPECT_TRUE(inner.TimedAcquire(100));
		inner.Release();
		yieldsInNested = g_yields - before;
		holder.LetGo();
	};
	outer.Acquire();
	outer.Release();

	EXPECT_EQ(yieldsInNested, 0);
	// One busy cursor of kind 2 for each nested wait: inner.Acquire, innerSema.Wait and
	// inner.TimedAcquire. The outer wait yields instead and pushes none.
	EXPECT_EQ(g_pushedKinds, (std::vector<int>{2, 2, 2}));
	EXPECT_EQ(g_pops, 3);
}

TEST(GuiWait, WaitingForAThreadOnTheGuiThreadYieldsBetweenSlices)
{
	struct Sleeper : tvThread
	{
		Sleeper() : tvThread(L"Sleeper") {}
		~Sleeper() override { Cancel(); }
		// Ends only once the GUI thread's wait has yielded (or after a generous deadline), however the two
		// threads are scheduled.
		void RunThreadBody() override
		{
			for (int slept = 0; g_yields.load() == 0 && slept < 30000; slept += 5)
				Threading::Sleep(5);
		}
	} thread;
	thread.Start();
	FakeGui gui;
	thread.Block();
	EXPECT_GE(g_yields, 1);
	EXPECT_FALSE(thread.IsRunning());
}
