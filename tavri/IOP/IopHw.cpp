#include "IOP/IopHw.h"

#include "IOP/IopCounters.h"

#include <cstring>

alignas(16) u8 iopHwRegs[0x10000];

void iopHwReset()
{
	std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
	iopCountersReset();
}
