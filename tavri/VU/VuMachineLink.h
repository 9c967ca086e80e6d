#pragma once

// What the vector units reach outside themselves, in one place:
//   - VIF0/VIF1 STAT (VEW, bit 2), VIF0/VIF1 TOP and ITOP, words of the EE hardware register image;
//   - the INTC (sources 6 and 7 for the D and T bits of VU0 and VU1);
//   - GIF path 1, which XGKICK feeds;
//   - the VU1 worker thread, which runs VU1 programs when it is in use.
// Each is reached through this record so that the units stay independent of how their neighbours are built and
// tests can watch every touch; it points at the real registers and units (the VIF registers of the EE hardware
// image, raiseIntcInterrupt, vu1Thread); GIF path 1 is pointed at the GIF unit by the EE hardware reset.

#include "Utilities/Types.h"

struct VuMachineLink
{
	u32* vifStat[2]; // VIF0_STAT, VIF1_STAT
	u32* vifItop[2]; // VIF0 ITOP, VIF1 ITOP
	u32* vif1Top;
	u32* vif0Top;
	void (*raiseIntc)(u32 source);

	// GIF path 1. appendPath1 only appends (the first piece of a packet that wraps around VU1 data memory);
	// kickPath1 hands a packet's last piece over as an XGKICK transfer (kind 0x100), which also lets the GIF
	// arbiter run; kickPath1Worker is the same hand-over on the VU1 worker thread, which collects the data for
	// the GS thread instead.
	void (*appendPath1)(const u8* data, u32 size);
	void (*kickPath1)(const u8* data, u32 size);
	void (*kickPath1Worker)(const u8* data, u32 size);

	// The VU1 worker: start a program there (start address or 0xFFFFFFFF, VIF1 TOP, VIF1 ITOP), and wait until
	// it has run every queued command.
	void (*workerQueueExecute)(u32 start, u32 top, u32 itop);
	void (*workerWaitUntilIdle)();
	// VIF1 TOP and ITOP as the worker received them with the program it runs.
	u32 (*workerTop)();
	u32 (*workerItop)();
	// The same words, for compiled code that reads them itself.
	u32* workerVif1Top;
	u32* workerVif1Itop;

	// The worker's side of GIF path 1 and VIF1: a program start was queued (path 1 counts one more worker packet and
	// the GIF arbiter may run); a program finished (its collected path-1 data goes to the GS thread's packet queue);
	// a VIF1 unpack runs on the worker's copies of VIF1's state and registers.
	void (*workerPacketQueued)();
	void (*workerPacketDone)();
	void (*workerUnpack)(u8* vifState, u32* vifRegisters, const u8* data, u32 size);
};

extern VuMachineLink vuMachine;

// Points the record back at the real registers and units (after a test replaced some of them).
void vuResetMachineLink();

__fi u32& vuVifStat(u32 unit)
{
	return *vuMachine.vifStat[unit];
}
inline constexpr u32 VifStatVew = 0x4;
