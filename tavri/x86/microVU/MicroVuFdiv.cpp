// The divider and elementary-function unit op emitters: DIV, SQRT, RSQRT (Q), the EFU ops (P), WAITQ and WAITP.
//
// XMM7 holds Q instances 0 and 1 in lanes 0 and 1 and P instances 0 and 1 in lanes 2 and 3. A result is computed by
// its instruction's own code and written into the instance that becomes current when the unit's latency has run
// out (the block compiler switches instances then), so readers in between still see the old value.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuClamp.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "Config.h"

#include "emitter/HostCpu.h"

using namespace x86Emitter;

namespace
{
u32 FsLane(const MicroVuState& mvu)
{
	return VuField::laneMask(VuField::fsf(mvu.code));
}
u32 FtLane(const MicroVuState& mvu)
{
	return VuField::laneMask(VuField::ftf(mvu.code));
}

// An FDIV op waits until the previous one has delivered Q.
void AnalyseFdiv(MicroVuState& mvu, bool readsFs, u8 latency)
{
	if (readsFs)
		microVuReadVfLower(mvu, VuField::fs(mvu.code), FsLane(mvu), false);
	microVuReadVfLower(mvu, VuField::ft(mvu.code), FtLane(mvu), true);
	mvu.pairScratch.qLat = latency;
	microVuStallOn(mvu, mvu.curState().q);
}

// An EFU op waits one cycle less than what is left of the previous one.
void StallOnP(MicroVuState& mvu)
{
	const u8 p = mvu.curState().p;
	microVuStallOn(mvu, p ? p - 1 : 0);
}

void AnalyseEfu(MicroVuState& mvu, u32 readMask, u8 latency)
{
	microVuReadVfLower(mvu, VuField::fs(mvu.code), readMask, false);
	mvu.pairScratch.pLat = latency;
	StallOnP(mvu);
}

void emitEfuVector(MicroVuState& mvu, int pass, u8 latency, void (*compile)(MicroVuState&))
{
	if (pass == PassAnalyse)
		AnalyseEfu(mvu, VuField::dest(mvu.code), latency);
	else if (pass == PassCompile)
		compile(mvu);
}

void emitEfuScalar(MicroVuState& mvu, int pass, u8 latency, void (*compile)(MicroVuState&))
{
	if (pass == PassAnalyse)
		AnalyseEfu(mvu, FsLane(mvu), latency);
	else if (pass == PassCompile)
		compile(mvu);
}

alignas(16) const u32 s_one[4] = {0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000};
alignas(16) const u32 s_quarterPi[4] = {0x3f490fdb, 0x3f490fdb, 0x3f490fdb, 0x3f490fdb};
// The series of EATAN (T1-T8), ESIN (S2-S5) and EEXP (E1-E6), as bit patterns.
alignas(16) const u32 s_atan[8][4] = {
	{0x3f7ffff5, 0x3f7ffff5, 0x3f7ffff5, 0x3f7ffff5}, {0xbeaaa61c, 0xbeaaa61c, 0xbeaaa61c, 0xbeaaa61c},
	{0x3e4c40a6, 0x3e4c40a6, 0x3e4c40a6, 0x3e4c40a6}, {0xbe0e6c63, 0xbe0e6c63, 0xbe0e6c63, 0xbe0e6c63},
	{0x3dc577df, 0x3dc577df, 0x3dc577df, 0x3dc577df}, {0xbd6501c4, 0xbd6501c4, 0xbd6501c4, 0xbd6501c4},
	{0x3cb31652, 0x3cb31652, 0x3cb31652, 0x3cb31652}, {0xbb84d7e7, 0xbb84d7e7, 0xbb84d7e7, 0xbb84d7e7}};
alignas(16) const u32 s_sin[4][4] = {{0xbe2aaaa4, 0xbe2aaaa4, 0xbe2aaaa4, 0xbe2aaaa4},
									 {0x3c08873e, 0x3c08873e, 0x3c08873e, 0x3c08873e},
									 {0xb94fb21f, 0xb94fb21f, 0xb94fb21f, 0xb94fb21f},
									 {0x362e9c14, 0x362e9c14, 0x362e9c14, 0x362e9c14}};
alignas(16) const u32 s_exp[6][4] = {
	{0x3e7fffa8, 0x3e7fffa8, 0x3e7fffa8, 0x3e7fffa8}, {0x3d0007f4, 0x3d0007f4, 0x3d0007f4, 0x3d0007f4},
	{0x3b29d3ff, 0x3b29d3ff, 0x3b29d3ff, 0x3b29d3ff}, {0x3933e553, 0x3933e553, 0x3933e553, 0x3933e553},
	{0x36b63510, 0x36b63510, 0x36b63510, 0x36b63510}, {0x353961ac, 0x353961ac, 0x353961ac, 0x353961ac}};

constexpr s32 DivInvalid = 0x1040000; // I and IS
constexpr s32 DivByZero = 0x2080000;  // D and DS

const x86RegXMM none;

MicroVuRegAlloc& Alloc(MicroVuState& mvu)
{
	return *mvu.regAlloc;
}

// A private copy with the lane of a mask in lane x (several lanes: the whole register).
x86RegXMM Copy(MicroVuState& mvu, u32 reg, u32 mask)
{
	return Alloc(mvu).allocReg(static_cast<int>(reg), 0, static_cast<int>(mask), true);
}

void DivFlags(MicroVuState& mvu, s32 value)
{
	EmitMovMemImm(ptr32[&mvu.divFlagWord], value);
}

// Jumps (JZ) when lane x of reg is not zero; temp is overwritten.
PendingJump JumpUnlessZero(const x86RegXMM& reg, const x86RegXMM& temp)
{
	EmitSimdOpRegReg(Simd::XORPS, temp, temp);
	EmitCmpeqss(temp, reg);
	if (HostCpu.HasSSE4_1())
		EmitSimdOpRegReg(Simd::PTEST, temp, temp);
	else
	{
		EmitMovmskps(eax, temp);
		EmitTestImm(eax, 1);
	}
	return EmitJump(Cond::E, 4);
}

// The invalid flag for a negative operand (its sign bit, so -0 too).
void FlagNegative(MicroVuState& mvu, const x86RegXMM& reg)
{
	DivFlags(mvu, 0);
	EmitMovmskps(eax, reg);
	EmitTestImm(eax, 1);
	const PendingJump positive = EmitJump(Cond::E, 1);
	DivFlags(mvu, DivInvalid);
	positive.SetTarget();
}

void WriteQ(MicroVuState& mvu, const x86RegXMM& result)
{
	if (mvu.pair().qWrite & 1)
	{
		if (HostCpu.HasSSE4_1())
			EmitSimdOpRegRegImm8(Simd::INSERTPS, xmm7, result, 0x10);
		else
		{
			EmitSimdOpRegRegImm8(Simd::PSHUFD, xmm7, xmm7, 0xe1);
			EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, result);
			EmitSimdOpRegRegImm8(Simd::PSHUFD, xmm7, xmm7, 0xe1);
		}
	}
	else if (result.Id != xmm7.Id)
		EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, result);
}

// A zero divisor: the largest float with the given sign bits in fs (after the XOR of DIV), and the flags: invalid
// for 0/0, divide by zero otherwise.
void ZeroDivisor(MicroVuState& mvu, const x86RegXMM& fs, const x86RegXMM& ft, const x86RegXMM& temp, bool xorSigns)
{
	const PendingJump dz = JumpUnlessZero(fs, temp);
	DivFlags(mvu, DivInvalid);
	const PendingJump sign = EmitJump(Cond::Always, 1);
	dz.SetTarget();
	DivFlags(mvu, DivByZero);
	sign.SetTarget();
	if (xorSigns)
		EmitSimdOpRegReg(Simd::XORPS, fs, ft);
	EmitSimdOpRegMem(Simd::ANDPS, fs, ptr128[vuSignMask]);
	EmitSimdOpRegMem(Simd::ORPS, fs, ptr128[vuMaxFloat]);
}

void CompileDiv(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM fs = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	const x86RegXMM ft = Copy(mvu, VuField::ft(mvu.code), FtLane(mvu));
	const x86RegXMM t = ra.allocTemp();
	const PendingJump nonzero = JumpUnlessZero(ft, t);
	ZeroDivisor(mvu, fs, ft, t, true);
	const PendingJump done = EmitJump(Cond::Always, 4);
	nonzero.SetTarget();
	DivFlags(mvu, 0);
	clampedDivSS(mvu, fs, ft, t, none);
	clampFinite(fs, 8, false);
	done.SetTarget();
	WriteQ(mvu, fs);
	ra.clearNeeded(fs);
	ra.clearNeeded(ft);
	ra.clearNeeded(t);
}

// The root of the absolute value; a negative operand sets the invalid flag.
void CompileSqrt(MicroVuState& mvu)
{
	const x86RegXMM ft = Copy(mvu, VuField::ft(mvu.code), FtLane(mvu));
	FlagNegative(mvu, ft);
	EmitSimdOpRegMem(Simd::ANDPS, ft, ptr128[vuAbsMask]);
	if (EmuConfig.Cpu.Recompiler.vuOverflow)
		EmitSimdOpRegMem(Simd::MIN.SS, ft, ptr128[vuMaxFloat]);
	EmitSimdOpRegReg(Simd::SQRT.SS, ft, ft);
	WriteQ(mvu, ft);
	Alloc(mvu).clearNeeded(ft);
}

// fs / sqrt(|ft|). A zero root replaces the invalid flag of a negative operand by the zero-divisor flags, and the
// result then takes the sign of fs alone.
void CompileRsqrt(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM fs = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	const x86RegXMM ft = Copy(mvu, VuField::ft(mvu.code), FtLane(mvu));
	const x86RegXMM t = ra.allocTemp();
	FlagNegative(mvu, ft);
	EmitSimdOpRegMem(Simd::ANDPS, ft, ptr128[vuAbsMask]);
	EmitSimdOpRegReg(Simd::SQRT.SS, ft, ft);
	const PendingJump nonzero = JumpUnlessZero(ft, t);
	ZeroDivisor(mvu, fs, ft, t, false);
	const PendingJump done = EmitJump(Cond::Always, 4);
	nonzero.SetTarget();
	clampedDivSS(mvu, fs, ft, t, none);
	clampFinite(fs, 8, false);
	done.SetTarget();
	WriteQ(mvu, fs);
	ra.clearNeeded(fs);
	ra.clearNeeded(ft);
	ra.clearNeeded(t);
}

// The EFU's code runs with the P instance it writes swapped into lane 0 of XMM7.
class PLane
{
public:
	explicit PLane(MicroVuState& mvu) : m_selector((mvu.pair().pWrite & 1) ? 0x27 : 0xc6) { Swap(); }
	~PLane() { Swap(); }
	PLane(const PLane&) = delete;
	PLane& operator=(const PLane&) = delete;

private:
	void Swap() const { EmitSimdOpRegRegImm8(Simd::PSHUFD, xmm7, xmm7, m_selector); }
	u8 m_selector;
};

void Load(const x86RegXMM& reg, const u32 (&constant)[4])
{
	EmitMovPairLoad(Simd::MOVSS, reg, ptr32[constant]);
}

// P = 1 / P, through reg.
void Reciprocal(MicroVuState& mvu, const x86RegXMM& reg)
{
	Load(reg, s_one);
	clampedDivSS(mvu, reg, xmm7, none, none);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, reg);
}

enum class SquareSum
{
	Plain,
	Reciprocal,
	Length,
	ReciprocalLength,
};

void CompileSquareSum(MicroVuState& mvu, SquareSum kind)
{
	const x86RegXMM f = Copy(mvu, VuField::fs(mvu.code), VuField::dest(mvu.code));
	PLane lane(mvu);
	if (HostCpu.HasSSE4_1())
	{
		EmitSimdOpRegRegImm8(Simd::DPPS, f, f, 0x71); // x*x + y*y + z*z into lane x
		EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, f);
	}
	else
	{
		clampedMulPS(mvu, f, f, none, none);
		EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, f);
		EmitSimdOpRegRegImm8(Simd::PSHUFD, f, f, 0xe1);
		clampedAddSS(mvu, xmm7, f, none, none);
		EmitSimdOpRegRegImm8(Simd::PSHUFD, f, f, 0xd2);
		clampedAddSS(mvu, xmm7, f, none, none);
	}
	if (kind == SquareSum::Length || kind == SquareSum::ReciprocalLength)
		EmitSimdOpRegReg(Simd::SQRT.SS, xmm7, xmm7);
	if (kind == SquareSum::Reciprocal || kind == SquareSum::ReciprocalLength)
		Reciprocal(mvu, f);
	Alloc(mvu).clearNeeded(f);
}

// (x + w) + (y + z).
void CompileSum(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM f = Copy(mvu, VuField::fs(mvu.code), VuField::dest(mvu.code));
	const x86RegXMM t = ra.allocTemp();
	PLane lane(mvu);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, t, f, 0x1b);
	clampedAddPS(mvu, f, t, none, none);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, t, f, 0x01);
	clampedAddSS(mvu, f, t, none, none);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, f);
	ra.clearNeeded(f);
	ra.clearNeeded(t);
}

enum class Root
{
	Reciprocal,
	Sqrt,
	ReciprocalSqrt,
};

// ERCPR, ESQRT and ERSQRT test for no zero and set no flags.
void CompileRoot(MicroVuState& mvu, Root kind)
{
	const x86RegXMM f = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	PLane lane(mvu);
	if (kind == Root::Reciprocal)
		EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, f);
	else
	{
		EmitSimdOpRegMem(Simd::ANDPS, f, ptr128[vuAbsMask]);
		EmitSimdOpRegReg(Simd::SQRT.SS, xmm7, f);
	}
	if (kind != Root::Sqrt)
		Reciprocal(mvu, f);
	Alloc(mvu).clearNeeded(f);
}

// P += constant * power, through b.
void AddTerm(MicroVuState& mvu, const x86RegXMM& b, const x86RegXMM& power, const u32 (&constant)[4])
{
	EmitMovapsRegReg(Simd::MOVAPS, b, power);
	EmitSimdOpRegMem(Simd::MUL.SS, b, ptr32[constant]);
	clampedAddSS(mvu, xmm7, b, none, none);
}

// x + S2 x^3 + S3 x^5 + S4 x^7 + S5 x^9.
void CompileSin(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM x = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	const x86RegXMM a = ra.allocTemp();
	const x86RegXMM b = ra.allocTemp();
	PLane lane(mvu);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, x);
	clampedMulSS(mvu, x, x, none, none);
	EmitMovapsRegReg(Simd::MOVAPS, a, x);
	clampedMulSS(mvu, x, xmm7, none, none);
	for (int k = 0; k < 3; ++k)
	{
		AddTerm(mvu, b, x, s_sin[k]);
		clampedMulSS(mvu, x, a, none, none);
	}
	EmitSimdOpRegMem(Simd::MUL.SS, x, ptr32[s_sin[3]]);
	clampedAddSS(mvu, xmm7, x, none, none);
	ra.clearNeeded(x);
	ra.clearNeeded(a);
	ra.clearNeeded(b);
}

// P = T1 t + T2 t^3 + ... + T8 t^15 + pi/4, with t in lane x of t.
void AtanSeries(MicroVuState& mvu, const x86RegXMM& t, const x86RegXMM& a, const x86RegXMM& b)
{
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, t);
	EmitSimdOpRegMem(Simd::MUL.SS, xmm7, ptr32[s_atan[0]]);
	EmitMovapsRegReg(Simd::MOVAPS, a, t);
	clampedMulSS(mvu, a, t, none, none);
	clampedMulSS(mvu, a, t, none, none);
	for (int k = 1; k < 8; ++k)
	{
		AddTerm(mvu, b, a, s_atan[k]);
		if (k < 7)
		{
			clampedMulSS(mvu, a, t, none, none);
			clampedMulSS(mvu, a, t, none, none);
		}
	}
	EmitSimdOpRegMem(Simd::ADD.SS, xmm7, ptr32[s_quarterPi]);
}

// t = (x - 1) / (x + 1).
void CompileAtan(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM x = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	const x86RegXMM a = ra.allocTemp();
	const x86RegXMM b = ra.allocTemp();
	PLane lane(mvu);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, x);
	EmitSimdOpRegMem(Simd::SUB.SS, x, ptr32[s_one]);
	EmitSimdOpRegMem(Simd::ADD.SS, xmm7, ptr32[s_one]);
	clampedDivSS(mvu, x, xmm7, none, none);
	AtanSeries(mvu, x, a, b);
	ra.clearNeeded(x);
	ra.clearNeeded(a);
	ra.clearNeeded(b);
}

// t = (v - x) / (v + x) with v the y (EATANxy) or z (EATANxz) lane.
void CompileAtanOf(MicroVuState& mvu, u8 laneOfV)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM f = Copy(mvu, VuField::fs(mvu.code), VuField::dest(mvu.code));
	const x86RegXMM u = ra.allocTemp();
	const x86RegXMM a = ra.allocTemp();
	const x86RegXMM b = ra.allocTemp();
	PLane lane(mvu);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, u, f, laneOfV);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, u);
	clampedSubSS(mvu, u, f, none, none);
	clampedAddSS(mvu, f, xmm7, none, none);
	clampedDivSS(mvu, u, f, none, none);
	AtanSeries(mvu, u, a, b);
	ra.clearNeeded(f);
	ra.clearNeeded(u);
	ra.clearNeeded(a);
	ra.clearNeeded(b);
}

// 1 / (1 + E1 x + E2 x^2 + ... + E6 x^6)^4.
void CompileExp(MicroVuState& mvu)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM x = Copy(mvu, VuField::fs(mvu.code), FsLane(mvu));
	const x86RegXMM a = ra.allocTemp();
	const x86RegXMM b = ra.allocTemp();
	PLane lane(mvu);
	EmitSimdOpRegReg(Simd::MOVSS.Load, xmm7, x);
	EmitSimdOpRegMem(Simd::MUL.SS, xmm7, ptr32[s_exp[0]]);
	EmitSimdOpRegMem(Simd::ADD.SS, xmm7, ptr32[s_one]);
	EmitMovapsRegReg(Simd::MOVAPS, a, x);
	clampedMulSS(mvu, a, x, none, none);
	for (int k = 1; k < 5; ++k)
	{
		AddTerm(mvu, b, a, s_exp[k]);
		clampedMulSS(mvu, a, x, none, none);
	}
	EmitSimdOpRegMem(Simd::MUL.SS, a, ptr32[s_exp[5]]);
	clampedAddSS(mvu, xmm7, a, none, none);
	clampedMulSS(mvu, xmm7, xmm7, none, none);
	clampedMulSS(mvu, xmm7, xmm7, none, none);
	Reciprocal(mvu, a);
	ra.clearNeeded(x);
	ra.clearNeeded(a);
	ra.clearNeeded(b);
}
} // namespace

void mVU_DIV(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, true, 7);
	else if (pass == PassCompile)
		CompileDiv(mvu);
}
void mVU_SQRT(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, false, 7);
	else if (pass == PassCompile)
		CompileSqrt(mvu);
}
void mVU_RSQRT(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, true, 13);
	else if (pass == PassCompile)
		CompileRsqrt(mvu);
}
void mVU_WAITQ(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		microVuStallOn(mvu, mvu.curState().q);
}
void mVU_WAITP(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		StallOnP(mvu);
}

void mVU_ESADD(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 11, [](MicroVuState& m) { CompileSquareSum(m, SquareSum::Plain); });
}
void mVU_ERSADD(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 18, [](MicroVuState& m) { CompileSquareSum(m, SquareSum::Reciprocal); });
}
void mVU_ELENG(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 18, [](MicroVuState& m) { CompileSquareSum(m, SquareSum::Length); });
}
void mVU_ERLENG(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 24, [](MicroVuState& m) { CompileSquareSum(m, SquareSum::ReciprocalLength); });
}
void mVU_ESUM(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 12, CompileSum);
}
void mVU_EATANxy(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 54, [](MicroVuState& m) { CompileAtanOf(m, 0x01); });
}
void mVU_EATANxz(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 54, [](MicroVuState& m) { CompileAtanOf(m, 0x02); });
}
void mVU_ERCPR(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 12, [](MicroVuState& m) { CompileRoot(m, Root::Reciprocal); });
}
void mVU_ESQRT(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 12, [](MicroVuState& m) { CompileRoot(m, Root::Sqrt); });
}
void mVU_ERSQRT(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 18, [](MicroVuState& m) { CompileRoot(m, Root::ReciprocalSqrt); });
}
void mVU_ESIN(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 29, CompileSin);
}
void mVU_EATAN(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 54, CompileAtan);
}
void mVU_EEXP(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 44, CompileExp);
}
