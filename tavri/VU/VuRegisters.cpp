#include "VU/VuRegisters.h"

#include <cstring>

// Zero in every field at program start; the memory pointers are set once the block is reserved.
alignas(64) VuRegisterFile vuRegs[2];

void vuSetMemoryBase(u8* base)
{
	if (base == nullptr)
	{
		VU0.microMem = VU0.dataMem = nullptr;
		VU1.microMem = VU1.dataMem = nullptr;
		return;
	}
	VU0.microMem = base + VuMemory::Vu0MicroOffset;
	VU0.dataMem = base + VuMemory::Vu0DataOffset;
	VU1.microMem = base + VuMemory::Vu1MicroOffset;
	VU1.dataMem = base + VuMemory::Vu1DataOffset;
}

void vuResetRegisterFiles()
{
	for (VuRegisterFile& vu : vuRegs)
	{
		std::memset(&vu.ACC, 0, sizeof(vu.ACC));
		std::memset(vu.VF, 0, sizeof(vu.VF));
		std::memset(vu.VI, 0, sizeof(vu.VI));
		vu.VF[0].UL[3] = 0x3f800000;
	}
}
