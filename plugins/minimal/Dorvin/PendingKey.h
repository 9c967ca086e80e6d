#pragma once

// Dorvin's one pending key event, fed by the key messages of the host's output window and taken by PADkeyEvent.
//
// Only one event is pending: a key pressed and released between two PADkeyEvent calls reports the release only.
// The record handed to the host is static and never null; its event is 0 when no key came.

#include "PluginInterface.h"

namespace PendingKey
{
enum class WindowMessage
{
	KeyDown,
	KeyUp,
	Destroy, // the window is going away: the host sees an Escape press
	Quit,
	Other,
};

constexpr uint32_t EscapeKey = 27;

// Records the event a window message means; true when the message is swallowed (the window does not see it).
// A key-down that the keyboard repeats makes no event.
bool OnWindowMessage(WindowMessage message, uint32_t virtualKey, bool autoRepeat);

// Copies the pending event into the static record, clears the pending event (the key stays) and returns the
// record.
keyEvent* Take();

// Forgets the pending event.
void Clear();
} // namespace PendingKey
