#include "GsRegisterHandlers.h"

#include "GsState.h"

// The GS has no registers at 100 and above.
constexpr u32 AdAddressLimit = 100;

void InstallRegisterHandlers()
{
	ClearRegisterHandlers();
	PackedRegHandlers[0xE] = &PackedAdHandler<AdAddressLimit>;
	CommitRegisterHandlers();
}

void SetFrameSkip(s32 skip)
{
	SetFrameSkipHandlers(skip != 0);
}

void ForgetClampWords() {}

void SetFogColor(u32 fogcol)
{
	gs.fogcol = fogcol;
}
