/*
 * Shows the card entries as a virtual list and turns a row dragged onto another row into a card
 * operation. The list stores no texts: while painting it asks OnGetItemText and OnGetItemAttr,
 * which fetch the entry from the CardListSource given to SetSource. A drop passes from OnData,
 * which reads the dragged row number, to DropRow, which looks up both entries, and on to the live
 * CardListPanel, after which the source is asked to refresh. The source has to be set again
 * whenever its number of rows changes.
 */
#include "gui/panels/MemoryCardPanels.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

#include "Utilities/IniInterface.h"
#include "gui/AppOptions.h"

wxString PortSlotLabel(int slot)
{
	// The helpers count from zero and the label from one, so port 0 reads "Port-1 /
	// Multitap-1--Port-1".
	const unsigned port = SlotPort(slot) + 1;
	if (!IsMultitapSlot(slot))
		return L" " + wxString::Format(_("Port-%u / Multitap-%u--Port-1"), port, port);
	return L" " + wxString::Format(_("             Multitap-%u--Port-%u"), port, SlotMultitapPosition(slot) + 1);
}

// ---------------------------------------------------------------------------------------------------------------------
//  CardListViewBase
// ---------------------------------------------------------------------------------------------------------------------
CardListViewBase::CardListViewBase(wxWindow* parent)
	: wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL,
				 wxDefaultValidator, L"listCtrl")
{
	Bind(wxEVT_LEFT_UP, &CardListViewBase::OnLeftUpEvent, this);
}

// The source is only borrowed. Null empties the list, which keeps it from asking for entries while
// they are being replaced.
void CardListViewBase::SetSource(CardListSource* source)
{
	m_source = source;
	SetRowCount(source ? source->GetLength() : 0);
}

void CardListViewBase::LoadSaveColumns(IniAccess& ini)
{
	for (int col = 0; col < GetColumnCount(); ++col)
	{
		const CardListColumn& info = GetColumnInfo(col);
		s32 width = GetColumnWidth(col);
		// One routine serves both directions: the accessor either fills the width or stores it,
		// with the column's standard width as default. The key holds the heading as shown, so a
		// changed or translated heading means another key.
		ini.Entry(wxString::Format(L"ColumnWidth_%s", info.name), width, info.width);
		if (ini.IsLoading())
			SetColumnWidth(col, width);
	}
}

// Takes -1 for no target. Both the old and the new row are repainted, and the early return spares
// that work while the pointer moves within one row.
void CardListViewBase::SetTargetIndex(int row)
{
	if (row == m_targetIndex)
		return;
	if (m_targetIndex >= 0 && m_targetIndex < GetItemCount())
		RefreshItem(m_targetIndex);
	m_targetIndex = row;
	if (row >= 0 && row < GetItemCount())
		RefreshItem(row);
}

int CardListViewBase::RowAt(const wxPoint& point) const
{
	int flags = 0;
	// Takes client coordinates, unlike RowAtScreen. HitTest is not const, hence the cast; nothing
	// in the list is changed.
	const long row = const_cast<CardListViewBase*>(this)->HitTest(point, flags);
	return row == wxNOT_FOUND ? -1 : static_cast<int>(row);
}

int CardListViewBase::RowAtScreen(const wxPoint& screen) const
{
	const wxPoint at = ScreenToClient(screen);
	if (at.x < 0 || at.x >= GetClientSize().GetWidth())
		return -1;
	const long top = std::max(0L, GetTopItem());
	// The two rows beyond a full page cover those only partly visible. With top row 5, ten rows a
	// page and 40 items, rows 5 to 16 are tried.
	const long end = std::min<long>(GetItemCount(), top + GetCountPerPage() + 2);
	for (long row = top; row < end; ++row)
	{
		wxRect rect;
		if (GetItemRect(row, rect) && at.y >= rect.GetTop() && at.y <= rect.GetBottom())
			return static_cast<int>(row);
	}
	return -1;
}

void CardListViewBase::OnLeftUpEvent(wxMouseEvent& evt)
{
	// Skipping lets the list do its own handling of the release as well; the callback is optional.
	evt.Skip();
	if (OnLeftUp)
		OnLeftUp();
}

// ---------------------------------------------------------------------------------------------------------------------
//  CardListView
// ---------------------------------------------------------------------------------------------------------------------
CardListView::CardListView(wxWindow* parent) : CardListViewBase(parent)
{
	for (int col = 0; col < ColumnCount; ++col)
	{
		const CardListColumn& info = GetColumnInfo(col);
		InsertColumn(col, info.name, info.align, info.width);
	}
}

const CardListColumn& CardListView::GetColumnInfo(int column) const
{
	// Built on the first call, so the headings keep the language in use at that time. The order
	// must match the column numbers in OnGetItemText.
	static const CardListColumn columns[ColumnCount] = {
		{_("PS2 Port"), 154, wxLIST_FORMAT_LEFT},     {_("Card (file) name"), 126, wxLIST_FORMAT_LEFT},
		{_("Card size"), 60, wxLIST_FORMAT_LEFT},     {_("Formatted"), 80, wxLIST_FORMAT_LEFT},
		{_("Last Modified"), 85, wxLIST_FORMAT_LEFT}, {_("Created on"), 85, wxLIST_FORMAT_LEFT},
	};
	return columns[column];
}

void CardListView::SetRowCount(int rows)
{
	if (!m_source)
		rows = 0;
	// The generic list keeps its scroll position and selection across a new count.
	SetItemCount(rows);
	m_rowCount = rows;
	// The entries may have changed although their number has not, so the whole list is repainted.
	Refresh(true);
}

wxString CardListView::OnGetItemText(long item, long column) const
{
	if (!m_source)
		return wxString();
	const CardEntry& entry = m_source->GetCard(static_cast<int>(item));
	const wxString blanks = L"  ";
	switch (column)
	{
		case 0: return entry.Slot < 0 ? wxString() : PortSlotLabel(entry.Slot);
		case 1:
		{
			// A row without a card is either an empty port, whose name stays blank, or the
			// separator, which tells whether unused cards follow.
			if (!entry.IsPresent)
			{
				if (entry.Slot >= 0)
					return wxString();
				return m_source->HasUnusedCards() ? _("[-- Unused cards --]") : _("[-- No unused cards --]");
			}
			// A card in the configured folder is shown by name and one elsewhere by its full path.
			// A bare name has no directory and reads the same either way.
			const bool inConfiguredFolder = g_Conf &&
											wxFileName::DirName(entry.Filename.GetPath())
												.SameAs(wxFileName::DirName(g_Conf->Folders.MemoryCards.ToString())) &&
											!entry.Filename.GetPath().IsEmpty();
			return blanks + (inConfiguredFolder ? entry.Filename.GetFullName() : entry.Filename.GetFullPath());
		}
		case 2: return entry.IsPresent ? blanks + wxString::Format(L"%u MB", entry.SizeMB) : blanks;
		case 3: return entry.IsPresent ? blanks + (entry.IsFormatted ? _("Yes") : _("No")) : blanks;
		case 4: return entry.IsPresent ? blanks + entry.DateModified.Format(L"%x") : blanks;
		case 5: return entry.IsPresent ? blanks + entry.DateCreated.Format(L"%x") : blanks;
		default: return wxString();
	}
}

int CardListView::OnGetItemImage(long) const
{
	return -1;
}

int CardListView::OnGetItemColumnImage(long, long) const
{
	return -1;
}

wxItemAttr* CardListView::OnGetItemAttr(long item) const
{
	if (!m_source)
		return nullptr;
	const CardEntry& entry = m_source->GetCard(static_cast<int>(item));
	// One attribute object serves all rows, so it is reset first, or the grey of one row would
	// carry over to the next. The returned pointer describes this row only until the next call.
	m_attr = wxItemAttr();
	if (entry.Slot == -1 || (entry.IsPresent && !entry.IsEnabled))
		m_attr.SetTextColour(wxColour(L"LIGHT GREY"));
	return &m_attr;
}

// ---------------------------------------------------------------------------------------------------------------------
//  Drag and drop
// ---------------------------------------------------------------------------------------------------------------------
bool CardDragData::GetDataHere(void* buf) const
{
	std::memcpy(buf, &m_row, sizeof(m_row));
	return true;
}

bool CardDragData::SetData(size_t len, const void* buf)
{
	// Data too short for a row number is refused and leaves m_row as it was.
	if (len < sizeof(m_row))
		return false;
	std::memcpy(&m_row, buf, sizeof(m_row));
	return true;
}

CardDropTarget::CardDropTarget(CardListViewBase& view) : wxDropTarget(new CardDragData), m_view(view)
{
	// The base class owns the data object; this is a typed pointer to the same one.
	m_data = static_cast<CardDragData*>(GetDataObject());
}

wxDragResult CardDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
	m_view.SetTargetIndex(m_view.RowAt(wxPoint(x, y)));
	return def;
}

void CardDropTarget::OnLeave()
{
	m_view.SetTargetIndex(-1);
}

bool CardDropTarget::OnDrop(wxCoord, wxCoord)
{
	return true;
}

wxDragResult CardDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
	m_view.SetTargetIndex(-1);
	const int destRow = m_view.RowAt(wxPoint(x, y));
	// GetData copies the dragged bytes into m_data, so the row number may be read only after it
	// succeeds.
	if (!GetData())
		return wxDragNone;
	return DropRow(m_data->GetRow(), destRow, def);
}

wxDragResult CardDropTarget::DropRow(int sourceRow, int destRow, wxDragResult def)
{
	CardListSource* source = m_view.GetSource();
	if (!source)
		return wxDragNone;
	CardEntry& from = source->GetCard(sourceRow);
	CardEntry& to = source->GetCard(destRow);
	// A copy rebuilds the unused cards, so neither reference may be used after this call. The
	// refresh below is queued and needs only the source.
	const wxDragResult result = OnDropCard(from, to, def);
	if (result != wxDragNone)
		source->RefreshCards();
	return result;
}

wxDragResult CardDropTarget::OnDropCard(CardEntry& source, CardEntry& dest, wxDragResult result)
{
	if (CardListPanel* panel = CardListPanel::Live())
		return panel->DropCard(source, dest, result);
	return wxDragNone;
}
