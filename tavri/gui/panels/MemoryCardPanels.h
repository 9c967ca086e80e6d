#pragma once

// The memory-card manager's card list: which card file sits in each of the eight slots (two ports, three more on
// each port's multitap) and which card files of the memory-card folder sit in none. The list control asks the panel
// for each row's entry and builds the cells from it; cards are dragged between rows, and the buttons and the context
// menu eject, insert, create, rename, duplicate and delete them.

#include <functional>
#include <vector>

#include <wx/dataobj.h>
#include <wx/datetime.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/listctrl.h>

#include "Utilities/Path.h"
#include "gui/panels/BaseSelectorPanel.h"

class DirPickerPanel;
class HelperCheckBox;
class IniAccess;
class wxButton;

// Slots 0 and 1 are the ports themselves; 2-4 the multitap positions 2-4 of port 1, 5-7 those of port 2.
inline int SlotPort(int slot)
{
	return slot == 1 || slot >= 5 ? 1 : 0;
}
inline int SlotMultitapPosition(int slot)
{
	return slot <= 1 ? 0 : slot <= 4 ? slot - 1 : slot - 4;
}
inline bool IsMultitapSlot(int slot)
{
	return slot > 1;
}
// " Port-1 / Multitap-1--Port-1", or the indented multitap position.
wxString PortSlotLabel(int slot);

struct CardEntry
{
	int Slot = -1; // 0-7, or -1 for an unused card file and the placeholder
	bool IsPresent = false;
	wxFileName Filename; // bare when the file lies in the card folder; empty when nothing is attached
	bool IsFormatted = false;
	u32 SizeMB = 0;
	wxDateTime DateCreated;
	wxDateTime DateModified;
	bool IsEnabled = false;

	// Nothing attached, as a new entry.
	void Clear(int slot = -1)
	{
		*this = CardEntry();
		Slot = slot;
	}
};

// What the list control, the drop target and the operations reach the panel's entries through.
class CardListSource
{
public:
	virtual ~CardListSource() = default;

	// A refresh queued for the event loop.
	virtual void RefreshCards() = 0;
	// Port rows + unused cards + the separator row.
	virtual int GetLength() const = 0;
	// The port rows' slot entries, then the placeholder (the separator row, and row -1), then the unused cards.
	virtual CardEntry& GetCard(int row) = 0;
	virtual int RowToSlot(int row) const = 0;
	virtual wxDirName GetCardFolder() const = 0;
	virtual void ApplyNow() = 0;
	// Over all eight slots, shown or not: by full name.
	virtual bool IsNameInAnySlot(const wxFileName& name) const = 0;
	virtual void RemoveNameFromSlots(const wxFileName& name) = 0;
	virtual bool HasUnusedCards() const = 0;
	virtual bool DuplicateCard(CardEntry& source, CardEntry& dest) = 0;
};

// ---------------------------------------------------------------------------------------------------------------------
//  The list control
// ---------------------------------------------------------------------------------------------------------------------
struct CardListColumn
{
	wxString name; // translated once per process: the width keys stay the same
	int width;
	wxListColumnFormat align;
};

class CardListViewBase : public wxListView
{
public:
	explicit CardListViewBase(wxWindow* parent);

	virtual void SetRowCount(int rows) = 0;
	// Takes the source's rows; null shows none.
	virtual void SetSource(CardListSource* source);
	// "ColumnWidth_<name>" for every column: loads the widths when the ini loads, stores them when it saves.
	virtual void LoadSaveColumns(IniAccess& ini);
	virtual const CardListColumn& GetColumnInfo(int column) const = 0;
	virtual CardListSource* GetSource() const { return m_source; }
	// The row under the pointer during a drag (-1: none); the two rows concerned are redrawn.
	virtual void SetTargetIndex(int row);

	int GetTargetIndex() const { return m_targetIndex; }
	// The row at a point of the control's item area, or -1.
	int RowAt(const wxPoint& point) const;
	// The row under a point of the screen, or -1. The item area lies below the header, so a point of the control
	// itself is not one of the item area: the rows' rectangles, in the control's coordinates, are compared instead.
	int RowAtScreen(const wxPoint& screen) const;

	// Called after every release of the left button on the control.
	void (*OnLeftUp)() = nullptr;

protected:
	void OnLeftUpEvent(wxMouseEvent& evt);

	CardListSource* m_source = nullptr;
	int m_targetIndex = -1;
};

class CardListView : public CardListViewBase
{
public:
	explicit CardListView(wxWindow* parent);

	void SetRowCount(int rows) override;
	const CardListColumn& GetColumnInfo(int column) const override;
	int GetRowCount() const { return m_rowCount; }

	static constexpr int ColumnCount = 6;

	// The virtual list's callbacks, public for the tests that read every cell.
	wxString OnGetItemText(long item, long column) const override;
	int OnGetItemImage(long item) const override;
	int OnGetItemColumnImage(long item, long column) const override;
	wxItemAttr* OnGetItemAttr(long item) const override;

private:
	int m_rowCount = 0;
	mutable wxItemAttr m_attr; // one for every row: valid until the next request
};

// The row of a dragged card, in a private format of the program's own.
class CardDragData : public wxDataObjectSimple
{
public:
	explicit CardDragData(int row = -1) : wxDataObjectSimple(wxDataFormat(L"application/x-tavri-card-row")), m_row(row)
	{
	}

	int GetRow() const { return m_row; }
	void SetRow(int row) { m_row = row; }

	size_t GetDataSize() const override { return sizeof(s32); }
	bool GetDataHere(void* buf) const override;
	bool SetData(size_t len, const void* buf) override;

private:
	s32 m_row;
};

class CardDropTarget : public wxDropTarget
{
public:
	explicit CardDropTarget(CardListViewBase& view);

	wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
	void OnLeave() override;
	bool OnDrop(wxCoord x, wxCoord y) override;
	wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

	// The dragged row dropped on the destination row (-1: below the rows), as the toolkit's data hands it over;
	// the list refreshes when the drop changed something.
	wxDragResult DropRow(int sourceRow, int destRow, wxDragResult def);

	// What a drop of the source card on the destination row does; "none" when nothing changed.
	virtual wxDragResult OnDropCard(CardEntry& source, CardEntry& dest, wxDragResult result);

protected:
	CardListViewBase& m_view;
	CardDragData* m_data; // owned by the toolkit's target
};

// ---------------------------------------------------------------------------------------------------------------------
//  The panel
// ---------------------------------------------------------------------------------------------------------------------
class CardListPanelBase : public BaseSelectorPanel, public CardListSource
{
public:
	explicit CardListPanelBase(wxWindow* parent);

	void RefreshCards() override;
	wxDirName GetCardFolder() const override;

	// The column widths, in the UI settings' group "MemoryCardListPanel".
	void Apply() override;
	void OnSettingsApplied() override;

	DirPickerPanel* GetFolderPicker() const { return m_FolderPicker; }
	CardListView* GetListView() const { return m_listview; }
	wxButton* GetRefreshButton() const { return m_RefreshButton; }

	// A folder dropped on the panel: one path that names a folder (with or without a trailing separator).
	bool OnDropFolder(const wxArrayString& paths);

protected:
	// The multitap switches of the configuration; a change queues a refresh.
	void ReadMultitapSwitches();
	void LoadColumnWidths();

	DirPickerPanel* m_FolderPicker = nullptr;
	CardListView* m_listview = nullptr;
	wxButton* m_RefreshButton = nullptr;
	bool m_MultitapEnabled[2] = {false, false};
};

class CardListPanel : public CardListPanelBase
{
public:
	explicit CardListPanel(wxWindow* parent);
	~CardListPanel() override;

	// The live panel, for the list's button update; null when there is none.
	static CardListPanel* Live();

	void Apply() override;
	void OnSettingsApplied() override;

	// CardListSource
	int GetLength() const override;
	CardEntry& GetCard(int row) override;
	int RowToSlot(int row) const override;
	void ApplyNow() override { Apply(); }
	bool IsNameInAnySlot(const wxFileName& name) const override;
	void RemoveNameFromSlots(const wxFileName& name) override;
	bool HasUnusedCards() const override { return !m_UnusedCards.empty(); }
	bool DuplicateCard(CardEntry& source, CardEntry& dest) override;

	virtual int UnusedCount() const { return static_cast<int>(m_UnusedCards.size()); }
	virtual int PortRowCount() const;
	virtual CardEntry& UnusedCard(int index);
	virtual bool IsSlotShown(int slot) const;
	virtual void EnumerateUnusedCards();
	virtual bool IsNameInShownSlot(const wxFileName& name) const;
	virtual void RenameCard(CardEntry& entry);
	virtual void CreateCard(CardEntry& entry);
	virtual void DeleteCard(CardEntry& entry);
	virtual void EjectOrInsertCard(CardEntry& entry);

	// The entry a drag-and-drop of source on dest leaves; run by the list's drop target.
	wxDragResult DropCard(CardEntry& source, CardEntry& dest, wxDragResult result);

	CardEntry& SlotEntry(int slot) { return m_Slots[slot]; }
	wxButton* GetEjectButton() const { return m_EjectButton; }
	wxButton* GetDuplicateButton() const { return m_DuplicateButton; }
	wxButton* GetRenameButton() const { return m_RenameButton; }
	wxButton* GetCreateButton() const { return m_CreateButton; }

	// The labels, tool tips and states of the four buttons for the selected row.
	void UpdateButtons();
	// The context menu of a row (-1: no row) as it would pop up.
	wxMenu* MakeContextMenu(int row);
	// Shows the context menu at the pointer and returns when it closes; empty: the panel's own popup.
	std::function<void(wxMenu&)> ShowContextMenu;

	// The context menu's commands.
	enum
	{
		McdMenuId_Create = 2184, // also "Delete card"
		McdMenuId_Rename = 2185,
		McdMenuId_RefreshList = 2186,
		McdMenuId_AssignUnassign = 2187,
		McdMenuId_Duplicate = 2188,
	};

protected:
	void DoRefresh() override;
	bool ValidateEnumerationStatus() override;

	int SelectedRow() const;
	void OnCreateOrDeleteCard(wxCommandEvent& evt);
	void OnRenameFile(wxCommandEvent& evt);
	void OnEjectOrInsert(wxCommandEvent& evt);
	void OnDuplicateFile(wxCommandEvent& evt);
	void OnRefreshList(wxCommandEvent& evt);
	void OnListDrag(wxListEvent& evt);
	void OnListSelectionChanged(wxListEvent& evt);
	void OnItemActivated(wxListEvent& evt);
	void OnOpenItemContextMenu(wxListEvent& evt);

	CardEntry m_Slots[8];
	std::vector<CardEntry> m_UnusedCards;
	CardEntry m_Placeholder;

	wxButton* m_EjectButton = nullptr;
	wxButton* m_DuplicateButton = nullptr;
	wxButton* m_RenameButton = nullptr;
	wxButton* m_CreateButton = nullptr;
};

// Fills the entry from a card file (path), a bare name when it lies in the folder; false for a missing, unreadable
// or truncated file (the last is reported).
bool EnumerateCardFile(CardEntry& entry, const wxFileName& path, const wxDirName& folder);
// An 8 MB card for an enabled slot whose file is missing; the outcome goes to the console.
bool CreateMissingCard(const wxFileName& path, const wxDirName& folder);
// Copies a card file to a new file; false, with no file left at the destination, when any of it fails or the
// destination exists.
bool CopyCardFile(const wxString& from, const wxString& to);
// The file starts with the card maker's superblock text.
bool IsFormattedCardFile(wxFile& file);

// The option under the list: the forced ejection after a savestate load.
class CardOptionsPanel : public ApplicablePanelBase
{
public:
	explicit CardOptionsPanel(wxWindow* parent);
	void Apply() override;
	void OnSettingsApplied() override;

	HelperCheckBox* EjectionBox() const { return m_checkEnableEjection; }

private:
	HelperCheckBox* m_checkEnableEjection = nullptr;
};
