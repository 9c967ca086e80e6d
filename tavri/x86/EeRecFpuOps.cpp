// The EE recompiler's FPU ops: the moves between the FPU and the GPRs (MFC1, MTC1), the control-register
// moves (CFC1, CTC1) and the branches on the condition bit (BC1F, BC1T, BC1FL, BC1TL).
//
// The moves carry raw 32-bit patterns. CFC1 reads FCR31 through the mask the hardware reads it with;
// CTC1 stores every bit and leaves the host's rounding alone.
//
// The single-precision arithmetic (ADD, SUB, MUL and their ACC forms, MAX, MIN, MOV, NEG, ABS) is
// compiled to SSE scalar code on lane 0, under the EE's MXCSR word: the host has no EE float format,
// so the settings keep results finite by clamping (`fpuOverflow`, results; `fpuExtraOverflow`,
// operands too), an add or subtract first drops the low bits of the operand with the smaller exponent
// as the EE's aligner does, and `FpuMulHack` gives one product a game depends on. With `fpuFullMode`
// these ops run the interpreter's routines (there is no full-precision code generator). None of them
// changes FCR31.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

#include "Config.h"
#include "EE/R5900OpcodeTables.h"

#include "Utilities/Console.h"

#include "emitter/simd.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rt;
constexpr auto& Fs = R5900::Interpreter::Rd;
constexpr auto& Ft = R5900::Interpreter::Rt;
constexpr auto& Word = eeRecGprWord;

constexpr u32 Fcr31ReadMask = 0x0083C078;
constexpr u32 Fcr31ReadOnes = 0x01000001;
constexpr u32 ConditionBit = 0x00800000;

IndirectOperand32 Fpr(u32 reg)
{
	return ptr32[&fpuRegs.regs[reg]];
}
IndirectOperand32 Fcr(u32 reg)
{
	return ptr32[&fpuRegs.control[reg]];
}
u8 FprUse(u32 reg)
{
	return eeRecCurrentRecord ? eeRecCurrentRecord->fprUse[reg] : static_cast<u8>(EeUseLive0);
}
u8 GprUse(u32 reg)
{
	return eeRecCurrentRecord ? eeRecCurrentRecord->gprUse[reg] : static_cast<u8>(EeUseLive0 | EeUseLiveHi);
}

// fs's XMM slot for a new value: a new one when fs is wanted in XMM, else the one it has, if any.
int FsSlotForWriting(u32 fs)
{
	if (FprUse(fs) & EeUseXmmWanted)
		return xmmFprSlotAlloc(-1, static_cast<int>(fs), SlotModeWrite);
	return xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeWrite);
}

// ---- MTC1: fs = rt's low word --------------------------------------------------------------------------
void recMTC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (eeConstIs(rt))
	{
		xmmFprSlotDelete(static_cast<int>(fs), 0);
		EmitMovMemImm(Fpr(fs), static_cast<s32>(eeConstLow(rt)));
		return;
	}
	if (const int r = xmmSlotFind(static_cast<int>(rt), XmmGpr, SlotModeRead); r >= 0)
	{
		if (GprUse(rt) & EeUseLastUse)
		{
			// rt's register becomes fs's: no code.
			xmmGprSlotDelete(static_cast<int>(rt), 2);
			for (XmmSlot& s : recSlots.xmmSlots)
				if (s.inuse && s.type == XmmFpuReg && s.reg == static_cast<s32>(fs))
					s.inuse = 0, s.mode = 0;
			xmmFprSlotAlloc(r, static_cast<int>(fs), SlotModeWrite);
			return;
		}
		const int x = FsSlotForWriting(fs);
		if (x >= 0)
		{
			if (x != r)
				EmitSimdOpRegReg(SimdOp(0xF3, 0x10), x86RegXMM(x), x86RegXMM(r)); // MOVSS x, r
		}
		else
		{
			EmitMovPairStore(Simd::MOVSS, Fpr(fs), x86RegXMM(r));
		}
		return;
	}
	if (const int m = mmxSlotFind(static_cast<s32>(rt), SlotModeRead); m >= 0)
	{
		const int x = FsSlotForWriting(fs);
		if (x >= 0)
			EmitMovq2dq(x86RegXMM(x), x86RegMMX(m));
		else
			EmitSimdOpRegMem(SimdOp(0x00, 0x7E), x86RegMMX(m), Fpr(fs)); // MOVD [fpr], mm
		mmxMarkUsed();
		return;
	}
	const int x = FsSlotForWriting(fs);
	if (x >= 0)
	{
		EmitMovPairLoad(Simd::MOVSS, x86RegXMM(x), Word(rt, 0));
	}
	else
	{
		EmitMovRegMem(eax, Word(rt, 0));
		EmitMovMemReg(Fpr(fs), eax);
	}
}

// ---- MFC1: rt = fs sign-extended -----------------------------------------------------------------------
void recMFC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (rt == 0)
		return;
	eeConstClear(rt);
	if (const int r = xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeRead); r >= 0)
	{
		xmmGprSlotDelete(static_cast<int>(rt), 2);
		if (const int m = mmxSlotFind(static_cast<s32>(rt), SlotModeWrite); m >= 0)
		{
			EmitMovdq2q(x86RegMMX(m), x86RegXMM(r));
			mmxSlotStoreSignExtended(m, static_cast<int>(rt));
		}
		else
		{
			xmmSlotStoreSignExtended(r, eeRecGprHome(rt));
		}
		return;
	}
	if (const int slot = xmmSlotOf(static_cast<int>(rt), XmmGpr); slot >= 0)
	{
		if (recSlots.xmmSlots[slot].mode & SlotModeWrite)
			EmitMovPairStore(Simd::MOVHPS, ptr64[eeRecGprHome(rt) + 8], x86RegXMM(slot));
		recSlots.xmmSlots[slot].inuse = 0;
		recSlots.xmmSlots[slot].mode = 0;
	}
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	EmitMovRegMem(eax, Fpr(fs));
	eeRecStoreEaxSignExtended(rt, false);
}

// ---- CFC1, CTC1 ----------------------------------------------------------------------------------------
void recCFC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (rt == 0 || (fs != 0 && fs != 31))
		return;
	eeConstClear(rt);
	EmitMovRegMem(eax, Fcr(fs));
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	if (fs == 31)
	{
		EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(Fcr31ReadMask));
		EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(Fcr31ReadOnes));
	}
	eeRecStoreEaxSignExtended(rt, false);
}

void recCTC1()
{
	// From the constant, the register that holds rt, or the register file.
	if (Fs() == 31)
		eeRecStoreGprTo(Rt(), Fcr(31));
}

// ---- BC1F, BC1T, BC1FL, BC1TL --------------------------------------------------------------------------
// No FPU register stays cached across the branch.
void recFpuBranchTest()
{
	eeRecFreeDeadRegs();
	EmitMovRegMem(eax, Fcr(31));
	EmitTestImm(eax, static_cast<s32>(ConditionBit));
}

template <bool IfSet, bool Likely>
void recBC1()
{
	recFpuBranchTest();
	s32* notTaken = EmitJccNear(IfSet ? Cond::E : Cond::NE, 0);
	eeRecEmitCondBranch(notTaken, Likely);
}

// ---- arithmetic ------------------------------------------------------------------------------------------
// Constants of lane 0 the emitted code reads.
alignas(16) const u32 fpuMaxValue[4] = {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF};
alignas(16) const u32 fpuMinValue[4] = {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};
alignas(16) const u32 fpuSignMask[4] = {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
alignas(16) const u32 fpuAbsMask[4] = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
// Where fpuFloat2 and the masked add keep the register they borrow when none is free.
alignas(16) u32 fpuFloat2Spill[4];
alignas(16) u32 fpuAddSubSpill[4];

x86RegXMM Xmm(int slot)
{
	return x86RegXMM(slot);
}

// A temporary XMM register for floats, or -1 when none can be had.
int FloatTemp()
{
	if (!eeRecFpuTempAvailable())
		return -1;
	return xmmSlotAllocTemp(-1, XmmDomainFloat);
}

// An x86 register for the flag tests and the integer compare; without one, EAX (written back first).
x86Reg32 IntegerTemp(int& slot, const char* failure)
{
	slot = eeRecFpuX86TempAvailable() ? x86SlotGetFree(0) : -1;
	if (slot >= 0)
	{
		x86SlotAlloc(slot, X86Temp, 0, 0);
		return x86Reg32(slot);
	}
	Console.Error("%s", failure);
	x86SlotFree(eax.Id);
	return eax;
}

void MinMax(const x86RegXMM& x, const u32* maxValue, const u32* minValue)
{
	EmitSimdOpRegMem(Simd::MIN.SS, x, ptr32[maxValue]);
	EmitSimdOpRegMem(Simd::MAX.SS, x, ptr32[minValue]);
}

// Results into the finite range: NaN becomes +max (MINSS returns its second operand), infinities the
// extreme of their sign.
void fpuClampResult(const x86RegXMM& x)
{
	if (EmuConfig.Cpu.Recompiler.fpuOverflow)
		MinMax(x, fpuMaxValue, fpuMinValue);
}

// The same, keeping x's sign: a NaN or infinity becomes the largest finite value of its own sign
// (fpuFloat2 only with fpuOverflow; the compares always).
void SignKeepingClamp(const x86RegXMM& x)
{
	const int temp = FloatTemp();
	x86RegXMM t = temp >= 0 ? Xmm(temp) : (x.Id == 0 ? xmm1 : xmm0);
	if (temp < 0)
	{
		Console.Error("fpuFloat2() allocation error");
		EmitMovapsStore(Simd::MOVAPS, ptr128[fpuFloat2Spill], t);
	}
	if (t.Id != x.Id)
		EmitSimdOpRegReg(Simd::MOVSS.Load, t, x);
	EmitSimdOpRegMem(Simd::ANDPS, t, ptr128[fpuSignMask]);
	MinMax(x, fpuMaxValue, fpuMinValue);
	EmitSimdOpRegReg(Simd::ORPS, x, t);
	if (temp >= 0)
		xmmSlotFree(temp);
	else
		EmitMovapsLoad(Simd::MOVAPS, t, ptr128[fpuFloat2Spill]);
}

void fpuFloat2(const x86RegXMM& x)
{
	if (EmuConfig.Cpu.Recompiler.fpuOverflow)
		SignKeepingClamp(x);
}

// d = d + t or d - t. The operand with the smaller exponent loses its low bits as the EE's aligner
// drops them: at a difference of 25 or more it counts as a zero of its sign, at 1 to 24 it loses its
// low (difference - 1) bits.
void fpuAddSubMasked(const x86RegXMM& d, const x86RegXMM& t, bool subtract)
{
	const SimdOpcode op = subtract ? Simd::SUB.SS : Simd::ADD.SS;
	x86SlotAlloc(ecx.Id, X86Temp, 0, 0);
	const int r = x86SlotGetFree(0);
	if (r >= 0)
		x86SlotAlloc(r, X86Temp, 0, 0);
	const int temp = FloatTemp();
	if (r < 0 || temp < 0)
		Console.Error("FPU: ADD/SUB Allocation Error!");
	const x86Reg32 rr = r >= 0 ? x86Reg32(r) : eax;
	// Without a free register the first one that is neither operand is borrowed and given back after.
	const x86RegXMM x = temp >= 0 ? Xmm(temp) : (d.Id != 0 && t.Id != 0 ? xmm0 : d.Id != 1 && t.Id != 1 ? xmm1 : xmm2);
	if (temp < 0)
		EmitMovapsStore(Simd::MOVAPS, ptr128[fpuAddSubSpill], x);

	EmitMovdFromXmm(ecx, d);
	EmitMovdFromXmm(rr, t);
	EmitGroup2Reg(G2::SHR, ecx, 23);
	EmitGroup2Reg(G2::SHR, rr, 23);
	EmitGroup1RegImm(G1::AND, ecx, 0xFF);
	EmitGroup1RegImm(G1::AND, rr, 0xFF);
	EmitGroup1RegReg(G1::SUB, ecx, rr);

	EmitGroup1RegImm(G1::CMP, ecx, 25);
	const PendingJump tZero = EmitJump(Cond::GE, 1);
	EmitGroup1RegImm(G1::CMP, ecx, 0);
	const PendingJump tMasked = EmitJump(Cond::G, 1);
	const PendingJump plain = EmitJump(Cond::E, 1);
	EmitGroup1RegImm(G1::CMP, ecx, -25);
	const PendingJump dZero = EmitJump(Cond::LE, 1);

	// X = the mask that clears the low (ECX - 1) bits.
	const auto maskOfEcx = [&]
	{
		EmitIncDec(IncDec::DEC, ecx);
		EmitMovRegImm(rr, -1);
		EmitGroup2RegCL(G2::SHL, rr);
		EmitMovdToXmm(x, rr);
	};

	// -24 to -1: d loses its low (-difference - 1) bits.
	EmitGroup3Reg(G3::NEG, ecx);
	maskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, d, x);
	EmitSimdOpRegReg(op, d, t);
	const PendingJump end1 = EmitJump(Cond::Always, 1);

	tZero.SetTarget();
	EmitMovapsRegReg(Simd::MOVAPS, x, t);
	EmitSimdOpRegMem(Simd::ANDPS, x, ptr128[fpuSignMask]);
	EmitSimdOpRegReg(op, d, x);
	const PendingJump end2 = EmitJump(Cond::Always, 1);

	tMasked.SetTarget();
	maskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, x, t);
	EmitSimdOpRegReg(op, d, x);
	const PendingJump end3 = EmitJump(Cond::Always, 1);

	dZero.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[fpuSignMask]);
	plain.SetTarget();
	EmitSimdOpRegReg(op, d, t);

	end1.SetTarget();
	end2.SetTarget();
	end3.SetTarget();

	if (temp >= 0)
		xmmSlotFree(temp);
	else
		EmitMovapsLoad(Simd::MOVAPS, x, ptr128[fpuAddSubSpill]);
	if (r >= 0)
		x86SlotFree(r);
	x86SlotFree(ecx.Id);
}
} // namespace

__jitcallable u32 __fastcall fpuMulHackValue(u32 fs, u32 ft)
{
	return fs == 0x3E800000 && ft == 0x40490FDB ? 0x3F490FDA : 0;
}

// The allocator can give a register when one is free or holds nothing this instruction needs (that
// one is written back first).
bool eeRecFpuXmmTempAvailable()
{
	for (const XmmSlot& slot : recSlots.xmmSlots)
		if (!slot.inuse || !slot.needed)
			return true;
	return false;
}
bool (*eeRecFpuTempAvailable)() = eeRecFpuXmmTempAvailable;
bool (*eeRecFpuX86TempAvailable)() = [] { return true; };
u32 (*eeRecFpuInfoFilter)(u32 info) = [](u32 info) { return info; };

namespace
{
// d = d × t; with the hack, the one product (0.25 by pi, fs first) the hack knows replaces it.
void fpuMulWithHack(const x86RegXMM& d, const x86RegXMM& t, bool swapped)
{
	PendingJump hackTaken{};
	if (EmuConfig.Gamefixes.FpuMulHack)
	{
		x86SlotFree(eax.Id);
		x86SlotFree(ecx.Id);
		x86SlotFree(edx.Id);
		EmitMovdFromXmm(ecx, swapped ? t : d);
		EmitMovdFromXmm(edx, swapped ? d : t);
		EmitCallRel32(reinterpret_cast<const void*>(&fpuMulHackValue));
		EmitTestRegReg(eax, eax);
		const PendingJump none = EmitJump(Cond::E, 1);
		EmitMovdToXmm(d, eax);
		hackTaken = EmitJump(Cond::Always, 1);
		none.SetTarget();
	}
	EmitSimdOpRegReg(Simd::MUL.SS, d, t);
	if (hackTaken.Base)
		hackTaken.SetTarget();
}

enum CommutativeOp
{
	OpAdd,
	OpMul,
	OpMax,
	OpMin,
};

// One table entry: the operation on d and t, t holding ft (ordered) or fs (reversed).
void ApplyCommutative(CommutativeOp op, const x86RegXMM& d, const x86RegXMM& t, bool reversed)
{
	switch (op)
	{
		case OpAdd: fpuAddSubMasked(d, t, false); break;
		case OpMul: fpuMulWithHack(d, t, reversed); break;
		case OpMax: EmitSimdOpRegReg(Simd::MAX.SS, d, t); break;
		case OpMin: EmitSimdOpRegReg(Simd::MIN.SS, d, t); break;
	}
}

void OperandClamp(CommutativeOp op, const x86RegXMM& a, const x86RegXMM& b)
{
	if (!EmuConfig.Cpu.Recompiler.fpuExtraOverflow && op != OpMax && op != OpMin)
		return;
	fpuFloat2(a);
	fpuFloat2(b);
}

// Puts fs and ft into d and a second register by where the template placed them, and applies op.
void recCommutativeOp(u32 info, int d, CommutativeOp op)
{
	const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
	const int s = infoSlotS(info), t = infoSlotT(info);
	const bool fsIn = info & InfoFsXmm, ftIn = info & InfoFtXmm;
	const x86RegXMM D = Xmm(d);
	auto run = [&](int second, bool reversed)
	{
		OperandClamp(op, D, Xmm(second));
		ApplyCommutative(op, D, Xmm(second), reversed);
	};
	if (fsIn && !ftIn)
	{
		if (d == s)
		{
			EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(Ft()));
			run(t0, false);
		}
		else
		{
			EmitMovPairLoad(Simd::MOVSS, D, Fpr(Ft()));
			run(s, true);
		}
	}
	else if (ftIn && !fsIn)
	{
		if (d == t)
		{
			EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(Fs()));
			run(t0, true);
		}
		else
		{
			EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
			run(t, false);
		}
	}
	else if (fsIn && ftIn)
	{
		if (d == t)
		{
			run(s, true);
		}
		else
		{
			if (d != s)
				EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(s));
			run(t, false);
		}
	}
	else
	{
		Console.WriteLine(static_cast<ConsoleColor>(4), "FPU: recCommutativeOp case 4");
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
		EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(Ft()));
		run(t0, false);
	}
	xmmSlotFree(t0);
}

// fd or ACC = fs - ft.
void recSubOp(u32 info, int d)
{
	const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
	const int s = infoSlotS(info), t = infoSlotT(info);
	const bool fsIn = info & InfoFsXmm, ftIn = info & InfoFtXmm;
	const x86RegXMM D = Xmm(d);
	int second = t0;
	if (fsIn && !ftIn)
	{
		if (d != s)
			EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(s));
		EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(Ft()));
	}
	else if (ftIn && !fsIn)
	{
		if (d == t)
			EmitSimdOpRegReg(Simd::MOVSS.Load, Xmm(t0), Xmm(t));
		else
			second = t;
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
	}
	else if (fsIn && ftIn)
	{
		if (d == t)
			EmitSimdOpRegReg(Simd::MOVSS.Load, Xmm(t0), Xmm(t));
		else
			second = t;
		if (d != s)
			EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(s));
	}
	else
	{
		Console.Warning("FPU: SUB case 4");
		EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(Ft()));
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
	}
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow)
	{
		fpuFloat2(D);
		fpuFloat2(Xmm(second));
	}
	fpuAddSubMasked(D, Xmm(second), true);
	fpuClampResult(D);
	xmmSlotFree(t0);
}

// ADD, MUL, MAX, MIN into fd or ACC; the arithmetic forms end with the result clamp.
template <CommutativeOp Op, bool Acc>
void CommutativeXmm(u32 info)
{
	const int d = Acc ? infoSlotAcc(info) : infoSlotD(info);
	recCommutativeOp(info, d, Op);
	if (Op == OpAdd || Op == OpMul)
		fpuClampResult(Xmm(d));
}

template <bool Acc>
void SubXmm(u32 info)
{
	recSubOp(info, Acc ? infoSlotAcc(info) : infoSlotD(info));
}

// fd = fs, raw.
x86RegXMM MoveToFd(u32 info)
{
	const x86RegXMM d = Xmm(infoSlotD(info));
	if (info & InfoFsXmm)
	{
		if (infoSlotS(info) != infoSlotD(info))
			EmitSimdOpRegReg(Simd::MOVSS.Load, d, Xmm(infoSlotS(info)));
	}
	else
	{
		EmitMovPairLoad(Simd::MOVSS, d, Fpr(Fs()));
	}
	return d;
}
void MovXmm(u32 info)
{
	MoveToFd(info);
}
void NegXmm(u32 info)
{
	const x86RegXMM d = MoveToFd(info);
	EmitSimdOpRegMem(Simd::XORPS, d, ptr128[fpuSignMask]);
	fpuClampResult(d);
}
void AbsXmm(u32 info)
{
	const x86RegXMM d = MoveToFd(info);
	EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[fpuAbsMask]);
	if (EmuConfig.Cpu.Recompiler.fpuOverflow)
		EmitSimdOpRegMem(Simd::MIN.SS, d, ptr32[fpuMaxValue]);
}

// ---- compares and conversions --------------------------------------------------------------------------
constexpr u32 ConditionClear = ~ConditionBit;

// An operand of a compare: with the compare hack only -infinity and NaN are raised to -max (MAXSS);
// otherwise the sign-keeping clamp, whatever fpuOverflow says.
void CompareClamp(const x86RegXMM& x)
{
	if (EmuConfig.Gamefixes.FpuCompareHack)
		EmitSimdOpRegMem(Simd::MAX.SS, x, ptr32[fpuMinValue]);
	else
		SignKeepingClamp(x);
}

struct CompareConditions
{
	const char* name;
	Cond fsFirst, ftFirst, integer;
};
constexpr CompareConditions CompareEq{"recC_EQ_xmm", Cond::E, Cond::E, Cond::E};
constexpr CompareConditions CompareLt{"recC_LT_xmm", Cond::B, Cond::A, Cond::L};
constexpr CompareConditions CompareLe{"recC_LE_xmm", Cond::BE, Cond::AE, Cond::LE};

// C = the compare of fs with ft, by where the template placed them.
void EmitCompare(u32 info, const CompareConditions& conditions)
{
	const int s = infoSlotS(info), t = infoSlotT(info);
	const bool fsIn = info & InfoFsXmm, ftIn = info & InfoFtXmm;
	Cond condition = conditions.fsFirst;
	int integerTemp = -2;
	if (fsIn && ftIn)
	{
		CompareClamp(Xmm(s));
		CompareClamp(Xmm(t));
		EmitSimdOpRegReg(Simd::UCOMISS, Xmm(s), Xmm(t));
	}
	else if (fsIn || ftIn)
	{
		const int in = fsIn ? s : t;
		const u32 other = fsIn ? Ft() : Fs();
		CompareClamp(Xmm(in));
		if (eeRecFpuTempAvailable())
		{
			const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
			EmitMovPairLoad(Simd::MOVSS, Xmm(t0), Fpr(other));
			CompareClamp(Xmm(t0));
			if (fsIn)
				EmitSimdOpRegReg(Simd::UCOMISS, Xmm(in), Xmm(t0));
			else
				EmitSimdOpRegReg(Simd::UCOMISS, Xmm(t0), Xmm(in));
			xmmSlotFree(t0);
		}
		else
		{
			// The operand from memory is compared unclamped.
			EmitSimdOpRegMem(Simd::UCOMISS, Xmm(in), Fpr(other));
			if (!fsIn)
				condition = conditions.ftFirst;
		}
	}
	else
	{
		Console.WriteLine(static_cast<ConsoleColor>(4), "%s: Default", conditions.name);
		const x86Reg32 r = IntegerTemp(integerTemp, "FPU: DIV Allocation Error!");
		EmitMovRegMem(r, Fpr(Fs()));
		EmitAluRegMem(G1::CMP, r, Fpr(Ft()));
		condition = conditions.integer;
	}
	const PendingJump set = EmitJump(condition, 1);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(ConditionClear));
	const PendingJump end = EmitJump(Cond::Always, 1);
	set.SetTarget();
	EmitGroup1MemImm(G1::OR, Fcr(31), static_cast<s32>(ConditionBit));
	end.SetTarget();
	if (integerTemp >= 0)
		x86SlotFree(integerTemp);
}

void CompareEqXmm(u32 info)
{
	EmitCompare(info, CompareEq);
}
void CompareLtXmm(u32 info)
{
	EmitCompare(info, CompareLt);
}
void CompareLeXmm(u32 info)
{
	EmitCompare(info, CompareLe);
}

void recC_F()
{
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(ConditionClear));
}

// fd = fs as a signed integer, rounded by the EE's MXCSR; no clamp.
void CvtSXmm(u32 info)
{
	const int d = infoSlotD(info), s = infoSlotS(info);
	if ((info & InfoFsXmm) && (d == s || (info & InfoFsDirty)))
		EmitSimdOpRegReg(Simd::CVTDQ2PS, Xmm(d), Xmm(s));
	else
		EmitSimdOpRegMem(SimdOp(0xF3, 0x2A), Xmm(d), Fpr(Fs())); // CVTSI2SS d, [fs]
}

// fd = fs truncated toward zero, saturated by the sign where the host answers 0x80000000 (magnitudes of
// 2^31 and more, infinities, NaNs).
void recCVT_W()
{
	if (EmuConfig.Cpu.Recompiler.fpuFullMode)
	{
		eeRecCallInterpreterOp(r5900FindRecord().interpreterFn);
		return;
	}
	const u32 fs = Fs(), fd = R5900::Interpreter::Sa();
	x86SlotFree(eax.Id);
	x86SlotFree(edx.Id);
	// CVTTSS2SI EAX, source: the ModRM reg field names EAX.
	const SimdOpcode cvttss2si = SimdOp(0xF3, 0x2C);
	if (const int s = xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeRead); s >= 0)
	{
		if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow && EmuConfig.Cpu.Recompiler.fpuOverflow)
			fpuFloat2(Xmm(s));
		EmitSimdOpRegReg(cvttss2si, x86RegXMM(eax.Id), Xmm(s));
		EmitMovmskps(edx, Xmm(s));
		EmitGroup1RegImm(G1::AND, edx, 1);
	}
	else
	{
		EmitSimdOpRegMem(cvttss2si, x86RegXMM(eax.Id), Fpr(fs));
		EmitMovRegMem(edx, Fpr(fs));
		EmitGroup2Reg(G2::SHR, edx, 31);
	}
	xmmFprSlotDelete(static_cast<int>(fd), 2);
	EmitGroup1RegImm(G1::ADD, edx, 0x7FFFFFFF);
	EmitGroup1RegImm(G1::CMP, eax, static_cast<s32>(0x80000000u));
	EmitCmovccRegReg(Cond::E, eax, edx);
	EmitMovMemReg(Fpr(fd), eax);
}

// ---- multiply-add family -------------------------------------------------------------------------------
IndirectOperand32 Acc()
{
	return ptr32[&fpuRegs.accumulator];
}

enum class MulAddForm
{
	Madd,  // fd = ACC + fs × ft
	Msub,  // fd = ACC - fs × ft
	Madda, // ACC = ACC + fs × ft
	Msuba, // ACC = ACC - fs × ft
};

// The product is a plain MULSS (the multiply hack does not apply to this family), then ACC plus or minus
// it through the aligner's masking. MADD and MSUB compute the product in d (fd's register), the ACC
// forms in a temporary, since d is ACC's own register there.
void recMulAddOp(u32 info, int d, MulAddForm form)
{
	const bool accForm = form == MulAddForm::Madda || form == MulAddForm::Msuba;
	const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
	int t1 = -1;
	const int s = infoSlotS(info), t = infoSlotT(info);
	const bool fsIn = info & InfoFsXmm, ftIn = info & InfoFtXmm;
	const x86RegXMM D = Xmm(d), T0 = Xmm(t0);
	const int product = accForm ? t0 : d;
	int other;
	if (!fsIn && !ftIn)
	{
		if (accForm)
		{
			t1 = xmmSlotAllocTemp(-1, XmmDomainFloat);
			EmitMovPairLoad(Simd::MOVSS, T0, Fpr(Fs()));
			EmitMovPairLoad(Simd::MOVSS, Xmm(t1), Fpr(Ft()));
			other = t1;
		}
		else
		{
			EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
			EmitMovPairLoad(Simd::MOVSS, T0, Fpr(Ft()));
			other = t0;
		}
	}
	else if (fsIn != ftIn)
	{
		// The held factor stays where it is unless it is the product's register; the other comes from memory.
		const int held = fsIn ? s : t;
		const u32 missing = fsIn ? Ft() : Fs();
		if (product == held)
		{
			EmitMovPairLoad(Simd::MOVSS, T0, Fpr(missing));
			other = t0;
		}
		else
		{
			EmitMovPairLoad(Simd::MOVSS, Xmm(product), Fpr(missing));
			other = held;
		}
	}
	else if (product == s || product == t)
	{
		other = product == s ? t : s;
	}
	else
	{
		EmitSimdOpRegReg(Simd::MOVSS.Load, Xmm(product), Xmm(s));
		other = t;
	}
	const x86RegXMM P = Xmm(product), Other = Xmm(other);
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow)
	{
		fpuFloat2(P);
		fpuFloat2(Other);
	}
	EmitSimdOpRegReg(Simd::MUL.SS, P, Other);

	// Q, the value of ACC to combine with.
	x86RegXMM Q = D;
	if (form == MulAddForm::Madd && (info & InfoAccXmm))
	{
		Q = Xmm(infoSlotAcc(info));
	}
	else if (!accForm)
	{
		if (info & InfoAccXmm)
			EmitSimdOpRegReg(Simd::MOVSS.Load, T0, Xmm(infoSlotAcc(info)));
		else
			EmitMovPairLoad(Simd::MOVSS, T0, Acc());
		Q = T0;
	}
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow && EmuConfig.Cpu.Recompiler.fpuOverflow)
	{
		MinMax(P, fpuMaxValue, fpuMinValue);
		MinMax(Q, fpuMaxValue, fpuMinValue);
	}
	switch (form)
	{
		case MulAddForm::Madd: fpuAddSubMasked(D, Q, false); break;
		case MulAddForm::Madda: fpuAddSubMasked(D, T0, false); break;
		case MulAddForm::Msub:
			fpuAddSubMasked(T0, D, true);
			EmitSimdOpRegReg(Simd::MOVSS.Load, D, T0);
			break;
		case MulAddForm::Msuba: fpuAddSubMasked(D, T0, true); break;
	}
	fpuClampResult(D);
	if (t1 >= 0)
		xmmSlotFree(t1);
	xmmSlotFree(t0);
}

template <MulAddForm Form>
void MulAddXmm(u32 info)
{
	const bool accForm = Form == MulAddForm::Madda || Form == MulAddForm::Msuba;
	recMulAddOp(info, accForm ? infoSlotAcc(info) : infoSlotD(info), Form);
}

// ---- division and square roots -------------------------------------------------------------------------
constexpr u32 FlagsIdClear = 0xFFFCFFFF;
constexpr u32 FlagsInvalid = 0x00020040; // I and its sticky SI
constexpr u32 FlagsDivide = 0x00010020;  // D and its sticky SD
constexpr u32 RoundingField = 0x6000, RoundDown = 0x2000;

// The MXCSR words a division or root switches to, written while compiling from the EE's word.
alignas(4) u32 fpuMxcsrNearest;
alignas(4) u32 fpuMxcsrRoundDown;

// Switches the host's rounding for one op: toward negative infinity for a division under the negative
// division hack, else to nearest. Returns whether a switch was emitted (then the op ends by reloading
// the EE's word).
bool EmitRoundingSwitch(bool division)
{
	const u32 field = eeMxcsr & RoundingField;
	if (division && EmuConfig.Gamefixes.FpuNegDivHack)
	{
		if (field == RoundDown)
			return false;
		fpuMxcsrRoundDown = (eeMxcsr & 0xFFFFBFFF) | RoundDown;
		EmitLdmxcsr(ptr32[&fpuMxcsrRoundDown]);
		return true;
	}
	if (field == 0)
		return false;
	fpuMxcsrNearest = eeMxcsr & 0xFFFF9FFF;
	EmitLdmxcsr(ptr32[&fpuMxcsrNearest]);
	return true;
}

void EmitRoundingRestore(bool switched)
{
	if (switched)
		EmitLdmxcsr(ptr32[&eeMxcsr]);
}

void SetFlags(u32 flags)
{
	EmitGroup1MemImm(G1::OR, Fcr(31), static_cast<s32>(flags));
}

// R = whether x is ±0 (scratch is overwritten); flags set for a JZ to "not zero".
void EmitZeroTest(const x86Reg32& r, const x86RegXMM& scratch, const x86RegXMM& x)
{
	EmitSimdOpRegReg(Simd::XORPS, scratch, scratch);
	EmitCmpeqss(scratch, x);
	EmitMovmskps(r, scratch);
	EmitGroup1RegImm(G1::AND, r, 1);
}

// With a zero divisor: I and SI when the dividend is zero too, else D and SD. Then the caller forms the
// largest finite value of the sign.
void EmitZeroDivisorFlags(const x86Reg32& r, const x86RegXMM& scratch, const x86RegXMM& dividend)
{
	EmitZeroTest(r, scratch, dividend);
	const PendingJump divide = EmitJump(Cond::E, 1);
	SetFlags(FlagsInvalid);
	const PendingJump done = EmitJump(Cond::Always, 1);
	divide.SetTarget();
	SetFlags(FlagsDivide);
	done.SetTarget();
}

// The registers of a division's or root's operand tests, taken for the op; I and D are cleared first.
struct FlagScratch
{
	int xmmSlot, x86Slot;
	x86Reg32 r;
	x86RegXMM xmm;
	explicit FlagScratch(const char* failure)
		: xmmSlot(xmmSlotAllocTemp(-1, XmmDomainFloat)), r(IntegerTemp(x86Slot, failure)), xmm(Xmm(xmmSlot))
	{
		EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsIdClear));
	}
	~FlagScratch()
	{
		xmmSlotFree(xmmSlot);
		if (x86Slot >= 0)
			x86SlotFree(x86Slot);
	}
};

// d = d / t. Zero divisors are decided by compares before the SSE division: the result is the largest
// finite value with the sign of d XOR t.
void recDivHelper(const x86RegXMM& d, const x86RegXMM& t)
{
	const FlagScratch scratch("FPU: DIV Allocation Error!");
	const x86Reg32& r = scratch.r;
	const x86RegXMM& T1 = scratch.xmm;
	EmitZeroTest(r, T1, t);
	const PendingJump ordinary = EmitJump(Cond::E, 4);
	EmitZeroDivisorFlags(r, T1, d);
	EmitSimdOpRegReg(Simd::XORPS, d, t);
	EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[fpuSignMask]);
	EmitSimdOpRegMem(Simd::ORPS, d, ptr128[fpuMaxValue]);
	const PendingJump end = EmitJump(Cond::Always, 4);
	ordinary.SetTarget();
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow)
	{
		fpuFloat2(d);
		fpuFloat2(t);
	}
	EmitSimdOpRegReg(Simd::DIV.SS, d, t);
	fpuClampResult(d);
	end.SetTarget();
}

void DivXmm(u32 info)
{
	const int d = infoSlotD(info), s = infoSlotS(info), t = infoSlotT(info);
	const bool fsIn = info & InfoFsXmm, ftIn = info & InfoFtXmm;
	const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
	const bool switched = EmitRoundingSwitch(true);
	const x86RegXMM D = Xmm(d), T0 = Xmm(t0);
	int divisor = t0;
	if (ftIn)
	{
		if (d == t)
			EmitSimdOpRegReg(Simd::MOVSS.Load, T0, Xmm(t));
		else
			divisor = t;
	}
	else
	{
		EmitMovPairLoad(Simd::MOVSS, T0, Fpr(Ft()));
	}
	if (!fsIn)
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
	else if (d != s)
		EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(s));
	recDivHelper(D, Xmm(divisor));
	EmitRoundingRestore(switched);
	xmmSlotFree(t0);
}

// fd = sqrt(|ft|); a negative operand (-0 too) sets I and SI.
void SqrtXmm(u32 info)
{
	const int d = infoSlotD(info);
	const x86RegXMM D = Xmm(d);
	const bool switched = EmitRoundingSwitch(false);
	if (info & InfoFtXmm)
	{
		if (d != infoSlotT(info))
			EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(infoSlotT(info)));
	}
	else
	{
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Ft()));
	}
	int slot;
	const x86Reg32 r = IntegerTemp(slot, "FPU: SQRT Allocation Error!");
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsIdClear));
	EmitMovmskps(r, D);
	EmitGroup1RegImm(G1::AND, r, 1);
	const PendingJump positive = EmitJump(Cond::E, 1);
	SetFlags(FlagsInvalid);
	EmitSimdOpRegMem(Simd::ANDPS, D, ptr128[fpuAbsMask]);
	positive.SetTarget();
	if (slot >= 0)
		x86SlotFree(slot);
	if (EmuConfig.Cpu.Recompiler.fpuOverflow)
		EmitSimdOpRegMem(Simd::MIN.SS, D, ptr32[fpuMaxValue]);
	EmitSimdOpRegReg(Simd::SQRT.SS, D, D);
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow)
		fpuClampResult(D);
	EmitRoundingRestore(switched);
}

// d = d / sqrt(|t|); t is a temporary. A negative t sets I and SI; a zero t gives the largest finite value
// with d's sign.
void recRsqrtHelper(const x86RegXMM& d, const x86RegXMM& t)
{
	const FlagScratch scratch("FPU: RSQRT Allocation Error!");
	const x86Reg32& r = scratch.r;
	const x86RegXMM& T1 = scratch.xmm;
	EmitMovmskps(r, t);
	EmitGroup1RegImm(G1::AND, r, 1);
	const PendingJump positive = EmitJump(Cond::E, 1);
	SetFlags(FlagsInvalid);
	positive.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, t, ptr128[fpuAbsMask]);
	EmitZeroTest(r, T1, t);
	const PendingJump ordinary = EmitJump(Cond::E, 1);
	EmitZeroDivisorFlags(r, T1, d);
	EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[fpuSignMask]);
	EmitSimdOpRegMem(Simd::ORPS, d, ptr128[fpuMaxValue]);
	const PendingJump end = EmitJump(Cond::Always, 4);
	ordinary.SetTarget();
	if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow)
	{
		EmitSimdOpRegMem(Simd::MIN.SS, t, ptr32[fpuMaxValue]);
		fpuFloat2(d);
	}
	EmitSimdOpRegReg(Simd::SQRT.SS, t, t);
	EmitSimdOpRegReg(Simd::DIV.SS, d, t);
	fpuClampResult(d);
	end.SetTarget();
}

void RsqrtXmm(u32 info)
{
	const int d = infoSlotD(info), s = infoSlotS(info);
	const int t0 = xmmSlotAllocTemp(-1, XmmDomainFloat);
	const x86RegXMM D = Xmm(d), T0 = Xmm(t0);
	if (info & InfoFtXmm)
		EmitSimdOpRegReg(Simd::MOVSS.Load, T0, Xmm(infoSlotT(info)));
	else
		EmitMovPairLoad(Simd::MOVSS, T0, Fpr(Ft()));
	if (!(info & InfoFsXmm))
		EmitMovPairLoad(Simd::MOVSS, D, Fpr(Fs()));
	else if (d != s)
		EmitSimdOpRegReg(Simd::MOVSS.Load, D, Xmm(s));
	recRsqrtHelper(D, T0);
	xmmSlotFree(t0);
}

// Request flags of the template: fd written, fs and ft read; ACC written instead of fd.
constexpr u32 FlagsFd = TplWriteD | TplReadS | TplReadT;
constexpr u32 FlagsAcc = TplWriteAcc | TplReadS | TplReadT;
constexpr u32 FlagsMove = TplWriteD | TplReadS;
constexpr u32 FlagsCompare = TplReadS | TplReadT;
constexpr u32 FlagsMulAdd = TplWriteD | TplReadAcc | TplReadS | TplReadT;
constexpr u32 FlagsMulAddAcc = TplWriteAcc | TplReadAcc | TplReadS | TplReadT;
constexpr u32 FlagsRoot = TplWriteD | TplReadT;

// The emitter with the operands the filter leaves in registers; one it takes away is read from memory,
// so a value only its register holds is stored first.
template <EeEmitFn Emit>
void FilteredXmm(u32 info)
{
	u32 kept = eeRecFpuInfoFilter(info);
	const auto drop = [&](u32 held, u32 dirty, int slot, u32 reg)
	{
		if ((info & held) && !(kept & held))
		{
			if (info & dirty)
				EmitMovPairStore(Simd::MOVSS, Fpr(reg), Xmm(slot));
			kept &= ~dirty;
		}
	};
	drop(InfoFsXmm, InfoFsDirty, infoSlotS(info), Fs());
	drop(InfoFtXmm, InfoFtDirty, infoSlotT(info), Ft());
	Emit(kept);
}

// The mode is chosen per instruction while compiling: full precision runs the interpreter's routine.
template <EeEmitFn Emit, u32 Flags>
void recFpuArith()
{
	if (EmuConfig.Cpu.Recompiler.fpuFullMode)
	{
		eeRecCallInterpreterOp(r5900FindRecord().interpreterFn);
		return;
	}
	eeRecCompileFpu(FilteredXmm<Emit>, Flags);
}

constexpr EeRecOpEntry Ops[] = {
	{"MFC1", recMFC1},
	{"MTC1", recMTC1},
	{"CFC1", recCFC1},
	{"CTC1", recCTC1},
	{"BC1F", recBC1<false, false>},
	{"BC1T", recBC1<true, false>},
	{"BC1FL", recBC1<false, true>},
	{"BC1TL", recBC1<true, true>},
	{"ADD_S", recFpuArith<CommutativeXmm<OpAdd, false>, FlagsFd>},
	{"ADDA_S", recFpuArith<CommutativeXmm<OpAdd, true>, FlagsAcc>},
	{"SUB_S", recFpuArith<SubXmm<false>, FlagsFd>},
	{"SUBA_S", recFpuArith<SubXmm<true>, FlagsAcc>},
	{"MUL_S", recFpuArith<CommutativeXmm<OpMul, false>, FlagsFd>},
	{"MULA_S", recFpuArith<CommutativeXmm<OpMul, true>, FlagsAcc>},
	{"MAX_S", recFpuArith<CommutativeXmm<OpMax, false>, FlagsFd>},
	{"MIN_S", recFpuArith<CommutativeXmm<OpMin, false>, FlagsFd>},
	{"MOV_S", recFpuArith<MovXmm, FlagsMove>},
	{"NEG_S", recFpuArith<NegXmm, FlagsMove>},
	{"ABS_S", recFpuArith<AbsXmm, FlagsMove>},
	{"C_F", recC_F},
	{"C_EQ", recFpuArith<CompareEqXmm, FlagsCompare>},
	{"C_LT", recFpuArith<CompareLtXmm, FlagsCompare>},
	{"C_LE", recFpuArith<CompareLeXmm, FlagsCompare>},
	{"CVT_S", recFpuArith<CvtSXmm, FlagsMove>},
	{"CVT_W", recCVT_W},
	{"MADD_S", recFpuArith<MulAddXmm<MulAddForm::Madd>, FlagsMulAdd>},
	{"MSUB_S", recFpuArith<MulAddXmm<MulAddForm::Msub>, FlagsMulAdd>},
	{"MADDA_S", recFpuArith<MulAddXmm<MulAddForm::Madda>, FlagsMulAddAcc>},
	{"MSUBA_S", recFpuArith<MulAddXmm<MulAddForm::Msuba>, FlagsMulAddAcc>},
	{"DIV_S", recFpuArith<DivXmm, FlagsFd>},
	{"SQRT_S", recFpuArith<SqrtXmm, FlagsRoot>},
	{"RSQRT_S", recFpuArith<RsqrtXmm, FlagsFd>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecFpuOps()
{
	return Ops;
}
