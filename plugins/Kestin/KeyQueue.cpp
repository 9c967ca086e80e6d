/*
 * A ring buffer in which equal indexes mean empty, which is why one entry stays unused. Both
 * indexes and the entries are touched only under s_lock, so events can be queued and read on
 * different threads.
 */
#include "KeyQueue.h"

#include "Utilities/VirtualKeys.h"

#include <mutex>

namespace Kestin
{
namespace
{
constexpr int QueueSize = 16;

std::mutex s_lock;
keyEvent s_queue[QueueSize];
int s_next = 0; // the oldest event
int s_last = 0; // where the next event goes

bool IsEscapePress(const keyEvent& event)
{
	return event.key == VirtualKey::Escape && event.event == KeyEvent_Pressed;
}
} // namespace

void QueueKeyEvent(uint32_t event, uint32_t key)
{
	std::lock_guard<std::mutex> guard(s_lock);
	// Looking at the oldest entry is enough, because an Escape press empties the queue before it
	// is stored.
	if (s_next != s_last && IsEscapePress(s_queue[s_next]))
		return;
	const keyEvent incoming = {key, event};
	if (IsEscapePress(incoming))
		s_next = s_last;
	s_queue[s_last] = incoming;
	s_last = (s_last + 1) % QueueSize;
	// The queue is full: without dropping the oldest event, the equal indexes would read as empty.
	if (s_last == s_next)
		s_next = (s_next + 1) % QueueSize;
}

bool DequeueKeyEvent(keyEvent* out)
{
	std::lock_guard<std::mutex> guard(s_lock);
	if (s_next == s_last)
		return false;
	*out = s_queue[s_next];
	s_next = (s_next + 1) % QueueSize;
	return true;
}

void ClearKeyQueue()
{
	std::lock_guard<std::mutex> guard(s_lock);
	s_next = s_last = 0;
}
} // namespace Kestin
