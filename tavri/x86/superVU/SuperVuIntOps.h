#pragma once

// SuperVU's recompilers of the integer register-register and immediate ops (IADD, ISUB, IAND, IOR, IADDI, IADDIU,
// ISUBIU) and of the two waits. Each takes the unit's register file, whose `code` holds the instruction word, and the
// op info word, and appends its code; the VI registers come from the recompilers' x86 slot cache. A VI value is kept
// zero-extended in 32 bits in a host register too, so 16-bit forms are used wherever the upper half could change.

#include "Utilities/Types.h"

struct VuRegisterFile;

void superVuRecIADD(VuRegisterFile& vu, u32 info);
void superVuRecISUB(VuRegisterFile& vu, u32 info);
void superVuRecIAND(VuRegisterFile& vu, u32 info);
void superVuRecIOR(VuRegisterFile& vu, u32 info);
void superVuRecIADDI(VuRegisterFile& vu, u32 info);
void superVuRecIADDIU(VuRegisterFile& vu, u32 info);
void superVuRecISUBIU(VuRegisterFile& vu, u32 info);
// WAITQ and WAITP: the waiting is the pair's Q and P check, so they emit nothing.
void superVuRecWAITQ(VuRegisterFile& vu, u32 info);
void superVuRecWAITP(VuRegisterFile& vu, u32 info);
