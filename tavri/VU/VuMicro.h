#pragma once

// Starting and waiting for micro programs. The rest of the machine (VIF commands, COP2 macro mode, the EE event
// test) never calls a VU engine directly: it goes through these functions, which only set and test the run state
// in VU0's VI[REG_VPU_STAT] (bit 0 VU0 busy, bit 8 VU1 busy) and call the active providers.
//
// Budgets count instruction pairs: 6144 for VU0's first slice, 3,000,000 for a VU1 start or wait. VU0's time is
// charged to the EE at two EE cycles per VU0 cycle where the functions say so.

#include "Utilities/Types.h"

// The VU1 worker thread runs VU1 programs exactly when the microVU VU1 recompiler is chosen (EnableVU1 and
// UseMicroVU1) and the vuThread speed hack is on. With the interpreter chosen the setting is ignored (logged once):
// the interpreter runs VU1 on the EE's thread. Every user of the worker asks this one predicate.
bool vuThreadInUse();

// Starts VU0 at a byte address of its micro memory (0xFFFFFFFF: where it stopped), after finishing a program still
// running; runs the first slice.
void vu0ExecMicro(u32 startAddress);
// Runs VU0 until its program ends; no EE time is charged.
void vu0WaitMicro();
// The same, charging the EE twice the VU0 cycles run.
void vu0WaitMicroCop2();
// The COP2 interlock: runs VU0 in slices of 6144 until its program ends or it passes an M-bit pair; charges the EE
// twice the VU0 cycles run.
void vu0SyncCop2();
// Starts VU1: on the worker thread when it is in use, otherwise on this thread at once (after finishing a program
// still running), for up to 3,000,000 pairs.
void vu1StartMicro(u32 startAddress);
// Runs VU1 until its program ends; with the worker thread in use only checks that the EE side never saw it busy.
void vu1WaitMicro();

// The run-state resets of a COP2 FBRST write: VEW of the unit's VIF, and the unit's byte of VPU-STAT and FBRST.
void vu0ResetRunState();
void vu1ResetRunState();
inline void vu0ResetState()
{
	vu0ResetRunState();
}
inline void vu1ResetState()
{
	vu1ResetRunState();
}

// The shared empty operation of the COP2 macro-mode tables.
void vuMacroNoOp();
