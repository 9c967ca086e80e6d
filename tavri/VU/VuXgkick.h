#pragma once

// GS packets built by VU1 in its data memory.

#include "VU/VuRegisters.h"

// The length in bytes of the GS packet at a byte address of VU1 data memory: GIF tags and their data up to and
// including the tag with EOP. Tags are read at (address & 0x3FFF), so a packet may run past the end of the memory
// into its beginning. PACKED counts NLOOP * NREG quadwords, REGLIST (NLOOP * NREG + 1) / 2, IMAGE NLOOP; NREG 0 is 16.
// A packet that reaches 16384 bytes is not sent: the warning "Gif Unit - GS packet size exceeded VU memory size!"
// and 0. Shared by every VU1 engine.
u32 vuGsPacketSize(u32 address, const u8* dataMem);

// Hands the GS packet at quadword `quadAddress` (masked to the memory) of VU1 data memory to GIF path 1: a packet
// that runs past the end of the memory goes in two pieces, the first only appended, the last kicked (on the VU1
// worker thread through its own hand-over). Shared by every VU1 engine's XGKICK.
void vuKickPath1(u32 quadAddress, const u8* dataMem);
