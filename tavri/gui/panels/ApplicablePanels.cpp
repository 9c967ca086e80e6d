/*
 * Lets settings panels find their owner, fill their controls and be applied as one transaction. A
 * panel's constructor walks up the parents to the owner's ApplyState, registers there and queues
 * an event that later loads its controls. ApplyAll then runs the panels over the global
 * configuration and rolls everything back if an exception comes out. Owners clear their state on
 * destruction, before the toolkit destroys the child panels.
 */
#include "gui/panels/ApplicablePanels.h"

#include <algorithm>

#include <wx/log.h>

#include "Utilities/Exceptions.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppFolders.h"
#include "gui/AppUserMode.h"

// ---------------------------------------------------------------------------------------------------------------------
// ApplyState
// ---------------------------------------------------------------------------------------------------------------------
void ApplyState::Register(ApplicablePanelBase& panel)
{
	Panels.push_back(&panel);
}

void ApplyState::Unregister(ApplicablePanelBase& panel)
{
	// Removes every entry for the panel and does nothing when it is not in the list, as after
	// DoCleanup.
	Panels.erase(std::remove(Panels.begin(), Panels.end(), &panel), Panels.end());
}

void ApplyState::DoCleanup()
{
	Panels.clear();
	Book = nullptr;
}

namespace
{
// The user-mode values a page may change; kept apart from the configuration, so saved apart.
struct UserModeSnapshot
{
	// The initialisers copy the globals, so constructing the object is what takes the snapshot.
	s32 documentsFolderMode = UserModeFolders.DocumentsFolderMode;
	wxDirName settingsFolder = UserModeFolders.SettingsFolder;
	bool useDefaultSettingsFolder = UserModeFolders.UseDefaultSettingsFolder;

	void Restore() const
	{
		UserModeFolders.DocumentsFolderMode = documentsFolderMode;
		UserModeFolders.SettingsFolder = settingsFolder;
		UserModeFolders.UseDefaultSettingsFolder = useDefaultSettingsFolder;
	}
};

void MakeFolderWhenMissing(int folderId)
{
	// Looks at the default place for this folder id, not at a path taken from g_Conf.
	wxDirName folder = DefaultFolderPath(folderId);
	if (folder.Exists())
		return;
	wxLogNull quiet; // a folder that cannot be made is reported where it is used
	folder.Mkdir();
}
} // namespace

bool ApplyState::ApplyAll()
{
	// Both copies must be taken before the first panel runs, since panels write straight into the
	// globals.
	const UserModeSnapshot userMode;
	const AppConfiguration before(*g_Conf);
	const auto restore = [&]
	{
		userMode.Restore();
		*g_Conf = before;
	};

	try
	{
		// A panel's apply may rebuild windows; walk a copy.
		const std::vector<ApplicablePanelBase*> panels = Panels;
		// The first panel that throws ends the walk. With three panels where the second refuses,
		// the first one's writes are undone by restore() and the third is never asked.
		for (ApplicablePanelBase* panel : panels)
			panel->Apply();

		MakeFolderWhenMissing(FolderId_Settings);
		MakeFolderWhenMissing(FolderId_Bios);
		// Still inside the try: an exception from here rolls the values back just as a panel's
		// refusal does.
		AppApplySettings(&before);
		return true;
	}
	catch (Exception::CannotApplySettings& ex)
	{
		// Restored before the message appears, so whatever runs while it is open reads the old
		// values.
		restore();
		if (ex.IsVerbose())
			MsgboxAlert(ex.GetUserMessage(), _("Cannot apply settings..."));
		if (ApplicablePanelBase* panel = ex.RefusingPanel)
		{
			// A panel built outside a book has no page to turn to; its index is NoPage, which must
			// not reach SetSelection.
			wxBookCtrlBase* book = panel->GetPageBook();
			if (book && panel->GetPageIndex() != NoPage)
				book->SetSelection(panel->GetPageIndex());
		}
		return false;
	}
	catch (...)
	{
		restore();
		throw;
	}
}

ApplyState* FindOwningApplyState(wxWindow* window)
{
	// The walk starts at the parent, so an owner passed in does not find itself. A null window
	// gives null.
	for (wxWindow* w = window ? window->GetParent() : nullptr; w; w = w->GetParent())
	{
		// Of a window being destroyed only its toolkit part is left, which no cast takes for an owner.
		if (auto* dialog = dynamic_cast<BaseApplicableDialog*>(w))
			return &dialog->GetApplyState();
		if (auto* page = dynamic_cast<ApplicableWizardPage*>(w))
			return &page->GetApplyState();
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------
// ApplicablePanelBase
// ---------------------------------------------------------------------------------------------------------------------
ApplicablePanelBase::ApplicablePanelBase(wxWindow* parent, wxOrientation orient) : wxPanelWithHelpers(parent, orient)
{
	Init();
}

ApplicablePanelBase::ApplicablePanelBase(wxWindow* parent, const wxString& groupLabel)
	: wxPanelWithHelpers(parent, groupLabel)
{
	Init();
}

void ApplicablePanelBase::Init()
{
	// Shared by both constructors. The parent is already set at this point, which the search for
	// the owner relies on.
	m_listener = std::make_unique<StatusListener>(*this);
	Bind(EvtType_DialogCreated, &ApplicablePanelBase::OnPostCreate, this);

	if (ApplyState* owner = FindOwningApplyState(this))
	{
		// The owner sets CurrentPage only while it builds a page. Panels made for the third page
		// of a settings dialog store 2; those made outside a page store NoPage.
		m_pageIndex = owner->CurrentPage;
		m_pageBook = owner->Book;
		owner->Register(*this);
	}

	// Queued, so that the controls are filled once the whole owner with all its pages exists.
	wxCommandEvent created(EvtType_DialogCreated, GetId());
	// The queue keeps its own copy of the event, so the local may go. A direct call to
	// OnSettingsApplied would not do here: it is pure virtual and the derived panel is not
	// constructed yet.
	GetEventHandler()->AddPendingEvent(created);
}

ApplicablePanelBase::~ApplicablePanelBase()
{
	// Matters when a panel dies before its owner, which would otherwise apply a dangling pointer.
	// When the owner goes first, no owner is found and there is nothing to remove.
	if (ApplyState* owner = FindOwningApplyState(this))
		owner->Unregister(*this);
	m_listener.reset();
}

void ApplicablePanelBase::OnPostCreate(wxCommandEvent& evt)
{
	evt.Skip();
	// Command events travel up through the parents, so a nested panel's event arrives here too.
	// The id check keeps this panel from loading on another's behalf.
	if (evt.GetId() == GetId())
		OnSettingsApplied();
}

void ApplicablePanelBase::StatusListener::OnUiSettingsLoadSave(const AppSettingsEventInfo& evt)
{
	if (evt.HasIni())
		m_owner.OnUiSettingsLoadSave(*evt.GetIni());
}

void ApplicablePanelBase::StatusListener::OnVmSettingsLoadSave(const AppSettingsEventInfo& evt)
{
	if (evt.HasIni())
		m_owner.OnVmSettingsLoadSave(*evt.GetIni());
}

// ---------------------------------------------------------------------------------------------------------------------
// BaseApplicableDialog
// ---------------------------------------------------------------------------------------------------------------------
wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);

DialogStyleFlags BaseApplicableDialog::AdjustFlags(DialogStyleFlags flags)
{
	// Raises narrow requests only: 300 becomes 425, while 600 stays 600.
	flags.MinWidth = std::max(flags.MinWidth, 425);
	flags.HasMinimizeBox = true;
	return flags;
}

BaseApplicableDialog::BaseApplicableDialog()
{
	Bind(EvtType_DialogCreated, &BaseApplicableDialog::OnPostCreate, this);
}

// The dialog's own post-construction event is the one its base queues at the end of building.
BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title, const DialogStyleFlags& flags)
	: wxDialogWithHelpers(parent, title, AdjustFlags(flags))
{
	Bind(EvtType_DialogCreated, &BaseApplicableDialog::OnPostCreate, this);
}

BaseApplicableDialog::~BaseApplicableDialog()
{
	// The child panels are destroyed later, by the toolkit's base destructor, when m_ApplyState
	// itself is already gone.
	m_ApplyState.DoCleanup();
}

void BaseApplicableDialog::OnPostCreate(wxCommandEvent& evt)
{
	evt.Skip();
	// The events of the panels inside also bubble up to the dialog; only its own may run the hook.
	if (evt.GetId() == GetId())
		OnCreatedHook();
}

// ---------------------------------------------------------------------------------------------------------------------
// ApplicableWizardPage
// ---------------------------------------------------------------------------------------------------------------------
wxIMPLEMENT_DYNAMIC_CLASS(ApplicableWizardPage, wxWizardPageSimple);

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev) : wxWizardPageSimple(parent, prev) {}

ApplicableWizardPage::~ApplicableWizardPage()
{
	m_ApplyState.DoCleanup();
}
