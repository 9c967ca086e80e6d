#include "x86/superVU/SuperVuUpperOps.h"

#include "x86/RecSlotAllocator.h"

#include "Config.h"

using namespace x86Emitter;

// The truncating add of the add/sub game fix: before adding, the operand with the smaller exponent loses the bits
// that lie more than one place below the other's precision once aligned (all of them, keeping its sign, when the
// exponents are 25 or more apart). It stands in for the unit's adder, which does not round what it shifts out.
namespace
{
// Shared by both units' code; each sequence stores before it loads, with no call in between.
alignas(16) u32 s_aSave[4];
alignas(16) u32 s_bSave[4];
alignas(16) u32 s_maskA[4];
alignas(16) u32 s_maskB[4];
u32 s_ecxSave;

// A temporary that is not ECX (ECX is the shift count).
int ShiftTemp()
{
	const int r = x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite);
	if (r != ecx.Id)
		return r;
	const int other = x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite);
	x86SlotFree(r);
	return other;
}

// ECX holds d = exp(A) - exp(B). Emits the four truncating cases; `clearB(mask in r)`, `clearA(mask in r)` apply a
// mask, `signOnlyB` and `signOnlyA` the sign-only ones. Every path ends at the returned join.
template <typename ClearA, typename ClearB, typename SignA, typename SignB>
void Cases(const x86Reg32& r, ClearA clearA, ClearB clearB, SignA signOnlyA, SignB signOnlyB)
{
	EmitGroup1RegImm(G1::CMP, ecx, 25);
	const PendingJump big = EmitJump(Cond::GE, 1);
	EmitGroup1RegImm(G1::CMP, ecx, 0);
	const PendingJump pos = EmitJump(Cond::G, 1);
	const PendingJump same = EmitJump(Cond::E, 1);
	EmitGroup1RegImm(G1::CMP, ecx, -25);
	const PendingJump small = EmitJump(Cond::LE, 1);
	// -24 to -1: A & (~0 << (-d - 1))
	EmitGroup3Reg(G3::NEG, ecx);
	EmitIncDec(IncDec::DEC, ecx);
	EmitMovRegImm(r, -1);
	EmitGroup2RegCL(G2::SHL, r);
	clearA();
	const PendingJump done1 = EmitJump(Cond::Always, 1);
	big.SetTarget();
	signOnlyB();
	const PendingJump done2 = EmitJump(Cond::Always, 1);
	pos.SetTarget();
	// 1 to 24: B & (~0 << (d - 1))
	EmitIncDec(IncDec::DEC, ecx);
	EmitMovRegImm(r, -1);
	EmitGroup2RegCL(G2::SHL, r);
	clearB();
	const PendingJump done3 = EmitJump(Cond::Always, 1);
	small.SetTarget();
	signOnlyA();
	done1.SetTarget();
	done2.SetTarget();
	done3.SetTarget();
	same.SetTarget();
}
} // namespace

void superVuEmitAddSs(const x86RegXMM& a, const u32* b)
{
	if (!EmuConfig.Gamefixes.VuAddSubHack)
	{
		EmitSimdOpRegMem(Simd::ADD.SS, a, ptr32[b]);
		return;
	}
	const int t = ShiftTemp();
	const x86Reg32 r(t);
	EmitMovMemReg(ptr32[&s_ecxSave], ecx);
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_aSave], a);
	EmitMovdFromXmm(ecx, a);
	EmitGroup2Reg(G2::SHR, ecx, 23);
	EmitMovRegMem(r, ptr32[b]);
	EmitMovMemReg(ptr32[&s_bSave[0]], r);
	EmitGroup2Reg(G2::SHR, r, 23);
	EmitGroup1RegImm(G1::AND, ecx, 0xff);
	EmitGroup1RegImm(G1::AND, r, 0xff);
	EmitGroup1RegReg(G1::SUB, ecx, r);
	// A becomes the mask for its own saved copy: all ones but in lane x where A is cut.
	const auto maskAFromR = [&]
	{
		EmitSimdOpRegReg(Simd::PCMPEQB, a, a);
		EmitPinsrw(a, r, 0);
		EmitGroup2Reg(G2::SHR, r, 16);
		EmitPinsrw(a, r, 1);
	};
	const auto allOnes = [&] { EmitSimdOpRegReg(Simd::PCMPEQB, a, a); };
	Cases(
		r, maskAFromR,
		[&]
		{
			EmitAluMemReg(G1::AND, ptr32[&s_bSave[0]], r);
			allOnes();
		},
		[&]
		{
			EmitMovRegImm(r, static_cast<s32>(0x80000000));
			maskAFromR();
		},
		[&]
		{
			EmitMovRegImm(r, static_cast<s32>(0x80000000));
			EmitAluMemReg(G1::AND, ptr32[&s_bSave[0]], r);
			allOnes();
		});
	// On the d = 0 path A still holds its value: ANDing it with its copy leaves it.
	EmitSimdOpRegMem(Simd::ANDPS, a, ptr128[s_aSave]);
	EmitSimdOpRegMem(Simd::ADD.SS, a, ptr32[&s_bSave[0]]);
	x86SlotFree(t);
	EmitMovRegMem(ecx, ptr32[&s_ecxSave]);
}

void superVuEmitAddPs(const x86RegXMM& a, const x86RegXMM& b)
{
	if (!EmuConfig.Gamefixes.VuAddSubHack)
	{
		EmitSimdOpRegReg(Simd::ADD.PS, a, b);
		return;
	}
	const int t = ShiftTemp();
	const x86Reg32 r(t);
	EmitMovMemReg(ptr32[&s_ecxSave], ecx);
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_aSave], a);
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_bSave], b);
	EmitSimdOpRegReg(Simd::PCMPEQB, a, a);
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_maskA], a);
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_maskB], a);
	EmitMovapsLoad(Simd::MOVAPS, a, ptr128[s_aSave]);
	SimdShiftImm(Simd::PSLLD, a, 1);
	SimdShiftImm(Simd::PSLLD, b, 1);
	SimdShiftImm(Simd::PSRLD, a, 24);
	SimdShiftImm(Simd::PSRLD, b, 24);
	EmitSimdOpRegReg(Simd::PSUBD, a, b);
	for (u8 lane = 0; lane < 4; ++lane)
	{
		EmitPextrw(ecx, a, static_cast<u8>(2 * lane));
		EmitMovExtendRegReg16(true, ecx, cx);
		Cases(
			r, [&] { EmitMovMemReg(ptr32[&s_maskA[lane]], r); }, [&] { EmitMovMemReg(ptr32[&s_maskB[lane]], r); },
			[&] { EmitMovMemImm(ptr32[&s_maskA[lane]], static_cast<s32>(0x80000000)); },
			[&] { EmitMovMemImm(ptr32[&s_maskB[lane]], static_cast<s32>(0x80000000)); });
	}
	EmitMovapsLoad(Simd::MOVAPS, a, ptr128[s_aSave]);
	EmitMovapsLoad(Simd::MOVAPS, b, ptr128[s_bSave]);
	EmitSimdOpRegMem(Simd::ANDPS, a, ptr128[s_maskA]);
	EmitSimdOpRegMem(Simd::ANDPS, b, ptr128[s_maskB]);
	EmitSimdOpRegReg(Simd::ADD.PS, a, b);
	EmitMovapsLoad(Simd::MOVAPS, b, ptr128[s_bSave]);
	x86SlotFree(t);
	EmitMovRegMem(ecx, ptr32[&s_ecxSave]);
}
