#include "IOP/IopHw.h"

alignas(16) u8 iopHwRegs[0x10000];
