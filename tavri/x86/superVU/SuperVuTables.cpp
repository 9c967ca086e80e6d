/*
 * Maps the upper and lower words of a VU instruction pair to the functions that generate host code
 * for them. The top-level tables are indexed by the main opcode field, and some of their entries
 * are dispatchers that index a second or third table with further bits of the word. A static
 * initializer fills all tables once. After that they serve two kinds of user: calls through an
 * entry, which follow the dispatchers by `vu.code`, and the lookup functions, which walk the same
 * path from a plain word without generating anything. The program check uses those lookups to
 * refuse a program before code is generated for it.
 */
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuIntOps.h"
#include "x86/superVU/SuperVuOps.h"
#include "x86/superVU/SuperVuUpperOps.h"

#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

SuperVuOp superVuLowerTable[128];
SuperVuOp superVuLowerGroup[64];
SuperVuOp superVuLowerSub[4][32];
SuperVuOp superVuUpperTable[64];
SuperVuOp superVuUpperSub[4][32];

// Emits nothing and only warns. The program check compares with `superVuRecInterpreted` alone, so
// an entry set to this function would count as compilable.
void superVuUnknownOp(VuRegisterFile&, u32)
{
	Console.Warning("Unknown SVU micromode opcode called");
}

// Serves mainly as a marker: its address in a table means that the op has no recompiler. The body
// runs only if such an op is compiled without the check having refused it, and then no code comes
// out for the op.
void superVuRecInterpreted(VuRegisterFile&, u32)
{
	Console.Error("SuperVU: an op without a recompiler was compiled");
}

namespace
{
// The dispatchers take the op from `vu.code`, not from an argument, so the caller must have stored
// the word being compiled there first.
void LowerGroup(VuRegisterFile& vu, u32 info)
{
	superVuLowerGroup[vu.code & 0x3f](vu, info);
}
// `G` is the low two bits of the op field (0x3c + G). It is fixed when the table is filled,
// because a table entry receives only the registers and the info word.
template <int G>
void LowerSub(VuRegisterFile& vu, u32 info)
{
	superVuLowerSub[G][(vu.code >> 6) & 0x1f](vu, info);
}
template <int G>
void UpperSub(VuRegisterFile& vu, u32 info)
{
	superVuUpperSub[G][(vu.code >> 6) & 0x1f](vu, info);
}

// Fills the tables once, before the first compile: every position holds `superVuRecInterpreted` until its op has a
// recompiler.
const bool s_filled = []
{
	// The defaults must go in before any real entry, since these loops overwrite every position,
	// the dispatchers' included.
	for (SuperVuOp& op : superVuLowerTable)
		op = &superVuRecInterpreted;
	for (SuperVuOp& op : superVuLowerGroup)
		op = &superVuRecInterpreted;
	for (auto& table : superVuLowerSub)
		for (SuperVuOp& op : table)
			op = &superVuRecInterpreted;
	for (SuperVuOp& op : superVuUpperTable)
		op = &superVuRecInterpreted;
	for (auto& table : superVuUpperSub)
		for (SuperVuOp& op : table)
			op = &superVuRecInterpreted;

	// `superVuLowerOp` recognizes the grouped ops by comparing with `LowerGroup`, and both lookups
	// assume that 0x3c to 0x3f lead to the sub tables. Changing these nine entries means changing
	// the lookups too.
	superVuLowerTable[0x40] = &LowerGroup;
	superVuLowerGroup[0x3c] = &LowerSub<0>;
	superVuLowerGroup[0x3d] = &LowerSub<1>;
	superVuLowerGroup[0x3e] = &LowerSub<2>;
	superVuLowerGroup[0x3f] = &LowerSub<3>;
	superVuUpperTable[0x3c] = &UpperSub<0>;
	superVuUpperTable[0x3d] = &UpperSub<1>;
	superVuUpperTable[0x3e] = &UpperSub<2>;
	superVuUpperTable[0x3f] = &UpperSub<3>;

	superVuLowerTable[0x00] = &superVuRecLQ;
	superVuLowerTable[0x01] = &superVuRecSQ;
	superVuLowerTable[0x04] = &superVuRecILW;
	superVuLowerTable[0x05] = &superVuRecISW;
	superVuLowerSub[0][0x0d] = &superVuRecLQI;
	superVuLowerSub[1][0x0d] = &superVuRecSQI;
	superVuLowerSub[2][0x0d] = &superVuRecLQD;
	superVuLowerSub[2][0x0f] = &superVuRecILWR;
	superVuLowerSub[3][0x0d] = &superVuRecSQD;
	superVuLowerSub[3][0x0f] = &superVuRecISWR;
	superVuLowerSub[0][0x0e] = &superVuRecDIV;
	superVuLowerSub[1][0x0e] = &superVuRecSQRT;
	superVuLowerSub[2][0x0e] = &superVuRecRSQRT;
	superVuLowerSub[0][0x1c] = &superVuRecESADD;
	superVuLowerSub[0][0x1d] = &superVuRecEATANxy;
	superVuLowerSub[0][0x1e] = &superVuRecESQRT;
	superVuLowerSub[0][0x1f] = &superVuRecESIN;
	superVuLowerSub[1][0x1c] = &superVuRecERSADD;
	superVuLowerSub[1][0x1d] = &superVuRecEATANxz;
	superVuLowerSub[1][0x1e] = &superVuRecERSQRT;
	superVuLowerSub[1][0x1f] = &superVuRecEATAN;
	superVuLowerSub[2][0x1c] = &superVuRecELENG;
	superVuLowerSub[2][0x1d] = &superVuRecESUM;
	superVuLowerSub[2][0x1e] = &superVuRecERCPR;
	superVuLowerSub[2][0x1f] = &superVuRecEEXP;
	superVuLowerSub[3][0x1c] = &superVuRecERLENG;
	superVuLowerTable[0x08] = &superVuRecIADDIU;
	superVuLowerTable[0x09] = &superVuRecISUBIU;
	superVuLowerTable[0x20] = &superVuRecB;
	superVuLowerTable[0x21] = &superVuRecBAL;
	superVuLowerTable[0x24] = &superVuRecJR;
	superVuLowerTable[0x25] = &superVuRecJALR;
	superVuLowerTable[0x28] = &superVuRecIBEQ;
	superVuLowerTable[0x29] = &superVuRecIBNE;
	superVuLowerTable[0x2c] = &superVuRecIBLTZ;
	superVuLowerTable[0x2d] = &superVuRecIBGTZ;
	superVuLowerTable[0x2e] = &superVuRecIBLEZ;
	superVuLowerTable[0x2f] = &superVuRecIBGEZ;
	superVuLowerGroup[0x30] = &superVuRecIADD;
	superVuLowerGroup[0x31] = &superVuRecISUB;
	superVuLowerGroup[0x32] = &superVuRecIADDI;
	superVuLowerGroup[0x34] = &superVuRecIAND;
	superVuLowerGroup[0x35] = &superVuRecIOR;
	superVuLowerSub[0][0x0c] = &superVuRecMOVE;
	superVuLowerSub[0][0x1b] = &superVuScheduleXgkick;
	superVuLowerSub[0][0x1a] = &superVuRecXTOP;
	superVuLowerSub[1][0x0c] = &superVuRecMR32;
	superVuLowerSub[1][0x1a] = &superVuRecXITOP;
	superVuLowerSub[0][0x0f] = &superVuRecMTIR;
	superVuLowerSub[0][0x10] = &superVuRecRNEXT;
	superVuLowerSub[0][0x19] = &superVuRecMFP;
	superVuLowerSub[1][0x0f] = &superVuRecMFIR;
	superVuLowerSub[1][0x10] = &superVuRecRGET;
	superVuLowerSub[2][0x10] = &superVuRecRINIT;
	superVuLowerSub[3][0x10] = &superVuRecRXOR;
	// SuperVuQp.cpp recognizes these two ops by the same numbers (group 3, index 0x0e and 0x1e)
	// without looking at the table, so the two places must agree.
	superVuLowerSub[3][0x0e] = &superVuRecWAITQ;
	superVuLowerSub[3][0x1e] = &superVuRecWAITP;

	superVuUpperSub[1][0x07] = &superVuRecABS;
	superVuUpperSub[0][0x04] = &superVuRecITOF<0>;
	superVuUpperSub[1][0x04] = &superVuRecITOF<1>;
	superVuUpperSub[2][0x04] = &superVuRecITOF<2>;
	superVuUpperSub[3][0x04] = &superVuRecITOF<3>;
	superVuUpperSub[0][0x05] = &superVuRecFTOI<0>;
	superVuUpperSub[1][0x05] = &superVuRecFTOI<1>;
	superVuUpperSub[2][0x05] = &superVuRecFTOI<2>;
	superVuUpperSub[3][0x05] = &superVuRecFTOI<3>;
	// Even an op that does nothing needs its entry: with the default left here, each program
	// containing an upper NOP would go to the interpreter.
	superVuUpperSub[3][0x0b] = &superVuRecNOP;
	// Adds the arithmetic ops and also the lower flag ops. It runs during static initialization,
	// which works because it only copies function addresses into tables defined here.
	superVuFillUpperOps();
	return true;
}();
} // namespace

SuperVuOp superVuLowerOp(u32 word)
{
	// The shift leaves seven bits, so the index cannot pass the table's 128 entries.
	SuperVuOp op = superVuLowerTable[word >> 25];
	if (op != &LowerGroup)
		return op;
	op = superVuLowerGroup[word & 0x3f];
	const u32 group = word & 0x3f;
	// For example, low bits 0x3bf give group 0x3f and index 0x0e, thus `superVuLowerSub[3][0x0e]`,
	// the WAITQ entry.
	return group >= 0x3c ? superVuLowerSub[group - 0x3c][(word >> 6) & 0x1f] : op;
}

SuperVuOp superVuUpperOp(u32 word)
{
	const u32 index = word & 0x3f;
	return index >= 0x3c ? superVuUpperSub[index - 0x3c][(word >> 6) & 0x1f] : superVuUpperTable[index];
}

bool superVuProgramCompilable(const std::vector<std::unique_ptr<SuperVuBlock>>& blocks)
{
	(void)s_filled;
	for (const auto& block : blocks)
		for (const SuperVuInstruction& r : block->instructions)
		{
			// Inserted records are skipped, so their words are not looked up.
			if (r.isInserted())
				continue;
			if (superVuUpperOp(r.upperWord) == &superVuRecInterpreted)
				return false;
			if (!(r.upperWord & VuUpperBit::I) && superVuLowerOp(r.lowerWord) == &superVuRecInterpreted)
				return false;
		}
	return true;
}
