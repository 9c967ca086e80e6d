// The EE recompiler's MMI ops: the 128-bit lane operations on the GPRs, HI and LO, compiled into SSE
// code over the XMM registers the template assigns (S, T, D, LO, HI for rs, rt, rd, LO and HI).
//
// Two operands may share one XMM register: the same guest register, or a GPR 0 source whose zeroed
// register the template hands to rd. Every sequence below is written for each sharing it tells apart
// (D = S, D = T, S = T), so that a destination never overwrites a source it still has to read.
//
// The logical instructions take their integer (PAND ...) or float (ANDPS ...) form by the domain mark
// of their source register; a zeroing XOR by its destination's. Temporaries are marked integer.
// SSSE3 and SSE4.1 forms are chosen by the host's features as read while compiling.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Console.h"

#include "emitter/HostCpu.h"
#include "emitter/simd.h"
#include "emitter/x86emitter.h"

#include <bit>

using namespace x86Emitter;

// The funnel shift's window: rt in bytes 0-15, rs in 16-31.
alignas(16) u8 eeRecQfsrvScratch[32];

namespace
{
namespace Impl = R5900::Interpreter::OpcodeImpl;
using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
using R5900::Interpreter::Sa;

constexpr u32 HiReg = 32;
constexpr u32 LoReg = 33;

x86RegXMM X(int slot)
{
	return x86RegXMM(slot);
}

bool IsFloat(int slot)
{
	return XmmKindTable[slot] == XmmDomainFloat;
}

void Mov(int d, int s)
{
	EmitMovapsRegReg(Simd::MOVAPS, X(d), X(s));
}
void Op(const SimdOpcode& op, int d, int s)
{
	EmitSimdOpRegReg(op, X(d), X(s));
}
void OpImm(const SimdOpcode& op, int d, int s, u8 imm)
{
	EmitSimdOpRegRegImm8(op, X(d), X(s), imm);
}
void Shift(const SimdShift& shift, int reg, u8 count)
{
	SimdShiftImm(shift, X(reg), count);
}
// MOVQ xmm, xmm (F3 0F 7E): the low 64 bits, the upper half cleared.
void MovQ(int d, int s)
{
	EmitSimdOpRegReg(SimdOp(0xF3, 0x7E), X(d), X(s));
}
void AllOnes(int reg)
{
	Op(Simd::PCMPEQD, reg, reg);
}

enum class Logic
{
	And,
	AndNot,
	Or,
	Xor,
};
// The integer or float form by the source register's mark.
void LogicOp(Logic kind, int d, int s)
{
	static constexpr SimdOpcode integer[] = {Simd::PAND, Simd::PANDN, Simd::POR, Simd::PXOR};
	static constexpr SimdOpcode single[] = {Simd::ANDPS, Simd::ANDNPS, Simd::ORPS, Simd::XORPS};
	Op((IsFloat(s) ? single : integer)[static_cast<int>(kind)], d, s);
}
// PXOR D, D (XORPS when D is marked float).
void Zero(int d)
{
	Op(IsFloat(d) ? Simd::XORPS : Simd::PXOR, d, d);
}

// A temporary for the length of one op, marked integer.
int Temp()
{
	return xmmSlotAllocTemp(-1, XmmDomainInt);
}
void Free(int slot)
{
	xmmSlotFree(slot);
}

struct Regs
{
	int s, t, d, lo, hi;
};
Regs Assign(u32 flags)
{
	const u32 info = eeRecCompileXmm(flags);
	return {infoSlotS(info), infoSlotT(info), infoSlotD(info), infoSlotLo(info), infoSlotHi(info)};
}
void Done()
{
	xmmSlotsClearNeeded();
}

// The word of an op that leaves out a GPR 0 source: rd written, and each nonzero source read.
u32 ZeroAwareFlags(u32 rs, u32 rt)
{
	return TplWriteD | (rs ? u32{TplReadS} : 0u) | (rt ? u32{TplReadT} : 0u);
}

// ---- register forms --------------------------------------------------------------------------------
void Commutative(const SimdOpcode& op, const Regs& r)
{
	if (r.d == r.s)
	{
		Op(op, r.d, r.t);
	}
	else if (r.d == r.t)
	{
		Op(op, r.d, r.s);
	}
	else
	{
		Mov(r.d, r.s);
		Op(op, r.d, r.t);
	}
}

void Ordered(const SimdOpcode& op, const Regs& r)
{
	if (r.d == r.s)
	{
		Op(op, r.d, r.t);
	}
	else if (r.d == r.t)
	{
		const int t0 = Temp();
		Mov(t0, r.t);
		Mov(r.d, r.s);
		Op(op, r.d, t0);
		Free(t0);
	}
	else
	{
		Mov(r.d, r.s);
		Op(op, r.d, r.t);
	}
}

// ---- the interpreter's routine ---------------------------------------------------------------------
// The register file made current and rd's copies given up; the block goes on after the call. rd's
// constant and MMX copy are dropped unstored, since the routine replaces rd, unless rd is also a source
// the routine reads: then they go home first.
void CallInterpreter(void (*routine)())
{
	if (const u32 rd = Rd())
	{
		const bool read = rd == Rs() || rd == Rt();
		if (read)
			eeConstFlush(rd);
		eeConstClear(rd);
		xmmGprSlotDelete(static_cast<int>(rd), 2);
		mmxSlotDelete(static_cast<s32>(rd), read ? 0 : 2);
	}
	eeRecFlushForCall(0xFFF);
	EmitCallRel32(reinterpret_cast<const void*>(routine));
}

// ---- one-instruction ops ---------------------------------------------------------------------------
template <const SimdOpcode& Instruction>
void recCommutative()
{
	if (Rd() == 0)
		return;
	Commutative(Instruction, Assign(0xD0));
	Done();
}

template <const SimdOpcode& Instruction>
void recOrdered()
{
	if (Rd() == 0)
		return;
	Ordered(Instruction, Assign(0xD0));
	Done();
}

// PADDH and PADDW: a zero source is left out.
template <const SimdOpcode& Instruction>
void recZeroAwareAdd()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (rs && rt)
		Commutative(Instruction, r);
	else if (rs)
		Mov(r.d, r.s);
	else if (rt)
		Mov(r.d, r.t);
	else
		Zero(r.d);
	Done();
}

void recPADDUB()
{
	if (Rd() == 0)
		return;
	if (Rt() == 0)
	{
		const Regs r = Assign(TplWriteD | TplReadS);
		Mov(r.d, r.s);
	}
	else
	{
		Commutative(Simd::PADDUSB, Assign(0xD0));
	}
	Done();
}

// ---- logical ops -----------------------------------------------------------------------------------
template <Logic Kind>
void recAndXor()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	if (r.d == r.t)
	{
		LogicOp(Kind, r.d, r.s);
	}
	else if (r.d == r.s)
	{
		LogicOp(Kind, r.d, r.t);
	}
	else
	{
		Mov(r.d, r.s);
		LogicOp(Kind, r.d, r.t);
	}
	Done();
}

void recPOR()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (rs && rt)
	{
		if (r.d == r.s)
		{
			LogicOp(Logic::Or, r.d, r.t);
		}
		else if (r.d == r.t)
		{
			LogicOp(Logic::Or, r.d, r.s);
		}
		else
		{
			Mov(r.d, r.t);
			if (r.s != r.t)
				LogicOp(Logic::Or, r.d, r.s);
		}
	}
	else if (rs)
	{
		Mov(r.d, r.s);
	}
	else if (rt)
	{
		Mov(r.d, r.t);
	}
	else
	{
		Zero(r.d);
	}
	Done();
}

void recPNOR()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (rs && rt)
	{
		const int t0 = Temp();
		if (r.d == r.s)
		{
			LogicOp(Logic::Or, r.d, r.t);
		}
		else if (r.d == r.t)
		{
			LogicOp(Logic::Or, r.d, r.s);
		}
		else
		{
			Mov(r.d, r.s);
			if (r.s != r.t)
				LogicOp(Logic::Or, r.d, r.t);
		}
		AllOnes(t0);
		LogicOp(Logic::Xor, r.d, t0);
		Free(t0);
	}
	else if (rs || rt)
	{
		const int x = rs ? r.s : r.t;
		if (r.d == x)
		{
			const int t0 = Temp();
			AllOnes(t0);
			Op(Simd::PXOR, r.d, t0);
			Free(t0);
		}
		else
		{
			AllOnes(r.d);
			LogicOp(Logic::Xor, r.d, x);
		}
	}
	else
	{
		AllOnes(r.d);
	}
	Done();
}

// ---- copies and shuffles ---------------------------------------------------------------------------
// PSHUFLW D, T, imm; PSHUFHW D, D, imm: the same pattern in each doubleword.
template <u8 Selector>
void recHalfwordShuffle()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0x90);
	OpImm(Simd::PSHUFLW, r.d, r.t, Selector);
	OpImm(Simd::PSHUFHW, r.d, r.d, Selector);
	Done();
}

template <u8 Selector>
void recWordShuffle()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0x90);
	OpImm(Simd::PSHUFD, r.d, r.t, Selector);
	Done();
}

// d0 = rt.d0, d1 = rs.d0.
void recPCPYLD()
{
	if (Rd() == 0)
		return;
	if (Rs() == 0)
	{
		const Regs r = Assign(0x90);
		MovQ(r.d, r.t);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	if (r.d == r.t)
	{
		Op(Simd::PUNPCKLQDQ, r.d, r.s);
	}
	else if (r.s == r.t)
	{
		OpImm(Simd::PSHUFD, r.d, r.s, 0x44);
	}
	else if (r.d == r.s)
	{
		Op(Simd::PUNPCKLQDQ, r.d, r.t);
		OpImm(Simd::PSHUFD, r.d, r.d, 0x4E);
	}
	else
	{
		MovQ(r.d, r.t);
		Op(Simd::PUNPCKLQDQ, r.d, r.s);
	}
	Done();
}

// d0 = rs.d1, d1 = rt.d1.
void recPCPYUD()
{
	if (Rd() == 0)
		return;
	if (Rt() == 0)
	{
		const Regs r = Assign(0x50);
		if (r.d == r.s)
			Op(Simd::PUNPCKHQDQ, r.d, r.s);
		else
			EmitMovhlps(X(r.d), X(r.s));
		MovQ(r.d, r.d);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	if (r.d == r.s)
	{
		Op(Simd::PUNPCKHQDQ, r.d, r.t);
	}
	else if (r.d == r.t)
	{
		Op(Simd::PUNPCKHQDQ, r.d, r.s);
		OpImm(Simd::PSHUFD, r.d, r.d, 0x4E);
	}
	else if (r.s == r.t)
	{
		OpImm(Simd::PSHUFD, r.d, r.s, 0xEE);
	}
	else
	{
		Mov(r.d, r.s);
		Op(Simd::PUNPCKHQDQ, r.d, r.t);
	}
	Done();
}

// rd = the 16 bytes that start SA bytes into rs:rt (rt the low half). SA is 0-15: MTSA, MTSAB and MTSAH
// mask it, and so does a loaded savestate.
void recQFSRV()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	if (rs == rt + 1)
	{
		// rs follows rt in the register file: the window is read straight out of it.
		eeRecFlushGpr(rs);
		eeRecFlushGpr(rt);
		const Regs r = Assign(TplWriteD);
		EmitMovRegMem(eax, ptr32[&cpuRegs.sa]);
		EmitMovapsLoad(Simd::MOVUPS, X(r.d), ptr128[eax + eeRecGprHome(rt)]);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	EmitMovRegMem(eax, ptr32[&cpuRegs.sa]);
	EmitMovapsStore(Simd::MOVAPS, ptr128[eeRecQfsrvScratch], X(r.t));
	EmitMovapsStore(Simd::MOVAPS, ptr128[eeRecQfsrvScratch + 16], X(r.s));
	EmitMovapsLoad(Simd::MOVUPS, X(r.d), ptr128[eax + eeRecQfsrvScratch]);
	Done();
}

// ---- saturating word arithmetic --------------------------------------------------------------------
// t = 0x80000000 in each word.
void SignBits(int t)
{
	Op(Simd::PCMPEQB, t, t);
	Shift(Simd::PSLLD, t, 31);
}

void recPADDUW()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (!rs || !rt)
	{
		if (rs)
			Mov(r.d, r.s);
		else if (rt)
			Mov(r.d, r.t);
		else
			Zero(r.d);
		Done();
		return;
	}
	const int t0 = Temp(), t1 = Temp();
	SignBits(t0);
	Mov(t1, t0);
	Op(Simd::PXOR, t0, r.s);
	Commutative(Simd::PADDD, r);
	Op(Simd::PXOR, t1, r.d);
	// rs > sum (unsigned): the add carried out of the word.
	Op(Simd::PCMPGTD, t0, t1);
	Op(Simd::POR, r.d, t0);
	Free(t0);
	Free(t1);
	Done();
}

void recPSUBUW()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	const int t0 = Temp(), t1 = Temp();
	SignBits(t0);
	if (r.d == r.s)
	{
		Mov(t1, t0);
		Op(Simd::PXOR, t0, r.s);
		Op(Simd::PXOR, t1, r.t);
		Op(Simd::PSUBD, r.d, r.t);
	}
	else if (r.d == r.t)
	{
		Mov(t1, r.t);
		Mov(r.d, r.s);
		Op(Simd::PSUBD, r.d, t1);
		Op(Simd::PXOR, t1, t0);
		Op(Simd::PXOR, t0, r.s);
	}
	else
	{
		Mov(r.d, r.s);
		Op(Simd::PSUBD, r.d, r.t);
		Mov(t1, t0);
		Op(Simd::PXOR, t0, r.s);
		Op(Simd::PXOR, t1, r.t);
	}
	// rs > rt (unsigned) keeps the difference; otherwise 0.
	Op(Simd::PCMPGTD, t0, t1);
	Op(Simd::PAND, r.d, t0);
	Free(t0);
	Free(t1);
	Done();
}

void recPADDSW()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	const int t0 = Temp(), t1 = Temp(), t2 = Temp();
	Mov(t0, r.s);
	Mov(t1, r.t);
	Commutative(Simd::PADDD, r);
	// Overflow where rs and rt agree in sign and the sum's sign differs from rt's.
	Op(Simd::PXOR, t0, t1);
	Op(Simd::PXOR, t1, r.d);
	Op(Simd::PANDN, t0, t1);
	Shift(Simd::PSRAD, t0, 31);
	AllOnes(t1);
	Op(Simd::PXOR, t0, t1);
	Shift(Simd::PSLLD, t1, 31);
	// The saturated value: 0x7FFFFFFF where the wrapped sum is negative, 0x80000000 where it is not.
	Mov(t2, r.d);
	Shift(Simd::PSRAD, t2, 31);
	Op(Simd::PXOR, t1, t2);
	Op(Simd::PAND, r.d, t0);
	Op(Simd::PANDN, t0, t1);
	Op(Simd::POR, r.d, t0);
	Free(t0);
	Free(t1);
	Free(t2);
	Done();
}

void recPSUBSW()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	const int t0 = Temp(), t1 = Temp(), t2 = Temp();
	Mov(t0, r.s);
	Mov(t1, r.t);
	Shift(Simd::PSRLD, t0, 31);
	Shift(Simd::PSRLD, t1, 31);
	if (r.d == r.s)
	{
		Op(Simd::PSUBD, r.d, r.t);
	}
	else if (r.d == r.t)
	{
		Mov(t2, r.t);
		Mov(r.d, r.s);
		Op(Simd::PSUBD, r.d, t2);
	}
	else
	{
		Mov(r.d, r.s);
		Op(Simd::PSUBD, r.d, r.t);
	}
	Mov(t2, r.d);
	Shift(Simd::PSRLD, t2, 31);
	// No overflow where rs and rt agree in sign or the difference keeps rs's sign.
	Op(Simd::PCMPEQD, t1, t0);
	Op(Simd::PCMPEQD, t2, t0);
	Op(Simd::POR, t2, t1);
	// 0x7FFFFFFF plus rs's sign bit.
	AllOnes(t1);
	Shift(Simd::PSRLD, t1, 1);
	Op(Simd::PADDD, t1, t0);
	Op(Simd::PAND, r.d, t2);
	Op(Simd::PANDN, t2, t1);
	Op(Simd::POR, r.d, t2);
	Free(t0);
	Free(t1);
	Free(t2);
	Done();
}

// Halfwords 0-3: rs - rt; 4-7: rs + rt.
void recPADSBH()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	if (r.s == r.t)
	{
		Mov(r.d, r.s);
		Op(Simd::PADDW, r.d, r.d);
		Shift(Simd::PSRLDQ, r.d, 8);
		Shift(Simd::PSLLDQ, r.d, 8);
		Done();
		return;
	}
	// rt is read before D is written, so rd = rt subtracts the old rt.
	const int t0 = Temp();
	Mov(t0, r.t);
	if (r.d == r.s)
	{
		Op(Simd::PADDW, t0, r.s);
		Op(Simd::PSUBW, r.d, r.t);
	}
	else
	{
		Mov(r.d, r.s);
		Op(Simd::PSUBW, r.d, t0);
		Op(Simd::PADDW, t0, r.s);
	}
	Shift(Simd::PSRLDQ, t0, 8);
	EmitSimdOpRegReg(Simd::MOVLHPS, X(r.d), X(t0));
	Free(t0);
	Done();
}

// Signed word minimum (Max false) or maximum.
template <bool Max>
void recMinMaxWord()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	if (r.s == r.t)
	{
		Mov(r.d, r.s);
		Done();
		return;
	}
	if (HostCpu.HasSSE4_1())
	{
		Commutative(Max ? Simd::PMAXSD : Simd::PMINSD, r);
		Done();
		return;
	}
	// The mask selects rs's words; rt fills the rest.
	const int t0 = Temp();
	if (Max)
	{
		Mov(t0, r.s);
		Op(Simd::PCMPGTD, t0, r.t);
	}
	else
	{
		Mov(t0, r.t);
		Op(Simd::PCMPGTD, t0, r.s);
	}
	if (r.d == r.s)
	{
		LogicOp(Logic::And, r.d, t0);
		LogicOp(Logic::AndNot, t0, r.t);
	}
	else if (r.d == r.t)
	{
		const int t1 = Temp();
		Mov(t1, r.t);
		Mov(r.d, r.s);
		LogicOp(Logic::And, r.d, t0);
		LogicOp(Logic::AndNot, t0, t1);
		Free(t1);
	}
	else
	{
		Mov(r.d, r.s);
		LogicOp(Logic::And, r.d, t0);
		LogicOp(Logic::AndNot, t0, r.t);
	}
	LogicOp(Logic::Or, r.d, t0);
	Free(t0);
	Done();
}

// Absolute values of halfwords (Words false) or words; the most negative value gives the largest
// positive one.
template <bool Words>
void recAbsolute()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0x90);
	const int t0 = Temp();
	Op(Words ? Simd::PCMPEQD : Simd::PCMPEQW, t0, t0);
	Shift(Words ? Simd::PSLLD : Simd::PSLLW, t0, Words ? 31 : 15);
	Op(Words ? Simd::PCMPEQD : Simd::PCMPEQW, t0, r.t);
	if (HostCpu.HasSSSE3())
	{
		Op(Words ? Simd::PABSD : Simd::PABSW, r.d, r.t);
	}
	else
	{
		const int t1 = Temp();
		Mov(t1, r.t);
		Mov(r.d, r.t);
		Shift(Words ? Simd::PSRAD : Simd::PSRAW, t1, Words ? 31 : 15);
		Op(Simd::PXOR, r.d, t1);
		Op(Words ? Simd::PSUBD : Simd::PSUBW, r.d, t1);
		Free(t1);
	}
	Op(Simd::PXOR, r.d, t0);
	Free(t0);
	Done();
}

// ---- HI and LO moves -------------------------------------------------------------------------------
template <u32 From>
void recMoveFromHiLo()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(TplWriteD | (From == HiReg ? TplReadHi : TplReadLo));
	Mov(r.d, From == HiReg ? r.hi : r.lo);
	Done();
}

template <u32 To>
void recMoveToHiLo()
{
	const Regs r = Assign(TplReadS | (To == HiReg ? TplWriteHi : TplWriteLo));
	Mov(To == HiReg ? r.hi : r.lo, r.s);
	Done();
}

// ---- HI and LO: PMTHL and PMFHL --------------------------------------------------------------------
// LO.w0 = rs.w0, HI.w0 = rs.w1, LO.w2 = rs.w2, HI.w2 = rs.w3; the odd words of LO and HI keep theirs.
// Only the LW form (sa 0) exists.
void recPMTHL()
{
	if (Sa() != 0)
		return;
	const Regs r = Assign(TplReadS | TplReadLo | TplReadHi | TplWriteLo | TplWriteHi);
	if (HostCpu.HasSSE4_1())
	{
		OpImm(Simd::BLENDPS, r.lo, r.s, 0x05);
		EmitShufps(X(r.hi), X(r.s), 0xDD);
		EmitShufps(X(r.hi), X(r.hi), 0x72);
	}
	else
	{
		EmitShufps(X(r.lo), X(r.s), 0x8D);
		EmitShufps(X(r.hi), X(r.s), 0xDD);
		EmitShufps(X(r.lo), X(r.lo), 0x72);
		EmitShufps(X(r.hi), X(r.hi), 0x72);
	}
	Done();
}

void recPMFHL()
{
	if (Rd() == 0)
		return;
	const u32 form = Sa();
	if (form > 4)
	{
		// No such form: rd keeps its value, as with the interpreter.
		Console.Error("PMFHL??  *tavri head esplode!*");
		return;
	}
	if (form == 2)
	{
		// SLW saturates 64-bit accumulators: the interpreter's routine.
		CallInterpreter(Impl::PMFHL);
		return;
	}
	const Regs r = Assign(TplReadLo | TplReadHi | TplWriteD);
	switch (form)
	{
		case 0: // LW: {LO.w0, HI.w0, LO.w2, HI.w2}
		case 1: // UW: {LO.w1, HI.w1, LO.w3, HI.w3}
		{
			const u8 selector = form == 0 ? 0x88 : 0xDD;
			const int t0 = Temp();
			OpImm(Simd::PSHUFD, t0, r.hi, selector);
			OpImm(Simd::PSHUFD, r.d, r.lo, selector);
			Op(Simd::PUNPCKLDQ, r.d, t0);
			Free(t0);
			break;
		}
		case 3: // LH: halfwords {LO.h0, LO.h2, HI.h0, HI.h2, LO.h4, LO.h6, HI.h4, HI.h6}
		{
			const int t0 = Temp();
			OpImm(Simd::PSHUFLW, t0, r.hi, 0x88);
			OpImm(Simd::PSHUFLW, r.d, r.lo, 0x88);
			OpImm(Simd::PSHUFHW, t0, t0, 0x88);
			OpImm(Simd::PSHUFHW, r.d, r.d, 0x88);
			Shift(Simd::PSRLDQ, t0, 4);
			Shift(Simd::PSRLDQ, r.d, 4);
			Op(Simd::PUNPCKLDQ, r.d, t0);
			Free(t0);
			break;
		}
		default: // SH: the words of LO and HI saturated to halfwords, in LH's order
			if (r.d == r.hi)
			{
				Op(Simd::PACKSSDW, r.d, r.lo);
				OpImm(Simd::PSHUFD, r.d, r.d, 0x72);
			}
			else
			{
				Mov(r.d, r.lo);
				Op(Simd::PACKSSDW, r.d, r.hi);
				OpImm(Simd::PSHUFD, r.d, r.d, 0xD8);
			}
			break;
	}
	Done();
}

// ---- halfword multiplies ---------------------------------------------------------------------------
// The flag word of an op that writes HI and LO, and rd only when rd is not 0.
u32 WithRd(u32 flags)
{
	return flags | (Rd() ? u32{TplWriteD} : 0u);
}

// LO = {P0, P1, P4, P5}, HI = {P2, P3, P6, P7}, rd = {P0, P2, P4, P6} (P the eight signed products).
void recPMULTH()
{
	const Regs r = Assign(WithRd(0xCC));
	const int t0 = Temp();
	Mov(r.lo, r.s);
	Mov(r.hi, r.s);
	Op(Simd::PMULLW, r.lo, r.t);
	Op(Simd::PMULHW, r.hi, r.t);
	Mov(t0, r.lo);
	Op(Simd::PUNPCKLWD, r.lo, r.hi);
	Op(Simd::PUNPCKHWD, t0, r.hi);
	if (Rd())
	{
		OpImm(Simd::PSHUFD, r.d, r.lo, 0x88);
		OpImm(Simd::PSHUFD, r.hi, t0, 0x88);
		Op(Simd::PUNPCKLQDQ, r.d, r.hi);
	}
	Mov(r.hi, r.lo);
	Op(Simd::PUNPCKLQDQ, r.lo, t0);
	Op(Simd::PUNPCKHQDQ, r.hi, t0);
	Free(t0);
	Done();
}

// PMADDH (Add) and PMSUBH: the products added to or taken from LO and HI in PMULTH's order; rd = {LO.w0,
// HI.w0, LO.w2, HI.w2} of the result. Without rd the products come from PMADDWD against halfwords
// interleaved with zeros, which leaves rd's registers out.
template <bool Add>
void recMultiplyAccumulateHalfwords()
{
	const SimdOpcode& acc = Add ? Simd::PADDD : Simd::PSUBD;
	const Regs r = Assign(WithRd(0xCF));
	const int t0 = Temp(), t1 = Temp();
	if (Rd())
	{
		Mov(t0, r.s);
		Mov(t1, r.s);
		Op(Simd::PMULLW, t0, r.t);
		Op(Simd::PMULHW, t1, r.t);
		Mov(r.d, t0);
		Op(Simd::PUNPCKLWD, t0, t1);
		Op(Simd::PUNPCKHWD, r.d, t1);
		Mov(t1, t0);
		Op(Simd::PUNPCKLQDQ, t0, r.d);
		Op(Simd::PUNPCKHQDQ, t1, r.d);
		Op(acc, r.lo, t0);
		Op(acc, r.hi, t1);
		OpImm(Simd::PSHUFD, r.d, r.lo, 0x88);
		OpImm(Simd::PSHUFD, t0, r.hi, 0x88);
		Op(Simd::PUNPCKLDQ, r.d, t0);
	}
	else
	{
		for (const SimdOpcode* unpack : {&Simd::PUNPCKLWD, &Simd::PUNPCKHWD})
		{
			Op(Simd::PXOR, t0, t0);
			OpImm(Simd::PSHUFD, t1, r.s, 0xD8);
			Op(*unpack, t1, t0);
			OpImm(Simd::PSHUFD, t0, r.t, 0xD8);
			Op(*unpack, t0, t0);
			Op(Simd::PMADDWD, t0, t1);
			Op(acc, unpack == &Simd::PUNPCKLWD ? r.lo : r.hi, t0);
		}
	}
	Free(t0);
	Free(t1);
	Done();
}

// LO = {S0, O0, S2, O2} and HI = {S1, O1, S3, O3} from the sums S of each word's two products and its
// odd product O; the two SHUFPS pairs interleave them.
void InterleaveSumsAndOdds(const Regs& r, int odds)
{
	Mov(r.hi, r.lo);
	EmitShufps(X(r.lo), X(odds), 0x88);
	EmitShufps(X(r.lo), X(r.lo), 0xD8);
	EmitShufps(X(r.hi), X(odds), 0xDD);
	EmitShufps(X(r.hi), X(r.hi), 0xD8);
}

void recPHMADH()
{
	const Regs r = Assign(WithRd(0xCC));
	const int t0 = Temp();
	Mov(t0, r.s);
	Shift(Simd::PSRLD, t0, 16);
	Shift(Simd::PSLLD, t0, 16);
	Op(Simd::PMADDWD, t0, r.t);
	if (Rd())
	{
		if (r.d == r.s)
		{
			Op(Simd::PMADDWD, r.d, r.t);
		}
		else if (r.d == r.t)
		{
			Op(Simd::PMADDWD, r.d, r.s);
		}
		else
		{
			Mov(r.d, r.t);
			Op(Simd::PMADDWD, r.d, r.s);
		}
		Mov(r.lo, r.d);
	}
	else
	{
		Mov(r.lo, r.t);
		Op(Simd::PMADDWD, r.lo, r.s);
	}
	InterleaveSumsAndOdds(r, t0);
	Free(t0);
	Done();
}

// The differences O - E of each word's odd and even products, and NOT O in the odd words of LO and HI
// (as the hardware leaves them).
void recPHMSBH()
{
	const Regs r = Assign(WithRd(0xCC));
	const int t0 = Temp();
	AllOnes(r.lo);
	Shift(Simd::PSRLD, r.lo, 16);
	Mov(r.hi, r.s);
	Op(Simd::PAND, r.hi, r.lo);
	Op(Simd::PMADDWD, r.hi, r.t);
	Shift(Simd::PSLLD, r.lo, 16);
	Op(Simd::PAND, r.lo, r.s);
	Op(Simd::PMADDWD, r.lo, r.t);
	Mov(t0, r.lo);
	Op(Simd::PSUBD, r.lo, r.hi);
	if (Rd())
		Mov(r.d, r.lo);
	AllOnes(r.hi);
	Op(Simd::PXOR, t0, r.hi);
	InterleaveSumsAndOdds(r, t0);
	Free(t0);
	Done();
}

// ---- word multiplies -------------------------------------------------------------------------------
// The flag word of the word multiplies: the sources only when neither is GPR 0 (the product is 0).
u32 WordMultiplyFlags(u32 flags)
{
	return WithRd(flags) | (Rs() && Rt() ? u32{TplReadS | TplReadT} : 0u);
}

// HI's two 64-bit lanes split into LO (low words) and HI (high words), each sign-extended.
void SplitIntoLoHi(const Regs& r)
{
	if (HostCpu.HasSSE4_1())
	{
		OpImm(Simd::PSHUFD, r.lo, r.hi, 0x88);
		OpImm(Simd::PSHUFD, r.hi, r.hi, 0xDD);
		EmitPmovsxdq(X(r.lo), X(r.lo));
		EmitPmovsxdq(X(r.hi), X(r.hi));
		return;
	}
	const int t0 = Temp();
	OpImm(Simd::PSHUFD, t0, r.hi, 0xD8);
	Mov(r.lo, t0);
	Mov(r.hi, t0);
	Shift(Simd::PSRAD, t0, 31);
	Op(Simd::PUNPCKLDQ, r.lo, t0);
	Op(Simd::PUNPCKHDQ, r.hi, t0);
	Free(t0);
}

// The accumulators HI.w(2i):LO.w(2i) gathered into LO as two 64-bit lanes.
void GatherAccumulators(const Regs& r)
{
	EmitShufps(X(r.lo), X(r.hi), 0x88);
	OpImm(Simd::PSHUFD, r.lo, r.lo, 0xD8);
}

// The products of words 0 and 2 into D (with rd) or HI.
void WordProducts(const SimdOpcode& multiply, const Regs& r)
{
	if (Rd())
	{
		Commutative(multiply, r);
	}
	else
	{
		Mov(r.hi, r.s);
		Op(multiply, r.hi, r.t);
	}
}

void recPMULTUW()
{
	const Regs r = Assign(WordMultiplyFlags(0x0C));
	if (!Rs() || !Rt())
	{
		if (Rd())
			Zero(r.d);
		Zero(r.lo);
		Zero(r.hi);
		Done();
		return;
	}
	WordProducts(Simd::PMULUDQ, r);
	if (Rd())
		Mov(r.hi, r.d);
	SplitIntoLoHi(r);
	Done();
}

void recPMADDUW()
{
	const Regs r = Assign(WordMultiplyFlags(0x0F));
	GatherAccumulators(r);
	const int x = Rd() ? r.d : r.hi;
	if (!Rs() || !Rt())
		Zero(x);
	else
		WordProducts(Simd::PMULUDQ, r);
	Op(Simd::PADDQ, x, r.lo);
	if (Rd())
		Mov(r.hi, r.d);
	SplitIntoLoHi(r);
	Done();
}

// PMULTW, PMADDW and PMSUBW: PMULDQ needs SSE4.1; without it the interpreter's routine runs.
enum class Signed
{
	Multiply,
	Add,
	Subtract,
};
template <Signed Kind>
void recSignedWordMultiply()
{
	static constexpr void (*routines[])() = {Impl::PMULTW, Impl::PMADDW, Impl::PMSUBW};
	if (!HostCpu.HasSSE4_1())
	{
		CallInterpreter(routines[static_cast<int>(Kind)]);
		return;
	}
	const Regs r = Assign(WordMultiplyFlags(Kind == Signed::Multiply ? 0x0C : 0x0F));
	if (Kind != Signed::Multiply)
		GatherAccumulators(r);
	const int x = Rd() ? r.d : r.hi;
	if (!Rs() || !Rt())
	{
		if (Kind == Signed::Multiply)
		{
			if (Rd())
				Zero(r.d);
			Zero(r.lo);
			Zero(r.hi);
			Done();
			return;
		}
		Zero(x);
	}
	else
	{
		WordProducts(Simd::PMULDQ, r);
	}
	if (Kind == Signed::Add)
	{
		Op(Simd::PADDQ, x, r.lo);
	}
	else if (Kind == Signed::Subtract)
	{
		Op(Simd::PSUBQ, r.lo, x);
		Mov(x, r.lo);
	}
	OpImm(Simd::PSHUFD, r.lo, x, 0x88);
	OpImm(Simd::PSHUFD, r.hi, x, 0xDD);
	EmitPmovsxdq(X(r.lo), X(r.lo));
	EmitPmovsxdq(X(r.hi), X(r.hi));
	Done();
}

// ---- extends, packs and interleaves ----------------------------------------------------------------
// rt's lanes in the even positions, rs's in the odd ones. With rs 0 the unpack of rt with itself
// leaves rt's lanes in the odd positions; the shift moves them down and clears the rest.
template <const SimdOpcode& Unpack, const SimdShift& ZeroShift, u8 ZeroCount>
void recExtend()
{
	if (Rd() == 0)
		return;
	if (Rs() == 0)
	{
		const Regs r = Assign(0x90);
		Op(Unpack, r.d, r.t);
		Shift(ZeroShift, r.d, ZeroCount);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	if (r.d == r.t)
	{
		Op(Unpack, r.d, r.s);
	}
	else if (r.d == r.s)
	{
		const int t0 = Temp();
		Mov(t0, r.s);
		Mov(r.d, r.t);
		Op(Unpack, r.d, t0);
		Free(t0);
	}
	else
	{
		Mov(r.d, r.t);
		Op(Unpack, r.d, r.s);
	}
	Done();
}

// Bytes 0-7 = rt's even bytes, 8-15 = rs's (0 for rs 0). Every halfword is cleared to its low byte
// first, so PACKUSWB's saturation never bites.
void recPPACB()
{
	if (Rd() == 0)
		return;
	if (Rs() == 0)
	{
		const Regs r = Assign(0x90);
		if (xmmSlotAvailable())
		{
			const int t0 = Temp();
			Mov(r.d, r.t);
			Shift(Simd::PSLLW, r.d, 8);
			Op(Simd::PXOR, t0, t0);
			Shift(Simd::PSRLW, r.d, 8);
			Op(Simd::PACKUSWB, r.d, t0);
			Free(t0);
		}
		else
		{
			Mov(r.d, r.t);
			Shift(Simd::PSLLW, r.d, 8);
			Shift(Simd::PSRLW, r.d, 8);
			Op(Simd::PACKUSWB, r.d, r.d);
			Shift(Simd::PSRLDQ, r.d, 8);
		}
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	const int t0 = Temp();
	Mov(t0, r.s);
	Mov(r.d, r.t);
	Shift(Simd::PSLLW, t0, 8);
	Shift(Simd::PSLLW, r.d, 8);
	Shift(Simd::PSRLW, t0, 8);
	Shift(Simd::PSRLW, r.d, 8);
	Op(Simd::PACKUSWB, r.d, t0);
	Free(t0);
	Done();
}

// Halfwords 0-3 = rt's even halfwords, 4-7 = rs's.
void recPPACH()
{
	if (Rd() == 0)
		return;
	if (Rs() == 0)
	{
		const Regs r = Assign(0x90);
		OpImm(Simd::PSHUFLW, r.d, r.t, 0x88);
		OpImm(Simd::PSHUFHW, r.d, r.d, 0x88);
		Shift(Simd::PSLLDQ, r.d, 4);
		Shift(Simd::PSRLDQ, r.d, 8);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	const int t0 = Temp();
	OpImm(Simd::PSHUFLW, t0, r.s, 0x88);
	OpImm(Simd::PSHUFLW, r.d, r.t, 0x88);
	OpImm(Simd::PSHUFHW, t0, t0, 0x88);
	OpImm(Simd::PSHUFHW, r.d, r.d, 0x88);
	Shift(Simd::PSRLDQ, t0, 4);
	Shift(Simd::PSRLDQ, r.d, 4);
	Op(Simd::PUNPCKLQDQ, r.d, t0);
	Free(t0);
	Done();
}

// Words {rt.w0, rt.w2, rs.w0, rs.w2}. In the general case the result is built in the temporary, which
// then becomes rd's register (changed, to be written back), and rd's former register is let go
// without a write-back: one copy fewer.
void recPPACW()
{
	if (Rd() == 0)
		return;
	if (Rs() == 0)
	{
		const Regs r = Assign(0x90);
		OpImm(Simd::PSHUFD, r.d, r.t, 0x88);
		Shift(Simd::PSRLDQ, r.d, 8);
		Done();
		return;
	}
	const Regs r = Assign(0xD0);
	const int t0 = Temp();
	if (r.d == r.t)
	{
		OpImm(Simd::PSHUFD, t0, r.s, 0x88);
		OpImm(Simd::PSHUFD, r.d, r.t, 0x88);
		Op(Simd::PUNPCKLQDQ, r.d, t0);
		Free(t0);
		Done();
		return;
	}
	OpImm(Simd::PSHUFD, t0, r.t, 0x88);
	OpImm(Simd::PSHUFD, r.d, r.s, 0x88);
	Op(Simd::PUNPCKLQDQ, t0, r.d);
	XmmSlot& from = recSlots.xmmSlots[r.d];
	recSlots.xmmSlots[t0] = from;
	XmmKindTable[t0] = XmmKindTable[r.d];
	from.inuse = 0;
	from.mode = 0;
	from.needed = 0;
	Done();
}

// Per word of rt: bits 3-7, 11-15, 19-23 and 31 to bits 0-4, 5-9, 10-14 and 15 (8-8-8-8 to 1-5-5-5).
void recPPAC5()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0x90);
	const int t0 = Temp(), t1 = Temp();
	Mov(t0, r.t);
	Mov(t1, r.t);
	Shift(Simd::PSLLD, t0, 8);
	Shift(Simd::PSRLD, t1, 31);
	Shift(Simd::PSRLD, t0, 17);
	Shift(Simd::PSLLD, t1, 15);
	Op(Simd::POR, t0, t1);
	Mov(t1, r.t);
	Mov(r.d, r.t);
	Shift(Simd::PSLLD, r.d, 24);
	Shift(Simd::PSRLD, t1, 11);
	Shift(Simd::PSRLD, r.d, 27);
	Shift(Simd::PSLLD, t1, 5);
	Op(Simd::POR, r.d, t1);
	AllOnes(t1);
	Shift(Simd::PSRLD, t1, 22);
	Op(Simd::PAND, r.d, t1);
	Op(Simd::PANDN, t1, t0);
	Op(Simd::POR, r.d, t1);
	Free(t0);
	Free(t1);
	Done();
}

// The reverse, from each word's low halfword: bits 0-4, 5-9, 10-14 and 15 to 3-7, 11-15, 19-23 and 31.
void recPEXT5()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0x90);
	const int t0 = Temp(), t1 = Temp();
	Mov(t0, r.t);
	Mov(t1, r.t);
	Shift(Simd::PSLLD, t0, 22);
	Shift(Simd::PSRLW, t1, 15);
	Shift(Simd::PSRLD, t0, 27);
	Shift(Simd::PSLLD, t1, 20);
	Op(Simd::POR, t0, t1);
	Mov(t1, r.t);
	Mov(r.d, r.t);
	Shift(Simd::PSLLD, r.d, 27);
	Shift(Simd::PSLLD, t1, 17);
	Shift(Simd::PSRLD, r.d, 27);
	Shift(Simd::PSRLW, t1, 11);
	Op(Simd::POR, r.d, t1);
	Shift(Simd::PSLLW, r.d, 3);
	Shift(Simd::PSLLW, t0, 11);
	Op(Simd::POR, r.d, t0);
	Free(t0);
	Free(t1);
	Done();
}

// Halfwords rt.h0, rs.h4, rt.h1, rs.h5, rt.h2, rs.h6, rt.h3, rs.h7.
void recPINTH()
{
	if (Rd() == 0)
		return;
	const Regs r = Assign(0xD0);
	if (r.d == r.s)
	{
		const int t0 = Temp();
		EmitMovhlps(X(t0), X(r.s));
		if (r.d != r.t)
			MovQ(r.d, r.t);
		Op(Simd::PUNPCKLWD, r.d, t0);
		Free(t0);
	}
	else
	{
		EmitSimdOpRegReg(Simd::MOVLHPS, X(r.d), X(r.t));
		Op(Simd::PUNPCKHWD, r.d, r.s);
	}
	Done();
}

alignas(16) constexpr u32 LowHalfwordMask[4] = {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF};

// Word i = rt.h(2i) in bits 0-15 and rs.h(2i) in bits 16-31.
void recPINTEH()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (rs && rt)
	{
		if (r.s == r.t)
		{
			OpImm(Simd::PSHUFLW, r.d, r.s, 0xA0);
			OpImm(Simd::PSHUFHW, r.d, r.d, 0xA0);
		}
		else
		{
			const int t0 = Temp();
			if (r.d == r.t)
			{
				Shift(Simd::PSLLD, r.d, 16);
				Mov(t0, r.s);
				Shift(Simd::PSRLD, r.d, 16);
				Shift(Simd::PSLLD, t0, 16);
			}
			else
			{
				Mov(r.d, r.s);
				Mov(t0, r.t);
				Shift(Simd::PSLLD, t0, 16);
				Shift(Simd::PSLLD, r.d, 16);
				Shift(Simd::PSRLD, t0, 16);
			}
			Op(Simd::POR, r.d, t0);
			Free(t0);
		}
	}
	else if (rs)
	{
		Mov(r.d, r.s);
		Shift(Simd::PSLLD, r.d, 16);
	}
	else if (rt)
	{
		Mov(r.d, r.t);
		EmitSimdOpRegMem(Simd::PAND, X(r.d), ptr128[LowHalfwordMask]);
	}
	else
	{
		Zero(r.d);
	}
	Done();
}

// ---- shifts ----------------------------------------------------------------------------------------
// By the sa field: halfword lanes take its low 4 bits, word lanes its 5.
template <const SimdShift& Instruction, u32 CountMask>
void recShiftImmediate()
{
	if (Rd() == 0)
		return;
	const u8 count = static_cast<u8>(Sa() & CountMask);
	const Regs r = Assign(0x90);
	Mov(r.d, r.t);
	if (count)
		Shift(Instruction, r.d, count);
	Done();
}

// Words 0 and 1 of a register sign-extended into its two doublewords.
void SignExtendLowWords(int reg)
{
	if (HostCpu.HasSSE4_1())
	{
		EmitPmovsxdq(X(reg), X(reg));
		return;
	}
	const int t0 = Temp();
	Mov(t0, reg);
	Shift(Simd::PSRAD, t0, 31);
	Op(Simd::PUNPCKLDQ, reg, t0);
	Free(t0);
}

// rd.d0 and rd.d1 = rt.w0 and rt.w2 shifted by rs.w0 & 31 and rs.w2 & 31, each 32-bit result
// sign-extended (the logical shift's too).
template <const SimdShift& Instruction>
void recShiftVariable()
{
	const u32 rs = Rs(), rt = Rt();
	if (Rd() == 0)
		return;
	const Regs r = Assign(ZeroAwareFlags(rs, rt));
	if (rt == 0)
	{
		Zero(r.d);
	}
	else if (rs == 0)
	{
		OpImm(Simd::PSHUFD, r.d, r.t, 0x88);
		SignExtendLowWords(r.d);
	}
	else
	{
		const int t0 = Temp(), t1 = Temp();
		// Each 64-bit lane of t0: the low 5 bits of rs.w0 and rs.w2.
		Mov(t0, r.s);
		Shift(Simd::PSLLQ, t0, 59);
		Shift(Simd::PSRLQ, t0, 59);
		EmitMovhlps(X(t1), X(r.t));
		if (r.d != r.t)
			Mov(r.d, r.t);
		EmitSimdShiftReg(Instruction, X(r.d), X(t0));
		EmitMovhlps(X(t0), X(t0));
		EmitSimdShiftReg(Instruction, X(t1), X(t0));
		Op(Simd::PUNPCKLDQ, r.d, t1);
		Free(t1);
		if (HostCpu.HasSSE4_1())
		{
			EmitPmovsxdq(X(r.d), X(r.d));
		}
		else
		{
			Mov(t0, r.d);
			Shift(Simd::PSRAD, t0, 31);
			Op(Simd::PUNPCKLDQ, r.d, t0);
		}
		Free(t0);
	}
	Done();
}

// ---- PLZCW -----------------------------------------------------------------------------------------
// The bits below bit 31 that equal it, from bit 30 down (0 and -1 give 31).
u32 LeadingSignBits(u32 v)
{
	return static_cast<u32>(std::countl_zero(static_cast<s32>(v) < 0 ? ~v : v)) - 1;
}

// MOV ECX, 31; TEST EAX, EAX; JNS l1; NOT EAX; l1: BSR EAX, EAX; JZ l2; SUB ECX, EAX; DEC ECX;
// l2: MOV [to], ECX.
void EmitLeadingSignBits(const IndirectOperand32& to)
{
	EmitMovRegImm(ecx, 31);
	EmitTestRegReg(eax, eax);
	const PendingJump positive = EmitJump(Cond::NS, 1);
	EmitGroup3Reg(G3::NOT, eax);
	patchJ8Target(positive.Base - 1);
	EmitBsr(eax, eax);
	const PendingJump zero = EmitJump(Cond::E, 1);
	EmitGroup1RegReg(G1::SUB, ecx, eax);
	EmitIncDec(IncDec::DEC, ecx);
	patchJ8Target(zero.Base - 1);
	EmitMovMemReg(to, ecx);
}

// MOVD EAX, mm.
void MovdFromMmx(int mm)
{
	EmitSimdOpRegReg(SimdOp(0x00, 0x7E), x86RegMMX(mm), x86RegMMX(eax.Id));
}

void recPLZCW()
{
	const u32 rs = Rs(), rd = Rd();
	if (rd == 0)
		return;
	if (eeConstIs(rs))
	{
		const u64 value = eeConstValues[rs][0];
		xmmGprSlotDelete(static_cast<int>(rd), 2);
		mmxSlotDelete(static_cast<s32>(rd), 2);
		eeConstSet(rd, static_cast<u64>(LeadingSignBits(static_cast<u32>(value >> 32))) << 32 |
						   LeadingSignBits(static_cast<u32>(value)));
		return;
	}
	eeConstClear(rd);
	const int x = xmmSlotFind(static_cast<int>(rs), XmmGpr, SlotModeRead);
	const int m = x < 0 ? mmxSlotFind(static_cast<s32>(rs), SlotModeRead) : -1;
	if (x >= 0)
	{
		EmitMovdFromXmm(eax, X(x));
	}
	else if (m >= 0)
	{
		MovdFromMmx(m);
		mmxMarkUsed();
	}
	else
	{
		EmitMovRegMem(eax, eeRecGprWord(rs, 0));
	}
	// rd's copies go: the counts are stored to memory. With rd = rs the register just freed still holds
	// rs for its high word (nothing is allocated in between).
	xmmGprSlotDelete(static_cast<int>(rd), 2);
	mmxSlotDelete(static_cast<s32>(rd), 2);
	EmitLeadingSignBits(eeRecGprWord(rd, 0));
	if (x >= 0)
	{
		OpImm(Simd::PSHUFD, x, x, 0xE1);
		EmitMovdFromXmm(eax, X(x));
		OpImm(Simd::PSHUFD, x, x, 0xE1);
	}
	else if (m >= 0)
	{
		EmitPshufwSwapDwords(x86RegMMX(m), x86RegMMX(m));
		MovdFromMmx(m);
		EmitPshufwSwapDwords(x86RegMMX(m), x86RegMMX(m));
		mmxMarkUsed();
	}
	else
	{
		EmitMovRegMem(eax, eeRecGprWord(rs, 1));
	}
	EmitLeadingSignBits(eeRecGprWord(rd, 1));
	eeConstClear(rd);
	xmmSlotsClearNeeded();
}

// ---- divides -------------------------------------------------------------------------------------
// The interpreter's routines answer a zero divisor and the most negative dividend by -1 themselves.
template <void (*Routine)()>
void recInterpreted()
{
	CallInterpreter(Routine);
}

// ---- the table -------------------------------------------------------------------------------------
constexpr EeRecOpEntry Ops[] = {
	// logical, copies and shuffles
	{"PAND", recAndXor<Logic::And>},
	{"PXOR", recAndXor<Logic::Xor>},
	{"POR", recPOR},
	{"PNOR", recPNOR},
	{"PCPYH", recHalfwordShuffle<0x00>},
	{"PEXCH", recHalfwordShuffle<0xD8>},
	{"PEXEH", recHalfwordShuffle<0xC6>},
	{"PREVH", recHalfwordShuffle<0x1B>},
	{"PEXCW", recWordShuffle<0xD8>},
	{"PEXEW", recWordShuffle<0xC6>},
	{"PROT3W", recWordShuffle<0xC9>},
	{"PCPYLD", recPCPYLD},
	{"PCPYUD", recPCPYUD},
	{"QFSRV", recQFSRV},
	// adds and subtracts
	{"PADDB", recCommutative<Simd::PADDB>},
	{"PADDH", recZeroAwareAdd<Simd::PADDW>},
	{"PADDW", recZeroAwareAdd<Simd::PADDD>},
	{"PSUBB", recOrdered<Simd::PSUBB>},
	{"PSUBH", recOrdered<Simd::PSUBW>},
	{"PSUBW", recOrdered<Simd::PSUBD>},
	{"PADDSB", recCommutative<Simd::PADDSB>},
	{"PADDSH", recCommutative<Simd::PADDSW>},
	{"PADDSW", recPADDSW},
	{"PSUBSB", recOrdered<Simd::PSUBSB>},
	{"PSUBSH", recOrdered<Simd::PSUBSW>},
	{"PSUBSW", recPSUBSW},
	{"PADDUB", recPADDUB},
	{"PADDUH", recCommutative<Simd::PADDUSW>},
	{"PADDUW", recPADDUW},
	{"PSUBUB", recOrdered<Simd::PSUBUSB>},
	{"PSUBUH", recOrdered<Simd::PSUBUSW>},
	{"PSUBUW", recPSUBUW},
	{"PADSBH", recPADSBH},
	// compares, minimum, maximum, absolute values
	{"PCEQB", recCommutative<Simd::PCMPEQB>},
	{"PCEQH", recCommutative<Simd::PCMPEQW>},
	{"PCEQW", recCommutative<Simd::PCMPEQD>},
	{"PCGTB", recOrdered<Simd::PCMPGTB>},
	{"PCGTH", recOrdered<Simd::PCMPGTW>},
	{"PCGTW", recOrdered<Simd::PCMPGTD>},
	{"PMINH", recCommutative<Simd::PMINSW>},
	{"PMAXH", recCommutative<Simd::PMAXSW>},
	{"PMINW", recMinMaxWord<false>},
	{"PMAXW", recMinMaxWord<true>},
	{"PABSH", recAbsolute<false>},
	{"PABSW", recAbsolute<true>},
	// HI and LO
	{"PMFHI", recMoveFromHiLo<HiReg>},
	{"PMFLO", recMoveFromHiLo<LoReg>},
	{"PMTHI", recMoveToHiLo<HiReg>},
	{"PMTLO", recMoveToHiLo<LoReg>},
	{"PMTHL", recPMTHL},
	{"PMFHL", recPMFHL},
	// multiplies and divides
	{"PMULTH", recPMULTH},
	{"PMADDH", recMultiplyAccumulateHalfwords<true>},
	{"PMSUBH", recMultiplyAccumulateHalfwords<false>},
	{"PHMADH", recPHMADH},
	{"PHMSBH", recPHMSBH},
	{"PMULTUW", recPMULTUW},
	{"PMADDUW", recPMADDUW},
	{"PMULTW", recSignedWordMultiply<Signed::Multiply>},
	{"PMADDW", recSignedWordMultiply<Signed::Add>},
	{"PMSUBW", recSignedWordMultiply<Signed::Subtract>},
	{"PDIVW", recInterpreted<Impl::PDIVW>},
	{"PDIVUW", recInterpreted<Impl::PDIVUW>},
	{"PDIVBW", recInterpreted<Impl::PDIVBW>},
	// extends, packs and interleaves
	{"PEXTLB", recExtend<Simd::PUNPCKLBW, Simd::PSRLW, 8>},
	{"PEXTLH", recExtend<Simd::PUNPCKLWD, Simd::PSRLD, 16>},
	{"PEXTLW", recExtend<Simd::PUNPCKLDQ, Simd::PSRLQ, 32>},
	{"PEXTUB", recExtend<Simd::PUNPCKHBW, Simd::PSRLW, 8>},
	{"PEXTUH", recExtend<Simd::PUNPCKHWD, Simd::PSRLD, 16>},
	{"PEXTUW", recExtend<Simd::PUNPCKHDQ, Simd::PSRLQ, 32>},
	{"PPACB", recPPACB},
	{"PPACH", recPPACH},
	{"PPACW", recPPACW},
	{"PPAC5", recPPAC5},
	{"PEXT5", recPEXT5},
	{"PINTH", recPINTH},
	{"PINTEH", recPINTEH},
	// shifts and the leading-bit count
	{"PSLLH", recShiftImmediate<Simd::PSLLW, 0xF>},
	{"PSRLH", recShiftImmediate<Simd::PSRLW, 0xF>},
	{"PSRAH", recShiftImmediate<Simd::PSRAW, 0xF>},
	{"PSLLW", recShiftImmediate<Simd::PSLLD, 0x1F>},
	{"PSRLW", recShiftImmediate<Simd::PSRLD, 0x1F>},
	{"PSRAW", recShiftImmediate<Simd::PSRAD, 0x1F>},
	{"PSLLVW", recShiftVariable<Simd::PSLLD>},
	{"PSRLVW", recShiftVariable<Simd::PSRLD>},
	{"PSRAVW", recShiftVariable<Simd::PSRAD>},
	{"PLZCW", recPLZCW},
};
} // namespace

std::span<const EeRecOpEntry> eeRecMmiOps()
{
	return Ops;
}
