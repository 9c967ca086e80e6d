// The EE recompiler's multiply and divide ops: MULT, MULTU, DIV, DIVU, MADD, MADDU and their pipeline-1
// twins, which work on bits 64-127 of HI and LO.
//
// Every word written to HI or LO is a 32-bit value sign-extended to 64 bits; the MULT and MADD families
// also write rd with LO's value. Results travel in EDX:EAX (the product, or the quotient in EAX and the
// remainder in EDX), and ECX carries HI while LO is stored; the op ends with LO's new low word in EAX and
// HI's in ECX, which an MFLO or MFHI right after takes from there (eeRecNoteHiLoHeld). Division by zero and
// the one overflowing signed division give the console's defined results at compile time and at run time,
// so the host's divide never faults. Non-constant operands come from EAX or the copies of recent results
// when they hold them, else from the register file, where the templates have written them back.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/simd.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
constexpr u32 HiReg = 32;
constexpr u32 LoReg = 33;

using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
u32 CLow(u32 reg)
{
	return eeConstLow(reg);
}

constexpr auto& Home = eeRecGprHome;
constexpr auto& Word = eeRecGprWord;
// The low or high word of a 64-bit half of HI or LO.
IndirectOperand32 HalfWord(u32 reg, bool upper, int w)
{
	return Word(reg, (upper ? 2 : 0) + w);
}
// A half of HI or LO (bits 0-63 or 64-127) that a later instruction reads.
bool Live(u32 reg, bool upper)
{
	return upper ? eeGprLiveHi(reg) : eeGprLive0(reg);
}
bool XmmWanted(u32 reg)
{
	return eeRecCurrentRecord && (eeRecCurrentRecord->gprUse[reg] & EeUseXmmWanted);
}

void Cdq()
{
	EmitByte(0x99);
}

// HI or LO is about to get a new half in memory: its cached copies go, a dirty XMM copy storing the half
// this op leaves alone. An MMX copy holds only bits 0-63: dropped when they are replaced, stored before.
void ReleaseHiLoForHalf(u32 reg, bool upper)
{
	mmxSlotDelete(static_cast<s32>(reg), upper ? 0 : 2);
	const int slot = xmmSlotFind(static_cast<int>(reg), XmmGpr, SlotModeRead);
	if (slot < 0)
		return;
	if (recSlots.xmmSlots[slot].mode & SlotModeWrite)
	{
		if (upper)
			EmitMovqStore(ptr64[Home(reg)], x86RegXMM(slot));
		else
			EmitMovPairStore(Simd::MOVHPS, ptr64[Home(reg) + 8], x86RegXMM(slot));
	}
	recSlots.xmmSlots[slot].inuse = 0;
	recSlots.xmmSlots[slot].mode = 0;
}

// rd's low 64 bits from EAX (sign in EDX when signKnown).
void StoreRdFromEax(bool signKnown)
{
	const u32 rd = Rd();
	eeConstClear(rd);
	xmmGprSlotDelete(static_cast<int>(rd), 2);
	mmxSlotDelete(static_cast<s32>(rd), 2);
	if (!signKnown)
		Cdq();
	EmitMovMemReg(Word(rd, 0), eax);
	EmitMovMemReg(Word(rd, 1), edx);
}

// After a multiply or divide left EDX:EAX: LO from EAX, HI from EDX and rd from EAX, each sign-extended,
// where a later instruction reads them.
void eeRecStoreProductHiLo(bool writeRd, bool upper)
{
	const bool hiLive = Live(HiReg, upper);
	bool loWritten = false;
	if (hiLive)
		EmitMovRegReg(ecx, edx);
	if (Live(LoReg, upper))
	{
		ReleaseHiLoForHalf(LoReg, upper);
		Cdq();
		EmitMovMemReg(HalfWord(LoReg, upper, 0), eax);
		EmitMovMemReg(HalfWord(LoReg, upper, 1), edx);
		loWritten = true;
	}
	bool rdInEax = false;
	if (writeRd && Rd() != 0)
	{
		const int slot = XmmWanted(Rd()) && loWritten
							 ? xmmSlotFind(static_cast<int>(Rd()), XmmGpr, SlotModeRead | SlotModeWrite)
							 : -1;
		if (slot >= 0)
		{
			eeConstClear(Rd());
			EmitMovPairLoad(Simd::MOVLPS, x86RegXMM(slot), ptr64[Home(LoReg) + (upper ? 8 : 0)]);
		}
		else
		{
			StoreRdFromEax(loWritten);
			rdInEax = true;
		}
	}
	if (hiLive)
	{
		// HI's low word stays in ECX.
		ReleaseHiLoForHalf(HiReg, upper);
		EmitMovMemReg(HalfWord(HiReg, upper, 0), ecx);
		EmitMovRegReg(edx, ecx);
		EmitGroup2Reg(G2::SAR, edx, 31);
		EmitMovMemReg(HalfWord(HiReg, upper, 1), edx);
	}
	// rd holds LO's sign-extended word like any 32-bit result (its copy may take ESI or EDI); then the note of
	// HI and LO, at the op's very end.
	if (rdInEax)
	{
		eeRecMarkSext(Rd());
		eeRecNoteEaxHolds(Rd());
	}
	eeRecNoteHiLoHeld(upper, loWritten, hiLive);
}

u32 SignOf(u32 v)
{
	return static_cast<s32>(v) < 0 ? 0xFFFFFFFFu : 0;
}

// One half of HI or LO given a value known at compile time.
void StoreConstHalf(u32 reg, u32 value, bool upper)
{
	if (!Live(reg, upper))
		return;
	if (!upper)
	{
		if (const int mm = mmxSlotFind(static_cast<s32>(reg), SlotModeWrite); mm >= 0)
		{
			EmitMovqLoad(x86RegMMX(mm), ptr64[eeRecConstAddress(value, SignOf(value))]);
			mmxMarkUsed();
			return;
		}
	}
	const int slot = XmmWanted(reg) ? xmmGprSlotAlloc(static_cast<int>(reg), SlotModeRead | SlotModeWrite)
									: xmmSlotFind(static_cast<int>(reg), XmmGpr, SlotModeRead | SlotModeWrite);
	if (slot >= 0)
	{
		EmitMovPairLoad(upper ? Simd::MOVHPS : Simd::MOVLPS, x86RegXMM(slot),
						ptr64[eeRecConstAddress(value, SignOf(value))]);
		return;
	}
	EmitMovMemImm(HalfWord(reg, upper, 0), static_cast<s32>(value));
	EmitMovMemImm(HalfWord(reg, upper, 1), static_cast<s32>(SignOf(value)));
}

void eeRecStoreConstHiLo(u32 lo, u32 hi, bool writeRd, bool upper)
{
	StoreConstHalf(LoReg, lo, upper);
	StoreConstHalf(HiReg, hi, upper);
	if (writeRd && Rd() != 0)
		eeConstValues[Rd()][0] = static_cast<u64>(static_cast<s64>(static_cast<s32>(lo)));
}

u64 Product(bool isSigned, u32 a, u32 b)
{
	if (isSigned)
		return static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
	return static_cast<u64>(a) * b;
}

// EDX:EAX = EAX * reg's low word, taken from EAX itself or a copy when one holds it.
void MultiplyBy(bool isSigned, u32 reg)
{
	const G3 op = isSigned ? G3::IMUL : G3::MUL;
	if (eeRecEaxHolds(reg))
		EmitGroup3Reg(op, eax);
	else if (const int host = eeRecRecentFind(reg); host >= 0)
		EmitGroup3Reg(op, x86Reg32(host));
	else
		EmitGroup3Mem(op, Word(reg, 0));
}

void MultiplyMem(bool isSigned, u32 reg)
{
	EmitGroup3Mem(isSigned ? G3::IMUL : G3::MUL, Word(reg, 0));
}

// ---- MULT family ---------------------------------------------------------------------------------------
template <bool Signed, bool Upper>
void MultConst()
{
	const u64 p = Product(Signed, CLow(Rs()), CLow(Rt()));
	eeRecStoreConstHiLo(static_cast<u32>(p), static_cast<u32>(p >> 32), true, Upper);
}
template <bool Signed, bool Upper>
void eeRecMultOneConst(int whichConst)
{
	const u32 constant = whichConst == 1 ? Rs() : Rt();
	const u32 other = whichConst == 1 ? Rt() : Rs();
	if (eeRecEaxHolds(other))
	{
		EmitMovRegImm(ecx, static_cast<s32>(CLow(constant)));
		EmitGroup3Reg(Signed ? G3::IMUL : G3::MUL, ecx);
	}
	else
	{
		EmitMovRegImm(eax, static_cast<s32>(CLow(constant)));
		MultiplyBy(Signed, other);
	}
	eeRecStoreProductHiLo(true, Upper);
}
template <bool Signed, bool Upper>
void MultRsConst(u32)
{
	eeRecMultOneConst<Signed, Upper>(1);
}
template <bool Signed, bool Upper>
void MultRtConst(u32)
{
	eeRecMultOneConst<Signed, Upper>(2);
}
template <bool Signed, bool Upper>
void MultRegs(u32)
{
	// The product is the same either way round: the operand EAX holds stays there.
	const bool swap = eeRecEaxHolds(Rt()) && !eeRecEaxHolds(Rs());
	eeRecLoadLowToEax(swap ? Rt() : Rs());
	MultiplyBy(Signed, swap ? Rs() : Rt());
	eeRecStoreProductHiLo(true, Upper);
}
template <bool Signed, bool Upper>
void recMult()
{
	// With rd 0 the template must not take the op for one that writes nothing.
	eeRecCompileRdRsRt(MultConst<Signed, Upper>, MultRsConst<Signed, Upper>, MultRtConst<Signed, Upper>,
					   MultRegs<Signed, Upper>, Rd() != 0 ? 0xD0 : 0xC0);
}

// ---- DIV family ----------------------------------------------------------------------------------------
struct Division
{
	u32 quotient, remainder;
};
Division Divide(bool isSigned, u32 dividend, u32 divisor)
{
	if (isSigned)
	{
		const s32 n = static_cast<s32>(dividend), d = static_cast<s32>(divisor);
		if (dividend == 0x80000000u && d == -1)
			return {0x80000000u, 0};
		if (d == 0)
			return {n < 0 ? 1u : 0xFFFFFFFFu, dividend};
		return {static_cast<u32>(n / d), static_cast<u32>(n % d)};
	}
	if (divisor == 0)
		return {0xFFFFFFFFu, dividend};
	return {dividend / divisor, dividend % divisor};
}

template <bool Signed, bool Upper>
void DivConst()
{
	const Division r = Divide(Signed, CLow(Rs()), CLow(Rt()));
	eeRecStoreConstHiLo(r.quotient, r.remainder, false, Upper);
}

// whichConst: 0 neither, 1 rs constant, 2 rt constant.
void eeRecDivEmit(bool isSigned, bool upper, int whichConst)
{
	// Whether EAX holds the dividend already (the divisor's move into ECX leaves it there).
	const bool rsInEax = whichConst != 1 && eeRecEaxHolds(Rs());
	if (whichConst == 2)
		EmitMovRegImm(ecx, static_cast<s32>(CLow(Rt())));
	else
		eeRecLoadGprToX86(Rt(), ecx.Id);
	if (whichConst == 1)
		EmitMovRegImm(eax, static_cast<s32>(CLow(Rs())));
	else if (!rsInEax)
		eeRecLoadLowToEax(Rs());

	PendingJump overflowDone;
	if (isSigned)
	{
		// 0x80000000 / -1: the quotient stays 0x80000000, the remainder is 0.
		EmitGroup1RegImm(G1::CMP, eax, static_cast<s32>(0x80000000u));
		const PendingJump notMin = EmitJump(Cond::NE, 1);
		EmitGroup1RegImm(G1::CMP, ecx, -1);
		const PendingJump notMinusOne = EmitJump(Cond::NE, 1);
		EmitGroup1RegReg(G1::XOR, edx, edx);
		overflowDone = EmitJump(Cond::Always, 1);
		patchJ8Target(notMin.Base - 1);
		patchJ8Target(notMinusOne.Base - 1);
	}
	EmitGroup1RegImm(G1::CMP, ecx, 0);
	const PendingJump divides = EmitJump(Cond::NE, 1);
	// By zero: the remainder is the dividend; the quotient 1 for a negative dividend, else -1 (signed),
	// or all ones (unsigned).
	EmitMovRegReg(edx, eax);
	if (isSigned)
	{
		EmitGroup2Reg(G2::SAR, eax, 31);
		EmitGroup2Reg(G2::SHL, eax, 1);
		EmitGroup3Reg(G3::NOT, eax);
	}
	else
	{
		EmitMovRegImm(eax, -1);
	}
	const PendingJump zeroDone = EmitJump(Cond::Always, 1);
	patchJ8Target(divides.Base - 1);
	if (isSigned)
	{
		Cdq();
		EmitGroup3Reg(G3::IDIV, ecx);
	}
	else
	{
		EmitGroup1RegReg(G1::XOR, edx, edx);
		EmitGroup3Reg(G3::DIV, ecx);
	}
	if (isSigned)
		patchJ8Target(overflowDone.Base - 1);
	patchJ8Target(zeroDone.Base - 1);
	eeRecStoreProductHiLo(false, upper);
}
template <bool Signed, bool Upper>
void DivRsConst(u32)
{
	eeRecDivEmit(Signed, Upper, 1);
}
template <bool Signed, bool Upper>
void DivRtConst(u32)
{
	eeRecDivEmit(Signed, Upper, 2);
}
template <bool Signed, bool Upper>
void DivRegs(u32)
{
	eeRecDivEmit(Signed, Upper, 0);
}
template <bool Signed, bool Upper>
void recDiv()
{
	eeRecCompileRdRsRt(DivConst<Signed, Upper>, DivRsConst<Signed, Upper>, DivRtConst<Signed, Upper>,
					   DivRegs<Signed, Upper>, Upper ? 0xC0 : 0xCC);
}

// ---- MADD family ---------------------------------------------------------------------------------------
// {HI word : LO word} of the half += rs * rt; LO, HI and rd get the sign-extended words, whatever reads
// them later.
template <bool Signed, bool Upper>
void recMadd()
{
	const u32 rs = Rs(), rt = Rt(), rd = Rd();
	for (u32 reg : {LoReg, HiReg})
	{
		xmmGprSlotDelete(static_cast<int>(reg), 0);
		mmxSlotDelete(static_cast<s32>(reg), 0);
	}
	if (eeConstIs(rs) && eeConstIs(rt))
	{
		const u64 p = Product(Signed, CLow(rs), CLow(rt));
		EmitMovRegMem(eax, HalfWord(LoReg, Upper, 0));
		EmitMovRegMem(ecx, HalfWord(HiReg, Upper, 0));
		EmitGroup1RegImm(G1::ADD, eax, static_cast<s32>(p));
		EmitGroup1RegImm(G1::ADC, ecx, static_cast<s32>(p >> 32));
	}
	else
	{
		for (u32 reg : {rs, rt})
		{
			xmmGprSlotDelete(static_cast<int>(reg), 1);
			mmxSlotDelete(static_cast<s32>(reg), 1);
		}
		if (eeConstIs(rs) || eeConstIs(rt))
		{
			const bool rsConst = eeConstIs(rs);
			EmitMovRegImm(eax, static_cast<s32>(CLow(rsConst ? rs : rt)));
			MultiplyMem(Signed, rsConst ? rt : rs);
		}
		else
		{
			EmitMovRegMem(eax, Word(rs, 0));
			MultiplyMem(Signed, rt);
		}
		EmitMovRegReg(ecx, edx);
		EmitAluRegMem(G1::ADD, eax, HalfWord(LoReg, Upper, 0));
		EmitAluRegMem(G1::ADC, ecx, HalfWord(HiReg, Upper, 0));
	}
	Cdq();
	if (rd != 0)
	{
		eeConstClear(rd);
		xmmGprSlotDelete(static_cast<int>(rd), 2);
		mmxSlotDelete(static_cast<s32>(rd), 2);
		EmitMovMemReg(Word(rd, 0), eax);
		EmitMovMemReg(Word(rd, 1), edx);
	}
	EmitMovMemReg(HalfWord(LoReg, Upper, 0), eax);
	EmitMovMemReg(HalfWord(LoReg, Upper, 1), edx);
	EmitMovMemReg(HalfWord(HiReg, Upper, 0), ecx);
	EmitMovRegReg(eax, ecx);
	Cdq();
	EmitMovMemReg(HalfWord(HiReg, Upper, 1), edx);
}

constexpr EeRecOpEntry Ops[] = {
	{"MULT", recMult<true, false>},   {"MULTU", recMult<false, false>}, {"MULT1", recMult<true, true>},
	{"MULTU1", recMult<false, true>}, {"DIV", recDiv<true, false>},     {"DIVU", recDiv<false, false>},
	{"DIV1", recDiv<true, true>},     {"DIVU1", recDiv<false, true>},   {"MADD", recMadd<true, false>},
	{"MADDU", recMadd<false, false>}, {"MADD1", recMadd<true, true>},   {"MADDU1", recMadd<false, true>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecMultDivOps()
{
	return Ops;
}
