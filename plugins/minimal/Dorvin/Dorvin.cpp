// Dorvin: the minimal pad plug-in. It reports no pad input at all, but turns the keys pressed in the host's
// output window into key events, which is how the host's hot keys reach it while Dorvin is the pad plug-in.

#include "MinimalFrame.h"
#include "PendingKey.h"
#include "WindowHook.h"

namespace
{
ProfileVariantFrame s_frame("dorvin.ini", "/dorvin.log");
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_PAD;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Dorvin Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x20001;
}

// The log is written whatever the setting says; the setting is only loaded, shown and saved.
int32_t TV_CALLBACK PADinit(uint32_t)
{
	s_frame.LoadSetting();
	if (s_frame.OpenLog())
		s_frame.Write("PADinit\n");
	return 0;
}

void TV_CALLBACK PADshutdown()
{
	s_frame.CloseLog();
}

int32_t TV_CALLBACK PADopen(uintptr_t* windowHandle)
{
	PendingKey::Clear();
	WindowHook::Attach(windowHandle ? *windowHandle : 0);
	return 0;
}

void TV_CALLBACK PADclose()
{
	WindowHook::Detach();
}

keyEvent* TV_CALLBACK PADkeyEvent()
{
	WindowHook::Pump();
	return PendingKey::Take();
}

uint32_t TV_CALLBACK PADquery()
{
	return 3; // both pad ports
}

uint8_t TV_CALLBACK PADstartPoll(int32_t)
{
	return 0;
}

uint8_t TV_CALLBACK PADpoll(uint8_t)
{
	return 0;
}

void TV_CALLBACK PADupdate(int32_t) {}

extern "C" TV_EXPORT void TV_CALLBACK PADgsDriverInfo(void*) {}

// Nothing to save or load, and no size is reported: the block is left as the host gave it.
int32_t TV_CALLBACK PADfreeze(int32_t, freezeData*)
{
	return 0;
}

int32_t TV_CALLBACK PADtest()
{
	return 0;
}

void TV_CALLBACK PADconfigure()
{
	s_frame.ShowConfigureDialog();
}

void TV_CALLBACK PADabout()
{
	s_frame.ShowAboutDialog();
}
