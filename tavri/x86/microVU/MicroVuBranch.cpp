// The branch op emitters. A branch never emits a jump: it tells the block compiler how the block ends and leaves
// in MicroVuState what the block end needs at run time (the condition value, the register target, the chained
// targets of a branch in a delay slot); the block ends emit the jumps.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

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
	microVuWriteVi(mvu, MicroField::it(mvu.code), 1);
}

void emitConditional(MicroVuState& mvu, int pass, int kind, bool twoOperands)
{
	if (pass != PassAnalyse)
	{
		microVuBranchKind(mvu, kind, false, pass);
		return;
	}
	microVuBranchKind(mvu, kind, false, pass);
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	if (twoOperands)
		microVuReadVi(mvu, MicroField::it(mvu.code), true);
	if (CheckDelaySlot(mvu))
		return;
	PairInfo& pi = mvu.pair();
	microVuBranchViDelay(mvu, MicroField::is(mvu.code), pi.viFromBackupS);
	if (twoOperands)
		microVuBranchViDelay(mvu, MicroField::it(mvu.code), pi.viFromBackupT);
}

void emitRegisterJump(MicroVuState& mvu, int pass, int kind)
{
	mvu.branch = static_cast<u8>(kind);
	if (pass != PassAnalyse)
		return;
	mvu.pair().branchType = kind;
	CheckDelaySlot(mvu);
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	if (kind == KindJALR)
		LinkWrite(mvu);
}
} // namespace

void mVU_B(MicroVuState& mvu, int pass)
{
	microVuBranchKind(mvu, KindB, false, pass);
	if (pass == PassAnalyse)
		CheckDelaySlot(mvu);
}

void mVU_BAL(MicroVuState& mvu, int pass)
{
	microVuBranchKind(mvu, KindBAL, MicroField::it(mvu.code) != 0, pass);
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
