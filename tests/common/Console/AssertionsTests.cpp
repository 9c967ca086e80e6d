/*
 * Drives the assertion macros through replaceable global hooks and checks what reaches the
 * handler, what the handler's answer causes, and how reports and stack listings are laid out.
 * Tests on the AssertTest fixture begin with a recording handler and an empty record list; some
 * then swap in a recursing, throwing or application handler, and TearDown puts the globals back.
 * The application handler is checked through a fake dialog, whose answer is set beforehand, and
 * through captured console events. The death tests set the handler themselves, because the failing
 * assertion is expected to end its process.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/regex.h>

#include "ConsoleCapture.h"
#include "Utilities/Assertions.h"

namespace
{
// One handler call, copied into owned strings so that it can be examined after the macro has
// returned.
struct Seen
{
	std::wstring condition;
	// Kept apart from the text, because a null message and an empty one both become an empty
	// string below.
	bool hasMessage;
	std::wstring message;
	std::string function;
	int line;
};

std::vector<Seen> g_seen;

bool RecordingHandler(const AssertOrigin& origin, const wchar_t* msg)
{
	// Building a string from a null pointer is undefined, so nulls are replaced first: the
	// condition by a visible marker, message and function by empty text.
	g_seen.push_back({origin.condition ? origin.condition : L"<null>", msg != nullptr, msg ? msg : L"",
					  origin.function ? origin.function : "", origin.line});
	// False lets the program go on; a handler that returns true ends it, as StopHandler does
	// further down.
	return false;
}

class AssertTest : public testing::Test
{
protected:
	void SetUp() override
	{
		g_seen.clear();
		tvAssertHandler = RecordingHandler;
	}
	void TearDown() override
	{
		// The handler, the dialog hook and the ignore flag are process-wide. A value left behind
		// would change later tests; a set ignore flag would keep the application handler quiet
		// there.
		tvAssertHandler = tvDefaultAssertHandler;
		tvAssertDialogHook = nullptr;
		AppAssertIgnoreAll = false;
	}
};

// A named function gives the recorded site a name to look for; inside a test body it would be the
// generated TestBody.
void SiteInNamedFunction()
{
	tvAssertMsg(2 + 2 == 5, "arithmetic");
}
} // namespace

TEST_F(AssertTest, MacrosReportTheSiteAndContinue)
{
	int after = 0;
	// A passing assertion yields true and never reaches the handler, so the seven macro calls in
	// this test leave six records.
	EXPECT_TRUE(tvAssert(1 == 1));
	EXPECT_FALSE(tvAssert(1 == 2));
	++after;
	// The two UTF-8 bytes C3 A9 have to reach the handler as the single wide character U+00E9.
	EXPECT_FALSE(tvAssertMsg(false && "x", "narrow \xC3\xA9"));
	EXPECT_FALSE(tvAssertDev(0 != 0, L"wide"));
	EXPECT_FALSE(tvFail("unconditional"));
	EXPECT_FALSE(tvFailDev(wxString(L"dev")));
	++after;
	SiteInNamedFunction();

	EXPECT_EQ(after, 2);
	ASSERT_EQ(g_seen.size(), 6u);
	EXPECT_EQ(g_seen[0].condition, L"1 == 2");
	EXPECT_FALSE(g_seen[0].hasMessage);
	EXPECT_EQ(g_seen[1].condition, L"false && \"x\"");
	EXPECT_EQ(g_seen[1].message, L"narrow \u00e9");
	EXPECT_EQ(g_seen[2].message, L"wide");
	// With no expression to quote, tvFail reports the condition text "false".
	EXPECT_EQ(g_seen[3].condition, L"false");
	EXPECT_EQ(g_seen[3].message, L"unconditional");
	EXPECT_EQ(g_seen[4].message, L"dev");
	EXPECT_EQ(g_seen[5].condition, L"2 + 2 == 5");
	// The recorded name may also carry the namespace and signature, so only a part of it is
	// searched for.
	EXPECT_NE(g_seen[5].function.find("SiteInNamedFunction"), std::string::npos) << g_seen[5].function;
	EXPECT_GT(g_seen[5].line, 0);
}

TEST(AssertReport, LinesMatchWithAndWithoutFunction)
{
	const AssertOrigin withFunction = {L"src/Foo.cpp", "Foo::Bar", L"x != 0", 42};
	EXPECT_EQ(withFunction.FormatReport(L"it broke"), L"src/Foo.cpp(42) : assertion failed:\n"
													  L"    Function:  Foo::Bar\n"
													  L"    Thread:    Main/UI\n"
													  L"    Condition: x != 0\n"
													  L"    Message:   it broke\n");

	// A null function, condition or message drops its whole line from the report, label included;
	// the thread line stays.
	const AssertOrigin bare = {L"a.cpp", nullptr, nullptr, 7};
	EXPECT_EQ(bare.FormatReport(nullptr), L"a.cpp(7) : assertion failed:\n"
										  L"    Thread:    Main/UI\n");
}

namespace
{
int g_depthCalls = 0;

bool RecursingHandler(const AssertOrigin&, const wchar_t*)
{
	++g_depthCalls;
	// This fails unconditionally, so only the nesting limit inside the assertion code ends the
	// recursion.
	tvFail("from inside the handler");
	return false;
}

bool ThrowingHandler(const AssertOrigin&, const wchar_t*)
{
	++g_depthCalls;
	throw std::runtime_error("handler failed");
}
} // namespace

TEST_F(AssertTest, TheThirdNestedAssertionIsDropped)
{
	g_depthCalls = 0;
	tvAssertHandler = RecursingHandler;
	tvFail("outer");
	// The outer failure makes call 1, the failure inside it makes call 2, and the one inside that
	// is dropped before it reaches the handler.
	EXPECT_EQ(g_depthCalls, 2);
}

TEST_F(AssertTest, DepthIsRestoredWhenTheHandlerThrows)
{
	g_depthCalls = 0;
	tvAssertHandler = ThrowingHandler;
	// If unwinding left the nesting depth raised, two throws would use up the limit; the third
	// failure would then be dropped without throwing and the count would stop at 2.
	for (int i = 0; i < 3; ++i)
		EXPECT_THROW(tvFail("x"), std::runtime_error);
	EXPECT_EQ(g_depthCalls, 3);
}

namespace
{
int g_dialogs = 0;
AssertAnswer g_answer = AssertAnswer::Continue;
std::wstring g_dialogText, g_dialogDetails;

// Stands in for the interactive dialog: keeps both texts for the checks and returns the answer
// chosen by the test.
AssertAnswer FakeDialog(const wxString& text, const wxString& details)
{
	++g_dialogs;
	g_dialogText = text.ToStdWstring();
	g_dialogDetails = details.ToStdWstring();
	return g_answer;
}
} // namespace

TEST_F(AssertTest, AppHandlerLogsAndAsksTheDialog)
{
	ConsoleCapture capture;
	g_dialogs = 0;
	g_answer = AssertAnswer::Continue;
	tvAssertDialogHook = FakeDialog;
	tvAssertHandler = AppAssertHandler;

	EXPECT_FALSE(tvAssertMsg(1 < 0, "negative"));
	EXPECT_EQ(g_dialogs, 1);
	EXPECT_EQ(g_dialogText, L"Assertion failed: negative");
	EXPECT_NE(g_dialogDetails.find(L"    Message:   negative\n\nStacktrace:\n"), std::wstring::npos);

	const auto events = ConsoleCapture::Events();
	// The report is written in colour 11 and the colour goes back to 20 before the stack listing
	// follows as a separate write.
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0], "C:11");
	EXPECT_EQ(events[1].rfind("L:", 0), 0u);
	EXPECT_NE(events[1].find("assertion failed:"), std::string::npos);
	EXPECT_EQ(events[2], "C:20");
	EXPECT_EQ(events[3].rfind("L:[", 0), 0u) << events[3];

	// Without a message the dialog shows the condition; with neither, as in the direct call below,
	// nothing follows the prefix.
	tvAssert(1 < 0);
	EXPECT_EQ(g_dialogText, L"Assertion failed: 1 < 0");
	const AssertOrigin bare = {L"a.cpp", nullptr, nullptr, 1};
	AppAssertHandler(bare, nullptr);
	EXPECT_EQ(g_dialogText, L"Assertion failed: ");

	g_answer = AssertAnswer::Stop;
	// Called directly, because a true result passed back through a macro would end the test
	// program.
	EXPECT_TRUE(AppAssertHandler(bare, L"stop"));
}

TEST_F(AssertTest, IgnoreAllSilencesEveryThread)
{
	ConsoleCapture capture;
	g_dialogs = 0;
	g_answer = AssertAnswer::IgnoreAll;
	tvAssertDialogHook = FakeDialog;
	tvAssertHandler = AppAssertHandler;

	tvFail("first");
	EXPECT_EQ(g_dialogs, 1);
	EXPECT_TRUE(AppAssertIgnoreAll);
	// Drops the output of the first failure, so the final check sees only what was written after
	// the flag was set.
	ConsoleCapture::Clear();

	bool continued = false;
	// Joining before the flag is read makes the plain bool sufficient for passing the result
	// between the threads.
	std::thread(
		[&]
		{
			tvFail("on another thread");
			continued = true;
		})
		.join();
	tvFail("again");

	EXPECT_TRUE(continued);
	EXPECT_EQ(g_dialogs, 1);
	EXPECT_TRUE(ConsoleCapture::Events().empty());
}

// --------------------------------------------------------------------------------------
//  Stack listing
// --------------------------------------------------------------------------------------
namespace
{
__attribute__((noinline)) wxString ListingFromHere()
{
	wxString listing = tvStackListing();
	// Having work left after the call keeps it from becoming a tail call, which would remove this
	// function's frame from the stack.
	asm volatile("" ::: "memory");
	return listing;
}
} // namespace

TEST(StackListing, LinesFollowTheFrameFormat)
{
	const std::string listing(ListingFromHere().utf8_str());
	ASSERT_FALSE(listing.empty());
	ASSERT_EQ(listing.back(), '\n');

	// "[nn]", then the function padded to 44 or the address as "0x" + 8 digits padded to 42,
	// then optionally " path:line".
	const wxRegEx frame(R"(^\[[0-9]{2}\] (\S.{43,}|0x[0-9A-F]{8} {34})( \S+:[0-9]+)?$)", wxRE_ADVANCED);
	// Both forms fill 44 columns: "0x", 8 digits and 34 spaces, or a function name padded to at
	// least 44 characters.
	ASSERT_TRUE(frame.IsValid());
	size_t start = 0;
	int lines = 0;
	bool sawCaller = false;
	while (start < listing.size())
	{
		// The listing was checked to end in a line feed, so the search succeeds for each line and
		// the last step lands exactly on the end.
		const size_t end = listing.find('\n', start);
		const std::string line = listing.substr(start, end - start);
		EXPECT_TRUE(frame.Matches(wxString::FromUTF8(line))) << "[" << line << "]";
		// GoogleTest builds the test's class name from suite and test name, so this text
		// identifies the frame that called ListingFromHere.
		if (line.find("StackListing_LinesFollowTheFrameFormat") != std::string::npos)
			sawCaller = true;
		start = end + 1;
		++lines;
	}
	EXPECT_LE(lines, 200);
	EXPECT_TRUE(sawCaller) << listing;
	// The listing leaves out its own machinery.
	EXPECT_EQ(listing.find("tvStackListing"), std::string::npos) << listing;
}

// --------------------------------------------------------------------------------------
//  Stopping
// --------------------------------------------------------------------------------------
namespace
{
bool StopHandler(const AssertOrigin&, const wchar_t*)
{
	return true;
}
} // namespace

TEST(AssertDeathTest, DefaultHandlerWithoutDebuggerEndsTheProgramInOrder)
{
	// In this style the child process runs the test program afresh up to the death statement,
	// instead of continuing from a fork that may hold other threads' locks.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tvAssertHandler = tvDefaultAssertHandler;
	// The pattern fixes the order on stderr: report heading, message, closing notice. The groups
	// with \n let it span lines.
	EXPECT_EXIT(tvAssertMsg(false, "fatal"), testing::ExitedWithCode(EXIT_FAILURE),
				"assertion failed:(.|\n)*Message:   fatal(.|\n)*Stopping the program");
}

TEST(AssertDeathTest, NullHandlerCountsAsTheDefault)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tvAssertHandler = nullptr;
	EXPECT_EXIT(tvFail("null"), testing::ExitedWithCode(EXIT_FAILURE), "Message:   null");
	// The exit happens in the child process, so the parent still holds the null handler here and
	// has to replace it.
	tvAssertHandler = tvDefaultAssertHandler;
}

TEST(AssertDeathTest, StopAnswerEndsTheProgramWithAFailureStatus)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tvAssertHandler = StopHandler;
	EXPECT_EXIT(tvAssert(0), testing::ExitedWithCode(EXIT_FAILURE), "stop requested");
	tvAssertHandler = tvDefaultAssertHandler;
}
