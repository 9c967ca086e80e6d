#pragma once

// The EE counters and the video timing.

#include "Utilities/Types.h"

// Recomputes the field timing and the frame limiter from the region mode and the frame-rate settings; returns the
// host ticks per field.
u64 UpdateVSyncRate();
