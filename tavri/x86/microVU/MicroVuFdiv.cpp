// The divider and elementary-function unit op emitters: DIV, SQRT, RSQRT (Q), the EFU ops (P), WAITQ and WAITP.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

namespace
{
u32 FsLane(const MicroVuState& mvu)
{
	return MicroField::laneMask(MicroField::fsf(mvu.code));
}
u32 FtLane(const MicroVuState& mvu)
{
	return MicroField::laneMask(MicroField::ftf(mvu.code));
}

// An FDIV op waits until the previous one has delivered Q.
void AnalyseFdiv(MicroVuState& mvu, bool readsFs, u8 latency)
{
	if (readsFs)
		microVuReadVfLower(mvu, MicroField::fs(mvu.code), FsLane(mvu), false);
	microVuReadVfLower(mvu, MicroField::ft(mvu.code), FtLane(mvu), true);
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
	microVuReadVfLower(mvu, MicroField::fs(mvu.code), readMask, false);
	mvu.pairScratch.pLat = latency;
	StallOnP(mvu);
}

void emitEfuVector(MicroVuState& mvu, int pass, u8 latency)
{
	if (pass == PassAnalyse)
		AnalyseEfu(mvu, MicroField::dest(mvu.code), latency);
}

void emitEfuScalar(MicroVuState& mvu, int pass, u8 latency)
{
	if (pass == PassAnalyse)
		AnalyseEfu(mvu, FsLane(mvu), latency);
}
} // namespace

void mVU_DIV(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, true, 7);
}
void mVU_SQRT(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, false, 7);
}
void mVU_RSQRT(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseFdiv(mvu, true, 13);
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
	emitEfuVector(mvu, pass, 11);
}
void mVU_ERSADD(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 18);
}
void mVU_ELENG(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 18);
}
void mVU_ERLENG(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 24);
}
void mVU_ESUM(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 12);
}
void mVU_EATANxy(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 54);
}
void mVU_EATANxz(MicroVuState& mvu, int pass)
{
	emitEfuVector(mvu, pass, 54);
}
void mVU_ERCPR(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 12);
}
void mVU_ESQRT(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 12);
}
void mVU_ERSQRT(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 18);
}
void mVU_ESIN(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 29);
}
void mVU_EATAN(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 54);
}
void mVU_EEXP(MicroVuState& mvu, int pass)
{
	emitEfuScalar(mvu, pass, 44);
}
