// Neighbours of the drive that are not on this side yet: the EE's interrupt controller, whose raises are recorded,
// and the IOP's byte accesses (which SIO2, pulled in with the IOP's reset, makes), served from the test's IOP RAM.

#include "Hw/Intc.h"
#include "Memory/IopMemory.h"

#include <vector>

std::vector<u32> RaisedIntcSources;

void raiseIntcInterrupt(u32 source)
{
	RaisedIntcSources.push_back(source);
}

u8 __fastcall iopRead8(u32 address)
{
	return iopMemory ? iopMemory->Main[address & (IopMemoryLayout::MainSize - 1)] : 0;
}

void __fastcall iopWrite8(u32 address, u8 value)
{
	if (iopMemory)
		iopMemory->Main[address & (IopMemoryLayout::MainSize - 1)] = value;
}
