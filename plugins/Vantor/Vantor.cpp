// The plug-in's exports and their order of life: load, GSinit, GSopen/GSclose any number of times,
// GSshutdown, unload. Every GS export runs on the host's GS worker thread, except GSreadFIFO and
// GSreadFIFO2 (the emulation thread, while the worker is idle) and GSconfigure, GSabout, GStest,
// GSmakeSnapshot, GSchangeSaveState and GSsetupRecording (the GUI thread). What the GUI-thread calls
// change reaches the worker through a mailbox that GSvsync empties.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "AviCapture.h"
#include "FrameOutput.h"
#include "GameHacks.h"
#include "GifTransfer.h"
#include "GsPluginCommon.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "SnapshotCapture.h"
#include "VantorDevice.h"
#include "VantorDialogs.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

GsRegisterState gs;
DrawContext contexts[2];
GsPrimAttributes* activePrim = &gs.primRecord;
s32 CurrentContext = -1;

u8* HostRegs = nullptr;
PluginCallback IrqCallback = nullptr;
s32 SaveStateSlot = 0;
std::string SaveStatePath;
bool SaveStateFileExists = true;
u32 GameCrc = 0;
wxString SettingsFolder = L"inis";
GsRegHandler SavedPackedHandlers[16];

namespace
{
// The contexts' vertex buffers go with the library.
struct ContextBuffers
{
	ContextBuffers()
	{
		for (DrawContext& ctx : contexts)
			ConstructDrawContext(ctx);
	}
	~ContextBuffers()
	{
		for (DrawContext& ctx : contexts)
		{
			std::free(ctx.vertexBuffer);
			ctx.vertexBuffer = nullptr;
			ctx.vertexCapacity = 0;
		}
	}
} contextBuffers;

const char LibraryName[] = "Vantor RX ";
constexpr u32 VersionWord = PLUGIN_VERSION_WORD(PluginApiVersion_GS, 0, 3, 0);
static_assert(VersionWord == 0x00060003);

// The log file lies in a fixed folder: the plug-in has no setLogDir export.
const char LogFolder[] = "logs";

// Requests of the GUI-thread exports, run by the GS worker.
struct GuiMailbox
{
	std::mutex lock;
	std::deque<std::function<void()>> requests;
} Mailbox;

void ResetContext(DrawContext& ctx, u32 index)
{
	std::free(ctx.vertexBuffer);
	std::memset(&ctx, 0, sizeof(ctx));
	ctx.scissor[2] = 639;
	ctx.scissor[3] = 479;
	ctx.tex0.tbw = 64;
	ctx.tex0.tw = 1;
	ctx.tex0.th = 1;
	ctx.vertexBuffer = static_cast<GpuVertex*>(std::aligned_alloc(256, DrawContextVertexBufferBytes));
	// Without memory the buffer starts empty; the first kick tries to grow it.
	ctx.vertexCapacity = ctx.vertexBuffer ? DrawContextVertexCapacity : 0;
	ctx.vertexCount = 0;
	ctx.index = index;
}
} // namespace

bool FileExists(const std::string& path)
{
	struct stat info;
	return !path.empty() && stat(path.c_str(), &info) == 0;
}

void PostToGsWorker(std::function<void()> request)
{
	std::lock_guard<std::mutex> guard(Mailbox.lock);
	Mailbox.requests.push_back(std::move(request));
}

void RunGuiRequests()
{
	for (;;)
	{
		std::function<void()> request;
		{
			std::lock_guard<std::mutex> guard(Mailbox.lock);
			if (Mailbox.requests.empty())
				return;
			request = std::move(Mailbox.requests.front());
			Mailbox.requests.pop_front();
		}
		request();
	}
}

void ResetTargetsAndContexts()
{
	CurrentContext = -1;
	ResetContext(contexts[0], 0);
	ResetContext(contexts[1], 1);
	ResetRenderCaches();
}

void ResetRegisterState()
{
	std::memset(&gs, 0, sizeof(gs));
	ResetTargetsAndContexts();
	gs.q = 1.0f;
	gs.prmodecont = 1;
	activePrim = &gs.primRecord;
	gs.imageTransfer = GsTransfer_None;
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
// Life cycle

int32_t TV_CALLBACK GSinit()
{
	const std::string logPath = std::string(LogFolder) + "/GSvantor.log";
	if (VantorLogFile)
		std::fclose(VantorLogFile);
	VantorLogFile = std::fopen(logPath.c_str(), "w");
	if (VantorLogFile)
		std::setvbuf(VantorLogFile, nullptr, _IONBF, 0);
	else
		ShowMessageBox("Can't create log file %s\n", logPath.c_str());

	LogMessage("Calling GSinit.");
	std::memcpy(SavedPackedHandlers, PackedRegHandlers, sizeof(SavedPackedHandlers));
	ResetRegisterState();
	LogMessage("GSinit finished.");
	return 0;
}

void TV_CALLBACK GSshutdown()
{
	CloseDisplay();
	if (VantorLogFile)
		std::fclose(VantorLogFile);
	VantorLogFile = nullptr;
}

void TV_CALLBACK GSsetSettingsDir(const char* folder)
{
	SettingsFolder = folder ? wxString::FromUTF8(folder) : wxString(L"inis");
}

int32_t TV_CALLBACK GSopen(uintptr_t* windowHandle, const char*, int32_t threadMode)
{
	ThreadMode = threadMode;
	LogMessage("Calling GSopen.");
	ReadIniSettings();

	LogMessage("Creating Vantor window.");
	const bool created = CreateOutputWindow(config.width, config.height);
	if (created && windowHandle)
		*windowHandle = OutputWindowHandle();
	if (!created || !windowHandle)
	{
		LogError("Failed to create window. Exiting...");
		return -1;
	}
	if (!CreateDevice(config.width, config.height))
		return -1;
	LogMessage("Initialization successful.");

	if (config.bilinear == 1)
		AddOnScreenMessage("bilinear filtering - normal", 1000);
	else if (config.bilinear == 2)
		AddOnScreenMessage("bilinear filtering - forced", 1000);
	if (config.antiAlias != 0)
	{
		char text[64];
		std::snprintf(text, sizeof(text), "anti-aliasing - %s", AntiAliasingName(config.antiAlias));
		AddOnScreenMessage(text, 1000);
	}

	for (GifPathState& path : gs.path)
		path.mode = GifMode_Packed;
	InstallRegisterHandlers();
	GsIsOpen = true;
	return 0;
}

void TV_CALLBACK GSclose()
{
	// A slot change still waiting for a frame counts as made before the close.
	GsIsOpen = false;
	RunGuiRequests();
	// The picture lives in the render targets, which go with the device: written back, GS memory holds it, so that
	// the next open shows it at once and a savestate taken while closed carries it.
	// The primitives gathered since the last draw go in first: a target already written back would not be looked
	// at again, and they would go with the device.
	if (DeviceExists())
	{
		FlushBoth();
		ResolveAllTargets();
	}
	DestroyDevice();
	DestroyOutputWindow();
	// What the window showed goes with it: its messages, and the frame rate measured while it was open (the time
	// the plug-in stays closed is no frame time).
	OnScreenMessages.clear();
	ResetFrameOutput();
	SaveStatePath.clear();
	SaveStateFileExists = true;
	// The next GSsetGameCRC counts as a change.
	GameCrc = 0;
}

void TV_CALLBACK GSreset()
{
	ResetRegisterState();
}

void TV_CALLBACK GSsetBaseMem(void* regs)
{
	HostRegs = static_cast<u8*>(regs);
}

void TV_CALLBACK GSwriteCSR(uint32_t value)
{
	gs.csr = value;
}

void TV_CALLBACK GSirqCallback(PluginCallback callback)
{
	IrqCallback = callback;
}

// ---------------------------------------------------------------------------------------------------------
// Frames

void TV_CALLBACK GSvsync(int32_t field)
{
	VerticalBlank(field);
}

void TV_CALLBACK GSsetFrameSkip(int32_t skip)
{
	SetFrameSkipping(skip);
}

void TV_CALLBACK GSsetGameCRC(uint32_t crc, int32_t)
{
	SetGameCrc(crc);
}

// ---------------------------------------------------------------------------------------------------------
// GUI-thread requests

void TV_CALLBACK GSchangeSaveState(int32_t slot, const char* path)
{
	std::string copy = path ? path : "";
	const bool exists = FileExists(copy);
	PostToGsWorker(
		[slot, copy = std::move(copy), exists]
		{
			SaveStateSlot = slot;
			SaveStatePath = copy;
			SaveStateFileExists = exists;
			ShowOnScreenMessage("save state %d", slot);
		});
}

int32_t TV_CALLBACK GSmakeSnapshot(const char* folder)
{
	PostToGsWorker([folder = std::string(folder ? folder : "")] { RequestSnapshot(folder); });
	return 0;
}

int32_t TV_CALLBACK GSsetupRecording(int32_t start, void*)
{
	SetupRecording(start);
	return 1;
}

void TV_CALLBACK GSconfigure()
{
	ShowOptionsDialog();
}

void TV_CALLBACK GSabout()
{
	ShowAboutDialog();
}

// ---------------------------------------------------------------------------------------------------------
// Odds and ends

// The plug-in reads its keys from its own window.
void TV_CALLBACK GSkeyEvent(keyEvent*) {}

int32_t TV_CALLBACK GStest()
{
	return 0;
}

const char* AntiAliasingName(u32 level)
{
	static const char* const names[] = {"AA none |", "AA 2x |", "AA 4x |", "AA 8x |", "AA 16x |"};
	return level < 5 ? names[level] : names[0];
}
