// The options dialog as the user sees it: what it shows of the settings, what OK stores, and its two buttons for
// the game-option boxes.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <fstream>
#include <sstream>
#include <string>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselCapture.h"
#include "BriselDevice.h"
#include "BriselDialogs.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/gui/wxAppWithHelpers.h"

namespace
{
// Opens the plug-in's dialogs, works their controls from a callback and checks the global
// settings, the settings file and the text on standard output. Settings writes the ini file into a
// scratch folder and loads it, Configure runs GSconfigure while the test's action reads and
// changes the controls and ends with OK or Cancel, and Key reads back what was stored. The
// plug-in's state is global and outlives a test, so SetUp and TearDown between them reset it. One
// test skips the window and calls ApplyOptionsChoice directly.
class BriselDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		GSsetSettingsDir(m_scratch.Root().string().c_str());
		settings = BriselSettings{};
		lastCrc = 0;
		// A level of 0 switches bilinear filtering off when the dialog is accepted, so tests start
		// from one that keeps it.
		psLevel = 3;
	}
	void TearDown() override
	{
		settingsDir = "inis/";
		settings = BriselSettings{};
		gameOptions = 0;
	}
	void Settings(const std::string& lines)
	{
		// The stream is a temporary that is closed at the end of the statement, so the text is on
		// disk before ReadIniSettings opens the file. Each call replaces the whole file.
		std::ofstream(m_scratch.Path("brisel.ini")) << "[Settings]\n" << lines;
		ReadIniSettings();
	}
	std::string Key(const std::string& key) const
	{
		std::ifstream file(m_scratch.Path("brisel.ini"), std::ios::binary);
		std::stringstream buffer;
		buffer << file.rdbuf();
		// The leading newline ties the match to the start of a line: without it, looking for
		// "Options" could stop inside "AdvancedOptions=". The section header on the first line
		// means a key always has a newline before it.
		const std::string text = buffer.str(), wanted = "\n" + key + "=";
		const size_t at = text.find(wanted);
		if (at == std::string::npos)
			return "(none)";
		// Stops at either line-end character, since the file is read in binary and may hold
		// "\r\n". With no line end left, npos makes the length so large that substr takes the rest
		// of the text.
		const size_t end = text.find_first_of("\r\n", at + 1);
		return text.substr(at + wanted.size(), end - at - wanted.size());
	}
	// Runs GSconfigure with the action on the shown dialog, with the program's standard output kept apart.
	void Configure(const std::function<void(wxDialog&)>& action)
	{
		// The watcher must exist before GSconfigure, which returns only after the dialog has
		// closed.
		DialogWatcher watcher(BriselOptionsTitle, action);
		testing::internal::CaptureStdout();
		GSconfigure();
		out = testing::internal::GetCapturedStdout();
		// Had the dialog never appeared, the action would not have run and the test's variables
		// would still hold their starting values.
		ASSERT_TRUE(watcher.Seen());
	}
	ScratchDir m_scratch{"brisel-dialogs"};
	std::string out;
};

TEST_F(BriselDialogs, TheDialogShowsTheSettingsAndOkStoresThem)
{
	// Interlace mode 1, forced bilinear, AA 8x, BMP snapshots, widescreen, 1280 x 720, FFX hack and 32-bit targets.
	Settings("Interlace=1\nBilinear=2\nAntialiasing=3\nOptions=" + std::to_string(0x254) +
			 "\nAdvancedOptions=" + std::to_string(0x200080) + "\n");
	// Filled in by the action while the dialog is open and checked after it has closed. The
	// options value 0x254 above is 0x200 for widescreen, 0x50 for size index 5 shifted left by
	// four, and 0x4 for BMP.
	wxCheckBoxState interlace{};
	bool threeState = false, bilinear = false, bmp = false, aa3 = false, size5 = false, ffx = false, rt32 = false;
	wxString ffxLabel;
	int drawn = 0;
	Configure(
		[&](wxDialog& dialog)
		{
			auto* box = FindControl<wxCheckBox>(dialog, BriselId_Interlace);
			ASSERT_NE(box, nullptr);
			threeState = box->Is3State();
			interlace = box->Get3StateValue();
			bilinear = FindControl<wxCheckBox>(dialog, BriselId_Bilinear)->GetValue();
			bmp = FindControl<wxCheckBox>(dialog, BriselId_SnapshotBmp)->GetValue();
			// The radio buttons of a group have consecutive ids, so the index is added to the
			// first one; the sizes work the same way.
			aa3 = FindControl<wxRadioButton>(dialog, BriselId_Aa0 + 3)->GetValue();
			size5 = FindControl<wxRadioButton>(dialog, BriselId_Size640 + 5)->GetValue();
			ffx = FindControl<wxCheckBox>(dialog, 1038)->GetValue();
			ffxLabel = FindControl<wxCheckBox>(dialog, 1038)->GetLabel();
			rt32 = FindControl<wxCheckBox>(dialog, 1046)->GetValue();
			// The window has to be on screen before its picture is taken.
			EXPECT_TRUE(WaitUntilMapped(&dialog));
			drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "brisel-options.png"));
			// Interlace mode 1 with its box cleared is off; the filter's box is left as it shows.
			box->Set3StateValue(wxCHK_UNCHECKED);
			FindControl<wxCheckBox>(dialog, BriselId_Wireframe)->SetValue(true);
			FindControl<wxRadioButton>(dialog, BriselId_Size640 + 2)->SetValue(true);
			// This box carries bit 0x1, which turns the stored 0x200080 into 0x200081.
			FindControl<wxCheckBox>(dialog, 1042)->SetValue(true);
			// Comes last, because the click closes the dialog and its controls go with it.
			ClickButton(dialog, BriselId_Ok);
		});
	EXPECT_TRUE(threeState);
	EXPECT_EQ(interlace, wxCHK_CHECKED);
	EXPECT_TRUE(bilinear);
	EXPECT_TRUE(bmp);
	EXPECT_TRUE(aa3);
	EXPECT_TRUE(size5);
	EXPECT_TRUE(ffx);
	EXPECT_TRUE(rt32);
	EXPECT_EQ(ffxLabel, L"FFX hack - 00000080");
	EXPECT_GT(drawn, 2000) << "the dialog was drawn";

	// The result depends on the mode the dialog opened with: clearing the box gives 2 from mode 1
	// but 0 from mode 0.
	EXPECT_EQ(settings.interlace, 2);
	EXPECT_EQ(settings.bilinear, 2) << "forced survives a checked box";
	EXPECT_EQ(settings.antialiasing, 3);
	// Rebuilt from 0: the widescreen bit and the read bit drop; wireframe, BMP and 1024 x 768 stand.
	EXPECT_EQ(settings.options, 0x100u | 0x4u | 0x20u);
	EXPECT_EQ(settings.advancedOptions, 0x200081u);
	// The value in effect has 0x400000 on top of the stored 0x200081; that bit does not reach the
	// settings file, as the last check shows.
	EXPECT_EQ(gameOptions, 0x00600081u);
	EXPECT_NE(out.find("Brisel: Set game options: 0x00600081\n"), std::string::npos) << out;
	EXPECT_EQ(Key("Interlace"), "2");
	EXPECT_EQ(Key("Bilinear"), "2");
	EXPECT_EQ(Key("Antialiasing"), "3");
	// The file holds decimal numbers, so 0x124 is written as 292.
	EXPECT_EQ(Key("Options"), std::to_string(0x124));
	EXPECT_EQ(Key("AdvancedOptions"), std::to_string(0x200081));
}

TEST_F(BriselDialogs, OkTurnsTheBoxesIntoSettings)
{
	// A checked bilinear box keeps a forced 2 and otherwise gives 1, while a cleared one gives 0.
	// For interlace the opened mode counts as well: box state 1 gives 1 when opened at 0 or 1, but
	// 2 when opened at 2.
	const struct
	{
		int openedInterlace, boxInterlace, openedBilinear;
		bool boxBilinear;
		int interlace, bilinear;
	} cases[] = {
		{0, 0, 0, false, 0, 0}, {0, 1, 0, true, 1, 1}, {0, 2, 1, true, 2, 1}, {1, 0, 2, true, 2, 2},
		{1, 1, 2, false, 1, 0}, {2, 2, 0, true, 2, 1}, {2, 1, 1, true, 2, 1},
	};
	for (const auto& c : cases)
	{
		BriselSettings opened{};
		opened.interlace = c.openedInterlace;
		opened.bilinear = c.openedBilinear;
		// None of these bits may survive: options is built up anew from the choice, which selects
		// nothing.
		opened.options = Option_Loaded | Option_Widescreen | 0x30;
		OptionsChoice choice{};
		choice.interlace = c.boxInterlace;
		choice.bilinear = c.boxBilinear;
		// -1 stands for a group with no button selected; it must come out as 0 and add no size
		// bits.
		choice.antialiasing = -1;
		choice.sizeIndex = -1;
		const BriselSettings s = ApplyOptionsChoice(opened, choice);
		EXPECT_EQ(s.interlace, c.interlace) << c.openedInterlace << " " << c.boxInterlace;
		EXPECT_EQ(s.bilinear, c.bilinear) << c.openedBilinear << " " << c.boxBilinear;
		EXPECT_EQ(s.antialiasing, 0);
		EXPECT_EQ(s.options, 0u);
	}
}

TEST_F(BriselDialogs, DefaultsClearTheGameOptionsAndTheOrOfIdsIsShown)
{
	Settings("Bilinear=1\nAdvancedOptions=" + std::to_string(0x08000021) + "\n");
	wxString before, after;
	bool anyChecked = true;
	Configure(
		[&](wxDialog& dialog)
		{
			ClickButton(dialog, BriselId_ComputeOr);
			before = FindControl<wxTextCtrl>(dialog, BriselId_OrOfIds)->GetValue();
			ClickButton(dialog, BriselId_Defaults);
			// Set to true at first, so the test also fails if this point is never reached.
			anyChecked = false;
			for (const GameOptionBox& box : GameOptionBoxes)
				anyChecked |= FindControl<wxCheckBox>(dialog, box.id)->GetValue();
			// After Defaults this is the one box that is set, so the sum shows its bit 0x20 alone.
			// A bit left over from 0x08000021 would show beside it.
			FindControl<wxCheckBox>(dialog, 1040)->SetValue(true);
			ClickButton(dialog, BriselId_ComputeOr);
			after = FindControl<wxTextCtrl>(dialog, BriselId_OrOfIds)->GetValue();
			ClickButton(dialog, BriselId_Cancel);
		});
	EXPECT_EQ(before, L"08000021");
	EXPECT_FALSE(anyChecked);
	EXPECT_EQ(after, L"00000020");
	EXPECT_EQ(settings.advancedOptions, 0x08000021u) << "Cancel changes nothing";
}

TEST_F(BriselDialogs, EveryGameOptionLabelCarriesItsBit)
{
	Settings("Bilinear=1\n");
	std::vector<std::string> wrong;
	bool widescreenShown = false;
	// Starts as text the dialog does not give, so the empty string expected later must have come
	// from the control.
	wxString ffxHint, depthHint = L"(none)";
	Configure(
		[&](wxDialog& dialog)
		{
			for (const GameOptionBox& box : GameOptionBoxes)
			{
				auto* check = FindControl<wxCheckBox>(dialog, box.id);
				char bits[16];
				// Eight lower-case hex digits, such as " - 00000080"; with the terminator that is
				// 12 of the 16 bytes.
				std::snprintf(bits, sizeof(bits), " - %08x", box.bit);
				if (!check || !check->GetLabel().utf8_string().ends_with(bits))
					wrong.push_back(std::to_string(box.id));
			}
			widescreenShown = FindControl<wxCheckBox>(dialog, BriselId_Widescreen) != nullptr;
			ffxHint = FindControl<wxCheckBox>(dialog, 1038)->GetToolTipText();
			depthHint = FindControl<wxCheckBox>(dialog, 1037)->GetToolTipText();
			ClickButton(dialog, BriselId_Cancel);
		});
	EXPECT_TRUE(wrong.empty()) << wrong.size();
	EXPECT_TRUE(widescreenShown);
	EXPECT_EQ(ffxHint, L"shows missing geometry");
	EXPECT_EQ(depthHint, L"") << "a box without a hint has no tool tip";
	u32 all = 0;
	for (const GameOptionBox& box : GameOptionBoxes)
	{
		// Checked against the bits gathered so far, so two boxes sharing a bit are reported at the
		// second one.
		EXPECT_EQ(all & box.bit, 0u) << box.id;
		all |= box.bit;
	}
	EXPECT_EQ(all & 0x00c00100u, 0u) << "0x100, the path-3 hack and the game fix have no box";
}

// On the ps_2_0 profile the dialog leaves bilinear filtering off whatever it showed.
TEST_F(BriselDialogs, TheLowestProfileHasNoBilinearFiltering)
{
	Settings("Bilinear=1\n");
	// Set after the settings are loaded and before the dialog opens. The limit touches the running
	// settings and not the file, so the user's choice is kept for a higher level.
	psLevel = 0;
	Configure([&](wxDialog& dialog) { ClickButton(dialog, BriselId_Ok); });
	EXPECT_EQ(settings.bilinear, 0);
	EXPECT_EQ(Key("Bilinear"), "1") << "what was stored is the box's";
}
// A new capture file asks for its compressor in the codec dialog unless the settings file names one: "DIB" answers
// at once with uncompressed frames; a name without an answer of its own asks as no name does.
TEST_F(BriselDialogs, TheCodecIsAskedUnlessTheSettingsNameACompressor)
{
	const struct
	{
		const char* lines;
		bool asked;
	} cases[] = {
		{"", true},
		{"AviCompressor=DIB\n", false},
		{"AviCompressor=MJPG\n", true},
	};
	ScratchWorkingFolder here("brisel-dialogs-capture");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.lines);
		Settings(c.lines);
		// Also set up where no dialog is expected, so that Seen can show its absence. A fresh
		// watcher for each case keeps one case's answer out of the next.
		DialogWatcher watcher(L"Video Compression", [](wxDialog& dialog) { ClickButton(dialog, wxID_CANCEL); });
		testing::internal::CaptureStdout();
		EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
		// Recording is ended and the capture stopped in each round, because the question is asked
		// only when a new capture file starts.
		GSsetupRecording(0, nullptr);
		StopCapture();
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(watcher.Seen(), c.asked);
	}
}

TEST_F(BriselDialogs, TheAboutBoxNamesThePlugInAndItsVersion)
{
	wxString text;
	int drawn = 0;
	DialogWatcher watcher(BriselAboutTitle,
						  [&](wxDialog& dialog)
						  {
							  // Without the label the text stays empty and the version check below
							  // fails.
							  if (auto* label = FindControl<wxStaticText>(dialog, BriselId_AboutText))
								  text = label->GetLabel();
							  EXPECT_TRUE(WaitUntilMapped(&dialog));
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "brisel-about.png"));
							  ClickButton(dialog, BriselId_Ok);
						  });
	GSabout();
	ASSERT_TRUE(watcher.Seen());
	EXPECT_TRUE(text.StartsWith(L"Brisel 0.97.1")) << text;
	EXPECT_GT(drawn, 100);
}
} // namespace

// The tests open real windows and so need an application object; RunGuiTests is handed a function
// that makes it.
int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
