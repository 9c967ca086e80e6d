#include "Utilities/Threading.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace Threading
{
namespace
{
// Records its own destruction, so code running during process teardown can skip the lock once it
// is gone.
bool s_selfKeyMutexGone = false;
struct SelfKeyMutex : Mutex
{
	constexpr SelfKeyMutex() = default;
	~SelfKeyMutex() override { s_selfKeyMutexGone = true; }
};
SelfKeyMutex ThreadSelfKeyMutex;

// Maps each running thread to its tvThread. No per-thread destructor: each thread clears its
// own value at cleanup.
pthread_key_t ThreadSelfKey;
std::atomic<bool> s_selfKeyValid{false};
int s_selfKeyUsers = 0;

bool AddSelfKeyUser(const wxString& threadName)
{
	MutexGuard lock(ThreadSelfKeyMutex);
	if (s_selfKeyUsers++ == 0)
	{
		if (pthread_key_create(&ThreadSelfKey, nullptr) != 0)
		{
			ThreadLog_Write(threadName, L"Thread key creation failed (probably out of memory >_<)");
			return false;
		}
		s_selfKeyValid = true;
	}
	return s_selfKeyValid;
}

void ReleaseSelfKeyUser()
{
	auto release = []
	{
		if (--s_selfKeyUsers == 0 && s_selfKeyValid)
		{
			s_selfKeyValid = false;
			pthread_key_delete(ThreadSelfKey);
		}
	};
	if (s_selfKeyMutexGone)
		release();
	else
	{
		MutexGuard lock(ThreadSelfKeyMutex);
		release();
	}
}

u32 CurrentNativeId()
{
	return static_cast<u32>(syscall(SYS_gettid));
}

TV_CANCELLABLE_FRAME void PlainSleep(int ms)
{
	if (ms <= 0)
		return;
	timespec span = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
	while (nanosleep(&span, &span) != 0 && errno == EINTR)
	{
	}
}

u64 CpuTimeOfClock(clockid_t clock)
{
	timespec ts;
	if (clock_gettime(clock, &ts) != 0)
		return 0;
	return static_cast<u64>(ts.tv_sec) * 10000000ull + static_cast<u64>(ts.tv_nsec) / 100;
}

// Disables cancellation for its lifetime (destructors and cleanup must reach no cancellation point).
class CancelDisabled
{
public:
	CancelDisabled() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_oldstate); }
	~CancelDisabled() { pthread_setcancelstate(m_oldstate, nullptr); }

private:
	int m_oldstate;
};
} // namespace

// --------------------------------------------------------------------------------------
//  Free functions
// --------------------------------------------------------------------------------------
tvThread* CurrentThreadObject()
{
	if (!s_selfKeyValid.load(std::memory_order_acquire))
		return nullptr;
	return static_cast<tvThread*>(pthread_getspecific(ThreadSelfKey));
}

wxString GetCurrentThreadName()
{
	if (tvThread* self = CurrentThreadObject())
		return self->GetName();
	return IsGuiThread() ? L"Main/UI" : L"Unknown";
}

void Sleep(int ms)
{
	if (tvThread* self = CurrentThreadObject())
		self->Sleep(ms);
	else
		PlainSleep(ms);
}

void SetThreadDebuggerName(const char* utf8name)
{
	if (!utf8name)
		return;
	// The kernel keeps 15 bytes; cut at a character boundary.
	char name[16];
	size_t len = std::strlen(utf8name);
	if (len > 15)
	{
		len = 15;
		while (len > 0 && (static_cast<unsigned char>(utf8name[len]) & 0xC0) == 0x80)
			--len;
	}
	std::memcpy(name, utf8name, len);
	name[len] = 0;
	pthread_setname_np(pthread_self(), name);
}

u64 GetThreadCpuTime()
{
	return CpuTimeOfClock(CLOCK_THREAD_CPUTIME_ID);
}

u64 GetThreadTicksPerSecond()
{
	return 10000000ull;
}

// --------------------------------------------------------------------------------------
//  tvThread
// --------------------------------------------------------------------------------------
tvThread::tvThread(const wxString& name) : m_name(name) {}

tvThread::~tvThread()
{
	CancelDisabled nocancel;
	try
	{
		ThreadLog_Write(m_name, L"Executing default destructor!");
		if (IsRunning())
		{
			ThreadLog_Write(m_name, L"Waiting for running thread to end...");
			m_mtx_InThread.Wait();
			ThreadLog_Write(m_name, L"Thread ended gracefully.");
		}
		// The thread clears its running flag right after releasing the in-thread mutex; only then
		// has it stopped touching this object.
		do
			PlainSleep(1);
		while (IsRunning());
		Detach();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "Threading::tvThread::~tvThread");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.Error("Unhandled std::exception in %s (ignored!):", "Threading::tvThread::~tvThread");
		Console.Error("%s", ex.what());
	}
	delete m_except.exchange(nullptr);
}

wxString tvThread::GetName() const
{
	MutexGuard lock(m_mtx_name);
	return m_name;
}

void tvThread::SetName(const wxString& newname)
{
	MutexGuard lock(m_mtx_name);
	m_name = newname;
}

bool tvThread::IsSelf() const
{
	return !IsDetached() && pthread_equal(pthread_self(), m_thread);
}

bool tvThread::HasPendingException() const
{
	return m_except.load() != nullptr;
}

void tvThread::Start()
{
	MutexGuard lock(m_mtx_start);
	if (IsRunning())
	{
		ThreadLog_Write(GetName(), L"Start() called on running thread; ignorning...");
		return;
	}

	Detach();
	OnStart();
	delete m_except.exchange(nullptr);

	ThreadLog_Write(GetName(), L"Calling pthread_create...");
	if (pthread_create(&m_thread, nullptr, &tvThread::_internal_callback, this) != 0)
		throw Exception::ThreadCreationError(this);

	if (!m_sem_startup.WaitWithoutYield(3000))
	{
		RethrowException();
		throw Exception::BaseThreadError(this).SetDiagMsg(
			L"Thread creation error: %s thread never posted startup semaphore.");
	}
}

bool tvThread::Detach()
{
	if (m_detached.exchange(true))
		return false;
	pthread_detach(m_thread);
	return true;
}

void tvThread::Cancel(bool isBlocking)
{
	MutexGuard lock(m_mtx_start);
	if (IsDetached())
	{
		ThreadLog_WarnCancelDetached(GetName());
		return;
	}
	pthread_cancel(m_thread);
	if (isBlocking)
	{
		WaitOnSelf(m_mtx_InThread);
		_waitForRunningCleared();
		Detach();
	}
}

bool tvThread::Cancel(const wxTimeSpan& timeout)
{
	MutexGuard lock(m_mtx_start);
	if (IsDetached())
	{
		ThreadLog_WarnCancelDetached(GetName());
		return true;
	}
	pthread_cancel(m_thread);
	if (!WaitOnSelf(m_mtx_InThread, timeout))
		return false;
	_waitForRunningCleared();
	Detach();
	return true;
}

// The thread clears its running flag right after it lets go of the in-thread mutex. A waiter that
// got the mutex waits for that last step too, so that a Start() right after the wait is not taken
// for a start of a running thread.
void tvThread::_waitForRunningCleared() const
{
	if (IsSelf())
		return;
	while (IsRunning())
		sched_yield();
}

void tvThread::Block()
{
	WaitOnSelf(m_mtx_InThread);
	_waitForRunningCleared();
}

bool tvThread::Block(const wxTimeSpan& timeout)
{
	if (!WaitOnSelf(m_mtx_InThread, timeout))
		return false;
	_waitForRunningCleared();
	return true;
}

void tvThread::RethrowException() const
{
	Exception::BaseException* taken;
	{
		MutexGuard lock(m_mtx_except);
		taken = m_except.exchange(nullptr);
	}
	if (!taken)
		return;
	ScopedExcept owner(taken);
	owner->Rethrow();
}

TV_CANCELLABLE_FRAME void tvThread::TestCancel() const
{
	CancellationPoint cancellable;
	pthread_testcancel();
}

TV_CANCELLABLE_FRAME void tvThread::Sleep(int ms) const
{
	{
		CancellationPoint cancellable;
		PlainSleep(ms);
	}
	TestCancel();
}

// Called after a slice of a wait for this thread ran out. Returns true when the wait is over.
bool tvThread::_selfRunningTest(Mutex& mutex) const
{
	if (HasPendingException())
	{
		ThreadLog_Error(GetName(), wxString::Format(L"An exception was thrown while waiting on a %s.", L"mutex"));
		RethrowException();
	}

	if (!IsRunning())
	{
		// The thread may have ended cleanly right after the slice ran out.
		if (mutex.TryAcquire())
		{
			mutex.Release();
			return true;
		}
		throw Exception::CancelEvent(wxString::Format(
			L"Blocking thread %s was terminated while another thread was waiting on a %s.", GetName(), L"mutex"));
	}

	if (UseGuiWaits())
	{
		WaitGuiRecursionGuard guard("WaitForSelf");
		if (!guard.IsNested())
			YieldToMainThread();
		else
			ServeWaitingCallsToGui(); // the thread may be waiting for the GUI thread on its way to the end
	}
	return false;
}

void tvThread::WaitOnSelf(Mutex& mutex) const
{
	if (IsSelf())
		return;
	while (true)
	{
		if (mutex.WaitWithoutYield(SelfWaitInterval))
			return;
		if (_selfRunningTest(mutex))
			return;
	}
}

bool tvThread::WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const
{
	if (IsSelf())
		return true;
	s64 countdown = timeout.GetMilliseconds().GetValue();
	while (countdown > 0)
	{
		const s64 slice = std::min<s64>(countdown, SelfWaitIntervalMs);
		if (mutex.WaitWithoutYield(wxTimeSpan::Milliseconds(slice)))
			return true;
		if (_selfRunningTest(mutex))
			return true;
		countdown -= slice;
	}
	return false;
}

void tvThread::RestartMutex(Mutex& mutex)
{
	if (mutex.RecreateIfLocked())
		ThreadLog_Write(GetName(), L"Possible deadlock detected on restarted mutex!");
}

int tvThread::AddDeleteListener(DeleteListener listener)
{
	MutexGuard lock(m_mtx_listeners);
	const int id = m_nextListenerId++;
	m_onDelete.emplace_back(id, std::move(listener));
	return id;
}

void tvThread::RemoveDeleteListener(int id)
{
	MutexGuard lock(m_mtx_listeners);
	for (auto it = m_onDelete.begin(); it != m_onDelete.end(); ++it)
	{
		if (it->first == id)
		{
			m_onDelete.erase(it);
			return;
		}
	}
}

u64 tvThread::GetCpuTime() const
{
	if (!IsRunning() || IsDetached())
		return 0;
	clockid_t clock;
	if (pthread_getcpuclockid(m_thread, &clock) != 0)
		return 0;
	return CpuTimeOfClock(clock);
}

void tvThread::OnStart()
{
	m_native_id = 0;
	RestartMutex(m_mtx_InThread);
	m_sem_event.Reset();
	m_sem_startup.Reset();
}

void tvThread::OnThreadBegin()
{
	m_detached = false;
	m_running = true;
	m_native_id = CurrentNativeId();
}

void tvThread::OnThreadEnd()
{
	if (s_selfKeyValid)
		pthread_setspecific(ThreadSelfKey, nullptr);
	ReleaseSelfKeyUser();
	m_native_id = 0;

	std::vector<DeleteListener> listeners;
	{
		MutexGuard lock(m_mtx_listeners);
		for (auto& entry : m_onDelete)
			listeners.push_back(entry.second);
	}
	for (auto& listener : listeners)
		listener(0);
}

void tvThread::StoreException(Exception::BaseException* ex)
{
	delete m_except.exchange(ex);
}

void tvThread::RunWithExceptionLog(void (tvThread::*operation)())
{
	try
	{
		(this->*operation)();
	}
	catch (std::runtime_error& ex)
	{
		StoreException(Exception::RuntimeError::FromStdException(ex, GetName()).Clone());
	}
	catch (Exception::BaseException& ex)
	{
		Exception::BaseException* copy = ex.Clone();
		copy->DiagMsg() += wxString::Format(L"(thread:%s)", GetName());
		StoreException(copy);
	}
}

void tvThread::_try_run_body()
{
	RunThreadBody();
}

void tvThread::_try_thread_end()
{
	OnThreadEnd();
}

#if defined(__SANITIZE_ADDRESS__)
namespace
{
// A cancelled thread is unwound by the C library past frames whose stack poisoning the address sanitizer never
// clears; the clean-up's own calls would then land on stale poison. Everything below this frame is dead.
__attribute__((noinline)) void ClearDeadStackPoisoning()
{
	pthread_attr_t attr;
	if (pthread_getattr_np(pthread_self(), &attr) != 0)
		return;
	void* base = nullptr;
	size_t size = 0;
	const int got = pthread_attr_getstack(&attr, &base, &size);
	pthread_attr_destroy(&attr);
	volatile char here = 0;
	const uptr low = reinterpret_cast<uptr>(base);
	const uptr high = reinterpret_cast<uptr>(&here) - 128;
	if (got == 0 && high > low)
		__asan_unpoison_memory_region(base, high - low);
}
} // namespace
#endif

void tvThread::_ThreadCleanup()
{
#if defined(__SANITIZE_ADDRESS__)
	ClearDeadStackPoisoning();
#endif
	CancelDisabled nocancel;
	RunWithExceptionLog(&tvThread::_try_thread_end);
	m_mtx_InThread.Release();
	// Last: once the flag is clear the object may be destroyed by another thread.
	m_running.store(false, std::memory_order_release);
}

void tvThread::_internal_execute()
{
	m_mtx_InThread.AcquireWithoutYield();

	const wxString name = GetName();
	SetThreadDebuggerName(name.utf8_str());

	if (AddSelfKeyUser(name))
		pthread_setspecific(ThreadSelfKey, this);

	OnThreadBegin();
	m_sem_startup.Post();

	// Runs after a normal return and while a cancelled thread is unwound.
	struct Cleanup
	{
		tvThread* self;
		~Cleanup() { self->_ThreadCleanup(); }
	} cleanup{this};

	RunWithExceptionLog(&tvThread::_try_run_body);
}

void* tvThread::_internal_callback(void* itsme)
{
	if (!itsme)
		return nullptr;
	// Cancellation is enabled only inside the cancellation points.
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
	static_cast<tvThread*>(itsme)->_internal_execute();
	return nullptr;
}

} // namespace Threading
