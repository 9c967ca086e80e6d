#pragma once

// The EE address map: every region's handler set registered, the physical map built, the kernel segments
// and the identity view mapped, and the BIOS loaded into the ROM areas. EeMemoryBlock::Reset runs it after
// it has committed and zeroed the block; it brings every unit behind the map with it.

void eeMemoryMapReset();

struct VtlbRoutineSet;

// The routines of a region that answers no access: each raises a TLB miss (a load's or a store's). The
// regions override the widths they serve.
VtlbRoutineSet eeTlbMissRoutines();
