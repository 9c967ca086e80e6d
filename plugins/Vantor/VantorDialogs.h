#pragma once

// The options, advanced and about dialogs: wx dialogs on the host's GUI thread, their controls carrying the
// plug-in's control numbers as wx ids. What OK changes reaches the settings at once while the plug-in is closed and
// through the GS worker's mailbox (at the next vsync, all at once) while it is open.

#include <atomic>

#include "PluginConfig.h"

// Control numbers.
enum VantorControlIds : int
{
	VantorId_Ok = 1,
	VantorId_Cancel = 2,
	VantorId_Logging = 1000,
	VantorId_AboutStatic = 1015,
	VantorId_Interlace = 1017,
	VantorId_CaptureAvi = 1018,
	VantorId_SnapshotBmp = 1021,
	VantorId_Bilinear = 1025,
	VantorId_Advanced = 1048,
	VantorId_AntiAliasing = 1054,
	VantorId_WindowSize = 1055,
	VantorId_WideScreen = 1067,
	VantorId_NoLogZ = 1069,
	VantorId_FastUpdate = 35527,
};

extern const char* const VantorOptionsTitle;  // "Vantor Options"
extern const char* const VantorAdvancedTitle; // "Advanced Options"
extern const char* const VantorAboutTitle;    // "GSabout"

// The settings the options dialog's OK makes of the settings it was opened with and of what the controls show.
struct OptionsChoice
{
	bool interlace, bilinear, captureAvi, wideScreen, snapshotBmp;
	int antiAlias;  // the list's selection, -1 for none
	int windowSize; // the list's selection, -1 for none
};
PluginConfig ApplyOptionsChoice(const PluginConfig& opened, const OptionsChoice& choice);

// The advanced dialog's map from control number to game-option bit.
struct AdvancedControl
{
	int id;
	u32 bit;
};
extern const AdvancedControl AdvancedControlMap[27];

// Runs the dialog modal on the GUI thread (waiting for it from another thread); without a running GUI nothing is
// shown. The options dialog reaches the advanced one through its button.
void ShowOptionsDialog();
void ShowAdvancedDialog();
void ShowAboutDialog();

// Whether the plug-in is open (GSopen to GSclose): changes then go through the GS worker.
extern std::atomic<bool> GsIsOpen;
