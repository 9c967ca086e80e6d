#pragma once

// The plug-in's settings record and the game-option word the drawing code tests.

#include "Utilities/Types.h"

enum VTOptionBits : u32
{
	VTOption_Fullscreen = 0x1,
	VTOption_SnapshotBmp = 0x2,
	VTOption_CaptureAvi = 0x4,
	VTOption_WideScreen = 0x8,
	VTOption_Wireframe = 0x10,
	VTOption_Loaded = 0x20,
	VTOption_WindowSizeMask = 0xC0,
};

// Game-option bits named by the register and transfer code.
enum GameOptionBits : u32
{
	GameOption_Texa = 0x8,
	GameOption_XenosagaSpec = 0x1000000,
	GameOption_Gust = 0x10000000,
};

struct PluginConfig
{
	u8 mrtDepth;
	u8 interlace; // 0 mode 0, 1 mode 1, 2 off
	u8 antiAlias; // 0 none .. 4 16x
	u8 bilinear;  // 0 off, 1 normal, 2 forced
	u32 VTOptions;
	u32 advancedOptions; // the user's game options
	u32 autoOptions;     // game options chosen by the game's CRC; never saved
	s32 width, height;
	bool wideScreen;
	s32 skipDraw;
	bool fileLogging; // log lines also go to the log file

	// Zeroes the record and gives it its defaults.
	void SetDefaults();
};

extern PluginConfig config;

// The effective game options: the user's and the automatic ones.
inline u32 GameOptions()
{
	return config.advancedOptions | config.autoOptions;
}

// Loads the settings at GSopen. The ini file is not read yet: the record gets its defaults, which also
// clears the automatic game options.
void ReadIniSettings();
