/*
 * Walks a VU microprogram from its start address, cuts it into blocks at branches and simulates
 * the pipelines to give each instruction pair an issue cycle. AnalyseProgram drives it:
 * AnalyseBlock recurses into branch targets, and only when the graph is final do the passes link
 * parents, compute liveness and prune flag writes nobody reads. The members pc, cycle and blockEnd
 * and the pipeline slots in the VU register file are shared by the whole recursion, so a block
 * copies what it still needs before analysing a child. Flag results travel as pending entries that
 * become inserted point records once their latency has passed.
 */
#include "x86/superVU/SuperVuAnalysis.h"

#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
using namespace SuperVuRecord;

constexpr u32 LowerFsand = 0x16;
constexpr u32 LowerB = 0x20, LowerBal = 0x21, LowerJr = 0x24, LowerJalr = 0x25;
// The FMAC register of a lower op that writes no VF register but the clip flag.
constexpr u32 ClipFmacReg = static_cast<u32>(-18);

// The top seven bits of a lower word select its op, the same index Usage takes into the lower
// table.
u32 LowerOp(u32 lower)
{
	return lower >> 25;
}
bool IsBranchOp(u32 op)
{
	return op == LowerB || op == LowerBal || op == LowerJr || op == LowerJalr ||
		   (op >= 0x28 && op <= 0x2f && op != 0x2a && op != 0x2b);
}
bool IsConditional(u32 op)
{
	return op >= 0x28 && op <= 0x2f && op != 0x2a && op != 0x2b;
}

// The EFU kind by the low byte of the lower word.
u16 EfuKind(u32 lower)
{
	switch (lower & 0xff)
	{
		case 0x7c:
		case 0x7d:
		case 0xfd: return 0; // EATANxy, EATANxz, EATAN
		case 0xfe: return 1; // EEXP
		case 0xfc: return 2; // ESIN
		case 0x3f: return 3; // ERLENG
		case 0x3d:
		case 0x3e:
		case 0xbd: return 4; // ERSADD, ELENG, ERSQRT
		case 0x7e:
		case 0xbc:
		case 0xbe: return 5; // ESUM, ESQRT, ERCPR
		default: return 6;   // ESADD
	}
}

// The difference must be signed, because slots inherited from a parent block start before cycle 0.
// A start of -2 is stored as 0xfffffffe, and at cycle 1 this still gives 3.
s32 Since(s32 now, u32 start)
{
	return now - static_cast<s32>(start);
}

// Union of what the children need on entry, read from their first records; a child without records
// adds nothing.
u32 ChildrenLiveIn(const SuperVuBlock& block, bool vi)
{
	u32 live = 0;
	for (const SuperVuBlock* child : block.children)
		if (!child->instructions.empty())
			live |= vi ? child->instructions.front().viLiveIn : child->instructions.front().vfLiveIn;
	return live;
}
} // namespace

// Backward step for one record: what is live after it and not written, plus what it reads. The
// last line makes an exception for Status and Mac: if the record writes such a flag and nobody
// needs it afterwards, its own read of that flag is dropped too. With Status written, read and
// absent from `out`, the result has no Status bit, whereas a read of Q in the same position stays.
u32 superVuLiveRule(u32 out, u32 notWritten, u32 read)
{
	constexpr u32 flags = SuperVuMask::Status | SuperVuMask::Mac;
	const u32 live = (out & notWritten) | read;
	return live & ~(flags & ~(out | notWritten));
}

// Tells AnalysePair which upper ops must not be marked as writing Status and Mac. Ops from 0x3c up
// are split further by the five bits above the op: a word ending in 0x2ff has op 0x3f and row 11,
// so it returns true.
bool superVuUpperKeepsFlags(u32 upper)
{
	const u32 op = upper & 0x3f;
	if ((op >= 0x10 && op <= 0x17) || op == 0x1d || op == 0x1f || op == 0x2b || op == 0x2f)
		return true;
	if (op < 0x3c)
		return false;
	const u32 row = (upper >> 6) & 0x1f;
	switch (op)
	{
		case 0x3c:
		case 0x3e: return row == 4 || row == 5;
		case 0x3d: return row == 4 || row == 5 || row == 7;
		default: return row == 4 || row == 5 || row == 7 || row == 11;
	}
}

SuperVuAnalysis::SuperVuAnalysis(u32 vu, u64* blockMap, u32 programStart)
	: m_vu(vu), m_blockMap(blockMap), m_programStart(programStart)
{
	// The map has one entry for each 8-byte pair, 512 for a 4096-byte memory and 2048 for a
	// 16384-byte one, and the caller must supply that many. Zero means that no block has claimed
	// the pair.
	std::fill_n(m_blockMap, MemSize() / 8, 0);
}

VuRegisterFile& SuperVuAnalysis::Regs() const
{
	return vuRegs[m_vu];
}

u32 SuperVuAnalysis::MemSize() const
{
	return m_vu ? 16384 : 4096;
}

// The mask wraps the address inside the micro memory and aligns it to a word, so reads beyond the
// end come from the start.
u32 SuperVuAnalysis::Word(u32 address) const
{
	u32 word;
	std::memcpy(&word, Regs().microMem + (address & (MemSize() - 4)), 4);
	return word;
}

SuperVuBlock* SuperVuAnalysis::BlockAt(u32 address) const
{
	return reinterpret_cast<SuperVuBlock*>(static_cast<uptr>(m_blockMap[(address & (MemSize() - 8)) / 8]));
}

void SuperVuAnalysis::SetBlockAt(u32 address, SuperVuBlock* block)
{
	m_blockMap[(address & (MemSize() - 8)) / 8] = reinterpret_cast<uptr>(block);
}

// The table functions receive only the usage record, so the word has to be in the register file's
// code field before the call.
void SuperVuAnalysis::Usage(bool upper, u32 word, VuRegUsage& usage)
{
	Regs().code = word;
	const VuTableSet<VuUsageFn>& tables = vuUsageTables[m_vu];
	(upper ? tables.upper64[word & 0x3f] : tables.lower128[word >> 25])(&usage);
}

// --------------------------------------------------------------------------------------
//  Pipelines
// --------------------------------------------------------------------------------------
namespace
{
// The first free slot of a pipeline; with all eight busy, the message and the slot that started first (the one
// closest to retiring), so the table is never overrun.
template <typename Slot>
Slot& TakeSlot(Slot (&slots)[8], const char* full)
{
	Slot* slot = std::find_if(std::begin(slots), std::end(slots), [](const Slot& s) { return !s.busy; });
	if (slot != std::end(slots))
		return *slot;
	Console.Error("%s", full);
	// Starts are compared as signed values; an inherited slot with start -2 would otherwise look
	// like the newest one.
	return *std::min_element(std::begin(slots), std::end(slots),
							 [](const Slot& x, const Slot& y)
							 { return static_cast<s32>(x.startCycle) < static_cast<s32>(y.startCycle); });
}

// Frees the entries whose time since their start reached their latency (or, with `over`, exceeded it).
template <typename Slot>
void FreeSlot(Slot& s, s32 now, bool over)
{
	const s32 since = Since(now, s.startCycle);
	// For a length of 3 and a start at cycle 10, the slot is freed at cycle 13 without `over` and
	// at cycle 14 with it.
	if (s.busy && (over ? since > static_cast<s32>(s.length) : since >= static_cast<s32>(s.length)))
		s.busy = 0;
}
} // namespace

void SuperVuAnalysis::FmacStart(u32 reg, u32 xyzw)
{
	VuFmacSlot& slot = TakeSlot(Regs().fmacSlots, "*TAVRI*: error , out of fmacs");
	slot.busy = 1;
	slot.vfReg = reg;
	slot.laneMask = xyzw;
	slot.startCycle = static_cast<u32>(cycle);
	// Length 3 goes with the inclusive test in RetireDue, which runs before the cycle count moves
	// on. A start at 10 is retired by a pair at 13, so the next pair at 14 finds nothing to wait
	// for, which matches the four cycles in FmacReadStall.
	slot.length = 3;
}

void SuperVuAnalysis::IaluStart(u32 reg, u32 latency)
{
	TakeSlot(Regs().ialuSlots, "*TAVRI*: error , out of ialus") = {1, reg, static_cast<u32>(cycle), latency};
}

void SuperVuAnalysis::FreeDue(bool over)
{
	VuRegisterFile& vu = Regs();
	for (VuFmacSlot& s : vu.fmacSlots)
		FreeSlot(s, cycle, over);
	FreeSlot(vu.fdivSlot, cycle, over);
	FreeSlot(vu.efuSlot, cycle, over);
	for (VuIaluSlot& s : vu.ialuSlots)
		FreeSlot(s, cycle, over);
}

void SuperVuAnalysis::RetireDue()
{
	FreeDue(false);
}

// The reader waits for the newest write of an overlapping lane, whose value it reads: every such slot is freed and
// the wait ends four cycles after the latest of their starts.
void SuperVuAnalysis::FmacReadStall(u32 reg, u32 xyzw)
{
	bool any = false;
	s32 until = cycle;
	for (VuFmacSlot& s : Regs().fmacSlots)
	{
		if (!s.busy || s.vfReg != reg || (s.laneMask & xyzw) == 0)
			continue;
		s.busy = 0;
		any = true;
		// Measuring against `until` instead of `cycle` yields the latest end. With the reader at
		// 12 and writes started at 10 and 11, `until` becomes 14 and then 15.
		if (Since(until, s.startCycle) < 4)
			until = static_cast<s32>(s.startCycle) + 4;
	}
	if (!any)
		return;
	cycle = until;
	// Uses the strict test because the pair has not issued yet: a write exactly three cycles old
	// stays busy, so a second source of the same pair can still wait for it.
	FreeDue(true);
}

void SuperVuAnalysis::IaluStall(u32 viRead)
{
	const u32 regs = viRead & 0xffff;
	// Besides saving work, this keeps zero away from __builtin_clz, whose result is undefined for
	// it.
	if (!regs)
		return;
	// The lowest register read other than VI0 and the highest one.
	u32 tests[2];
	u32 count = 0;
	const u32 highest = 31 - static_cast<u32>(__builtin_clz(regs));
	if (regs & 0xfffe)
		tests[count++] = static_cast<u32>(__builtin_ctz(regs & 0xfffe));
	// A single register, such as VI2 alone, is both lowest and highest and is tested once. If only
	// VI0 is read it is tested, but AnalysePair never starts an integer slot for VI0, so nothing
	// matches.
	if (count == 0 || tests[0] != highest)
		tests[count++] = highest;
	for (u32 t = 0; t < count; ++t)
	{
		for (VuIaluSlot& s : Regs().ialuSlots)
		{
			if (!s.busy || s.viReg != tests[t])
				continue;
			s.busy = 0;
			// The result can be read one cycle after the latency ends: a write started at 5 with
			// latency 3 holds the reader until 9.
			if (Since(cycle, s.startCycle) < static_cast<s32>(s.length) + 1)
				cycle = static_cast<s32>(s.startCycle + s.length) + 1;
			FreeDue(true);
			break;
		}
	}
}

// --------------------------------------------------------------------------------------
//  One pair
// --------------------------------------------------------------------------------------
namespace
{
// When both sources name the same register their lanes are merged, so one wait covers both.
// Register number 0 causes no wait.
void FmacReadStalls(SuperVuAnalysis& a, const VuRegUsage& u)
{
	if (u.vfRead0 != 0)
	{
		if (u.vfRead0 == u.vfRead1)
			a.FmacReadStall(u.vfRead0, u.vfRead0Mask | u.vfRead1Mask);
		else
			a.FmacReadStall(u.vfRead0, u.vfRead0Mask);
	}
	if (u.vfRead1 != 0 && u.vfRead1 != u.vfRead0)
		a.FmacReadStall(u.vfRead1, u.vfRead1Mask);
}

// An op without a VF result still occupies a slot. No reader waits on it: FmacReadStalls skips
// register 0, and the clip entry has an empty lane mask that overlaps nothing.
void StartFmac(SuperVuAnalysis& a, const VuRegUsage& u)
{
	if (u.vfWrite)
		a.FmacStart(u.vfWrite, u.vfWriteMask);
	else if (u.viWrite & SuperVuMask::Clip)
		a.FmacStart(ClipFmacReg, 0);
	else
		a.FmacStart(0, 0);
}
} // namespace

// Decodes the pair at pc and moves pc past it. Both halves issue together, so the upper reads and
// then the lower reads first push `cycle` forward, and only then do the results of either half
// enter the pipelines. Starting a result earlier would make the pair wait for itself.
void SuperVuAnalysis::AnalysePair(SuperVuInstruction& r)
{
	const u32 upper = Word(pc + 4);
	const u32 lower = Word(pc);
	r.pc = static_cast<s32>(pc);
	r.lowerWord = lower;
	r.upperWord = upper;
	pc += 8;
	// Bit 0x8 records a program end and bit 0x1 a branch. With either set here, AnalyseBlock takes
	// one more pair as the delay slot and then stops.
	if (upper & VuUpperBit::E)
		blockEnd |= 0x8;

	Usage(true, upper, r.upperUsage);
	const bool upperFmac = r.upperUsage.pipe == VuPipe::Fmac;
	if (upperFmac)
		FmacReadStalls(*this, r.upperUsage);
	// In the status, MAC, Q and P use fields, 0x2 marks a read and 0x4 a write; AnalyseBlock and
	// PruneFlagPoints rely on these bits.
	if (!superVuUpperKeepsFlags(upper))
	{
		r.statusUse = 0x4;
		r.macUse = 0x4;
	}
	if (r.upperUsage.viRead & SuperVuMask::Q)
		r.qUse |= 0x2;
	if (r.upperUsage.viRead & SuperVuMask::P)
		r.pUse |= 0x2;

	VuRegisterFile& vu = Regs();
	if (upper & VuUpperBit::I)
	{
		r.cycle = cycle;
		r.lowerUsage = {};
	}
	else
	{
		Usage(false, lower, r.lowerUsage);
		const VuRegUsage& l = r.lowerUsage;
		const u32 viRegs = l.viRead & 0xffff;
		switch (l.pipe)
		{
			case VuPipe::Fmac:
				FmacReadStalls(*this, l);
				if (viRegs)
					IaluStall(l.viRead);
				break;
			case VuPipe::Fdiv:
			case VuPipe::Efu:
			{
				FmacReadStalls(*this, l);
				if (viRegs)
					IaluStall(l.viRead);
				// A busy unit blocks the next op of its kind. An FDIV started at 0 with length 7
				// releases it at 8, while the EFU adds no extra cycle. A slot still busy here is
				// never older than its length, since pairs retire what is due and stalls free what
				// is overdue, so these assignments cannot move `cycle` backwards.
				if (l.pipe == VuPipe::Fdiv && vu.fdivSlot.busy)
				{
					cycle = static_cast<s32>(vu.fdivSlot.startCycle + vu.fdivSlot.length) + 1;
					vu.fdivSlot.busy = 0;
				}
				else if (l.pipe == VuPipe::Efu && vu.efuSlot.busy)
				{
					cycle = static_cast<s32>(vu.efuSlot.startCycle + vu.efuSlot.length);
					vu.efuSlot.busy = 0;
				}
				break;
			}
			case VuPipe::Ialu:
			case VuPipe::Branch:
				if (viRegs)
					IaluStall(l.viRead);
				break;
			default: break;
		}
		// All stalls are settled by now, so this is the issue cycle from which latencies and
		// pending writes are counted.
		r.cycle = cycle;
		if (l.pipe == VuPipe::Branch)
			blockEnd |= 0x1;

		if (l.viWrite & SuperVuMask::Q)
		{
			r.qUse |= 0x4;
			r.fdivEfuCycles = static_cast<s32>(l.cycles);
			// Bit 1 of the word picks one of two Q latencies: an ending of 0xbc gives 0, one of
			// 0xbe gives 1.
			r.qpKind = (lower >> 1) & 1;
		}
		else if (l.pipe == VuPipe::Fdiv)
		{
			// An FDIV op that writes no Q only waits for the unit. Its mark contains neither the
			// read bit nor the write bit, so AnalyseBlock creates no Q result for it.
			r.qUse |= 0x9;
			r.qpKind = 0;
		}
		if (l.viWrite & SuperVuMask::P)
		{
			r.pUse |= 0x4;
			r.fdivEfuCycles = static_cast<s32>(l.cycles);
			r.qpKind = EfuKind(lower);
		}
		else if (l.pipe == VuPipe::Efu)
			r.pUse |= 0x9;
		if (l.viRead & SuperVuMask::Status)
			r.statusUse |= 0x2;
		if (l.viRead & SuperVuMask::Mac)
			r.macUse |= 0x2;
		if (l.viWrite & SuperVuMask::Status)
			r.statusUse |= 0x4;
		if (l.viWrite & SuperVuMask::Mac)
			r.macUse |= 0x4;
		if (l.viRead & SuperVuMask::Q)
			r.qUse |= 0x2;
		if (l.viRead & SuperVuMask::P)
			r.pUse |= 0x2;

		switch (l.pipe)
		{
			case VuPipe::Fmac: StartFmac(*this, l); break;
			case VuPipe::Fdiv:
				if (l.viWrite & SuperVuMask::Q)
					vu.fdivSlot = {1, 0, static_cast<u32>(cycle), l.cycles, 0};
				break;
			case VuPipe::Efu:
				if (l.viWrite & SuperVuMask::P)
					vu.efuSlot = {1, 0, static_cast<u32>(cycle), l.cycles};
				break;
			case VuPipe::Ialu:
				// Results in VI0 or with zero latency take no slot. The test also guarantees a
				// nonzero argument for __builtin_clz; if several registers are written, the
				// highest is tracked.
				if ((l.viWrite & 0xfffe) && l.cycles)
					IaluStart(31 - static_cast<u32>(__builtin_clz(l.viWrite & 0xfffe)), l.cycles);
				break;
			default: break;
		}
	}

	// Started after the lower half has stalled, so a lower op reading the register this upper op
	// writes does not wait for it.
	if (upperFmac)
		StartFmac(*this, r.upperUsage);
	RetireDue();
	cycle += 1;
}

// --------------------------------------------------------------------------------------
//  Branch delay
// --------------------------------------------------------------------------------------
SuperVuInstruction* SuperVuAnalysis::FindBranchDelay(SuperVuInstruction& branch)
{
	const u32 m = branch.lowerUsage.viRead;
	SuperVuInstruction* found = nullptr;
	SuperVuInstruction* first = branch.prev;
	int count = 0;
	int i = 1;
	for (SuperVuInstruction* x = branch.prev; x; x = x->prev, ++i)
	{
		const VuRegUsage& l = x->lowerUsage;
		// The run must issue on consecutive cycles. For a branch at cycle 9, the pair two steps
		// back must be at 7; any stall in between ends the search.
		if (x->cycle + i != branch.cycle)
			break;
		if (l.pipe != VuPipe::Ialu && l.pipe != VuPipe::Fmac)
			break;
		if ((l.viWrite & m & 0xffff) == 0)
			break;
		// An older write counts only if the pair just before the branch and the branch itself
		// agree on reading that register. If the branch reads VI1 and that pair reads VI1 too, an
		// older write of VI1 extends the run; if that pair reads only VI2, it stops here.
		if (i > 1 && (l.viWrite & (first->lowerUsage.viRead ^ m) & 0xffff) != 0)
			break;
		if (l.viRead & SuperVuMask::Flags)
			break;
		found = x;
		if (++count == 4)
		{
			if (DevelLogEnabled)
				DevConsole.WriteLine("supervu: cycle branch delay maximum (4) is reached");
			break;
		}
	}
	if (count && DevelLogEnabled)
		DevConsole.WriteLine("supervu: %d cycle branch delay detected: %x %x", count, pc, m_programStart);
	return found;
}

// --------------------------------------------------------------------------------------
//  Blocks
// --------------------------------------------------------------------------------------
SuperVuInstruction SuperVuAnalysis::MakePoint(const SuperVuPendingWrite& e, s32 cycle)
{
	SuperVuInstruction x;
	const u32 writes = e.lowerWrite | e.upperWrite;
	if (writes & SuperVuMask::Clip)
		x.typeFlags |= ClipPoint;
	if (writes & SuperVuMask::Status)
		x.typeFlags |= StatusPoint;
	if (writes & SuperVuMask::Mac)
		x.typeFlags |= MacPoint;
	if (writes & SuperVuMask::Q)
		x.typeFlags |= QPoint;
	x.flagSourcePc = e.pc;
	x.cycle = cycle;
	x.lowerUsage.viWrite = e.lowerWrite;
	x.lowerUsage.viRead = e.lowerRead;
	x.upperUsage.viWrite = e.upperWrite;
	x.upperUsage.viRead = e.upperRead;
	return x;
}

// Adds the writes arriving over a new edge to a block that was already analysed. `pending` must be
// in ascending cycle order because the iterator only moves forward. With pairs at cycles 0, 1 and
// 3, an entry due at 2 goes in front of the pair at 3, and entries for the same place keep their
// order.
void SuperVuAnalysis::InsertPending(SuperVuBlock& block, const std::vector<SuperVuPendingWrite>& pending)
{
	auto it = block.instructions.begin();
	for (const SuperVuPendingWrite& e : pending)
	{
		while (it != block.instructions.end() && (it->isInserted() || it->cycle < e.cycle))
			++it;
		block.instructions.insert(it, MakePoint(e, cycle));
	}
}

// Handles a jump into the middle of block B: B keeps the pairs before `start` and falls through
// into the new block, which takes the rest together with B's children and end type. B may still be
// under analysis further up the recursion, so callers must look their block up again afterwards.
SuperVuBlock* SuperVuAnalysis::Split(SuperVuBlock& b, SuperVuBlock* parent, u32 start,
									 const SuperVuPipelineState& state)
{
	auto n = b.instructions.begin();
	s32 c0 = 0;
	for (; n != b.instructions.end(); ++n)
	{
		if (n->isInserted())
			continue;
		if (static_cast<u32>(n->pc) >= start)
			break;
		c0 = n->cycle;
	}
	// Inserted records in front of N stay with B.
	const s32 nCycle = n != b.instructions.end() ? n->cycle : b.cycles;

	blocks.push_back(std::make_unique<SuperVuBlock>());
	SuperVuBlock& b2 = *blocks.back();
	b2.startPc = static_cast<u16>(start);
	b2.endPc = b.endPc;
	b2.type = b.type;
	// For a B of 10 cycles with the first moved pair at 4 and the pair before it at 3, the tail
	// gets 6 cycles, or 7 when B jumps into itself. The records moved are rebased so that the tail
	// starts at cycle 0.
	b2.cycles = b.cycles - nCycle + (parent == &b ? nCycle - c0 : 0);
	b2.children = std::move(b.children);
	b2.instructions.splice(b2.instructions.end(), b.instructions, n, b.instructions.end());
	for (SuperVuInstruction& r : b2.instructions)
		r.cycle -= nCycle;
	for (SuperVuInstruction& r : b2.instructions)
	{
		if (!r.isInserted())
		{
			// Cuts the back link, so that a walk along prev does not leave the block.
			r.prev = nullptr;
			break;
		}
	}
	// Only entries that belong to B are changed; B's delay slot may be unclaimed or owned by
	// another block.
	for (u32 a = start; a < b2.endPc; a += 8)
		if (BlockAt(a) == &b)
			SetBlockAt(a, &b2);
	InsertPending(b2, state.pending);

	b.type &= SuperVuBlockType::ReadsFlags;
	b.endPc = static_cast<u16>(start);
	b.cycles = nCycle;
	b.children = {&b2};
	return &b2;
}

// The termination scan: returns the sticky-status countdown it arms (0 or 2).
int SuperVuAnalysis::Scan(u32 start)
{
	int sticky = 0;
	bool ending = false;
	for (u32 a = start;; a += 8)
	{
		if (a >= MemSize())
		{
			Console.Error("inf vu0 prog %x", start);
			break;
		}
		const u32 upper = Word(a + 4);
		const u32 lower = Word(a);
		if (!(upper & VuUpperBit::I) && LowerOp(lower) == LowerFsand && (lower & 0xc0))
			sticky = 2;
		if (ending)
			break;
		if ((upper & VuUpperBit::E) || (!(upper & VuUpperBit::I) && IsBranchOp(LowerOp(lower))))
			ending = true;
	}
	return sticky;
}

// Returns the block that begins at `start`, analysing it if needed. A known start only receives
// the incoming pending writes, an address inside a block splits it, and an unclaimed address is
// decoded. Because pairs are claimed in the map before any child is analysed, loops in the program
// end the recursion.
SuperVuBlock* SuperVuAnalysis::AnalyseBlock(SuperVuBlock* parent, u32 start, const SuperVuPipelineState& state)
{
	start &= MemSize() - 1;
	if (SuperVuBlock* existing = BlockAt(start))
	{
		if (existing->startPc == start)
		{
			InsertPending(*existing, state.pending);
			return existing;
		}
		return Split(*existing, parent, start, state);
	}

	blocks.push_back(std::make_unique<SuperVuBlock>());
	SuperVuBlock* const b = blocks.back().get();
	pc = start;
	blockEnd = 0;
	b->startPc = static_cast<u16>(start);
	VuRegisterFile& vu = Regs();
	std::copy(std::begin(state.fmac), std::end(state.fmac), vu.fmacSlots);
	vu.fdivSlot = state.fdiv;
	vu.efuSlot = state.efu;
	std::copy(std::begin(state.ialu), std::end(state.ialu), vu.ialuSlots);
	cycle = 0;
	std::vector<SuperVuPendingWrite> pending = state.pending;

	int sticky = Scan(start);
	const u32 limit = m_vu ? 1945 : 513;
	bool readsFlags = false;
	bool delaySlotBranch = false;
	SuperVuInstruction* prev = nullptr;
	for (u32 i = 0;; ++i)
	{
		// Running into a claimed pair ends the block with a fall-through child. A delay slot is
		// neither checked nor claimed: it is analysed as part of this block, yet a jump to it can
		// still open a block of its own.
		if (blockEnd == 0)
		{
			if (SuperVuBlock* next = BlockAt(pc))
			{
				b->children.push_back(next);
				break;
			}
			SetBlockAt(pc, b);
		}
		// Must be read before AnalysePair, which can set blockEnd for the current pair.
		const bool delaySlot = blockEnd != 0;
		SuperVuInstruction& r = b->instructions.emplace_back();
		r.prev = prev;
		prev = &r;
		AnalysePair(r);

		if (r.lowerUsage.pipe == VuPipe::Branch && b->instructions.size() > 1)
		{
			if (SuperVuInstruction* w = FindBranchDelay(r))
			{
				w->typeFlags |= SaveDelayedVi;
				const u32 shared = w->lowerUsage.viWrite & r.lowerUsage.viRead & 0xffff;
				// FindBranchDelay returns only pairs that write a register the branch reads, so
				// `shared` is not zero. The lowest such register is noted on both records.
				w->delayedViReg = static_cast<u8>(__builtin_ctz(shared));
				r.delayedViReg = w->delayedViReg;
			}
		}
		if (delaySlot)
		{
			r.typeFlags |= DelaySlot;
			if (r.lowerUsage.pipe == VuPipe::Branch)
				delaySlotBranch = true;
		}

		// Results that became visible by this pair's cycle are written back in front of it.
		for (auto it = pending.begin(); it != pending.end();)
		{
			if (it->cycle <= r.cycle)
			{
				b->instructions.insert(std::prev(b->instructions.end()), MakePoint(*it, r.cycle));
				it = pending.erase(it);
			}
			else
				++it;
		}

		const u32 lw = r.lowerUsage.viWrite & SuperVuMask::Flags;
		u32 uw = r.upperUsage.viWrite & SuperVuMask::Flags;
		if (r.macUse & 0x4)
			uw |= SuperVuMask::Mac;
		if (r.statusUse & 0x4)
			uw |= SuperVuMask::Status;
		if ((r.statusUse & 0x2) || (r.macUse & 0x2) || (r.lowerUsage.viRead & (SuperVuMask::Status | SuperVuMask::Mac)))
			readsFlags = true;
		if (lw || uw)
		{
			u32 ur = 0;
			// With sticky bits tested later, the first status writer only steps the countdown to
			// 1. Each later one is recorded as also reading Status, which keeps the earlier status
			// writes live, since sticky bits accumulate over them.
			if ((r.statusUse & 0x4) && !(r.lowerUsage.viWrite & SuperVuMask::Status))
			{
				if (sticky == 2)
					sticky = 1;
				else if (sticky == 1)
					ur = SuperVuMask::Status;
			}
			// The flag reads are copied before the pair's usage is edited, and the write bits are
			// cleared last because the read masks depend on them. From here on the pending entry
			// carries the flag writes; PruneFlagPoints gives the pair back those that are needed.
			const u32 lr = r.lowerUsage.viRead & SuperVuMask::Flags;
			r.lowerUsage.viRead &= ~(r.lowerUsage.viWrite & (SuperVuMask::Status | SuperVuMask::Mac));
			ur |= r.upperUsage.viRead & SuperVuMask::Flags;
			r.upperUsage.viRead &= ~(r.upperUsage.viWrite & (SuperVuMask::Status | SuperVuMask::Mac));
			r.lowerUsage.viWrite &= ~SuperVuMask::Flags;
			r.upperUsage.viWrite &= ~SuperVuMask::Flags;
			if (r.macUse & 0x2)
				ur |= SuperVuMask::Mac;
			if (r.statusUse & 0x2)
				ur |= SuperVuMask::Status;
			// Flags of a pair issued at cycle 3 are due at 7 and are placed before the first pair
			// issued at 7 or later.
			pending.push_back({r.pc, r.cycle + 4, lw, uw, lr, ur});
		}
		if (r.qUse & 0x2)
			r.typeFlags |= ReadsQ;
		if (r.pUse & 0x2)
			r.typeFlags |= ReadsP;
		if (r.qUse & 0x4)
		{
			r.qpLatency = static_cast<u16>(SuperVuQLatency[r.qpKind & 1] + 1);
			pending.push_back({r.pc, r.cycle + r.qpLatency, SuperVuMask::Q, 0, 0, 0});
		}
		// The clamp keeps the kind inside the latency table. Unlike Q, a P result gets no pending
		// entry.
		if (r.pUse & 0x4)
			r.qpLatency = static_cast<u16>(SuperVuPLatency[std::min<u16>(r.qpKind, 6)] + 1);

		if (delaySlot)
			break;
		if (i >= limit)
		{
			Console.Error("VuRec base block doesn't terminate!");
			break;
		}
		// Running off the end of memory counts as a program end, without a delay slot.
		if (pc >= MemSize())
		{
			blockEnd |= 0x8;
			break;
		}
	}

	b->endPc = static_cast<u16>(pc);
	b->cycles = cycle;
	if (readsFlags)
		b->type |= SuperVuBlockType::ReadsFlags;
	const auto byCycle = [](const SuperVuPendingWrite& x, const SuperVuPendingWrite& y) { return x.cycle < y.cycle; };
	// No child will receive these writes, so flags still in flight are placed at the end of the
	// block in cycle order. Entries that carry only Q are dropped.
	if ((blockEnd == 0 || (blockEnd & 0x8)) && !pending.empty())
	{
		std::stable_sort(pending.begin(), pending.end(), byCycle);
		for (const SuperVuPendingWrite& e : pending)
			if (e.lowerWrite != SuperVuMask::Q)
				b->instructions.push_back(MakePoint(e, cycle));
		pending.clear();
	}

	if (blockEnd & 0x8)
	{
		b->type |= SuperVuBlockType::DynamicEnd | SuperVuBlockType::ProgramEnd;
		// BlockLiveness treats this closing record as reading everything, so all registers and
		// flags stay live at the exit.
		b->instructions.emplace_back().typeFlags = Empty;
		return b;
	}
	if (blockEnd == 0)
		return b;

	// A branch ends the block: its word is the lower word of the pair before the delay slot.
	const u32 endPc = pc;
	// Analysing a child overwrites pc, cycle and the pipeline slots, so the values used below are
	// kept in locals.
	const s32 endCycle = cycle;
	const u32 branchPc = endPc - 16;
	const u32 branchWord = Word(branchPc);
	const u32 op = LowerOp(branchWord);
	// The offset counts pairs from the delay slot. With endPc at 0x40 the branch is at 0x30, and
	// an offset of -3 leads to 0x38 - 0x18 = 0x20.
	const u32 target = (branchPc + 8 + static_cast<u32>(VuField::imm11(branchWord) * 8)) & (MemSize() - 1);

	SuperVuPipelineState child;
	std::copy(std::begin(vu.fmacSlots), std::end(vu.fmacSlots), child.fmac);
	child.fdiv = vu.fdivSlot;
	child.efu = vu.efuSlot;
	std::copy(std::begin(vu.ialuSlots), std::end(vu.ialuSlots), child.ialu);
	// Starts are rebased to the child's cycle 0, so a unit that is still busy goes on delaying the
	// child's first pairs.
	for (VuFmacSlot& s : child.fmac)
		s.startCycle -= static_cast<u32>(endCycle);
	child.fdiv.startCycle -= static_cast<u32>(endCycle);
	child.efu.startCycle -= static_cast<u32>(endCycle);
	for (VuIaluSlot& s : child.ialu)
		s.startCycle -= static_cast<u32>(endCycle);
	std::stable_sort(pending.begin(), pending.end(), byCycle);
	bool moved = false;
	for (SuperVuPendingWrite e : pending)
	{
		if (e.lowerWrite == SuperVuMask::Q)
			continue;
		// A register jump has no target known here that could take the writes, so they are placed
		// at the end of this block. Otherwise they move to the children: an entry due at 14 in a
		// block ending at 12 is due at 2 there.
		if (e.cycle < endCycle || op == LowerJr || op == LowerJalr)
			b->instructions.push_back(MakePoint(e, endCycle));
		else
		{
			e.cycle -= endCycle;
			child.pending.push_back(e);
			moved = true;
		}
	}
	if (moved)
		b->type |= SuperVuBlockType::ReadsFlags;

	const auto addChild = [&](u32 address)
	{
		cycle = endCycle; // the pending writes of an existing child are placed at this block's end cycle
		SuperVuBlock* c = AnalyseBlock(b, address, child);
		// The child may have split this very block and moved the branch into the tail, so the
		// child is attached to whichever block owns the branch now.
		BlockAt(branchPc)->children.push_back(c);
	};
	const u32 delayWord = Word(endPc - 8);
	const u32 delayOp = LowerOp(delayWord);
	const bool delayIsB = delaySlotBranch && (delayOp == LowerB || delayOp == LowerBal);
	switch (op)
	{
		case LowerB:
		case LowerBal: addChild(target); break;
		case LowerJr:
			b->type |= SuperVuBlockType::DynamicEnd;
			b->instructions.emplace_back().typeFlags = Empty;
			break;
		case LowerJalr:
			// Appended before the recursion, because a split during it could leave `b` with only
			// the front pairs.
			b->instructions.emplace_back().typeFlags = Empty;
			addChild(endPc);
			break;
		default:
			addChild(target);
			// An unconditional branch in the delay slot also redirects the not-taken path, so the
			// pair after it is not reached from here.
			if (!delayIsB)
				addChild(endPc);
			break;
	}
	if (delaySlotBranch && IsConditional(op))
	{
		// The second offset counts from the pair after the delay slot: with endPc at 0x40, an
		// offset of 2 leads to 0x50.
		const u32 delayTarget = (endPc - 8 + 8 + static_cast<u32>(VuField::imm11(delayWord) * 8)) & (MemSize() - 1);
		if (delayOp == LowerJr)
			Console.Error("svurec bad jr jump!");
		else if (delayOp == LowerJalr)
			Console.Error("svurec bad jalr jump!");
		else
			addChild(delayTarget);
	}
	return BlockAt(start);
}

// --------------------------------------------------------------------------------------
//  Passes
// --------------------------------------------------------------------------------------
void SuperVuAnalysis::LinkParents()
{
	for (const auto& b : blocks)
		for (SuperVuBlock* c : b->children)
			c->parents.push_back(b.get());
}

// Prepares the read and not-written sets that GlobalLiveness repeatedly combines, and for each
// record the union of everything it and the later records of the block touch.
void SuperVuAnalysis::BlockLiveness(SuperVuBlock& block)
{
	for (SuperVuInstruction& r : block.instructions)
	{
		if (r.typeFlags & Empty)
		{
			r.viLiveIn = r.vfLiveIn = r.viRead = r.vfRead = r.viNotWritten = r.vfNotWritten = ~0u;
			r.viUsedLater = r.vfUsedLater = 0;
			continue;
		}
		r.viRead = r.lowerUsage.viRead | r.upperUsage.viRead;
		u32 vfRead = 0, full = 0;
		for (const VuRegUsage* u : {&r.lowerUsage, &r.upperUsage})
		{
			if (u->vfRead0)
				vfRead |= 1u << u->vfRead0;
			if (u->vfRead1)
				vfRead |= 1u << u->vfRead1;
			// Register number 0 also means "no source", so a read of VF0 is recognised by its own
			// bit in viRead; a second source with mask 0xff does not count.
			if ((u->viRead & SuperVuMask::Vf0) && (u->vfRead0 == 0 || (u->vfRead1 == 0 && u->vfRead1Mask != 0xff)))
				vfRead |= 1;
			if (u->vfWrite)
			{
				// Only a write of all four lanes ends the life of the old value. A partial write
				// keeps the other lanes, so it counts as a read: mask 0x8 on VF5 sets bit 5 in
				// vfRead.
				if (u->vfWriteMask == 0xf)
					full |= 1u << u->vfWrite;
				else
					vfRead |= 1u << u->vfWrite;
			}
		}
		if ((r.upperUsage.viWrite & SuperVuMask::Acc) && r.upperUsage.vfWriteMask != 0xf)
			vfRead |= SuperVuMask::Acc;
		r.vfRead = vfRead;
		const u32 writes = r.lowerUsage.viWrite | r.upperUsage.viWrite;
		r.viUsedLater = r.viRead | writes;
		r.vfUsedLater = vfRead | full;
		r.viNotWritten = ~writes;
		r.vfNotWritten = ~full;
	}
	if (block.instructions.empty())
		return;
	for (auto it = std::next(block.instructions.rbegin()); it != block.instructions.rend(); ++it)
	{
		const SuperVuInstruction& next = *std::prev(it);
		it->viUsedLater |= next.viUsedLater;
		it->vfUsedLater |= next.vfUsedLater;
	}
}

// Repeats the backward pass until no set changes, because loops feed a block's entry set back into
// its own end. superVuLiveRule never loses a bit when its `out` grows, so growing sets settle.
void SuperVuAnalysis::GlobalLiveness()
{
	for (bool changed = true; changed;)
	{
		changed = false;
		for (auto bit = blocks.rbegin(); bit != blocks.rend(); ++bit)
		{
			SuperVuBlock& b = **bit;
			if (b.instructions.empty())
				continue;
			const auto apply = [&](SuperVuInstruction& r, u32 viOut, u32 vfOut)
			{
				const u32 vi = superVuLiveRule(viOut, r.viNotWritten, r.viRead);
				const u32 vf = superVuLiveRule(vfOut, r.vfNotWritten, r.vfRead);
				if (vi != r.viLiveIn || vf != r.vfLiveIn)
					changed = true;
				r.viLiveIn = vi;
				r.vfLiveIn = vf;
			};
			auto it = b.instructions.rbegin();
			// Without children the last record keeps the set from BlockLiveness, which is all ones
			// for a closing Empty record.
			if (!b.children.empty())
				apply(*it, ChildrenLiveIn(b, true), ChildrenLiveIn(b, false));
			for (++it; it != b.instructions.rend(); ++it)
			{
				const SuperVuInstruction& next = *std::prev(it);
				apply(*it, next.viLiveIn, next.vfLiveIn);
			}
		}
	}
}

// Searches the given block first when the address lies in its range, because the map may give a
// delay slot to another block or to none. Returns null if the pair is not found.
SuperVuInstruction* SuperVuAnalysis::Producer(SuperVuBlock& block, s32 at) const
{
	SuperVuBlock* holder = &block;
	if (!(at >= block.startPc && at < block.endPc))
		holder = BlockAt(static_cast<u32>(at));
	if (!holder)
		return nullptr;
	for (SuperVuInstruction& r : holder->instructions)
		if (!r.isInserted() && r.pc == at)
			return &r;
	return nullptr;
}

// Needs finished liveness. Each flag point is cut down to the flags needed after it, live writes
// are returned to the producing pair, and a point left without a kind is erased.
void SuperVuAnalysis::PruneFlagPoints()
{
	for (const auto& bp : blocks)
	{
		SuperVuBlock& b = *bp;
		for (auto it = b.instructions.begin(); it != b.instructions.end();)
		{
			SuperVuInstruction& x = *it;
			if (!(x.typeFlags & FlagPoints))
			{
				++it;
				continue;
			}
			u32 after;
			auto next = std::next(it);
			if (next == b.instructions.end())
				after = ChildrenLiveIn(b, true);
			else
			{
				// If the next record is a point of another pair and not the last one, the live set
				// is taken from the record behind it.
				auto use = next;
				if ((next->typeFlags & Points) && next->flagSourcePc != x.flagSourcePc &&
					std::next(next) != b.instructions.end())
					use = std::next(next);
				after = use->viLiveIn;
			}
			x.lowerUsage.viWrite &= after;
			x.upperUsage.viWrite &= after;
			const u32 f = x.lowerUsage.viWrite | x.upperUsage.viWrite;
			// If the producing pair cannot be found, the point keeps its kinds and stays.
			if (SuperVuInstruction* q = Producer(b, x.flagSourcePc))
			{
				const auto keep = [&](u16 point, u32 bit, u8 use)
				{
					// A MAC or status kind is left alone when the producer has no use mark for it;
					// clip is always examined.
					if (point != ClipPoint && (use == 0 || !(x.typeFlags & point)))
						return;
					if (f & bit)
					{
						q->lowerUsage.viWrite |= x.lowerUsage.viWrite & bit;
						q->upperUsage.viWrite |= x.upperUsage.viWrite & bit;
					}
					else if (point != ClipPoint && q->upperUsage.pipe == VuPipe::Fmac && q->upperUsage.vfWrite == 0 &&
							 !(q->upperUsage.viWrite & SuperVuMask::Acc))
					{
						// The op makes nothing but its flags: they stay.
						q->lowerUsage.viWrite |= bit;
						q->upperUsage.viWrite |= bit;
					}
					else
						x.typeFlags &= static_cast<u16>(~point);
				};
				keep(ClipPoint, SuperVuMask::Clip, 1);
				keep(MacPoint, SuperVuMask::Mac, q->macUse);
				keep(StatusPoint, SuperVuMask::Status, q->statusUse);
			}
			if (!(x.typeFlags & Points))
				it = b.instructions.erase(it);
			else
				++it;
		}
	}
}

SuperVuBlock* SuperVuAnalysis::AnalyseProgram(u32 start)
{
	SuperVuBlock* const entry = AnalyseBlock(nullptr, start, SuperVuPipelineState{});
	LinkParents();
	// The first block created is the one opened at the start address, since a split leaves the
	// front half in the original object. Marking it earlier would not last, because Split clears
	// that type bit.
	if (!blocks.empty())
		blocks.front()->type |= SuperVuBlockType::Entry;
	for (const auto& b : blocks)
		BlockLiveness(*b);
	GlobalLiveness();
	PruneFlagPoints();
	return entry;
}
