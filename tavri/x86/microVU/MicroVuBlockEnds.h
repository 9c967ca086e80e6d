#pragma once

// How a compiled block ends: the program end (an E bit, a block that ran out of pairs, VU0's budget spent at a block
// start), a direct link to the target's block (compiled on the spot when missing), the conditional and register-jump
// ends, and the run-time lookup. Every end but the program end first brings the flag instances into the order the
// next block expects and flushes the register allocator.

#include "x86/microVU/MicroVuAnalysis.h"

#include "emitter/x86types.h"

enum class MicroEndMode : int
{
	BudgetStop = 0, // VU0's budget ran out at a block start
	Normal = 1,
	StateOnly = 2, // as Normal, but the caller stores the program counter and jumps to the exit itself
};

// The block's entry: VU0 tests its budget first; both units charge the block's cycles.
void microVuBlockPrologue(MicroVuState& mvu, const MicroBlockPlan& plan);
void microVuEndProgram(MicroVuState& mvu, const MicroFlagVisibility& visibility, MicroEndMode mode);
// MOV dword [VI[26]], the byte address; JMP to the exit dispatcher.
void microVuEmitExit(MicroVuState& mvu, u32 pc);

void microVuLinkDirect(MicroVuState& mvu, const MicroFlagVisibility& visibility, u32 target);
void microVuEndUncond(MicroVuState& mvu, const MicroFlagVisibility& visibility);
void microVuEndCond(MicroVuState& mvu, const MicroFlagVisibility& visibility, x86Emitter::Cond cc);
void microVuEndJump(MicroVuState& mvu, const MicroFlagVisibility& visibility);
void microVuEndRuntime(MicroVuState& mvu, const MicroFlagVisibility& visibility, bool useBranchTarget);

// The flag setup before a link: the instances in canonical order (flag handling).
void microVuNormalizeFlagInstances(MicroVuState& mvu, const MicroFlagVisibility& visibility);
