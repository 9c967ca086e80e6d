#pragma once

// Operand access for the interpreter's instruction functions: the fields of cpuRegs.code and the
// register-file writes with the rules every instruction shares (writes to r0 are skipped; only the
// low 64 bits change unless the instruction says otherwise; 32-bit results are sign-extended).

#include "EE/R5900.h"

namespace R5900::Interpreter
{
inline u32 Rs()
{
	return eeOpRs(cpuRegs.code);
}
inline u32 Rt()
{
	return eeOpRt(cpuRegs.code);
}
inline u32 Rd()
{
	return eeOpRd(cpuRegs.code);
}
inline u32 Sa()
{
	return eeOpSa(cpuRegs.code);
}
inline u32 ImmU()
{
	return eeOpImmU(cpuRegs.code);
}
inline s32 ImmS()
{
	return eeOpImmS(cpuRegs.code);
}

inline EeGpr& Gpr(u32 index)
{
	return cpuRegs.gpr[index];
}
inline u64 GprD(u32 index)
{
	return cpuRegs.gpr[index].UD[0];
}
inline s64 GprSD(u32 index)
{
	return cpuRegs.gpr[index].SD[0];
}
inline u32 GprW(u32 index)
{
	return cpuRegs.gpr[index].UL[0];
}
inline s32 GprSW(u32 index)
{
	return cpuRegs.gpr[index].SL[0];
}

constexpr u64 SignExtend32(u32 value)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(value)));
}

// The low doubleword of register index; r0 is never written.
inline void SetGprD(u32 index, u64 value)
{
	if (index)
		cpuRegs.gpr[index].UD[0] = value;
}
inline void SetGprW(u32 index, u32 value)
{
	SetGprD(index, SignExtend32(value));
}

// Effective address of a load or store: rs.lo + sext(imm), modulo 2^32.
inline u32 EffectiveAddress()
{
	return GprW(Rs()) + static_cast<u32>(ImmS());
}

// Target of a branch: the delay slot's address (pc, already advanced) + sext(imm) x 4.
inline u32 BranchTarget()
{
	return cpuRegs.pc + (static_cast<u32>(ImmS()) << 2);
}
} // namespace R5900::Interpreter
