#pragma once

// Settings pages never apply themselves one by one. Each registers with the nearest owner above it (a settings
// dialog or a wizard page), and the owner applies all of its pages as one transaction against the application
// configuration: either every page's values are taken and handed on to AppApplySettings, or one page refuses and
// the configuration (with the user-mode folder values) is put back exactly as it was.

#include <memory>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/wizard.h>

#include "Utilities/gui/wxGuiTools.h"
#include "gui/AppEventListeners.h"
#include "gui/AppOptions.h"

class ApplicablePanelBase;

// The panels one owner applies together, in the order they were built.
class ApplyState
{
public:
	// The page index of panels built outside any page of a book.
	static constexpr int NoPage = -3;

	std::vector<ApplicablePanelBase*> Panels; // not owned; a panel removes itself when destroyed
	int CurrentPage = NoPage;                 // the page whose panels are being built now
	wxBookCtrlBase* Book = nullptr;           // the book that shows the owner's pages, if any

	void Register(ApplicablePanelBase& panel);
	void Unregister(ApplicablePanelBase& panel);
	// Forgets every panel and the book (the toolkit destroys the panels with their windows).
	void DoCleanup();

	// Applies every panel, makes the default settings and BIOS folders, then AppApplySettings with the
	// configuration as it was before. False when a panel refused: the configuration and the user-mode values are
	// restored, the user is told (unless the refusal is silent) and the refusing panel's page is shown. Any other
	// error restores the same and goes on to the caller.
	bool ApplyAll();
};

// What owns an ApplyState: the settings dialogs and the wizard's pages.
class ApplyStateOwner
{
public:
	virtual ~ApplyStateOwner() = default;
	virtual ApplyState& GetApplyState() = 0;
};

// The ApplyState of the nearest owner above the window (the window itself not counted); null when there is none.
ApplyState* FindOwningApplyState(wxWindow* window);

// ---------------------------------------------------------------------------------------------------------------------
// A settings page: loads its controls from the global configuration and writes them back when its owner applies.
// ---------------------------------------------------------------------------------------------------------------------
class ApplicablePanelBase : public wxPanelWithHelpers
{
public:
	ApplicablePanelBase(wxWindow* parent, wxOrientation orient);
	// With a vertical sizer framed by a static box that carries the label.
	ApplicablePanelBase(wxWindow* parent, const wxString& groupLabel);
	~ApplicablePanelBase() override;

	// Writes the controls into the global configuration; refuses with Exception::CannotApplySettings.
	virtual void Apply() = 0;
	// Fills the controls from the global configuration: once after the owner is built, and again whenever the
	// application reports its settings applied.
	virtual void OnSettingsApplied() = 0;
	virtual void OnUiSettingsLoadSave(IniAccess& ini) { (void)ini; }
	virtual void OnVmSettingsLoadSave(IniAccess& ini) { (void)ini; }
	virtual void OnAppExit() {}
	// Whether the page can show a configuration that is not applied (the speed-hack presets' preview).
	virtual bool AcceptsConfigPreview() const { return false; }

	int GetPageIndex() const { return m_pageIndex; }
	wxBookCtrlBase* GetPageBook() const { return m_pageBook; }

protected:
	virtual void OnPostCreate(wxCommandEvent& evt);

private:
	void Init();

	// Carries the application's status to the panel for the panel's life.
	class StatusListener : public AppStatusListenerBinding
	{
	public:
		explicit StatusListener(ApplicablePanelBase& owner) : m_owner(owner) {}

	protected:
		void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override;
		void OnVmSettingsLoadSave(const AppSettingsEventInfo& evt) override;
		void OnSettingsApplied() override { m_owner.OnSettingsApplied(); }
		void OnAppExit() override { m_owner.OnAppExit(); }

	private:
		ApplicablePanelBase& m_owner;
	};

	int m_pageIndex = ApplyState::NoPage;
	wxBookCtrlBase* m_pageBook = nullptr;
	std::unique_ptr<StatusListener> m_listener;
};

// A page of the emulation settings, which the speed-hack presets preview into.
class PresetApplicablePanelBase : public ApplicablePanelBase
{
public:
	explicit PresetApplicablePanelBase(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL) {}

	bool AcceptsConfigPreview() const override { return true; }
	// Shows the configuration in the controls without applying it.
	virtual void PreviewConfig(const AppConfiguration& conf, int flags) = 0;
};

// The appearance page: nothing on it yet.
class AppearanceThemesPanel : public ApplicablePanelBase
{
public:
	explicit AppearanceThemesPanel(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL) {}
	void Apply() override {}
	void OnSettingsApplied() override {}
};

// ---------------------------------------------------------------------------------------------------------------------
// Owners
// ---------------------------------------------------------------------------------------------------------------------
// A dialog whose pages apply together.
class BaseApplicableDialog : public wxDialogWithHelpers, public ApplyStateOwner
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(BaseApplicableDialog);

public:
	// The toolkit's class record makes one this way; it posts no post-construction event of its own.
	BaseApplicableDialog();
	BaseApplicableDialog(wxWindow* parent, const wxString& title, const DialogStyleFlags& flags);
	~BaseApplicableDialog() override;

	ApplyState& GetApplyState() override { return m_ApplyState; }
	wxString GetDialogName() const override { return L"Unnamed"; }

	// The flags every applicable dialog is made with: at least 425 wide, with a minimize box.
	static DialogStyleFlags AdjustFlags(DialogStyleFlags flags);

protected:
	virtual void OnPostCreate(wxCommandEvent& evt);
	// Runs once the dialog and all its pages exist.
	virtual void OnCreatedHook() {}

	ApplyState m_ApplyState;
};

// A page of the first-time wizard whose panels apply when the user leaves it.
class ApplicableWizardPage : public wxWizardPageSimple, public ApplyStateOwner
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplicableWizardPage);

public:
	ApplicableWizardPage() = default;
	explicit ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr);
	~ApplicableWizardPage() override;

	ApplyState& GetApplyState() override { return m_ApplyState; }
	// Whether the page may be applied and left; true unless a page says otherwise.
	virtual bool PrepForApply() { return true; }

protected:
	ApplyState m_ApplyState;
};
