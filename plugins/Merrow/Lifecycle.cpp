// Opening, closing and configuring the plug-in, its about box and the key events it gives the host.

#include "Input.h"
#include "Merrow.h"
#include "SettingsDialog.h"

#include "Utilities/ScanCodes.h"
#include "Utilities/gui/PluginDialogs.h"

#include <wx/msgdlg.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace Merrow
{
int32_t g_openCount = 0;

uint32_t MonotonicTicks()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
								 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t (*g_tickCount)() = MonotonicTicks;

namespace
{
void ToolkitMessageBox(const char* text, const char* caption)
{
	if (!RunOnPluginGuiThread([&] { wxMessageBox(text, caption, wxOK | wxSTAY_ON_TOP, PluginDialogOwner()); }))
		std::fprintf(stderr, "%s: %s\n", caption, text);
}

keyEvent s_keyEvent;
uint8_t s_previousKeys[256], s_currentKeys[256];
} // namespace

void (*g_messageBox)(const char* text, const char* caption) = ToolkitMessageBox;

void ResetState()
{
	std::memset(&g_bindings, 0, sizeof(g_bindings));
	std::memset(g_joysticks, 0, sizeof(g_joysticks));
	for (PortState& pad : g_ports)
	{
		const uint8_t toggle = pad.toggleLast;
		pad = {};
		pad.toggleLast = toggle;
	}
	g_transfer.port = g_transfer.position = g_transfer.command = g_transfer.length = 0;
	g_transfer.ignored = false;
}

int32_t Open(const void*)
{
	// The window only chose the input objects' cooperative level; the X server's key map and SDL's controllers
	// are read whichever window has the focus.
	if (g_openCount++ != 0)
		return 0;
	ResetState();
	for (PortState& pad : g_ports)
		pad.buttons = 0xFFFF;
	LoadSettings();
	for (PortState& pad : g_ports)
		pad.mode = ModeDigital;
	return 0;
}

void Close()
{
	if (g_openCount > 0 && --g_openCount == 0)
		ReleaseInput();
}

void Configure()
{
	if (g_openCount != 0)
		return;
	ResetState();
	const bool shown = RunOnPluginGuiThread(
		[]
		{
			if (RunSettingsDialog(PluginDialogOwner()) == wxID_OK)
				SaveSettings();
		});
	if (!shown)
		std::fprintf(stderr, "%s: the settings dialog needs the host's window\n", LibNameText);
	ReleaseInput();
}

void ShowAbout()
{
	g_messageBox("Merrow PAD Pressure Mod 1.7.1", AboutCaption);
}

keyEvent* NextKeyEvent()
{
	if (g_openCount == 0)
		return nullptr;
	std::memcpy(s_previousKeys, s_currentKeys, sizeof(s_currentKeys));
	ReadKeyboard(s_currentKeys); // a failed read leaves the snapshot, so nothing changed
	for (uint32_t code = 0; code < 256; ++code)
		if ((s_previousKeys[code] ^ s_currentKeys[code]) & 0x80)
		{
			// One event per call: later changes seen in the same call are not reported.
			s_keyEvent.key = VirtualKeyFromDik(code);
			s_keyEvent.event = (s_currentKeys[code] & 0x80) ? 1 : 2;
			return &s_keyEvent;
		}
	return nullptr;
}
} // namespace Merrow
