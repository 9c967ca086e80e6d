#pragma once

// SuperVU's op recompilers beside the integer family: the upper NOP and ABS, the lower MOVE, and the
// unconditional branches B and BAL. Each takes the unit's register file, whose `code` holds the instruction word,
// and the op info word (the XMM registers of its operands), and appends its code.

#include "Utilities/Types.h"

struct VuRegisterFile;

void superVuRecNOP(VuRegisterFile& vu, u32 info);
void superVuRecABS(VuRegisterFile& vu, u32 info);
void superVuRecMOVE(VuRegisterFile& vu, u32 info);
void superVuRecB(VuRegisterFile& vu, u32 info);
void superVuRecBAL(VuRegisterFile& vu, u32 info);
