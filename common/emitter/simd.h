#pragma once

// MMX and SSE (to SSE4.1) forms, zero/sign-extending moves, SETcc and CMOVcc.
//
// A `SimdOpcode` is the prefix (0, 0x66, 0xF2 or 0xF3), a flag byte (moves: 1 = the memory is known to be
// 16-byte aligned) and the opcode word: its low byte follows 0x0F; when that byte is 0x38 or 0x3A the high
// byte is the third opcode byte. Register-register forms put the first operand in the ModRM reg field and
// the second in rm; register-memory forms put the register in the reg field. MMX forms drop the prefix.

#include "emitter/x86types.h"

namespace x86Emitter
{

struct SimdOpcode
{
	u8 Prefix;
	u8 Flag;
	u16 Opcode;
};
static_assert(sizeof(SimdOpcode) == 4);

__fi constexpr SimdOpcode SimdOp(u8 prefix, u8 op)
{
	return SimdOpcode{prefix, 0, op};
}
__fi constexpr SimdOpcode SimdOp38(u8 prefix, u8 op)
{
	return SimdOpcode{prefix, 0, static_cast<u16>(0x38 | op << 8)};
}
__fi constexpr SimdOpcode SimdOp3A(u8 prefix, u8 op)
{
	return SimdOpcode{prefix, 0, static_cast<u16>(0x3A | op << 8)};
}

// The packed-single, packed-double, scalar-single and scalar-double variants of one operation.
struct SimdFourVariants
{
	SimdOpcode PS, PD, SS, SD;
};
__fi constexpr SimdFourVariants SimdFour(u8 op)
{
	return {SimdOp(0x00, op), SimdOp(0x66, op), SimdOp(0xF3, op), SimdOp(0xF2, op)};
}

struct SimdPsSs
{
	SimdOpcode PS, SS;
};

// A shift: the form with the count in a register or memory (0x66 for XMM), and the immediate form
// (opcode 0x71/0x72/0x73 with a ModRM reg-field extension). Byte shifts have only the immediate form.
struct SimdShift
{
	SimdOpcode Reg;
	u8 ImmOpcode;
	u8 Ext;
};

// Load with the opcode, store with the opcode plus one.
struct SimdMovePair
{
	SimdOpcode Load;
};

// CMPPS/CMPPD/CMPSS/CMPSD predicates.
enum class SimdCmp : u8
{
	EQ = 0,
	LT = 1,
	LE = 2,
	UNORD = 3,
	NEQ = 4,
	NLT = 5,
	NLE = 6,
	ORD = 7,
};

// PMOVSX/PMOVZX source and destination element sizes, in opcode order.
enum class PmovStep : u8
{
	BW = 0,
	BD = 1,
	BQ = 2,
	WD = 3,
	WQ = 4,
	DQ = 5,
};

namespace Simd
{
// arithmetic
inline constexpr SimdFourVariants ADD = SimdFour(0x58), SUB = SimdFour(0x5C), MUL = SimdFour(0x59),
								  DIV = SimdFour(0x5E), MIN = SimdFour(0x5D), MAX = SimdFour(0x5F),
								  SQRT = SimdFour(0x51), CMP = SimdFour(0xC2);
inline constexpr SimdPsSs RSQRT{SimdOp(0x00, 0x52), SimdOp(0xF3, 0x52)};
inline constexpr SimdPsSs RCP{SimdOp(0x00, 0x53), SimdOp(0xF3, 0x53)};
inline constexpr SimdOpcode HADDPS = SimdOp(0xF2, 0x7C), HADDPD = SimdOp(0x66, 0x7C);
inline constexpr SimdOpcode ROUNDPS = SimdOp3A(0x66, 0x08), ROUNDPD = SimdOp3A(0x66, 0x09),
							ROUNDSS = SimdOp3A(0x66, 0x0A), ROUNDSD = SimdOp3A(0x66, 0x0B);
inline constexpr SimdOpcode DPPS = SimdOp3A(0x66, 0x40), DPPD = SimdOp3A(0x66, 0x41);

// conversions between packed int32 and single
inline constexpr SimdOpcode CVTDQ2PS = SimdOp(0x00, 0x5B), CVTTPS2DQ = SimdOp(0xF3, 0x5B),
							CVTPS2DQ = SimdOp(0x66, 0x5B);

// compare
inline constexpr SimdOpcode COMISS = SimdOp(0x00, 0x2F), COMISD = SimdOp(0x66, 0x2F), UCOMISS = SimdOp(0x00, 0x2E),
							UCOMISD = SimdOp(0x66, 0x2E), PTEST = SimdOp38(0x66, 0x17);

// logic
inline constexpr SimdOpcode XORPS = SimdOp(0x00, 0x57), XORPD = SimdOp(0x66, 0x57), ANDNPS = SimdOp(0x00, 0x55),
							ANDNPD = SimdOp(0x66, 0x55), ANDPS = SimdOp(0x00, 0x54), ANDPD = SimdOp(0x66, 0x54),
							ORPS = SimdOp(0x00, 0x56), ORPD = SimdOp(0x66, 0x56);
inline constexpr SimdOpcode PAND = SimdOp(0x66, 0xDB), PANDN = SimdOp(0x66, 0xDF), POR = SimdOp(0x66, 0xEB),
							PXOR = SimdOp(0x66, 0xEF);

// integer add and subtract
inline constexpr SimdOpcode PADDB = SimdOp(0x66, 0xFC), PADDW = SimdOp(0x66, 0xFD), PADDD = SimdOp(0x66, 0xFE),
							PADDQ = SimdOp(0x66, 0xD4), PADDSB = SimdOp(0x66, 0xEC), PADDSW = SimdOp(0x66, 0xED),
							PADDUSB = SimdOp(0x66, 0xDC), PADDUSW = SimdOp(0x66, 0xDD), PSUBB = SimdOp(0x66, 0xF8),
							PSUBW = SimdOp(0x66, 0xF9), PSUBD = SimdOp(0x66, 0xFA), PSUBQ = SimdOp(0x66, 0xFB),
							PSUBSB = SimdOp(0x66, 0xE8), PSUBSW = SimdOp(0x66, 0xE9), PSUBUSB = SimdOp(0x66, 0xD8),
							PSUBUSW = SimdOp(0x66, 0xD9);

// integer multiply and sign
inline constexpr SimdOpcode PMULLW = SimdOp(0x66, 0xD5), PMULHW = SimdOp(0x66, 0xE5), PMULHUW = SimdOp(0x66, 0xE4),
							PMULUDQ = SimdOp(0x66, 0xF4), PMADDWD = SimdOp(0x66, 0xF5), PMULHRSW = SimdOp38(0x66, 0x0B),
							PMULLD = SimdOp38(0x66, 0x40), PMULDQ = SimdOp38(0x66, 0x28), PABSB = SimdOp38(0x66, 0x1C),
							PABSW = SimdOp38(0x66, 0x1D), PABSD = SimdOp38(0x66, 0x1E), PSIGNB = SimdOp38(0x66, 0x08),
							PSIGNW = SimdOp38(0x66, 0x09), PSIGND = SimdOp38(0x66, 0x0A);

// integer compare, minimum, maximum
inline constexpr SimdOpcode PCMPEQB = SimdOp(0x66, 0x74), PCMPEQW = SimdOp(0x66, 0x75), PCMPEQD = SimdOp(0x66, 0x76),
							PCMPGTB = SimdOp(0x66, 0x64), PCMPGTW = SimdOp(0x66, 0x65), PCMPGTD = SimdOp(0x66, 0x66),
							PMINUB = SimdOp(0x66, 0xDA), PMINSW = SimdOp(0x66, 0xEA), PMINSB = SimdOp38(0x66, 0x38),
							PMINSD = SimdOp38(0x66, 0x39), PMINUW = SimdOp38(0x66, 0x3A), PMINUD = SimdOp38(0x66, 0x3B),
							PMAXUB = SimdOp(0x66, 0xDE), PMAXSW = SimdOp(0x66, 0xEE), PMAXSB = SimdOp38(0x66, 0x3C),
							PMAXSD = SimdOp38(0x66, 0x3D), PMAXUW = SimdOp38(0x66, 0x3E), PMAXUD = SimdOp38(0x66, 0x3F);

// shifts
inline constexpr SimdShift PSRAW{SimdOp(0x66, 0xE1), 0x71, 4}, PSRAD{SimdOp(0x66, 0xE2), 0x72, 4},
	PSRLW{SimdOp(0x66, 0xD1), 0x71, 2}, PSRLD{SimdOp(0x66, 0xD2), 0x72, 2}, PSRLQ{SimdOp(0x66, 0xD3), 0x73, 2},
	PSLLW{SimdOp(0x66, 0xF1), 0x71, 6}, PSLLD{SimdOp(0x66, 0xF2), 0x72, 6}, PSLLQ{SimdOp(0x66, 0xF3), 0x73, 6},
	PSRLDQ{SimdOpcode{0, 0, 0}, 0x73, 3}, PSLLDQ{SimdOpcode{0, 0, 0}, 0x73, 7};

// shuffles (PSHUFW/PSHUFD/PSHUFLW/PSHUFHW take a selector byte)
inline constexpr SimdOpcode PSHUFW = SimdOp(0x00, 0x70), PSHUFD = SimdOp(0x66, 0x70), PSHUFLW = SimdOp(0xF2, 0x70),
							PSHUFHW = SimdOp(0xF3, 0x70), PSHUFB = SimdOp38(0x66, 0x00), SHUFPS = SimdOp(0x00, 0xC6);

// unpack and pack
inline constexpr SimdOpcode PUNPCKLBW = SimdOp(0x66, 0x60), PUNPCKLWD = SimdOp(0x66, 0x61),
							PUNPCKLDQ = SimdOp(0x66, 0x62), PUNPCKLQDQ = SimdOp(0x66, 0x6C),
							PUNPCKHBW = SimdOp(0x66, 0x68), PUNPCKHWD = SimdOp(0x66, 0x69),
							PUNPCKHDQ = SimdOp(0x66, 0x6A), PUNPCKHQDQ = SimdOp(0x66, 0x6D),
							PACKSSWB = SimdOp(0x66, 0x63), PACKSSDW = SimdOp(0x66, 0x6B), PACKUSWB = SimdOp(0x66, 0x67),
							PACKUSDW = SimdOp38(0x66, 0x2B), UNPCKLPS = SimdOp(0x00, 0x14),
							UNPCKLPD = SimdOp(0x66, 0x14), UNPCKHPS = SimdOp(0x00, 0x15), UNPCKHPD = SimdOp(0x66, 0x15);

// blend (BLENDPS/BLENDPD take a mask byte; BLENDVPS/BLENDVPD read the mask from xmm0)
inline constexpr SimdOpcode BLENDPS = SimdOp3A(0x66, 0x0C), BLENDPD = SimdOp3A(0x66, 0x0D),
							BLENDVPS = SimdOp38(0x66, 0x14), BLENDVPD = SimdOp38(0x66, 0x15);

// insert, extract, extend, duplicate
inline constexpr SimdOpcode PINSRB = SimdOp3A(0x66, 0x20), PINSRD = SimdOp3A(0x66, 0x22), PEXTRB = SimdOp3A(0x66, 0x14),
							PEXTRD = SimdOp3A(0x66, 0x16), PINSRW = SimdOp(0x66, 0xC4), PEXTRW = SimdOp(0x66, 0xC5),
							PMOVSXBW = SimdOp38(0x66, 0x20), PMOVSXBD = SimdOp38(0x66, 0x21),
							PMOVSXBQ = SimdOp38(0x66, 0x22), PMOVSXWD = SimdOp38(0x66, 0x23),
							PMOVSXWQ = SimdOp38(0x66, 0x24), PMOVSXDQ = SimdOp38(0x66, 0x25),
							PMOVZXBW = SimdOp38(0x66, 0x30), PMOVZXBD = SimdOp38(0x66, 0x31),
							PMOVZXBQ = SimdOp38(0x66, 0x32), PMOVZXWD = SimdOp38(0x66, 0x33),
							PMOVZXWQ = SimdOp38(0x66, 0x34), PMOVZXDQ = SimdOp38(0x66, 0x35),
							MOVSLDUP = SimdOp(0xF3, 0x12), MOVSHDUP = SimdOp(0xF3, 0x16);
// INSERTPS xmm, xmm/m32, imm (source lane in bits 6-7, destination lane in bits 4-5, zero mask in bits 0-3);
// EXTRACTPS r/m32, xmm, imm (the XMM register is the first operand of the writers).
inline constexpr SimdOpcode INSERTPS = SimdOp3A(0x66, 0x21), EXTRACTPS = SimdOp3A(0x66, 0x17);
// The register-register forms of MOVLPS and MOVHPS: high half of the source into the low half of the
// destination, and the low half of the source into the high half.
inline constexpr SimdOpcode MOVHLPS = SimdOp(0x00, 0x12), MOVLHPS = SimdOp(0x00, 0x16);

// moves: the flag byte marks the aligned objects
inline constexpr SimdOpcode MOVAPS{0x00, 1, 0x28}, MOVUPS{0x00, 0, 0x28}, MOVAPD{0x66, 1, 0x28}, MOVUPD{0x66, 0, 0x28};
inline constexpr SimdMovePair MOVLPS{SimdOp(0x00, 0x12)}, MOVHPS{SimdOp(0x00, 0x16)}, MOVSS{SimdOp(0xF3, 0x10)},
	MOVSD{SimdOp(0xF2, 0x10)};
} // namespace Simd

// ---- generic writers --------------------------------------------------------------------------------------

// The opcode bytes only: prefix (unless omitted), 0x0F, the low byte, and the third byte of 0x38/0x3A forms.
void EmitSimdOpcode(const SimdOpcode& op, bool withPrefix = true);

void EmitSimdOpRegReg(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second);
void EmitSimdOpRegReg(const SimdOpcode& op, const x86RegMMX& first, const x86RegMMX& second);
void EmitSimdOpRegMem(const SimdOpcode& op, const x86RegXMM& reg, const IndirectOperand& mem);
void EmitSimdOpRegMem(const SimdOpcode& op, const x86RegMMX& reg, const IndirectOperand& mem);
void EmitSimdOpRegRegImm8(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second, u8 imm);
void EmitSimdOpRegRegImm8(const SimdOpcode& op, const x86RegMMX& first, const x86RegMMX& second, u8 imm);
void EmitSimdOpRegMemImm8(const SimdOpcode& op, const x86RegXMM& reg, const IndirectOperand& mem, u8 imm);
// Always writes 0x66 (in place of the opcode's own prefix).
void EmitSimdOp66RegRegImm8(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second, u8 imm);

// Shift by an immediate count: no prefix for MMX registers, 0x66 for XMM registers.
void SimdShiftImm(const SimdShift& shift, const x86RegXMM& reg, u8 count);
void SimdShiftImm(const SimdShift& shift, const x86RegMMX& reg, u8 count);
// Shift by the count in a register or in memory.
void EmitSimdShiftReg(const SimdShift& shift, const x86RegXMM& reg, const x86RegXMM& count);
void EmitSimdShiftReg(const SimdShift& shift, const x86RegMMX& reg, const x86RegMMX& count);
void EmitSimdShiftMem(const SimdShift& shift, const x86RegXMM& reg, const IndirectOperand& count);

// CMPPS/CMPPD/CMPSS/CMPSD: `variant` is one of Simd::CMP's members.
void EmitSimdCompare(const SimdOpcode& variant, SimdCmp pred, const x86RegXMM& first, const x86RegXMM& second);
void EmitSimdCompare(const SimdOpcode& variant, SimdCmp pred, const x86RegXMM& reg, const IndirectOperand& mem);
void EmitCmpeqss(const x86RegXMM& first, const x86RegXMM& second);

void EmitShufps(const x86RegXMM& dst, const x86RegXMM& src, u8 selector);
// MOVMSKPS: the four sign bits of src into bits 0-3 of dst (x in bit 0), the rest cleared.
void EmitMovmskps(const x86Reg32& dst, const x86RegXMM& src);
void EmitShufps(const x86RegXMM& dst, const IndirectOperand& src, u8 selector);

void EmitPextrw(const x86Reg32& dst, const x86RegXMM& src, u8 index);
void EmitPinsrw(const x86RegXMM& dst, const x86Reg32& src, u8 index);
void EmitPinsrd(const x86RegXMM& dst, const x86Reg32& src, u8 lane = 0);
void EmitPinsrb(const x86RegXMM& dst, const x86Reg32& src, u8 lane);
void EmitPextrd(const x86Reg32& dst, const x86RegXMM& src, u8 lane);
void EmitPextrb(const x86Reg32& dst, const x86RegXMM& src, u8 lane);
// PSHUFW mm, mm, 0x4E: exchanges the two doublewords of an MMX register.
void EmitPshufwSwapDwords(const x86RegMMX& dst, const x86RegMMX& src);
void EmitPmovsxdq(const x86RegXMM& dst, const x86RegXMM& src);
// PMOVSX (signExtend) or PMOVZX from memory.
void EmitPmovExtendMem(bool signExtend, PmovStep step, const x86RegXMM& dst, const IndirectOperand& src);

// Move family (Simd::MOVAPS, MOVUPS, MOVAPD, MOVUPD). Loads and stores use the aligned opcode when the object
// says aligned or the address is absolute and a multiple of 16; a register move onto itself emits nothing.
void EmitMovapsRegReg(const SimdOpcode& move, const x86RegXMM& dst, const x86RegXMM& src);
void EmitMovapsLoad(const SimdOpcode& move, const x86RegXMM& dst, const IndirectOperand& src);
void EmitMovapsStore(const SimdOpcode& move, const IndirectOperand& dst, const x86RegXMM& src);

void EmitMovPairLoad(const SimdMovePair& move, const x86RegXMM& dst, const IndirectOperand& src);
void EmitMovPairStore(const SimdMovePair& move, const IndirectOperand& dst, const x86RegXMM& src);

// MOVD and MOVQ between XMM/MMX registers, general registers and memory.
void EmitMovdToXmm(const x86RegXMM& dst, const x86Reg32& src);
void EmitMovdFromXmm(const x86Reg32& dst, const x86RegXMM& src);
void EmitMovdLoad(const x86RegXMM& dst, const IndirectOperand& src);
void EmitMovdStore(const IndirectOperand& dst, const x86RegXMM& src);
void EmitMovqLoad(const x86RegXMM& dst, const IndirectOperand& src);
void EmitMovqStore(const IndirectOperand& dst, const x86RegXMM& src);
void EmitMovqLoad(const x86RegMMX& dst, const IndirectOperand& src);
void EmitMovqStore(const IndirectOperand& dst, const x86RegMMX& src);
// MOVQ mm, mm; MOVD mm, r32; MOVQ2DQ xmm, mm (bits 64-127 cleared); MOVDQ2Q mm, xmm (the low 64 bits);
// MOVHLPS xmm, xmm (the source's high half into the destination's low half).
void EmitMovqRegReg(const x86RegMMX& dst, const x86RegMMX& src);
void EmitMovdToMmx(const x86RegMMX& dst, const x86Reg32& src);
void EmitMovq2dq(const x86RegXMM& dst, const x86RegMMX& src);
void EmitMovdq2q(const x86RegMMX& dst, const x86RegXMM& src);
void EmitMovhlps(const x86RegXMM& dst, const x86RegXMM& src);

// ---- further general-purpose forms ------------------------------------------------------------------------

// MOVZX/MOVSX r32, r16 and r16/r32, r8 (0x66 for a 16-bit destination), and the memory forms.
void EmitMovExtendRegReg16(bool signExtend, const x86Reg32& dst, const x86Reg16& src);
void EmitMovExtendRegReg8(bool signExtend, const x86RegisterBase& dst, const x86Reg8& src);
void EmitMovExtendReg16Mem(bool signExtend, const x86Reg32& dst, const IndirectOperand& src);
void EmitMovExtendReg8Mem(bool signExtend, const x86RegisterBase& dst, const IndirectOperand& src);

void EmitSetccReg(Cond cc, const x86Reg8& dst);
void EmitCmovccRegReg(Cond cc, const x86Reg32& dst, const x86Reg32& src);
void EmitCmovccRegMem(Cond cc, const x86Reg32& dst, const IndirectOperand& src);

} // namespace x86Emitter
