/*
 * Checks the making of memory card files, first through CreateCardFile alone and then through
 * NewCardDialog. The direct tests compare the console line, the file length and the 0xFF contents,
 * and try targets that cannot be written. The dialog tests run it modally: work queued beforehand
 * types a name and presses Create inside the dialog's own event loop, and the result, the stored
 * name, the messages and the file are examined once ShowModal returns. Files go to a scratch
 * folder, apart from the full-disk case, and most tests collect message boxes in a script instead
 * of showing them.
 */
#include "ConsoleCapture.h"
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"

#include "gui/AppOptions.h"
#include "gui/CreateMemoryCardDialog.h"

#include "IOP/McdFile.h"

#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace
{
// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size as well.
std::vector<char> ReadBytes(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Also true for an empty vector. The cast matters where char is signed: the byte 0xFF would
// otherwise compare as -1 and never match.
bool AllErased(const std::vector<char>& bytes)
{
	for (const char b : bytes)
		if (static_cast<unsigned char>(b) != 0xFF)
			return false;
	return true;
}

// g_Conf is created only when missing and is not reset between tests, so a test that changes a
// setting has to put it back itself.
class CreateCard : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		SetMsgboxScript(&script);
	}
	// The script is a member of the fixture, so the pointer to it must be cleared before the
	// fixture dies.
	void TearDown() override { SetMsgboxScript(nullptr); }

	wxDirName Folder() const { return wxDirName(wxString::FromUTF8(scratch.Root())); }

	// Shows the dialog, types the input and presses Create; the dialog's result (Cancel when it stayed open).
	int PressCreate(NewCardDialog& dialog, const wxString& input)
	{
		// Queued before ShowModal, because that call blocks; the lambda runs once the modal loop
		// is going.
		dialog.CallAfter(
			[&dialog, input]
			{
				dialog.NameInput->SetValue(input);
				auto* create = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
				wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
				press.SetEventObject(create);
				create->GetEventHandler()->ProcessEvent(press);
				// An accepted name has already ended the modal loop by now. After a refusal the
				// dialog is still open and has to be closed here, or ShowModal would never return.
				if (dialog.IsModal())
					dialog.EndModal(wxID_CANCEL);
			});
		return dialog.ShowModal();
	}

	ScratchDir scratch{"tavri-newcard"};
	MsgboxScript script;
};
} // namespace

TEST_F(CreateCard, EverySizeIsWholeErasedBlocksAndTheLineComesBeforeTheFile)
{
	struct Case
	{
		u32 megabytes;
		size_t length;
	};
	// Every size comes to 1081344 bytes per megabyte, which is 33/32 of 1048576: 8 times that is
	// 8650752, and 64 times is 69206016.
	for (const Case c : {Case{8, 8650752}, Case{16, 17301504}, Case{32, 34603008}, Case{64, 69206016}})
	{
		SCOPED_TRACE(c.megabytes);
		const std::filesystem::path path = scratch.Path("card.ps2");
		ConsoleCapture capture;
		ASSERT_TRUE(CreateCardFile(wxString::FromUTF8(path.string()), c.megabytes));
		EXPECT_EQ(ConsoleCapture::Lines(),
				  std::vector<std::string>{"(FileMcd) Creating new " + std::to_string(c.megabytes) +
										   "MB memory card: '" + path.string() + "'"});
		const std::vector<char> bytes = ReadBytes(path);
		EXPECT_EQ(bytes.size(), c.length);
		EXPECT_TRUE(AllErased(bytes));
		// The same path is used for each size, so the file is removed to let the next one start
		// from nothing.
		std::filesystem::remove(path);
	}
}

TEST_F(CreateCard, AFullDiskOrAMissingFolderIsAFailure)
{
	// Every write to /dev/full "succeeds" until the buffer is flushed; the close fails. The device stays.
	ConsoleCapture capture;
	EXPECT_FALSE(CreateCardFile(L"/dev/full", 8));
	EXPECT_TRUE(std::filesystem::exists("/dev/full"));
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"(FileMcd) Creating new 8MB memory card: '/dev/full'"});
	EXPECT_FALSE(CreateCardFile(wxString::FromUTF8(scratch.Path("no/such/folder/card.ps2").string()), 8));
}

TEST_F(CreateCard, TheDialogSuggestsTheNameAndCreatesTheTrimmedOne)
{
	// The unnamed stream closes at the end of this statement, so the file is complete before any
	// dialog looks for it.
	std::ofstream(scratch.Path("Taken.ps2")) << "a card that is already there";
	struct Case
	{
		const char* input;
		const char* created; // null: refused
		const char* error;
	};
	const Case cases[] = {
		// Blanks at the end go, blanks at the start stay.
		{"  lead", "  lead.ps2", nullptr},
		{"trail   ", "trail.ps2", nullptr},
		// One letter makes five characters, the shortest name; nothing makes four.
		{"a", "a.ps2", nullptr},
		{"", nullptr, "Error (File name empty or too short)"},
		{"Taken", nullptr, "Error (File name already exists)"},
		{"../outside", nullptr, "Error (File name outside of required directory)"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.input);
		// Emptied for each case, so that exactly one message, or none, can be expected from this
		// dialog.
		script.shown.clear();
		NewCardDialog dialog(nullptr, Folder(), L"my memory card");
		const int result = PressCreate(dialog, wxString::FromUTF8(c.input));
		if (c.created)
		{
			EXPECT_EQ(result, wxID_OK);
			EXPECT_EQ(dialog.CreatedFileName, wxString::FromUTF8(c.created));
			EXPECT_EQ(ReadBytes(scratch.Path(c.created)).size(), 8650752u);
			EXPECT_TRUE(script.shown.empty());
		}
		else
		{
			EXPECT_EQ(result, wxID_CANCEL);
			// A refused name leaves this placeholder in CreatedFileName instead of the rejected
			// input.
			EXPECT_EQ(dialog.CreatedFileName, L"_INVALID_FILE_NAME_");
			ASSERT_EQ(script.shown.size(), 1u);
			EXPECT_EQ(script.shown[0].caption, L"Create memory card");
			EXPECT_EQ(script.shown[0].text, wxString::FromUTF8(c.error));
		}
	}
	// The card that was there is untouched.
	const std::vector<char> taken = ReadBytes(scratch.Path("Taken.ps2"));
	EXPECT_EQ(std::string(taken.begin(), taken.end()), "a card that is already there");
}

TEST_F(CreateCard, TheChosenSizeIsWrittenAndTheHiddenNtfsStateIsStoredEvenForABadName)
{
	NewCardDialog big(nullptr, Folder(), L"my memory card");
	EXPECT_EQ(big.SizeChoice->GetSelection(), 0);
	EXPECT_EQ(big.SizeChoice->GetDefaultItem(), 0);
	// Item 3 is the 64 MB card, hence the 69206016 bytes expected below.
	big.SizeChoice->SetSelection(3);
	ASSERT_EQ(PressCreate(big, L"big"), wxID_OK);
	const std::vector<char> bytes = ReadBytes(scratch.Path("big.ps2"));
	EXPECT_EQ(bytes.size(), 69206016u);
	EXPECT_TRUE(AllErased(bytes));

	g_Conf->McdCompressNTFS = true;
	NewCardDialog bad(nullptr, Folder(), L"my memory card");
	EXPECT_FALSE(bad.NtfsCheckBox->IsShown());
	EXPECT_TRUE(bad.NtfsCheckBox->GetValue());
	// The box is hidden but still counts. Pressing Create stores its state before the empty name
	// is refused, so the setting turns false although no card is made.
	bad.NtfsCheckBox->SetValue(false);
	EXPECT_EQ(PressCreate(bad, L""), wxID_CANCEL);
	EXPECT_FALSE(g_Conf->McdCompressNTFS);
	g_Conf->McdCompressNTFS = true;
}

TEST_F(CreateCard, TypingANameAndEnterCreatesTheCard)
{
	SetMsgboxScript(nullptr);
	NewCardDialog dialog(nullptr, Folder(), L"my memory card");
	bool focused = false, selected = false;
	dialog.CallAfter(
		[&]
		{
			ASSERT_TRUE(WaitUntilMapped(&dialog));
			// The suggestion is shown, focused and selected: typing replaces it.
			// Without a window manager the focus arrives with the X server's answer, later under load.
			focused = PumpUntil([&] { return wxWindow::FindFocus() == dialog.NameInput; }, 3000);
			// Read before any key is sent, since typing replaces the selected text.
			selected = dialog.NameInput->GetStringSelection() == L"my memory card";
			EXPECT_GE(dialog.GetSize().x, 472);
			SaveDialogScreenshot(dialog, "CreateMemoryCard.png");
			// Keys go to the window under the pointer; a test beside this one on the same screen may move it, so
			// the typing is tried again while the dialog stays open.
			wxUIActionSimulator sim;
			for (int attempt = 0; attempt < 3 && dialog.IsModal(); ++attempt)
			{
				const wxRect box = dialog.NameInput->GetScreenRect();
				sim.MouseMove(box.GetLeft() + box.GetWidth() / 2, box.GetTop() + box.GetHeight() / 2);
				PumpEvents(50);
				dialog.NameInput->SetFocus();
				// Selecting everything again lets a retry overwrite whatever an earlier attempt
				// left half typed.
				dialog.NameInput->SelectAll();
				sim.Text("typed");
				sim.Char(WXK_RETURN);
				PumpUntil([&] { return !dialog.IsModal(); }, 1500);
			}
			// Closes the dialog when no attempt got through, so the test fails on the result
			// instead of hanging.
			if (dialog.IsModal())
				dialog.EndModal(wxID_CANCEL);
		});
	EXPECT_EQ(dialog.ShowModal(), wxID_OK);
	EXPECT_TRUE(focused);
	EXPECT_TRUE(selected);
	EXPECT_EQ(dialog.CreatedFileName, L"typed.ps2");
	EXPECT_EQ(ReadBytes(scratch.Path("typed.ps2")).size(), 8650752u);
}
