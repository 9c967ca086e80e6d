/*
 * Builds the memory-card dialog and ties the machine's thread to its visibility. Showing it
 * suspends a running core and has the list panel check its folder; hiding or destroying it resumes
 * the core. m_SuspendedCore records that this dialog did the suspending, so a core that was not
 * running beforehand is never resumed from here.
 */
#include "gui/dialogs/McdConfigDialog.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include "System/SysCoreThread.h"
#include "Utilities/gui/HelperControls.h"
#include "gui/AppOptions.h"
#include "gui/DialogLaunchers.h"
#include "gui/panels/MemoryCardPanels.h"

const wxChar* CardManagerDialog::GetNameStatic()
{
	return DialogNames::McdConfig;
}

CardManagerDialog::CardManagerDialog(wxWindow* parent) : SettingsDialogBase(parent, _("MemoryCard Manager"), 600)
{
	SetName(DialogWindowName(GetNameStatic()));
	wxSizer& sizer = *GetSizer();
	const wxSizerFlags row = wxSizerFlags().Expand().Border(wxALL, 4);

	sizer.Add(MakeHeading(_("Drag cards to or from PS2-ports") +
						  _("\nNote: Duplicate/Rename/Create/Delete will NOT be reverted with 'Cancel'.")),
			  row);
	sizer.AddSpacer(4);
	m_ListPanel = new CardListPanel(this);
	sizer.Add(m_ListPanel, wxSizerFlags(row).Proportion(1));
	sizer.AddSpacer(4);
	m_OptionsPanel = new CardOptionsPanel(this);
	sizer.Add(m_OptionsPanel, row);
	AddOkCancelAndSnapshot();
	Fit();
}

CardManagerDialog::~CardManagerDialog()
{
	// Destroyed while shown: the machine must not stay suspended.
	if (m_SuspendedCore)
	{
		m_SuspendedCore = false;
		// In a destructor the virtual call reaches this class's ResumeCore, not an override
		// further down.
		ResumeCore();
	}
}

wxString& CardManagerDialog::SelectedPageSetting()
{
	return g_Conf->McdSettingsTabName;
}

bool CardManagerDialog::CoreThreadStarted() const
{
	return GetCoreThread().IsRunning();
}

void CardManagerDialog::SuspendCore()
{
	GetCoreThread().Suspend();
}

void CardManagerDialog::ResumeCore()
{
	GetCoreThread().Resume();
}

bool CardManagerDialog::Show(bool show)
{
	if (show)
	{
		// The flag test makes a second Show(true) harmless: one suspend is matched by one resume.
		if (!m_SuspendedCore && CoreThreadStarted())
		{
			m_SuspendedCore = true;
			SuspendCore();
		}
		if (m_ListPanel)
			m_ListPanel->OnShown();
		Fit();
		CentreOnScreen();
	}
	else if (m_SuspendedCore)
	{
		// Closing and destroying both hide the dialog: the machine resumes once.
		m_SuspendedCore = false;
		ResumeCore();
	}
	return SettingsDialogBase::Show(show);
}

int CardManagerDialog::ShowModal()
{
	// The list is brought up to date before the modal loop starts.
	if (m_ListPanel)
		m_ListPanel->OnShown();
	return SettingsDialogBase::ShowModal();
}
