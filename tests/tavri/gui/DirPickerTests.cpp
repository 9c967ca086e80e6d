// The folder pickers and the Folders page: the use-default box, applying with a missing folder, opening the folder.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/statbox.h>

#include "GuiTestSupport.h"
#include "UserModeState.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppSettingsFiles.h"
#include "gui/panels/DirPickerPanel.h"

namespace
{
// Each test gets its own configuration, scratch folders, settings file, scripted message boxes and
// parent dialog. The configuration, the wxConfig object and the script are process-wide, so SetUp
// replaces them and TearDown takes the script and the wxConfig object away again.
class DirPicker : public testing::Test
{
protected:
	UserModeState userMode;
	MsgboxScript script;
	BaseApplicableDialog* dialog = nullptr;
	// Counts the folder-change events that reach the dialog. The event is a command event, so one
	// sent by a child picker travels up to the handler bound in SetUp, and lastChange holds its
	// path.
	int dirChanges = 0;
	wxString lastChange;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		userMode.UseScratchFolders(g_Conf->Folders);
		// Set hands back the config object it replaces and the caller then owns it, hence the
		// delete. release() passes the new object's ownership to wxWidgets.
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetMsgboxScript(&script);
		dialog = new BaseApplicableDialog(nullptr, L"pickers", DialogStyleFlags::Standard());
		dialog->Bind(wxEVT_DIRPICKER_CHANGED,
					 [this](wxFileDirPickerEvent& evt)
					 {
						 ++dirChanges;
						 lastChange = evt.GetPath();
					 });
	}
	// A dialog's Destroy only queues the deletion. Pumping events carries it out while the script,
	// the config and the members captured by the event handler still exist.
	void TearDown() override
	{
		dialog->Destroy();
		PumpEvents(20);
		SetMsgboxScript(nullptr);
		delete wxConfigBase::Set(nullptr);
	}
	// The snapshots folder set to a folder of its own, not following the default.
	wxString CustomSnapshots(const std::string& name)
	{
		const wxString path = userMode.Scratch().WxPath(name);
		// The last argument is the follow-the-default flag. False makes the picker start with its
		// box unchecked and show this path.
		g_Conf->Folders.Set(FolderId_Snapshots, wxDirName(path), false);
		return path;
	}
	// Acts as a user's click: SetValue changes the mark without sending an event, so the event is
	// built by hand. ProcessEvent runs the handlers at once, and the tests can check the outcome
	// on the next line.
	static void Click(HelperCheckBox& box, bool value)
	{
		wxCheckBox& check = *box.GetCheckBox();
		check.SetValue(value);
		wxCommandEvent evt(wxEVT_CHECKBOX, check.GetId());
		evt.SetInt(value);
		evt.SetEventObject(&check);
		check.GetEventHandler()->ProcessEvent(evt);
	}
	static wxString DefaultSnapshots() { return PickerFolderOf(FolderId_Snapshots).ToString(); }
};

TEST_F(DirPicker, TheUseDefaultBoxFollowsTheDefaultAndTellsTheSelector)
{
	const wxString custom = CustomSnapshots("mine");
	auto* picker = new DirPickerPanel(dialog, FolderId_Snapshots, L"Snapshots:", L"Select");
	EXPECT_EQ(picker->Picker().GetName(), L"dirpicker");
	EXPECT_EQ(picker->Picker().GetPath(), custom);
	EXPECT_FALSE(picker->UseDefaultBox()->GetValue());
	EXPECT_TRUE(picker->Picker().IsEnabled());

	// Checked: the default shown, the picker off, and a folder change sent through the picker.
	Click(*picker->UseDefaultBox(), true);
	EXPECT_FALSE(picker->Picker().IsEnabled());
	const wxString byDefault = userMode.Scratch().WxPath("docs/snaps");
	EXPECT_EQ(picker->Picker().GetPath(), byDefault);
	// Checking the box must announce the changed path exactly once, with the default folder as the
	// event's path.
	EXPECT_EQ(dirChanges, 1);
	EXPECT_EQ(lastChange, byDefault);

	// Enabling the panel again leaves the picker off while the box is checked.
	picker->Enable(false);
	picker->Enable(true);
	EXPECT_FALSE(picker->Picker().IsEnabled());

	// Unchecked: the picker on, the path as it was.
	Click(*picker->UseDefaultBox(), false);
	EXPECT_TRUE(picker->Picker().IsEnabled());
	EXPECT_EQ(picker->Picker().GetPath(), byDefault);
	// The count is still 1: unchecking changes no path, so no second change event may be sent.
	EXPECT_EQ(dirChanges, 1);

	// The compact form edits the memory-card folder: a picker and its button, no box.
	auto* compact = new DirPickerPanel(dialog, L"Select");
	EXPECT_EQ(compact->GetFolderId(), FolderId_MemoryCards);
	EXPECT_EQ(compact->UseDefaultBox(), nullptr);
	EXPECT_EQ(compact->Picker().GetPath(), userMode.Scratch().WxPath("docs/memcards"));
	int buttons = 0;
	// GetChildren lists direct children only, so a button inside the picker control is not
	// counted. Each successful cast adds 1.
	for (wxWindow* child : compact->GetChildren())
		buttons += dynamic_cast<wxButton*>(child) != nullptr;
	EXPECT_EQ(buttons, 1);
}

TEST_F(DirPicker, ApplyCreatesAMissingFolderOnlyWhenAllowedAndStoresTheFlag)
{
	// The default: stored with the flag.
	{
		CustomSnapshots("mine");
		auto* picker = new DirPickerPanel(dialog, FolderId_Snapshots, L"Snapshots:", L"Select");
		Click(*picker->UseDefaultBox(), true);
		// No question is expected here. Should one come up, it is recorded in script.shown, and
		// the Cancel answer keeps the test from waiting for a user.
		script.answers = {{wxID_CANCEL}};
		// The folder has to exist before Apply runs, otherwise this would test the missing-folder
		// path instead.
		std::filesystem::create_directories(userMode.Scratch().Path("docs/snaps"));
		picker->Apply();
		EXPECT_TRUE(g_Conf->Folders.IsDefault(FolderId_Snapshots));
		EXPECT_EQ(g_Conf->Folders.Snapshots.ToString(), DefaultSnapshots());
		EXPECT_TRUE(script.shown.empty()) << "the folder exists: nothing to ask";
		picker->Destroy();
	}

	// The order matters: the cancelled round runs first and must leave "missing/deep" absent,
	// because the second round creates it. Were they swapped, the folder would exist and there
	// would be nothing to ask.
	const struct
	{
		const char* name;
		std::string folder;
		bool remembered; // "create" stored under CreateNewFolder
		bool refuses;
		bool withPath; // the refusal names the folder
	} cases[] = {
		{"asked, cancelled", "missing/deep", false, true, false},
		{"remembered create", "missing/deep", true, false, false},
		{"cannot be made", "a-file/below", true, true, true},
	};
	// A plain file stands where a parent folder would be needed, so "a-file/below" cannot be
	// created even though creating is allowed.
	std::ofstream(userMode.Scratch().Path("a-file")) << "not a folder";
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		script.shown.clear();
		script.answers = {{wxID_CANCEL}};
		// Removes the answer remembered by an earlier round, so that a case without one really
		// starts by asking.
		wxConfigBase::Get()->DeleteEntry(L"/PopupDisablers/CreateNewFolder");
		if (c.remembered)
			wxConfigBase::Get()->Write(L"/PopupDisablers/CreateNewFolder", L"disabled,create");
		// This path is what the configuration must still hold after a refusal.
		const wxString before = CustomSnapshots("mine");
		auto* picker = new DirPickerPanel(dialog, FolderId_Snapshots, L"Snapshots:", L"Select");
		const wxString wanted = userMode.Scratch().WxPath(c.folder);
		// Only the control shows the wanted folder now. The configuration keeps "mine" until Apply
		// stores the new path.
		picker->Picker().SetPath(wanted);
		if (c.refuses)
		{
			// The exception is caught by hand rather than with EXPECT_THROW, because its panel and
			// both messages are checked as well.
			try
			{
				picker->Apply();
				ADD_FAILURE() << "no refusal";
			}
			catch (Exception::CannotApplySettings& ex)
			{
				EXPECT_EQ(ex.RefusingPanel, picker);
				EXPECT_EQ(ex.DiagMsg(), L"Cannot apply new settings, one of the settings is invalid.");
				// For "cannot be made" the user's message is the sentence, a blank line and the
				// path ending in a-file/below. After a cancelled question it is the sentence
				// alone, as the user has just seen the path.
				const wxString expected = wxString(L"Cannot apply new settings, one of the settings is invalid.") +
										  (c.withPath ? L"\n\n" + wanted : wxString());
				EXPECT_EQ(ex.UserMsg(), expected);
			}
			EXPECT_EQ(g_Conf->Folders.Snapshots.ToString(), before) << "nothing stored";
		}
		else
		{
			picker->Apply();
			// Neither "missing" nor "deep" existed before, so this also shows that the parent
			// folders are created.
			EXPECT_TRUE(std::filesystem::is_directory(userMode.Scratch().Path(c.folder)));
			EXPECT_EQ(g_Conf->Folders.Snapshots.ToString(), wanted);
			EXPECT_FALSE(g_Conf->Folders.IsDefault(FolderId_Snapshots));
		}
		if (c.remembered)
			EXPECT_TRUE(script.shown.empty());
		else
		{
			// Exactly one question, and it names the folder about to be created. With a remembered
			// answer no box may appear, even when creating then fails.
			ASSERT_EQ(script.shown.size(), 1u);
			EXPECT_EQ(script.shown[0].caption, L"Create folder?");
			EXPECT_NE(script.shown[0].text.Find(wanted), wxNOT_FOUND);
		}
		picker->Destroy();
	}
}

TEST_F(DirPicker, OpenInExplorerHandsThePathOnUnchanged)
{
	const std::string log = userMode.Scratch().Path("opened.txt").string();
	std::filesystem::create_directories(userMode.Scratch().Path("bin"));
	// A small script takes the place of xdg-open and appends its first argument to the log as a
	// line of its own. Nothing is really opened, and the log shows the path exactly as it was
	// handed over.
	std::ofstream(userMode.Scratch().Path("bin/xdg-open")) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
	// Without the execute permission the script would not be run when looked up through PATH.
	std::filesystem::permissions(userMode.Scratch().Path("bin/xdg-open"), std::filesystem::perms::owner_all);
	const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
	// The scratch folder comes first in PATH, so its xdg-open is found before an installed one.
	// The old value stays behind it because the script and the launch may need other programs.
	setenv("PATH", (userMode.Scratch().Path("bin").string() + ":" + oldPath).c_str(), 1);
	// Reads what has been logged so far. Before the first launch the log does not exist, the
	// stream fails to open and the result is an empty list.
	const auto opened = [&]
	{
		std::vector<std::string> out;
		std::ifstream in(log);
		for (std::string line; std::getline(in, line);)
			out.push_back(line);
		return out;
	};

	auto* picker = new DirPickerPanel(dialog, FolderId_Snapshots, L"Snapshots:", L"Select");
	wxButton* open = nullptr;
	for (wxWindow* child : picker->GetChildren())
		if (auto* button = dynamic_cast<wxButton*>(child))
			open = button;
	ASSERT_NE(open, nullptr);
	const auto press = [open]
	{
		wxCommandEvent evt(wxEVT_BUTTON, open->GetId());
		evt.SetEventObject(open);
		open->GetEventHandler()->ProcessEvent(evt);
	};

	// Empty: nothing at all.
	picker->Picker().SetPath(wxEmptyString);
	press();
	EXPECT_TRUE(script.shown.empty());
	// Missing: asked first; Cancel opens nothing.
	picker->Picker().SetPath(userMode.Scratch().WxPath("not-there"));
	script.answers = {{wxID_CANCEL}};
	press();
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Path does not exist");
	// There: opened as the path it is, escapes and all.
	std::filesystem::create_directories(userMode.Scratch().Path("a%20b"));
	picker->Picker().SetPath(userMode.Scratch().WxPath("a%20b"));
	press();
	// The script runs in a process of its own and may finish after press() returns, so the test
	// waits for the first logged line.
	PumpUntil([&] { return !opened().empty(); }, 10000);
	setenv("PATH", oldPath.c_str(), 1);
	// Comparing the whole list also proves that the empty path and the cancelled one launched
	// nothing. A path treated as an escaped address would have arrived as "a b" instead of
	// "a%20b".
	EXPECT_EQ(opened(), std::vector<std::string>{userMode.Scratch().Path("a%20b").string()});
}

TEST_F(DirPicker, TheFoldersPageHoldsSavestatesSnapshotsAndLogs)
{
	auto* page = new FolderSettingsPanel(dialog);
	std::vector<int> ids;
	std::vector<wxString> labels;
	for (wxWindow* child : page->GetChildren())
		if (auto* picker = dynamic_cast<DirPickerPanel*>(child))
		{
			ids.push_back(picker->GetFolderId());
			// The cast relies on the full form of the picker using a static box sizer as its top
			// sizer; the picker's label is the title of that box.
			auto* box = static_cast<wxStaticBoxSizer*>(picker->GetSizer());
			labels.push_back(box->GetStaticBox()->GetLabel());
			EXPECT_FALSE(picker->GetToolTipText().IsEmpty());
		}
	// The lists are filled in child order, so the order of the pickers on the page is checked
	// along with their number.
	EXPECT_EQ(ids, (std::vector<int>{FolderId_Savestates, FolderId_Snapshots, FolderId_Logs}));
	EXPECT_EQ(labels, (std::vector<wxString>{L"Savestates:", L"Snapshots:", L"Logs/Dumps:"}));
	EXPECT_GE(page->GetSizer()->GetMinSize().GetWidth(), 475);
	// Its pickers apply with the dialog that holds the page.
	EXPECT_EQ(dialog->GetApplyState().Panels.size(), 3u);
}
} // namespace
