#pragma once

// The application object's share that the option records, the program-log guard and the file drops
// rely on. The rest of the application builds on it.

#include "Utilities/Threading.h"

#include <functional>
#include <memory>

#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppOptions.h"

class ConsoleLogFrame;
struct AppResources;
class wxBitmap;
class wxIconBundle;

// The frame limiter's mode, switched by the turbo and slow-motion toggles.
enum FrameLimiterModeType : s32
{
	FrameLimiter_Nominal = 0,
	FrameLimiter_Turbo,
	FrameLimiter_Slomo,
};
extern s32 FrameLimiterMode;

class TavriApp : public wxAppWithHelpers
{
public:
	StartupSwitches Startup;
	StartupOverrides Overrides;

	// Guards the program log window's console writers while the GUI thread swaps them.
	Threading::Mutex m_mtx_ProgramLog;
	// The program log window; null until the first one is made (GUI thread only).
	ConsoleLogFrame* m_ptrProgramLog = nullptr;

	// Makes the GS output window, or refreshes the existing one, and stores its panel's native handle in the
	// plug-ins' window-handle variable; set by the main frame, which owns the window. Null: no window to make.
	std::function<void()> GsWindowOpener;

	TavriApp();
	~TavriApp() override;

	// Runs GsWindowOpener on the GUI thread (waiting for it from any other thread, rethrowing what it threw).
	void OpenGsWindow();

	// The shared pictures (gui/AppResources.h): the record is made under the lock, its members on first request
	// on the GUI thread.
	Threading::Mutex m_mtx_Resources;
	std::unique_ptr<AppResources> m_Resources;
	const wxIconBundle& GetIconBundle();
	const wxBitmap& GetLogoBitmap();
};

// The application object when it is a TavriApp, else null.
TavriApp* GetTavriApp();
