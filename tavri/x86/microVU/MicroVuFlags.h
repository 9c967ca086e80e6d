#pragma once

// microVU's flags: which flags a block's successors read (the flag-use scan), which pairs must compute them, and
// which of the four instances of each flag every pair writes, starts from and reads.
//
// Each flag has four instances (status in EBX, EBP, ESI, EDI; MAC and clip in MicroVuState), so that a reader sees
// the value that was current four cycles before it, as the unit's flag pipeline does. A pair that writes a flag
// writes the next instance in turn; the write becomes visible four cycles after the pair issues.

#include "x86/microVU/MicroVuAnalysis.h"

#include "emitter/x86emitter.h"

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

// The status and MAC update of an FMAC op whose result is in reg, as the pair asks for them: t1 is overwritten, t2
// when the MAC is stored for several lanes; either may be none (a free register is taken). U, O and the MAC's
// underflow and overflow bits are never set.
void emitFlagUpdate(MicroVuState& mvu, const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& t1,
					const x86Emitter::x86RegXMM& t2);

// The words of a MAC and a clip-flag instance; instances of 4 and above (COP2 macro mode) are VI[17] and VI[18].
x86Emitter::IndirectOperand32 microVuMacFlag(MicroVuState& mvu, u8 instance);
x86Emitter::IndirectOperand32 microVuClipFlag(MicroVuState& mvu, u8 instance);

// Compiled code keeps the status in an expanded form, in VI[16] too between runs: ZS, SS, Z and S one bit per lane
// (bits 0-3, 4-7, 8-11, 12-15; lane x highest), U, O, I, D in bits 16-19 and US, OS, IS, DS in bits 22-25. The
// architectural form is the 12-bit one the flag instructions and CFC2 see.
u32 microVuStatusToArch(u32 expanded);
u32 microVuStatusFromArch(u32 arch);
