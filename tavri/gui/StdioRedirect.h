#pragma once

// Capture of the process's standard output and standard error into the program log: each stream's descriptor is
// replaced by the write end of a pipe, and a reader thread per stream hands what arrives to the console writer's
// DoWriteFromStdout, in the stream's colour (black for output, red for errors).

#include <cstdio>
#include <memory>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

class StdioPipeReaderThread : public Threading::tvThread
{
public:
	// color: the console colour of the stream's text.
	StdioPipeReaderThread(const int& readFd, ConsoleColor color);
	~StdioPipeReaderThread() override;

protected:
	void RunThreadBody() override;
	// Gives the writer a moment to send the rest of a short write before the pipe is asked what waits in it (a
	// cancellation point).
	virtual void YieldBeforePeek() { Sleep(0); }
	// Hands the bytes read so far to the console; a multi-byte character cut by the end of a read waits for the
	// rest (the one part of the text held back).
	void Flush(char* bytes, int& count);

	const int& m_readFd;
	ConsoleColor m_color;
};

class StdioPipeRedirect
{
public:
	// stream: stdout or stderr. Throws Exception::RuntimeError (its text naming the stream) when the capture cannot
	// be set up; the stream is then left as it was.
	explicit StdioPipeRedirect(FILE* stream);
	virtual ~StdioPipeRedirect();
	StdioPipeRedirect(const StdioPipeRedirect&) = delete;
	StdioPipeRedirect& operator=(const StdioPipeRedirect&) = delete;

	// Gives the stream its descriptor back; the reader sees the end of the pipe and stops.
	void Cleanup() noexcept;

	int StreamDescriptor() const { return m_stdFd; }
	// The descriptor the stream's original target was kept in while captured; -1 when not captured.
	int SavedDescriptor() const { return m_savedFd; }

protected:
	void Redirect();

	int m_stdFd;
	FILE* m_stream;
	int m_savedFd = -1;
	int m_readFd = -1;
	bool m_redirected = false;
	StdioPipeReaderThread m_reader;
};

// A capture of the stream, or null when it cannot be set up (the reason is logged as an error).
std::unique_ptr<StdioPipeRedirect> NewStdioPipeRedirect(FILE* stream);

// Tests make pipe creation fail through this; it defaults to pipe(2).
extern int (*StdioRedirectCreatePipe)(int fds[2]);
