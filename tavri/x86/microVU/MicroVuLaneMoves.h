#pragma once

// Lane-masked moves between XMM registers and memory, the code behind every VU write mask. Masks follow the VU dest
// field: x = 8, y = 4, z = 2, w = 1; lane x is the lowest dword of a register and of a 16-byte vector in memory.
// Hosts with SSE4.1 get BLENDPS, INSERTPS and EXTRACTPS; others shuffles and partial moves, some of which change
// the source register (merges) or the stored register (stores), as each routine says.

#include "emitter/x86emitter.h"

// After the code, dest's masked lanes equal src's (with broadcast: equal src's lane x) and its other lanes are
// unchanged; broadcast matters only for the single lanes y, z and w. src may be changed. Emits nothing for mask 0
// or when dest and src are the same register.
void mergeXmmLanes(u32 mask, bool broadcast, const x86Emitter::x86RegXMM& dest, const x86Emitter::x86RegXMM& src);
// Whether the code mergeXmmLanes emits for these arguments on this host changes src.
bool mergeXmmLanesChangesSource(u32 mask, bool broadcast);

// Loads the vector at mem for a mask: one lane lands in lane x with the other lanes zero; any other mask loads all
// 16 bytes (aligned when the address is known to be).
void loadXmmLanes(u32 mask, const x86Emitter::x86RegXMM& reg, const x86Emitter::IndirectOperand& mem);

// Writes exactly the masked lanes of reg into the vector at mem; a single lane stores lane x of reg (where the
// register allocator keeps single-lane values). Masks 0 and 15 store all 16 bytes.
void storeXmmLanes(const x86Emitter::IndirectOperand& mem, u32 mask, const x86Emitter::x86RegXMM& reg);
// Whether the code storeXmmLanes emits for this mask on this host leaves reg permuted.
bool storeXmmLanesChangesRegister(u32 mask);

// The 4-bit mask with x in bit 0 (BLENDPS, MOVMSKPS order).
constexpr u32 reverseLaneMask(u32 mask)
{
	return ((mask >> 3) & 1) | ((mask >> 1) & 2) | ((mask << 1) & 4) | ((mask << 3) & 8);
}
// Whether the mask selects exactly one lane.
constexpr bool isSingleLane(u32 mask)
{
	return mask == 8 || mask == 4 || mask == 2 || mask == 1;
}
