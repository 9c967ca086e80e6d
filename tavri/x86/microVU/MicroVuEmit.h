#pragma once

// Small pieces of code generation shared by microVU's emitters: the unit's registers as memory operands, the
// status-instance registers, and calls out of compiled code.

#include "x86/microVU/MicroVu.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <cstring>

namespace mvuemit
{
inline VuRegisterFile& Regs(const MicroVuState& mvu)
{
	return vuRegs[mvu.index];
}
inline x86Emitter::IndirectOperand32 Vi(const MicroVuState& mvu, u32 n)
{
	return x86Emitter::ptr32[&vuRegs[mvu.index].VI[n]];
}
inline x86Emitter::IndirectOperand16 Vi16(const MicroVuState& mvu, u32 n)
{
	return x86Emitter::ptr16[&vuRegs[mvu.index].VI[n]];
}
inline x86Emitter::IndirectOperand128 Vf(const MicroVuState& mvu, u32 n)
{
	return x86Emitter::ptr128[&vuRegs[mvu.index].VF[n]];
}
template <typename T>
inline x86Emitter::IndirectOperand32 Word(const T& field)
{
	return x86Emitter::ptr32[&field];
}

// The word at a word index of the unit's micro memory (wrapping).
inline u32 CodeWord(const MicroVuState& mvu, u32 index)
{
	u32 word;
	std::memcpy(&word, Regs(mvu).microMem + (index & mvu.progMask) * 4, 4);
	return word;
}

// The host register of a status-flag instance: EBX, EBP, ESI, EDI.
inline x86Emitter::x86Reg32 StatusReg(int instance)
{
	static constexpr x86Emitter::x86Reg32 regs[4] = {x86Emitter::ebx, x86Emitter::ebp, x86Emitter::esi,
													 x86Emitter::edi};
	return regs[instance & 3];
}

// MOV dst, src unless they are the same register.
inline void MovReg(const x86Emitter::x86Reg32& dst, const x86Emitter::x86Reg32& src)
{
	if (dst.Id != src.Id)
		x86Emitter::EmitMovRegReg(dst, src);
}

// Loads a VI register zero-extended (XOR for VI0, which reads as 0).
inline void LoadVi(const MicroVuState& mvu, const x86Emitter::x86Reg32& reg, u32 n)
{
	if (n == 0)
		x86Emitter::EmitGroup1RegReg(x86Emitter::G1::XOR, reg, reg);
	else
		x86Emitter::EmitMovExtendReg16Mem(false, reg, Vi16(mvu, n));
}

// Saves the old value of a VI register for a branch that reads it after this write, when the pair asks for it,
// and then stores AX into it (nothing for VI0).
void StoreViResult(MicroVuState& mvu, u32 n);

// Stores XMM7 (Q and P) around a call; the allocator must be flushed before (every XMM register is caller-saved).
void SaveXmm7(MicroVuState& mvu);
void RestoreXmm7(MicroVuState& mvu);
// Stores and reloads all eight XMM registers around a call that must not disturb the allocator's registers.
void SaveAllXmm(MicroVuState& mvu);
void RestoreAllXmm(MicroVuState& mvu);
// One step of the random unit's shift register on R held in `r`: bit 22 XOR bit 4 enters at bit 0 and the exponent
// stays 1.0's. Two scratch registers. SuperVU's RNEXT emits the same step.
void EmitRandomStep(const x86Emitter::x86Reg32& r, const x86Emitter::x86Reg32& t1, const x86Emitter::x86Reg32& t2);

} // namespace mvuemit
