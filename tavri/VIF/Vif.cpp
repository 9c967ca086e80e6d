/*
 * Holds both VIFs' state and resets one VIF at a time, ending in nVifReset; the cycle counters,
 * which both VIFs share, keep their values.
 */
#include "VIF/Vif.h"

#include "x86/newVif.h"

#include <cstring>

alignas(16) VifState vifStates[2];

u32 vifCycles;
u32 vu0Cycles;
u32 vu1Cycles;
u32 packetSizeOnVu;

namespace
{
void vifReset(int idx)
{
	std::memset(&vifStates[idx], 0, sizeof(VifState));
	std::memset(&vifRegs(idx), 0, sizeof(VifRegisters));
	nVifStruct& nv = nVif[idx];
	std::memset(nv.buffer, 0, sizeof(nv.buffer));
	nv.buffered = 0;
	nv.vifIndex = idx;
	nVifReset(idx);
}
} // namespace

void vif0Reset()
{
	vifReset(0);
}

void vif1Reset()
{
	vifReset(1);
}
