#pragma once

// The disc images used last, newest on top of the CDVD menu's "Iso Selector" submenu below its "Browse..." item,
// kept in the UI settings file's group "RecentIso" (keys Filename00, Filename01, ..., oldest first). Picking one
// asks whether to swap the disc or reset the machine with it.

#include <vector>

#include <wx/event.h>
#include <wx/menu.h>

#include "gui/AppEventListeners.h"

class IniAccess;

// The menu id of the submenu's "Browse..." item.
inline constexpr int MenuId_IsoBrowse = 127;

class RecentImageList : public wxEvtHandler, protected AppStatusListenerBinding
{
public:
	struct Entry
	{
		wxString Filename;
		wxMenuItem* ItemPtr = nullptr; // in the menu; null when not there
	};

	// Fills the menu (not owned; may be null) from the application's settings.
	explicit RecentImageList(wxMenu* menu, int firstMenuId = 27);
	~RecentImageList() override;

	// The full form of the name goes to the newest end; a name already listed only becomes the checked one.
	void Add(const wxString& filename);
	// Forgets every entry and takes them out of the menu.
	void Clear();
	void LoadFrom(IniAccess& ini);
	void SaveTo(IniAccess& ini) const;

	const std::vector<Entry>& Entries() const { return m_Items; }
	int CurrentSelection() const { return m_Cursel; }
	wxMenu* GetMenu() const { return m_Menu; }
	const wxMenuItem* Separator() const { return m_Separator; }

protected:
	void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override;
	void OnChangedSelection(wxCommandEvent& evt);

	void RemoveAllFromMenu();
	void Repopulate();
	void InsertIntoMenu(int index);

	std::vector<Entry> m_Items;
	wxMenu* m_Menu;
	int m_MaxLength;
	int m_Cursel = 0;
	int m_FirstId;
	wxMenuItem* m_Separator = nullptr;
};

// The menu and the list that fills it, as the application holds them: the menu's first item is "Browse...".
class RecentIsoMenuHolder
{
public:
	RecentIsoMenuHolder();
	~RecentIsoMenuHolder();

	RecentImageList& Manager() { return *m_Manager; }
	wxMenu* Menu() { return m_Menu; }

private:
	wxMenu* m_Menu;
	RecentImageList* m_Manager;
};

// The application's holder, made on first use (GUI thread).
RecentImageList& GetRecentIsoManager();
wxMenu* GetRecentIsoMenu();
