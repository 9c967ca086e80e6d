#pragma once

// How the settings dialogs are named, found again and shown; and small utilities of the configuration that the menus,
// the dialogs and the error handlers share.
//
// Every settings dialog has a fixed name: its window is named "Dialog:" followed by it, so at most one exists and a
// launcher finds it again.

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "Utilities/Path.h"
#include "Utilities/gui/wxGuiTools.h"

struct StartupOverrides;

namespace DialogNames
{
inline constexpr const wchar_t* AppSettings = L"AppSettings"; // components: plug-ins, BIOS, folders
inline constexpr const wchar_t* BiosSelector = L"BiosSelector";
inline constexpr const wchar_t* CoreSettings = L"CoreSettings"; // emulation settings
inline constexpr const wchar_t* TraceLogSettings = L"TraceLogSettings";
inline constexpr const wchar_t* McdConfig = L"McdConfig";
inline constexpr const wchar_t* GameDatabase = L"GameDatabase";
inline constexpr const wchar_t* AboutBox = L"AboutBox";
inline constexpr const wchar_t* InterfaceConfig = L"InterfaceConfig"; // appearance and themes
} // namespace DialogNames

// The remembered page of the trace-log dialog (kept while the program runs, not stored).
wxString& TraceLogsSelectedPage();

// "Dialog:" + the name.
wxString DialogWindowName(const wxString& dialogName);
// The open window of a dialog: by window name, else by label.
wxWindow* FindDialogWindow(const wxString& dialogName);

// Shows the dialog of that name modally and destroys it afterwards; one that is not open is made with makeDialog
// (no parent). A window of that name that is no dialog, or a dialog already shown modally, gives Cancel (5101) at
// once, with the keyboard focus on it.
int ShowDialogModal(const wxString& dialogName, const std::function<wxDialog*()>& makeDialog);

// The settings dialogs a menu opens (or brings to the front when open), with the parent for a new one.
wxWindow* OpenCoreSettingsDialog(wxWindow* parent);
wxWindow* OpenComponentsDialog(wxWindow* parent);
wxWindow* OpenMcdConfigDialog(wxWindow* parent);
wxWindow* OpenGameDatabaseDialog(wxWindow* parent);
wxWindow* OpenTraceLogDialog(wxWindow* parent);
wxWindow* OpenAboutBox(wxWindow* parent);
// The appearance dialog, shown modally and destroyed.
int RunAppearanceDialog(wxWindow* parent);
// The components and BIOS selector dialogs shown modally; their result code.
int OpenComponentsDialogModal();
int OpenBiosSelectorDialogModal();

// Asks a settings dialog to show the page of that (untranslated) label; processed at once.
wxDECLARE_EVENT(EvtType_SettingsPageSelect, wxCommandEvent);
void SendSettingsPageSelect(wxWindow& dialog, const wxString& pageLabel);

// Until the settings dialogs of their own exist, the launchers open these: a dialog under its name that says what it
// will hold, and remembers the page it was asked for.
class SettingsDialogStandIn : public wxDialogWithHelpers
{
public:
	SettingsDialogStandIn(wxWindow* parent, const wxString& dialogName, const wxString& title);
	wxString GetDialogName() const override { return m_name; }
	const wxString& SelectedPage() const { return m_page; }

private:
	wxString m_name;
	wxString m_page;
};

// ---------------------------------------------------------------------------------------------------------------------
//  Configuration utilities
// ---------------------------------------------------------------------------------------------------------------------
// "portable.ini" in the folder, as an absolute file name.
wxFileName PortableIniPath(const wxDirName& folder);
// The full path with every character above 127 as "_" (one per character), for plug-ins that take 8-bit paths.
wxCharBuffer PathToAsciiBuffer(const wxFileName& path);
// Whether the command line overrides any of the seven plug-in files.
bool OverridesActive(const StartupOverrides& overrides);

// Message boxes wrap their text at three quarters of the screen's width, at most 600 pixels.
int MessageBoxWrapWidth();
wxString WrapTextForWindow(const wxWindow& window, const wxString& text);
