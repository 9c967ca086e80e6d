#pragma once

// Threads, locks and semaphores.
//
// Every lock wait here knows about the GUI thread: a wait that would block it instead waits in
// 100-ms slices and lets the toolkit process pending events between slices, so windows repaint
// and cross-thread requests aimed at the GUI thread (which the awaited thread may itself be
// waiting for) are served. A wait nested inside an event that such a slice let through does not
// let the toolkit in again: it waits under the hourglass cursor, in slices too, and between them
// runs only the synchronous calls other threads are waiting for (the awaited thread may be one of
// them), never the rest of the event queue. The utility library has no GUI of its own: it reaches the
// toolkit only through GuiWaitHooks, which the GUI library installs; with no hooks installed
// there is no application object and every wait is a plain one.
//
// Threads run with POSIX cancellation disabled. It is enabled only inside the cancellation
// points of this design (tvThread::TestCancel, tvThread::Sleep and plain semaphore waits), so a
// cancelled worker unwinds from a known place and its scoped cleanup runs.

#include <atomic>
#include <functional>
#include <pthread.h>
#include <semaphore.h>
#include <vector>

#include <wx/datetime.h>
#include <wx/string.h>

#include "Utilities/Types.h"

namespace Exception
{
class BaseException;
}

// Functions with a cancellation point in their own frame. A cancelled thread leaves them by a forced
// unwind that skips their epilogues, which would leave AddressSanitizer's stack redzones behind and
// make its later stack checks misfire; such frames carry no redzones.
#define TV_CANCELLABLE_FRAME __attribute__((no_sanitize_address))

namespace Threading
{
class tvThread;

// How long teardown and restart paths wait for a mutex before declaring it abandoned.
inline constexpr int DeadlockTimeoutMs = 6000;
// Slice length of every GUI-thread wait.
inline constexpr int YieldGuiIntervalMs = 100;
// Slice length used when waiting for a thread to end.
inline constexpr int SelfWaitIntervalMs = 333;

extern const wxTimeSpan DeadlockTimeout;
extern const wxTimeSpan YieldGuiInterval;
extern const wxTimeSpan SelfWaitInterval;

// --------------------------------------------------------------------------------------
//  GUI hooks
// --------------------------------------------------------------------------------------
// Installed by the GUI library; every null entry means "no GUI" for that service.
struct GuiWaitHooks
{
	// Whether the application object exists. Null: it never does, so no wait yields.
	bool (*AppExists)() = nullptr;
	// Whether the calling thread is the GUI thread. Null: the toolkit's own test (the id it
	// recorded for its main thread, or every thread while none is recorded).
	bool (*IsGuiThread)() = nullptr;
	// Lets the toolkit process pending events, only if any are pending (the toolkit's yield).
	void (*YieldEvents)() = nullptr;
	// Opens and closes a busy-cursor scope of the given kind (2 = hourglass).
	void (*PushBusyCursor)(int kind) = nullptr;
	void (*PopBusyCursor)() = nullptr;
	// Runs the synchronous calls other threads have posted to the GUI thread and wait for, and nothing
	// else; what a nested wait does between its slices. Null: there are none to run.
	void (*ServeWaitingCalls)() = nullptr;
};

void SetGuiWaitHooks(const GuiWaitHooks& hooks);
const GuiWaitHooks& GetGuiWaitHooks();

bool IsGuiThread();
bool GuiAppExists();
// A wait takes the GUI path only on the GUI thread and while the application object exists.
bool UseGuiWaits();

// True while the toolkit processes events on behalf of a waiting caller.
bool IsYieldingToGui();
// Sets the yielding flag, lets the toolkit process pending events, clears the flag.
void YieldToMainThread();
// GUI thread: runs the synchronous calls other threads wait for, through the hook (nothing without one).
void ServeWaitingCallsToGui();

// Counts the GUI-thread waits in progress for its lifetime. A first-level wait may yield; a
// nested one (started from an event that a yield let through) must not yield again, and only
// serves the other threads' synchronous calls (ServeWaitingCallsToGui) while it waits.
class WaitGuiRecursionGuard
{
public:
	explicit WaitGuiRecursionGuard(const char* operation);
	~WaitGuiRecursionGuard();
	WaitGuiRecursionGuard(const WaitGuiRecursionGuard&) = delete;
	WaitGuiRecursionGuard& operator=(const WaitGuiRecursionGuard&) = delete;

	bool IsNested() const { return m_nested; }

private:
	bool m_nested;
};

// --------------------------------------------------------------------------------------
//  Mutex / RecursiveMutex
// --------------------------------------------------------------------------------------
class Mutex
{
public:
	// Constant-initialised, so static mutexes work before any constructor has run.
	constexpr Mutex() : m_mutex(PTHREAD_MUTEX_INITIALIZER), m_recursive(false) {}
	virtual ~Mutex();
	Mutex(const Mutex&) = delete;
	Mutex& operator=(const Mutex&) = delete;

	virtual bool IsRecursive() const { return false; }

	// Blocking lock; GUI-aware.
	void Acquire();
	// GUI-aware lock with a time limit; true when taken.
	bool TimedAcquire(const wxTimeSpan& timeout);
	bool TimedAcquire(int milliseconds);
	// Non-blocking; true unless the mutex is busy.
	bool TryAcquire();
	// Plain lock and plain timed lock; never yield.
	void AcquireWithoutYield();
	bool AcquireWithoutYield(const wxTimeSpan& timeout);
	bool AcquireWithoutYield(int milliseconds);
	void Release();

	// Waits until the holder lets go (acquire, then release).
	void Wait();
	bool Wait(const wxTimeSpan& timeout);
	void WaitWithoutYield();
	bool WaitWithoutYield(const wxTimeSpan& timeout);

	// Destroys the POSIX mutex, coping with one that is still held.
	void Detach();
	// Detach, then a fresh mutex of the same kind.
	void Recreate();
	// Takes the mutex within DeadlockTimeout and releases it (false); otherwise re-creates it
	// (true), treating it as abandoned by a dead thread.
	bool RecreateIfLocked();

	pthread_mutex_t* GetHandle() { return &m_mutex; }

protected:
	struct RecursiveTag
	{
	};
	explicit Mutex(RecursiveTag);

	void Create();
	void DetachImpl(bool waitForHolder);

	pthread_mutex_t m_mutex;
	bool m_recursive;
};

class RecursiveMutex : public Mutex
{
public:
	RecursiveMutex();
	~RecursiveMutex() override;

	bool IsRecursive() const override { return true; }
};

// --------------------------------------------------------------------------------------
//  MutexGuard
// --------------------------------------------------------------------------------------
class MutexGuard
{
public:
	MutexGuard() : m_lock(nullptr), m_IsLocked(false) {}
	explicit MutexGuard(Mutex& locker) : MutexGuard(&locker) {}
	explicit MutexGuard(Mutex* locker);
	virtual ~MutexGuard();
	MutexGuard(const MutexGuard&) = delete;
	MutexGuard& operator=(const MutexGuard&) = delete;

	void AssignAndLock(Mutex& locker) { AssignAndLock(&locker); }
	void AssignAndLock(Mutex* locker);
	void Acquire();
	bool TryAcquire();
	void Release();

	bool IsLocked() const { return m_IsLocked; }

protected:
	Mutex* m_lock;
	bool m_IsLocked;
};

using ScopedLock = MutexGuard;

// --------------------------------------------------------------------------------------
//  Semaphore
// --------------------------------------------------------------------------------------
class Semaphore
{
public:
	Semaphore();
	virtual ~Semaphore();
	Semaphore(const Semaphore&) = delete;
	Semaphore& operator=(const Semaphore&) = delete;

	void Post();
	void Post(int multiple);
	int Count();
	// Re-creates the semaphore with count 0, dropping pending posts. Never call it with waiters.
	void Reset();

	// Plain wait; a cancellation point of the calling thread.
	void WaitWithoutYield();
	bool WaitWithoutYield(const wxTimeSpan& timeout);
	bool WaitWithoutYield(int milliseconds);

	// GUI-aware waits.
	void Wait();
	bool TimedWait(const wxTimeSpan& timeout);
	bool TimedWait(int milliseconds);
	bool Wait(const wxTimeSpan& timeout) { return TimedWait(timeout); }

	// Wait() with cancellation disabled; the previous cancellation state is restored after.
	void WaitNoCancel();
	bool WaitNoCancel(const wxTimeSpan& timeout);

protected:
	sem_t m_sema;
};

// --------------------------------------------------------------------------------------
//  tvThread
// --------------------------------------------------------------------------------------
// The one thread class of the system. Subclasses supply RunThreadBody. Threads are never joined:
// their POSIX handles are detached, and other threads learn of a thread's end by being able to
// take its in-thread mutex, which the thread holds for its whole run.
class tvThread
{
public:
	using DeleteListener = std::function<void(int)>;

	explicit tvThread(const wxString& name = L"tvThread");
	virtual ~tvThread();
	tvThread(const tvThread&) = delete;
	tvThread& operator=(const tvThread&) = delete;

	virtual void Start();
	virtual bool Cancel(const wxTimeSpan& timeout);
	virtual void Cancel(bool isBlocking = true);
	virtual bool Detach();
	virtual bool Block(const wxTimeSpan& timeout);
	virtual void Block();
	virtual void RethrowException() const;

	// Millisecond forms of the timed Cancel and Block.
	bool Cancel(int milliseconds) { return Cancel(wxTimeSpan::Milliseconds(milliseconds)); }
	bool Block(int milliseconds) { return Block(wxTimeSpan::Milliseconds(milliseconds)); }

	wxString GetName() const;
	void SetName(const wxString& newname);
	bool IsSelf() const;
	bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
	bool IsDetached() const { return m_detached.load(std::memory_order_acquire); }
	bool HasPendingException() const;

	// Native thread id (gettid), 0 while the thread does not run.
	u32 GetId() const { return m_native_id.load(std::memory_order_relaxed); }

	// Cancellation points, meant to be called by the thread itself.
	void TestCancel() const;
	void Sleep(int ms) const;

	void WaitOnSelf(Mutex& mutex) const;
	bool WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const;

	// Listeners notified (with 0) when the thread cleans up.
	int AddDeleteListener(DeleteListener listener);
	void RemoveDeleteListener(int id);

	// CPU time of this thread in 100-ns units; 0 when it does not run or the query fails.
	u64 GetCpuTime() const;

protected:
	virtual void OnStart();
	virtual void OnThreadBegin();
	virtual void OnThreadEnd();
	virtual void RunThreadBody() = 0;

	// Runs the operation and stores what it throws (standard runtime errors and BaseExceptions);
	// everything else, the cancellation unwind included, passes through.
	void RunWithExceptionLog(void (tvThread::*operation)());
	void StoreException(Exception::BaseException* ex);
	void RestartMutex(Mutex& mutex);

	void _ThreadCleanup();
	bool _selfRunningTest(Mutex& mutex) const;
	void _waitForRunningCleared() const;

	static void* _internal_callback(void* itsme);
	void _internal_execute();
	void _try_run_body();
	void _try_thread_end();

	wxString m_name;
	pthread_t m_thread{};
	std::atomic<u32> m_native_id{0};

	Semaphore m_sem_event;
	Semaphore m_sem_startup;
	Mutex m_mtx_InThread;
	mutable RecursiveMutex m_mtx_start;
	mutable Mutex m_mtx_name;

	std::atomic<bool> m_detached{true};
	std::atomic<bool> m_running{false};

	mutable std::atomic<Exception::BaseException*> m_except{nullptr};
	mutable Mutex m_mtx_except;

	Mutex m_mtx_listeners;
	std::vector<std::pair<int, DeleteListener>> m_onDelete;
	int m_nextListenerId = 1;
};

// --------------------------------------------------------------------------------------
//  Free functions
// --------------------------------------------------------------------------------------
// The calling thread's tvThread, or null.
tvThread* CurrentThreadObject();
// The calling thread's name; "Main/UI" on the GUI thread without a thread object, else "Unknown".
wxString GetCurrentThreadName();
// tvThread::Sleep on a thread object (a cancellation point), else a plain sleep.
void Sleep(int ms);
// Names the calling thread for debuggers and tools (cut to the platform's 15 bytes).
void SetThreadDebuggerName(const char* utf8name);

u64 GetThreadCpuTime();
u64 GetThreadTicksPerSecond();

// Enables cancellation of the calling thread for its lifetime, then restores the previous state.
class CancellationPoint
{
public:
	CancellationPoint();
	~CancellationPoint();
	CancellationPoint(const CancellationPoint&) = delete;
	CancellationPoint& operator=(const CancellationPoint&) = delete;

private:
	int m_oldstate;
};

// Holds cancellation of the calling thread off for its lifetime: no cancellation point inside it takes effect,
// CancellationPoint scopes included. A cancellation requested meanwhile acts at the next point after it.
class NoCancelScope
{
public:
	NoCancelScope();
	~NoCancelScope();
	NoCancelScope(const NoCancelScope&) = delete;
	NoCancelScope& operator=(const NoCancelScope&) = delete;

private:
	int m_oldstate;
};

} // namespace Threading
