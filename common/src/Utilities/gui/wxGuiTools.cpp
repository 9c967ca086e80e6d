/*
 * Supplies layout presets, small window helpers and the dialog and panel bases built on them. A
 * dialog binds its handlers in Init and queues a creation event that later sets its window name.
 * Showing it fits it to its sizer, restores the geometry stored under its dialog name, or centres
 * it, and records the resulting rectangle. Destroy compares against that rectangle and writes the
 * geometry back only if it changed. Panels are created in two steps, so their window must exist
 * before a sizer or frame is attached.
 */
#include "Utilities/gui/wxGuiTools.h"

#include <wx/config.h>
#include <wx/cshelp.h>
#include <wx/dcclient.h>
#include <wx/display.h>

#include "Utilities/gui/DialogPositions.h"
#include "Utilities/gui/HelperControls.h"

wxDEFINE_EVENT(EvtType_DialogCreated, wxCommandEvent);

// ---------------------------------------------------------------------------------------------
// Sizer flag sets
// ---------------------------------------------------------------------------------------------
SizerFlagSet ApplyAlignment(int code, int proportion, int flags, int border)
{
	const int allAlign = wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL;
	// Centre and middle add their bit, so applying one after the other centres both ways. The
	// other codes replace the alignment: right applied to wxALL | wxALIGN_BOTTOM gives wxALL |
	// wxALIGN_RIGHT. Border sides and wxEXPAND survive in every case.
	switch (code)
	{
		case AlignCentre: flags |= wxALIGN_CENTRE_HORIZONTAL; break;
		case AlignMiddle: flags |= wxALIGN_CENTRE_VERTICAL; break;
		case AlignLeft:
		// Left and top are the zero values of the wx alignment flags, so clearing the other bits
		// is what selects them.
		case AlignTop: flags &= ~allAlign; break;
		case AlignRight:
			flags &= ~(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL);
			flags |= wxALIGN_RIGHT;
			break;
		case AlignBottom:
			flags &= ~(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL);
			flags |= wxALIGN_BOTTOM;
			break;
		default: break;
	}
	return {proportion, flags, border};
}

SizerFlagSet ApplyAlignment(int code, const SizerFlagSet& set)
{
	return ApplyAlignment(code, set.proportion, set.flags, set.border);
}

SizerFlagSet SizerFlagsBorder()
{
	return {0, wxALL, 4};
}
SizerFlagSet SizerFlagsBorderRight()
{
	return {0, wxALL | wxALIGN_RIGHT, 4};
}
SizerFlagSet SizerFlagsSubGroup()
{
	return {0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2};
}
SizerFlagSet SizerFlagsExpand()
{
	return {0, wxEXPAND | wxALL, 4};
}
SizerFlagSet SizerFlagsCentreBig()
{
	return {0, wxALL | wxALIGN_CENTRE, 10};
}
SizerFlagSet SizerFlagsBottomGap(int n)
{
	return {0, wxBOTTOM, n};
}
SizerFlagSet SizerFlagsLeftGap(int n)
{
	return {0, wxLEFT, n};
}
SizerFlagSet SizerFlagsCustom(int flags, int border)
{
	return {0, flags, border};
}
SizerFlagSet SizerFlagsExpandCustom(int proportion, int flags, int border)
{
	// wxEXPAND is always added, so the flags passed in should not carry an alignment across the
	// sizer's direction.
	return {proportion, flags | wxEXPAND, border};
}

wxSizerItem* AddWithFlags(wxSizer& sizer, wxWindow* window, const SizerFlagSet& set)
{
	return sizer.Add(window, set.proportion, set.flags, set.border);
}

wxSizerItem* AddWithFlags(wxSizer& sizer, wxSizer* child, const SizerFlagSet& set)
{
	return sizer.Add(child, set.proportion, set.flags, set.border);
}

// ---------------------------------------------------------------------------------------------
// Window helpers
// ---------------------------------------------------------------------------------------------
void SetMinWidth(wxWindow* window, int width)
{
	if (!window)
		return;
	window->SetMinSize(wxSize(width, window->GetMinHeight()));
	// Fit takes its size from the sizer, so the minimum has to be set there too. The height keeps
	// the larger of the computed and the stored minimum, so that only the width is affected.
	if (wxSizer* sizer = window->GetSizer())
		sizer->SetMinSize(wxSize(width, std::max(sizer->CalcMin().GetHeight(), sizer->GetMinSize().GetHeight())));
}

void SetMinHeight(wxWindow* window, int height)
{
	if (!window)
		return;
	window->SetMinSize(wxSize(window->GetMinWidth(), height));
	if (wxSizer* sizer = window->GetSizer())
		sizer->SetMinSize(wxSize(std::max(sizer->CalcMin().GetWidth(), sizer->GetMinSize().GetWidth()), height));
}

void SetDigitsWidth(wxWindow* window, int digits)
{
	if (!window)
		return;
	// Measures one zero more than asked for, plus 10 pixels: digits = 4 gives the width of "00000"
	// + 10. The height is left to the control's default.
	const int w = window->GetTextExtent(wxString(L'0', digits + 1)).GetWidth();
	window->SetMinSize(wxSize(w + 10, wxDefaultCoord));
}

void SetSpinWidth(wxWindow* window)
{
	if (!window)
		return;
	const int w = window->GetTextExtent(L"0000000").GetWidth();
	window->SetMinSize(wxSize(w + 28, wxDefaultCoord));
}

wxTextCtrl* MakeNumericInput(wxWindow* parent, int digits, long style)
{
	wxTextCtrl* ctrl = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
									  wxDefaultValidator, L"text");
	ctrl->SetWindowStyleFlag(style);
	SetDigitsWidth(ctrl, digits);
	return ctrl;
}

void AddSpacer(wxWindow* window, int n)
{
	// The spacer is square, so it leaves the same gap of n in a horizontal and in a vertical
	// sizer.
	if (window && window->GetSizer())
		window->GetSizer()->Add(n, n);
}

void AddExpanded(wxSizer* sizer, wxWindow* window)
{
	if (sizer && window)
		sizer->Add(window, 0, wxEXPAND, 0);
}

void AddExpanded(wxWindow* window, wxWindow* child)
{
	if (window && child && window->GetSizer())
		window->GetSizer()->Add(child, 0, wxEXPAND, 0);
}

int TextRowHeight(const wxWindow* window)
{
	if (!window)
		return 0;
	wxClientDC dc(const_cast<wxWindow*>(window));
	// The text is measured in the window's own font, so the row height follows a changed font; one
	// pixel is added to it.
	dc.SetFont(window->GetFont());
	return dc.GetCharHeight() + 1;
}

wxRect ScreenArea()
{
	const wxSize size = wxGetDisplaySize();
	return wxRect(0, 0, size.GetWidth(), size.GetHeight());
}

bool WindowPositionFitsScreen(const wxWindow* window, const wxPoint& position)
{
	if (!window)
		return false;
	const wxRect screen = ScreenArea();
	// Only a strip 32 pixels high across the window's full width has to be visible; the rest may
	// hang below the screen. On a screen 1920 wide, a window 300 wide fits at x = 1620 (last pixel
	// 1919) but not at 1621.
	const wxRect rect(position, wxSize(window->GetSize().GetWidth(), 32));
	return screen.Contains(rect.GetTopLeft()) && screen.Contains(rect.GetBottomRight());
}

// ---------------------------------------------------------------------------------------------
// DialogStyleFlags
// ---------------------------------------------------------------------------------------------
long DialogStyleFlags::GetWindowStyle() const
{
	// Only the frame bits are made here. Context help, the sizer direction and the minimum size
	// are applied by the dialog's constructor and Init.
	long style = 0;
	if (Resizable)
		style |= wxRESIZE_BORDER;
	if (HasCaption)
		style |= wxCAPTION;
	if (HasMaximizeBox)
		style |= wxMAXIMIZE_BOX;
	if (HasMinimizeBox)
		style |= wxMINIMIZE_BOX;
	if (HasSystemMenu)
		style |= wxSYSTEM_MENU;
	if (HasCloseBox)
		style |= wxCLOSE_BOX;
	return style;
}

// ---------------------------------------------------------------------------------------------
// wxDialogWithHelpers
// ---------------------------------------------------------------------------------------------
wxIMPLEMENT_DYNAMIC_CLASS(wxDialogWithHelpers, wxDialog);

wxDialogWithHelpers::wxDialogWithHelpers()
{
	Init(DialogStyleFlags::Standard());
}

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title, const DialogStyleFlags& flags)
	: wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, flags.GetWindowStyle(), L"dialog")
{
	// Must be set before Init, which reads it to decide whether to install a help provider.
	m_hasContextHelp = flags.HasContextHelp;
	if (flags.SizerOrient != 0)
	{
		wxBoxSizer* sizer = new wxBoxSizer(flags.SizerOrient);
		sizer->Add(4, 4);
		SetSizer(sizer);
	}
	Init(flags);
	SetSizeHints(wxSize(flags.MinWidth, flags.MinHeight), GetMaxSize());
}

void wxDialogWithHelpers::Init(const DialogStyleFlags& flags)
{
	if (flags.HasMinimizeBox)
		SetExtraStyle(GetExtraStyle() & ~wxTOPLEVEL_EX_DIALOG);

	// Set hands back the previous provider and gives up its ownership, so it is deleted here.
	if (m_hasContextHelp)
		delete wxHelpProvider::Set(new wxSimpleHelpProvider());

	m_extraButtonSizer = nullptr;

	Bind(EvtType_DialogCreated, &wxDialogWithHelpers::OnDialogCreated, this);
	Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_OK);
	Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_CANCEL);
	Bind(wxEVT_CLOSE_WINDOW, &wxDialogWithHelpers::OnCloseWindow, this);

	// Queued instead of processed at once, so that the handler runs from the event loop, normally
	// when the constructors of derived dialogs are done.
	wxCommandEvent created(EvtType_DialogCreated, GetId());
	GetEventHandler()->AddPendingEvent(created);
}

void wxDialogWithHelpers::OnDialogCreated(wxCommandEvent& evt)
{
	evt.Skip();
	// The id test ignores a creation event that came from another window. A dialog named "Options"
	// gets the window name "Dialog:Options"; an unnamed one keeps its name.
	if (evt.GetId() == GetId() && !GetDialogName().IsEmpty())
		SetName(L"Dialog:" + GetDialogName());
}

void wxDialogWithHelpers::OnOkCancel(wxCommandEvent& evt)
{
	// A modal dialog is ended by the toolkit's own OK/Cancel handling. Closing it here first would
	// end it through the close handler's emulated Cancel, so that OK would return Cancel.
	if (!IsModal())
		Close();
	evt.Skip();
}

void wxDialogWithHelpers::OnCloseWindow(wxCloseEvent& evt)
{
	// Only a modeless dialog destroys itself. A modal one still belongs to the caller of
	// ShowModal, who may hold it on the stack or read its controls afterwards.
	if (!IsModal())
		Destroy();
	evt.Skip();
}

void wxDialogWithHelpers::CentreDialog()
{
	wxWindow* parent = GetParent();
	if (parent)
	{
		const wxSize mine = GetSize();
		const wxSize theirs = parent->GetSize();
		// The parent must be more than one and a half times as large in at least one direction: a
		// dialog 400 wide needs a parent wider than 600, or the same ratio in height. Otherwise
		// the screen is used.
		if (mine.GetWidth() * 1.5 < theirs.GetWidth() || mine.GetHeight() * 1.5 < theirs.GetHeight())
		{
			CentreOnParent(wxBOTH);
			return;
		}
	}
	CentreOnScreen(wxBOTH);
}

void wxDialogWithHelpers::CentreAndFit()
{
	// Fit comes first because its result is the default when no size is stored, and the size must
	// be final before centring.
	Fit();

	const wxString name = GetDialogName();
	if (name.IsEmpty())
	{
		CentreDialog();
		return;
	}

	// With false, no config object is created on demand, so null has to be handled.
	wxConfigBase* cfg = wxConfigBase::Get(false);
	if (!cfg)
		return;

	DialogPositionReader reader(*cfg);
	// Only a resizable dialog takes a stored size; a fixed one keeps following its contents.
	if (HasFlag(wxRESIZE_BORDER))
		SetSize(reader.ReadSize(name + L"_Size", GetSize()));

	if (!reader.HasPosition(name + L"_Pos"))
		CentreDialog();
	else
		Move(reader.ReadPoint(name + L"_Pos", GetPosition()));
}

void wxDialogWithHelpers::SavePosition()
{
	const wxString name = GetDialogName();
	wxConfigBase* cfg = wxConfigBase::Get(false);
	// Nothing is written for a minimised window, whose rectangle is not its normal one, or when
	// the dialog still stands where showing it put it.
	if (IsIconized() || !cfg || name.IsEmpty() || GetRect() == m_CreatedRect)
		return;

	DialogPositionWriter writer(*cfg);
	if (HasFlag(wxRESIZE_BORDER))
		writer.WriteSize(name + L"_Size", GetSize());
	writer.WritePoint(name + L"_Pos", GetPosition());
}

bool wxDialogWithHelpers::Destroy()
{
	// Saved before the base class starts the destruction, while the window still has its geometry.
	SavePosition();
	return wxDialog::Destroy();
}

bool wxDialogWithHelpers::Show(bool show)
{
	if (show)
	{
		CentreAndFit();
		// Taken after fitting and restoring, so that those moves do not count as a change in
		// SavePosition.
		m_CreatedRect = GetRect();
	}
	return wxDialog::Show(show);
}

int wxDialogWithHelpers::ShowModal()
{
	CentreAndFit();
	m_CreatedRect = GetRect();
	return wxDialog::ShowModal();
}

int wxDialogWithHelpers::GetCharHeight() const
{
	return TextRowHeight(this);
}

wxStaticText* wxDialogWithHelpers::MakeLabel(const wxString& text)
{
	return new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_VERTICAL,
							L"staticText");
}

WrapTextLabel* wxDialogWithHelpers::MakeWrappedText(const wxString& text)
{
	return new WrapTextLabel(this, text, wxALIGN_CENTRE_HORIZONTAL);
}

WrapTextHeading* wxDialogWithHelpers::MakeHeading(const wxString& text)
{
	return new WrapTextHeading(this, text);
}

void wxDialogWithHelpers::AddOkCancel(bool hasApply)
{
	AddOkCancel(GetSizer(), hasApply);
}

void wxDialogWithHelpers::AddOkCancel(wxSizer* target, bool hasApply)
{
	wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer();
	buttons->AddButton(
		new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button"));
	buttons->AddButton(new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
									wxDefaultValidator, L"button"));
	if (hasApply)
		buttons->AddButton(new wxButton(this, wxID_APPLY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
										wxDefaultValidator, L"button"));

	// Starts empty at the left of the button row, for buttons added after this call; until then
	// the pointer is null from Init.
	m_extraButtonSizer = new wxBoxSizer(wxHORIZONTAL);

	if (m_hasContextHelp)
		SetExtraStyle(GetExtraStyle() | wxDIALOG_EX_CONTEXTHELP); // keeps the dialog's event blocking

	wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
	// Spare width is shared 1 to 15: of 160 extra pixels the left column gets 10 and the standard
	// buttons 150.
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 15);

	AddWithFlags(*grid, m_extraButtonSizer, ApplyAlignment(AlignLeft, 0, 0, 0));
	// The standard row expands over its column; an alignment together with wxEXPAND is meaningless (and wx
	// asserts on it), so it has none.
	AddWithFlags(*grid, buttons, {0, wxEXPAND, 0});

	if (target)
		AddWithFlags(*target, grid, SizerFlagsExpand());
	// Realize arranges the buttons in the platform's order, so it has to follow the last
	// AddButton.
	buttons->Realize();
}

// ---------------------------------------------------------------------------------------------
// wxPanelWithHelpers
// ---------------------------------------------------------------------------------------------
wxIMPLEMENT_DYNAMIC_CLASS(wxPanelWithHelpers, wxPanel);

void wxPanelWithHelpers::CreatePanel(wxWindow* parent)
{
	// The base was only default-constructed, so this call makes the actual window; the theme is
	// enabled only if that succeeds.
	if (Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, L"panel"))
		SetThemeEnabled(true);
}

// A panel needs a parent window: made by name, the panel is created later (two-step creation).
wxPanelWithHelpers::wxPanelWithHelpers() = default;

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent)
{
	CreatePanel(parent);
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient)
{
	CreatePanel(parent);
	SetSizer(new wxBoxSizer(orient));
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, const wxString& staticBoxLabel)
{
	CreatePanel(parent);
	// The static box becomes a child of this panel, which is why CreatePanel must run first.
	SetSizer(new wxStaticBoxSizer(wxVERTICAL, this, staticBoxLabel));
}

void wxPanelWithHelpers::SetMinWidth(int width)
{
	::SetMinWidth(this, width);
}

wxPanelWithHelpers* wxPanelWithHelpers::AddFrame(const wxString& label)
{
	wxSizer* old = GetSizer();
	// Passing false detaches the old sizer without deleting it, so it can be nested in the frame
	// with its contents. With the default it would be destroyed here and added below as a dangling
	// pointer.
	SetSizer(nullptr, false);
	wxStaticBoxSizer* frame = new wxStaticBoxSizer(wxVERTICAL, this, label);
	if (old)
		frame->Add(old, 0, wxEXPAND, 0);
	SetSizer(frame);
	// Returned for chaining; a second call puts another frame around the first.
	return this;
}

wxStaticText* wxPanelWithHelpers::MakeLabel(wxWindow* parent, const wxString& text)
{
	return new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, L"staticText");
}

WrapTextLabel* wxPanelWithHelpers::MakeWrappedText(wxWindow* parent, const wxString& text)
{
	return new WrapTextLabel(parent, text, wxALIGN_CENTRE_HORIZONTAL);
}

WrapTextHeading* wxPanelWithHelpers::MakeHeading(wxWindow* parent, const wxString& text)
{
	return new WrapTextHeading(parent, text);
}
