// The event test: everything that is not an EE instruction runs from here (see EventTest.h).

#include "EE/EventTest.h"

#include "EE/Cop0.h"
#include "EE/Counters.h"
#include "EE/R5900.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"
#include "Hw/SprDma.h"
#include "IOP/R3000A.h"
#include "System/CpuProviders.h"
#include "VIF/Vif.h"

namespace
{
constexpr u32 sif0Chcr = 0x1000c000;
constexpr u32 sif1Chcr = 0x1000c400;

// The SIF channels' EE side: the transfer is the IOP's; here it only completes.
void SifComplete(u32 statBit, u32 chcr)
{
	eeHw32(DMAC_STAT) |= 1u << statBit;
	eeHw32(chcr) &= ~0x100u;
	if (eeHw32(DMAC_STAT) & (1u << (statBit + 16)))
		testDmacInterrupt();
}

} // namespace

void eeServiceDmaSource(u32 source)
{
	const u32 mfifoDrain = (eeHw32(DMAC_CTRL) >> 2) & 3;
	switch (source)
	{
		case eeEventVif0Dma: vif0Interrupt(); break;
		case eeEventVif1Dma: mfifoDrain == 2 ? vif1MfifoInterrupt() : vif1Interrupt(); break;
		case eeEventGifDma: mfifoDrain == 3 ? gifMfifoDmaInterrupt() : gifDmaInterrupt(); break;
		case eeEventFromIpuDma: ipu0DmaInterrupt(); break;
		case eeEventToIpuDma: ipu1DmaInterrupt(); break;
		case eeEventSif0Dma: SifComplete(5, sif0Chcr); break;
		case eeEventSif1Dma: SifComplete(6, sif1Chcr); break;
		case eeEventFromSprDma: sprFromDmaInterrupt(); break;
		case eeEventToSprDma: sprToDmaInterrupt(); break;
		case eeEventVif1Mfifo: vif1MfifoInterrupt(); break;
		case eeEventGifMfifo: gifMfifoDmaInterrupt(); break;
	}
}

namespace
{
// A due source is cleared before its handler runs, so a handler that schedules it again is
// serviced at a later test; one not yet due pulls the next test to its time.
void TestSource(u32 source)
{
	const u32 bit = 1u << source;
	if (!(cpuRegs.interrupt & bit))
		return;
	if (static_cast<s32>(cpuRegs.cycle - cpuRegs.sCycle[source]) >= cpuRegs.eCycle[source])
	{
		cpuRegs.interrupt &= ~bit;
		eeServiceDmaSource(source);
	}
	else if (cpuRegs.eCycle[source] < static_cast<s32>(eeNextEventCycle - cpuRegs.sCycle[source]))
		eeNextEventCycle = cpuRegs.sCycle[source] + cpuRegs.eCycle[source];
}

void TestInterrupts()
{
	u32 pending = 0;
	const u32 intcStat = eeHw32(INTC_STAT);
	if (intcStat & eeHw32(INTC_MASK))
	{
		pending |= eeExcInt0;
		if (intcStat & 2) // SBUS: the IOP side latches counters 0 and 1
			eeCountersLatchHold();
	}
	const u32 dmacStat = eeHw32(DMAC_STAT);
	const bool dmacRaised = ((dmacStat & 0xFFFF) & (dmacStat >> 16)) || (dmacStat & 0x8000);
	if (dmacRaised && (eeHw32(DMAC_CTRL) & 1) && ((eeHw32(DMAC_ENABLER) >> 16) & 0xFF) != 1)
		pending |= eeExcInt1;

	if ((pending & cpuRegs.cp0.n.Status) && eeInterruptsEnabled())
		cpuException(pending, cpuRegs.branch);
}

void LowerNextEventTo(u32 cycle)
{
	if (static_cast<s32>(eeNextEventCycle - cycle) > 0)
		eeNextEventCycle = cycle;
}
} // namespace

void eeEventTest()
{
	struct ActiveScope
	{
		ActiveScope() { eeEventTestActive = true; }
		~ActiveScope() { eeEventTestActive = false; }
	} active;

	eeNextEventCycle = cpuRegs.cycle + 3072;

	TestInterrupts();
	eeCountersUpdate();
	eeHsyncUpdate();
	eeTestTimerInterrupt();

	// DMA runs only while enabled and not suspended.
	if ((eeHw32(DMAC_CTRL) & 1) && !((eeHw32(DMAC_ENABLER) >> 16) & 1))
	{
		for (u32 source : {1u, 2u, 5u, 6u})
			TestSource(source);
		constexpr u32 others = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11);
		if (cpuRegs.interrupt & others)
			for (u32 source : {0u, 3u, 4u, 8u, 9u, 10u, 11u})
				TestSource(source);
	}

	// The IOP catches up with the EE.
	iopCycleCredit += static_cast<s32>(cpuRegs.cycle - iopLastSyncCycle);
	iopLastSyncCycle = cpuRegs.cycle;
	if (iopCycleCredit > 0)
		iopEventPending = true;
	iopEventTest();
	if (iopEventPending)
	{
		if (iopActiveProvider)
			iopCycleCredit = iopActiveProvider->runSlice(iopCycleCredit);
		iopEventPending = false;
	}

	if (activeVu0Provider)
		activeVu0Provider->ExecuteSlice(false);

	// Owed IOP work brings the next test close; so do the IOP's next event, the end of the hsync phase
	// and the counters' next update.
	if (iopCycleCredit > 192 && static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > 48)
		eeNextEventCycle = cpuRegs.cycle + 48;
	const s32 iopDelta = static_cast<s32>(iopNextEventCycle - psxRegs.cycle) * 8 - iopCycleCredit;
	if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > iopDelta)
		eeNextEventCycle = cpuRegs.cycle + iopDelta;
	LowerNextEventTo(hsyncPhase.start + hsyncPhase.length);
	LowerNextEventTo(eeCountersLastUpdate + eeCountersNextDelta);

	if (eeExitCheckPending)
	{
		eeExitCheckPending = false;
		if (eeActiveProvider)
			eeActiveProvider->checkExitRequest();
	}
}
