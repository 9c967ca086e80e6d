#pragma once

#include "Utilities/Threading.h"

class ConsoleLogFrame;

// Taken by the program log window's console writers around every hand-over of text to the window.
// Off the GUI thread it locks the application's program-log mutex, so a write in progress holds off
// the GUI thread's swap of the writers; on the GUI thread, which alone swaps them, it locks nothing.
class ProgramLogGuard : public Threading::MutexGuard
{
public:
	ConsoleLogFrame* m_frame;

	ProgramLogGuard();
	~ProgramLogGuard() override = default;
};
