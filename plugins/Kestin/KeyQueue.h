#pragma once

// The key events waiting for the host's PADkeyEvent: sixteen entries, fifteen of them usable, the oldest dropped
// when full. A queued Escape press is never pushed aside: it empties the queue when it comes and blocks every
// later event until it is read.

#include "PluginInterface.h"

#include <cstdint>

namespace Kestin
{
// The key of a delayed Escape (the full-screen escape waiting for the window to leave full screen).
constexpr uint32_t DelayedEscapeKey = static_cast<uint32_t>(-2);

void QueueKeyEvent(uint32_t event, uint32_t key);
bool DequeueKeyEvent(keyEvent* out);
void ClearKeyQueue();
} // namespace Kestin
