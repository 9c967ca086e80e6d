/*
 * Shows one file dialog and returns the chosen path, unless a handler is installed, which then
 * answers the request in its place.
 */
#include "gui/FileDialogs.h"

std::function<wxString(const FileDialogRequest&)> FileDialogAnswer;

wxString RunFileDialog(const FileDialogRequest& request)
{
	if (FileDialogAnswer)
		return FileDialogAnswer(request);
	wxFileDialog dialog(request.parent, request.message, request.defaultDir, request.defaultFile, request.wildcard,
						request.style, wxDefaultPosition, wxDefaultSize, request.name);
	return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}
