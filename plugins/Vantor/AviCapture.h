#pragma once

// Video capture of the presented frames into "brisel.avi" in the current folder. The host starts and pauses it on
// its GUI thread (GSsetupRecording), where the codec is asked for; the GS worker writes the frames at each frame
// end. The file stays open from the first start until the device goes (or a write fails): a pause keeps it, and
// the next start continues it.

#include <optional>

#include "AviWriter.h"
#include "Utilities/Types.h"

extern const char* const CaptureFileName; // "brisel.avi"

// GSsetupRecording's work, on the host's GUI thread: start nonzero starts the capture (nothing while the running
// bit 0x4 of VTOptions is set, by a capture or by the options dialog), 0 pauses it.
void SetupRecording(s32 start);

// The GS worker's side. `codec` is what the user chose for a new file (none after a cancel).
void StartCapture(std::optional<AviCodec> codec);
void PauseCapture();
// Ends a running capture (device destruction): "brisel.avi stopped.".
void StopAviCapture();
// The frame end's hook, on the back buffer before it is presented.
void CaptureAviFrame();

bool CaptureFileIsOpen();
// The codec of the open file's stream-to-be; none when the user cancelled the choice.
std::optional<AviCodec> CaptureFileCodec();
bool CapturingFrames();
s64 CapturedFrames();
