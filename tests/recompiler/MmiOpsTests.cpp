// The MMI ops on both engines: the edges of each op with the values they must give, and every register
// form of every op on values at the lanes' limits, the recompiler compiled for hosts with and without
// SSSE3 and SSE4.1.

#include "MmiSupport.h"

#include <algorithm>

using MmiTest::Edge;
using MmiTest::Value;

namespace
{
// Runs short MMI assembly programs on the interpreter and on the recompiler under four sets of
// host features, and compares the final states. The tests come in two kinds. Edge tables give
// inputs, ops and the one register value expected afterwards, and MmiTest::Check turns each row
// into its own program. The sweeps give only op names or lines and hold no expected values, so
// they prove that the engines agree, while the correct results themselves are pinned by the edge
// tables. A new op therefore needs a row in a table as well as a place in a sweep.
class MmiOpsTest : public KitTest::Fixture
{
};

constexpr Value Zero{{0, 0, 0, 0}};
constexpr Value Ones{{~0u, ~0u, ~0u, ~0u}};
// Arguments run from the least significant word up, so w0 is bits 0-31 and w3 is bits 96-127. This
// is the reverse of how a 128-bit number is written.
constexpr Value Words(u32 w0, u32 w1, u32 w2, u32 w3)
{
	return {{w0, w1, w2, w3}};
}
constexpr Value Each(u32 w)
{
	return {{w, w, w, w}};
}
// Each byte of P equals its own index, and Q carries on from 0x10, so a shuffled result shows
// where each byte came from. With Q above P, byte n of the 32-byte pair holds n, which is why
// QFSRV with SA 5 must give bytes 0x05 to 0x14.
constexpr Value P{{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}}; // bytes 0x00-0x0F
constexpr Value Q{{0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C}}; // bytes 0x10-0x1F

// Rows with rd equal to a source catch an engine that overwrites a source before it has read it.
// The two doubleword copies place their operands in opposite order: PCPYLD puts rt's low half in
// d0 and rs's low half in d1, while PCPYUD puts rs's high half in d0 and rt's high half in d1.
TEST_F(MmiOpsTest, LogicalCopyAndShuffleEdges)
{
	// The fields are name, register inits, op lines, result register, expected value and, for
	// QFSRV, the byte shift that Setup loads with mtsab. Leaving out the last field keeps it at -1
	// and emits no mtsab, so a QFSRV row has to state its SA, even 0. Result registers 32 and 33
	// mean HI and LO.
	const std::vector<Edge> edges = {
		{"PNOR of r0 and r0 is all ones", {{3, P}}, "\tpnor $3, $0, $0", 3, Ones},
		{"POR of r0 and r0 is zero", {{3, P}}, "\tpor $3, $0, $0", 3, Zero},
		{"POR of a register with itself copies it", {{1, P}}, "\tpor $3, $1, $1", 3, P},
		{"PNOR with one zero source complements the other",
		 {{2, P}},
		 "\tpnor $2, $0, $2",
		 2,
		 Words(~P.w[0], ~P.w[1], ~P.w[2], ~P.w[3])},
		{"PXOR of a register with itself is zero", {{1, P}}, "\tpxor $3, $1, $1", 3, Zero},
		{"PAND with rd = rt",
		 {{1, Each(0x0F0F0F0F)}, {2, P}},
		 "\tpand $2, $1, $2",
		 2,
		 Words(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C)},
		{"PCPYLD with rs 0 clears d1", {{2, P}, {3, Q}}, "\tpcpyld $3, $0, $2", 3, Words(P.w[0], P.w[1], 0, 0)},
		{"PCPYUD with rt 0 clears d1", {{1, P}, {3, Q}}, "\tpcpyud $3, $1, $0", 3, Words(P.w[2], P.w[3], 0, 0)},
		{"PCPYLD with rd = rs", {{1, P}, {2, Q}}, "\tpcpyld $1, $1, $2", 1, Words(Q.w[0], Q.w[1], P.w[0], P.w[1])},
		{"PCPYUD with rd = rt", {{1, P}, {2, Q}}, "\tpcpyud $2, $1, $2", 2, Words(P.w[2], P.w[3], Q.w[2], Q.w[3])},
		{"PCPYH", {{2, P}}, "\tpcpyh $3, $2", 3, Words(0x01000100, 0x01000100, 0x09080908, 0x09080908)},
		{"PEXCH", {{2, P}}, "\tpexch $3, $2", 3, Words(0x05040100, 0x07060302, 0x0D0C0908, 0x0F0E0B0A)},
		{"PEXEH", {{2, P}}, "\tpexeh $3, $2", 3, Words(0x03020504, 0x07060100, 0x0B0A0D0C, 0x0F0E0908)},
		{"PREVH", {{2, P}}, "\tprevh $3, $2", 3, Words(0x05040706, 0x01000302, 0x0D0C0F0E, 0x09080B0A)},
		{"PEXCW", {{2, P}}, "\tpexcw $3, $2", 3, Words(P.w[0], P.w[2], P.w[1], P.w[3])},
		{"PEXEW", {{2, P}}, "\tpexew $3, $2", 3, Words(P.w[2], P.w[1], P.w[0], P.w[3])},
		{"PROT3W", {{2, P}}, "\tprot3w $3, $2", 3, Words(P.w[1], P.w[2], P.w[0], P.w[3])},
		{"QFSRV with SA 0 gives rt", {{1, Q}, {2, P}}, "\tqfsrv $3, $1, $2", 3, P, 0},
		{"QFSRV with SA 8", {{1, Q}, {2, P}}, "\tqfsrv $3, $1, $2", 3, Words(P.w[2], P.w[3], Q.w[0], Q.w[1]), 8},
		{"QFSRV with SA 5",
		 {{1, Q}, {2, P}},
		 "\tqfsrv $3, $1, $2",
		 3,
		 Words(0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211),
		 5},
		// rs = rt + 1 reads the window straight out of the register file.
		{"QFSRV of rt, rt + 1 with SA 8",
		 {{6, Q}, {5, P}},
		 "\tqfsrv $3, $6, $5",
		 3,
		 Words(P.w[2], P.w[3], Q.w[0], Q.w[1]),
		 8},
		{"QFSRV of rt, rt + 1 with SA 0, cached and dirty",
		 {{6, Q}, {5, P}},
		 "\tpor $5, $5, $5\n\tpor $6, $6, $6\n\tqfsrv $5, $6, $5",
		 5,
		 P,
		 0},
		{"QFSRV of rt, rt + 1 with SA 5 into rs",
		 {{6, Q}, {5, P}},
		 "\tpor $6, $6, $6\n\tqfsrv $6, $6, $5",
		 6,
		 Words(0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211),
		 5},
		{"PMTHI", {{1, P}}, "\tpmthi $1", 32, P},
		{"PMTLO", {{1, Q}}, "\tpmtlo $1", 33, Q},
		{"PMFHI", {{32, P}}, "\tpmfhi $4", 4, P},
		{"PMFLO", {{33, Q}}, "\tpmflo $4", 4, Q},
	};
	// Check compares the expected value with the interpreter's register, and RunEverywhere
	// compares each recompiler run with the interpreter. A mismatch does not stop the loop, so one
	// run reports the failures of the later rows too.
	MmiTest::Check(edges);
}

// The subtractions and PCGTW are repeated with rd = rt because their operands cannot be swapped:
// there the destination already holds the right-hand operand. PCGTW compares signed words, so
// 0x80000000 > 1 gives 0, and equal words give 0 as well.
TEST_F(MmiOpsTest, ArithmeticEdges)
{
	// PADSBH subtracts in the lower four halfwords and adds in the upper four, wrapping without
	// saturation. With 0x00020001 in each word of rt, 0x00050003 gives 0x00030002 in w0 but
	// 0x00070004 in w2, and 0x7FFF + 2 gives 0x8001 in the top halfword. The saturating rows also
	// hold lanes that must not clamp, such as 0x7FFFFFFF + 0x80000000 = 0xFFFFFFFF.
	const std::vector<Edge> edges = {
		{"PADDSW saturates up and down",
		 {{1, Words(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 5)}, {2, Words(1, 0xFFFFFFFF, 0x80000000, 0xFFFFFFF9)}},
		 "\tpaddsw $3, $1, $2",
		 3,
		 Words(0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE)},
		{"PSUBSW saturates up and down",
		 {{1, Words(0, 0x80000000, 0x7FFFFFFF, 5)}, {2, Words(0x80000000, 1, 0xFFFFFFFF, 7)}},
		 "\tpsubsw $3, $1, $2",
		 3,
		 Words(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFE)},
		{"PSUBSW with rd = rt",
		 {{1, Words(0, 0x80000000, 3, 5)}, {2, Words(0x80000000, 1, 1, 7)}},
		 "\tpsubsw $2, $1, $2",
		 2,
		 Words(0x7FFFFFFF, 0x80000000, 2, 0xFFFFFFFE)},
		{"PADDUW saturates",
		 {{1, Words(0xFFFFFFFF, 0x80000000, 3, 0xFFFFFFFE)}, {2, Words(1, 0x80000000, 4, 1)}},
		 "\tpadduw $3, $1, $2",
		 3,
		 Words(0xFFFFFFFF, 0xFFFFFFFF, 7, 0xFFFFFFFF)},
		{"PSUBUW stops at zero",
		 {{1, Words(1, 2, 0x80000000, 0)}, {2, Words(2, 1, 0x7FFFFFFF, 0xFFFFFFFF)}},
		 "\tpsubuw $3, $1, $2",
		 3,
		 Words(0, 1, 1, 0)},
		{"PSUBUW with rd = rt",
		 {{1, Words(1, 2, 0x80000000, 0)}, {2, Words(2, 1, 0x7FFFFFFF, 0xFFFFFFFF)}},
		 "\tpsubuw $2, $1, $2",
		 2,
		 Words(0, 1, 1, 0)},
		{"PSUBW with rd = rt",
		 {{1, Words(1, 2, 3, 4)}, {2, Words(2, 1, 1, 1)}},
		 "\tpsubw $2, $1, $2",
		 2,
		 Words(0xFFFFFFFF, 1, 2, 3)},
		{"PCGTW with rd = rt",
		 {{1, Words(1, 2, 0x80000000, 4)}, {2, Words(2, 1, 1, 4)}},
		 "\tpcgtw $2, $1, $2",
		 2,
		 Words(0, ~0u, 0, 0)},
		{"PCEQW of a register with itself", {{1, P}}, "\tpceqw $3, $1, $1", 3, Ones},
		{"PADDUB with rt 0 copies rs", {{1, P}}, "\tpaddub $3, $1, $0", 3, P},
		{"PADDW with rs 0 copies rt", {{2, Q}}, "\tpaddw $3, $0, $2", 3, Q},
		{"PADDW of r0 and r0 clears rd", {{3, Q}}, "\tpaddw $3, $0, $0", 3, Zero},
		{"PADDUW with rs 0 copies rt", {{2, Q}}, "\tpadduw $3, $0, $2", 3, Q},
		{"PADSBH with rd = rt",
		 {{1, Words(0x00050003, 0x7FFF0001, 0x00050003, 0x7FFF0001)}, {2, Each(0x00020001)}},
		 "\tpadsbh $2, $1, $2",
		 2,
		 Words(0x00030002, 0x7FFD0000, 0x00070004, 0x80010002)},
		{"PADSBH with rs = rt",
		 {{1, Words(0x00050003, 0x7FFF0001, 0x00050003, 0x7FFF0001)}},
		 "\tpadsbh $3, $1, $1",
		 3,
		 Words(0, 0, 0x000A0006, 0xFFFE0002)},
		{"PMINW with rd = rt",
		 {{1, Words(0x80000000, 5, 0x7FFFFFFF, 0)}, {2, Words(0x7FFFFFFF, 0xFFFFFFFF, 5, 0)}},
		 "\tpminw $2, $1, $2",
		 2,
		 Words(0x80000000, 0xFFFFFFFF, 5, 0)},
		{"PMAXW with rd = rt",
		 {{1, Words(0x80000000, 5, 0x7FFFFFFF, 0)}, {2, Words(0x7FFFFFFF, 0xFFFFFFFF, 5, 0)}},
		 "\tpmaxw $2, $1, $2",
		 2,
		 Words(0x7FFFFFFF, 5, 0x7FFFFFFF, 0)},
		{"PABSH of 0x8000 is 0x7FFF",
		 {{2, Words(0x7FFF8000, 0x0001FFFF, 0x80000000, 0xFFFE0002)}},
		 "\tpabsh $3, $2",
		 3,
		 Words(0x7FFF7FFF, 0x00010001, 0x7FFF0000, 0x00020002)},
		{"PABSW of 0x80000000 is 0x7FFFFFFF",
		 {{2, Words(0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0)}},
		 "\tpabsw $2, $2",
		 2,
		 Words(0x7FFFFFFF, 1, 0x7FFFFFFF, 0)},
	};
	MmiTest::Check(edges);
}

TEST_F(MmiOpsTest, EveryRegisterFormOfTheLogicalShuffleAndArithmeticOps)
{
	// The names must be ops written as three registers, since the sweep appends forms such as "$3,
	// $1, $2". It sets SA to 5 for each form, which only qfsrv in this list needs. One program per
	// op stores 2 pairs x 2 prefixes x 10 forms, 40 quadwords, in the data window.
	MmiTest::SweepThreeOperandOps({"pand",   "por",    "pxor",   "pnor",   "pcpyld", "pcpyud", "qfsrv",  "paddb",
								   "paddh",  "paddw",  "psubb",  "psubh",  "psubw",  "paddsb", "paddsh", "paddsw",
								   "psubsb", "psubsh", "psubsw", "paddub", "padduh", "padduw", "psubub", "psubuh",
								   "psubuw", "padsbh", "pceqb",  "pceqh",  "pceqw",  "pcgtb",  "pcgth",  "pcgtw",
								   "pminh",  "pmaxh",  "pminw",  "pmaxw"});
	// These ops take rd and rt only, so they would not assemble with the forms of the sweep above.
	MmiTest::SweepTwoOperandOps({"pabsh", "pabsw", "pcpyh", "pexch", "pexeh", "prevh", "pexcw", "pexew", "prot3w"});
}

// An Edge checks one register, so an op that writes rd, LO and HI appears in up to three rows with
// the same inputs. The rd 0 rows guard against dropping the whole op when its destination is r0,
// because LO and HI must still change.
TEST_F(MmiOpsTest, MultiplyAndHiLoEdges)
{
	// The halfword ops accumulate into all four words of LO and HI, while the word ops use only w0
	// and w2, with HI above LO as a 64-bit accumulator. The 0xAAAA and 0xBBBB tags in w1 and w3
	// make a mix-up visible: the word ops must replace them with the sign extension of the word
	// below.
	const Value lo{{1, 0xAAAA0001, 1, 0xAAAA0003}}, hi{{2, 0xBBBB0002, 2, 0xBBBB0004}};
	// As signed halfwords, 0x8000 x 0x8000 is 0x40000000, the largest product there is. PHMADH
	// adds two of them, and the sum wraps to 0x80000000.
	const Value minHalves = Each(0x80008000);
	const Value ffff = Each(0xFFFFFFFF);
	// PMULTH spreads the products of halfwords 0 to 7 over LO.w0, LO.w1, HI.w0, HI.w1, LO.w2,
	// LO.w3, HI.w2 and HI.w3, and rd collects the even ones. In PMADDUW, 0xFFFFFFFF x 2 =
	// 0x1FFFFFFFE is added to the accumulator 0x200000001 and gives 0x3FFFFFFFF, so LO.w0 is
	// 0xFFFFFFFF and HI.w0 is 3; the 9s in w1 and w3 must have no effect. PMSUBW reads the same
	// 0xFFFFFFFF as -1, which gives 0x200000003.
	const std::vector<Edge> edges = {
		{"PMADDH of 0x8000 by 0x8000 adds 0x40000000 to LO",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmaddh $3, $1, $2",
		 33,
		 Words(0x40000001, 0xEAAA0001, 0x40000001, 0xEAAA0003)},
		{"PMADDH of 0x8000 by 0x8000 adds 0x40000000 to HI",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmaddh $3, $1, $2",
		 32,
		 Words(0x40000002, 0xFBBB0002, 0x40000002, 0xFBBB0004)},
		{"PMADDH's rd",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmaddh $3, $1, $2",
		 3,
		 Words(0x40000001, 0x40000002, 0x40000001, 0x40000002)},
		{"PMADDH with rd 0 gives the same LO",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmaddh $0, $1, $2",
		 33,
		 Words(0x40000001, 0xEAAA0001, 0x40000001, 0xEAAA0003)},
		{"PMADDH with rd 0 gives the same HI",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmaddh $0, $1, $2",
		 32,
		 Words(0x40000002, 0xFBBB0002, 0x40000002, 0xFBBB0004)},
		{"PMSUBH with rd 0 takes the products from LO",
		 {{1, minHalves}, {2, minHalves}, {33, lo}, {32, hi}},
		 "\tpmsubh $0, $1, $2",
		 33,
		 Words(0xC0000001, 0x6AAA0001, 0xC0000001, 0x6AAA0003)},
		{"PMULTH with rd 0 still writes LO",
		 {{1, Words(0x00020001, 0x00040003, 0x80000005, 0xFFFF7FFF)},
		  {2, Words(0x00030002, 0xFFFF0005, 0x80000003, 2)}},
		 "\tpmulth $0, $1, $2",
		 33,
		 Words(2, 6, 15, 0x40000000)},
		{"PMULTH with rd 0 still writes HI",
		 {{1, Words(0x00020001, 0x00040003, 0x80000005, 0xFFFF7FFF)},
		  {2, Words(0x00030002, 0xFFFF0005, 0x80000003, 2)}},
		 "\tpmulth $0, $1, $2",
		 32,
		 Words(15, 0xFFFFFFFC, 0xFFFE, 0)},
		{"PMULTH's rd holds the even products",
		 {{1, Words(0x00020001, 0x00040003, 0x80000005, 0xFFFF7FFF)},
		  {2, Words(0x00030002, 0xFFFF0005, 0x80000003, 2)}},
		 "\tpmulth $1, $1, $2",
		 1,
		 Words(2, 15, 15, 0xFFFE)},
		{"PMULTUW of 0xFFFFFFFF squared: rd",
		 {{1, ffff}, {2, ffff}},
		 "\tpmultuw $3, $1, $2",
		 3,
		 Words(1, 0xFFFFFFFE, 1, 0xFFFFFFFE)},
		{"PMULTUW of 0xFFFFFFFF squared: LO", {{1, ffff}, {2, ffff}}, "\tpmultuw $3, $1, $2", 33, Words(1, 0, 1, 0)},
		{"PMULTUW of 0xFFFFFFFF squared: HI",
		 {{1, ffff}, {2, ffff}},
		 "\tpmultuw $0, $1, $2",
		 32,
		 Words(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF)},
		{"PMULTUW with rs 0 clears rd", {{2, ffff}, {3, P}, {33, lo}, {32, hi}}, "\tpmultuw $3, $0, $2", 3, Zero},
		{"PMULTUW with rs 0 clears LO", {{2, ffff}, {3, P}, {33, lo}, {32, hi}}, "\tpmultuw $3, $0, $2", 33, Zero},
		{"PMULTUW with rs 0 clears HI", {{2, ffff}, {3, P}, {33, lo}, {32, hi}}, "\tpmultuw $3, $0, $2", 32, Zero},
		{"PMADDUW: rd",
		 {{1, Words(0xFFFFFFFF, 9, 3, 9)}, {2, Words(2, 9, 5, 9)}, {33, lo}, {32, hi}},
		 "\tpmadduw $3, $1, $2",
		 3,
		 Words(0xFFFFFFFF, 3, 0x10, 2)},
		{"PMADDUW: LO",
		 {{1, Words(0xFFFFFFFF, 9, 3, 9)}, {2, Words(2, 9, 5, 9)}, {33, lo}, {32, hi}},
		 "\tpmadduw $3, $1, $2",
		 33,
		 Words(0xFFFFFFFF, 0xFFFFFFFF, 0x10, 0)},
		{"PMADDUW: HI",
		 {{1, Words(0xFFFFFFFF, 9, 3, 9)}, {2, Words(2, 9, 5, 9)}, {33, lo}, {32, hi}},
		 "\tpmadduw $0, $1, $2",
		 32,
		 Words(3, 0, 2, 0)},
		{"PMSUBW",
		 {{1, Words(0xFFFFFFFF, 9, 3, 9)}, {2, Words(2, 9, 5, 9)}, {33, lo}, {32, hi}},
		 "\tpmsubw $3, $1, $2",
		 3,
		 Words(3, 2, 0xFFFFFFF2, 1)},
		{"PHMSBH puts NOT O0 into LO.w1",
		 {{1, Words(0x00030002, 0, 0, 0)}, {2, Words(0x00050004, 0, 0, 0)}},
		 "\tphmsbh $3, $1, $2",
		 33,
		 Words(15 - 8, ~15u, 0, ~0u)},
		{"PHMADH",
		 {{1, Words(0x00030002, 0x80008000, 0, 0)}, {2, Words(0x00050004, 0x80008000, 0, 0)}},
		 "\tphmadh $3, $1, $2",
		 3,
		 Words(23, 0x80000000, 0, 0)},
		{"PMFHL.LW", {{33, lo}, {32, hi}}, "\tpmfhl.lw $4", 4, Words(lo.w[0], hi.w[0], lo.w[2], hi.w[2])},
		{"PMFHL.UW", {{33, lo}, {32, hi}}, "\tpmfhl.uw $4", 4, Words(lo.w[1], hi.w[1], lo.w[3], hi.w[3])},
		{"PMFHL.SLW saturates the accumulators",
		 {{33, Words(5, 0, 0x80000000, 0)}, {32, Words(1, 0, 0xFFFFFFFF, 0)}},
		 "\tpmfhl.slw $4",
		 4,
		 Words(0x7FFFFFFF, 0, 0x80000000, 0xFFFFFFFF)},
		{"PMFHL.LH",
		 {{33, Words(0x00020001, 0x00040003, 0x00060005, 0x00080007)}, {32, Each(0x000B000A)}},
		 "\tpmfhl.lh $4",
		 4,
		 Words(0x00030001, 0x000A000A, 0x00070005, 0x000A000A)},
		{"PMFHL.SH saturates to halfwords",
		 {{33, Words(0x00012345, 0xFFFF0000, 5, 0xFFFFFFFF)}, {32, Words(0x7FFF, 0x8000, 0xFFFF8000, 0x12345678)}},
		 "\tpmfhl.sh $4",
		 4,
		 Words(0x80007FFF, 0x7FFF7FFF, 0xFFFF0005, 0x7FFF8000)},
		{"PMTHL.LW", {{1, P}, {33, lo}, {32, hi}}, "\tpmthl.lw $1", 33, Words(P.w[0], lo.w[1], P.w[2], lo.w[3])},
		{"PMTHL.LW into HI",
		 {{1, P}, {33, lo}, {32, hi}},
		 "\tpmthl.lw $1",
		 32,
		 Words(P.w[1], hi.w[1], P.w[3], hi.w[3])},
		// PMTHL with sa 1 (no such form) leaves LO and HI as they were.
		{"PMTHL with another sa does nothing", {{1, P}, {33, lo}, {32, hi}}, "\t.word 0x70200071", 33, lo},
		{"PDIVW",
		 {{1, Words(0x80000000, 0, 7, 0)}, {2, Words(0xFFFFFFFF, 0, 0, 0)}},
		 "\tpdivw $1, $2",
		 33,
		 Words(0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)},
	};
	MmiTest::Check(edges);
}

// Without SSE4.1 the signed word multiplies run the interpreter's routine: rd, LO and HI dirty in XMM
// registers are written back first, and the block goes on with the routine's results.
TEST_F(MmiOpsTest, SignedWordMultipliesWithoutSse41ReadAndWriteTheRegisterFile)
{
	// HI and LO are set by moves inside the block and not by Setup, so that they are still cached
	// when PMADDW runs. The POR of $3 with itself does the same for rd. The ops after PMADDW read
	// rd, HI and LO back in the same block, which shows whether a stale cached copy survived the
	// call.
	const std::string body = MmiTest::Setup({{1, Words(3, 0, 0xFFFFFFFE, 0)},
											 {2, Words(5, 0, 7, 0)},
											 {3, P},
											 {5, Words(1, 0, 2, 0)},
											 {6, Words(0x10, 0, 0x20, 0)}}) +
							 "\tpor $3, $3, $3\n\tpmtlo $5\n\tpmthi $6\n\tpmaddw $3, $1, $2\n\tpor $7, $3, $3\n"
							 "\tpmfhi $8\n\tpmflo $9\n";
	// The returned snapshot is the interpreter's. The recompiler runs, with and without SSE4.1,
	// have already been compared with it inside the call.
	const DiffKit::Snapshot s = MmiTest::RunEverywhere(body, "PMADDW after dirty rd, LO and HI");
	// The first lane is 0x10_00000001 + 3 x 5 = 0x10_00000010, and the second is 0x20_00000002 +
	// (-2 x 7) = 0x1F_FFFFFFF4. rd takes both 64-bit sums whole.
	EXPECT_EQ(MmiTest::Hex(s.gpr[7]), MmiTest::Hex(Words(16, 0x10, 0xFFFFFFF4, 0x1F).AsQuad()));
	EXPECT_EQ(MmiTest::Hex(s.gpr[8]), MmiTest::Hex(Words(0x10, 0, 0x1F, 0).AsQuad()));
	// LO sign-extends each low word on its own, so 0xFFFFFFF4 gets 0xFFFFFFFF above it although
	// the full sum is positive.
	EXPECT_EQ(MmiTest::Hex(s.gpr[9]), MmiTest::Hex(Words(16, 0, 0xFFFFFFF4, 0xFFFFFFFF).AsQuad()));
}

// PMFHL with an sa of 5-31 is no instruction: the recompiler says so while compiling and leaves rd
// alone, as the interpreter does.
TEST_F(MmiOpsTest, PmfhlWithAnUnknownFormLeavesRd)
{
	// The word encodes rd 4 and sa 5, the first value past the known forms. It is given as raw
	// data because no mnemonic names it. $4 starts as P while HI and LO hold Q, so a move from
	// either would show in rd.
	const std::string body = MmiTest::Setup({{4, P}, {33, Q}, {32, Q}}) + "\tpor $4, $4, $4\n\t.word 0x70002170\n";
	// The engines are run directly here because RunEverywhere returns only the interpreter's
	// snapshot, and this test also needs the recompiler's console output. The host's features are
	// left as they are.
	const std::vector<uint8_t> program = KitTest::Build(body);
	const DiffKit::Snapshot interpreter = DiffKit::Run(DiffKit::Engine::Interpreter, program, DiffKit::Options{});
	const DiffKit::Snapshot recompiler = DiffKit::Run(DiffKit::Engine::Recompiler, program, DiffKit::Options{});
	EXPECT_EQ(MmiTest::Hex(interpreter.gpr[4]), MmiTest::Hex(P.AsQuad()));
	EXPECT_EQ(MmiTest::Hex(recompiler.gpr[4]), MmiTest::Hex(P.AsQuad()));
	// The count matches whole console entries, so the text has to equal the recompiler's message
	// exactly. Expecting 1 also means that the message must not be printed twice.
	EXPECT_EQ(std::count(recompiler.console.begin(), recompiler.console.end(), "PMFHL??  *tavri head esplode!*"), 1);
}

TEST_F(MmiOpsTest, EveryRegisterFormOfTheMultiplyDivideAndHiLoOps)
{
	// The flag says whether the op names an rd. With true, the sweep uses three-register forms, rd
	// 0 among them, and stores rd, HI and LO after each op.
	MmiTest::SweepHiLoOps(
		{"pmulth", "pmaddh", "pmsubh", "phmadh", "phmsbh", "pmultw", "pmaddw", "pmsubw", "pmultuw", "pmadduw"}, true);
	// The divides write only HI and LO and take two sources, so false selects the two-register
	// forms and leaves out the store of rd.
	MmiTest::SweepHiLoOps({"pdivw", "pdivuw", "pdivbw"}, false);
	// These are whole lines, since the moves differ in their operands. The sweep stores $4, HI and
	// LO after each one, so a line that writes a general register must use $4 to have its result
	// compared. Moves into HI or LO take $1, which holds the value under test.
	MmiTest::SweepHiLoMoves({"pmfhl.lw $4", "pmfhl.uw $4", "pmfhl.slw $4", "pmfhl.lh $4", "pmfhl.sh $4", "pmthl.lw $1",
							 "pmthl.lw $0", "pmthi $1", "pmtlo $1", "pmthi $0", "pmfhi $4", "pmflo $4"});
}

// In these ops rt supplies the lower or even lanes and rs the upper or odd ones, so rs 0 turns an
// unpack into a zero extension and leaves the high half of a pack clear. PPAC5 keeps the top five
// bits of the three low bytes and the top bit of the fourth: 0x12345678 gives 0x0F, 0x0A, 0x06 and
// 0, packed as 0x194F, while 0x7F070707 gives 0.
TEST_F(MmiOpsTest, PackUnpackAndInterleaveEdges)
{
	// Halfwords h0-h7 of P are 0x0100, 0x0302 ... 0x0F0E.
	const std::vector<Edge> edges = {
		{"PEXTLW with rs 0", {{2, P}, {3, Q}}, "\tpextlw $3, $0, $2", 3, Words(P.w[0], 0, P.w[1], 0)},
		{"PEXTLW with rd = rs", {{1, Q}, {2, P}}, "\tpextlw $1, $1, $2", 1, Words(P.w[0], Q.w[0], P.w[1], Q.w[1])},
		{"PEXTLW with a separate rd",
		 {{1, Q}, {2, P}},
		 "\tpextlw $3, $1, $2",
		 3,
		 Words(P.w[0], Q.w[0], P.w[1], Q.w[1])},
		{"PEXTUB with rs 0",
		 {{2, P}, {3, Q}},
		 "\tpextub $3, $0, $2",
		 3,
		 Words(0x00090008, 0x000B000A, 0x000D000C, 0x000F000E)},
		{"PEXTLH with rd = rs",
		 {{1, Q}, {2, P}},
		 "\tpextlh $1, $1, $2",
		 1,
		 Words(0x11100100, 0x13120302, 0x15140504, 0x17160706)},
		{"PPACB with rs 0", {{2, P}, {3, Q}}, "\tppacb $3, $0, $2", 3, Words(0x06040200, 0x0E0C0A08, 0, 0)},
		{"PPACB", {{1, Q}, {2, P}}, "\tppacb $1, $1, $2", 1, Words(0x06040200, 0x0E0C0A08, 0x16141210, 0x1E1C1A18)},
		{"PPACH with rs 0", {{2, P}, {3, Q}}, "\tppach $3, $0, $2", 3, Words(0x05040100, 0x0D0C0908, 0, 0)},
		{"PPACH", {{1, Q}, {2, P}}, "\tppach $3, $1, $2", 3, Words(0x05040100, 0x0D0C0908, 0x15141110, 0x1D1C1918)},
		{"PPACW with rs 0", {{2, P}, {3, Q}}, "\tppacw $3, $0, $2", 3, Words(P.w[0], P.w[2], 0, 0)},
		{"PPACW, read again in the block",
		 {{1, Q}, {2, P}, {3, P}},
		 "\tppacw $3, $1, $2\n\tpor $4, $3, $3",
		 4,
		 Words(P.w[0], P.w[2], Q.w[0], Q.w[2])},
		{"PPACW with rd = rt", {{1, Q}, {2, P}}, "\tppacw $2, $1, $2", 2, Words(P.w[0], P.w[2], Q.w[0], Q.w[2])},
		{"PPAC5",
		 {{2, Words(0x80F8F8F8, 0x7F070707, 0x12345678, 0xFFFFFFFF)}},
		 "\tppac5 $3, $2",
		 3,
		 Words(0xFFFF, 0, 0x194F, 0xFFFF)},
		{"PEXT5 ignores the upper halfwords",
		 {{2, Words(0x0000FFFF, 0xABCDFFFF, 0x00008000, 0x0000001F)}},
		 "\tpext5 $3, $2",
		 3,
		 Words(0x80F8F8F8, 0x80F8F8F8, 0x80000000, 0x000000F8)},
		{"PINTH with rd = rs = rt",
		 {{1, P}},
		 "\tpinth $1, $1, $1",
		 1,
		 Words(0x09080100, 0x0B0A0302, 0x0D0C0504, 0x0F0E0706)},
		{"PINTH with rd = rs",
		 {{1, Q}, {2, P}},
		 "\tpinth $1, $1, $2",
		 1,
		 Words(0x19180100, 0x1B1A0302, 0x1D1C0504, 0x1F1E0706)},
		{"PINTH", {{1, Q}, {2, P}}, "\tpinth $3, $1, $2", 3, Words(0x19180100, 0x1B1A0302, 0x1D1C0504, 0x1F1E0706)},
		{"PINTEH with rs 0", {{2, P}, {3, Q}}, "\tpinteh $3, $0, $2", 3, Words(0x0100, 0x0504, 0x0908, 0x0D0C)},
		{"PINTEH with rt 0",
		 {{1, P}, {3, Q}},
		 "\tpinteh $3, $1, $0",
		 3,
		 Words(0x01000000, 0x05040000, 0x09080000, 0x0D0C0000)},
		{"PINTEH with rs = rt",
		 {{1, P}},
		 "\tpinteh $3, $1, $1",
		 3,
		 Words(0x01000100, 0x05040504, 0x09080908, 0x0D0C0D0C)},
		{"PINTEH with rd = rt",
		 {{1, Q}, {2, P}},
		 "\tpinteh $2, $1, $2",
		 2,
		 Words(0x11100100, 0x15140504, 0x19180908, 0x1D1C0D0C)},
	};
	MmiTest::Check(edges);
}

// Shift counts are masked to the lane's width: PSLLH by 16 shifts by 0, and PSLLVW by 33 shifts by
// 1. The variable shifts work on w0 and w2 and sign-extend each result to 64 bits, even the
// logical PSRLVW, so 0x80000000 shifted by 0 gets 0xFFFFFFFF above it. Their assembly order is rd,
// rt, rs, with the count last.
TEST_F(MmiOpsTest, ShiftAndLeadingBitEdges)
{
	// The words alternate in sign, so PSRAW by 31 must give all ones, 0, all ones, 0.
	const Value v = Words(0x80008001, 0x7FFF0002, 0xFFFFFFFF, 0x12345678);
	const std::vector<Edge> edges = {
		{"PSLLW by 0 copies rt", {{2, v}}, "\tpsllw $3, $2, 0", 3, v},
		{"PSRAW by 0 copies rt", {{2, v}}, "\tpsraw $3, $2, 0", 3, v},
		{"PSLLH by 16 copies rt", {{2, v}}, "\tpsllh $3, $2, 16", 3, v},
		{"PSRAH of 0x8000 by 15", {{2, Each(0x80008000)}}, "\tpsrah $3, $2, 15", 3, Ones},
		{"PSRLH of 0x8000 by 15", {{2, Each(0x80008000)}}, "\tpsrlh $3, $2, 15", 3, Each(0x00010001)},
		{"PSRAW by 31", {{2, v}}, "\tpsraw $2, $2, 31", 2, Words(~0u, 0, ~0u, 0)},
		{"PSRLVW of 0x80000000 by 1",
		 {{1, Words(1, 0, 0, 0)}, {2, Words(0x80000000, 0, 0x80000000, 0)}},
		 "\tpsrlvw $3, $2, $1",
		 3,
		 Words(0x40000000, 0, 0x80000000, 0xFFFFFFFF)},
		{"PSRLVW by 0 sign-extends",
		 {{1, Words(32, 7, 0, 7)}, {2, Words(0x80000000, 0, 1, 0)}},
		 "\tpsrlvw $3, $2, $1",
		 3,
		 Words(0x80000000, 0xFFFFFFFF, 1, 0)},
		{"PSRLVW with rs 0",
		 {{2, Words(0x80000000, 5, 0x7FFFFFFF, 5)}},
		 "\tpsrlvw $3, $2, $0",
		 3,
		 Words(0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0)},
		{"PSLLVW by 33 shifts by 1",
		 {{1, Words(33, 0, 65, 0)}, {2, Words(0x40000001, 0, 3, 0)}},
		 "\tpsllvw $3, $2, $1",
		 3,
		 Words(0x80000002, 0xFFFFFFFF, 6, 0)},
		{"PSRAVW",
		 {{1, Words(4, 0, 31, 0)}, {2, Words(0x80000000, 0, 0x40000000, 0)}},
		 "\tpsravw $1, $2, $1",
		 1,
		 Words(0xF8000000, 0xFFFFFFFF, 0, 0)},
		{"A variable shift of r0 clears rd", {{1, Words(3, 0, 3, 0)}, {3, P}}, "\tpsllvw $3, $0, $1", 3, Zero},
	};
	MmiTest::Check(edges);

	// PLZCW of each value in w0 and in w1, folded from a constant and at run time from memory, an XMM copy and an
	// MMX copy, also with rd = rs (whose words 2 and 3 stay).
	struct Count
	{
		u32 value, count;
	};
	// The count is the number of leading bits equal to the sign bit, less one. For 1 that is 31
	// zeros - 1 = 30, and for 0xC0000000 two ones - 1 = 1. Both 0 and 0xFFFFFFFF give the maximum
	// of 31.
	const Count counts[] = {{0, 31}, {0xFFFFFFFF, 31}, {1, 30}, {0x80000000, 0}, {0x40000000, 0}, {0xC0000000, 1}};
	for (size_t i = 0; i < std::size(counts); ++i)
	{
		// Each value once in w0 and once in w1.
		const Count& low = counts[i];
		// The index wraps, so the last value, 0xC0000000 in w0, is paired with the first, 0, in
		// w1.
		const Count& high = counts[(i + 1) % std::size(counts)];
		{
			const Value in = Words(low.value, high.value, 0x11111111, 0x22222222);
			// PLZCW writes only the low 64 bits, so the upper words of rd keep P. The source's
			// upper words are different markers, which would expose a copy of the full register.
			const Value out = Words(low.count, high.count, P.w[2], P.w[3]);
			char constant[160];
			// $1 receives the high word, shifted up by 32, and $5 the low word. The shift of $5 up
			// and back down clears the sign extension left by LUI: without it a low word of
			// 0xFFFFFFFF would fill the upper half in the OR and hide the high word. With four hex
			// digits in each field the text is 141 characters, so it fits the buffer with its
			// terminator.
			std::snprintf(constant, sizeof(constant),
						  "\tlui $1, 0x%x\n\tori $1, $1, 0x%x\n\tdsll32 $1, $1, 0\n\tlui $5, 0x%x\n\tori $5, $5, 0x%x\n"
						  "\tdsll32 $5, $5, 0\n\tdsrl32 $5, $5, 0\n\tor $1, $1, $5\n",
						  high.value >> 16, high.value & 0xFFFF, low.value >> 16, low.value & 0xFFFF);
			// The ops before PLZCW decide where the recompiler finds the source: the LUI and ORI
			// sequence makes it a known constant, POR brings it into an XMM register, and DSLL by
			// 0 into an MMX register, both without changing its value. In the last two rows rd is
			// the source itself, so the kept upper words are the source's markers and not P.
			const std::vector<Edge> forms = {
				{"PLZCW of a constant", {{3, P}}, std::string(constant) + "\tplzcw $3, $1", 3, out},
				{"PLZCW from memory", {{1, in}, {3, P}}, "\tplzcw $3, $1", 3, out},
				{"PLZCW from XMM", {{1, in}, {3, P}}, "\tpor $1, $1, $1\n\tpor $3, $3, $3\n\tplzcw $3, $1", 3, out},
				{"PLZCW from MMX", {{1, in}, {3, P}}, "\tdsll $1, $1, 0\n\tplzcw $3, $1", 3, out},
				{"PLZCW with rd = rs in XMM",
				 {{1, in}},
				 "\tpor $1, $1, $1\n\tplzcw $1, $1",
				 1,
				 Words(low.count, high.count, in.w[2], in.w[3])},
				{"PLZCW with rd = rs in MMX",
				 {{1, in}},
				 "\tdsll $1, $1, 0\n\tplzcw $1, $1",
				 1,
				 Words(low.count, high.count, in.w[2], in.w[3])},
			};
			MmiTest::Check(forms);
		}
	}
}

TEST_F(MmiOpsTest, EveryRegisterFormOfThePackShiftAndCountOps)
{
	MmiTest::SweepThreeOperandOps({"pextlb", "pextlh", "pextlw", "pextub", "pextuh", "pextuw", "ppacb", "ppach",
								   "ppacw", "pinth", "pinteh", "psllvw", "psrlvw", "psravw"});
	MmiTest::SweepTwoOperandOps({"ppac5", "pext5", "plzcw"});
	// The fixed-count shifts take an immediate in place of a third register, so their lines are
	// built here and passed to SweepLines, one program per op.
	for (const char* op : {"psllh", "psrlh", "psrah", "psllw", "psrlw", "psraw"})
	{
		std::vector<std::string> lines;
		// The halfword shifts mask 16 to 0 and 31 to 15, while the word shifts use both as they
		// stand, so the same list covers the edges of both widths.
		for (int count : {0, 1, 7, 15, 16, 31})
			lines.push_back(std::string(op) + " $3, $2, " + std::to_string(count));
		// This is the rd = rt form. SweepLines stores $2 as well as $3 after each line, so its
		// result is compared too.
		lines.push_back(std::string(op) + " $2, $2, 5");
		lines.push_back(std::string(op) + " $3, $0, 5");
		// There are eight lines per op, each run on four values with two prefixes and storing two
		// quadwords, which fills 2048 bytes of the data window. Extra counts make both the program
		// and that range longer.
		MmiTest::SweepLines(lines);
	}
}
} // namespace
