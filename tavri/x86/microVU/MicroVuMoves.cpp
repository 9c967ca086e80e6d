// The move and random-unit op emitters: MOVE, MR32, MFIR, MTIR, MFP, RINIT, RGET, RNEXT and RXOR. A result that
// fills only lane x is right for a single-lane dest (the allocator keeps such values in lane x); for several lanes
// it is broadcast.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuLaneMoves.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

using namespace x86Emitter;

namespace
{
u32 Dest(const MicroVuState& mvu)
{
	return VuField::dest(mvu.code);
}
u32 Ft(const MicroVuState& mvu)
{
	return VuField::ft(mvu.code);
}
u32 Fs(const MicroVuState& mvu)
{
	return VuField::fs(mvu.code);
}
u32 FsLane(const MicroVuState& mvu)
{
	return VuField::laneMask(VuField::fsf(mvu.code));
}
void NopWhenFtIsVf0(MicroVuState& mvu)
{
	if (Ft(mvu) == 0)
		mvu.pair().lowerNop = 1;
}
void WritesR(MicroVuState& mvu)
{
	mvu.pairScratch.rLat = 1;
}

MicroVuRegAlloc& Alloc(MicroVuState& mvu)
{
	return *mvu.regAlloc;
}

// A register that is written back to ft under dest when released (nothing loaded).
x86RegXMM ClaimFt(MicroVuState& mvu)
{
	return Alloc(mvu).allocReg(-1, static_cast<int>(Ft(mvu)), static_cast<int>(Dest(mvu)));
}

// A private copy of fs's fsf lane, in lane x.
x86RegXMM FsLaneInX(MicroVuState& mvu)
{
	return Alloc(mvu).allocReg(static_cast<int>(Fs(mvu)), 0, static_cast<int>(FsLane(mvu)), true);
}

// A general register into the claimed ft, in lane x or in every lane.
void StoreToFt(MicroVuState& mvu, const x86Reg32& value)
{
	const x86RegXMM ft = ClaimFt(mvu);
	EmitMovdToXmm(ft, value);
	if (!isSingleLane(Dest(mvu)))
		EmitSimdOpRegRegImm8(Simd::PSHUFD, ft, ft, 0);
	Alloc(mvu).clearNeeded(ft);
}

IndirectOperand32 R(const MicroVuState& mvu)
{
	return mvuemit::Vi(mvu, REG_R);
}

// A zero lane of VF0 (x, y or z) contributes nothing but zero bits to RINIT and RXOR.
bool ReadsZeroOfVf0(const MicroVuState& mvu)
{
	return Fs(mvu) == 0 && VuField::fsf(mvu.code) != 3;
}
} // namespace

// The allocator's write-back under the mask is the move.
void mVU_MOVE(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		Alloc(mvu).clearNeeded(Alloc(mvu).allocReg(static_cast<int>(Fs(mvu)), static_cast<int>(Ft(mvu)),
												   static_cast<int>(Dest(mvu)), true));
		return;
	}
	if (pass != PassAnalyse)
		return;
	if (Ft(mvu) == 0 || Ft(mvu) == Fs(mvu))
		mvu.pair().lowerNop = 1;
	microVuReadVfLower(mvu, Fs(mvu), Dest(mvu), false);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

void mVU_MR32(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		MicroVuRegAlloc& ra = Alloc(mvu);
		const x86RegXMM fs = ra.allocReg(static_cast<int>(Fs(mvu)), -1, 0);
		const x86RegXMM ft = ClaimFt(mvu);
		u8 selector = 0x39; // y, z, w, x
		switch (Dest(mvu))
		{
			case 8: selector = 0x55; break;
			case 4: selector = 0xaa; break;
			case 2: selector = 0xff; break;
			case 1: selector = 0x00; break;
			default: break;
		}
		EmitSimdOpRegRegImm8(Simd::PSHUFD, ft, fs, selector);
		ra.clearNeeded(ft);
		ra.clearNeeded(fs);
		return;
	}
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	// Lane x reads y, y reads z, z reads w, w reads x.
	const u32 dest = Dest(mvu);
	microVuReadVfLower(mvu, Fs(mvu), ((dest >> 1) | (dest << 3)) & 15, false);
	microVuWriteVfLower(mvu, Ft(mvu), dest);
}

// The sign-extended VI value as an integer bit pattern.
void mVU_MFIR(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		const u32 is = VuField::is(mvu.code);
		if (is == 0)
			EmitGroup1RegReg(G1::XOR, eax, eax);
		else
			EmitMovExtendReg16Mem(true, eax, mvuemit::Vi16(mvu, is));
		StoreToFt(mvu, eax);
		return;
	}
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

// The low 16 bits of the lane's bit pattern.
void mVU_MTIR(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		const x86RegXMM fs = FsLaneInX(mvu);
		EmitMovdFromXmm(eax, fs);
		Alloc(mvu).clearNeeded(fs);
		mvuemit::StoreViResult(mvu, VuField::it(mvu.code));
		return;
	}
	if (pass != PassAnalyse)
		return;
	if (VuField::it(mvu.code) == 0)
		mvu.pair().lowerNop = 1;
	microVuReadVfLower(mvu, Fs(mvu), FsLane(mvu), false);
	microVuWriteVi(mvu, VuField::it(mvu.code), 1);
}

// P instance 0 is lane 2 of XMM7, instance 1 lane 3.
void mVU_MFP(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		const x86RegXMM ft = ClaimFt(mvu);
		EmitSimdOpRegRegImm8(Simd::PSHUFD, ft, xmm7, (mvu.pair().pRead & 1) ? 0xff : 0xaa);
		Alloc(mvu).clearNeeded(ft);
		return;
	}
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

void AnalyseRSeed(MicroVuState& mvu)
{
	microVuReadVfLower(mvu, Fs(mvu), FsLane(mvu), false);
	WritesR(mvu);
}

// The fraction bits of the lane into EAX.
void LaneFraction(MicroVuState& mvu)
{
	const x86RegXMM fs = FsLaneInX(mvu);
	EmitMovdFromXmm(eax, fs);
	Alloc(mvu).clearNeeded(fs);
	EmitGroup1RegImm(G1::AND, eax, 0x7fffff);
}

// R keeps the lane's fraction with the exponent of 1.0: a value in [1, 2).
void mVU_RINIT(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseRSeed(mvu);
	if (pass != PassCompile)
		return;
	if (ReadsZeroOfVf0(mvu))
	{
		EmitMovMemImm(R(mvu), 0x3f800000);
		return;
	}
	LaneFraction(mvu);
	EmitGroup1RegImm(G1::OR, eax, 0x3f800000);
	EmitMovMemReg(R(mvu), eax);
}

void mVU_RXOR(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseRSeed(mvu);
	if (pass != PassCompile || ReadsZeroOfVf0(mvu))
		return;
	LaneFraction(mvu);
	EmitAluMemReg(G1::XOR, R(mvu), eax);
}

void mVU_RGET(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		EmitMovRegMem(eax, R(mvu));
		StoreToFt(mvu, eax);
		return;
	}
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

// RNEXT always advances R, also when its VF result is dropped: a shift left with bit 4 XOR bit 22 of the old value
// coming in at bit 0, kept in [1, 2).
void mvuemit::EmitRandomStep(const x86Reg32& r, const x86Reg32& t1, const x86Reg32& t2)
{
	EmitMovRegReg(t1, r);
	EmitGroup2Reg(G2::SHR, t1, 4);
	EmitGroup1RegImm(G1::AND, t1, 1);
	EmitMovRegReg(t2, r);
	EmitGroup2Reg(G2::SHR, t2, 22);
	EmitGroup1RegImm(G1::AND, t2, 1);
	EmitGroup2Reg(G2::SHL, r, 1);
	EmitGroup1RegReg(G1::XOR, t1, t2);
	EmitGroup1RegReg(G1::XOR, r, t1);
	EmitGroup1RegImm(G1::AND, r, 0x7fffff);
	EmitGroup1RegImm(G1::OR, r, 0x3f800000);
}

void mVU_RNEXT(MicroVuState& mvu, int pass)
{
	if (pass == PassCompile)
	{
		EmitMovRegMem(edx, R(mvu));
		mvuemit::EmitRandomStep(edx, eax, ecx);
		EmitMovMemReg(R(mvu), edx);
		if (!mvu.pair().noWriteVf)
			StoreToFt(mvu, edx);
		return;
	}
	if (pass != PassAnalyse)
		return;
	if (Ft(mvu) == 0)
		mvu.pair().noWriteVf = 1;
	else
		microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
	WritesR(mvu);
}
