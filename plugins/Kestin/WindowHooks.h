#pragma once

// What Kestin watches of the host's windows while it is open. X has no way to take over another client's
// window procedure, so each hook list is an event filter on the plug-in's own X connection: the connection asks
// for the window's structure, focus, property and key events (what a second client may ask for) and hands each
// event to the list's hooks. Both clients see every event; nothing can be swallowed.

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Kestin::WindowHooks
{
// A hook returns Continue, or Remove to leave the list.
enum HookResult
{
	Continue = 0,
	Remove = 1,
};
using Hook = std::function<HookResult(const XEvent& event)>;

class HookList
{
public:
	// Watches the window (releasing the one before); false when it cannot be watched.
	bool Attach(uintptr_t window);
	// Adds a hook under an id the owner removes it by.
	void AddHook(int id, Hook hook);
	void RemoveHook(int id);
	bool HasHook(int id);
	// Removes every hook and stops watching.
	void Release();
	uintptr_t Window() const { return m_window; }
	// Runs the hooks on an event of this list's window.
	void Dispatch(const XEvent& event);

private:
	std::recursive_mutex m_lock;
	uintptr_t m_window = 0;
	std::vector<std::pair<int, Hook>> m_hooks;
};

// A: the window PADopen was given; B: its top-level window when that is another one; C: the dialogs'.
HookList& ListA();
HookList& ListB();
HookList& ListC();

// Hooks the window PADopen was given and its top-level window: the main hook (focus, destruction) and the title
// hook; false when a window cannot be hooked.
bool AttachMain(uintptr_t window, uintptr_t topWindow);
void ReleaseMain();

// Hands every event waiting on the plug-in's connection to the lists' hooks.
void Pump();

// The marker the title carries while "Save State in Title" is on.
extern const char* const TitleMarker;
// The title with " | State(Kestin) %i" added, or empty when it is left alone: texts of 1 to 149 characters
// without the marker.
std::string TitledText(const std::string& title, int slot);
// Sets the top-level window's title again, so that the title hook shows the current slot.
void RefreshTitle();
} // namespace Kestin::WindowHooks
