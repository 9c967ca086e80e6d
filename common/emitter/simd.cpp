/*
 * Encodes MMX and SSE instructions, plus a few general-purpose ones, as bytes at the emit pointer.
 * The public functions choose an opcode, decide which operand goes into the ModRM reg field and
 * which into rm, and pass both to two small helpers for register and memory forms. Bytes come out
 * in the order the processor expects: prefix, 0F, opcode, ModRM with any address bytes, then the
 * immediate. Loads put the destination in the reg field and stores put the source there, which is
 * why some calls swap their arguments.
 */
#include "emitter/x86emitter.h"

#include "Utilities/Assertions.h"

namespace x86Emitter
{

void EmitSimdOpcode(const SimdOpcode& op, bool withPrefix)
{
	// MMX forms pass false here: for many operations the same opcode without its 66 prefix works
	// on MMX registers.
	if (withPrefix && op.Prefix != 0)
		EmitByte(op.Prefix);
	EmitByte(0x0F);
	// Opcode holds its bytes in emission order, low byte first. A low byte of 38 or 3A is an
	// escape that needs a further byte, so 0x2038 comes out as 0F 38 20.
	const u8 low = static_cast<u8>(op.Opcode);
	EmitByte(low);
	if (low == 0x38 || low == 0x3A)
		EmitByte(static_cast<u8>(op.Opcode >> 8));
}

namespace
{
__fi void SimdRR(const SimdOpcode& op, bool withPrefix, u32 reg, u32 rm)
{
	EmitSimdOpcode(op, withPrefix);
	EmitModRMReg(reg, rm);
}

__fi void SimdRM(const SimdOpcode& op, bool withPrefix, u32 reg, const IndirectOperand& mem)
{
	EmitSimdOpcode(op, withPrefix);
	EmitModRMAddress(reg, mem);
}

__fi SimdOpcode WithOpcode(const SimdOpcode& op, u16 opcode)
{
	return SimdOpcode{op.Prefix, op.Flag, opcode};
}

__fi bool UseAligned(const SimdOpcode& move, const IndirectOperand& mem)
{
	// A nonzero Flag forces the aligned form. Otherwise only an absolute address can be judged
	// while emitting: 0x1230 is a multiple of 16 and qualifies, 0x1238 does not. An address that
	// depends on a register gets the unaligned form, because an aligned move faults on a
	// misaligned address.
	return move.Flag != 0 || (mem.IsAbsolute() && (mem.Displacement & 15) == 0);
}
} // namespace

void EmitSimdOpRegReg(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second)
{
	SimdRR(op, true, first.Id, second.Id);
}

void EmitSimdOpRegReg(const SimdOpcode& op, const x86RegMMX& first, const x86RegMMX& second)
{
	SimdRR(op, false, first.Id, second.Id);
}

void EmitSimdOpRegMem(const SimdOpcode& op, const x86RegXMM& reg, const IndirectOperand& mem)
{
	SimdRM(op, true, reg.Id, mem);
}

void EmitSimdOpRegMem(const SimdOpcode& op, const x86RegMMX& reg, const IndirectOperand& mem)
{
	SimdRM(op, false, reg.Id, mem);
}

void EmitSimdOpRegRegImm8(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second, u8 imm)
{
	SimdRR(op, true, first.Id, second.Id);
	EmitByte(imm);
}

void EmitSimdOpRegRegImm8(const SimdOpcode& op, const x86RegMMX& first, const x86RegMMX& second, u8 imm)
{
	SimdRR(op, false, first.Id, second.Id);
	EmitByte(imm);
}

void EmitSimdOpRegMemImm8(const SimdOpcode& op, const x86RegXMM& reg, const IndirectOperand& mem, u8 imm)
{
	SimdRM(op, true, reg.Id, mem);
	EmitByte(imm);
}

void EmitSimdOp66RegRegImm8(const SimdOpcode& op, const x86RegXMM& first, const x86RegXMM& second, u8 imm)
{
	// The prefix is written here and the table's own is suppressed, so op.Prefix has no effect and
	// cannot appear twice.
	EmitByte(0x66);
	SimdRR(op, false, first.Id, second.Id);
	EmitByte(imm);
}

// ---- shifts -----------------------------------------------------------------------------------------------

namespace
{
__fi void ShiftImm(const SimdShift& shift, bool xmm, u32 reg, u8 count)
{
	if (xmm)
		EmitByte(0x66);
	EmitByte(0x0F);
	EmitByte(shift.ImmOpcode);
	// The reg field carries an opcode extension instead of a register, and the shifted register
	// sits in rm. Opcode 71 with extension 6 on xmm1 and a count of 4 gives 66 0F 71 F1 04.
	EmitModRMReg(shift.Ext, reg);
	EmitByte(count);
}
} // namespace

void SimdShiftImm(const SimdShift& shift, const x86RegXMM& reg, u8 count)
{
	ShiftImm(shift, true, reg.Id, count);
}

void SimdShiftImm(const SimdShift& shift, const x86RegMMX& reg, u8 count)
{
	tvAssertDev(shift.Ext != 3 && shift.Ext != 7, "PSRLDQ/PSLLDQ have no MMX form");
	ShiftImm(shift, false, reg.Id, count);
}

void EmitSimdShiftReg(const SimdShift& shift, const x86RegXMM& reg, const x86RegXMM& count)
{
	// A zero opcode in the table marks a shift that has no form with the count in a register.
	tvAssertDev(shift.Reg.Opcode != 0, "byte shifts take only an immediate count");
	EmitSimdOpRegReg(shift.Reg, reg, count);
}

void EmitSimdShiftReg(const SimdShift& shift, const x86RegMMX& reg, const x86RegMMX& count)
{
	tvAssertDev(shift.Reg.Opcode != 0, "byte shifts take only an immediate count");
	EmitSimdOpRegReg(shift.Reg, reg, count);
}

void EmitSimdShiftMem(const SimdShift& shift, const x86RegXMM& reg, const IndirectOperand& count)
{
	tvAssertDev(shift.Reg.Opcode != 0, "byte shifts take only an immediate count");
	EmitSimdOpRegMem(shift.Reg, reg, count);
}

// ---- compares, shuffles, inserts and extracts -------------------------------------------------------------

void EmitSimdCompare(const SimdOpcode& variant, SimdCmp pred, const x86RegXMM& first, const x86RegXMM& second)
{
	SimdRR(variant, true, first.Id, second.Id);
	// The predicate is an immediate, so it follows the ModRM byte.
	EmitByte(static_cast<u8>(pred));
}

void EmitSimdCompare(const SimdOpcode& variant, SimdCmp pred, const x86RegXMM& reg, const IndirectOperand& mem)
{
	SimdRM(variant, true, reg.Id, mem);
	EmitByte(static_cast<u8>(pred));
}

void EmitCmpeqss(const x86RegXMM& first, const x86RegXMM& second)
{
	EmitSimdCompare(Simd::CMP.SS, SimdCmp::EQ, first, second);
}

void EmitShufps(const x86RegXMM& dst, const x86RegXMM& src, u8 selector)
{
	SimdRR(Simd::SHUFPS, true, dst.Id, src.Id);
	// The low two 2-bit fields pick floats from dst for the lower half of the result, the high two
	// pick from src for the upper half.
	EmitByte(selector);
}

void EmitShufps(const x86RegXMM& dst, const IndirectOperand& src, u8 selector)
{
	SimdRM(Simd::SHUFPS, true, dst.Id, src);
	EmitByte(selector);
}

void EmitPextrw(const x86Reg32& dst, const x86RegXMM& src, u8 index)
{
	// This encoding has the general register in the reg field, the reverse of PEXTRD and PEXTRB
	// below.
	SimdRR(Simd::PEXTRW, true, dst.Id, src.Id);
	EmitByte(index);
}

void EmitPinsrw(const x86RegXMM& dst, const x86Reg32& src, u8 index)
{
	SimdRR(Simd::PINSRW, true, dst.Id, src.Id);
	EmitByte(index);
}

void EmitPinsrd(const x86RegXMM& dst, const x86Reg32& src, u8 lane)
{
	SimdRR(Simd::PINSRD, true, dst.Id, src.Id);
	EmitByte(lane);
}

void EmitPinsrb(const x86RegXMM& dst, const x86Reg32& src, u8 lane)
{
	SimdRR(Simd::PINSRB, true, dst.Id, src.Id);
	EmitByte(lane);
}

// PEXTRB/PEXTRD keep the XMM register in the reg field and the general register in rm.
void EmitPextrd(const x86Reg32& dst, const x86RegXMM& src, u8 lane)
{
	SimdRR(Simd::PEXTRD, true, src.Id, dst.Id);
	EmitByte(lane);
}

void EmitPextrb(const x86Reg32& dst, const x86RegXMM& src, u8 lane)
{
	SimdRR(Simd::PEXTRB, true, src.Id, dst.Id);
	EmitByte(lane);
}

void EmitMovqRegReg(const x86RegMMX& dst, const x86RegMMX& src)
{
	SimdRR(SimdOp(0x00, 0x6F), false, dst.Id, src.Id);
}

void EmitMovdToMmx(const x86RegMMX& dst, const x86Reg32& src)
{
	SimdRR(SimdOp(0x00, 0x6E), false, dst.Id, src.Id);
}

void EmitMovq2dq(const x86RegXMM& dst, const x86RegMMX& src)
{
	// The prefix is part of the opcode here although an MMX register takes part: F3 moves MMX to
	// XMM, F2 the other way.
	SimdRR(SimdOp(0xF3, 0xD6), true, dst.Id, src.Id);
}

void EmitMovdq2q(const x86RegMMX& dst, const x86RegXMM& src)
{
	SimdRR(SimdOp(0xF2, 0xD6), true, dst.Id, src.Id);
}

void EmitMovhlps(const x86RegXMM& dst, const x86RegXMM& src)
{
	// Opcode 12 means MOVHLPS only between registers; with a memory operand it is MOVLPS. The
	// upper half of src goes to the lower half of dst, whose own upper half stays.
	SimdRR(SimdOp(0x00, 0x12), true, dst.Id, src.Id);
}

void EmitPshufwSwapDwords(const x86RegMMX& dst, const x86RegMMX& src)
{
	// 0x4E selects words 2, 3, 0, 1 from lowest to highest, which exchanges the two dwords.
	EmitSimdOpRegRegImm8(Simd::PSHUFW, dst, src, 0x4E);
}

void EmitPmovsxdq(const x86RegXMM& dst, const x86RegXMM& src)
{
	EmitSimdOpRegReg(Simd::PMOVSXDQ, dst, src);
}

void EmitPmovExtendMem(bool signExtend, PmovStep step, const x86RegXMM& dst, const IndirectOperand& src)
{
	const SimdOpcode& base = signExtend ? Simd::PMOVSXBW : Simd::PMOVZXBW;
	// The distinguishing byte is the high one, so each step adds 0x100: from 0x2038, step 1 gives
	// 0x2138, emitted as 38 21.
	const u16 opcode = static_cast<u16>(base.Opcode + 0x100 * static_cast<u16>(step));
	SimdRM(WithOpcode(base, opcode), true, dst.Id, src);
}

// ---- moves ------------------------------------------------------------------------------------------------

void EmitMovapsRegReg(const SimdOpcode& move, const x86RegXMM& dst, const x86RegXMM& src)
{
	// Copying a register onto itself changes nothing, so no bytes are emitted; callers cannot
	// count on a fixed length.
	if (dst.Id == src.Id)
		return;
	// Alignment matters only for memory, so the aligned opcode is used whatever the Flag.
	SimdRR(WithOpcode(move, 0x28), true, dst.Id, src.Id);
}

void EmitMovapsLoad(const SimdOpcode& move, const x86RegXMM& dst, const IndirectOperand& src)
{
	SimdRM(WithOpcode(move, UseAligned(move, src) ? 0x28 : 0x10), true, dst.Id, src);
}

void EmitMovapsStore(const SimdOpcode& move, const IndirectOperand& dst, const x86RegXMM& src)
{
	// Opcodes 28 and 29 are the aligned load and store, 10 and 11 the unaligned pair.
	SimdRM(WithOpcode(move, UseAligned(move, dst) ? 0x29 : 0x11), true, src.Id, dst);
}

void EmitMovPairLoad(const SimdMovePair& move, const x86RegXMM& dst, const IndirectOperand& src)
{
	SimdRM(move.Load, true, dst.Id, src);
}

void EmitMovPairStore(const SimdMovePair& move, const IndirectOperand& dst, const x86RegXMM& src)
{
	// Relies on the store opcode directly following the load opcode, as with 12 and 13 for MOVLPS.
	SimdRM(WithOpcode(move.Load, static_cast<u16>(move.Load.Opcode + 1)), true, src.Id, dst);
}

void EmitMovmskps(const x86Reg32& dst, const x86RegXMM& src)
{
	SimdRR(SimdOp(0x00, 0x50), true, dst.Id, src.Id);
}

void EmitMovdToXmm(const x86RegXMM& dst, const x86Reg32& src)
{
	SimdRR(SimdOp(0x66, 0x6E), true, dst.Id, src.Id);
}
void EmitMovdFromXmm(const x86Reg32& dst, const x86RegXMM& src)
{
	// Opcode 7E is the store direction, so the XMM register goes into reg and the general register
	// into rm.
	SimdRR(SimdOp(0x66, 0x7E), true, src.Id, dst.Id);
}
void EmitMovdLoad(const x86RegXMM& dst, const IndirectOperand& src)
{
	SimdRM(SimdOp(0x66, 0x6E), true, dst.Id, src);
}
void EmitMovdStore(const IndirectOperand& dst, const x86RegXMM& src)
{
	SimdRM(SimdOp(0x66, 0x7E), true, src.Id, dst);
}
void EmitMovqLoad(const x86RegXMM& dst, const IndirectOperand& src)
{
	// This load also clears the upper 64 bits of the XMM register.
	SimdRM(SimdOp(0xF3, 0x7E), true, dst.Id, src);
}
void EmitMovqStore(const IndirectOperand& dst, const x86RegXMM& src)
{
	SimdRM(SimdOp(0x66, 0xD6), true, src.Id, dst);
}
void EmitMovqLoad(const x86RegMMX& dst, const IndirectOperand& src)
{
	SimdRM(SimdOp(0x00, 0x6F), false, dst.Id, src);
}
void EmitMovqStore(const IndirectOperand& dst, const x86RegMMX& src)
{
	SimdRM(SimdOp(0x00, 0x7F), false, src.Id, dst);
}

// ---- further general-purpose forms ------------------------------------------------------------------------

void EmitMovExtendRegReg16(bool signExtend, const x86Reg32& dst, const x86Reg16& src)
{
	EmitByte(0x0F);
	EmitByte(signExtend ? 0xBF : 0xB7);
	EmitModRMReg(dst.Id, src.Id);
}

void EmitMovExtendRegReg8(bool signExtend, const x86RegisterBase& dst, const x86Reg8& src)
{
	// The opcode fixes only the source width; the 66 prefix narrows the destination from 32 to 16
	// bits.
	if (dst.OperandWidth() == 2)
		EmitByte(0x66);
	EmitByte(0x0F);
	EmitByte(signExtend ? 0xBE : 0xB6);
	EmitModRMReg(dst.Id, src.Id);
}

void EmitMovExtendReg16Mem(bool signExtend, const x86Reg32& dst, const IndirectOperand& src)
{
	EmitByte(0x0F);
	EmitByte(signExtend ? 0xBF : 0xB7);
	EmitModRMAddress(dst.Id, src);
}

void EmitMovExtendReg8Mem(bool signExtend, const x86RegisterBase& dst, const IndirectOperand& src)
{
	if (dst.OperandWidth() == 2)
		EmitByte(0x66);
	EmitByte(0x0F);
	EmitByte(signExtend ? 0xBE : 0xB6);
	EmitModRMAddress(dst.Id, src);
}

void EmitSetccReg(Cond cc, const x86Reg8& dst)
{
	tvAssertDev(cc != Cond::Always, "SETcc/CMOVcc need a condition");
	EmitByte(0x0F);
	// The condition fills the low nibble: code 4 gives 94, SETE.
	EmitByte(static_cast<u8>(0x90 | static_cast<u8>(cc)));
	// SETcc ignores the reg field. It writes only the 8-bit register, so the remaining bits of the
	// full register keep their old value.
	EmitModRMReg(0, dst.Id);
}

void EmitCmovccRegReg(Cond cc, const x86Reg32& dst, const x86Reg32& src)
{
	tvAssertDev(cc != Cond::Always, "SETcc/CMOVcc need a condition");
	EmitByte(0x0F);
	EmitByte(static_cast<u8>(0x40 | static_cast<u8>(cc)));
	EmitModRMReg(dst.Id, src.Id);
}

void EmitCmovccRegMem(Cond cc, const x86Reg32& dst, const IndirectOperand& src)
{
	tvAssertDev(cc != Cond::Always, "SETcc/CMOVcc need a condition");
	EmitByte(0x0F);
	EmitByte(static_cast<u8>(0x40 | static_cast<u8>(cc)));
	// The processor reads the memory operand even when the condition is false, so the address must
	// be readable in both cases.
	EmitModRMAddress(dst.Id, src);
}

} // namespace x86Emitter
