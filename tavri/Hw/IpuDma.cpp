#include "Hw/Dma.h"

#include <cstring>

Ipu1DmaState ipu1DmaState;
u32 ipuDmaStallFlags = 0;
u8 ipuDmaSifStall = 0;

void ipuDmaReset()
{
	ipu1DmaState.hasData = 0;
	ipu1DmaState.mode = 0;
	ipu1DmaState.end = 1;
	ipuDmaStallFlags = 0;
}
