#pragma once

// Brisel's plug-in-wide state and the services its parts call on each other. Everything is plain global data,
// owned by the library for its whole life.

#include <cstdio>
#include <string>
#include <vector>

#include "Utilities/Types.h"

#define BRISEL_PRINTF(fmtpos, argpos) __attribute__((format(printf, fmtpos, argpos)))

// ---------------------------------------------------------------------------------------------------------
// Settings (read again at every GSopen) and the game options.

// Options bits.
enum : u32
{
	Option_FullScreen = 0x2,
	Option_SnapshotBmp = 0x4,
	Option_Recording = 0x8,
	Option_WindowSizeMask = 0x70,
	Option_Wireframe = 0x100,
	Option_Widescreen = 0x200,
	Option_Loaded = 0x8000, // the settings have been read from the file
};

// gameOptions bits.
enum : u32
{
	GameOption_ExactColor = 0x20,          // the wider exact-colour constant
	GameOption_FfxHack = 0x80,             // a path-1 tag without loops does not end the transfer
	GameOption_DisableMrt = 0x100000,      // depth is not written through a second render target
	GameOption_RenderTargets32 = 0x200000, // render targets are A8R8G8B8, never the float format
	GameOption_Path3Hack = 0x400000,       // an EOP tag on path 3 is reported through GSgetLastTag
	GameOption_GameFix = 0x800000,         // set for two games by their CRC
};

struct BriselSettings
{
	s32 interlace = 0;
	s32 antialiasing = 0;
	s32 bilinear = 0;
	u32 options = 0;
	u32 advancedOptions = 0;
	// The capture's compressor ("AviCompressor", read but never written: the user puts it there), empty when the
	// user is to be asked at every new capture file.
	char aviCompressor[20] = {};
};
extern BriselSettings settings;
extern u32 gameOptions;

// ---------------------------------------------------------------------------------------------------------
// What the host hands over and what the exports keep.

extern std::string settingsDir; // "inis/" when the library loads
extern u8* privRegs;            // the host's privileged GS register block
extern void(__attribute__((stdcall)) * irqCallback)();
extern s32 multithreadFlag;
extern u32 lastTag;
extern u32 vsyncCount;
extern s32 skipRequest;
extern bool showFps;
extern s32 windowWidth, windowHeight;
// The size the frame output re-creates the device at; -1 while nothing is pending.
extern s32 pendingWindowWidth, pendingWindowHeight;

// The settings file: settingsDir followed by "/brisel.ini".
std::string SettingsFilePath();

// ---------------------------------------------------------------------------------------------------------
// Log and clock.

extern FILE* logFile;
// "Brisel: " and the text on standard output, the text alone in the log file while it is open.
void LogMessage(const char* fmt, ...) BRISEL_PRINTF(1, 2);
// GSinit's log: "logs/gsLog.txt", else "gsLog.txt" in the current folder, else a line on standard output.
void OpenLogFile();
void CloseLogFile();

// Milliseconds of a steady clock; tests put a clock of their own here.
extern u32 (*MillisecondClock)();

// Lets a text through at most once per interval, on a timer of its own.
class RateLimit
{
public:
	explicit constexpr RateLimit(u32 intervalMs) : m_interval(intervalMs) {}
	bool Allow();
	void Reset() { m_armed = false; }

private:
	u32 m_interval;
	u32 m_last = 0;
	bool m_armed = false;
};

// ---------------------------------------------------------------------------------------------------------
// On-screen messages: drawn over the picture for their time. Any thread may add one.

void AddOnScreenMessage(const std::string& text, u32 milliseconds);
struct OnScreenMessage
{
	std::string text;
	u32 expires; // MillisecondClock time
};
// A copy of the list under its lock, for the frame output and the tests.
std::vector<OnScreenMessage> OnScreenMessages();
// The list as it is now; the messages whose end time has passed by now are removed from it.
std::vector<OnScreenMessage> TakeOnScreenMessages(u32 now);
void ClearOnScreenMessages();

// ---------------------------------------------------------------------------------------------------------
// Snapshots.

// GSmakeSnapshot's choice of file: the first "%ssnap%03ld.%s" that does not exist, created empty (with one
// attempt to make the folder). Empty when no file could be made.
std::string ChooseSnapshotFile(const char* folder, bool bmp);
extern std::string snapshotPath;
extern volatile bool snapshotPending;
