// The move and random-unit op emitters: MOVE, MR32, MFIR, MTIR, MFP, RINIT, RGET, RNEXT and RXOR.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

namespace
{
u32 Dest(const MicroVuState& mvu)
{
	return MicroField::dest(mvu.code);
}
u32 Ft(const MicroVuState& mvu)
{
	return MicroField::ft(mvu.code);
}
u32 Fs(const MicroVuState& mvu)
{
	return MicroField::fs(mvu.code);
}
u32 FsLane(const MicroVuState& mvu)
{
	return MicroField::laneMask(MicroField::fsf(mvu.code));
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
} // namespace

void mVU_MOVE(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	if (Ft(mvu) == 0 || Ft(mvu) == Fs(mvu))
		mvu.pair().lowerNop = 1;
	microVuReadVfLower(mvu, Fs(mvu), Dest(mvu), false);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

void mVU_MR32(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	// Lane x reads y, y reads z, z reads w, w reads x.
	const u32 dest = Dest(mvu);
	microVuReadVfLower(mvu, Fs(mvu), ((dest >> 1) | (dest << 3)) & 15, false);
	microVuWriteVfLower(mvu, Ft(mvu), dest);
}

void mVU_MFIR(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

void mVU_MTIR(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	if (MicroField::it(mvu.code) == 0)
		mvu.pair().lowerNop = 1;
	microVuReadVfLower(mvu, Fs(mvu), FsLane(mvu), false);
	microVuWriteVi(mvu, MicroField::it(mvu.code), 1);
}

void mVU_MFP(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

void mVU_RINIT(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	microVuReadVfLower(mvu, Fs(mvu), FsLane(mvu), false);
	WritesR(mvu);
}

void mVU_RXOR(MicroVuState& mvu, int pass)
{
	mVU_RINIT(mvu, pass);
}

void mVU_RGET(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	NopWhenFtIsVf0(mvu);
	microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
}

// RNEXT always advances R, also when its VF result is dropped.
void mVU_RNEXT(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	if (Ft(mvu) == 0)
		mvu.pair().noWriteVf = 1;
	else
		microVuWriteVfLower(mvu, Ft(mvu), Dest(mvu));
	WritesR(mvu);
}
