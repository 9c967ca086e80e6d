#pragma once

// The stand-in for the engine this build does not have yet: the IOP recompiler. The VU interpreters
// (VU/VuInterpreter.h), microVU (x86/microVU/MicroVuProvider.h) and SuperVU (x86/superVU/SuperVuProvider.h) are
// the real ones.
//
// The stand-in reserves no code and runs its processor's interpreter, so a machine set to "recompiled" behaves
// exactly like the interpreter. It keeps the cache size it is given, and tests can make its reserve fail the way
// a code cache that cannot be placed fails.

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

// The stand-in reserves that fail from now on (until cleared).
struct ReserveFailures
{
	bool iop = false;
};
extern ReserveFailures failReserve;

// The factories of the six VU engines, in the pack's slot order: SuperVU, microVU, then the two interpreters.
const VuProviderFactories& VuFactories();

// The slots of this build that hold a stand-in; a real engine that takes a slot clears its flag (tests may
// pretend one has).
extern Slots present;
} // namespace RecompilerStandIns
