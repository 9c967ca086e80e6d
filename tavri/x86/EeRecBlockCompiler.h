#pragma once

// The EE block compiler's state and the code-generation helpers every EE op emitter shares.

#include "Utilities/Types.h"

// ---- compile-time state of the block being compiled ---------------------------------------------------
// Guest address of the next instruction to compile; during an op, just past it.
extern u32 eeRecPc;
// pc and the instruction word are already stored to cpuRegs for the instruction being compiled.
extern u8 eeRecPcStored;
extern u8 eeRecCodeStored;

// Prepares generated code for a call into host code or a block exit (installed as recFlushForCall).
// EAX, ECX and EDX are always freed. 0x001 stores the pending constants; 0x002 writes back the XMM
// slots and keeps them, 0x004 frees them; 0x008 writes back the dirty MMX slots, 0x010 frees them;
// 0x200 stores pc, 0x800 the instruction word. Then EMMS (FEMMS with 3DNow!) when MMX was used.
// Callers use 0x1FF (block ends), 0xFFF (interpreter calls) and 0x54 (memory handler calls).
void eeRecFlushForCall(u32 flags);
