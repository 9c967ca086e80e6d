/*
 * Keeps the newest key event in one slot, which Take copies to a second record so that later
 * messages leave the caller's event unchanged until the next Take.
 */
#include "PendingKey.h"

namespace
{
keyEvent s_pending = {0, KeyEvent_None};
keyEvent s_handed = {0, KeyEvent_None};
} // namespace

namespace PendingKey
{
bool OnWindowMessage(WindowMessage message, uint32_t virtualKey, bool autoRepeat)
{
	switch (message)
	{
		case WindowMessage::KeyDown:
			if (!autoRepeat)
				s_pending = {virtualKey, KeyEvent_Pressed};
			return true;
		case WindowMessage::KeyUp: s_pending = {virtualKey, KeyEvent_Released}; return true;
		case WindowMessage::Destroy:
		// The Escape press replaces a key event still waiting to be taken.
		case WindowMessage::Quit: s_pending = {EscapeKey, KeyEvent_Pressed}; return false;
		case WindowMessage::Other: break;
	}
	return false;
}

keyEvent* Take()
{
	s_handed = s_pending;
	s_pending.event = KeyEvent_None;
	return &s_handed;
}

void Clear()
{
	s_pending.event = KeyEvent_None;
}
} // namespace PendingKey
