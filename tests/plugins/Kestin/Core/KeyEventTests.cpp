/*
 * Checks the key events the host receives, from the raw queue up to the filtered call. The queue
 * cases put events in and take them out directly, which shows what is dropped when it overflows or
 * an Escape arrives. The fixture tests go through NextKeyEvent, which folds modifiers, swallows
 * Alt+F4, moves the save slot on F2 and holds back an Escape in full screen. The fixture replaces
 * the plug-in's clock, sleep, thread and window calls with recorders, so time passes only when a
 * test or a recorded sleep moves it.
 */
#include "KestinTestSupport.h"

#include "KeyEvents.h"
#include "KeyQueue.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeClock;
using Event = std::pair<uint32_t, uint32_t>; // key, event

std::vector<Event> Drain()
{
	std::vector<Event> events;
	keyEvent event;
	while (DequeueKeyEvent(&event))
		events.push_back({event.key, event.event});
	return events;
}

// What the host gets from PADkeyEvent for everything queued (a swallowed key answers null and the next call goes on).
std::vector<Event> Returned()
{
	std::vector<Event> events;
	// A null answer may mean a swallowed key and not an empty queue, so the loop cannot stop at
	// the first one. 20 calls are more than the 15 events the queue holds.
	for (int call = 0; call < 20; ++call)
		if (keyEvent* event = NextKeyEvent())
			events.push_back({event->key, event->event});
	return events;
}

struct QueueCase
{
	const char* name;
	std::vector<Event> queued;
	std::vector<Event> kept;
};

void PrintTo(const QueueCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinKeyQueue : public testing::TestWithParam<QueueCase>
{
};

std::vector<Event> Keys(uint32_t first, uint32_t last)
{
	std::vector<Event> events;
	for (uint32_t key = first; key <= last; ++key)
		events.push_back({key, KeyEvent_Pressed});
	return events;
}

std::vector<Event> Join(std::vector<Event> a, const std::vector<Event>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

TEST_P(KestinKeyQueue, KeepsWhatTheHostMustSee)
{
	ClearKeyQueue();
	// QueueKeyEvent takes the event first and the key second, the reverse of the pair's order.
	for (const Event& e : GetParam().queued)
		QueueKeyEvent(e.second, e.first);
	EXPECT_EQ(Drain(), GetParam().kept);
}

// 0x41 to 0x4F are 15 keys and all stay; 0x50 is the sixteenth and pushes out 0x41. An Escape
// press drops the five keys before it and refuses the two after it, so the host finds the Escape
// alone. An Escape release does neither.
INSTANTIATE_TEST_SUITE_P(Kestin, KestinKeyQueue,
						 testing::Values(QueueCase{"FifteenFit", Keys(0x41, 0x4F), Keys(0x41, 0x4F)},
										 QueueCase{"TheSixteenthDropsTheOldest", Keys(0x41, 0x50), Keys(0x42, 0x50)},
										 QueueCase{"AnEscapePressEmptiesTheQueueAndBlocksWhatFollows",
												   Join(Keys(0x41, 0x45), {{27, 1}, {0x46, 1}, {0x47, 2}}),
												   {{27, 1}}},
										 QueueCase{
											 "AnEscapeReleaseIsAnEvent", {{27, 2}, {0x41, 1}}, {{27, 2}, {0x41, 1}}}));

class KestinKeyEvent : public testing::Test
{
protected:
	void SetUp() override
	{
		LoadSettingsOnce();
		while (g_openCount > 0)
			Close();
		Init(3);
		// Init's modifier releases, through the host's call: a Shift or Alt another test left held is let go.
		Returned();
		// Filled by position: the order here must match the members of Saved.
		m_saved = {g_clock, g_windowIsFullScreen, g_sendAltEnter, g_startThread, g_sleep, g_refreshTitle, g_saveSlot};
		g_clock = FakeClock::Read;
		g_windowIsFullScreen = [this](uintptr_t) { return m_fullScreen; };
		// Runs the thread's work at once on the caller's thread, so the sleep and the Alt+Enter
		// are already in the log when NextKeyEvent returns.
		g_startThread = [](std::function<void()> fn) { fn(); };
		g_sleep = [this](uint32_t ms)
		{
			m_log.push_back("sleep " + std::to_string(ms));
			FakeClock::Tick(ms);
		};
		g_sendAltEnter = [this](uintptr_t) { m_log.push_back("Alt+Enter"); };
		g_refreshTitle = [this] { m_log.push_back("title"); };
	}
	// The recorders hold this fixture: the plug-in gets its own calls back for the tests after this one.
	void TearDown() override
	{
		g_clock = m_saved.clock;
		g_windowIsFullScreen = m_saved.windowIsFullScreen;
		g_sendAltEnter = m_saved.sendAltEnter;
		g_startThread = m_saved.startThread;
		g_sleep = m_saved.sleep;
		g_refreshTitle = m_saved.refreshTitle;
		g_saveSlot = m_saved.saveSlot;
	}

	struct Saved
	{
		ClockFn clock;
		std::function<bool(uintptr_t)> windowIsFullScreen;
		std::function<void(uintptr_t)> sendAltEnter;
		std::function<void(std::function<void()>)> startThread;
		std::function<void(uint32_t)> sleep;
		std::function<void()> refreshTitle;
		int32_t saveSlot;
	} m_saved;
	bool m_fullScreen = false;
	std::vector<std::string> m_log;
};

TEST_F(KestinKeyEvent, F2MovesTheSaveSlotAndShiftMovesItBack)
{
	g_settings.saveStateTitle = 1;
	// The last slot: one step forward wraps to 0, and Shift+F2 from 0 wraps back to 9.
	g_saveSlot = 9;
	QueueKeyEvent(KeyEvent_Pressed, 0x71);
	QueueKeyEvent(KeyEvent_Released, 0x71);
	EXPECT_EQ(Returned(), (std::vector<Event>{{0x71, 1}, {0x71, 2}}));
	EXPECT_EQ(g_saveSlot, 0);
	EXPECT_EQ(m_log, (std::vector<std::string>{"title"})) << "once, for the press";
	QueueKeyEvent(KeyEvent_Pressed, 0xA1); // right Shift
	QueueKeyEvent(KeyEvent_Pressed, 0x71);
	Returned();
	EXPECT_EQ(g_saveSlot, 9);
	// The plain Shift code ends a hold that began with the right Shift code, since both fold to
	// 16.
	QueueKeyEvent(KeyEvent_Released, 0x10);
	QueueKeyEvent(KeyEvent_Pressed, 0x71);
	Returned();
	EXPECT_EQ(g_saveSlot, 0);
}

TEST_F(KestinKeyEvent, ModifiersFoldAndAltF4IsSwallowed)
{
	// Left and right codes fold to 16, 17 and 18, so five modifier presses come out as two Shifts,
	// two Ctrls and one Alt. The right Alt is then held, which swallows both F4 events; the
	// release of the left Alt ends that hold, and the last F4 press gets through.
	for (uint32_t key : {0xA0u, 0xA1u, 0xA2u, 0xA3u, 0xA5u, 0x73u})
		QueueKeyEvent(KeyEvent_Pressed, key);
	QueueKeyEvent(KeyEvent_Released, 0x73);
	QueueKeyEvent(KeyEvent_Released, 0xA4);
	QueueKeyEvent(KeyEvent_Pressed, 0x73);
	EXPECT_EQ(Returned(), (std::vector<Event>{{16, 1}, {16, 1}, {17, 1}, {17, 1}, {18, 1}, {18, 2}, {0x73, 1}}))
		<< "F4 while Alt is held is neither pressed nor released";
}

// Escape while the window fills its monitor: the window leaves full screen first (Alt+Enter after 100 ms), the
// host gets the Escape about a second later.
TEST_F(KestinKeyEvent, EscapeInFullScreenLeavesItFirst)
{
	m_fullScreen = true;
	QueueKeyEvent(KeyEvent_Pressed, 27);
	EXPECT_EQ(NextKeyEvent(), nullptr);
	EXPECT_EQ(m_log, (std::vector<std::string>{"sleep 100", "Alt+Enter"}));
	// The recorded Alt+Enter changes no window, so the test takes the window out of full screen by
	// hand before the Escape comes back.
	m_fullScreen = false;
	// The fake sleep has already moved the clock by 100 ms, so 800 more make 900 and the Escape
	// still waits; the next 100 reach the full second.
	FakeClock::Tick(800); // 900 ms after the Escape
	EXPECT_EQ(NextKeyEvent(), nullptr) << "the delayed Escape is queued again";
	FakeClock::Tick(100);
	keyEvent* event = NextKeyEvent();
	ASSERT_NE(event, nullptr);
	EXPECT_EQ(event->key, 27u);
	EXPECT_EQ(event->event, static_cast<uint32_t>(KeyEvent_Pressed));
	EXPECT_EQ(NextKeyEvent(), nullptr);

	// Opened again out of full screen: full screen comes back, once.
	m_log.clear();
	// The first call uses up the memory of the escape, so the second adds nothing to the log.
	RestoreFullScreenIfEscaped(0);
	RestoreFullScreenIfEscaped(0);
	EXPECT_EQ(m_log, (std::vector<std::string>{"sleep 100", "Alt+Enter"}));
}

TEST_F(KestinKeyEvent, EscapeOutOfFullScreenOrWithoutTheHackIsAnEscape)
{
	QueueKeyEvent(KeyEvent_Pressed, 27);
	EXPECT_EQ(Returned(), (std::vector<Event>{{27, 1}}));
	m_fullScreen = true;
	// The window is full screen this time, so only the setting lets the Escape straight through.
	g_settings.escapeFullscreenHack = 0;
	QueueKeyEvent(KeyEvent_Pressed, 27);
	EXPECT_EQ(Returned(), (std::vector<Event>{{27, 1}}));
	EXPECT_TRUE(m_log.empty());
}

TEST_F(KestinKeyEvent, WithTwoOpensEveryOtherCallIsAnswered)
{
	g_openCount = 2;
	QueueKeyEvent(KeyEvent_Pressed, 0x41);
	EXPECT_EQ(NextKeyEvent(), nullptr);
	ASSERT_NE(NextKeyEvent(), nullptr);
	// The count was set without a real Open, so it is put back by hand and not left for the next
	// SetUp to Close.
	g_openCount = 0;
}

TEST(KestinKeyNames, TableThenTheKeysymThenTheNumber)
{
	EXPECT_EQ(GetKeyName(0x0C), L"Clear");
	EXPECT_EQ(GetKeyName(0x6C), L"|");
	EXPECT_EQ(GetKeyName(0xA4), L"Left Alt");
	EXPECT_EQ(GetKeyName(0xFA), L"Play");
	EXPECT_EQ(GetKeyName(0xFB), L"Zoom");
	EXPECT_EQ(GetKeyName(0x41), L"A");
	EXPECT_EQ(GetKeyName(0x70), L"F1");
	EXPECT_EQ(GetKeyName(0x1B), L"Escape");
	// The fallback prints the code in decimal: 0xE8 is 232.
	EXPECT_EQ(GetKeyName(0x07), L"Key 7");
	EXPECT_EQ(GetKeyName(0xE8), L"Key 232");
}
} // namespace
