#pragma once

// How compiled EE code is entered and left, and the exits and jumps that end a block.
//
// The dispatcher page is one 4 KB page of the program image, rewritten at every reset and
// read-execute otherwise; its entry points never move, so blocks reach them with plain rel32 jumps:
//   eeRecDispatchEvent  CALL of the event test (offset 0), falling into
//   eeRecDispatch       the jump through the slot of cpuRegs.pc (EAX scratch, EBX = pc, ECX = entry)
//   eeRecCompileStub    compiles the block at pc (eeRecCompileBlock, pc in ECX), then dispatches
//   eeRecInBlockStub    a word inside a block: compiles a new block there, like the compile stub
//   eeRecEnter          builds the block frame and dispatches; called from C++
//   eeRecExit           leaves that frame, returning from eeRecEnter
// The frame is 16-byte aligned (every CALL from generated code meets GCC's alignment) and looks like
// an ordinary call of the exit routine from eeRecEnter, which is what the unwind information of
// RecUnwind.h describes; EBX, ESI and EDI of eeRecEnter's caller are kept on it.
//
// A block charges its cycles once, at its exit: the sum of its instructions' costs in eighths of a
// cycle, scaled by EECycleRate. While the counter is below eeNextEventCycle the exit goes straight on
// (to the linked block, or, after an indirect jump, through the dispatcher's look-up made in line);
// otherwise, with pc stored, through the event test.

#include "Utilities/Types.h"

// ---- the dispatcher page ------------------------------------------------------------------------------
extern const u8* eeRecDispatchEvent;
extern const u8* eeRecDispatch;
extern const u8* eeRecEnter;
extern const u8* eeRecExit;
// (eeRecCompileStub and eeRecInBlockStub are in EeRecLookup.h, beside the slots that hold them.)

// The ESP and EBP compiled code runs with; the frame check compares with them.
struct EeRecSavedStack
{
	u32 esp;
	u32 ebp;
};
extern EeRecSavedStack eeRecSavedStack;

// Rewrites the page (every reset): entry points, stubs, the block map's recompile target.
void eeRecBuildDispatchers();
// The page itself, for tests and the profiler.
const u8* eeRecDispatcherPage();
inline constexpr size_t eeRecDispatcherPageSize = 4096;

// What the page's event-test CALL reaches: eeEventTest unless a test puts its own hook there (the
// page is patched at once when it exists).
using EeRecEventTestFn = void (*)();
void eeRecSetEventTestHook(EeRecEventTestFn hook);
EeRecEventTestFn eeRecEventTestHook();

// Called by the frame check (StackFrameChecks) with ECX 1 for EBP or 0 for ESP, EDX the value found.
// It only counts: the check restores the register itself.
struct EeRecFrameCheckLog
{
	u32 count;
	u32 lastKind;
	u32 lastValue;
};
extern EeRecFrameCheckLog eeRecFrameCheckLog;
__jitcallable void __fastcall eeRecFrameCheckFailed(u32 isEbp, u32 value);

// Describes the vtlb stub page to the unwinder once it exists (the memory map builds it).
void eeRecDescribeStubPage();
// Registers the unwind information of a range of generated code that runs on the block frame
// (the code caches of both recompilers).
class RecUnwindRange;
RecUnwindRange* recRegisterCodeRange(uptr begin, uptr end);
void recDeregisterCodeRange(RecUnwindRange* range);

// ---- cycles -------------------------------------------------------------------------------------------
// eeRecBlockCycles in EE cycles, scaled by EECycleRate; the charge is at least 1.
u32 eeRecScaleBlockCycles();
u32 eeRecBlockCycleCharge();

// ---- exits and jumps ----------------------------------------------------------------------------------
// The block exit; newPc is the guest address the block goes on at, or 0xFFFFFFFF when pc is already
// stored and not known at compile time. A known newPc is stored only on the way to the event test: the
// blocks a linked jump reaches never read pc at their entry (the few that need it, the boot hooks, the
// blocks that check their own words and the loops' entry tests, store it themselves).
// An unknown newPc may be in ESI as well (targetInEsi), which saves the indirect exit reading pc back.
void eeRecEmitBlockExit(u32 newPc, bool targetInEsi = false);
// Ends the current path with a jump to a known guest address.
void eeRecJumpImm(u32 target);
// Ends the block with a jump to the low word of a GPR, its delay slot compiled in between; -1: pc is
// already stored.
void eeRecJumpIndirect(int gpr);
// The same for a target guessed while compiling: after the delay slot, a target equal to the guess goes on there
// (the block goes on, or a linked jump), any other takes the in-line look-up.
void eeRecJumpIndirectGuessed(int gpr, u32 guess);
// After an indirect jump's delay slot: pc from ESI, or from pendingJumpTarget where the slot took ESI. True when
// ESI still holds the target (nothing of the block's end writes ESI).
bool eeRecStoreJumpTarget();
// Both paths of a conditional branch whose test the caller has just emitted: the taken one here, the
// displacement at notTaken (a rel32 of the caller's jump) patched to the not-taken one.
void eeRecEmitCondBranch(s32* notTaken, bool likely);

// The frame check, when StackFrameChecks is on (emitted at the dispatcher and every block exit).
void eeRecEmitFrameCheck();
