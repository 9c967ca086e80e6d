// The load and store op emitters: LQ, SQ and their I/D forms, ILW, ISW and their R forms.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

namespace
{
u32 Dest(const MicroVuState& mvu)
{
	return MicroField::dest(mvu.code);
}

void AnalyseLoad(MicroVuState& mvu, bool updatesBase)
{
	const u32 ft = MicroField::ft(mvu.code);
	const u32 is = MicroField::is(mvu.code);
	microVuReadVi(mvu, is, false);
	microVuWriteVfLower(mvu, ft, Dest(mvu));
	if (ft == 0)
	{
		if (updatesBase && is != 0)
			mvu.pair().noWriteVf = 1;
		else
			mvu.pair().lowerNop = 1;
	}
	if (updatesBase)
		microVuWriteVi(mvu, is, 1);
}

void AnalyseStore(MicroVuState& mvu, bool updatesBase)
{
	const u32 it = MicroField::it(mvu.code);
	microVuReadVfLower(mvu, MicroField::fs(mvu.code), Dest(mvu), false);
	microVuReadVi(mvu, it, false);
	if (updatesBase)
		microVuWriteVi(mvu, it, 1);
}

void AnalyseIntegerLoad(MicroVuState& mvu)
{
	if (MicroField::it(mvu.code) == 0)
		mvu.pair().lowerNop = 1;
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	microVuWriteVi(mvu, MicroField::it(mvu.code), 4);
}

void AnalyseIntegerStore(MicroVuState& mvu)
{
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	microVuReadVi(mvu, MicroField::it(mvu.code), true);
}
} // namespace

void mVU_LQ(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, false);
}
void mVU_LQI(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, true);
}
void mVU_LQD(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, true);
}
void mVU_SQ(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, false);
}
void mVU_SQI(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, true);
}
void mVU_SQD(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, true);
}
void mVU_ILW(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerLoad(mvu);
}
void mVU_ILWR(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerLoad(mvu);
}
void mVU_ISW(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerStore(mvu);
}
void mVU_ISWR(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerStore(mvu);
}
