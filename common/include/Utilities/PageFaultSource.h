#pragma once

// Page faults as events.
//
// One process-wide SIGSEGV handler (installed by PageFaultSource_Create, run on an alternate signal
// stack where the thread has one) takes the global page-fault mutex and offers the faulting address
// to the registered listeners in registration order; the first one that sets the handled flag wins,
// and the faulting instruction is then retried. A fault that nobody claims puts the previous signal
// action back and returns, so the instruction faults again and the process crashes as it would have
// without us. Nothing is thrown out of the handler: a listener that throws is logged and its fault
// counts as unclaimed.

#include "Utilities/Threading.h"
#include "Utilities/Types.h"

#include <vector>

class BaseVmReserveListener;

struct PageFaultRecord
{
	uptr addr = 0;
};

class IEventListener_PageFault
{
public:
	virtual ~IEventListener_PageFault() = default;

	// Page faults carry a handled flag; DispatchException is the entry to use.
	virtual void DispatchEvent(const PageFaultRecord& info);
	virtual void DispatchException(const PageFaultRecord& info, bool& handled);

protected:
	virtual void OnPageFaultEvent(const PageFaultRecord& info, bool& handled);
};

// A listener that registers itself with the page-fault source for its lifetime.
// The source must exist when one is constructed.
class PageFaultListener : public IEventListener_PageFault
{
public:
	PageFaultListener();
	~PageFaultListener() override;

	PageFaultListener(const PageFaultListener&) = delete;
	PageFaultListener& operator=(const PageFaultListener&) = delete;
};

// Forwards faults to the reserve that owns it.
class EventListenerBinding final : public PageFaultListener
{
public:
	explicit EventListenerBinding(BaseVmReserveListener* owner) : m_owner(owner) {}

protected:
	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override;

private:
	BaseVmReserveListener* m_owner;
};

class PageFaultSource
{
public:
	void Add(IEventListener_PageFault& listener);
	// Removes every entry of the listener.
	void Remove(IEventListener_PageFault& listener);
	// Offers the fault to the listeners; true when one of them handled it. The caller holds the
	// global page-fault mutex (PageFaultExceptionFilter does).
	bool Dispatch(const PageFaultRecord& info);

	size_t GetListenerCount() const;

private:
	mutable Threading::Mutex m_listeners_lock;
	std::vector<IEventListener_PageFault*> m_listeners;
	std::vector<IEventListener_PageFault*> m_cache_copy;
	bool m_cache_valid = false;
	bool m_handled = false;
};

// The one source of the process; null until PageFaultSource_Create and after PageFaultSource_Delete.
extern PageFaultSource* Source_PageFault;

// Creates the source (nothing when it exists) and installs the SIGSEGV handler once per process.
void PageFaultSource_Create();
void PageFaultSource_Delete();

// Serialises the fault under the global page-fault mutex and dispatches it; true when handled.
// The signal handler calls it; tests may call it directly.
bool PageFaultExceptionFilter(uptr fault_address);

// Gives the calling thread an alternate signal stack (kept until the thread ends), so that the fault
// handler can run even when the thread's own stack is what faulted. Threads that may fault call it.
void PageFaultSource_InstallSignalStack();
