#pragma once

// SuperVU's code generators for a subset of lanes: merging the selected lanes of one XMM register into another,
// clamping selected lanes to the finite float range (plainly, or keeping the sign of infinities and NaNs), and
// moving, exchanging or broadcasting single lanes. Masks follow the VU dest field: x = 8, y = 4, z = 2, w = 1; lane
// x is lane 0 of the host register.
//
// Each mask has a sequence of its own; some use SSE4.1 when the host has it (BLENDPS for merges, PINSRD, and
// integer minimums against per-mask constants for clamps). Lanes outside the mask are never changed by a clamp;
// the older merge sequences for masks 1, 2, 4, 7, 13 and 14 overwrite the source register.

#include "emitter/x86emitter.h"

struct VuRegisterFile;

namespace SuperVuLaneConst
{
struct alignas(16) Vec
{
	u32 lane[4];
};
extern const Vec FMax;  // 0x7F7FFFFF
extern const Vec FMin;  // 0xFF7FFFFF
extern const Vec Sign;  // 0x80000000
extern const Vec Ones;  // 1
extern const Vec S[16]; // 0x7F7FFFFF in the mask's lanes, 0x7FFFFFFF elsewhere
extern const Vec U[16]; // 0xFF7FFFFF in the mask's lanes, 0xFFFFFFFF elsewhere
} // namespace SuperVuLaneConst

// One generator of a table: (register or destination, temporary or source).
using SuperVuLaneGen = void (*)(const x86Emitter::x86RegXMM& a, const x86Emitter::x86RegXMM& b);

// Indexed by mask; entry 0 emits nothing.
extern const SuperVuLaneGen superVuMergeTable[16];
extern const SuperVuLaneGen superVuClampRegTable[16];  // the second register is ignored; 7, 11, 13, 14 use EAX
extern const SuperVuLaneGen superVuClampTempTable[16]; // may overwrite the temporary
extern const SuperVuLaneGen superVuClampSignTable[16]; // may overwrite the temporary; older 7, 11, 13, 14 use EAX

// dest's masked lanes := src's. Nothing for mask 0 or when both are the same register.
void superVuMergeLanes(const x86Emitter::x86RegXMM& dest, const x86Emitter::x86RegXMM& src, u32 mask);
// The clamps, each only with the `vuOverflow` setting on; superVuClampLanes keeps the sign with `vuSignOverflow`.
void superVuClampLanesReg(const x86Emitter::x86RegXMM& reg, u32 mask);
void superVuClampLanesPlain(const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& temp, u32 mask);
void superVuClampLanesSign(const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& temp, u32 mask);
void superVuClampLanes(const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& temp, u32 mask);

// Single lanes (0 x .. 3 w). The dest-field forms take the lane of the unit's current instruction: y when bit 23 is
// set, else z for bit 22, else w for bit 21, else x.
void superVuMoveLaneToX(const x86Emitter::x86RegXMM& src, u32 lane, const x86Emitter::x86RegXMM& dest);
void superVuMoveDestLaneToX(const VuRegisterFile& regs, const x86Emitter::x86RegXMM& src,
							const x86Emitter::x86RegXMM& dest);
void superVuSwapLaneWithX(u32 lane, const x86Emitter::x86RegXMM& reg);
void superVuSwapDestLaneWithX(const VuRegisterFile& regs, const x86Emitter::x86RegXMM& reg);
void superVuBroadcastLane(const x86Emitter::x86RegXMM& src, u32 lane, const x86Emitter::x86RegXMM& dest);
u32 superVuDestLane(u32 code);

// The host registers an op's info word names: S (bits 8-11) holds VF[fs], T (12-15) VF[ft], D (16-19) a further
// destination, TEMP (24-27) a scratch register.
namespace SuperVuInfoReg
{
inline x86Emitter::x86RegXMM S(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 8) & 0xf);
}
inline x86Emitter::x86RegXMM T(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 12) & 0xf);
}
inline x86Emitter::x86RegXMM D(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 16) & 0xf);
}
inline x86Emitter::x86RegXMM Temp(u32 info)
{
	return x86Emitter::x86RegXMM((info >> 24) & 0xf);
}
} // namespace SuperVuInfoReg
