#pragma once

// What the plug-ins' dialogs need of the host's GUI: the window that owns a dialog, and running a dialog on the GUI
// thread from whichever thread the host called in on. Header only: each plug-in is a library of its own.

#include <functional>

#include "Utilities/gui/PluginGuiLoop.h"

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

// The shown top-level window that is active, else the application's top window (null without one). The toolkit
// may still name a window that is closing as the active one; only a shown window owns a dialog.
inline wxWindow* PluginDialogOwner()
{
	wxWindow* active = wxGetActiveWindow();
	if (active && active->IsShown() && !active->IsBeingDeleted())
		return wxGetTopLevelParent(active);
	return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Runs `work` on the GUI thread and waits for it; false (and nothing run) when no GUI application runs an event
// loop.
inline bool RunOnPluginGuiThread(const std::function<void()>& work)
{
	if (wxTheApp == nullptr || !PluginGuiLoopRunning())
		return false;
	if (wxIsMainThread())
	{
		work();
		return true;
	}
	wxSemaphore done;
	wxTheApp->CallAfter(
		[&]
		{
			work();
			done.Post();
		});
	done.Wait();
	return true;
}
