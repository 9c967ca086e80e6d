/*
 * Keeps a list of timed texts, each stored with the clock value at which it ends, and drops those
 * whose end has passed.
 */
#include "OnScreenMessages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

std::vector<OnScreenMessage> OnScreenMessages;

u32 (*MillisecondClockOverride)() = nullptr;

u32 MillisecondClock()
{
	if (MillisecondClockOverride)
		return MillisecondClockOverride();
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<u32>(static_cast<u64>(now.tv_sec) * 1000 + static_cast<u64>(now.tv_nsec) / 1000000);
}

void AddOnScreenMessage(const char* text, u32 durationMs)
{
	std::string cut(text);
	if (cut.size() > 255)
		cut.resize(255);
	// The sum may wrap: 5000 ms from 0xFFFFFF00 end at 0x1288, and the signed difference is still
	// -5000, so the message stays.
	OnScreenMessages.push_back({cut, MillisecondClock() + durationMs});
	LogToFile("%s\n", cut.c_str());
}

void ShowOnScreenMessage(const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	// Longer output is cut to 511 characters here, then to 255 in AddOnScreenMessage.
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	AddOnScreenMessage(text, 5000);
}

void DropExpiredOnScreenMessages(u32 now)
{
	// The clock may wrap: a message is over when its end lies behind now.
	std::erase_if(OnScreenMessages, [now](const OnScreenMessage& m) { return static_cast<s32>(now - m.endTime) > 0; });
}
