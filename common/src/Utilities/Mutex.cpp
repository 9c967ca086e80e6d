/*
 * Locks and semaphores over pthreads whose waits keep a GUI alive. Acquire, TimedAcquire, and the
 * semaphore's Wait and TimedWait go through two shared templates: off the GUI thread, or with no
 * application, they block directly; on the GUI thread they wait in slices and call the installed
 * hooks in between. The WithoutYield methods underneath do the real blocking and run no hooks. The
 * hooks and the nesting count are shared by all objects, so a wait started from an event handler
 * is recognised whichever object it waits on. Hooks must be installed before the waits that need
 * them.
 */
#include "Utilities/Threading.h"

#include <cerrno>
#include <ctime>
#include <optional>

#include <wx/thread.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace Threading
{
const wxTimeSpan DeadlockTimeout = wxTimeSpan::Milliseconds(DeadlockTimeoutMs);
const wxTimeSpan YieldGuiInterval = wxTimeSpan::Milliseconds(YieldGuiIntervalMs);
const wxTimeSpan SelfWaitInterval = wxTimeSpan::Milliseconds(SelfWaitIntervalMs);

namespace
{
GuiWaitHooks s_hooks;

// Touched by the GUI thread only.
int s_waitNesting = 0;
std::atomic<bool> s_yielding{false};

// Inside WaitNoCancel the plain semaphore wait must not become a cancellation point.
thread_local int tls_noCancelDepth = 0;

s64 ToMilliseconds(const wxTimeSpan& span)
{
	return span.GetMilliseconds().GetValue();
}

// Absolute CLOCK_MONOTONIC deadline: stepping the wall clock neither stretches nor cuts a wait.
timespec DeadlineAfter(s64 ms)
{
	if (ms < 0)
		ms = 0;
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// Example: 1500 ms from 10.7 s gives nsec 1200000000, which carries one second, so the
	// deadline is 12.2 s. Without the carry tv_nsec could exceed 999999999 and the wait would fail
	// with EINVAL.
	s64 nsec = static_cast<s64>(now.tv_nsec) + (ms % 1000) * 1000000;
	timespec deadline;
	deadline.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000 + nsec / 1000000000);
	deadline.tv_nsec = static_cast<long>(nsec % 1000000000);
	return deadline;
}

class BusyCursorHookScope
{
public:
	BusyCursorHookScope() : m_pushed(s_hooks.PushBusyCursor != nullptr)
	{
		if (m_pushed)
			s_hooks.PushBusyCursor(2);
	}
	~BusyCursorHookScope()
	{
		if (m_pushed && s_hooks.PopBusyCursor)
			s_hooks.PopBusyCursor();
	}

private:
	bool m_pushed;
};

// The shared attribute of every recursive mutex and the count of live ones.
pthread_mutexattr_t s_recursiveAttr;
std::atomic<int> s_recursiveCount{0};
} // namespace

void SetGuiWaitHooks(const GuiWaitHooks& hooks)
{
	s_hooks = hooks;
}

const GuiWaitHooks& GetGuiWaitHooks()
{
	return s_hooks;
}

bool IsGuiThread()
{
	if (s_hooks.IsGuiThread)
		return s_hooks.IsGuiThread();
	return wxThread::IsMain();
}

bool GuiAppExists()
{
	return s_hooks.AppExists && s_hooks.AppExists();
}

bool UseGuiWaits()
{
	return GuiAppExists() && IsGuiThread();
}

bool IsYieldingToGui()
{
	return s_yielding.load(std::memory_order_relaxed);
}

void YieldToMainThread()
{
	s_yielding = true;
	// The flag must fall on both ways out; otherwise IsYieldingToGui would stay true after an
	// event handler threw.
	try
	{
		if (s_hooks.YieldEvents)
			s_hooks.YieldEvents();
	}
	catch (...)
	{
		s_yielding = false;
		throw;
	}
	s_yielding = false;
}

void ServeWaitingCallsToGui()
{
	if (s_hooks.ServeWaitingCalls)
		s_hooks.ServeWaitingCalls();
}

WaitGuiRecursionGuard::WaitGuiRecursionGuard(const char* operation)
{
	// The count passes 1 when a wait starts inside an event handler that an outer wait's hook is
	// running.
	m_nested = ++s_waitNesting > 1;
	if (m_nested && tvConsoleThreadLog.IsActive())
		ThreadLog_Write(GetCurrentThreadName(), wxString::Format(L"Yield recursion in %s; opening modal dialog.",
																 wxString::FromUTF8(operation)));
}

WaitGuiRecursionGuard::~WaitGuiRecursionGuard()
{
	--s_waitNesting;
}

namespace
{
// The waits of the locks. On the GUI thread of a running application they wait in slices and let the GUI
// handle its events in between. A wait begun inside such a yield waits under a busy cursor and lets in only the
// synchronous calls of other threads between its slices: the thread it waits for may be waiting for one of them,
// and nothing else may run inside an event that is itself waiting.
template <typename WaitForever, typename WaitFor>
void WaitYieldingToGui(const char* operation, WaitForever waitForever, WaitFor waitFor)
{
	if (!UseGuiWaits())
	{
		waitForever();
		return;
	}
	WaitGuiRecursionGuard guard(operation);
	if (guard.IsNested())
	{
		BusyCursorHookScope hourglass;
		if (!s_hooks.ServeWaitingCalls)
		{
			waitForever();
			return;
		}
		while (!waitFor(YieldGuiIntervalMs))
			ServeWaitingCallsToGui();
		return;
	}
	while (!waitFor(YieldGuiIntervalMs))
		YieldToMainThread();
}

template <typename WaitFor>
bool TimedWaitYieldingToGui(const char* operation, int milliseconds, WaitFor waitFor)
{
	if (!UseGuiWaits())
		return waitFor(milliseconds);
	WaitGuiRecursionGuard guard(operation);
	const bool nested = guard.IsNested();
	std::optional<BusyCursorHookScope> hourglass;
	if (nested)
	{
		hourglass.emplace();
		if (!s_hooks.ServeWaitingCalls)
			return waitFor(milliseconds);
	}
	// Time is charged in whole slices and hook time is not counted. With a 100 ms slice, 250 ms
	// runs down through 150 and 50 to -50: three slices, so up to 300 ms of waiting. A zero
	// timeout still gets one slice.
	s64 countdown = milliseconds;
	do
	{
		if (waitFor(YieldGuiIntervalMs))
			return true;
		if (nested)
			ServeWaitingCallsToGui();
		else
			YieldToMainThread();
		countdown -= YieldGuiIntervalMs;
	} while (countdown > 0);
	return false;
}
} // namespace

CancellationPoint::CancellationPoint() : m_oldstate(-1)
{
	// Enabling here would undo a surrounding NoCancelScope; m_oldstate then stays -1, which tells
	// the destructor there is nothing to restore.
	if (tls_noCancelDepth == 0)
		pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &m_oldstate);
}

CancellationPoint::~CancellationPoint()
{
	if (m_oldstate != -1)
		pthread_setcancelstate(m_oldstate, nullptr);
}

NoCancelScope::NoCancelScope()
{
	// Each scope saves the state it found, so nested scopes unwind in order and the outermost
	// brings back the thread's own state.
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_oldstate);
	++tls_noCancelDepth;
}

NoCancelScope::~NoCancelScope()
{
	--tls_noCancelDepth;
	pthread_setcancelstate(m_oldstate, nullptr);
}

// --------------------------------------------------------------------------------------
//  Mutex
// --------------------------------------------------------------------------------------
Mutex::Mutex(RecursiveTag) : m_mutex(PTHREAD_MUTEX_INITIALIZER), m_recursive(true) {}

void Mutex::Create()
{
	pthread_mutex_init(&m_mutex, m_recursive ? &s_recursiveAttr : nullptr);
}

Mutex::~Mutex()
{
	// The wait in Detach can run GUI hooks, which may throw; an exception leaving a destructor
	// would end the program.
	try
	{
		Detach();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "Threading::Mutex::~Mutex");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.Error("Unhandled std::exception in %s (ignored!):", "Threading::Mutex::~Mutex");
		Console.Error("%s", ex.what());
	}
}

void Mutex::Detach()
{
	DetachImpl(true);
}

void Mutex::DetachImpl(bool waitForHolder)
{
	if (pthread_mutex_destroy(&m_mutex) != EBUSY)
		return;

	if (m_recursive)
	{
		// The destroying thread may hold it more than once.
		pthread_mutex_unlock(&m_mutex);
		// A recursive mutex answers EPERM to a thread that does not own it, so these two calls
		// change nothing when another thread is the holder.
		pthread_mutex_unlock(&m_mutex);
		if (pthread_mutex_destroy(&m_mutex) != EBUSY)
			return;
	}

	// Owning the lock proves the holder has left; it is released first because a locked mutex must
	// not be destroyed.
	if (waitForHolder && TimedAcquire(DeadlockTimeout))
	{
		pthread_mutex_unlock(&m_mutex);
		pthread_mutex_destroy(&m_mutex);
		return;
	}

	Console.Error("(Thread Log) Mutex cleanup failed due to possible deadlock.");
}

void Mutex::Recreate()
{
	Detach();
	Create();
}

bool Mutex::RecreateIfLocked()
{
	// Getting the lock in time shows the mutex still works: nothing is replaced and the result is
	// false. True means a fresh mutex took its place, so earlier ownership no longer counts.
	if (TimedAcquire(DeadlockTimeout))
	{
		Release();
		return false;
	}
	// Already waited the full deadlock time: the holder is gone, don't wait for it a second time.
	DetachImpl(false);
	Create();
	return true;
}

void Mutex::AcquireWithoutYield()
{
	pthread_mutex_lock(&m_mutex);
}

bool Mutex::AcquireWithoutYield(int milliseconds)
{
	const timespec deadline = DeadlineAfter(milliseconds);
	// The clock is named because pthread_mutex_timedlock would read the deadline as wall-clock
	// time.
	return pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline) == 0;
}

bool Mutex::AcquireWithoutYield(const wxTimeSpan& timeout)
{
	return AcquireWithoutYield(static_cast<int>(ToMilliseconds(timeout)));
}

bool Mutex::TryAcquire()
{
	return pthread_mutex_trylock(&m_mutex) != EBUSY;
}

void Mutex::Release()
{
	pthread_mutex_unlock(&m_mutex);
}

void Mutex::Acquire()
{
	WaitYieldingToGui(
		"Mutex::Acquire", [this] { AcquireWithoutYield(); }, [this](int ms) { return AcquireWithoutYield(ms); });
}

bool Mutex::TimedAcquire(int milliseconds)
{
	return TimedWaitYieldingToGui("Mutex::TimedAcquire", milliseconds,
								  [this](int ms) { return AcquireWithoutYield(ms); });
}

bool Mutex::TimedAcquire(const wxTimeSpan& timeout)
{
	return TimedAcquire(static_cast<int>(ToMilliseconds(timeout)));
}

void Mutex::Wait()
{
	// Passes through the lock and keeps nothing; on return another thread may already hold it
	// again.
	Acquire();
	Release();
}

bool Mutex::Wait(const wxTimeSpan& timeout)
{
	if (!TimedAcquire(timeout))
		return false;
	Release();
	return true;
}

void Mutex::WaitWithoutYield()
{
	AcquireWithoutYield();
	Release();
}

bool Mutex::WaitWithoutYield(const wxTimeSpan& timeout)
{
	if (!AcquireWithoutYield(timeout))
		return false;
	Release();
	return true;
}

RecursiveMutex::RecursiveMutex() : Mutex(RecursiveTag{})
{
	if (s_recursiveCount.fetch_add(1) == 0)
	{
		if (pthread_mutexattr_init(&s_recursiveAttr) != 0)
			throw Exception::OutOfMemory(L"Recursive mutexing attributes");
		pthread_mutexattr_settype(&s_recursiveAttr, PTHREAD_MUTEX_RECURSIVE);
	}
	// The attribute is ready only now, after the base constructor has run, so this call does the
	// real initialisation that makes m_mutex recursive.
	pthread_mutex_init(&m_mutex, &s_recursiveAttr);
}

RecursiveMutex::~RecursiveMutex()
{
	// An old count of 1 marks the last live one. The base destructor destroys m_mutex afterwards,
	// which is allowed because an initialised mutex no longer depends on its attribute object.
	if (s_recursiveCount.fetch_sub(1) == 1)
		pthread_mutexattr_destroy(&s_recursiveAttr);
}

// --------------------------------------------------------------------------------------
//  MutexGuard
// --------------------------------------------------------------------------------------
MutexGuard::MutexGuard(Mutex* locker) : m_lock(locker), m_IsLocked(locker != nullptr)
{
	if (m_lock)
		m_lock->Acquire();
}

MutexGuard::~MutexGuard()
{
	if (m_IsLocked && m_lock)
		m_lock->Release();
}

void MutexGuard::AssignAndLock(Mutex* locker)
{
	m_lock = locker;
	if (!m_lock)
		return;
	m_IsLocked = true;
	m_lock->Acquire();
}

void MutexGuard::Acquire()
{
	if (m_IsLocked || !m_lock)
		return;
	// The flag follows the lock, so if a hook throws during the wait the destructor releases
	// nothing.
	m_lock->Acquire();
	m_IsLocked = true;
}

bool MutexGuard::TryAcquire()
{
	if (!m_lock)
		return false;
	m_IsLocked = m_lock->TryAcquire();
	return m_IsLocked;
}

void MutexGuard::Release()
{
	if (!m_IsLocked)
		return;
	// Cleared before unlocking, so a later Release or the destructor does not unlock a second
	// time.
	m_IsLocked = false;
	if (m_lock)
		m_lock->Release();
}

// --------------------------------------------------------------------------------------
//  Semaphore
// --------------------------------------------------------------------------------------
Semaphore::Semaphore()
{
	sem_init(&m_sema, 0, 0);
}

Semaphore::~Semaphore()
{
	sem_destroy(&m_sema);
}

void Semaphore::Reset()
{
	// Drops all pending posts. No thread may be waiting at this point, since destroying a
	// semaphore with waiters is undefined.
	sem_destroy(&m_sema);
	sem_init(&m_sema, 0, 0);
}

void Semaphore::Post()
{
	sem_post(&m_sema);
}

void Semaphore::Post(int multiple)
{
	for (int i = 0; i < multiple; ++i)
		sem_post(&m_sema);
}

int Semaphore::Count()
{
	int value = 0;
	sem_getvalue(&m_sema, &value);
	return value;
}

TV_CANCELLABLE_FRAME void Semaphore::WaitWithoutYield()
{
	CancellationPoint cancellable;
	// A signal can interrupt sem_wait with EINTR without a count being taken, so the wait starts
	// again.
	while (sem_wait(&m_sema) != 0 && errno == EINTR)
	{
	}
}

bool Semaphore::WaitWithoutYield(int milliseconds)
{
	const timespec deadline = DeadlineAfter(milliseconds);
	while (true)
	{
		// The deadline is absolute, so a retry after EINTR waits only for what is left. Unlike the
		// untimed wait, this one does not enable cancellation itself.
		if (sem_clockwait(&m_sema, CLOCK_MONOTONIC, &deadline) == 0)
			return true;
		if (errno != EINTR)
			return false;
	}
}

bool Semaphore::WaitWithoutYield(const wxTimeSpan& timeout)
{
	return WaitWithoutYield(static_cast<int>(ToMilliseconds(timeout)));
}

void Semaphore::Wait()
{
	WaitYieldingToGui(
		"Semaphore::Wait", [this] { WaitWithoutYield(); }, [this](int ms) { return WaitWithoutYield(ms); });
}

bool Semaphore::TimedWait(int milliseconds)
{
	return TimedWaitYieldingToGui("Semaphore::TimedWait", milliseconds,
								  [this](int ms) { return WaitWithoutYield(ms); });
}

bool Semaphore::TimedWait(const wxTimeSpan& timeout)
{
	return TimedWait(static_cast<int>(ToMilliseconds(timeout)));
}

void Semaphore::WaitNoCancel()
{
	// Wait may reach the plain sem_wait, whose CancellationPoint sees the scope's depth and leaves
	// cancellation off.
	NoCancelScope nocancel;
	Wait();
}

bool Semaphore::WaitNoCancel(const wxTimeSpan& timeout)
{
	NoCancelScope nocancel;
	return TimedWait(timeout);
}

} // namespace Threading
