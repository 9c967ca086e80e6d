// The log, the clock, the on-screen message list and the snapshot file choice.

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <sys/stat.h>

#include "BriselPlugin.h"

FILE* logFile = nullptr;

namespace
{
u32 SteadyMilliseconds()
{
	using namespace std::chrono;
	// The 32-bit count wraps after about 49.7 days, so times are compared by their difference and
	// not directly.
	return static_cast<u32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct MessageList
{
	std::mutex lock;
	std::vector<OnScreenMessage> messages;
};
MessageList& Messages()
{
	// Made on the first call, so the list is ready even for a caller that runs during static
	// initialisation.
	static MessageList list;
	return list;
}

bool CanOpenForReading(const std::string& path)
{
	FILE* file = std::fopen(path.c_str(), "rb");
	if (!file)
		return false;
	std::fclose(file);
	return true;
}
} // namespace

u32 (*MillisecondClock)() = &SteadyMilliseconds;

// A refused call leaves m_last alone, so steady calling still gets one through per interval. The
// unsigned difference survives the clock's wrap: from 0xFFFFFF00 to 0x100 it is 512 ms.
bool RateLimit::Allow()
{
	const u32 now = MillisecondClock();
	if (m_armed && now - m_last < m_interval)
		return false;
	m_armed = true;
	m_last = now;
	return true;
}

void LogMessage(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	va_list copy;
	// The first vfprintf uses up args, so the log file needs a copy of its own.
	va_copy(copy, args);
	std::fputs("Brisel: ", stdout);
	std::vfprintf(stdout, fmt, args);
	std::fflush(stdout);
	if (logFile)
		std::vfprintf(logFile, fmt, copy);
	va_end(copy);
	va_end(args);
}

void OpenLogFile()
{
	CloseLogFile();
	logFile = std::fopen("logs/gsLog.txt", "w");
	if (!logFile)
		logFile = std::fopen("gsLog.txt", "w");
	if (!logFile)
	{
		std::fputs("Brisel: Can't create gsLog.txt. (Not an emulation error).\n", stdout);
		std::fflush(stdout);
		return;
	}
	// Unbuffered, so lines already logged are in the file if the process dies.
	std::setvbuf(logFile, nullptr, _IONBF, 0);
}

void CloseLogFile()
{
	if (logFile)
		std::fclose(logFile);
	logFile = nullptr;
}

void AddOnScreenMessage(const std::string& text, u32 milliseconds)
{
	MessageList& list = Messages();
	std::lock_guard<std::mutex> guard(list.lock);
	list.messages.push_back({text, MillisecondClock() + milliseconds});
}

std::vector<OnScreenMessage> OnScreenMessages()
{
	MessageList& list = Messages();
	std::lock_guard<std::mutex> guard(list.lock);
	return list.messages;
}

std::vector<OnScreenMessage> TakeOnScreenMessages(u32 now)
{
	MessageList& list = Messages();
	std::lock_guard<std::mutex> guard(list.lock);
	// Copied before the removal, so an expired message is still returned this one last time.
	std::vector<OnScreenMessage> shown = list.messages;
	// Ages compare in unsigned arithmetic so that the clock's wrap does not keep a message for good.
	std::erase_if(list.messages, [now](const OnScreenMessage& m) { return static_cast<s32>(now - m.expires) > 0; });
	return shown;
}

void ClearOnScreenMessages()
{
	MessageList& list = Messages();
	std::lock_guard<std::mutex> guard(list.lock);
	list.messages.clear();
}

std::string ChooseSnapshotFile(const char* folder, bool bmp)
{
	const std::string prefix = folder ? folder : "";
	const char* extension = bmp ? "bmp" : "jpg";
	std::string name;
	char buffer[32];
	for (long n = 1;; ++n)
	{
		// The number has at least three digits and grows past 999 to snap1000; even the largest
		// long fits in the buffer. The folder is prepended as it is, so it needs its own trailing
		// slash.
		std::snprintf(buffer, sizeof(buffer), "snap%03ld.%s", n, extension);
		name = prefix + buffer;
		if (!CanOpenForReading(name))
			break;
	}
	// Creating the file at once makes the next call choose another name.
	FILE* file = std::fopen(name.c_str(), "wb");
	if (!file)
	{
		// The host's snapshot folder may not exist yet: make it (one level) and try once more.
		std::string dir = prefix;
		while (!dir.empty() && dir.back() == '/')
			dir.pop_back();
		if (!dir.empty())
			mkdir(dir.c_str(), 0777);
		file = std::fopen(name.c_str(), "wb");
		if (!file)
			return {};
	}
	std::fclose(file);
	return name;
}
