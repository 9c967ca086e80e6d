#pragma once

// The EE's interrupt controller as devices raise it: INTC source n (0 GS, 1 SBUS, 2 vertical blank start, 3 vertical
// blank end, 4 VIF0, 5 VIF1, 6 VU0, 7 VU1, 8 IPU, 9-12 EE counters 0-3) has signalled. The raise records the source
// in INTC_STAT and, when the source is enabled, brings the EE's next event test forward so that it sees it.

#include "Utilities/Types.h"

void raiseIntcInterrupt(u32 source);
