#include "VU/VuMachineLink.h"

#include "VU/MtvuThread.h"

#include "Hw/Intc.h"
#include "VIF/Vif.h"

namespace
{
VuMachineLink Wired()
{
	return {
		{&vifRegs(0).stat.value._u32, &vifRegs(1).stat.value._u32},
		{&vifRegs(0).itop.value, &vifRegs(1).itop.value},
		&vifRegs(1).top.value,
		&vifRegs(0).top.value,
		[](u32 source) { raiseIntcInterrupt(source); },
		// GIF path 1 and the worker's packet hand-overs: the EE hardware reset points them at the GIF unit
		// (dataPathConnectUnits); until then kicked data go nowhere.
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](u32 start, u32 top, u32 itop) { vu1Thread.QueueExecute(start, top, itop); },
		[] { vu1Thread.WaitUntilIdle(); },
		[] { return vu1Thread.Top(); },
		[] { return vu1Thread.Itop(); },
		&vu1Thread.vifRegs[0xE0 / 4],
		&vu1Thread.vifRegs[0xD0 / 4],
		[] {},
		[] {},
		// The worker's variant of the VIF1 unpack comes with the VIF's unpack unit.
		[](u8*, u32*, const u8*, u32) {},
	};
}
} // namespace

VuMachineLink vuMachine = Wired();

void vuResetMachineLink()
{
	vuMachine = Wired();
}
