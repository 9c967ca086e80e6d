// The EE's interrupt controller, whose raises are recorded.

#include "Hw/Intc.h"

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
