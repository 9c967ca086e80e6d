#pragma once

// Branches and the VIF-linked ops. A branch does not jump: it records the target and a countdown of 2; the step
// counts it down after each pair and jumps at the end of the delay slot. A branch taken inside a delay slot sets
// the countdown back to 2 and overwrites the target, so the first jump is lost and one more pair runs.
// Relative targets are (imm11 * 8 + TPC) masked to the micro memory (0xFFF on VU0, 0x3FFF on VU1), TPC being the
// branch's address + 8; JR/JALR targets are VI[is] * 8 unmasked (the provider masks the PC before the next fetch).

#include "VU/VuLowerOps.h"
#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"

template <int U>
__fi void vuTakeBranch(VuRegisterFile& vu, u32 target)
{
	vu.branchTarget = target;
	vu.branchCountdown = 2;
}
template <int U>
__fi u32 vuRelativeTarget(const VuRegisterFile& vu)
{
	constexpr u32 mask = U ? 0x3FFF : 0xFFF;
	return (static_cast<u32>(VuField::imm11(vu.code) * 8) + vu.VI[REG_MICRO_PC].UL[0]) & mask;
}
// The pair after the delay slot, counted in pairs.
__fi void vuLink(VuRegisterFile& vu)
{
	vuViWrite(vu, VuField::it(vu.code), (vu.VI[REG_MICRO_PC].UL[0] + 8) / 8);
}

template <int U>
void vuOp_B()
{
	VuRegisterFile& vu = vuRegs[U];
	vuTakeBranch<U>(vu, vuRelativeTarget<U>(vu));
}
template <int U>
void vuOp_BAL()
{
	VuRegisterFile& vu = vuRegs[U];
	vuTakeBranch<U>(vu, vuRelativeTarget<U>(vu));
	vuLink(vu);
}
template <int U>
void vuOp_JR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuTakeBranch<U>(vu, vuViRead(vu, VuField::is(vu.code)) * 8u);
}
// The target is read before the link is written, so is = it jumps to the old value.
template <int U>
void vuOp_JALR()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 target = vuViRead(vu, VuField::is(vu.code)) * 8u;
	vuTakeBranch<U>(vu, target);
	vuLink(vu);
}

#define VU_CONDITIONAL_BRANCH(NAME, CONDITION)                                                                         \
	template <int U>                                                                                                   \
	void vuOp_##NAME()                                                                                                 \
	{                                                                                                                  \
		VuRegisterFile& vu = vuRegs[U];                                                                                \
		[[maybe_unused]] const s16 s = static_cast<s16>(vuViRead(vu, VuField::is(vu.code)));                           \
		[[maybe_unused]] const s16 t = static_cast<s16>(vuViRead(vu, VuField::it(vu.code)));                           \
		if (CONDITION)                                                                                                 \
			vuTakeBranch<U>(vu, vuRelativeTarget<U>(vu));                                                              \
	}
VU_CONDITIONAL_BRANCH(IBEQ, s == t)
VU_CONDITIONAL_BRANCH(IBNE, s != t)
VU_CONDITIONAL_BRANCH(IBLTZ, s < 0)
VU_CONDITIONAL_BRANCH(IBGTZ, s > 0)
VU_CONDITIONAL_BRANCH(IBLEZ, s <= 0)
VU_CONDITIONAL_BRANCH(IBGEZ, s >= 0)
#undef VU_CONDITIONAL_BRANCH

// VU1 reads TOP from the worker's copy while the worker runs its programs, else from VIF1; VU0 has no TOP.
template <int U>
void vuOp_XTOP()
{
	if constexpr (U == 1)
	{
		VuRegisterFile& vu = vuRegs[U];
		vuViWrite(vu, VuField::it(vu.code), vuThreadInUse() ? vuMachine.workerTop() : *vuMachine.vif1Top);
	}
}
template <int U>
void vuOp_XITOP()
{
	VuRegisterFile& vu = vuRegs[U];
	if constexpr (U == 1)
		vuViWrite(vu, VuField::it(vu.code), vuThreadInUse() ? vuMachine.workerItop() : *vuMachine.vifItop[1]);
	else
		vuViWrite(vu, VuField::it(vu.code), *vuMachine.vifItop[0]);
}

// XGKICK: VU1 sends the GS packet at VI[is] to GIF path 1; VU0's does nothing.
void vuXgkick(VuRegisterFile& vu);
template <int U>
void vuOp_XGKICK()
{
	if constexpr (U == 1)
		vuXgkick(vuRegs[1]);
}
