#pragma once

// The dialog in which the user names and sizes a new memory-card file. The file is created when Create is pressed;
// the dialog ends with OK only once it exists.

#include "Utilities/Path.h"
#include "Utilities/gui/wxGuiTools.h"

class HelperCheckBox;
class RadioChoicePanel;
class wxTextCtrl;

class NewCardDialog : public wxDialogWithHelpers
{
public:
	NewCardDialog(wxWindow* parent, const wxDirName& cardFolder, const wxString& defaultName);

	// The new file's name with ".ps2" after a card was made.
	wxString CreatedFileName;

	wxTextCtrl* NameInput = nullptr;
	RadioChoicePanel* SizeChoice = nullptr;
	// NTFS compression does not exist here: the box stays hidden, and its state is still stored.
	HelperCheckBox* NtfsCheckBox = nullptr;

protected:
	void OnCreate(wxCommandEvent& evt);

	wxDirName m_CardFolder;
};

// "!Panel:Mcd:NtfsCompress".
wxString GetMcdNtfsCompressHelpText();
