// The MMI ops on both engines: the edges of each op with the values they must give, and every register
// form of every op on values at the lanes' limits, the recompiler compiled for hosts with and without
// SSSE3 and SSE4.1.

#include "MmiSupport.h"

using MmiTest::Edge;
using MmiTest::Value;

namespace
{
class MmiOpsTest : public KitTest::Fixture
{
};

constexpr Value Zero{{0, 0, 0, 0}};
constexpr Value Ones{{~0u, ~0u, ~0u, ~0u}};
constexpr Value Words(u32 w0, u32 w1, u32 w2, u32 w3)
{
	return {{w0, w1, w2, w3}};
}
constexpr Value Each(u32 w)
{
	return {{w, w, w, w}};
}
constexpr Value P{{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}}; // bytes 0x00-0x0F
constexpr Value Q{{0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C}}; // bytes 0x10-0x1F

TEST_F(MmiOpsTest, LogicalCopyAndShuffleEdges)
{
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
	MmiTest::Check(edges);
}

TEST_F(MmiOpsTest, ArithmeticEdges)
{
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
	MmiTest::SweepThreeOperandOps({"pand",   "por",    "pxor",   "pnor",   "pcpyld", "pcpyud", "qfsrv",  "paddb",
								   "paddh",  "paddw",  "psubb",  "psubh",  "psubw",  "paddsb", "paddsh", "paddsw",
								   "psubsb", "psubsh", "psubsw", "paddub", "padduh", "padduw", "psubub", "psubuh",
								   "psubuw", "padsbh", "pceqb",  "pceqh",  "pceqw",  "pcgtb",  "pcgth",  "pcgtw",
								   "pminh",  "pmaxh",  "pminw",  "pmaxw"});
	MmiTest::SweepTwoOperandOps({"pabsh", "pabsw", "pcpyh", "pexch", "pexeh", "prevh", "pexcw", "pexew", "prot3w"});
}
} // namespace
