#pragma once

// microVU: the recompiler of the vector units' micro programs.
//
// Each unit has one MicroVuState (microVu0, microVu1), touched only by the thread that runs the unit: the core
// thread for VU0, and for VU1 the core thread or the VU1 worker thread. Compiled code is kept per program: a
// program is a copy of the micro memory it was compiled from, found again by its start address and by comparing
// the stretches of micro memory its blocks came from (its ranges). Inside a program the blocks are kept per start
// pair and per pipeline state, because the same address compiles differently with different pending latencies
// and flag instances. The quick table remembers, per start pair, the program that last ran there, so that the
// usual entry costs one pointer test; a write to micro memory (ClearRange) empties it and the next entry compares
// micro memory again.
//
// Compiled code keeps the four status-flag instances in EBX, EBP, ESI and EDI and Q and P in XMM7 for the whole
// run of a program; XMM0-XMM6 belong to the register allocator; EAX, ECX and EDX are scratch.

#include "Utilities/Types.h"

#include <deque>

class CodeCacheReserve;
class MicroVuRegAlloc;

// The pipeline state a block is compiled for (and the state at its end): 160 bytes, compared bytewise.
struct alignas(16) PipelineState
{
	u8 flags;       // bit 0 status read after the block, bit 1 MAC, bit 2 clip; bit 3 set by the flag scan
	u8 flagInst;    // bits 2-3 next status instance, bits 6-7 next clip instance at the block's end
	u8 q;           // cycles until the pending FDIV result lands
	u8 p;           // cycles until the pending EFU result lands
	u8 xgkick;      // cycles until a pending XGKICK transfers
	u8 viBackupReg; // the VI register the previous block's last delay slot wrote
	u8 blockType;   // 0 normal, 1 E bit in the ending branch's delay slot, 2 branch in a branch's delay slot
	u8 r;           // cycles until a pending random-unit write lands
	u8 reserved[8]; // always zero
	u8 vi[16];      // cycles until a pending write of VI0-VI15 lands
	u8 vf[32][4];   // cycles until a pending FMAC result of VF0-VF31, lanes x-w, lands
};
static_assert(sizeof(PipelineState) == 160);

struct MicroVfUse
{
	u8 reg;
	u8 x, y, z, w; // nonzero when the lane is used; for writes the latency
};

struct MicroViUse
{
	u8 reg;
	u8 used;
};

// What the analysis records of one pair; zeroed before the pair is analysed.
struct PairInfo
{
	u8 stall;
	u8 badOp, endOfBlock, branchEnd, lowerFirst, backupVf, doXgkick, doDivFlag;
	s32 qRead, qWrite, pRead, pWrite;
	u8 doStatus, doNonSticky, statusWrite, statusPrev, statusRead;
	u8 doMac, macWrite, macPrev, macRead;
	u8 doClip, clipWrite, clipPrev, clipRead;
	u8 eBit, iBit, mBit;
	struct
	{
		MicroVfUse vfWrite, vfRead0, vfRead1;
	} upper;
	struct
	{
		MicroVfUse vfWrite, vfRead0, vfRead1;
		MicroViUse viWrite, viRead0, viRead1;
	} lower;
	s32 branchType; // 0 none, 1 B, 2 BAL, 3 IBEQ, 4 IBGEZ, 5 IBGTZ, 6 IBLEZ, 7 IBLTZ, 8 IBNE, 9 JR, 10 JALR
	u8 delayBranch, inDelaySlot, lowerNop, doStatusSet, noWriteVf, backupVi, viFromBackupS, viFromBackupT;
	u8 readsFlags;
};

// The latencies the instructions of the pair being analysed start; zeroed before each pair.
struct MicroPairScratch
{
	u8 upperVfLat[4];
	u8 lowerVfLat[4];
	u8 upperVfReg, lowerVfReg, viLat, viReg, qLat, pLat, rLat, xgkickLat;
};
static_assert(sizeof(MicroPairScratch) == 16);

// A stretch of micro memory that blocks were compiled from: byte addresses of its first and last pair; end is -1
// while the stretch is open.
struct MicroRange
{
	s32 start;
	s32 end;
};

struct JumpCacheEntry
{
	struct MicroProgram* program;
	u8* x86Entry;
};

inline constexpr u32 MicroJumpCacheSize = 2048;

struct alignas(16) MicroBlock
{
	PipelineState pState;   // the state the block was compiled for
	PipelineState endState; // the state at its end (for blocks linked at run time)
	u8* x86Entry;
	JumpCacheEntry* jumpCache; // by target pair index; made when a run-time branch end is compiled
	MicroBlock* next;
};

// The blocks compiled from one start pair of a program: those whose state has a zero flags byte are matched on
// their first 8 bytes (the quick list), the others on the whole state.
struct MicroBlockManager
{
	MicroBlock* quickHead;
	MicroBlock* quickTail;
	MicroBlock* fullHead;
	MicroBlock* fullTail;
	s32 quickCount;
	s32 fullCount;

	MicroBlock* Search(const struct MicroVuState& mvu, const PipelineState& state) const;
	// The block whose state matches the template's, or a new one copied from the template.
	MicroBlock* Add(const struct MicroVuState& mvu, const MicroBlock& blockTemplate);
	void Clear();
};

inline constexpr u32 MicroMaxPairs = 2048;

struct alignas(64) MicroProgram
{
	u8 data[16384];                           // the micro memory it was compiled from (VU0 uses 4096 bytes)
	MicroBlockManager* blocks[MicroMaxPairs]; // by start pair index, made on first use
	std::deque<MicroRange>* ranges;           // newest first
	u32 number;
};

struct QuickEntry
{
	MicroBlockManager* blockManager;
	MicroProgram* program;
};

// The compare of two pipeline states (ECX, EDX), generated per unit: 15 when equal.
using MicroCompareStatesFn = u32(__fastcall*)(const PipelineState* a, const PipelineState* b);

// The four visibility tables of the flag instances (status, MAC, clip) and the cycle the block ended on.
struct MicroFlagVisibility
{
	s32 status[4];
	s32 mac[4];
	s32 clip[4];
	s32 k;
};

struct alignas(16) MicroVuState
{
	u32 macFlag[4];    // the four MAC-flag instances
	u32 clipFlag[4];   // the four clip-flag instances
	u32 xmmBackup[4];  // a register borrowed by the float clamps
	u32 xmmSave[8][4]; // XMM0-XMM7 around calls out of compiled code
	u32 index;         // 0 VU0, 1 VU1
	u32 cop2Macro;     // nonzero while an EE COP2 macro instruction is compiled
	u32 microMemSize;  // 4096 or 16384
	u32 progSize;      // micro memory in words
	u32 progMask;      // progSize - 1
	u32 cacheMb;       // code-cache size

	// Init zeroes everything from here up to regAlloc.
	MicroBlock blockTemplate; // the block being compiled; its pState is the running state (curState)
	MicroBlock* curBlock;
	MicroPairScratch pairScratch;
	PairInfo pairInfo[MicroMaxPairs];
	u8 branch;
	s32 cycles;
	u32 count;
	u32 iPC;
	u32 startPC;
	u32 flagHack;
	std::deque<MicroProgram*>* progLists[MicroMaxPairs]; // by start pair index, most recently used first
	QuickEntry quick[MicroMaxPairs];
	MicroProgram* cur;
	u32 progCount;
	s32 isSame; // cur's copy equals micro memory: -1 unknown, 0 no, 1 yes
	u32 cleared;
	u8* cachePos;
	u8* cacheStart;
	u8* cacheEnd;
	PipelineState entryState;

	MicroVuRegAlloc* regAlloc;
	CodeCacheReserve* cacheReserve;
	u8* cacheBase;
	u8* dispatcherBlock;
	u8* startDispatcher;
	u8* exitDispatcher;
	MicroCompareStatesFn compareStates;
	u32 code;

	// Words that generated code addresses.
	u32 divFlagWord;
	u32 viBackupWord;
	u32 xgkickAddr;
	u32 branchWord;
	u32 branchFallThrough;
	u32 branchTarget;

	u32 pInstance;
	u32 qInstance;
	u32 cycleBudget;
	u32 cyclesLeft;

	PipelineState& curState() { return blockTemplate.pState; }
	const PipelineState& curState() const { return blockTemplate.pState; }
	PairInfo& pair() { return pairInfo[iPC / 2]; }
	u32 listCount() const { return progSize / 2; }
};

extern MicroVuState microVu0;
extern MicroVuState microVu1;
inline MicroVuState& microVuUnit(u32 index)
{
	return index ? microVu1 : microVu0;
}

// The preferred places of the code caches; the last GuardBytes of each reservation are never committed, so that
// code that runs past its cache faults at once instead of writing into the other unit's cache.
namespace MicroVuCache
{
inline constexpr uptr Vu0Base = 0x3c000000;
inline constexpr uptr Vu1Base = 0x40000000;
inline constexpr u32 DefaultMb = 64;
inline constexpr u32 MarginMb = 3;
inline constexpr u32 GuardBytes = 64 * 1024;
inline constexpr u32 DispatcherBytes = 4096;
} // namespace MicroVuCache

// Life cycle. Init checks the host and reserves the cache but generates no code: Reset must run before the first
// Execute. Release frees the cache, the dispatchers and every program.
void microVuInit(MicroVuState& mvu, u32 index);
void microVuReserveCache(MicroVuState& mvu);
void microVuReset(MicroVuState& mvu, bool resetReserve);
void microVuRelease(MicroVuState& mvu);
void microVuSetCacheSizeMb(MicroVuState& mvu, u32 mb);
void microVuClearRange(MicroVuState& mvu);

// The entry lookup (called by the start dispatcher) and the run-time branch lookup (called by compiled code):
// both return the x86 entry of the block to run.
u8* microVuSearchProgram(MicroVuState& mvu, u32 startPC, u32 cycles);
u8* microVuBranchTarget(MicroVuState& mvu, u32 targetPC, MicroBlock* block);

// The block manager of a program's start pair, made on first use.
MicroBlockManager& microVuBlockManager(MicroProgram& prog, u32 pairIndex);

// Records the stretch of micro memory a block is compiled from: at the start of a block and at its end.
void microVuSetupRange(MicroVuState& mvu, u32 pc, bool atStart);

// Compiles one block at the thread's emit position and returns its entry: the program's block for startPC and the
// pipeline state it is entered with.
u8* microVuCompileBlock(MicroVuState& mvu, u32 startPC, const PipelineState& startState);
// The block compiler the lookups call on a miss (microVuCompileBlock); tests point it at recorders.
using MicroVuCompileBlockFn = u8* (*)(MicroVuState& mvu, u32 startPC, const PipelineState& startState);
extern MicroVuCompileBlockFn microVuCompileBlockHook;

// Generates the state compare at the emit position and returns it.
MicroCompareStatesFn microVuGenCompareStates();
