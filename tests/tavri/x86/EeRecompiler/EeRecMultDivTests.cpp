// The multiply and divide ops on their edge values, folded and at run time: rs and rt each in every place
// a value can be while a block is compiled, HI and LO in an XMM register (all 128 bits), an MMX register
// (bits 0-63) or memory.

#include "OpRunSupport.h"

#include "x86/EeRecAnalysis.h"

#include <string>
#include <vector>

using OpRun::High;
using OpRun::Low;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::R;
using OpRun::Upper;

namespace
{
constexpr u32 Hi = 32, Lo = 33;
// The major opcodes. The same funct under Mmi gives the pipeline 1 form of MULT, MULTU, DIV and
// DIVU.
constexpr u32 Special = 0, Mmi = 0x1C;

// The 32-bit value must become signed before it is widened: 0x80000000 gives 0xFFFFFFFF80000000,
// while a direct widening would leave the upper word 0.
u64 Sext(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}

// One op with its inputs and expected words. writesRd is false for the divides, which have no rd
// result, and for the cases with an rd of 0.
struct MulDivCase
{
	const char* name;
	u32 word;
	u32 rs, rt;
	u32 lo, hi;   // the result words (each sign-extended into its half)
	u32 lo0, hi0; // the half's low words before (what MADD adds to)
	bool writesRd;
};

TEST(EeRecMultDiv, EdgeValuesFoldedAndAtRunTime)
{
	// Dividing by 0 leaves the dividend in HI and gives an LO of -1, or of 1 for a negative signed
	// dividend. The minimum divided by -1 gives the minimum and remainder 0; a plain x86 IDIV
	// would fault on both. MADD adds to HI:LO as one 64-bit number: 5:FFFFFFFF plus 1 is
	// 6:00000000. MADDU adds FFFFFFFE:00000001 to 1:00000001, giving FFFFFFFF:00000002.
	const MulDivCase cases[] = {
		{"MULT min * min", R(Special, 1, 2, 3, 0x18), 0x80000000, 0x80000000, 0, 0x40000000, 0, 0, true},
		{"MULTU all ones squared", R(Special, 1, 2, 3, 0x19), 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFE, 0, 0, true},
		{"MULT -1 * 5", R(Special, 1, 2, 3, 0x18), 0xFFFFFFFF, 5, 0xFFFFFFFB, 0xFFFFFFFF, 0, 0, true},
		{"MULTU 0x10000 squared", R(Special, 1, 2, 3, 0x19), 0x10000, 0x10000, 0, 1, 0, 0, true},
		{"MULT with rd 0", R(Special, 1, 2, 0, 0x18), 6, 7, 42, 0, 0, 0, false},
		{"MULT with rd = rs takes the old rs", R(Special, 1, 2, 1, 0x18), 3, 4, 12, 0, 0, 0, true},
		{"MULT1 -2 * 3", R(Mmi, 1, 2, 3, 0x18), 0xFFFFFFFE, 3, 0xFFFFFFFA, 0xFFFFFFFF, 0, 0, true},
		{"MULTU1", R(Mmi, 1, 2, 3, 0x19), 0xFFFFFFFF, 2, 0xFFFFFFFE, 1, 0, 0, true},
		{"DIV min / -1", R(Special, 1, 2, 0, 0x1A), 0x80000000, 0xFFFFFFFF, 0x80000000, 0, 0, 0, false},
		{"DIV 7 / 0", R(Special, 1, 2, 0, 0x1A), 7, 0, 0xFFFFFFFF, 7, 0, 0, false},
		{"DIV -7 / 0", R(Special, 1, 2, 0, 0x1A), 0xFFFFFFF9, 0, 1, 0xFFFFFFF9, 0, 0, false},
		{"DIVU 7 / 0", R(Special, 1, 2, 0, 0x1B), 7, 0, 0xFFFFFFFF, 7, 0, 0, false},
		{"DIVU min / 0", R(Special, 1, 2, 0, 0x1B), 0x80000000, 0, 0xFFFFFFFF, 0x80000000, 0, 0, false},
		{"DIV -7 / 2", R(Special, 1, 2, 0, 0x1A), 0xFFFFFFF9, 2, 0xFFFFFFFD, 0xFFFFFFFF, 0, 0, false},
		{"DIV 7 / -2", R(Special, 1, 2, 0, 0x1A), 7, 0xFFFFFFFE, 0xFFFFFFFD, 1, 0, 0, false},
		{"DIVU all ones / 2", R(Special, 1, 2, 0, 0x1B), 0xFFFFFFFF, 2, 0x7FFFFFFF, 1, 0, 0, false},
		{"DIV1 min / -1", R(Mmi, 1, 2, 0, 0x1A), 0x80000000, 0xFFFFFFFF, 0x80000000, 0, 0, 0, false},
		{"DIV1 -7 / 0", R(Mmi, 1, 2, 0, 0x1A), 0xFFFFFFF9, 0, 1, 0xFFFFFFF9, 0, 0, false},
		{"DIVU1 7 / 0", R(Mmi, 1, 2, 0, 0x1B), 7, 0, 0xFFFFFFFF, 7, 0, 0, false},
		{"DIVU1 100 / 7", R(Mmi, 1, 2, 0, 0x1B), 100, 7, 14, 2, 0, 0, false},
		{"MADD carries from LO into HI", R(Mmi, 1, 2, 3, 0x00), 1, 1, 0, 6, 0xFFFFFFFF, 5, true},
		{"MADD of a negative product", R(Mmi, 1, 2, 3, 0x00), 0xFFFFFFFF, 3, 0xFFFFFFFD, 0xFFFFFFFF, 0, 0, true},
		{"MADDU", R(Mmi, 1, 2, 3, 0x01), 0xFFFFFFFF, 0xFFFFFFFF, 2, 0xFFFFFFFF, 1, 1, true},
		{"MADD with rd 0", R(Mmi, 1, 2, 0, 0x00), 2, 3, 0x10, 0, 10, 0, false},
		{"MADD1", R(Mmi, 1, 2, 3, 0x20), 1, 1, 0, 6, 0xFFFFFFFF, 5, true},
		{"MADDU1", R(Mmi, 1, 2, 3, 0x21), 0x80000000, 2, 0x00000001, 1, 1, 0, true},
	};
	// Contents of the half that a pipeline 1 op must leave alone.
	constexpr u64 LoOther = 0x1111111122222222ull, HiOther = 0x3333333344444444ull;
	for (const MulDivCase& c : cases)
	{
		// The major opcode alone does not decide the half: funct 0x00 and 0x01 are MADD and MADDU,
		// which sit under Mmi but work on bits 0-63.
		const bool upper = (c.word >> 26) == Mmi && (c.word & 0x3F) != 0x00 && (c.word & 0x3F) != 0x01;
		const u32 rd = eeOpRd(c.word);
		for (Place sPlace : Places)
			for (Place tPlace : Places)
				for (Place hiLoPlace : {Place::Xmm, Place::Mmx, Place::Memory})
				{
					// The half the op works on starts as {lo0} / {hi0}, the other one as the "other" values.
					std::vector<OpRun::Operand> operands = {{1, c.rs, sPlace}, {2, c.rt, tPlace}};
					if (upper)
					{
						// The fourth field sets bits 64-127, so the starting value for MADD1 and
						// MADDU1 goes there and the other value below it.
						operands.push_back({Lo, LoOther, hiLoPlace, c.lo0});
						operands.push_back({Hi, HiOther, hiLoPlace, c.hi0});
					}
					else
					{
						// Without a fourth field the upper half gets the Upper pattern, which is
						// compared after the run.
						operands.push_back({Lo, c.lo0, hiLoPlace});
						operands.push_back({Hi, c.hi0, hiLoPlace});
					}
					const std::string where = std::string(c.name) + " rs " + Name(sPlace) + ", rt " + Name(tPlace) +
											  ", HI/LO " + Name(hiLoPlace);
					OpRun::Run(c.word, operands);
					if (upper)
					{
						// Each result word is sign-extended into its 64-bit half, even for the
						// unsigned ops: MULTU's HI of 0xFFFFFFFE reads 0xFFFFFFFFFFFFFFFE.
						EXPECT_EQ(High(Lo), Sext(c.lo)) << where;
						EXPECT_EQ(High(Hi), Sext(c.hi)) << where;
						EXPECT_EQ(Low(Lo), LoOther) << where;
						EXPECT_EQ(Low(Hi), HiOther) << where;
					}
					else
					{
						EXPECT_EQ(Low(Lo), Sext(c.lo)) << where;
						EXPECT_EQ(Low(Hi), Sext(c.hi)) << where;
						EXPECT_EQ(High(Lo), Upper(Lo)) << where;
						EXPECT_EQ(High(Hi), Upper(Hi)) << where;
					}
					if (c.writesRd)
					{
						EXPECT_EQ(Low(rd), Sext(c.lo)) << where;
						EXPECT_EQ(High(rd), Upper(rd)) << where;
					}
					// When rd is register 1, the result has replaced rs and there is no old value
					// left to compare.
					if (rd != 1)
					{
						// rs went in zero-extended, 0xFFFFFFFF as 0x00000000FFFFFFFF. It must come
						// back that way, although the signed ops take its low word as -1.
						EXPECT_EQ(Low(1), static_cast<u64>(c.rs)) << where;
					}
				}
	}
}

// With LO read by nothing later, a MULT stores HI and rd only.
TEST(EeRecMultDiv, ALoNoLaterInstructionReadsIsNotStored)
{
	EeInstRecord record;
	eeInstRecordInit(record);
	// The default record is changed in one point only: LO is marked as not used afterwards.
	record.gprUse[Lo] = 0;
	// The pointer refers to a local, so it has to be cleared before the test returns, or later
	// runs would read a dead record.
	OpRun::runRecord = &record;
	for (Place place : Places)
	{
		// 6 * -1 is -6, or FFFFFFFF:FFFFFFFA, so HI is all ones and rd is the extended low word.
		// LO starts in memory as 0x55, where a store would be seen.
		OpRun::Run(R(Special, 1, 2, 3, 0x18), {{1, 6, place}, {2, 0xFFFFFFFF, place}, {Lo, 0x55, Place::Memory}});
		EXPECT_EQ(Low(Lo), 0x55u) << Name(place);
		EXPECT_EQ(Low(Hi), ~0ull) << Name(place);
		EXPECT_EQ(Low(3), Sext(0xFFFFFFFA)) << Name(place);
	}
	OpRun::runRecord = nullptr;
}
} // namespace
