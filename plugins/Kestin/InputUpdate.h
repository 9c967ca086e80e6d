#pragma once

// The input update: reads the devices and turns their bound controls into the pads' input, at most once per
// 15 ms however many callers ask. Callers that come right after a full update reuse its result.

#include <cstdint>

namespace Kestin
{
// Caller codes: 0 and 1 a poll of that port, 2 the key-event polling, 3 and 4 PADupdate of pad 0 and 1, 5 the
// window's own update.
enum UpdateCaller
{
	Update_Port0 = 0,
	Update_Port1 = 1,
	Update_KeyEvents = 2,
	Update_Pad0 = 3,
	Update_Pad1 = 4,
	Update_Window = 5,
};

void UpdatePads(int code, int slot);

// Milliseconds of a monotonic clock, wrapping; tests set their own.
using ClockFn = uint32_t (*)();
extern ClockFn g_clock;
uint32_t MonotonicMilliseconds();

// Full updates so far; its low byte drives turbo.
extern int32_t g_updateCounter;
// Forgets the time of the last full update, so that the next call makes one.
void ResetUpdateThrottle();
} // namespace Kestin
