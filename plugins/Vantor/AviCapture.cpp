#include "AviCapture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AviCodecDialog.h"
#include "FrameOutput.h"
#include "GlFunctions.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorDialogs.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

const char* const CaptureFileName = "brisel.avi";

namespace
{
AviWriter CaptureFile;
std::optional<AviCodec> CaptureCodec;
bool CaptureFrames = false;
// The GUI thread's view of whether a file is open, for whether a start must ask for a codec.
std::atomic<bool> FileOpenSeen{false};

void OnGsWorker(std::function<void()> work)
{
	if (GsIsOpen)
		PostToGsWorker(std::move(work));
	else
		work();
}

void CloseCaptureFile()
{
	CaptureFile.Close();
	FileOpenSeen = false;
}

void FailCapture()
{
	CaptureFrames = false;
	CloseCaptureFile();
	AddOnScreenMessage("Failed to create avi", 5000);
}

// PAL (SMODE1 CMOD 3) records at 50 frames per second, everything else at 60.
s32 CaptureRate()
{
	if (!HostRegs)
		return 60;
	u64 smode1;
	std::memcpy(&smode1, HostRegs + GsPriv_SMODE1, sizeof(smode1));
	return ((smode1 >> 13) & 3) == 3 ? 50 : 60;
}
} // namespace

void SetupRecording(s32 start)
{
	if (!start)
	{
		OnGsWorker(PauseCapture);
		return;
	}
	if (config.VTOptions & VTOption_CaptureAvi)
		return;
	// A new file needs a codec, asked here on the GUI thread rather than at the first frame on the worker.
	std::optional<AviCodec> codec;
	if (!FileOpenSeen)
		codec = ChooseAviCodec();
	OnGsWorker([codec] { StartCapture(codec); });
}

void StartCapture(std::optional<AviCodec> codec)
{
	if (config.VTOptions & VTOption_CaptureAvi)
		return;
	if (CaptureFile.IsOpen())
		LogError("Continuing from previous capture.");
	else
	{
		std::string error;
		if (CaptureFile.Open(CaptureFileName, error))
		{
			CaptureCodec = codec;
			FileOpenSeen = true;
		}
		else
			LogError("Cannot create %s: %s", CaptureFileName, error.c_str());
	}
	config.VTOptions |= VTOption_CaptureAvi;
	CaptureFrames = true;
}

void PauseCapture()
{
	if (!(config.VTOptions & VTOption_CaptureAvi))
		return;
	config.VTOptions &= ~VTOption_CaptureAvi;
	CaptureFrames = false;
}

void StopAviCapture()
{
	if (!CaptureFile.IsOpen())
		return;
	config.VTOptions &= ~VTOption_CaptureAvi;
	CaptureFrames = false;
	CloseCaptureFile();
	LogError("%s stopped.", CaptureFileName);
}

void CaptureAviFrame()
{
	if (!CaptureFrames || !CaptureFile.IsOpen())
		return;
	const s32 width = OutputWindow.backBufferWidth, height = OutputWindow.backBufferHeight;
	if (width <= 0 || height <= 0)
		return;
	// Bottom row first, as GL reads it and as the writer takes it.
	std::vector<u8> pixels(static_cast<size_t>(width) * height * 4);
	while (gl.GetError() != GL_NO_ERROR)
	{
	}
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
	if (gl.GetError() != GL_NO_ERROR)
		return;
	std::string error;
	if (!CaptureFile.HasStream())
	{
		// A cancelled codec choice fails the first frame.
		if (!CaptureCodec)
		{
			FailCapture();
			return;
		}
		if (!CaptureFile.CreateStream(width, height, CaptureRate(), *CaptureCodec, error))
		{
			LogError("%s: %s", CaptureFileName, error.c_str());
			FailCapture();
			return;
		}
	}
	int code = 0;
	if (!CaptureFile.WriteFrame(pixels.data(), width, height, error, &code))
	{
		char text[256];
		std::snprintf(text, sizeof(text), "Error: AVIStreamWrite, error %d", code);
		ShowCaptionedMessageBox("", text);
		LogError("%s: %s", CaptureFileName, error.c_str());
		FailCapture();
	}
}

bool CaptureFileIsOpen()
{
	return CaptureFile.IsOpen();
}

std::optional<AviCodec> CaptureFileCodec()
{
	return CaptureCodec;
}

bool CapturingFrames()
{
	return CaptureFrames;
}

s64 CapturedFrames()
{
	return CaptureFile.FramesWritten();
}
