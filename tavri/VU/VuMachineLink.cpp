#include "VU/VuMachineLink.h"

#include "VU/MtvuThread.h"

namespace
{
u32 s_vifStat[2];
u32 s_vifItop[2];
u32 s_vif1Top;

VuMachineLink Unwired()
{
	return {
		{&s_vifStat[0], &s_vifStat[1]},
		{&s_vifItop[0], &s_vifItop[1]},
		&s_vif1Top,
		[](u32) {},
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](u32 start, u32 top, u32 itop) { vu1Thread.QueueExecute(start, top, itop); },
		[] { vu1Thread.WaitUntilIdle(); },
		[] { return vu1Thread.Top(); },
		[] { return vu1Thread.Itop(); },
		[] {},
		[] {},
		[](u8*, u32*, const u8*, u32) {},
	};
}
} // namespace

VuMachineLink vuMachine = Unwired();

void vuResetMachineLink()
{
	vuMachine = Unwired();
}
