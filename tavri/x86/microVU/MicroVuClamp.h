#pragma once

// The float clamps of compiled VU code. SSE arithmetic produces infinities and NaNs that the unit never does, so
// values are bounded to +-FLT_MAX where the options ask for it: vuOverflow clamps the operands of the ops that
// are known to need it, vuExtraOverflow clamps every operand and result of the clamped arithmetic instead, and
// vuSignOverflow keeps the sign of a clamped infinity or NaN. Which code is emitted is decided when a block is
// compiled; the clamps are a few SSE instructions on shared constants, never calls.
//
// Lane masks follow the VU dest field (x = 8 ... w = 1). A single-lane mask means the value sits in lane x (where
// the register allocator keeps single-lane values) and only lane x is clamped; the other lanes stay bit-identical.

#include "x86/microVU/MicroVu.h"

#include "emitter/x86emitter.h"

alignas(16) extern const u32 vuMaxFloat[4];  // 0x7f7fffff
alignas(16) extern const u32 vuMinFloat[4];  // 0xff7fffff
alignas(16) extern const u32 vuSignMask[4];  // 0x80000000
alignas(16) extern const u32 vuAbsMask[4];   // 0x7fffffff
alignas(16) extern const u32 vuMaxFloatX[4]; // the signed bound on lane x only
alignas(16) extern const u32 vuMinFloatX[4]; // the unsigned bound on lane x only

// +Inf and every NaN become +FLT_MAX, -Inf -FLT_MAX. Emitted when extra and vuExtraOverflow are set, or when
// vuOverflow is set without vuExtraOverflow.
void clampFinite(const x86Emitter::x86RegXMM& reg, u32 mask, bool extra);
// With vuSignOverflow (and, unless extra is set, without vuExtraOverflow): infinities and NaNs become FLT_MAX with
// their own sign. Otherwise clampFinite. Without SSE4.1 it needs a temporary; for none it borrows the next XMM
// register and keeps its value in mvu.xmmBackup.
void clampPreserveSign(MicroVuState& mvu, const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& temp, u32 mask,
					   bool extra);
// The operand and result clamps of the clamped arithmetic, emitted only under vuExtraOverflow.
void clampOperand(MicroVuState& mvu, const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& temp, u32 mask);
void clampResult(const x86Emitter::x86RegXMM& reg, u32 mask);

// dest = dest op src, with the operand and result clamps around the SSE instruction. The PS forms work on four
// lanes, the SS forms on lane x. temp2 is unused by the clamps; it is part of the signature shared with the
// other FMAC operation emitters.
using MicroFmacOpFn = void (*)(MicroVuState& mvu, const x86Emitter::x86RegXMM& dest, const x86Emitter::x86RegXMM& src,
							   const x86Emitter::x86RegXMM& temp1, const x86Emitter::x86RegXMM& temp2);
void clampedAddPS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedSubPS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedMulPS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedAddSS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedSubSS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedMulSS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
void clampedDivSS(MicroVuState&, const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&,
				  const x86Emitter::x86RegXMM&, const x86Emitter::x86RegXMM&);
