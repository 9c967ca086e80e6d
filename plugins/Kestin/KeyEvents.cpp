/*
 * NextKeyEvent runs an input update, takes one event from the queue and passes it on, rewrites it,
 * swallows it or puts it back. A null result can therefore mean a swallowed or postponed event as
 * well as an empty queue. The full-screen Escape leaves s_escapePending set for
 * RestoreFullScreenIfEscaped, which Open calls when the window is opened again. Window, thread and
 * sleep calls go through replaceable function objects.
 */
#include "KeyEvents.h"

#include "InputUpdate.h"
#include "Kestin.h"
#include "KeyQueue.h"
#include "Settings.h"
#include "WindowHooks.h"
#include "X11Connection.h"

#include "Utilities/VirtualKeys.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Kestin
{
int32_t g_saveSlot = 0;

std::function<bool(uintptr_t)> g_windowIsFullScreen = X11::CoversScreen;
std::function<void(uintptr_t)> g_sendAltEnter = [](uintptr_t) { X11::SendAltEnter(); };
std::function<void(std::function<void()>)> g_startThread = [](std::function<void()> fn)
{ std::thread(std::move(fn)).detach(); };
std::function<void(uint32_t)> g_sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
std::function<void()> g_refreshTitle = WindowHooks::RefreshTitle;

namespace
{
keyEvent s_event;
int8_t s_calls;
// Both flags follow the events as they are dequeued; the releases that Init queues bring them back
// to false.
bool s_shiftHeld = false;
bool s_altHeld = false;
bool s_escapePending = false;
uint32_t s_escapeTime = 0;

constexpr uint32_t F2Key = 0x71, F4Key = 0x73;
} // namespace

void StartAltEnterThread(uintptr_t window)
{
	// The window id is captured by value because the thread may outlive this call.
	g_startThread(
		[window]
		{
			g_sleep(100);
			g_sendAltEnter(window);
		});
}

void RestoreFullScreenIfEscaped(uintptr_t window)
{
	if (s_escapePending && !g_windowIsFullScreen(window))
		StartAltEnterThread(window);
	// Cleared even if the window is still full screen, so one Escape restores it at most once.
	s_escapePending = false;
}

keyEvent* NextKeyEvent()
{
	// With the plug-in opened more than once, only every open-count-th call is answered.
	if (++s_calls < g_openCount)
		return nullptr;
	s_calls = 0;
	UpdatePads(Update_KeyEvents, 0);
	if (!DequeueKeyEvent(&s_event))
		return nullptr;
	const bool press = s_event.event == KeyEvent_Pressed;
	if (press && g_settings.escapeFullscreenHack &&
		(s_event.key == VirtualKey::Escape || s_event.key == DelayedEscapeKey))
	{
		if (s_event.key == VirtualKey::Escape && g_windowIsFullScreen(g_topWindow))
		{
			// The host sees the Escape only once the window has left full screen.
			s_escapeTime = g_clock();
			QueueKeyEvent(KeyEvent_Pressed, DelayedEscapeKey);
			StartAltEnterThread(g_topWindow);
			s_escapePending = true;
			return nullptr;
		}
		// The wait goes by time alone: at 999 ms the placeholder returns to the end of the queue,
		// at 1000 ms it becomes a plain Escape below. The queue does not treat it as an Escape
		// press, so other keys still get through meanwhile.
		if (s_event.key == DelayedEscapeKey && static_cast<uint32_t>(g_clock() - s_escapeTime) < 1000)
		{
			QueueKeyEvent(KeyEvent_Pressed, DelayedEscapeKey);
			return nullptr;
		}
		s_event.key = VirtualKey::Escape;
		return &s_event;
	}
	switch (s_event.key)
	{
		case F2Key:
			if (press)
			{
				// Adding 9 steps back by one without a negative remainder: 3 becomes 2 and 0
				// becomes 9. The F2 event itself still reaches the host.
				g_saveSlot = (g_saveSlot + (s_shiftHeld ? 9 : 1)) % 10;
				if (g_settings.saveStateTitle)
					g_refreshTitle();
			}
			break;
		case F4Key:
			// Swallows the release as well as the press while Alt is held.
			if (s_altHeld)
				return nullptr;
			break;
		case VirtualKey::Shift:
		case VirtualKey::LeftShift:
		case VirtualKey::RightShift:
			s_event.key = VirtualKey::Shift;
			s_shiftHeld = press;
			break;
		case VirtualKey::LeftControl:
		case VirtualKey::RightControl: s_event.key = VirtualKey::Control; break;
		case VirtualKey::Menu:
		case VirtualKey::LeftMenu:
		case VirtualKey::RightMenu:
			s_event.key = VirtualKey::Menu;
			s_altHeld = press;
			break;
		default: break;
	}
	return &s_event;
}

std::wstring GetKeyName(uint32_t code)
{
	struct Named
	{
		uint32_t code;
		const wchar_t* name;
	};
	static const Named table[] = {
		{0x0C, L"Clear"},       {0x13, L"Pause"},     {0x29, L"Select"},     {0x2A, L"Print"},    {0x2B, L"Execute"},
		{0x2C, L"Prnt Scrn"},   {0x2F, L"Help"},      {0x6C, L"|"},          {0x90, L"Num Lock"}, {0xA0, L"Left Shift"},
		{0xA1, L"Right Shift"}, {0xA2, L"Left Ctrl"}, {0xA3, L"Right Ctrl"}, {0xA4, L"Left Alt"}, {0xA5, L"Right Alt"},
		{0xA6, L"Back"},        {0xA7, L"Forward"},   {0xA8, L"Refresh"},    {0xA9, L"Stop"},     {0xAA, L"Search"},
		{0xAB, L"Favorites"},   {0xAC, L"Browser"},   {0xFA, L"Play"},       {0xFB, L"Zoom"},
	};
	// The table is searched first, so its names win over the X library's.
	for (const Named& entry : table)
		if (entry.code == code)
			return entry.name;
	// The X keysym this code comes from, named as the X library names it.
	if (code != 0 && code < 256)
		for (unsigned long keysym : {0x0000ul, 0xFE00ul, 0xFF00ul})
			for (unsigned long k = keysym; k < keysym + 0x100; ++k)
				if (VirtualKeyFromKeysym(k) == code)
					if (const char* name = XKeysymToString(k))
					{
						std::wstring text;
						for (size_t i = 0; name[i] && i < 19; ++i)
							text += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
						return text;
					}
	wchar_t text[16];
	// Code 0, codes from 256 up and codes without a named keysym end here. The buffer just fits
	// the longest text, a minus sign and ten digits after "Key ", with its terminator.
	std::swprintf(text, 16, L"Key %i", static_cast<int>(code));
	return text;
}
} // namespace Kestin
