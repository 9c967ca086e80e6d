#pragma once

// Real pointer input through XTest, on an X connection of the caller's own (so it works from a thread while the GUI
// thread runs nested event loops). Kept apart: the X headers' macros clash with the test framework's names.

// Moves the pointer to (x, y).
void XTestMove(int x, int y);
// Presses or releases a mouse button (1 the left, 3 the right).
void XTestButton(bool press, int button = 1);
// Presses or releases the key of that X keysym name ("Right", "Control_L").
void XTestKey(const char* keysym, bool press);
// Presses or releases the left Control key.
void XTestControlKey(bool press);
