// microVU's opcode tables, built at compile time from the operation list of VU/VuOpcodes.h.

#include "x86/microVU/MicroVuOps.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <iterator>

namespace
{
// Sub-table dispatchers read the word again and hand both arguments on.
template <int K>
void mVU_UpperSubDispatch(MicroVuState& mvu, int pass)
{
	mVU_Tables.upperSub[K][(mvu.code >> 6) & 0x1f](mvu, pass);
}
void mVU_LowerSpecialDispatch(MicroVuState& mvu, int pass)
{
	mVU_Tables.lower64[mvu.code & 0x3f](mvu, pass);
}
template <int K>
void mVU_LowerSubDispatch(MicroVuState& mvu, int pass)
{
	mVU_Tables.lowerSub[K][(mvu.code >> 6) & 0x1f](mvu, pass);
}

// The order is relied on by index in BuildTables: 0-3 lead to upperSub, 4 to lower64 and 5-8 to
// lowerSub.
constexpr MicroOpFn Dispatchers[9] = {&mVU_UpperSubDispatch<0>, &mVU_UpperSubDispatch<1>,  &mVU_UpperSubDispatch<2>,
									  &mVU_UpperSubDispatch<3>, &mVU_LowerSpecialDispatch, &mVU_LowerSubDispatch<0>,
									  &mVU_LowerSubDispatch<1>, &mVU_LowerSubDispatch<2>,  &mVU_LowerSubDispatch<3>};

constexpr VuTableSet<MicroOpFn> BuildTables()
{
	VuTableSet<MicroOpFn> set{};
	// The fill must come first, since it would overwrite the dispatchers and operations placed
	// after it.
	vuTableFill(set, MicroOpFn(&mVU_BadOp));
	for (int k = 0; k < 4; ++k)
	{
		// An upper word with 61 in bits 0-5 and 3 in bits 6-10 goes through Dispatchers[1] to
		// upperSub[1][3].
		set.upper64[60 + k] = Dispatchers[k];
		set.lower64[60 + k] = Dispatchers[5 + k];
	}
	set.lower128[64] = Dispatchers[4];
#define MVU_PLACE(NAME, TABLE, INDEX) vuTablePlace(set, VuTable::TABLE, INDEX, MicroOpFn(&mVU_##NAME), &mVU_BadOp);
	VU_OP_LIST(MVU_PLACE)
#undef MVU_PLACE
	return set;
}

struct NamedOp
{
	MicroOpFn op;
	const char* name;
};
#define MVU_NAME(NAME, TABLE, INDEX) {&mVU_##NAME, "mVU_" #NAME},
const NamedOp OpNames[] = {VU_OP_LIST(MVU_NAME){&mVU_BadOp, "mVU_BadOp"}};
#undef MVU_NAME
} // namespace

// constinit makes the compiler reject a table that would need run-time initialisation, so it is
// usable before any dynamic initialiser runs.
constinit const VuTableSet<MicroOpFn> mVU_Tables = BuildTables();

void mVU_BadOp(MicroVuState& mvu, int pass)
{
	// Analysis only marks the pair; the message appears when the pair is compiled, not each time
	// it runs. The address counts 8-byte pairs: iPC 5 prints as 0010.
	if (pass == PassAnalyse)
		mvu.pair().badOp = 1;
	else if (pass == PassCompile)
		Console.Error("microVU%d: Unknown Micro VU opcode called (%x) [%04x]\n", static_cast<int>(mvu.index), mvu.code,
					  (mvu.iPC / 2) * 8);
}

MicroOpFn microVuSlotOp(VuSlot slot)
{
	return vuTableSlot(mVU_Tables, slot.table, slot.index);
}

bool microVuSlotDispatches(VuSlot slot)
{
	const MicroOpFn op = microVuSlotOp(slot);
	return std::find(std::begin(Dispatchers), std::end(Dispatchers), op) != std::end(Dispatchers);
}

const char* microVuOpName(MicroOpFn op)
{
	// Dispatchers are not in OpNames, so they yield null just as an unknown pointer does.
	for (const NamedOp& n : OpNames)
		if (n.op == op)
			return n.name;
	return nullptr;
}
