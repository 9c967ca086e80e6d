/*
 * Sets the condition's flag in its status register first, then asks for an early event test only
 * when the EE could take the interrupt now. A condition that is masked or disabled stays recorded
 * there, and a later test call finds it.
 */
#include "Hw/Intc.h"

#include "Hw/EeHwRegs.h"

#include "EE/Cop0.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"

namespace
{
constexpr u32 GIF_STAT = 0x10003020;
constexpr u32 VIF1_STAT = 0x10003c00;

// The event test runs within 4 cycles (a nearer one is kept), and an IOP slice in progress ends.
void PullEventTestForward()
{
	// A nearer or overdue event stays: 10 cycles ahead becomes 4, 3 ahead is kept.
	if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > 4)
		eeNextEventCycle = cpuRegs.cycle + 4;
	if (eeEventTestActive)
		iopCutSlice();
}

bool LineEnabled(u32 statusMask)
{
	return (cpuRegs.cp0.n.Status & statusMask) && eeInterruptsEnabled();
}
} // namespace

void raiseIntcInterrupt(u32 source)
{
	const u32 bit = 1u << (source & 31);
	eeHw32(INTC_STAT) |= bit;
	if (!(eeHw32(INTC_MASK) & bit))
		return;
	testIntcInterrupt();
}

void testIntcInterrupt()
{
	if (LineEnabled(eeStatusIM2) && (eeHw32(INTC_STAT) & eeHw32(INTC_MASK)))
		PullEventTestForward();
}

void testDmacInterrupt()
{
	const u32 stat = eeHw32(DMAC_STAT);
	// Each flag's mask lies 16 bits higher, so flag 3 needs bit 19; bit 15 counts without a mask.
	if (LineEnabled(eeStatusIM3) && (((stat & 0xffff) & (stat >> 16)) || (stat & 0x8000)))
		PullEventTestForward();
}

void raiseMfifoEmptyInterrupt()
{
	u32& stat = eeHw32(DMAC_STAT);
	stat |= 0x4000;
	if (stat & 0x40000000)
		testDmacInterrupt();
	switch ((eeHw32(DMAC_CTRL) >> 2) & 3)
	{
		case 2: eeHw32(VIF1_STAT) &= ~0x1f000000u; break;
		case 3: eeHw32(GIF_STAT) &= ~0x1f000000u; break;
		default: break;
	}
}
