#pragma once

// The GS privileged registers as the EE sees them at 0x12000000-0x1200FFFF: one 8 KB block addressed by
// (address & 0x13FF), and the write routines with the registers' side effects. The routines are vtlb
// routines (vtlb.h): __fastcall and reachable from generated code.

#include "Utilities/Types.h"

inline constexpr u32 GsPrivRegsSize = 0x2000;

// The core's copy of the block; the GS worker keeps a copy of its own for the plug-in.
alignas(16) extern u8 GsPrivRegs[GsPrivRegsSize];

// 8-, 16- and 32-bit writes to any GS page.
void __fastcall gsWrite8(u32 address, u8 value);
void __fastcall gsWrite16(u32 address, u16 value);
void __fastcall gsWrite32(u32 address, u32 value);
// 64- and 128-bit writes to the page 0x12000000 (SMODE1/SMODE2) and the page 0x12001000 (CSR, IMR,
// BUSDIR).
void __fastcall gsWrite64Page0(u32 address, const u64* value);
void __fastcall gsWrite128Page0(u32 address, const u128* value);
void __fastcall gsWrite64Page1(u32 address, const u64* value);
void __fastcall gsWrite128Page1(u32 address, const u128* value);
