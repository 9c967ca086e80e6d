/*
 * Models the VU pipeline over a block of micro code and decides where the block ends.
 * microVuAnalyseBlock resets the working state, registers the block and lets AnalysePairs walk the
 * pairs from the start address. For each pair one cycle passes first, then the op emitters run in
 * PassAnalyse and call the recording helpers, which raise the pair's stall and put new latencies
 * in pairScratch. microVuSetCycles then lets the stall pass, resolves conflicts between the two
 * halves and moves the new latencies into curState. Both mvu.pair() and the addresses follow iPC,
 * so iPC has to stand on the pair being analysed during all of this.
 */
#include "x86/microVU/MicroVuAnalysis.h"

#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
// Saturates at zero: the counts are unsigned bytes, so 2 less 4 would otherwise wrap to 254.
void Drop(u8& v, int n)
{
	v = v > n ? static_cast<u8>(v - n) : 0;
}

// The mask runs from x at bit 3 to w at bit 0, so 0xA marks x and z. Lanes outside the mask are
// zeroed, which replaces whatever the record held before.
void SetLanes(MicroVfUse& use, u32 reg, u32 mask, u8 value)
{
	use.reg = static_cast<u8>(reg);
	use.x = (mask & 8) ? value : 0;
	use.y = (mask & 4) ? value : 0;
	use.z = (mask & 2) ? value : 0;
	use.w = (mask & 1) ? value : 0;
}

bool Overlap(const MicroVfUse& a, const MicroVfUse& b)
{
	return a.reg && a.reg == b.reg && ((a.x && b.x) || (a.y && b.y) || (a.z && b.z) || (a.w && b.w));
}

// Takes the maximum instead of a sum because latencies run down in parallel: lanes with 3 and 1
// cycles left cost 3.
void StallOnLanes(MicroVuState& mvu, u32 reg, u32 mask)
{
	const u8* lat = mvu.curState().vf[reg];
	PairInfo& pi = mvu.pair();
	for (int lane = 0; lane < 4; ++lane)
		if (mask & (8u >> lane))
			pi.stall = std::max(pi.stall, lat[lane]);
}

// The index is wrapped here, so callers may look past the last word of micro memory, as the delay
// slot check in AnalysePairs does with iPC + 2.
u32 Word(const MicroVuState& mvu, u32 index)
{
	u32 word;
	std::memcpy(&word, vuRegs[mvu.index].microMem + (index & mvu.progMask) * 4, 4);
	return word;
}

int Unit(const MicroVuState& mvu)
{
	return static_cast<int>(mvu.index);
}
} // namespace

// --------------------------------------------------------------------------------------
//  The pipeline model
// --------------------------------------------------------------------------------------
void microVuIncCycles(MicroVuState& mvu, int n)
{
	mvu.cycles += n;
	PipelineState& s = mvu.curState();
	PairInfo& pi = mvu.pair();
	for (auto& reg : s.vf)
		for (u8& lane : reg)
			Drop(lane, n);
	for (u8& v : s.vi)
		Drop(v, n);
	if (s.q)
	{
		// The division flags become due once per result, on the step that takes the count from
		// above 4 to 4 or less. A count of 7 dropped by 3 gives 4 and marks this pair; later steps
		// take the other path and do not mark again. A large step can cross 4 and reach 0
		// together, which also flips the instance below.
		if (s.q > 4)
		{
			Drop(s.q, n);
			if (s.q <= 4)
				pi.doDivFlag = 1;
		}
		else
			Drop(s.q, n);
		if (s.q == 0)
			mvu.qInstance ^= 1;
	}
	// P's instances flip only while a result is on its way: when it lands, or when the next EFU op issues behind it
	// (the earlier result is current from that op on, the new one goes to the other instance). An op issued with
	// nothing pending writes the instance that is not current, and MFP keeps reading the current one until the op's
	// latency has run out.
	if (s.p)
	{
		// AnalysePairs clears pairScratch before it counts a pair's own cycle, so pLat takes
		// effect in the call from microVuSetCycles, after the op has been recorded.
		Drop(s.p, n);
		if (s.p == 0 || mvu.pairScratch.pLat)
			mvu.pInstance ^= 1;
	}
	// The mark goes on the pair where the countdown ends, not on the one that started the
	// transfer.
	if (s.xgkick)
	{
		Drop(s.xgkick, n);
		if (s.xgkick == 0)
			pi.doXgkick = 1;
	}
	Drop(s.r, n);
}

// Runs after both halves have been recorded. The stall has to pass before the new latencies are
// merged, or it would also run down the results this pair is only now issuing.
void microVuSetCycles(MicroVuState& mvu)
{
	PairInfo& pi = mvu.pair();
	microVuIncCycles(mvu, pi.stall);
	const MicroPairScratch& sc = mvu.pairScratch;
	// Both halves write the same VF. A lower op that also produces a VI or R result must still run
	// for that result, so only its VF write is suppressed; otherwise the whole lower op can go.
	if (sc.upperVfReg == sc.lowerVfReg && sc.upperVfReg != 0)
	{
		if (sc.rLat || sc.viLat)
			pi.noWriteVf = 1;
		else
			pi.lowerNop = 1; // the upper result wins
	}
	// Both halves read the values from before the pair. If the upper op writes a lane the lower op
	// reads, the lower op has to run first.
	if ((pi.lower.vfRead0.reg || pi.lower.vfRead1.reg) && pi.upper.vfWrite.reg)
		if (Overlap(pi.upper.vfWrite, pi.lower.vfRead0) || Overlap(pi.upper.vfWrite, pi.lower.vfRead1))
			pi.lowerFirst = 1;
	// Running the lower op first fails if it overwrites an upper operand. With the upper op
	// reading VF6.x and writing VF5.x, and the lower op reading VF5.x and writing VF6.x, neither
	// order works without a saved copy.
	if (pi.lowerFirst && (pi.upper.vfRead0.reg || pi.upper.vfRead1.reg) && pi.lower.vfWrite.reg)
		if (Overlap(pi.lower.vfWrite, pi.upper.vfRead0) || Overlap(pi.lower.vfWrite, pi.upper.vfRead1))
			pi.backupVf = 1;

	PipelineState& s = mvu.curState();
	// A half that writes no VF has register 0 and zero latencies here, so its merge changes
	// nothing. The maximum keeps a longer countdown that is still pending.
	for (int lane = 0; lane < 4; ++lane)
	{
		u8& up = s.vf[sc.upperVfReg][lane];
		up = std::max(up, sc.upperVfLat[lane]);
		u8& low = s.vf[sc.lowerVfReg][lane];
		low = std::max(low, sc.lowerVfLat[lane]);
	}
	s.vi[sc.viReg & 15] = std::max(s.vi[sc.viReg & 15], sc.viLat);
	s.q = std::max(s.q, sc.qLat);
	s.p = std::max(s.p, sc.pLat);
	s.r = std::max(s.r, sc.rLat);
	s.xgkick = std::max(s.xgkick, sc.xgkickLat);
}

// --------------------------------------------------------------------------------------
//  Recording helpers
// --------------------------------------------------------------------------------------
void microVuStallOn(MicroVuState& mvu, u32 cycles)
{
	PairInfo& pi = mvu.pair();
	// Clamped before narrowing to a byte: 300 cycles would otherwise become 44.
	pi.stall = std::max<u8>(pi.stall, static_cast<u8>(std::min<u32>(cycles, 255)));
}

void microVuReadVfUpper(MicroVuState& mvu, u32 reg, u32 mask, bool second)
{
	if (reg == 0)
		return;
	// curState does not yet hold this pair's own writes, so an operand that the same pair also
	// writes causes no stall by itself.
	StallOnLanes(mvu, reg, mask);
	SetLanes(second ? mvu.pair().upper.vfRead1 : mvu.pair().upper.vfRead0, reg, mask, 1);
}

void microVuWriteVfUpper(MicroVuState& mvu, u32 reg, u32 mask)
{
	if (reg == 0)
		return;
	MicroPairScratch& sc = mvu.pairScratch;
	// The latency waits in the scratch until microVuSetCycles, while the record in PairInfo serves
	// the overlap tests there.
	for (int lane = 0; lane < 4; ++lane)
		if (mask & (8u >> lane))
			sc.upperVfLat[lane] = 4;
	sc.upperVfReg = static_cast<u8>(reg);
	SetLanes(mvu.pair().upper.vfWrite, reg, mask, 4);
}

void microVuReadVfLower(MicroVuState& mvu, u32 reg, u32 mask, bool second)
{
	if (reg == 0)
		return;
	StallOnLanes(mvu, reg, mask);
	MicroVfUse& use = second ? mvu.pair().lower.vfRead1 : mvu.pair().lower.vfRead0;
	SetLanes(use, reg, mask, 1);
}

void microVuWriteVfLower(MicroVuState& mvu, u32 reg, u32 mask)
{
	if (reg == 0)
		return;
	// Kept apart from the upper half's scratch so that microVuSetCycles can see when both halves
	// target one register.
	MicroPairScratch& sc = mvu.pairScratch;
	for (int lane = 0; lane < 4; ++lane)
		if (mask & (8u >> lane))
			sc.lowerVfLat[lane] = 4;
	sc.lowerVfReg = static_cast<u8>(reg);
	SetLanes(mvu.pair().lower.vfWrite, reg, mask, 4);
}

void microVuReadVi(MicroVuState& mvu, u32 reg, bool second)
{
	if (reg == 0)
		return;
	PairInfo& pi = mvu.pair();
	pi.stall = std::max(pi.stall, mvu.curState().vi[reg & 15]);
	MicroViUse& use = second ? pi.lower.viRead1 : pi.lower.viRead0;
	use = {static_cast<u8>(reg), 1};
}

void microVuWriteVi(MicroVuState& mvu, u32 reg, u8 latency)
{
	if (reg == 0)
		return;
	mvu.pairScratch.viReg = static_cast<u8>(reg);
	mvu.pairScratch.viLat = latency;
	// The latency doubles as the used mark. A write recorded with latency 0 is therefore skipped
	// by the VI-delay walk and by the delay slot backup.
	mvu.pair().lower.viWrite = {static_cast<u8>(reg), latency};
}

void microVuAnalyseFmac(MicroVuState& mvu, MicroFmacKind kind, bool toAcc, bool noFlags)
{
	const u32 code = mvu.code;
	const u32 dest = VuField::dest(code);
	PairInfo& pi = mvu.pair();
	pi.doStatus = 1;
	microVuReadVfUpper(mvu, VuField::fs(code), dest, false);
	if (kind == MicroFmacKind::Register)
		microVuReadVfUpper(mvu, VuField::ft(code), dest, true);
	else if (kind == MicroFmacKind::Broadcast)
		microVuReadVfUpper(mvu, VuField::ft(code), VuField::laneMask(VuField::bc(code)), true);
	// A result that goes to ACC starts no VF latency and takes no part in the VF conflict tests.
	if (!toAcc)
		microVuWriteVfUpper(mvu, VuField::fd(code), dest);
	if (noFlags)
		pi.doStatus = 0;
}

// --------------------------------------------------------------------------------------
//  Branches
// --------------------------------------------------------------------------------------
void microVuBranchKind(MicroVuState& mvu, int kind, bool keep, int pass)
{
	// With an offset of 1 both ways lead to the same pair: for a branch at word 10 the target is
	// 10 + 2 + 2 = 14, and falling through gives 10 + 4 = 14.
	const bool dropped = VuField::imm11(mvu.code) == 1 && !keep;
	if (pass != PassAnalyse)
	{
		// Later passes repeat the decision from the instruction word, so a branch dropped in the
		// analysis does not reappear as a block end.
		if (!dropped)
			mvu.branch = static_cast<u8>(kind);
		return;
	}
	PairInfo& pi = mvu.pair();
	if (dropped)
	{
		if (DevelLogEnabled)
			DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Branch Optimization", Unit(mvu));
		// branchType and mvu.branch stay 0, so the walk goes on past this pair and the compile
		// pass emits nothing for the branch.
		pi.lowerNop = 1;
		return;
	}
	mvu.branch = static_cast<u8>(kind);
	pi.branchType = kind;
}

// Walks back over at most four pairs and about four cycles to find the oldest write of reg that
// the branch must not see yet. Say a branch at pair 10 reads VI3, and pairs 9 and 7 write it
// without stalls: n = 0 finds pair 9, n = 2 finds pair 7, so last is 2 and pair 7 is marked to
// save the old value. The pair directly before the branch must write reg, or there is no delay at
// all. Call it after the branch's reads are recorded, since it tests their stall.
void microVuBranchViDelay(MicroVuState& mvu, u32 reg, u8& fromBackup)
{
	if (reg == 0)
		return;
	const u32 address = (mvu.iPC / 2) * 8;
	const PairInfo& branch = mvu.pair();
	if (branch.stall)
	{
		if (DevelLogEnabled)
			DevConsole.Warning("microVU%d: Warning %d cycle stall on branch instruction [%04x]", Unit(mvu),
							   branch.stall, address);
		return;
	}
	u32 n = 0;
	u32 c = 0;
	u32 last = 0;
	while (c < 4 && n < 4)
	{
		// n has reached the start of the block. Records further back do not belong to this walk,
		// so the entry state tells whether the previous block saved this register.
		if (n == mvu.count)
		{
			const bool carried = mvu.curBlock->pState.viBackupReg == reg;
			const u32 reached = n;
			if (carried)
			{
				if (DevelLogEnabled)
					DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Loading Branch VI value from previous block",
										 Unit(mvu));
				fromBackup = 1;
				last = n;
				++n;
			}
			if ((reached == 1 || (reached == 0 && carried)) && DevelLogEnabled)
				DevConsole.Warning("microVU%d: Warning Branch VI-Delay with small block (%d) [%04x]", Unit(mvu),
								   static_cast<int>(reached), address);
			break;
		}
		const PairInfo& p = mvu.pairInfo[microVuPairBefore(mvu, n + 1)];
		if (n > 0 && p.stall && DevelLogEnabled)
			DevConsole.Warning("microVU%d: Warning Branch VI-Delay with %d cycle stall (%d) [%04x]", Unit(mvu), p.stall,
							   static_cast<int>(n), address);
		if (p.lower.viWrite.reg == reg && p.lower.viWrite.used)
		{
			// A write by a pair that reads flags does not count. Directly before the branch it
			// rules out the delay; further back it ends the walk, and the writes found so far
			// stand.
			if (p.readsFlags)
			{
				if (n == 0)
					return;
				if (DevelLogEnabled)
					DevConsole.Warning("microVU%d: Warning Branch VI-Delay with Read Flags Set (%d) [%04x]", Unit(mvu),
									   static_cast<int>(n), address);
				break;
			}
			last = n;
		}
		else if (n == 0)
			return;
		// A pair takes its stall plus one cycle, so a single pair with a stall of 3 uses up the
		// whole window.
		c += p.stall + 1;
		++n;
	}
	if (n == 0)
		return;
	// A value carried over from the previous block is older than the writes found here, so in that
	// case no pair of this block is marked.
	if (!fromBackup)
	{
		mvu.pairInfo[microVuPairBefore(mvu, last + 1)].backupVi = 1;
		fromBackup = 1;
	}
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Branch VI-Delay (%d) [%04x][%03d]", Unit(mvu),
							 static_cast<int>(last + 1), address, mvu.cur ? static_cast<int>(mvu.cur->number) : 0);
}

// --------------------------------------------------------------------------------------
//  The block's analysis
// --------------------------------------------------------------------------------------
namespace
{
// The analysis pass over the block's pairs; returns the number of pairs.
u32 AnalysePairs(MicroVuState& mvu, u32 maxPairs)
{
	// 0 is the normal run, 1 means this pair has the E bit, 2 that this pair is its delay slot,
	// and 3 that this pair is a branch's delay slot. An E bit on pair 5 sets 1, the end of pair 5
	// turns it into 2, and pair 6 closes the block.
	int eState = 0;
	while (mvu.count < maxPairs)
	{
		// A pair is two words, lower then upper. The loop enters on the lower word and steps to
		// the upper one, which is analysed first.
		mvu.iPC = (mvu.iPC + 1) & mvu.progMask;
		const u32 upper = Word(mvu, mvu.iPC);
		mvu.code = upper;
		if (DevelLogEnabled)
		{
			if (upper & (1u << 29))
				DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: M-bit set!", Unit(mvu));
			if (upper & (1u << 28))
				DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: D-bit set!", Unit(mvu));
			if (upper & (1u << 27))
				DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: T-bit set!", Unit(mvu));
		}
		PairInfo& pi = mvu.pair();
		// The record may be left from an earlier analysis of this address. Stalls are only raised
		// and marks only set, so old values would survive.
		std::memset(&pi, 0, sizeof(pi));
		std::memset(&mvu.pairScratch, 0, sizeof(mvu.pairScratch));
		// A reader right after a 4-cycle write sees 3 here and stalls for 3.
		microVuIncCycles(mvu, 1);
		microVuUpperOp(mvu, PassAnalyse);

		if (pi.badOp && mvu.count == 0)
		{
			pi.endOfBlock = 1;
			Console.Warning("microVU Warning: First Instruction of block contains illegal opcode...");
		}
		// blockType is 1 here when the preceding branch found this E bit in its delay slot. Taking
		// the bit now would replace state 3 with 1 and carry the block past the delay slot; the
		// following block is limited to one pair instead.
		if ((upper & (1u << 30)) && mvu.curState().blockType != 1)
		{
			pi.eBit = 1;
			eState = 1;
		}
		if (upper & (1u << 29))
			pi.mBit = 1;
		if (upper & (1u << 31))
		{
			pi.lowerNop = 1;
			pi.iBit = 1;
		}
		else
		{
			mvu.iPC = (mvu.iPC - 1) & mvu.progMask;
			mvu.code = Word(mvu, mvu.iPC);
			microVuLowerOp(mvu, PassAnalyse);
			mvu.iPC = (mvu.iPC + 1) & mvu.progMask;
			mvu.code = upper;
		}
		microVuSetCycles(mvu);
		// Taken after the pair's cycles, so a result that lands during its stall is already the
		// current one.
		pi.qRead = static_cast<s32>(mvu.qInstance);
		pi.qWrite = 1 - pi.qRead;
		pi.pRead = static_cast<s32>(mvu.pInstance);
		pi.pWrite = 1 - pi.pRead;

		// An illegal first opcode ends the block here: nothing after it is compiled.
		if (pi.endOfBlock)
		{
			++mvu.count;
			break;
		}
		if (eState == 2 || eState == 3)
		{
			pi.endOfBlock = 1;
			if (eState == 3)
				pi.branchEnd = 1;
			++mvu.count;
			// iPC still stands on the delay slot, so one pair back is the pair that opened it.
			const PairInfo& previous = mvu.pairInfo[microVuPairBefore(mvu, 1)];
			if (previous.eBit && mvu.branch)
			{
				Console.Error("microVU%d Warning: Branch in E-bit delay slot! [%04x]", Unit(mvu), (mvu.iPC / 2) * 8);
				pi.lowerNop = 1;
			}
			// The next block may begin with a conditional branch on this register. The number
			// travels in the end state, where microVuBranchViDelay finds it on reaching the start
			// of that block.
			if (pi.branchEnd && pi.lower.viWrite.reg && pi.lower.viWrite.used && !pi.readsFlags)
			{
				pi.backupVi = 1;
				mvu.curState().viBackupReg = pi.lower.viWrite.reg;
			}
			break;
		}
		if (mvu.branch)
		{
			microVuBranchFlagScan(mvu);
			const u32 address = (mvu.iPC / 2) * 8;
			if (mvu.curBlock->pState.blockType == 1)
				Console.Error("microVU%d Warning: Branch, E-bit, Branch! [%04x]", Unit(mvu), address);
			else if (mvu.curBlock->pState.blockType == 2)
				Console.Error("microVU%d Warning: Branch, Branch, Branch! [%04x]", Unit(mvu), address);
			if (Word(mvu, mvu.iPC + 2) & (1u << 30))
			{
				if (DevelLogEnabled)
					DevConsole.Warning("microVU%d: E-bit in Branch delay slot! [%04x]", Unit(mvu), address);
				mvu.curState().blockType = 1;
			}
			// Cleared so that in the delay slot a nonzero value means a branch in that pair
			// itself. State 3 also takes precedence over an E bit on the branch pair.
			mvu.branch = 0;
			eState = 3;
		}
		else if (eState == 1)
			eState = 2;
		mvu.iPC = (mvu.iPC + 1) & mvu.progMask;
		++mvu.count;
	}
	return mvu.count;
}

// Latencies of 1 would land while the next block's first pair issues: they count as landed.
void AdjustEndLatencies(MicroVuState& mvu)
{
	PipelineState& s = mvu.curState();
	for (auto& reg : s.vf)
		for (u8& lane : reg)
			if (lane == 1)
				lane = 0;
	for (u8& v : s.vi)
		if (v == 1)
			v = 0;
	// Landing early must flip the instance just as microVuIncCycles would, or the next block would
	// read the old result.
	if (s.q == 1)
	{
		s.q = 0;
		mvu.qInstance ^= 1;
	}
	if (s.p)
	{
		if (s.p == 1)
			s.p = 0;
		s.r = 0;
		if (s.p == 0)
			mvu.pInstance ^= 1;
	}
	else
		s.r = 0;
}
} // namespace

MicroBlockPlan microVuAnalyseBlock(MicroVuState& mvu, u32 startPC, const PipelineState& startState)
{
	MicroBlockPlan plan{};
	const PipelineState start = startState; // startState may be one of the fields rewritten below
	// A nonzero blockType asks for a one-pair block. Otherwise the limit is the whole micro
	// memory, 2048 pairs for 16 KB.
	plan.maxPairs = start.blockType ? 1 : mvu.microMemSize / 8;
	// Aligns to a pair and wraps: with 16 KB, 0x4008 becomes 0x0008.
	startPC &= mvu.microMemSize - 8;
	mvu.iPC = startPC / 4;
	microVuSetupRange(mvu, startPC, true);
	mvu.regAlloc->reset();
	mvu.startPC = mvu.iPC;
	mvu.branch = 0;
	mvu.count = 0;
	mvu.cycles = 0;
	mvu.pInstance = 0;
	mvu.qInstance = 0;

	mvu.curState() = start;
	// microVuBlockPrologue builds these words into VU0's budget stop, so they must be the state
	// before the analysis changes it.
	if (mvu.index == 0)
		mvu.entryState = start;
	// The entry is the current emit position, so no code may be emitted between here and the
	// block's prologue.
	mvu.blockTemplate.x86Entry = x86Emitter::EmitPtr;
	// microVuEndRuntime allocates the cache when it is first needed; a stale pointer in the
	// template would make blocks share one.
	mvu.blockTemplate.jumpCache = nullptr;
	mvu.curBlock = microVuBlockManager(*mvu.cur, startPC / 8).Add(mvu, mvu.blockTemplate);

	// Reset only after the block is registered: the walk still consults the entry values of
	// blockType and viBackupReg through curBlock->pState.
	PipelineState& s = mvu.curState();
	s.flags = 0;
	s.flagInst = 0;
	s.viBackupReg = 0;
	s.blockType = 0;
	std::memset(s.reserved, 0, sizeof(s.reserved));
	mvu.flagHack = EmuConfig.Speedhacks.vuFlagHack ? 1 : 0;

	plan.pairs = AnalysePairs(mvu, plan.maxPairs);
	// A block that ran through micro memory without an end is closed with a program end.
	if (plan.pairs == plan.maxPairs && plan.maxPairs != 1 &&
		!mvu.pairInfo[(mvu.startPC / 2 + plan.pairs - 1) & (mvu.progMask / 2)].endOfBlock)
		Console.Error("microVU%d: Possible infinite compiling loop!", Unit(mvu));
	microVuAssignFlagInstances(mvu, plan);
	AdjustEndLatencies(mvu);
	mvu.iPC = mvu.startPC;
	return plan;
}
