#pragma once

// The few x87 forms the VU recompilers' elementary functions use, as fixed byte sequences: loads and stores of
// single floats by absolute address, and register-stack forms on ST0 and ST1 only.

#include "emitter/x86emitter.h"

namespace x86Emitter
{
namespace X87
{
// Two-byte register forms.
inline constexpr u8 Fld1[2] = {0xD9, 0xE8};    // FLD1: push 1.0
inline constexpr u8 Fldl2e[2] = {0xD9, 0xEA};  // FLDL2E: push log2(e)
inline constexpr u8 Fsin[2] = {0xD9, 0xFE};    // FSIN: ST0 := sin(ST0)
inline constexpr u8 Fpatan[2] = {0xD9, 0xF3};  // FPATAN: ST1 := arctan(ST1 / ST0), pop
inline constexpr u8 Frndint[2] = {0xD9, 0xFC}; // FRNDINT: ST0 := ST0 rounded to an integer
inline constexpr u8 F2xm1[2] = {0xD9, 0xF0};   // F2XM1: ST0 := 2^ST0 - 1 (|ST0| <= 1)
inline constexpr u8 Fscale[2] = {0xD9, 0xFD};  // FSCALE: ST0 := ST0 * 2^trunc(ST1)
inline constexpr u8 Fchs[2] = {0xD9, 0xE0};    // FCHS: ST0 := -ST0
inline constexpr u8 Fmulp[2] = {0xDE, 0xC9};   // FMULP ST1, ST0: ST1 := ST1 * ST0, pop
inline constexpr u8 Faddp[2] = {0xDE, 0xC1};   // FADDP ST1, ST0: ST1 := ST1 + ST0, pop
inline constexpr u8 FsubSt1[2] = {0xD8, 0xE1}; // FSUB ST0, ST1: ST0 := ST0 - ST1
inline constexpr u8 FldSt0[2] = {0xD9, 0xC0};  // FLD ST0: push a copy of ST0
inline constexpr u8 Fxch[2] = {0xD9, 0xC9};    // FXCH ST1: exchange ST0 and ST1
inline constexpr u8 FstpSt1[2] = {0xDD, 0xD9}; // FSTP ST1: ST1 := ST0, pop
// Memory forms with a 32-bit absolute address after the two bytes.
inline constexpr u8 FldM32[2] = {0xD9, 0x05};  // FLD dword [m]: push a single float
inline constexpr u8 FstpM32[2] = {0xD9, 0x1D}; // FSTP dword [m]: store ST0 as a single float, pop
} // namespace X87

inline void EmitX87(const u8 (&form)[2])
{
	EmitByte(form[0]);
	EmitByte(form[1]);
}

inline void EmitX87(const u8 (&form)[2], const void* address)
{
	EmitX87(form);
	EmitImmediate(static_cast<s32>(reinterpret_cast<uptr>(address)), 4);
}
} // namespace x86Emitter
