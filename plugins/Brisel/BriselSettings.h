#pragma once

// Brisel's five settings in its settings file, the game-option word the draw consults, and the per-game
// adjustments GSsetGameCRC makes.

#include "Utilities/Types.h"

// The last CRC the host gave (kept across opens: a new device applies it again).
extern u32 lastCrc;
// Two thresholds of the memory-texture cache.
extern s32 VALIDATE_THRESH;
extern s32 TEXDESTROY_THRESH;
// The saved window style of full screen (none until the window records one).
extern u32 savedWindowStyle;

// The settings from the file (defaults, and a new file, when it cannot be read).
void ReadIniSettings();
void WriteIniSettings();

// The window size of the size index in Options bits 4-6.
void WindowSizeOfOptions(u32 options, s32& width, s32& height);

// GSsetGameCRC's work: gameOptions from the host's options, AdvancedOptions and the game.
void SetGameCrc(u32 crc, s32 options);
// Pixel constant c27, the exact-colour test's scale: the wider value for the option and for one game.
void SetExactColorConstant(bool wider);

// The options dialog and the about box (on the GUI thread, modal over the active window).
void ShowConfigureDialog();
void ShowAboutBox();
