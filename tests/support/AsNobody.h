#pragma once

// Runs one test of the calling program again in a child process as the unprivileged user 65534. Root passes every
// permission check (a 0555 folder is writable to it), so folders that must not be writable are tested this way:
// the parent prepares them, the child (a test that finds TAVRI_AS_NOBODY_DIR set) runs the code under test.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The child's exit status; -1 when this process cannot drop to that user (not root, or no setpriv).
inline int RunTestAsNobody(const std::string& testName, const std::string& folder)
{
	if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
		return -1;
	const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
	const std::string filter = "--gtest_filter=" + testName;
	const pid_t pid = ::fork();
	if (pid == 0)
	{
		::setenv("TAVRI_AS_NOBODY_DIR", folder.c_str(), 1);
		const char* argv[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
							  self.c_str(),       filter.c_str(),  nullptr};
		::execv(argv[0], const_cast<char* const*>(argv));
		::_exit(127);
	}
	int status = 0;
	if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In the child: the folder the parent prepared, or empty in an ordinary run (the test then skips).
inline std::string AsNobodyFolder()
{
	const char* dir = std::getenv("TAVRI_AS_NOBODY_DIR");
	return dir ? dir : "";
}
