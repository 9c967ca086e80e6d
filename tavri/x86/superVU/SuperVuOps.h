#pragma once

// SuperVU's op recompilers beside the integer family: the upper NOP, ABS, ITOF and FTOI, the lower moves (MOVE, MR32,
// MFIR, MTIR, MFP), the random register (RGET, RNEXT, RINIT, RXOR), XTOP and XITOP, the branches, the loads and
// stores, the divider and the EFU. Each takes the unit's register file, whose `code` holds the instruction word, and
// the op info word (the XMM registers of its operands), and appends its code.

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

// Loads and stores (VU0 reaches VU1's registers through quadwords 0x400-0x43f).
void superVuRecLQ(VuRegisterFile& vu, u32 info);
void superVuRecLQI(VuRegisterFile& vu, u32 info);
void superVuRecLQD(VuRegisterFile& vu, u32 info);
void superVuRecSQ(VuRegisterFile& vu, u32 info);
void superVuRecSQI(VuRegisterFile& vu, u32 info);
void superVuRecSQD(VuRegisterFile& vu, u32 info);
void superVuRecILW(VuRegisterFile& vu, u32 info);
void superVuRecILWR(VuRegisterFile& vu, u32 info);
void superVuRecISW(VuRegisterFile& vu, u32 info);
void superVuRecISWR(VuRegisterFile& vu, u32 info);
// The divider (results into Q or pendingQ, the D and I status bits) and the EFU (results into pendingP).
void superVuRecDIV(VuRegisterFile& vu, u32 info);
void superVuRecSQRT(VuRegisterFile& vu, u32 info);
void superVuRecRSQRT(VuRegisterFile& vu, u32 info);
void superVuRecESADD(VuRegisterFile& vu, u32 info);
void superVuRecERSADD(VuRegisterFile& vu, u32 info);
void superVuRecELENG(VuRegisterFile& vu, u32 info);
void superVuRecERLENG(VuRegisterFile& vu, u32 info);
void superVuRecESUM(VuRegisterFile& vu, u32 info);
void superVuRecERCPR(VuRegisterFile& vu, u32 info);
void superVuRecESQRT(VuRegisterFile& vu, u32 info);
void superVuRecERSQRT(VuRegisterFile& vu, u32 info);
void superVuRecESIN(VuRegisterFile& vu, u32 info);
void superVuRecEATAN(VuRegisterFile& vu, u32 info);
void superVuRecEATANxy(VuRegisterFile& vu, u32 info);
void superVuRecEATANxz(VuRegisterFile& vu, u32 info);
void superVuRecEEXP(VuRegisterFile& vu, u32 info);
// Waits until the VU1 worker is idle when it is in use; compiled VU0 code calls it before it touches VU1's
// registers, but only when it was compiled with the worker in use. Counted per compiled wait, for the tests.
void __fastcall __jitcallable superVuWaitMtvu();
extern u32 superVuMtvuWaitsCompiled;
