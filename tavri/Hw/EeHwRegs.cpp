/*
 * Holds the 64 KB register image, zeroed at program start, quadword-aligned.
 */
#include "Hw/EeHwRegs.h"

alignas(16) u8 eeHwRegs[EeHwRegsSize];
