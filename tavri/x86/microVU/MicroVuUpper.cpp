// The upper (FMAC) op emitters: ADD, SUB, MUL, MAX, MINI with their broadcast, I, Q and ACC forms, the multiply-
// accumulates, the conversions, ABS, CLIP, the outer products and NOP.
//
// A single-lane dest works on lane x with the scalar SSE forms: the register allocator hands out single-lane
// registers with the lane in lane x; ACC, which is loaded whole, is swapped into lane x and back. The clamp masks
// (1 Ft, 2 Fs, 4 ACC) clamp in place, so a clamped cached VF register is what later readers of the cache see.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuClamp.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuLaneMoves.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "Config.h"

using namespace x86Emitter;

namespace
{
enum class FmacOp : int
{
	Add = 0,
	Sub = 1,
	Mul = 2,
	Max = 3,
	Min = 4,
	AddI = 5,
};

using Kind = MicroFmacKind;
const x86RegXMM none;

MicroVuRegAlloc& Alloc(MicroVuState& mvu)
{
	return *mvu.regAlloc;
}

u32 Dest(const MicroVuState& mvu)
{
	return VuField::dest(mvu.code);
}

bool FullDest(const MicroVuState& mvu)
{
	return Dest(mvu) == 15;
}

bool Single(const MicroVuState& mvu)
{
	return isSingleLane(Dest(mvu));
}

// Flag-producing FMAC ops report their status and MAC write to the flag scan.
void ReportsFlags(MicroVuState& mvu)
{
	mvu.curState().flags |= 8;
}

// Exchanges the lane of a single-lane dest with lane x of a register loaded whole (its own inverse).
void SwapLane(const MicroVuState& mvu, const x86RegXMM& reg)
{
	switch (Dest(mvu))
	{
		case 4: EmitSimdOpRegRegImm8(Simd::PSHUFD, reg, reg, 0xe1); break;
		case 2: EmitSimdOpRegRegImm8(Simd::PSHUFD, reg, reg, 0xc6); break;
		case 1: EmitSimdOpRegRegImm8(Simd::PSHUFD, reg, reg, 0x27); break;
		default: break;
	}
}

void Release(MicroVuState& mvu, const x86RegXMM& reg)
{
	if (!reg.IsEmpty())
		Alloc(mvu).clearNeeded(reg);
}

x86RegXMM TempOr(MicroVuState& mvu, const x86RegXMM& given, bool& taken)
{
	taken = given.IsEmpty();
	return taken ? Alloc(mvu).allocTemp() : given;
}

// Maximum and minimum order the operands as sign-magnitude integers, so that the result is always one of the two
// bit patterns (never a NaN SSE made up) and -0 is below +0. Nothing is clamped.
void MinMaxPS(MicroVuState& mvu, const x86RegXMM& dest, const x86RegXMM& src, const x86RegXMM& t1in,
			  const x86RegXMM& t2in, bool max)
{
	bool own1, own2;
	const x86RegXMM t1 = TempOr(mvu, t1in, own1);
	const x86RegXMM t2 = TempOr(mvu, t2in, own2);
	// The key: negative values get their 31 magnitude bits inverted, so a signed compare orders them.
	auto key = [&](const x86RegXMM& k, const x86RegXMM& v)
	{
		EmitMovapsRegReg(Simd::MOVAPS, k, v);
		SimdShiftImm(Simd::PSRAD, k, 31);
		SimdShiftImm(Simd::PSRLD, k, 1);
		EmitSimdOpRegReg(Simd::PXOR, k, v);
	};
	key(t1, dest);
	key(t2, src);
	const x86RegXMM mask = max ? t1 : t2;
	EmitSimdOpRegReg(Simd::PCMPGTD, mask, max ? t2 : t1); // where dest is the one to keep
	EmitSimdOpRegReg(Simd::PAND, dest, mask);
	EmitSimdOpRegReg(Simd::PANDN, mask, src);
	EmitSimdOpRegReg(Simd::POR, dest, mask);
	if (own1)
		Release(mvu, t1);
	if (own2)
		Release(mvu, t2);
}

alignas(16) const u32 s_minMaxAnd[4] = {0xffffffff, 0x80000000, 0xffffffff, 0x80000000};
alignas(16) const u32 s_minMaxOr[4] = {0, 0x40000000, 0, 0x40000000};

// Lane x only: each float becomes a double whose high word is its sign with a fixed exponent and whose low word
// is its bits, which orders as sign-magnitude; the chosen double's low word is the chosen float.
void MinMaxSS(MicroVuState& mvu, const x86RegXMM& dest, const x86RegXMM& src, const x86RegXMM& t1in, bool max)
{
	bool own;
	const x86RegXMM t = TempOr(mvu, t1in, own);
	EmitShufps(dest, src, 0);
	EmitSimdOpRegMem(Simd::PAND, dest, ptr128[s_minMaxAnd]);
	EmitSimdOpRegMem(Simd::POR, dest, ptr128[s_minMaxOr]);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, t, dest, 0xee);
	EmitSimdOpRegReg(max ? Simd::MAX.PD : Simd::MIN.PD, dest, t);
	if (own)
		Release(mvu, t);
}

void vuMaxPS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM& t2)
{
	MinMaxPS(mvu, d, s, t1, t2, true);
}
void vuMinPS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM& t2)
{
	MinMaxPS(mvu, d, s, t1, t2, false);
}
void vuMaxSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	MinMaxSS(mvu, d, s, t1, true);
}
void vuMinSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	MinMaxSS(mvu, d, s, t1, false);
}

// Single-lane ADDi. With the add/sub game fix it reproduces how the unit aligns operands of different exponents:
// the smaller one loses the mantissa bits shifted out (all of it, keeping only its sign, from 25 places on).
// That form clamps nothing.
void addiSS(MicroVuState& mvu, const x86RegXMM& dest, const x86RegXMM& src, const x86RegXMM& t1in,
			const x86RegXMM& t2in)
{
	if (!EmuConfig.Gamefixes.VuAddSubHack)
	{
		clampedAddSS(mvu, dest, src, t1in, t2in);
		return;
	}
	bool own1, own2;
	const x86RegXMM t1 = TempOr(mvu, t1in, own1);
	const x86RegXMM t2 = TempOr(mvu, t2in, own2);
	EmitMovapsRegReg(Simd::MOVAPS, t1, dest);
	EmitMovapsRegReg(Simd::MOVAPS, t2, src);
	// ECX = exponent(dest) - exponent(src), signs ignored; EDX and EAX get the masks of dest and src.
	EmitMovdFromXmm(ecx, dest);
	EmitGroup2Reg(G2::SHR, ecx, 23);
	EmitMovdFromXmm(eax, src);
	EmitGroup2Reg(G2::SHR, eax, 23);
	EmitGroup1RegImm(G1::AND, ecx, 0xff);
	EmitGroup1RegImm(G1::AND, eax, 0xff);
	EmitGroup1RegReg(G1::SUB, ecx, eax);
	EmitMovRegImm(edx, -1);
	EmitMovRegImm(eax, -1);
	EmitGroup1RegImm(G1::CMP, ecx, 25);
	const PendingJump srcSign = EmitJump(Cond::GE, 1);
	EmitGroup1RegImm(G1::CMP, ecx, 0);
	const PendingJump srcShift = EmitJump(Cond::G, 1);
	const PendingJump equal = EmitJump(Cond::E, 1);
	EmitGroup1RegImm(G1::CMP, ecx, -25);
	const PendingJump destSign = EmitJump(Cond::LE, 1);
	// -25 < d < 0: dest loses -d - 1 bits.
	EmitGroup3Reg(G3::NEG, ecx);
	EmitIncDec(IncDec::DEC, ecx);
	EmitGroup2RegCL(G2::SHL, edx);
	const PendingJump done1 = EmitJump(Cond::Always, 1);
	destSign.SetTarget();
	EmitMovRegImm(edx, static_cast<s32>(0x80000000));
	const PendingJump done2 = EmitJump(Cond::Always, 1);
	srcShift.SetTarget();
	EmitIncDec(IncDec::DEC, ecx);
	EmitGroup2RegCL(G2::SHL, eax);
	const PendingJump done3 = EmitJump(Cond::Always, 1);
	srcSign.SetTarget();
	EmitMovRegImm(eax, static_cast<s32>(0x80000000));
	done1.SetTarget();
	done2.SetTarget();
	done3.SetTarget();
	equal.SetTarget();
	EmitMovdToXmm(dest, edx);
	EmitMovdToXmm(src, eax);
	EmitSimdOpRegReg(Simd::ANDPS, dest, t1);
	EmitSimdOpRegReg(Simd::ANDPS, src, t2);
	EmitSimdOpRegReg(Simd::ADD.SS, dest, src);
	if (own1)
		Release(mvu, t1);
	if (own2)
		Release(mvu, t2);
}

constexpr MicroFmacOpFn fmacPackedOps[6] = {clampedAddPS, clampedSubPS, clampedMulPS, vuMaxPS, vuMinPS, clampedAddPS};
constexpr MicroFmacOpFn fmacScalarOps[6] = {clampedAddSS, clampedSubSS, clampedMulSS, vuMaxSS, vuMinSS, addiSS};

MicroFmacOpFn OpFor(const MicroVuState& mvu, FmacOp op)
{
	return (Single(mvu) ? fmacScalarOps : fmacPackedOps)[static_cast<int>(op)];
}

struct FmacOperand
{
	x86RegXMM reg;
	x86RegXMM scratch; // reg again when it may be overwritten, none for a cached register
};

// The second operand of an FMAC op, by its form; the caller releases reg.
FmacOperand fetchFmacOperand(MicroVuState& mvu, Kind kind)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const u32 dest = Dest(mvu), ft = VuField::ft(mvu.code);
	const bool extra = EmuConfig.Cpu.Recompiler.vuExtraOverflow;
	switch (kind)
	{
		case Kind::Register:
			if (Single(mvu) && dest != 8)
			{
				const x86RegXMM r = ra.allocReg(ft, 0, dest, true);
				return {r, r};
			}
			if (extra)
			{
				const x86RegXMM r = ra.allocReg(ft, 0, 15, true);
				return {r, r};
			}
			return {ra.allocReg(ft, -1, 0), none};
		case Kind::Broadcast:
		{
			const x86RegXMM src = ra.allocReg(ft, -1, 0);
			const x86RegXMM t = ra.allocTemp();
			EmitSimdOpRegRegImm8(Simd::PSHUFD, t, src, static_cast<u8>(VuField::bc(mvu.code) * 0x55));
			ra.clearNeeded(src);
			return {t, t};
		}
		case Kind::I:
		{
			const x86RegXMM r = ra.allocReg(MicroVuRegAlloc::RegI, 0, static_cast<int>(dest), true);
			return {r, r};
		}
		case Kind::Q:
		default:
		{
			const s32 instance = mvu.pair().qRead & 1;
			if (!extra && Single(mvu) && instance == 0)
				return {xmm7, none};
			const x86RegXMM t = ra.allocTemp();
			EmitSimdOpRegRegImm8(Simd::PSHUFD, t, xmm7, static_cast<u8>(instance * 0x55));
			return {t, t};
		}
	}
}

void ClampIf(MicroVuState& mvu, int clampMask, int bit, const x86RegXMM& reg)
{
	if (clampMask & bit)
		clampPreserveSign(mvu, reg, none, Dest(mvu), false);
}

// SUB and SUBA of a register from itself: +0 whatever the register holds (Inf - Inf too), without reading it.
bool emitSubSelfZero(MicroVuState& mvu, FmacOp op, bool toAcc)
{
	if (op != FmacOp::Sub || VuField::fs(mvu.code) != VuField::ft(mvu.code))
		return false;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM r = ra.allocTemp();
	ra.setEntry(r, toAcc ? MicroVuRegAlloc::RegAcc : static_cast<int>(VuField::fd(mvu.code)),
				static_cast<int>(Dest(mvu)));
	EmitSimdOpRegReg(Simd::PXOR, r, r);
	emitFlagUpdate(mvu, r, none, none);
	ra.clearNeeded(r);
	return true;
}

void CompileFmacOp(MicroVuState& mvu, Kind kind, FmacOp op, bool toAcc, int clampMask)
{
	if (kind == Kind::Register && emitSubSelfZero(mvu, op, toAcc))
		return;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const int dest = static_cast<int>(Dest(mvu));
	const int fs = static_cast<int>(VuField::fs(mvu.code)), fd = static_cast<int>(VuField::fd(mvu.code));
	const FmacOperand ft = fetchFmacOperand(mvu, kind);
	x86RegXMM fsReg, acc;
	if (!toAcc)
		fsReg = ra.allocReg(fs, fd, dest, true);
	else
	{
		fsReg = ra.allocReg(fs, 0, dest, true);
		acc = ra.allocReg(dest == 15 ? -1 : MicroVuRegAlloc::RegAcc, MicroVuRegAlloc::RegAcc, 15, false);
		SwapLane(mvu, acc);
	}
	ClampIf(mvu, clampMask, 1, ft.reg);
	ClampIf(mvu, clampMask, 2, fsReg);
	OpFor(mvu, op)(mvu, fsReg, ft.reg, none, none);
	if (toAcc)
	{
		if (Single(mvu))
		{
			if (acc.Id != fsReg.Id)
				EmitSimdOpRegReg(Simd::MOVSS.Load, acc, fsReg);
		}
		else
			mergeXmmLanes(static_cast<u32>(dest), false, acc, fsReg);
		emitFlagUpdate(mvu, acc, fsReg, ft.scratch);
		SwapLane(mvu, acc);
		ra.clearNeeded(acc);
	}
	else
		emitFlagUpdate(mvu, fsReg, ft.scratch, none);
	ra.clearNeeded(fsReg);
	Release(mvu, ft.reg);
}

// ACC for the multiply-adds: the cached copy when it is clean or whole, else loaded (and recorded clean).
x86RegXMM AccForMulAdd(MicroVuState& mvu)
{
	return Alloc(mvu).allocReg(MicroVuRegAlloc::RegAcc, -1, 0, false);
}

void CompileMulAdd(MicroVuState& mvu, Kind kind, int clampMask)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const int dest = static_cast<int>(Dest(mvu));
	const FmacOperand ft = fetchFmacOperand(mvu, kind);
	const x86RegXMM acc = AccForMulAdd(mvu);
	const x86RegXMM fd =
		ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), static_cast<int>(VuField::fd(mvu.code)), dest, true);
	SwapLane(mvu, acc);
	ClampIf(mvu, clampMask, 1, ft.reg);
	ClampIf(mvu, clampMask, 2, fd);
	ClampIf(mvu, clampMask, 4, acc);
	OpFor(mvu, FmacOp::Mul)(mvu, fd, ft.reg, none, none);
	OpFor(mvu, FmacOp::Add)(mvu, fd, acc, none, none);
	SwapLane(mvu, acc);
	emitFlagUpdate(mvu, fd, ft.scratch, none);
	ra.clearNeeded(fd);
	Release(mvu, ft.reg);
	ra.clearNeeded(acc);
}

void CompileMulSub(MicroVuState& mvu, Kind kind)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const int dest = static_cast<int>(Dest(mvu));
	const FmacOperand ft = fetchFmacOperand(mvu, kind);
	const x86RegXMM p = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), 0, dest, true);
	const x86RegXMM d = ra.allocReg(MicroVuRegAlloc::RegAcc, static_cast<int>(VuField::fd(mvu.code)), dest, true);
	OpFor(mvu, FmacOp::Mul)(mvu, p, ft.reg, none, none);
	OpFor(mvu, FmacOp::Sub)(mvu, d, p, none, none);
	emitFlagUpdate(mvu, d, p, ft.scratch);
	ra.clearNeeded(d);
	Release(mvu, ft.reg);
	ra.clearNeeded(p);
}

void CompileMulAccumulate(MicroVuState& mvu, Kind kind, bool subtract, int clampMask)
{
	MicroVuRegAlloc& ra = Alloc(mvu);
	const int dest = static_cast<int>(Dest(mvu));
	const FmacOperand ft = fetchFmacOperand(mvu, kind);
	const x86RegXMM p = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), 0, dest, true);
	const x86RegXMM acc = AccForMulAdd(mvu);
	ra.setEntry(acc, MicroVuRegAlloc::RegAcc, 15); // the whole ACC is written back
	SwapLane(mvu, acc);
	ClampIf(mvu, clampMask, 1, ft.reg);
	ClampIf(mvu, clampMask, 2, p);
	OpFor(mvu, FmacOp::Mul)(mvu, p, ft.reg, none, none);
	const FmacOp addSub = subtract ? FmacOp::Sub : FmacOp::Add;
	if (Single(mvu) || dest == 15)
	{
		OpFor(mvu, addSub)(mvu, acc, p, none, none);
		emitFlagUpdate(mvu, acc, p, ft.scratch);
		SwapLane(mvu, acc);
	}
	else
	{
		const x86RegXMM t = ra.allocTemp();
		EmitMovapsRegReg(Simd::MOVAPS, t, acc);
		fmacPackedOps[static_cast<int>(addSub)](mvu, t, p, none, none);
		mergeXmmLanes(static_cast<u32>(dest), false, acc, t);
		emitFlagUpdate(mvu, acc, p, ft.scratch);
		ra.clearNeeded(t);
	}
	ra.clearNeeded(acc);
	ra.clearNeeded(p);
	Release(mvu, ft.reg);
}

void emitFmacOp(MicroVuState& mvu, int pass, Kind kind, FmacOp op, bool toAcc, int clampMask)
{
	const bool noFlags = op == FmacOp::Max || op == FmacOp::Min;
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, toAcc, noFlags); break;
		case PassCompile: CompileFmacOp(mvu, kind, op, toAcc, clampMask); break;
		case PassFlagScan:
			if (!noFlags)
				ReportsFlags(mvu);
			break;
		default: break;
	}
}

void emitFmacMulAdd(MicroVuState& mvu, int pass, Kind kind, int clampMask)
{
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, false, false); break;
		case PassCompile: CompileMulAdd(mvu, kind, clampMask); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

void emitFmacMulSub(MicroVuState& mvu, int pass, Kind kind)
{
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, false, false); break;
		case PassCompile: CompileMulSub(mvu, kind); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

void emitFmacMulAccumulate(MicroVuState& mvu, int pass, Kind kind, bool subtract, int clampMask)
{
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, true, false); break;
		case PassCompile: CompileMulAccumulate(mvu, kind, subtract, clampMask); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

// ITOF, FTOI and ABS: fs read and ft written under dest, no flags.
void AnalyseConversion(MicroVuState& mvu)
{
	const u32 dest = Dest(mvu);
	microVuReadVfUpper(mvu, VuField::fs(mvu.code), dest, false);
	microVuWriteVfUpper(mvu, VuField::ft(mvu.code), dest);
}

// The register of a conversion: fs, to be written to ft (in place when they are one register and dest is full).
x86RegXMM ConversionReg(MicroVuState& mvu)
{
	const int fs = static_cast<int>(VuField::fs(mvu.code)), ft = static_cast<int>(VuField::ft(mvu.code));
	return Alloc(mvu).allocReg(fs, ft, static_cast<int>(Dest(mvu)), !(fs == ft && FullDest(mvu)));
}

alignas(16) const float s_itofScale[3][4] = {{1.0f / 16, 1.0f / 16, 1.0f / 16, 1.0f / 16},
											 {1.0f / 4096, 1.0f / 4096, 1.0f / 4096, 1.0f / 4096},
											 {1.0f / 32768, 1.0f / 32768, 1.0f / 32768, 1.0f / 32768}};
alignas(16) const float s_ftoiScale[3][4] = {{16, 16, 16, 16}, {4096, 4096, 4096, 4096}, {32768, 32768, 32768, 32768}};

// scale: -1 none, else the row of the scale tables (4, 12, 15 fraction bits).
void emitItof(MicroVuState& mvu, int pass, int scale)
{
	if (pass == PassAnalyse)
		AnalyseConversion(mvu);
	if (pass != PassCompile || VuField::ft(mvu.code) == 0)
		return;
	const x86RegXMM r = ConversionReg(mvu);
	EmitSimdOpRegReg(Simd::CVTDQ2PS, r, r);
	if (scale >= 0)
		EmitSimdOpRegMem(Simd::MUL.PS, r, ptr128[s_itofScale[scale]]);
	Alloc(mvu).clearNeeded(r);
}

// Truncates; out-of-range values and NaNs become 0x7fffffff when their sign is clear and 0x80000000 when set.
void emitFtoi(MicroVuState& mvu, int pass, int scale)
{
	if (pass == PassAnalyse)
		AnalyseConversion(mvu);
	if (pass != PassCompile || VuField::ft(mvu.code) == 0)
		return;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM r = ConversionReg(mvu);
	const x86RegXMM t1 = ra.allocTemp();
	const x86RegXMM t2 = ra.allocTemp();
	EmitMovapsRegReg(Simd::MOVAPS, t1, r);
	if (scale >= 0)
		EmitSimdOpRegMem(Simd::MUL.PS, r, ptr128[s_ftoiScale[scale]]);
	EmitSimdOpRegReg(Simd::CVTTPS2DQ, r, r);
	EmitSimdOpRegMem(Simd::PXOR, t1, ptr128[vuSignMask]);
	SimdShiftImm(Simd::PSRAD, t1, 31); // all-ones where the input was not negative
	EmitMovapsRegReg(Simd::MOVAPS, t2, r);
	EmitSimdOpRegMem(Simd::PCMPEQD, t2, ptr128[vuSignMask]); // all-ones where the conversion overflowed
	EmitSimdOpRegReg(Simd::ANDPS, t1, t2);
	EmitSimdOpRegReg(Simd::PADDD, r, t1);
	ra.clearNeeded(r);
	ra.clearNeeded(t1);
	ra.clearNeeded(t2);
}

void emitAbs(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseConversion(mvu);
	if (pass != PassCompile || VuField::ft(mvu.code) == 0)
		return;
	const x86RegXMM r = ConversionReg(mvu);
	EmitSimdOpRegMem(Simd::ANDPS, r, ptr128[vuAbsMask]);
	Alloc(mvu).clearNeeded(r);
}

// OPMULA and OPMSUB: the register-form FMAC analysis done inline.
void AnalyseOuterProduct(MicroVuState& mvu, bool writesFd)
{
	const u32 dest = VuField::dest(mvu.code);
	mvu.pair().doStatus = 1;
	microVuReadVfUpper(mvu, VuField::fs(mvu.code), dest, false);
	microVuReadVfUpper(mvu, VuField::ft(mvu.code), dest, true);
	if (writesFd)
		microVuWriteVfUpper(mvu, VuField::fd(mvu.code), dest);
}
} // namespace

// clang-format off
#define MVU_FMAC_BC(NAME, OP, ACC, CLAMP)                                                                              \
	void mVU_##NAME##x(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##y(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##z(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##w(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }
#define MVU_FMAC(NAME, KIND, OP, ACC, CLAMP)                                                                           \
	void mVU_##NAME(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::KIND, OP, ACC, CLAMP); }

MVU_FMAC_BC(ADD, FmacOp::Add, false, 0)
MVU_FMAC_BC(SUB, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC_BC(MUL, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC_BC(MAX, FmacOp::Max, false, 0)
MVU_FMAC_BC(MINI, FmacOp::Min, false, 0)
MVU_FMAC_BC(ADDA, FmacOp::Add, true, 0)
MVU_FMAC_BC(SUBA, FmacOp::Sub, true, 0)
MVU_FMAC_BC(MULA, FmacOp::Mul, true, 2)

MVU_FMAC(ADDq, Q, FmacOp::Add, false, 0)
MVU_FMAC(ADD, Register, FmacOp::Add, false, 0)
MVU_FMAC(ADDi, I, FmacOp::AddI, false, 0)
MVU_FMAC(SUBq, Q, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(SUBi, I, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(SUB, Register, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(MULq, Q, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MULi, I, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MUL, Register, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MAXi, I, FmacOp::Max, false, 0)
MVU_FMAC(MAX, Register, FmacOp::Max, false, 0)
MVU_FMAC(MINIi, I, FmacOp::Min, false, 0)
MVU_FMAC(MINI, Register, FmacOp::Min, false, 0)
MVU_FMAC(ADDAq, Q, FmacOp::Add, true, 0)
MVU_FMAC(ADDAi, I, FmacOp::Add, true, 0)
MVU_FMAC(ADDA, Register, FmacOp::Add, true, 0)
MVU_FMAC(SUBAq, Q, FmacOp::Sub, true, 0)
MVU_FMAC(SUBAi, I, FmacOp::Sub, true, 0)
MVU_FMAC(SUBA, Register, FmacOp::Sub, true, 0)
MVU_FMAC(MULAq, Q, FmacOp::Mul, true, 0)
MVU_FMAC(MULAi, I, FmacOp::Mul, true, 0)
MVU_FMAC(MULA, Register, FmacOp::Mul, true, 0)

void mVU_MADDx(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDy(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDz(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDw(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, mvu.cop2Macro ? 7 : 2); }
void mVU_MADDq(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Q, 0); }
void mVU_MADDi(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::I, 0); }
void mVU_MADD(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Register, 0); }

void mVU_MSUBx(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBy(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBz(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBw(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBq(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Q); }
void mVU_MSUBi(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::I); }
void mVU_MSUB(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Register); }

void mVU_MADDAx(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAy(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAz(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAw(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAq(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Q, false, 0); }
void mVU_MADDAi(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::I, false, 0); }
void mVU_MADDA(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Register, false, 0); }
void mVU_MSUBAx(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAy(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAz(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAw(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAq(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Q, true, 0); }
void mVU_MSUBAi(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::I, true, 0); }
void mVU_MSUBA(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Register, true, 0); }

void mVU_ITOF0(MicroVuState& mvu, int pass) { emitItof(mvu, pass, -1); }
void mVU_ITOF4(MicroVuState& mvu, int pass) { emitItof(mvu, pass, 0); }
void mVU_ITOF12(MicroVuState& mvu, int pass) { emitItof(mvu, pass, 1); }
void mVU_ITOF15(MicroVuState& mvu, int pass) { emitItof(mvu, pass, 2); }
void mVU_FTOI0(MicroVuState& mvu, int pass) { emitFtoi(mvu, pass, -1); }
void mVU_FTOI4(MicroVuState& mvu, int pass) { emitFtoi(mvu, pass, 0); }
void mVU_FTOI12(MicroVuState& mvu, int pass) { emitFtoi(mvu, pass, 1); }
void mVU_FTOI15(MicroVuState& mvu, int pass) { emitFtoi(mvu, pass, 2); }
void mVU_ABS(MicroVuState& mvu, int pass) { emitAbs(mvu, pass); }
// clang-format on

// The clip flag: the judgement of x, y, z against +-|w| in bits 0-5, the three before it moved up 6 bits. The
// compares use the unclamped values.
void mVU_CLIP(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
	{
		microVuReadVfUpper(mvu, VuField::fs(mvu.code), Dest(mvu), false);
		microVuReadVfUpper(mvu, VuField::ft(mvu.code), 1, true);
		mvu.pair().doClip = 1;
		return;
	}
	if (pass != PassCompile)
		return;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM fs = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), 0, 15, true);
	const x86RegXMM w = ra.allocReg(static_cast<int>(VuField::ft(mvu.code)), 0, 1, true);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, w, w, 0x00);
	const x86RegXMM n = ra.allocTemp();
	EmitMovRegMem(eax, microVuClipFlag(mvu, mvu.pair().clipPrev));
	EmitGroup2Reg(G2::SHL, eax, 6);
	EmitSimdOpRegMem(Simd::ANDPS, w, ptr128[vuAbsMask]);
	EmitMovapsRegReg(Simd::MOVAPS, n, w);
	EmitSimdOpRegMem(Simd::POR, n, ptr128[vuSignMask]);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::NLE, n, fs); // fs < -|w| (or unordered)
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::LT, w, fs);  // |w| < fs
	EmitMovapsRegReg(Simd::MOVAPS, fs, w);
	EmitSimdOpRegReg(Simd::UNPCKLPS, w, n);  // x+, x-, y+, y-
	EmitSimdOpRegReg(Simd::UNPCKHPS, fs, n); // z+, z-, w+, w-
	EmitMovmskps(ecx, fs);
	EmitGroup1RegImm(G1::AND, ecx, 3);
	EmitGroup2Reg(G2::SHL, ecx, 4);
	EmitGroup1RegReg(G1::OR, eax, ecx);
	EmitMovmskps(ecx, w);
	EmitGroup1RegImm(G1::AND, ecx, 0xf);
	EmitGroup1RegReg(G1::OR, eax, ecx);
	EmitGroup1RegImm(G1::AND, eax, 0xffffff);
	EmitMovMemReg(microVuClipFlag(mvu, mvu.pair().clipWrite), eax);
	ra.clearNeeded(fs);
	ra.clearNeeded(w);
	ra.clearNeeded(n);
}

// The outer products work on whole registers: y, z, x times z, x, y.
void mVU_OPMULA(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseOuterProduct(mvu, false);
	else if (pass == PassFlagScan)
		ReportsFlags(mvu);
	if (pass != PassCompile)
		return;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const int dest = static_cast<int>(Dest(mvu));
	const x86RegXMM ft = ra.allocReg(static_cast<int>(VuField::ft(mvu.code)), 0, dest, true);
	const x86RegXMM a = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), MicroVuRegAlloc::RegAcc, dest, true);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, a, a, 0xc9);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, ft, ft, 0xd2);
	clampedMulPS(mvu, a, ft, none, none);
	ra.clearNeeded(ft);
	emitFlagUpdate(mvu, a, none, none);
	ra.clearNeeded(a);
}

void mVU_OPMSUB(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseOuterProduct(mvu, true);
	else if (pass == PassFlagScan)
		ReportsFlags(mvu);
	if (pass != PassCompile)
		return;
	MicroVuRegAlloc& ra = Alloc(mvu);
	const x86RegXMM ft = ra.allocReg(static_cast<int>(VuField::ft(mvu.code)), 0, 15, true);
	const x86RegXMM fs = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), 0, 15, true);
	const x86RegXMM d = ra.allocReg(MicroVuRegAlloc::RegAcc, static_cast<int>(VuField::fd(mvu.code)),
									static_cast<int>(Dest(mvu)), true);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, fs, fs, 0xc9);
	EmitSimdOpRegRegImm8(Simd::PSHUFD, ft, ft, 0xd2);
	clampedMulPS(mvu, fs, ft, none, none);
	clampedSubPS(mvu, d, fs, none, none);
	ra.clearNeeded(fs);
	ra.clearNeeded(ft);
	emitFlagUpdate(mvu, d, none, none);
	ra.clearNeeded(d);
}

void mVU_NOP(MicroVuState&, int) {}
