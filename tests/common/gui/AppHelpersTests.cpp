/*
 * Checks how work travels from worker threads to the GUI thread and how its result, exception or
 * cancellation gets back. The test body runs on the GUI thread and pumps the event loop, while
 * workers post requests and block on a SyncReplyState until a handler answers. Requests go through
 * either the pending queue or the idle queue, and the idle queue is drained by idle events or by a
 * fallback timer. Call counts, the application's exception list and captured log lines show which
 * route was taken.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <wx/window.h>

#include "GuiTestSupport.h"
#include "Utilities/EventSource.h"
#include "Utilities/gui/AssertDialog.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/WaitForTaskDialog.h"
#include "Utilities/gui/wxAppWithHelpers.h"

namespace
{
// Atomic because the GUI thread increments it while workers read it. The tests share it, so a test
// that checks the count sets it to 0 first.
std::atomic<int> s_calls{0};
std::atomic<bool> s_onGuiThread{false};

void CountCall()
{
	++s_calls;
	s_onGuiThread = Threading::IsGuiThread();
}

void ThrowBase()
{
	throw Exception::RuntimeError().SetDiagMsg(L"it failed");
}

void ThrowStd()
{
	throw std::runtime_error("std failure");
}

wxAppWithHelpers& App()
{
	return *GetAppWithHelpers();
}

// Runs body on a worker thread while the GUI thread keeps its event loop going.
void OnWorker(const std::function<void()>& body)
{
	std::atomic<bool> done{false};
	std::thread worker(
		[&]
		{
			body();
			done = true;
		});
	// The body may block in calls that only the GUI thread can serve, so joining at once would
	// deadlock. Pumping until done is set keeps those calls moving, and the join then finds the
	// body finished.
	EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 5000));
	worker.join();
}

// Turns on the two log sources whose lines ConsoleCapture looks for, for the length of a scope.
// The destructor switches them off; it does not restore an earlier setting.
struct AppEventsLogOn
{
	AppEventsLogOn()
	{
		tvConsoleAppEventsLog.Enabled = true;
		tvConsoleThreadLog.Enabled = true;
	}
	~AppEventsLogOn()
	{
		tvConsoleAppEventsLog.Enabled = false;
		tvConsoleThreadLog.Enabled = false;
	}
};

TEST(AppHelpers, InstallsTheGuiHooks)
{
	EXPECT_TRUE(Threading::GuiAppExists());
	EXPECT_TRUE(Threading::UseGuiWaits());
	EXPECT_NE(Threading::GetGuiWaitHooks().YieldEvents, nullptr);
	EXPECT_EQ(tvAssertDialogHook, tvShowAssertionDialog);
	EXPECT_EQ(GetAppEventTarget(), GetAppWithHelpers());

	// Nested GUI-thread waits show the hourglass through the busy-cursor stack.
	Threading::GetGuiWaitHooks().PushBusyCursor(2);
	EXPECT_EQ(BusyCursorTop(), Cursor_ReallyBusy);
	Threading::GetGuiWaitHooks().PopBusyCursor();
	EXPECT_EQ(BusyCursorDepth(), 0u);
}

TEST(AppHelpers, OnTheGuiThreadNothingIsPosted)
{
	s_calls = 0;
	// On the GUI thread both Invoke calls return false, which tells the caller to do the work
	// itself. Pumping afterwards shows that nothing was left queued, whereas the Process calls
	// below run the function directly, before they return.
	EXPECT_FALSE(App().InvokeOnMainThread(CountCall));
	EXPECT_FALSE(App().InvokeOnMainThreadSync(CountCall));
	PumpEvents(20);
	EXPECT_EQ(s_calls, 0);
	App().ProcessMethodSync(CountCall);
	EXPECT_EQ(s_calls, 1);
	App().ProcessFunctionSync(CountCall);
	EXPECT_EQ(s_calls, 2);
}

TEST(AppHelpers, WorkerCallsRunOnTheGuiThread)
{
	s_calls = 0;
	s_onGuiThread = false;
	OnWorker(
		[]
		{
			// The Sync call has waited for the GUI thread by the time it returns, so the count can
			// be checked without pumping.
			EXPECT_TRUE(App().InvokeOnMainThreadSync(CountCall));
			EXPECT_EQ(s_calls, 1);
			App().ProcessMethodSync(CountCall);
			EXPECT_EQ(s_calls, 2);
			// A function with the caller's variables: they hold what it wrote on the GUI thread when the call returns.
			bool ranOnGuiThread = false;
			App().ProcessFunctionSync([&] { ranOnGuiThread = Threading::IsGuiThread(); });
			EXPECT_TRUE(ranOnGuiThread);
			// This call only posts, so the third run may come after the worker has ended; the GUI
			// thread waits for it below.
			EXPECT_TRUE(App().InvokeOnMainThread(CountCall));
		});
	EXPECT_TRUE(PumpUntil([] { return s_calls == 3; }));
	EXPECT_TRUE(s_onGuiThread);
}

TEST(AppHelpers, WorkerReceivesTheExceptionWithTheEventClass)
{
	OnWorker(
		[]
		{
			try
			{
				App().ProcessMethodSync(ThrowBase);
				ADD_FAILURE() << "no exception";
			}
			catch (Exception::RuntimeError& ex)
			{
				// The exception crosses back to the worker with the name of the event class that
				// carried it put before the message.
				EXPECT_EQ(ex.DiagMsg(), L"(tvRpcEvent) it failed");
			}
			try
			{
				App().ProcessMethodSync(ThrowStd);
				ADD_FAILURE() << "no exception";
			}
			catch (Exception::RuntimeError& ex)
			{
				// A standard exception reaches the worker as a RuntimeError with its what() text
				// inside, so one catch type serves both kinds.
				EXPECT_EQ(ex.DiagMsg(), L"(tvRpcEvent) STL Runtime Error: std failure");
			}
			try
			{
				App().ProcessFunctionSync(ThrowBase);
				ADD_FAILURE() << "no exception";
			}
			catch (Exception::RuntimeError& ex)
			{
				// Only the end of the message is compared, which leaves the class name of the
				// function-carrying event open.
				EXPECT_TRUE(ex.DiagMsg().EndsWith(L") it failed")) << ex.DiagMsg();
			}
		});
}

TEST(AppHelpers, ExceptionWithoutAWaiterLeavesTheHandler)
{
	AppExceptions().clear();
	// PostMethod has no waiter to hand the exception to, so it leaves the handler and ends up in
	// the application's list, which was cleared first because tests share it.
	App().PostMethod(ThrowBase);
	EXPECT_TRUE(PumpUntil([] { return !AppExceptions().empty(); }));
	ASSERT_EQ(AppExceptions().size(), 1u);
	EXPECT_EQ(AppExceptions()[0]->DiagMsg(), L"(tvRpcEvent) it failed");
}

TEST(SyncReply, PostsOnce)
{
	SyncReplyState state;
	state.PostResult(7);
	// The second post is dropped: it neither raises the semaphore to 2 nor replaces the 7 with its
	// default result.
	state.PostResult();
	EXPECT_EQ(state.GetSemaphore().Count(), 1);
	EXPECT_EQ(state.WaitForResult(), 7);
	// The posted mark is separate from the semaphore count: it is still there after the wait has
	// used the count, and it can be taken once.
	EXPECT_TRUE(state.TakePosted());
	EXPECT_FALSE(state.TakePosted());
}

TEST(SyncReply, ExceptionAfterThePostGoesToTheApplication)
{
	AppExceptions().clear();
	SyncReplyState state;
	state.PostResult();
	// After the post the waiter may already have gone on, so the exception is not stored in the
	// state but sent to the application.
	state.SetException(Exception::RuntimeError().SetDiagMsg(L"late"));
	EXPECT_FALSE(state.HasPendingException());
	EXPECT_TRUE(PumpUntil([] { return !AppExceptions().empty(); }));
	ASSERT_EQ(AppExceptions().size(), 1u);
	// Rethrown by a tvExceptionEvent, which reports tvActionEvent's class.
	EXPECT_EQ(AppExceptions()[0]->DiagMsg(), L"(tvActionEvent) late");
	state.WaitForResultNoRethrow();
}

TEST(SyncReply, DroppedEventReleasesItsWaiter)
{
	// The event loop ends and the toolkit deletes the queued request without running it.
	std::atomic<bool> posted{false};
	std::atomic<bool> cancelled{false};
	std::thread worker(
		[&]
		{
			try
			{
				SyncReplyState sync;
				App().AddPendingEvent(tvRpcEvent(CountCall, sync));
				// Set after the request is queued, so the main thread cannot delete the pending
				// events before this one is among them.
				posted = true;
				sync.WaitForResult();
			}
			catch (Exception::CancelEvent&)
			{
				cancelled = true;
			}
		});
	// Spins without pumping, because running the event loop here would execute the request instead
	// of leaving it to be deleted.
	while (!posted)
		std::this_thread::yield();
	App().DeletePendingEvents();
	worker.join();
	EXPECT_TRUE(cancelled);
}

TEST(SyncReply, EndOfTheLoopReleasesQueuedRequests)
{
	IdleEventBlocker noIdle;
	std::atomic<int> queued{0};
	std::atomic<int> cancelled{0};
	// Runs on two threads, one using the idle queue and the other the pending queue. It counts
	// itself as queued after adding the request and before blocking, and a released wait shows up
	// as CancelEvent.
	auto poster = [&](bool idle)
	{
		try
		{
			SyncReplyState sync;
			if (idle)
				App().AddIdleEvent(tvRpcEvent(CountCall, sync));
			else
				App().AddPendingEvent(tvRpcEvent(CountCall, sync));
			++queued;
			sync.WaitForResult();
		}
		catch (Exception::CancelEvent&)
		{
			++cancelled;
		}
	};
	s_calls = 0;
	std::thread a(poster, true), b(poster, false);
	while (queued < 2)
		std::this_thread::yield();
	// Both waiters must be let go without their function running: cancelled reaches 2, s_calls
	// stays 0 and the idle queue is emptied.
	App().ReleasePendingReplies();
	a.join();
	b.join();
	EXPECT_EQ(cancelled, 2);
	EXPECT_EQ(s_calls, 0);
	EXPECT_EQ(App().GetIdleQueueLength(), 0u);
}

TEST(SyncReply, RequestsLeftInTheIdleQueueAreReleasedWithTheApplication)
{
	SyncReplyState sync;
	{
		// The clone stands for the copy a queue owns. Destroying it unprocessed must release the
		// waiter, so the wait below throws instead of blocking, even on this same thread.
		auto* queued = static_cast<tvActionEvent*>(tvRpcEvent(CountCall, sync).Clone());
		delete queued;
	}
	EXPECT_THROW(sync.WaitForResult(), Exception::CancelEvent);
}

TEST(IdleQueue, KickPostedOnlyForTheFirstEvent)
{
	struct KickCounter : wxEventFilter
	{
		int kicks = 0;
		int FilterEvent(wxEvent& e) override
		{
			// Counts the kick events as they pass and returns Event_Skip, so they still reach
			// their normal handler and start the timer.
			if (e.GetEventType() == EvtType_KickIdleTimer)
				++kicks;
			return Event_Skip;
		}
	} counter;
	IdleEventBlocker noIdle;
	wxEvtHandler::AddFilter(&counter);
	s_calls = 0;
	App().QueueIdleMethod(CountCall);
	App().QueueIdleMethod(CountCall);
	EXPECT_EQ(App().GetIdleQueueLength(), 2u);
	// Delivers the kick without an idle pass. Two queued calls must give one kick, since the
	// second finds the queue already non-empty.
	App().ProcessPendingEvents();
	EXPECT_EQ(counter.kicks, 1);
	EXPECT_TRUE(App().IsIdleTimerRunning());
	EXPECT_TRUE(PumpUntil([] { return s_calls == 2; }));
	// The filter list holds a plain pointer, so the filter has to come out before counter goes out
	// of scope.
	wxEvtHandler::RemoveFilter(&counter);
}

TEST(IdleQueue, TimerRunsTheQueueWhenNoIdleEventComes)
{
	AppEventsLogOn logs;
	ConsoleCapture capture;
	// With idle events held back, the timer is what has to drain the queue; the [Timeout] tag in
	// the log line confirms that route.
	IdleEventBlocker noIdle;
	s_calls = 0;
	App().QueueIdleMethod(CountCall);
	EXPECT_TRUE(PumpUntil([] { return s_calls == 1; }, 2000));
	EXPECT_TRUE(capture.Contains(L"(AppIdleQueue[Timeout]) Dispatching event 'tvRpcEvent'"));
}

TEST(IdleQueue, IdleEventRunsTheQueue)
{
	AppEventsLogOn logs;
	ConsoleCapture capture;
	s_calls = 0;
	App().QueueIdleMethod(CountCall);
	// Delivers the kick first, so that the timer check after ProcessIdle shows the idle pass
	// stopping it.
	App().ProcessPendingEvents();
	wxTheApp->ProcessIdle();
	EXPECT_EQ(s_calls, 1);
	EXPECT_FALSE(App().IsIdleTimerRunning());
	EXPECT_TRUE(capture.Contains(L"(AppIdleQueue) Dispatching event 'tvRpcEvent'"));
}

TEST(IdleQueue, PingReturnsAfterEarlierIdleEvents)
{
	s_calls = 0;
	OnWorker(
		[]
		{
			App().QueueIdleMethod(CountCall);
			App().QueueIdleMethod(CountCall);
			// Ping goes through the same idle queue behind the two calls, so its return means both
			// have run.
			App().Ping();
			EXPECT_EQ(s_calls, 2);
		});
}

// Ends at once, with or without an exception, and reports its own destruction through a flag in
// the test. The flag must outlive the object, as the destructor writes to it.
class FinishedThread : public Threading::tvThread
{
public:
	bool m_throw;
	std::atomic<bool>* m_deleted;
	FinishedThread(bool throwIt, std::atomic<bool>* deleted)
		: Threading::tvThread(L"Finisher"), m_throw(throwIt), m_deleted(deleted)
	{
	}
	~FinishedThread() override { *m_deleted = true; }

protected:
	void RunThreadBody() override
	{
		if (m_throw)
			throw Exception::RuntimeError().SetDiagMsg(L"thread failed");
	}
};

TEST(DeferredDeletion, ThreadWithPendingExceptionIsDeletedAndRethrown)
{
	AppEventsLogOn logs;
	ConsoleCapture capture;
	AppExceptions().clear();
	std::atomic<bool> deleted{false};
	auto* thread = new FinishedThread(true, &deleted);
	thread->Start();
	// Waits for the thread to end, so the exception is already pending when deletion is requested.
	thread->Block();
	ASSERT_TRUE(thread->HasPendingException());

	// Ownership passes to the application here. Deleting the thread must not lose its exception,
	// which is rethrown into the application's list.
	App().DeleteThread(thread);
	EXPECT_TRUE(PumpUntil([&] { return deleted.load() && !AppExceptions().empty(); }));
	ASSERT_EQ(AppExceptions().size(), 1u);
	EXPECT_TRUE(AppExceptions()[0]->DiagMsg().StartsWith(L"thread failed"));
	EXPECT_TRUE(capture.Contains(L"(thread:Finisher) Scheduling for deletion..."));
	EXPECT_TRUE(capture.Contains(L"(thread:Finisher) Thread object deleted successfully [exception pending!]"));
}

TEST(DeferredDeletion, NullThreadIsLoggedAndIgnored)
{
	AppEventsLogOn logs;
	ConsoleCapture capture;
	App().DeleteThread(nullptr);
	EXPECT_TRUE(PumpUntil([] { return App().GetIdleQueueLength() == 0; }));
	PumpEvents(10);
	EXPECT_TRUE(capture.Contains(L"(thread:null) OnDeleteThread: NULL thread object received (and ignored)."));
}

TEST(DeferredDeletion, ThreadDeletionDuringAYieldIsPostponed)
{
	AppEventsLogOn logs;
	ConsoleCapture capture;
	std::atomic<bool> deleted{false};
	auto* thread = new FinishedThread(false, &deleted);
	s_calls = 0;
	// Both requests are queued before the wait begins, so the idle pass inside the wait meets them
	// together. The plain call runs, while the deletion is put back, which gives the count of 1 in
	// the log line.
	App().DeleteThread(thread);
	App().QueueIdleMethod(CountCall);

	// The GUI thread waits for a worker; the wait yields to the event loop in slices.
	Threading::Semaphore sema;
	std::thread worker(
		[&]
		{
			// Let the wait end only after the idle queue's pass inside it has reported the postponement.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
			// The deadline makes a missing log line end in failed checks rather than a GUI thread
			// that waits forever.
			while (!capture.Contains(L"events postponed due to dependencies.") &&
				   std::chrono::steady_clock::now() < deadline)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			sema.Post();
		});
	sema.Wait();
	worker.join();

	EXPECT_EQ(s_calls, 1); // other events queued with it ran at once
	EXPECT_FALSE(deleted); // the deletion waits for a run outside the wait
	EXPECT_TRUE(capture.Contains(L"(thread:Finisher) Deletion postponed due to mutex or semaphore dependency."));
	// Either an idle event or the timer may have driven the pass inside the wait, so both prefixes
	// are accepted.
	EXPECT_TRUE(capture.Contains(L"(AppIdleQueue) 1 events postponed due to dependencies.") ||
				capture.Contains(L"(AppIdleQueue[Timeout]) 1 events postponed due to dependencies."));
	EXPECT_TRUE(PumpUntil([&] { return deleted.load(); }));
}

class Deletable : public virtual DeferredDeletable
{
public:
	std::atomic<bool>* m_deleted;
	explicit Deletable(std::atomic<bool>* deleted) : m_deleted(deleted) {}
	~Deletable() override { *m_deleted = true; }
};

TEST(DeferredDeletion, ObjectsAreDeletedOnceAtIdleTime)
{
	std::atomic<bool> deleted{false};
	auto* obj = new Deletable(&deleted);
	obj->MarkAndDelete();
	// The second call finds the deletion pending and queues nothing, which keeps the length at 1
	// and prevents a double delete. The object can still be read below because the loop has not
	// run since.
	obj->MarkAndDelete();
	EXPECT_TRUE(obj->IsDeletionPending());
	EXPECT_EQ(App().GetIdleQueueLength(), 1u);
	EXPECT_FALSE(deleted);
	EXPECT_TRUE(PumpUntil([&] { return deleted.load(); }));
}

TEST(SyncCommand, RunsUnderItsRealTypeWhileThePosterWaits)
{
	const int id = wxWindow::NewControlId();
	int seen = 0;
	auto handler = [&](wxCommandEvent& e) { seen = e.GetInt(); };
	App().Bind(wxEVT_MENU, handler, id);
	OnWorker(
		[id]
		{
			SyncReplyState sync;
			tvSynchronousCommandEvent evt(wxEVT_MENU, id, &sync);
			evt.SetInt(42);
			// The worker waits for the reply, so seen has been written before OnWorker returns.
			// The value 42 set on the event must arrive with it.
			App().AddPendingEvent(evt);
			sync.WaitForResult();
		});
	EXPECT_EQ(seen, 42);
	App().Unbind(wxEVT_MENU, handler, id);
	wxWindow::UnreserveControlId(id);
}

TEST(SyncCommand, ActionEventsProcessedSyncOnAnyHandler)
{
	wxEvtHandler target;
	int runs = 0;
	target.Bind(EvtType_InvokeAction,
				[&](tvActionEvent& e)
				{
					++runs;
					e.DoInvoke();
				});
	tvActionEvent onGui;
	EXPECT_TRUE(App().ProcessEventSync(&target, onGui));
	OnWorker(
		[&]
		{
			tvActionEvent evt;
			EXPECT_TRUE(App().ProcessEventSync(&target, evt));
			// This goes to the application's own handling and not to target, so runs stays at 2:
			// one from the GUI thread and one from the worker.
			App().ProcessAction(evt);
		});
	EXPECT_EQ(runs, 2);
}

// ---------------------------------------------------------------------------------------------
struct Listener : IEventDispatcher<int>
{
	std::vector<int> seen;
	int throwKind = 0; // 1 runtime error, 2 other exception of the family
	void DispatchEvent(const int& evt) override
	{
		// Recorded before any throw, so seen also lists the events whose delivery failed.
		seen.push_back(evt);
		if (throwKind == 1)
			throw Exception::RuntimeError().SetDiagMsg(L"listener %s broke");
		if (throwKind == 2)
			throw Exception::CannotApplySettings().SetDiagMsg(L"not runtime");
	}
};

TEST(EventSourceDispatch, GoesOnPastThrowingListeners)
{
	ConsoleCapture capture;
	EventSource<Listener> source;
	Listener a, b, c;
	a.throwKind = 1;
	b.throwKind = 2;
	// Both throwing listeners are added ahead of c, so c receiving 5 shows that neither kind of
	// exception ends the dispatch.
	source.Add(a);
	source.Add(b);
	source.Add(c);
	source.Dispatch(5);
	EXPECT_EQ(a.seen, std::vector<int>{5});
	EXPECT_EQ(b.seen, std::vector<int>{5});
	EXPECT_EQ(c.seen, std::vector<int>{5});
	// The %s must come out literally: the listener's message is text to be logged, not a format
	// string.
	EXPECT_TRUE(capture.Contains(L"Ignoring runtime error thrown from event listener: listener %s broke"));
	EXPECT_TRUE(capture.Contains(L"Ignoring non-runtime BaseException thrown from event listener: not runtime"));

	source.Remove(a);
	source.Dispatch(6);
	EXPECT_EQ(a.seen.size(), 1u);
	EXPECT_EQ(c.seen, (std::vector<int>{5, 6}));
}
} // namespace

namespace
{
void RunTask(WaitForTaskDialog& dlg, bool fail)
{
	// The dialog waits on the task's semaphore, so whether the result comes before or after the dialog
	// handles the event does not matter: no pause is needed to order them.
	wxQueueEvent(&dlg, new wxCommandEvent(EvtType_TaskComplete));
	// The exception has to be set before the result is posted; one set afterwards would go to the
	// application instead of the waiting dialog.
	if (fail)
		dlg.GetSyncState().SetException(Exception::RuntimeError().SetDiagMsg(L"task failed"));
	dlg.GetSyncState().PostResult();
}

TEST(WaitForTask, ReturnsWhenTheTaskEnds)
{
	WaitForTaskDialog dlg(L"", L"Saving the state...");
	EXPECT_EQ(dlg.GetTitle(), L"Waiting for tasks...");
	std::thread task([&] { RunTask(dlg, false); });
	EXPECT_EQ(dlg.ShowModal(), wxID_OK);
	// Joined before dlg leaves scope, because the task uses the dialog and its sync state.
	task.join();
}

TEST(WaitForTask, RethrowsTheTasksException)
{
	WaitForTaskDialog dlg;
	std::thread task([&] { RunTask(dlg, true); });
	try
	{
		dlg.ShowModal();
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"task failed");
	}
	task.join();
}
} // namespace
