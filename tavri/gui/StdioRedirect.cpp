#include "gui/StdioRedirect.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

int (*StdioRedirectCreatePipe)(int fds[2]) = ::pipe;

namespace
{
constexpr int ReadBufferSize = 2048;
// Short reads (a lone line end, say) are joined with what follows, up to this much.
constexpr int CollectLimit = 2017;

// Length of the text that holds only whole UTF-8 characters: an incomplete sequence at the end is left out.
int WholeUtf8Length(const char* bytes, int count)
{
	int start = count;
	// Step back over at most three continuation bytes to the start of the last character.
	for (int back = 0; back < 4 && start > 0; ++back)
	{
		const unsigned char c = static_cast<unsigned char>(bytes[start - 1]);
		if ((c & 0xc0) != 0x80)
		{
			const int need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
			const int have = count - (start - 1);
			return have >= need ? count : start - 1;
		}
		--start;
	}
	return count;
}

void CloseFd(int& fd)
{
	if (fd >= 0)
		::close(fd);
	fd = -1;
}
} // namespace

// --------------------------------------------------------------------------------------------------------------------
StdioPipeReaderThread::StdioPipeReaderThread(const int& readFd, ConsoleColor color)
	: tvThread(color == ConsoleColor::Black ? L"Redirect_Stdout" : L"Redirect_Stderr"), m_readFd(readFd), m_color(color)
{
}

StdioPipeReaderThread::~StdioPipeReaderThread()
{
	Cancel();
}

void StdioPipeReaderThread::Flush(char* bytes, int& count)
{
	const int whole = WholeUtf8Length(bytes, count);
	if (whole > 0)
	{
		wxString text = wxString::FromUTF8(bytes, whole);
		// Text that is not UTF-8 is still shown, byte by byte.
		if (text.IsEmpty())
			text = wxString(bytes, wxConvISO8859_1, whole);
		ConsoleColourGuard colour(m_color);
		Console.DoWriteFromStdout(text);
	}
	std::memmove(bytes, bytes + whole, count - whole);
	count -= whole;
}

void StdioPipeReaderThread::RunThreadBody()
{
	// Below normal: the capture must never hold up the threads that write.
	::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
	if (m_readFd < 0)
		return;

	char buffer[ReadBufferSize + 1];
	int held = 0; // bytes of a character cut by the last read
	try
	{
		while (true)
		{
			ssize_t got;
			{
				Threading::CancellationPoint cancellable;
				got = ::read(m_readFd, buffer + held, ReadBufferSize - held);
			}
			if (got == 0 || (got < 0 && errno == EPIPE))
				return; // the write end is closed
			if (got < 0)
			{
				if (errno == EAGAIN || errno == EINTR)
				{
					Sleep(10);
					continue;
				}
				throw Exception::WinApiError().SetDiagMsg(L"ReadFile from pipe failed.");
			}
			int count = held + static_cast<int>(got);

			if (got <= 3)
			{
				do
				{
					YieldBeforePeek();
					int waiting = 0;
					if (::ioctl(m_readFd, FIONREAD, &waiting) != 0)
						throw Exception::WinApiError().SetDiagMsg(L"Error peeking Pipe.");
					if (waiting <= 0)
						break;
					const ssize_t more = ::read(m_readFd, buffer + count, ReadBufferSize - count);
					if (more <= 0)
						break;
					count += static_cast<int>(more);
				} while (count < CollectLimit);
			}

			buffer[count] = 0;
			Flush(buffer, count);
			held = count;
			TestCancel();
		}
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

// --------------------------------------------------------------------------------------------------------------------
StdioPipeRedirect::StdioPipeRedirect(FILE* stream)
	: m_stdFd(stream == stderr ? STDERR_FILENO : STDOUT_FILENO), m_stream(stream),
	  m_reader(m_readFd, stream == stderr ? ConsoleColor::Red : ConsoleColor::Black)
{
	try
	{
		Redirect();
	}
	catch (Exception::BaseThreadError& ex)
	{
		Cleanup();
		throw Exception::RuntimeError().SetDiagMsg(ex.GetDiagnosticMessage()).SetUserMsg(ex.GetUserMessage());
	}
	catch (Exception::BaseException& ex)
	{
		Cleanup();
		ex.DiagMsg() =
			wxString(m_stdFd == STDERR_FILENO ? L"STDERR" : L"STDOUT") + L" Redirection Init failed: " + ex.DiagMsg();
		throw;
	}
	catch (...)
	{
		Cleanup();
		throw;
	}
}

StdioPipeRedirect::~StdioPipeRedirect()
{
	Cleanup();
}

void StdioPipeRedirect::Redirect()
{
	int fds[2];
	if (StdioRedirectCreatePipe(fds) != 0)
		throw Exception::WinApiError().SetDiagMsg(L"CreatePipe failed.");
	m_readFd = fds[0];
	::fcntl(m_readFd, F_SETFD, FD_CLOEXEC);

	// What the stream had written so far still goes where it was going.
	std::fflush(m_stream);
	m_savedFd = ::fcntl(m_stdFd, F_DUPFD_CLOEXEC, 3);
	if (m_savedFd < 0 || ::dup2(fds[1], m_stdFd) < 0)
	{
		::close(fds[1]);
		CloseFd(m_savedFd);
		throw Exception::WinApiError().SetDiagMsg(L"SetStdHandle failed.");
	}
	// The stream's descriptor is now the pipe's only write end, so giving the descriptor back ends the reader.
	::close(fds[1]);
	m_redirected = true;
	std::setvbuf(m_stream, nullptr, _IONBF, 0);
	if (m_stdFd == STDERR_FILENO)
		SetDebuggerOutputDescriptor(m_savedFd);

	m_reader.Start();
}

void StdioPipeRedirect::Cleanup() noexcept
{
	if (m_redirected)
	{
		std::fflush(m_stream);
		if (m_stdFd == STDERR_FILENO && GetDebuggerOutputDescriptor() == m_savedFd)
			SetDebuggerOutputDescriptor(STDERR_FILENO);
		::dup2(m_savedFd, m_stdFd);
		m_redirected = false;
	}
	CloseFd(m_savedFd);
	try
	{
		m_reader.Cancel();
	}
	catch (...)
	{
	}
	CloseFd(m_readFd);
}

std::unique_ptr<StdioPipeRedirect> NewStdioPipeRedirect(FILE* stream)
{
	try
	{
		return std::make_unique<StdioPipeRedirect>(stream);
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		return nullptr;
	}
}
