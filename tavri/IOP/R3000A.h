#pragma once

// The IOP: the console's R3000A I/O processor, its register file and its event scheduler.
//
// The register file is a stored format: the savestate section "cpuRegs" carries its 792 bytes raw
// right after the EE's, and the IOP recompiler addresses its words directly (GPRs 0-31, HI and LO as
// words 32 and 33, then COP0). Every field is a 32-bit little-endian word.
//
// Time on the IOP is counted in IOP cycles, one per instruction; one IOP cycle is worth 8 EE cycles
// wherever the two clocks meet. Devices arm IOP events with iopScheduleEvent; the IOP event test
// fires the due ones, brings the counters up to date and takes the interrupt. It runs after every
// taken branch of the interpreter, at the end of recompiled blocks and from the EE event test before
// the IOP gets its slice of EE cycles.

#include "System/ExecutionMarks.h"
#include "Utilities/Types.h"

#include <array>
#include <cstddef>

struct IopRegisters
{
	u32 gpr[32]; // r0-r31 (a0-a3 = r4-r7, v0 = r2, sp = r29, ra = r31)
	u32 hi;
	u32 lo;
	u32 cp0[32];        // the IOP uses 12 Status, 13 Cause, 14 EPC, 15 PRid
	u32 cp2Data[32];    // GTE data registers: kept and saved, no instruction reaches them
	u32 cp2Control[32]; // GTE control registers, likewise
	u32 pc;             // address of the next instruction to fetch
	u32 code;           // the instruction word being executed
	u32 cycle;          // IOP cycle counter, wraps at 2^32
	u32 interrupt;      // bit n set while IOP event n is armed
	u32 sCycle[32];     // IOP cycle at which event n was armed
	s32 eCycle[32];     // delay of event n in IOP cycles
};

static_assert(offsetof(IopRegisters, gpr) == 0);
static_assert(offsetof(IopRegisters, hi) == 128);
static_assert(offsetof(IopRegisters, lo) == 132);
static_assert(offsetof(IopRegisters, cp0) == 136);
static_assert(offsetof(IopRegisters, cp2Data) == 264);
static_assert(offsetof(IopRegisters, cp2Control) == 392);
static_assert(offsetof(IopRegisters, pc) == 520);
static_assert(offsetof(IopRegisters, code) == 524);
static_assert(offsetof(IopRegisters, cycle) == 528);
static_assert(offsetof(IopRegisters, interrupt) == 532);
static_assert(offsetof(IopRegisters, sCycle) == 536);
static_assert(offsetof(IopRegisters, eCycle) == 664);
static_assert(sizeof(IopRegisters) == 792);

extern IopRegisters psxRegs;

// COP0 registers the IOP uses.
enum IopCop0Register : u32
{
	iopCop0Status = 12,
	iopCop0Cause = 13,
	iopCop0Epc = 14,
	iopCop0PRid = 15,
};

// IOP events: bit numbers of IopRegisters::interrupt and indexes of sCycle/eCycle.
enum IopEvent : u32
{
	iopEventCdvdAction = 5, // CDVD drive command completion
	iopEventSif0 = 9,       // SIF0 transfer completion (IOP DMA channel 9)
	iopEventSif1 = 10,      // SIF1 transfer completion (IOP DMA channel 10)
	iopEventSio2In = 11,    // SIO2 DMA channel 11 completion
	iopEventSio2Out = 12,   // SIO2 DMA channel 12 completion
	iopEventSio = 16,       // never armed; SIO and SIO2 clear it
	iopEventCdrom = 17,     // PS1 CD-ROM command phase
	iopEventCdromRead = 18, // PS1 CD-ROM sector
	iopEventCdvdRead = 19,  // CDVD block read
	iopEventDev9 = 20,      // DEV9 plug-in interrupt
	iopEventUsb = 21,       // USB plug-in interrupt
};

// What the event test runs when event n is due, by event number. A unit's handler is in the table from
// the start, or the unit installs it when it arms the event (the USB and DEV9 callbacks do); entries of
// events nobody arms do nothing.
using IopEventHandler = void (*)();
extern std::array<IopEventHandler, 32> iopEventHandlers;

// Exception codes as iopException takes them (the code already shifted left by 2).
enum IopExceptionCode : u32
{
	iopExcInterrupt = 0x00,
	iopExcSyscall = 0x20,
	iopExcBreak = 0x24,
};

// Scheduler and engine state outside the register file (all reset by iopCpuReset).
// iopCycleBudget and iopCycleBreak, which the EE side also adjusts, live with the EE event test.
extern u32 iopNextEventCycle;   // IOP cycle at which the next IOP event test is due ("Cycles" section)
extern bool iopEventPending;    // the IOP has work: the EE event test runs a slice and clears it
extern bool iopEventTestActive; // set while the IOP event test runs its event handlers
extern bool iopInDelaySlot;     // set while a branch's delay-slot instruction executes
extern bool iopBranchTaken;     // set by every taken branch or jump; ends one step of the slice loop
extern u32 iopBranchTarget;     // target of the branch being executed

// Instructions the IOP has completed (every engine counts its own); no guest program sees it.
extern u64 iopInstructionsRetired;
// Addresses watched where the IOP's taken branches land (System/ExecutionMarks.h).
extern CpuExecutionMarks iopExecutionMarks;

// Puts the IOP into its power-on state: registers cleared, pc 0xBFC00000, Status 0x10900000,
// PRid 0x1F, budget -1, next event test at cycle 4; resets the IOP hardware and closes host files.
void iopCpuReset();

// Arms IOP event n to fire delay IOP cycles from now. Arming an armed event replaces its timing.
void iopScheduleEvent(u32 event, s32 delay);

// After a device raised an IREG bit or a program wrote IMASK/ICTRL: brings the next look at the
// IOP interrupt line forward when an enabled interrupt is pending.
__jitcallable void iopTestInterrupt();

// Enters the exception vector. code is the exception code shifted left by 2 (IopExceptionCode);
// inDelaySlot says whether the faulting instruction sits in a branch delay slot.
__jitcallable void __fastcall iopException(u32 code, u32 inDelaySlot);

// The IOP event test: counters, due events, then the interrupt.
__jitcallable void iopEventTest();

// The interpreter's unaligned loads and stores, which the IOP recompiler's generated code calls: they
// decode IopRegisters::code (address = rs + sign-extended offset) and work on the aligned word.
__jitcallable void iopInterpLWL();
__jitcallable void iopInterpLWR();
__jitcallable void iopInterpSWL();
__jitcallable void iopInterpSWR();
