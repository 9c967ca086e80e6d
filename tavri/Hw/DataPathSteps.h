#pragma once

// Two single steps of the graphics data path that the EE core runs: feeding VIF0 from its DMA channel,
// and pointing the IPU's output window at the 16-bit macroblock.

#include "Utilities/Types.h"

struct IpuDecoder;

// Hands the quadwords VIF0's channel points at to VIF0. True when the channel's data is used up for now
// (or could not be read); otherwise whether VIF0 finished the block.
bool dmaFeedPending();

// Points the decoder's output window at `buffer` inside its macroblock area, for one macroblock of
// 16-bit values (48 quadwords).
void ipuSetMacroblockOutput(IpuDecoder& decoder, const void* buffer);
