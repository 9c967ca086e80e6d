#pragma once

// A list of listeners of one kind of notice. Listeners are added and removed from any thread, under the
// source's lock; dispatch (normally on the GUI thread) calls each of them in the order they were added.
//
// Dispatch walks a snapshot of the list, rebuilt only by the first dispatch after an add or a remove, so an
// ordinary dispatch copies nothing. The snapshot is immutable and shared: a dispatch keeps the one it began
// with even when a listener's handler adds or removes listeners and dispatches again. A listener removed while
// a dispatch is under way (its binding destroyed by another listener, say) is never called by that dispatch
// afterwards: each dispatch in progress is told of every removal. A listener added during a dispatch is called
// from the next one.
//
// An exception of the program's family thrown by one listener is logged and the dispatch goes on with the
// next; other exceptions are not caught.

#include <algorithm>
#include <list>
#include <memory>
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
	using ListenerList = std::list<ListenerType*>;
	using ListenerIterator = typename ListenerList::iterator;
	using Snapshot = std::vector<ListenerType*>;
	using SnapshotIterator = typename Snapshot::const_iterator;

	EventSource() = default;
	EventSource(const EventSource&) = delete;
	EventSource& operator=(const EventSource&) = delete;
	virtual ~EventSource() = default;

	// Appends the listener; returns the position of its entry.
	virtual ListenerIterator Add(ListenerType& listener)
	{
		ListLock lock(m_lock);
		return AddFast(listener);
	}

	// Unlinks one entry; the end position changes nothing but the snapshot's validity.
	virtual void RemoveAt(const ListenerIterator& listenerHandle)
	{
		ListLock lock(m_lock);
		m_snapshotValid = false;
		if (listenerHandle == m_listeners.end())
			return;
		NoteRemoval(*listenerHandle);
		m_listeners.erase(listenerHandle);
	}

	// Removes every entry of the listener.
	virtual void Remove(ListenerType& listener)
	{
		ListLock lock(m_lock);
		m_snapshotValid = false;
		NoteRemoval(&listener);
		m_listeners.remove(&listener);
	}

	// Without locking: the caller holds the lock or knows no other thread touches the source. The same
	// listener added twice is called twice.
	virtual ListenerIterator AddFast(ListenerType& listener)
	{
		m_snapshotValid = false;
		return m_listeners.insert(m_listeners.end(), &listener);
	}

	void Dispatch(const EvtParams& evt)
	{
		std::shared_ptr<const Snapshot> snapshot;
		DispatchFrame frame;
		{
			ListLock lock(m_lock);
			if (!m_snapshotValid)
			{
				m_snapshot = std::make_shared<const Snapshot>(m_listeners.begin(), m_listeners.end());
				m_snapshotValid = true;
			}
			if (m_snapshot->empty())
				return;
			snapshot = m_snapshot;
			frame.next = m_frames;
			m_frames = &frame;
		}

		struct Unlink
		{
			EventSource& source;
			DispatchFrame& frame;
			~Unlink()
			{
				ListLock lock(source.m_lock);
				for (DispatchFrame** at = &source.m_frames; *at; at = &(*at)->next)
				{
					if (*at == &frame)
					{
						*at = frame.next;
						break;
					}
				}
			}
		} unlink{*this, frame};

		CurrentFrame() = &frame;
		DispatchRange(snapshot->begin(), snapshot->end(), evt);
	}

	// Calls every listener of the range in order; a listener removed since the dispatch began is skipped.
	virtual void DispatchRange(const SnapshotIterator& first, const SnapshotIterator& last, const EvtParams& evt)
	{
		DispatchFrame* const frame = CurrentFrame();
		CurrentFrame() = nullptr;
		for (SnapshotIterator it = first; it != last; ++it)
		{
			if (frame && WasRemoved(*frame, *it))
				continue;
			try
			{
				(*it)->DispatchEvent(evt);
			}
			catch (Exception::BaseException& ex)
			{
				EventSourceLogListenerError(ex);
			}
		}
	}

	size_t Count() const
	{
		ListLock lock(m_lock);
		return m_listeners.size();
	}

	// Whether the next dispatch walks the snapshot it has (no add or remove since it was built).
	bool IsSnapshotValid() const
	{
		ListLock lock(m_lock);
		return m_snapshotValid;
	}

protected:
	// One per dispatch under way; removals are recorded in every frame.
	struct DispatchFrame
	{
		std::vector<ListenerType*> removed;
		DispatchFrame* next = nullptr;
	};

	// The list lock never yields to the GUI while it waits: a dispatch must not run other events in between.
	struct ListLock
	{
		Threading::Mutex& mutex;
		explicit ListLock(Threading::Mutex& m) : mutex(m) { mutex.AcquireWithoutYield(); }
		~ListLock() { mutex.Release(); }
	};

	// Handed from Dispatch to the DispatchRange it calls, on the dispatching thread.
	static DispatchFrame*& CurrentFrame()
	{
		static thread_local DispatchFrame* frame = nullptr;
		return frame;
	}

	void NoteRemoval(ListenerType* listener)
	{
		for (DispatchFrame* frame = m_frames; frame; frame = frame->next)
			frame->removed.push_back(listener);
	}

	bool WasRemoved(const DispatchFrame& frame, ListenerType* listener) const
	{
		ListLock lock(m_lock);
		return std::find(frame.removed.begin(), frame.removed.end(), listener) != frame.removed.end();
	}

	mutable Threading::Mutex m_lock;
	ListenerList m_listeners;
	std::shared_ptr<const Snapshot> m_snapshot;
	bool m_snapshotValid = false;
	DispatchFrame* m_frames = nullptr;
};
