#pragma once

// A small EE bus for the single-instruction tests: 32 MB of RAM seen at physical addresses and through
// the unmapped kernel segments (the top three address bits are dropped). Reads outside the RAM give 0,
// writes there are dropped. It stands in for the address translation in this test program only,
// together with recording stand-ins of the map operations, the hardware register image and the EE
// console's text output.

#include "Utilities/Types.h"

#include <string>
#include <vector>

namespace FakeEeBus
{
constexpr u32 RamSize = 32u << 20;

u8* Ram();
void Clear();
// Copies a file (a guest program's .bin) into RAM at the physical address; fails the test when missing.
void LoadFile(const std::string& path, u32 address);
void Write32(u32 address, u32 value);
u32 Read32(u32 address);
void WriteBytes(u32 address, const void* data, u32 size);

// The calls of the address translation's map operations since the last Clear or Take, as text:
// "map <virtual>-><physical> <size>", "buffer <virtual> scratchpad", "unmap <virtual> <size>".
std::vector<std::string> TakeMapCalls();

// The lowest stack address seen by a word read (every instruction fetch is one) since the last reset.
uptr LowestStackSeen();
void ResetLowestStack();
} // namespace FakeEeBus
