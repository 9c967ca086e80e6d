#pragma once

// SuperVU's choice of XMM registers for every half of every pair, made before any code is emitted, and the info word
// each op emitter gets: which host registers hold its sources, its destination, ACC and its temporaries.
//
// The choice runs the EE recompiler's XMM slot cache over the blocks as the emission will, each block from all slots
// free, and keeps the slots it picked in the records (index 0 the lower half, 1 the upper half). Registers whose
// next use is farthest are given up first: before each half every slot in use is aged 1000 minus the distance, in
// records, to the next use of what it holds. A full-width destination takes over a source whose value is dead after
// the pair instead of a fresh register.

#include "x86/superVU/SuperVuAnalysis.h"

#include "emitter/x86emitter.h"

// The info word's bits beside the slot nibbles.
namespace SuperVuInfo
{
inline constexpr u32 WritesFlags = 0x10;
inline constexpr u32 Always = 0x40;
inline constexpr u32 UpperIsFmac = 0x80000000; // lower half only
inline constexpr u32 NoTemp = 0x80000000;      // extraXmm: no temporary

// The host XMM registers an info word names.
inline x86Emitter::x86RegXMM Fs(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 8) & 0xf);
}
inline x86Emitter::x86RegXMM Ft(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 12) & 0xf);
}
inline x86Emitter::x86RegXMM Acc(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 20) & 0xf);
}
inline x86Emitter::x86RegXMM Temp(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 24) & 0xf);
}
} // namespace SuperVuInfo

// Chooses the slots of every record of `block` and of the blocks reachable from it that are not visited yet (the
// caller clears the visited marks). Code the slot cache emits while it chooses goes to a scratch buffer.
void superVuAllocateXmm(SuperVuBlock& block, u32 vu);

// The info word of one half (0 lower, 1 upper) of a record, its operands allocated in the chosen slots. The
// temporaries are free again afterwards: the op emitter uses them as scratch.
u32 superVuBuildOpInfo(int half, SuperVuInstruction& record);

// One more scratch register for an op emitter that needs it: a free slot other than the info word's temporary, marked
// in use as a temporary; -1 when none is free.
int superVuExtraTempXmm(u32 info);

// Whether the upper op of a record is CLIP (it gets two extra registers).
bool superVuIsUpperClip(const SuperVuInstruction& record);
