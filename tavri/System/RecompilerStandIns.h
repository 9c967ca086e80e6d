#pragma once

// Where stand-ins for engines a build does not have yet are recorded. Every engine is a real one now: the VU
// interpreters (VU/VuInterpreter.h), microVU (x86/microVU/MicroVuProvider.h), SuperVU (x86/superVU/SuperVuProvider.h)
// and the IOP recompiler (x86/IopRecompiler.h). Tests may still pretend a slot holds a stand-in (present), to see
// the provider pack fall back to the interpreter with its warning.

#include "System/CpuProviderPack.h"

namespace RecompilerStandIns
{
// One flag for each recompiler slot.
struct Slots
{
	bool iop = false;
	bool superVu[2] = {false, false};
};
inline constexpr Slots AllSlots = {true, {true, true}};

// The factories of the six VU engines, in the pack's slot order: SuperVU, microVU, then the two interpreters.
const VuProviderFactories& VuFactories();

// The slots of this build that hold a stand-in; a real engine that takes a slot clears its flag (tests may
// pretend one has).
extern Slots present;
} // namespace RecompilerStandIns
