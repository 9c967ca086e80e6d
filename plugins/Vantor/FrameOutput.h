#pragma once

// What GSvsync shows and does once a frame.

#include "Utilities/Types.h"

// Forgets the ResolveCount history of the automatic target reset.
void ClearAutoResetHistory();

// The frame of one vertical blank (GSvsync); interlacedField is 1 for field 0.
void OutputFrame(bool interlacedField);
