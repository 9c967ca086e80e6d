#include "IOP/IopIntc.h"

s32 (*iopUsbIrqHandler)() = nullptr;
s32 (*iopDev9IrqHandler)() = nullptr;
