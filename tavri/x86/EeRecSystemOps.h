#pragma once

// The EE recompiler's calls of interpreter routines, and its system ops.

#include "Utilities/Types.h"

// Emits a call of an interpreter routine that may raise a guest exception or move pc: the next event
// is brought to now, everything goes home (0xFFF), the routine is called, and the block ends after
// this op through the dispatcher, so the event test runs at once. In a delay slot the routine sees pc
// past the slot and cpuRegs.branch set, as the interpreter's own slot would, and an exception it
// raises leaves the block at once.
void eeRecCallInterpreterOp(void (*routine)());
// Emits a call of an interpreter routine that may raise a guest exception, in line: pc (and in a
// delay slot cpuRegs.branch) as the interpreter would have them, everything home (0xFFF), and the
// block left through the event test when the routine moved pc; otherwise the block goes on.
void eeRecCallRaising(void (*routine)());
