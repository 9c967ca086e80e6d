#pragma once

// The recording GS test plug-in as the tests see it: the library files and the test-access exports.

#include <cstdint>

inline constexpr uint32_t RecordingGsRegsSize = 0x2000;

extern "C"
{
	typedef uint32_t (*RecordingGs_CallCountFn)();
	typedef const char* (*RecordingGs_CallTextFn)(uint32_t i);
	typedef const uint8_t* (*RecordingGs_CallBytesFn)(uint32_t i, uint32_t* size);
	typedef void (*RecordingGs_ClearFn)();
	typedef void (*RecordingGs_SetFn)(int32_t value);
	typedef uint32_t (*RecordingGs_CounterFn)();
}
