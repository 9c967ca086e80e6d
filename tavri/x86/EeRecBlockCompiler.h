#pragma once

// The EE block compiler: one block of x86 code from the R5900 code at one guest address, and the
// code-generation helpers every EE op emitter shares.
//
// The compile stub calls eeRecCompileBlock when execution reaches a word whose slot holds it. The
// block runs from that word to the first control transfer (plus its delay slot), a 4 KB boundary, or
// the start of a block compiled before; a backward branch into the block ends it at the branch
// target, so that a loop is a block of its own (and an idle loop when it only loads and compares).
// From a jump to a known address or a branch's not-taken path it may go on compiling at the target
// (eeRecContinueAt), up to a bound; its record covers the first part.
// Its RAM page is write-protected, or, when the page was written since it was protected, the block
// checks its guest words each time it is entered. The instructions are compiled one by one through
// the op table (EeRecOps.h); the block ends with an exit (EeRecDispatcher.h).

#include "Utilities/Types.h"

#include "emitter/x86types.h"

struct RecBlockRecord;

namespace x86Emitter
{
struct PendingJump;
}

// ---- compile-time state of the block being compiled ---------------------------------------------------
// Guest address of the next instruction to compile; during an op, just past it.
extern u32 eeRecPc;
// End of the block found by the scan (exclusive).
extern u32 eeRecEndPc;
// Target of the branch the scan found; 0xFFFFFFFF when none.
extern u32 eeRecBranchTarget;
// 0: nothing ended the block yet; 1: an op emitted the block's exit; 2: the block must end after an
// interpreter call, through the dispatcher.
extern u32 eeRecBranchState;
// Costs so far, in eighths of an EE cycle.
extern u32 eeRecBlockCycles;
// The block branches to its own start and only computes from what it reads.
extern u8 eeRecIdleLoop;
// pc and the instruction word are already stored to cpuRegs for the instruction being compiled.
extern u8 eeRecPcStored;
extern u8 eeRecCodeStored;
// Compiling a delay slot: an interpreter routine called there sees pc past the slot. When the slot
// is on a branch's taken path (eeRecSlotTaken) it also sees cpuRegs.branch set, so an exception it
// raises records the branch; on the not-taken path the slot runs as a plain instruction, as in the
// interpreter.
extern u8 eeRecInDelaySlot;
extern u8 eeRecSlotTaken;
// A loop block whose entry tested GPRs sign-extended (eeRecLoopEntryRegs): its start, where its ops begin past
// the test, and the GPRs tested; its back edge jumps past the test while they are still known so. 0xFFFFFFFF,
// null and 0 otherwise.
extern u32 eeRecLoopStart;
extern const u8* eeRecLoopBody;
extern u32 eeRecLoopSext;
// What a failed entry test calls: the block is dropped and compiled again without the test, at this start
// for as long as the code cache lives.
__jitcallable void __fastcall eeRecLoopGuessFailed(u32 startPc, u32 count);
void eeRecLoopGuessReset();
// The slot of the block's first word, and its record.
extern u32* eeRecCurrentSlot;
extern RecBlockRecord* eeRecCurrentBlock;

// ---- compiling ------------------------------------------------------------------------------------
// Compiles one block at the guest address (the compile stub's call: the address in ECX).
__jitcallable void __fastcall eeRecCompileBlock(u32 startPc);
// Compiles the instruction at eeRecPc; with delay set, as a branch's delay slot.
void eeRecCompileOne(bool delay);

// For a jump to a known address, or a branch's not-taken path, after its delay slot: true when the block goes on
// compiling at the target instead of ending there (eeRecPc is then the target, and nothing was emitted). The
// block keeps its compile state (constants, copies, pending upper words, its cycles, charged at its exits) and
// records the guest range it goes on in, so that a write there drops it. False (nothing changed) for an address
// the block already holds, past its bound, on a page its manual checks would have to cover, or one that starts a
// loop or an entry hook.
bool eeRecContinueAt(u32 target);
// For JR of the GPR: true, with the guess, when the block may bet on the GPR's value at its entry (read from the
// register file while it is compiled, which is then what the code entering it left there): $31, which no op of
// the block before the JR may have written, holding an address of code. A JR so compiled compares the target
// with the guess and goes on there when equal (eeRecJumpIndirectGuessed).
bool eeRecGuessReturn(u32 gpr, u32& target);
// Whether blocks go on at all (on by default; tests that look at single blocks turn it off).
extern bool eeRecGoOn;

// The instruction word at a guest address of a slotted area, fetched through the physical map.
u32 eeRecFetch(u32 address);

// ---- helpers of the op emitters -----------------------------------------------------------------------
// Prepares generated code for a call into host code or a block exit (installed as recFlushForCall).
// EAX, ECX and EDX are always freed. 0x001 stores the pending constants; 0x002 writes back the XMM
// slots and keeps them, 0x004 frees them; 0x008 writes back the dirty MMX slots, 0x010 frees them;
// 0x200 stores pc, 0x800 the instruction word. Then EMMS (FEMMS with 3DNow!) when MMX was used.
// Callers use 0x1FF (block ends), 0xFFF (interpreter calls) and 0x54 (memory handler calls).
void eeRecFlushForCall(u32 flags);
// ---- guest exceptions raised by memory handlers -----------------------------------------------------
// A handler page's routine may raise a guest exception (a TLB miss moves pc to the refill vector). It
// sees pc past the access (past the slot in a delay slot, and cpuRegs.branch set on a taken path), as
// the interpreter's routine would; when pc moved, the block is left at once through the event test,
// with the constants stored and the cycles so far charged, and the rest of the instruction is not
// run: its target keeps its value, as on the hardware. The handler side of an inline access is
// compiled after the block's end, so the direct path carries none of this.
//
// For the inline access just emitted: toHandler is its JS (near form), handlerReturn the lookup's
// continuation immediate, stub the shared dispatch stub, resume where the two paths meet.
void eeRecAddHandlerPath(const x86Emitter::PendingJump& toHandler, u32* handlerReturn, const u8* stub,
						 const u8* resume);
// For a linear-view access just emitted (vtlbEmitLinearAccess): outside is its jump for the addresses beyond
// the view. The look-up, the direct access and the handler side follow the block's end, and come back to
// resume.
void eeRecAddLookupPath(const x86Emitter::PendingJump& outside, u32 bits, bool write, bool signExtend,
						const u8* resume);
// A direct jump to a known guest address whose path did not store pc (displacement: its rel32). It is linked at
// the block's end, with a tail after the block that stores pc and goes on to the compile stub: where the jump
// leads while the target is not compiled, and again once the block map drops the target. direct, when given,
// is where the jump goes instead of the target's start for as long as the target is not dropped.
void eeRecLinkJump(s32* displacement, u32 target, const u8* direct = nullptr);
// The tails of the jumps recorded so far (the block compiler's last step; tests call it after a hand-made block).
void eeRecEmitLinkTails();
// Around a handler call compiled in line (a constant address on a handler page).
void eeRecBeforeHandlerCall();
void eeRecAfterHandlerCall();

// Before a branch: stores and writes back what the following code does not use.
void eeRecFreeDeadRegs();
// The compile-time register state, aside and back around the two paths of a branch (one level).
void eeRecSaveBranchState();
void eeRecLoadBranchState();
