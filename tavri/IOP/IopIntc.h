#pragma once

// The IOP interrupt controller: IREG (pending sources), IMASK (enabled sources) and ICTRL (master
// enable), three words of the IOP hardware register image. An interrupt is due when ICTRL is nonzero
// and IREG AND IMASK is nonzero; the IOP takes it at its next event test when COP0 Status allows.
//
// The plug-in callbacks below are handed to the sound, FireWire, USB and DEV9 plug-ins when they are
// opened; the plug-ins call them on the core thread.

#include "PluginInterface.h"
#include "Utilities/Types.h"

// IREG bits of the IOP-side sources.
enum IopIntcSource : u32
{
	iopIrqVblankStart = 0,
	iopIrqCdrom = 2, // PS1 CD-ROM controller and CDVD drive
	iopIrqDma = 3,
	iopIrqCounter0 = 4,
	iopIrqCounter1 = 5,
	iopIrqCounter2 = 6,
	iopIrqSio = 7,
	iopIrqSpu2 = 9,
	iopIrqVblankEnd = 11,
	iopIrqDev9 = 13,
	iopIrqCounter3 = 14,
	iopIrqCounter4 = 15,
	iopIrqCounter5 = 16,
	iopIrqSio2 = 17,
	iopIrqUsb = 22,
	iopIrqFireWire = 24,
};

// Register addresses of the controller.
constexpr u32 iopIregAddress = 0x1f801070;
constexpr u32 iopImaskAddress = 0x1f801074;
constexpr u32 iopIctrlAddress = 0x1f801078;

// Sets the source's bit in IREG, then runs the IOP interrupt test (iopTestInterrupt).
void iopIntcRaise(u32 source);

// Handed to SPU2irqCallback (first argument): raises IREG bit 9, then EE INTC source 1.
__jitcallable void TV_CALLBACK iopRaiseSpu2Irq();
// Handed to FWirqCallback: raises IREG bit 24, then EE INTC source 1.
__jitcallable void TV_CALLBACK iopRaiseFwIrq();
// Handed to USBirqCallback / DEV9irqCallback: arms IOP event 21 / 20 that many IOP cycles ahead.
__jitcallable void TV_CDECL iopScheduleUsbIrq(s32 cycles);
__jitcallable void TV_CDECL iopScheduleDev9Irq(s32 cycles);

// Handlers of IOP events 21 and 20: ask the plug-in's interrupt handler (the one the plug-in manager
// stored from USBirqHandler / DEV9irqHandler at open); no handler, or a result of 1, raises IREG bit
// 22 / 13 and EE INTC source 1.
void iopRaiseUsbIrq();
void iopRaiseDev9Irq();
