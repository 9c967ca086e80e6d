#pragma once

// Capturing what the process writes to one of its standard streams, at the file descriptor, so that what libraries
// and plug-ins print is caught too.

#include <unistd.h>

#include <cstdio>
#include <string>

// What the process writes to one of its standard streams (1 or 2) while the object lives.
class StreamCapture
{
public:
	explicit StreamCapture(int fd) : m_fd(fd)
	{
		std::fflush(nullptr);
		m_saved = dup(fd);
		m_file = std::tmpfile();
		dup2(fileno(m_file), fd);
	}
	~StreamCapture()
	{
		Stop();
		std::fclose(m_file);
	}
	StreamCapture(const StreamCapture&) = delete;
	StreamCapture& operator=(const StreamCapture&) = delete;

	std::string Text()
	{
		Stop();
		std::rewind(m_file);
		std::string text;
		char buffer[512];
		size_t n;
		while ((n = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0)
			text.append(buffer, n);
		return text;
	}

private:
	void Stop()
	{
		if (m_saved < 0)
			return;
		std::fflush(nullptr);
		dup2(m_saved, m_fd);
		close(m_saved);
		m_saved = -1;
	}

	int m_fd;
	int m_saved = -1;
	std::FILE* m_file = nullptr;
};
