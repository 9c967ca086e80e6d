/*
 * Drives an event queue and its thread through posting, idling, shutdown, cancellation and errors,
 * and checks what ran, in which order, and what a waiting poster got back. Events append their
 * name to a mutex-guarded log as they run, and the test thread reads that log afterwards.
 * Semaphores hold the executor inside one event while others are posted, so the order does not
 * depend on timing. A test that ends the thread itself must clear the fixture's started flag,
 * because teardown otherwise shuts the queue down again.
 */
#include "ConsoleCapture.h"

#include "System/Executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The order in which events ran, by name.
class RunLog
{
public:
	void Add(const std::string& name)
	{
		std::lock_guard<std::mutex> lock(m_lock);
		m_names.push_back(name);
	}
	// Returns a copy made under the lock, so the caller can compare it while the executor goes on
	// adding names.
	std::vector<std::string> Names() const
	{
		std::lock_guard<std::mutex> lock(m_lock);
		return m_names;
	}

private:
	mutable std::mutex m_lock;
	std::vector<std::string> m_names;
};

// An event named after what it records; it may wait on a gate first and may be critical.
class RecordingEvent : public SysExecEvent
{
public:
	// The log, the gate, the reply and the started semaphore are held by reference or pointer, so
	// they must outlive the event, and a clone shares them with its source.
	RecordingEvent(RunLog& log, const std::string& name, Threading::Semaphore* gate = nullptr,
				   SyncReplyState* sync = nullptr, bool critical = false, Threading::Semaphore* started = nullptr)
		: SysExecEvent(sync), m_log(log), m_name(name), m_gate(gate), m_critical(critical), m_started(started)
	{
	}
	RecordingEvent* Clone() const override { return new RecordingEvent(*this); }
	wxString GetEventName() const override { return wxString::FromUTF8(m_name); }
	bool IsCriticalEvent() const override { return m_critical; }

protected:
	// Signals its start before it waits on the gate, so a poster can tell that the executor is
	// held. The name is logged only after the gate opens, so a held event is not in the log yet.
	void InvokeEvent() override
	{
		if (m_started)
			m_started->Post();
		if (m_gate)
			m_gate->WaitWithoutYield();
		m_log.Add(m_name);
	}

	RunLog& m_log;
	std::string m_name;
	Threading::Semaphore* m_gate;
	bool m_critical;
	Threading::Semaphore* m_started;
};

// A queue whose wake-ups can be counted.
class CountingQueue : public tvEvtQueue
{
public:
	// Reads the semaphore inherited from the queue. The count says something only while no thread
	// is waiting on it, so tests read it before Start.
	int PendingWakeups() { return m_wakeup.Count(); }
};

class ExecutorTest : public testing::Test
{
protected:
	void SetUp() override { SysExecutorEventLog.Enabled = true; }
	void TearDown() override
	{
		// The thread has to end here: the log is declared after the executor and so is destroyed
		// before it, and an event still running would write to a dead log.
		SysExecutorEventLog.Enabled = false;
		if (m_started)
			executor.ShutdownQueue();
	}
	void Start()
	{
		executor.Start();
		m_started = true;
	}
	// Runs on the executor and waits: everything posted before it has run by then.
	void Drain()
	{
		EXPECT_TRUE(executor.ProcessMethodSelf([] {}));
	}
	// Posts an event that holds the executor until the gate opens, and returns once it runs.
	void Block(Threading::Semaphore& gate)
	{
		Threading::Semaphore started;
		// The gate belongs to the caller, who must post it before draining or shutting down, or
		// both would wait behind this event for ever.
		executor.PostEvent(new RecordingEvent(log, "blocker", &gate, nullptr, false, &started));
		started.WaitWithoutYield();
	}

	// Declared before the executor because members are initialised in this order and the
	// executor's constructor takes the pointer.
	CountingQueue* queue = new CountingQueue();
	ExecQueueThread executor{queue};
	RunLog log;
	bool m_started = false;
};

TEST_F(ExecutorTest, ThreePostsWhileAsleepWakeItOnceAndRunInOrder)
{
	ConsoleCapture console;
	executor.PostEvent(new RecordingEvent(log, "first"));
	executor.PostEvent(new RecordingEvent(log, "second"));
	executor.PostEvent(new RecordingEvent(log, "third"));
	// Counted before Start, since a running thread would use the wake-up up.
	EXPECT_EQ(queue->PendingWakeups(), 1) << "woken only when the list goes from empty to one";
	Start();
	Drain();
	EXPECT_EQ(log.Names(), (std::vector<std::string>{"first", "second", "third"}));

	const std::vector<std::string> lines = console.Lines();
	ASSERT_GE(lines.size(), 3u);
	// The pending number is the length of the list before the event joins it, hence 0, 1 and 2.
	// These are the first three lines because the thread was not running yet.
	EXPECT_EQ(lines[0], "(tvEvtQueue:first) Posting event! (pending=0, idle=0)");
	EXPECT_EQ(lines[1], "(tvEvtQueue:second) Posting event! (pending=1, idle=0)");
	EXPECT_EQ(lines[2], "(tvEvtQueue:third) Posting event! (pending=2, idle=0)");
	bool executing = false, completed = false;
	for (const std::string& line : lines)
	{
		executing |= line == "(tvEvtQueue:first) Executing... [Cancelable]";
		// The duration varies, so only the text before it and the unit at the end are compared.
		// The prefix test comes first, which also keeps back() away from an empty line.
		completed |= line.rfind("(tvEvtQueue:first) Event completed in ", 0) == 0 && line.back() == 's';
	}
	EXPECT_TRUE(executing);
	EXPECT_TRUE(completed);
}

TEST_F(ExecutorTest, IdleEventsRunAfterThePendingOnes)
{
	Threading::Semaphore gate;
	Start();
	Block(gate);
	executor.PostEvent(new RecordingEvent(log, "first"));
	// Posted between the two ordinary events while the blocker holds the thread, yet expected
	// last: its place in the posting order does not count.
	executor.PostIdleEvent(new RecordingEvent(log, "idle"));
	executor.PostEvent(new RecordingEvent(log, "second"));
	gate.Post();
	Drain();
	// The idle list runs once the pending list is empty, which may be after the drain returned: give it its turn
	// without posting more (every post would put it off again).
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	// Four names are the blocker, two ordinary events and the idle one. The deadline turns an idle
	// event that never runs into a failed comparison instead of a hang.
	while (log.Names().size() < 4 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(log.Names(), (std::vector<std::string>{"blocker", "first", "second", "idle"}));
}

TEST_F(ExecutorTest, IdleEventOnAnEmptyQueueRunsAtOnce)
{
	executor.PostIdleEvent(new RecordingEvent(log, "idle"));
	// An idle post to an empty queue raises a wake-up by itself, with no ordinary event needed to
	// rouse the thread.
	EXPECT_EQ(queue->PendingWakeups(), 1);
	Start();
	Drain();
	EXPECT_EQ(log.Names(), (std::vector<std::string>{"idle"}));
}

TEST_F(ExecutorTest, AfterShutdownOnlyCriticalEventsRunAndWaitingPostersAreCancelled)
{
	ConsoleCapture console;
	Threading::Semaphore gate;
	Start();
	Block(gate);
	SyncReplyState skippedReply;
	executor.PostEvent(new RecordingEvent(log, "ordinary", nullptr, &skippedReply));
	executor.PostEvent(new RecordingEvent(log, "critical", nullptr, nullptr, true));
	// Shuts down the queue while the blocker still holds the thread, so both events are pending
	// when the shutdown takes effect. Opening the gate first would let the ordinary event run.
	queue->ShutdownQueue();
	gate.Post();
	// Waits for the thread to end, after which the log and the reply can be checked without a
	// race.
	executor.Block();
	m_started = false;

	// The blocker is not critical either, but it had already begun, so it finishes.
	EXPECT_EQ(log.Names(), (std::vector<std::string>{"blocker", "critical"}));
	EXPECT_THROW(skippedReply.WaitForResult(), Exception::CancelEvent) << "a skipped command is not a success";
	bool skipped = false;
	for (const std::string& line : console.Lines())
		skipped |= line == "(tvEvtQueue:ordinary) Skipping Event: ordinary";
	EXPECT_TRUE(skipped);

	// Posted after the end: released at once, with the same cancellation.
	SyncReplyState lateReply;
	executor.PostEvent(new RecordingEvent(log, "late", nullptr, &lateReply));
	EXPECT_THROW(lateReply.WaitForResult(), Exception::CancelEvent);
	EXPECT_THROW(executor.ProcessMethodSelf([] {}), Exception::CancelEvent)
		<< "work that never ran is not reported as done";
}

TEST_F(ExecutorTest, ExceptionReachesTheWaitingPosterWithItsClassAndTheEventsName)
{
	Start();
	try
	{
		// The method has no name of its own, so the message is prefixed with VoidMethod. The catch
		// by exact class and the stream path show that the exception is not flattened on its way
		// between the threads.
		executor.ProcessMethodSelf([] { throw Exception::FileNotFound(L"game.iso").SetDiagMsg(L"gone "); });
		FAIL() << "no exception";
	}
	catch (Exception::FileNotFound& ex)
	{
		EXPECT_EQ(ex.m_stream_path, L"game.iso");
		EXPECT_EQ(ex.DiagMsg(), L"(VoidMethod) gone ");
	}
	try
	{
		// A standard exception arrives as the program's own RuntimeError, carrying the original
		// text and the name given here.
		executor.ProcessMethodSelf([] { throw std::runtime_error("disk full"); }, L"SaveSomething");
		FAIL() << "no exception";
	}
	catch (Exception::RuntimeError& ex)
	{
		EXPECT_NE(ex.DiagMsg().Find(L"disk full"), wxNOT_FOUND) << ex.DiagMsg();
		EXPECT_TRUE(ex.DiagMsg().StartsWith(L"(SaveSomething) ")) << ex.DiagMsg();
	}
	Drain(); // the executor goes on after a failed command
}

TEST_F(ExecutorTest, ExceptionWithoutAWaiterIsLogged)
{
	Start();
	ConsoleCapture console;
	// Posted without a reply state, so nobody can receive the exception and its message goes to
	// the console instead. The drain below makes sure that line has been written before the
	// search.
	executor.PostEvent(
		new SysExecEvent_MethodVoid([] { throw Exception::RuntimeError().SetDiagMsg(L"lost "); }, L"FireAndForget"));
	Drain();
	bool logged = false;
	for (const std::string& line : console.Lines())
		logged |= line == "(FireAndForget) lost ";
	EXPECT_TRUE(logged);
}

TEST_F(ExecutorTest, OnTheExecutorItselfWaitingForAMethodIsRefused)
{
	Start();
	// Both flags start as true, so finding them false proves that the calls inside the method
	// really returned a refusal.
	bool inner = true;
	bool suspendPosted = true;
	EXPECT_TRUE(executor.ProcessMethodSelf(
		[&]
		{
			// Waiting here would deadlock: the executor cannot reach the inner method while it is
			// still busy with the outer one.
			inner = executor.ProcessMethodSelf([] {});
			suspendPosted = executor.RunSuspendRequest();
		}));
	EXPECT_FALSE(inner);
	EXPECT_FALSE(suspendPosted);
}

TEST_F(ExecutorTest, ThreadIsNamedAtEveryStart)
{
	EXPECT_EQ(executor.GetName(), L"tvThread");
	Start();
	EXPECT_EQ(executor.GetName(), L"SysExecutor");
	wxString seen;
	// Asks from inside the thread, which checks the name the running thread carries and not just
	// the one kept by the object. The call waits, so the string is filled before it is compared.
	executor.ProcessMethodSelf([&] { seen = Threading::GetCurrentThreadName(); });
	EXPECT_EQ(seen, L"SysExecutor");
}

// An event that must not be cancelled holds the executor's cancellation off until it has finished.
TEST_F(ExecutorTest, NoncancellableEventFinishesBeforeTheExecutorIsCancelled)
{
	class Uncancellable : public RecordingEvent
	{
	public:
		using RecordingEvent::RecordingEvent;
		Uncancellable* Clone() const override { return new Uncancellable(*this); }
		bool AllowCancelOnExit() const override { return false; }

	protected:
		void InvokeEvent() override
		{
			m_started->Post();
			Threading::Sleep(50); // a cancellation point, held off
			m_log.Add(m_name);
		}

	public:
		// Hides the base member of the same name, which stays null here. InvokeEvent above posts
		// this one without a null check, so it must be set before the event is posted.
		Threading::Semaphore* m_started = nullptr;
	};

	Start();
	Threading::Semaphore started;
	auto* evt = new Uncancellable(log, "uncancellable");
	evt->m_started = &started;
	executor.PostEvent(evt);
	started.WaitWithoutYield();
	// Called once the event has signalled its start but, given the sleep, normally before it has
	// logged its name. Finding the name afterwards shows that the event ran to its end.
	executor.Cancel(true);
	m_started = false;
	EXPECT_EQ(log.Names(), (std::vector<std::string>{"uncancellable"}));
}
} // namespace
