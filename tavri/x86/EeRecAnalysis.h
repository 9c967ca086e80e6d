#pragma once

// What the EE op emitters know about the block being compiled: one analysis record per instruction,
// and the GPRs whose values are compile-time constants.
//
// The EE's records are built without a liveness analysis: every record equals the block-end record
// (every GPR, HI and LO live in both halves, every FPU register live, no other marks, empty lists), so
// the allocator treats every register as wanted and the lists never name anything. The IOP compiler
// fills the same record type from its own analysis.
//
// Constants: bit r of eeConstMask says GPR r's low 64 bits are known at compile time (eeConstValues),
// bit r of eeConstFlushed that the value is already in the register file. GPR 0 is a constant 0 that
// counts as stored. Bits 64-127 of a constant GPR are whatever the register file holds; HI and LO are
// never constant. A constant costs no code until something needs it in memory.

#include "Utilities/Types.h"

#include "emitter/x86types.h"

// One instruction's record. The recorded layout (82 bytes) is padded to the stride the records have
// always been kept at.
struct EeInstRecord
{
	u8 gprUse[34]; // GPR 0-31, HI (32), LO (33)
	u8 fprUse[33]; // FPR 0-31, ACC (32)
	u8 instFlags;
	u8 writeKinds[3];
	u8 writeRegs[3];
	u8 readKinds[4];
	u8 readRegs[4];
	u8 padding[30];
};
static_assert(sizeof(EeInstRecord) == 112);

// Usage-byte bits.
enum EeInstUse : u8
{
	EeUseLive0 = 0x01,     // the value is used at or after this instruction
	EeUseLiveHi = 0x04,    // with live0: neither set means the cached copy may be dropped
	EeUseLastUse = 0x08,   // the operand need not be brought into a register
	EeUseXmmWanted = 0x20, // hold it in an XMM register
	EeUseUsed = 0x40,      // read by the availability searches
};
inline constexpr u8 EeUseKindGpr = 5;

// The record of the instruction being compiled (instruction k reads record k + 1).
extern EeInstRecord* eeRecCurrentRecord;

// Clears a record and gives it the block-end values.
void eeInstRecordInit(EeInstRecord& record);
bool eeGprLive(u32 reg);
bool eeGprLive0(u32 reg);
bool eeGprLiveHi(u32 reg);
bool eeFprLive0(u32 reg);
bool eeFprLastUse(u32 reg);
// Appends (GPR, reg) to the record's write or read list; the index used, or -1 when the list is full.
int eeInstRecordAddUse(EeInstRecord& record, u32 reg, bool isWrite);
// The 1-based distance of the first of count records from first that writes (kind, reg); 0 for none.
int eeInstFindNextWrite(u32 reg, const EeInstRecord* first, int count, u8 kind);

// Grows a recompiler's record array to hold count records (freeing the old one; the contents go);
// a failed allocation throws Exception::OutOfMemory naming the array.
void recEnsureInstRecords(EeInstRecord*& records, u32& capacity, u32 count, const wchar_t* name);

// ---- constants ----------------------------------------------------------------------------------------
extern u32 eeConstMask;
extern u32 eeConstFlushed;
alignas(16) extern u64 eeConstValues[32][2];

inline bool eeConstIs(u32 reg)
{
	return reg < 32 && (eeConstMask >> reg) & 1;
}
inline u32 eeConstLow(u32 reg)
{
	return static_cast<u32>(eeConstValues[reg][0]);
}
inline u32 eeConstHigh(u32 reg)
{
	return static_cast<u32>(eeConstValues[reg][0] >> 32);
}
// Makes reg a constant not yet stored (the caller has dropped its cached copies).
void eeConstSet(u32 reg, u64 value);
// Both masks back to GPR 0 alone, as at the start of a block.
void eeConstReset();

// Stores reg's constant when it is one and not yet stored.
void eeConstFlush(u32 reg);
// Stores every constant not yet stored (with EAX, which the caller has freed).
void eeConstFlushAll();
void eeConstClear(u32 reg);
// Makes the register file's copy of reg current (cached copies written back and kept).
void eeRecFlushGpr(u32 reg);
// Drops every cached form of reg before the caller overwrites it; flush stores a pending constant.
void eeRecDeleteGpr(bool flush, u32 reg);
// Before a load replaces reg's low 64 bits: its constant is forgotten, and an XMM copy goes (a dirty
// one stores its upper half first) without any other write-back. r0 is left alone.
void eeRecPrepareLoadTarget(u32 reg);

// ---- moves of a GPR's low word ------------------------------------------------------------------------
// Loads the low word into an x86 register (r0: XOR).
void eeRecLoadGprToX86(u32 reg, int x86);
// Stores the low word to a 32-bit memory operand.
void eeRecStoreGprTo(u32 reg, const x86Emitter::IndirectOperand& dst);
// CDQ, then the sign-extended EAX into reg's low 64 bits (the low word unless skipLow).
void eeRecStoreEaxSignExtended(u32 reg, bool skipLow);

// ---- the last result in EAX -----------------------------------------------------------------------
// An op that ends with EAX equal to the low word it has just stored for a GPR says so; the next op may
// then take that word from EAX instead of reading it back from the register file, which would wait for
// the store. The word in memory is written as always, so nothing else changes. The note holds only at
// the emit position where it was made (any code emitted after it ends it) and for the op after the one
// that made it (an op that emits nothing may still have changed the register). Nothing may jump to the
// noted position: an op notes only after its last instruction, with no jump target set after it, and
// the branch paths and a new block forget the note.
void eeRecNoteEaxHolds(u32 reg);
bool eeRecEaxHolds(u32 reg);
void eeRecForgetEax();
// Called as each instruction's compile starts: a note survives one instruction boundary.
void eeRecEaxNextOp();
// MOV EAX, [reg low] unless EAX holds it. For an op's first instruction, where the note can hold.
void eeRecLoadLowToEax(u32 reg);
// CDQ and the sign-extended store of EAX into reg, and the note that EAX holds reg's low word. The upper word
// is left pending when the op may (eeRecUpperDeferred), the lower word for later when a later op overwrites the
// register (eeRecLowerMayWait).
void eeRecStoreEaxResult(u32 reg, bool skipLow);

// ---- lower words left for later ---------------------------------------------------------------------------
// A result whose register a later op of the straight line overwrites, with nothing between that could see the
// register file, is not stored: its copy (ESI, EDI or EBX) holds it, and its store is still to come (lazy).
// It is stored from the copy where something may look: before an op that may read the register file for it
// (eeRecLowerBeforeOp: any op off the short list, a branch, a trapping or constant-base op, a form that reads
// memory), when the copy gives way or its host is taken, on each access's handler side (eeRecLowerLazy, stored
// there before anything else), and at the block's end. An op that overwrites the register drops the store.
// Whether reg's result (being stored now) may wait.
bool eeRecLowerMayWait(u32 reg);
// The note of a result in EAX (eeRecNoteEaxHolds) whose lower word was left unstored when lazy: its copy holds
// it, or it is stored now when it gets none.
void eeRecNoteLazyResult(u32 reg, bool lazy);
// Before each op (keeper: one that keeps the copies): stores the ones it might look for in the register file.
void eeRecLowerBeforeOp(u32 code, bool keeper);
// Stores every one (the block's end, its ways out).
void eeRecLowerStoreLazy();
// The ones waiting now and the host registers that hold them, for a handler side to store.
struct EeRecLazyLowers
{
	u8 reg[3];
	u8 host[3];
	u32 count;
};
EeRecLazyLowers eeRecLowerLazy();
void eeRecLowerStore(const EeRecLazyLowers& lazy);

// ---- HI and LO just written ----------------------------------------------------------------------------
// A multiply or divide ends with the low word of LO's new half in EAX and HI's in ECX; an MFLO or MFHI right
// after it takes the word from there instead of reading back what was just stored. The note lasts as EAX's
// does (at the emit position where it was made, for the op after), and eeRecForgetEax ends it too.
void eeRecNoteHiLoHeld(bool upper, bool lo, bool hi);
// The host register (EAX or ECX) holding the low word of HI's (32) or LO's (33) half, or -1.
int eeRecHiLoHolder(u32 reg, bool upper);

// ---- upper words left for later ------------------------------------------------------------------------
// Within a block, the 32-bit ops of a short list leave their result's upper word unstored (pending): the
// register's value is the sign extension of its lower word in memory. The compile step asks before each op
// (eeRecUpperBeforeOp), which stores the pending upper words first unless the op is one of the list and reads
// no stale upper word; a branch, a delay slot, an op the interpreter runs and the block's end find them stored.
// An access's handler side stores the ones pending at the access (eeRecUpperPending, eeRecUpperStore) before
// the handler, which may raise an exception.
void eeRecLookAheadReset();
void eeRecUpperBeforeOp(u32 code, bool compiled);
void eeRecUpperAfterOp(u32 code);
// For an op's sign-extended result in reg: true when its upper word is left pending (the caller stores the
// lower word only).
bool eeRecUpperDeferred(u32 reg);
u32 eeRecUpperPending();
void eeRecUpperStore(u32 regs);
void eeRecUpperStorePending();
// For a block that loops to its own start and holds nothing but those ops and the branch: the GPRs (a few at
// most) that a logic op or compare reads before the block writes them, whose upper words the block's code
// would read unless it knew them sign-extended. 0 for any other block.
u32 eeRecLoopEntryRegs(u32 startPc, u32 endPc);
// The GPRs such a block writes.
u32 eeRecLoopWrittenRegs(u32 startPc, u32 endPc);
// The first three GPRs (in the order the block reads them) that it reads before writing them and writes: the
// values one round hands to the next.
u32 eeRecLoopCarriedRegs(u32 startPc, u32 endPc);
// For that block's body, entered past a test that found these GPRs sign-extended: they count as pending from
// its first op, the loop branch and its delay slot leave the pending ones so (the back edge carries them
// round), and the block's exits store them (eeRecUpperCarrying tells the exit).
void eeRecUpperCarry(u32 regs);
bool eeRecUpperCarrying();
void eeRecUpperSetPending(u32 regs);

// ---- recent results in ESI, EDI and EBX ---------------------------------------------------------------
// The ops that note their result in EAX also copy it into ESI, EDI or EBX, so that the ops after the next one
// can still take it from a register. With both taken, the value the block's next ops read again last gives
// way (a copy, or the new result, which then has none). Only the ops of a short list keep these copies (the
// 32-bit ALU, shift, load, store and BEQ/BNE ops, LUI, the multiplies and divides and the HI/LO moves, and J,
// JAL and JR, across which a block may go on; they touch ESI, EDI and EBX only this way, an access keeps EBX on
// its way through a handler, and JR forgets them when ESI takes its target): any
// other op forgets them before and after it is compiled, and an op of the list forgets the copy of the
// register it writes unless it made a new one. ESI is not used while it holds a jump target. The
// register file is written as always; the branch paths start from the copies the branch saw.
//
// Called by the compile step around each op, with its emitter and instruction word; returns what
// eeRecRecentAfterOp needs back.
u32 eeRecRecentBeforeOp(void (*emit)());
void eeRecRecentAfterOp(u32 token, u32 code);
// The ops that keep the copies (the op table's emitters of the list above).
bool eeRecOpKeepsRecent(void (*emit)());
void eeRecRecentClear();
// The host register (ESI, EDI or EBX) holding reg's low word, or -1.
int eeRecRecentFind(u32 reg);
// Forgets the copy a host register holds, for code that has changed it.
void eeRecRecentForgetHost(int host);
// op EAX, reg's low word: from EAX's partner register when one holds it, else from the register file.
void eeRecEaxOpGprLow(x86Emitter::G1 op, u32 reg);
// The ops of the same list also know which GPRs hold a sign-extended 32-bit value (their upper word
// is the sign of the lower one): the results they computed in 32 bits, and the constants that are. A
// logical op of two such values gives one too, and works out its upper word from the lower one instead
// of reading the sources' upper words back from the register file. The same rules end that knowledge.
bool eeRecSextKnown(u32 reg);
void eeRecMarkSext(u32 reg);
// The block's entry has tested these GPRs sign-extended: they are known so from its first op on.
void eeRecAssumeSext(u32 regs);
bool eeRecAllSextKnown(u32 regs);
// A self-loop's body starts with the copies holding three of the values it carries round: the entry loads them
// (eeRecRecentEnterLoop), and the back edge puts the values the next round starts from into the same host
// registers, from another one or the register file (eeRecRecentEndRound; the copies are forgotten after it).
// The register file is written as always, so nothing else changes.
void eeRecRecentEnterLoop(u32 regs);
void eeRecRecentEndRound();
// The saved copies of the branch state.
inline constexpr int EeRecRecentHosts = 3;
struct EeRecRecentState
{
	u32 reg[EeRecRecentHosts];
	u32 op[EeRecRecentHosts];
	u8 next;
	u32 sext;       // the GPRs known to be sign-extended
	u32 sextOp[32]; // the op that found each
};
EeRecRecentState eeRecRecentSave();
void eeRecRecentRestore(const EeRecRecentState& state);
