#pragma once

// x86 machine-code emitter (32-bit code for this process).
//
// Each operation appends one instruction at the calling thread's emit pointer and advances it. Nothing checks
// the end of the buffer: the owners of the code caches size them. Operations pick the shortest encoding the
// operands allow (disp8, imm8 through 0x83, accumulator opcodes, 0x40+r INC/DEC, moffs MOV, XOR for zero,
// omitted no-op moves and shifts, cheaper replacements for LEA, auto-sized jumps). Some of those replacements
// change the flags where the long form would not (MOV reg,0 and EmitLeaOptimized): callers that need the
// flags must not use them across a flag test.
//
// Instruction families are small enums whose value is the ModRM reg-field extension or the condition code.

#include "emitter/x86types.h"

namespace x86Emitter
{

// The calling thread's next output byte.
inline thread_local u8* EmitPtr __attribute__((tls_model("initial-exec"))) = nullptr;

// ---- raw output -------------------------------------------------------------------------------------------

__fi void EmitByte(u8 v)
{
	*EmitPtr++ = v;
}
__fi void EmitWord(u16 v)
{
	__builtin_memcpy(EmitPtr, &v, 2);
	EmitPtr += 2;
}
__fi void EmitDword(u32 v)
{
	__builtin_memcpy(EmitPtr, &v, 4);
	EmitPtr += 4;
}
// The value in the operand's width: 1, 2 or 4 bytes, or 8 (sign-extended) for width 8.
void EmitImmediate(s32 value, const x86Operand& operand);
void EmitImmediate(s32 value, int width);

// ---- ModRM / SIB ------------------------------------------------------------------------------------------

__fi constexpr u8 MakeModRM(u32 mod, u32 reg, u32 rm)
{
	return static_cast<u8>(mod << 6 | (reg & 7) << 3 | (rm & 7));
}
__fi constexpr u8 MakeSib(u32 scale, u32 index, u32 base)
{
	return static_cast<u8>(scale << 6 | (index & 7) << 3 | (base & 7));
}
__fi void EmitModRMReg(u32 reg, u32 rm)
{
	EmitByte(MakeModRM(3, reg, rm));
}
__fi void EmitModRMAbsolute(u32 reg, u32 address)
{
	EmitByte(MakeModRM(0, reg, 5));
	EmitDword(address);
}
// ModRM, SIB and displacement of a reduced memory operand, with `reg` in the reg field.
void EmitModRMAddress(u32 reg, const IndirectOperand& mem);

// ---- general-purpose families -----------------------------------------------------------------------------

void EmitGroup1RegReg(G1 op, const x86RegisterBase& dst, const x86RegisterBase& src);
void EmitGroup1RegImm(G1 op, const x86RegisterBase& dst, s32 imm);
void EmitGroup1MemImm(G1 op, const IndirectOperand& dst, s32 imm);
void EmitAluRegMem(G1 op, const x86RegisterBase& dst, const IndirectOperand& src);
void EmitAluMemReg(G1 op, const IndirectOperand& dst, const x86RegisterBase& src);

void EmitGroup2Reg(G2 op, const x86RegisterBase& dst, u8 count);
void EmitGroup2RegCL(G2 op, const x86RegisterBase& dst);
void EmitGroup2Mem(G2 op, const IndirectOperand& dst, u8 count);

void EmitGroup3Reg(G3 op, const x86RegisterBase& reg);
void EmitGroup3Mem(G3 op, const IndirectOperand& mem);

void EmitIncDec(IncDec op, const x86RegisterBase& reg);

void EmitTestImm(const x86RegisterBase& reg, s32 imm);
void EmitTestRegReg(const x86RegisterBase& first, const x86RegisterBase& second);
void EmitTestMemImm(const IndirectOperand& mem, s32 imm);

// MOV; a move of a register onto itself emits nothing, and an immediate of 0 becomes XOR (changes the flags).
void EmitMovRegReg(const x86RegisterBase& dst, const x86RegisterBase& src);
void EmitMovRegReg32(const x86Reg32& dst, const x86Reg32& src);
void EmitMovRegImm(const x86RegisterBase& dst, s32 imm);
void EmitMovRegMem(const x86RegisterBase& dst, const IndirectOperand& src);
void EmitMovMemReg(const IndirectOperand& dst, const x86RegisterBase& src);
void EmitMovMemImm(const IndirectOperand& dst, s32 imm);

// The value LEA would compute, by the cheapest sequence (MOV, ADD, SHL or LEA); may change the flags.
void EmitLeaOptimized(const x86Reg32& dst, const IndirectOperand& src);
// A plain LEA, flags untouched.
void EmitLea(const x86Reg32& dst, const IndirectOperand& src);

// SHLD mem, reg, 1.
void EmitShiftDoubleImm(const IndirectOperand& dst, const x86RegisterBase& src);
void EmitBsr(const x86Reg32& dst, const x86Reg32& src);

void EmitJmpReg(const x86Reg32& reg);
void EmitCallMem(const IndirectOperand& mem);
void EmitJmpMem(const IndirectOperand& mem);
void EmitCallRel32(const void* target);
void EmitPush(const x86Reg32& reg);
void EmitPop(const x86Reg32& reg);
__fi void EmitRet()
{
	EmitByte(0xC3);
}
__fi void EmitNop()
{
	EmitByte(0x90);
}
__fi void EmitInt3()
{
	EmitByte(0xCC);
}

// ---- processor identity and state (host CPU detection, FPU/SSE state saving) ------------------------------

__fi void EmitCpuid()
{
	EmitByte(0x0F);
	EmitByte(0xA2);
}
__fi void EmitRdtsc()
{
	EmitByte(0x0F);
	EmitByte(0x31);
}
// XGETBV (ecx selects the register; result in edx:eax).
__fi void EmitXgetbv()
{
	EmitByte(0x0F);
	EmitByte(0x01);
	EmitByte(0xD0);
}
__fi void EmitEmms()
{
	EmitByte(0x0F);
	EmitByte(0x77);
}
// 0x0F 0xAE group: FXSAVE /0, FXRSTOR /1, LDMXCSR /2, STMXCSR /3. The FXSAVE area is 512 bytes, 16-aligned.
void EmitFxsave(const IndirectOperand& area);
void EmitFxrstor(const IndirectOperand& area);
void EmitLdmxcsr(const IndirectOperand& src);
void EmitStmxcsr(const IndirectOperand& dst);

// ---- jumps ------------------------------------------------------------------------------------------------

// A forward jump whose displacement is written once its target is known.
struct PendingJump
{
	s8 Condition = -1;
	u8 Size = 0;        // displacement bytes: 1 or 4
	u8* Base = nullptr; // address just past the instruction

	// Points the jump at the current emit pointer.
	void SetTarget() const;
	void SetTarget(const void* target) const;
};

PendingJump EmitJump(Cond cond, int size);
// A jump to a known address (backward or forward), short when the displacement fits a byte.
void EmitJumpTo(Cond cond, const void* target);
// JE/JNE (or any condition) with a given 32-bit displacement; returns the displacement field.
s32* EmitJccNear(Cond cond, s32 displacement);
// Writes the short displacement at `displacementByte` so that the jump lands at the emit pointer; a distance
// outside 0-127 is reported on the console but stored anyway (low byte).
void patchJ8Target(u8* displacementByte);

// A forward jump that reserves room for the near form and shrinks to the short form when the target turns
// out close. Shrinking moves the code emitted after it up by 3 or 4 bytes, so that code must not hold
// position-dependent references (relative jumps or calls out of it, addresses taken inside it).
class AutoSizeJump
{
public:
	AutoSizeJump() = default;
	explicit AutoSizeJump(Cond cond);
	~AutoSizeJump() { SetTarget(); }
	AutoSizeJump(const AutoSizeJump&) = delete;
	AutoSizeJump& operator=(const AutoSizeJump&) = delete;

	// Lands the jump at the current emit pointer; later calls (and the destructor) do nothing.
	void SetTarget();

private:
	u8* m_start = nullptr;
	s8 m_cond = -1;
};

} // namespace x86Emitter

#include "emitter/simd.h"
