#pragma once

// The EE's memory for the EE tests: the real address translation over the real EE memory block, with
// main RAM mapped at physical 0 and seen through the identity and the kernel segments (as the EE
// memory map sets them up), and nothing above 0x20000000 in the user half, where TLB tests map pages.

#include "Utilities/Types.h"

#include <string>

namespace EeTestMemory
{
constexpr u32 RamSize = 32u << 20;

// Sets the memory up the first time; later calls only zero RAM, the scratchpad and the hardware
// register image, and map the default pages again.
void Reset();
// How often the EE reset has reset the machine's memory (GetVmMemory, which these tests define to count).
extern int vmResets;

u8* Ram();
// Copies a file (a guest program's .bin) into RAM at the physical address; fails the test when missing.
void LoadFile(const std::string& path, u32 address);
void Write32(u32 address, u32 value);
u32 Read32(u32 address);
void WriteBytes(u32 address, const void* data, u32 size);
} // namespace EeTestMemory
