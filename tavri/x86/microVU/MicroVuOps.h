#pragma once

// microVU's op emitters and the tables that decode an instruction word to them.
//
// Every emitter is a plain function of the unit's state and a pass kind: PassAnalyse records what the instruction
// reads, writes and waits for into its pair's PairInfo and pairScratch and emits nothing; PassCompile emits its
// code; PassFlagScan only reports flag use into curState's flags byte (bit 0 status read, 1 MAC read, 2 clip read,
// 3 status and MAC written) and, for branches, sets `branch`. The instruction word is `code`; `iPC` is its word
// index in micro memory (lower words at even indices, upper words at the odd index above).
//
// The tables are built from the one operation list of VU/VuOpcodes.h, so a slot holds the same operation here as
// in the interpreter's tables; every other slot holds mVU_BadOp.

#include "x86/microVU/MicroVu.h"

#include "VU/VuOpcodes.h"

enum MicroPass : int
{
	PassAnalyse = 0,
	PassCompile = 1,
	PassFlagScan = 3,
};

using MicroOpFn = void (*)(MicroVuState& mvu, int pass);

// upper64: the upper table by bits 0-5 (60-63 dispatch into upperSub by bits 6-10); lower128: the lower table by
// bits 25-31 (64 dispatches into the special table lower64 by bits 0-5, whose 60-63 dispatch into lowerSub).
extern const VuTableSet<MicroOpFn> mVU_Tables;

#define MVU_DECLARE_OP(name, table, index) void mVU_##name(MicroVuState& mvu, int pass);
VU_OP_LIST(MVU_DECLARE_OP)
#undef MVU_DECLARE_OP

void mVU_BadOp(MicroVuState& mvu, int pass);

// Decoding, as the block compiler calls it: `code` holds the word.
__fi void microVuUpperOp(MicroVuState& mvu, int pass)
{
	mVU_Tables.upper64[mvu.code & 0x3f](mvu, pass);
}
__fi void microVuLowerOp(MicroVuState& mvu, int pass)
{
	mVU_Tables.lower128[mvu.code >> 25](mvu, pass);
}

// The emitter a slot finally reaches, and the name of an emitter ("mVU_ADDx", "mVU_BadOp"; null for none of
// them), for the tests of the tables.
MicroOpFn microVuSlotOp(VuSlot slot);
const char* microVuOpName(MicroOpFn op);
// Whether a slot holds a dispatcher into a sub-table.
bool microVuSlotDispatches(VuSlot slot);
