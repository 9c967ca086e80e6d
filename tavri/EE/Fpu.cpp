// The EE's floating-point coprocessor (COP1) as the interpreter runs it.
//
// The FPU is not IEEE-754: it never produces an infinity, a NaN or a denormal. Every arithmetic
// operation reads its operands through the operand rule (a zero or denormal exponent reads as the
// zero of its sign; exponent 255 as the largest finite single of its sign), computes in double
// precision, rounds once to single (to nearest even) and passes the result through the result rule
// (an infinity becomes the largest finite single, with O and SO in the flagging form; a denormal
// becomes the zero of its sign, with U and SU). The rules set flags, never clear them.
//
// Guest floats stay u32 bit patterns everywhere: a float returned by value on i386 passes the x87
// stack, which would quiet signalling NaNs. The core thread runs with the EE's MXCSR (round toward
// zero, flush to zero, denormals as zero), so each operation computes under the standard control
// word in a scope that restores the caller's; the arithmetic sits in functions that are never
// inlined, so the compiler cannot move it across the control-word switch.

#include "EE/Interpreter.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "Memory/vtlb.h"

#include "Utilities/Console.h"

#include <bit>
#include <cmath>

#include <xmmintrin.h>

namespace R5900::Interpreter::OpcodeImpl
{
namespace
{
constexpr u32 signBit = 0x80000000;
constexpr u32 largestFinite = 0x7F7FFFFF;
constexpr u32 standardMxcsr = 0x1F80; // every exception masked, round to nearest, no flushing

u32& Fcr31()
{
	return fpuRegs.control[31];
}

u32 Fs()
{
	return fpuRegs.regs[Rd()];
}
u32 Ft()
{
	return fpuRegs.regs[Rt()];
}
void SetFd(u32 bits)
{
	fpuRegs.regs[Sa()] = bits;
}

u32 Exponent(u32 bits)
{
	return (bits >> 23) & 0xFF;
}

u32 ClampOperand(u32 bits)
{
	switch (Exponent(bits))
	{
		case 0: return bits & signBit;
		case 255: return (bits & signBit) | largestFinite;
		default: return bits;
	}
}

enum class ResultRule
{
	Flagging,
	Silent
};

u32 ClampResult(u32 bits, ResultRule rule)
{
	if ((bits & 0x7FFFFFFF) == 0x7F800000)
	{
		if (rule == ResultRule::Flagging)
			Fcr31() |= fpuFlagO | fpuFlagSO;
		return (bits & signBit) | largestFinite;
	}
	if (Exponent(bits) == 0 && (bits & 0x007FFFFF))
	{
		if (rule == ResultRule::Flagging)
			Fcr31() |= fpuFlagU | fpuFlagSU;
		return bits & signBit;
	}
	return bits;
}

class StandardRounding
{
public:
	StandardRounding() : m_saved(_mm_getcsr()) { _mm_setcsr(standardMxcsr); }
	~StandardRounding() { _mm_setcsr(m_saved); }
	StandardRounding(const StandardRounding&) = delete;
	StandardRounding& operator=(const StandardRounding&) = delete;

private:
	u32 m_saved;
};

// The arithmetic, on bit patterns in and out. Never inlined: see the head of the file.
enum class Op
{
	Add,
	Sub,
	Mul,
	Div,
	MulAdd, // a + b x c, the product exact
	MulSub, // a - b x c
	Sqrt,
};

__attribute__((noinline)) u32 Compute(Op op, u32 a, u32 b, u32 c = 0)
{
	const double x = std::bit_cast<float>(a);
	const double y = std::bit_cast<float>(b);
	const double z = std::bit_cast<float>(c);
	double result = 0;
	switch (op)
	{
		case Op::Add: result = x + y; break;
		case Op::Sub: result = x - y; break;
		case Op::Mul: result = x * y; break;
		case Op::Div: result = x / y; break;
		case Op::MulAdd: result = x + y * z; break;
		case Op::MulSub: result = x - y * z; break;
		case Op::Sqrt: result = std::sqrt(x); break;
	}
	return std::bit_cast<u32>(static_cast<float>(result));
}

__attribute__((noinline)) u32 IntToSingle(s32 value)
{
	return std::bit_cast<u32>(static_cast<float>(value));
}

u32 Arithmetic(Op op, u32 a, u32 b, u32 c = 0)
{
	StandardRounding rounding;
	return Compute(op, a, b, c);
}

// IEEE comparison of two singles as stored, without the operand rule: +0 equals -0, a NaN pattern
// is unordered, a denormal is not zero. Done on the bit patterns, so no control word applies.
bool IsNan(u32 bits)
{
	return (bits & 0x7FFFFFFF) > 0x7F800000;
}
s32 OrderKey(u32 bits)
{
	return (bits & signBit) ? -static_cast<s32>(bits & 0x7FFFFFFF) : static_cast<s32>(bits);
}
bool Less(u32 a, u32 b)
{
	return !IsNan(a) && !IsNan(b) && OrderKey(a) < OrderKey(b);
}
bool Equal(u32 a, u32 b)
{
	return !IsNan(a) && !IsNan(b) && OrderKey(a) == OrderKey(b);
}

void SetCondition(bool condition)
{
	if (condition)
		Fcr31() |= fpuFlagC;
	else
		Fcr31() &= ~fpuFlagC;
}

void Cop1Branch(bool taken, bool likely)
{
	if (taken)
		eeInterpDoCopBranch(BranchTarget());
	else if (likely)
		cpuRegs.pc += 4;
}

u32 LoadStoreAddress()
{
	return GprW(Rs()) + static_cast<u32>(ImmS());
}
} // namespace

// ------------------------------------------------------------------------------------------------
//  Moves, loads and stores
// ------------------------------------------------------------------------------------------------
void MFC1()
{
	SetGprW(Rt(), Fs());
}

void MTC1()
{
	fpuRegs.regs[Rd()] = GprW(Rt());
}

// Only FCR0 and FCR31 exist for the moves.
void CFC1()
{
	const u32 fs = Rd();
	if (fs == 0 || fs == 31)
		SetGprW(Rt(), fpuRegs.control[fs]);
}

void CTC1()
{
	if (Rd() == 31)
		Fcr31() = GprW(Rt());
}

// A misaligned address is only reported; the access is skipped and no exception is raised.
void LWC1()
{
	const u32 address = LoadStoreAddress();
	if (address & 3)
	{
		Console.Error("FPU (LWC1 Opcode): Invalid Unaligned Memory Address");
		return;
	}
	fpuRegs.regs[Rt()] = vtlbRead32(address);
}

void SWC1()
{
	const u32 address = LoadStoreAddress();
	if (address & 3)
	{
		Console.Error("FPU (SWC1 Opcode): Invalid Unaligned Memory Address");
		return;
	}
	vtlbWrite32(address, fpuRegs.regs[Rt()]);
}

// ------------------------------------------------------------------------------------------------
//  Arithmetic
// ------------------------------------------------------------------------------------------------
void ADD_S()
{
	SetFd(ClampResult(Arithmetic(Op::Add, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging));
}

void SUB_S()
{
	SetFd(ClampResult(Arithmetic(Op::Sub, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging));
}

void MUL_S()
{
	SetFd(ClampResult(Arithmetic(Op::Mul, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging));
}

void ADDA_S()
{
	fpuRegs.accumulator =
		ClampResult(Arithmetic(Op::Add, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging);
}

void SUBA_S()
{
	fpuRegs.accumulator =
		ClampResult(Arithmetic(Op::Sub, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging);
}

void MULA_S()
{
	fpuRegs.accumulator =
		ClampResult(Arithmetic(Op::Mul, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging);
}

// The product is rounded to single first; its own overflow or underflow is clamped by the operand
// rule and flags nothing.
void MADD_S()
{
	const u32 product = Arithmetic(Op::Mul, ClampOperand(Fs()), ClampOperand(Ft()));
	SetFd(ClampResult(Arithmetic(Op::Add, ClampOperand(fpuRegs.accumulator), ClampOperand(product)),
					  ResultRule::Flagging));
}

void MSUB_S()
{
	const u32 product = Arithmetic(Op::Mul, ClampOperand(Fs()), ClampOperand(Ft()));
	SetFd(ClampResult(Arithmetic(Op::Sub, ClampOperand(fpuRegs.accumulator), ClampOperand(product)),
					  ResultRule::Flagging));
}

// The stored ACC as it is (no operand rule) plus the exact product, rounded once.
void MADDA_S()
{
	fpuRegs.accumulator = ClampResult(
		Arithmetic(Op::MulAdd, fpuRegs.accumulator, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging);
}

void MSUBA_S()
{
	fpuRegs.accumulator = ClampResult(
		Arithmetic(Op::MulSub, fpuRegs.accumulator, ClampOperand(Fs()), ClampOperand(Ft())), ResultRule::Flagging);
}

void DIV_S()
{
	const u32 fs = Fs();
	const u32 ft = Ft();
	if (Exponent(ft) == 0)
	{
		// Zero (or denormal) divisor: the largest finite single; 0/0 is an invalid operation.
		Fcr31() |= Exponent(fs) != 0 ? (fpuFlagD | fpuFlagSD) : (fpuFlagI | fpuFlagSI);
		SetFd(((fs ^ ft) & signBit) | largestFinite);
		return;
	}
	SetFd(ClampResult(Arithmetic(Op::Div, ClampOperand(fs), ClampOperand(ft)), ResultRule::Silent));
}

// The operand is ft. No result rule; D is cleared whatever the operand.
void SQRT_S()
{
	const u32 ft = Ft();
	if ((ft & signBit) && Exponent(ft) == 0)
		SetFd(signBit);
	else
	{
		if (ft & signBit)
			Fcr31() |= fpuFlagI | fpuFlagSI;
		SetFd(Arithmetic(Op::Sqrt, ClampOperand(ft) & ~signBit, 0));
	}
	Fcr31() &= ~fpuFlagD;
}

void RSQRT_S()
{
	const u32 fs = Fs();
	const u32 ft = Ft();
	if (Exponent(ft) == 0)
	{
		Fcr31() |= fpuFlagD | fpuFlagSD;
		SetFd(((fs ^ ft) & signBit) | largestFinite);
		return;
	}
	if (ft & signBit)
		Fcr31() |= fpuFlagI | fpuFlagSI;
	const u32 root = Arithmetic(Op::Sqrt, ClampOperand(ft) & ~signBit, 0);
	SetFd(ClampResult(Arithmetic(Op::Div, ClampOperand(fs), root), ResultRule::Silent));
}

// The sign operations work on the bits of any pattern.
void ABS_S()
{
	SetFd(Fs() & ~signBit);
	Fcr31() &= ~(fpuFlagO | fpuFlagU);
}

void NEG_S()
{
	SetFd(Fs() ^ signBit);
	Fcr31() &= ~(fpuFlagO | fpuFlagU);
}

void MOV_S()
{
	SetFd(Fs());
}

// Ties and unordered patterns give fs.
void MAX_S()
{
	const u32 fs = Fs();
	const u32 ft = Ft();
	SetFd(Less(fs, ft) ? ft : fs);
	Fcr31() &= ~(fpuFlagO | fpuFlagU);
}

void MIN_S()
{
	const u32 fs = Fs();
	const u32 ft = Ft();
	SetFd(Less(ft, fs) ? ft : fs);
	Fcr31() &= ~(fpuFlagO | fpuFlagU);
}

// ------------------------------------------------------------------------------------------------
//  Compares and conversions
// ------------------------------------------------------------------------------------------------
void C_F()
{
	SetCondition(false);
}
void C_EQ()
{
	SetCondition(Equal(Fs(), Ft()));
}
void C_LT()
{
	SetCondition(Less(Fs(), Ft()));
}
void C_LE()
{
	SetCondition(Less(Fs(), Ft()) || Equal(Fs(), Ft()));
}

void CVT_S()
{
	StandardRounding rounding;
	SetFd(IntToSingle(static_cast<s32>(Fs())));
}

// Truncation toward zero, in integers; magnitudes of 2^31 and more (infinities and NaN patterns
// included) saturate by the sign.
void CVT_W()
{
	const u32 fs = Fs();
	const u32 exponent = Exponent(fs);
	if (exponent >= 158)
	{
		SetFd((fs & signBit) ? 0x80000000 : 0x7FFFFFFF);
		return;
	}
	u32 magnitude = 0;
	if (exponent >= 127)
	{
		const u32 mantissa = (fs & 0x007FFFFF) | 0x00800000;
		const s32 shift = static_cast<s32>(exponent) - 150;
		magnitude = shift >= 0 ? mantissa << shift : mantissa >> -shift;
	}
	SetFd((fs & signBit) ? 0u - magnitude : magnitude);
}

// ------------------------------------------------------------------------------------------------
//  Branches on the condition
// ------------------------------------------------------------------------------------------------
void BC1F()
{
	Cop1Branch(!(Fcr31() & fpuFlagC), false);
}
void BC1T()
{
	Cop1Branch((Fcr31() & fpuFlagC) != 0, false);
}
void BC1FL()
{
	Cop1Branch(!(Fcr31() & fpuFlagC), true);
}
void BC1TL()
{
	Cop1Branch((Fcr31() & fpuFlagC) != 0, true);
}
} // namespace R5900::Interpreter::OpcodeImpl
