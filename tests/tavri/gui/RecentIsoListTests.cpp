/*
 * Checks a list of recent images through what it leaves in a real menu, in its own entries and in
 * a settings file. The fixture replaces the global configuration, puts a browse item at the top of
 * a menu and then builds the list over that menu. Most tests write small image files into a
 * scratch folder, add them, and compare the text forms of the menu and the entries with literal
 * expectations. Saving and loading go through a file on disk, and the object that wrote it is gone
 * before another one reads it. The last test looks at the program's shared menu and list instead
 * of the fixture's.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/menu.h>

#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/IniInterface.h"
#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/RecentIsoList.h"

namespace
{
// A list over a menu of its own, with images that exist in a scratch folder.
class RecentIsos : public testing::Test
{
protected:
	ScratchDir dir{"tavri-recent"};
	wxMenu menu;
	// Built over a pointer to the menu, so it has to go first: TearDown resets it while the menu
	// still exists.
	std::unique_ptr<RecentImageList> list;

	void SetUp() override
	{
		// A fresh configuration for each test, so that a CurrentIso set by one does not reach the
		// next.
		g_Conf = std::make_unique<AppConfiguration>();
		menu.Append(MenuId_IsoBrowse, L"Browse...");
		list = std::make_unique<RecentImageList>(&menu);
	}
	void TearDown() override { list.reset(); }

	wxString Image(const std::string& name) { return dir.Write(name, std::string("CD001")); }
	// The menu below "Browse...": "-" for a separator, else "id label (help)" with flags.
	std::vector<std::string> MenuLines()
	{
		std::vector<std::string> lines;
		const wxMenuItemList& items = menu.GetMenuItems();
		// Index 0 is the browse item from SetUp, so a menu holding nothing else gives an empty
		// result.
		for (size_t i = 1; i < items.size(); ++i)
		{
			const wxMenuItem* item = items[i];
			if (item->IsSeparator())
			{
				lines.push_back("-");
				continue;
			}
			std::string line = std::to_string(item->GetId()) + " " + std::string(item->GetItemLabelText().utf8_str());
			if (item->IsChecked())
				line += " checked";
			if (!item->IsEnabled())
				line += " disabled";
			lines.push_back(line);
		}
		return lines;
	}
	std::vector<std::string> Names()
	{
		std::vector<std::string> names;
		for (const RecentImageList::Entry& e : list->Entries())
			names.push_back(std::string(wxFileName(e.Filename).GetFullName().utf8_str()));
		return names;
	}
};

TEST_F(RecentIsos, EmptyListShowsNoSeparatorAndTheFirstAddBringsIt)
{
	EXPECT_TRUE(MenuLines().empty());
	list->Add(L"");
	EXPECT_TRUE(MenuLines().empty());
	list->Add(Image("a.iso"));
	EXPECT_EQ(MenuLines(), (std::vector<std::string>{"-", "27 a.iso checked"}));
	EXPECT_EQ(list->Entries()[0].ItemPtr->GetHelp(), dir.WxPath("a.iso"));
}

TEST_F(RecentIsos, NewestOnTopAndAListedNameOnlyMovesTheCheck)
{
	const wxString a = Image("a.iso"), b = Image("b.iso"), c = Image("c.iso");
	list->Add(a);
	list->Add(b);
	list->Add(c);
	// Ids follow the order of adding (a 27, b 28, c 29) while the menu shows the newest first.
	EXPECT_EQ(MenuLines(), (std::vector<std::string>{"-", "29 c.iso checked", "28 b.iso", "27 a.iso"}));
	// The same image by another spelling of its path.
	list->Add(dir.WxPath("sub/../a.iso"));
	EXPECT_EQ(MenuLines(), (std::vector<std::string>{"-", "29 c.iso", "28 b.iso", "27 a.iso checked"}));
	// Entries keep the order of adding, so a.iso is index 0 although it stands last in the menu.
	EXPECT_EQ(list->CurrentSelection(), 0);
}

TEST_F(RecentIsos, NamesDifferingInCaseAreTwoEntries)
{
	list->Add(Image("game.iso"));
	list->Add(Image("GAME.iso"));
	EXPECT_EQ(Names(), (std::vector<std::string>{"game.iso", "GAME.iso"}));
}

TEST_F(RecentIsos, ThirteenthImageDropsTheOldestAndTheFileHoldsTwelve)
{
	// Thirteen images, disc0 to disc12, for twelve places: disc0 drops out and disc1 becomes the
	// first entry, later stored as Filename00.
	for (int i = 0; i < 13; ++i)
		list->Add(Image("disc" + std::to_string(i) + ".iso"));
	ASSERT_EQ(list->Entries().size(), 12u);
	EXPECT_EQ(Names().front(), "disc1.iso");
	EXPECT_EQ(Names().back(), "disc12.iso");

	const wxString ini = dir.WxPath("ui.ini");
	{
		// The block ends before the file is opened again, because wxFileConfig writes its pending
		// changes when it is destroyed.
		wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
		// A longer list written before: the group is deleted first, so no Filename12 stays behind.
		conf.Write(L"RecentIso/Filename12", L"/stale.iso");
		IniWriter writer(conf);
		list->SaveTo(writer);
	}
	wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
	// GetNumberOfEntries counts the current group only, so the path is set first.
	conf.SetPath(L"RecentIso");
	EXPECT_EQ(conf.GetNumberOfEntries(), 12u);
	EXPECT_EQ(conf.Read(L"Filename00"), dir.WxPath("disc1.iso"));
	EXPECT_EQ(conf.Read(L"Filename11"), dir.WxPath("disc12.iso"));
	EXPECT_FALSE(conf.HasEntry(L"Filename12"));
}

TEST_F(RecentIsos, MissingFilesStayListedButDisabled)
{
	list->Add(Image("here.iso"));
	list->Add(dir.WxPath("gone.iso"));
	ASSERT_EQ(list->Entries().size(), 2u);
	EXPECT_FALSE(list->Entries()[1].ItemPtr->IsEnabled());
	EXPECT_TRUE(list->Entries()[0].ItemPtr->IsEnabled());
	EXPECT_EQ(Names(), (std::vector<std::string>{"here.iso", "gone.iso"}));
}

TEST_F(RecentIsos, LoadAddsTheFilesEntriesAndTheCurrentImage)
{
	const wxString a = Image("a.iso"), b = Image("b.iso"), cur = Image("current.iso");
	const wxString ini = dir.WxPath("ui.ini");
	{
		wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
		conf.Write(L"RecentIso/Filename00", a);
		conf.Write(L"RecentIso/Filename01", b);
	}
	list->Add(Image("held.iso"));
	// Set before LoadFrom, which adds this image after the entries of the file.
	g_Conf->CurrentIso = cur;
	wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
	IniReader reader(conf);
	list->LoadFrom(reader);
	EXPECT_EQ(Names(), (std::vector<std::string>{"held.iso", "a.iso", "b.iso", "current.iso"}));
	// Four images and the separator.
	EXPECT_EQ(MenuLines().size(), 5u);
}

TEST_F(RecentIsos, PortableModeStoresRelativePaths)
{
	// The base folder and the mode are global, so both old values are kept here and put back
	// before the result is checked.
	const wxDirName previousBase = GetRelativePathBase();
	SetRelativePathBase(wxDirName(dir.WxPath("")));
	const s32 previous = InstallationMode;
	InstallationMode = InstallMode_Portable;
	list->Add(Image("beside.iso"));
	const wxString ini = dir.WxPath("ui.ini");
	{
		wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
		IniWriter writer(conf);
		list->SaveTo(writer);
	}
	InstallationMode = previous;
	SetRelativePathBase(previousBase);
	wxFileConfig conf(wxEmptyString, wxEmptyString, ini);
	EXPECT_EQ(conf.Read(L"RecentIso/Filename00"), L"beside.iso");
}

TEST_F(RecentIsos, ClearEmptiesTheMenuAndTheList)
{
	list->Add(Image("a.iso"));
	list->Add(Image("b.iso"));
	list->Clear();
	EXPECT_TRUE(list->Entries().empty());
	EXPECT_TRUE(MenuLines().empty());
	EXPECT_EQ(menu.GetMenuItemCount(), 1u); // "Browse..." stays
}

TEST_F(RecentIsos, PickingTheCurrentIsoImagePassesTheCommandOn)
{
	const wxString a = Image("a.iso");
	list->Add(a);
	g_Conf->CdvdSource = CDVDsrc_Iso;
	g_Conf->CurrentIso = list->Entries()[0].Filename;
	wxCommandEvent pick(wxEVT_MENU, 27);
	bool passedOn = false;
	wxEvtHandler after;
	after.Bind(wxEVT_MENU, [&](wxCommandEvent&) { passedOn = true; });
	list->SetNextHandler(&after);
	list->ProcessEvent(pick);
	// The handler is a local that dies before TearDown destroys the list; without this the list
	// would be left pointing at it.
	list->SetNextHandler(nullptr);
	EXPECT_TRUE(passedOn);
}

TEST(RecentIsoHolder, MenuAndListShareOneHolderWithBrowseFirst)
{
	if (!g_Conf)
		g_Conf = std::make_unique<AppConfiguration>();
	wxMenu* menu = GetRecentIsoMenu();
	RecentImageList& list = GetRecentIsoManager();
	EXPECT_EQ(list.GetMenu(), menu);
	EXPECT_EQ(GetRecentIsoMenu(), menu);
	const wxMenuItem* first = menu->FindItemByPosition(0);
	EXPECT_EQ(first->GetId(), 127);
	EXPECT_EQ(first->GetItemLabelText(), L"Browse...");
	EXPECT_EQ(first->GetHelp(), L"Browse for an Iso that is not in your recent history.");
}
} // namespace
