#pragma once

// The EE address map: every region's handler set registered, the physical map built, the kernel segments
// and the identity view mapped, and the BIOS loaded into the ROM areas. EeMemoryBlock::Reset runs it after
// it has committed and zeroed the block; it brings every unit behind the map with it.

void eeMemoryMapReset();
