/*
 * Turns the integer arithmetic ops into host code that works on cached VI registers. The entry
 * points only pick an operation or prepare an immediate; RegisterRegister and Immediate decode the
 * operand fields from `code`, take the slots and emit. Operands naming VI0 are folded while
 * compiling, because it reads as zero and ignores writes. Both helpers rely on their sources being
 * zero-extended and leave the destination zero-extended as well.
 */
#include "x86/superVU/SuperVuIntOps.h"

#include "x86/RecSlotAllocator.h"

#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
enum class IntOp
{
	Add,
	Sub,
	And,
	Or,
};

u8 ViType(const VuRegisterFile& vu)
{
	// The unit is part of the slot type, so VI3 of VU0 and VI3 of VU1 do not match as one cached
	// value.
	return static_cast<u8>(X86VuVi | (&vu == &vuRegs[1] ? X86Vu1 : 0));
}

x86Reg32 R32(int slot)
{
	return x86Reg32(slot);
}
x86Reg16 R16(int slot)
{
	return x86Reg16(slot);
}

void ZeroExtend(int slot)
{
	EmitMovExtendRegReg16(false, R32(slot), R16(slot));
}

// Rd := VI[v] (zero-extended), from the register rv that held it before Rd was taken, else from memory.
void CopyVi(const VuRegisterFile& vu, int rd, int rv, u32 v)
{
	if (rv == rd)
		return;
	if (rv >= 0)
		EmitMovRegReg32(R32(rd), R32(rv));
	else
		EmitMovExtendReg16Mem(false, R32(rd), ptr16[&vu.VI[v].US[0]]);
}

void RegisterRegister(VuRegisterFile& vu, IntOp op)
{
	const u32 id = VuField::id(vu.code), is = VuField::is(vu.code), it = VuField::it(vu.code);
	if (id == 0)
		return;
	const u8 type = ViType(vu);
	const bool zeroIfAnyZero = op == IntOp::And;
	// The result is zero whatever a remaining source holds, so the destination is cleared without
	// reading one.
	if ((is == 0 && it == 0) || (zeroIfAnyZero && (is == 0 || it == 0)))
	{
		const int rd = x86SlotAlloc(-1, type, static_cast<int>(id), SlotModeWrite);
		EmitGroup1RegReg(G1::XOR, R32(rd), R32(rd));
		return;
	}
	x86SlotMarkNeeded(static_cast<int>(is), type);
	x86SlotMarkNeeded(static_cast<int>(it), type);
	const u32 single = is ? is : it;
	const int cached = (is == 0 || it == 0) ? x86SlotOf(static_cast<int>(single), type) : -1;
	const int rd = x86SlotAlloc(-1, type, static_cast<int>(id), SlotModeWrite);
	if (is == 0 || it == 0)
	{
		CopyVi(vu, rd, cached, single);
		// x + 0, x | 0 and x - 0 are plain copies; only 0 - x needs more, and the 16-bit NEG turns
		// 1 into 0xFFFF with the upper half still zero.
		if (op == IntOp::Sub && is == 0)
			EmitGroup3Reg(G3::NEG, R16(rd)); // 0 - VI[it]
		return;
	}
	const int rs = x86SlotAlloc(-1, type, static_cast<int>(is), SlotModeRead);
	const int rt = x86SlotAlloc(-1, type, static_cast<int>(it), SlotModeRead);
	switch (op)
	{
		case IntOp::Add:
			if (rd == rs)
				EmitGroup1RegReg(G1::ADD, R32(rd), R32(rt));
			else if (rd == rt)
				EmitGroup1RegReg(G1::ADD, R32(rd), R32(rs));
			else
				EmitLea(R32(rd), ptr[R32(rs) + R32(rt)]);
			// The 32-bit sum can carry into bit 16: 0xFFFF + 1 gives 0x10000, which has to become
			// 0.
			ZeroExtend(rd);
			break;
		case IntOp::Sub:
			if (rd == rs)
				EmitGroup1RegReg(G1::SUB, R16(rd), R16(rt));
			else if (rd == rt)
			{
				// The destination holds the subtrahend, so the reverse difference is taken and
				// negated: for 5 - 7 it computes 7 - 5 = 2, then 0xFFFE.
				EmitGroup1RegReg(G1::SUB, R16(rd), R16(rs));
				EmitGroup3Reg(G3::NEG, R16(rd));
			}
			else
			{
				EmitMovRegReg32(R32(rd), R32(rs));
				EmitGroup1RegReg(G1::SUB, R16(rd), R16(rt));
			}
			break;
		case IntOp::And:
		case IntOp::Or:
		{
			const G1 g = op == IntOp::And ? G1::AND : G1::OR;
			if (rd == rs)
				EmitGroup1RegReg(g, R16(rd), R16(rt));
			else if (rd == rt)
				EmitGroup1RegReg(g, R16(rd), R16(rs));
			else
			{
				// Both sources are zero-extended, so the 32-bit forms keep the result so.
				EmitMovRegReg32(R32(rd), R32(op == IntOp::And ? rt : rs));
				EmitGroup1RegReg(g, R32(rd), R32(op == IntOp::And ? rs : rt));
			}
			break;
		}
	}
}

// VI[it] := VI[is] + imm, the immediate cut to 16 bits.
void Immediate(VuRegisterFile& vu, u32 imm)
{
	const u32 is = VuField::is(vu.code), it = VuField::it(vu.code);
	imm &= 0xffff;
	if (it == 0)
		return;
	const u8 type = ViType(vu);
	if (is == 0)
	{
		const int rt = x86SlotAlloc(-1, type, static_cast<int>(it), SlotModeWrite);
		if (imm)
			EmitMovRegImm(R32(rt), static_cast<s32>(imm));
		else
			EmitGroup1RegReg(G1::XOR, R32(rt), R32(rt));
		return;
	}
	x86SlotMarkNeeded(static_cast<int>(it), type);
	const int rs = x86SlotAlloc(-1, type, static_cast<int>(is), SlotModeRead);
	const int rt = x86SlotAlloc(-1, type, static_cast<int>(it), SlotModeWrite);
	if (is == it)
	{
		// The 16-bit ADD wraps within the low half, so 0xFFFF + 1 gives 0 and no extension has to
		// follow.
		if (imm)
			EmitGroup1RegImm(G1::ADD, R16(rt), static_cast<s32>(static_cast<s16>(imm)));
		return;
	}
	if (imm)
	{
		// LEA adds in 32 bits and leaves the source register alone; 0 + (-1) gives 0xFFFFFFFF,
		// which the extension cuts to 0xFFFF.
		EmitLea(R32(rt), ptr[R32(rs) + static_cast<s32>(static_cast<s16>(imm))]);
		ZeroExtend(rt);
	}
	else if (rt != rs)
		EmitMovRegReg32(R32(rt), R32(rs));
}
} // namespace

void superVuRecIADD(VuRegisterFile& vu, u32)
{
	RegisterRegister(vu, IntOp::Add);
}
void superVuRecISUB(VuRegisterFile& vu, u32)
{
	RegisterRegister(vu, IntOp::Sub);
}
void superVuRecIAND(VuRegisterFile& vu, u32)
{
	RegisterRegister(vu, IntOp::And);
}
void superVuRecIOR(VuRegisterFile& vu, u32)
{
	RegisterRegister(vu, IntOp::Or);
}
void superVuRecIADDI(VuRegisterFile& vu, u32)
{
	// A negative immediate passes the cast as two's complement: -1 arrives as 0xFFFFFFFF, of which
	// Immediate keeps 0xFFFF.
	Immediate(vu, static_cast<u32>(VuField::imm5(vu.code)));
}
void superVuRecIADDIU(VuRegisterFile& vu, u32)
{
	Immediate(vu, VuField::imm15(vu.code));
}
void superVuRecISUBIU(VuRegisterFile& vu, u32)
{
	// Subtraction becomes addition modulo 0x10000: 1 is passed as 0xFFFFFFFF, cut to 0xFFFF and
	// added as -1.
	Immediate(vu, 0u - VuField::imm15(vu.code));
}
void superVuRecWAITQ(VuRegisterFile&, u32) {}
void superVuRecWAITP(VuRegisterFile&, u32) {}
