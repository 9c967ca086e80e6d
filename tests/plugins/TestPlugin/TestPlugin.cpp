// A plug-in for the host's tests, built into many libraries from this one source by compile-time switches:
//   TP_TYPE          type bits served (PluginType_* values as a number)
//   TP_NAME          library name
//   TP_VERSION       the version word for every type (default: revision 1, build 2, further 3 and the interface
//                    version the host asks of the type)
//   TP_TEST_RESULT   what the common test returns
//   TP_FREEZE_SIZE   the size of the savestate block it reports (0: no block)
//   TP_OPEN_RESULT   what every open returns
//   TP_INIT_RESULT   what init returns
//   TP_FREEZE_FAILS  saving and loading the block fail (-1)
//   TP_PAD_VERSION   the version word it reports for the PAD type (default: TP_VERSION)
//   TP_NO_SETEMUVERSION, TP_NO_LIBNAME, TP_NO_LIBVERSION2   leave out an identification export
//   TP_NO_CLOSE                               leave out the common close (a required common export)
//   TP_NO_GSVSYNC                             leave out a required GS export without host stand-in
//   TP_LEAN_GS                                leave out every GS export the host has a stand-in for
//   TP_NO_GSREADFIFO                          leave out the optional single-quadword GS reader too
//   TP_GSOPEN2                                export the optional GSopen2
//   TP_LEAN_CDVD, TP_LEAN_SPU2                leave out the CDVD or SPU2 exports with host stand-ins
// Every call is recorded with the thread that made it and, when the test handed the libraries a shared counter, its
// place in the order of calls across all of them; the tests read the record through the TestPlugin_* exports,
// which are not part of the interface.

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef TP_NAME
#define TP_NAME "Test Plugin"
#endif
#ifndef TP_TEST_RESULT
#define TP_TEST_RESULT 0
#endif
#ifndef TP_FREEZE_SIZE
// With 0 the freeze functions still answer a size request, but saving and loading copy nothing.
#define TP_FREEZE_SIZE 0
#endif
#ifdef TP_FREEZE_FAILS
#undef TP_FREEZE_FAILS
// The switch may arrive with any value or none. Turning it into 1 or 0 lets the freeze function in
// TP_COMMON test it in an ordinary if.
#define TP_FREEZE_FAILS 1
#else
#define TP_FREEZE_FAILS 0
#endif
#ifndef TP_OPEN_RESULT
#define TP_OPEN_RESULT 0
#endif
#ifndef TP_INIT_RESULT
#define TP_INIT_RESULT 0
#endif

// Type bits as plain numbers: the preprocessor cannot see the enumeration.
#define TP_SERVES(bit) ((TP_TYPE) & (bit))

namespace
{
// Guards the log, the three maps, the counter pointer and g_logText. It is not recursive, so
// nothing that holds it may call Record.
std::mutex g_lock;
std::vector<std::string> g_log;
// This map and the next two are keyed by the bare function name, without the arguments that the
// log line carries.
std::map<std::string, long> g_counts;
std::map<std::string, unsigned long> g_threads;
std::map<std::string, long> g_sequence;
// Owned by the test and shared between libraries. It must outlive its use here or be taken back by
// setting null.
std::atomic<long>* g_sharedCounter = nullptr;
int g_closeDelayMs = 0;
// Only GSopen and GSopen2 look at this flag; the opens of the other types return at once.
std::atomic<bool> g_holdOpen{false};
std::atomic<bool> g_configureThrows{false};

// A held open does not return until the test lets it go (a GS that hangs in its open).
[[maybe_unused]] void WaitWhileOpenIsHeld()
{
	// Polls without holding g_lock, so the test can read the log and release the hold while the
	// open is waiting.
	while (g_holdOpen.load())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
std::string g_logText;

// The recorded order of calls stays readable: only the first calls of a stress loop are kept as lines.
constexpr size_t MaxLogLines = 4096;

// Every recorded call passes through here. The text must begin with the function name, followed by
// a space if there are arguments, because the name is cut out of it to serve as the key for the
// maps.
void Record(const std::string& call)
{
	std::lock_guard<std::mutex> lock(g_lock);
	// Without a space, find gives npos and substr keeps the whole text: "GSreset" stays as it is,
	// while "GSvsync 1" becomes "GSvsync".
	const std::string name = call.substr(0, call.find(' '));
	++g_counts[name];
	// Each call overwrites the entry, so only the thread of the latest call of that name is kept.
	// The sequence entry below works the same way.
	g_threads[name] = (unsigned long)pthread_self();
	// The increment comes first, so a counter starting at 0 gives its first call the place 1,
	// which leaves 0 free to mean that no call was seen.
	if (g_sharedCounter)
		g_sequence[name] = ++*g_sharedCounter;
	// Only the lines stop at the limit; counts, threads and sequence go on. After 5000 calls of
	// SPU2write on an empty log there are 4096 lines, but the count is 5000.
	if (g_log.size() < MaxLogLines)
		g_log.push_back(call);
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	// Text past 511 characters is cut off, which shortens the log line but not the name at its
	// front.
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	return text;
}

// The savestate block, shared by all the types this library serves: loading it through one type
// changes what another type saves. It has at least one element because an array may not have size
// 0.
int8_t g_block[TP_FREEZE_SIZE > 0 ? TP_FREEZE_SIZE : 1];
// The markings keep builds quiet when the chosen types leave out the functions that use these
// variables.
[[maybe_unused]] uint8_t g_toc[CDVD_TOC_SIZE];
int32_t g_tocResult = 0;
// All zero until TestPlugin_SetSector fills it with its pattern.
uint8_t g_sector[2352];
bool g_haveSector = true;
[[maybe_unused]] int32_t g_irqResult = 0;
[[maybe_unused]] uint64_t g_fifoCounter = 0;
// The window pointer given to the latest open that takes one. It is stored as received and never
// dereferenced here; all the types in a library share it.
uintptr_t* g_lastWindow = nullptr;

// Handed to the host by USBirqHandler and DEV9irqHandler. Both give the same function, so the
// record cannot tell which device the host was serving.
[[maybe_unused]] int32_t TV_CALLBACK IrqHandler()
{
	Record("IrqHandler");
	return g_irqResult;
}
} // namespace

// ------------------------------------------------------------------------------------------------------------------
// Test access
// ------------------------------------------------------------------------------------------------------------------
extern "C" TV_EXPORT const char* TestPlugin_Log()
{
	std::lock_guard<std::mutex> lock(g_lock);
	// The lines are joined in a global string because the caller gets a bare pointer. That pointer
	// holds until the next call of this function, which rebuilds the string; TestPlugin_Clear does
	// not touch it.
	g_logText.clear();
	for (const std::string& line : g_log)
		g_logText += line + "\n";
	return g_logText.c_str();
}

// Empties the record only. The shared counter keeps running, and the block, TOC, sector, key
// events and all settings stay as they are, so a test that needs them fresh must set them itself.
extern "C" TV_EXPORT void TestPlugin_Clear()
{
	std::lock_guard<std::mutex> lock(g_lock);
	g_log.clear();
	g_counts.clear();
	g_threads.clear();
	g_sequence.clear();
}

// Every library records the order of its calls from the same counter (0 stops it).
extern "C" TV_EXPORT void TestPlugin_SetSequenceCounter(std::atomic<long>* counter)
{
	std::lock_guard<std::mutex> lock(g_lock);
	g_sharedCounter = counter;
}

// The counter value of the last call of that name, 0 when none.
extern "C" TV_EXPORT long TestPlugin_Sequence(const char* name)
{
	std::lock_guard<std::mutex> lock(g_lock);
	auto it = g_sequence.find(name);
	return it == g_sequence.end() ? 0 : it->second;
}

// While held, the opens do not return.
extern "C" TV_EXPORT void TestPlugin_HoldOpen(bool hold)
{
	g_holdOpen = hold;
}

// Close takes this long, so that another thread can watch the machine closing.
// Every configure throws a C++ exception while set (a dialog that fails).
extern "C" TV_EXPORT void TestPlugin_SetConfigureThrows(bool throws)
{
	// Applies to the configure function of every type in this library; the call is recorded before
	// the exception leaves it.
	g_configureThrows = throws;
}

// With 0 or less the close functions do not sleep. The delay applies to each type's close
// separately, so a library serving two types waits twice when both are closed.
extern "C" TV_EXPORT void TestPlugin_SetCloseDelay(int milliseconds)
{
	g_closeDelayMs = milliseconds;
}

// The name is the bare function name, such as "GSvsync"; a full log line with arguments finds
// nothing and gives 0.
extern "C" TV_EXPORT long TestPlugin_Count(const char* name)
{
	std::lock_guard<std::mutex> lock(g_lock);
	auto it = g_counts.find(name);
	return it == g_counts.end() ? 0 : it->second;
}

// The pthread_self value of the latest call of that name, as a number to compare with the test's
// own thread. 0 means that no call was recorded.
extern "C" TV_EXPORT unsigned long TestPlugin_Thread(const char* name)
{
	std::lock_guard<std::mutex> lock(g_lock);
	auto it = g_threads.find(name);
	return it == g_threads.end() ? 0 : it->second;
}

// Gives direct access to the block, so a test can fill it before a save or inspect it after a
// load. It is TP_FREEZE_SIZE bytes long, or one unused byte when that is 0.
extern "C" TV_EXPORT int8_t* TestPlugin_Block()
{
	return g_block;
}

extern "C" TV_EXPORT void TestPlugin_SetToc(const uint8_t* toc, int32_t result)
{
	// The source must hold CDVD_TOC_SIZE bytes, even when the result to be returned stands for a
	// failure.
	std::memcpy(g_toc, toc, sizeof(g_toc));
	g_tocResult = result;
}

extern "C" TV_EXPORT void TestPlugin_SetSector(bool present)
{
	// The pattern is rewritten whether or not a sector is to be present. Values wrap at 256: byte
	// 0 is 5, byte 1 is 18 and byte 20 is 265 - 256 = 9. The pattern repeats every 256 bytes.
	for (size_t i = 0; i < sizeof(g_sector); ++i)
		g_sector[i] = uint8_t(i * 13 + 5);
	g_haveSector = present;
}

extern "C" TV_EXPORT void TestPlugin_SetIrqResult(int32_t result)
{
	// Takes effect at the next call of IrqHandler, so it may be set after the host has fetched the
	// handler.
	g_irqResult = result;
}

extern "C" TV_EXPORT uintptr_t* TestPlugin_LastWindow()
{
	// A held GS open stores its window only once it is released; until then this still gives the
	// earlier one.
	return g_lastWindow;
}

// ------------------------------------------------------------------------------------------------------------------
// Identification
// ------------------------------------------------------------------------------------------------------------------
uint32_t TV_CALLBACK KOVAgetLibType()
{
	Record("KOVAgetLibType");
	// May combine several bits. The same value decides through TP_SERVES which groups of functions
	// below are compiled in.
	return TP_TYPE;
}

#ifndef TP_NO_LIBNAME
const char* TV_CALLBACK KOVAgetLibName()
{
	Record("KOVAgetLibName");
	return TP_NAME;
}
#endif

#ifndef TP_NO_LIBVERSION2
// The version is chosen in order: TP_PAD_VERSION for the PAD type, then TP_VERSION for any type,
// then a word built from the interface version of the type asked for.
uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t type)
{
	Record(Format("KOVAgetLibVersion2 %u", type));
#ifdef TP_PAD_VERSION
	// Tested before TP_VERSION, so a library can report a different version for PAD alone.
	if (type == PluginType_PAD)
		return TP_PAD_VERSION;
#endif
#ifdef TP_VERSION
	return TP_VERSION;
#else
	// Stays 0 for a type not listed, so such a request gets a word with interface version 0 but
	// the usual revision and build.
	uint32_t api = 0;
	switch (type)
	{
		case PluginType_GS: api = PluginApiVersion_GS; break;
		case PluginType_PAD: api = PluginApiVersion_PAD; break;
		case PluginType_SPU2: api = PluginApiVersion_SPU2; break;
		case PluginType_CDVD: api = PluginApiVersion_CDVD; break;
		case PluginType_USB: api = PluginApiVersion_USB; break;
		case PluginType_FW: api = PluginApiVersion_FW; break;
		case PluginType_DEV9: api = PluginApiVersion_DEV9; break;
		default: break;
	}
	return PLUGIN_VERSION_WORD(api, 1, 2, 3);
#endif
}
#endif

#ifndef TP_NO_SETEMUVERSION
void TV_CALLBACK KOVAsetEmuVersion(const char* hostName, uint32_t hostVersion)
{
	Record(Format("KOVAsetEmuVersion %s %x", hostName, hostVersion));
}
#endif

// ------------------------------------------------------------------------------------------------------------------
// Common functions
// ------------------------------------------------------------------------------------------------------------------
#ifdef TP_NO_CLOSE
#define TP_COMMON_CLOSE(type)
#else
// The preprocessor joins the type to the name, so GS gives GSclose and the record "GSclose". The
// sleep comes before the record and outside the lock: while it lasts, other threads can read the
// log, and the close is not yet in it.
#define TP_COMMON_CLOSE(type)                                                                                          \
	void TV_CALLBACK type##close()                                                                                     \
	{                                                                                                                  \
		if (g_closeDelayMs > 0)                                                                                        \
			std::this_thread::sleep_for(std::chrono::milliseconds(g_closeDelayMs));                                    \
		Record(#type "close");                                                                                         \
	}
#endif

// Defines what every type has in common. Saving and loading copy exactly TP_FREEZE_SIZE bytes
// without looking at data->size, so the host's buffer must be that large. With TP_FREEZE_FAILS a
// size request still succeeds, which lets the host get as far as the save or load that then
// returns -1. A null folder is logged as "(null)".
#define TP_COMMON(type)                                                                                                \
	TP_COMMON_CLOSE(type)                                                                                              \
	void TV_CALLBACK type##shutdown()                                                                                  \
	{                                                                                                                  \
		Record(#type "shutdown");                                                                                      \
	}                                                                                                                  \
	void TV_CALLBACK type##setSettingsDir(const char* folder)                                                          \
	{                                                                                                                  \
		Record(Format(#type "setSettingsDir %s", folder ? folder : "(null)"));                                         \
	}                                                                                                                  \
	void TV_CALLBACK type##setLogDir(const char* folder)                                                               \
	{                                                                                                                  \
		Record(Format(#type "setLogDir %s", folder ? folder : "(null)"));                                              \
	}                                                                                                                  \
	int32_t TV_CALLBACK type##freeze(int32_t mode, freezeData* data)                                                   \
	{                                                                                                                  \
		Record(Format(#type "freeze %d", mode));                                                                       \
		if (TP_FREEZE_FAILS && mode != FreezeMode_Size)                                                                \
			return -1;                                                                                                 \
		if (mode == FreezeMode_Size)                                                                                   \
			data->size = TP_FREEZE_SIZE;                                                                               \
		else if (mode == FreezeMode_Save && TP_FREEZE_SIZE > 0)                                                        \
			std::memcpy(data->data, g_block, TP_FREEZE_SIZE);                                                          \
		else if (mode == FreezeMode_Load && TP_FREEZE_SIZE > 0)                                                        \
			std::memcpy(g_block, data->data, TP_FREEZE_SIZE);                                                          \
		return 0;                                                                                                      \
	}                                                                                                                  \
	int32_t TV_CALLBACK type##test()                                                                                   \
	{                                                                                                                  \
		Record(#type "test");                                                                                          \
		return TP_TEST_RESULT;                                                                                         \
	}                                                                                                                  \
	void TV_CALLBACK type##configure()                                                                                 \
	{                                                                                                                  \
		Record(#type "configure");                                                                                     \
		if (g_configureThrows.load())                                                                                  \
			throw std::runtime_error("the configuration dialog failed");                                               \
	}                                                                                                                  \
	void TV_CALLBACK type##about()                                                                                     \
	{                                                                                                                  \
		Record(#type "about");                                                                                         \
	}

// Adds init and keyEvent for every type but PAD, whose init takes the ports and whose PADkeyEvent
// hands events out instead of receiving them. Here the event pointer must not be null, since its
// fields are logged.
#define TP_COMMON_NOPAD(type)                                                                                          \
	TP_COMMON(type)                                                                                                    \
	int32_t TV_CALLBACK type##init()                                                                                   \
	{                                                                                                                  \
		Record(#type "init");                                                                                          \
		return TP_INIT_RESULT;                                                                                         \
	}                                                                                                                  \
	void TV_CALLBACK type##keyEvent(keyEvent* ev)                                                                      \
	{                                                                                                                  \
		Record(Format(#type "keyEvent %u %u", ev->key, ev->event));                                                    \
	}

// ------------------------------------------------------------------------------------------------------------------
// GS
// ------------------------------------------------------------------------------------------------------------------
#if TP_SERVES(0x01)
TP_COMMON_NOPAD(GS)

int32_t TV_CALLBACK GSopen(uintptr_t* windowHandle, const char* title, int32_t mode)
{
	// Recorded before the hold, so a test can see that the open has been entered while it hangs.
	Record(Format("GSopen %s %d", title, mode));
	WaitWhileOpenIsHeld();
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}

#ifdef TP_GSOPEN2
int32_t TV_CALLBACK GSopen2(uintptr_t* windowHandle, uint32_t flags)
{
	// The flags appear in decimal. Hold, window and result work as in GSopen, but the record has
	// its own name, so a test can tell which of the two the host chose.
	Record(Format("GSopen2 %u", flags));
	WaitWhileOpenIsHeld();
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
#endif

#ifndef TP_NO_GSVSYNC
void TV_CALLBACK GSvsync(int32_t field)
{
	Record(Format("GSvsync %d", field));
}
#endif

// The transfers log the quadword count and the first 32-bit word, enough to recognise a packet
// without keeping it. The data must hold at least one word, even for a count of 0.
void TV_CALLBACK GSgifTransfer2(const uint32_t* data, uint32_t qwc)
{
	Record(Format("GSgifTransfer2 %u %08x", qwc, data[0]));
}
void TV_CALLBACK GSgifTransfer3(const uint32_t* data, uint32_t qwc)
{
	Record(Format("GSgifTransfer3 %u %08x", qwc, data[0]));
}
void TV_CALLBACK GSsetBaseMem(void*)
{
	Record("GSsetBaseMem");
}
void TV_CALLBACK GSwriteCSR(uint32_t value)
{
	Record(Format("GSwriteCSR %x", value));
}

#ifndef TP_NO_GSREADFIFO
void TV_CALLBACK GSreadFIFO(uint64_t* dest)
{
	Record("GSreadFIFO");
	// Each read yields a new quadword whose halves are complements: the first gives 1 and
	// 0xFFFFFFFFFFFFFFFE. A test can thus spot a lost, repeated or half-copied read.
	// TestPlugin_Clear does not restart the counter.
	++g_fifoCounter;
	dest[0] = g_fifoCounter;
	dest[1] = ~g_fifoCounter;
}
#endif

#ifndef TP_LEAN_GS
// From here to the end of the GS group come the exports that TP_LEAN_GS leaves out.
void TV_CALLBACK GSgifTransfer(const uint32_t* data, uint32_t qwc)
{
	Record(Format("GSgifTransfer %u %08x", qwc, data[0]));
}
void TV_CALLBACK GSreadFIFO2(uint64_t* dest, uint32_t qwc)
{
	Record(Format("GSreadFIFO2 %u", qwc));
	// The constant fill differs from the counting pattern of GSreadFIFO, so the data shows which
	// reader filled the buffer. 2 quadwords write 32 bytes.
	std::memset(dest, 0x5A, size_t(qwc) * 16);
}
int32_t TV_CALLBACK GSmakeSnapshot(const char* folder)
{
	Record(Format("GSmakeSnapshot %s", folder));
	return 0;
}
void TV_CALLBACK GSirqCallback(PluginCallback)
{
	Record("GSirqCallback");
}
void TV_CDECL GSprintf(int32_t, const char* format, ...)
{
	// Only the format string is logged; the arguments after it are not read or expanded.
	Record(Format("GSprintf %s", format));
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
void TV_CALLBACK GSsetExclusive(int32_t enable)
{
	Record(Format("GSsetExclusive %d", enable));
}
void TV_CALLBACK GSchangeSaveState(int32_t slot, const char* filename)
{
	Record(Format("GSchangeSaveState %d %s", slot, filename));
}
void TV_CALLBACK GSgetTitleInfo2(char* dest, uint32_t size)
{
	Record("GSgetTitleInfo2");
	// Cut to fit when the buffer is small, with the terminating zero counted in size.
	std::snprintf(dest, size, "Test GS title");
}
void TV_CALLBACK GSreset()
{
	Record("GSreset");
}
void TV_CALLBACK GSgifSoftReset(uint32_t mask)
{
	Record(Format("GSgifSoftReset %u", mask));
}
#endif
#endif

// ------------------------------------------------------------------------------------------------------------------
// PAD
// ------------------------------------------------------------------------------------------------------------------
#if TP_SERVES(0x02)
TP_COMMON(PAD)

namespace
{
// A press and a release of the same key, handed out by address, so the host gets pointers into
// this array.
keyEvent g_keys[2] = {{0x41, KeyEvent_Pressed}, {0x41, KeyEvent_Released}};
int g_keyIndex = 0;
} // namespace

// PAD has its own init because of the ports argument. It returns 0 whatever TP_INIT_RESULT says.
int32_t TV_CALLBACK PADinit(uint32_t ports)
{
	Record(Format("PADinit %u", ports));
	return 0;
}
int32_t TV_CALLBACK PADopen(uintptr_t* windowHandle)
{
	Record("PADopen");
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
uint8_t TV_CALLBACK PADstartPoll(int32_t pad)
{
	Record(Format("PADstartPoll %d", pad));
	// Fixed answers, here and in PADpoll and PADquery: they depend on neither the pad nor the
	// value sent, so tests can compare them directly.
	return 0xFF;
}
uint8_t TV_CALLBACK PADpoll(uint8_t value)
{
	Record(Format("PADpoll %u", value));
	return 0x41;
}
uint32_t TV_CALLBACK PADquery()
{
	Record("PADquery");
	return 3;
}
// Two events, then none.
keyEvent* TV_CALLBACK PADkeyEvent()
{
	Record("PADkeyEvent");
	// The index only counts up, so the two events come once for as long as the library stays
	// loaded; every later call gives null but is still recorded.
	return g_keyIndex < 2 ? &g_keys[g_keyIndex++] : nullptr;
}
void TV_CALLBACK PADupdate(int32_t pad)
{
	Record(Format("PADupdate %d", pad));
}
#endif

// ------------------------------------------------------------------------------------------------------------------
// SPU2
// ------------------------------------------------------------------------------------------------------------------
#if TP_SERVES(0x04)
TP_COMMON_NOPAD(SPU2)

int32_t TV_CALLBACK SPU2open(uintptr_t* windowHandle)
{
	// Unlike the GS opens, this one never waits on the hold.
	Record("SPU2open");
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
#ifndef TP_LEAN_SPU2
void TV_CALLBACK SPU2reset()
{
	Record("SPU2reset");
}
#endif
void TV_CALLBACK SPU2write(uint32_t address, uint16_t value)
{
	// The fixed widths of 8 and 4 hex digits keep the lines uniform: value 0x1F is logged as 001f.
	Record(Format("SPU2write %08x %04x", address, value));
}
uint16_t TV_CALLBACK SPU2read(uint32_t address)
{
	Record(Format("SPU2read %08x", address));
	return 0;
}
// None of the four DMA functions touches the buffer. They log the count only, so memory the host
// passes to a read keeps its old contents.
void TV_CALLBACK SPU2readDMA4Mem(uint16_t*, uint32_t count)
{
	Record(Format("SPU2readDMA4Mem %u", count));
}
void TV_CALLBACK SPU2readDMA7Mem(uint16_t*, uint32_t count)
{
	Record(Format("SPU2readDMA7Mem %u", count));
}
void TV_CALLBACK SPU2writeDMA4Mem(uint16_t*, uint32_t count)
{
	Record(Format("SPU2writeDMA4Mem %u", count));
}
void TV_CALLBACK SPU2writeDMA7Mem(uint16_t*, uint32_t count)
{
	Record(Format("SPU2writeDMA7Mem %u", count));
}
void TV_CALLBACK SPU2interruptDMA4()
{
	Record("SPU2interruptDMA4");
}
void TV_CALLBACK SPU2interruptDMA7()
{
	Record("SPU2interruptDMA7");
}
uint32_t TV_CALLBACK SPU2ReadMemAddr(int32_t core)
{
	Record(Format("SPU2ReadMemAddr %d", core));
	return 0;
}
// The callbacks are not stored, so this plug-in never raises an interrupt by itself.
void TV_CALLBACK SPU2irqCallback(PluginCallback, PluginCallback, PluginCallback)
{
	Record("SPU2irqCallback");
}
void TV_CALLBACK SPU2setClockPtr(uint32_t*)
{
	Record("SPU2setClockPtr");
}
void TV_CALLBACK SPU2setDMABaseAddr(uintptr_t)
{
	Record("SPU2setDMABaseAddr");
}
#endif

// ------------------------------------------------------------------------------------------------------------------
// CDVD
// ------------------------------------------------------------------------------------------------------------------
#if TP_SERVES(0x08)
TP_COMMON_NOPAD(CDVD)

// CDVDclose is the common close.
int32_t TV_CALLBACK CDVDopen(const char* path)
{
	// A null path is allowed and logged as "(null)". No window is passed, so g_lastWindow stays
	// unchanged.
	Record(Format("CDVDopen %s", path ? path : "(null)"));
	return TP_OPEN_RESULT;
}
int32_t TV_CALLBACK CDVDreadTrack(uint32_t lsn, int32_t mode)
{
	Record(Format("CDVDreadTrack %u %d", lsn, mode));
	// Succeeds for every sector without reading anything; whether data follows is decided by
	// CDVDgetBuffer.
	return 0;
}
uint8_t* TV_CALLBACK CDVDgetBuffer()
{
	Record("CDVDgetBuffer");
	// Every track read leads to the same buffer, whatever sector was asked for. Null after
	// TestPlugin_SetSector(false) plays a read that brought no data.
	return g_haveSector ? g_sector : nullptr;
}
int32_t TV_CALLBACK CDVDreadSubQ(uint32_t, CdvdSubQ*)
{
	Record("CDVDreadSubQ");
	// The failure leaves the caller's structure unwritten, as in CDVDgetTN and CDVDgetTD, so the
	// host must not use its contents.
	return -1;
}
int32_t TV_CALLBACK CDVDgetTN(CdvdTrackNumbers*)
{
	Record("CDVDgetTN");
	return -1;
}
int32_t TV_CALLBACK CDVDgetTD(uint8_t, CdvdTrackDescriptor*)
{
	Record("CDVDgetTD");
	return -1;
}
int32_t TV_CALLBACK CDVDgetTOC(void* toc)
{
	Record("CDVDgetTOC");
	// The copy is made even when the result reports a failure; the destination needs room for
	// CDVD_TOC_SIZE bytes.
	std::memcpy(toc, g_toc, sizeof(g_toc));
	return g_tocResult;
}
int32_t TV_CALLBACK CDVDgetDiskType()
{
	Record("CDVDgetDiskType");
	return 0;
}
int32_t TV_CALLBACK CDVDgetTrayStatus()
{
	Record("CDVDgetTrayStatus");
	return 0;
}
int32_t TV_CALLBACK CDVDctrlTrayOpen()
{
	Record("CDVDctrlTrayOpen");
	return 0;
}
int32_t TV_CALLBACK CDVDctrlTrayClose()
{
	Record("CDVDctrlTrayClose");
	return 0;
}
#ifndef TP_LEAN_CDVD
void TV_CALLBACK CDVDnewDiskCB(PluginCallback)
{
	Record("CDVDnewDiskCB");
}
// Three arguments and nothing else to do: the host's stack-balance stress loop calls this one.
int32_t TV_CALLBACK CDVDreadSector(uint8_t* dest, uint32_t lsn, int32_t mode)
{
	// Makes no record, so the call appears in neither log nor counts. The first byte mixes both
	// arguments to show that they arrived intact: sector 300 with mode 2 gives 302 - 256 = 46. A
	// null destination is accepted.
	if (dest)
		dest[0] = uint8_t(lsn + mode);
	return 0;
}
int32_t TV_CALLBACK CDVDgetBuffer2(uint8_t* dest)
{
	Record("CDVDgetBuffer2");
	// Only the first 2048 of the 2352 bytes are copied, and g_haveSector plays no part here.
	std::memcpy(dest, g_sector, 2048);
	return 0;
}
int32_t TV_CALLBACK CDVDgetDualInfo(int32_t* layerType, uint32_t* layer1Start)
{
	Record("CDVDgetDualInfo");
	*layerType = 0;
	*layer1Start = 0;
	// The outputs are set to 0 before returning 1, so the caller has defined values whichever way
	// it takes the result.
	return 1;
}
#endif
#endif

// ------------------------------------------------------------------------------------------------------------------
// USB, FW, DEV9
// ------------------------------------------------------------------------------------------------------------------
#if TP_SERVES(0x20)
TP_COMMON_NOPAD(USB)

int32_t TV_CALLBACK USBopen(uintptr_t* windowHandle)
{
	Record("USBopen");
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
uint8_t TV_CALLBACK USBread8(uint32_t address)
{
	Record(Format("USBread8 %08x", address));
	// All USB reads give 0 whatever was written before; the writes are only logged and no register
	// state is kept.
	return 0;
}
uint16_t TV_CALLBACK USBread16(uint32_t address)
{
	Record(Format("USBread16 %08x", address));
	return 0;
}
uint32_t TV_CALLBACK USBread32(uint32_t address)
{
	Record(Format("USBread32 %08x", address));
	return 0;
}
void TV_CALLBACK USBwrite8(uint32_t address, uint8_t value)
{
	// The address has 8 hex digits but the value no padding, so 0x0A is logged as "a". The other
	// USB, FW and DEV9 writes use the same form.
	Record(Format("USBwrite8 %08x %x", address, value));
}
void TV_CALLBACK USBwrite16(uint32_t address, uint16_t value)
{
	Record(Format("USBwrite16 %08x %x", address, value));
}
void TV_CALLBACK USBwrite32(uint32_t address, uint32_t value)
{
	Record(Format("USBwrite32 %08x %x", address, value));
}
void TV_CALLBACK USBirqCallback(PluginCyclesCallback)
{
	Record("USBirqCallback");
}
PluginIrqHandler TV_CALLBACK USBirqHandler()
{
	Record("USBirqHandler");
	// The host gets a function pointer to call later; those calls are logged as "IrqHandler",
	// apart from this request.
	return IrqHandler;
}
#endif

#if TP_SERVES(0x40)
// FW has no handler getter like USB and DEV9, so IrqHandler is never reached through it.
TP_COMMON_NOPAD(FW)

int32_t TV_CALLBACK FWopen(uintptr_t* windowHandle)
{
	Record("FWopen");
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
uint32_t TV_CALLBACK FWread32(uint32_t address)
{
	Record(Format("FWread32 %08x", address));
	// As with USB, a read does not reflect an earlier FWwrite32.
	return 0;
}
void TV_CALLBACK FWwrite32(uint32_t address, uint32_t value)
{
	Record(Format("FWwrite32 %08x %x", address, value));
}
void TV_CALLBACK FWirqCallback(PluginCallback)
{
	Record("FWirqCallback");
}
#endif

#if TP_SERVES(0x10)
TP_COMMON_NOPAD(DEV9)

int32_t TV_CALLBACK DEV9open(uintptr_t* windowHandle)
{
	Record("DEV9open");
	// In a library serving several types this replaces the window stored by whichever open came
	// before.
	g_lastWindow = windowHandle;
	return TP_OPEN_RESULT;
}
uint8_t TV_CALLBACK DEV9read8(uint32_t address)
{
	Record(Format("DEV9read8 %08x", address));
	return 0;
}
uint16_t TV_CALLBACK DEV9read16(uint32_t address)
{
	Record(Format("DEV9read16 %08x", address));
	return 0;
}
uint32_t TV_CALLBACK DEV9read32(uint32_t address)
{
	Record(Format("DEV9read32 %08x", address));
	return 0;
}
void TV_CALLBACK DEV9write8(uint32_t address, uint8_t value)
{
	Record(Format("DEV9write8 %08x %x", address, value));
}
void TV_CALLBACK DEV9write16(uint32_t address, uint16_t value)
{
	Record(Format("DEV9write16 %08x %x", address, value));
}
void TV_CALLBACK DEV9write32(uint32_t address, uint32_t value)
{
	Record(Format("DEV9write32 %08x %x", address, value));
}
// Both DEV9 transfers log only the size, as a signed number; the memory behind the pointer is
// neither read nor written.
void TV_CALLBACK DEV9readDMA8Mem(uint32_t*, int32_t size)
{
	Record(Format("DEV9readDMA8Mem %d", size));
}
void TV_CALLBACK DEV9writeDMA8Mem(uint32_t*, int32_t size)
{
	Record(Format("DEV9writeDMA8Mem %d", size));
}
void TV_CALLBACK DEV9irqCallback(PluginCyclesCallback)
{
	Record("DEV9irqCallback");
}
PluginIrqHandler TV_CALLBACK DEV9irqHandler()
{
	Record("DEV9irqHandler");
	// Returns the same function as USBirqHandler, so one TestPlugin_SetIrqResult call sets the
	// answer for both devices.
	return IrqHandler;
}
#endif
