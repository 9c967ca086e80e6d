#include "FrameOutput.h"

#include <cstring>

#include "OnScreenMessages.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"

float FramesPerSecond = 60.0f;

namespace
{
// ResolveCount of the last 30 frames, and the frames since the last automatic reset.
u32 AutoResetHistory[30];
u32 AutoResetIndex = 0;
} // namespace

void ClearAutoResetHistory()
{
	std::memset(AutoResetHistory, 0, sizeof(AutoResetHistory));
	AutoResetIndex = 0;
}

void OutputFrame(bool)
{
	// The host's EXTWRITE is a one-shot request.
	if (HostRegs)
	{
		u32 extwrite;
		std::memcpy(&extwrite, HostRegs + GsPriv_EXTWRITE, 4);
		if (extwrite & 1)
			std::memset(HostRegs + GsPriv_EXTWRITE, 0, 4);
	}
	DropExpiredOnScreenMessages(MillisecondClock());
	ApplyPendingDeviceSize();
}
