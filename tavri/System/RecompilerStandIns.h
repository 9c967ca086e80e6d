#pragma once

// Stand-ins for the engines this build does not have yet: SuperVU. The VU interpreters (VU/VuInterpreter.h),
// microVU (x86/microVU/MicroVuProvider.h) and the IOP recompiler (x86/IopRecompiler.h) are the real ones.
//
// A recompiler stand-in reserves no code and runs its processor's interpreter, so a machine set to
// "recompiled" behaves exactly like the interpreter. A VU stand-in runs nothing. Each stand-in keeps
// the cache size it is given, and tests can make its reserve fail the way a code cache that cannot
// be placed fails.

#include "System/CpuProviderPack.h"

namespace RecompilerStandIns
{
// One flag for each recompiler slot (the IOP's is never a stand-in now; tests may pretend it is).
struct Slots
{
	bool iop = false;
	bool superVu[2] = {false, false};
};
inline constexpr Slots AllSlots = {true, {true, true}};

// The reserves that fail from now on (until cleared).
extern Slots failReserve;

// The factories of the six VU engines, in the pack's slot order: the two SuperVU stand-ins, microVU, then the two
// interpreters.
const VuProviderFactories& VuFactories();

// The slots of this build that hold a stand-in; a real engine that takes a slot clears its flag (tests may
// pretend one has).
extern Slots present;
} // namespace RecompilerStandIns
