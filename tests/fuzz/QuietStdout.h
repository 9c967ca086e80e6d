#pragma once

// Standard output sent to /dev/null while one fuzz input runs: the code under test logs to it line by line
// (and flushes every line), which would drown a fuzz run and slow it down. The replay program's own report
// comes after the inputs, when the output is back.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class QuietStdout
{
public:
	QuietStdout()
	{
		static const int null = open("/dev/null", O_WRONLY);
		std::fflush(stdout);
		m_saved = dup(1);
		dup2(null, 1);
	}
	~QuietStdout()
	{
		std::fflush(stdout);
		dup2(m_saved, 1);
		close(m_saved);
	}
	QuietStdout(const QuietStdout&) = delete;
	QuietStdout& operator=(const QuietStdout&) = delete;

private:
	int m_saved;
};
