/*
 * Provides the text labels, check boxes and radio choices that dialogs compose, together with a
 * line writer for a device context. A label keeps its source text apart from the wrapped copy, so
 * a change of width can start again from the unbroken text. The check box and radio panels hold
 * pointers to stock toolkit controls and use the same label type for their descriptions. Many
 * setters return the object itself, so a control can be configured in one chained expression. The
 * radio panel has two stages: its choices are plain data first, and button indexes count as valid
 * only once it is realized.
 */
#pragma once

// Small controls the dialogs and settings panels are built from. GUI thread only.

#include <vector>

#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/radiobut.h>

#include "Utilities/gui/TextWrap.h"
#include "Utilities/gui/wxGuiTools.h"

class wxDC;

// ---------------------------------------------------------------------------------------------
// WrapTextLabel: static text that wraps itself to the width it is given.
// ---------------------------------------------------------------------------------------------
class WrapTextLabel : public wxControl
{
protected:
	// The text as the caller gave it. GetLabel returns this one, so line breaks added for display
	// never come back to a caller; GetWrappedLabel gives the broken text.
	wxString m_label;
	wxString m_wrappedLabel;
	int m_align;
	bool m_autowrap = true;
	// Starts at -1, which no real pixel width equals.
	int m_wrappedWidth = -1;
	int m_heightInLines = 1;
	// Padding has a pixel part and a float part for each direction. The float parts start at zero,
	// so by default only the 7 pixels across and 1 pixel down count.
	int m_paddingPixH = 7;
	int m_paddingPixV = 1;
	float m_paddingPctH = 0.0f;
	float m_paddingPctV = 0.0f;

public:
	WrapTextLabel(wxWindow* parent, const wxString& label, int alignFlags = wxALIGN_CENTRE_HORIZONTAL);

	void SetLabel(const wxString& label) override;
	wxString GetLabel() const override { return m_label; }
	bool Enable(bool enable = true) override;

	WrapTextLabel& SetHeightInLines(int lines);
	WrapTextLabel& Unwrapped();
	WrapTextLabel& SetPaddingHeading();
	WrapTextLabel& SetPaddingNormal();
	WrapTextLabel& SetBold(bool bold = true);
	WrapTextLabel& SetPadding(int pixH, float pctH, int pixV, float pctV);

	bool UpdateWrapping(bool force);

	const wxString& GetWrappedLabel() const { return m_wrappedLabel; }
	int GetAlignment() const { return m_align; }
	bool IsAutoWrap() const { return m_autowrap; }
	int GetPaddingPixH() const { return m_paddingPixH; }
	float GetPaddingPctH() const { return m_paddingPctH; }

protected:
	// Being const, this cannot store a new wrapping; it has to work from the state the label
	// already holds.
	wxSize DoGetBestSize() const override;
	// The toolkit passes size changes, including those made by sizers, through this virtual, so
	// the label learns its new width here.
	void DoSetSize(int x, int y, int width, int height, int sizeFlags = wxSIZE_AUTO) override;
	wxFont MeasureFont() const;
	int AvailableWidth() const;

	void OnPaint(wxPaintEvent& evt);
};

// WrapTextLabel centred both ways with the heading padding.
class WrapTextHeading : public WrapTextLabel
{
public:
	// The default centres on both axes, whereas the base label's default centres horizontally
	// only.
	WrapTextHeading(wxWindow* parent, const wxString& label, int alignFlags = wxALIGN_CENTRE);
};

// ---------------------------------------------------------------------------------------------
// WindowTextWriter: lines of text into a device context.
// ---------------------------------------------------------------------------------------------
class WindowTextWriter
{
protected:
	// Held by reference, so the device context must outlive the writer.
	wxDC& m_dc;
	int m_align = wxALIGN_CENTRE;
	int m_leftX = 0;
	int m_curY = 0;
	int m_leading = 0;

public:
	explicit WindowTextWriter(wxDC& dc) : m_dc(dc) {}
	virtual int WriteLine(const wxString& text);
	virtual ~WindowTextWriter() = default;
	// Does nothing here; a derived writer can override it to refresh whatever it derives from the
	// font.
	virtual void OnFontChanged() {}

	void WriteText(const wxString& text);

	// Also puts the left offset back to 0, so a derived class that sets m_leftX must do so after
	// choosing the alignment.
	WindowTextWriter& SetAlignment(int align)
	{
		m_align = align;
		m_leftX = 0;
		return *this;
	}
	WindowTextWriter& SetY(int y)
	{
		m_curY = y;
		return *this;
	}
	WindowTextWriter& SetLeading(int leading)
	{
		m_leading = leading;
		return *this;
	}
	int GetY() const { return m_curY; }
};

// ---------------------------------------------------------------------------------------------
// HelperCheckBox: a check box with an optional wrapped description under it.
// ---------------------------------------------------------------------------------------------
class HelperCheckBox : public wxPanelWithHelpers
{
protected:
	// Belongs to the window tree: the parent window destroys its children, so this pointer is not
	// for deleting. GetValue dereferences it unchecked, so it must be set before the value is
	// read.
	wxCheckBox* m_checkbox = nullptr;
	WrapTextLabel* m_desc = nullptr;
	int m_descPadding = 8;
	wxSizerItem* m_descItem = nullptr;

public:
	HelperCheckBox(wxWindow* parent, const wxString& label, const wxString& description = wxString(),
				   long checkStyle = wxCHK_2STATE);
	// For a style without a description. An integer flag such as wxCHK_3STATE picks this overload,
	// because converting int to long ranks above constructing a wxString.
	HelperCheckBox(wxWindow* parent, const wxString& label, long checkStyle);

	bool GetValue() const { return m_checkbox->GetValue(); }
	HelperCheckBox& SetValue(bool v);
	// The toolkit allows the undetermined state only on a box created with wxCHK_3STATE; the
	// default style here is wxCHK_2STATE.
	HelperCheckBox& SetIndeterminate();
	HelperCheckBox& SetSubPadding(int pixels);
	// Hides the toolkit's method of the same name instead of overriding it, so a call through a
	// wxWindow pointer does not come here.
	HelperCheckBox& SetToolTip(const wxString& text);

	wxCheckBox* GetCheckBox() const { return m_checkbox; }
	// Null when no description label was created, so test it before use.
	WrapTextLabel* GetDescription() const { return m_desc; }

protected:
	void Build(const wxString& label, const wxString& description, long checkStyle);
	void OnCheckpartCommand(wxCommandEvent& evt);
};

// ---------------------------------------------------------------------------------------------
// tvCheckedGroup: a check box that switches a group of controls on and off.
// ---------------------------------------------------------------------------------------------
class tvCheckedGroup : public wxPanelWithHelpers
{
protected:
	wxStaticBoxSizer* m_groupSizer = nullptr;
	wxCheckBox* m_checkbox = nullptr;

public:
	tvCheckedGroup(wxWindow* parent, const wxString& label);

	// Virtual, so a derived group can react to the click as well.
	virtual void OnCheckClicked(wxCommandEvent& evt);

	bool GetValue() const { return m_checkbox->GetValue(); }
	tvCheckedGroup& SetValue(bool v);
	bool Enable(bool enable = true) override;

	// Callers create the group's controls as children of this box and add them to the group sizer.
	wxStaticBoxSizer* GetGroupSizer() const { return m_groupSizer; }
	wxWindow* GetGroupParent() const;
	wxCheckBox* GetCheckBox() const { return m_checkbox; }

protected:
	void EnableGroup(bool enable);
};

// ---------------------------------------------------------------------------------------------
// RadioChoicePanel: radio buttons with descriptions, tool tips and a highlighted default.
// ---------------------------------------------------------------------------------------------
struct RadioPanelItem
{
	wxString Label;
	wxString SubText;
	wxString ToolTip;
	int SomeInt = 0;
	int SomeInt2 = 0;

	// Not explicit, so a wxString can be passed where an item is expected, as in Append(text). A
	// bare string literal does not convert, since that would take two user-defined conversions.
	RadioPanelItem(const wxString& label, const wxString& subtext = wxString(), const wxString& tooltip = wxString())
		: Label(label), SubText(subtext), ToolTip(tooltip)
	{
	}
	RadioPanelItem& SetToolTip(const wxString& text)
	{
		ToolTip = text;
		return *this;
	}
	RadioPanelItem& SetSubText(const wxString& text)
	{
		SubText = text;
		return *this;
	}
};

class RadioChoicePanel : public wxPanelWithHelpers
{
public:
	static const wxColour DefaultItemColour; // RGB 20, 128, 40

protected:
	struct RadioPanelObjects
	{
		wxRadioButton* LabelObj = nullptr;
		WrapTextLabel* SubTextObj = nullptr;
	};

	std::vector<RadioPanelItem> m_items;
	// Runs parallel to m_items, with the same index for a choice's data and its controls.
	// ValidIndex measures this vector, not the items.
	std::vector<RadioPanelObjects> m_objects;
	bool m_IsRealized = false;
	int m_unused = 0;
	int m_padding = 0;
	int m_Indentation = 23;
	// -1 means that no choice is marked as the default.
	int m_DefaultIdx = -1;

public:
	explicit RadioChoicePanel(wxWindow* parent);
	RadioChoicePanel(wxWindow* parent, const RadioPanelItem* items, size_t count);
	RadioChoicePanel(wxWindow* parent, const RadioPanelItem& a, const RadioPanelItem& b, const RadioPanelItem& c,
					 const RadioPanelItem& d);

	RadioChoicePanel& Append(const RadioPanelItem& item);
	void Realize();
	bool IsRealized() const { return m_IsRealized; }

	// Works before the panel is realized too. A bad index throws std::out_of_range, and so does a
	// negative one, which turns into a huge unsigned value.
	const RadioPanelItem& GetItem(int i) const { return m_items.at(i); }
	size_t GetItemCount() const { return m_items.size(); }

	int GetSelection() const;
	RadioChoicePanel& SetSelection(int i);
	RadioChoicePanel& SetDefaultItem(int i);
	int GetDefaultItem() const { return m_DefaultIdx; }
	RadioChoicePanel& EnableItem(int i, bool enable = true);
	RadioChoicePanel& SetToolTip(int i, const wxString& text);
	// Only stores the number; this call by itself moves no control that already exists.
	RadioChoicePanel& SetPaddingHoriz(int pad)
	{
		m_padding = pad;
		return *this;
	}
	RadioChoicePanel& SetIndentation(int pixels)
	{
		m_Indentation = pixels;
		return *this;
	}

	wxRadioButton* GetButton(int i) const;
	WrapTextLabel* GetDescription(int i) const;

protected:
	// Before realization every index fails, even 0. Afterwards, with four sets of controls, 0 to 3
	// pass while -1 and 4 fail.
	bool ValidIndex(int i) const { return m_IsRealized && i >= 0 && static_cast<size_t>(i) < m_objects.size(); }
	void HighlightDefault(int i, bool on);
};
