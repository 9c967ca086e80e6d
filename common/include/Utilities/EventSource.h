#pragma once

// A list of listeners of one kind of notice. Listeners are added and removed from any thread;
// dispatch (normally on the GUI thread) calls each of them in the order they were added, on a copy
// of the list, so a listener may add or remove listeners while it runs. An exception of the
// program's family thrown by one listener is logged and the dispatch goes on with the next.

#include <algorithm>
#include <vector>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

template <typename EvtParams>
class IEventDispatcher
{
public:
	using EvtParamType = EvtParams;

	virtual ~IEventDispatcher() = default;
	virtual void DispatchEvent(const EvtParams& evt) = 0;
};

// Writes the log line for a listener that threw; the text is written literally.
void EventSourceLogListenerError(const Exception::BaseException& ex);

template <typename ListenerType>
class EventSource
{
public:
	using EvtParams = typename ListenerType::EvtParamType;

	EventSource() = default;
	EventSource(const EventSource&) = delete;
	EventSource& operator=(const EventSource&) = delete;

	void Add(ListenerType& listener)
	{
		Threading::ScopedLock lock(m_lock);
		m_listeners.push_back(&listener);
	}

	void Remove(ListenerType& listener)
	{
		Threading::ScopedLock lock(m_lock);
		m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), &listener), m_listeners.end());
	}

	size_t Count() const
	{
		Threading::ScopedLock lock(m_lock);
		return m_listeners.size();
	}

	void Dispatch(const EvtParams& evt)
	{
		std::vector<ListenerType*> copy;
		{
			Threading::ScopedLock lock(m_lock);
			copy = m_listeners;
		}
		for (ListenerType* listener : copy)
		{
			try
			{
				listener->DispatchEvent(evt);
			}
			catch (Exception::BaseException& ex)
			{
				EventSourceLogListenerError(ex);
			}
		}
	}

protected:
	mutable Threading::Mutex m_lock;
	std::vector<ListenerType*> m_listeners;
};
