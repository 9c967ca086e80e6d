// The plug-in's exports and its order of life: load, GSinit, any number of GSopen/GSclose pairs with packets and
// vsyncs between them, GSshutdown, unload. The machine's calls come on the host's GS worker thread; GSreadFIFO
// and GSreadFIFO2 on its core thread while the worker is idle; GSmakeSnapshot, GSchangeSaveState and
// GSsetupRecording from its GUI, which only leave requests for the worker.
//
// The plug-in never throws: every export catches what its work might raise and logs it.

#include <cstring>
#include <exception>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselDevice.h"
#include "BriselFreeze.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselSettings.h"
#include "BriselState.h"
#include "BriselWindow.h"
#include "FrameOutput.h"
#include "GifPaths.h"
#include "GsPluginCommon.h"
#include "GsRegisterTables.h"

BriselSettings settings;
u32 gameOptions = 0;
std::string settingsDir = "inis/";
u8* privRegs = nullptr;
void(__attribute__((stdcall)) * irqCallback)() = nullptr;
s32 multithreadFlag = 0;
u32 lastTag = 0;
u32 vsyncCount = 0;
s32 skipRequest = 0;
bool showFps = false;
s32 windowWidth = 640, windowHeight = 480;
s32 pendingWindowWidth = -1, pendingWindowHeight = -1;
std::string snapshotPath;
volatile bool snapshotPending = false;

namespace
{
const char LibraryName[] = "Brisel";
constexpr u32 VersionWord = 0x01060061;
static_assert(((VersionWord >> 16) & 0xff) == PluginApiVersion_GS);

// The size of the savestate block GSfreeze reports.

uintptr_t outputWindow = 0;
bool firstVsync = true;
u32 firstFrameStart = 0;

template <class Work>
void Guard(const char* name, Work&& work) noexcept
{
	try
	{
		work();
	}
	catch (const std::exception& e)
	{
		LogMessage("%s failed: %s\n", name, e.what());
	}
	catch (...)
	{
		LogMessage("%s failed\n", name);
	}
}

template <class Result, class Work>
Result Guard(const char* name, Result failed, Work&& work) noexcept
{
	Result result = failed;
	Guard(name, [&] { result = work(); });
	return result;
}

} // namespace

std::string SettingsFilePath()
{
	return settingsDir + "/brisel.ini";
}

// ---------------------------------------------------------------------------------------------------------
// Identification

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_GS;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return LibraryName;
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return VersionWord;
}

// ---------------------------------------------------------------------------------------------------------
// Lifecycle

int32_t TV_CALLBACK GSinit()
{
	return Guard("GSinit", 0,
				 []
				 {
					 std::memcpy(savedPackedHandlers, PackedRegHandlers, sizeof(savedPackedHandlers));
					 OpenLogFile();
					 ResetGsState();
					 return 0;
				 });
}

void TV_CALLBACK GSshutdown()
{
	Guard("GSshutdown", [] { CloseLogFile(); });
}

int32_t TV_CALLBACK GSopen(uintptr_t* windowHandle, const char*, int32_t multithread)
{
	return Guard("GSopen", -1,
				 [&]
				 {
					 multithreadFlag = multithread;
					 ReadIniSettings();
					 gameOptions = 0;
					 uintptr_t window = 0;
					 if (!CreateOutputWindow(window))
						 return -1;
					 outputWindow = window;
					 deviceWindow = window;
					 if (windowHandle)
						 *windowHandle = window;
					 std::fputs("creating brisel\n", stdout);
					 if (CreateGsDevice(windowWidth, windowHeight) < 0)
						 return -1;
					 std::fputs("initialization successful\n", stdout);
					 std::fflush(stdout);
					 if (CreateDeviceObjects() < 0)
						 return -1;
					 if (settings.bilinear == 2)
						 AddOnScreenMessage("forced bilinear filtering - on", 1000);
					 else if (settings.bilinear == 1)
						 AddOnScreenMessage("normal bilinear filtering - on", 1000);
					 if (settings.antialiasing >= 1 && settings.antialiasing <= 4)
						 AddOnScreenMessage(std::string("anti-aliasing - ") + AntialiasingNames[settings.antialiasing],
											5000);
					 if (settings.options & Option_Widescreen)
						 AddOnScreenMessage("16:9 widescreen - on", 1000);
					 // A packet cut off before the open is dropped: every path starts again at a tag.
					 for (GifPathState& path : gs.path)
						 path.mode = BriselGif_None;
					 return 0;
				 });
}

void TV_CALLBACK GSclose()
{
	Guard("GSclose",
		  []
		  {
			  StopCaptureIfRunning();
			  // The picture lives in the render targets, which go with the device. The host closes the plug-in at
			  // every pause and for every savestate: written back, GS memory holds what was drawn, so that the next
			  // open shows it and a state taken while closed carries it.
			  if (device && !deviceLost)
			  {
				  FlushBoth();
				  ResolveAllTargets();
			  }
			  ReleaseDeviceObjects(1);
			  DestroyOutputWindow();
			  outputWindow = 0;
			  // What the window showed goes with it: its messages, and the frame rate measured while it was open
			  // (the time it stays closed is no frame time; the next device starts its resolve counts anew).
			  ClearOnScreenMessages();
			  RestartTitle();
		  });
}

void TV_CALLBACK GSreset()
{
	Guard("GSreset", [] { ResetGsState(); });
}

void TV_CALLBACK GSsetBaseMem(void* regs)
{
	privRegs = static_cast<u8*>(regs);
}

void TV_CALLBACK GSirqCallback(PluginCallback callback)
{
	irqCallback = callback;
}

void TV_CALLBACK GSwriteCSR(uint32_t csr)
{
	gs.csr = csr;
}

void TV_CALLBACK GSsetSettingsDir(const char* dir)
{
	Guard("GSsetSettingsDir", [&] { settingsDir = dir ? dir : "inis"; });
}

// ---------------------------------------------------------------------------------------------------------
// GIF paths and read-back

void TV_CALLBACK GSgifTransfer1(const uint32_t* vu1Memory, uint32_t address)
{
	Guard("GSgifTransfer1", [&] { GifTransferVu1(vu1Memory, address); });
}

void TV_CALLBACK GSgifTransfer2(const uint32_t* data, uint32_t qwc)
{
	Guard("GSgifTransfer2", [&] { GifTransferPath(GifPath_2, data, qwc); });
}

void TV_CALLBACK GSgifTransfer3(const uint32_t* data, uint32_t qwc)
{
	Guard("GSgifTransfer3",
		  [&]
		  {
			  lastTag = 0;
			  GifTransferPath(GifPath_3, data, qwc);
		  });
}

void TV_CALLBACK GSgifSoftReset(uint32_t mask)
{
	Guard("GSgifSoftReset", [&] { SoftResetGifPaths(mask); });
}

int32_t TV_CALLBACK GSgetLastTag(uint32_t* tag)
{
	return TakeLastTag(lastTag, tag);
}

void TV_CALLBACK GSreadFIFO(uint64_t* data)
{
	Guard("GSreadFIFO", [&] { TransferLocalHost(reinterpret_cast<u32*>(data), 1); });
}

void TV_CALLBACK GSreadFIFO2(uint64_t* data, uint32_t qwc)
{
	Guard("GSreadFIFO2", [&] { TransferLocalHost(reinterpret_cast<u32*>(data), qwc); });
}

// ---------------------------------------------------------------------------------------------------------
// Frames

void TV_CALLBACK GSvsync(int32_t field)
{
	Guard("GSvsync",
		  [&]
		  {
			  if (firstVsync)
			  {
				  firstVsync = false;
				  firstFrameStart = MillisecondClock();
			  }
			  ++vsyncCount;
			  if (!PumpWindowMessages())
				  return;
			  // Tested at every vsync: the mode flips again each vsync both keys stay down.
			  if (AltEnterHeld())
			  {
				  settings.options ^= Option_FullScreen;
				  const bool full = (settings.options & Option_FullScreen) != 0;
				  pendingWindowWidth = full ? 1280 : windowWidth;
				  pendingWindowHeight = full ? 960 : windowHeight;
				  if (full)
					  EnterFullScreenFrame(pendingWindowWidth, pendingWindowHeight);
				  else
					  RestoreWindowedFrame();
			  }
			  OutputFrame(field == 0 ? 1 : 0);
			  UpdateTitle();
		  });
}

void TV_CALLBACK GSsetFrameSkip(int32_t skip)
{
	Guard("GSsetFrameSkip",
		  [&]
		  {
			  skipRequest |= skip;
			  FrameSkipSwap(skip);
		  });
}

void TV_CALLBACK GSsetGameCRC(uint32_t crc, int32_t options)
{
	Guard("GSsetGameCRC", [&] { SetGameCrc(crc, options); });
}

int32_t TV_CALLBACK GSmakeSnapshot(const char* folder)
{
	Guard("GSmakeSnapshot",
		  [&]
		  {
			  const std::string name = ChooseSnapshotFile(folder, (settings.options & Option_SnapshotBmp) != 0);
			  if (name.empty())
				  return;
			  snapshotPath = name;
			  snapshotPending = true;
		  });
	return 0;
}

void TV_CALLBACK GSchangeSaveState(int32_t slot, const char*)
{
	Guard("GSchangeSaveState", [&] { AddOnScreenMessage("save state " + std::to_string(slot), 5000); });
}

int32_t TV_CALLBACK GSfreeze(int32_t mode, freezeData* data)
{
	// A refused block answers -1, so that the host reports a failed load instead of running on a state the
	// plug-in never took; saving and the size query always succeed.
	return Guard("GSfreeze", -1,
				 [&]
				 {
					 s32 result = 0;
					 if (mode == FreezeMode_Load)
					 {
						 if (!LoadFreezeBlock(reinterpret_cast<const u8*>(data->data), data->size))
						 {
							 std::fputs("GS: Bad load format!\n", stdout);
							 result = -1;
						 }
						 vsyncCount += 100;
					 }
					 else if (mode == FreezeMode_Save)
					 {
						 if (data->data)
							 SaveFreezeBlock(reinterpret_cast<u8*>(data->data));
					 }
					 else if (mode == FreezeMode_Size)
						 data->size = FreezeBlockSize;
					 return result;
				 });
}

int32_t TV_CALLBACK GSsetupRecording(int32_t start, void*)
{
	return Guard("GSsetupRecording", 0, [&] { return SetupRecording(start); });
}

// ---------------------------------------------------------------------------------------------------------
// Dialogs and the rest of the common functions

void TV_CALLBACK GSconfigure()
{
	Guard("GSconfigure", [] { ShowConfigureDialog(); });
}

void TV_CALLBACK GSabout()
{
	Guard("GSabout", [] { ShowAboutBox(); });
}

int32_t TV_CALLBACK GStest()
{
	return 0;
}

// The plug-in reads its keys from its own window.
void TV_CALLBACK GSkeyEvent(keyEvent*) {}
