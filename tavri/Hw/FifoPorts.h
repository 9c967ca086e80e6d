#pragma once

// The EE FIFO ports, pages 0x10004000-0x10007FFF: data ports of the VIF0, VIF1, GIF and IPU FIFOs rather
// than registers. Their page routines adapt every access width to the ports' 128-bit quadwords.

#include "Hw/EeHwPages.h"

// The ten routines of FIFO page 4, 5, 6 or 7.
VtlbRoutineSet eeHwFifoPageRoutines(u32 page);

// One quadword into VIF0's or VIF1's FIFO: the channel's QWC counts it, the VIF runs its commands over it.
void vif0FifoWrite(const u128* data);
void vif1FifoWrite(const u128* data);
// One quadword of GS download data out of VIF1's FIFO (zero without FDR or with nothing pending).
void ReadFIFO_VIF1(u128* out);
// The IPU page: address bit 4 set is the input port (write side), clear the output port (read side).
void ipuFifoWrite(u32 address, const u128* data);
void ipuFifoRead(u32 address, u128* out);
