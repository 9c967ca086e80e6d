/*
 * Checks the VU opcode tables, the instruction encoder and the operand field readers against a
 * hand-written layout. ExpectedLayout expands the name tables into one entry per slot, which is
 * compared with the execute and usage sets of both units. A second path goes the other way: words
 * built by the encoder, or assembled by gas and reduced to micro form, are decoded back to a slot
 * and a mnemonic. The last test executes undefined words over random machine state and expects no
 * byte to move. The tests share the global vuRegs, so a test that needs a known register state has
 * to set it up itself.
 */
#include "VuTestEncoder.h"

#include "VU/VuOpcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vutest;

namespace
{
// The table layout as the instruction-set manual lays it out, written here independently of the product's list.
const char* const Upper64[64] = {
	"ADDx",  "ADDy",  "ADDz",  "ADDw",  "SUBx", "SUBy", "SUBz", "SUBw",  "MADDx", "MADDy", "MADDz",  "MADDw",
	"MSUBx", "MSUBy", "MSUBz", "MSUBw", "MAXx", "MAXy", "MAXz", "MAXw",  "MINIx", "MINIy", "MINIz",  "MINIw",
	"MULx",  "MULy",  "MULz",  "MULw",  "MULq", "MAXi", "MULi", "MINIi", "ADDq",  "MADDq", "ADDi",   "MADDi",
	"SUBq",  "MSUBq", "SUBi",  "MSUBi", "ADD",  "MADD", "MUL",  "MAX",   "SUB",   "MSUB",  "OPMSUB", "MINI"};
// Rows 0-11 of the four upper sub-tables, columns k = 0..3.
const char* const UpperSub[12][4] = {
	{"ADDAx", "ADDAy", "ADDAz", "ADDAw"},     {"SUBAx", "SUBAy", "SUBAz", "SUBAw"},
	{"MADDAx", "MADDAy", "MADDAz", "MADDAw"}, {"MSUBAx", "MSUBAy", "MSUBAz", "MSUBAw"},
	{"ITOF0", "ITOF4", "ITOF12", "ITOF15"},   {"FTOI0", "FTOI4", "FTOI12", "FTOI15"},
	{"MULAx", "MULAy", "MULAz", "MULAw"},     {"MULAq", "ABS", "MULAi", "CLIP"},
	{"ADDAq", "MADDAq", "ADDAi", "MADDAi"},   {"SUBAq", "MSUBAq", "SUBAi", "MSUBAi"},
	{"ADDA", "MADDA", "MULA", nullptr},       {"SUBA", "MSUBA", "OPMULA", "NOP"},
};
// Keyed by the opcode in bits 25-31 of a lower word. A key that is absent stands for an undefined
// slot, except 64, which ExpectedLayout marks as the dispatch entry into the lower-64 table.
const std::map<int, const char*> Lower128 = {
	{0, "LQ"},     {1, "SQ"},     {4, "ILW"},   {5, "ISW"},    {8, "IADDIU"}, {9, "ISUBIU"}, {16, "FCEQ"},
	{17, "FCSET"}, {18, "FCAND"}, {19, "FCOR"}, {20, "FSEQ"},  {21, "FSSET"}, {22, "FSAND"}, {23, "FSOR"},
	{24, "FMEQ"},  {26, "FMAND"}, {27, "FMOR"}, {28, "FCGET"}, {32, "B"},     {33, "BAL"},   {36, "JR"},
	{37, "JALR"},  {40, "IBEQ"},  {41, "IBNE"}, {44, "IBLTZ"}, {45, "IBGTZ"}, {46, "IBLEZ"}, {47, "IBGEZ"}};
// Keyed by bits 0-5 of a lower word whose opcode is 64. Keys 60-63 are left out because
// ExpectedLayout turns them into dispatch entries; other absent keys mean undefined.
const std::map<int, const char*> Lower64 = {{48, "IADD"}, {49, "ISUB"}, {50, "IADDI"}, {52, "IAND"}, {53, "IOR"}};
// The key is the slot in bits 6-10 and the position in the vector is k, the low six bits minus 60.
// DIV is slot 14 with k = 0, so its low bits are (14 << 6) | 60 = 0x3BC. Each vector needs exactly
// four elements, padded with nullptr, because ExpectedLayout indexes it with k from 0 to 3 without
// a size check.
const std::map<int, std::vector<const char*>> LowerSub = {
	{12, {"MOVE", "MR32", nullptr, nullptr}},     {13, {"LQI", "SQI", "LQD", "SQD"}},
	{14, {"DIV", "SQRT", "RSQRT", "WAITQ"}},      {15, {"MTIR", "MFIR", "ILWR", "ISWR"}},
	{16, {"RNEXT", "RGET", "RINIT", "RXOR"}},     {25, {"MFP", nullptr, nullptr, nullptr}},
	{26, {"XTOP", "XITOP", nullptr, nullptr}},    {27, {"XGKICK", nullptr, nullptr, nullptr}},
	{28, {"ESADD", "ERSADD", "ELENG", "ERLENG"}}, {29, {"EATANxy", "EATANxz", "ESUM", nullptr}},
	{30, {"ESQRT", "ERSQRT", "ERCPR", "WAITP"}},  {31, {"ESIN", "EATAN", "EEXP", nullptr}},
};

// One expected table entry. The single name pointer encodes all three slot kinds, and the test
// derives the VuSlotKind from it.
struct ExpectedSlot
{
	VuSlot slot;
	const char* name; // nullptr: undefined; "dispatch": a dispatch entry
};

// Flattens the name tables into one list covering the whole index range of each table, so that
// undefined slots are listed and checked as well as the defined ones.
std::vector<ExpectedSlot> ExpectedLayout()
{
	std::vector<ExpectedSlot> all;
	// Turns a base table and k into the k-th sub-table. This relies on the four upper and the four
	// lower sub-tables being consecutive enumerators of VuTable, in the order of k.
	auto sub = [](VuTable base, int k) { return static_cast<VuTable>(static_cast<int>(base) + k); };
	// Upper64 has 48 initializers for 64 elements, so indices 48-59 are null and come out as
	// undefined. Indices 60-63 are null too, but they select the four sub-tables and are
	// overridden with "dispatch".
	for (int n = 0; n < 64; ++n)
		all.push_back({{VuTable::U64, static_cast<u8>(n)}, n >= 60 ? "dispatch" : Upper64[n]});
	// The name table is indexed row first, slot then k, while the list is built one sub-table at a
	// time. The n < 12 test keeps the read inside UpperSub; slots 12-31 are undefined in all four
	// sub-tables.
	for (int k = 0; k < 4; ++k)
		for (int n = 0; n < 32; ++n)
			all.push_back({{sub(VuTable::USub0, k), static_cast<u8>(n)}, n < 12 ? UpperSub[n][k] : nullptr});
	for (int n = 0; n < 128; ++n)
	{
		auto it = Lower128.find(n);
		// Slot 64 is tested before the map result, since it has no entry in Lower128 and would
		// otherwise be listed as undefined.
		all.push_back({{VuTable::L128, static_cast<u8>(n)},
					   n == 64 ? "dispatch" : (it == Lower128.end() ? nullptr : it->second)});
	}
	for (int n = 0; n < 64; ++n)
	{
		// find is used because the map is const and because a missing key has to stay
		// distinguishable from a present one.
		auto it = Lower64.find(n);
		all.push_back(
			{{VuTable::L64, static_cast<u8>(n)}, n >= 60 ? "dispatch" : (it == Lower64.end() ? nullptr : it->second)});
	}
	for (int k = 0; k < 4; ++k)
		for (int n = 0; n < 32; ++n)
		{
			// The lookup depends only on the slot, so a slot missing from LowerSub is undefined in
			// all four sub-tables, while a nullptr inside a vector leaves just that one k
			// undefined.
			auto it = LowerSub.find(n);
			all.push_back(
				{{sub(VuTable::LSub0, k), static_cast<u8>(n)}, it == LowerSub.end() ? nullptr : it->second[k]});
		}
	return all;
}

// The four sets are the execute and the usage table of VU0 and of VU1. All of them must agree on
// the kind of each slot, so an operation added to one set alone fails here.
TEST(VuTables, EverySlotOfAllFourSetsHoldsTheManualsOperation)
{
	const std::vector<ExpectedSlot> layout = ExpectedLayout();
	// 64 upper + 4 * 32 upper sub + 128 lower + 64 lower sub-opcode + 4 * 32 lower sub entries
	// make 512. It is an ASSERT because checking against an incomplete layout would prove little.
	ASSERT_EQ(layout.size(), 512u);
	for (const ExpectedSlot& e : layout)
	{
		// The casts to int make the numbers readable, as a u8 would be streamed as a character.
		SCOPED_TRACE(testing::Message() << "table " << int(e.slot.table) << " slot " << int(e.slot.index));
		// The null check has to come first: building a std::string from a null pointer is
		// undefined behaviour.
		const bool dispatch = e.name && std::string(e.name) == "dispatch";
		const VuSlotKind kind = !e.name    ? VuSlotKind::Undefined
								: dispatch ? VuSlotKind::Dispatch
										   : VuSlotKind::Operation;
		for (u32 unit = 0; unit < 2; ++unit)
		{
			EXPECT_EQ(vuExecSlotKind(unit, e.slot), kind) << "execute set of VU" << unit;
			EXPECT_EQ(vuUsageSlotKind(unit, e.slot), kind) << "usage set of VU" << unit;
		}
		// Names are looked up by slot without a unit, so this runs once per slot. Undefined and
		// dispatch slots must both report a null name, which is what lets the name functions tell
		// an unknown word from a real one.
		if (kind == VuSlotKind::Operation)
			EXPECT_STREQ(vuSlotName(e.slot), e.name);
		else
			EXPECT_EQ(vuSlotName(e.slot), nullptr);
	}
}

// An encoder result together with the mnemonic it should decode to.
struct Encoded
{
	u32 word;
	const char* name;
	// Selects the upper or the lower decoder. The word alone can't tell, since both halves use the
	// same bit positions for different tables.
	bool upperHalf;
};

// Calls each encoder function once. Only the decoded name is checked from these words, so the
// operands merely have to be valid, but several immediates sit at their limits (0x7FFF, 0xFFFFFF,
// -16, -1): if one of them spilled into the opcode bits, the word would decode to another slot.
std::vector<Encoded> EveryMnemonic()
{
	// Distinct register numbers put different bits into the operand fields.
	const Vf a = vf(1), b = vf(2), c = vf(3);
	const Vi i = vi(1), j = vi(2), k = vi(3);
	return {
		{ADDx(XYZW, a, b, c), "ADDx", true},
		{ADDy(XYZW, a, b, c), "ADDy", true},
		{ADDz(XYZW, a, b, c), "ADDz", true},
		{ADDw(XYZW, a, b, c), "ADDw", true},
		{SUBx(XYZW, a, b, c), "SUBx", true},
		{SUBy(XYZW, a, b, c), "SUBy", true},
		{SUBz(XYZW, a, b, c), "SUBz", true},
		{SUBw(XYZW, a, b, c), "SUBw", true},
		{MADDx(XYZW, a, b, c), "MADDx", true},
		{MADDy(XYZW, a, b, c), "MADDy", true},
		{MADDz(XYZW, a, b, c), "MADDz", true},
		{MADDw(XYZW, a, b, c), "MADDw", true},
		{MSUBx(XYZW, a, b, c), "MSUBx", true},
		{MSUBy(XYZW, a, b, c), "MSUBy", true},
		{MSUBz(XYZW, a, b, c), "MSUBz", true},
		{MSUBw(XYZW, a, b, c), "MSUBw", true},
		{MAXx(XYZW, a, b, c), "MAXx", true},
		{MAXy(XYZW, a, b, c), "MAXy", true},
		{MAXz(XYZW, a, b, c), "MAXz", true},
		{MAXw(XYZW, a, b, c), "MAXw", true},
		{MINIx(XYZW, a, b, c), "MINIx", true},
		{MINIy(XYZW, a, b, c), "MINIy", true},
		{MINIz(XYZW, a, b, c), "MINIz", true},
		{MINIw(XYZW, a, b, c), "MINIw", true},
		{MULx(XYZW, a, b, c), "MULx", true},
		{MULy(XYZW, a, b, c), "MULy", true},
		{MULz(XYZW, a, b, c), "MULz", true},
		{MULw(XYZW, a, b, c), "MULw", true},
		{MULq(XYZW, a, b), "MULq", true},
		{MAXi(XYZW, a, b), "MAXi", true},
		{MULi(XYZW, a, b), "MULi", true},
		{MINIi(XYZW, a, b), "MINIi", true},
		{ADDq(XYZW, a, b), "ADDq", true},
		{MADDq(XYZW, a, b), "MADDq", true},
		{ADDi(XYZW, a, b), "ADDi", true},
		{MADDi(XYZW, a, b), "MADDi", true},
		{SUBq(XYZW, a, b), "SUBq", true},
		{MSUBq(XYZW, a, b), "MSUBq", true},
		{SUBi(XYZW, a, b), "SUBi", true},
		{MSUBi(XYZW, a, b), "MSUBi", true},
		{ADD(XYZW, a, b, c), "ADD", true},
		{MADD(XYZW, a, b, c), "MADD", true},
		{MUL(XYZW, a, b, c), "MUL", true},
		{MAX(XYZW, a, b, c), "MAX", true},
		{SUB(XYZW, a, b, c), "SUB", true},
		{MSUB(XYZW, a, b, c), "MSUB", true},
		{OPMSUB(a, b, c), "OPMSUB", true},
		{MINI(XYZW, a, b, c), "MINI", true},
		{ADDAx(XYZW, a, b), "ADDAx", true},
		{ADDAy(XYZW, a, b), "ADDAy", true},
		{ADDAz(XYZW, a, b), "ADDAz", true},
		{ADDAw(XYZW, a, b), "ADDAw", true},
		{SUBAx(XYZW, a, b), "SUBAx", true},
		{SUBAy(XYZW, a, b), "SUBAy", true},
		{SUBAz(XYZW, a, b), "SUBAz", true},
		{SUBAw(XYZW, a, b), "SUBAw", true},
		{MADDAx(XYZW, a, b), "MADDAx", true},
		{MADDAy(XYZW, a, b), "MADDAy", true},
		{MADDAz(XYZW, a, b), "MADDAz", true},
		{MADDAw(XYZW, a, b), "MADDAw", true},
		{MSUBAx(XYZW, a, b), "MSUBAx", true},
		{MSUBAy(XYZW, a, b), "MSUBAy", true},
		{MSUBAz(XYZW, a, b), "MSUBAz", true},
		{MSUBAw(XYZW, a, b), "MSUBAw", true},
		{ITOF0(XYZW, a, b), "ITOF0", true},
		{ITOF4(XYZW, a, b), "ITOF4", true},
		{ITOF12(XYZW, a, b), "ITOF12", true},
		{ITOF15(XYZW, a, b), "ITOF15", true},
		{FTOI0(XYZW, a, b), "FTOI0", true},
		{FTOI4(XYZW, a, b), "FTOI4", true},
		{FTOI12(XYZW, a, b), "FTOI12", true},
		{FTOI15(XYZW, a, b), "FTOI15", true},
		{MULAx(XYZW, a, b), "MULAx", true},
		{MULAy(XYZW, a, b), "MULAy", true},
		{MULAz(XYZW, a, b), "MULAz", true},
		{MULAw(XYZW, a, b), "MULAw", true},
		{MULAq(XYZW, a), "MULAq", true},
		{ABS(XYZW, a, b), "ABS", true},
		{MULAi(XYZW, a), "MULAi", true},
		{CLIP(a, b), "CLIP", true},
		{ADDAq(XYZW, a), "ADDAq", true},
		{MADDAq(XYZW, a), "MADDAq", true},
		{ADDAi(XYZW, a), "ADDAi", true},
		{MADDAi(XYZW, a), "MADDAi", true},
		{SUBAq(XYZW, a), "SUBAq", true},
		{MSUBAq(XYZW, a), "MSUBAq", true},
		{SUBAi(XYZW, a), "SUBAi", true},
		{MSUBAi(XYZW, a), "MSUBAi", true},
		{ADDA(XYZW, a, b), "ADDA", true},
		{MADDA(XYZW, a, b), "MADDA", true},
		{MULA(XYZW, a, b), "MULA", true},
		{SUBA(XYZW, a, b), "SUBA", true},
		{MSUBA(XYZW, a, b), "MSUBA", true},
		{OPMULA(a, b), "OPMULA", true},
		{NOP(), "NOP", true},
		{LQ(XYZW, a, i, 5), "LQ", false},
		{SQ(XYZW, a, i, -5), "SQ", false},
		{ILW(X, i, j, 1), "ILW", false},
		{ISW(X, i, j, 1), "ISW", false},
		{IADDIU(i, j, 0x7FFF), "IADDIU", false},
		{ISUBIU(i, j, 3), "ISUBIU", false},
		{FCEQ(0xFFFFFF), "FCEQ", false},
		{FCSET(1), "FCSET", false},
		{FCAND(1), "FCAND", false},
		{FCOR(1), "FCOR", false},
		{FSEQ(i, 0xFFF), "FSEQ", false},
		{FSSET(0xFFF), "FSSET", false},
		{FSAND(i, 1), "FSAND", false},
		{FSOR(i, 1), "FSOR", false},
		{FMEQ(i, j), "FMEQ", false},
		{FMAND(i, j), "FMAND", false},
		{FMOR(i, j), "FMOR", false},
		{FCGET(i), "FCGET", false},
		{B(-1), "B", false},
		{BAL(i, 3), "BAL", false},
		{JR(i), "JR", false},
		{JALR(i, j), "JALR", false},
		{IBEQ(i, j, 2), "IBEQ", false},
		{IBNE(i, j, 2), "IBNE", false},
		{IBLTZ(i, 2), "IBLTZ", false},
		{IBGTZ(i, 2), "IBGTZ", false},
		{IBLEZ(i, 2), "IBLEZ", false},
		{IBGEZ(i, 2), "IBGEZ", false},
		{IADD(i, j, k), "IADD", false},
		{ISUB(i, j, k), "ISUB", false},
		{IADDI(i, j, -16), "IADDI", false},
		{IAND(i, j, k), "IAND", false},
		{IOR(i, j, k), "IOR", false},
		{MOVE(XYZW, a, b), "MOVE", false},
		{MR32(XYZW, a, b), "MR32", false},
		{LQI(XYZW, a, i), "LQI", false},
		{SQI(XYZW, a, i), "SQI", false},
		{LQD(XYZW, a, i), "LQD", false},
		{SQD(XYZW, a, i), "SQD", false},
		{DIV(a, LaneW, b, LaneX), "DIV", false},
		{SQRT(b, LaneZ), "SQRT", false},
		{RSQRT(a, LaneY, b, LaneW), "RSQRT", false},
		{WAITQ(), "WAITQ", false},
		{MTIR(i, a, LaneW), "MTIR", false},
		{MFIR(XYZW, a, i), "MFIR", false},
		{ILWR(X, i, j), "ILWR", false},
		{ISWR(X, i, j), "ISWR", false},
		{RNEXT(XYZW, a), "RNEXT", false},
		{RGET(XYZW, a), "RGET", false},
		{RINIT(a, LaneX), "RINIT", false},
		{RXOR(a, LaneY), "RXOR", false},
		{MFP(XYZW, a), "MFP", false},
		{XTOP(i), "XTOP", false},
		{XITOP(i), "XITOP", false},
		{XGKICK(i), "XGKICK", false},
		{ESADD(a), "ESADD", false},
		{ERSADD(a), "ERSADD", false},
		{ELENG(a), "ELENG", false},
		{ERLENG(a), "ERLENG", false},
		{EATANxy(a), "EATANxy", false},
		{EATANxz(a), "EATANxz", false},
		{ESUM(a), "ESUM", false},
		{ESQRT(a, LaneZ), "ESQRT", false},
		{ERSQRT(a, LaneZ), "ERSQRT", false},
		{ERCPR(a, LaneZ), "ERCPR", false},
		{WAITP(), "WAITP", false},
		{ESIN(a, LaneW), "ESIN", false},
		{EATAN(a, LaneW), "EATAN", false},
		{EEXP(a, LaneW), "EEXP", false},
	};
}

// Usage entries reached through the real dispatch chain must fill the record (every operation writes its pipe).
bool UsageReaches(u32 unit, u32 word, bool upperHalf)
{
	VuRegUsage r;
	// Fills the record with a marker, so a field that nothing wrote can be recognised afterwards.
	std::memset(&r, 0xAA, sizeof(r));
	// The word is stored in the unit as well as passed as an argument, the same way the execute
	// helpers of these tests prepare a unit.
	vuRegs[unit].code = word;
	if (upperHalf)
		vuUsageUpper(unit, word, &r);
	else
		vuUsageLower(unit, word, &r);
	// Works as long as no real pipe value has 0xAA as its low byte; such a pipe would look like an
	// entry that was never reached.
	return static_cast<u8>(r.pipe) != 0xAA;
}

// Closes the loop between encoder, name lookup, slot lookup and dispatch: the same word has to
// give the expected name, land in a slot of kind Operation and reach a usage entry that writes its
// record, on both units.
TEST(VuTables, EveryEncoderMnemonicReachesItsSlot)
{
	const std::vector<Encoded> all = EveryMnemonic();
	// The tables above name 95 upper operations (48 + 47) and 69 lower ones (28 + 5 + 36),
	// together 164. When an operation is added to the tables, its encoder call and this number
	// have to follow.
	EXPECT_EQ(all.size(), 164u);
	for (const Encoded& e : all)
	{
		SCOPED_TRACE(e.name);
		const char* name = e.upperHalf ? vuUpperName(e.word) : vuLowerName(e.word);
		// Ends the whole test on a word with no name, since the slot checks below assume a defined
		// operation; mnemonics later in the list are then not reported.
		ASSERT_NE(name, nullptr) << std::hex << e.word;
		EXPECT_STREQ(name, e.name);
		const VuSlot slot = e.upperHalf ? vuUpperSlot(e.word) : vuLowerSlot(e.word);
		for (u32 unit = 0; unit < 2; ++unit)
		{
			EXPECT_EQ(vuExecSlotKind(unit, slot), VuSlotKind::Operation);
			EXPECT_TRUE(UsageReaches(unit, e.word, e.upperHalf)) << "VU" << unit;
		}
	}
}

// ---- GNU as fixture ---------------------------------------------------------------------------------------------
struct GasWord
{
	const char* source;
	u32 word;
};
// The included text is pasted into the initializer braces, so it may hold nothing but
// comma-separated {source, word} elements and comments.
const GasWord GasWords[] = {
#include "fixtures/GasMacroWords.inc"
};

// Finds a fixture word by its exact assembly text, spacing and register names included. A miss
// records a failure without stopping the caller, which carries on with 0, so the remaining cases
// are still checked in the same run.
u32 gasWord(const std::string& source)
{
	for (const GasWord& g : GasWords)
		if (source == g.source)
			return g.word;
	ADD_FAILURE() << "not in the fixture: " << source;
	return 0;
}

// A COP2 macro word in micro form: the upper instruction keeps bits 0-24; the lower sub-table instructions sit in
// the lower-64 table (opcode 64 in bits 25-31).
u32 microUpper(u32 w)
{
	// Drops bits 25-31, which hold the COP2 opcode and the coprocessor-operation bit of the macro
	// form. What stays is enough to decode: low bits 0x2FF give 63 in bits 0-5 and 11 in bits
	// 6-10, which is row 11, column 3 of UpperSub, NOP.
	return w & 0x01FFFFFF;
}
u32 microLower(u32 w)
{
	// The same mask, then opcode 64 in its place: 64 << 25 is 0x80000000. Without it the opcode
	// would read as 0 and the word would decode as LQ.
	return 0x80000000u | (w & 0x01FFFFFF);
}

// Ties one line of assembly to the encoder call that should produce the same word and to the
// expected mnemonic.
struct GasCase
{
	// Also the lookup key into GasWords, so it has to match the fixture text character for
	// character.
	const char* source;
	u32 encoded;
	const char* name;
	bool upperHalf;
	u32 unusedBits = 0; // operand bits the operation ignores and gas fills in its own way
};

// Uses an independent assembler as the reference. The previous test would still pass if the
// encoder put operands into the wrong fields, since it looks at names alone; comparing whole words
// catches swapped registers, wrong dest masks and wrong lane bits.
TEST(VuTables, GasAssembledMacroWordsDecodeToTheirMnemonicAndMatchTheEncoder)
{
	const Vf v1 = vf(1), v2 = vf(2), v3 = vf(3);
	const GasCase cases[] = {
		{"vadd.xyzw $vf1, $vf2, $vf3", ADD(XYZW, v1, v2, v3), "ADD", true},
		{"vsub.xz $vf4, $vf5, $vf6", SUB(XZ, vf(4), vf(5), vf(6)), "SUB", true},
		{"vmul.y $vf7, $vf8, $vf9", MUL(Y, vf(7), vf(8), vf(9)), "MUL", true},
		{"vmadd.w $vf10, $vf11, $vf12", MADD(W, vf(10), vf(11), vf(12)), "MADD", true},
		{"vmsub.xyzw $vf13, $vf14, $vf15", MSUB(XYZW, vf(13), vf(14), vf(15)), "MSUB", true},
		{"vmax.xyz $vf16, $vf17, $vf18", MAX(XYZ, vf(16), vf(17), vf(18)), "MAX", true},
		{"vmini.x $vf19, $vf20, $vf21", MINI(X, vf(19), vf(20), vf(21)), "MINI", true},
		{"vaddx.xyz $vf1, $vf2, $vf3x", ADDx(XYZ, v1, v2, v3), "ADDx", true},
		{"vaddy.x $vf1, $vf2, $vf3y", ADDy(X, v1, v2, v3), "ADDy", true},
		{"vaddz.y $vf1, $vf2, $vf3z", ADDz(Y, v1, v2, v3), "ADDz", true},
		{"vaddw.w $vf1, $vf2, $vf3w", ADDw(W, v1, v2, v3), "ADDw", true},
		{"vsubx.xyzw $vf22, $vf23, $vf24x", SUBx(XYZW, vf(22), vf(23), vf(24)), "SUBx", true},
		{"vmulw.xyzw $vf25, $vf26, $vf27w", MULw(XYZW, vf(25), vf(26), vf(27)), "MULw", true},
		{"vmaddz.z $vf6, $vf7, $vf8z", MADDz(Z, vf(6), vf(7), vf(8)), "MADDz", true},
		{"vmsuby.xy $vf9, $vf10, $vf11y", MSUBy(XY, vf(9), vf(10), vf(11)), "MSUBy", true},
		{"vmaxw.xyzw $vf28, $vf29, $vf30w", MAXw(XYZW, vf(28), vf(29), vf(30)), "MAXw", true},
		{"vminix.xyzw $vf31, $vf1, $vf2x", MINIx(XYZW, vf(31), v1, v2), "MINIx", true},
		{"vaddq.x $vf4, $vf5, $Q", ADDq(X, vf(4), vf(5)), "ADDq", true},
		{"vsubq.xyzw $vf4, $vf5, $Q", SUBq(XYZW, vf(4), vf(5)), "SUBq", true},
		{"vmulq.xyzw $vf4, $vf5, $Q", MULq(XYZW, vf(4), vf(5)), "MULq", true},
		{"vmaddq.xyzw $vf4, $vf5, $Q", MADDq(XYZW, vf(4), vf(5)), "MADDq", true},
		{"vmsubq.xyzw $vf4, $vf5, $Q", MSUBq(XYZW, vf(4), vf(5)), "MSUBq", true},
		{"vaddi.y $vf4, $vf5, $I", ADDi(Y, vf(4), vf(5)), "ADDi", true},
		{"vsubi.xyzw $vf4, $vf5, $I", SUBi(XYZW, vf(4), vf(5)), "SUBi", true},
		{"vmuli.xyzw $vf4, $vf5, $I", MULi(XYZW, vf(4), vf(5)), "MULi", true},
		{"vmaddi.xyzw $vf4, $vf5, $I", MADDi(XYZW, vf(4), vf(5)), "MADDi", true},
		{"vmsubi.xyzw $vf4, $vf5, $I", MSUBi(XYZW, vf(4), vf(5)), "MSUBi", true},
		{"vmaxi.xyzw $vf1, $vf2, $I", MAXi(XYZW, v1, v2), "MAXi", true},
		{"vminii.xyzw $vf1, $vf2, $I", MINIi(XYZW, v1, v2), "MINIi", true},
		// gas puts the first source of vadda and vmsuba in the ft field and the second in fs.
		{"vadda.xyzw $ACC, $vf2, $vf3", ADDA(XYZW, v3, v2), "ADDA", true},
		{"vsuba.xyzw $ACC, $vf2, $vf3", SUBA(XYZW, v2, v3), "SUBA", true},
		{"vmula.xyzw $ACC, $vf2, $vf3", MULA(XYZW, v2, v3), "MULA", true},
		{"vmadda.xyzw $ACC, $vf2, $vf3", MADDA(XYZW, v2, v3), "MADDA", true},
		{"vmsuba.xyzw $ACC, $vf2, $vf3", MSUBA(XYZW, v3, v2), "MSUBA", true},
		{"vaddax.xyzw $ACC, $vf4, $vf5x", ADDAx(XYZW, vf(4), vf(5)), "ADDAx", true},
		{"vsubay.xyzw $ACC, $vf4, $vf5y", SUBAy(XYZW, vf(4), vf(5)), "SUBAy", true},
		{"vmulaz.xyzw $ACC, $vf4, $vf5z", MULAz(XYZW, vf(4), vf(5)), "MULAz", true},
		{"vmaddaw.xyzw $ACC, $vf4, $vf5w", MADDAw(XYZW, vf(4), vf(5)), "MADDAw", true},
		{"vmsubax.xyzw $ACC, $vf4, $vf5x", MSUBAx(XYZW, vf(4), vf(5)), "MSUBAx", true},
		{"vaddaq.xyzw $ACC, $vf1, $Q", ADDAq(XYZW, v1), "ADDAq", true},
		{"vmulaq.xyzw $ACC, $vf1, $Q", MULAq(XYZW, v1), "MULAq", true},
		{"vmaddai.xyzw $ACC, $vf1, $I", MADDAi(XYZW, v1), "MADDAi", true},
		{"vmsubaq.xyzw $ACC, $vf1, $Q", MSUBAq(XYZW, v1), "MSUBAq", true},
		{"vsubai.xyzw $ACC, $vf1, $I", SUBAi(XYZW, v1), "SUBAi", true},
		{"vopmula.xyz $ACC, $vf1, $vf2", OPMULA(v1, v2), "OPMULA", true},
		{"vopmsub.xyz $vf3, $vf1, $vf2", OPMSUB(v3, v1, v2), "OPMSUB", true},
		{"vitof0.xyzw $vf1, $vf2", ITOF0(XYZW, v1, v2), "ITOF0", true},
		{"vitof4.xyzw $vf1, $vf2", ITOF4(XYZW, v1, v2), "ITOF4", true},
		{"vitof12.xyzw $vf1, $vf2", ITOF12(XYZW, v1, v2), "ITOF12", true},
		{"vitof15.xyzw $vf1, $vf2", ITOF15(XYZW, v1, v2), "ITOF15", true},
		{"vftoi0.xyzw $vf1, $vf2", FTOI0(XYZW, v1, v2), "FTOI0", true},
		{"vftoi4.xyzw $vf1, $vf2", FTOI4(XYZW, v1, v2), "FTOI4", true},
		{"vftoi12.xyzw $vf1, $vf2", FTOI12(XYZW, v1, v2), "FTOI12", true},
		{"vftoi15.xyzw $vf1, $vf2", FTOI15(XYZW, v1, v2), "FTOI15", true},
		{"vabs.xyzw $vf1, $vf2", ABS(XYZW, v1, v2), "ABS", true},
		{"vclipw.xyz $vf1, $vf2w", CLIP(v1, v2), "CLIP", true},
		{"vnop", NOP(), "NOP", true},
		{"viadd $vi1, $vi2, $vi3", IADD(vi(1), vi(2), vi(3)), "IADD", false},
		{"visub $vi4, $vi5, $vi6", ISUB(vi(4), vi(5), vi(6)), "ISUB", false},
		{"viaddi $vi1, $vi2, -3", IADDI(vi(1), vi(2), -3), "IADDI", false},
		{"viand $vi7, $vi8, $vi9", IAND(vi(7), vi(8), vi(9)), "IAND", false},
		{"vior $vi10, $vi11, $vi12", IOR(vi(10), vi(11), vi(12)), "IOR", false},
		{"vmove.xyzw $vf1, $vf2", MOVE(XYZW, v1, v2), "MOVE", false},
		{"vmr32.xyzw $vf1, $vf2", MR32(XYZW, v1, v2), "MR32", false},
		{"vlqi.xyzw $vf1, ($vi2++)", LQI(XYZW, v1, vi(2)), "LQI", false},
		{"vsqi.xyzw $vf1, ($vi2++)", SQI(XYZW, v1, vi(2)), "SQI", false},
		{"vlqd.xyzw $vf1, (--$vi2)", LQD(XYZW, v1, vi(2)), "LQD", false},
		{"vsqd.xyzw $vf1, (--$vi2)", SQD(XYZW, v1, vi(2)), "SQD", false},
		{"vdiv $Q, $vf1x, $vf2y", DIV(v1, LaneX, v2, LaneY), "DIV", false},
		// SQRT has no fs operand; gas leaves a 1 in its fsf bits.
		{"vsqrt $Q, $vf2z", SQRT(v2, LaneZ), "SQRT", false, 0x3u << 21},
		{"vrsqrt $Q, $vf1w, $vf2x", RSQRT(v1, LaneW, v2, LaneX), "RSQRT", false},
		{"vwaitq", WAITQ(), "WAITQ", false},
		{"vmtir $vi1, $vf2x", MTIR(vi(1), v2, LaneX), "MTIR", false},
		{"vmfir.xyzw $vf1, $vi2", MFIR(XYZW, v1, vi(2)), "MFIR", false},
		{"vilwr.x $vi1, ($vi2)", ILWR(X, vi(1), vi(2)), "ILWR", false},
		{"viswr.x $vi1, ($vi2)", ISWR(X, vi(1), vi(2)), "ISWR", false},
		{"vrnext.xyzw $vf1, $R", RNEXT(XYZW, v1), "RNEXT", false},
		{"vrget.xyzw $vf1, $R", RGET(XYZW, v1), "RGET", false},
		{"vrinit $R, $vf1x", RINIT(v1, LaneX), "RINIT", false},
		{"vrxor $R, $vf1y", RXOR(v1, LaneY), "RXOR", false},
	};
	// A fixture line added without a case shows up here, and a case without a fixture line is
	// reported by gasWord.
	EXPECT_EQ(std::size(cases), std::size(GasWords)) << "every fixture word is checked";
	for (const GasCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		const u32 gas = gasWord(c.source);
		// Both sides have to be in micro form before they are compared, as the encoder produces
		// micro words and gas produced macro words.
		const u32 micro = c.upperHalf ? microUpper(gas) : microLower(gas);
		// The ignored bits are cleared on both sides. For SQRT the mask 0x3 << 21 removes bits
		// 21-22, so the 1 that gas leaves there doesn't count; for the other cases the mask is 0
		// and all 32 bits must match.
		EXPECT_EQ(c.encoded & ~c.unusedBits, micro & ~c.unusedBits)
			<< std::hex << "encoder " << c.encoded << " gas " << micro;
		const char* name = c.upperHalf ? vuUpperName(micro) : vuLowerName(micro);
		ASSERT_NE(name, nullptr);
		EXPECT_STREQ(name, c.name);
	}
}

// ---- Operand fields ---------------------------------------------------------------------------------------------
TEST(VuFields, EdgeValues)
{
	struct Case
	{
		const char* what;
		u32 got;
		u32 expected;
	};
	// Signed results are cast to u32 so one table can hold both kinds. imm11 and imm5 sign-extend
	// from their top bit, so 0x400 gives -1024 and 0x10 gives -16. imm15 moves bits 21-24 to bits
	// 11-14, so 0x5 << 21 becomes 0x2800. The register cases feed 0x11 into a field and expect 1,
	// since integer register numbers use four bits and the fifth must be dropped. Several inputs
	// set bits outside the field to show that they are masked off.
	const Case cases[] = {
		{"imm11 0x7FF is -1", u32(VuField::imm11(0x7FF)), u32(-1)},
		{"imm11 0x400 is -1024", u32(VuField::imm11(0x400)), u32(-1024)},
		{"imm11 0x3FF is 1023", u32(VuField::imm11(0xFFFFF3FF)), 1023},
		{"imm5 0x1F is -1", u32(VuField::imm5(0x1F << 6)), u32(-1)},
		{"imm5 0x10 is -16", u32(VuField::imm5(0x10 << 6)), u32(-16)},
		{"imm5 0x0F is 15", u32(VuField::imm5(0x0F << 6)), 15},
		{"imm15 all set", VuField::imm15((0xFu << 21) | 0x7FF), 0x7FFF},
		{"imm15 high bits", VuField::imm15(0x5u << 21), 0x5u << 11},
		{"imm12 takes bit 21 as bit 11", VuField::imm12(1u << 21), 0x800},
		{"imm12 ignores bits 22-24", VuField::imm12((0x7u << 22) | 0x7FF), 0x7FF},
		{"imm24", VuField::imm24(0xFFFFFFFF), 0xFFFFFF},
		{"id ignores bit 10", VuField::id(0x11 << 6), 1},
		{"it ignores bit 20", VuField::it(0x11u << 16), 1},
		{"is ignores bit 15", VuField::is(0x11u << 11), 1},
		{"fsf", VuField::fsf(0x3u << 21), 3},
		{"ftf", VuField::ftf(0x2u << 23), 2},
		{"dest", VuField::dest(0x1E00000), 0xF},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.got, c.expected) << c.what;
}
} // namespace

namespace
{
// A whole-machine view of both units: register files and the on-chip memory block.
struct VuSnapshot
{
	VuRegisterFile regs[2];
	std::vector<u8> memory;
	// Compares raw bytes rather than float values, so a NaN pattern equals itself and a change
	// from +0 to -0 counts as a difference. Both units are included, which also exposes a write to
	// the unit that was not running.
	bool operator==(const VuSnapshot& o) const
	{
		return std::memcmp(regs, o.regs, sizeof(regs)) == 0 && memory == o.memory;
	}
};

// An undefined word must decode to no name and execute as a no-op on either unit, whichever table
// level it fails in: the first-level tables, the lower-64 table or a sub-table.
TEST(VuTables, UndefinedWordsChangeNothing)
{
	std::vector<u8> block(VuMemory::BlockSize);
	// The fixed seed gives the same bytes on each run, so a failure can be repeated. Random
	// contents make a stray write visible where zeroed state could hide a store of 0.
	std::mt19937 rng(7);
	for (u8& b : block)
		b = static_cast<u8>(rng());
	vuSetMemoryBase(block.data());
	for (VuRegisterFile& vu : vuRegs)
	{
		u8* bytes = reinterpret_cast<u8*>(&vu);
		// Stops at dataMem so that the pointer keeps its value; random bytes there would turn any
		// load or store into a wild access.
		for (size_t i = 0; i < offsetof(VuRegisterFile, dataMem); ++i)
			bytes[i] = static_cast<u8>(rng());
	}
	// Each word aims at a gap in the layout. 63 | (10 << 6) is upper sub-table 3, slot 10, the
	// nullptr next to MULA. (0x7FF << 21) | 50 sets the bits above the operand fields too, which
	// must not turn an undefined index into a defined one. 0x80000000 | (12 << 6) | 62 is slot 12
	// with k = 2, the gap after MR32.
	const std::vector<std::pair<u32, bool>> undefinedWords = {
		{48, true},
		{59, true},
		{60 | (12 << 6), true},
		{61 | (31 << 6), true},
		{63 | (10 << 6), true},
		{(0x7FFu << 21) | 50, true},
		{2u << 25, false},
		{65u << 25, false},
		{127u << 25, false},
		{0x80000000u | 51, false},
		{0x80000000u | 54, false},
		{0x80000000u | (0 << 6) | 60, false},
		{0x80000000u | (12 << 6) | 62, false},
		{0x80000000u | (24 << 6) | 61, false},
		{0x80000000u | (31 << 6) | 63, false},
	};
	for (auto [word, upperHalf] : undefinedWords)
		for (u32 unit = 0; unit < 2; ++unit)
		{
			// Has to come before the snapshot: code is part of the register file, so storing it
			// later would itself count as a change.
			vuRegs[unit].code = word;
			// Copies both register files and the whole memory block by value, so the state after
			// execution is compared with an independent copy.
			VuSnapshot before{{vuRegs[0], vuRegs[1]}, block};
			if (upperHalf)
				vuExecUpper(unit, word);
			else
				vuExecLower(unit, word);
			VuSnapshot after{{vuRegs[0], vuRegs[1]}, block};
			EXPECT_TRUE(before == after) << std::hex << word << " on VU" << unit;
			EXPECT_EQ(upperHalf ? vuUpperName(word) : vuLowerName(word), nullptr) << std::hex << word;
		}
	// block is about to be destroyed, so the units must not keep it as their memory. Clearing
	// vuRegs afterwards removes the random registers, but also leaves VF0.w at 0; tests that need
	// the constant 1.0 there get it back through ClearUnit.
	vuSetMemoryBase(nullptr);
	std::memset(vuRegs, 0, sizeof(vuRegs));
}
} // namespace
