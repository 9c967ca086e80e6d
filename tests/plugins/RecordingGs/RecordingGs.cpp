// A GS plug-in that draws nothing and records every call the host makes, for tests that compare what reached the
// GS byte for byte. Each call is one record: a text ("GSgifTransfer 3", "GSvsync 8192") and, for transfers, the
// quadwords handed over, for a vsync, the 8 KB register block given to GSsetBaseMem as it stands at that moment.
//
// Built twice: RecordingGs exports the optional GSopen2, RecordingGsNoOpen2 (RGS_NO_OPEN2) does not.
// The tests steer and read it through the RecordingGs_* exports, which are not part of the plug-in interface:
// what GSopen returns, and gates that hold GSopen or GSvsync until the test lets them go.

#include "RecordingGs.h"
#include "PluginInterface.h"

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// One call as the host made it. The bytes are a copy taken during the call, so the host may reuse
// its buffer afterwards without changing what the test reads.
struct Call
{
	std::string text;
	std::vector<uint8_t> bytes;
};

// Guards g_calls. The gates, counters and open result are atomics instead, so a test can work them
// while a host thread is waiting inside an open or a vsync.
std::mutex g_lock;
std::vector<Call> g_calls;
// The block from the last GSsetBaseMem, still owned by the host. Only the pointer is kept, so each
// GSvsync reads the contents afresh; while it is null, a vsync is recorded without bytes.
uint8_t* g_regs = nullptr;
std::atomic<int32_t> g_openResult{0};
std::atomic<int32_t> g_holdOpen{0};
std::atomic<int32_t> g_holdVsync{0};
std::atomic<uint32_t> g_vsyncsEntered{0};
std::atomic<uint32_t> g_opensEntered{0};
int32_t g_freezeSize = 16;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
	char text[256];
	va_list args;
	va_start(args, fmt);
	// Anything past 255 characters is cut off, so a very long GSopen title also loses the mode
	// that follows it.
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	return text;
}

void Record(std::string text, const void* bytes = nullptr, size_t size = 0)
{
	// The call is built and its bytes are copied before the lock is taken, so a large transfer
	// does not hold up other threads.
	Call call{std::move(text), {}};
	if (bytes != nullptr)
		call.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
	std::lock_guard<std::mutex> lock(g_lock);
	g_calls.push_back(std::move(call));
}

// Looks at the gate once per millisecond until it is 0. Callers must not hold g_lock here, or the
// test could not read the record while the call hangs.
void WaitWhile(const std::atomic<int32_t>& gate)
{
	const timespec ms = {0, 1000000};
	while (gate.load() != 0)
		nanosleep(&ms, nullptr);
}

void Transfer(const char* name, const uint32_t* data, uint32_t qwc)
{
	// A quadword is 16 bytes, so 3 quadwords give 48. The cast comes before the multiplication so
	// that a 64-bit size_t does not wrap at 32 bits.
	Record(Format("%s %u", name, qwc), data, size_t(qwc) * 16);
}
} // namespace

// ------------------------------------------------------------------------------------------------------------------
// Test access
// ------------------------------------------------------------------------------------------------------------------
extern "C"
{
	TV_EXPORT uint32_t RecordingGs_CallCount()
	{
		std::lock_guard<std::mutex> lock(g_lock);
		return static_cast<uint32_t>(g_calls.size());
	}
	// The text of call i (empty past the end); the pointer stays valid until the next clear.
	TV_EXPORT const char* RecordingGs_CallText(uint32_t i)
	{
		std::lock_guard<std::mutex> lock(g_lock);
		return i < g_calls.size() ? g_calls[i].text.c_str() : "";
	}
	TV_EXPORT const uint8_t* RecordingGs_CallBytes(uint32_t i, uint32_t* size)
	{
		std::lock_guard<std::mutex> lock(g_lock);
		*size = i < g_calls.size() ? static_cast<uint32_t>(g_calls[i].bytes.size()) : 0;
		// Null stands both for an index past the end and for a call recorded without bytes; the
		// size is 0 in either case. Otherwise the pointer leads into the record itself, and
		// RecordingGs_Clear ends its life.
		return *size ? g_calls[i].bytes.data() : nullptr;
	}
	TV_EXPORT void RecordingGs_Clear()
	{
		std::lock_guard<std::mutex> lock(g_lock);
		// Only the records go. Both entry counters, the gates, the open result and the register
		// pointer keep their values, so tests should compare counters with an earlier reading.
		g_calls.clear();
	}
	TV_EXPORT void RecordingGs_SetOpenResult(int32_t result)
	{
		// The opens read this after their gate is released, so the result can still be changed
		// while an open is held.
		g_openResult = result;
	}
	TV_EXPORT void RecordingGs_HoldOpen(int32_t hold)
	{
		g_holdOpen = hold;
	}
	TV_EXPORT void RecordingGs_HoldVsync(int32_t hold)
	{
		g_holdVsync = hold;
	}
	TV_EXPORT uint32_t RecordingGs_VsyncsEntered()
	{
		// Counts vsyncs on entry, before the gate. A held vsync therefore shows up here while its
		// record is still missing.
		return g_vsyncsEntered.load();
	}
	TV_EXPORT uint32_t RecordingGs_OpensEntered()
	{
		return g_opensEntered.load();
	}
}

// ------------------------------------------------------------------------------------------------------------------
// Identification and common functions
// ------------------------------------------------------------------------------------------------------------------
uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_GS;
}
const char* TV_CALLBACK KOVAgetLibName()
{
	return "Recording GS";
}
uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return PLUGIN_VERSION_WORD(PluginApiVersion_GS, 0, 1, 0);
}
void TV_CALLBACK KOVAsetEmuVersion(const char*, uint32_t) {}

int32_t TV_CALLBACK GSinit()
{
	Record("GSinit");
	return 0;
}
void TV_CALLBACK GSshutdown()
{
	Record("GSshutdown");
}
void TV_CALLBACK GSclose()
{
	Record("GSclose");
}
// The empty functions leave no record, and neither do GStest, GSmakeSnapshot, GSgetTitleInfo2 or
// the identification functions, so their calls cannot be seen in a comparison.
void TV_CALLBACK GSkeyEvent(keyEvent*) {}
void TV_CALLBACK GSsetSettingsDir(const char*) {}
void TV_CALLBACK GSsetLogDir(const char*) {}
int32_t TV_CALLBACK GSfreeze(int32_t mode, freezeData* data)
{
	Record(Format("GSfreeze %d", mode));
	// Only a size request writes to the caller's structure; every other mode is recorded and
	// answered with 0.
	if (mode == FreezeMode_Size)
		data->size = g_freezeSize;
	return 0;
}
int32_t TV_CALLBACK GStest()
{
	return 0;
}
void TV_CALLBACK GSconfigure() {}
void TV_CALLBACK GSabout() {}

// ------------------------------------------------------------------------------------------------------------------
// GS
// ------------------------------------------------------------------------------------------------------------------
int32_t TV_CALLBACK GSopen(uintptr_t*, const char* title, int32_t mode)
{
	++g_opensEntered;
	// Recorded before the gate, unlike a vsync, so the test finds the open in the record while it
	// is still held.
	Record(Format("GSopen %s %d", title, mode));
	WaitWhile(g_holdOpen);
	return g_openResult.load();
}

#ifndef RGS_NO_OPEN2
int32_t TV_CALLBACK GSopen2(uintptr_t*, uint32_t flags)
{
	++g_opensEntered;
	Record(Format("GSopen2 %u", flags));
	WaitWhile(g_holdOpen);
	return g_openResult.load();
}
#endif

void TV_CALLBACK GSvsync(int32_t field)
{
	++g_vsyncsEntered;
	// The wait comes before the record so that the register block is copied as it stands when the
	// gate opens, not as it was on entry.
	WaitWhile(g_holdVsync);
	Record(Format("GSvsync %d", field), g_regs, g_regs ? RecordingGsRegsSize : 0);
}

void TV_CALLBACK GSgifTransfer(const uint32_t* data, uint32_t qwc)
{
	Transfer("GSgifTransfer", data, qwc);
}
void TV_CALLBACK GSgifTransfer1(const uint32_t*, uint32_t address)
{
	// The host passes an address but no length here, so only the address is recorded.
	Record(Format("GSgifTransfer1 %u", address));
}
void TV_CALLBACK GSgifTransfer2(const uint32_t* data, uint32_t qwc)
{
	Transfer("GSgifTransfer2", data, qwc);
}
void TV_CALLBACK GSgifTransfer3(const uint32_t* data, uint32_t qwc)
{
	Transfer("GSgifTransfer3", data, qwc);
}
void TV_CALLBACK GSreadFIFO(uint64_t* dest)
{
	Record("GSreadFIFO");
	std::memset(dest, 0, 16);
}
void TV_CALLBACK GSreadFIFO2(uint64_t* dest, uint32_t qwc)
{
	Record(Format("GSreadFIFO2 %u", qwc));
	// The destination must have room for qwc times 16 bytes; 2 quadwords clear 32 bytes.
	std::memset(dest, 0, size_t(qwc) * 16);
}
int32_t TV_CALLBACK GSmakeSnapshot(const char*)
{
	return 0;
}
void TV_CALLBACK GSirqCallback(PluginCallback)
{
	Record("GSirqCallback");
}
void TV_CDECL GSprintf(int32_t, const char*, ...) {}
void TV_CALLBACK GSsetBaseMem(void* regs)
{
	// The block must be at least RecordingGsRegsSize bytes long and stay readable until it is
	// replaced, because every later GSvsync copies that much from it.
	g_regs = static_cast<uint8_t*>(regs);
	Record("GSsetBaseMem");
}
void TV_CALLBACK GSwriteCSR(uint32_t value)
{
	Record(Format("GSwriteCSR %x", value));
}
void TV_CALLBACK GSsetGameCRC(uint32_t crc, int32_t options)
{
	Record(Format("GSsetGameCRC %x %d", crc, options));
}
void TV_CALLBACK GSsetFrameSkip(int32_t skip)
{
	Record(Format("GSsetFrameSkip %d", skip));
}
void TV_CALLBACK GSsetVsync(int32_t enable)
{
	Record(Format("GSsetVsync %d", enable));
}
void TV_CALLBACK GSsetExclusive(int32_t) {}
void TV_CALLBACK GSchangeSaveState(int32_t, const char*) {}
void TV_CALLBACK GSgetTitleInfo2(char* dest, uint32_t size)
{
	std::snprintf(dest, size, "Recording GS");
}
void TV_CALLBACK GSreset()
{
	Record("GSreset");
}
void TV_CALLBACK GSgifSoftReset(uint32_t mask)
{
	Record(Format("GSgifSoftReset %u", mask));
}
