/*
 * Tests the capture of standard output and standard error, first the pipe reader alone and then
 * the whole redirect. In the reader tests a TestReader thread reads from a private pipe and passes
 * the text to the console writer installed by StdoutRecorder, which stores each delivery as a
 * Piece. The redirect tests run the same path on the process's real descriptors 1 and 2 and
 * compare inodes to see that they are put back. Recorded pieces and the console writer are global
 * state, so the recorder has to exist before anything is sent.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "Utilities/Threading.h"
#include "gui/StdioRedirect.h"

namespace
{
// One delivery to the writer, so a list of pieces shows where the reader cut the stream.
struct Piece
{
	std::string text;
	int color;
};

// A console writer that keeps what arrives through DoWriteFromStdout with the writing thread's colour; lines go to
// the debugger output, as the program's own writers send them there too.
class StdoutRecorder
{
public:
	StdoutRecorder()
	{
		// The pieces are static and outlast a recorder, so an earlier test's text must go before
		// the writer is installed.
		Pieces().clear();
		SetConsoleWriter(Writer());
	}
	~StdoutRecorder() { SetConsoleWriter(DebuggerConsoleWriter); }

	static std::vector<Piece> Taken()
	{
		std::lock_guard<std::mutex> lock(Lock());
		// The copy is made while the lock is still held, so callers can walk it as the reader adds
		// more.
		return Pieces();
	}
	static std::string Joined()
	{
		std::string all;
		for (const Piece& p : Taken())
			all += p.text;
		return all;
	}
	// Waits (at most two seconds) until the pieces hold n bytes.
	static bool WaitFor(size_t bytes)
	{
		for (int i = 0; i < 400; ++i)
		{
			// The count is a running total and a lower bound: after "ab\n", waiting for "more"
			// means WaitFor(7), not 4.
			if (Joined().size() >= bytes)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	}

private:
	static std::mutex& Lock()
	{
		static std::mutex lock;
		return lock;
	}
	static std::vector<Piece>& Pieces()
	{
		static std::vector<Piece> pieces;
		return pieces;
	}
	// The sink's lambdas capture nothing, so the lock and the pieces they use are reached through
	// static functions.
	static const ConsoleSink& Writer()
	{
		static const ConsoleSink writer = {
			[](const wxString& t) { DebuggerWriteLine(t); },
			[](const wxString& t) { DebuggerWriteLine(t + L"\n"); },
			[](ConsoleColor) {},
			[](const wxString& t)
			{
				std::lock_guard<std::mutex> lock(Lock());
				// Stored as UTF-8, so sizes count bytes: an e-acute adds 2.
				Pieces().push_back({std::string(t.utf8_str()), static_cast<int>(Console.GetColor())});
			},
			[] { DebuggerWriteLine(L"\n"); },
			[](const wxString&) {},
			0,
		};
		return writer;
	}
};

// The reader on a pipe of the test's own; each wait before a peek is counted and may write more into the pipe.
class TestReader : public StdioPipeReaderThread
{
public:
	int fds[2] = {-1, -1};
	std::function<void(int call)> onYield;
	std::atomic<int> yields{0};

	explicit TestReader(ConsoleColor color = ConsoleColor::Black) : StdioPipeReaderThread(fds[0], color)
	{
		EXPECT_EQ(::pipe(fds), 0);
	}
	~TestReader() override
	{
		// A read blocked on the pipe returns only at data or end of file, so the write end closes
		// first; the read end stays open until after Cancel().
		CloseWriteEnd();
		Cancel();
		::close(fds[0]);
	}
	void Send(const std::string& bytes)
	{
		ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
	}
	void CloseWriteEnd()
	{
		if (fds[1] >= 0)
			::close(fds[1]);
		// Marks the end as closed, so the destructor's call after Finish() does not close a number
		// that may since have been reused.
		fds[1] = -1;
	}
	// Ends the reader by closing the pipe, as the capture's clean-up does.
	void Finish()
	{
		CloseWriteEnd();
		EXPECT_TRUE(Block(2000));
	}

protected:
	void YieldBeforePeek() override
	{
		// Runs on the reader's thread, with calls numbered from 1; what onYield sends is therefore
		// in the pipe before the peek that follows.
		const int call = ++yields;
		if (onYield)
			onYield(call);
	}
};

std::vector<size_t> Sizes(const std::vector<Piece>& pieces)
{
	std::vector<size_t> sizes;
	for (const Piece& p : pieces)
		sizes.push_back(p.text.size());
	return sizes;
}

ino_t InodeOf(int fd)
{
	// Redirecting keeps the descriptor's number but changes the file behind it, which the inode
	// reveals.
	struct stat st = {};
	::fstat(fd, &st);
	return st.st_ino;
}

// ---------------------------------------------------------------------------------------------
TEST(StdioReader, ThreeBytesAreLoggedAloneAfterOneEmptyPeek)
{
	StdoutRecorder recorder;
	TestReader reader;
	reader.Start();
	reader.Send("ab\n");
	// Without this wait both sends could be taken by one read and arrive as a single piece.
	ASSERT_TRUE(StdoutRecorder::WaitFor(3));
	reader.Send("more");
	ASSERT_TRUE(StdoutRecorder::WaitFor(7));
	reader.Finish();
	const std::vector<Piece> pieces = StdoutRecorder::Taken();
	ASSERT_EQ(pieces.size(), 2u);
	EXPECT_EQ(pieces[0].text, "ab\n");
	EXPECT_EQ(pieces[1].text, "more");
	// One peek for the short write, none for the four bytes.
	EXPECT_EQ(reader.yields, 1);
}

TEST(StdioReader, ShortWritesCollectUntil2017Bytes)
{
	StdoutRecorder recorder;
	TestReader reader;
	// The collected size goes 2, 1002, 2017, so two waits are expected. Set before Start(), since
	// the reader's thread calls it.
	reader.onYield = [&](int call)
	{
		if (call == 1)
			reader.Send(std::string(1000, 'a'));
		else if (call == 2)
			reader.Send(std::string(1015, 'b'));
		else
			reader.Send("late"); // never: collecting stopped at 2017 bytes
	};
	reader.Start();
	reader.Send("\n\n");
	ASSERT_TRUE(StdoutRecorder::WaitFor(2017));
	reader.Finish();
	EXPECT_EQ(Sizes(StdoutRecorder::Taken()), (std::vector<size_t>{2017}));
	EXPECT_EQ(reader.yields, 2);
}

TEST(StdioReader, AtMost2048BytesGoOutAtOnce)
{
	StdoutRecorder recorder;
	TestReader reader;
	// Sent before Start() so that all 5000 bytes are waiting at the first read: 2048 + 2048 + 904.
	reader.Send(std::string(5000, 'x'));
	reader.Start();
	ASSERT_TRUE(StdoutRecorder::WaitFor(5000));
	reader.Finish();
	EXPECT_EQ(Sizes(StdoutRecorder::Taken()), (std::vector<size_t>{2048, 2048, 904}));
	EXPECT_EQ(reader.yields, 0);
}

TEST(StdioReader, CharacterCutByAReadWaitsForItsRest)
{
	StdoutRecorder recorder;
	TestReader reader;
	const std::string text = std::string(2047, 'x') + "\xc3\xa9" + "tail"; // the e-acute straddles 2048
	reader.Send(text);
	reader.Start();
	ASSERT_TRUE(StdoutRecorder::WaitFor(text.size()));
	reader.Finish();
	EXPECT_EQ(StdoutRecorder::Joined(), text);
	// The first 2048 bytes end in \xc3, which is held back, leaving 2047; it then leads the second
	// piece: 1 + 1 + 4 = 6.
	EXPECT_EQ(Sizes(StdoutRecorder::Taken()), (std::vector<size_t>{2047, 6}));
}

TEST(StdioReader, EndOfPipeEndsTheReaderQuietly)
{
	ConsoleCapture capture;
	TestReader reader;
	reader.Start();
	reader.Finish();
	EXPECT_FALSE(reader.IsRunning());
	EXPECT_TRUE(capture.Events().empty());
	EXPECT_FALSE(reader.HasPendingException());
}

TEST(StdioReader, ThreadsAreNamedByTheirStream)
{
	// These readers are never started, so an invalid descriptor is enough; only the colour differs
	// between them.
	int fd = -1;
	EXPECT_EQ(StdioPipeReaderThread(fd, ConsoleColor::Black).GetName(), L"Redirect_Stdout");
	EXPECT_EQ(StdioPipeReaderThread(fd, ConsoleColor::Red).GetName(), L"Redirect_Stderr");
}

// ---------------------------------------------------------------------------------------------
TEST(StdioRedirect, StreamsReachTheConsoleInTheirColours)
{
	StdoutRecorder recorder;
	const ino_t out = InodeOf(1), err = InodeOf(2);
	{
		auto capOut = NewStdioPipeRedirect(stdout);
		auto capErr = NewStdioPipeRedirect(stderr);
		ASSERT_TRUE(capOut && capErr);
		// There is no fflush, so the line has to get through the stream's buffering by itself.
		std::printf("to stdout\n");
		ASSERT_TRUE(StdoutRecorder::WaitFor(10));
		std::fprintf(stderr, "to stderr\n");
		ASSERT_TRUE(StdoutRecorder::WaitFor(20));
	}
	// The stream's colour marks its text; a write may come in more than one piece.
	std::string black, red;
	for (const Piece& p : StdoutRecorder::Taken())
	{
		if (p.color == static_cast<int>(ConsoleColor::Black))
			black += p.text;
		else if (p.color == static_cast<int>(ConsoleColor::Red))
			red += p.text;
		else
			ADD_FAILURE() << "colour " << p.color << ": " << p.text;
	}
	EXPECT_EQ(black, "to stdout\n");
	EXPECT_EQ(red, "to stderr\n");
	// Both streams have their descriptors back.
	EXPECT_EQ(InodeOf(1), out);
	EXPECT_EQ(InodeOf(2), err);
}

TEST(StdioRedirect, CleanupEndsTheReaderWithNothingLogged)
{
	ConsoleCapture capture;
	auto cap = NewStdioPipeRedirect(stdout);
	ASSERT_TRUE(cap);
	EXPECT_GE(cap->SavedDescriptor(), 0);
	cap->Cleanup();
	EXPECT_EQ(cap->SavedDescriptor(), -1);
	// Destroys a capture that is already cleaned up, which must not log anything either.
	cap.reset();
	EXPECT_TRUE(capture.Events().empty());
}

TEST(StdioRedirect, FailedPipeLeavesTheStreamAlone)
{
	ConsoleCapture capture;
	const ino_t before = InodeOf(1);
	StdioRedirectCreatePipe = [](int*) { return errno = EMFILE, -1; };
	auto cap = NewStdioPipeRedirect(stdout);
	// Put back before the first check, so a failing one cannot leave later tests with a pipe call
	// that fails.
	StdioRedirectCreatePipe = ::pipe;
	EXPECT_EQ(cap, nullptr);
	EXPECT_EQ(InodeOf(1), before);
	const std::vector<std::string> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 1u);
	// rfind from position 0 tests for a prefix; whatever follows it in the line is left open.
	EXPECT_EQ(lines[0].rfind("STDOUT Redirection Init failed: CreatePipe failed.", 0), 0u) << lines[0];
	EXPECT_EQ(capture.ColorOf(L"CreatePipe failed."), static_cast<int>(ConsoleColor::BoldRed));
}

TEST(StdioRedirect, DebuggerOutputGoesPastTheCapture)
{
	// The terminal standard error was writing to: a pipe the test reads.
	int terminal[2];
	ASSERT_EQ(::pipe(terminal), 0);
	// Keeps the real standard error, since the next call points descriptor 2 at the test's pipe.
	const int original = ::dup(2);
	::dup2(terminal[1], 2);
	tvSetDebuggerPresentOverride(1);
	{
		StdoutRecorder recorder;
		auto cap = NewStdioPipeRedirect(stderr);
		ASSERT_TRUE(cap);
		// The recorder sends this to the debugger output; if that went to the redirected
		// descriptor 2, the capture would read it back as a piece.
		Console.WriteLine("one debugger line");
		// Absence cannot be waited for, so a wrongly captured line gets time to show up.
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		cap.reset();
		EXPECT_TRUE(StdoutRecorder::Taken().empty());
	}
	tvSetDebuggerPresentOverride(-1);
	::dup2(original, 2);
	::close(original);
	::close(terminal[1]);
	std::string seen;
	char buf[256];
	// Ends at end of file, which comes only once every write end is closed: hence descriptor 2 is
	// restored and terminal[1] closed before this loop.
	for (ssize_t n; (n = ::read(terminal[0], buf, sizeof(buf))) > 0;)
		seen.append(buf, n);
	::close(terminal[0]);
	EXPECT_EQ(seen, "one debugger line\n");
	EXPECT_EQ(GetDebuggerOutputDescriptor(), 2);
}

} // namespace
