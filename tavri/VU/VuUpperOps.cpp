/*
 * Computes ABS for both units in one ordinary function, which the vuOp_ABS entries call.
 */
#include "VU/VuUpperOps.h"

void vuAbsGeneric(VuRegisterFile& vu)
{
	const u32 code = vu.code;
	const u32 ft = VuField::ft(code), fs = VuField::fs(code);
	if (ft == 0)
		return;
	for (u32 lane = 0; lane < 4; ++lane)
		if (code & (1u << (24 - lane)))
			vu.VF[ft].UL[lane] = vuFloatBitsFromBits(vu.VF[fs].UL[lane]) & 0x7fffffff;
}
