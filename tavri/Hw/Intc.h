#pragma once

// The EE's interrupt lines from its peripherals: INT0 from the interrupt controller (INTC_STAT and
// INTC_MASK) and INT1 from the DMA controller (DMAC_STAT). Raising never delivers an interrupt by
// itself: it pulls the EE's next event test within 4 cycles and, while the IOP runs inside that test,
// ends the IOP's slice, so that the event test sees the condition at once.

#include "Utilities/Types.h"

// Raises INTC source n (0 GS, 1 SBUS from the IOP side, 2/3 vblank start/end, 4 VIF0, 5 VIF1, 6 VU0,
// 7 VU1, 8 IPU, 9-12 EE counters 0-3).
void raiseIntcInterrupt(u32 source);

// When the EE's Status allows INT1 and DMAC_STAT has a flag whose mask bit is set (or the bus error),
// pulls the next event test in the same way.
void testDmacInterrupt();
