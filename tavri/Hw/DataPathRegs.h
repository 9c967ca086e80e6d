#pragma once

// The word rules of the EE hardware pages 0x10002000 (IPU) and 0x10003000 (GIF, VIF0, VIF1), which the
// page routines (EeHwPages.h) call for every width.

#include "Utilities/Types.h"

// IPU (reads repeat every 256 bytes: the address is taken & 0xFF; a busy IPU runs its pending work first).
u32 ipuReadRegister(u32 address);
void ipuReadRegister64(u32 address, u64* result);
void ipuWriteControl(u32 value);
void ipuWriteCommand(u32 value);

// GIF, VIF0 and VIF1.
u32 gifVifReadRegister(u32 address);
void gifVifWriteRegister(u32 address, u32 value);
