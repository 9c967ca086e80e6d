#pragma once

// The IOP recompiler: R3000A code translated block by block into x86 code held in a code cache below 2 GB.
//
// Execution model. Every 32-bit guest word of IOP RAM, ROM and ROM1 has a 32-bit slot holding a host code
// address: the start of the block compiled from that word, the compile stub, or the in-block stub for a
// word inside a block. iopRecLut[a >> 16] + a is the slot of guest word a (u32 arithmetic); the three
// segments and the four RAM mirrors share slots, while iopPhysLut keeps each mirror's own physical
// address. Pages outside RAM, ROM and ROM1 lead into one shared read-only area filled with the compile
// stub, so the dispatcher never reads near address 0 there; the block compiler refuses such a page.
//
// Compiled code keeps the guest state in psxRegs; EAX, ECX and EDX are scratch between instructions and
// ESI carries an indirect jump's target across its delay slot. iopRecEnter pushes EDI, ESI and EBX and
// jumps to the dispatcher; nothing after it pushes, so host calls from IOP code run on the 16-byte
// alignment of the C++ caller of runSlice, and one frame rule (CFA = ESP + 16) describes the whole cache
// and the dispatcher page to the unwinder.
//
// Time: a block charges one IOP cycle per instruction (plus multiply and divide extras) to psxRegs.cycle
// and 8 EE cycles per IOP cycle to iopCycleBudget at its exits; a branch exit leaves compiled code when
// the budget is spent and calls the IOP event test when the next IOP event is due.
//
// Resets. A reset asked for while IOP code runs or compiles (another thread's out-of-memory response,
// a commit fault inside the compiler) is flagged and carried out at the next block compile or slice.

#include "IOP/R3000A.h"
#include "System/HostVmMemory.h"
#include "x86/RecBlockMap.h"

#include <atomic>

struct EeInstRecord;

// ---- host memory ------------------------------------------------------------------------------------
inline constexpr uptr iopRecCodeCacheBase = 0x34000000;
inline constexpr uptr iopRecCodeCacheBound = 0x80000000; // generated code addresses itself with 32 bits
inline constexpr size_t iopRecCodeCacheCommit = 0x200000;
inline constexpr u32 iopRecInitialCacheMb = 32;
inline constexpr size_t iopRecSlotTablesSize = 0x640000;
inline constexpr u32 iopRecRomSlotOffset = 0x200000;
inline constexpr u32 iopRecRom1SlotOffset = 0x600000;
inline constexpr u32 iopRecSlotCount = iopRecSlotTablesSize / 4;
inline constexpr u32 iopRecNoSlotAreaSize = 0x10000;
inline constexpr u32 iopRecInitialInstRecords = 128;
inline constexpr u32 iopRecLutPages = 0x10000;
// Bounds of one block: guest words scanned, and host bytes after which the compile loop stops.
inline constexpr u32 iopRecMaxBlockWords = 1024;
inline constexpr u32 iopRecMaxBlockHostBytes = 4096;
// Room kept free at the end of the cache for the next block.
inline constexpr u32 iopRecCacheMargin = 0x10000;

extern RecompiledCodeReserve* iopRecCodeReserve;
extern u32 iopRecCacheReserveMb;
extern u8* iopRecWritePtr;
// The slot tables (RAM, ROM, ROM1 parts), null until the first reset.
extern u32* iopRecSlots;
extern uptr iopRecNoSlotBase;
alignas(16) extern u32 iopRecLut[iopRecLutPages];
alignas(16) extern u32 iopPhysLut[iopRecLutPages];
extern EeInstRecord* iopRecInstCache;
extern u32 iopRecInstCacheCapacity;
// Highest end (physical, exclusive, RAM folded to its first alias) of compiled RAM code.
extern u32 iopRecMaxAddress;
extern RecBlockMap iopRecBlockMap;

// ---- the dispatcher page ----------------------------------------------------------------------------
extern const u8* iopRecDispatch;
extern const u8* iopRecCompileStub;
extern const u8* iopRecInBlockStub;
extern const u8* iopRecEnter;
extern const u8* iopRecExit;
inline constexpr size_t iopRecDispatcherPageSize = 4096;
const u8* iopRecDispatcherPage();

// ---- run state --------------------------------------------------------------------------------------
// Set while runSlice is inside compiled code, and while a block compiles.
extern u8 iopRecExecuting;
extern u8 iopRecCompiling;
extern std::atomic<u32> iopRecResetPending;

// ---- compile-time state of the block being compiled --------------------------------------------------
// Address of the next instruction to compile; during an op, just past it (the delay slot of a branch).
extern u32 iopRecPc;
extern u32 iopRecEndPc;
extern u32 iopRecBranchTarget;
// 0: nothing ended the block; 1: a branch or jump emitted its exits; 3: the closing jump is emitted.
extern s32 iopRecBranchState;
extern s32 iopRecBlockCycles;
extern s32 iopRecExtraCycles;
extern u8 iopRecIdleLoop;
// A delay slot is being compiled: SYSCALL and BREAK there pass the delay flag to the exception.
extern u8 iopRecInDelaySlot;
extern u32* iopRecCurrentSlot;
extern RecBlockRecord* iopRecCurrentBlock;
// While an op compiles: the record after its own, whose lists hold exactly the op's reads and writes.
extern EeInstRecord* iopRecCurrentRecord;

// ---- constants --------------------------------------------------------------------------------------
extern u32 iopConstMask;
extern u32 iopConstFlushedMask;
extern u32 iopConstValues[32];

inline bool iopConstIs(u32 reg)
{
	return reg < 32 && ((iopConstMask >> reg) & 1);
}

// ---- lookup -----------------------------------------------------------------------------------------
inline u32* iopRecSlotOf(u32 address)
{
	return reinterpret_cast<u32*>(static_cast<uptr>(iopRecLut[address >> 16] + address));
}
inline u32 iopRecPhysicalOf(u32 address)
{
	return address + iopPhysLut[address >> 16];
}
// The key of the block map and the invalidation: RAM mirrors fold onto the first alias, so a write
// through one alias finds code compiled at another.
inline u32 iopRecBlockKey(u32 physical)
{
	return physical < 0x800000 ? (physical & 0x1FFFFF) : physical;
}
inline bool iopRecPageHasSlots(u32 address)
{
	return iopRecLut[address >> 16] + (address & 0xFFFF0000u) != static_cast<u32>(iopRecNoSlotBase);
}

// ---- the provider's operations ----------------------------------------------------------------------
void iopRecReserveCodeCache();
void iopRecResetState();
// The reset itself, at once.
void iopRecReset();
s32 iopRecRunSlice(s32 eeCycles);
void iopRecInvalidateRange(u32 address, u32 words);
void iopRecRelease();
// Allocates what is missing and rebuilds the lookup tables and the dispatcher page.
void iopRecAllocTables();
void iopRecBuildDispatchers();

// ---- the block compiler -----------------------------------------------------------------------------
__jitcallable void __fastcall iopRecCompileBlock(u32 startPc);
void iopRecCompileOne();
// The exits: see the block compiler.
void iopRecEmitEventCheck(u32 newPc);
void iopRecJumpImm(u32 target);
void iopRecJumpIndirect(int reg);
void iopRecLoadJumpTarget(int reg);
// Compiles the delay slot at iopRecPc (a branch or jump there compiles to nothing, with a warning).
void iopRecCompileDelaySlot();
// The end of JALR: its delay slot, the target from ESI to pc, and the indirect exit.
void iopRecFinishIndirect();
void iopRecSaveBranchState();
void iopRecLoadBranchState();
// The word at a guest address, as the compiler reads it.
u32 iopRecFetch(u32 address);

// ---- analysis and op tables -------------------------------------------------------------------------
void iopRecAnalyzeOp(EeInstRecord& current, EeInstRecord& following);
using IopRecOp = void (*)();
extern IopRecOp iopRecOpTable[64];
extern IopRecOp iopRecSpecialTable[64];
extern IopRecOp iopRecRegimmTable[32];
extern IopRecOp iopRecCop0Table[32];
void psxUNK();
void iopRecSYSCALL();
void iopRecBREAK();

// ---- templates and write-back -----------------------------------------------------------------------
using IopRecHandler = void (*)(int);
using IopRecConstHandler = void (*)();
void iopRecCompileRsRt(IopRecConstHandler constBoth, IopRecHandler constRs, IopRecHandler constRt, IopRecHandler none,
					   int writesHiLo);
void iopRecCompileRdRtSa(IopRecConstHandler constRt, IopRecHandler none);
void iopRecCompileRdRsRt(IopRecConstHandler constBoth, IopRecHandler constRs, IopRecHandler constRt,
						 IopRecHandler none);
void iopRecCompileRtRsImm(IopRecConstHandler constRs, IopRecHandler none);
void iopConstFlush(u32 reg);
void iopConstFlushAll();
void iopRecFreeDeadRegs();
void iopRecFlushForCall(u32 flags);
void iopRecDeleteReg(int flush, u32 reg);
// Makes reg a constant not yet stored.
void iopConstSet(u32 reg, u32 value);

// ---- the op emitters' fields ------------------------------------------------------------------------
inline u32 iopRecCode()
{
	return psxRegs.code;
}
inline u32 iopOpRs()
{
	return (iopRecCode() >> 21) & 0x1F;
}
inline u32 iopOpRt()
{
	return (iopRecCode() >> 16) & 0x1F;
}
inline u32 iopOpRd()
{
	return (iopRecCode() >> 11) & 0x1F;
}
inline u32 iopOpSa()
{
	return (iopRecCode() >> 6) & 0x1F;
}
inline u32 iopOpImm()
{
	return iopRecCode() & 0xFFFF;
}
inline u32 iopOpSimm()
{
	return static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRecCode() & 0xFFFF)));
}
