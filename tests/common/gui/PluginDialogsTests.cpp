#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>

#include "GuiTestSupport.h"
#include "Utilities/gui/PluginDialogs.h"
#include "Utilities/gui/PluginGuiLoop.h"

namespace
{
// The application's main loop, reached through the toolkit's own member: the tests run inside that loop and take
// it away for a while to stand where the host's start-up stands.
struct MainLoopAccess : wxAppConsole
{
	static constexpr auto Member = &MainLoopAccess::m_mainLoop;
};

// The GUI thread as it is during the application's start-up: no main loop yet, and no loop running at all.
class BeforeTheMainLoop
{
public:
	BeforeTheMainLoop()
		: m_app(wxAppConsole::GetInstance()), m_main(m_app->*MainLoopAccess::Member),
		  m_active(wxEventLoopBase::GetActive())
	{
		m_app->*MainLoopAccess::Member = nullptr;
		wxEventLoopBase::SetActive(nullptr);
	}
	~BeforeTheMainLoop()
	{
		wxEventLoopBase::SetActive(m_active);
		m_app->*MainLoopAccess::Member = m_main;
	}
	BeforeTheMainLoop(const BeforeTheMainLoop&) = delete;
	BeforeTheMainLoop& operator=(const BeforeTheMainLoop&) = delete;

private:
	wxAppConsole* m_app;
	wxEventLoopBase* m_main;
	wxEventLoopBase* m_active;
};

struct Seen
{
	bool loopRunning = false;
	bool ran = false;
	bool answered = false;
};

Seen AskForAPluginDialog()
{
	Seen seen;
	seen.loopRunning = PluginGuiLoopRunning();
	seen.answered = RunOnPluginGuiThread([&] { seen.ran = true; });
	return seen;
}
} // namespace

TEST(PluginDialogs, TheyShowInTheMainLoopAndInAModalLoopBeforeItButNotWithoutALoop)
{
	// Inside the main loop, where the menus' plug-in settings commands run.
	Seen seen = AskForAPluginDialog();
	EXPECT_TRUE(seen.loopRunning);
	EXPECT_TRUE(seen.answered);
	EXPECT_TRUE(seen.ran);

	BeforeTheMainLoop startup;
	// No loop at all: a dialog could not be answered.
	seen = AskForAPluginDialog();
	EXPECT_FALSE(seen.loopRunning);
	EXPECT_FALSE(seen.answered);
	EXPECT_FALSE(seen.ran);

	// The first-time wizard's modal loop, before the main loop starts: its Configure buttons open the plug-ins'
	// dialogs from there.
	wxDialog wizard(nullptr, wxID_ANY, L"First start");
	seen = Seen{};
	wizard.CallAfter(
		[&]
		{
			seen = AskForAPluginDialog();
			wizard.EndModal(wxID_OK);
		});
	EXPECT_EQ(wizard.ShowModal(), wxID_OK);
	EXPECT_TRUE(seen.loopRunning);
	EXPECT_TRUE(seen.answered);
	EXPECT_TRUE(seen.ran);
}
