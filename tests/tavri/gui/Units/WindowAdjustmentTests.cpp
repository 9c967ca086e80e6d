/*
 * Checks the icon spacing of a listbook and the order in which the screen saver inhibitor drives
 * the desktop. The fixture swaps the inhibitor's table of system calls for recorders that append
 * to a list, so a test compares whole call sequences and the real screen saver is left alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "gui/AppOptions.h"
#include "gui/WindowAdjustments.h"

namespace
{
TEST(ListbookIconSpacing, SpreadsThePagesOverTheWidth)
{
	const struct
	{
		// The expected width is width / pages - 4 and the height imageSize + 32: 400 / 8 - 4 = 46
		// and 32 + 32 = 64. No pages gives (0, 0) rather than a division by zero.
		int pages, width, imageSize;
		wxSize spacing;
	} cases[] = {
		{8, 400, 32, wxSize(46, 64)}, {8, 400, 48, wxSize(46, 80)},      {1, 300, 32, wxSize(296, 64)},
		{0, 400, 32, wxSize(0, 0)},   {100, 200, 32, wxSize(65534, 64)}, // 2 - 4 kept to 16 bits, as the list takes it
	};
	for (const auto& c : cases)
		EXPECT_EQ(ListbookIconSpacing(c.pages, c.width, c.imageSize), c.spacing) << c.pages << " " << c.width;
}

class ScreenSaver : public testing::Test
{
protected:
	std::vector<std::string> calls;
	bool dpmsOn = true;
	// Initialised before SetUp replaces the table, so it holds the calls that TearDown puts back.
	ScreenSaverInhibitor::XCalls saved = ScreenSaverInhibitor::Calls();

	void SetUp() override
	{
		ScreenSaverInhibitor::Calls() = {
			[this](bool s) { calls.push_back(s ? "suspend" : "resume"); },
			[this](bool e)
			{
				calls.push_back(e ? "dpms on" : "dpms off");
				dpmsOn = e;
			},
			[this] { return dpmsOn; },
		};
	}
	void TearDown() override
	{
		ScreenSaverInhibitor::Calls() = saved;
		DevelLogEnabled = false;
	}
};

TEST_F(ScreenSaver, HoldSuspendsOnceAndReleaseRestores)
{
	ConsoleCapture capture;
	DevelLogEnabled = true;
	{
		ScreenSaverInhibitor inhibitor;
		inhibitor.Hold();
		inhibitor.Hold();
		EXPECT_TRUE(inhibitor.IsHeld());
		EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "dpms off"}));
		inhibitor.Release();
		EXPECT_FALSE(inhibitor.IsHeld());
		inhibitor.Hold(); // the destructor releases it
	}
	EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "dpms off", "resume", "dpms on", "suspend", "dpms off",
											   "resume", "dpms on"}));
	// Three Hold calls but two lines: the repeated Hold neither calls out nor logs.
	EXPECT_EQ(capture.LinesWith("Omg Screensaver adverted!").size(), 2u);
}

TEST_F(ScreenSaver, PowerSavingLeftOffStaysOff)
{
	// The query now answers false, so Hold skips "dpms off" and Release has nothing to turn back
	// on.
	dpmsOn = false;
	ConsoleCapture capture;
	ScreenSaverInhibitor inhibitor;
	inhibitor.Hold();
	inhibitor.Release();
	EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));
	// Without developer messages nothing is logged.
	EXPECT_TRUE(capture.Lines().empty());
}
} // namespace
