/*
 * Measures the frame rate from a ring of time stamps, turns it into vsync on/off decisions and
 * translates key numbers for the GUI. FramerateCounter is fed by Tick once a frame, and
 * GetFramerate derives the average from the oldest and newest stamps. UpdateManagedVsync takes
 * such a rate and changes vsync only after several slow or fast frames in a row, keeping its
 * counts in the caller's ManagedVsyncState. The two key functions are stateless.
 */
#include "gui/AppVsync.h"

#include "Utilities/HostSystem.h"
#include "Utilities/VirtualKeys.h"

#include <wx/defs.h>

ManagedVsyncState ManagedVsync;

// --------------------------------------------------------------------------------------------------------------------
// FramerateCounter
// --------------------------------------------------------------------------------------------------------------------
FramerateCounter::FramerateCounter(Clock clock, u64 frequency)
	: m_clock(clock ? clock : GetCpuTicks), m_frequency(clock ? frequency : GetTickFrequency())
{
	// Reset reads m_clock, so it has to follow the initialisers. A given frequency is ignored when
	// the clock is null.
	Reset();
}

void FramerateCounter::Reset()
{
	m_warmup = 64;
	m_index = 0;
	const u64 now = m_clock();
	// Filling every slot with the reset time lets GetFramerate subtract the slot after the newest
	// one before the ring has gone round once.
	for (u64& sample : m_samples)
		sample = now;
}

void FramerateCounter::Tick()
{
	m_index = (m_index + 1) % 64;
	m_samples[m_index] = m_clock();
	// Stops at 1 because 64 stamps enclose 63 frame intervals, the largest divisor GetFramerate
	// may use.
	if (m_warmup > 1)
		--m_warmup;
}

double FramerateCounter::GetFramerate() const
{
	if (m_warmup > 32)
		return 0.0;
	// The counter runs at 1 GHz: a frame longer than 4.29 s would wrap in 32 bits.
	const u64 span = m_samples[m_index] - m_samples[(m_index + 1) % 64];
	// The divisor lies between 32 and 63. After 32 ticks of 20,000,000 at 1 GHz the span is
	// 640,000,000, giving 20,000,000 ticks a frame and a rate of 50.
	const u64 ticksPerFrame = span / u64(64 - m_warmup);
	if (ticksPerFrame == 0)
		return 0.0;
	return double(m_frequency) / double(ticksPerFrame);
}

// --------------------------------------------------------------------------------------------------------------------
// Managed vsync
// --------------------------------------------------------------------------------------------------------------------
void UpdateManagedVsync(ManagedVsyncState& state, double rate, bool pal, bool limiterOff, void (*setVsync)(int))
{
	// Repeats setVsync(0) on each call while the limiter is off. Once it is on again, vsync needs
	// a full run of fast frames to return.
	if (limiterOff)
	{
		state.vsyncOn = false;
		state.slowCount = 0;
		state.fastCount = 0;
		if (setVsync)
			setVsync(0);
		return;
	}
	const double threshold = pal ? 49.2 : 59.0;
	// A rate that is not a number counts as fast, none (0) as slow.
	if (rate < threshold)
	{
		++state.slowCount;
		state.fastCount = 0;
		// Vsync goes off at the 4th slow frame in a row for PAL, the 5th otherwise; one fast frame
		// starts the count again.
		if (state.slowCount > (pal ? 3 : 4) && state.vsyncOn)
		{
			state.vsyncOn = false;
			if (setVsync)
				setVsync(0);
		}
	}
	else
	{
		++state.fastCount;
		state.slowCount = 0;
		// Coming back takes longer than going off: 16 fast frames in a row for PAL, 13 otherwise.
		if (state.fastCount > (pal ? 15 : 12) && !state.vsyncOn)
		{
			state.vsyncOn = true;
			if (setVsync)
				setVsync(1);
		}
	}
}

// --------------------------------------------------------------------------------------------------------------------
// Keys
// --------------------------------------------------------------------------------------------------------------------
int VirtualKeyToWxKey(u32 vk)
{
	using namespace VirtualKey;
	if (vk >= F1 && vk < F1 + 24)
		return WXK_F1 + int(vk - F1);
	if (vk >= Numpad0 && vk <= Numpad0 + 9)
		return WXK_NUMPAD0 + int(vk - Numpad0);
	switch (vk)
	{
		// The special keys.
		case Backspace: return WXK_BACK;
		case Tab: return WXK_TAB;
		case Escape: return WXK_ESCAPE;
		case Space: return WXK_SPACE;
		case Pause: return WXK_PAUSE;
		case CapsLock: return WXK_CAPITAL;
		case NumLock: return WXK_NUMLOCK;
		case ScrollLock: return WXK_SCROLL;
		case PrintScreen: return WXK_SNAPSHOT;
		case Multiply: return WXK_NUMPAD_MULTIPLY;
		case Add: return WXK_NUMPAD_ADD;
		case Separator: return WXK_NUMPAD_SEPARATOR;
		case Subtract: return WXK_NUMPAD_SUBTRACT;
		case Decimal: return WXK_NUMPAD_DECIMAL;
		case Divide: return WXK_NUMPAD_DIVIDE;
		case LeftWindows: return WXK_WINDOWS_LEFT;
		case RightWindows: return WXK_WINDOWS_RIGHT;
		case Apps: return WXK_WINDOWS_MENU;
		case Shift:
		case LeftShift:
		case RightShift: return WXK_SHIFT;
		case Control:
		case LeftControl:
		case RightControl: return WXK_CONTROL;
		case Menu:
		case LeftMenu:
		case RightMenu: return WXK_ALT;
		// Navigation.
		case Return: return WXK_RETURN;
		case PageUp: return WXK_PAGEUP;
		case PageDown: return WXK_PAGEDOWN;
		case End: return WXK_END;
		case Home: return WXK_HOME;
		case Left: return WXK_LEFT;
		case Up: return WXK_UP;
		case Right: return WXK_RIGHT;
		case Down: return WXK_DOWN;
		case Insert: return WXK_INSERT;
		case Delete: return WXK_DELETE;
		// Punctuation, by the US layout's key.
		case Semicolon: return ';';
		case Plus: return '+';
		case Comma: return ',';
		case Minus: return '-';
		case Period: return '.';
		case Slash: return '/';
		case Grave: return '~';
		case LeftBracket: return '[';
		case Backslash: return '\\';
		case RightBracket: return ']';
		case Quote: return '\'';
		default: return 0;
	}
}

u32 AcceleratorCode(int keyCode, bool control, bool alt, bool shift)
{
	const u32 modifiers = (control ? 2u : 0u) | (alt ? 4u : 0u) | (shift ? 8u : 0u);
	// The mask keeps a key code from spilling into the modifier bits. Control and Shift with key
	// 0x41 give 2 | 8 = 10, so the code is 0x000A0041.
	return (u32(keyCode) & 0xFFFF) | (modifiers << 16);
}
