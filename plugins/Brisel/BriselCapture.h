#pragma once

// AVI capture of the presented frames into "brisel.avi" in the current folder, through the writer both GS plug-ins
// share. GSsetupRecording starts and stops it from the GUI thread; the frame output hands every presented frame to
// CaptureFrame on the GS worker; the device's release closes the file.

#include <atomic>
#include <optional>

#include "AviWriter.h"
#include "Utilities/Types.h"

extern const char* const CaptureFileName;

// The file is open (a capture was started and not closed); frames are being written.
extern std::atomic<bool> aviFileOpen, aviCapturing;

// The codec of a new file, chosen on the calling thread: the configured compressor's (the settings' name, empty when
// none), else the user's answer (none when the user cancels). The writer's choice; tests choose their own.
extern std::optional<AviCodec> (*ChooseCaptureCodec)(const char* configured);
// Shows a write error to the user without waiting (a message box without a caption); tests replace it.
extern void (*ShowCaptureError)(const char* text);

bool StartCapture();
// The back buffer as the next frame of the file (bottom row first), while capturing.
void CaptureFrame();
// Closes the file when one is open ("brisel.avi stopped") and releases the capture surface.
void StopCapture();
// The writer, for the tests' write-error injection and frame count.
AviWriter& CaptureWriter();
