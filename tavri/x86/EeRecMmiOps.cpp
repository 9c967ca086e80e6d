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

#include "emitter/HostCpu.h"
#include "emitter/simd.h"
#include "emitter/x86emitter.h"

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
// The register file made current and rd's copies given up; the block goes on after the call.
void CallInterpreter(void (*routine)())
{
	if (const u32 rd = Rd())
	{
		eeConstClear(rd);
		xmmGprSlotDelete(static_cast<int>(rd), 2);
		mmxSlotDelete(static_cast<s32>(rd), 2);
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
	{"PDIVW", recInterpreted<Impl::PDIVW>},
	{"PDIVUW", recInterpreted<Impl::PDIVUW>},
	{"PDIVBW", recInterpreted<Impl::PDIVBW>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecMmiOps()
{
	return Ops;
}
