// Opening and closing: only the first open resets the pads and reads the file, only the last close releases the
// input objects; the about box.

#include "MerrowTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

// Checks the open count by its side effects. A fake backend counts its Release calls; the fixture
// hands it to the plug-in and keeps raw pointers, so the tests can press keys and read the count
// afterwards. Pads, bindings and key events are then compared across nested opens and closes.
class CountingInput : public FakeInput
{
public:
	int releases = 0;
	void Release() override { ++releases; }
};

class MerrowLifecycle : public MerrowFixture
{
protected:
	void SetUp() override
	{
		MerrowFixture::SetUp();
		auto input = std::make_unique<CountingInput>();
		m_counting = input.get();
		m_input = input.get();
		SetInputBackend(std::move(input));
	}
	CountingInput* m_counting = nullptr;
};

TEST_F(MerrowLifecycle, OnlyTheFirstOpenResetsAndOnlyTheLastCloseReleases)
{
	OpenWith({{Cross, 0x2D}});
	Transfer(1, {0x4F, 0, 0, 0, 0, 0, 0, 0});
	// Changed in memory and not saved, so a second open that read the file again would lose it.
	g_bindings.code[0][Circle] = 0x2E;
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(g_openCount, 2);
	EXPECT_EQ(Poll42(1, 1)[1], 0x79) << "the second open keeps the pad";
	EXPECT_EQ(g_bindings.code[0][Circle], 0x2E) << "and the bindings";
	Close();
	EXPECT_EQ(m_counting->releases, 0);
	m_input->Press(0x2D);
	EXPECT_NE(NextKeyEvent(), nullptr) << "still open";
	Close();
	EXPECT_EQ(m_counting->releases, 1);
	EXPECT_EQ(NextKeyEvent(), nullptr) << "closed";
	Close();
	EXPECT_EQ(g_openCount, 0) << "a close too many is ignored";

	ASSERT_EQ(Open(nullptr), 0);
	// The key pressed before the closes is still down in the fake, so Cross, bit 14 and 0 when
	// pressed, turns the second button byte into 0xBF.
	EXPECT_EQ(Poll42(1, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xBF})) << "digital again, the file read again";
	EXPECT_EQ(g_bindings.code[0][Circle], CodeNone);
}

std::vector<std::pair<std::string, std::string>> s_boxes;

TEST_F(MerrowLifecycle, TheAboutBoxGivesTheVersion)
{
	auto* shown = g_messageBox;
	// Without captures the lambda converts to a plain function pointer, hence the list at
	// namespace scope.
	g_messageBox = [](const char* text, const char* caption) { s_boxes.emplace_back(text, caption); };
	ShowAbout();
	g_messageBox = shown;
	ASSERT_EQ(s_boxes.size(), 1u);
	EXPECT_EQ(s_boxes[0].second, "Merrow PAD plugin");
	EXPECT_NE(s_boxes[0].first.find("1.7.1"), std::string::npos) << s_boxes[0].first;
}
} // namespace
