/*
 * Keeps a list of disc images, oldest first, and mirrors it as radio items in a menu. The list is
 * read from and written to the ini's RecentIso group, and a pick in the menu is handed to the main
 * window's SwapOrResetIso. Menu items are tied to list positions, so they are removed before
 * entries are added or dropped and built anew afterwards. The application keeps one holder,
 * created on first use, which owns both menu and list.
 */
#include "gui/RecentIsoList.h"

#include <wx/config.h>
#include <wx/filename.h>

#include "CDVD/CdvdSourceType.h"
#include "System/CoreThreadScopes.h"
#include "Utilities/IniInterface.h"
#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/MainWindow.h"

namespace
{
// The ini keys of the list: Filename00, Filename01, ...
wxString FilenameKey(int index)
{
	return wxString::Format(L"Filename%02d", index);
}

// Switches a configuration's recording of defaults off for a scope.
class DefaultsRecordingOff
{
public:
	explicit DefaultsRecordingOff(wxConfigBase* config) : m_config(config)
	{
		if (m_config)
		{
			m_was = m_config->IsRecordingDefaults();
			// With recording on, wxConfig stores the default passed to a read of a missing key, so
			// merely reading could change the settings.
			m_config->SetRecordDefaults(false);
		}
	}
	~DefaultsRecordingOff()
	{
		if (m_config)
			m_config->SetRecordDefaults(m_was);
	}

private:
	wxConfigBase* m_config;
	bool m_was = false;
};
} // namespace

RecentImageList::RecentImageList(wxMenu* menu, int firstMenuId)
	: m_Menu(menu), m_MaxLength(g_Conf ? g_Conf->RecentIsoCount : 12), m_FirstId(firstMenuId)
{
	// Get(false) yields null instead of creating a configuration; LoadFrom returns early when the
	// reader has none.
	IniReader reader(wxConfigBase::Get(false));
	LoadFrom(reader);
	Bind(wxEVT_MENU, &RecentImageList::OnChangedSelection, this);
}

RecentImageList::~RecentImageList()
{
	Unbind(wxEVT_MENU, &RecentImageList::OnChangedSelection, this);
}

void RecentImageList::RemoveAllFromMenu()
{
	if (!m_Menu)
		return;
	for (Entry& entry : m_Items)
	{
		if (entry.ItemPtr)
			m_Menu->Destroy(entry.ItemPtr);
		// Destroy deleted the item; the entry itself stays, so Repopulate can give it a new one.
		entry.ItemPtr = nullptr;
	}
	if (m_Separator)
	{
		m_Menu->Destroy(m_Separator);
		m_Separator = nullptr;
	}
}

void RecentImageList::Clear()
{
	RemoveAllFromMenu();
	m_Items.clear();
	m_Cursel = 0;
}

void RecentImageList::Repopulate()
{
	if (m_Items.empty() || !m_Menu)
		return;
	m_Separator = m_Menu->AppendSeparator();
	// Backwards, so the newest entry comes first in the menu. Ids still follow the index: with
	// m_FirstId 27 and three entries the menu reads 29, 28, 27.
	for (int i = static_cast<int>(m_Items.size()) - 1; i >= 0; --i)
		InsertIntoMenu(i);
}

void RecentImageList::InsertIntoMenu(int index)
{
	if (!m_Menu)
		return;
	Entry& entry = m_Items[index];
	const int id = m_FirstId == -1 ? wxID_ANY : m_FirstId + index;
	entry.ItemPtr = m_Menu->AppendRadioItem(id, wxFileName(entry.Filename).GetFullName(), entry.Filename);
	// A listed image that is gone stays in the list, but cannot be picked.
	const bool exists = wxFileName::FileExists(entry.Filename);
	if (index == m_Cursel && exists)
		entry.ItemPtr->Check();
	if (!exists)
		entry.ItemPtr->Enable(false);
}

void RecentImageList::Add(const wxString& filename)
{
	if (filename.IsEmpty())
		return;

	wxFileName name(filename);
	name.Normalize(FullPathNormalisation | wxPATH_NORM_SHORTCUT);
	const wxString normalised = name.GetFullPath();

	for (size_t i = 0; i < m_Items.size(); ++i)
	{
		if (m_Items[i].Filename == normalised)
		{
			// A known image keeps its place and only becomes the selection, so the order is that
			// of adding, not of last use.
			m_Cursel = static_cast<int>(i);
			if (m_Items[i].ItemPtr)
				m_Items[i].ItemPtr->Check();
			return;
		}
	}

	RemoveAllFromMenu();
	m_Items.push_back({normalised, nullptr});
	// Drops the oldest: at a maximum of 12, a thirteenth image pushes out index 0 and the rest
	// move down one. A maximum of 0 empties the list and leaves m_Cursel at -1.
	while (static_cast<int>(m_Items.size()) > m_MaxLength && !m_Items.empty())
		m_Items.erase(m_Items.begin());
	m_Cursel = static_cast<int>(m_Items.size()) - 1;
	Repopulate();
	if (!m_Items.empty() && m_Items.back().ItemPtr && m_Items.back().ItemPtr->IsEnabled())
		m_Items.back().ItemPtr->Check();
}

void RecentImageList::LoadFrom(IniAccess& ini)
{
	wxConfigBase* config = ini.GetConfig();
	if (!config)
		return;
	DefaultsRecordingOff off(config);
	// Also clears m_Separator, which the check at the end uses to tell whether an Add has refilled
	// the menu.
	RemoveAllFromMenu();
	m_MaxLength = g_Conf ? g_Conf->RecentIsoCount : 12;

	// Entries already listed stay: the file's go after them, as if added one by one.
	IniGroupScope group(ini, L"RecentIso");
	for (int i = 0; i < m_MaxLength; ++i)
	{
		wxFileName file;
		ini.Entry(FilenameKey(i), file, wxFileName(), true);
		// An empty slot is skipped rather than taken as the end, so a gap in the numbering hides
		// no later entry.
		if (!file.GetFullName().IsEmpty())
			Add(file.GetFullPath());
	}
	// Added last so that the current image ends up selected.
	if (g_Conf)
		Add(g_Conf->CurrentIso);
	// Nothing added (every name listed already): the menu is filled again all the same.
	if (m_Menu && !m_Separator)
		Repopulate();
}

void RecentImageList::SaveTo(IniAccess& ini) const
{
	wxConfigBase* config = ini.GetConfig();
	if (!config)
		return;
	DefaultsRecordingOff off(config);
	// The list may have become shorter: the group holds exactly the entries.
	config->DeleteGroup(L"RecentIso");
	IniGroupScope group(ini, L"RecentIso");
	const bool relative = IsPortableMode();
	// Written oldest first, the order in which LoadFrom adds them back.
	for (size_t i = 0; i < m_Items.size(); ++i)
	{
		wxFileName file(m_Items[i].Filename);
		ini.Entry(FilenameKey(static_cast<int>(i)), file, wxFileName(), relative);
	}
}

void RecentImageList::OnUiSettingsLoadSave(const AppSettingsEventInfo& evt)
{
	IniAccess* ini = evt.GetIni();
	if (!ini)
		return;
	if (ini->IsLoading())
		LoadFrom(*ini);
	else
		SaveTo(*ini);
}

void RecentImageList::OnChangedSelection(wxCommandEvent& evt)
{
	int found = -1;
	for (size_t i = 0; i < m_Items.size(); ++i)
		if (m_Items[i].ItemPtr && m_Items[i].ItemPtr->GetId() == evt.GetId())
		{
			found = static_cast<int>(i);
			break;
		}
	if (found < 0)
	{
		// Not an item of this list: the event is passed on to other handlers.
		evt.Skip();
		return;
	}
	const wxString filename = m_Items[found].Filename;
	// The image already in use: nothing to do here.
	if (g_Conf->CdvdSource == CDVDsrc_Iso && filename == g_Conf->CurrentIso)
	{
		evt.Skip();
		return;
	}

	m_Cursel = found;
	CoreThreadPopupScope popup;
	if (MainWindow* main = GetMainFramePtr())
		main->SwapOrResetIso(popup, filename, DiscImageSelectedText());
	// Reached whatever the user answered, and without a main window too.
	popup.PermitResume();
}

// ---------------------------------------------------------------------------------------------------------------------
RecentIsoMenuHolder::RecentIsoMenuHolder() : m_Menu(new wxMenu())
{
	m_Menu->Append(MenuId_IsoBrowse, _("Browse..."), _("Browse for an Iso that is not in your recent history."));
	m_Manager = new RecentImageList(m_Menu);
}

RecentIsoMenuHolder::~RecentIsoMenuHolder()
{
	// The list holds a pointer to the menu, so it goes first. A parent menu deletes its submenus,
	// so this one must be detached before the holder deletes it.
	delete m_Manager;
	delete m_Menu;
}

namespace
{
RecentIsoMenuHolder& Holder()
{
	TavriApp& app = *GetTavriApp();
	if (!app.m_RecentIsoMenu)
		app.m_RecentIsoMenu = std::make_unique<RecentIsoMenuHolder>();
	return *app.m_RecentIsoMenu;
}
} // namespace

RecentImageList& GetRecentIsoManager()
{
	return Holder().Manager();
}

wxMenu* GetRecentIsoMenu()
{
	return Holder().Menu();
}

namespace
{
// Every save of the UI settings adds the current disc image first.
const bool s_installed = []
{
	// Static initialisation only stores the function; the holder, which needs the application
	// object, is not touched until a call.
	RecentIsoListAdd = [](const wxString& path) { GetRecentIsoManager().Add(path); };
	return true;
}();
} // namespace
