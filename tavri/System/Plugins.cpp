// The process-wide plug-in function pointers, the host state handed to plug-ins, and the host functions that stand
// in for required exports a plug-in lacks.

#include "System/Plugins.h"
#include "System/PluginStandIns.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Utilities/Console.h"

#define TAVRI_DEFINE_HOST_POINTER(result, name, params) name##Fn name = nullptr;
TAVRI_GS_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_GS_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_PAD_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_PAD_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_SPU2_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_SPU2_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_CDVD_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_CDVD_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_USB_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_USB_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_FW_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_FW_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_DEV9_REQUIRED_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
TAVRI_DEV9_OPTIONAL_EXPORTS(TAVRI_DEFINE_HOST_POINTER)
#undef TAVRI_DEFINE_HOST_POINTER
GSprintfFn GSprintf = nullptr;

uintptr_t pluginWindowHandle = 0;
PluginIrqHandler usbInterruptHandler = nullptr;
PluginIrqHandler dev9InterruptHandler = nullptr;

// Starts at the plain data size, so a buffer copy made before the first track read still has a
// valid length.
s32 cdvdLastReadSize = 2048;
u32 cdvdLastReadLsn = 0;

static bool InterruptAccepted(PluginIrqHandler handler)
{
	return handler == nullptr || handler() == 1;
}

bool usbInterruptAccepted()
{
	return InterruptAccepted(usbInterruptHandler);
}

bool dev9InterruptAccepted()
{
	return InterruptAccepted(dev9InterruptHandler);
}

__jitcallable void TV_CALLBACK GsIrqIgnore() {}

// ------------------------------------------------------------------------------------------------------------------
// Host stand-ins
// ------------------------------------------------------------------------------------------------------------------
namespace PluginStandIns
{
// Atomic, because the exchange in GSreadFIFO2 decides which caller prints the warning. It is not
// reset, so the text appears once per process.
static std::atomic<bool> s_warnedNoFifoReader{false};

void TV_CALLBACK Nothing() {}
void TV_CALLBACK KeyEventNothing(keyEvent*) {}
void TV_CALLBACK SetDirNothing(const char*) {}
s32 TV_CALLBACK TestPasses()
{
	return 0;
}

s32 TV_CALLBACK FreezeNothing(s32 mode, freezeData* data)
{
	// Answering the size query with 0 tells the host there is no state to store. The other modes
	// report success and leave the data untouched.
	if (mode == FreezeMode_Size && data != nullptr)
		data->size = 0;
	return 0;
}

void TV_CALLBACK GSgifTransfer(const u32* data, u32 qwc)
{
	::GSgifTransfer2(data, qwc);
}

void TV_CALLBACK GSreadFIFO2(u64* dest, u32 qwc)
{
	if (::GSreadFIFO == nullptr)
	{
		// A GS plug-in with neither reader leaves downloads without a source. The guest still waits for its
		// quadwords, so it gets zeros rather than a call through a null pointer.
		std::memset(dest, 0, size_t(qwc) * 16);
		if (!s_warnedNoFifoReader.exchange(true))
			Console.Warning("GS plugin has neither GSreadFIFO2 nor GSreadFIFO: GS downloads read as zeros.");
		return;
	}
	// The older reader delivers one quadword per call, which is two u64 values. With qwc = 3 the
	// writes start at dest + 0, dest + 2 and dest + 4.
	for (u32 i = 0; i < qwc; ++i)
		::GSreadFIFO(dest + 2 * i);
}

s32 TV_CALLBACK GSmakeSnapshot(const char*)
{
	return 0;
}

void TV_CALLBACK GSirqCallback(PluginCallback) {}

void TV_CDECL GSprintf(s32, const char* format, ...)
{
	char message[512];
	va_list args;
	va_start(args, format);
	// Output longer than 511 characters is cut off, and the terminator still fits.
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	// The finished text goes through "%s" so that a percent sign in it is not taken as a new
	// format.
	Console.WriteLine("%s", message);
}

void TV_CALLBACK GSsetGameCRC(u32, s32) {}
void TV_CALLBACK GSsetFrameSkip(s32) {}
void TV_CALLBACK GSsetVsync(s32) {}
void TV_CALLBACK GSsetExclusive(s32) {}
void TV_CALLBACK GSchangeSaveState(s32, const char*) {}

void TV_CALLBACK GSgetTitleInfo2(char* dest, u32 size)
{
	// The title takes three bytes with its terminator. A buffer of one or two bytes gets an empty
	// string, and size 0 is not written to at all.
	if (size >= 3)
		std::memcpy(dest, "GS", 3);
	else if (size > 0)
		dest[0] = 0;
}

// The attribute register (offset 0x19A) of both sound cores, set to 0x8000: the cores' reset state.
void TV_CALLBACK SPU2reset()
{
	::SPU2write(0x1F90019A, 0x8000);
	::SPU2write(0x1F90059A, 0x8000);
}

s32 TV_CALLBACK PADsetSlot(u8, u8)
{
	return 0;
}

s32 TV_CALLBACK PADqueryMtap(u8)
{
	return 0;
}

void TV_CALLBACK CDVDnewDiskCB(PluginCallback) {}

s32 TV_CALLBACK CDVDreadSector(u8* dest, u32 lsn, s32 mode)
{
	if (::CDVDreadTrack(lsn, mode) < 0)
		return -1;
	if (const s32 size = CdvdReadModeSize(mode); size != 0)
		cdvdLastReadSize = size;
	cdvdLastReadLsn = lsn;
	return ::CDVDgetBuffer2(dest);
}

s32 TV_CALLBACK CDVDgetBuffer2(u8* dest)
{
	// The plug-in hands out a pointer to its own buffer, and null becomes the error value -2.
	const u8* sector = ::CDVDgetBuffer();
	if (sector == nullptr)
		return -2;
	std::memcpy(dest, sector, size_t(cdvdLastReadSize));
	return 0;
}

s32 TV_CALLBACK CDVDgetDualInfo(s32* layerType, u32* layer1Start)
{
	u8 toc[CDVD_TOC_SIZE] = {};
	// Without a table of contents the result is 0 and both outputs keep their old values.
	if (::CDVDgetTOC(toc) != 0)
		return 0;

	const u8 layers = toc[14];
	// Joins three bytes, highest first: 03 10 00 gives 0x031000, and taking 0x2FFFF off leaves
	// sector 0x1001.
	const auto be24 = [&](int at) { return (u32(toc[at]) << 16) | (u32(toc[at + 1]) << 8) | u32(toc[at + 2]); };
	// A value of 0x30 has a bit of 0x60 and also 0x10, so the type is 2. With 0x20 it is 1, and
	// with 0x10 alone it is 0.
	if ((layers & 0x60) && (layers & 0x10))
	{
		// Opposite track path: the second layer's data area is given at bytes 25-27.
		*layerType = 2;
		*layer1Start = be24(25) - 0x2FFFF;
	}
	else
	{
		*layerType = (layers & 0x60) ? 1 : 0;
		*layer1Start = be24(21) - 0x2FFFF;
	}
	return 1;
}
} // namespace PluginStandIns
