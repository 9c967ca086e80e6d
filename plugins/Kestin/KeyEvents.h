#pragma once

// PADkeyEvent: the next key event for the host.

#include "PluginInterface.h"

namespace Kestin
{
// The static record with the next event, or null when there is none.
keyEvent* NextKeyEvent();
} // namespace Kestin
