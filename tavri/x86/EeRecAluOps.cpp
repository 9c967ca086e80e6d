// The EE recompiler's integer ALU ops: add, subtract, logical and set-on-less-than, register and
// immediate forms.
//
// Operands are 32-bit words of the register file in memory (the templates write cached copies back
// first); a constant operand is always an immediate. EAX and EDX are the only host registers used.
// The overflow traps of ADD, ADDI, DADD, DADDI, SUB and DSUB are not emulated: each is compiled as its
// unsigned twin, so signed overflow wraps.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
constexpr auto& Word = eeRecGprWord;
IndirectOperand32 Lo(u32 reg)
{
	return Word(reg, 0);
}
IndirectOperand32 Hi(u32 reg)
{
	return Word(reg, 1);
}

u64 C(u32 reg)
{
	return eeConstValues[reg][0];
}
u32 CWord(u32 reg, int w)
{
	return static_cast<u32>(C(reg) >> (w * 32));
}
void SetD(u32 reg, u64 value)
{
	eeConstValues[reg][0] = value;
}
u64 Sext32(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}
s32 Imm()
{
	return eeOpImmS(cpuRegs.code);
}
u32 ImmU()
{
	return eeOpImmU(cpuRegs.code);
}

void Store64(u32 d)
{
	EmitMovMemReg(Lo(d), eax);
	EmitMovMemReg(Hi(d), edx);
}

// ---- ADD, ADDU ------------------------------------------------------------------------------------------
void AddConst()
{
	SetD(Rd(), Sext32(static_cast<u32>(C(Rs())) + static_cast<u32>(C(Rt()))));
}
void AddOneConst(u32 v, u32 c)
{
	eeRecLoadLowToEax(v);
	const u32 k = CWord(c, 0);
	if (k)
		EmitGroup1RegImm(G1::ADD, eax, static_cast<s32>(k));
	eeRecStoreEaxResult(Rd(), v == Rd() && k == 0);
}
void AddRsConst(u32)
{
	AddOneConst(Rt(), Rs());
}
void AddRtConst(u32)
{
	AddOneConst(Rs(), Rt());
}
void AddRegs(u32)
{
	// The sum is the same either way round: start from the one EAX may already hold.
	const bool swap = eeRecEaxHolds(Rt());
	const u32 a = swap ? Rt() : Rs(), b = swap ? Rs() : Rt();
	eeRecLoadLowToEax(a);
	if (a == b)
		EmitGroup1RegReg(G1::ADD, eax, eax);
	else
		eeRecEaxOpGprLow(G1::ADD, b);
	eeRecStoreEaxResult(Rd(), false);
}
void recADD()
{
	eeRecCompileRdRsRt(AddConst, AddRsConst, AddRtConst, AddRegs, 0xD0);
}

// ---- SUB, SUBU ------------------------------------------------------------------------------------------
void SubConst()
{
	SetD(Rd(), Sext32(static_cast<u32>(C(Rs())) - static_cast<u32>(C(Rt()))));
}
void SubRsConst(u32)
{
	EmitMovRegImm(eax, static_cast<s32>(CWord(Rs(), 0)));
	eeRecEaxOpGprLow(G1::SUB, Rt());
	eeRecStoreEaxResult(Rd(), false);
}
void SubRtConst(u32)
{
	eeRecLoadLowToEax(Rs());
	const u32 k = CWord(Rt(), 0);
	if (k)
		EmitGroup1RegImm(G1::SUB, eax, static_cast<s32>(k));
	eeRecStoreEaxResult(Rd(), Rs() == Rd() && k == 0);
}
void SubRegs(u32)
{
	if (Rs() == Rt())
	{
		EmitMovMemImm(Lo(Rd()), 0);
		EmitMovMemImm(Hi(Rd()), 0);
		return;
	}
	eeRecLoadLowToEax(Rs());
	eeRecEaxOpGprLow(G1::SUB, Rt());
	eeRecStoreEaxResult(Rd(), false);
}
void recSUB()
{
	eeRecCompileRdRsRt(SubConst, SubRsConst, SubRtConst, SubRegs, 0xD0);
}

// ---- DADD, DADDU ----------------------------------------------------------------------------------------
void DaddConst()
{
	SetD(Rd(), C(Rs()) + C(Rt()));
}
void DaddOneConst(u32 v, u32 c)
{
	const u64 k = C(c);
	const u32 d = Rd();
	if (v == d)
	{
		if (k == 0)
			return;
		EmitGroup1MemImm(G1::ADD, Lo(d), static_cast<s32>(k));
		EmitGroup1MemImm(G1::ADC, Hi(d), static_cast<s32>(k >> 32));
		return;
	}
	EmitMovRegMem(eax, Lo(v));
	EmitMovRegMem(edx, Hi(v));
	if (k)
	{
		EmitGroup1RegImm(G1::ADD, eax, static_cast<s32>(k));
		EmitGroup1RegImm(G1::ADC, edx, static_cast<s32>(k >> 32));
	}
	Store64(d);
}
void DaddRsConst(u32)
{
	DaddOneConst(Rt(), Rs());
}
void DaddRtConst(u32)
{
	DaddOneConst(Rs(), Rt());
}
void DaddRegs(u32)
{
	const u32 d = Rd(), rs = Rs(), rt = Rt();
	const u32 a = d == rt ? rt : rs;
	const u32 b = a == rt ? rs : rt;
	EmitMovRegMem(eax, Lo(b));
	if (d == rs && d == rt)
	{
		// Doubled in place: the carry out of bit 31 goes into the high word.
		EmitShiftDoubleImm(Hi(d), eax);
		EmitGroup2Mem(G2::SHL, Lo(d), 1);
		return;
	}
	EmitMovRegMem(edx, Hi(b));
	if (a == d)
	{
		EmitAluMemReg(G1::ADD, Lo(d), eax);
		EmitAluMemReg(G1::ADC, Hi(d), edx);
	}
	else if (a == b)
	{
		EmitGroup1RegReg(G1::ADD, eax, eax);
		EmitGroup1RegReg(G1::ADC, edx, edx);
		Store64(d);
	}
	else
	{
		EmitAluRegMem(G1::ADD, eax, Lo(a));
		EmitAluRegMem(G1::ADC, edx, Hi(a));
		Store64(d);
	}
}
void recDADD()
{
	eeRecCompileRdRsRt(DaddConst, DaddRsConst, DaddRtConst, DaddRegs, 0xD0);
}

// ---- DSUB, DSUBU ----------------------------------------------------------------------------------------
void DsubConst()
{
	SetD(Rd(), C(Rs()) - C(Rt()));
}
void DsubRsConst(u32)
{
	const u32 d = Rd(), rt = Rt();
	const u64 k = C(Rs());
	if (k == 0 && d == rt)
	{
		EmitGroup3Mem(G3::NEG, Lo(d));
		EmitGroup1MemImm(G1::ADC, Hi(d), 0);
		EmitGroup3Mem(G3::NEG, Hi(d));
		return;
	}
	EmitMovRegImm(eax, static_cast<s32>(k));
	EmitMovRegImm(edx, static_cast<s32>(k >> 32));
	EmitAluRegMem(G1::SUB, eax, Lo(rt));
	EmitAluRegMem(G1::SBB, edx, Hi(rt));
	Store64(d);
}
void DsubRtConst(u32)
{
	const u32 d = Rd(), rs = Rs();
	const u64 k = C(Rt());
	if (d == rs)
	{
		EmitGroup1MemImm(G1::SUB, Lo(d), static_cast<s32>(k));
		EmitGroup1MemImm(G1::SBB, Hi(d), static_cast<s32>(k >> 32));
		return;
	}
	EmitMovRegMem(eax, Lo(rs));
	EmitMovRegMem(edx, Hi(rs));
	if (k)
	{
		EmitGroup1RegImm(G1::SUB, eax, static_cast<s32>(k));
		EmitGroup1RegImm(G1::SBB, edx, static_cast<s32>(k >> 32));
	}
	Store64(d);
}
void DsubRegs(u32)
{
	const u32 d = Rd(), rs = Rs(), rt = Rt();
	if (rs == rt)
	{
		EmitMovMemImm(Lo(d), 0);
		EmitMovMemImm(Hi(d), 0);
		return;
	}
	if (d == rs)
	{
		EmitMovRegMem(eax, Lo(rt));
		EmitMovRegMem(edx, Hi(rt));
		EmitAluMemReg(G1::SUB, Lo(d), eax);
		EmitAluMemReg(G1::SBB, Hi(d), edx);
		return;
	}
	EmitMovRegMem(eax, Lo(rs));
	EmitMovRegMem(edx, Hi(rs));
	EmitAluRegMem(G1::SUB, eax, Lo(rt));
	EmitAluRegMem(G1::SBB, edx, Hi(rt));
	Store64(d);
}
void recDSUB()
{
	eeRecCompileRdRsRt(DsubConst, DsubRsConst, DsubRtConst, DsubRegs, 0xD0);
}

// ---- AND, OR, XOR, NOR ----------------------------------------------------------------------------------
enum Logic
{
	And = 0,
	Or = 1,
	Xor = 2,
	Nor = 3,
};

template <Logic Op>
u64 Fold(u64 a, u64 b)
{
	switch (Op)
	{
		case And: return a & b;
		case Or: return a | b;
		case Xor: return a ^ b;
		default: return ~(a | b);
	}
}

template <Logic Op>
void LogicConst()
{
	SetD(Rd(), Fold<Op>(C(Rs()), C(Rt())));
}

G1 LogicG1(Logic op)
{
	return op == And ? G1::AND : op == Xor ? G1::XOR : G1::OR;
}

// The low word is worked in EAX (and left there for the next op) whenever it goes through a register, the
// high word in EDX; an in-place word is changed in memory unless EAX already holds it.
template <Logic Op>
void LogicOneConst(u32 v, u32 c)
{
	const u32 d = Rd();
	const u32 k = CWord(c, 0);
	const bool lowIsConstant = (Op == And && k == 0) || (Op == Or && k == 0xFFFFFFFF);
	if (eeRecSextKnown(v) && eeRecSextKnown(c) && !lowIsConstant && (v != d || eeRecEaxHolds(v)))
	{
		// Both sign-extended: the result's upper word is the sign of its lower one.
		eeRecLoadLowToEax(v);
		if ((Op == And) ? k != 0xFFFFFFFF : k != 0)
			EmitGroup1RegImm(LogicG1(Op), eax, static_cast<s32>(k));
		if (Op == Nor)
			EmitGroup3Reg(G3::NOT, eax);
		eeRecStoreEaxResult(d, false);
		return;
	}
	bool lowInEax = false;
	for (int w = 0; w < 2; ++w)
	{
		const u32 k = CWord(c, w);
		const IndirectOperand32 dw = Word(d, w);
		const x86Reg32 r = w == 0 ? eax : edx;
		if (Op == And && k == 0)
		{
			EmitMovMemImm(dw, 0);
			continue;
		}
		if (Op == Or && k == 0xFFFFFFFF)
		{
			EmitMovMemImm(dw, -1);
			continue;
		}
		// The identity of the op: nothing to apply.
		const bool identity = (Op == And) ? k == 0xFFFFFFFF : k == 0;
		if (v == d && !(w == 0 && eeRecEaxHolds(v)))
		{
			if (!identity)
				EmitGroup1MemImm(LogicG1(Op), dw, static_cast<s32>(k));
			if (Op == Nor)
				EmitGroup3Mem(G3::NOT, dw);
			continue;
		}
		if (w == 0)
			eeRecLoadLowToEax(v);
		else
			EmitMovRegMem(r, Word(v, w));
		if (!identity)
			EmitGroup1RegImm(LogicG1(Op), r, static_cast<s32>(k));
		if (Op == Nor)
			EmitGroup3Reg(G3::NOT, r);
		EmitMovMemReg(dw, r);
		lowInEax = lowInEax || w == 0;
	}
	if (lowInEax)
		eeRecNoteEaxHolds(d);
}
template <Logic Op>
void LogicRsConst(u32)
{
	LogicOneConst<Op>(Rt(), Rs());
}
template <Logic Op>
void LogicRtConst(u32)
{
	LogicOneConst<Op>(Rs(), Rt());
}

// A source's upper word into EDX: of a sign-extended value that ESI or EDI holds, its sign, instead of the word
// just stored, which would have to be read back from the register file.
void LoadUpperToEdx(u32 reg)
{
	if (const int host = eeRecSextKnown(reg) ? eeRecRecentFind(reg) : -1; host >= 0)
	{
		EmitMovRegReg(edx, x86Reg32(host));
		EmitGroup2Reg(G2::SAR, edx, 31);
		return;
	}
	EmitMovRegMem(edx, Hi(reg));
}

template <Logic Op>
void LogicRegs(u32)
{
	const u32 d = Rd(), rs = Rs(), rt = Rt();
	const u32 a = d == rt ? rt : rs;
	const u32 b = a == rt ? rs : rt;
	for (int w = 0; w < 2; ++w)
	{
		const IndirectOperand32 dw = Word(d, w);
		if (rs == rt)
		{
			if (Op == Xor)
			{
				EmitMovMemImm(dw, 0);
			}
			else if (d == rs)
			{
				if (Op == Nor)
					EmitGroup3Mem(G3::NOT, dw);
			}
			else
			{
				EmitMovRegMem(eax, Word(rs, w));
				if (Op == Nor)
					EmitGroup3Reg(G3::NOT, eax);
				EmitMovMemReg(dw, eax);
			}
			continue;
		}
		if (w == 0)
		{
			// The low word in EAX, from whichever source EAX may already hold (every op here commutes); it
			// is stored last, so that EAX still holds it for the next op.
			const bool swap = eeRecEaxHolds(b);
			eeRecLoadLowToEax(swap ? b : a);
			eeRecEaxOpGprLow(LogicG1(Op), swap ? a : b);
			if (Op == Nor)
				EmitGroup3Reg(G3::NOT, eax);
			if (eeRecSextKnown(a) && eeRecSextKnown(b))
			{
				// Both sign-extended: so is the result, whose upper word is its sign.
				eeRecStoreEaxResult(d, false);
				return;
			}
			continue;
		}
		if (a == d)
		{
			LoadUpperToEdx(b);
			EmitAluMemReg(LogicG1(Op), dw, edx);
			if (Op == Nor)
				EmitGroup3Mem(G3::NOT, dw);
		}
		else
		{
			EmitMovRegMem(edx, Word(a, w));
			EmitAluRegMem(LogicG1(Op), edx, Word(b, w));
			if (Op == Nor)
				EmitGroup3Reg(G3::NOT, edx);
			EmitMovMemReg(dw, edx);
		}
		EmitMovMemReg(Word(d, 0), eax);
		eeRecNoteEaxHolds(d);
	}
}

template <Logic Op>
void recLogic()
{
	eeRecCompileRdRsRt(LogicConst<Op>, LogicRsConst<Op>, LogicRtConst<Op>, LogicRegs<Op>, 0xD0);
}

// ---- SLT, SLTU, SLTI, SLTIU -----------------------------------------------------------------------------
// The result comes from the flags by SETcc, with no jump, so that a compare of values that vary costs no
// mispredicted branch: SETcc AL after the compare (EAX cleared before it), then the 0/1 result with a zero
// high word.
void EmitLessThanResult(Cond cond, u32 d)
{
	EmitByte(0x0F);
	EmitByte(static_cast<u8>(0x90 | static_cast<u8>(cond)));
	EmitByte(0xC0);
	EmitMovMemReg(Lo(d), eax);
	if (!eeRecUpperDeferred(d))
		EmitMovMemImm(Hi(d), 0);
	eeRecMarkSext(d);
	eeRecNoteEaxHolds(d);
}

// 64-bit operands: x - y worked out in EDX, low words with CMP and high words with SBB; the flags of the
// 64-bit difference give the result (CF: unsigned less, SF != OF: signed less). y is a register, or a
// constant when yReg is 0. EAX is cleared first (XOR changes the flags); only MOVs come between CMP and SBB.
void EmitLessThan64(Cond cond, u32 x, u32 yReg, u64 yConst, u32 d)
{
	EmitGroup1RegReg(G1::XOR, eax, eax);
	EmitMovRegMem(edx, Lo(x));
	if (yReg)
		EmitAluRegMem(G1::CMP, edx, Lo(yReg));
	else
		EmitGroup1RegImm(G1::CMP, edx, static_cast<s32>(yConst));
	EmitMovRegMem(edx, Hi(x));
	if (yReg)
		EmitAluRegMem(G1::SBB, edx, Hi(yReg));
	else
		EmitGroup1RegImm(G1::SBB, edx, static_cast<s32>(yConst >> 32));
	EmitLessThanResult(cond, d);
}

void eeRecSetLessThan(bool isSigned, u32 rs, u32 rt, u32 d)
{
	if (eeRecSextKnown(rs) && eeRecSextKnown(rt))
	{
		// Sign-extended values compare as their low words do, signed or unsigned alike.
		eeRecLoadGprToX86(rs, edx.Id);
		EmitGroup1RegReg(G1::XOR, eax, eax);
		if (const int host = eeRecRecentFind(rt); host >= 0)
			EmitGroup1RegReg(G1::CMP, edx, x86Reg32(host));
		else
			EmitAluRegMem(G1::CMP, edx, Lo(rt));
		EmitLessThanResult(isSigned ? Cond::L : Cond::B, d);
		return;
	}
	EmitLessThan64(isSigned ? Cond::L : Cond::B, rs, rt, 0, d);
}

// One source is the constant c: with constIsRt the test is v < c, else c < v (the conditions exchanged).
void eeRecSetLessThanConst(bool constIsRt, bool isSigned, u32 v, u64 c, u32 d)
{
	if (eeRecSextKnown(v) && c == Sext32(static_cast<u32>(c)))
	{
		const bool inEax = eeRecEaxHolds(v);
		const int host = eeRecRecentFind(v);
		if (inEax)
			EmitMovRegReg(edx, eax);
		EmitGroup1RegReg(G1::XOR, eax, eax);
		if (inEax)
			EmitGroup1RegImm(G1::CMP, edx, static_cast<s32>(c));
		else if (host >= 0)
			EmitGroup1RegImm(G1::CMP, x86Reg32(host), static_cast<s32>(c));
		else
			EmitGroup1MemImm(G1::CMP, Lo(v), static_cast<s32>(c));
		const Cond less = isSigned ? Cond::L : Cond::B, greater = isSigned ? Cond::G : Cond::A;
		EmitLessThanResult(constIsRt ? less : greater, d);
		return;
	}
	if (constIsRt)
	{
		EmitLessThan64(isSigned ? Cond::L : Cond::B, v, 0, c, d);
		return;
	}
	// c < v is v >= c + 1, unless no value is above c.
	const bool none = isSigned ? c == 0x7FFFFFFFFFFFFFFFull : c == ~0ull;
	if (none)
	{
		EmitGroup1RegReg(G1::XOR, eax, eax); // clears CF, SF and OF: neither below nor less
		EmitLessThanResult(isSigned ? Cond::L : Cond::B, d);
		return;
	}
	EmitLessThan64(isSigned ? Cond::GE : Cond::AE, v, 0, c + 1, d);
}

template <bool Signed>
void SltConst()
{
	SetD(Rd(), Signed ? static_cast<s64>(C(Rs())) < static_cast<s64>(C(Rt())) : C(Rs()) < C(Rt()));
}
template <bool Signed>
void SltRsConst(u32)
{
	eeRecSetLessThanConst(false, Signed, Rt(), C(Rs()), Rd());
}
template <bool Signed>
void SltRtConst(u32)
{
	eeRecSetLessThanConst(true, Signed, Rs(), C(Rt()), Rd());
}
template <bool Signed>
void SltRegs(u32)
{
	eeRecSetLessThan(Signed, Rs(), Rt(), Rd());
}
template <bool Signed>
void recSLT()
{
	eeRecCompileRdRsRt(SltConst<Signed>, SltRsConst<Signed>, SltRtConst<Signed>, SltRegs<Signed>, 0xD0);
}

// ---- immediate forms ------------------------------------------------------------------------------------
void AddiConst()
{
	SetD(Rt(), Sext32(static_cast<u32>(C(Rs())) + static_cast<u32>(Imm())));
}
void AddiReg(u32)
{
	const u32 rs = Rs(), rt = Rt();
	const s32 i = Imm();
	// In place too, the sum goes through EAX: the next op may take it from there, and the register form
	// needs no sign from the flags.
	eeRecLoadLowToEax(rs);
	if (i)
		EmitGroup1RegImm(G1::ADD, eax, i);
	eeRecStoreEaxResult(rt, rt == rs && i == 0);
}
void recADDI()
{
	eeRecCompileRtRsImm(AddiConst, AddiReg);
}

void DaddiConst()
{
	SetD(Rt(), C(Rs()) + static_cast<u64>(static_cast<s64>(Imm())));
}
void DaddiReg(u32)
{
	const u32 rs = Rs(), rt = Rt();
	const s32 i = Imm();
	const s32 s = i < 0 ? -1 : 0;
	if (rt == rs)
	{
		EmitGroup1MemImm(G1::ADD, Lo(rt), i);
		EmitGroup1MemImm(G1::ADC, Hi(rt), s);
		return;
	}
	EmitMovRegMem(eax, Lo(rs));
	EmitMovRegMem(edx, Hi(rs));
	if (i)
	{
		EmitGroup1RegImm(G1::ADD, eax, i);
		EmitGroup1RegImm(G1::ADC, edx, s);
	}
	Store64(rt);
}
void recDADDI()
{
	eeRecCompileRtRsImm(DaddiConst, DaddiReg);
}

template <Logic Op>
void LogicImmConst()
{
	const u64 rs = C(Rs());
	const u32 lo = static_cast<u32>(Fold<Op>(rs, ImmU()));
	SetD(Rt(), (Op == And ? 0 : rs & 0xFFFFFFFF00000000ull) | lo);
}

// ANDI, ORI, XORI with rs in the register file.
void eeRecLogicalImm(Logic op)
{
	const u32 rs = Rs(), rt = Rt(), i = ImmU();
	if (i == 0)
	{
		if (op == And)
		{
			EmitMovMemImm(Lo(rt), 0);
			EmitMovMemImm(Hi(rt), 0);
		}
		else if (rt != rs)
		{
			EmitMovRegMem(eax, Lo(rs));
			EmitMovRegMem(edx, Hi(rs));
			Store64(rt);
		}
		return;
	}
	// The immediate leaves bit 31 alone: ORI and XORI keep a sign-extended source so, ANDI clears the
	// upper word.
	const bool sext = op == And || eeRecSextKnown(rs);
	if (rt == rs && !eeRecEaxHolds(rs))
	{
		x86LogicMemImm(op, &cpuRegs.gpr[rt].UL[0], i);
		if (op == And && !eeRecUpperDeferred(rt))
			EmitMovMemImm(Hi(rt), 0);
		if (sext)
			eeRecMarkSext(rt);
		return;
	}
	if (op != And && sext)
	{
		eeRecLoadLowToEax(rs);
		x86LogicRegImm(op, i);
		eeRecStoreEaxResult(rt, false);
		return;
	}
	eeRecLoadLowToEax(rs);
	if (op != And && rt != rs)
		EmitMovRegMem(edx, Hi(rs));
	x86LogicRegImm(op, i);
	if (op != And && rt != rs)
		EmitMovMemReg(Hi(rt), edx);
	EmitMovMemReg(Lo(rt), eax);
	// ANDI's result is a zero-extended halfword, its upper word left pending when it may be.
	if (op == And && !eeRecUpperDeferred(rt))
		EmitMovMemImm(Hi(rt), 0);
	if (sext)
		eeRecMarkSext(rt);
	eeRecNoteEaxHolds(rt);
}
template <Logic Op>
void LogicImmReg(u32)
{
	eeRecLogicalImm(Op);
}
template <Logic Op>
void recLogicImm()
{
	eeRecCompileRtRsImm(LogicImmConst<Op>, LogicImmReg<Op>);
}

template <bool Signed>
void SltiConst()
{
	const u64 i = static_cast<u64>(static_cast<s64>(Imm()));
	SetD(Rt(), Signed ? static_cast<s64>(C(Rs())) < static_cast<s64>(i) : C(Rs()) < i);
}
template <bool Signed>
void SltiReg(u32)
{
	eeRecSetLessThanConst(true, Signed, Rs(), static_cast<u64>(static_cast<s64>(Imm())), Rt());
}
template <bool Signed>
void recSLTI()
{
	eeRecCompileRtRsImm(SltiConst<Signed>, SltiReg<Signed>);
}

constexpr EeRecOpEntry Ops[] = {
	{"ADD", recADD},
	{"ADDU", recADD},
	{"SUB", recSUB},
	{"SUBU", recSUB},
	{"DADD", recDADD},
	{"DADDU", recDADD},
	{"DSUB", recDSUB},
	{"DSUBU", recDSUB},
	{"AND", recLogic<And>},
	{"OR", recLogic<Or>},
	{"XOR", recLogic<Xor>},
	{"NOR", recLogic<Nor>},
	{"SLT", recSLT<true>},
	{"SLTU", recSLT<false>},
	{"ADDI", recADDI},
	{"ADDIU", recADDI},
	{"DADDI", recDADDI},
	{"DADDIU", recDADDI},
	{"ANDI", recLogicImm<And>},
	{"ORI", recLogicImm<Or>},
	{"XORI", recLogicImm<Xor>},
	{"SLTI", recSLTI<true>},
	{"SLTIU", recSLTI<false>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecAluOps()
{
	return Ops;
}
