#pragma once

// The EE FIFO ports, pages 0x10004000-0x10007FFF: data ports of the VIF0, VIF1, GIF and IPU FIFOs rather
// than registers. Their page routines adapt every access width to the ports' 128-bit quadwords.

#include "Hw/EeHwPages.h"

// The ten routines of FIFO page 4, 5, 6 or 7.
VtlbRoutineSet eeHwFifoPageRoutines(u32 page);
