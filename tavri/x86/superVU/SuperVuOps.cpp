#include "x86/superVU/SuperVuOps.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuLanes.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"
#include "x86/microVU/MicroVuEmit.h"

#include "VU/VuMachineLink.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Config.h"

#include <algorithm>
#include <initializer_list>

#include <array>
#include <utility>

using namespace x86Emitter;

namespace
{
using namespace SuperVuInfoReg;

// 0x7FFFFFFF in the lanes of a mask, 0xFFFFFFFF in the others.
constexpr SuperVuLaneConst::Vec AbsMask(u32 mask)
{
	SuperVuLaneConst::Vec v{};
	for (u32 lane = 0; lane < 4; ++lane)
		v.lane[lane] = (mask & (8u >> lane)) ? 0x7fffffffu : 0xffffffffu;
	return v;
}
template <size_t... M>
constexpr std::array<SuperVuLaneConst::Vec, 16> AbsTable(std::index_sequence<M...>)
{
	return {AbsMask(M)...};
}
alignas(16) constexpr std::array<SuperVuLaneConst::Vec, 16> AbsMasks = AbsTable(std::make_index_sequence<16>());

// The branch target of the B or BAL being compiled.
u32 Target(const VuRegisterFile& vu)
{
	return (superVuPc + static_cast<u32>(VuField::imm11(vu.code) * 8)) & (superVuMicroSize(superVuCurVu) - 1);
}

// VI[26] only changes where the run can stop behind this block: in VU0 code and in a block that ends the program.
void StorePc(u32 value)
{
	if (superVuCurVu == 0 || (superVuCurBlock->type & SuperVuBlockType::ProgramEnd))
		EmitMovMemImm(ptr32[&superVuCurRegs->VI[REG_MICRO_PC].UL[0]], static_cast<s32>(value));
}

u8 ViType()
{
	return static_cast<u8>(X86VuVi | (superVuCurVu ? X86Vu1 : 0));
}

// Writes the 16-bit link (the pair after the delay slot) into VI[it], dropping cached copies first.
void WriteLink(VuRegisterFile& vu)
{
	if (const u32 it = VuField::it(vu.code))
	{
		x86SlotDelete(ViType(), static_cast<int>(it), 2);
		EmitMovMemImm(ptr16[&vu.VI[it].US[0]], static_cast<s32>((superVuPc + 8) / 8));
	}
}

bool InDelaySlot()
{
	return (superVuCurInstr->typeFlags & SuperVuRecord::DelaySlot) != 0;
}

// The branch register: the host register that carries a child's code address to the block end.
void AllocateBranchRegister()
{
	superVuBranchReg = x86SlotAlloc(-1, X86JumpTargetVu, 0, SlotModeWrite);
}

// MOV breg, imm32 whose immediate the link step fills with the code address of child `index`.
void BranchPlaceholder(u32 index)
{
	EmitMovRegImm(x86Reg32(superVuBranchReg), 1);
	superVuCurBlock->childJumps[index] = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - 4);
}

// A VI operand of a conditional branch: the value saved from before the pair ahead of the branch, a host register
// already holding it (nothing is loaded), or its home.
struct ViOperand
{
	int reg = -1;
	u32* mem = nullptr;
};
ViOperand Operand(VuRegisterFile& vu, u32 v)
{
	if (superVuCurInstr->delayedViReg == v)
		return {-1, &superVuDelayedViSlot};
	const int reg = x86SlotOf(static_cast<int>(v), ViType());
	if (reg >= 0)
	{
		recSlots.x86Slots[reg].needed = 1; // the branch register must not take it
		return {reg, nullptr};
	}
	return {-1, &vu.VI[v].UL[0]};
}

void CompareWithZero(const ViOperand& o, bool test)
{
	if (o.reg < 0)
		EmitGroup1MemImm(G1::CMP, ptr16[o.mem], 0);
	else if (test)
		EmitTestRegReg(x86Reg16(o.reg), x86Reg16(o.reg));
	else
		EmitGroup1RegImm(G1::CMP, x86Reg16(o.reg), 0);
}

// The compare of IBEQ and IBNE.
void CompareOperands(VuRegisterFile& vu)
{
	const u32 is = VuField::is(vu.code), it = VuField::it(vu.code);
	if (is == 0 || it == 0)
	{
		const ViOperand o = Operand(vu, is == 0 ? it : is);
		AllocateBranchRegister();
		CompareWithZero(o, false);
		return;
	}
	x86SlotMarkNeeded(static_cast<int>(it), ViType());
	const u8 delayed = superVuCurInstr->delayedViReg;
	ViOperand s, t;
	if (delayed != is)
		s = Operand(vu, is);
	else
		s = {-1, &superVuDelayedViSlot};
	if (delayed == it && s.reg < 0)
	{
		if (delayed == is)
		{
			const int scratch = x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite);
			EmitMovRegMem(x86Reg32(scratch), ptr32[&superVuDelayedViSlot]);
			s = {scratch, nullptr};
		}
		else
			s = {x86SlotAlloc(-1, ViType(), static_cast<int>(is), SlotModeRead), nullptr};
		t = {-1, &superVuDelayedViSlot};
	}
	else
		t = Operand(vu, it);
	AllocateBranchRegister();
	if (s.reg >= 0 && t.reg >= 0)
		EmitGroup1RegReg(G1::CMP, x86Reg16(s.reg), x86Reg16(t.reg));
	else if (s.reg >= 0)
		EmitAluRegMem(G1::CMP, x86Reg16(s.reg), ptr16[t.mem]);
	else if (t.reg >= 0)
		EmitAluRegMem(G1::CMP, x86Reg16(t.reg), ptr16[s.mem]);
	else
	{
		const int rs = x86SlotAlloc(-1, ViType(), static_cast<int>(is), SlotModeRead);
		EmitAluRegMem(G1::CMP, x86Reg16(rs), ptr16[t.mem]);
	}
}

// After the compare and its inverted short jump over the taken path.
void CompleteConditional(VuRegisterFile& vu, const PendingJump& notTaken)
{
	u32 k = 0;
	const bool delaySlot = InDelaySlot();
	if (delaySlot)
		k = (superVuBlockEnd & 7) == SuperVuEnd::Branch ? 1 : (superVuBlockEnd & 1) ? 2 : 0;
	StorePc(Target(vu));
	BranchPlaceholder(k);
	if (!delaySlot)
	{
		const PendingJump over = EmitJump(Cond::Always, 1);
		notTaken.SetTarget();
		StorePc(superVuPc + 8);
		BranchPlaceholder(k + 1);
		over.SetTarget();
	}
	else
		notTaken.SetTarget();
	superVuBlockEnd |= SuperVuEnd::Conditional;
}

void CompareBranch(VuRegisterFile& vu, Cond skip)
{
	CompareOperands(vu);
	CompleteConditional(vu, EmitJump(skip, 1));
}

// IBLTZ, IBGTZ, IBLEZ, IBGEZ: the skip condition for a register operand and for one in memory.
void SignBranch(VuRegisterFile& vu, bool test, Cond inRegister, Cond inMemory)
{
	const ViOperand o = Operand(vu, VuField::is(vu.code));
	AllocateBranchRegister();
	CompareWithZero(o, test);
	CompleteConditional(vu, EmitJump(o.reg >= 0 ? inRegister : inMemory, 1));
}

// JR and JALR: EAX := the target's byte address; the lookup's arguments go on the stack for the block end.
void Jump(VuRegisterFile& vu, bool link)
{
	const u32 is = VuField::is(vu.code);
	if (link)
		x86SlotMarkNeeded(static_cast<int>(VuField::it(vu.code)), ViType());
	const int r = x86SlotAlloc(-1, ViType(), static_cast<int>(is), SlotModeRead);
	EmitLea(eax, ptr[x86Reg32(r) * 8]);
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(superVuMicroSize(superVuCurVu) - 1));
	if (link)
		WriteLink(vu);
	if (superVuCurVu == 0 || (superVuCurBlock->type & SuperVuBlockType::ProgramEnd))
		EmitMovMemReg(ptr32[&vu.VI[REG_MICRO_PC].UL[0]], eax);
	if (!(superVuCurBlock->type & SuperVuBlockType::ProgramEnd))
	{
		EmitByte(0x68); // PUSH imm32
		EmitImmediate(static_cast<s32>(superVuCurVu), 4);
		EmitPush(eax);
	}
	superVuBlockEnd |= link ? SuperVuEnd::Jalr : SuperVuEnd::Jr;
}

void Branch(VuRegisterFile& vu, bool link)
{
	const u32 target = Target(vu);
	StorePc(target);
	// A VU0 loop onto its own block start gives the EE its turn at the block end, after the delay slot.
	if (superVuCurVu == 0 && target == superVuCurBlock->startPc)
		superVuSliceAtEnd = true;
	if (link)
		WriteLink(vu);
	if (superVuCurBlock->children.size() > 1)
	{
		// Another branch shares this block's end: the child's code address goes through the branch register.
		AllocateBranchRegister();
		BranchPlaceholder(InDelaySlot() ? 1 : 0);
		if (!InDelaySlot())
			superVuChildIndex = 1;
	}
	superVuBlockEnd |= SuperVuEnd::Branch;
}
} // namespace

void superVuRecNOP(VuRegisterFile&, u32) {}

void superVuRecABS(VuRegisterFile& vu, u32 info)
{
	const u32 mask = VuField::dest(vu.code);
	if (VuField::ft(vu.code) == 0 || mask == 0)
		return;
	const auto& constant = ptr128[&AbsMasks[mask]];
	if (mask == 8 || mask == 15)
	{
		superVuMergeLanes(T(info), S(info), mask);
		EmitSimdOpRegMem(Simd::ANDPS, T(info), constant);
		return;
	}
	EmitMovapsRegReg(Simd::MOVAPS, Temp(info), S(info));
	EmitSimdOpRegMem(Simd::ANDPS, Temp(info), constant);
	superVuMergeLanes(T(info), Temp(info), mask);
}

void superVuRecMOVE(VuRegisterFile& vu, u32 info)
{
	const u32 mask = VuField::dest(vu.code);
	if (VuField::ft(vu.code) == 0 || mask == 0)
		return;
	if (mask == 15)
		EmitMovapsRegReg(Simd::MOVAPS, T(info), S(info));
	else if (mask == 8)
	{
		if (T(info) != S(info))
			EmitSimdOpRegReg(Simd::MOVSS.Load, T(info), S(info));
	}
	else
	{
		EmitMovapsRegReg(Simd::MOVAPS, Temp(info), S(info));
		superVuMergeLanes(T(info), Temp(info), mask);
	}
}

void superVuRecB(VuRegisterFile& vu, u32)
{
	Branch(vu, false);
}

void superVuRecBAL(VuRegisterFile& vu, u32)
{
	Branch(vu, true);
}

void superVuRecJR(VuRegisterFile& vu, u32)
{
	Jump(vu, false);
}
void superVuRecJALR(VuRegisterFile& vu, u32)
{
	Jump(vu, true);
}
void superVuRecIBEQ(VuRegisterFile& vu, u32)
{
	CompareBranch(vu, Cond::NE);
}
void superVuRecIBNE(VuRegisterFile& vu, u32)
{
	CompareBranch(vu, Cond::E);
}
void superVuRecIBLTZ(VuRegisterFile& vu, u32)
{
	SignBranch(vu, true, Cond::NS, Cond::GE);
}
void superVuRecIBGEZ(VuRegisterFile& vu, u32)
{
	SignBranch(vu, true, Cond::S, Cond::L);
}
void superVuRecIBGTZ(VuRegisterFile& vu, u32)
{
	SignBranch(vu, false, Cond::LE, Cond::LE);
}
void superVuRecIBLEZ(VuRegisterFile& vu, u32)
{
	SignBranch(vu, false, Cond::G, Cond::G);
}

// ---- ITOF and FTOI ----------------------------------------------------------------------------------------------
namespace
{
alignas(16) constexpr SuperVuLaneConst::Vec ItofScale[4] = {{},
															{{0x3D800000, 0x3D800000, 0x3D800000, 0x3D800000}},
															{{0x39800000, 0x39800000, 0x39800000, 0x39800000}},
															{{0x38000000, 0x38000000, 0x38000000, 0x38000000}}};
alignas(16) constexpr SuperVuLaneConst::Vec FtoiScale[4] = {{},
															{{0x41800000, 0x41800000, 0x41800000, 0x41800000}},
															{{0x45800000, 0x45800000, 0x45800000, 0x45800000}},
															{{0x47000000, 0x47000000, 0x47000000, 0x47000000}}};
alignas(16) u32 s_ftoiSave[2][4];

void Itof(VuRegisterFile& vu, u32 info, int scale)
{
	if (VuField::ft(vu.code) == 0)
		return;
	const u32 mask = VuField::dest(vu.code);
	const x86RegXMM t = T(info), s = S(info), x = Temp(info);
	const bool overflow = EmuConfig.Cpu.Recompiler.vuOverflow;
	if (mask == 15)
	{
		EmitSimdOpRegReg(Simd::CVTDQ2PS, t, s);
		if (scale)
			EmitSimdOpRegMem(Simd::MUL.PS, t, ptr128[&ItofScale[scale]]);
		if (overflow)
			superVuClampTempTable[15](t, x);
		return;
	}
	EmitSimdOpRegReg(Simd::CVTDQ2PS, x, s);
	if (scale)
		EmitSimdOpRegMem(Simd::MUL.PS, x, ptr128[&ItofScale[scale]]);
	if (overflow)
		superVuClampRegTable[15](x, x);
	superVuMergeLanes(t, x, mask);
}

// A scratch register for FTOI's saturation fix: a free one, else the lowest-numbered register the op does not use,
// kept in a save area of its own meanwhile.
struct Scratch
{
	int reg;
	bool borrowed;
};
Scratch TakeScratch(u32 info, int area, std::initializer_list<int> used)
{
	const int free = superVuExtraTempXmm(info);
	if (free >= 0)
		return {free, false};
	for (int r = 0; r < 8; ++r)
		if (std::find(used.begin(), used.end(), r) == used.end())
		{
			EmitMovapsStore(Simd::MOVAPS, ptr128[s_ftoiSave[area]], x86RegXMM(r));
			return {r, true};
		}
	return {-1, false};
}
void GiveBack(const Scratch& s, int area)
{
	if (s.borrowed)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(s.reg), ptr128[s_ftoiSave[area]]);
	else
		xmmSlotFree(s.reg);
}

void Ftoi(VuRegisterFile& vu, u32 info, int scale)
{
	if (VuField::ft(vu.code) == 0)
		return;
	const u32 mask = VuField::dest(vu.code);
	const x86RegXMM t = T(info), s = S(info), x = Temp(info);
	const x86RegXMM r = (mask == 15 && t != s) ? t : x;
	EmitMovapsRegReg(Simd::MOVAPS, r, s);
	if (scale)
		EmitSimdOpRegMem(Simd::MUL.PS, r, ptr128[&FtoiScale[scale]]);
	if (EmuConfig.Cpu.Recompiler.vuOverflow)
		superVuClampRegTable[15](r, r);
	EmitSimdOpRegReg(Simd::CVTTPS2DQ, r, r);

	// CVTTPS2DQ gives 0x80000000 for every overflow: a source that is not negative saturates to 0x7FFFFFFF.
	const Scratch s1 = TakeScratch(info, 0, {t.Id, s.Id, x.Id});
	const Scratch s2 = TakeScratch(info, 1, {t.Id, s.Id, x.Id, s1.reg}); // s1 is in use now
	const x86RegXMM a(s1.reg), b(s2.reg);
	EmitMovapsRegReg(Simd::MOVAPS, a, s);
	EmitSimdOpRegMem(Simd::PXOR, a, ptr128[&SuperVuLaneConst::Sign]);
	SimdShiftImm(Simd::PSRAD, a, 31);
	EmitMovapsRegReg(Simd::MOVAPS, b, r);
	EmitSimdOpRegMem(Simd::PCMPEQD, b, ptr128[&SuperVuLaneConst::Sign]);
	EmitSimdOpRegReg(Simd::ANDPS, b, a);
	EmitSimdOpRegReg(Simd::PADDD, r, b);
	GiveBack(s2, 1);
	GiveBack(s1, 0);

	if (mask == 15)
	{
		if (r != t)
			EmitMovapsRegReg(Simd::MOVAPS, t, r);
	}
	else
		superVuMergeLanes(t, r, mask);
}
} // namespace

template <int Scale>
void superVuRecITOF(VuRegisterFile& vu, u32 info)
{
	Itof(vu, info, Scale);
}
template <int Scale>
void superVuRecFTOI(VuRegisterFile& vu, u32 info)
{
	Ftoi(vu, info, Scale);
}
template void superVuRecITOF<0>(VuRegisterFile&, u32);
template void superVuRecITOF<1>(VuRegisterFile&, u32);
template void superVuRecITOF<2>(VuRegisterFile&, u32);
template void superVuRecITOF<3>(VuRegisterFile&, u32);
template void superVuRecFTOI<0>(VuRegisterFile&, u32);
template void superVuRecFTOI<1>(VuRegisterFile&, u32);
template void superVuRecFTOI<2>(VuRegisterFile&, u32);
template void superVuRecFTOI<3>(VuRegisterFile&, u32);

void superVuRecMR32(VuRegisterFile& vu, u32 info)
{
	const u32 mask = VuField::dest(vu.code);
	if (VuField::ft(vu.code) == 0 || mask == 0)
		return;
	if (mask == 15)
	{
		EmitMovapsRegReg(Simd::MOVAPS, T(info), S(info));
		EmitShufps(T(info), T(info), 0x39);
		return;
	}
	EmitMovapsRegReg(Simd::MOVAPS, Temp(info), S(info));
	EmitShufps(Temp(info), Temp(info), 0x39);
	superVuMergeLanes(T(info), Temp(info), mask);
}

namespace
{
// VI[it] := a 16-bit VIF register of the unit.
void ReadVifWord(VuRegisterFile& vu, const u32* word)
{
	const u32 it = VuField::it(vu.code);
	if (it == 0)
		return;
	const int r = x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeWrite);
	EmitMovExtendReg16Mem(false, x86Reg32(r), ptr16[word]);
}
} // namespace

void superVuRecXTOP(VuRegisterFile& vu, u32)
{
	// VU0 reads VIF0's TOP as VU1 reads VIF1's (the interpreter's VU0 XTOP does nothing).
	ReadVifWord(vu, superVuCurVu ? vuMachine.vif1Top : vuMachine.vif0Top);
}

void superVuRecXITOP(VuRegisterFile& vu, u32)
{
	ReadVifWord(vu, vuMachine.vifItop[superVuCurVu]);
}

// ---- VF from VI, P and R; VI from VF; the random register ----------------------------------------------------
namespace
{
bool OneLane(u32 mask)
{
	return mask == 8 || mask == 4 || mask == 2 || mask == 1;
}

// Writes a VI register held newer in a host register back to its home (it stays cached).
void ViToMemory(u32 reg)
{
	x86SlotDelete(ViType(), static_cast<int>(reg), 1);
}

// VF[ft] := a scalar in every lane of the mask. `load` puts the scalar into lane x of a register.
template <typename Load>
void Broadcast(VuRegisterFile& vu, u32 info, bool oneLaneForm, Load load)
{
	const u32 mask = VuField::dest(vu.code);
	if (VuField::ft(vu.code) == 0 || mask == 0)
		return;
	const x86RegXMM t = T(info), x = Temp(info);
	if (oneLaneForm && OneLane(mask))
	{
		load(x);
		superVuSwapDestLaneWithX(vu, t);
		if (t != x)
			EmitSimdOpRegReg(Simd::MOVSS.Load, t, x);
		superVuSwapDestLaneWithX(vu, t);
		return;
	}
	if (mask == 15)
	{
		load(t);
		EmitShufps(t, t, 0x00);
		return;
	}
	load(x);
	EmitShufps(x, x, 0x00);
	superVuMergeLanes(t, x, mask);
}

void LoadWord(const x86RegXMM& r, const u32* word)
{
	EmitMovPairLoad(Simd::MOVSS, r, ptr32[word]);
}

// R := 1.0's exponent with 23 bits from `mix` applied to VF[fs].fsf (AND for RINIT, XOR for RXOR). The word comes
// from S, not from memory: when the pair's upper op overwrites VF[fs], S is a copy of the value from before the
// pair, which is the one the op must see.
void RandomFrom(VuRegisterFile& vu, u32 info, bool xorWithR)
{
	const int r = x86SlotAlloc(-1, ViType(), REG_R, xorWithR ? (SlotModeRead | SlotModeWrite) : SlotModeWrite);
	const u32 fsf = VuField::fsf(vu.code);
	x86RegXMM from = S(info);
	if (fsf != 0)
	{
		superVuMoveLaneToX(S(info), fsf, Temp(info));
		from = Temp(info);
	}
	if (xorWithR)
	{
		EmitMovdFromXmm(eax, from);
		EmitGroup1RegReg(G1::XOR, x86Reg32(r), eax);
	}
	else
		EmitMovdFromXmm(x86Reg32(r), from);
	EmitGroup1RegImm(G1::AND, x86Reg32(r), 0x7fffff);
	EmitGroup1RegImm(G1::OR, x86Reg32(r), 0x3f800000);
	ViToMemory(REG_R);
}
} // namespace

void superVuRecMFIR(VuRegisterFile& vu, u32 info)
{
	const u32 is = VuField::is(vu.code);
	if (VuField::ft(vu.code) != 0 && VuField::dest(vu.code) != 0)
		ViToMemory(is);
	// The 16-bit value lands in bits 16-31 and is sign-extended down.
	const u32* half = reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(&vu.VI[is].UL[0]) - 2);
	Broadcast(vu, info, true,
			  [&](const x86RegXMM& r)
			  {
				  EmitMovdLoad(r, ptr32[half]);
				  SimdShiftImm(Simd::PSRAD, r, 16);
			  });
}

void superVuRecMFP(VuRegisterFile& vu, u32 info)
{
	Broadcast(vu, info, true, [&](const x86RegXMM& r) { LoadWord(r, &vu.VI[REG_P].UL[0]); });
}

void superVuRecRGET(VuRegisterFile& vu, u32 info)
{
	if (VuField::ft(vu.code) != 0 && VuField::dest(vu.code) != 0)
		ViToMemory(REG_R);
	Broadcast(vu, info, false, [&](const x86RegXMM& r) { LoadWord(r, &vu.VI[REG_R].UL[0]); });
}

void superVuRecMTIR(VuRegisterFile& vu, u32 info)
{
	const u32 it = VuField::it(vu.code);
	if (it == 0)
		return;
	x86SlotDelete(ViType(), static_cast<int>(it), 2);
	const u32 fsf = VuField::fsf(vu.code);
	x86RegXMM from = S(info);
	if (fsf != 0)
	{
		superVuMoveLaneToX(S(info), fsf, Temp(info));
		from = Temp(info);
	}
	EmitMovPairStore(Simd::MOVSS, ptr32[&vu.VI[it].UL[0]], from);
	EmitGroup1MemImm(G1::AND, ptr32[&vu.VI[it].UL[0]], 0xffff);
}

void superVuRecRNEXT(VuRegisterFile& vu, u32 info)
{
	const int r = x86SlotAlloc(-1, ViType(), REG_R, SlotModeRead | SlotModeWrite);
	const int t1 = x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite);
	const int t2 = x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite);
	mvuemit::EmitRandomStep(x86Reg32(r), x86Reg32(t1), x86Reg32(t2));
	x86SlotFree(t1);
	x86SlotFree(t2);
	if (VuField::ft(vu.code) != 0 && VuField::dest(vu.code) != 0)
		superVuRecRGET(vu, info);
	else
		ViToMemory(REG_R);
}

void superVuRecRINIT(VuRegisterFile& vu, u32 info)
{
	RandomFrom(vu, info, false);
}

void superVuRecRXOR(VuRegisterFile& vu, u32 info)
{
	RandomFrom(vu, info, true);
}
