/*
 * Splits window building into layers that meet in sizer calls. SizerFlagSet values carry the three
 * numbers of a wxSizer::Add call, ApplyAlignment combines an AlignCode with such numbers, and
 * AddWithFlags takes the set together with a window or a child sizer. DialogStyleFlags gathers a
 * dialog's creation choices by value and is handed to the wxDialogWithHelpers constructor or to
 * Init. The dialog and panel bases offer matching Make functions for text; those of the panel also
 * take the parent window.
 */
#pragma once

// Dialog and panel bases and the small layout vocabulary the GUI code builds its windows with.
// GUI thread only.

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Only pointers to these two types are used here. Code that passes such a pointer on as a wxWindow
// needs their full definitions.
class WrapTextLabel;
class WrapTextHeading;

wxDECLARE_EVENT(EvtType_DialogCreated, wxCommandEvent);

// ---------------------------------------------------------------------------------------------
// Sizer flag sets: {proportion, flags, border}, as wxSizer::Add takes them.
// ---------------------------------------------------------------------------------------------
struct SizerFlagSet
{
	// With proportion 0 an item keeps its size along the sizer's main direction. The border
	// applies just to the sides named in flags: {0, wxLEFT, 5} leaves five pixels on the left and
	// none elsewhere.
	int proportion = 0;
	int flags = 0;
	int border = 0;

	bool operator==(const SizerFlagSet&) const = default;
};

// Plain ordinals, not toolkit flags: AlignRight is 3, which is not wxALIGN_RIGHT. Pass them
// through ApplyAlignment and never OR them into SizerFlagSet::flags.
enum AlignCode
{
	AlignCentre = 0,
	AlignMiddle,
	AlignLeft,
	AlignRight,
	AlignTop,
	AlignBottom,
};

SizerFlagSet ApplyAlignment(int code, int proportion, int flags, int border);
SizerFlagSet ApplyAlignment(int code, const SizerFlagSet& set);

SizerFlagSet SizerFlagsBorder();
SizerFlagSet SizerFlagsBorderRight();
SizerFlagSet SizerFlagsSubGroup();
SizerFlagSet SizerFlagsExpand();
SizerFlagSet SizerFlagsCentreBig();
SizerFlagSet SizerFlagsBottomGap(int n);
SizerFlagSet SizerFlagsLeftGap(int n);
SizerFlagSet SizerFlagsCustom(int flags, int border);
SizerFlagSet SizerFlagsExpandCustom(int proportion, int flags, int border);

wxSizerItem* AddWithFlags(wxSizer& sizer, wxWindow* window, const SizerFlagSet& set);
wxSizerItem* AddWithFlags(wxSizer& sizer, wxSizer* child, const SizerFlagSet& set);

// ---------------------------------------------------------------------------------------------
// Window helpers
// ---------------------------------------------------------------------------------------------
void SetMinWidth(wxWindow* window, int width);
void SetMinHeight(wxWindow* window, int height);
void SetDigitsWidth(wxWindow* window, int digits);
void SetSpinWidth(wxWindow* window);
wxTextCtrl* MakeNumericInput(wxWindow* parent, int digits, long style = 0);
void AddSpacer(wxWindow* window, int n);
void AddExpanded(wxSizer* sizer, wxWindow* window);
void AddExpanded(wxWindow* window, wxWindow* child);
int TextRowHeight(const wxWindow* window);
wxRect ScreenArea();
bool WindowPositionFitsScreen(const wxWindow* window, const wxPoint& position);

// ---------------------------------------------------------------------------------------------
// DialogStyleFlags: how a dialog is created.
// ---------------------------------------------------------------------------------------------
class DialogStyleFlags
{
public:
	// wxDefaultCoord is -1, the toolkit's value for a dimension that is not specified.
	int MinWidth = wxDefaultCoord;
	int MinHeight = wxDefaultCoord;
	int SizerOrient = wxVERTICAL; // 0: no sizer
	bool Resizable = false;
	bool HasContextHelp = false;
	bool HasCaption = true;
	bool HasMinimizeBox = false;
	bool HasMaximizeBox = false;
	bool HasSystemMenu = true;
	bool HasCloseBox = true;

	// The setters below return a DialogStyleFlags by value, so fields that a derived type adds are
	// lost after the first chained call.
	virtual ~DialogStyleFlags() = default;

	// Like the other setters, changes a copy and leaves this object alone, so the result must be
	// used. Standard().Resize().MinSize(300, 200) yields a resizable set with that minimum, and
	// the shared starting value stays as it was.
	DialogStyleFlags Vertical() const
	{
		DialogStyleFlags f(*this);
		f.SizerOrient = wxVERTICAL;
		return f;
	}
	DialogStyleFlags Caption(bool on = true) const
	{
		DialogStyleFlags f(*this);
		f.HasCaption = on;
		return f;
	}
	DialogStyleFlags CloseBox(bool on = true) const
	{
		DialogStyleFlags f(*this);
		f.HasCloseBox = on;
		return f;
	}
	DialogStyleFlags Resize(bool on = true) const
	{
		DialogStyleFlags f(*this);
		f.Resizable = on;
		return f;
	}
	DialogStyleFlags MinSize(int w, int h) const
	{
		DialogStyleFlags f(*this);
		f.MinWidth = w;
		f.MinHeight = h;
		return f;
	}

	long GetWindowStyle() const;
	static DialogStyleFlags Standard() { return DialogStyleFlags().CloseBox().Caption().Vertical(); }
};

// ---------------------------------------------------------------------------------------------
// wxDialogWithHelpers
// ---------------------------------------------------------------------------------------------
class wxDialogWithHelpers : public wxDialog
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxDialogWithHelpers);

protected:
	bool m_hasContextHelp = false;
	wxBoxSizer* m_extraButtonSizer = nullptr;
	// An empty rectangle, 0 by 0 at the origin, until something is stored in it.
	wxRect m_CreatedRect;

public:
	// The dynamic class macro needs a constructor without arguments, because the toolkit can
	// create the object from its class name.
	wxDialogWithHelpers();
	wxDialogWithHelpers(wxWindow* parent, const wxString& title,
						const DialogStyleFlags& flags = DialogStyleFlags::Standard());
	~wxDialogWithHelpers() override = default;

	void Init(const DialogStyleFlags& flags);

	virtual void CentreAndFit();
	virtual wxString GetDialogName() const { return wxString(); }
	virtual wxStaticText* MakeLabel(const wxString& text);
	virtual WrapTextLabel* MakeWrappedText(const wxString& text);
	virtual WrapTextHeading* MakeHeading(const wxString& text);

	// A wxBoxSizer pointer selects this overload and not the bool one below, since a conversion
	// from pointer to bool ranks lower.
	void AddOkCancel(wxSizer* target, bool hasApply = false);
	void AddOkCancel(bool hasApply = false);

	wxBoxSizer* GetExtraButtonSizer() const { return m_extraButtonSizer; }
	const wxRect& GetRememberedRect() const { return m_CreatedRect; }

	bool Destroy() override;
	bool Show(bool show = true) override;
	int ShowModal() override;
	int GetCharHeight() const override;

protected:
	void SavePosition();
	void CentreDialog();

	void OnDialogCreated(wxCommandEvent& evt);
	void OnOkCancel(wxCommandEvent& evt);
	void OnCloseWindow(wxCloseEvent& evt);
};

// ---------------------------------------------------------------------------------------------
// wxPanelWithHelpers
// ---------------------------------------------------------------------------------------------
class wxPanelWithHelpers : public wxPanel
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxPanelWithHelpers);

public:
	wxPanelWithHelpers();
	explicit wxPanelWithHelpers(wxWindow* parent);
	wxPanelWithHelpers(wxWindow* parent, wxOrientation orient);
	wxPanelWithHelpers(wxWindow* parent, const wxString& staticBoxLabel);

	// Inside this class and its descendants the name hides the free SetMinWidth(window, width);
	// call that one as ::SetMinWidth.
	virtual void SetMinWidth(int width);

	wxPanelWithHelpers* AddFrame(const wxString& label);

	wxStaticText* MakeLabel(wxWindow* parent, const wxString& text);
	WrapTextLabel* MakeWrappedText(wxWindow* parent, const wxString& text);
	WrapTextHeading* MakeHeading(wxWindow* parent, const wxString& text);

protected:
	void CreatePanel(wxWindow* parent);
};
