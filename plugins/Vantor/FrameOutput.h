#pragma once

// What GSvsync shows and does once a frame: the two display circuits decoded from the host's registers, the
// targets (or GS memory) that hold their pictures stretched onto the window, the messages and the frame rate
// over them, the present, and the duties of the frame's end.

#include <string>

#include "GlFunctions.h"
#include "Utilities/Types.h"

// The measured frame rate (frames per second); 60 until the first measurement.
extern float FramesPerSecond;
// F7 switches the frame-rate display.
extern bool FrameRateDisplay;

// Frame skipping: below 1 the frame output skips while the counter is below -1, from 1 up to 7 it counts up
// and skips while the new value is at most 3, from 8 on it draws. It starts at 10.
extern s32 FrameRenderCounter;
// Set by any nonzero GSsetFrameSkip, never cleared.
extern bool FrameSkippingUsed;
// GSsetFrameSkip: the drawing handlers off while the host skips, and the counter where the frame output counts
// through the frames after skipping ends.
void SetFrameSkipping(s32 skip);

// One display circuit as the frame output reads it.
struct CrtcCircuit
{
	u32 fbp;    // DISPFB.FBP x 32: 256-byte blocks
	u32 fbw;    // DISPFB.FBW x 64: pixels
	u16 width;  // (DW + 1) / (MAGH + 1)
	u16 height; // (DH + 1) / (MAGV + 1)
	u8 psm;
	u32 dbx, dby;
};
// The circuits of the host's register block (none enabled without one); width and height 0 for a circuit that
// PMODE leaves off.
void DecodeCrtc(CrtcCircuit circuits[2]);
// Whether the frame is shown interlaced: SMODE2 INT and FFMD set and interlacing not switched off.
bool FrameInterlaced();

// The aspect correction of a "g_fBitBltPos" vector for a back buffer of bw x bh and the settings' size iw x ih.
void AspectCorrect(float pos[4], s32 bw, s32 bh, s32 iw, s32 ih);

// Forgets the ResolveCount history of the automatic target reset.
void ClearAutoResetHistory();
// The automatic target reset of one frame (with "Auto reset") and the decay of ResolveCount.
void AutoResetTargets();

// Textures a draw made for this frame only (CLUT textures); deleted at the end of the frame.
void DeleteAfterFrame(GLuint texture);
void DeleteFrameTextures();

// Called with the finished back buffer bound just before each present (tests read the picture there: after a
// swap the back buffer's contents are undefined); null for none.
extern void (*BeforePresentHook)();

// The frame of one vertical blank; interlacedField is 1 for field 0.
void OutputFrame(bool interlacedField);
// The window title's text of the frame rate and the settings.
std::string WindowTitleText(float fps);
// GSvsync: the frame, the window's messages, and every few frames the title with the measured rate.
void VerticalBlank(s32 field);
// Back to the state of a fresh library (GSopen): the title timing, the counters of the frame output.
void ResetFrameOutput();
