// Halvek: the minimal GS plug-in. It takes the whole GS interface, parses every GS packet with the full
// plug-in's GIF parser, and draws nothing. It makes a small hidden window for the host, logs what it is
// asked, and keeps the profile variant's logging setting.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "HalvekRegisters.h"
#include "HalvekWindow.h"
#include "MinimalFrame.h"

namespace
{
ProfileVariantFrame s_frame("halvek.ini", "/Halvek.log");
PluginCallback s_irqCallback = nullptr;
u32 s_lastTag = 0;

constexpr u32 Vu1MemoryBytes = 0x4000;

// Written to the log while logging is on, and always to standard output.
void Log(const char* fmt, ...) MINIMAL_PRINTF(1, 2);
void Log(const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	if (s_frame.logging == 1)
		s_frame.Write(text);
	std::printf("Halvek:%s", text);
	std::fflush(stdout);
}

void WriteLogOnly(const char* text)
{
	if (s_frame.logging == 1)
		s_frame.Write(text);
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_GS;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Halvek Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x60001;
}

int32_t TV_CALLBACK GSinit()
{
	s_frame.LoadSetting();
	s_frame.OpenLog();
	if (s_frame.logging == 1)
	{
		char text[64];
		std::snprintf(text, sizeof(text), "Halvek plugin version %d,%d\n", 0, 1);
		s_frame.Write(text);
		s_frame.Write("GS init\n");
	}
	Log("Initializing Halvek\n");
	return 0;
}

void TV_CALLBACK GSshutdown()
{
	Log("Shutting down Halvek\n");
	HalvekWindow::Destroy();
	s_frame.CloseLog();
}

int32_t TV_CALLBACK GSopen(uintptr_t* windowHandle, const char* title, int32_t threadMode)
{
	WriteLogOnly("GS open\n");
	if (!HalvekWindow::Create(title))
	{
		WriteLogOnly("Failed to create window. Exiting...");
		return -1;
	}
	if (windowHandle)
		*windowHandle = HalvekWindow::Handle();
	Halvek::InstallHandlers(threadMode);
	for (GifPathState& path : Halvek::paths)
		path.mode = GifMode_Packed;
	Log("Opening Halvek\n");
	return 0;
}

void TV_CALLBACK GSclose()
{
	Log("Closing Halvek\n");
}

void TV_CALLBACK GSreset()
{
	Log("Doing a reset of the GS plugin.");
}

void TV_CALLBACK GSgifSoftReset(uint32_t)
{
	Log("Doing a soft reset of the GS plugin.\n");
}

void TV_CALLBACK GSgifTransfer(const uint32_t* data, uint32_t qwc)
{
	Halvek::Transfer(Halvek::paths[3], data, qwc);
}

// Path 1 is limited to the end of VU1 memory but never continues at its start.
void TV_CALLBACK GSgifTransfer1(const uint32_t* vu1Memory, uint32_t address)
{
	address &= (Vu1MemoryBytes - 1) & ~15u;
	Halvek::Transfer(Halvek::paths[0], vu1Memory + address / 4, (Vu1MemoryBytes - address) / 16);
}

void TV_CALLBACK GSgifTransfer2(const uint32_t* data, uint32_t qwc)
{
	Halvek::Transfer(Halvek::paths[1], data, qwc);
}

void TV_CALLBACK GSgifTransfer3(const uint32_t* data, uint32_t qwc)
{
	Halvek::Transfer(Halvek::paths[2], data, qwc);
}

int32_t TV_CALLBACK GSgetLastTag(uint32_t* tag)
{
	*tag = s_lastTag;
	s_lastTag = 0;
	return 0;
}

void TV_CALLBACK GSsetFrameSkip(int32_t skip)
{
	SetFrameSkipHandlers(skip != 0);
	Log("Frameskip set to %d.\n", skip);
}

void TV_CALLBACK GSsetGameCRC(uint32_t crc, int32_t options)
{
	Log("Setting the crc to '%x' with 0x%x for options.\n", crc, options);
}

int32_t TV_CALLBACK GSmakeSnapshot(const char*)
{
	Log("Taking a snapshot.\n");
	return 0;
}

void TV_CALLBACK GSmakeSnapshot2(const char* path, int32_t*, int32_t)
{
	Log("Taking a snapshot to %s.\n", path ? path : "");
}

int32_t TV_CALLBACK GSsetupRecording(int32_t start, void*)
{
	Log(start ? "Pretending to record.\n" : "Pretending to stop recording.\n");
	return 1;
}

void TV_CDECL GSprintf(int32_t, const char* fmt, ...)
{
	char text[512];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	if (s_frame.logging == 1)
	{
		s_frame.Write("GSprintf:");
		s_frame.Write(text);
	}
	std::printf("GSprintf:%s", text);
	std::fflush(stdout);
}

int32_t TV_CALLBACK GStest()
{
	Log("Testing Halvek\n");
	return 0;
}

void TV_CALLBACK GSirqCallback(PluginCallback callback)
{
	s_irqCallback = callback;
}

// Nothing is saved, loaded or sized.
int32_t TV_CALLBACK GSfreeze(int32_t, freezeData*)
{
	return 0;
}

extern "C" TV_EXPORT int32_t TV_CALLBACK GSsetWindowInfo(void*)
{
	return 0;
}

extern "C" TV_EXPORT void TV_CALLBACK GSgetDriverInfo(void*) {}

void TV_CALLBACK GSvsync(int32_t) {}

void TV_CALLBACK GSkeyEvent(keyEvent*) {}

// Read-backs leave the host's buffer as it is.
void TV_CALLBACK GSreadFIFO(uint64_t*) {}

void TV_CALLBACK GSreadFIFO2(uint64_t*, uint32_t) {}

void TV_CALLBACK GSwriteCSR(uint32_t) {}

void TV_CALLBACK GSsetBaseMem(void*) {}

void TV_CALLBACK GSchangeSaveState(int32_t, const char*) {}

void TV_CALLBACK GSconfigure()
{
	s_frame.ShowConfigureDialog();
}

void TV_CALLBACK GSabout()
{
	s_frame.ShowAboutDialog();
}
