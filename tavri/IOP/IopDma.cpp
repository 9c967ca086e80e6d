#include "IOP/IopDma.h"

#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"

namespace
{
// DICR and DICR2 share a layout: enables in bits 16-22, completion flags in bits 24-30; the COP0 Cause
// bit of the channel starts at causeBase.
void iopDmaComplete(u32 dicrAddress, u32 index, u32 causeBase)
{
	u32& dicr = iopHw32(dicrAddress);
	if (!(dicr & (1u << (16 + index))))
		return;
	dicr |= 1u << (24 + index);
	psxRegs.cp0[iopCop0Cause] |= 1u << (causeBase + index);
	iopIntcRaise(iopIrqDma);
}
} // namespace

void iopDmaInterrupt(u32 channel)
{
	iopDmaComplete(iopDicrAddress, channel, 9);
}

void iopDmaInterrupt2(u32 index)
{
	iopDmaComplete(iopDicr2Address, index, 16);
}
