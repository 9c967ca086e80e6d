// Kestin's exports: the plug-in interface's identification and PAD functions, and the older pad interface's.

#include "Configure.h"
#include "DeviceList.h"
#include "InputUpdate.h"
#include "Kestin.h"
#include "KestinUi.h"
#include "KeyEvents.h"
#include "PadState.h"
#include "Settings.h"

using namespace Kestin;

// Holds no pad state of its own: apart from the identification and version constants, every call
// goes straight on to the lifecycle, key-event, settings or pad code. The three KOVA calls also
// set g_hostIdentified, which the PSE calls leave alone.
uint32_t TV_CALLBACK KOVAgetLibType()
{
	g_hostIdentified = 1;
	return PluginType_PAD;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	g_hostIdentified = 1;
	return LibName();
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t type)
{
	g_hostIdentified = 1;
	// A question about another plug-in type gets 0, yet still counts as identification.
	return type == PluginType_PAD ? LibVersion : 0;
}

uint32_t TV_CALLBACK PSEgetLibType()
{
	return 8;
}

const char* TV_CALLBACK PSEgetLibName()
{
	return LibName();
}

uint32_t TV_CALLBACK PSEgetLibVersion()
{
	return 10;
}

int32_t TV_CALLBACK PADinit(uint32_t ports)
{
	return Init(ports);
}

void TV_CALLBACK PADshutdown()
{
	Shutdown();
}

int32_t TV_CALLBACK PADopen(uintptr_t* windowHandle)
{
	// The argument may be the window id itself or a pointer to one; Open works out which.
	return Open(windowHandle);
}

void TV_CALLBACK PADclose()
{
	Close();
}

keyEvent* TV_CALLBACK PADkeyEvent()
{
	// The result points at one static record that the next call overwrites.
	return NextKeyEvent();
}

int32_t TV_CALLBACK PADfreeze(int32_t mode, freezeData* data)
{
	return Freeze(mode, data);
}

void TV_CALLBACK PADconfigure()
{
	Configure();
}

void TV_CALLBACK PADabout()
{
	ShowAbout();
}

int32_t TV_CALLBACK PADtest()
{
	return 0;
}

void TV_CALLBACK PADsetSettingsDir(const char* folder)
{
	SetSettingsFolder(folder);
}

uint32_t TV_CALLBACK PADquery()
{
	return 3;
}

uint8_t TV_CALLBACK PADstartPoll(int32_t port)
{
	return PadStartPoll(port);
}

uint8_t TV_CALLBACK PADpoll(uint8_t value)
{
	return PadPoll(value);
}

int32_t TV_CALLBACK PADsetSlot(uint8_t port, uint8_t slot)
{
	return PadSetSlot(port, slot);
}

int32_t TV_CALLBACK PADqueryMtap(uint8_t port)
{
	return PadQueryMultitap(port);
}

void TV_CALLBACK PADupdate(int32_t pad)
{
	// Pad 0 becomes caller code 3 and pad 1 code 4. A sum outside 0 to 5 makes UpdatePads return
	// at once.
	UpdatePads(pad + Update_Pad0, 0);
}

int32_t TV_CALLBACK PADreadPort1(uint8_t* record)
{
	return ReadPort(1, record);
}

int32_t TV_CALLBACK PADreadPort2(uint8_t* record)
{
	return ReadPort(2, record);
}
