#pragma once

// The analysis half of microVU's block compiler: the pipeline model that counts stalls and latencies pair by pair,
// the block-end decisions (E bit, branches and their delay slots, one-pair blocks) and the helpers the op emitters
// call in PassAnalyse to record what they read and write.
//
// Latencies count down in curState: a reader stalls until every lane it reads has landed, a writer starts its
// latency when its pair issues. Q and P have two instances each (the lanes of XMM7): a result is computed at its
// instruction into the instance that becomes current when its countdown ends.

#include "x86/microVU/MicroVu.h"

#include "VU/VuOpcodes.h"

// Operand forms of the FMAC analysis: register (fs and ft under dest), broadcast (ft's bc lane), I and Q (fs only).
enum class MicroFmacKind : int
{
	Register = 1,
	Broadcast = 2,
	I = 3,
	Q = 4,
};

void microVuIncCycles(MicroVuState& mvu, int n);
void microVuSetCycles(MicroVuState& mvu);
void microVuAnalyseFmac(MicroVuState& mvu, MicroFmacKind kind, bool toAcc, bool noFlags);
// A branch of the given kind (numbered as PairInfo::branchType): records it, or applies the short-branch
// optimisation (a branch to the pair right after its delay slot is dropped) unless keep is set.
void microVuBranchKind(MicroVuState& mvu, int kind, bool keep, int pass);
// The VI-delay analysis of a conditional branch that reads VI reg; sets fromBackup when the branch must read the
// value saved before a recent write.
void microVuBranchViDelay(MicroVuState& mvu, u32 reg, u8& fromBackup);

// Recording helpers of PassAnalyse. VF0 and VI0 are never recorded.
void microVuReadVfUpper(MicroVuState& mvu, u32 reg, u32 mask, bool second);
void microVuWriteVfUpper(MicroVuState& mvu, u32 reg, u32 mask);
void microVuReadVfLower(MicroVuState& mvu, u32 reg, u32 mask, bool second);
void microVuWriteVfLower(MicroVuState& mvu, u32 reg, u32 mask);
void microVuReadVi(MicroVuState& mvu, u32 reg, bool second);
void microVuWriteVi(MicroVuState& mvu, u32 reg, u8 latency);
void microVuStallOn(MicroVuState& mvu, u32 cycles);

// The per-block results the compile pass needs besides the PairInfo records.
struct MicroBlockPlan
{
	u32 maxPairs;
	u32 pairs; // pairs analysed (the block's length)
	MicroFlagVisibility visibility;
};

// Steps of microVuCompileBlock up to the code: the block's registration, the analysis pass, the flag instances and
// the end-of-block latency adjustment. Leaves iPC at the block's first pair.
MicroBlockPlan microVuAnalyseBlock(MicroVuState& mvu, u32 startPC, const PipelineState& startState);

// The pair index of the pair `back` pairs before the current one (wrapping in micro memory).
__fi u32 microVuPairBefore(const MicroVuState& mvu, u32 back)
{
	return ((mvu.iPC / 2) - back) & (mvu.progMask / 2);
}
