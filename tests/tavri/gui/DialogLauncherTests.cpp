#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/settings.h>

#include "GuiTestSupport.h"
#include "gui/AppOptions.h"
#include "gui/DialogLaunchers.h"
#include "gui/dialogs/McdConfigDialog.h"

namespace
{
// Ends the modal dialog that is up when the event loop next runs, with the id.
void EndModalSoon(int id)
{
	wxTheApp->CallAfter(
		[id]
		{
			for (wxWindow* window : wxTopLevelWindows)
				if (auto* dialog = wxDynamicCast(window, wxDialog); dialog && dialog->IsModal())
				{
					dialog->EndModal(id);
					return;
				}
		});
}

TEST(DialogLaunchers, ModalLauncherMakesTheDialogWithoutParent)
{
	wxWindow* parentSeen = reinterpret_cast<wxWindow*>(1);
	EndModalSoon(wxID_OK);
	const int result = ShowDialogModal(L"TestDialog",
									   [&]
									   {
										   auto* d = new SettingsDialogStandIn(nullptr, L"TestDialog", L"Test - %s");
										   parentSeen = d->GetParent();
										   return d;
									   });
	EXPECT_EQ(result, wxID_OK);
	EXPECT_EQ(parentSeen, nullptr);
	PumpEvents(50);
	EXPECT_EQ(FindDialogWindow(L"TestDialog"), nullptr); // destroyed afterwards
}

TEST(DialogLaunchers, ModalLauncherFindsByNameThenLabel)
{
	// By label: a dialog whose title is the window name it would have.
	auto* byLabel = new wxDialog(nullptr, wxID_ANY, L"Dialog:Labelled", wxDefaultPosition, wxDefaultSize,
								 wxDEFAULT_DIALOG_STYLE, L"somethingElse");
	EXPECT_EQ(FindDialogWindow(L"Labelled"), byLabel);
	bool made = false;
	EndModalSoon(wxID_YES);
	EXPECT_EQ(ShowDialogModal(L"Labelled", [&] { return made = true, nullptr; }), wxID_YES);
	EXPECT_FALSE(made);

	// By name, and already shown modally: Cancel at once, nothing shown twice.
	SettingsDialogStandIn open(nullptr, L"Busy", L"Busy - %s");
	int inner = 0;
	wxTheApp->CallAfter(
		[&]
		{
			inner = ShowDialogModal(L"Busy", [&] { return made = true, nullptr; });
			open.EndModal(wxID_OK);
		});
	EXPECT_EQ(open.ShowModal(), wxID_OK);
	EXPECT_EQ(inner, wxID_CANCEL);
	EXPECT_FALSE(made);
}

TEST(DialogLaunchers, LauncherRaisesTheOpenDialog)
{
	// No slot enabled: the manager would make their missing cards in the user's folder.
	if (!g_Conf)
		g_Conf = std::make_unique<AppConfiguration>();
	const AppConfiguration saved(*g_Conf);
	for (McdOptions& slot : g_Conf->Mcd)
		slot.Enabled = false;
	wxWindow* first = OpenMcdConfigDialog(nullptr);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetName(), L"Dialog:McdConfig");
	EXPECT_NE(dynamic_cast<CardManagerDialog*>(first), nullptr);
	EXPECT_EQ(OpenMcdConfigDialog(nullptr), first);
	first->Destroy();
	PumpEvents(20);
	*g_Conf = saved;

	// The dialogs not built yet stand in under their names and remember the page asked for.
	auto* standIn = new SettingsDialogStandIn(nullptr, DialogNames::BiosSelector, L"BIOS Selector - %s");
	SendSettingsPageSelect(*standIn, L"GS Window");
	EXPECT_EQ(standIn->SelectedPage(), L"GS Window");
	standIn->Destroy();
	PumpEvents(20);
}

TEST(ConfigUtilities, PathToAsciiBufferReplacesEveryWideCharacter)
{
	const struct
	{
		const wchar_t* path;
		const char* ascii;
	} cases[] = {
		{L"/tmp/snaps", "/tmp/snaps"},
		{L"/tmp/Schnappsch\u00fcsse", "/tmp/Schnappsch_sse"},
		{L"/tmp/\u5199\u771f/\U0001F4F7", "/tmp/__/_"}, // one "_" per character, also beyond 16 bits
	};
	for (const auto& c : cases)
		EXPECT_STREQ(PathToAsciiBuffer(wxFileName(c.path)).data(), c.ascii);
}

TEST(ConfigUtilities, OverridesActiveWithAnyOnePluginOverride)
{
	StartupOverrides none;
	EXPECT_FALSE(OverridesActive(none));
	for (int id = 0; id < PluginId_Count; ++id)
	{
		StartupOverrides one;
		one.Filenames.Plugin(id) = wxFileName(L"/plugins/libpad.so");
		EXPECT_TRUE(OverridesActive(one)) << id;
	}
	StartupOverrides extOnly;
	extOnly.Filenames.Plugin(PluginId_PAD).SetExt(L"so");
	EXPECT_TRUE(OverridesActive(extOnly));
}

TEST(ConfigUtilities, PortableIniPathIsAbsolute)
{
	EXPECT_EQ(PortableIniPath(wxDirName(L"/opt/tavri")).GetFullPath(), L"/opt/tavri/portable.ini");
	const wxFileName relative = PortableIniPath(wxDirName(L"sub"));
	EXPECT_TRUE(relative.IsAbsolute());
	EXPECT_EQ(relative.GetFullName(), L"portable.ini");
}

TEST(ConfigUtilities, MessageBoxesWrapAtThreeQuartersOfTheScreenAtMost600)
{
	const int screen = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
	EXPECT_EQ(MessageBoxWrapWidth(), std::min(screen * 3 / 4, 600));
	EXPECT_EQ(MessageBoxWrapWidth(), 600); // the test screen is 1024 wide
}
} // namespace
