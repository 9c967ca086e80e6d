/*
 * Keeps the model behind the memory-card page: eight slot entries, the folder's cards that sit in
 * no shown slot, and a placeholder entry for the separator row. OnSettingsApplied brings the slots
 * in from g_Conf, the buttons, menu, activation and drops change them, and Apply writes them back.
 * DoRefresh reads the folder again and then hands the panel to the list as its row source, where
 * GetCard turns a row into an entry. A reference to an unused card dies when that list is rebuilt,
 * so a drop asks for its refresh through RefreshCards, which queues it.
 */
#include "gui/panels/MemoryCardPanels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "IOP/McdFile.h"
#include "IOP/Sio.h"
#include "System/CoreThreadScopes.h"
#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "gui/AppOptions.h"
#include "gui/AppSettingsFiles.h"
#include "gui/panels/DirPickerPanel.h"

namespace
{
// 64 erase blocks: anything shorter cannot be a card.
constexpr wxFileOffset MinimumCardLength = 64 * mcdEraseBlockSize;
// One megabyte of card data with its error-correction bytes.
constexpr wxFileOffset CardMegabyte = 1024 * 1024 + 1024 * 1024 / 512 * 16;

const char FormattedCardHeader[] = "Sony PS2 Memory Card Format";

// Set as the last step of the CardListPanel constructor and reset by the destructor of the same
// panel; null while there is none.
CardListPanel* s_livePanel = nullptr;

// Folders dropped on the panel from a file manager.
class CardFolderDropTarget : public wxFileDropTarget
{
public:
	// The panel's window owns the drop target, so the reference held here does not outlive the
	// panel.
	explicit CardFolderDropTarget(CardListPanelBase& panel) : m_panel(panel) {}
	bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override { return m_panel.OnDropFolder(paths); }

private:
	CardListPanelBase& m_panel;
};

// Keeps just the name and extension of the given path: "/old/a.ps2" with the folder "/cards" gives
// "/cards/a.ps2". An empty name gives a path without a file name, which no existing file matches.
wxFileName InFolder(const wxDirName& folder, const wxFileName& name)
{
	return wxFileName(folder.ToString(), name.GetFullName());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  Card files
// ---------------------------------------------------------------------------------------------------------------------
bool IsFormattedCardFile(wxFile& file)
{
	// The array's size counts the closing zero, which is no part of the signature, so 27 of its 28
	// bytes are read and compared.
	char header[sizeof(FormattedCardHeader) - 1];
	// Seeking first makes the result independent of what the caller has read already. A file
	// shorter than the header gives a short read and counts as unformatted.
	if (file.Seek(0) != 0 || file.Read(header, sizeof(header)) != static_cast<ssize_t>(sizeof(header)))
		return false;
	return std::memcmp(header, FormattedCardHeader, sizeof(header)) == 0;
}

// On failure just the two flags are reset. Name, slot and IsEnabled stay as they were, so a slot
// still knows its card's name while the file is gone.
bool EnumerateCardFile(CardEntry& entry, const wxFileName& path, const wxDirName& folder)
{
	entry.IsFormatted = false;
	entry.IsPresent = false;
	if (!path.FileExists())
		return false;
	if (DevelLogEnabled)
		DevConsole.WriteText(path.GetFullPath());

	wxFile file;
	{
		wxLogNull quiet; // an unreadable card is simply not listed
		if (!file.Open(path.GetFullPath(), wxFile::read))
			return false;
	}
	const wxFileOffset length = file.Length();
	// The length is checked before IsPresent is set, so a file that is too short is treated like
	// one that does not exist.
	if (length < MinimumCardLength)
	{
		Console.Warning(L"... MemoryCard appears to be truncated.  Ignoring.");
		return false;
	}

	entry.IsPresent = true;
	entry.Filename = path;
	// A card directly in the folder is stored by its bare name, so "/cards/a.ps2" becomes "a.ps2"
	// and is looked up in whatever folder is chosen later. A card elsewhere keeps its full path.
	if (InFolder(folder, path).GetFullPath() == path.GetFullPath())
		entry.Filename = wxFileName(path.GetFullName());
	// A megabyte of card takes 1,048,576 data bytes plus 2048 * 16 = 32,768 correction bytes,
	// 1,081,344 in all. A file of 8,650,752 bytes therefore shows as 8; the division drops a
	// remainder, so a card below one such unit shows as 0.
	entry.SizeMB = static_cast<u32>(length / CardMegabyte);
	entry.IsFormatted = IsFormattedCardFile(file);
	path.GetTimes(nullptr, &entry.DateModified, &entry.DateCreated);
	return true;
}

// Failure is only logged here. OnSettingsApplied ignores the result and looks for the file again,
// emptying the slot if it is still missing.
bool CreateMissingCard(const wxFileName& path, const wxDirName& folder)
{
	wxString reason;
	if (!FileMcd_IsValidNewFileName(path.GetFullName(), folder.ToString(), reason, 5))
	{
		Console.Error(L"memcard was enabled but had an invalid file name. Aborting automatic creation. Hope for the "
					  L"best... (%ls)",
					  reason.wc_str());
		return false;
	}
	if (!CreateCardFile(path.GetFullPath(), 8))
	{
		Console.Error(L"Automatic createion of MCD '%ls' failed. Hope for the best...", path.GetFullPath().wc_str());
		return false;
	}
	Console.WriteLine(L"memcard created: '%ls'.", path.GetFullPath().wc_str());
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
//  CardListPanelBase
// ---------------------------------------------------------------------------------------------------------------------
CardListPanelBase::CardListPanelBase(wxWindow* parent) : BaseSelectorPanel(parent)
{
	m_FolderPicker = new DirPickerPanel(this, _("Select folder with PS2 memory cards"));
	m_RefreshButton = new wxButton(this, wxID_ANY, _("Refresh list"));
	m_RefreshButton->Bind(wxEVT_BUTTON, &CardListPanelBase::OnRefreshSelections, this);
	SetDropTarget(new CardFolderDropTarget(*this));
}

// Posts a click on the refresh button instead of refreshing directly. The handler runs once
// control is back in the event loop, so a caller such as CardDropTarget::DropRow can still hold
// references to entries that the refresh will replace. The event is copied into the queue, so the
// local one may go.
void CardListPanelBase::RefreshCards()
{
	wxCommandEvent click(wxEVT_BUTTON, m_RefreshButton->GetId());
	click.SetEventObject(m_RefreshButton);
	m_RefreshButton->GetEventHandler()->AddPendingEvent(click);
}

wxDirName CardListPanelBase::GetCardFolder() const
{
	return m_FolderPicker->GetPath();
}

void CardListPanelBase::Apply()
{
	// This base class creates no list itself; a derived constructor does, so there may be no
	// widths to save.
	if (!m_listview)
		return;
	if (wxConfigBase* store = AppConfigStore())
	{
		IniWriter ini(*store);
		IniGroupScope group(ini, L"MemoryCardListPanel");
		m_listview->LoadSaveColumns(ini);
	}
}

// Needs m_listview to exist already, so the derived constructor calls it after creating the list.
// The group name must match the one in Apply, or the saved widths are not found.
void CardListPanelBase::LoadColumnWidths()
{
	if (wxConfigBase* store = AppConfigStore())
	{
		IniReader ini(*store);
		IniGroupScope group(ini, L"MemoryCardListPanel");
		m_listview->LoadSaveColumns(ini);
	}
}

void CardListPanelBase::OnSettingsApplied()
{
	ReadMultitapSwitches();
}

void CardListPanelBase::ReadMultitapSwitches()
{
	const bool tap1 = g_Conf->VmSettings.MultitapPort0_Enabled;
	const bool tap2 = g_Conf->VmSettings.MultitapPort1_Enabled;
	// Without this early exit, applying settings would queue a further refresh even when the port
	// rows stay the same.
	if (tap1 == m_MultitapEnabled[0] && tap2 == m_MultitapEnabled[1])
		return;
	m_MultitapEnabled[0] = tap1;
	m_MultitapEnabled[1] = tap2;
	RefreshCards();
}

bool CardListPanelBase::OnDropFolder(const wxArrayString& paths)
{
	if (paths.GetCount() != 1)
		return false;
	// A file manager drops a folder without the trailing separator that would mark it as one.
	const wxFileName dropped(paths[0]);
	// "/cards/" has neither name nor extension and passes at once; "/cards" parses as a file
	// called "cards" and passes because that directory exists; "/cards/a.ps2" is a plain file and
	// is refused.
	const bool namesFolder = (!dropped.HasName() && !dropped.HasExt()) || wxFileName::DirExists(paths[0]);
	if (!namesFolder)
		return false;
	const wxString folder = dropped.HasName() || dropped.HasExt() ? paths[0] : dropped.GetPath();
	m_FolderPicker->Picker().SetPath(folder);
	// Setting the path from code does not announce a change, so the event a user's choice would
	// raise is sent by hand. ProcessEvent runs its handlers before this method returns.
	wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, &m_FolderPicker->Picker(), m_FolderPicker->Picker().GetId(),
								 folder);
	m_FolderPicker->Picker().GetEventHandler()->ProcessEvent(changed);
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
//  CardListPanel
// ---------------------------------------------------------------------------------------------------------------------
CardListPanel* CardListPanel::Live()
{
	return s_livePanel;
}

CardListPanel::CardListPanel(wxWindow* parent) : CardListPanelBase(parent)
{
	// The index in m_Slots is the slot number and also the index in g_Conf->Mcd. Slots 0 and 1 are
	// the two ports, 2 to 4 the first port's multitap, 5 to 7 the second port's.
	for (int slot = 0; slot < 8; ++slot)
		m_Slots[slot].Slot = slot;

	m_listview = new CardListView(this);
	m_listview->SetMinSize(wxSize(620, m_listview->GetCharHeight() * 13));
	// The list takes dragged rows, while the target set by the base constructor takes folders
	// dropped elsewhere on the panel.
	m_listview->SetDropTarget(new CardDropTarget(*m_listview));
	// Going through Live() instead of a captured pointer means a release after the panel has gone
	// does nothing.
	m_listview->OnLeftUp = []
	{
		if (CardListPanel* panel = Live())
			panel->UpdateButtons();
	};

	m_EjectButton = new wxButton(this, wxID_ANY, _("Eject"));
	m_DuplicateButton = new wxButton(this, wxID_ANY, _("Duplicate ..."));
	m_RenameButton = new wxButton(this, wxID_ANY, _("Rename ..."));
	m_CreateButton = new wxButton(this, wxID_ANY, _("Create ..."));

	auto* grid = new wxFlexGridSizer(1, 0, 0);
	// The grid has one column and three rows: folder picker, list, buttons. Row 1, the list, takes
	// up the spare height.
	grid->AddGrowableCol(0);
	grid->AddGrowableRow(1);
	grid->Add(m_FolderPicker, wxSizerFlags().Expand());
	grid->Add(m_listview, wxSizerFlags().Expand());
	auto* row = new wxBoxSizer(wxHORIZONTAL);
	row->Add(m_RefreshButton, wxSizerFlags().Centre());
	row->AddSpacer(20);
	row->Add(MakeLabel(this, _("Card: ")), wxSizerFlags().Centre());
	row->Add(m_EjectButton, wxSizerFlags().Centre());
	row->AddSpacer(20);
	row->Add(m_DuplicateButton, wxSizerFlags().Centre());
	row->AddSpacer(2);
	row->Add(m_RenameButton, wxSizerFlags().Centre());
	row->AddSpacer(2);
	row->Add(m_CreateButton, wxSizerFlags().Centre());
	row->AddStretchSpacer();
	grid->Add(row, wxSizerFlags().Expand());
	GetSizer()->Add(grid, wxSizerFlags(1).Expand());

	m_listview->Bind(wxEVT_LIST_BEGIN_DRAG, &CardListPanel::OnListDrag, this);
	m_listview->Bind(wxEVT_LIST_ITEM_SELECTED, &CardListPanel::OnListSelectionChanged, this);
	m_listview->Bind(wxEVT_LIST_ITEM_DESELECTED, &CardListPanel::OnListSelectionChanged, this);
	m_listview->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CardListPanel::OnItemActivated, this);
	m_listview->Bind(wxEVT_CONTEXT_MENU,
					 [this](wxContextMenuEvent& evt)
					 {
						 // The position is on the screen (none from the keyboard: the selected row's menu).
						 const int row = evt.GetPosition() == wxDefaultPosition
											 ? SelectedRow()
											 : m_listview->RowAtScreen(evt.GetPosition());
						 wxMenu* menu = MakeContextMenu(row);
						 // The menu's commands reach the same handlers as the buttons, and those
						 // act on the selected row, so the row under the pointer has to be
						 // selected before the menu opens.
						 if (row >= 0)
							 m_listview->Select(row);
						 // A ShowContextMenu hook stands in for the popup. It must not keep or
						 // delete the menu, which is deleted right below.
						 if (ShowContextMenu)
							 ShowContextMenu(*menu);
						 else
							 PopupMenu(menu);
						 delete menu;
						 // A command from the menu may have shortened the list, so the row is
						 // checked against the present count before it is repainted.
						 if (row >= 0 && row < m_listview->GetItemCount())
							 m_listview->RefreshItem(row);
						 UpdateButtons();
					 });

	m_CreateButton->Bind(wxEVT_BUTTON, &CardListPanel::OnCreateOrDeleteCard, this);
	m_RenameButton->Bind(wxEVT_BUTTON, &CardListPanel::OnRenameFile, this);
	m_EjectButton->Bind(wxEVT_BUTTON, &CardListPanel::OnEjectOrInsert, this);
	m_DuplicateButton->Bind(wxEVT_BUTTON, &CardListPanel::OnDuplicateFile, this);
	// Menu commands carry ids instead of a button of their own; binding them on the panel gives
	// button and menu one implementation.
	Bind(wxEVT_MENU, &CardListPanel::OnCreateOrDeleteCard, this, McdMenuId_Create);
	Bind(wxEVT_MENU, &CardListPanel::OnRenameFile, this, McdMenuId_Rename);
	Bind(wxEVT_MENU, &CardListPanel::OnRefreshList, this, McdMenuId_RefreshList);
	Bind(wxEVT_MENU, &CardListPanel::OnEjectOrInsert, this, McdMenuId_AssignUnassign);
	Bind(wxEVT_MENU, &CardListPanel::OnDuplicateFile, this, McdMenuId_Duplicate);

	LoadColumnWidths();
	// Done last, so that Live() never hands out a half-built panel.
	s_livePanel = this;
}

CardListPanel::~CardListPanel()
{
	// If a newer panel was built before this one is destroyed, the pointer already belongs to the
	// newer one and must stay.
	if (s_livePanel == this)
		s_livePanel = nullptr;
}

// Gives 2, 5 or 8, as each multitap adds three rows to the two ports.
int CardListPanel::PortRowCount() const
{
	return 2 + (m_MultitapEnabled[0] ? 3 : 0) + (m_MultitapEnabled[1] ? 3 : 0);
}

// The extra row is the separator between ports and unused cards. Without multitaps and with three
// unused cards there are 2 + 3 + 1 = 6 rows: ports 0 and 1, separator 2, cards 3 to 5.
int CardListPanel::GetLength() const
{
	return PortRowCount() + UnusedCount() + 1;
}

// Valid for port rows only. With the first multitap on, its three extra slots are shown directly
// below port 1: rows 0 to 4 are slots 0, 2, 3, 4, 1, and rows 5 to 7 are the slots of the same
// number. With it off, rows 0 and 1 are the ports and rows 2 to 4 are slots 5 to 7.
int CardListPanel::RowToSlot(int row) const
{
	if (m_MultitapEnabled[0])
	{
		if (row == 0)
			return 0;
		if (row >= 1 && row <= 3)
			return row + 1;
		if (row == 4)
			return 1;
		return row;
	}
	return row >= 2 && row <= 4 ? row + 3 : row;
}

CardEntry& CardListPanel::GetCard(int row)
{
	const int ports = PortRowCount();
	if (row >= 0 && row < ports)
		return m_Slots[RowToSlot(row)];
	// Row -1 is what the list reports for a point on no row; it shares the placeholder with the
	// separator, so a drop there counts as a drop on no port.
	if (row == -1 || row == ports)
		return m_Placeholder;
	// The first unused card follows the separator: with two port rows, row 3 is index 3 - 2 - 1 =
	// 0.
	if (row > ports && row <= ports + UnusedCount())
		return m_UnusedCards[row - ports - 1];
	throw std::out_of_range("memory-card list row out of range");
}

CardEntry& CardListPanel::UnusedCard(int index)
{
	return m_UnusedCards.at(index);
}

bool CardListPanel::IsSlotShown(int slot) const
{
	if (slot < 0 || slot > 7)
		return false;
	if (slot >= 2 && slot <= 4)
		return m_MultitapEnabled[0];
	if (slot >= 5)
		return m_MultitapEnabled[1];
	return true;
}

// Looks into hidden multitap slots too, unlike IsNameInShownSlot. Both compare the bare file name
// and heed its letter case.
bool CardListPanel::IsNameInAnySlot(const wxFileName& name) const
{
	return std::any_of(std::begin(m_Slots), std::end(m_Slots),
					   [&](const CardEntry& e) { return e.Filename.GetFullName() == name.GetFullName(); });
}

bool CardListPanel::IsNameInShownSlot(const wxFileName& name) const
{
	for (int slot = 0; slot < 8; ++slot)
		if (IsSlotShown(slot) && m_Slots[slot].Filename.GetFullName() == name.GetFullName())
			return true;
	return false;
}

// The name must not be a slot's own Filename: clearing that slot would empty the name being
// searched for, and the slots after it would be compared with nothing.
void CardListPanel::RemoveNameFromSlots(const wxFileName& name)
{
	for (CardEntry& e : m_Slots)
		if (e.Filename.GetFullName() == name.GetFullName())
		{
			e.Filename.Clear();
			e.IsPresent = false;
			e.IsEnabled = false;
		}
}

// Rebuilds the vector, so references into m_UnusedCards taken before the call are no longer valid.
void CardListPanel::EnumerateUnusedCards()
{
	m_UnusedCards.clear();
	// CreateCard may have filled the placeholder with a new card's name; the separator row must
	// not go on showing it.
	m_Placeholder.Clear();

	const wxDirName folder = GetCardFolder();
	wxArrayString names;
	{
		wxLogNull quiet; // a folder that is missing or unreadable lists nothing
		wxDir dir(folder.ToString());
		wxString name;
		// The match ignores case (".PS2" is a card too); hidden files are not listed.
		for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more;
			 more = dir.GetNext(&name))
			if (wxFileName(name).GetExt().Lower() == L"ps2")
				names.Add(name);
	}
	// The directory hands out names in no fixed order; sorting keeps the rows steady from one
	// refresh to the next.
	names.Sort();

	for (const wxString& name : names)
	{
		const wxFileName path(folder.ToString(), name);
		CardEntry entry;
		// EnumerateCardFile has to run first, as it fills in the name that is then looked up. A
		// card held by a hidden multitap slot is listed as unused, so it can still be reached.
		if (EnumerateCardFile(entry, path, folder) && !IsNameInShownSlot(entry.Filename))
		{
			entry.Slot = -1;
			entry.IsEnabled = false;
			m_UnusedCards.push_back(entry);
			if (DevelLogEnabled)
				DevConsole.WriteLine(L"Enumerated file: '%ls'", entry.Filename.GetFullName().wc_str());
		}
		else if (DevelLogEnabled)
			DevConsole.WriteLine(L"MCD folder card file skipped: '%ls'", path.GetFullPath().wc_str());
	}
}

bool CardListPanel::ValidateEnumerationStatus()
{
	// Without a source the list has no rows and asks for no entry until DoRefresh attaches the
	// panel again.
	if (m_listview)
		m_listview->SetSource(nullptr);
	return false;
}

void CardListPanel::DoRefresh()
{
	const wxDirName folder = GetCardFolder();
	for (int slot = 0; slot < 8; ++slot)
	{
		CardEntry& entry = m_Slots[slot];
		EnumerateCardFile(entry, InFolder(folder, entry.Filename), folder);
		entry.Slot = slot;
	}
	EnumerateUnusedCards();
	// The list takes its row count in SetSource, so this must follow the rebuilding of the unused
	// cards.
	if (m_listview)
		m_listview->SetSource(this);
	UpdateButtons();
}

void CardListPanel::Apply()
{
	CardListPanelBase::Apply();

	// Lives to the end of the function, so it spans the writes to g_Conf as well as the eject
	// counters.
	CoreThreadCloseScope closed;
	Console.WriteLine(L"Apply Memory cards:");
	bool anyEnabled = false;
	for (int slot = 0; slot < 8; ++slot)
	{
		const CardEntry& entry = m_Slots[slot];
		McdOptions& record = g_Conf->Mcd[slot];
		// A slot whose file is missing is written as disabled and nameless; a present but disabled
		// card keeps its name in the settings.
		record.Enabled = entry.IsEnabled && entry.IsPresent;
		record.Filename = entry.IsPresent ? entry.Filename : wxFileName();
		if (record.Enabled)
		{
			anyEnabled = true;
			Console.WriteLine(L"slot[%d]='%ls'", slot, record.Filename.GetFullName().wc_str());
		}
	}
	if (!anyEnabled)
		Console.WriteLine(L"No active slots");

	// The running game sees both ports' cards removed for a while and reinserted: it reads them anew.
	autoEjectCount[0] = 128;
	autoEjectCount[1] = 128;
}

void CardListPanel::OnSettingsApplied()
{
	const wxDirName folder = GetCardFolder();
	for (int slot = 0; slot < 8; ++slot)
	{
		CardEntry& entry = m_Slots[slot];
		const McdOptions& record = g_Conf->Mcd[slot];
		entry.IsEnabled = record.Enabled;
		entry.Filename = record.Filename;
		const wxFileName path = InFolder(folder, record.Filename);

		if (entry.IsEnabled && !path.FileExists())
			CreateMissingCard(path, folder);

		// Asked again because the creation above may have failed. A disabled slot ends up empty
		// too, and its card then appears among the unused ones if it is in the folder.
		if (!(entry.IsEnabled && path.FileExists()))
		{
			entry.IsEnabled = false;
			entry.IsPresent = false;
			entry.Filename.Clear();
		}
	}
	DoRefresh();
	// The refresh above still used the old multitap switches. If one has changed, this queues a
	// second refresh that uses the new ones.
	ReadMultitapSwitches();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Buttons, menu and list events
// ---------------------------------------------------------------------------------------------------------------------
int CardListPanel::SelectedRow() const
{
	return m_listview ? static_cast<int>(m_listview->GetFirstSelected()) : -1;
}

void CardListPanel::UpdateButtons()
{
	m_CreateButton->Enable();
	const int row = SelectedRow();
	// The selection can lie past the end of a list that has shrunk, and GetCard throws for such a
	// row.
	if (row < 0 || row >= GetLength())
	{
		m_CreateButton->SetLabel(_("Create ..."));
		m_CreateButton->SetToolTip(_("Create a new memory card."));
		m_RenameButton->Disable();
		m_DuplicateButton->Disable();
		m_EjectButton->Disable();
		return;
	}

	const CardEntry& entry = GetCard(row);
	m_RenameButton->Enable(entry.IsPresent);
	m_DuplicateButton->Enable(entry.IsPresent);
	m_EjectButton->Enable(entry.IsPresent);
	m_RenameButton->SetToolTip(_("Rename this memory card ..."));
	m_DuplicateButton->SetToolTip(_("Create a duplicate of this memory card ..."));
	if (entry.Slot == -1)
	{
		m_EjectButton->SetLabel(_("Insert ..."));
		m_EjectButton->SetToolTip(_("Insert this card to a port ..."));
	}
	else
	{
		m_EjectButton->SetLabel(_("Eject"));
		m_EjectButton->SetToolTip(_("Eject the card from this port"));
	}
	// The label must follow the same test as OnCreateOrDeleteCard, which deletes for a present
	// card and creates otherwise.
	if (entry.IsPresent)
	{
		m_CreateButton->SetLabel(_("Delete"));
		m_CreateButton->SetToolTip(_("Permanently delete this memory card from disk (all contents are lost)"));
	}
	else
	{
		m_CreateButton->SetLabel(_("Create ..."));
		m_CreateButton->SetToolTip(entry.Slot == -1 ? _("Create a new memory card.")
													: _("Create a new memory card and assign it to this Port."));
	}
}

// The caller owns the returned menu. Create and delete share one id, because the handler picks
// between them by the selected entry.
wxMenu* CardListPanel::MakeContextMenu(int row)
{
	auto* menu = new wxMenu;
	const CardEntry* entry = row >= 0 && row < GetLength() ? &GetCard(row) : nullptr;
	if (entry && entry->IsPresent)
	{
		menu->Append(McdMenuId_AssignUnassign, entry->Slot >= 0 ? _("Eject card") : _("Insert card ..."));
		menu->Append(McdMenuId_Duplicate, _("Duplicate card ..."));
		menu->Append(McdMenuId_Rename, _("Rename card ..."));
		menu->Append(McdMenuId_Create, _("Delete card"));
	}
	else
		menu->Append(McdMenuId_Create, _("Create a new card ..."));
	menu->AppendSeparator();
	menu->Append(McdMenuId_RefreshList, _("Refresh List"));
	return menu;
}

void CardListPanel::OnCreateOrDeleteCard(wxCommandEvent&)
{
	const int row = SelectedRow();
	// With no row selected the placeholder takes the new card's name; the refresh then lists the
	// file itself.
	CardEntry& entry = row >= 0 && row < GetLength() ? GetCard(row) : m_Placeholder;
	if (entry.IsPresent)
		DeleteCard(entry);
	else
		CreateCard(entry);
}

void CardListPanel::OnRenameFile(wxCommandEvent&)
{
	const int row = SelectedRow();
	if (row >= 0 && row < GetLength())
		RenameCard(GetCard(row));
}

void CardListPanel::OnEjectOrInsert(wxCommandEvent&)
{
	const int row = SelectedRow();
	if (row >= 0 && row < GetLength())
		EjectOrInsertCard(GetCard(row));
}

void CardListPanel::OnDuplicateFile(wxCommandEvent&)
{
	const int row = SelectedRow();
	if (row < 0 || row >= GetLength())
		return;
	// The copy goes to no port. This entry only carries its name, and the refresh in DuplicateCard
	// finds the new file in the folder.
	CardEntry copy;
	DuplicateCard(GetCard(row), copy);
}

void CardListPanel::OnRefreshList(wxCommandEvent&)
{
	RefreshSelections();
}

void CardListPanel::OnListDrag(wxListEvent&)
{
	const int row = SelectedRow();
	if (row < 0)
		return;
	// The drag carries the row number alone; the drop target turns it back into an entry through
	// GetCard.
	CardDragData data(row);
	wxDropSource source(data, m_listview);
	// With AllowMove alone GTK offers a copy for a plain drag; a plain drag moves, Ctrl copies.
	source.DoDragDrop(wxDrag_DefaultMove);
}

void CardListPanel::OnListSelectionChanged(wxListEvent& evt)
{
	evt.Skip();
	UpdateButtons();
}

void CardListPanel::OnItemActivated(wxListEvent& evt)
{
	const int row = static_cast<int>(evt.GetIndex());
	if (row < 0 || row >= GetLength())
		return;
	CardEntry& entry = GetCard(row);
	// Activating a card renames it and activating an empty port creates one; the separator,
	// neither present nor in a slot, does nothing.
	if (entry.IsPresent)
		RenameCard(entry);
	else if (entry.Slot >= 0)
		CreateCard(entry);
}

// ---------------------------------------------------------------------------------------------------------------------
//  CardOptionsPanel
// ---------------------------------------------------------------------------------------------------------------------
CardOptionsPanel::CardOptionsPanel(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL)
{
	m_checkEnableEjection = new HelperCheckBox(
		this, _("Auto-eject memory cards when loading savestates"),
		GetTranslatedText(L"!Panel:Mcd:EnableEjection",
						  L"Avoids memory card corruption by forcing games to re-index card contents after loading "
						  L"from savestates.  May not be compatible with all games (Guitar Hero)."));
	GetSizer()->AddSpacer(4);
	GetSizer()->Add(new wxStaticLine(this), wxSizerFlags().Expand());
	GetSizer()->Add(m_checkEnableEjection, wxSizerFlags().Expand());
}

void CardOptionsPanel::Apply()
{
	g_Conf->VmSettings.McdEnableEjection = m_checkEnableEjection->GetValue();
}

void CardOptionsPanel::OnSettingsApplied()
{
	m_checkEnableEjection->SetValue(g_Conf->VmSettings.McdEnableEjection);
}
