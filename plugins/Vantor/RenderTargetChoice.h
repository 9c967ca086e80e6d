#pragma once

// How a draw finds its render and depth targets.

#include "Utilities/Types.h"

// Looks the context's frame and depth buffer up again when they changed (frameChanged, zbufChanged).
void CheckFrame(u32 contextIndex);
