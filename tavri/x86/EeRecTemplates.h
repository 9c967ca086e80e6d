#pragma once

// The skeletons most EE op emitters are written in: the op hands callbacks (or a flag word) to a
// template, which decides from the operands' constant state what runs, puts the operands where the
// callback expects them (the register file, or XMM registers) and keeps the destination's constant
// state right.
//
// Operands come from the instruction word in cpuRegs.code. The constant callbacks compute the
// destination's value from eeConstValues into eeConstValues and emit nothing (an op that writes no
// GPR uses its constant callback to emit code with both values as immediates). The rs- and
// rt-constant callbacks emit the constant as an immediate: it is not in the register file. The other
// callbacks take the info word below.

#include "Utilities/Types.h"

#include "emitter/x86types.h"

// ---- flag words ---------------------------------------------------------------------------------------
enum EeTemplateFlags : u32
{
	TplReadLo = 0x01,
	TplReadHi = 0x02,
	TplWriteLo = 0x04,
	TplWriteHi = 0x08,
	TplWriteD = 0x10,
	TplReadD = 0x20,
	TplReadS = 0x40,
	TplReadT = 0x80,
	TplReadHalfD = 0x100,
	TplReadAcc = 0x200,  // FPU: reads ACC
	TplWriteAcc = 0x400, // FPU: writes ACC (then fd is not written)
};

// ---- the info word of the XMM templates ---------------------------------------------------------------
enum EeTemplateInfo : u32
{
	InfoAlways = 0x02,
	InfoFsXmm = 0x04, // FPU
	InfoFtXmm = 0x08,
	InfoFsDirty = 0x10,
	InfoFtDirty = 0x20,
	InfoAccXmm = 0x40, // FPU: ACC; GPR: LO
	InfoLoXmm = 0x40,
	InfoHiXmm = 0x80,
};
// Slot fields: rs/fs bits 8-11, rt/ft 12-15, rd/fd 16-19, LO/ACC 20-23, HI 24-27.
inline constexpr int infoSlotS(u32 info)
{
	return (info >> 8) & 15;
}
inline constexpr int infoSlotT(u32 info)
{
	return (info >> 12) & 15;
}
inline constexpr int infoSlotD(u32 info)
{
	return (info >> 16) & 15;
}
inline constexpr int infoSlotLo(u32 info)
{
	return (info >> 20) & 15;
}
inline constexpr int infoSlotAcc(u32 info)
{
	return (info >> 20) & 15;
}
inline constexpr int infoSlotHi(u32 info)
{
	return (info >> 24) & 15;
}

using EeConstFn = void (*)();
using EeEmitFn = void (*)(u32 info);

// rd = f(rt, sa): the shifts by an immediate.
void eeRecCompileRdRtSa(EeConstFn constant, EeEmitFn reg);
// rt = f(rs, immediate): the immediate ALU ops.
void eeRecCompileRtRsImm(EeConstFn constant, EeEmitFn reg);
// rd = f(rs, rt), or HI/LO written instead of rd (flags without TplWriteD).
void eeRecCompileRdRsRt(EeConstFn constant, EeEmitFn rsConst, EeEmitFn rtConst, EeEmitFn reg, u32 flags);
// XMM slots for the GPR operands and HI/LO; the caller emits and clears the needed marks.
u32 eeRecCompileXmm(u32 flags);
// XMM slots for the FPU operands and ACC, the callback, then the needed marks cleared.
void eeRecCompileFpu(EeEmitFn emit, u32 flags);

// ---- logical ops shared with the IOP ------------------------------------------------------------------
// Kinds 0 AND, 1 OR, 2 XOR, 3 NOR (emitted as OR; the caller complements afterwards).
void x86LogicRegImm(int kind, u32 immediate);                      // op EAX, imm32
void x86LogicMemImm(int kind, const void* address, u32 immediate); // op dword [address], imm32
void x86LogicRegMem(int kind, const void* address);                // op ECX, dword [address]
void x86LogicMemReg(int kind, const void* address);                // op dword [address], ECX
// After a flag-setting op: LAHF; SAR AX, 15; CWDE; MOV [address], EAX (the sign as 0 or all ones).
void x86StoreSignFromFlags(const void* address);
