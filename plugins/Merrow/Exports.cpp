// Merrow's exports: the plug-in interface's identification and PAD functions, and the older pad interface's.

#include "Merrow.h"

#include <cstring>

using namespace Merrow;

namespace
{
const char* LibName()
{
	static char name[256];
	// The buffer is static and so starts zeroed; its last byte is never written and ends the
	// string.
	std::strncpy(name, LibNameText, sizeof(name) - 1);
	return name;
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_PAD;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return LibName();
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return LibVersion;
}

uint32_t TV_CALLBACK PSEgetLibType()
{
	return PsxLibType;
}

const char* TV_CALLBACK PSEgetLibName()
{
	return LibName();
}

uint32_t TV_CALLBACK PSEgetLibVersion()
{
	return PsxLibVersion;
}

int32_t TV_CALLBACK PADinit(uint32_t)
{
	return 0;
}

void TV_CALLBACK PADshutdown() {}

int32_t TV_CALLBACK PADtest()
{
	return 0;
}

uint32_t TV_CALLBACK PADquery()
{
	return 3;
}

void TV_CALLBACK PADabout()
{
	ShowAbout();
}

void TV_CALLBACK PADsetSettingsDir(const char* folder)
{
	SetSettingsFolder(folder);
}

int32_t TV_CALLBACK PADopen(uintptr_t* windowHandle)
{
	// Opens are counted: only the first resets the state and loads the settings, and the input is
	// released when PADclose has matched each open.
	return Open(windowHandle);
}

void TV_CALLBACK PADclose()
{
	Close();
}

void TV_CALLBACK PADconfigure()
{
	// Does nothing while the plug-in is open.
	Configure();
}

uint8_t TV_CALLBACK PADstartPoll(int32_t port)
{
	return StartPoll(port);
}

uint8_t TV_CALLBACK PADpoll(uint8_t value)
{
	return Poll(value);
}

keyEvent* TV_CALLBACK PADkeyEvent()
{
	// The result points to one static record that a later call overwrites; it is null when closed
	// or when no key changed.
	return NextKeyEvent();
}

int32_t TV_CALLBACK PADreadPort1(uint8_t* record)
{
	// Reads no device: buttons are those of the last 0x42 poll. The record must hold 102 bytes, as
	// all are cleared first.
	return ReadPort(1, record);
}

int32_t TV_CALLBACK PADreadPort2(uint8_t* record)
{
	return ReadPort(2, record);
}
