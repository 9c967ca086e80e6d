#pragma once

// Kestin's windows that are not the configuration sheet: message boxes and the about box.

class wxWindow;

namespace Kestin
{
// Whether dialogs can be shown now: a GUI application's event loop runs on the calling thread.
bool GuiAvailable();
// The window that owns the plug-in's dialogs: the active top-level window, else the application's main window.
wxWindow* DialogOwner();

// The about box, dialog 103 "About Kestin", with the version text in control 4870.
void ShowAbout();
constexpr int AboutTextId = 4870;
} // namespace Kestin
