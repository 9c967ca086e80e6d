#pragma once

// Recording stand-ins for the units behind the EE's event test: the DMA channels, the GS link and the
// IOP and VU engines. Each call appends a line to EventLog(). The interrupt lines are the real ones:
// what they raised shows in INTC_STAT.

#include "Utilities/Types.h"

#include <string>
#include <vector>

std::vector<std::string>& EventLog();

namespace EventFakes
{
// Installs the GS link (CSR, IMR, region, vsync hand-over, mode change), a recording IOP engine and
// recording VU0 and VU1 engines; Uninstall takes them away again.
void Install();
void Uninstall();

// ", INTC <bits of INTC_STAT>", for log lines that show what was raised before them.
std::string IntcRaised();

extern u32 gsCsr;
extern u32 gsImr;
extern u32 gsRegion;
// A DMA handler may schedule its source again: the delay to use, or -1 for none.
extern s32 rescheduleDelay;
// The IOP engine's slice: the credit it returns, and an EE event it schedules while running.
extern s32 sliceResult;
extern s32 scheduleDuringSlice; // delay, or -1
} // namespace EventFakes
