#pragma once

// The word rules of the EE hardware pages 0x10002000 (IPU) and 0x10003000 (GIF, VIF0, VIF1), which the
// page routines (EeHwPages.h) call for every width.

#include "Utilities/Types.h"

struct VifRegisters;
struct VuRegisterFile;

// IPU (reads repeat every 256 bytes: the address is taken & 0xFF; a busy IPU runs its pending work first).
u32 ipuReadRegister(u32 address);
void ipuReadRegister64(u32 address, u64* result);
void ipuWriteControl(u32 value);
void ipuWriteCommand(u32 value);

// GIF, VIF0 and VIF1.
u32 gifVifReadRegister(u32 address);
void gifVifWriteRegister(u32 address, u32 value);

// The VIF register block of a vector unit: VIF1's for VU1's register file, VIF0's for any other.
VifRegisters& VifRegistersForVu(const VuRegisterFile& vu);

// Points the seams of the data-path units at each other: the IPU's completion interrupt at INTC source 8, the
// vector units' GIF path 1 (XGKICK, and the VU1 worker's packets) at the GIF unit, and the EE counters' video
// timing at the GS registers (CSR, IMR, the region) and the GS worker. Run by every EE hardware reset.
void dataPathConnectUnits();
