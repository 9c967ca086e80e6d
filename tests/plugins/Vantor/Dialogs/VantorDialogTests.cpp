// The options, advanced and about dialogs as the user sees them, and GSconfigure while the plug-in is open: its
// changes reach the settings at the next vsync, all at once.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "AviCapture.h"
#include "AviCodecDialog.h"
#include "DialogCapture.h"
#include "GameHacks.h"
#include "GuiTestSupport.h"
#include "PluginConfig.h"
#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"
#include "PrivateXServer.h"
#include "ScratchDir.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "VantorDevice.h"
#include "VantorDialogs.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"

namespace
{
// Reads a box as three states, so an undetermined one stays distinguishable. A control that is not
// found counts as a failure and reads as unchecked. The dialog callback then runs on to the click
// that closes the dialog.
wxCheckBoxState Box(wxDialog& dialog, int id)
{
	auto* box = FindControl<wxCheckBox>(dialog, id);
	EXPECT_NE(box, nullptr) << id;
	return box ? box->Get3StateValue() : wxCHK_UNCHECKED;
}

class VantorDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		// A message box would wait for an answer no test gives.
		ShowMessageBoxText = [](const std::string& caption, const std::string& text)
		{ std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str()); };
		// From here the settings are read and written in this test's own scratch directory, which
		// is why Settings and Ini use paths under m_scratch.
		GSsetSettingsDir(m_scratch.Root().string().c_str());
		GameCrc = 0;
		GsIsOpen = false;
	}
	void TearDown() override
	{
		GSsetSettingsDir(nullptr);
		// config is global, so values a test loaded or changed through a dialog would otherwise
		// reach the next test.
		config.SetDefaults();
		ShowMessageBoxText = &DefaultMessageBoxText;
	}
	// The settings file with these lines of section "Settings", loaded.
	void Settings(const std::string& lines)
	{
		// The stream is a temporary that closes at the end of this statement, so the whole text is
		// on disk before ReadIniSettings reads it.
		std::ofstream(m_scratch.Path("vantor-rx.ini")) << "[Settings]\n" << lines;
		ReadIniSettings();
	}
	std::string Ini() const
	{
		// Binary mode keeps the line ends as they are, so two results can be compared byte for
		// byte.
		std::ifstream file(m_scratch.Path("vantor-rx.ini"), std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		return text.str();
	}
	// The value of a key in the file.
	std::string Key(const std::string& key) const
	{
		const std::string text = Ini(), wanted = key + "=";
		// Takes the first place where the key and its equals sign occur, so a key must not be the
		// tail of another key that stands earlier in the file.
		const size_t at = text.find(wanted);
		if (at == std::string::npos)
			return "(none)";
		// In "Interlace=2" at the start of the file, the wanted text is 10 long and the line ends
		// at 11, which leaves one character. Without a line end the length becomes huge, and
		// substr cuts it at the end of the text.
		const size_t end = text.find_first_of("\r\n", at);
		return text.substr(at + wanted.size(), end - at - wanted.size());
	}
	ScratchDir m_scratch{"vantor-dialogs"};
};

TEST_F(VantorDialogs, OptionsShowTheSettingsAndOkSavesThem)
{
	// Interlace mode 1, forced bilinear, AA 4x, full screen, BMP snapshots, wide, 800 x 600.
	Settings("Interlace=1\nBilinear=2\nAntialiasing=2\nVTOptions=75\n");
	wxCheckBoxState interlace{}, bilinear{}, avi{}, bmp{}, wide{}, logging{};
	int antiAlias = -1, size = -1, drawn = 0;
	wxString firstSize;
	// The watcher has to exist before GSconfigure: its callback reads, changes and closes the
	// dialog while that call is running. The values go into locals and are compared afterwards,
	// once Seen has shown that the callback ran.
	DialogWatcher watcher(VantorOptionsTitle,
						  [&](wxDialog& dialog)
						  {
							  interlace = Box(dialog, VantorId_Interlace);
							  bilinear = Box(dialog, VantorId_Bilinear);
							  avi = Box(dialog, VantorId_CaptureAvi);
							  bmp = Box(dialog, VantorId_SnapshotBmp);
							  wide = Box(dialog, VantorId_WideScreen);
							  logging = Box(dialog, VantorId_Logging);
							  // The position in the list is the stored number itself:
							  // Antialiasing=2 is expected back as selection 2.
							  antiAlias = FindControl<wxChoice>(dialog, VantorId_AntiAliasing)->GetSelection();
							  size = FindControl<wxChoice>(dialog, VantorId_WindowSize)->GetSelection();
							  firstSize = FindControl<wxChoice>(dialog, VantorId_WindowSize)->GetString(0);
							  EXPECT_NE(FindControl<wxButton>(dialog, VantorId_Advanced), nullptr);
							  // The screenshot needs a window that is on the screen, so the wait
							  // comes before the pixels are counted.
							  EXPECT_TRUE(WaitUntilMapped(&dialog));
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "vantor-options.png"));
							  // Interlace mode 1 switched off; the forced filter's box left as it shows.
							  FindControl<wxCheckBox>(dialog, VantorId_Interlace)->Set3StateValue(wxCHK_UNCHECKED);
							  ClickButton(dialog, VantorId_Ok);
						  });
	GSconfigure();
	ASSERT_TRUE(watcher.Seen());
	EXPECT_EQ(interlace, wxCHK_CHECKED);
	EXPECT_EQ(bilinear, wxCHK_UNDETERMINED) << "the field's value 2 as the box's state";
	EXPECT_EQ(avi, wxCHK_UNCHECKED);
	EXPECT_EQ(bmp, wxCHK_CHECKED);
	EXPECT_EQ(wide, wxCHK_CHECKED);
	EXPECT_EQ(logging, wxCHK_UNCHECKED);
	EXPECT_EQ(antiAlias, 2);
	EXPECT_EQ(size, 1);
	EXPECT_EQ(firstSize, L"640 x 480");
	EXPECT_GT(drawn, 500) << "the dialog was drawn";
	EXPECT_EQ(Key("Interlace"), "2") << "mode 1 with its box cleared is off";
	EXPECT_EQ(Key("Bilinear"), "2") << "forced survives";
	EXPECT_EQ(Key("Antialiasing"), "2");
	// Only the lowest bit goes: 75 - 1 = 74.
	EXPECT_EQ(Key("VTOptions"), "74") << "full screen cleared; BMP, wide and 800 x 600 kept";
}

TEST_F(VantorDialogs, CancelChangesNothing)
{
	Settings("Interlace=0\nBilinear=1\nAntialiasing=1\nVTOptions=1\n");
	const std::string before = Ini();
	// A copy, since config itself is what the dialog could change.
	const PluginConfig shown = config;
	DialogWatcher watcher(VantorOptionsTitle,
						  [&](wxDialog& dialog)
						  {
							  // Both controls move away from their loaded values (interlace 0, AA
							  // 1), so a Cancel that stored anything would show up in the file or
							  // in config.
							  FindControl<wxCheckBox>(dialog, VantorId_Interlace)->Set3StateValue(wxCHK_CHECKED);
							  FindControl<wxChoice>(dialog, VantorId_AntiAliasing)->SetSelection(4);
							  ClickButton(dialog, VantorId_Cancel);
						  });
	GSconfigure();
	ASSERT_TRUE(watcher.Seen());
	// The whole text is compared, so even rewriting the same values in another layout would fail
	// here.
	EXPECT_EQ(Ini(), before);
	EXPECT_EQ(config.interlace, shown.interlace);
	EXPECT_EQ(config.antiAlias, shown.antiAlias);
	EXPECT_EQ(config.VTOptions, shown.VTOptions);
}

TEST_F(VantorDialogs, TheAdvancedDialogShowsAnAutomaticBitAndOkStoresIt)
{
	Settings("Bilinear=1\nAdvancedOptions=1\n");
	{
		// Swallows what GSsetGameCRC prints. The captured text is dropped, but fetching it is what
		// ends the capture.
		testing::internal::CaptureStdout();
		GSsetGameCRC(0x21068223, 0); // title 13: its specular-pass hack, chosen automatically
		testing::internal::GetCapturedStdout();
	}
	// The automatic bit is kept apart from config.advancedOptions, which holds only the 1 from the
	// file at this point. Without this bit the checks below would prove nothing.
	ASSERT_EQ(config.autoOptions, 0x01000000u);
	wxCheckBoxState specular{}, texTargets{}, partial{};
	bool unmappedShown = false;
	int drawn = 0;
	DialogWatcher watcher(VantorAdvancedTitle,
						  [&](wxDialog& dialog)
						  {
							  specular = Box(dialog, 1056);
							  texTargets = Box(dialog, 1042);
							  partial = Box(dialog, 1064);
							  // The fast-update box's number is no wx id: it goes by its name.
							  auto* fastUpdate = wxDynamicCast(dialog.FindWindow(L"35527"), wxCheckBox);
							  // 35527 lies above 32767, the end of the range wx accepts for window
							  // ids, hence the search by name. Both boxes must exist for the
							  // result to be true.
							  unmappedShown =
								  fastUpdate != nullptr && FindControl<wxCheckBox>(dialog, VantorId_NoLogZ) != nullptr;
							  EXPECT_TRUE(WaitUntilMapped(&dialog));
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "vantor-advanced.png"));
							  FindControl<wxCheckBox>(dialog, 1064)->SetValue(true);
							  // The two boxes no bit belongs to give nothing.
							  if (fastUpdate)
								  fastUpdate->SetValue(true);
							  FindControl<wxCheckBox>(dialog, VantorId_NoLogZ)->SetValue(true);
							  ClickButton(dialog, VantorId_Ok);
						  });
	ShowAdvancedDialog();
	ASSERT_TRUE(watcher.Seen());
	EXPECT_EQ(specular, wxCHK_CHECKED) << "an automatic bit shows as set";
	EXPECT_EQ(texTargets, wxCHK_CHECKED);
	EXPECT_EQ(partial, wxCHK_UNCHECKED);
	EXPECT_TRUE(unmappedShown);
	EXPECT_GT(drawn, 500);
	// Three sources add up: 1 was in the file (box 1042), 0x02000000 comes from ticking box 1064,
	// and 0x01000000 was automatic and is stored because its box showed as set. The fast-update
	// and NoLogZ boxes were ticked too and add no bit.
	EXPECT_EQ(config.advancedOptions, 0x01000000u | 0x02000000u | 0x1u);
	EXPECT_EQ(Key("AdvancedOptions"), std::to_string(0x01000000 | 0x02000000 | 0x1));
}

TEST_F(VantorDialogs, TheAboutDialog)
{
	wxString text;
	int drawn = 0;
	DialogWatcher watcher(VantorAboutTitle,
						  [&](wxDialog& dialog)
						  {
							  // If the label is missing, text stays empty and the comparison after
							  // GSabout fails, while the dialog still gets closed.
							  auto* label = FindControl<wxStaticText>(dialog, VantorId_AboutStatic);
							  if (label)
								  text = label->GetLabel();
							  EXPECT_TRUE(WaitUntilMapped(&dialog));
							  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "vantor-about.png"));
							  ClickButton(dialog, VantorId_Ok);
						  });
	GSabout();
	ASSERT_TRUE(watcher.Seen());
	EXPECT_EQ(text, L"Static");
	EXPECT_GT(drawn, 100);
}

// While the plug-in is open the dialog's changes wait in the GS worker's mailbox: none of them is in the settings
// until the next vsync, which takes them all.
TEST_F(VantorDialogs, ConfigureWhileOpenTakesEffectAtTheNextVsync)
{
	HoldGlDriversOpen();
	Settings("Interlace=0\nBilinear=1\nAntialiasing=0\nVTOptions=0\n");
	// The variable belongs to the whole process: it is set before GSinit and removed at the end,
	// so later tests do not inherit it.
	setenv("VANTOR_OUTPUT", "egl", 1);
	ASSERT_EQ(GSinit(), 0);
	uintptr_t window = 0;
	ASSERT_EQ(GSopen(&window, "Vantor test", 0), 0);
	// The block is a local of this test, so the plug-in is closed and shut down before it goes out
	// of scope.
	u8 regs[0x2000] = {};
	GSsetBaseMem(regs);
	const std::string before = Ini();
	DialogWatcher watcher(VantorOptionsTitle,
						  [&](wxDialog& dialog)
						  {
							  FindControl<wxCheckBox>(dialog, VantorId_Interlace)->Set3StateValue(wxCHK_CHECKED);
							  FindControl<wxCheckBox>(dialog, VantorId_WideScreen)->Set3StateValue(wxCHK_CHECKED);
							  FindControl<wxChoice>(dialog, VantorId_AntiAliasing)->SetSelection(3);
							  ClickButton(dialog, VantorId_Ok);
						  });
	GSconfigure();
	ASSERT_TRUE(watcher.Seen());
	// The dialog is already closed with OK here, yet config, the AA shifts and the file must all
	// still hold the old values.
	EXPECT_EQ(config.interlace, 0);
	EXPECT_EQ(config.antiAlias, 0);
	EXPECT_EQ(config.VTOptions & VTOption_WideScreen, 0u);
	EXPECT_EQ(AaShiftX + AaShiftY, 0u);
	EXPECT_EQ(Ini(), before) << "nothing saved before the vsync";
	// The checks follow without any wait, so the changes have to be applied and saved by the time
	// this call returns.
	GSvsync(0);
	EXPECT_EQ(config.interlace, 1);
	EXPECT_EQ(config.antiAlias, 3);
	EXPECT_EQ(config.VTOptions & VTOption_WideScreen, VTOption_WideScreen);
	// Selection 3 becomes a shift of 2 across and 1 down, which as factors is 4 x 2.
	EXPECT_EQ(AaShiftX, 2u);
	EXPECT_EQ(AaShiftY, 1u);
	EXPECT_EQ(Key("Interlace"), "1");
	EXPECT_EQ(Key("Antialiasing"), "3");
	// VTOptions started at 0 and only the wide screen box was ticked, so 8 is that option's bit
	// alone.
	EXPECT_EQ(Key("VTOptions"), "8");
	GSclose();
	GSshutdown();
	unsetenv("VANTOR_OUTPUT");
}
// A capture's start asks for the codec on the GUI thread; Cancel leaves the new file without one (its first frame
// then fails), and a start that continues an open file asks nothing.
TEST_F(VantorDialogs, ACaptureStartAsksForTheCodec)
{
	char here[4096];
	ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
	// Files created under a relative path now land in the scratch directory. The old directory is
	// restored at the end of the test.
	ASSERT_EQ(chdir(m_scratch.Root().c_str()), 0);
	std::vector<wxString> labels;
	int selected = -1, drawn = 0;
	{
		// Each watcher lives in its own block, so it is gone before the next one starts to wait
		// for a dialog with the same title.
		DialogWatcher watcher(L"Video Compression",
							  [&](wxDialog& dialog)
							  {
								  // The cast is unchecked: it relies on the dialog with this title
								  // being an AviCodecDialog.
								  wxListBox* list = static_cast<AviCodecDialog&>(dialog).GetList();
								  for (unsigned i = 0; i < list->GetCount(); ++i)
									  labels.push_back(list->GetString(i));
								  selected = list->GetSelection();
								  EXPECT_TRUE(WaitUntilMapped(&dialog));
								  drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "vantor-avi-codec.png"));
								  ClickButton(dialog, wxID_CANCEL);
							  });
		// The start reports 1 even though the codec dialog was cancelled; the file is open, only
		// without a codec.
		EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
		ASSERT_TRUE(watcher.Seen());
	}
	EXPECT_EQ(labels, (std::vector<wxString>{L"Uncompressed (rawvideo BGRA)", L"FFV1 (lossless)", L"MJPEG"}));
	EXPECT_EQ(selected, 1) << "FFV1 first";
	EXPECT_GT(drawn, 300) << "the dialog was drawn";
	EXPECT_TRUE(CaptureFileIsOpen());
	EXPECT_EQ(CaptureFileCodec(), std::nullopt);
	// Closes the file. With it still open, the next start would continue it and show no dialog.
	StopAviCapture();

	{
		DialogWatcher watcher(L"Video Compression",
							  [&](wxDialog& dialog)
							  {
								  // Row 2 is MJPEG in the list checked above.
								  static_cast<AviCodecDialog&>(dialog).GetList()->SetSelection(2);
								  ClickButton(dialog, wxID_OK);
							  });
		GSsetupRecording(1, nullptr);
		ASSERT_TRUE(watcher.Seen());
	}
	EXPECT_EQ(CaptureFileCodec(), AviCodec::Mjpeg);
	// Ends the recording but, unlike StopAviCapture, leaves the file open with its codec, which is
	// the state the next start has to find.
	GSsetupRecording(0, nullptr);
	{
		// No dialog is expected. Should one appear, the callback cancels it, so the test fails
		// instead of hanging.
		DialogWatcher watcher(L"Video Compression", [&](wxDialog& dialog) { ClickButton(dialog, wxID_CANCEL); });
		GSsetupRecording(1, nullptr);
		// Lets events run for a while, so that a dialog which opens only after the call has
		// returned is noticed as well.
		PumpEvents(200);
		EXPECT_FALSE(watcher.Seen()) << "the open file keeps its codec";
	}
	EXPECT_EQ(CaptureFileCodec(), AviCodec::Mjpeg);
	StopAviCapture();
	config.VTOptions = 0;
	EXPECT_EQ(chdir(here), 0);
}

} // namespace

int main(int argc, char** argv)
{
	// The dialogs need a wx application around them; the lambda makes it when RunGuiTests asks for
	// one.
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
