#include "Utilities/PageFaultSource.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <unistd.h>

PageFaultSource* Source_PageFault = nullptr;

namespace
{
// Serialises dispatch: listeners run one fault at a time, whichever thread faulted.
Threading::Mutex PageFaultMutex;

struct sigaction PreviousAction;
std::atomic<bool> HandlerInstalled{false};

// The handler must never yield to the GUI toolkit, so it takes its locks plainly.
class PlainLock
{
public:
	explicit PlainLock(Threading::Mutex& mutex) : m_mutex(mutex) { m_mutex.AcquireWithoutYield(); }
	~PlainLock() { m_mutex.Release(); }
	PlainLock(const PlainLock&) = delete;
	PlainLock& operator=(const PlainLock&) = delete;

private:
	Threading::Mutex& m_mutex;
};

void RestorePreviousAction()
{
	sigaction(SIGSEGV, &PreviousAction, nullptr);
	HandlerInstalled = false;
}

void SigsegvHandler(int sig, siginfo_t* info, void*)
{
	const int saved_errno = errno;
	// Only a fault of an instruction can be retried; a SIGSEGV sent by someone is passed on.
	if (info->si_code > 0 && PageFaultExceptionFilter(reinterpret_cast<uptr>(info->si_addr)))
	{
		errno = saved_errno;
		return;
	}
	// Unclaimed: with the previous action back in place the instruction faults again on return and
	// takes the path it would have taken without us (normally the end of the process).
	RestorePreviousAction();
	if (info->si_code <= 0)
		raise(sig);
	errno = saved_errno;
}

void InstallHandler()
{
	bool expected = false;
	if (!HandlerInstalled.compare_exchange_strong(expected, true))
		return;
	struct sigaction action = {};
	action.sa_sigaction = &SigsegvHandler;
	action.sa_flags = SA_SIGINFO | SA_ONSTACK;
	sigemptyset(&action.sa_mask);
	sigaction(SIGSEGV, &action, &PreviousAction);
}

struct ThreadSignalStack
{
	void* memory = nullptr;

	~ThreadSignalStack()
	{
		if (!memory)
			return;
		stack_t ss = {};
		ss.ss_flags = SS_DISABLE;
		sigaltstack(&ss, nullptr);
		std::free(memory);
	}
};
thread_local ThreadSignalStack SignalStack;
} // namespace

// --------------------------------------------------------------------------------------
//  Listeners
// --------------------------------------------------------------------------------------
void IEventListener_PageFault::DispatchEvent(const PageFaultRecord&)
{
	// The report names the function plainly, without the signature the site macros would give it.
	tvOnAssertFailed(AssertOrigin{TV_WIDEN(__FILE__), "IEventListener_PageFault::DispatchEvent", L"false", __LINE__},
					 L"Don't call me, damnit.  Use DispatchException instead.", true);
}

void IEventListener_PageFault::DispatchException(const PageFaultRecord& info, bool& handled)
{
	OnPageFaultEvent(info, handled);
}

void IEventListener_PageFault::OnPageFaultEvent(const PageFaultRecord&, bool&) {}

PageFaultListener::PageFaultListener()
{
	tvAssertMsg(Source_PageFault, "Page fault listener created before the page fault source.");
	if (Source_PageFault)
		Source_PageFault->Add(*this);
}

PageFaultListener::~PageFaultListener()
{
	if (Source_PageFault)
		Source_PageFault->Remove(*this);
}

void EventListenerBinding::OnPageFaultEvent(const PageFaultRecord& info, bool& handled)
{
	m_owner->OnPageFaultEvent(info, handled);
}

// --------------------------------------------------------------------------------------
//  PageFaultSource
// --------------------------------------------------------------------------------------
void PageFaultSource::Add(IEventListener_PageFault& listener)
{
	Threading::MutexGuard lock(m_listeners_lock);
	m_listeners.push_back(&listener);
	m_cache_valid = false;
}

void PageFaultSource::Remove(IEventListener_PageFault& listener)
{
	Threading::MutexGuard lock(m_listeners_lock);
	m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), &listener), m_listeners.end());
	m_cache_valid = false;
}

size_t PageFaultSource::GetListenerCount() const
{
	Threading::MutexGuard lock(m_listeners_lock);
	return m_listeners.size();
}

bool PageFaultSource::Dispatch(const PageFaultRecord& info)
{
	m_handled = false;
	{
		PlainLock lock(m_listeners_lock);
		if (!m_cache_valid)
		{
			m_cache_copy = m_listeners;
			m_cache_valid = true;
		}
	}

	// Nothing may leave here: the caller is a signal handler, possibly above generated code. A listener
	// that throws has not dealt with the fault, so the fault counts as unclaimed.
	for (IEventListener_PageFault* listener : m_cache_copy)
	{
		try
		{
			listener->DispatchException(info, m_handled);
		}
		catch (const Exception::BaseException& ex)
		{
			Console.Error(L"Unhandled BaseException in %ls (ignored!):", L"PageFaultSource::Dispatch");
			Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
			return m_handled = false;
		}
		catch (const std::exception& ex)
		{
			Console.Error(L"Unhandled std::exception in %ls (ignored!):", L"PageFaultSource::Dispatch");
			Console.Error("%s", ex.what());
			return m_handled = false;
		}
		catch (...)
		{
			Console.Error(L"Unhandled exception in %ls (ignored!)", L"PageFaultSource::Dispatch");
			return m_handled = false;
		}
		if (m_handled)
			break;
	}
	return m_handled;
}

void PageFaultSource_Create()
{
	if (!Source_PageFault)
		Source_PageFault = new PageFaultSource;
	PageFaultSource_InstallSignalStack();
	InstallHandler();
}

void PageFaultSource_Delete()
{
	delete Source_PageFault;
	Source_PageFault = nullptr;
}

bool PageFaultExceptionFilter(uptr fault_address)
{
	PageFaultSource* source = Source_PageFault;
	if (!source)
		return false;
	PlainLock lock(PageFaultMutex);
	PageFaultRecord record;
	record.addr = fault_address;
	return source->Dispatch(record);
}

void PageFaultSource_InstallSignalStack()
{
	if (SignalStack.memory)
		return;
	stack_t current = {};
	if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
		return; // the thread has one already (a sanitizer's, for one)

	const long minimum = sysconf(_SC_MINSIGSTKSZ);
	const size_t size = std::max<size_t>(64 * 1024, minimum > 0 ? static_cast<size_t>(minimum) * 4 : 0);
	void* memory = std::malloc(size);
	if (!memory)
		return;
	stack_t ss = {};
	ss.ss_sp = memory;
	ss.ss_size = size;
	if (sigaltstack(&ss, nullptr) != 0)
	{
		std::free(memory);
		return;
	}
	SignalStack.memory = memory;
}
