// Instruction semantics of the IOP interpreter: each case starts one slot of the IopOps program with
// registers and memory set, and checks registers and memory once the slot reached its closing loop.

#include "IopTestBus.h"

#include "IOP/R3000A.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// The index reaches past the 32 general registers: regHi, regLo and the COP0 registers use the
// same numbering through IopReg.
struct RegValue
{
	u32 reg;
	u32 value;
};
struct MemValue
{
	u32 address;
	u32 value;
};

// Slots can be shared, as several rows run the same code with other inputs. Only the registers and
// words listed in the two output lists are checked; anything else the slot changes goes unnoticed.
struct InstructionCase
{
	const char* name;
	u32 slot;
	std::vector<RegValue> regsIn;
	std::vector<MemValue> memIn;
	std::vector<RegValue> regsOut;
	std::vector<MemValue> memOut;
};

// The rows add 1 or 3 to this word address to reach the unaligned cases. With 0x44332211 in
// memory, LWL at offset 0 moves the byte 0x11 to the register's top (0x11bbccdd), and LWR at
// offset 1 moves the upper three bytes to its bottom (0xaa443322).
constexpr u32 data = 0x2000;
// RFE copies bits 5 to 2 down to bits 3 to 0 and keeps bits 5 and 4, so 0x28 becomes 0x2a: 1010
// from the shift, with bit 5 still set.
constexpr u32 status = regCop0(12);

// Signed division rounds toward zero and the remainder takes the dividend's sign: -7 / 2 gives -3
// in LO and -1 in HI. Unsigned, the same bits give 0x7ffffffc and 1. The divide by zero rows
// preset HI and LO, because the expected result is that nothing changes.
const InstructionCase instructionCases[] = {
	{"AddNeverTraps", 0, {{1, 0x7fffffff}, {2, 1}}, {}, {{3, 0x80000000}}, {}},
	{"AddiNeverTraps", 1, {{1, 0x7fffffff}}, {}, {{3, 0x80000000}}, {}},
	{"SubNeverTraps", 2, {{1, 0x80000000}, {2, 1}}, {}, {{3, 0x7fffffff}}, {}},
	{"SltiSignedSltiuUnsignedOfSignExtendedImm", 3, {{1, 0xfffffffe}}, {}, {{3, 1}, {4, 1}}, {}},
	{"SltiAndSltiuEqualOperands", 3, {{1, 0xffffffff}}, {}, {{3, 0}, {4, 0}}, {}},
	{"LogicalImmediatesZeroExtendAndLui",
	 4,
	 {{1, 0x12348765}},
	 {},
	 {{3, 0x8000}, {4, 0x1234ffff}, {5, 0x1234789a}, {6, 0x80010000}},
	 {}},
	{"RegisterCompareAndLogic",
	 5,
	 {{1, 0xffffffff}, {2, 1}},
	 {},
	 {{3, 1}, {4, 0}, {5, 1}, {6, 0xffffffff}, {7, 0xfffffffe}, {8, 0}},
	 {}},
	{"ShiftsBySa", 6, {{1, 0x80000010}}, {}, {{3, 0x100}, {4, 0x08000001}, {5, 0xf8000001}}, {}},
	{"VariableShiftsUseLowFiveBits", 7, {{1, 0x80000001}, {2, 33}}, {}, {{3, 2}, {4, 0x40000000}, {5, 0xc0000000}}, {}},
	{"MultSignedMultuUnsigned",
	 8,
	 {{1, 0xfffffffe}, {2, 3}},
	 {},
	 {{3, 0xffffffff}, {4, 0xfffffffa}, {5, 2}, {6, 0xfffffffa}},
	 {}},
	{"DivTruncatesTowardZero", 9, {{1, 0xfffffff9}, {2, 2}}, {}, {{regLo, 0xfffffffd}, {regHi, 0xffffffff}}, {}},
	{"DivByZeroLeavesHiLo",
	 9,
	 {{1, 5}, {2, 0}, {regHi, 0x1111}, {regLo, 0x2222}},
	 {},
	 {{regHi, 0x1111}, {regLo, 0x2222}},
	 {}},
	{"DivOfMinByMinusOneWraps", 9, {{1, 0x80000000}, {2, 0xffffffff}}, {}, {{regLo, 0x80000000}, {regHi, 0}}, {}},
	{"Divu", 10, {{1, 0xfffffff9}, {2, 2}}, {}, {{regLo, 0x7ffffffc}, {regHi, 1}}, {}},
	{"DivuByZeroLeavesHiLo",
	 10,
	 {{1, 5}, {2, 0}, {regHi, 0x1111}, {regLo, 0x2222}},
	 {},
	 {{regHi, 0x1111}, {regLo, 0x2222}},
	 {}},
	{"MovesToAndFromHiLo", 11, {{1, 0xaaaa}, {2, 0xbbbb}}, {}, {{3, 0xaaaa}, {4, 0xbbbb}}, {}},
	{"ResultsForR0AreDropped", 12, {{1, data}}, {{data, 0x12345678}}, {{0, 0}}, {}},
	{"LoadsExtendAndIgnoreAlignment",
	 13,
	 {{1, data}},
	 {{data, 0x80ff7f81}, {data + 4, 0x00000055}},
	 {{3, 0xffffff81}, {4, 0x81}, {5, 0xffff80ff}, {6, 0x80ff}, {7, 0x5580ff7f}},
	 {}},
	{"LwlAtOffset0", 14, {{1, data}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {{2, 0x11bbccdd}}, {}},
	{"LwlAtOffset3ReplacesWhole", 14, {{1, data + 3}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {{2, 0x44332211}}, {}},
	{"LwrAtOffset0ReplacesWhole", 15, {{1, data}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {{2, 0x44332211}}, {}},
	{"LwrAtOffset1", 15, {{1, data + 1}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {{2, 0xaa443322}}, {}},
	{"SwlAtOffset0", 16, {{1, data}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {}, {{data, 0x443322aa}}},
	{"SwlAtOffset3StoresWhole", 16, {{1, data + 3}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {}, {{data, 0xaabbccdd}}},
	{"SwrAtOffset0StoresWhole", 17, {{1, data}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {}, {{data, 0xaabbccdd}}},
	{"SwrAtOffset3", 17, {{1, data + 3}, {2, 0xaabbccdd}}, {{data, 0x44332211}}, {}, {{data, 0xdd332211}}},
	{"StoresWriteTheLowBits",
	 18,
	 {{1, data}, {2, 0x11223344}},
	 {{data, 0xffffffff}, {data + 4, 0xffffffff}, {data + 8, 0xffffffff}},
	 {},
	 {{data, 0xffffff44}, {data + 4, 0xffff3344}, {data + 8, 0x11223344}}},
	{"Cop0MovePairsShareRegisters",
	 19,
	 {{1, 0x400}, {2, 0x1234}},
	 {},
	 {{3, 0x400}, {4, 0x1234}, {5, 0x1234}, {status, 0x400}},
	 {}},
	{"RfePopsTheModeStack", 20, {{status, 0x3c}}, {}, {{status, 0x3f}}, {}},
	{"RfeKeepsBits4And5", 20, {{status, 0x28}}, {}, {{status, 0x2a}}, {}},
};

// Gives every row a fresh CPU of its own through the fixture.
class IopInstructionTest : public IopCpuFixture, public ::testing::WithParamInterface<InstructionCase>
{
};

TEST_P(IopInstructionTest, GivesTheResult)
{
	const InstructionCase& c = GetParam();
	// The program goes in before the row's registers and memory words, so that those are the last
	// thing set before the run.
	Load(IOP_OPS_BIN);
	for (const RegValue& r : c.regsIn)
		IopReg(r.reg) = r.value;
	for (const MemValue& m : c.memIn)
		IopTestBus::SetWord(m.address, m.value);

	RunSlot(c.slot);

	// No exception: the slot ran into its own closing loop.
	EXPECT_GE(psxRegs.pc, IopSlot(c.slot));
	// A slot ends where the next one begins, so a PC in this range means that neither an exception
	// nor a stray jump left it.
	EXPECT_LT(psxRegs.pc, IopSlot(c.slot + 1));
	for (const RegValue& r : c.regsOut)
		EXPECT_EQ(IopReg(r.reg), r.value) << "register " << r.reg;
	for (const MemValue& m : c.memOut)
		EXPECT_EQ(IopTestBus::Word(m.address), m.value) << std::hex << "word at 0x" << m.address;
}

// Row names become test names, so each must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, IopInstructionTest, ::testing::ValuesIn(instructionCases),
						 [](const ::testing::TestParamInfo<InstructionCase>& info) { return info.param.name; });

using IopInstructionEdgeTest = IopCpuFixture;

TEST_F(IopInstructionEdgeTest, LoadIntoR0StillReadsMemory)
{
	Load(IOP_OPS_BIN);
	IopReg(1) = data;
	RunSlot(12);
	EXPECT_EQ(IopReg(0), 0u);
	// Stops the test here when nothing was read, since front() on an empty list is undefined.
	ASSERT_FALSE(IopTestBus::reads.empty());
	// R0 stays 0 whatever is loaded, so the recorded bus access is the only proof that the load
	// took place.
	EXPECT_EQ(IopTestBus::reads.front(), data);
}

TEST_F(IopInstructionEdgeTest, GteCommandWarnsWithTheWholeWordAndExecutionGoesOn)
{
	ConsoleCapture capture;
	Load(IOP_OPS_BIN);
	RunSlot(21);
	// The message prints the full instruction word in hex, not just its function field.
	EXPECT_TRUE(ConsoleCapture::Contains(L"psx: Unimplemented op 4a180001"));
	// Set by an instruction after the command, so it shows that the warning did not end the run.
	EXPECT_EQ(IopReg(3), 1u);
}
} // namespace
