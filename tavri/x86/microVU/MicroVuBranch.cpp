// The branch op emitters. A branch never emits a jump: it tells the block compiler how the block ends and leaves
// in MicroVuState what the block end needs at run time (the condition value, the register target, the chained
// targets of a branch in a delay slot); the block ends emit the jumps.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuOps.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

using namespace x86Emitter;

namespace
{
enum BranchKind : int
{
	KindB = 1,
	KindBAL = 2,
	KindIBEQ = 3,
	KindIBGEZ = 4,
	KindIBGTZ = 5,
	KindIBLEZ = 6,
	KindIBLTZ = 7,
	KindIBNE = 8,
	KindJR = 9,
	KindJALR = 10,
};

const char BranchNames[16][8] = {"None", "B",  "BAL",  "IBEQ", "IBGEZ", "IBGTZ", "IBLEZ", "IBLTZ",
								 "IBNE", "JR", "JALR", "N/A",  "N/A",   "N/A",   "N/A",   "N/A"};

// A branch in the delay slot of the previous pair's branch; true when there is one.
bool CheckDelaySlot(MicroVuState& mvu)
{
	if (mvu.count == 0)
		return false;
	PairInfo& previous = mvu.pairInfo[microVuPairBefore(mvu, 1)];
	if (previous.branchType == 0)
		return false;
	PairInfo& pi = mvu.pair();
	previous.delayBranch = 1;
	pi.inDelaySlot = 1;
	PipelineState& s = mvu.curState();
	s.flags |= 7;
	s.blockType = 2;
	s.flagInst = 0;
	for (u8& b : s.reserved)
		b = 0;
	if (DevelLogEnabled)
		DevConsole.Warning("microVU%d Warning: %s in %s delay slot! [%04x]", static_cast<int>(mvu.index),
						   BranchNames[pi.branchType & 15], BranchNames[previous.branchType & 15], (mvu.iPC / 2) * 8);
	return true;
}

void LinkWrite(MicroVuState& mvu)
{
	microVuWriteVi(mvu, VuField::it(mvu.code), 1);
}

// Byte addresses of the branch target (the pair after the delay slot plus imm11 pairs) and of the pair after it.
u32 Target(const MicroVuState& mvu, u32 extra = 0)
{
	return ((mvu.iPC + 2 + extra + 2 * VuField::imm11(mvu.code)) & mvu.progMask) * 4;
}

void StoreWord(u32& field, u32 value)
{
	EmitMovMemImm(ptr32[&field], static_cast<s32>(value));
}

// The two words chained branches leave: where the second continues when not taken, and the second's own target.
void StoreChainedTargets(MicroVuState& mvu)
{
	const PairInfo& pi = mvu.pair();
	if (pi.delayBranch)
		StoreWord(mvu.branchFallThrough, Target(mvu, 2));
	if (pi.inDelaySlot)
		StoreWord(mvu.branchTarget, Target(mvu));
}

// The link is the pair index of the pair after the delay slot; the VI register holds pair indices.
void StoreLink(MicroVuState& mvu)
{
	const u32 link = (((mvu.iPC / 2) * 8 + 16) / 8) & ((mvu.microMemSize - 8) / 8);
	EmitMovRegImm(eax, static_cast<s32>(link));
	mvuemit::StoreViResult(mvu, VuField::it(mvu.code));
}

// JR and JALR: the target byte address from VI[is], computed before any link write.
void emitRegisterJumpTarget(MicroVuState& mvu)
{
	const PairInfo& pi = mvu.pair();
	mvuemit::LoadVi(mvu, eax, VuField::is(mvu.code));
	EmitGroup2Reg(G2::SHL, eax, 3);
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(mvu.microMemSize - 8));
	EmitMovMemReg(ptr32[pi.inDelaySlot ? &mvu.branchTarget : &mvu.branchWord], eax);
	if (pi.delayBranch)
	{
		EmitGroup1RegImm(G1::ADD, eax, 8);
		EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(mvu.microMemSize - 8));
		EmitMovMemReg(ptr32[&mvu.branchFallThrough], eax);
	}
}

// A conditional branch chained with another (the condition value in EAX).
void emitChainedCondBranch(MicroVuState& mvu, Cond cc)
{
	const PairInfo& pi = mvu.pair();
	if (pi.delayBranch)
	{
		// Taken: the second branch continues after this one's target; not taken: after its own delay slot.
		EmitMovMemReg(ptr32[&mvu.branchWord], eax);
		StoreWord(mvu.branchFallThrough, Target(mvu, 2));
		EmitGroup1RegImm(G1::CMP, ax, 0);
		const PendingJump skip = EmitJump(cc, 1);
		StoreWord(mvu.branchFallThrough, ((mvu.iPC + 6) & mvu.progMask) * 4);
		skip.SetTarget();
		return;
	}
	StoreWord(mvu.branchTarget, Target(mvu));
	EmitGroup1RegImm(G1::CMP, ax, 0);
	const PendingJump skip = EmitJump(cc, 1);
	EmitMovRegMem(eax, ptr32[&mvu.branchFallThrough]);
	EmitMovMemReg(ptr32[&mvu.branchTarget], eax);
	skip.SetTarget();
}

Cond CondOf(int kind)
{
	switch (kind)
	{
		case KindIBEQ: return Cond::E;
		case KindIBNE: return Cond::NE;
		case KindIBLTZ: return Cond::L;
		case KindIBGEZ: return Cond::GE;
		case KindIBLEZ: return Cond::LE;
		default: return Cond::G;
	}
}

// The condition value: VI[is], or VI[is] ^ VI[it] for IBEQ and IBNE, from the saved old values where the
// analysis said so.
void CompileConditional(MicroVuState& mvu, int kind, bool twoOperands)
{
	const PairInfo& pi = mvu.pair();
	if (pi.viFromBackupS)
		EmitMovRegMem(eax, ptr32[&mvu.viBackupWord]);
	else
		mvuemit::LoadVi(mvu, eax, VuField::is(mvu.code));
	if (twoOperands)
	{
		if (pi.viFromBackupT)
			EmitAluRegMem(G1::XOR, eax, ptr32[&mvu.viBackupWord]);
		else
		{
			mvuemit::LoadVi(mvu, ecx, VuField::it(mvu.code));
			EmitGroup1RegReg(G1::XOR, eax, ecx);
		}
	}
	if (!pi.delayBranch && !pi.inDelaySlot)
		EmitMovMemReg(ptr32[&mvu.branchWord], eax);
	else
		emitChainedCondBranch(mvu, CondOf(kind));
}

void emitConditional(MicroVuState& mvu, int pass, int kind, bool twoOperands)
{
	if (pass != PassAnalyse)
	{
		microVuBranchKind(mvu, kind, false, pass);
		if (pass == PassCompile && mvu.pair().branchType != 0)
			CompileConditional(mvu, kind, twoOperands);
		return;
	}
	microVuBranchKind(mvu, kind, false, pass);
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	if (twoOperands)
		microVuReadVi(mvu, VuField::it(mvu.code), true);
	if (CheckDelaySlot(mvu))
		return;
	PairInfo& pi = mvu.pair();
	microVuBranchViDelay(mvu, VuField::is(mvu.code), pi.viFromBackupS);
	if (twoOperands)
		microVuBranchViDelay(mvu, VuField::it(mvu.code), pi.viFromBackupT);
}

void emitRegisterJump(MicroVuState& mvu, int pass, int kind)
{
	mvu.branch = static_cast<u8>(kind);
	if (pass == PassCompile)
	{
		emitRegisterJumpTarget(mvu);
		if (kind == KindJALR)
			StoreLink(mvu);
		return;
	}
	if (pass != PassAnalyse)
		return;
	mvu.pair().branchType = kind;
	CheckDelaySlot(mvu);
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	if (kind == KindJALR)
		LinkWrite(mvu);
}
} // namespace

void mVU_B(MicroVuState& mvu, int pass)
{
	microVuBranchKind(mvu, KindB, false, pass);
	if (pass == PassAnalyse)
		CheckDelaySlot(mvu);
	else if (pass == PassCompile && mvu.pair().branchType != 0)
		StoreChainedTargets(mvu);
}

void mVU_BAL(MicroVuState& mvu, int pass)
{
	microVuBranchKind(mvu, KindBAL, VuField::it(mvu.code) != 0, pass);
	if (pass == PassCompile && mvu.pair().branchType != 0)
	{
		StoreLink(mvu);
		StoreChainedTargets(mvu);
	}
	if (pass != PassAnalyse)
		return;
	CheckDelaySlot(mvu);
	LinkWrite(mvu);
}

void mVU_JR(MicroVuState& mvu, int pass)
{
	emitRegisterJump(mvu, pass, KindJR);
}
void mVU_JALR(MicroVuState& mvu, int pass)
{
	emitRegisterJump(mvu, pass, KindJALR);
}
void mVU_IBEQ(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBEQ, true);
}
void mVU_IBNE(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBNE, true);
}
void mVU_IBLTZ(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBLTZ, false);
}
void mVU_IBGTZ(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBGTZ, false);
}
void mVU_IBLEZ(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBLEZ, false);
}
void mVU_IBGEZ(MicroVuState& mvu, int pass)
{
	emitConditional(mvu, pass, KindIBGEZ, false);
}
