#pragma once

// The image of the EE hardware register window 0x10000000-0x1000FFFF, indexed by address & 0xFFFF. The
// page handlers read and write it; generated code reads INTC_STAT, DMAC_STAT and DMAC_PCR from it directly.

#include "Utilities/Types.h"

#include <cstring>

inline constexpr u32 EeHwRegsSize = 0x10000;

alignas(16) extern u8 eeHwRegs[EeHwRegsSize];

// Register addresses used across units.
inline constexpr u32 INTC_STAT = 0x1000f000;
inline constexpr u32 INTC_MASK = 0x1000f010;
inline constexpr u32 DMAC_CTRL = 0x1000e000;
inline constexpr u32 DMAC_STAT = 0x1000e010;
inline constexpr u32 DMAC_PCR = 0x1000e020;
inline constexpr u32 DMAC_ENABLER = 0x1000f520; // read side; writes go to 0x1000f590

// The image word, halfword or byte at a register address.
__fi u32& eeHw32(u32 addr)
{
	return *reinterpret_cast<u32*>(&eeHwRegs[addr & 0xffff]);
}
__fi u16& eeHw16(u32 addr)
{
	return *reinterpret_cast<u16*>(&eeHwRegs[addr & 0xffff]);
}
__fi u8& eeHw8(u32 addr)
{
	return eeHwRegs[addr & 0xffff];
}
