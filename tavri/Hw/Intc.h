#pragma once

// The EE's interrupt lines from its peripherals: INT0 from the interrupt controller (INTC_STAT and
// INTC_MASK) and INT1 from the DMA controller (DMAC_STAT). Raising never delivers an interrupt by
// itself: it pulls the EE's next event test within 4 cycles and, while the IOP runs inside that test,
// ends the IOP's slice, so that the event test sees the condition at once. Delivery (Cause, EPC, the
// vector) is the event test's.

#include "Utilities/Types.h"

// Raises INTC source n (0 GS, 1 SBUS from the IOP side, 2/3 vblank start/end, 4 VIF0, 5 VIF1, 6 VU0,
// 7 VU1, 8 IPU, 9-12 EE counters 0-3).
void raiseIntcInterrupt(u32 source);
// After the guest toggled INTC_MASK bits.
void testIntcInterrupt();
// After DMAC_STAT's flags or masks changed. A channel raises its flag n itself (DMAC_STAT |= 1 << n) and
// calls this when mask bit n + 16 is set.
void testDmacInterrupt();
// DMAC flag 14: the MFIFO ring ran empty; the drain unit's FIFO count is emptied.
void raiseMfifoEmptyInterrupt();
