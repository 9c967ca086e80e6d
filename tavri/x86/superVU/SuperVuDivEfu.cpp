// SuperVU's divider (DIV, SQRT, RSQRT) and elementary-function unit (the EFU ops of VU1).
//
// The divider's result goes where the pending-Q step says (Q itself, or the unit's pendingQ until its latency has
// passed) and it updates the divide (bit 5, D) and invalid (bit 4, I) bits of the status flag the block wrote last,
// with their sticky copies (bits 11 and 10). The EFU's results always wait in pendingP. The sums and roots use SSE;
// the sine, the arctangents and the exponential use the x87 unit, whose register stack is left empty.

#include "x86/superVU/SuperVuOps.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuLanes.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "Config.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"
#include "emitter/x87.h"

#include "Utilities/Console.h"

using namespace x86Emitter;

namespace
{
namespace C = SuperVuLaneConst;

using namespace SuperVuInfoReg;

alignas(16) const C::Vec AbsValue = {{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}};
alignas(16) const C::Vec One = {{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}};

bool Overflow()
{
	return EmuConfig.Cpu.Recompiler.vuOverflow;
}
bool ExtraOverflow()
{
	return EmuConfig.Cpu.Recompiler.vuExtraOverflow;
}

// ---- FDIV -------------------------------------------------------------------------------------------------------

IndirectOperand32 Status()
{
	return ptr32[superVuViAddress(2, REG_STATUS_FLAG)];
}
IndirectOperand32 QDest()
{
	return ptr32[superVuViAddress(0, REG_Q)];
}

// D (with its sticky bit) when the dividend is not zero, I when it is: the zero test of lane `lane` of `reg`.
void DivideByZeroFlags(const x86RegXMM& scratch, const x86RegXMM& reg, u32 lane)
{
	EmitSimdOpRegReg(Simd::XORPS, scratch, scratch);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::EQ, scratch, reg);
	EmitMovmskps(eax, scratch);
	EmitTestImm(eax, static_cast<s32>(1u << lane));
	const PendingJump notZero = EmitJump(Cond::E, 1);
	EmitGroup1MemImm(G1::OR, Status(), 0x410);
	const PendingJump done = EmitJump(Cond::Always, 1);
	notZero.SetTarget();
	EmitGroup1MemImm(G1::OR, Status(), 0x820);
	done.SetTarget();
}

// A second scratch register: a free one, else the lowest-numbered register other than the ones in use, kept in a
// save area meanwhile.
alignas(16) u32 s_borrowed[4];
struct Scratch
{
	int reg;
	bool borrowed;
};
Scratch TakeScratch(u32 info, std::initializer_list<int> used)
{
	const int free = superVuExtraTempXmm(info);
	if (free >= 0)
		return {free, false};
	for (int r = 0; r < 8; ++r)
		if (std::find(used.begin(), used.end(), r) == used.end())
		{
			EmitMovapsStore(Simd::MOVAPS, ptr128[s_borrowed], x86RegXMM(r));
			return {r, true};
		}
	return {-1, false};
}
void GiveBack(const Scratch& s)
{
	if (s.borrowed)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(s.reg), ptr128[s_borrowed]);
	else
		xmmSlotFree(s.reg);
}

void ClampX(const x86RegXMM& reg)
{
	if (Overflow())
		superVuClampRegTable[8](reg, reg);
}
void MinWithLargest(const x86RegXMM& reg)
{
	if (Overflow())
		EmitSimdOpRegMem(Simd::MIN.SS, reg, ptr128[&C::FMax]);
}

// The root of SQRT and RSQRT into TEMP: |VF[ft].ftf|, with I (and its sticky bit) for a negative operand.
void Root(const VuRegisterFile& vu, u32 info)
{
	const x86RegXMM temp = Temp(info);
	superVuMoveLaneToX(T(info), VuField::ftf(vu.code), temp);
	EmitGroup1MemImm(G1::AND, Status(), 0xfcf);
	EmitMovmskps(eax, temp);
	EmitTestImm(eax, 1);
	const PendingJump positive = EmitJump(Cond::E, 1);
	EmitGroup1MemImm(G1::OR, Status(), 0x410);
	positive.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, temp, ptr128[&AbsValue]);
	MinWithLargest(temp);
	EmitSimdOpRegReg(Simd::SQRT.SS, temp, temp);
}
} // namespace

void superVuRecDIV(VuRegisterFile& vu, u32 info)
{
	const u32 fsf = VuField::fsf(vu.code), ftf = VuField::ftf(vu.code);
	const x86RegXMM s = S(info), temp = Temp(info);
	x86RegXMM t = T(info);
	EmitGroup1MemImm(G1::AND, Status(), 0xfcf);

	// With vuExtraOverflow both operands are clamped: the divisor in a copy, so that VF[ft] keeps its value.
	Scratch divisor{-1, false};
	if (ExtraOverflow())
	{
		divisor = TakeScratch(info, {s.Id, t.Id, temp.Id});
		superVuMoveLaneToX(t, ftf, x86RegXMM(divisor.reg));
		superVuClampRegTable[8](x86RegXMM(divisor.reg), x86RegXMM(divisor.reg));
		t = x86RegXMM(divisor.reg);
	}
	const u32 tLane = ExtraOverflow() ? 0 : ftf;

	EmitSimdOpRegReg(Simd::XORPS, temp, temp);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::EQ, temp, t);
	EmitMovmskps(eax, temp);
	EmitTestImm(eax, static_cast<s32>(1u << tLane));
	const PendingJump normal = EmitJump(Cond::E, 4);

	// Divisor zero: the largest float with the sign of the quotient.
	DivideByZeroFlags(temp, s, fsf);
	superVuMoveLaneToX(s, fsf, temp);
	superVuSwapLaneWithX(tLane, t);
	EmitSimdOpRegReg(Simd::XORPS, temp, t);
	superVuSwapLaneWithX(tLane, t);
	EmitSimdOpRegMem(Simd::ANDPS, temp, ptr128[&C::Sign]);
	EmitSimdOpRegMem(Simd::ORPS, temp, ptr128[&C::FMax]);
	const PendingJump store = EmitJump(Cond::Always, 4);

	normal.SetTarget();
	superVuMoveLaneToX(s, fsf, temp);
	if (ExtraOverflow())
		superVuClampRegTable[8](temp, temp);
	superVuSwapLaneWithX(tLane, t);
	EmitSimdOpRegReg(Simd::DIV.SS, temp, t);
	superVuSwapLaneWithX(tLane, t);
	ClampX(temp);

	store.SetTarget();
	EmitMovPairStore(Simd::MOVSS, QDest(), temp);
	if (divisor.reg >= 0)
		GiveBack(divisor);
}

void superVuRecSQRT(VuRegisterFile& vu, u32 info)
{
	Root(vu, info);
	EmitMovPairStore(Simd::MOVSS, QDest(), Temp(info));
}

void superVuRecRSQRT(VuRegisterFile& vu, u32 info)
{
	const x86RegXMM s = S(info), temp = Temp(info);
	Root(vu, info);
	const Scratch second = TakeScratch(info, {s.Id, temp.Id});
	const x86RegXMM q(second.reg);

	EmitSimdOpRegReg(Simd::XORPS, q, q);
	EmitCmpeqss(q, temp);
	EmitMovmskps(eax, q);
	EmitTestImm(eax, 1);
	const PendingJump normal = EmitJump(Cond::E, 4);
	// A zero root: the largest float with the sign of the dividend; I for 0/0, D otherwise. TEMP holds +0 here.
	superVuMoveLaneToX(s, VuField::fsf(vu.code), q);
	EmitCmpeqss(temp, q);
	EmitMovmskps(eax, temp);
	EmitTestImm(eax, 1);
	const PendingJump notZero = EmitJump(Cond::E, 1);
	EmitGroup1MemImm(G1::OR, Status(), 0x410);
	const PendingJump sign = EmitJump(Cond::Always, 1);
	notZero.SetTarget();
	EmitGroup1MemImm(G1::OR, Status(), 0x820);
	sign.SetTarget();
	EmitSimdOpRegMem(Simd::ANDPS, q, ptr128[&C::Sign]);
	EmitSimdOpRegMem(Simd::ORPS, q, ptr128[&C::FMax]);
	const PendingJump store = EmitJump(Cond::Always, 4);

	normal.SetTarget();
	superVuMoveLaneToX(s, VuField::fsf(vu.code), q);
	if (ExtraOverflow() && Overflow())
		superVuClampRegTable[8](q, q);
	EmitSimdOpRegReg(Simd::DIV.SS, q, temp);
	ClampX(q);

	store.SetTarget();
	EmitMovPairStore(Simd::MOVSS, QDest(), q);
	GiveBack(second);
}

// ---- EFU --------------------------------------------------------------------------------------------------------
namespace
{
IndirectOperand32 PDest()
{
	return ptr32[superVuViAddress(0, REG_P)];
}
void StoreP(const x86RegXMM& reg)
{
	EmitMovPairStore(Simd::MOVSS, PDest(), reg);
}

// x² + y² + z² of VF[fs] into lane x of D.
void SquareSum(u32 info)
{
	const x86RegXMM s = S(info), d = D(info), temp = Temp(info);
	const bool clamp = ExtraOverflow() && Overflow();
	if (HostCpu.HasSSE4_1())
	{
		EmitMovapsRegReg(Simd::MOVAPS, d, s);
		if (clamp)
			superVuClampRegTable[15](d, d);
		EmitSimdOpRegRegImm8(Simd::DPPS, d, d, 0x71);
		return;
	}
	EmitMovapsRegReg(Simd::MOVAPS, temp, s);
	if (clamp)
		superVuClampRegTable[15](temp, temp);
	EmitSimdOpRegReg(Simd::MUL.PS, temp, temp);
	EmitMovapsRegReg(Simd::MOVAPS, d, temp);
	EmitShufps(d, d, 0x01);                  // y²
	EmitSimdOpRegReg(Simd::ADD.SS, d, temp); // y² + x²
	EmitMovhlps(temp, temp);                 // z²
	EmitSimdOpRegReg(Simd::ADD.SS, d, temp); // + z²
}

// TEMP := 1 / lane x of `divisor`.
void Reciprocal(const x86RegXMM& temp, const x86RegXMM& divisor)
{
	EmitMovPairLoad(Simd::MOVSS, temp, ptr32[&One]);
	EmitSimdOpRegReg(Simd::DIV.SS, temp, divisor);
}

// The operand lanes of an x87 op: VF[fs] as the op sees it, stored apart (S may be a copy that differs from the
// register file, as when the upper half of the pair overwrote VF[fs]).
alignas(16) u32 s_x87Operand[4];
const u32* X87Lanes(u32 info)
{
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_x87Operand], S(info));
	return s_x87Operand;
}
} // namespace

void superVuRecESADD(VuRegisterFile&, u32 info)
{
	if (((info >> 24) & 0xf) == ((info >> 16) & 0xf))
	{
		Console.Warning("ESADD: Resetting P reg!!!\n");
		EmitMovMemImm(PDest(), 0);
		return;
	}
	SquareSum(info);
	MinWithLargest(D(info));
	StoreP(D(info));
}

void superVuRecERSADD(VuRegisterFile&, u32 info)
{
	SquareSum(info);
	Reciprocal(Temp(info), D(info));
	MinWithLargest(Temp(info));
	StoreP(Temp(info));
}

void superVuRecELENG(VuRegisterFile&, u32 info)
{
	SquareSum(info);
	MinWithLargest(D(info));
	EmitSimdOpRegReg(Simd::SQRT.SS, D(info), D(info));
	StoreP(D(info));
}

void superVuRecERLENG(VuRegisterFile&, u32 info)
{
	SquareSum(info);
	MinWithLargest(D(info));
	EmitSimdOpRegReg(Simd::SQRT.SS, D(info), D(info));
	Reciprocal(Temp(info), D(info));
	MinWithLargest(Temp(info));
	StoreP(Temp(info));
}

// (x + y) + (z + w), as two horizontal adds give it.
void superVuRecESUM(VuRegisterFile&, u32 info)
{
	const x86RegXMM temp = Temp(info), d = D(info);
	EmitMovapsRegReg(Simd::MOVAPS, temp, S(info));
	if (HostCpu.HasSSE3())
	{
		EmitSimdOpRegReg(Simd::HADDPS, temp, temp);
		EmitSimdOpRegReg(Simd::HADDPS, temp, temp);
	}
	else
	{
		EmitMovapsRegReg(Simd::MOVAPS, d, temp);
		EmitShufps(d, d, 0xb1);                  // (y, x, w, z)
		EmitSimdOpRegReg(Simd::ADD.PS, temp, d); // (x + y, y + x, z + w, w + z)
		EmitMovhlps(d, temp);
		EmitSimdOpRegReg(Simd::ADD.SS, temp, d);
	}
	ClampX(temp);
	StoreP(temp);
}

void superVuRecERCPR(VuRegisterFile& vu, u32 info)
{
	superVuMoveLaneToX(S(info), VuField::fsf(vu.code), D(info));
	Reciprocal(Temp(info), D(info));
	ClampX(Temp(info));
	StoreP(Temp(info));
}

void superVuRecESQRT(VuRegisterFile& vu, u32 info)
{
	const x86RegXMM temp = Temp(info);
	superVuMoveLaneToX(S(info), VuField::fsf(vu.code), temp);
	EmitSimdOpRegMem(Simd::ANDPS, temp, ptr128[&AbsValue]);
	MinWithLargest(temp);
	EmitSimdOpRegReg(Simd::SQRT.SS, temp, temp);
	StoreP(temp);
}

void superVuRecERSQRT(VuRegisterFile& vu, u32 info)
{
	const x86RegXMM temp = Temp(info), d = D(info);
	superVuMoveLaneToX(S(info), VuField::fsf(vu.code), temp);
	EmitSimdOpRegMem(Simd::ANDPS, temp, ptr128[&AbsValue]);
	MinWithLargest(temp);
	EmitSimdOpRegReg(Simd::SQRT.SS, temp, temp);
	Reciprocal(d, temp);
	MinWithLargest(d);
	StoreP(d);
}

void superVuRecESIN(VuRegisterFile& vu, u32 info)
{
	const u32* lanes = X87Lanes(info);
	EmitX87(X87::FldM32, &lanes[VuField::fsf(vu.code)]);
	EmitX87(X87::Fsin);
	EmitX87(X87::FstpM32, superVuViAddress(0, REG_P));
}

// FPATAN gives arctan(ST1 / ST0) in the quadrant of (ST0, ST1): arctan(x) from (1, x), atan2(y, x) from (x, y).
void superVuRecEATAN(VuRegisterFile& vu, u32 info)
{
	const u32* lanes = X87Lanes(info);
	EmitX87(X87::FldM32, &lanes[VuField::fsf(vu.code)]);
	EmitX87(X87::Fld1);
	EmitX87(X87::Fpatan);
	EmitX87(X87::FstpM32, superVuViAddress(0, REG_P));
}

namespace
{
// atan2(lane, x) of VF[fs].
void Atan2(u32 info, u32 lane)
{
	const u32* lanes = X87Lanes(info);
	EmitX87(X87::FldM32, &lanes[lane]);
	EmitX87(X87::FldM32, &lanes[0]);
	EmitX87(X87::Fpatan);
	EmitX87(X87::FstpM32, superVuViAddress(0, REG_P));
}
} // namespace

void superVuRecEATANxy(VuRegisterFile&, u32 info)
{
	Atan2(info, 1);
}

void superVuRecEATANxz(VuRegisterFile&, u32 info)
{
	Atan2(info, 2);
}

// e^-x = 2^(-x log2 e): 2^f for the fraction f by F2XM1, scaled by 2^n for the integer part n.
void superVuRecEEXP(VuRegisterFile& vu, u32 info)
{
	const u32* lanes = X87Lanes(info);
	EmitX87(X87::FldM32, &lanes[VuField::fsf(vu.code)]);
	EmitX87(X87::Fchs);    // -x
	EmitX87(X87::Fldl2e);  // log2 e, -x
	EmitX87(X87::Fmulp);   // t
	EmitX87(X87::FldSt0);  // t, t
	EmitX87(X87::Frndint); // n, t
	EmitX87(X87::Fxch);    // t, n
	EmitX87(X87::FsubSt1); // f, n
	EmitX87(X87::F2xm1);   // 2^f - 1, n
	EmitX87(X87::Fld1);
	EmitX87(X87::Faddp);   // 2^f, n
	EmitX87(X87::Fscale);  // 2^f * 2^n, n
	EmitX87(X87::FstpSt1); // the result alone
	EmitX87(X87::FstpM32, superVuViAddress(0, REG_P));
}
