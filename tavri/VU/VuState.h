#pragma once

// The "vuMicroRegs" savestate section: for VU0 and then VU1, ACC (16 bytes), the current code word (4), the VF
// registers (512) and the VI registers (512), 2088 bytes behind the section tag. Nothing else of the records is
// saved: cycle, the pipelines, the work copies, pending Q/P, the countdowns and the pointers keep their values on
// load. The memories travel as separate archive entries.
//
// One routine saves and loads; the stream decides the direction (CheckTag writes or verifies the tag, Freeze copies
// out or in).

#include "VU/VuRegisters.h"

inline constexpr u32 VuMicroRegsSectionSize = 2 * (16 + 4 + 512 + 512);
static_assert(VuMicroRegsSectionSize == 2088);

template <typename Stream>
void freezeVuMicroRegs(Stream& state)
{
	state.CheckTag("vuMicroRegs");
	for (VuRegisterFile& vu : vuRegs)
	{
		state.Freeze(&vu.ACC, sizeof(vu.ACC));
		state.Freeze(&vu.code, sizeof(vu.code));
		state.Freeze(vu.VF, sizeof(vu.VF));
		state.Freeze(vu.VI, sizeof(vu.VI));
	}
}
