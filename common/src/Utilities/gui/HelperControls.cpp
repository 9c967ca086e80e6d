/*
 * Custom controls on wxWidgets: a label that wraps its text, a check box with a description, a box
 * of controls switched by a check box, and a list of radio choices. The label keeps its wrapped
 * text for the last width used. A resize just asks for a repaint, which wraps again and draws line
 * by line through WindowTextWriter, while DoGetBestSize wraps separately for the layout. The radio
 * panel collects items first and creates their widgets in Realize, so selecting or enabling an
 * item needs Realize to have run.
 */
#include "Utilities/gui/HelperControls.h"

#include <cmath>

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/wizard.h>

#include "Utilities/gui/GuiOdds.h"

// ---------------------------------------------------------------------------------------------
// WrapTextLabel
// ---------------------------------------------------------------------------------------------
WrapTextLabel::WrapTextLabel(wxWindow* parent, const wxString& label, int alignFlags)
	: wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, L"control"),
	  m_label(label), m_align(alignFlags)
{
	Bind(wxEVT_PAINT, &WrapTextLabel::OnPaint, this);
}

void WrapTextLabel::SetLabel(const wxString& label)
{
	const bool changed = (label != m_label);
	if (changed)
	{
		m_label = label;
		Refresh();
	}
	// The width may be the same as before, so a changed label has to force the wrap.
	if (UpdateWrapping(changed))
		Refresh();
	// The best size was cached for the old text; without this the layout would go on using it.
	InvalidateBestSize();
}

bool WrapTextLabel::Enable(bool enable)
{
	const bool result = wxControl::Enable(enable);
	// OnPaint picks the text colour by the enabled state, so the label is drawn again.
	Refresh();
	return result;
}

void WrapTextLabel::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
	wxControl::DoSetSize(x, y, width, height, sizeFlags);
	Refresh();
}

// Uses the vertical pixel padding as it is now, so padding has to be set before this call.
WrapTextLabel& WrapTextLabel::SetHeightInLines(int lines)
{
	m_heightInLines = lines;
	SetMinSize(wxSize(GetMinWidth(), lines * TextRowHeight(this) + 2 * m_paddingPixV));
	return *this;
}

WrapTextLabel& WrapTextLabel::Unwrapped()
{
	m_autowrap = false;
	if (UpdateWrapping(false))
		Refresh();
	return *this;
}

// Pixels and a share of the control's size add up on each side. The values are just stored,
// without a new wrap or layout, so set them before the label is laid out.
WrapTextLabel& WrapTextLabel::SetPadding(int pixH, float pctH, int pixV, float pctV)
{
	m_paddingPixH = pixH;
	m_paddingPctH = pctH;
	m_paddingPixV = pixV;
	m_paddingPctV = pctV;
	return *this;
}

WrapTextLabel& WrapTextLabel::SetPaddingHeading()
{
	return SetPadding(4, 0.08f, 1, 0.0f);
}

WrapTextLabel& WrapTextLabel::SetPaddingNormal()
{
	return SetPadding(7, 0.0f, 1, 0.0f);
}

WrapTextLabel& WrapTextLabel::SetBold(bool bold)
{
	wxFont font(GetFont());
	font.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
	SetFont(font);
	return *this;
}

wxFont WrapTextLabel::MeasureFont() const
{
	const wxFont font = GetFont();
	return font.IsOk() ? font : *wxNORMAL_FONT;
}

// Returns true only when the wrapped text really changed, which tells the caller to repaint. force
// skips the width comparison.
bool WrapTextLabel::UpdateWrapping(bool force)
{
	if (!m_autowrap)
		return false;

	const int width = GetSize().GetWidth();
	// With the heading padding of 4 pixels and 0.08, a width of 310 leaves 310 - 8 - 49 = 253 for
	// the text.
	const int w = width - 2 * m_paddingPixH - static_cast<int>(2 * m_paddingPctH * width);
	if (force || w != m_wrappedWidth)
	{
		m_wrappedWidth = w;
		// A control without room for text yet gets an empty wrap instead of one line per letter or
		// so.
		const wxString wrapped = (w > 1) ? WrapTextToString(m_label, *this, w) : wxString();
		if (wrapped != m_wrappedLabel)
		{
			m_wrappedLabel = wrapped;
			return true;
		}
	}
	return false;
}

// Takes the smallest minimum width on the way up through the parents, less 8 pixels for each
// level. With none set on the label, 400 on its parent and 380 one level higher, the candidates
// are 392 and 364, and 364 wins.
int WrapTextLabel::AvailableWidth() const
{
	int best = 0;
	int k = 0;
	for (const wxWindow* win = this; win; win = win->GetParent(), ++k)
	{
		if (dynamic_cast<const wxWizard*>(win))
			break;
		const int w = win->GetMinWidth() - 8 * k;
		// Unset minimum widths come out negative and are passed over.
		if (w > 0 && (best == 0 || w < best))
			best = w;
	}
	if (best > 0)
		return best;
	// No window sets a limit: on a screen 1920 wide, after 3 levels, this gives 1267 - 48 = 1219.
	return static_cast<int>(0.66 * ScreenArea().GetWidth()) - 16 * k;
}

// Wraps to the width the parents allow, then adds the padding outside the text, so that the paint
// can take it off again and arrive at the same line breaks.
wxSize WrapTextLabel::DoGetBestSize() const
{
	wxClientDC dc(const_cast<WrapTextLabel*>(this));
	dc.SetFont(MeasureFont());
	auto measure = [&dc](const wxString& s) { return dc.GetTextExtent(s).GetWidth(); };

	wxSize best;
	if (m_autowrap)
	{
		const int avail = AvailableWidth();
		const int w = avail - 2 * m_paddingPixH - static_cast<int>(2 * m_paddingPctH * avail);
		const wxString wrapped = WrapTextToString(m_label, measure, w);
		best = dc.GetMultiLineTextExtent(wrapped);
		// An empty label still asks for the height of one line.
		if (wrapped.IsEmpty())
			best.SetHeight(dc.GetCharHeight());
		// The paint wraps to the control's width less the padding: at the text's own width it would break the lines
		// again, and the taller text would lose its first and last lines past the edges.
		const int text = best.GetWidth();
		int width = text + 2 * m_paddingPixH;
		// A share of half the width or more on each side leaves no width at any size: the text and its fixed
		// padding are all that is asked for then (searching for a width that fits would never end).
		if (m_paddingPctH > 0.0f && m_paddingPctH < 0.5f)
			width = static_cast<int>(std::ceil(width / (1.0 - 2.0 * m_paddingPctH)));
		// Checks the same formula that UpdateWrapping uses and adds any pixel lost to rounding.
		// For text 200 wide with heading padding, 208 / 0.84 rounds up to 248, and 248 - 8 - 39
		// leaves 201, so no step is needed.
		if (m_paddingPctH < 0.5f)
			while (width - 2 * m_paddingPixH - static_cast<int>(2 * m_paddingPctH * width) < text)
				++width;
		best.SetWidth(width);
	}
	else
	{
		best = dc.GetMultiLineTextExtent(m_label);
		const int w = best.GetWidth();
		best.SetWidth(w + 2 * m_paddingPixH + static_cast<int>(2 * m_paddingPctH * w));
	}
	const int h = best.GetHeight();
	best.SetHeight(h + 2 * m_paddingPixV + static_cast<int>(2 * m_paddingPctV * h));
	// Holds until InvalidateBestSize, which SetLabel calls.
	CacheBestSize(best);
	return best;
}

void WrapTextLabel::OnPaint(wxPaintEvent&)
{
	wxPaintDC dc(this);
	const wxSize area = GetClientSize();
	if (area.GetWidth() <= 0)
		return;

	// Looked up in the colour database once, at the first paint.
	static const wxColour disabledColour = wxTheColourDatabase->Find(L"LIGHT GREY");

	dc.SetFont(MeasureFont());
	dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : disabledColour);

	wxString text;
	if (m_autowrap)
	{
		// DoSetSize does not wrap, so the text is brought up to the current width here, before its
		// height is measured.
		UpdateWrapping(false);
		text = m_wrappedLabel;
	}
	else
	{
		text = m_label;
	}

	const int textHeight = dc.GetMultiLineTextExtent(text).GetHeight();
	int y;
	// Centring uses the whole height and ignores the vertical padding; otherwise the padding sets
	// the first line's place.
	if (m_align & wxALIGN_CENTRE_VERTICAL)
		y = (area.GetHeight() - textHeight) / 2;
	else
		y = static_cast<int>(m_paddingPctV * area.GetHeight()) + m_paddingPixV;

	WindowTextWriter writer(dc);
	writer.SetAlignment(m_align).SetY(y);
	writer.WriteText(text);
}

// ---------------------------------------------------------------------------------------------
// WrapTextHeading
// ---------------------------------------------------------------------------------------------
WrapTextHeading::WrapTextHeading(wxWindow* parent, const wxString& label, int alignFlags)
	: WrapTextLabel(parent, label, alignFlags)
{
	SetPaddingHeading();
}

// ---------------------------------------------------------------------------------------------
// WindowTextWriter
// ---------------------------------------------------------------------------------------------
int WindowTextWriter::WriteLine(const wxString& text)
{
	wxCoord tw = 0, th = 0;
	m_dc.GetTextExtent(text, &tw, &th);
	const int dcWidth = m_dc.GetSize().GetWidth();

	// m_leftX counts for left-aligned text only. Centring is tested first, so it wins if both
	// flags are set.
	int x = m_leftX;
	if (m_align & wxALIGN_CENTRE_HORIZONTAL)
		x = (dcWidth - tw) / 2;
	else if (m_align & wxALIGN_RIGHT)
		x = dcWidth - tw;

	m_dc.DrawText(text, x, m_curY);
	// An empty line measures no height here, yet the multi-line extent the callers centre by counts it as tall as a
	// "W".
	if (text.IsEmpty())
		m_dc.GetTextExtent(L"W", nullptr, &th);
	const int advance = th + m_leading;
	m_curY += advance;
	return advance;
}

// Draws one line per newline-separated piece, downwards from the current Y. Text that ends in a
// newline gets a last empty line, and empty text still advances by one line.
void WindowTextWriter::WriteText(const wxString& text)
{
	size_t start = 0;
	while (true)
	{
		const size_t nl = text.find(L'\n', start);
		WriteLine(text.substr(start, nl == wxString::npos ? wxString::npos : nl - start));
		if (nl == wxString::npos)
			break;
		start = nl + 1;
	}
}

// ---------------------------------------------------------------------------------------------
// HelperCheckBox
// ---------------------------------------------------------------------------------------------
HelperCheckBox::HelperCheckBox(wxWindow* parent, const wxString& label, const wxString& description, long checkStyle)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	Build(label, description, checkStyle);
}

HelperCheckBox::HelperCheckBox(wxWindow* parent, const wxString& label, long checkStyle)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	Build(label, wxString(), checkStyle);
}

// The description is optional: without it neither the label nor its grid is created.
void HelperCheckBox::Build(const wxString& label, const wxString& description, long checkStyle)
{
	m_checkbox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, checkStyle, wxDefaultValidator,
								L"check");
	AddWithFlags(*GetSizer(), m_checkbox, SizerFlagsExpand());

	if (!description.IsEmpty())
	{
		m_desc = new WrapTextLabel(this, description, 0);
		wxFlexGridSizer* grid = new wxFlexGridSizer(3, 0, 0);
		grid->AddGrowableCol(1);
		// An empty cell in the first column indents the description under the check box's text;
		// the second column takes the spare width.
		grid->Add(23, 23);
		m_descItem = grid->Add(m_desc, 0, wxEXPAND | wxBOTTOM, m_descPadding);
		GetSizer()->Add(grid, 0, wxEXPAND, 0);
	}

	m_checkbox->Bind(wxEVT_CHECKBOX, &HelperCheckBox::OnCheckpartCommand, this);
}

// Sends a copy of the click that carries the panel's own id and object, so users can bind to the
// panel without knowing the inner check box. Skip lets the original event travel on as well.
void HelperCheckBox::OnCheckpartCommand(wxCommandEvent& evt)
{
	evt.Skip();
	wxCommandEvent copy(evt);
	copy.SetId(GetId());
	copy.SetEventObject(this);
	GetEventHandler()->ProcessEvent(copy);
}

HelperCheckBox& HelperCheckBox::SetValue(bool v)
{
	m_checkbox->SetValue(v);
	return *this;
}

HelperCheckBox& HelperCheckBox::SetIndeterminate()
{
	// A two-state box cannot show a third state, so it is cleared instead.
	if (m_checkbox->Is3State())
		m_checkbox->Set3StateValue(wxCHK_UNDETERMINED);
	else
		m_checkbox->SetValue(false);
	return *this;
}

// Works with or without a description; the stored value is used by the sizer item only if there is
// one.
HelperCheckBox& HelperCheckBox::SetSubPadding(int pixels)
{
	m_descPadding = pixels;
	if (m_descItem)
		m_descItem->SetBorder(pixels);
	Fit();
	return *this;
}

HelperCheckBox& HelperCheckBox::SetToolTip(const wxString& text)
{
	// The description may be absent; tvSetToolTip ignores a null window.
	tvSetToolTip(m_checkbox, text);
	tvSetToolTip(m_desc, text);
	return *this;
}

// ---------------------------------------------------------------------------------------------
// tvCheckedGroup
// ---------------------------------------------------------------------------------------------
tvCheckedGroup::tvCheckedGroup(wxWindow* parent, const wxString& label) : wxPanelWithHelpers(parent, wxVERTICAL)
{
	// The box has no title of its own; the check box placed above it takes that role.
	m_groupSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
	m_checkbox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxCHK_2STATE,
								wxDefaultValidator, L"check");

	GetSizer()->Add(m_checkbox);
	GetSizer()->Add(m_groupSizer, 0, wxEXPAND, 0);
	// Keeps room for the check box's label plus 32 pixels even when the group's contents are
	// narrower.
	wxPanelWithHelpers::SetMinWidth(m_checkbox->GetSize().GetWidth() + 32);

	m_checkbox->Bind(wxEVT_CHECKBOX, &tvCheckedGroup::OnCheckClicked, this);
}

// Controls of the group belong under this window: disabling the static box then disables them too.
wxWindow* tvCheckedGroup::GetGroupParent() const
{
	return m_groupSizer->GetStaticBox();
}

// Leaves the check box itself alone, or an unticked group could not be ticked again.
void tvCheckedGroup::EnableGroup(bool enable)
{
	for (wxWindow* child : GetChildren())
	{
		if (child != m_checkbox)
			child->Enable(enable);
	}
}

// Setting a check box from code sends no event, so the group is switched here directly.
tvCheckedGroup& tvCheckedGroup::SetValue(bool v)
{
	EnableGroup(v);
	m_checkbox->SetValue(v);
	return *this;
}

// The event is not skipped, so its processing ends with this handler.
void tvCheckedGroup::OnCheckClicked(wxCommandEvent& evt)
{
	EnableGroup(evt.IsChecked());
	m_checkbox->SetValue(evt.IsChecked());
}

bool tvCheckedGroup::Enable(bool enable)
{
	// wxWidgets returns false when the state does not change, and the group is then left as it is.
	if (!wxPanelWithHelpers::Enable(enable))
		return false;
	// Enabling the panel wakes the contents only if the box is ticked.
	EnableGroup(enable && m_checkbox->GetValue());
	return true;
}

// ---------------------------------------------------------------------------------------------
// RadioChoicePanel
// ---------------------------------------------------------------------------------------------
const wxColour RadioChoicePanel::DefaultItemColour(20, 128, 40);

RadioChoicePanel::RadioChoicePanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL) {}

RadioChoicePanel::RadioChoicePanel(wxWindow* parent, const RadioPanelItem* items, size_t count)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	for (size_t i = 0; i < count; ++i)
		Append(items[i]);
}

RadioChoicePanel::RadioChoicePanel(wxWindow* parent, const RadioPanelItem& a, const RadioPanelItem& b,
								   const RadioPanelItem& c, const RadioPanelItem& d)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	Append(a).Append(b).Append(c).Append(d);
}

// Just records the item. Widgets are made once, in Realize, so items have to be added before it.
RadioChoicePanel& RadioChoicePanel::Append(const RadioPanelItem& item)
{
	m_items.push_back(item);
	return *this;
}

// Creates the widgets for the collected items and lays them out. With no items, or on a second
// call, it does nothing.
void RadioChoicePanel::Realize()
{
	if (m_items.empty() || m_IsRealized)
		return;
	m_IsRealized = true;
	m_objects.assign(m_items.size(), RadioPanelObjects());

	// The buttons are created in a row, and wxRB_GROUP on the first starts the group that the
	// others join, so choosing one clears the rest.
	for (size_t i = 0; i < m_items.size(); ++i)
	{
		m_objects[i].LabelObj = new wxRadioButton(this, wxID_ANY, m_items[i].Label, wxDefaultPosition, wxDefaultSize,
												  i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, L"radioButton");
	}
	for (size_t i = 0; i < m_items.size(); ++i)
	{
		if (!m_items[i].SubText.IsEmpty())
			m_objects[i].SubTextObj = new WrapTextLabel(this, m_items[i].SubText, 0);
	}

	wxSizer& sizer = *GetSizer();
	for (size_t i = 0; i < m_items.size(); ++i)
	{
		AddWithFlags(sizer, m_objects[i].LabelObj, SizerFlagsExpand());
		if (m_objects[i].SubTextObj)
			sizer.Add(m_objects[i].SubTextObj, 0, wxEXPAND | wxLEFT, m_Indentation);
		sizer.Add(m_padding + 9, m_padding + 9);
		// Tool tips go on the widgets, so they wait until these exist.
		if (!m_items[i].ToolTip.IsEmpty())
			SetToolTip(static_cast<int>(i), m_items[i].ToolTip);
	}

	// A default chosen before Realize was only stored and becomes visible here.
	HighlightDefault(m_DefaultIdx, true);
}

// Returns 0 also before Realize and when no button is set, so 0 alone does not prove that the
// first item was chosen.
int RadioChoicePanel::GetSelection() const
{
	if (!m_IsRealized)
		return 0;
	for (size_t i = 0; i < m_objects.size(); ++i)
	{
		if (m_objects[i].LabelObj->GetValue())
			return static_cast<int>(i);
	}
	return 0;
}

RadioChoicePanel& RadioChoicePanel::SetSelection(int i)
{
	if (ValidIndex(i))
		m_objects[i].LabelObj->SetValue(true);
	return *this;
}

void RadioChoicePanel::HighlightDefault(int i, bool on)
{
	if (!ValidIndex(i))
		return;
	wxRadioButton* button = m_objects[i].LabelObj;
	if (on)
	{
		wxFont bold(button->GetFont());
		bold.SetWeight(wxFONTWEIGHT_BOLD);
		button->SetFont(bold);
		button->SetForegroundColour(DefaultItemColour);
	}
	else
	{
		// Font and colour come from the panel, not from what the button had before, so own
		// settings on the button are lost.
		button->SetFont(GetFont());
		button->SetForegroundColour(GetForegroundColour());
	}
}

// Before Realize this only stores the index. Afterwards the old default loses its bold mark before
// the new one gets it; -1 means no default.
RadioChoicePanel& RadioChoicePanel::SetDefaultItem(int i)
{
	if (i == m_DefaultIdx)
		return *this;
	if (m_IsRealized && m_DefaultIdx != -1)
		HighlightDefault(m_DefaultIdx, false);
	m_DefaultIdx = i;
	if (m_IsRealized && i != -1)
		HighlightDefault(i, true);
	return *this;
}

RadioChoicePanel& RadioChoicePanel::EnableItem(int i, bool enable)
{
	if (!ValidIndex(i))
		return *this;
	m_objects[i].LabelObj->Enable(enable);
	// Items without a sub text have no description label.
	if (m_objects[i].SubTextObj)
		m_objects[i].SubTextObj->Enable(enable);
	return *this;
}

RadioChoicePanel& RadioChoicePanel::SetToolTip(int i, const wxString& text)
{
	if (!ValidIndex(i))
		return *this;
	tvSetToolTip(m_objects[i].LabelObj, text);
	tvSetToolTip(m_objects[i].SubTextObj, text);
	return *this;
}

wxRadioButton* RadioChoicePanel::GetButton(int i) const
{
	return ValidIndex(i) ? m_objects[i].LabelObj : nullptr;
}

// Null for an invalid index and also for an item without a sub text, so the result needs a check.
WrapTextLabel* RadioChoicePanel::GetDescription(int i) const
{
	return ValidIndex(i) ? m_objects[i].SubTextObj : nullptr;
}
