#pragma once

// Messages shown over the picture for a while (hot keys, savestate slot, settings at open).

#include <string>
#include <vector>

#include "Utilities/Types.h"
#include "VantorLog.h"

struct OnScreenMessage
{
	std::string text; // at most 255 characters
	u32 endTime;      // millisecond clock
};

// In insertion order. Filled and trimmed on the GS worker thread only.
extern std::vector<OnScreenMessage> OnScreenMessages;

// Appends the text for the given time and writes it to the log file.
void AddOnScreenMessage(const char* text, u32 durationMs);
// Formats into 512 bytes and shows the result for 5000 ms.
void ShowOnScreenMessage(const char* fmt, ...) VANTOR_PRINTF(1, 2);
// Drops the messages whose time is over; the frame output draws a message once more in the frame in
// which it expires, then calls this.
void DropExpiredOnScreenMessages(u32 now);

// Milliseconds of a monotonic clock; it wraps at 2^32 like any 32-bit millisecond counter, so times are
// compared by their difference.
u32 MillisecondClock();
// A clock to read instead (tests); null for the real one.
extern u32 (*MillisecondClockOverride)();
