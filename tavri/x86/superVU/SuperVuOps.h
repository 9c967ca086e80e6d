#pragma once

// SuperVU's op recompilers beside the integer family: the upper NOP, ABS, ITOF and FTOI, the lower moves (MOVE, MR32,
// MFIR, MTIR, MFP), the random register (RGET, RNEXT, RINIT, RXOR), XTOP and XITOP, and the branches. Each takes the
// unit's register file, whose `code` holds the instruction word, and the op info word (the XMM registers of its
// operands), and appends its code.

#include "Utilities/Types.h"

struct VuRegisterFile;

void superVuRecNOP(VuRegisterFile& vu, u32 info);
void superVuRecABS(VuRegisterFile& vu, u32 info);
void superVuRecMOVE(VuRegisterFile& vu, u32 info);
void superVuRecB(VuRegisterFile& vu, u32 info);
void superVuRecBAL(VuRegisterFile& vu, u32 info);
void superVuRecJR(VuRegisterFile& vu, u32 info);
void superVuRecJALR(VuRegisterFile& vu, u32 info);
void superVuRecIBEQ(VuRegisterFile& vu, u32 info);
void superVuRecIBNE(VuRegisterFile& vu, u32 info);
void superVuRecIBLTZ(VuRegisterFile& vu, u32 info);
void superVuRecIBGTZ(VuRegisterFile& vu, u32 info);
void superVuRecIBLEZ(VuRegisterFile& vu, u32 info);
void superVuRecIBGEZ(VuRegisterFile& vu, u32 info);
// Scale 0-3: ITOF0/FTOI0, 4, 12 and 15 fraction bits.
template <int Scale>
void superVuRecITOF(VuRegisterFile& vu, u32 info);
template <int Scale>
void superVuRecFTOI(VuRegisterFile& vu, u32 info);
void superVuRecMR32(VuRegisterFile& vu, u32 info);
void superVuRecXTOP(VuRegisterFile& vu, u32 info);
void superVuRecXITOP(VuRegisterFile& vu, u32 info);
void superVuRecMFIR(VuRegisterFile& vu, u32 info);
void superVuRecMTIR(VuRegisterFile& vu, u32 info);
void superVuRecMFP(VuRegisterFile& vu, u32 info);
void superVuRecRGET(VuRegisterFile& vu, u32 info);
void superVuRecRNEXT(VuRegisterFile& vu, u32 info);
void superVuRecRINIT(VuRegisterFile& vu, u32 info);
void superVuRecRXOR(VuRegisterFile& vu, u32 info);
