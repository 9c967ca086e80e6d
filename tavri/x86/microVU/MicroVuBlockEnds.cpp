/*
 * Emits the code that enters a compiled block and the code that leaves it. The prologue charges
 * the block's cycles, and on VU0 it can stop before the block runs. At the end, an E bit leads to
 * microVuEndProgram, which writes flags, Q and P back to the VU registers before control goes to
 * the exit dispatcher. Otherwise the flag instances are put in order and the code goes on to a
 * block that matches both the target address and curState, compiled recursively if there is none.
 * Register jumps find their block at run time. The ends read the branch through iPC, and the
 * recursion overwrites the working state, so values needed later are taken first.
 */
#include "x86/microVU/MicroVuBlockEnds.h"

#include "x86/microVU/MicroVuDispatch.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86/microVU/MicroVuXgkickCall.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include <cstring>

using namespace x86Emitter;

namespace
{
using mvuemit::CodeWord;

// The index of the largest entry (ties: the lower index).
int Largest(const s32 table[4])
{
	int best = 0;
	for (int i = 1; i < 4; ++i)
		if (table[i] > table[best])
			best = i;
	return best;
}

// The byte address of the branch target of the branch at lower word index `lower`.
u32 TargetOf(const MicroVuState& mvu, u32 lower)
{
	// Counts in words from the delay slot: a branch at word 10 with offset 3 goes to word 10 + 2 +
	// 6 = 18, byte 72.
	return ((lower + 2 + 2 * VuField::imm11(CodeWord(mvu, lower))) & mvu.progMask) * 4;
}

void JumpTo(const u8* target)
{
	EmitJumpTo(Cond::Always, target);
}
} // namespace

void microVuBlockPrologue(MicroVuState& mvu, const MicroBlockPlan& plan)
{
	// The budget stop below derives its resume address from iPC, so iPC must be at the block's
	// start.
	mvu.iPC = mvu.startPC;
	if (mvu.index == 0)
	{
		// VU0 stops at a block start once its budget is spent; the next Execute looks this block up again.
		EmitGroup1MemImm(G1::CMP, mvuemit::Word(mvu.cyclesLeft), 0);
		// The 39 immediates alone take 156 bytes, too far for a byte displacement.
		const PendingJump run = EmitJump(Cond::G, 4);
		// The values are read now and built in as immediates; at run time they are stored back to
		// the same words, so the stop leaves the state this block was compiled for.
		const u32* words = reinterpret_cast<const u32*>(&mvu.entryState);
		for (int i = 0; i < 39; ++i)
			EmitMovMemImm(ptr32[&words[i]], static_cast<s32>(words[i]));
		microVuEndProgram(mvu, plan.visibility, MicroEndMode::BudgetStop);
		run.SetTarget();
	}
	// Charged in full on entry, after the budget test, so a stopped block costs nothing.
	EmitGroup1MemImm(G1::SUB, mvuemit::Word(mvu.cyclesLeft), mvu.cycles);
}

void microVuEmitExit(MicroVuState& mvu, u32 pc)
{
	EmitMovMemImm(mvuemit::Vi(mvu, REG_MICRO_PC), static_cast<s32>(pc));
	JumpTo(mvu.exitDispatcher);
}

void microVuEndProgram(MicroVuState& mvu, const MicroFlagVisibility& visibility, MicroEndMode mode)
{
	int status, mac, clip;
	if (mode == MicroEndMode::BudgetStop)
	{
		// No pair has run yet, so the instances come from the entry state: each two-bit field less
		// one, modulo 4. A flagInst of 0x18 gives status 1, MAC 0 and clip 3. A set bit in flags
		// selects instance 3 instead.
		const PipelineState& s = mvu.curBlock->pState;
		status = (s.flags & 1) ? 3 : (((s.flagInst >> 2) - 1) & 3);
		mac = (s.flags & 2) ? 3 : (((s.flagInst >> 4) - 1) & 3);
		clip = (s.flags & 4) ? 3 : (((s.flagInst >> 6) - 1) & 3);
	}
	else
	{
		status = Largest(visibility.status);
		mac = Largest(visibility.mac);
		clip = Largest(visibility.clip);
	}
	mvu.regAlloc->flushAll();

	u32 qInstance = 0, pInstance = 0;
	if (mode != MicroEndMode::BudgetStop)
	{
		// The pending Q, P and XGKICK countdowns run out, without counting as cycles of the block.
		PairInfo& pi = mvu.pair();
		// Cleared so that doDivFlag and doXgkick show only what this countdown completes. The
		// record at iPC is lost, so callers test its eBit beforehand.
		std::memset(&pi, 0, sizeof(pi));
		std::memset(&mvu.pairScratch, 0, sizeof(mvu.pairScratch));
		microVuIncCycles(mvu, 100);
		mvu.cycles -= 100;
		qInstance = mvu.qInstance;
		pInstance = mvu.pInstance;
		if (pi.doDivFlag)
		{
			pi.doStatus = 1;
			pi.statusWrite = static_cast<u8>(status);
			const x86Reg32 s = mvuemit::StatusReg(status);
			// Clears bits 18 and 19 first, so bits left by an earlier division do not mix with the
			// new ones.
			EmitGroup1RegImm(G1::AND, s, static_cast<s32>(0xfff3ffff));
			EmitAluRegMem(G1::OR, s, ptr32[&mvu.divFlagWord]);
		}
		if (pi.doXgkick)
			microVuEmitXgkickCall(mvu);
		if (mvu.index == 0)
			EmitCallRel32(microVuClearEntryStateRoutine());
		// Copies lane 1 into lane 0, which MOVSS stores, and leaves P's lanes 2 and 3 as they are.
		if (qInstance == 1)
			EmitShufps(xmm7, xmm7, 0xe5);
	}

	VuRegisterFile& vu = mvuemit::Regs(mvu);
	EmitMovPairStore(Simd::MOVSS, ptr32[&vu.VI[REG_Q]], xmm7);
	if (mvu.index == 1)
	{
		// Brings P's instance from lane 2 or 3 down to lane 0. This overwrites Q there, so Q has
		// to be stored first.
		EmitShufps(xmm7, xmm7, pInstance == 1 ? 3 : 2);
		EmitMovPairStore(Simd::MOVSS, ptr32[&vu.VI[REG_P]], xmm7);
	}

	EmitMovMemReg(mvuemit::Vi(mvu, REG_STATUS_FLAG), mvuemit::StatusReg(status));
	EmitMovExtendReg16Mem(false, eax, ptr16[&mvu.macFlag[mac & 3]]);
	if (clip >= 4)
		EmitMovRegMem(ecx, mvuemit::Vi(mvu, REG_CLIP_FLAG));
	else
		EmitMovRegMem(ecx, ptr32[&mvu.clipFlag[clip]]);
	EmitMovMemReg(mvuemit::Vi(mvu, REG_MAC_FLAG), eax);
	EmitMovMemReg(mvuemit::Vi(mvu, REG_CLIP_FLAG), ecx);

	// A VU0 budget stop is a pause, so its running bits stay set. With VU1 on its own thread,
	// these shared registers are not touched from here.
	const bool stays = (mode == MicroEndMode::BudgetStop && mvu.index == 0) || (mvu.index == 1 && vuThreadInUse());
	if (!stays)
	{
		EmitGroup1MemImm(G1::AND, ptr32[&VU0.VI[REG_VPU_STAT]],
						 mvu.index ? static_cast<s32>(0xfffffeff) : static_cast<s32>(0xfffffffe));
		EmitGroup1MemImm(G1::AND, ptr32[vuMachine.vifStat[mvu.index]], static_cast<s32>(0xfffffffb));
	}
	if (mode == MicroEndMode::StateOnly)
		return;
	// The resume address comes from iPC, which callers set beforehand if it is not the current
	// pair.
	microVuEmitExit(mvu, (mvu.iPC / 2) * 8);
}

// --------------------------------------------------------------------------------------
//  Links
// --------------------------------------------------------------------------------------
void microVuLinkDirect(MicroVuState& mvu, const MicroFlagVisibility&, u32 target)
{
	// One address can have several blocks, each for a different pipeline state, so the search also
	// compares curState.
	MicroBlockManager& manager = microVuBlockManager(*mvu.cur, target / 8);
	if (const MicroBlock* block = manager.Search(mvu, mvu.curState()))
	{
		JumpTo(block->x86Entry);
		return;
	}
	// No jump is needed: the new block is emitted right here and control runs straight into it.
	microVuCompileBlock(mvu, target, mvu.curState());
}

void microVuEndUncond(MicroVuState& mvu, const MicroFlagVisibility& visibility)
{
	const u32 lower = mvu.iPC;
	const u32 target = TargetOf(mvu, lower);
	if (mvu.pair().eBit)
	{
		// Moving iPC to the target makes the program end store it as the resume address. pair()
		// follows iPC, so eBit had to be tested first.
		mvu.iPC = target / 4;
		microVuEndProgram(mvu, visibility, MicroEndMode::Normal);
		return;
	}
	microVuNormalizeFlagInstances(mvu, visibility);
	microVuLinkDirect(mvu, visibility, target);
}

void microVuEndJump(MicroVuState& mvu, const MicroFlagVisibility& visibility)
{
	if (mvu.pair().eBit)
	{
		microVuEndProgram(mvu, visibility, MicroEndMode::StateOnly);
		// The target is known only at run time. It is loaded after the program end, whose code
		// uses EAX for the MAC flag.
		EmitMovRegMem(eax, ptr32[&mvu.branchWord]);
		EmitMovMemReg(mvuemit::Vi(mvu, REG_MICRO_PC), eax);
		JumpTo(mvu.exitDispatcher);
		return;
	}
	microVuEndRuntime(mvu, visibility, false);
}

void microVuEndCond(MicroVuState& mvu, const MicroFlagVisibility& visibility, Cond cc)
{
	const u32 lower = mvu.iPC;
	const u32 target = TargetOf(mvu, lower);
	// Four words skip the branch and its delay slot: word 10 falls through to 14, byte 56.
	const u32 fallThrough = ((lower + 4) & mvu.progMask) * 4;
	const bool eBit = mvu.pair().eBit;
	microVuNormalizeFlagInstances(mvu, visibility);
	if (eBit)
	{
		// The program end's stores change the flags: the condition is tested after them.
		microVuEndProgram(mvu, visibility, MicroEndMode::StateOnly);
		EmitGroup1MemImm(G1::CMP, ptr16[&mvu.branchWord], 0);
		const PendingJump taken = EmitJump(cc, 1);
		microVuEmitExit(mvu, fallThrough);
		taken.SetTarget();
		microVuEmitExit(mvu, target);
		return;
	}
	EmitGroup1MemImm(G1::CMP, ptr16[&mvu.branchWord], 0);
	MicroBlockManager& fallManager = microVuBlockManager(*mvu.cur, fallThrough / 8);
	if (const MicroBlock* block = fallManager.Search(mvu, mvu.curState()))
	{
		// Flipping the lowest bit inverts an x86 condition, E (4) to NE (5). The not-taken side
		// jumps away and the taken side continues in line.
		EmitJumpTo(static_cast<Cond>(static_cast<s8>(cc) ^ 1), block->x86Entry);
		microVuLinkDirect(mvu, visibility, target);
		return;
	}
	// The fall-through block follows right here; the taken side is patched in once its block exists. The recursion
	// rewrites the working state, so what is needed afterwards is kept here.
	const PendingJump taken = EmitJump(cc, 4);
	MicroBlock* const block = mvu.curBlock;
	block->endState = mvu.curState();
	microVuCompileBlock(mvu, fallThrough, block->endState);
	// Searched only now, because compiling the fall-through side may already have produced the
	// target's block, as in a loop.
	MicroBlockManager& targetManager = microVuBlockManager(*mvu.cur, target / 8);
	if (const MicroBlock* found = targetManager.Search(mvu, block->endState))
	{
		taken.SetTarget(found->x86Entry);
		return;
	}
	// Taken before compiling, since EmitPtr moves on while the new block's entry stays here.
	u8* const entry = EmitPtr;
	microVuCompileBlock(mvu, target, block->endState);
	taken.SetTarget(entry);
}

void microVuEndRuntime(MicroVuState& mvu, const MicroFlagVisibility& visibility, bool useBranchTarget)
{
	MicroBlock* const block = mvu.curBlock;
	// Kept in the block, not in the working state, so that it outlasts this compilation for the
	// run-time lookup.
	block->endState = mvu.curState();
	microVuNormalizeFlagInstances(mvu, visibility);
	mvu.regAlloc->flushAll();
	// XMM7 holds the Q and P instances and would not survive the call.
	mvuemit::SaveXmm7(mvu);
	if (!block->jumpCache)
		block->jumpCache = new JumpCacheEntry[MicroJumpCacheSize]();
	// branchTarget holds the target of a branch that sat in another branch's delay slot;
	// branchWord serves a plain register jump.
	EmitMovRegMem(ecx, ptr32[useBranchTarget ? &mvu.branchTarget : &mvu.branchWord]);
	// The block's address becomes an immediate in the code, so the block must stay in place as
	// long as this code can run.
	EmitMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(block)));
	EmitCallRel32(microVuBranchTargetRoutine(mvu));
	mvuemit::RestoreXmm7(mvu);
	EmitJmpReg(eax);
}
