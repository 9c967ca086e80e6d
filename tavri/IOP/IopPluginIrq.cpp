// The interrupt callbacks handed to the sound, FireWire, USB and DEV9 plug-ins. A plug-in's interrupt
// also raises the EE's SBUS interrupt (INTC source 1), through which the IOP side reaches the EE.
//
// USB and DEV9 ask for their interrupt some IOP cycles ahead: the callback arms IOP event 21 or 20
// (and installs its handler, so an armed event always finds it); when the event is due the plug-in's
// own handler decides whether the interrupt is raised.

#include "IOP/IopIntc.h"

#include "Hw/Intc.h"
#include "IOP/R3000A.h"
#include "System/Plugins.h"

namespace
{
constexpr u32 intcSbus = 1;

void raiseFromPlugin(u32 source)
{
	iopIntcRaise(source);
	raiseIntcInterrupt(intcSbus);
}
} // namespace

__jitcallable void TV_CALLBACK iopRaiseSpu2Irq()
{
	raiseFromPlugin(iopIrqSpu2);
}

__jitcallable void TV_CALLBACK iopRaiseFwIrq()
{
	raiseFromPlugin(iopIrqFireWire);
}

__jitcallable void TV_CDECL iopScheduleUsbIrq(s32 cycles)
{
	iopEventHandlers[iopEventUsb] = iopRaiseUsbIrq;
	iopScheduleEvent(iopEventUsb, cycles);
}

__jitcallable void TV_CDECL iopScheduleDev9Irq(s32 cycles)
{
	iopEventHandlers[iopEventDev9] = iopRaiseDev9Irq;
	iopScheduleEvent(iopEventDev9, cycles);
}

void iopRaiseUsbIrq()
{
	if (usbInterruptAccepted())
		raiseFromPlugin(iopIrqUsb);
}

void iopRaiseDev9Irq()
{
	if (dev9InterruptAccepted())
		raiseFromPlugin(iopIrqDev9);
}
