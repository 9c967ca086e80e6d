#include "x86/superVU/SuperVuQp.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuAnalysis.h"
#include "x86/superVU/SuperVuEmit.h"

#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <iterator>

using namespace x86Emitter;

namespace
{
using namespace SuperVuRecord;

// Bit 0: Q may still be pending; bit 1: P may. Per result, the block-relative cycle at which this block's own
// FDIV (EFU) result is due; 0 while the block has none.
u32 s_pending = 3;
s32 s_due[2] = {};

constexpr u32 QBit = 1, PBit = 2;

s32* Global(int which)
{
	return which ? &superVuPendingP : &superVuPendingQ;
}
u32* Visible(int which)
{
	return &superVuCurRegs->VI[which ? REG_P : REG_Q].UL[0];
}
const void* Waiting(int which)
{
	if (which == 0 && superVuQDirect)
		return &superVuCurRegs->VI[REG_Q];
	return which ? static_cast<const void*>(&superVuCurRegs->pendingP) : &superVuCurRegs->pendingQ;
}

// The pending result into Q or P, marked consumed.
void Copy(int which)
{
	EmitMovRegMem(eax, ptr32[Waiting(which)]);
	EmitMovMemImm(ptr32[Global(which)], static_cast<s32>(0x80000000));
	EmitMovMemReg(ptr32[Visible(which)], eax);
}

// An older pending result goes to Q or P before a new one takes its place: tested when it came from another
// block, copied when this block's own is still marked pending.
void CommitOlder(int which)
{
	const u32 bit = which ? PBit : QBit;
	if (s_due[which] == 0)
	{
		EmitMovRegMem(eax, ptr32[Global(which)]);
		EmitGroup1RegReg(G1::OR, eax, eax);
		const PendingJump none = EmitJump(Cond::S, 1);
		EmitMovRegMem(eax, ptr32[Waiting(which)]);
		EmitMovMemReg(ptr32[Visible(which)], eax);
		none.SetTarget();
	}
	else if (s_pending & bit)
	{
		Copy(which);
		s_pending &= ~bit;
	}
}

// The new result is due `R.cycle + latency` cycles after the block started.
void Schedule(int which, const SuperVuInstruction& r)
{
	EmitMovRegMem(eax, ptr32[&superVuRunCycles]);
	EmitGroup1RegImm(G1::ADD, eax, r.cycle + r.qpLatency);
	EmitMovMemReg(ptr32[Global(which)], eax);
	s_pending |= which ? PBit : QBit;
	s_due[which] = r.cycle + r.qpLatency;
}

bool IsLowerGroup3(u32 lower, u32 index)
{
	return (lower >> 25) == 0x40 && (lower & 0x3f) == 0x3f && ((lower >> 6) & 0x1f) == index;
}
bool IsWaitQ(const SuperVuInstruction& r)
{
	return !(r.upperWord & VuUpperBit::I) && !r.isInserted() && IsLowerGroup3(r.lowerWord, 0x0e);
}
bool IsWaitP(const SuperVuInstruction& r)
{
	return !(r.upperWord & VuUpperBit::I) && !r.isInserted() && IsLowerGroup3(r.lowerWord, 0x1e);
}
bool WritesQ(const SuperVuInstruction& r)
{
	return !r.isInserted() && (r.qUse & 0x4);
}
bool WritesP(const SuperVuInstruction& r)
{
	return !r.isInserted() && (r.pUse & 0x4);
}

// Whether something of the block reads Q before the next FDIV result, a WAITQ or this result's own write-back point
// (or the block ends first).
bool QReadBeforeDue(const SuperVuInstruction& r)
{
	const auto& list = superVuCurBlock->instructions;
	auto at = list.begin();
	while (at != list.end() && &*at != &r)
		++at;
	for (auto it = at == list.end() ? at : std::next(at); it != list.end(); ++it)
	{
		if (it->typeFlags & ReadsQ)
			return true;
		if (WritesQ(*it) || IsWaitQ(*it))
			return false;
		if ((it->typeFlags & QPoint) && it->flagSourcePc == r.pc)
			return false;
	}
	return true;
}

void FdivStep(const SuperVuInstruction& r)
{
	if (!(r.typeFlags & ReadsQ))
		CommitOlder(0);
	if (QReadBeforeDue(r))
		Schedule(0, r);
	else
	{
		s_pending &= ~QBit;
		superVuQDirect = 1;
		EmitMovMemImm(ptr32[&superVuPendingQ], static_cast<s32>(0x80000001));
		s_due[0] = r.cycle + r.qpLatency;
	}
}

void EfuStep(const SuperVuInstruction& r)
{
	if (!(r.typeFlags & ReadsP))
		CommitOlder(1);
	Schedule(1, r);
}
} // namespace

void superVuQpBlockStart()
{
	s_pending = QBit | PBit;
	s_due[0] = s_due[1] = 0;
}

void superVuQpCheck(int which, bool wait)
{
	const u32 bit = which ? PBit : QBit;
	if (!(s_pending & bit))
		return;
	const SuperVuInstruction& r = *superVuCurInstr;
	const s32 due = s_due[which];
	if (!wait && due != 0 && r.cycle < due)
		return; // the pair still sees the old value

	// A wait for Q ends when Q is seen (the FDIV unit takes a new divide only then). The EFU takes a new op a
	// cycle before its result is seen, so a wait for P (WAITP, or the next EFU op) ends a cycle sooner: at the
	// cycle the analysis stalled the pair to, not one beyond.
	const s32 lead = wait && which == 1 ? 1 : 0;
	PendingJump none{}, notYet{};
	bool runtime = false;
	if (due == 0)
	{
		runtime = true;
		EmitMovRegMem(eax, ptr32[Global(which)]);
		EmitGroup1RegReg(G1::OR, eax, eax);
		none = EmitJump(Cond::S, 1);
		if (r.cycle + lead != 0)
			EmitGroup1RegImm(G1::SUB, eax, r.cycle + lead);
		EmitAluRegMem(G1::CMP, eax, ptr32[&superVuRunCycles]);
		if (!wait)
			notYet = EmitJump(Cond::G, 1);
		else
		{
			const PendingJump due = EmitJump(Cond::LE, 1);
			EmitMovMemReg(ptr32[&superVuRunCycles], eax); // the run waits until the result is there
			due.SetTarget();
		}
	}
	else if (wait && r.cycle < due - lead)
		EmitGroup1MemImm(G1::ADD, ptr32[&superVuRunCycles], due - lead - r.cycle);
	Copy(which);
	if (runtime)
	{
		none.SetTarget();
		if (!wait)
			notYet.SetTarget();
	}

	if (wait)
		s_pending &= ~bit;
	else if (which == 0 && ((due == 0 && r.cycle >= 12) || (due != 0 && r.cycle >= due)))
		s_pending &= ~bit;
}

void superVuQpBeforePair(SuperVuInstruction& r)
{
	if (r.isInserted())
		return;
	const bool writesQ = WritesQ(r), writesP = WritesP(r);
	const bool waitQ = IsWaitQ(r), waitP = IsWaitP(r);
	if (r.typeFlags & ReadsQ)
		superVuQpCheck(0, waitQ || writesQ);
	if (r.typeFlags & ReadsP)
		superVuQpCheck(1, waitP || writesP);
	if (writesQ)
		FdivStep(r);
	if (writesP)
		EfuStep(r);
	if (waitQ)
		superVuQpCheck(0, true);
	if (waitP)
		superVuQpCheck(1, true);
}
