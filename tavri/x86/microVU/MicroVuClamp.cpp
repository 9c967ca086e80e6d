/*
 * Emits the SSE sequences that bound float lanes, and the arithmetic wrapped in them. ClampedOp
 * runs both operands through clampOperand, emits the operation, then passes the result to
 * clampResult; clampPreserveSign does the operand work and falls back to clampFinite when signs
 * need not be kept. The options are read while emitting, so a changed option affects only code
 * compiled afterwards.
 */
#include "x86/microVU/MicroVuClamp.h"

#include "x86/microVU/MicroVuLaneMoves.h"

#include "Config.h"

#include "emitter/HostCpu.h"

using namespace x86Emitter;

alignas(16) const u32 vuMaxFloat[4] = {0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff};
alignas(16) const u32 vuMinFloat[4] = {0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff};
alignas(16) const u32 vuSignMask[4] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
alignas(16) const u32 vuAbsMask[4] = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
// The other three lanes hold the largest signed and the largest unsigned integer, so PMINSD and
// PMINUD, which have no single-lane form, leave those lanes unchanged.
alignas(16) const u32 vuMaxFloatX[4] = {0x7f7fffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
alignas(16) const u32 vuMinFloatX[4] = {0xff7fffff, 0xffffffff, 0xffffffff, 0xffffffff};

namespace
{
// MINPS/MAXPS return their second operand when either is a NaN, so a NaN becomes the bound of the first one.
void EmitMinMax(const x86RegXMM& reg, bool single)
{
	EmitSimdOpRegMem(single ? Simd::MIN.SS : Simd::MIN.PS, reg, ptr128[vuMaxFloat]);
	EmitSimdOpRegMem(single ? Simd::MAX.SS : Simd::MAX.PS, reg, ptr128[vuMinFloat]);
}

const EmuSettings::RecompilerOptions& Options()
{
	return EmuConfig.Cpu.Recompiler;
}

void ClampedOp(MicroVuState& mvu, const SimdOpcode& op, bool single, const x86RegXMM& dest, const x86RegXMM& src,
			   const x86RegXMM& temp1)
{
	const u32 mask = single ? 8 : 15;
	clampOperand(mvu, dest, temp1, mask);
	// The source register is clamped in place, so its old value is lost to the caller too. temp1
	// must be neither dest nor src, as it may be overwritten while they are live.
	clampOperand(mvu, src, temp1, mask);
	EmitSimdOpRegReg(op, dest, src);
	clampResult(dest, mask);
}
} // namespace

void clampFinite(const x86RegXMM& reg, u32 mask, bool extra)
{
	const auto& opt = Options();
	if ((opt.vuExtraOverflow && extra) || (!opt.vuExtraOverflow && opt.vuOverflow))
		EmitMinMax(reg, isSingleLane(mask));
}

void clampPreserveSign(MicroVuState& mvu, const x86RegXMM& reg, const x86RegXMM& temp, u32 mask, bool extra)
{
	const auto& opt = Options();
	if (!(opt.vuSignOverflow && (!opt.vuExtraOverflow || extra)))
	{
		clampFinite(reg, mask, extra);
		return;
	}
	const bool single = isSingleLane(mask);
	if (HostCpu.HasSSE4_1())
	{
		// As integers a positive lane above the largest finite float is +Inf or a positive NaN, and a negative
		// lane above the smallest is -Inf or a negative NaN (unsigned); everything else is left as it is.
		EmitSimdOpRegMem(Simd::PMINSD, reg, ptr128[single ? vuMaxFloatX : vuMaxFloat]);
		// Positive lanes lie below this bound as unsigned numbers, so only negative ones can
		// change: -Inf, 0xff800000, becomes 0xff7fffff, while the signed step before turned +Inf,
		// 0x7f800000, into 0x7f7fffff.
		EmitSimdOpRegMem(Simd::PMINUD, reg, ptr128[single ? vuMinFloatX : vuMinFloat]);
		return;
	}
	const bool borrow = temp.IsEmpty();
	// The modulo keeps the choice within xmm0 to xmm7 and different from reg: for register 7 it
	// gives 0.
	const x86RegXMM t = borrow ? x86RegXMM((reg.Id + 1) % 8) : temp;
	if (borrow)
		EmitMovapsStore(Simd::MOVAPS, ptr128[mvu.xmmBackup], t);
	// The signs are saved first because the min and max turn a negative NaN into the positive
	// bound: 0xffc00000 becomes 0x7f7fffff, and the OR with 0x80000000 makes it 0xff7fffff. Lanes
	// outside a single-lane clamp only get their own sign back.
	EmitMovapsRegReg(Simd::MOVAPS, t, reg);
	EmitSimdOpRegMem(Simd::ANDPS, t, ptr128[vuSignMask]);
	EmitMinMax(reg, single);
	EmitSimdOpRegReg(Simd::ORPS, reg, t);
	if (borrow)
		EmitMovapsLoad(Simd::MOVAPS, t, ptr128[mvu.xmmBackup]);
}

void clampOperand(MicroVuState& mvu, const x86RegXMM& reg, const x86RegXMM& temp, u32 mask)
{
	if (Options().vuExtraOverflow)
		clampPreserveSign(mvu, reg, temp, mask, true);
}

void clampResult(const x86RegXMM& reg, u32 mask)
{
	// With vuSignOverflow the result is left as it is, so an infinity lasts until a later operand
	// clamp meets it.
	if (Options().vuExtraOverflow && !Options().vuSignOverflow)
		clampFinite(reg, mask, true);
}

void clampedAddPS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::ADD.PS, false, d, s, t1);
}
void clampedSubPS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::SUB.PS, false, d, s, t1);
}
void clampedMulPS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::MUL.PS, false, d, s, t1);
}
void clampedAddSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::ADD.SS, true, d, s, t1);
}
void clampedSubSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::SUB.SS, true, d, s, t1);
}
void clampedMulSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::MUL.SS, true, d, s, t1);
}
void clampedDivSS(MicroVuState& mvu, const x86RegXMM& d, const x86RegXMM& s, const x86RegXMM& t1, const x86RegXMM&)
{
	ClampedOp(mvu, Simd::DIV.SS, true, d, s, t1);
}
