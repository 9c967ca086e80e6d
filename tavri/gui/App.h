#pragma once

// The application object's share that the option records, the program-log guard and the file drops
// rely on. The rest of the application builds on it.

#include "Utilities/Threading.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppOptions.h"

class ConsoleLogFrame;

class TavriApp : public wxAppWithHelpers
{
public:
	StartupSwitches Startup;
	StartupOverrides Overrides;

	// Guards the program log window's console writers while the GUI thread swaps them.
	Threading::Mutex m_mtx_ProgramLog;
	// The program log window; null until the first one is made (GUI thread only).
	ConsoleLogFrame* m_ptrProgramLog = nullptr;

	TavriApp() = default;
	~TavriApp() override = default;
};

// The application object when it is a TavriApp, else null.
TavriApp* GetTavriApp();
