#pragma once

// Whether a plug-in may show its dialogs: the host's GUI thread runs an event loop. Header only: each plug-in is
// a library of its own.

#include <wx/app.h>
#include <wx/evtloop.h>

// The main loop, or a modal loop before it starts: the host's first-time wizard asks for a plug-in's settings from
// its own modal loop, inside the application's start-up. The application is asked for as the toolkit's console
// base: a process without a GUI application has a console object of its own there.
inline bool PluginGuiLoopRunning()
{
	return wxAppConsole::GetInstance() != nullptr &&
		   (wxAppConsole::IsMainLoopRunning() || wxEventLoopBase::GetActive() != nullptr);
}
