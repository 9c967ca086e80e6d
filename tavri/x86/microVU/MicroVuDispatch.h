#pragma once

// The way into and out of microVU's compiled code, generated per unit into its dispatcher block.
//
// The start dispatcher is called as a fastcall routine (ECX = start address, EDX = cycles): it saves the four
// callee-saved registers, looks up the first block, loads the VU's MXCSR word, spreads the status flag into its four
// instances (EBX, EBP, ESI, EDI), the MAC and clip flags into their four instances in memory and Q and P into XMM7
// (Q, Q, P, P), and jumps into the block. Compiled code leaves by jumping to the exit dispatcher, which loads the
// EE's MXCSR word, calls the end hook (cycle accounting, the cache check) and returns to Execute's caller.

#include "x86/microVU/MicroVu.h"

using MicroStartFn = void(__fastcall*)(u32 startPC, u32 cycles);

// Generates both dispatchers at the emit position (the start of the unit's dispatcher block).
void microVuGenDispatchers(MicroVuState& mvu);

// Runs the unit's program from its TPC (VI[26]) for a budget of cycles.
void microVuExecute(MicroVuState& mvu, u32 cycles);

// What the exit dispatcher calls: the cache check and the cycles run charged to the unit and the EE.
void microVuEndHook(MicroVuState& mvu);

// Routines compiled code calls (fastcall, entered with a 4-byte aligned stack).
const void* microVuBranchTargetRoutine(const MicroVuState& mvu);
const void* microVuClearEntryStateRoutine();
const void* microVuIllegalOpRoutine(const MicroVuState& mvu);
