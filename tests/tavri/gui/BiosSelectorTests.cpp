// The BIOS selector: the BIOS images of the folder listed by their description, the configured one chosen, Apply,
// and the stand-alone dialog.

#include <filesystem>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>

#include "BiosTools.h"
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "TestBios.h"
#include "UserModeState.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/DirPickerPanel.h"

namespace
{
// Gives each test an empty "roms" folder as the configured BIOS folder, and a dialog to own the
// panels it creates.
class BiosSelector : public testing::Test
{
protected:
	UserModeState userMode;
	MsgboxScript script;
	BaseApplicableDialog* dialog = nullptr;
	wxString folder;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		userMode.UseScratchFolders(g_Conf->Folders);
		folder = userMode.Scratch().WxPath("roms");
		std::filesystem::create_directories(userMode.Scratch().Path("roms"));
		g_Conf->Folders.Set(FolderId_Bios, wxDirName(folder), false);
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetMsgboxScript(&script);
		dialog = new BaseApplicableDialog(nullptr, L"bios", DialogStyleFlags::Standard());
	}
	void TearDown() override
	{
		// Panels created by a test are children of this dialog and are deleted with it, so the
		// tests don't free them.
		if (dialog)
			dialog->Destroy();
		PumpEvents(20);
		SetMsgboxScript(nullptr);
		delete wxConfigBase::Set(nullptr);
	}
	// Writes a valid test image into the folder and returns its full path, in the form the
	// selector is expected to store.
	wxString Rom(const std::string& name)
	{
		const std::string path = userMode.Scratch().Path("roms/" + name).string();
		EXPECT_TRUE(TestBios::Write(path));
		return wxString::FromUTF8(path);
	}
	// The expected text is taken from IsBiosFile itself, run on a scratch image. Rom writes its
	// images with the same function, so they share this description, and one reading is kept for
	// later calls.
	static wxString Description()
	{
		static wxString text;
		if (text.IsEmpty())
		{
			ScratchDir dir;
			TestBios::Write(dir.Path("bios").string());
			IsBiosFile(dir.WxPath("bios"), text);
		}
		return text;
	}
	// The file behind each item, in the list's order.
	static std::vector<wxString> Files(const BiosSelectorPanel& panel)
	{
		// The client data of a row is an index into the file list, not a pointer to text. Rows
		// with equal descriptions can be told apart only this way.
		std::vector<wxString> files;
		const wxListBox& list = panel.GetListBox();
		for (unsigned i = 0; i < list.GetCount(); ++i)
			files.push_back((*panel.FileList())[reinterpret_cast<uptr>(list.GetClientData(i))]);
		return files;
	}
};

TEST_F(BiosSelector, ListsEveryImageOfTheFolderAndChoosesTheConfiguredOne)
{
	const wxString plain = Rom("bios");     // no dot in the name
	const wxString other = Rom("scph.bin"); // the same description, another file
	Rom(".hidden");
	userMode.Scratch().Write("roms/notes.txt", "not a BIOS");
	// A directory with an image-like name: neither it nor the hidden file gets into the file list.
	// Of the five entries three are left, and notes.txt then drops out because it isn't a BIOS.
	std::filesystem::create_directories(userMode.Scratch().Path("roms/sub.bin"));
	// The configured path has redundant parts.
	g_Conf->BaseFilenames.Bios = wxFileName(folder + L"/./sub.bin/../scph.bin");

	auto* panel = new BiosSelectorPanel(dialog);
	panel->Show();
	ASSERT_NE(panel->FileList(), nullptr);
	EXPECT_EQ(panel->FileList()->GetCount(), 3u) << "bios, scph.bin and notes.txt";
	const wxListBox& list = panel->GetListBox();
	ASSERT_EQ(list.GetCount(), 2u);
	EXPECT_EQ(list.GetString(0), Description());
	EXPECT_EQ(list.GetString(1), Description());
	// Both rows show the same text, so their order says nothing and the paths are sorted before
	// the comparison.
	std::vector<wxString> files = Files(*panel);
	std::sort(files.begin(), files.end());
	EXPECT_EQ(files, (std::vector<wxString>{plain, other}));
	ASSERT_NE(list.GetSelection(), wxNOT_FOUND);
	// Looked up through the selected row, because the row number needn't equal the position in the
	// file list.
	EXPECT_EQ(Files(*panel)[list.GetSelection()], other);

	// The list: a fixed-pitch face one point above the toolkit's, at least 96 high.
	EXPECT_TRUE(list.GetFont().IsFixedWidth());
	// An untouched list box under the same dialog supplies the toolkit's size, so the check
	// doesn't depend on the font settings of the host.
	EXPECT_EQ(list.GetFont().GetPointSize(), wxListBox(dialog, wxID_ANY).GetFont().GetPointSize() + 1);
	EXPECT_GE(list.GetMinSize().GetHeight(), 96);
	EXPECT_GE(panel->GetMinSize().GetWidth(), 480);

	// Apply stores the chosen file's full path.
	panel->Apply();
	EXPECT_EQ(g_Conf->BaseFilenames.Bios.GetFullPath(), other);
}

TEST_F(BiosSelector, AMissingFolderListsNothingAndApplyRefuses)
{
	g_Conf->Folders.Set(FolderId_Bios, wxDirName(userMode.Scratch().WxPath("nowhere")), false);
	auto* panel = new BiosSelectorPanel(dialog);
	panel->Show();
	ASSERT_NE(panel->FileList(), nullptr);
	// A missing folder gives an empty file list, not a null one.
	EXPECT_TRUE(panel->FileList()->IsEmpty());
	EXPECT_EQ(panel->GetListBox().GetCount(), 0u);
	try
	{
		panel->Apply();
		ADD_FAILURE() << "no selection refuses";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_EQ(ex.RefusingPanel, panel);
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"User did not specify a valid BIOS selection.");
		EXPECT_TRUE(ex.GetUserMessage().StartsWith(L"Please select a valid BIOS.")) << ex.GetUserMessage();
	}

	// A new image and "Refresh list" bring it in.
	g_Conf->Folders.Set(FolderId_Bios, wxDirName(folder), false);
	// The folder changed in the configuration after the panel was built, so the picker has to take
	// it up before the refresh.
	panel->GetDirPicker().Reset();
	Rom("bios");
	wxWindow* refresh = panel->FindWindow(wxID_REFRESH);
	ASSERT_NE(refresh, nullptr);
	wxCommandEvent click(wxEVT_BUTTON, wxID_REFRESH);
	// The event is built by hand, so its source has to be filled in as a real click would do.
	click.SetEventObject(refresh);
	refresh->GetEventHandler()->ProcessEvent(click);
	EXPECT_EQ(panel->GetListBox().GetCount(), 1u);
}

TEST_F(BiosSelector, TheDialogAppliesOnOkOrADoubleClickAndStaysOpenOnARefusal)
{
	const wxString rom = Rom("bios");
	// The first case selects nothing, so Apply refuses and the dialog stays open; the -1 is the
	// value the test then closes it with. The other two close themselves with wxID_OK, by button
	// and by double click.
	const struct
	{
		bool select;
		bool doubleClick;
		int result;
	} cases[] = {{false, false, -1}, {true, false, wxID_OK}, {true, true, wxID_OK}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.select << c.doubleClick);
		// A marker that only a successful Apply replaces.
		g_Conf->BaseFilenames.Bios = wxFileName(L"none");
		// Assigned in place because the registered script is this very object; it drops the boxes
		// recorded by the case before.
		script = MsgboxScript();
		BiosSelectorDialog bios;
		EXPECT_EQ(bios.GetName(), L"Dialog:BiosSelector");
		EXPECT_EQ(bios.GetTitle(), L"BIOS Selector");
		// Queued now and run by the event loop of ShowModal, which would otherwise block with
		// nobody to press a button. The lambda may refer to the dialog and the case because both
		// outlive that call.
		wxTheApp->CallAfter(
			[&]
			{
				// The modal show listed the folder first.
				wxListBox& list = bios.GetSelector().GetListBox();
				EXPECT_EQ(list.GetCount(), 1u);
				// (The toolkit's list may select its first row as soon as it has the focus.)
				list.SetSelection(c.select ? 0 : wxNOT_FOUND);
				if (c.doubleClick)
				{
					wxCommandEvent evt(wxEVT_LISTBOX_DCLICK, list.GetId());
					evt.SetEventObject(&list);
					evt.SetInt(0);
					list.GetEventHandler()->ProcessEvent(evt);
				}
				else
				{
					wxWindow* ok = bios.FindWindow(wxID_OK);
					wxCommandEvent evt(wxEVT_BUTTON, wxID_OK);
					evt.SetEventObject(ok);
					ok->GetEventHandler()->ProcessEvent(evt);
				}
				// Still open after a refusal: Cancel ends it.
				if (bios.IsModal())
					bios.EndModal(-1);
			});
		EXPECT_EQ(bios.ShowModal(), c.result);
		if (c.select)
			EXPECT_EQ(g_Conf->BaseFilenames.Bios.GetFullPath(), rom);
		else
		{
			// The refusal leaves the marker alone and shows exactly one message.
			EXPECT_EQ(g_Conf->BaseFilenames.Bios.GetFullPath(), L"none");
			ASSERT_EQ(script.shown.size(), 1u) << "the refusal is shown";
		}
	}
}

// The dialog as the screen shows it, kept for a person to look at.
TEST_F(BiosSelector, PictureOfTheDialog)
{
	Rom("bios");
	Rom("scph.bin");
	g_Conf->BaseFilenames.Bios = wxFileName(folder + L"/bios");
	// Allocated with new because Destroy deletes it; the dialogs above are shown modally and live
	// on the stack.
	auto* bios = new BiosSelectorDialog();
	bios->Show();
	ASSERT_TRUE(WaitUntilMapped(bios));
	bios->Move(330, 0);
	// Leaves time for the move and the repaint before the picture is taken.
	PumpEvents(100);
	// The threshold tells a painted dialog from a blank one without fixing its exact look.
	EXPECT_GT(DrawnPixels(SaveDrawnDialogScreenshot(*bios, "bios-selector.png")), 1000);
	bios->Destroy();
}
} // namespace
