#pragma once

// What the EE op emitters know about the block being compiled: one analysis record per instruction.

#include "Utilities/Types.h"

// One instruction's record. The recorded layout (82 bytes) is padded to the stride the records have
// always been kept at.
struct EeInstRecord
{
	u8 gprUse[34]; // GPR 0-31, HI (32), LO (33)
	u8 fprUse[33]; // FPR 0-31, ACC (32)
	u8 instFlags;
	u8 writeKinds[3];
	u8 writeRegs[3];
	u8 readKinds[4];
	u8 readRegs[4];
	u8 padding[30];
};
static_assert(sizeof(EeInstRecord) == 112);
