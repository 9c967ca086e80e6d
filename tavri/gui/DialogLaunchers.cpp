/*
 * Opens dialogs under fixed names, so that a second request finds the window already there, and
 * holds a few helpers for paths, overrides and text width. Most launchers go through
 * OpenOrRaiseWith for a modeless window or ShowDialogModal for a modal one; both ask
 * FindDialogWindow first, which works only if a dialog carries the text of DialogWindowName as its
 * name or label. RunAppearanceDialog makes a new dialog without that search.
 */
#include "gui/DialogLaunchers.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/TextWrap.h"
#include "gui/AboutBox.h"
#include "gui/AppOptions.h"
#include "gui/GameDatabaseDialog.h"
#include "gui/TraceLogDialog.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/dialogs/McdConfigDialog.h"
#include "gui/panels/BiosSelectorPanel.h"

wxDEFINE_EVENT(EvtType_SettingsPageSelect, wxCommandEvent);

wxString& TraceLogsSelectedPage()
{
	// Callers get a reference to this one string, so assigning to the result is how the page is
	// remembered.
	static wxString page = L"TraceLogs";
	return page;
}

wxString DialogWindowName(const wxString& dialogName)
{
	return L"Dialog:" + dialogName;
}

wxWindow* FindDialogWindow(const wxString& dialogName)
{
	const wxString name = DialogWindowName(dialogName);
	if (wxWindow* window = wxWindow::FindWindowByName(name))
		return window;
	return wxWindow::FindWindowByLabel(name);
}

int ShowDialogModal(const wxString& dialogName, const std::function<wxDialog*()>& makeDialog)
{
	if (wxWindow* window = FindDialogWindow(dialogName))
	{
		window->SetFocus();
		auto* dialog = wxDynamicCast(window, wxDialog);
		// A modal loop already running belongs to an earlier caller, which still has to destroy
		// the dialog; it is neither shown again nor destroyed here.
		if (!dialog || dialog->IsModal())
			return wxID_CANCEL;
		const int result = dialog->ShowModal();
		// This also ends a dialog that had been opened modelessly, so a pointer from an earlier
		// launcher call must not be used afterwards.
		dialog->Destroy();
		return result;
	}
	wxDialog* dialog = makeDialog();
	if (!dialog)
		return wxID_CANCEL;
	const int result = dialog->ShowModal();
	// Destroy is used instead of delete because the toolkit frees a top-level window only after
	// its pending events are handled.
	dialog->Destroy();
	return result;
}

// ---------------------------------------------------------------------------------------------------------------------
SettingsDialogStandIn::SettingsDialogStandIn(wxWindow* parent, const wxString& dialogName, const wxString& title)
	: wxDialogWithHelpers(parent, wxString::Format(title, wxTheApp->GetAppName())), m_name(dialogName)
{
	// FindDialogWindow searches for this name; without it the next request would not find the
	// dialog.
	SetName(DialogWindowName(dialogName));
	wxSizer& sizer = *GetSizer();
	sizer.Add(MakeHeading(wxString::Format(_("The %s settings are not built yet."), dialogName)),
			  wxSizerFlags().Expand().Border(wxALL, 8));
	AddOkCancel();
	Bind(EvtType_SettingsPageSelect, [this](wxCommandEvent& evt) { m_page = evt.GetString(); });
}

namespace
{
// Raises the open dialog of that name, or shows a new one.
wxWindow* OpenOrRaiseWith(const wxString& dialogName, const std::function<wxWindow*()>& make)
{
	wxWindow* window = FindDialogWindow(dialogName);
	// The maker runs only when no window is found, so a launcher's parent argument has no effect
	// on a dialog already open.
	if (!window)
		window = make();
	window->Show();
	window->SetFocus();
	return window;
}

} // namespace

wxWindow* OpenCoreSettingsDialog(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::CoreSettings, [parent] { return new SysConfigDialog(parent); });
}

wxWindow* OpenComponentsDialog(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::AppSettings, [parent] { return new ComponentsConfigDialog(parent); });
}

wxWindow* OpenMcdConfigDialog(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::McdConfig, [parent] { return new CardManagerDialog(parent); });
}

wxWindow* OpenGameDatabaseDialog(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::GameDatabase, [parent] { return new GameDatabaseDialog(parent); });
}

wxWindow* OpenTraceLogDialog(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::TraceLogSettings, [parent] { return new TraceLogDialog(parent); });
}

wxWindow* OpenAboutBox(wxWindow* parent)
{
	return OpenOrRaiseWith(DialogNames::AboutBox, [parent] { return new AboutBoxDialog(parent); });
}

int RunAppearanceDialog(wxWindow* parent)
{
	auto* dialog = new InterfaceConfigDialog(parent);
	const int result = dialog->ShowModal();
	dialog->Destroy();
	return result;
}

int OpenComponentsDialogModal()
{
	return ShowDialogModal(DialogNames::AppSettings, [] { return new ComponentsConfigDialog(nullptr); });
}

int OpenBiosSelectorDialogModal()
{
	return ShowDialogModal(DialogNames::BiosSelector, [] { return new BiosSelectorDialog(); });
}

void SendSettingsPageSelect(wxWindow& dialog, const wxString& pageLabel)
{
	wxCommandEvent evt(EvtType_SettingsPageSelect, dialog.GetId());
	evt.SetString(pageLabel);
	evt.SetEventObject(&dialog);
	dialog.GetEventHandler()->ProcessEvent(evt);
}

// ---------------------------------------------------------------------------------------------------------------------
wxFileName PortableIniPath(const wxDirName& folder)
{
	wxFileName file(folder.ToString(), L"portable.ini");
	// A relative folder is resolved against the current directory now, so a later change of
	// directory does not move the file.
	file.MakeAbsolute();
	return file;
}

wxCharBuffer PathToAsciiBuffer(const wxFileName& path)
{
	const wxString full = path.GetFullPath();
	wxCharBuffer result(full.length());
	char* out = result.data();
	// The buffer's constructor has already placed the terminating zero after the last character. A
	// name such as "é1.ini" becomes "_1.ini".
	for (wxUniChar c : full)
		*out++ = c.GetValue() > 127 ? '_' : static_cast<char>(c.GetValue());
	return result;
}

bool OverridesActive(const StartupOverrides& overrides)
{
	// Any one part is enough: a file name with only a folder or only an extension counts as an
	// override.
	for (const wxFileName& file : overrides.Filenames.Plugins)
		if (file.HasName() || file.HasExt() || !file.GetPath().IsEmpty())
			return true;
	return false;
}

int MessageBoxWrapWidth()
{
	// A screen 640 pixels wide gives 480; from 800 pixels on, the limit of 600 applies.
	return std::min(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 3 / 4, 600);
}

wxString WrapTextForWindow(const wxWindow& window, const wxString& text)
{
	return WrapTextToString(text, window, MessageBoxWrapWidth());
}
