#pragma once

// The delayed XGKICK transfer: emitted where a kick's countdown ends (the allocator is flushed, XMM7 kept).

#include "x86/microVU/MicroVu.h"

void microVuEmitXgkickCall(MicroVuState& mvu);

// The transfer itself, as compiled code calls it: the packet at quadword address `addr` of VU1 data memory.
void __fastcall __jitcallable microVuXgkick(u32 addr);
