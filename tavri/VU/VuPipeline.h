#pragma once

// Time in the vector units. Every operation computes its result at once; the pipelines only model when results and
// flags become visible and how long readers wait:
//   - eight FMAC slots (length 3) carry the MAC, status and clip work copies into VI 16-18 when they retire, and make
//     a reader of a VF result wait until one cycle after the newest producer of its lanes finished;
//   - the FDIV unit delivers Q (and its status) after DIV 6 / SQRT 6 / RSQRT 12 cycles, the EFU delivers P after its
//     latency; a second FDIV or EFU operation waits for the first.
// A pair that waited sees the other entries as a pair at its cycle that did not wait would: Q is seen 7 (RSQRT 13)
// cycles after its divide and flags 4 cycles after their FMAC op, however the reader got to its cycle.
// All timing is the unit's own `cycle`; an entry is due when (cycle - start) >= length, unsigned, so the counter may
// wrap. Retirement runs FMAC slots 0-7, then FDIV, then EFU: when several retire together the highest FMAC index
// decides the flags and the FDIV status overwrites the FMAC one.

#include "VU/VuRegisters.h"

inline constexpr u32 VuFmacLength = 3;

__fi bool vuSlotDue(const VuRegisterFile& vu, u32 start, u32 length)
{
	return vu.cycle - start >= length;
}

__fi void vuRetireFmac(VuRegisterFile& vu, VuFmacSlot& slot)
{
	slot.busy = 0;
	vu.VI[REG_MAC_FLAG].UL[0] = slot.macFlag;
	vu.VI[REG_STATUS_FLAG].UL[0] = slot.statusFlag;
	vu.VI[REG_CLIP_FLAG].UL[0] = slot.clipFlag;
}
__fi void vuRetireFdiv(VuRegisterFile& vu)
{
	vu.fdivSlot.busy = 0;
	vu.VI[REG_Q].UL[0] = vu.fdivSlot.q;
	vu.VI[REG_STATUS_FLAG].UL[0] = vu.fdivSlot.statusFlag;
}
__fi void vuRetireEfu(VuRegisterFile& vu)
{
	vu.efuSlot.busy = 0;
	vu.VI[REG_P].UL[0] = vu.efuSlot.p;
}

// Takes the lowest free slot. The interpreter never has more than seven busy when an entry is made (each half
// enters at most one per pair and every pair advances the cycle), so a full pipeline cannot occur; if it did, the
// entry would be dropped rather than written outside the slots.
__fi void vuFmacEnter(VuRegisterFile& vu, u32 vfReg, u32 laneMask)
{
	for (VuFmacSlot& slot : vu.fmacSlots)
	{
		if (slot.busy == 1)
			continue;
		slot = {1, vfReg, laneMask, vu.cycle, VuFmacLength, vu.macFlag, vu.statusFlag, vu.clipFlag};
		return;
	}
}

__fi void vuFdivEnter(VuRegisterFile& vu, u32 length)
{
	vu.fdivSlot = {1, vu.pendingQ.UL[0], vu.cycle, length, vu.statusFlag};
}

__fi void vuEfuEnter(VuRegisterFile& vu, u32 length)
{
	vu.efuSlot = {1, vu.pendingP.UL[0], vu.cycle, length};
}

__fi void vuRetireDue(VuRegisterFile& vu)
{
	for (VuFmacSlot& slot : vu.fmacSlots)
		if (slot.busy && vuSlotDue(vu, slot.startCycle, slot.length))
			vuRetireFmac(vu, slot);
	if (vu.fdivSlot.busy && vuSlotDue(vu, vu.fdivSlot.startCycle, vu.fdivSlot.length))
		vuRetireFdiv(vu);
	if (vu.efuSlot.busy && vuSlotDue(vu, vu.efuSlot.startCycle, vu.efuSlot.length))
		vuRetireEfu(vu);
}

// What a pair that waited sees of everything else in the pipelines: the entries due by the cycle before the one it
// runs at, exactly what a pair at that cycle sees without waiting (an entry retires at the end of the cycle it is
// due in). Retiring by the wait's own cycle would show a divide's Q, or an FMAC op's flags, a cycle before their
// latency has passed.
__fi void vuRetireDueBefore(VuRegisterFile& vu)
{
	vu.cycle -= 1;
	vuRetireDue(vu);
	vu.cycle += 1;
}

// A reader of VF[vfReg] lanes waits for the newest busy write of an overlapping lane, since the value it reads is
// that write's: until one cycle after its finish. The older writes of the register are due by then and retire with
// everything else due.
__fi void vuStallFmacRead(VuRegisterFile& vu, u32 vfReg, u32 laneMask)
{
	const VuFmacSlot* newest = nullptr;
	for (const VuFmacSlot& slot : vu.fmacSlots)
	{
		if (!slot.busy || slot.vfReg != vfReg || (slot.laneMask & laneMask) == 0)
			continue;
		if (!newest || static_cast<s32>(slot.startCycle - newest->startCycle) > 0)
			newest = &slot;
	}
	if (!newest)
		return;
	vu.cycle = newest->startCycle + newest->length + 1;
	vuRetireDueBefore(vu);
}

// A second FDIV op or WAITQ issues once the divide's whole latency has passed (the unit takes a new divide only
// then: DIV and SQRT every 7 cycles, RSQRT every 13), one cycle after its finish, and sees its Q.
__fi void vuFdivWait(VuRegisterFile& vu)
{
	if (!vu.fdivSlot.busy)
		return;
	vu.cycle = vu.fdivSlot.startCycle + vu.fdivSlot.length + 1;
	vuRetireDueBefore(vu);
}

// The EFU takes a new op a cycle before its result is seen (ESADD every 10 cycles, its P seen after 11): a second
// EFU op or WAITP issues at the busy op's finish.
__fi void vuEfuWait(VuRegisterFile& vu)
{
	if (!vu.efuSlot.busy)
		return;
	vu.cycle = vu.efuSlot.startCycle + vu.efuSlot.length;
	vuRetireEfu(vu);
	vuRetireDueBefore(vu);
}

// Runs every pipeline empty: passes of "retire what is due, then one cycle" until a pass finds nothing busy, so the
// cycle always grows by at least one.
void vuFlushPipelines(VuRegisterFile& vu);
