#include "VU/VuMachineLink.h"

#include "VU/MtvuThread.h"

#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"

namespace
{
// VIF0's and VIF1's register blocks in the EE hardware image: STAT first, ITOP at +0xD0, TOP at +0xE0.
constexpr u32 VIF0_STAT = 0x10003800, VIF0_ITOP = 0x100038D0;
constexpr u32 VIF1_STAT = 0x10003C00, VIF1_ITOP = 0x10003CD0, VIF1_TOP = 0x10003CE0;

VuMachineLink Wired()
{
	return {
		{&eeHw32(VIF0_STAT), &eeHw32(VIF1_STAT)},
		{&eeHw32(VIF0_ITOP), &eeHw32(VIF1_ITOP)},
		&eeHw32(VIF1_TOP),
		[](u32 source) { raiseIntcInterrupt(source); },
		// GIF path 1 is wired when the GS worker behind the GIF unit is part of the machine; until then kicked data
		// go nowhere.
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](const u8*, u32) {},
		[](u32 start, u32 top, u32 itop) { vu1Thread.QueueExecute(start, top, itop); },
		[] { vu1Thread.WaitUntilIdle(); },
		[] { return vu1Thread.Top(); },
		[] { return vu1Thread.Itop(); },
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
