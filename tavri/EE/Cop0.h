#pragma once

// Guest exceptions of the EE and its system coprocessor COP0.
//
// Every guest exception goes through cpuException, which picks the vector by the code and the BEV
// and EXL rules; unmapped virtual pages reach cpuTlbMiss from the address translation's handlers.
// Misaligned accesses are not guest exceptions: they are host exceptions (R5900Exception kinds)
// thrown out of the run loop.
//
// Count is not ticked: it is brought up to date from the cycle counter when it is read and at every
// event test (eeLastCountCycle is the cycle it refers to). The two performance counters work the
// same way.

#include "EE/R5900.h"

// Exception codes as Cause receives them (the exception number shifted left by 2).
enum EeExceptionCode : u32
{
	eeExcTlbLoad = 8,
	eeExcTlbStore = 12,
	eeExcSyscall = 0x20,
	eeExcBreak = 0x24,
	eeExcOverflow = 0x30,
	eeExcTrap = 0x34,
	eeExcInt0 = 0x400,   // INTC
	eeExcInt1 = 0x800,   // DMAC
	eeExcTimer = 0x8000, // COP0 Count/Compare
};

// Takes a guest exception: code is written to Cause whole; inDelaySlot says the raising
// instruction sits in a branch delay slot (pc - 4 then names the branch).
void cpuException(u32 code, u32 inDelaySlot);

// A load (code 8) or store (code 12) reached an unmapped virtual page. Sets the TLB-miss registers
// and enters the refill vector; the access then completes with what its handler returns.
void cpuTlbMiss(u32 address, u32 code, u32 inDelaySlot);

// Status allows interrupts: EIE and IE set, EXL and ERL clear.
inline bool eeInterruptsEnabled()
{
	const u32 status = cpuRegs.cp0.n.Status;
	return (status & (eeStatusEIE | eeStatusIE)) == (eeStatusEIE | eeStatusIE) &&
		   (status & (eeStatusEXL | eeStatusERL)) == 0;
}

// Stores a new Status and brings the next event test to within 4 cycles, so that an interrupt the
// write enabled is taken at once. The recompiler's MTC0 Status calls it.
__jitcallable void __fastcall eeWriteStatus(u32 value);

// The COP0 timer step of the event test: brings Count up to date and raises the timer interrupt
// while Count lies in [Compare, Compare + 1000) with IM7 set.
void eeTestTimerInterrupt();

// Brings both performance counters up to date.
__jitcallable void eeUpdatePerfCounters();

// After a write of PCCR: warns of the event modes the counters do not count (7 to 10), for either
// counter. Both engines' MTC0 call it.
__jitcallable void eeCheckPerfModes();

// EE cycles at which Count and the two performance counters were last brought up to date
// (saved in "Cycles").
extern u32 eeLastCountCycle;
extern u32 eePerfLastCycle[2];

// The debug-call channel of the console's development kit: SYSCALL with r3 = +-0x7C reaches it.
// Saved in "deci2" (4, 4 and 256 bytes); cleared by the EE reset.
extern u32 deci2Address; // guest address of the channel's request block, 0 while closed
extern u32 deci2Handler; // recorded, never called
extern char deci2Buffer[256];

// Runs debug call `call` on the request words (null: no request). Returns the call's result.
int Deci2Call(u32 call, u32* request);

// Clears the debug-call state (EE reset).
void eeDebugCallReset();

// SYSCALL's look at the debug-call channel, before it raises its exception.
void eeSyscallDebugCall();
