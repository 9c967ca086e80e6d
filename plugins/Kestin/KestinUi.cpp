#include "KestinUi.h"

#include "Kestin.h"

#include "Utilities/gui/PluginGuiLoop.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <cstdio>

namespace Kestin
{
namespace
{
bool AppRunning()
{
	return PluginGuiLoopRunning();
}

// A message box from any thread: on the GUI thread it is shown at once; from another thread (PADopen runs on
// the emulation thread) it is handed to the GUI thread and the caller goes on, so a GUI thread that waits for the
// caller cannot deadlock on it. Without a GUI the text goes to standard error.
void ToolkitMessageBox(const char* text, const char* caption)
{
	const wxString message = wxString::FromUTF8(text), title = wxString::FromUTF8(caption);
	if (GuiAvailable())
		wxMessageBox(message, title, wxOK | wxICON_ERROR, DialogOwner());
	else if (AppRunning() && wxTheApp)
		wxTheApp->CallAfter([message, title] { wxMessageBox(message, title, wxOK | wxICON_ERROR, DialogOwner()); });
	else
		std::fprintf(stderr, "%s: %s\n", caption, text);
}
} // namespace

MessageBoxFn g_messageBox = ToolkitMessageBox;

void ShowErrorBox(const char* text, const char* caption)
{
	g_messageBox(text, caption);
}

bool GuiAvailable()
{
	return AppRunning() && wxIsMainThread();
}

wxWindow* DialogOwner()
{
	wxWindow* active = wxGetActiveWindow();
	if (active && active->IsShown() && !active->IsBeingDeleted())
		return wxGetTopLevelParent(active);
	return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

void ShowAbout()
{
	if (!GuiAvailable())
	{
		std::fprintf(stderr, "%s\n", VersionText());
		return;
	}
	wxDialog dialog(DialogOwner(), wxID_ANY, L"About Kestin");
	auto* sizer = new wxBoxSizer(wxVERTICAL);
	sizer->Add(new wxStaticText(&dialog, AboutTextId, wxString::FromUTF8(VersionText())), 0, wxALL, 12);
	sizer->Add(dialog.CreateButtonSizer(wxOK), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
	dialog.SetSizerAndFit(sizer);
	dialog.CentreOnParent();
	dialog.ShowModal();
}
} // namespace Kestin
