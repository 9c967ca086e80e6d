#pragma once

// The plug-in's settings record and the game-option word the drawing code tests.

#include <string>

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

// The game-option bits (per-game hacks), by what they change.
enum GameOptionBits : u32
{
	GameOption_TextureTargs = 0x1,
	GameOption_AutoReset = 0x2,
	GameOption_Interlace2x = 0x4,
	GameOption_Texa = 0x8,
	GameOption_NoTargetResolve = 0x10,
	GameOption_ExactColor = 0x20,
	GameOption_NoColorClamp = 0x40,
	GameOption_FinalFantasyX = 0x80,
	GameOption_NoAlphaFail = 0x100,
	GameOption_NoDepthUpdate = 0x200,
	GameOption_QuickResolve1 = 0x400,
	GameOption_NoQuickResolve = 0x800,
	GameOption_NoTargetClut = 0x1000,
	GameOption_NoStencil = 0x2000,
	GameOption_Vss = 0x4000,
	GameOption_NoDepthResolve = 0x8000,
	GameOption_Full16BitResolution = 0x10000,
	GameOption_ResolvePromoted = 0x20000,
	GameOption_FastUpdate = 0x40000,
	GameOption_NoAlphaTest = 0x80000,
	GameOption_DisableMrtDepth = 0x100000,
	GameOption_Args32Bit = 0x200000,
	GameOption_ParallelContext = 0x800000,
	GameOption_XenosagaSpec = 0x1000000,
	GameOption_PartialPointers = 0x2000000,
	GameOption_PartialDepth = 0x4000000,
	GameOption_Reget = 0x8000000,
	GameOption_Gust = 0x10000000,
	GameOption_NoLogZ = 0x20000000,
	GameOption_AutomaticSkipDraw = 0x40000000,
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

// The settings file: the settings folder (GSsetSettingsDir) joined with "vantor-rx.ini".
std::string IniFilePath();
// Loads the settings (GSopen, the options dialog): the defaults, then the file's values by the load rules; a
// missing file is said in a message box and written with the defaults.
void ReadIniSettings();
// Saves the eight keys of section "Settings".
void WriteIniSettings();
