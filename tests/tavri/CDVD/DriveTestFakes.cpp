// The EE's interrupt controller, whose raises are recorded, and neighbours of the drive that are not on this side
// yet: the IOP's byte accesses (which SIO2, pulled in with the IOP's reset, makes), served from the test's IOP RAM.

#include "Hw/Intc.h"
#include "Memory/IopMemory.h"

#include <vector>

std::vector<u32> RaisedIntcSources;

// The EE's interrupt controller behind --wrap (the test links with it): every raise is recorded, then made.
void RealRaiseIntcInterrupt(u32 source) asm("__real__Z18raiseIntcInterruptj");
void WrappedRaiseIntcInterrupt(u32 source) asm("__wrap__Z18raiseIntcInterruptj");

void WrappedRaiseIntcInterrupt(u32 source)
{
	RaisedIntcSources.push_back(source);
	RealRaiseIntcInterrupt(source);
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
