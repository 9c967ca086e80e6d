#include "x86/superVU/SuperVuOps.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuLanes.h"

#include "x86/RecSlotAllocator.h"

#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <array>
#include <utility>

using namespace x86Emitter;

namespace
{
x86RegXMM S(u32 info)
{
	return x86RegXMM((info >> 8) & 0xf);
}
x86RegXMM T(u32 info)
{
	return x86RegXMM((info >> 12) & 0xf);
}
x86RegXMM Temp(u32 info)
{
	return x86RegXMM((info >> 24) & 0xf);
}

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

void Branch(VuRegisterFile& vu, bool link)
{
	const u32 target = Target(vu);
	StorePc(target);
	// A VU0 loop onto its own block start gives the EE its turn at the block end, after the delay slot.
	if (superVuCurVu == 0 && target == superVuCurBlock->startPc)
		superVuSliceAtEnd = true;
	if (link)
	{
		if (const u32 it = VuField::it(vu.code))
		{
			x86SlotDelete(static_cast<u8>(X86VuVi | (superVuCurVu ? X86Vu1 : 0)), static_cast<int>(it), 2);
			EmitMovMemImm(ptr16[&vu.VI[it].US[0]], static_cast<s32>((superVuPc + 8) / 8));
		}
	}
	if (superVuCurBlock->children.size() > 1)
	{
		// Another branch shares this block's end: the child's code address goes through the branch register.
		superVuBranchReg = x86SlotAlloc(-1, X86JumpTargetVu, 0, SlotModeWrite);
		EmitMovRegImm(x86Reg32(superVuBranchReg), 1);
		const s32 immediate = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - 4);
		superVuCurBlock->childJumps[(superVuCurInstr->typeFlags & SuperVuRecord::DelaySlot) ? 1 : 0] = immediate;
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
