/*
 * Tests the life of a tvThread: starting, waiting for its end, cancelling, restarting, passing on
 * exceptions and destroying it, along with thread names and CPU time. Small subclasses supply the
 * body, mostly from a lambda, and semaphores or atomic flags park the thread at a known point
 * before the test acts on it. Block is the usual meeting point: after it returns, results written
 * by the body can be read without further locking. Tests of messages switch the thread log on and
 * compare the captured console output word for word.
 */
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

using namespace Threading;

namespace
{
// A thread whose body is a function given by the test.
class LambdaThread : public tvThread
{
public:
	// Without a body the thread starts, does nothing and ends.
	explicit LambdaThread(const wxString& name, std::function<void(LambdaThread&)> body = nullptr)
		: tvThread(name), m_body(std::move(body))
	{
	}
	// Cancels here rather than leaving it to the base class, because m_body and onEnd are
	// destroyed right after this destructor's own body and a running thread may still use them.
	~LambdaThread() override { Cancel(); }

	Semaphore& Event() { return m_sem_event; }
	using tvThread::RestartMutex;

	// Must be set before Start, as the thread reads it without a lock when it ends.
	std::function<void()> onEnd;

protected:
	void OnThreadEnd() override
	{
		if (onEnd)
			onEnd();
		// Comes after onEnd, so a callback that blocks also holds back the base class's own end
		// handling.
		tvThread::OnThreadEnd();
	}
	void RunThreadBody() override
	{
		if (m_body)
			m_body(*this);
	}

private:
	std::function<void(LambdaThread&)> m_body;
};

class ThreadLogOn
{
public:
	ThreadLogOn() { tvConsoleThreadLog.Enabled = true; }
	~ThreadLogOn() { tvConsoleThreadLog.Enabled = false; }
};

// Collects the names the Linux kernel has for the threads of this process, one directory per
// thread. It is a set, so threads of equal name count once, and the result is empty if the
// directory cannot be opened.
std::set<std::string> TaskNames()
{
	std::set<std::string> names;
	DIR* dir = opendir("/proc/self/task");
	if (!dir)
		return names;
	while (dirent* entry = readdir(dir))
	{
		// Skips the "." and ".." entries, which are not threads.
		if (entry->d_name[0] == '.')
			continue;
		std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
		std::string name;
		std::getline(comm, name);
		names.insert(name);
	}
	closedir(dir);
	return names;
}
} // namespace

TEST(Thread, RunsItsBodyAndReportsItsEnd)
{
	std::atomic<bool> ran{false};
	// These two need no atomics: the body writes them and the test reads them only after Block.
	tvThread* seenSelf = nullptr;
	wxString seenName;
	LambdaThread thread(L"Runner",
						[&](LambdaThread& self)
						{
							ran = true;
							seenSelf = CurrentThreadObject();
							seenName = GetCurrentThreadName();
							EXPECT_TRUE(self.IsSelf());
							EXPECT_TRUE(self.IsRunning());
							EXPECT_NE(self.GetId(), 0u);
						});
	EXPECT_TRUE(thread.IsDetached());
	thread.Start();
	thread.Block();
	EXPECT_TRUE(ran);
	EXPECT_EQ(seenSelf, &thread);
	EXPECT_EQ(seenName, L"Runner");
	EXPECT_FALSE(thread.IsRunning());
	// The id is non-zero inside the body and back to zero once the thread has ended.
	EXPECT_EQ(thread.GetId(), 0u);
	// The test's own thread was not started through tvThread, so it has no thread object.
	EXPECT_EQ(CurrentThreadObject(), nullptr);
}

TEST(Thread, BlockAndCancelOnItselfReturnAtOnce)
{
	std::atomic<int> step{0};
	LambdaThread thread(L"SelfWaiter",
						[&](LambdaThread& self)
						{
							// A thread that really waited for its own end would hang here, and
							// step would never reach 1.
							self.Block();
							step = 1;
							EXPECT_TRUE(self.Block(wxTimeSpan::Seconds(60)));
							// Cancelling itself must not unwind the body, or step would stay at 1.
							self.Cancel(true);
							step = 2;
						});
	thread.Start();
	thread.Block();
	EXPECT_EQ(step, 2);
}

TEST(Thread, CancellingANeverStartedThreadWarnsAndTheTimedFormReturnsTrue)
{
	ThreadLogOn log;
	ConsoleCapture capture;
	LambdaThread thread(L"Idle");
	thread.Cancel();
	EXPECT_TRUE(thread.Cancel(1000));
	EXPECT_TRUE(thread.Cancel(wxTimeSpan::Seconds(1)));
	const auto events = ConsoleCapture::Take();
	// A lower bound, because the two timed calls may add entries of their own; only the output of
	// the first Cancel is compared.
	ASSERT_GE(events.size(), 3u);
	EXPECT_EQ(events[0], "C:18");
	EXPECT_EQ(events[1], "L:(thread:Idle) Ignoring attempted cancellation of detached thread.");
	EXPECT_EQ(events[2], "C:20");
}

TEST(Thread, ABodyExceptionIsRethrownOnceWithTheThreadName)
{
	struct Case
	{
		const char* name;
		std::function<void()> thrower;
		std::function<void(const Exception::BaseException&)> check;
	};
	// Exceptions of the program's own family keep their class and get the thread name appended, so
	// "boom" becomes "boom(thread:Thrower)" and an empty message becomes the suffix alone. A
	// standard exception arrives as a BaseException with its text worked into a new message.
	const Case cases[] = {
		{"RuntimeError", [] { throw Exception::RuntimeError().SetDiagMsg(L"boom"); },
		 [](const Exception::BaseException& ex) { EXPECT_EQ(ex.DiagMsg(), L"boom(thread:Thrower)"); }},
		{"class is kept", [] { throw Exception::FileNotFound(L"x.bin"); },
		 [](const Exception::BaseException& ex)
		 {
			 // The cast works only if the stored copy kept its dynamic type instead of being cut
			 // down to the base class.
			 EXPECT_NE(dynamic_cast<const Exception::FileNotFound*>(&ex), nullptr);
			 EXPECT_EQ(ex.DiagMsg(), L"(thread:Thrower)");
		 }},
		{"std::runtime_error", [] { throw std::runtime_error("stl"); },
		 [](const Exception::BaseException& ex) { EXPECT_EQ(ex.DiagMsg(), L"STL Runtime Error (Thrower): stl"); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LambdaThread thread(L"Thrower", [&](LambdaThread&) { c.thrower(); });
		thread.Start();
		thread.Block();
		EXPECT_TRUE(thread.HasPendingException());
		try
		{
			thread.RethrowException();
			ADD_FAILURE() << "nothing rethrown";
		}
		catch (const Exception::BaseException& ex)
		{
			c.check(ex);
		}
		// The first rethrow used up the stored exception, so a second call does nothing.
		EXPECT_NO_THROW(thread.RethrowException());
	}
}

TEST(Thread, AWaiterReceivesTheExceptionOfAThreadThatHasNotEnded)
{
	// Declared before the thread so that it outlives it; the end callback waits on it.
	Semaphore letEnd;
	LambdaThread thread(L"Lingering", [](LambdaThread&) { throw Exception::RuntimeError().SetDiagMsg(L"early"); });
	// The exception is stored, but the thread still holds its in-thread mutex.
	thread.onEnd = [&] { letEnd.WaitWithoutYield(); };
	thread.Start();
	try
	{
		thread.Block();
		ADD_FAILURE() << "the waiter got no exception";
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"early(thread:Lingering)");
	}
	letEnd.Post();
	// The exception has already been delivered, so this second wait just sees the thread end.
	thread.Block();
	EXPECT_FALSE(thread.HasPendingException());
}

TEST(Thread, ABodyWithoutCancellationPointsCannotBeCancelled)
{
	std::atomic<bool> stop{false};
	std::atomic<bool> started{false};
	LambdaThread thread(L"Spinner",
						[&](LambdaThread&)
						{
							started = true;
							while (!stop)
								sched_yield();
						});
	thread.Start();
	// Waits until the body is in its loop, so that the request meets running code and not the
	// start-up.
	while (!started)
		sched_yield();
	// sched_yield is no cancellation point, so the request has no effect within the second and
	// Cancel reports failure.
	EXPECT_FALSE(thread.Cancel(1000));
	EXPECT_TRUE(thread.IsRunning());
	stop = true;
	thread.Block();
	EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, CancellationUnwindsThroughScopedGuards)
{
	struct Case
	{
		const char* name;
		std::function<void(LambdaThread&)> park;
	};
	// None of these functions returns by itself, so cancellation is the only way out of the body.
	const Case cases[] = {
		{"Sleep",
		 [](LambdaThread& self)
		 {
			 while (true)
				 self.Sleep(5);
		 }},
		{"TestCancel",
		 [](LambdaThread& self)
		 {
			 while (true)
			 {
				 self.TestCancel();
				 sched_yield();
			 }
		 }},
		{"semaphore wait", [](LambdaThread& self) { self.Event().WaitWithoutYield(); }},
		{"GUI-aware semaphore wait off the GUI thread", [](LambdaThread& self) { self.Event().Wait(); }},
		{"Threading::Sleep",
		 [](LambdaThread&)
		 {
			 while (true)
				 Threading::Sleep(5);
		 }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::atomic<bool> guardRan{false};
		Semaphore parked;
		LambdaThread thread(L"Cancelled",
							[&](LambdaThread& self)
							{
								// Its destructor shows that cancelling unwinds the stack as an
								// exception would, so locks and other scoped objects in a body are
								// released.
								struct Guard
								{
									std::atomic<bool>& flag;
									~Guard() { flag = true; }
								} guard{guardRan};
								// Posted after the guard is built, so the cancellation cannot
								// arrive before there is something to unwind.
								parked.Post();
								c.park(self);
							});
		thread.Start();
		parked.WaitWithoutYield();
		thread.Cancel(true);
		EXPECT_TRUE(guardRan);
		EXPECT_FALSE(thread.IsRunning());
		EXPECT_TRUE(thread.IsDetached());
		// Cancellation is a normal end and must not be stored as an error for the waiter.
		EXPECT_FALSE(thread.HasPendingException());
	}
}

TEST(Thread, WaitNoCancelIsNoCancellationPoint)
{
	std::atomic<bool> passedWait{false};
	Semaphore sema, inWait;
	LambdaThread thread(L"NoCancel",
						[&](LambdaThread& self)
						{
							inWait.Post();
							sema.WaitNoCancel();
							passedWait = true;
							// The request made during the wait is still pending and takes effect
							// here, so the failure on the next line is not reached.
							self.TestCancel();
							ADD_FAILURE() << "not cancelled at the test point";
						});
	thread.Start();
	inWait.WaitWithoutYield();
	// The body sits in WaitNoCancel, so the request times out after 300 ms with the thread still
	// running.
	EXPECT_FALSE(thread.Cancel(300));
	sema.Post();
	thread.Block();
	EXPECT_TRUE(passedWait);
}

TEST(Thread, TheNameShowsInTheTaskList)
{
	LambdaThread thread(L"NamedWorker", [](LambdaThread& self) { self.Event().WaitWithoutYield(); });
	LambdaThread longName(L"AVeryLongThreadNameIndeed", [](LambdaThread& self) { self.Event().WaitWithoutYield(); });
	thread.Start();
	longName.Start();
	// Both bodies are waiting on their events, so both threads are alive while the list is read.
	const auto names = TaskNames();
	EXPECT_EQ(names.count("NamedWorker"), 1u);
	// Linux keeps at most 15 characters of a thread name, which cuts "AVeryLongThreadNameIndeed"
	// to "AVeryLongThread".
	EXPECT_EQ(names.count("AVeryLongThread"), 1u);
	thread.Event().Post();
	longName.Event().Post();
	thread.Block();
	longName.Block();
}

TEST(Thread, ThousandShortThreadsEndWithoutACancelEvent)
{
	// A plain int is enough, since Block ends one thread before the next is started.
	int runs = 0;
	for (int i = 0; i < 1000; ++i)
	{
		LambdaThread thread(L"Short", [&](LambdaThread&) { ++runs; });
		thread.Start();
		EXPECT_NO_THROW(thread.Block());
	}
	EXPECT_EQ(runs, 1000);
}

TEST(Thread, RestartsRunTheBodyEveryTime)
{
	std::atomic<int> runs{0};
	LambdaThread thread(L"Restarted", [&](LambdaThread&) { ++runs; });
	for (int i = 0; i < 200; ++i)
	{
		// The same object is started again after each Block, so a finished thread must be fit for
		// another run.
		thread.Start();
		thread.Block();
	}
	EXPECT_EQ(runs, 200);
}

TEST(Thread, StartOnARunningThreadOnlyLogs)
{
	ThreadLogOn log;
	std::atomic<int> runs{0};
	LambdaThread thread(L"Once",
						[&](LambdaThread& self)
						{
							++runs;
							self.Event().WaitWithoutYield();
						});
	thread.Start();
	// Created after the first Start, so the single line expected below comes from the second one.
	// The body waits on its event, which keeps the thread running meanwhile.
	ConsoleCapture capture;
	thread.Start();
	const auto lines = ConsoleCapture::Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], "(thread:Once) Start() called on running thread; ignorning...");
	thread.Event().Post();
	thread.Block();
	EXPECT_EQ(runs, 1);
}

TEST(Thread, AStartWhoseThreadNeverPostsThrowsItsStoredExceptionFirst)
{
	// Holds its start-up past the starting thread's 3-second limit, after storing an exception or not.
	struct SlowStarter : tvThread
	{
		explicit SlowStarter(bool storeFirst) : tvThread(L"Slow"), m_storeFirst(storeFirst) {}
		~SlowStarter() override { Cancel(); }
		Semaphore gate;

	protected:
		void OnThreadBegin() override
		{
			tvThread::OnThreadBegin();
			if (m_storeFirst)
				StoreException(new Exception::FileNotFound(L"stored.bin"));
			// Holds the new thread inside its start-up until the test posts the gate, by which
			// time Start has given up.
			gate.WaitWithoutYield();
		}
		void RunThreadBody() override {}

	private:
		bool m_storeFirst;
	};

	// With nothing stored, Start throws a thread error that names the thread; with a stored
	// exception that one comes out instead, as it tells the real cause.
	for (bool storeFirst : {false, true})
	{
		SCOPED_TRACE(storeFirst ? "stored exception" : "nothing stored");
		SlowStarter thread(storeFirst);
		try
		{
			thread.Start();
			ADD_FAILURE() << "Start returned";
		}
		catch (const Exception::FileNotFound& ex)
		{
			EXPECT_TRUE(storeFirst);
			EXPECT_EQ(ex.m_stream_path, L"stored.bin");
		}
		catch (const Exception::BaseThreadError& ex)
		{
			EXPECT_FALSE(storeFirst);
			EXPECT_EQ(ex.GetThread(), &thread);
			EXPECT_EQ(ex.GetDiagnosticMessage(), L"Thread creation error: Slow thread never posted startup semaphore.");
		}
		EXPECT_FALSE(thread.HasPendingException());
		// Start has failed but the thread still exists, parked at the gate; it has to be let
		// through before Block can see it end.
		thread.gate.Post();
		thread.Block();
	}
}

TEST(Thread, DeleteListenersHearTheCleanup)
{
	// Starts at -1 because the listener is called with 0, so a call can be told from no call.
	std::atomic<int> heard{-1};
	LambdaThread thread(L"Listened");
	const int id = thread.AddDeleteListener([&](int value) { heard = value; });
	thread.Start();
	thread.Block();
	// The thread object is still alive here, so the listener is called when the thread finishes
	// and not just when the object is destroyed.
	EXPECT_EQ(heard, 0);

	heard = -1;
	thread.RemoveDeleteListener(id);
	thread.Start();
	thread.Block();
	EXPECT_EQ(heard, -1);
}

TEST(Thread, DestroyingARunningThreadWaitsForItsEnd)
{
	// Static because the member functions of a local class cannot use the automatic variables
	// around it.
	static std::atomic<bool> finished;
	static Semaphore inBody;
	// A static keeps its value if the test is repeated in one process, so it is reset by hand.
	finished = false;
	// Its destructor does not cancel, so the base destructor finds it running.
	struct Plain : tvThread
	{
		Plain() : tvThread(L"Ending") {}
		// Runs until the destructor says it waits (or a generous deadline passes), so the destructor always
		// finds the thread running, however late it comes.
		void RunThreadBody() override
		{
			inBody.Post();
			for (int slept = 0; !ConsoleCapture::Contains(L"Waiting for running thread to end...") && slept < 30000;
				 slept += 5)
				Threading::Sleep(5);
			finished = true;
		}
	};
	ThreadLogOn log;
	ConsoleCapture capture;
	{
		Plain thread;
		thread.Start();
		inBody.WaitWithoutYield();
		// Drops what Start logged, so the list compared below holds only the destructor's lines.
		ConsoleCapture::Clear();
	}
	EXPECT_TRUE(finished);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"(thread:Ending) Executing default destructor!",
																 "(thread:Ending) Waiting for running thread to end...",
																 "(thread:Ending) Thread ended gracefully."}));
}

TEST(Thread, RestartMutexReplacesAnAbandonedMutex)
{
	ThreadLogOn log;
	ConsoleCapture capture;
	Mutex mutex;
	// The thread ends while holding the lock, which leaves the mutex abandoned.
	std::thread([&] { mutex.AcquireWithoutYield(); }).join();
	LambdaThread thread(L"Restarter");
	thread.RestartMutex(mutex);
	EXPECT_TRUE(mutex.TryAcquire());
	mutex.Release();
	const auto lines = ConsoleCapture::Lines();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), "(thread:Restarter) Possible deadlock detected on restarted mutex!");
}

TEST(ThreadNames, MainUiAndUnknown)
{
	EXPECT_EQ(GetCurrentThreadName(), L"Main/UI");

	static std::thread::id mainId;
	mainId = std::this_thread::get_id();
	GuiWaitHooks hooks;
	// Without this hook every thread counts as the GUI thread, and the foreign one would not be
	// reported as unknown. The id is static so that a lambda without captures can read it.
	hooks.IsGuiThread = [] { return std::this_thread::get_id() == mainId; };
	SetGuiWaitHooks(hooks);
	wxString foreign;
	std::thread([&] { foreign = GetCurrentThreadName(); }).join();
	EXPECT_EQ(GetCurrentThreadName(), L"Main/UI");
	SetGuiWaitHooks(GuiWaitHooks{});
	EXPECT_EQ(foreign, L"Unknown");
}

TEST(ThreadCpuTime, CountsInHundredNanosecondUnits)
{
	// Ten million ticks a second make one tick 100 ns.
	EXPECT_EQ(GetThreadTicksPerSecond(), 10000000u);
	// Volatile keeps the compiler from dropping the loop, which is there to use up CPU time.
	volatile u64 sink = 0;
	for (int i = 0; i < 2000000; ++i)
		sink = sink + i;
	EXPECT_GT(GetThreadCpuTime(), 0u);
	LambdaThread idle(L"Idle");
	EXPECT_EQ(idle.GetCpuTime(), 0u);
}
