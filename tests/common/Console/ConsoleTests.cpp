/*
 * Checks the console front ends, the thread log source and the log file writer by what they
 * deliver to a capturing writer or a temporary file. Captured events are strings: "L:" with the
 * text of a line, "C:" with the number of a colour. Colour and indentation belong to the calling
 * thread, so the fixtures reset the colour around each test and the guards undo what they set.
 * ThreadLogTest extends the console fixture by switching its log source on, while LogFileTest
 * points the global log file at a temporary one.
 */
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "Utilities/Console.h"

using Events = std::vector<std::string>;

namespace
{
class ConsoleTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Setting the colour can itself produce an event, so the capture is cleared after it and
		// not before.
		Console.SetColor(ConsoleColor::Default);
		ConsoleCapture::Clear();
	}
	void TearDown() override { Console.SetColor(ConsoleColor::Default); }

	ConsoleCapture capture;

	// The tests count on each call also emptying the record, so a check sees only the events since
	// the previous one.
	static Events Take() { return ConsoleCapture::Take(); }
};

// One way of writing a line, with the exact events it has to cause. The call is stored as a
// function so that it runs inside the loop, after the trace is set.
struct EntryCase
{
	const char* name;
	std::function<bool()> call;
	Events fromDefault; // what reaches the writer on a thread in colour Default
};
} // namespace

TEST_F(ConsoleTest, EntryPointsColourTheLineAndRestoreTheThreadColour)
{
	// A coloured entry sets its colour, writes, and sets the old colour again: Error on a Default
	// thread gives C:11, the line, C:20. Plain and Unchanged entries give the line alone.
	const EntryCase cases[] = {
		{"WriteLine narrow", [] { return Console.WriteLine("n=%d", 1); }, {"L:n=1"}},
		{"WriteLine wide", [] { return Console.WriteLine(L"w=%ls", L"x"); }, {"L:w=x"}},
		{"WriteLine coloured", [] { return Console.WriteLine(ConsoleColor::Cyan, "c"); }, {"C:7", "L:c", "C:20"}},
		{"WriteLine unchanged", [] { return Console.WriteLine(ConsoleColor::Unchanged, L"u"); }, {"L:u"}},
		{"Error narrow", [] { return Console.Error("e%s", "!"); }, {"C:11", "L:e!", "C:20"}},
		{"Error wide", [] { return Console.Error(L"e"); }, {"C:11", "L:e", "C:20"}},
		{"Warning narrow", [] { return Console.Warning("w"); }, {"C:15", "L:w", "C:20"}},
		{"Warning wide", [] { return Console.Warning(L"w"); }, {"C:15", "L:w", "C:20"}},
		{"DevConsole notifies through Console", [] { return DevConsole.Error("d"); }, {"C:11", "L:d", "C:20"}},
	};
	for (const EntryCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(c.call());
		EXPECT_EQ(Take(), c.fromDefault);
		// The events show only what the writer was told; this checks the colour remembered for the
		// thread as well.
		EXPECT_EQ(Console.GetColor(), ConsoleColor::Default);
	}
}

TEST_F(ConsoleTest, ErrorOnAThreadAlreadyInBoldRedMakesNoColourCall)
{
	Console.SetColor(ConsoleColor::BoldRed);
	EXPECT_EQ(Take(), (Events{"C:11"}));
	// The thread is already in the colour Error asks for, so both the change and the restoring
	// call are left out.
	Console.Error("again");
	EXPECT_EQ(Take(), (Events{"L:again"}));
	EXPECT_EQ(Console.GetColor(), ConsoleColor::BoldRed);
}

TEST_F(ConsoleTest, ColourScopeOfUnchangedDoesNothing)
{
	{
		// The inner block ends the guard's life before the check, so its destructor is covered
		// too.
		ConsoleColourGuard guard(ConsoleColor::Unchanged);
		guard.LeaveScope();
		guard.EnterScope();
	}
	Console.SetColor(ConsoleColor::Unchanged);
	EXPECT_TRUE(Take().empty());
	EXPECT_EQ(Console.GetColor(), ConsoleColor::Default);
}

TEST_F(ConsoleTest, ColourScopeEntersAndLeavesOncePerStateChange)
{
	ConsoleColourGuard guard(ConsoleColor::Blue);
	guard.EnterScope();
	EXPECT_EQ(Console.GetColor(), ConsoleColor::Blue);
	guard.LeaveScope();
	guard.LeaveScope();
	// Construction and EnterScope together give one C:3, and the second LeaveScope adds nothing to
	// the single C:20.
	EXPECT_EQ(Take(), (Events{"C:3", "C:20"}));
}

TEST_F(ConsoleTest, IndentationTabsEveryLineIncludingAfterAFinalLineEnd)
{
	// The number of tabs is the thread's indent plus the sink's, placed at the start and after
	// each line feed. With 1 and 1, "a\n" becomes two tabs, "a", the line feed and two more tabs,
	// although no text follows.
	struct Case
	{
		int threadIndent;
		int sinkIndent;
		const char* text;
		const char* expected;
	} const cases[] = {
		{0, 0, "a\nb", "L:a\nb"}, {1, 1, "a\nb", "L:\t\ta\n\t\tb"}, {1, 1, "a\n", "L:\t\ta\n\t\t"},
		{0, 1, "x", "L:\tx"},     {2, 0, "\n", "L:\t\t\n\t\t"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		// Lives for one iteration, so the thread's indent is back at zero before the next case
		// adds its own.
		ConsoleIndentGuard indent(c.threadIndent);
		Console.Indented(c.sinkIndent).WriteLine("%s", c.text);
		EXPECT_EQ(Take(), (Events{c.expected}));
	}
}

TEST_F(ConsoleTest, IndentedSetsTheIndentAndSetIndentAddsToTheThread)
{
	// Indented replaces the value: 3 followed by 1 gives 1, not 4.
	EXPECT_EQ(Console.Indented(3).Indented(1).Indent, 1);
	// SetIndent changes the thread itself and outlasts the statement, so the +2 needs the matching
	// -2; without it later lines on this thread would stay indented.
	Console.SetIndent(2).WriteLine("x");
	Console.SetIndent(-2).WriteLine("y");
	EXPECT_EQ(Take(), (Events{"L:\t\tx", "L:y"}));
}

TEST_F(ConsoleTest, ANewThreadStartsInDefaultColourWithoutIndent)
{
	Console.SetColor(ConsoleColor::Magenta);
	ConsoleIndentGuard indent(3);
	// Discards the colour event caused by the setup above, leaving only the worker's output for
	// the check.
	Take();

	// Starts at a value other than the expected one, so a worker that never stored its colour
	// would fail the test.
	ConsoleColor seen = ConsoleColor::Unchanged;
	std::thread(
		[&]
		{
			seen = Console.GetColor();
			Console.WriteLine("worker");
		})
		.join();

	EXPECT_EQ(seen, ConsoleColor::Default);
	EXPECT_EQ(Take(), (Events{"L:worker"}));
	EXPECT_EQ(Console.GetColor(), ConsoleColor::Magenta);
}

TEST_F(ConsoleTest, NarrowFormatsAreUtf8)
{
	// In both format widths %s takes UTF-8 bytes and %ls takes wide text; the captured line is
	// UTF-8 either way.
	Console.WriteLine("%s \xC3\xA9", "\xE2\x82\xAC");
	Console.WriteLine(L"%ls %s", L"\u00e9", "\xE2\x82\xAC");
	EXPECT_EQ(Take(), (Events{"L:\xE2\x82\xAC \xC3\xA9", "L:\xC3\xA9 \xE2\x82\xAC"}));
}

TEST_F(ConsoleTest, LongLinesAreFormattedWhole)
{
	const std::string longText(5000, 'z');
	Console.WriteLine("%s", longText.c_str());
	Console.WriteLine(L"%s", longText.c_str());
	// Each call has to give one event holding all 5000 characters, neither cut nor split.
	EXPECT_EQ(Take(), (Events{"L:" + longText, "L:" + longText}));
}

TEST(ConsoleWriter, BufferedWriterHandsItsTextOverInOneLine)
{
	SetConsoleWriter(BufferedConsoleWriter);
	Console.WriteLine("first");
	DevConsole.WriteLine("second");
	// Raw text gets no line end, which is why the buffer below stops right after "raw".
	Console.WriteRaw(L"raw");
	SetConsoleWriter(BufferedConsoleWriter); // installing it again leaves the buffer alone
	EXPECT_EQ(GetConsoleBufferText(), L"first\nsecond\nraw");

	ConsoleCapture capture;
	// Replacing the buffered writer passes everything collected so far to the new one as a single
	// line event.
	EXPECT_EQ(ConsoleCapture::Events(), (Events{"L:first\nsecond\nraw"}));
	SetConsoleWriter(ConsoleCapture::Writer());
	// Installing the capture writer a second time must not deliver the buffered text again, so the
	// count stays at one.
	EXPECT_EQ(ConsoleCapture::Events().size(), 1u);
}

TEST(ConsoleWriter, SetConsoleWriterInstallsInBothGlobals)
{
	SetConsoleWriter(ConsoleCapture::Writer());
	SetConsoleWriter(ConsoleCapture::Writer());
	// Comparing function pointers shows that one call replaced the writer of both globals.
	EXPECT_EQ(Console.DoWriteLine, ConsoleCapture::Writer().DoWriteLine);
	EXPECT_EQ(DevConsole.DoWriteLine, ConsoleCapture::Writer().DoWriteLine);
	SetConsoleWriter(DebuggerConsoleWriter);
	EXPECT_EQ(Console.DoWriteLine, DebuggerConsoleWriter.DoWriteLine);
	EXPECT_EQ(DevConsole.SetTitle, DebuggerConsoleWriter.SetTitle);
}

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------
namespace
{
class ThreadLogTest : public ConsoleTest
{
protected:
	void SetUp() override
	{
		ConsoleTest::SetUp();
		// The source is a global and stays silent while disabled; TearDown switches it off again
		// so that other tests are unaffected.
		tvConsoleThreadLog.Enabled = true;
	}
	void TearDown() override
	{
		tvConsoleThreadLog.Enabled = false;
		ConsoleTest::TearDown();
	}
};
} // namespace

TEST_F(ThreadLogTest, LinesCarryTheThreadNameAndPercentSignsSurvive)
{
	// Name and text are data, not formats: a %s or %ls read as a conversion here would fetch an
	// argument that was never passed.
	ThreadLog_Write(L"100%s", L"50%d done %ls");
	ThreadLog_Error(L"T", L"bad");
	ThreadLog_WarnCancelDetached(L"W");
	EXPECT_EQ(Take(), (Events{"C:6", "L:(thread:100%s) 50%d done %ls", "C:20", "C:11", "L:(thread:T) bad", "C:20",
							  "C:18", "L:(thread:W) Ignoring attempted cancellation of detached thread.", "C:20"}));
}

TEST_F(ThreadLogTest, WritesNothingWhileDisabled)
{
	tvConsoleThreadLog.Enabled = false;
	ThreadLog_Write(L"T", L"x");
	ThreadLog_Error(L"T", L"x");
	ThreadLog_WarnCancelDetached(L"T");
	EXPECT_TRUE(Take().empty());
}

TEST_F(ThreadLogTest, SourcesWriteWithoutIndentationAndAbsentTextIsAnEmptyLine)
{
	ConsoleIndentGuard indent(2);
	// Null text still produces a line, an empty one. The thread's indent of 2 appears in neither
	// event, unlike with ordinary console output.
	tvConsoleThreadLog.DoWrite(nullptr);
	EXPECT_FALSE(tvConsoleThreadLog.Write(ConsoleColor::Unchanged, "a\nb"));
	EXPECT_EQ(Take(), (Events{"L:", "L:a\nb"}));
}

TEST(LogSource, DescriptorFallbacks)
{
	static const LogSourceDescriptor full = {L"Short", L"Label", L"Some text"};
	static const LogSourceDescriptor labelOnly = {nullptr, L"Label", nullptr};
	static const LogSourceDescriptor empty = {nullptr, nullptr, nullptr};
	// The name falls back from the short name to the label and then to empty text; a missing
	// description reads as empty and is reported as absent.
	const ConsoleLogSource a(full), b(labelOnly), c(empty);

	EXPECT_EQ(a.GetName(), L"Short");
	EXPECT_EQ(a.GetLabel(), L"Label");
	EXPECT_EQ(a.GetDescription(), L"Some text");
	EXPECT_TRUE(a.HasDescription());
	EXPECT_EQ(b.GetName(), L"Label");
	EXPECT_FALSE(b.HasDescription());
	EXPECT_EQ(b.GetDescription(), L"");
	EXPECT_EQ(c.GetName(), L"");
	EXPECT_EQ(c.GetCategory(), L"");
	EXPECT_FALSE(c.IsActive());

	EXPECT_EQ(tvConsoleThreadLog.GetName(), L"tvThread");
	EXPECT_EQ(tvConsoleThreadLog.GetDescription(), L"Threading activity: start, detach, sync, deletion, etc.");
}

// --------------------------------------------------------------------------------------
//  Log file
// --------------------------------------------------------------------------------------
namespace
{
std::string ReadAll(FILE* file)
{
	// A stream needs a flush or a reposition between writing and reading; the rewind also makes
	// the read start at the first byte.
	std::fflush(file);
	std::rewind(file);
	std::string result;
	// An int holds EOF apart from every byte value, so a byte 0xFF does not end the loop early.
	int c;
	while ((c = std::fgetc(file)) != EOF)
		result += static_cast<char>(c);
	return result;
}

class LogFileTest : public testing::Test
{
protected:
	void SetUp() override
	{
		file = std::tmpfile();
		ASSERT_NE(file, nullptr);
		LogFile = file;
	}
	void TearDown() override
	{
		// The global is cleared before the file is closed, so it never refers to a closed stream.
		LogFile = nullptr;
		std::fclose(file);
	}
	FILE* file = nullptr;
};
} // namespace

TEST_F(LogFileTest, LineFeedsBecomeCrLfInTextWithoutCarriageReturns)
{
	EXPECT_FALSE(LogFileWriteText("a\nb"));
	EXPECT_EQ(ReadAll(file), "a\r\nb");
}

TEST_F(LogFileTest, TextWithCarriageReturnsIsWrittenUnchanged)
{
	// One carriage return anywhere turns conversion off for the whole text, so the final lone line
	// feed stays as it is.
	LogFileWriteText("x\r\ny\n");
	EXPECT_EQ(ReadAll(file), "x\r\ny\n");
}

TEST_F(LogFileTest, NothingWithoutALogFile)
{
	// Only the global is cleared; the temporary file stays open and can be read to show that
	// nothing arrived.
	LogFile = nullptr;
	EXPECT_FALSE(LogFileWriteText("lost\n"));
	EXPECT_EQ(ReadAll(file), "");
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveWithinACall)
{
	constexpr int Threads = 4, Lines = 500;
	std::vector<std::thread> writers;
	for (int t = 0; t < Threads; ++t)
	{
		writers.emplace_back(
			[t]
			{
				// Each thread repeats its own letter 60 times, so a mixed write shows up as a
				// wrong length or a second letter in a line.
				const std::string line = std::string(60, static_cast<char>('a' + t)) + "\n";
				for (int i = 0; i < Lines; ++i)
					LogFileWriteText(line.c_str());
			});
	}
	for (std::thread& w : writers)
		w.join();

	const std::string all = ReadAll(file);
	size_t pos = 0;
	int count = 0;
	while (pos < all.size())
	{
		const size_t end = all.find("\r\n", pos);
		ASSERT_NE(end, std::string::npos);
		const std::string line = all.substr(pos, end - pos);
		ASSERT_EQ(line.size(), 60u);
		ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
		// Each line feed was written as two bytes, CR and LF, and both have to be skipped.
		pos = end + 2;
		++count;
	}
	EXPECT_EQ(count, Threads * Lines);
}
