#pragma once

// The GS plug-in's own output window (a plug-in without GSopen2 draws in a window it makes itself), watched for the
// user closing it. The window belongs to the plug-in's X connection, so the window manager's close request reaches
// the plug-in only; the plug-in takes the window from the screen (it withdraws it) and keeps drawing into it until it
// is closed. The program sees the window go on a connection of its own and reacts as to a close of its own GS
// window (TavriApp::OnGameWindowClosed). An iconified window is not closed: the window manager marks it iconic.
//
// Only the window's going counts, never a window that was never shown (a plug-in's hidden window). The program's
// own close of the GS plug-in stops the watch first, so the window's destruction there is not taken for the user's.

#include <cstdint>

namespace GameWindowWatch
{
// From any thread: the window watched from now on, 0 for none. The X side follows on the GUI thread.
void Follow(uintptr_t window);
// The window followed now (0: none).
uintptr_t Followed();
// How many events of the followed windows the GUI thread has read so far (tests wait for them).
unsigned EventsTaken();
} // namespace GameWindowWatch
