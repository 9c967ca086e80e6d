#pragma once

// SuperVU's analysis of a micro program before any code is generated: the graph of basic blocks reachable from the
// start address, one record per instruction pair with its cycle inside the block (stalls included), the register
// usage of both halves, the latencies of Q and P results, the points where pipelined status, MAC and clip results
// become visible (inserted write-back records), branch-delay conflicts on VI registers and the live-register masks.
//
// The analysis imitates the unit's pipelines in the pipeline fields of the unit's register file (8 FMAC slots, the
// FDIV unit, the EFU and the 8 integer-ALU slots), with its own latencies: an FMAC result is read 4 cycles after it
// started, an integer result one cycle after its latency, and pending flag results become visible 4 cycles after
// the pair that made them.

#include "VU/VuOpcodes.h"

#include <list>
#include <memory>
#include <vector>

// Record flags (SuperVuInstruction::typeFlags).
namespace SuperVuRecord
{
inline constexpr u16 ReadsQ = 0x1;
inline constexpr u16 ReadsP = 0x2;
inline constexpr u16 DelaySlot = 0x4;
inline constexpr u16 ClipPoint = 0x40;
inline constexpr u16 StatusPoint = 0x80;
inline constexpr u16 MacPoint = 0x100;
inline constexpr u16 QPoint = 0x200;
inline constexpr u16 SaveDelayedVi = 0x400;
inline constexpr u16 Empty = 0x8000;
inline constexpr u16 FlagPoints = ClipPoint | StatusPoint | MacPoint;
inline constexpr u16 Points = FlagPoints | QPoint;
inline constexpr u16 Inserted = Points | Empty; // records that are not instruction pairs
} // namespace SuperVuRecord

// Block flags (SuperVuBlock::type).
namespace SuperVuBlockType
{
inline constexpr u16 DynamicEnd = 0x1; // ends with JR or ends the program
inline constexpr u16 Entry = 0x2;
inline constexpr u16 ProgramEnd = 0x4;
inline constexpr u16 ReadsFlags = 0x8; // reads status or MAC, or hands pending flag writes to a child
inline constexpr u16 Visited = 0x40;
} // namespace SuperVuBlockType

// Flag bits of the usage masks.
namespace SuperVuMask
{
inline constexpr u32 Status = 0x10000;
inline constexpr u32 Mac = 0x20000;
inline constexpr u32 Clip = 0x40000;
inline constexpr u32 Flags = Status | Mac | Clip;
inline constexpr u32 Acc = 0x80000; // ACC (in the VF masks too)
inline constexpr u32 Q = 0x400000;
inline constexpr u32 P = 0x800000;
inline constexpr u32 Vf0 = 0x1000000; // a VF source is VF0
} // namespace SuperVuMask

// A result on its way: visible at `cycle` (block-relative).
struct SuperVuPendingWrite
{
	s32 pc;
	s32 cycle;
	u32 lowerWrite, upperWrite, lowerRead, upperRead;
};

struct SuperVuInstruction
{
	s32 pc = -1; // address of the pair (-1 for inserted records)
	u32 lowerWord = 0, upperWord = 0;
	s32 flagSourcePc = -1; // for a write-back point: the pair that produced the result
	s32 cycle = 0;
	s32 fdivEfuCycles = 0;
	u8 statusUse = 0, macUse = 0; // 0x2 read, 0x4 written
	u8 qUse = 0, pUse = 0;        // 0x2 read, 0x4 written by the lower op, 0x9 on the pipe without a write
	u16 qpKind = 0;
	VuRegUsage lowerUsage{}, upperUsage{};
	u32 viLiveIn = 0, vfLiveIn = 0, viRead = 0, vfRead = 0;
	u32 viUsedLater = 0, vfUsedLater = 0, viNotWritten = 0, vfNotWritten = 0;
	u16 qpLatency = 0;
	u16 typeFlags = 0;
	u32* clipSlot = nullptr;
	u32* macSlot = nullptr;
	u32* statusSlot = nullptr;
	s32 extraXmm[2] = {};
	s8 xmmWrite[2] = {-1, -1}, xmmRead0[2] = {-1, -1}, xmmRead1[2] = {-1, -1}, xmmAcc[2] = {-1, -1},
	   xmmTemp[2] = {-1, -1};
	u8 delayedViReg = 255;
	SuperVuInstruction* prev = nullptr; // the previous pair of the block (inserted records skipped)

	bool isInserted() const { return (typeFlags & SuperVuRecord::Inserted) != 0; }
};

struct SuperVuBlock
{
	u16 type = 0;
	u16 startPc = 0, endPc = 0;
	u8* entry = nullptr;
	u8* codeEnd = nullptr;
	s32 cycles = 0;
	std::list<SuperVuInstruction> instructions;
	std::vector<SuperVuBlock*> parents, children;
	s32 childJumps[4] = {};
};

// The pipelines a block hands to its children, start cycles relative to the child's start, and the flag results
// still on their way.
struct SuperVuPipelineState
{
	VuFmacSlot fmac[8] = {};
	VuFdivSlot fdiv = {};
	VuEfuSlot efu = {};
	VuIaluSlot ialu[8] = {};
	std::vector<SuperVuPendingWrite> pending;
};

// Q and P latencies by kind (the record's qpLatency is the value plus 1).
inline constexpr u16 SuperVuQLatency[2] = {6, 12};
inline constexpr u16 SuperVuPLatency[7] = {53, 43, 28, 23, 17, 11, 10};

class SuperVuAnalysis
{
public:
	// Analyses unit `vu`'s micro memory in the unit's register file (its pipeline fields and `code` are used as
	// scratch); `blockMap` holds one entry per pair (the analysis clears it).
	SuperVuAnalysis(u32 vu, u64* blockMap, u32 programStart = 0);

	// The block holding `start` once everything reachable from it is analysed.
	SuperVuBlock* AnalyseBlock(SuperVuBlock* parent, u32 start, const SuperVuPipelineState& state);
	// One pair at `pc`: advances `pc` by 8 and `cycle` by 1 plus stalls.
	void AnalysePair(SuperVuInstruction& record);
	// The earliest record whose VI write the branch record must not see, or null.
	SuperVuInstruction* FindBranchDelay(SuperVuInstruction& branch);

	// The passes after the analysis, in this order.
	void LinkParents();
	void BlockLiveness(SuperVuBlock& block);
	void GlobalLiveness();
	void PruneFlagPoints();

	// Runs the analysis from `start` with empty pipelines, links parents, marks the entry and runs the passes.
	SuperVuBlock* AnalyseProgram(u32 start);

	// The pipeline routines (exposed for tests).
	void FmacStart(u32 reg, u32 xyzw);
	void FmacReadStall(u32 reg, u32 xyzw);
	void IaluStart(u32 reg, u32 latency);
	void IaluStall(u32 viRead);
	void RetireDue();

	SuperVuBlock* BlockAt(u32 address) const;

	std::vector<std::unique_ptr<SuperVuBlock>> blocks; // creation order; the first is the entry block
	u32 pc = 0;
	s32 cycle = 0;
	u32 blockEnd = 0; // 0x1 a branch was seen, 0x8 the E bit or the end of micro memory

private:
	VuRegisterFile& Regs() const;
	u32 MemSize() const;
	u32 Word(u32 address) const;
	void SetBlockAt(u32 address, SuperVuBlock* block);
	void Usage(bool upper, u32 word, VuRegUsage& usage);
	void FreeDue(bool over);
	void InsertPending(SuperVuBlock& block, const std::vector<SuperVuPendingWrite>& pending);
	static SuperVuInstruction MakePoint(const SuperVuPendingWrite& entry, s32 cycle);
	SuperVuBlock* Split(SuperVuBlock& block, SuperVuBlock* parent, u32 start, const SuperVuPipelineState& state);
	SuperVuInstruction* Producer(SuperVuBlock& block, s32 pc) const;
	int Scan(u32 start);

	u32 m_vu;
	u64* m_blockMap;
	u32 m_programStart;
};

// The liveness rule for live-out O, not-written mask N and read mask R: (O & N) | R, with status and MAC live only
// where O or N has them.
u32 superVuLiveRule(u32 out, u32 notWritten, u32 read);

// Whether an upper op (its word) leaves the status and MAC flags alone.
bool superVuUpperKeepsFlags(u32 upper);
