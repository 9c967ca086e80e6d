// The block compiler: the analysis pass, then the compile pass, which emits each pair in the order the analysis
// chose (upper first; lower first when the lower reads what the upper writes, holding the lower result back when the
// upper reads what the lower writes), adds what the analysis asked for at the pair (the M bit, the divide flags, the
// I register, a due XGKICK) and hands over to the block end.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuBlockEnds.h"
#include "x86/microVU/MicroVuDispatch.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86/microVU/MicroVuXgkickCall.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

using namespace x86Emitter;

namespace
{
using mvuemit::CodeWord;

void UpperOp(MicroVuState& mvu, u32 lower)
{
	mvu.iPC = (lower + 1) & mvu.progMask;
	mvu.code = CodeWord(mvu, mvu.iPC);
	microVuUpperOp(mvu, PassCompile);
}

void LowerOp(MicroVuState& mvu, u32 lower)
{
	mvu.iPC = lower;
	mvu.code = CodeWord(mvu, lower);
	microVuLowerOp(mvu, PassCompile);
}

// The FDIV flags reach the status at this pair: the instance starts from the previous one unless the upper op
// computed it, loses its I and D bits and takes the divider's.
void DivideFlags(MicroVuState& mvu, const PairInfo& pi)
{
	if (!pi.doDivFlag)
		return;
	const x86Reg32 s = mvuemit::StatusReg(pi.statusWrite);
	if (!pi.doStatus)
		mvuemit::MovReg(s, mvuemit::StatusReg(pi.statusPrev));
	EmitGroup1RegImm(G1::AND, s, static_cast<s32>(0xfff3ffff));
	EmitAluRegMem(G1::OR, s, ptr32[&mvu.divFlagWord]);
}

// An I-bit pair: its lower word is the new I, stored after the upper op (which still reads the old one).
void LoadIRegister(MicroVuState& mvu, u32 lower)
{
	u32 v = CodeWord(mvu, lower);
	mvu.code = v;
	mvu.regAlloc->forgetI();
	if (EmuConfig.Cpu.Recompiler.vuOverflow && (v & 0x7fffffff) > 0x7f7fffff)
	{
		v = (v & 0xff7fffff) | 0x7f7fffff;
		if (DevelLogEnabled)
			DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Clamping I Reg", static_cast<int>(mvu.index));
	}
	EmitMovMemImm(mvuemit::Vi(mvu, REG_I), static_cast<s32>(v));
	mvu.iPC = (lower + 1) & mvu.progMask;
}

void CompileLowerFirst(MicroVuState& mvu, const PairInfo& pi, u32 lower)
{
	if (!pi.backupVf || pi.noWriteVf)
	{
		LowerOp(mvu, lower);
		UpperOp(mvu, lower);
		DivideFlags(mvu, pi);
		return;
	}
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: Backing Up VF Reg [%04x]", static_cast<int>(mvu.index),
							 (lower / 2) * 8);
	// The lower op writes a register the upper op still reads: its result waits in a holder register while the
	// upper op reads the old value from the cache.
	MicroVuRegAlloc& ra = *mvu.regAlloc;
	const int reg = pi.lower.vfWrite.reg;
	const x86RegXMM old = ra.allocReg(reg);
	const x86RegXMM holder = ra.allocTemp();
	EmitMovapsRegReg(Simd::MOVAPS, holder, old);
	ra.clearNeeded(old);
	LowerOp(mvu, lower);
	const x86RegXMM cached = ra.allocReg(reg, reg, 15, false);
	EmitSimdOpRegReg(Simd::XORPS, holder, cached);
	EmitSimdOpRegReg(Simd::XORPS, cached, holder);
	EmitSimdOpRegReg(Simd::XORPS, holder, cached);
	ra.clearNeeded(cached);
	UpperOp(mvu, lower);
	DivideFlags(mvu, pi);
	const x86RegXMM result = ra.allocReg(-1, reg, 15);
	EmitMovapsRegReg(Simd::MOVAPS, result, holder);
	ra.clearNeeded(result);
	ra.clearNeeded(holder);
}

// Emits one pair with iPC at its lower word; leaves iPC at its upper word.
void CompilePair(MicroVuState& mvu, const PairInfo& pi)
{
	const u32 lower = mvu.iPC;
	if (pi.lowerNop)
	{
		UpperOp(mvu, lower);
		DivideFlags(mvu, pi);
		if (pi.iBit)
			LoadIRegister(mvu, lower);
	}
	else if (pi.lowerFirst)
		CompileLowerFirst(mvu, pi, lower);
	else
	{
		UpperOp(mvu, lower);
		DivideFlags(mvu, pi);
		LowerOp(mvu, lower);
	}
	mvu.iPC = (lower + 1) & mvu.progMask;
}

void ReportIllegalStart(MicroVuState& mvu, u32 address)
{
	mvuemit::SaveAllXmm(mvu);
	EmitMovRegImm(ecx, static_cast<s32>(mvu.cur ? mvu.cur->number : 0));
	EmitMovRegImm(edx, static_cast<s32>(address));
	EmitCallRel32(microVuIllegalOpRoutine(mvu));
	mvuemit::RestoreAllXmm(mvu);
}

// The end of the block that the branch pair (iPC at its lower word) chose.
void BranchEnd(MicroVuState& mvu, const MicroFlagVisibility& vis)
{
	switch (mvu.pair().branchType)
	{
		case 1:
		case 2: microVuEndUncond(mvu, vis); break;
		case 3: microVuEndCond(mvu, vis, Cond::E); break;
		case 4: microVuEndCond(mvu, vis, Cond::GE); break;
		case 5: microVuEndCond(mvu, vis, Cond::G); break;
		case 6: microVuEndCond(mvu, vis, Cond::LE); break;
		case 7: microVuEndCond(mvu, vis, Cond::L); break;
		case 8: microVuEndCond(mvu, vis, Cond::NE); break;
		default: microVuEndJump(mvu, vis); break;
	}
}

enum class PassEnd
{
	Linked,  // a block end was emitted
	EBit,    // after an E bit's delay slot
	Stopped, // an illegal first opcode or the last of maxPairs
};

PassEnd CompilePass(MicroVuState& mvu, const MicroBlockPlan& plan)
{
	mvu.iPC = mvu.startPC;
	mvu.code = CodeWord(mvu, mvu.iPC);
	mvu.branch = 0;
	for (u32 i = 0; i < plan.maxPairs; ++i)
	{
		const PairInfo& pi = mvu.pair();
		const u32 address = (mvu.iPC / 2) * 8;
		if (pi.endOfBlock && pi.badOp && i == 0)
			ReportIllegalStart(mvu, address);
		if (pi.mBit)
			EmitGroup1MemImm(G1::OR, mvuemit::Word(mvuemit::Regs(mvu).stateFlags), 2);
		CompilePair(mvu, pi);
		if (pi.doXgkick)
			microVuEmitXgkickCall(mvu);
		if (mvu.curBlock->pState.blockType == 2)
		{
			microVuSetupRange(mvu, address, false);
			microVuEndRuntime(mvu, plan.visibility, true);
			return PassEnd::Linked;
		}
		if (pi.branchEnd)
		{
			microVuSetupRange(mvu, address, false);
			mvu.iPC = (mvu.iPC - 3) & mvu.progMask;
			mvu.code = CodeWord(mvu, mvu.iPC);
			BranchEnd(mvu, plan.visibility);
			return PassEnd::Linked;
		}
		if (pi.endOfBlock)
			return pi.badOp && i == 0 ? PassEnd::Stopped : PassEnd::EBit;
		mvu.iPC = (mvu.iPC + 1) & mvu.progMask;
	}
	// The pair of a one-pair block entered behind an E bit is that E bit's delay slot.
	return mvu.curBlock->pState.blockType == 1 ? PassEnd::EBit : PassEnd::Stopped;
}
} // namespace

u8* microVuCompileBlock(MicroVuState& mvu, u32 startPC, const PipelineState& startState)
{
	u8* const entry = EmitPtr;
	const MicroBlockPlan plan = microVuAnalyseBlock(mvu, startPC, startState);
	microVuBlockPrologue(mvu, plan);
	const PassEnd end = CompilePass(mvu, plan);
	if (end != PassEnd::Linked)
	{
		// iPC is at the last compiled pair's upper word.
		const u32 last = (mvu.iPC / 2) * 8;
		microVuSetupRange(mvu, last, false);
		microVuEndProgram(mvu, plan.visibility, MicroEndMode::StateOnly);
		// After an E bit's delay slot the program goes on, when started again, behind that pair.
		const u32 next = end == PassEnd::EBit ? (last + 8) & (mvu.microMemSize - 8) : last;
		microVuEmitExit(mvu, next);
	}
	return entry;
}

MicroVuCompileBlockFn microVuCompileBlockHook = &microVuCompileBlock;
