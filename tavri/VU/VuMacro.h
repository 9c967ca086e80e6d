#pragma once

// COP2 in macro mode: the EE runs single VU0 operations between its own instructions.
//
// There is no pair step, no register-usage analysis, no pipeline and no stall: every result, Q and the status, MAC
// and clip flags included, is in VU0's VI registers when the instruction ends, and VU0's cycle counter does not move.
// Dispatch: the COP2 main table by rs (bits 21-25); rs 8 leads to the BC2 table by rt, rs 16-31 to special1 by
// bits 0-5 (the upper-op numbering), whose slots 60-63 lead to special2 by ((bits 6-10) * 4 + bits 0-1). An empty
// slot does nothing at all, not even store VU0's code word.
//
// The moves with the interlock bit (QMFC2, QMTC2, CFC2, CTC2 with bit 0 set) first let a running VU0 program reach its
// end or an M-bit pair (vu0SyncCop2).

#include "Utilities/Types.h"

using VuMacroFn = void (*)();

struct VuMacroTables
{
	VuMacroFn main[32];
	VuMacroFn bc2[32];
	VuMacroFn special1[64];
	VuMacroFn special2[128];
};
extern const VuMacroTables vuMacroTables;

// The EE interpreter's entries: the "COP2" opcode (by rs), "LQC2" and "SQC2". They read cpuRegs.code.
void cop2Execute();
void LQC2();
void SQC2();

void cop2Special1();
void cop2Special2();
void cop2BranchOp();

void QMFC2();
void QMTC2();
void CFC2();
void CTC2();
void BC2F();
void BC2T();
void BC2FL();
void BC2TL();
void VCALLMS();
void VCALLMSR();

// Taken BC2 branches hand their delay slot and target to the EE interpreter's branch sequence (delay slot through
// eeInterpExecOne, the target unless an exception cleared the delay flag, the cycle fold and the event test while the
// interpreter is the active engine). The EE interpreter provides it; until it is wired the branch only moves pc.
extern void (*vuMacroDoBranch)(u32 target);
