#include "IOP/IopCounters.h"

IopCounter iopCounterTable[8];
u32 iopCounterNextStart = 0;
s32 iopCounterNextDelta = 0;
u8 iopHblankGateMask = 0;
u8 iopVblankGateMask = 0;
