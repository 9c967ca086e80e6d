#pragma once

// The list-book settings dialogs: pages down the side, OK, Cancel and Apply below, Apply lit while a control has
// changed, the page shown last remembered in the configuration, and a button that saves a picture of the dialog.
// The emulation settings dialog adds the speed-hack preset row and previews a preset in its pages.

#include <functional>
#include <vector>

#include <wx/listbook.h>

#include "gui/panels/ApplicablePanels.h"

class wxCheckBox;
class wxImageList;
class wxSlider;
class wxStaticText;

// One page of a settings dialog: its untranslated label, its icon in the settings image list and what builds its
// panel into the book.
struct SettingsPageSpec
{
	wxString label;
	int icon = -1;
	std::function<wxWindow*(wxWindow* book)> make;
};

class SettingsDialogBase : public BaseApplicableDialog
{
public:
	SettingsDialogBase(wxWindow* parent, const wxString& title, int minWidth);
	~SettingsDialogBase() override;

	// Enables the Apply button.
	virtual void MarkChanged();
	// Whether the Apply button is enabled, that is whether changes wait; false without one.
	virtual bool ApplyButtonEnabled() const;
	// The configuration's string that remembers the page shown last.
	virtual wxString& SelectedPageSetting() = 0;

	wxListbook* GetListBook() const { return m_listbook; }
	const std::vector<wxString>& PageLabels() const { return m_labels; }
	bool IsTrackingChanges() const { return m_trackChanges; }

	bool Show(bool show = true) override
	{
		if (show)
			m_cancelled = false;
		return BaseApplicableDialog::Show(show);
	}
	int ShowModal() override
	{
		m_cancelled = false;
		return BaseApplicableDialog::ShowModal();
	}

	// The dialog's picture and the file name it suggests for it.
	wxBitmap TakeSnapshot();
	wxString SnapshotFileName() const;

protected:
	// The book, with the settings image list; its pages follow with AddPage.
	void CreateListBook(wxImageList* images);
	// Builds the page's panels as the page with the label's index, adds it and selects it when its label is the
	// remembered one.
	wxWindow* AddPage(const SettingsPageSpec& page);
	void AddPages(const std::vector<SettingsPageSpec>& pages);
	// After the pages: OK, Cancel and Apply (disabled) and the snapshot button.
	void AddOkCancelAndSnapshot();

	// Before every OK and Apply; on Cancel.
	virtual void PreApplyHook() {}
	virtual void CancelHook() {}

	void OnPostCreate(wxCommandEvent& evt) override;

	wxListbook* m_listbook = nullptr;
	std::vector<wxString> m_labels;
	bool m_trackChanges = true;
	bool m_cancelled = false;

private:
	friend class ScopedDialogButtonsLock;

	void RememberSelectedPage();
	void OnOkButton(wxCommandEvent& evt);
	void OnApplyButton(wxCommandEvent& evt);
	void OnCancelButton(wxCommandEvent& evt);
	void OnSnapshotButton(wxCommandEvent& evt);
	void OnSelectPage(wxCommandEvent& evt);
	void OnSomethingChanged(wxCommandEvent& evt);
};

// ---------------------------------------------------------------------------------------------------------------------
// The program's three list-book dialogs. Each takes its pages from a table; the one-argument constructor uses the
// program's own.
// ---------------------------------------------------------------------------------------------------------------------
class SysConfigDialog : public SettingsDialogBase
{
public:
	explicit SysConfigDialog(wxWindow* parent);
	SysConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages);

	static const wxChar* GetNameStatic();
	static std::vector<SettingsPageSpec> DefaultPages();

	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& SelectedPageSetting() override;
	bool ApplyButtonEnabled() const override;

	wxCheckBox* PresetCheck() const { return m_check_presets; }
	wxSlider* PresetSlider() const { return m_slider_presets; }
	wxStaticText* PresetLabel() const { return m_msg_preset; }

protected:
	void PreApplyHook() override;
	void CancelHook() override;

private:
	void AddPresetRow();
	void UpdatePresetLabel(int preset);
	void Preset_Scroll(wxCommandEvent& evt);
	void Presets_Toggled(wxCommandEvent& evt);
	// Shows the preset in the pages and the main window's check items without changing the configuration.
	void PreviewPreset(int preset, bool enabled);

	wxCheckBox* m_check_presets = nullptr;
	wxSlider* m_slider_presets = nullptr;
	wxStaticText* m_msg_preset = nullptr;
};

class ComponentsConfigDialog : public SettingsDialogBase
{
public:
	explicit ComponentsConfigDialog(wxWindow* parent);
	ComponentsConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages);

	static const wxChar* GetNameStatic();
	static std::vector<SettingsPageSpec> DefaultPages();

	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& SelectedPageSetting() override;
};

class InterfaceConfigDialog : public SettingsDialogBase
{
public:
	explicit InterfaceConfigDialog(wxWindow* parent);
	InterfaceConfigDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages);

	static const wxChar* GetNameStatic();
	static std::vector<SettingsPageSpec> DefaultPages();

	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& SelectedPageSetting() override;
};

// The warnings that command-line overrides are in force; each checks its condition again first. From the GUI thread
// after the dialog is shown.
void ShowSysConfigOverridesWarning();
void ShowComponentsOverridesWarning();

// A page whose own settings are not built yet: it says so, applies nothing and previews nothing.
class PlaceholderSettingsPage : public PresetApplicablePanelBase
{
public:
	explicit PlaceholderSettingsPage(wxWindow* parent);
	void Apply() override {}
	void OnSettingsApplied() override {}
	void PreviewConfig(const AppConfiguration&, int) override {}
};
