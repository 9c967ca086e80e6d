#pragma once

// Recording stand-ins for the units behind the EE and IOP memory maps that are not part of the memory
// tests' own units: the GS privileged registers, the IPU/GIF/VIF
// register pages and the FIFO ports. Link MemoryMapFakes.cpp into a test that resets the EE memory.

#include "Utilities/Types.h"

#include <string>
#include <vector>

namespace MemoryMapFakes
{
// Every call, as "name addr value" in lower-case hex ("cdvdRead8 3", "gsWrite32 12000010 5", ...).
std::vector<std::string>& Calls();
void Record(const char* name, u32 a, u32 b = 0, bool withValue = false);

// What the fakes answer.
extern u32 dataPathValue; // IPU, GIF and VIF register reads
} // namespace MemoryMapFakes
