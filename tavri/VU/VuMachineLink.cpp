#include "VU/VuMachineLink.h"

namespace
{
u32 s_vifStat[2];
u32 s_vifItop[2];
u32 s_vif1Top;
u32 s_workerTop;
u32 s_workerItop;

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
		[](u32, u32, u32) {},
		[] {},
		&s_workerTop,
		&s_workerItop,
	};
}
} // namespace

VuMachineLink vuMachine = Unwired();

void vuResetMachineLink()
{
	vuMachine = Unwired();
}
