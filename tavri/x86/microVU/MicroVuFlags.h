#pragma once

// microVU's flags: which flags a block's successors read (the flag-use scan), which pairs must compute them, and
// which of the four instances of each flag every pair writes, starts from and reads.
//
// Each flag has four instances (status in EBX, EBP, ESI, EDI; MAC and clip in MicroVuState), so that a reader sees
// the value that was current four cycles before it, as the unit's flag pipeline does. A pair that writes a flag
// writes the next instance in turn; the write becomes visible four cycles after the pair issues.

#include "x86/microVU/MicroVuAnalysis.h"

#include <vector>

// The flag-use scan from byte address a: sets bits 0-2 of curState's flags for the flags read within four counted
// cycles (counting from the first status write) on every path from there.
void microVuFlagScan(MicroVuState& mvu, u32 a, int m, int c, std::vector<u32>& visited);
// The scan at a branch found by the analysis: the branch target, both ways of a conditional branch, or all flags
// for a register jump.
void microVuBranchFlagScan(MicroVuState& mvu);
// The backward status marking, the flag instances of every pair with the FSSET optimisation, and the visibility
// tables at the block's end (into plan.visibility).
void microVuAssignFlagInstances(MicroVuState& mvu, MicroBlockPlan& plan);

// The instance whose visibility is the largest one not above k (ties: the lower instance; none: 0).
int microVuVisibleInstance(const s32 table[4], s32 k);
