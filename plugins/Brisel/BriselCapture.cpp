#include "BriselCapture.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AviCodecDialog.h"
#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSeams.h"

const char* const CaptureFileName = "brisel.avi";
std::atomic<bool> aviFileOpen{false}, aviCapturing{false};

namespace
{
// SMODE1 in the host's privileged register block.
constexpr size_t Smode1Offset = 0x10;

AviWriter captureFile;
std::optional<AviCodec> captureCodec;
// Made on the GS worker at the first frame, at the back buffer's size then: the device belongs to that thread.
IDirect3DSurface9* captureSurface = nullptr;

void ShowBox(const char* text)
{
	if (wxTheApp && wxApp::IsMainLoopRunning())
	{
		const wxString message = wxString::FromUTF8(text);
		wxTheApp->CallAfter([message] { wxMessageBox(message, wxEmptyString, wxOK); });
	}
	else
		std::fprintf(stderr, "%s\n", text);
}

void ReleaseCaptureSurface()
{
	if (captureSurface)
		captureSurface->Release();
	captureSurface = nullptr;
}

void FailCapture()
{
	aviCapturing = false;
	captureFile.Close();
	aviFileOpen = false;
	ReleaseCaptureSurface();
	AddOnScreenMessage("Failed to create avi", 5000);
}

// PAL (SMODE1 CMOD 3) records at 50 frames a second, everything else at 60.
s32 CaptureRate()
{
	if (!privRegs)
		return 60;
	u64 smode1;
	std::memcpy(&smode1, privRegs + Smode1Offset, sizeof(smode1));
	return ((smode1 >> 13) & 3) == 3 ? 50 : 60;
}

// The first frame makes the stream with the codec chosen at the start; a cancelled choice fails it.
bool WriteFrame(const std::vector<u8>& frame, s32 width, s32 height)
{
	std::string error;
	if (!captureFile.HasStream())
	{
		if (!captureCodec)
			return false;
		if (!captureFile.CreateStream(width, height, CaptureRate(), *captureCodec, error))
		{
			LogMessage("%s: %s\n", CaptureFileName, error.c_str());
			return false;
		}
	}
	int code = 0;
	if (captureFile.WriteFrame(frame.data(), width, height, error, &code))
		return true;
	char text[256];
	std::snprintf(text, sizeof(text), "Error: AVIStreamWrite, error %d", code);
	ShowCaptureError(text);
	return false;
}
} // namespace

std::optional<AviCodec> (*ChooseCaptureCodec)(const char* configured) = &ChooseAviCodec;
void (*ShowCaptureError)(const char* text) = &ShowBox;

AviWriter& CaptureWriter()
{
	return captureFile;
}

s32 SetupRecording(s32 start)
{
	if (start)
	{
		// The dialog's box may have set the bit without a capture: then nothing is recorded.
		if (settings.options & Option_Recording)
			return 1;
		if (!StartCapture())
			return 0;
		settings.options |= Option_Recording;
		std::printf("Brisel: started recording at %s\n", CaptureFileName);
		return 1;
	}
	if (settings.options & Option_Recording)
	{
		settings.options &= ~Option_Recording;
		aviCapturing = false;
		std::printf("Brisel: stopped recording\n");
	}
	return 1;
}

bool StartCapture()
{
	if (aviFileOpen)
	{
		std::printf("Brisel: Continuing from previous capture");
		aviCapturing = true;
		return true;
	}
	// Asked here, on the caller's (GUI) thread, never at the first frame on the GS worker.
	captureCodec = ChooseCaptureCodec(settings.aviCompressor);
	std::string error;
	if (!captureFile.Open(CaptureFileName, error))
	{
		LogMessage("%s: %s\n", CaptureFileName, error.c_str());
		AddOnScreenMessage("Failed to create avi", 5000);
		return false;
	}
	aviFileOpen = true;
	aviCapturing = true;
	return true;
}

void CaptureFrame()
{
	if (!aviCapturing || !aviFileOpen || !device || !backBufferSurface)
		return;
	const s32 width = deviceWidth, height = deviceHeight;
	if (!captureSurface && FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
																	  &captureSurface, nullptr)))
	{
		captureSurface = nullptr;
		FailCapture();
		return;
	}
	D3DLOCKED_RECT locked{};
	if (FAILED(device->GetRenderTargetData(backBufferSurface, captureSurface)) ||
		FAILED(captureSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
	{
		FailCapture();
		return;
	}
	// Bottom row first: frame row i is surface row height - 1 - i, read with the surface's own pitch.
	const size_t rowBytes = static_cast<size_t>(width) * 4;
	std::vector<u8> frame(rowBytes * height);
	const u8* bits = static_cast<const u8*>(locked.pBits);
	for (s32 i = 0; i < height; ++i)
		std::memcpy(frame.data() + rowBytes * i, bits + static_cast<size_t>(locked.Pitch) * (height - 1 - i), rowBytes);
	captureSurface->UnlockRect();
	if (!WriteFrame(frame, width, height))
		FailCapture();
}

void StopCapture()
{
	if (aviFileOpen)
	{
		aviCapturing = false;
		captureFile.Close();
		std::printf("%s stopped", CaptureFileName);
		std::fflush(stdout);
		aviFileOpen = false;
	}
	ReleaseCaptureSurface();
}

void StopCaptureIfRunning()
{
	StopCapture();
}
