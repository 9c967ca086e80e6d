/*
 * Runs integer, shift, multiply, branch and trap instructions from a guest program and compares
 * the machine state afterwards. The table gives a slot of the program, the values to set before
 * and the values to expect after, both as pairs of state id and value. The test body writes the
 * first list, runs the slot to its end or to an exception, and reads back the second. Two tests at
 * the end cover what the table leaves out: the upper half of the registers and the text logged by
 * a trap.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include <string>

namespace
{
constexpr u32 casesBase = 0x100000;
// Eight instructions. Branch rows count in these bytes: the link address Slot(n) + 8 is the
// instruction after a branch at the slot's start and its delay slot.
constexpr u32 slotSize = 32;
constexpr u32 Slot(u32 n)
{
	return casesBase + n * slotSize;
}
// Gives the 64-bit form in which the EE keeps a 32-bit result: sext(0x80000000) is
// 0xFFFFFFFF80000000. A negative argument such as -5 passes through u32 first and comes out as the
// 64-bit -5.
constexpr u64 sext(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}

// General registers use their number as state id, so these serve both as ids in the table and as
// indexes into cpuRegs.gpr.
constexpr u32 v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, ra = 31;

// The out list names just the states a row cares about; others may change without failing it.
// Several rows may share one slot with different inputs, but the slot number must match the
// position of the block in the guest program.
struct IntegerCase
{
	const char* name;
	u32 slot;
	std::vector<EeStateValue> in;
	std::vector<EeStateValue> out;
};

// The overflow and trap rows expect the exception: pc at the vector, EPC naming the instruction.
const std::vector<EeStateValue> Overflow(u32 slot, u32 v0Before)
{
	// 0x30 is exception code 12, arithmetic overflow, shifted left by 2. The destination is part
	// of the expectation because an overflowing instruction must not write it.
	return {{regPC, 0x80000180}, {regEPC, Slot(slot)}, {regCause, 0x30}, {v0, v0Before}};
}
const std::vector<EeStateValue> Trapped(u32 slot)
{
	// 0x34 is exception code 13, trap, in the same position.
	return {{regPC, 0x80000180}, {regEPC, Slot(slot)}, {regCause, 0x34}};
}
const std::vector<EeStateValue> NotTrapped(u32 slot)
{
	// With no exception the run ends at the start of the next slot.
	return {{regPC, Slot(slot + 1)}, {regCause, 0}};
}

// Rows worth knowing before a change: dividing by zero gives LO = -1 for a dividend of zero or
// more and 1 for a negative one, with the dividend in HI. Variable shifts mask their amount, so 33
// acts as 1 for words and 65 as 1 for doublewords. MOVZ, MOVN and BEQ look at all 64 bits, so
// 0x100000000 is not zero. An exception in a delay slot puts the branch's address in EPC and sets
// bit 31 of Cause. JALR with one register for both target and link must read the target first.
const IntegerCase integerCases[] = {
	{"AdduWrapsAndSignExtends", 0, {{a0, 0x7FFFFFFF}, {a1, 1}}, {{v0, 0xFFFFFFFF80000000}}},
	{"AdduUsesLowWords", 0, {{a0, 0x100000001}, {a1, 0x200000002}}, {{v0, 3}}},
	{"AddOverflowKeepsRd", 1, {{a0, 0x7FFFFFFF}, {a1, 1}, {v0, 0x1234}}, Overflow(1, 0x1234)},
	{"AddNegative", 1, {{a0, sext(-5)}, {a1, 2}}, {{v0, sext(-3)}, {regCause, 0}}},
	{"SubOverflow", 2, {{a0, sext(0x80000000)}, {a1, 1}, {v0, 9}}, Overflow(2, 9)},
	{"DaddOverflow", 3, {{a0, 0x7FFFFFFFFFFFFFFF}, {a1, 1}, {v0, 9}}, Overflow(3, 9)},
	{"DaddNoOverflowAt32Bits", 3, {{a0, 0x7FFFFFFF}, {a1, 1}}, {{v0, 0x80000000}, {regCause, 0}}},
	{"DsubOverflow", 4, {{a0, 0}, {a1, 0x8000000000000000}, {v0, 9}}, Overflow(4, 9)},
	{"AddiOverflow", 5, {{a0, 0x7FFFFFFF}, {v0, 9}}, Overflow(5, 9)},
	{"DaddiOverflow", 6, {{a0, 0x8000000000000000}, {v0, 9}}, Overflow(6, 9)},
	{"AddiuSignExtendsImmediate", 7, {{a0, 0}}, {{v0, ~0ull}}},
	{"Daddiu", 8, {{a0, 0xFFFFFFFF}}, {{v0, 0x100007FFE}}},
	{"SubuWraps", 9, {{a0, 0}, {a1, 1}}, {{v0, ~0ull}}},
	{"Daddu", 10, {{a0, ~0ull}, {a1, 2}}, {{v0, 1}}},
	{"Dsubu", 11, {{a0, 0}, {a1, 1}}, {{v0, ~0ull}}},
	{"AndiClearsHighWord", 12, {{a0, 0xFFFFFFFFFFFF1234}}, {{v0, 0x1234}}},
	{"OriKeepsHighWord", 13, {{a0, 0x1234567800000000}}, {{v0, 0x1234567800008001}}},
	{"XoriKeepsHighWord", 14, {{a0, 0xAAAA00000000FF00}}, {{v0, 0xAAAA0000000000FF}}},
	{"LuiSignExtends", 15, {}, {{v0, 0xFFFFFFFF80010000}}},
	{"SltiSigned", 16, {{a0, sext(-2)}}, {{v0, 1}}},
	{"SltiEqual", 16, {{a0, ~0ull}}, {{v0, 0}}},
	{"SltiuAgainstSignExtendedImmediate", 17, {{a0, 0xFFFFFFFFFFFFFFFE}}, {{v0, 1}}},
	{"SltiuAllOnesNotBelow", 17, {{a0, ~0ull}}, {{v0, 0}}},
	{"Slt", 18, {{a0, ~0ull}, {a1, 0}}, {{v0, 1}}},
	{"Sltu", 19, {{a0, ~0ull}, {a1, 0}}, {{v0, 0}}},
	{"AndOr", 20, {{a0, 0xF0F0}, {a1, 0xFF00}}, {{v0, 0xF000}, {v1, 0xFFF0}}},
	{"XorNor", 21, {{a0, 0xF0F0}, {a1, 0xFF00}}, {{v0, 0x0FF0}, {v1, ~0xFFF0ull}}},
	{"MovzMovnZero", 22, {{a0, 7}, {a1, 0}, {v0, 1}, {v1, 2}}, {{v0, 7}, {v1, 2}}},
	{"MovzMovnTestAllSixtyFourBits", 22, {{a0, 7}, {a1, 0x100000000}, {v0, 1}, {v1, 2}}, {{v0, 1}, {v1, 7}}},
	{"SllSrl", 23, {{a0, 0x08000001}}, {{v0, 0xFFFFFFFF80000010}, {v1, 0x00800000}}},
	{"SrlUsesLowWord", 23, {{a0, 0xFFFFFFFF00000010}}, {{v0, 0x100}, {v1, 1}}},
	{"SraSllvMasksAmount", 24, {{a0, 0x80000001}, {a1, 33}}, {{v0, 0xFFFFFFFFF8000000}, {v1, 2}}},
	{"SrlvSrav", 25, {{a0, 0x80000000}, {a1, 4}}, {{v0, 0x08000000}, {v1, 0xFFFFFFFFF8000000}}},
	{"DsllDsrl", 26, {{a0, 0x8000000000000001}}, {{v0, 0x10}, {v1, 0x0800000000000000}}},
	{"DsraDsll32", 27, {{a0, 0x8000000000000001}}, {{v0, 0xF800000000000000}, {v1, 0x1000000000}}},
	{"Dsrl32Dsra32", 28, {{a0, 0x8000000000000000}}, {{v0, 0x08000000}, {v1, 0xFFFFFFFFF8000000}}},
	{"DsllvDsrlvMaskAmount", 29, {{a0, 1}, {a1, 65}}, {{v0, 2}, {v1, 0}}},
	{"DsravSixtyThree", 30, {{a0, 0x8000000000000000}, {a1, 63}}, {{v0, ~0ull}}},
	{"MultWritesRd", 31, {{a0, 0x10000}, {a1, 0x10000}, {v0, 5}}, {{regLO, 0}, {regHI, 1}, {v0, 0}}},
	{"MultSigned", 31, {{a0, sext(-2)}, {a1, 3}}, {{regLO, sext(-6)}, {regHI, ~0ull}, {v0, sext(-6)}}},
	{"MultuUnsigned", 32, {{a0, 0xFFFFFFFF}, {a1, 0xFFFFFFFF}}, {{regLO, 1}, {regHI, sext(0xFFFFFFFE)}, {v0, 1}}},
	{"DivMostNegativeByMinusOne", 33, {{a0, sext(0x80000000)}, {a1, ~0ull}}, {{regLO, 0xFFFFFFFF80000000}, {regHI, 0}}},
	{"DivNegativeByZero", 33, {{a0, sext(-5)}, {a1, 0}}, {{regLO, 1}, {regHI, sext(-5)}}},
	{"DivPositiveByZero", 33, {{a0, 5}, {a1, 0}}, {{regLO, ~0ull}, {regHI, 5}}},
	{"DivTruncatesTowardZero", 33, {{a0, sext(-7)}, {a1, 2}}, {{regLO, sext(-3)}, {regHI, ~0ull}}},
	{"DivNegativeDivisor", 33, {{a0, 7}, {a1, sext(-2)}}, {{regLO, sext(-3)}, {regHI, 1}}},
	{"DivuByZero", 34, {{a0, 5}, {a1, 0}}, {{regLO, ~0ull}, {regHI, 5}}},
	{"DivuUnsigned", 34, {{a0, 0xFFFFFFFF}, {a1, 2}}, {{regLO, 0x7FFFFFFF}, {regHI, 1}}},
	{"DivuSignExtendsQuotient", 34, {{a0, 0x80000000}, {a1, 1}}, {{regLO, 0xFFFFFFFF80000000}, {regHI, 0}}},
	{"HiLoMoves",
	 35,
	 {{a0, 0x1111222233334444}, {a1, 0x5555666677778888}},
	 {{v0, 0x1111222233334444}, {v1, 0x5555666677778888}, {regHI, 0x1111222233334444}}},
	{"Mtsab", 36, {{a0, 0x12}}, {{regSA, 7}, {v0, 7}}},
	{"Mtsah", 37, {{a0, 0x12}}, {{regSA, 14}, {v0, 14}}},
	{"MtsaMasksToFifteen", 38, {{a0, 0xFF}}, {{regSA, 15}, {v0, 15}}},
	{"BltzalNotTakenStillLinks", 39, {{a0, 5}}, {{ra, Slot(39) + 8}, {v0, 1}, {v1, 1}}},
	{"BltzalTaken", 39, {{a0, ~0ull}}, {{ra, Slot(39) + 8}, {v0, 1}, {v1, 0}}},
	{"BeqlNotTakenSkipsSlot", 40, {{a0, 1}, {a1, 2}}, {{v0, 0}, {v1, 1}}},
	{"BeqlTaken", 40, {{a0, 3}, {a1, 3}}, {{v0, 1}, {v1, 0}}},
	{"BeqNotTakenRunsSlot", 41, {{a0, 1}, {a1, 2}}, {{v0, 1}, {v1, 1}}},
	{"BeqTaken", 41, {{a0, 3}, {a1, 3}}, {{v0, 1}, {v1, 0}}},
	{"BeqComparesSixtyFourBits", 41, {{a0, 0x100000003}, {a1, 3}}, {{v0, 1}, {v1, 1}}},
	{"ExceptionInDelaySlotEndsAtVector",
	 42,
	 {{a0, 0x7FFFFFFF}, {a1, 1}, {v0, 9}},
	 {{regPC, 0x80000180}, {regEPC, Slot(42)}, {regCause, 0x80000030}, {v0, 9}}},
	{"TgeTaken", 43, {{a0, 5}, {a1, 5}}, Trapped(43)},
	{"TgeNotTaken", 43, {{a0, 4}, {a1, 5}}, NotTrapped(43)},
	{"TltiuTaken", 44, {{a0, 4}}, Trapped(44)},
	{"TltiuNotTaken", 44, {{a0, 5}}, NotTrapped(44)},
	{"JalrReadsRsBeforeLinking", 45, {{t0, Slot(45) + 16}}, {{t0, Slot(45) + 8}, {v1, 0}}},
	{"BgezalTaken", 46, {{a0, 0}}, {{ra, Slot(46) + 8}, {v1, 0}}},
	{"BnelNotTaken", 47, {{a0, 1}, {a1, 1}}, {{v0, 0}, {v1, 1}}},
	{"BlezTakenOnZero", 48, {{a0, 0}}, {{v0, 1}, {v1, 0}}},
	{"BlezNotTaken", 48, {{a0, 1}}, {{v0, 1}, {v1, 1}}},
	{"BlezSixtyFourBitNegative", 48, {{a0, 0x8000000000000000}}, {{v0, 1}, {v1, 0}}},
	{"BgtzSixtyFourBitPositive", 49, {{a0, 0x80000000}}, {{v0, 1}, {v1, 0}}},
	{"TeqiTaken", 50, {{a0, ~0ull}}, Trapped(50)},
	{"TneTaken", 51, {{a0, 1}, {a1, 2}}, Trapped(51)},
	{"TneNotTaken", 51, {{a0, 2}, {a1, 2}}, NotTrapped(51)},
	{"WritesToZeroAreSkipped", 52, {{a0, 1}, {a1, 2}}, {{0, 0}}},
	{"SyncAndPrefDoNothing", 53, {{a0, 0x1000}}, {{regPC, Slot(54)}, {regCause, 0}}},
	{"Jal", 54, {}, {{ra, Slot(54) + 8}, {v0, 1}, {v1, 0}}},
	{"Jr", 55, {{a0, Slot(55) + 12}}, {{v0, 1}, {v1, 0}}},
};

class IntegerInstructionTest : public EeStateTest, public testing::WithParamInterface<IntegerCase>
{
protected:
	// Loads the program once for the whole suite. The cases share that memory, so a row whose
	// instruction stored into the program would break the ones after it.
	static void SetUpTestSuite()
	{
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_INTEGER_CASES_BIN, casesBase);
	}
};

// The inputs go in before the run and the results are read through the same ids, so pc, HI, LO and
// Cause are handled like any register.
TEST_P(IntegerInstructionTest, Case)
{
	ConsoleCapture capture; // traps and delay-slot exceptions log
	const IntegerCase& c = GetParam();
	for (const EeStateValue& v : c.in)
		EeStateWrite(v.id, v.value);

	// The end address matters for branches and traps as well: a row that leaves the slot for the
	// exception vector has to stop there for its pc check to hold.
	EeRunRange(Slot(c.slot), Slot(c.slot + 1));

	for (const EeStateValue& v : c.out)
		EXPECT_EQ(EeStateRead(v.id), v.value) << "state id " << v.id;
	// Register zero is checked after each row over all 128 bits, by joining both halves, so a
	// stray write is caught whatever instruction made it.
	EXPECT_EQ(cpuRegs.gpr[0].UD[0] | cpuRegs.gpr[0].UD[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegerInstructionTest, testing::ValuesIn(integerCases),
						 [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

// The registers are 128 bits wide, and integer instructions write the low 64. The table compares
// low halves, so this case fills the upper one with a pattern that ADDU must leave alone while it
// computes 1 + 2 = 3.
TEST_F(EeStateTest, IntegerResultsLeaveTheUpperDoublewordAlone)
{
	// This test doesn't belong to the parameterized suite and can't count on its setup having run,
	// so it loads the program itself.
	EeTestMemory::Reset();
	EeTestMemory::LoadFile(EE_INTEGER_CASES_BIN, casesBase);
	cpuRegs.gpr[v0].UD[1] = 0xDEADBEEFCAFEF00D;
	cpuRegs.gpr[a0].UD[0] = 1;
	cpuRegs.gpr[a1].UD[0] = 2;
	EeRunRange(Slot(0), Slot(1));
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 3u);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[1], 0xDEADBEEFCAFEF00Du);
}

// Uses the slot of the TGE rows with two equal operands, which is enough to trap. One line is
// expected, naming the trapping instruction itself and not the vector: slot 43 lies at 0x100000 +
// 43 x 32, so the text ends in 0x00100560.
TEST_F(EeStateTest, TrapLogsItsAddress)
{
	EeTestMemory::Reset();
	EeTestMemory::LoadFile(EE_INTEGER_CASES_BIN, casesBase);
	ConsoleCapture capture;
	cpuRegs.gpr[a0].UD[0] = 5;
	cpuRegs.gpr[a1].UD[0] = 5;
	EeRunRange(Slot(43), Slot(44));
	char expected[64];
	std::snprintf(expected, sizeof(expected), "Trap exception at 0x%08x", Slot(43));
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{expected});
}
} // namespace
