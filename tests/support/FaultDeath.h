#pragma once

// The exit status of a death test whose process was to die of an unclaimed memory fault: the default action kills
// it with SIGSEGV, and under AddressSanitizer the sanitizer's own handler reports the fault and exits with an error.

#include <csignal>

#include <sys/wait.h>

inline bool DiedOfTheFault(int status)
{
#if defined(__SANITIZE_ADDRESS__)
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		return true;
#endif
	return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}
