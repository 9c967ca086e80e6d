// The EE recompiler's conditional branches: BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, their likely forms and the
// linking forms. Each compiles its delay slot itself (once per path that runs it) and ends every path with
// eeRecJumpImm, except the one compiled last (the not-taken path, or the only one when the outcome is known), on
// which the block may go on (eeRecContinueAt).
//
// A branch whose operands are all compile-time constants emits no test. Otherwise the test jumps to the
// not-taken path; the taken path comes first, then the not-taken one, each starting from the register
// state the branch saw (eeRecSaveBranchState / eeRecLoadBranchState). eeRecPc is the delay slot's address
// while a branch op runs.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

#include <cstring>
#include <initializer_list>

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
constexpr auto& Word = eeRecGprWord;
u32 Target()
{
	return eeRecPc + static_cast<u32>(eeOpImmS(cpuRegs.code) * 4);
}
u64 C(u32 reg)
{
	return eeConstValues[reg][0];
}

void Patch(s32* jump)
{
	if (!jump)
		return;
	const s32 distance = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - (reinterpret_cast<uptr>(jump) + 4));
	std::memcpy(jump, &distance, sizeof(distance));
}

void ClearNeededMarks()
{
	mmxSlotsClearNeeded();
	xmmSlotsClearNeeded();
}

// The not-taken path's slot runs as a plain instruction.
void CompileNotTakenSlot()
{
	eeRecSlotTaken = 0;
	eeRecCompileOne(true);
	eeRecSlotTaken = 1;
}

// The path's end: the block goes on there, or jumps.
void GoOnOrJump(u32 target)
{
	if (!eeRecContinueAt(target))
		eeRecJumpImm(target);
}

// The outcome known while compiling.
void ConstantOutcome(bool taken, bool likely, u32 target)
{
	const u32 fallThrough = eeRecPc + 4;
	if (likely && !taken)
	{
		GoOnOrJump(fallThrough);
		return;
	}
	if (taken)
		eeRecCompileOne(true);
	else
		CompileNotTakenSlot();
	GoOnOrJump(taken ? target : fallThrough);
}

// The two paths after a test whose jumps (to the not-taken path) are given.
void CompilePaths(u32 target, bool likely, std::initializer_list<s32*> toNotTaken)
{
	eeRecSaveBranchState();
	eeRecCompileOne(true);
	eeRecJumpImm(target);
	for (s32* jump : toNotTaken)
		Patch(jump);
	eeRecLoadBranchState();
	if (!likely)
	{
		eeRecPc -= 4;
		CompileNotTakenSlot();
	}
	GoOnOrJump(eeRecPc);
}

// ---- BEQ, BNE and their likely forms --------------------------------------------------------------------
struct EqState
{
	bool bne;
	bool likely;
	u32 target;
};
EqState s_eq;

// whichConst: 0 neither, 1 rs constant, 2 rt constant. Returns the jumps to the not-taken path.
std::pair<s32*, s32*> eeRecBranchEqTest(bool bne, int whichConst)
{
	const u32 rs = Rs(), rt = Rt();
	// What EAX holds, asked before the write-backs: they are stores that leave EAX alone.
	const bool rsInEax = eeRecEaxHolds(rs), rtInEax = eeRecEaxHolds(rt);
	// Two sign-extended values are equal when their low words are.
	const bool lowOnly = eeRecSextKnown(rs) && eeRecSextKnown(rt);
	eeRecFreeDeadRegs();
	s32* first = nullptr;
	s32* second = nullptr;
	PendingJump differLow;
	for (int w = 0; w < (lowOnly ? 1 : 2); ++w)
	{
		// The low words from EAX when it holds one of them (equality does not care which side it is).
		if (whichConst == 0)
		{
			const bool swap = w == 0 && rtInEax && !rsInEax;
			if (w != 0)
			{
				EmitMovRegMem(eax, Word(rs, w));
				EmitAluRegMem(G1::CMP, eax, Word(rt, w));
			}
			else
			{
				if (!(rsInEax || rtInEax))
					eeRecLoadLowToEax(rs);
				eeRecEaxOpGprLow(G1::CMP, swap ? rs : rt);
			}
		}
		else
		{
			const u32 c = whichConst == 1 ? rs : rt, v = whichConst == 1 ? rt : rs;
			const int host = w == 0 ? eeRecRecentFind(v) : -1;
			if (w == 0 && (whichConst == 1 ? rtInEax : rsInEax))
				EmitGroup1RegImm(G1::CMP, eax, static_cast<s32>(C(c)));
			else if (host >= 0)
				EmitGroup1RegImm(G1::CMP, x86Reg32(host), static_cast<s32>(C(c)));
			else
				EmitGroup1MemImm(G1::CMP, Word(v, w), static_cast<s32>(C(c) >> (w * 32)));
		}
		if (w == 0 && lowOnly)
		{
			if (bne)
				second = EmitJccNear(Cond::E, 0);
			else
				first = EmitJccNear(Cond::NE, 0);
		}
		else if (w == 0)
		{
			if (bne)
				differLow = EmitJump(Cond::NE, 1);
			else
				first = EmitJccNear(Cond::NE, 0);
		}
		else
		{
			second = EmitJccNear(bne ? Cond::E : Cond::NE, 0);
			if (bne)
				patchJ8Target(differLow.Base - 1);
		}
	}
	ClearNeededMarks();
	return {first, second};
}

void EqAfterTest(std::pair<s32*, s32*> jumps)
{
	if (s_eq.bne && s_eq.likely)
	{
		// BNEL: the test jumps away when equal; the equal path (not taken) comes first.
		eeRecSaveBranchState();
		eeRecJumpImm(eeRecPc + 4);
		Patch(jumps.first);
		Patch(jumps.second);
		eeRecLoadBranchState();
		eeRecCompileOne(true);
		eeRecJumpImm(s_eq.target);
		return;
	}
	CompilePaths(s_eq.target, s_eq.likely, {jumps.first, jumps.second});
}

void EqConst()
{
	const bool equal = C(Rs()) == C(Rt());
	ConstantOutcome(equal != s_eq.bne, s_eq.likely, s_eq.target);
}
void EqRsConst(u32)
{
	// BNEL uses BEQL's test (jump away when different) with its paths exchanged.
	EqAfterTest(eeRecBranchEqTest(s_eq.bne && !s_eq.likely, 1));
}
void EqRtConst(u32)
{
	EqAfterTest(eeRecBranchEqTest(s_eq.bne && !s_eq.likely, 2));
}
void EqRegs(u32)
{
	EqAfterTest(eeRecBranchEqTest(s_eq.bne && !s_eq.likely, 0));
}

template <bool Bne, bool Likely>
void recBranchEq()
{
	s_eq = {Bne, Likely, Target()};
	if (!Likely && Rs() == Rt() && !eeConstIs(Rs()))
	{
		// One register compared with itself: always equal.
		ConstantOutcome(!Bne, false, s_eq.target);
		return;
	}
	eeRecCompileRdRsRt(EqConst, EqRsConst, EqRtConst, EqRegs, TplReadS | TplReadT);
}

// ---- sign tests: BLTZ, BGEZ and the linking forms -------------------------------------------------------
s32* eeRecBranchSignTest(bool jumpIfNotNegative)
{
	const u32 rs = Rs();
	const int xmm = xmmSlotFind(static_cast<int>(rs), XmmGpr, SlotModeRead);
	if (xmm >= 0)
	{
		// The sign of bits 32-63 is lane 1's.
		EmitSimdOpRegReg(SimdOp(0x00, 0x50), x86RegXMM(eax.Id), x86RegXMM(xmm)); // MOVMSKPS EAX, xmm
		eeRecFreeDeadRegs();
		EmitTestImm(al, 2);
		return EmitJccNear(jumpIfNotNegative ? Cond::E : Cond::NE, 0);
	}
	// A 64-bit op may have left the value in a dirty MMX register: the test reads the register file.
	mmxSlotDelete(static_cast<s32>(rs), 1);
	EmitGroup1MemImm(G1::CMP, Word(rs, 1), 0);
	s32* jump = EmitJccNear(jumpIfNotNegative ? Cond::GE : Cond::L, 0);
	ClearNeededMarks();
	return jump;
}

void Link()
{
	// The return address, also when the branch is not taken; rs = 31 then tests it.
	eeConstClear(31);
	eeRecFreeDeadRegs();
	eeConstClear(31);
	xmmGprSlotDelete(31, 2);
	mmxSlotDelete(31, 2);
	EmitMovMemImm(Word(31, 0), static_cast<s32>(eeRecPc + 4));
	EmitMovMemImm(Word(31, 1), 0);
}

template <bool Less, bool Likely, bool Linking>
void recBranchSign()
{
	const u32 target = Target();
	if (Linking)
		Link();
	const u32 rs = Rs();
	if (eeConstIs(rs))
	{
		const bool negative = static_cast<s64>(C(rs)) < 0;
		ConstantOutcome(negative == Less, Likely, target);
		return;
	}
	// The test jumps to the not-taken path: BLTZ when not negative, BGEZ when negative.
	s32* jump = eeRecBranchSignTest(Less);
	CompilePaths(target, Likely, {jump});
}

// ---- zero tests: BLEZ, BGTZ -----------------------------------------------------------------------------
template <bool Gtz, bool Likely>
void recBranchZero()
{
	const u32 target = Target();
	const u32 rs = Rs();
	if (eeConstIs(rs))
	{
		const s64 v = static_cast<s64>(C(rs));
		ConstantOutcome(Gtz ? v > 0 : v <= 0, Likely, target);
		return;
	}
	eeRecFreeDeadRegs();
	xmmGprSlotDelete(static_cast<int>(rs), 1);
	mmxSlotDelete(static_cast<s32>(rs), 1);

	EmitGroup1MemImm(G1::CMP, Word(rs, 1), 0);
	PendingJump takenShort;
	s32* takenNear = nullptr;
	if (Likely)
		takenNear = EmitJccNear(Gtz ? Cond::G : Cond::L, 0);
	else
		takenShort = EmitJump(Gtz ? Cond::G : Cond::L, 1);
	s32* second = EmitJccNear(Gtz ? Cond::L : Cond::G, 0);
	EmitGroup1MemImm(G1::CMP, Word(rs, 0), 0);
	s32* third = EmitJccNear(Gtz ? Cond::E : Cond::NE, 0);
	if (Likely)
		Patch(takenNear);
	else
		patchJ8Target(takenShort.Base - 1);
	ClearNeededMarks();
	CompilePaths(target, Likely, {second, third});
}

constexpr EeRecOpEntry Ops[] = {
	{"BEQ", recBranchEq<false, false>},           {"BNE", recBranchEq<true, false>},
	{"BEQL", recBranchEq<false, true>},           {"BNEL", recBranchEq<true, true>},
	{"BLEZ", recBranchZero<false, false>},        {"BGTZ", recBranchZero<true, false>},
	{"BLEZL", recBranchZero<false, true>},        {"BGTZL", recBranchZero<true, true>},
	{"BLTZ", recBranchSign<true, false, false>},  {"BGEZ", recBranchSign<false, false, false>},
	{"BLTZL", recBranchSign<true, true, false>},  {"BGEZL", recBranchSign<false, true, false>},
	{"BLTZAL", recBranchSign<true, false, true>}, {"BGEZAL", recBranchSign<false, false, true>},
	{"BLTZALL", recBranchSign<true, true, true>}, {"BGEZALL", recBranchSign<false, true, true>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecBranchOps()
{
	return Ops;
}
