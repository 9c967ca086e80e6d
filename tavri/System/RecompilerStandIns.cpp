#include "System/RecompilerStandIns.h"

#include "System/HostVmMemory.h"
#include "VU/VuInterpreter.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/superVU/SuperVuProvider.h"

#include "Utilities/Console.h"

RecompilerStandIns::ReserveFailures RecompilerStandIns::failReserve;
RecompilerStandIns::Slots RecompilerStandIns::present = {true, {false, false}};

// --------------------------------------------------------------------------------------
//  IOP: the interpreter behind the recompiler's table
// --------------------------------------------------------------------------------------
namespace
{
u32 s_iopCacheMb = 0;

void iopStandInReserve()
{
	if (RecompilerStandIns::failReserve.iop)
		CodeCacheReserve::ThrowReserveFailure(L"R3000A Recompiled Code Cache");
	iopInterpreterProvider.reserveResources();
}
} // namespace

const R3000ACpuProvider iopRecompilerProvider = {
	&iopStandInReserve,
	[] { iopInterpreterProvider.resetState(); },
	[] { iopInterpreterProvider.runUntilExit(); },
	[](s32 eeCycles) { return iopInterpreterProvider.runSlice(eeCycles); },
	[](u32 address, u32 words) { iopInterpreterProvider.invalidateRange(address, words); },
	[] { iopInterpreterProvider.releaseResources(); },
	[] { return s_iopCacheMb; },
	[](u32 mb) { s_iopCacheMb = mb; },
};

const VuProviderFactories& RecompilerStandIns::VuFactories()
{
	static const VuProviderFactories factories = {
		&MakeSuperVU0Provider, &MakeSuperVU1Provider, &MakeMicroVU0Provider,
		&MakeMicroVU1Provider, &MakeIntVU0Provider,   &MakeIntVU1Provider,
	};
	return factories;
}

const VuProviderFactories& DefaultVuProviderFactories()
{
	return RecompilerStandIns::VuFactories();
}
