#pragma once

// The file dialogs of the program's windows go through one call, so that tests answer them without a person (GTK's
// own dialog cannot be ended from a modal hook: it enters the hook twice).

#include <functional>

#include <wx/filedlg.h>
#include <wx/string.h>

class wxWindow;

struct FileDialogRequest
{
	wxWindow* parent = nullptr;
	wxString message;
	wxString defaultDir;
	wxString defaultFile;
	wxString wildcard;
	long style = wxFD_OPEN;
	wxString name = wxFileDialogNameStr;
};

// The chosen path; empty when the user cancelled.
wxString RunFileDialog(const FileDialogRequest& request);

// Tests answer the dialogs here; null shows the toolkit's.
extern std::function<wxString(const FileDialogRequest&)> FileDialogAnswer;
