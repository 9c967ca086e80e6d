// The EE recompiler's FPU ops: the moves between the FPU and the GPRs (MFC1, MTC1), the control-register
// moves (CFC1, CTC1), the branches on the condition bit (BC1F, BC1T, BC1FL, BC1TL) and the arithmetic,
// compares and conversions.
//
// The moves carry raw 32-bit patterns. CFC1 reads FCR31 through the mask the hardware reads it with;
// CTC1 stores every bit and leaves the host's rounding alone.
//
// In the normal mode the single-precision ops are compiled to SSE scalar code on lane 0, under the EE's
// MXCSR word: the host has no EE float format, so the settings keep results finite by clamping
// (`fpuOverflow`, results; `fpuExtraOverflow`, operands too), an add or subtract first drops the low bits
// of the operand with the smaller exponent as the EE's aligner does, and `FpuMulHack` gives one product a
// game depends on. Only the divisions and roots write FCR31's flags there. With `fpuFullMode` the ops
// compute in double precision and narrow back by the EE's own rules, flags included (see "full
// precision" below).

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

// The aligner's registers for two singles d and t: ECX gets the difference of their biased exponents, R is
// an x86 scratch and X an XMM scratch (borrowed and given back when none is free). The compares leave four
// jumps by the difference; -24 to -1 falls through.
class Aligner
{
public:
	Aligner(const x86RegXMM& d, const x86RegXMM& t)
	{
		x86SlotAlloc(ecx.Id, X86Temp, 0, 0);
		m_r = eeRecFpuX86TempAvailable() ? x86SlotGetFree(0) : -1;
		if (m_r >= 0)
			x86SlotAlloc(m_r, X86Temp, 0, 0);
		m_temp = FloatTemp();
		if (m_r < 0 || m_temp < 0)
			Console.Error("FPU: ADD/SUB Allocation Error!");
		if (m_r < 0)
			x86SlotFree(eax.Id);
		r = m_r >= 0 ? x86Reg32(m_r) : eax;
		// Without a free register the first one that is neither operand is borrowed.
		x = m_temp >= 0 ? Xmm(m_temp) : (d.Id != 0 && t.Id != 0 ? xmm0 : d.Id != 1 && t.Id != 1 ? xmm1 : xmm2);
		if (m_temp < 0)
			EmitMovapsStore(Simd::MOVAPS, ptr128[fpuAddSubSpill], x);

		EmitMovdFromXmm(ecx, d);
		EmitMovdFromXmm(r, t);
		EmitGroup2Reg(G2::SHR, ecx, 23);
		EmitGroup2Reg(G2::SHR, r, 23);
		EmitGroup1RegImm(G1::AND, ecx, 0xFF);
		EmitGroup1RegImm(G1::AND, r, 0xFF);
		EmitGroup1RegReg(G1::SUB, ecx, r);

		EmitGroup1RegImm(G1::CMP, ecx, 25);
		tZero = EmitJump(Cond::GE, 1);
		EmitGroup1RegImm(G1::CMP, ecx, 0);
		tMasked = EmitJump(Cond::G, 1);
		same = EmitJump(Cond::E, 1);
		EmitGroup1RegImm(G1::CMP, ecx, -25);
		dZero = EmitJump(Cond::LE, 1);
	}
	~Aligner()
	{
		if (m_temp >= 0)
			xmmSlotFree(m_temp);
		else
			EmitMovapsLoad(Simd::MOVAPS, x, ptr128[fpuAddSubSpill]);
		if (m_r >= 0)
			x86SlotFree(m_r);
		x86SlotFree(ecx.Id);
	}
	Aligner(const Aligner&) = delete;
	Aligner& operator=(const Aligner&) = delete;

	// X = the mask that clears the low (ECX - 1) bits.
	void MaskOfEcx() const
	{
		EmitIncDec(IncDec::DEC, ecx);
		EmitMovRegImm(r, -1);
		EmitGroup2RegCL(G2::SHL, r);
		EmitMovdToXmm(x, r);
	}

	PendingJump tZero, tMasked, same, dZero; // differences of 25 or more, 1 to 24, 0, -25 or less
	x86Reg32 r = eax;
	x86RegXMM x = xmm0;

private:
	int m_r = -1, m_temp = -1;
};

// d = d + t or d - t. The operand with the smaller exponent loses its low bits as the EE's aligner
// drops them: at a difference of 25 or more it counts as a zero of its sign, at 1 to 24 it loses its
// low (difference - 1) bits. t may be a cached register: it is masked in X, never in place.
void fpuAddSubMasked(const x86RegXMM& d, const x86RegXMM& t, bool subtract)
{
	const SimdOpcode op = subtract ? Simd::SUB.SS : Simd::ADD.SS;
	const Aligner align(d, t);
	const x86RegXMM& x = align.x;

	// -24 to -1: d loses its low (-difference - 1) bits.
	EmitGroup3Reg(G3::NEG, ecx);
	align.MaskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, d, x);
	EmitSimdOpRegReg(op, d, t);
	const PendingJump end1 = EmitJump(Cond::Always, 1);

	align.tZero.SetTarget();
	EmitMovapsRegReg(Simd::MOVAPS, x, t);
	EmitSimdOpRegMem(Simd::ANDPS, x, ptr128[fpuSignMask]);
	EmitSimdOpRegReg(op, d, x);
	const PendingJump end2 = EmitJump(Cond::Always, 1);

	align.tMasked.SetTarget();
	align.MaskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, x, t);
	EmitSimdOpRegReg(op, d, x);
	const PendingJump end3 = EmitJump(Cond::Always, 1);

	align.dZero.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[fpuSignMask]);
	align.same.SetTarget();
	EmitSimdOpRegReg(op, d, t);

	end1.SetTarget();
	end2.SetTarget();
	end3.SetTarget();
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
	const u32 fs = Fs(), fd = R5900::Interpreter::Sa();
	x86SlotFree(eax.Id);
	x86SlotFree(edx.Id);
	// CVTTSS2SI EAX, source: the ModRM reg field names EAX.
	const SimdOpcode cvttss2si = SimdOp(0xF3, 0x2C);
	if (const int s = xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeRead); s >= 0)
	{
		// Full precision converts the pattern as it is: exponent 255 saturates like the host's NaNs.
		if (EmuConfig.Cpu.Recompiler.fpuExtraOverflow && EmuConfig.Cpu.Recompiler.fpuOverflow &&
			!EmuConfig.Cpu.Recompiler.fpuFullMode)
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

// A negative x (-0 too) sets I and SI and goes on as its magnitude.
void EmitNegativeToMagnitude(const x86Reg32& r, const x86RegXMM& x)
{
	EmitMovmskps(r, x);
	EmitGroup1RegImm(G1::AND, r, 1);
	const PendingJump positive = EmitJump(Cond::E, 1);
	SetFlags(FlagsInvalid);
	EmitSimdOpRegMem(Simd::ANDPS, x, ptr128[fpuAbsMask]);
	positive.SetTarget();
}

// d = ft, from its register or memory.
void LoadFt(u32 info, const x86RegXMM& d)
{
	if (!(info & InfoFtXmm))
		EmitMovPairLoad(Simd::MOVSS, d, Fpr(Ft()));
	else if (d.Id != infoSlotT(info))
		EmitSimdOpRegReg(Simd::MOVSS.Load, d, Xmm(infoSlotT(info)));
}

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
	LoadFt(info, D);
	int slot;
	const x86Reg32 r = IntegerTemp(slot, "FPU: SQRT Allocation Error!");
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsIdClear));
	EmitNegativeToMagnitude(r, D);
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
	EmitNegativeToMagnitude(r, t);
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

// ---- full precision ------------------------------------------------------------------------------------
// The EE's single format has no infinities or NaNs: exponent 255 is an ordinary exponent, so 0x7FFFFFFF is
// just under 2^129. Operands are widened to exact doubles, computed in double precision and narrowed back
// with the EE's rules: beyond the largest magnitude the result is clamped and sets O (and bit 0 of ACC's
// flag when it goes to ACC), below 2^-126 it becomes a signed zero and sets U.
alignas(16) const u32 fpuInfPattern[4] = {0x7F800000, 0, 0, 0};
alignas(16) const u32 fpuNegInfPattern[4] = {0xFF800000, 0, 0, 0};
alignas(16) const u32 fpuExpUnit[4] = {0x00800000, 0, 0, 0};
alignas(16) const u64 dblExpUnit[2] = {0x0010000000000000ull, 0};
alignas(16) const u64 dbl2Pow128[2] = {0x47F0000000000000ull, 0};
alignas(16) const u64 dbl2Pow129[2] = {0x4800000000000000ull, 0};
alignas(16) const u64 dbl2PowM126[2] = {0x3810000000000000ull, 0};
alignas(16) const u64 dblAbsMask[2] = {0x7FFFFFFFFFFFFFFFull, 0};
alignas(16) const u32 minMaxKeepMask[4] = {0xFFFFFFFF, 0x80000000, 0, 0};
alignas(16) const u32 minMaxExpBits[4] = {0x00000000, 0x40000000, 0, 0};

constexpr u32 FlagsOuClear = 0xFFFF3FFF;
constexpr u32 FlagsOverflow = 0x00008010;  // O and its sticky SO
constexpr u32 FlagsUnderflow = 0x00004008; // U and its sticky SU
constexpr u32 FlagO = 0x00008000;

const SimdOpcode Cvtss2sd = SimdOp(0xF3, 0x5A), Cvtsd2ss = SimdOp(0xF2, 0x5A);

IndirectOperand32 AccFlag()
{
	return ptr32[&fpuRegs.accumulatorFlag];
}

// x's lane 0, an EE single, becomes the exact double in x's low 64 bits. Exponent 255 (which the host
// compares equal to an infinity or unordered) is lowered by one for the conversion and raised after.
void fpuWidenToDouble(const x86RegXMM& x)
{
	EmitSimdOpRegMem(Simd::UCOMISS, x, ptr32[fpuInfPattern]);
	const PendingJump high1 = EmitJump(Cond::E, 1);
	EmitSimdOpRegMem(Simd::UCOMISS, x, ptr32[fpuNegInfPattern]);
	const PendingJump high2 = EmitJump(Cond::E, 1);
	EmitSimdOpRegReg(Cvtss2sd, x, x);
	const PendingJump end = EmitJump(Cond::Always, 1);
	high1.SetTarget();
	high2.SetTarget();
	EmitSimdOpRegMem(Simd::PSUBD, x, ptr128[fpuExpUnit]);
	EmitSimdOpRegReg(Cvtss2sd, x, x);
	EmitSimdOpRegMem(Simd::PADDQ, x, ptr128[dblExpUnit]);
	end.SetTarget();
}

void fpuSetMaxMagnitude(const x86RegXMM& x)
{
	EmitSimdOpRegMem(Simd::ORPS, x, ptr128[fpuAbsMask]);
}

// The double in x becomes an EE single in lane 0 (s is a scratch register). `flags` updates O and U,
// `acc` also ACC's overflow flag; `addSub` keeps an addition's tiny result as the sign and the 23 leading
// mantissa bits with exponent 0, where other ops give a signed zero.
void fpuNarrowToSingle(const x86RegXMM& x, bool flags, const x86RegXMM& s, bool acc, bool addSub)
{
	if (flags)
	{
		EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsOuClear));
		if (acc)
			EmitGroup1MemImm(G1::AND, AccFlag(), static_cast<s32>(0xFFFFFFFE));
	}
	EmitMovapsRegReg(Simd::MOVAPS, s, x);
	EmitSimdOpRegMem(Simd::ANDPD, s, ptr128[dblAbsMask]);
	EmitSimdOpRegMem(Simd::UCOMISD, s, ptr64[dbl2Pow128]);
	const PendingJump big = EmitJump(Cond::AE, 1);
	EmitSimdOpRegMem(Simd::UCOMISD, s, ptr64[dbl2PowM126]);
	const PendingJump small = EmitJump(Cond::B, 4);
	EmitSimdOpRegReg(Cvtsd2ss, x, x);
	const PendingJump end1 = EmitJump(Cond::Always, 4);

	big.SetTarget();
	EmitSimdOpRegMem(Simd::UCOMISD, s, ptr64[dbl2Pow129]);
	const PendingJump over = EmitJump(Cond::AE, 1);
	EmitSimdOpRegMem(Simd::PSUBQ, x, ptr128[dblExpUnit]);
	EmitSimdOpRegReg(Cvtsd2ss, x, x);
	// A value that rounds up to 2^129 overflows too: the halved one became an infinity.
	EmitSimdOpRegMem(Simd::UCOMISS, x, ptr32[fpuInfPattern]);
	const PendingJump roundedOver1 = EmitJump(Cond::E, 1);
	EmitSimdOpRegMem(Simd::UCOMISS, x, ptr32[fpuNegInfPattern]);
	const PendingJump roundedOver2 = EmitJump(Cond::E, 1);
	EmitSimdOpRegMem(Simd::PADDD, x, ptr128[fpuExpUnit]);
	const PendingJump end2 = EmitJump(Cond::Always, 4);

	over.SetTarget();
	EmitSimdOpRegReg(Cvtsd2ss, x, x);
	roundedOver1.SetTarget();
	roundedOver2.SetTarget();
	fpuSetMaxMagnitude(x);
	if (flags)
	{
		SetFlags(FlagsOverflow);
		if (acc)
			EmitGroup1MemImm(G1::OR, AccFlag(), 1);
	}
	const PendingJump end3 = EmitJump(Cond::Always, 4);

	small.SetTarget();
	PendingJump end4{}, zero{};
	if (flags)
	{
		EmitSimdOpRegReg(Simd::XORPD, s, s);
		EmitSimdOpRegReg(Simd::UCOMISD, x, s);
		zero = EmitJump(Cond::E, 1);
		SetFlags(FlagsUnderflow);
		if (addSub)
		{
			EmitMovapsRegReg(Simd::MOVAPS, s, x);
			SimdShiftImm(Simd::PSLLQ, x, 12);
			SimdShiftImm(Simd::PSRLQ, x, 41);
			SimdShiftImm(Simd::PSRLQ, s, 63);
			SimdShiftImm(Simd::PSLLQ, s, 31);
			EmitSimdOpRegReg(Simd::POR, x, s);
			end4 = EmitJump(Cond::Always, 4);
		}
		zero.SetTarget();
	}
	EmitSimdOpRegReg(Cvtsd2ss, x, x);
	EmitSimdOpRegMem(Simd::ANDPS, x, ptr128[fpuSignMask]);

	end1.SetTarget();
	end2.SetTarget();
	end3.SetTarget();
	if (end4.Base)
		end4.SetTarget();
}

// The single operands a and b (temporaries) as the EE's adder sees them: the one with the smaller
// exponent loses its low (difference - 1) bits, or all but its sign at a difference of 25 or more.
void fpuAlignForAddSub(const x86RegXMM& a, const x86RegXMM& b)
{
	const Aligner align(a, b);
	EmitGroup3Reg(G3::NEG, ecx);
	align.MaskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, a, align.x);
	const PendingJump end1 = EmitJump(Cond::Always, 1);
	align.tZero.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, b, ptr128[fpuSignMask]);
	const PendingJump end2 = EmitJump(Cond::Always, 1);
	align.tMasked.SetTarget();
	align.MaskOfEcx();
	EmitSimdOpRegReg(Simd::ANDPS, b, align.x);
	const PendingJump end3 = EmitJump(Cond::Always, 1);
	align.dZero.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, a, ptr128[fpuSignMask]);
	align.same.SetTarget();
	end1.SetTarget();
	end2.SetTarget();
	end3.SetTarget();
}

// fs and ft copied into two temporaries.
struct FullOperands
{
	int s, t;
	explicit FullOperands(u32 info) : s(xmmSlotAllocTemp(-1, XmmDomainFloat)), t(xmmSlotAllocTemp(-1, XmmDomainFloat))
	{
		Load(s, info & InfoFsXmm, infoSlotS(info), Fs());
		Load(t, info & InfoFtXmm, infoSlotT(info), Ft());
	}
	~FullOperands()
	{
		xmmSlotFree(t);
		xmmSlotFree(s);
	}
	static void Load(int into, bool held, int slot, u32 reg)
	{
		if (held)
			EmitSimdOpRegReg(Simd::MOVSS.Load, Xmm(into), Xmm(slot));
		else
			EmitMovPairLoad(Simd::MOVSS, Xmm(into), Fpr(reg));
	}
	x86RegXMM S() const { return Xmm(s); }
	x86RegXMM T() const { return Xmm(t); }
};

void MoveSingle(const x86RegXMM& dest, const x86RegXMM& from)
{
	if (dest.Id != from.Id)
		EmitSimdOpRegReg(Simd::MOVSS.Load, dest, from);
}

int FullDest(u32 info, bool toAcc)
{
	return toAcc ? infoSlotAcc(info) : infoSlotD(info);
}

template <bool Subtract, bool ToAcc>
void FullAddSub(u32 info)
{
	const FullOperands o(info);
	fpuAlignForAddSub(o.S(), o.T());
	fpuWidenToDouble(o.S());
	fpuWidenToDouble(o.T());
	EmitSimdOpRegReg(Subtract ? Simd::SUB.SD : Simd::ADD.SD, o.S(), o.T());
	fpuNarrowToSingle(o.S(), true, o.T(), ToAcc, true);
	MoveSingle(Xmm(FullDest(info, ToAcc)), o.S());
}

// dest = s × t (s and t temporaries); the multiply hack's product replaces it, with no flag change.
void fpuFullMul(const x86RegXMM& dest, const x86RegXMM& s, const x86RegXMM& t, bool toAcc)
{
	PendingJump hackTaken{};
	if (EmuConfig.Gamefixes.FpuMulHack)
	{
		x86SlotFree(eax.Id);
		x86SlotFree(ecx.Id);
		x86SlotFree(edx.Id);
		EmitMovdFromXmm(ecx, s);
		EmitMovdFromXmm(edx, t);
		EmitCallRel32(reinterpret_cast<const void*>(&fpuMulHackValue));
		EmitTestRegReg(eax, eax);
		const PendingJump none = EmitJump(Cond::E, 1);
		EmitMovdToXmm(dest, eax);
		hackTaken = EmitJump(Cond::Always, 4);
		none.SetTarget();
	}
	fpuWidenToDouble(s);
	fpuWidenToDouble(t);
	EmitSimdOpRegReg(Simd::MUL.SD, s, t);
	fpuNarrowToSingle(s, true, t, toAcc, false);
	MoveSingle(dest, s);
	if (hackTaken.Base)
		hackTaken.SetTarget();
}

template <bool ToAcc>
void FullMul(u32 info)
{
	const FullOperands o(info);
	fpuFullMul(Xmm(FullDest(info, ToAcc)), o.S(), o.T(), ToAcc);
}

// ACC plus or minus the product. An overflowed product (O after the multiply) gives the largest magnitude
// with the product's sign (inverted for a subtraction), an overflowed ACC (its flag) the largest magnitude
// with ACC's sign; both set O and SO.
template <bool Subtract, bool ToAcc>
void FullMulAdd(u32 info)
{
	const FullOperands o(info);
	const x86RegXMM S = o.S(), T = o.T();
	fpuFullMul(S, S, T, false);
	if (info & InfoAccXmm)
		EmitSimdOpRegReg(Simd::MOVSS.Load, T, Xmm(infoSlotAcc(info)));
	else
		EmitMovPairLoad(Simd::MOVSS, T, Acc());
	fpuAlignForAddSub(T, S);
	EmitTestMemImm(Fcr(31), static_cast<s32>(FlagO));
	const PendingJump mulOver = EmitJump(Cond::NE, 1);
	fpuWidenToDouble(S);
	EmitTestMemImm(AccFlag(), 1);
	const PendingJump accOver = EmitJump(Cond::NE, 1);
	fpuWidenToDouble(T);
	const PendingJump op = EmitJump(Cond::Always, 1);

	mulOver.SetTarget();
	if (Subtract)
		EmitSimdOpRegMem(Simd::XORPS, S, ptr128[fpuSignMask]);
	EmitMovapsRegReg(Simd::MOVAPS, T, S);
	accOver.SetTarget();
	fpuSetMaxMagnitude(T);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsOuClear));
	SetFlags(FlagsOverflow);
	if (ToAcc)
		EmitGroup1MemImm(G1::OR, AccFlag(), 1);
	const PendingJump store = EmitJump(Cond::Always, 4);

	op.SetTarget();
	EmitSimdOpRegReg(Subtract ? Simd::SUB.SD : Simd::ADD.SD, T, S);
	fpuNarrowToSingle(T, true, S, ToAcc, true);
	store.SetTarget();
	MoveSingle(Xmm(FullDest(info, ToAcc)), T);
}

// x = x / t in double precision; a zero divisor (-0 too) gives the largest magnitude signed by x XOR t.
void fpuFullDivCore(const x86RegXMM& x, const x86RegXMM& t)
{
	const FlagScratch scratch("FPU: DIV Allocation Error!");
	EmitZeroTest(scratch.r, scratch.xmm, t);
	const PendingJump normal = EmitJump(Cond::E, 4);
	EmitZeroDivisorFlags(scratch.r, scratch.xmm, x);
	EmitSimdOpRegReg(Simd::XORPS, x, t);
	fpuSetMaxMagnitude(x);
	const PendingJump end = EmitJump(Cond::Always, 4);
	normal.SetTarget();
	fpuWidenToDouble(x);
	fpuWidenToDouble(t);
	EmitSimdOpRegReg(Simd::DIV.SD, x, t);
	fpuNarrowToSingle(x, false, t, false, false);
	end.SetTarget();
}

void FullSqrt(u32 info)
{
	const int d = infoSlotD(info);
	const x86RegXMM D = Xmm(d);
	const int z = xmmSlotAllocTemp(-1, XmmDomainFloat);
	int slot;
	const x86Reg32 r = IntegerTemp(slot, "FPU: SQRT Allocation Error!");
	const bool switched = EmitRoundingSwitch(false);
	LoadFt(info, D);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsIdClear));
	EmitNegativeToMagnitude(r, D);
	fpuWidenToDouble(D);
	EmitSimdOpRegReg(Simd::SQRT.SD, D, D);
	fpuNarrowToSingle(D, false, Xmm(z), false, false);
	EmitRoundingRestore(switched);
	if (slot >= 0)
		x86SlotFree(slot);
	xmmSlotFree(z);
}

// x = x / sqrt(|t|); a negative t sets I and SI, a zero t gives the largest magnitude with x's sign.
void fpuFullRsqrtCore(const x86RegXMM& x, const x86RegXMM& t)
{
	const FlagScratch scratch("FPU: RSQRT Allocation Error!");
	EmitNegativeToMagnitude(scratch.r, t);
	EmitZeroTest(scratch.r, scratch.xmm, t);
	const PendingJump normal = EmitJump(Cond::E, 1);
	EmitZeroDivisorFlags(scratch.r, scratch.xmm, x);
	fpuSetMaxMagnitude(x);
	const PendingJump end = EmitJump(Cond::Always, 4);
	normal.SetTarget();
	fpuWidenToDouble(t);
	fpuWidenToDouble(x);
	EmitSimdOpRegReg(Simd::SQRT.SD, t, t);
	EmitSimdOpRegReg(Simd::DIV.SD, x, t);
	fpuNarrowToSingle(x, false, t, false, false);
	end.SetTarget();
}

// DIV and RSQRT: fd = the core's result of fs and ft, under the rounding switch (only the division knows
// the negative division hack).
template <void (*Core)(const x86RegXMM&, const x86RegXMM&), bool Division>
void FullQuotient(u32 info)
{
	const bool switched = EmitRoundingSwitch(Division);
	{
		const FullOperands o(info);
		Core(o.S(), o.T());
		MoveSingle(Xmm(infoSlotD(info)), o.S());
	}
	EmitRoundingRestore(switched);
}

// Each operand becomes a normal double whose low word is its pattern and whose sign is its sign, so the
// double compare orders the patterns by sign and magnitude; the chosen pattern is kept as it is.
template <bool IsMin>
void FullMinMax(u32 info)
{
	const FullOperands o(info);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsOuClear));
	for (const x86RegXMM& r : {o.S(), o.T()})
	{
		EmitSimdOpRegRegImm8(Simd::PSHUFD, r, r, 0);
		EmitSimdOpRegMem(Simd::PAND, r, ptr128[minMaxKeepMask]);
		EmitSimdOpRegMem(Simd::POR, r, ptr128[minMaxExpBits]);
	}
	EmitSimdOpRegReg(IsMin ? Simd::MIN.SD : Simd::MAX.SD, o.S(), o.T());
	MoveSingle(Xmm(infoSlotD(info)), o.S());
}

template <Cond Set>
void FullCompare(u32 info)
{
	{
		const FullOperands o(info);
		fpuWidenToDouble(o.S());
		fpuWidenToDouble(o.T());
		EmitSimdOpRegReg(Simd::UCOMISD, o.S(), o.T());
	}
	const PendingJump set = EmitJump(Set, 1);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(ConditionClear));
	const PendingJump end = EmitJump(Cond::Always, 1);
	set.SetTarget();
	EmitGroup1MemImm(G1::OR, Fcr(31), static_cast<s32>(ConditionBit));
	end.SetTarget();
}

// NEG and ABS work on the pattern and clear O and U; MOV changes no flag.
template <bool Negate>
void FullSign(u32 info)
{
	const x86RegXMM d = MoveToFd(info);
	EmitGroup1MemImm(G1::AND, Fcr(31), static_cast<s32>(FlagsOuClear));
	EmitSimdOpRegMem(Negate ? Simd::XORPS : Simd::ANDPS, d, ptr128[Negate ? fpuSignMask : fpuAbsMask]);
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

// The mode is chosen per instruction while compiling.
template <EeEmitFn Emit, EeEmitFn Full, u32 Flags>
void recFpuArith()
{
	eeRecCompileFpu(EmuConfig.Cpu.Recompiler.fpuFullMode ? FilteredXmm<Full> : FilteredXmm<Emit>, Flags);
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
	{"ADD_S", recFpuArith<CommutativeXmm<OpAdd, false>, FullAddSub<false, false>, FlagsFd>},
	{"ADDA_S", recFpuArith<CommutativeXmm<OpAdd, true>, FullAddSub<false, true>, FlagsAcc>},
	{"SUB_S", recFpuArith<SubXmm<false>, FullAddSub<true, false>, FlagsFd>},
	{"SUBA_S", recFpuArith<SubXmm<true>, FullAddSub<true, true>, FlagsAcc>},
	{"MUL_S", recFpuArith<CommutativeXmm<OpMul, false>, FullMul<false>, FlagsFd>},
	{"MULA_S", recFpuArith<CommutativeXmm<OpMul, true>, FullMul<true>, FlagsAcc>},
	{"MAX_S", recFpuArith<CommutativeXmm<OpMax, false>, FullMinMax<false>, FlagsFd>},
	{"MIN_S", recFpuArith<CommutativeXmm<OpMin, false>, FullMinMax<true>, FlagsFd>},
	{"MOV_S", recFpuArith<MovXmm, MovXmm, FlagsMove>},
	{"NEG_S", recFpuArith<NegXmm, FullSign<true>, FlagsMove>},
	{"ABS_S", recFpuArith<AbsXmm, FullSign<false>, FlagsMove>},
	{"C_F", recC_F},
	{"C_EQ", recFpuArith<CompareEqXmm, FullCompare<Cond::E>, FlagsCompare>},
	{"C_LT", recFpuArith<CompareLtXmm, FullCompare<Cond::B>, FlagsCompare>},
	{"C_LE", recFpuArith<CompareLeXmm, FullCompare<Cond::BE>, FlagsCompare>},
	{"CVT_S", recFpuArith<CvtSXmm, CvtSXmm, FlagsMove>},
	{"CVT_W", recCVT_W},
	{"MADD_S", recFpuArith<MulAddXmm<MulAddForm::Madd>, FullMulAdd<false, false>, FlagsMulAdd>},
	{"MSUB_S", recFpuArith<MulAddXmm<MulAddForm::Msub>, FullMulAdd<true, false>, FlagsMulAdd>},
	{"MADDA_S", recFpuArith<MulAddXmm<MulAddForm::Madda>, FullMulAdd<false, true>, FlagsMulAddAcc>},
	{"MSUBA_S", recFpuArith<MulAddXmm<MulAddForm::Msuba>, FullMulAdd<true, true>, FlagsMulAddAcc>},
	{"DIV_S", recFpuArith<DivXmm, FullQuotient<fpuFullDivCore, true>, FlagsFd>},
	{"SQRT_S", recFpuArith<SqrtXmm, FullSqrt, FlagsRoot>},
	{"RSQRT_S", recFpuArith<RsqrtXmm, FullQuotient<fpuFullRsqrtCore, false>, FlagsFd>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecFpuOps()
{
	return Ops;
}
