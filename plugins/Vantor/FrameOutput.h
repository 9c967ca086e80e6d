#pragma once

// What GSvsync shows and does once a frame.

#include "Utilities/Types.h"

// The measured frame rate (frames per second); 60 until the first measurement.
extern float FramesPerSecond;

// Forgets the ResolveCount history of the automatic target reset.
void ClearAutoResetHistory();

// The frame of one vertical blank (GSvsync); interlacedField is 1 for field 0.
void OutputFrame(bool interlacedField);
