#pragma once

// Dorvin's attachment to the host's output window: at most one window is hooked at a time, and hooking a second
// one first lets go of the first. The window's key reader turns the window's key messages into
// PendingKey::OnWindowMessage calls; Pump lets it deliver what arrived since the last call.

#include <cstdint>

namespace WindowHook
{
void Attach(uintptr_t window);
void Detach();
// Delivers the key messages that reached the hooked window since the last call.
void Pump();

bool IsAttached();
uintptr_t AttachedWindow();
} // namespace WindowHook
