// Kestin's lifecycle: init and shutdown of the ports, open and close on the host's window, and the savestate
// block.

#include "Kestin.h"

#include "DeviceList.h"
#include "InputUpdate.h"
#include "KeyEvents.h"
#include "KeyQueue.h"
#include "PadLog.h"
#include "PadState.h"
#include "RawInputDevices.h"
#include "SdlDevices.h"
#include "Settings.h"
#include "WindowHooks.h"
#include "X11Connection.h"

#include "Utilities/VirtualKeys.h"

#include <cstdio>
#include <cstring>

namespace Kestin
{
int32_t g_openCount;
int32_t g_portInitialized[2];
int32_t g_freezePort;
uintptr_t g_window;
uintptr_t g_topWindow;
uint8_t g_windowActive;
uint8_t g_mouseCaptured;

const char* LibName()
{
	static char name[64];
	std::snprintf(name, sizeof(name), "Kestin svn (r%i)", Revision);
	return name;
}

const char* VersionText()
{
	static char text[64];
	std::snprintf(text, sizeof(text), "Kestin svn %i.%i.%i (r%i)", VersionMajor, VersionMinor, VersionPatch, Revision);
	return text;
}

namespace
{
void QueueModifierReleases()
{
	QueueKeyEvent(KeyEvent_Released, VirtualKey::Shift);
	QueueKeyEvent(KeyEvent_Released, VirtualKey::Menu);
	QueueKeyEvent(KeyEvent_Released, VirtualKey::Control);
}

// The window handle PADopen was given: the argument itself, or the handle it points at.
uintptr_t WindowFromArgument(uintptr_t* argument)
{
	const uintptr_t value = reinterpret_cast<uintptr_t>(argument);
	if (X11::IsWindow(value))
		return value;
	uintptr_t pointed = 0;
	if (X11::ReadWord(argument, &pointed) && X11::IsWindow(pointed))
		return pointed;
	return 0;
}

// Runs when the library is unloaded, or the process ends, with the plug-in still open or initialised: a host
// that never closed it must not leave the windows watched, the devices read or the X connection open behind
// code that is gone.
struct UnloadGuard
{
	UnloadGuard()
	{
		// What the unload steps use must outlive the guard: statics made on first use are made here, first.
		X11::Lock();
	}
	~UnloadGuard() { Unload(); }
};

// Made on the first init or open, after every static of the library, so that it is destroyed before them.
void ArmUnload()
{
	static UnloadGuard guard;
}

const char* const InvalidWindowText = "Invalid Window handle passed to Kestin.\n\nEither your emulator or gs plugin is "
									  "buggy,\nDespite the fact the emulator is about to\nblame Kestin for failing to "
									  "initialize.";
} // namespace

int32_t Init(uint32_t ports)
{
	ArmUnload();
	LoadSettingsOnce();
	for (int port = 0; port < PortCount; ++port)
	{
		if (!(ports & (1u << port)))
			continue;
		for (int slot = 0; slot < SlotCount; ++slot)
			ResetPad(port, slot);
		g_activeSlot[port] = 0;
		g_portInitialized[port] = 1;
		g_query.currentByte = 1;
		g_query.numBytes = 0;
		ClearKeyQueue();
		QueueModifierReleases();
		PadLogWrite("Kestin initialized\n\n");
	}
	return 0;
}

void Shutdown()
{
	PadLogWrite("Kestin shutdown.\n\n");
	for (auto& port : g_pads)
		for (PadState& pad : port)
			pad.initialized = 0;
	g_portInitialized[0] = g_portInitialized[1] = 0;
	DestroyDeviceList();
}

int32_t Open(uintptr_t* windowHandle)
{
	ArmUnload();
	if (g_openCount++ != 0)
		return 0;
	PadLogWrite("Kestin opened\n\n");
	g_mouseCaptured = !g_settings.mouseUnfocus;
	if (!g_window)
	{
		const uintptr_t window = WindowFromArgument(windowHandle);
		if (!window)
		{
			g_openCount = 0;
			ShowErrorBox(InvalidWindowText, "Non-Kestin Error");
			return -1;
		}
		g_window = window;
		g_topWindow = X11::TopLevelWindow(window);
	}
	if (!WindowHooks::AttachMain(g_window, g_topWindow))
	{
		g_openCount = 0;
		g_window = g_topWindow = 0;
		return -1;
	}
	if (g_settings.saveStateTitle)
		g_refreshTitle();
	RestoreFullScreenIfEscaped(g_topWindow);
	for (auto& port : g_pads)
		for (PadState& pad : port)
		{
			pad.sum = {};
			pad.lockedSum = {};
			pad.lockState = 0;
		}
	g_windowActive = 1;
	UpdateDeviceFocus(false);
	return 0;
}

void Close()
{
	if (g_openCount <= 0 || --g_openCount != 0)
		return;
	PadLogWrite("Kestin closed\n\n");
	WindowHooks::ReleaseMain();
	DeactivateAllDevices();
	g_window = g_topWindow = 0;
	ClearKeyQueue();
}

void Unload()
{
	while (g_openCount > 0)
		Close();
	// After the host's own shutdown there is nothing left to shut down (and nothing more to log).
	if (g_portInitialized[0] || g_portInitialized[1] || g_deviceListExists)
		Shutdown();
	CloseRawInput();
	UnloadSdl();
	WindowHooks::ListA().Release();
	WindowHooks::ListB().Release();
	WindowHooks::ListC().Release();
	X11::Disconnect();
}

int32_t Freeze(int32_t mode, freezeData* data)
{
	constexpr char Magic[8] = "PadMode";
	constexpr int32_t Version = 2;
	switch (mode)
	{
		case FreezeMode_Size: data->size = FreezeBlockSize; return 0;
		case FreezeMode_Save:
		{
			if (data->size != FreezeBlockSize)
				return 0;
			int port = g_freezePort & 1;
			if (!g_portInitialized[port])
				port ^= 1;
			g_freezePort = g_portInitialized[port ^ 1] ? port ^ 1 : 0;
			uint8_t* block = reinterpret_cast<uint8_t*>(data->data);
			std::memset(block, 0, FreezeBlockSize);
			std::memcpy(block, Magic, sizeof(Magic));
			std::memcpy(block + 8, &Version, sizeof(Version));
			block[12] = static_cast<uint8_t>(port);
			block[13] = static_cast<uint8_t>(g_activeSlot[port]);
			for (int slot = 0; slot < SlotCount; ++slot)
				std::memcpy(block + 14 + slot * PadSavedBytes, &g_pads[port][slot], PadSavedBytes);
			std::memcpy(block + 90, &g_query, sizeof(g_query));
			return 0;
		}
		case FreezeMode_Load:
		{
			for (auto& port : g_pads)
				for (PadState& pad : port)
					pad.largeMotor = pad.smallMotor = 0;
			const uint8_t* block = reinterpret_cast<const uint8_t*>(data->data);
			int32_t version = 0;
			if (data->size != FreezeBlockSize || !block)
				return 0;
			std::memcpy(&version, block + 8, sizeof(version));
			if (version != Version || std::memcmp(block, Magic, 7) != 0)
				return 0;
			const int port = block[12];
			if (port > 1)
				return 0;
			PadQuery query;
			std::memcpy(&query, block + 90, sizeof(query));
			// A transfer longer than its reply buffer would stream bytes from past it.
			if (query.port == port && query.slot < SlotCount && query.numBytes <= sizeof(query.reply))
				g_query = query;
			for (int slot = 0; slot < SlotCount; ++slot)
			{
				const uint8_t* saved = block + 14 + slot * PadSavedBytes;
				if (saved[0] != PadMode_Digital && saved[0] != PadMode_Analog && saved[0] != PadMode_Pressure)
					break;
				std::memcpy(static_cast<void*>(&g_pads[port][slot]), saved, PadSavedBytes);
			}
			if (block[13] < SlotCount)
				g_activeSlot[port] = block[13];
			return 0;
		}
		default: return -1;
	}
}
} // namespace Kestin
