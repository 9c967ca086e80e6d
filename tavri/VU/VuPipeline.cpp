/*
 * Drains a unit's FMAC, FDIV and EFU slots one cycle at a time.
 */
#include "VU/VuPipeline.h"

void vuFlushPipelines(VuRegisterFile& vu)
{
	bool any;
	do
	{
		any = false;
		for (VuFmacSlot& slot : vu.fmacSlots)
		{
			if (!slot.busy)
				continue;
			// Set before retiring, so the pass that empties the last slot is followed by one more.
			any = true;
			if (vuSlotDue(vu, slot.startCycle, slot.length))
				vuRetireFmac(vu, slot);
		}
		if (vu.fdivSlot.busy)
		{
			any = true;
			if (vuSlotDue(vu, vu.fdivSlot.startCycle, vu.fdivSlot.length))
				vuRetireFdiv(vu);
		}
		if (vu.efuSlot.busy)
		{
			any = true;
			if (vuSlotDue(vu, vu.efuSlot.startCycle, vu.efuSlot.length))
				vuRetireEfu(vu);
		}
		vu.cycle += 1;
	} while (any);
}
