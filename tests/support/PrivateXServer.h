#pragma once

// A test's own X server: Vantor's windows (and what is drawn in them) stay off the display the other tests share.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// An Xvfb of the test's own, DISPLAY pointing at it while it lives.
class PrivateXServer
{
public:
	PrivateXServer()
	{
		m_number = 900 + static_cast<int>(getpid() % 8000);
		m_name = ":" + std::to_string(m_number);
		m_pid = fork();
		if (m_pid == 0)
		{
			// The server goes with the test, however the test ends, and holds none of its output: ctest waits for
			// the test's output to close.
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			const int null = open("/dev/null", O_RDWR);
			dup2(null, STDOUT_FILENO);
			dup2(null, STDERR_FILENO);
			execlp("Xvfb", "Xvfb", m_name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
			_exit(127);
		}
		const std::string socket = "/tmp/.X11-unix/X" + std::to_string(m_number);
		for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		if (const char* old = std::getenv("DISPLAY"))
			m_oldDisplay = old;
		setenv("DISPLAY", m_name.c_str(), 1);
		setenv("VANTOR_OUTPUT", "glx", 1);
	}
	~PrivateXServer()
	{
		if (m_oldDisplay.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", m_oldDisplay.c_str(), 1);
		unsetenv("VANTOR_OUTPUT");
		if (m_pid > 0)
		{
			kill(m_pid, SIGTERM);
			waitpid(m_pid, nullptr, 0);
		}
	}
	const std::string& Name() const { return m_name; }

private:
	int m_number = 0;
	pid_t m_pid = -1;
	std::string m_name, m_oldDisplay;
};

// Mesa's libraries stay loaded after the plug-in manager unloads Vantor, so that what they keep allocated is
// still named at exit, where the leak checker's suppressions for them apply.
inline void HoldGlDriversOpen()
{
	for (const char* library :
		 {"libGLX_mesa.so.0", "/usr/lib/i386-linux-gnu/dri/swrast_dri.so", "/usr/lib/i386-linux-gnu/libGLX.so.0"})
		dlopen(library, RTLD_LAZY | RTLD_NODELETE);
}
