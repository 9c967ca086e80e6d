#pragma once

// The plug-in's hot keys and the anti-aliasing switch.

#include "Utilities/Types.h"

// Drops every target and scales the targets made from now on by the level's shifts (x (level + 1) / 2,
// y level / 2; none for 0); points are drawn 2 pixels wide with anti-aliasing.
void SetAntiAliasing(u32 level);
