/*
 * Executes the EE's COP2 instructions that act on VU0, each one completing at once. Control starts
 * at cop2Execute, which indexes a table of function pointers with fields of cpuRegs.code; some
 * slots lead on to the branch, special1 or special2 table. Arithmetic slots reuse the micro-mode
 * operations through a wrapper, the others transfer registers, test VU1's busy bit or start a VU0
 * program. The handlers take no arguments, so cpuRegs.code must hold the instruction before any of
 * them is called.
 */
#include "VU/VuMacro.h"

#include "VU/VuFloatScope.h"
#include "VU/VuMicro.h"
#include "VU/VuOps.h"

#include "EE/R5900.h"
#include "Memory/vtlb.h"
#include "Utilities/Console.h"

#include <cstring>

namespace
{
// What a macro op adds after running VU0's operation: FMAC ops publish status and MAC, FDIV ops status and Q.
enum class Publish
{
	Nothing,
	Flags,
	Quotient,
};

template <VuExecFn Op, Publish P, bool FloatMaths>
void vuMacroOp()
{
	// The operation decodes its registers, lanes and immediates from VU0.code, so the copy must
	// come before Op().
	VU0.code = cpuRegs.code;
	if constexpr (FloatMaths)
	{
		// The scope ends with this block, so the VU's rounding covers only the operation itself.
		VuFloatScope scope;
		Op();
	}
	else
		Op();
	// Operations leave status and MAC in work copies, and no pipeline retires them here. Without
	// this copy a following CFC2 would read the old flags.
	if constexpr (P == Publish::Flags)
	{
		VU0.VI[REG_STATUS_FLAG].UL[0] = VU0.statusFlag;
		VU0.VI[REG_MAC_FLAG].UL[0] = VU0.macFlag;
	}
	else if constexpr (P == Publish::Quotient)
	{
		VU0.VI[REG_STATUS_FLAG].UL[0] = VU0.statusFlag;
		VU0.VI[REG_Q].UL[0] = VU0.pendingQ.UL[0];
	}
}

// Float ops that publish the FMAC flags, float ops that publish nothing, FDIV ops, and the integer-side ops.
#define VU_MACRO_FMAC(NAME)  &vuMacroOp<&vuOp_##NAME<0>, Publish::Flags, true>
#define VU_MACRO_FLOAT(NAME) &vuMacroOp<&vuOp_##NAME<0>, Publish::Nothing, true>
#define VU_MACRO_FDIV(NAME)  &vuMacroOp<&vuOp_##NAME<0>, Publish::Quotient, true>
#define VU_MACRO_INT(NAME)   &vuMacroOp<&vuOp_##NAME<0>, Publish::Nothing, false>

constexpr u32 Vu1Busy = 0x100;

__fi u32 Rt()
{
	return (cpuRegs.code >> 16) & 0x1F;
}
__fi u32 Fs()
{
	return (cpuRegs.code >> 11) & 0x1F;
}
__fi void Interlock()
{
	// Bit 0 selects the interlocked form of a transfer. Callers synchronise before they touch a
	// VU0 register, even when the destination is register 0.
	if (cpuRegs.code & 1)
		vu0SyncCop2();
}
__fi u32 QuadAddress()
{
	const u32 base = (cpuRegs.code >> 21) & 0x1F;
	// The offset is sign-extended and the sum wraps at 32 bits, then drops to a quadword boundary:
	// base 0x1000 with offset 0x1C gives 0x101C, hence 0x1010.
	return (cpuRegs.gpr[base].UL[0] + static_cast<u32>(static_cast<s16>(cpuRegs.code & 0xFFFF))) & ~0xFu;
}

// Scratch destination of an LQC2 to VF0: the read still happens.
alignas(16) u128 s_lqc2Scratch;

void Branch(bool taken, bool likely)
{
	if (!taken)
	{
		// An untaken likely branch skips its delay slot; pc already points at that slot here.
		if (likely)
			cpuRegs.pc += 4;
		return;
	}
	Console.WriteLine("VU0 Macro Branch");
	// The target counts in words from the delay slot: with pc at 0x1004 and offset 0xFFFF (-1), it
	// is 0x1000.
	vuMacroDoBranch(cpuRegs.pc + (static_cast<u32>(static_cast<s16>(cpuRegs.code & 0xFFFF)) << 2));
}

constexpr VuMacroTables BuildTables()
{
	// Slots are filled with the no-op first, so an encoding that gets no handler below does
	// nothing instead of calling a null pointer.
	VuMacroTables t{};
	for (VuMacroFn& f : t.main)
		f = &vuMacroNoOp;
	for (VuMacroFn& f : t.bc2)
		f = &vuMacroNoOp;
	for (VuMacroFn& f : t.special1)
		f = &vuMacroNoOp;
	for (VuMacroFn& f : t.special2)
		f = &vuMacroNoOp;

	t.main[1] = &QMFC2;
	t.main[2] = &CFC2;
	t.main[5] = &QMTC2;
	t.main[6] = &CTC2;
	t.main[8] = &cop2BranchOp;
	// Bit 25 is set for 16 to 31, and the four bits under it are the lane mask, so every mask must
	// reach the same handler.
	for (int n = 16; n < 32; ++n)
		t.main[n] = &cop2Special1;

	t.bc2[0] = &BC2F;
	t.bc2[1] = &BC2T;
	t.bc2[2] = &BC2FL;
	t.bc2[3] = &BC2TL;

	// Position is the instruction's low six bits, so the order must not change. MAX and MINI forms
	// publish nothing and leave the visible status and MAC as they were.
	const VuMacroFn special1[48] = {
		VU_MACRO_FMAC(ADDx),   VU_MACRO_FMAC(ADDy),   VU_MACRO_FMAC(ADDz),   VU_MACRO_FMAC(ADDw),
		VU_MACRO_FMAC(SUBx),   VU_MACRO_FMAC(SUBy),   VU_MACRO_FMAC(SUBz),   VU_MACRO_FMAC(SUBw),
		VU_MACRO_FMAC(MADDx),  VU_MACRO_FMAC(MADDy),  VU_MACRO_FMAC(MADDz),  VU_MACRO_FMAC(MADDw),
		VU_MACRO_FMAC(MSUBx),  VU_MACRO_FMAC(MSUBy),  VU_MACRO_FMAC(MSUBz),  VU_MACRO_FMAC(MSUBw),
		VU_MACRO_FLOAT(MAXx),  VU_MACRO_FLOAT(MAXy),  VU_MACRO_FLOAT(MAXz),  VU_MACRO_FLOAT(MAXw),
		VU_MACRO_FLOAT(MINIx), VU_MACRO_FLOAT(MINIy), VU_MACRO_FLOAT(MINIz), VU_MACRO_FLOAT(MINIw),
		VU_MACRO_FMAC(MULx),   VU_MACRO_FMAC(MULy),   VU_MACRO_FMAC(MULz),   VU_MACRO_FMAC(MULw),
		VU_MACRO_FMAC(MULq),   VU_MACRO_FLOAT(MAXi),  VU_MACRO_FMAC(MULi),   VU_MACRO_FLOAT(MINIi),
		VU_MACRO_FMAC(ADDq),   VU_MACRO_FMAC(MADDq),  VU_MACRO_FMAC(ADDi),   VU_MACRO_FMAC(MADDi),
		VU_MACRO_FMAC(SUBq),   VU_MACRO_FMAC(MSUBq),  VU_MACRO_FMAC(SUBi),   VU_MACRO_FMAC(MSUBi),
		VU_MACRO_FMAC(ADD),    VU_MACRO_FMAC(MADD),   VU_MACRO_FMAC(MUL),    VU_MACRO_FLOAT(MAX),
		VU_MACRO_FMAC(SUB),    VU_MACRO_FMAC(MSUB),   VU_MACRO_FMAC(OPMSUB), VU_MACRO_FLOAT(MINI)};
	for (int n = 0; n < 48; ++n)
		t.special1[n] = special1[n];
	t.special1[48] = VU_MACRO_INT(IADD);
	t.special1[49] = VU_MACRO_INT(ISUB);
	t.special1[50] = VU_MACRO_INT(IADDI);
	t.special1[52] = VU_MACRO_INT(IAND);
	t.special1[53] = VU_MACRO_INT(IOR);
	t.special1[56] = &VCALLMS;
	t.special1[57] = &VCALLMSR;
	// The low two bits vary across these four slots because they are also part of the special2
	// index.
	for (int n = 60; n < 64; ++n)
		t.special1[n] = &cop2Special2;

	const VuMacroFn special2[68] = {
		VU_MACRO_FMAC(ADDAx),  VU_MACRO_FMAC(ADDAy),  VU_MACRO_FMAC(ADDAz),   VU_MACRO_FMAC(ADDAw),
		VU_MACRO_FMAC(SUBAx),  VU_MACRO_FMAC(SUBAy),  VU_MACRO_FMAC(SUBAz),   VU_MACRO_FMAC(SUBAw),
		VU_MACRO_FMAC(MADDAx), VU_MACRO_FMAC(MADDAy), VU_MACRO_FMAC(MADDAz),  VU_MACRO_FMAC(MADDAw),
		VU_MACRO_FMAC(MSUBAx), VU_MACRO_FMAC(MSUBAy), VU_MACRO_FMAC(MSUBAz),  VU_MACRO_FMAC(MSUBAw),
		VU_MACRO_FLOAT(ITOF0), VU_MACRO_FLOAT(ITOF4), VU_MACRO_FLOAT(ITOF12), VU_MACRO_FLOAT(ITOF15),
		VU_MACRO_FLOAT(FTOI0), VU_MACRO_FLOAT(FTOI4), VU_MACRO_FLOAT(FTOI12), VU_MACRO_FLOAT(FTOI15),
		VU_MACRO_FMAC(MULAx),  VU_MACRO_FMAC(MULAy),  VU_MACRO_FMAC(MULAz),   VU_MACRO_FMAC(MULAw),
		VU_MACRO_FMAC(MULAq),  VU_MACRO_FLOAT(ABS),   VU_MACRO_FMAC(MULAi),   VU_MACRO_FLOAT(CLIP),
		VU_MACRO_FMAC(ADDAq),  VU_MACRO_FMAC(MADDAq), VU_MACRO_FMAC(ADDAi),   VU_MACRO_FMAC(MADDAi),
		VU_MACRO_FMAC(SUBAq),  VU_MACRO_FMAC(MSUBAq), VU_MACRO_FMAC(SUBAi),   VU_MACRO_FMAC(MSUBAi),
		VU_MACRO_FMAC(ADDA),   VU_MACRO_FMAC(MADDA),  VU_MACRO_FMAC(MULA),    &vuMacroNoOp,
		VU_MACRO_FMAC(SUBA),   VU_MACRO_FMAC(MSUBA),  VU_MACRO_FMAC(OPMULA),  VU_MACRO_INT(NOP),
		VU_MACRO_INT(MOVE),    VU_MACRO_INT(MR32),    &vuMacroNoOp,           &vuMacroNoOp,
		VU_MACRO_INT(LQI),     VU_MACRO_INT(SQI),     VU_MACRO_INT(LQD),      VU_MACRO_INT(SQD),
		VU_MACRO_FDIV(DIV),    VU_MACRO_FDIV(SQRT),   VU_MACRO_FDIV(RSQRT),   VU_MACRO_INT(WAITQ),
		VU_MACRO_INT(MTIR),    VU_MACRO_INT(MFIR),    VU_MACRO_INT(ILWR),     VU_MACRO_INT(ISWR),
		VU_MACRO_INT(RNEXT),   VU_MACRO_INT(RGET),    VU_MACRO_INT(RINIT),    VU_MACRO_INT(RXOR)};
	for (int n = 0; n < 68; ++n)
		t.special2[n] = special2[n];
	return t;
}
} // namespace

constinit const VuMacroTables vuMacroTables = BuildTables();

// Writable, so the action of a taken branch can be replaced; this default sets pc at once and does
// not run the delay slot itself.
void (*vuMacroDoBranch)(u32 target) = [](u32 target) { cpuRegs.pc = target; };

void cop2Execute()
{
	vuMacroTables.main[(cpuRegs.code >> 21) & 0x1F]();
}
void cop2Special1()
{
	vuMacroTables.special1[cpuRegs.code & 0x3F]();
}
void cop2Special2()
{
	// Bits 6-10 pick a row of four and bits 0-1 the column: DIV is row 14, column 0, so slot 56.
	vuMacroTables.special2[((cpuRegs.code >> 6) & 0x1F) * 4 + (cpuRegs.code & 3)]();
}
void cop2BranchOp()
{
	vuMacroTables.bc2[Rt()]();
}

void QMFC2()
{
	Interlock();
	if (const u32 rt = Rt())
		std::memcpy(&cpuRegs.gpr[rt], &VU0.VF[Fs()], 16);
}

void QMTC2()
{
	Interlock();
	if (const u32 fs = Fs())
		std::memcpy(&VU0.VF[fs], &cpuRegs.gpr[Rt()], 16);
}

void CFC2()
{
	Interlock();
	const u32 rt = Rt();
	if (rt == 0)
		return;
	const u32 value = VU0.VI[Fs()].UL[0];
	cpuRegs.gpr[rt].UL[0] = value;
	// The word is sign-extended to 64 bits: 0x80000000 becomes 0xFFFFFFFF80000000. The upper half
	// of the 128-bit register is left alone.
	cpuRegs.gpr[rt].UL[1] = (value & 0x80000000) ? 0xFFFFFFFF : 0;
}

void CTC2()
{
	Interlock();
	const u32 value = cpuRegs.gpr[Rt()].UL[0];
	switch (const u32 fs = Fs())
	{
		// Writes to these four registers are dropped.
		case 0:
		case REG_MAC_FLAG:
		case REG_MICRO_PC:
		case REG_VPU_STAT: break;
		case REG_BREAK_RESET:
			// Only the D and T enables of both units are kept; the reset bits below act once and
			// are not stored.
			VU0.VI[REG_BREAK_RESET].UL[0] = value & 0x00000C0C;
			if (value & 0x1)
				Console.Error("fixme: VU0 Force Break");
			if (value & 0x2)
				vu0ResetRunState();
			if (value & 0x100)
				Console.Error("fixme: VU1 Force Break");
			if (value & 0x200)
				vu1ResetRunState();
			break;
		case REG_CMSAR1:
			// Starts VU1 at the written byte address (not in units of 8), only when it is idle; nothing is stored.
			if (!(VU0.VI[REG_VPU_STAT].UL[0] & Vu1Busy))
				vu1StartMicro(value & 0xFFFF);
			break;
		default: VU0.VI[fs].UL[0] = value; break;
	}
}

void LQC2()
{
	const u32 ft = Rt();
	// Bit 0 belongs to the offset here, so unlike the register transfers there is no interlock
	// test.
	vtlbRead128(QuadAddress(), ft ? &VU0.VF[ft].UQ : &s_lqc2Scratch);
}

void SQC2()
{
	vtlbWrite128(QuadAddress(), &VU0.VF[Rt()].UQ);
}

void BC2F()
{
	// The condition is VU1's busy bit, not VU0's: the F forms branch when VU1 is idle, the T forms
	// while it runs.
	Branch(!(VU0.VI[REG_VPU_STAT].UL[0] & Vu1Busy), false);
}
void BC2T()
{
	Branch((VU0.VI[REG_VPU_STAT].UL[0] & Vu1Busy) != 0, false);
}
void BC2FL()
{
	Branch(!(VU0.VI[REG_VPU_STAT].UL[0] & Vu1Busy), true);
}
void BC2TL()
{
	Branch((VU0.VI[REG_VPU_STAT].UL[0] & Vu1Busy) != 0, true);
}

void VCALLMS()
{
	// A program still running must finish before the new start address is applied.
	vu0WaitMicro();
	// The immediate counts instruction pairs of 8 bytes: 3 starts at byte 24.
	vu0ExecMicro(((cpuRegs.code >> 6) & 0x7FFF) * 8);
}

void VCALLMSR()
{
	vu0WaitMicro();
	// CMSAR0 also counts in pairs, whereas a CTC2 to CMSAR1 gives a byte address.
	vu0ExecMicro((VU0.VI[REG_CMSAR0].UL[0] & 0xFFFF) * 8);
}
