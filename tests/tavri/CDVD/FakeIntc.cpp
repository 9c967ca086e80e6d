// The EE's interrupt controller as the drive tests see it: every raise is recorded.

#include "Hw/Intc.h"

#include <vector>

std::vector<u32> RaisedIntcSources;

void raiseIntcInterrupt(u32 source)
{
	RaisedIntcSources.push_back(source);
}
