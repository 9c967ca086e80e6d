#include "gui/dialogs/ConfigurationDialog.h"

#include <algorithm>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

#include "gui/AppOptions.h"
#include "gui/AppSettingsFiles.h"
#include "gui/DialogLaunchers.h"
#include "gui/EmbeddedImage.h"
#include "gui/FileDialogs.h"
#include "gui/WindowAdjustments.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// While an apply runs: OK, Cancel and Apply are disabled and changes are not tracked. At the end the buttons still
// held are enabled again and tracking resumes.
class ScopedDialogButtonsLock
{
public:
	explicit ScopedDialogButtonsLock(SettingsDialogBase& dialog) : m_dialog(dialog)
	{
		dialog.m_trackChanges = false;
		m_apply = Take(wxID_APPLY);
		m_ok = Take(wxID_OK);
		m_cancel = Take(wxID_CANCEL);
	}
	~ScopedDialogButtonsLock()
	{
		for (wxWindow* button : {m_apply, m_ok, m_cancel})
			if (button)
				button->Enable();
		m_dialog.m_trackChanges = true;
	}
	ScopedDialogButtonsLock(const ScopedDialogButtonsLock&) = delete;
	ScopedDialogButtonsLock& operator=(const ScopedDialogButtonsLock&) = delete;

	// The Apply button stays as it is (disabled) at the end.
	void LeaveApply() { m_apply = nullptr; }
	void LeaveAll() { m_apply = m_ok = m_cancel = nullptr; }

private:
	wxWindow* Take(int id)
	{
		wxWindow* button = m_dialog.FindWindow(id);
		if (button)
			button->Disable();
		return button;
	}

	SettingsDialogBase& m_dialog;
	wxWindow* m_apply = nullptr;
	wxWindow* m_ok = nullptr;
	wxWindow* m_cancel = nullptr;
};

SettingsDialogBase::SettingsDialogBase(wxWindow* parent, const wxString& title, int minWidth)
	: BaseApplicableDialog(parent, title, DialogStyleFlags::Standard())
{
	// The applicable dialog's own minimum of 425 gives way to the width this dialog asks for.
	SetMinSize(wxSize(minWidth, GetMinSize().GetHeight()));

	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnOkButton, this, wxID_OK);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnCancelButton, this, wxID_CANCEL);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnApplyButton, this, wxID_APPLY);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnSnapshotButton, this, wxID_SAVE);
	Bind(EvtType_SettingsPageSelect, &SettingsDialogBase::OnSelectPage, this);

	const auto changed = &SettingsDialogBase::OnSomethingChanged;
	for (const auto& type : {wxEVT_TEXT, wxEVT_TEXT_ENTER, wxEVT_RADIOBUTTON, wxEVT_COMBOBOX, wxEVT_CHECKBOX,
							 wxEVT_BUTTON, wxEVT_CHOICE, wxEVT_LISTBOX, wxEVT_SLIDER})
		Bind(type, changed, this);
	Bind(wxEVT_SPINCTRL, changed, this);
	Bind(wxEVT_DIRPICKER_CHANGED, changed, this);
}

SettingsDialogBase::~SettingsDialogBase() = default;

void SettingsDialogBase::CreateListBook(wxImageList* images)
{
	m_listbook = new wxListbook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLB_DEFAULT, wxEmptyString);
	if (images)
		m_listbook->SetImageList(images); // the application's list, not the book's
	m_ApplyState.Book = m_listbook;
}

wxWindow* SettingsDialogBase::AddPage(const SettingsPageSpec& page)
{
	m_labels.push_back(page.label);
	m_ApplyState.CurrentPage = static_cast<int>(m_labels.size()) - 1;
	wxWindow* panel = page.make(m_listbook);
	m_ApplyState.CurrentPage = ApplyState::NoPage;
	m_listbook->AddPage(panel, wxGetTranslation(page.label), page.label == SelectedPageSetting(), page.icon);
	return panel;
}

void SettingsDialogBase::AddPages(const std::vector<SettingsPageSpec>& pages)
{
	for (const SettingsPageSpec& page : pages)
		AddPage(page);
}

void SettingsDialogBase::AddOkCancelAndSnapshot()
{
	// The page list shows every page's icon and label without scrolling: the book is at least that tall.
	if (m_listbook && m_listbook->GetPageCount() > 0)
	{
		wxListView* list = m_listbook->GetListView();
		int rows = 0;
		wxRect item;
		for (int i = 0; i < list->GetItemCount(); ++i)
			if (list->GetItemRect(i, item)) // lays the items out first
				rows += item.GetHeight();
		// A minimum height replaces the book's own best height: it must not be less than the tallest page.
		if (rows > 0)
			m_listbook->SetMinSize(wxSize(
				wxDefaultCoord, std::max(rows + 4 * list->GetItemCount() + 8, m_listbook->GetBestSize().GetHeight())));
	}
	AddOkCancel(GetSizer(), true);
	if (wxWindow* apply = FindWindow(wxID_APPLY))
		apply->Disable();

	EmbeddedImage camera(EmbeddedPictures::ButtonIcon_Camera);
	auto* snapshot = new wxBitmapButton(this, wxID_SAVE, wxBitmap(camera.Get()), wxDefaultPosition, wxDefaultSize,
										wxBU_AUTODRAW, wxDefaultValidator, L"button");
	snapshot->SetToolTip(_("Saves a snapshot of this settings panel to a PNG file."));
	if (wxBoxSizer* row = GetExtraButtonSizer())
		row->Add(snapshot, wxSizerFlags().Centre());
	ApplyButtonEnabled();
}

void SettingsDialogBase::MarkChanged()
{
	if (wxWindow* apply = FindWindow(wxID_APPLY))
		apply->Enable();
	ApplyButtonEnabled();
}

bool SettingsDialogBase::ApplyButtonEnabled() const
{
	const wxWindow* apply = FindWindow(wxID_APPLY);
	return apply && apply->IsEnabled();
}

void SettingsDialogBase::OnPostCreate(wxCommandEvent& evt)
{
	BaseApplicableDialog::OnPostCreate(evt);
	ListbookSetIconSpacing(m_listbook, GetSize().GetWidth());
}

void SettingsDialogBase::RememberSelectedPage()
{
	if (!m_listbook)
		return;
	const int page = m_listbook->GetSelection();
	if (page >= 0 && page < static_cast<int>(m_labels.size()))
		SelectedPageSetting() = m_labels[page];
}

void SettingsDialogBase::OnOkButton(wxCommandEvent& evt)
{
	ScopedDialogButtonsLock lock(*this);
	PreApplyHook();
	const bool applied = m_ApplyState.ApplyAll();
	RememberSelectedPage();
	AppSaveAllSettings();
	if (applied)
	{
		if (wxWindow* apply = FindWindow(wxID_APPLY))
			apply->Disable();
		lock.LeaveAll();
		ApplyButtonEnabled();
		evt.Skip(); // on to the dialog's own OK, which closes it
	}
}

void SettingsDialogBase::OnApplyButton(wxCommandEvent&)
{
	bool applied = false;
	{
		ScopedDialogButtonsLock lock(*this);
		ApplyButtonEnabled();
		PreApplyHook();
		applied = m_ApplyState.ApplyAll();
		if (applied)
			lock.LeaveApply();
		RememberSelectedPage();
		AppSaveAllSettings();
	}
	// A refused apply lights the button again: the flag of pending changes follows it.
	if (!applied)
		ApplyButtonEnabled();
}

void SettingsDialogBase::OnCancelButton(wxCommandEvent& evt)
{
	evt.Skip();
	// Closing a dialog that is not modal sends Cancel once more: the first one counts.
	if (m_cancelled)
		return;
	m_cancelled = true;
	CancelHook();
	RememberSelectedPage();
}

void SettingsDialogBase::OnSelectPage(wxCommandEvent& evt)
{
	if (!m_listbook)
		return;
	for (size_t i = 0; i < m_labels.size(); ++i)
		if (m_labels[i] == evt.GetString())
		{
			m_listbook->SetSelection(i);
			return;
		}
}

void SettingsDialogBase::OnSomethingChanged(wxCommandEvent& evt)
{
	evt.Skip();
	const int id = evt.GetId();
	if (m_trackChanges && id != wxID_OK && id != wxID_CANCEL && id != wxID_APPLY)
		MarkChanged();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Snapshot
// ---------------------------------------------------------------------------------------------------------------------
wxBitmap SettingsDialogBase::TakeSnapshot()
{
	// GTK 3 draws a window's DC through cairo, which cannot be read back: the picture comes from the screen, over the
	// whole window with its frame. The toolkit's screen DC is no use for that: after its first read in the program
	// it hands back what the screen showed then. The X server is asked on the toolkit's own connection, after
	// everything the toolkit has drawn so far.
	const wxRect area = GetScreenRect();
	wxImage image(area.GetWidth(), area.GetHeight());
	using DefaultDisplayFn = void* (*)();
	using XDisplayFn = Display* (*)(void*);
	static const auto defaultDisplay =
		reinterpret_cast<DefaultDisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
	static const auto xDisplay = reinterpret_cast<XDisplayFn>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
	Display* display = defaultDisplay && xDisplay && defaultDisplay() ? xDisplay(defaultDisplay()) : nullptr;
	if (display && area.GetWidth() > 0 && area.GetHeight() > 0)
	{
		// Only the part on the screen can be read; the rest stays black.
		const wxRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
							DisplayHeight(display, DefaultScreen(display)));
		const wxRect shown = area.Intersect(screen);
		XImage* shot = shown.IsEmpty() ? nullptr
									   : XGetImage(display, DefaultRootWindow(display), shown.x, shown.y, shown.width,
												   shown.height, AllPlanes, ZPixmap);
		if (shot)
		{
			for (int y = 0; y < shown.height; ++y)
				for (int x = 0; x < shown.width; ++x)
				{
					const unsigned long pixel = XGetPixel(shot, x, y);
					image.SetRGB(shown.x - area.x + x, shown.y - area.y + y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF,
								 pixel & 0xFF);
				}
			XDestroyImage(shot);
		}
	}
	return wxBitmap(image);
}

wxString SettingsDialogBase::SnapshotFileName() const
{
	wxString page;
	if (m_listbook && m_listbook->GetSelection() != wxNOT_FOUND)
		page = L"_" + m_listbook->GetPageText(m_listbook->GetSelection());
	wxString name = wxString::Format(L"%s_%s%s.png", wxTheApp->GetAppName().Lower(), GetDialogName(), page);
	name.Replace(L"/", L"-");
	return name;
}

void SettingsDialogBase::OnSnapshotButton(wxCommandEvent&)
{
	const wxBitmap picture = TakeSnapshot();

	FileDialogRequest request;
	request.parent = this;
	request.message = _("Save dialog screenshots to...");
	request.defaultDir = g_Conf->Folders.Snapshots.ToString();
	request.defaultFile = SnapshotFileName();
	request.wildcard = L"PNG images (*.png)|*.png";
	request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
	const wxString chosen = RunFileDialog(request);
	if (chosen.IsEmpty())
		return;

	wxFileName path(chosen);
	if (!path.HasExt())
		path.SetExt(L"png");
	wxBusyCursor busy;
	picture.SaveFile(path.GetFullPath(), wxBITMAP_TYPE_PNG);
}
