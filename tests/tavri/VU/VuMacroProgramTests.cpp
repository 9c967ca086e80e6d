// An EE program using VU0 in macro mode, run instruction by instruction by the EE interpreter over the
// EE memory block mapped through the address translation, with VU0's micro memory holding the program
// that vcallms starts.

#include "VuMachineFixture.h"

#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace vutest;

namespace
{
constexpr u32 Origin = 0x100000;
constexpr u32 Done = Origin + 0xf0;

class VuMacroProgramTest : public VuEeMemoryTest
{
protected:
	void SetUp() override
	{
		VuEeMemoryTest::SetUp();
		cpuRegs.cp0.n.Status = 0x70000000; // COP0, COP1 and COP2 usable
	}

	u32 Ram32(u32 address) const
	{
		u32 value;
		std::memcpy(&value, ram + address, 4);
		return value;
	}
};

TEST_F(VuMacroProgramTest, TransformDivideAndMicroCallRunFromEeCode)
{
	std::ifstream file(VU_MACRO_TRANSFORM_BIN, std::ios::binary);
	ASSERT_TRUE(file) << VU_MACRO_TRANSFORM_BIN;
	const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	ASSERT_GE(bytes.size(), 0x1b0u);
	std::memcpy(ram + Origin, bytes.data(), bytes.size());

	// The micro program: vi5 = 0x1234, then the E bit and its delay slot.
	Program micro;
	micro.pair(NOP(), IADDIU(vi(5), vi(0), 0x1234)).end(NOP(), NOPL()).pair(NOP(), NOPL());
	micro.loadInto(VU0.microMem, 0x100);

	cpuRegs.pc = Origin;
	int steps = 0;
	while (cpuRegs.pc != Done && steps < 64)
	{
		eeInterpExecOne();
		++steps;
	}
	ASSERT_EQ(cpuRegs.pc, Done) << "after " << steps << " instructions";
	EXPECT_EQ(steps, 60) << "19 instructions, then the zero words (NOPs) up to done";

	// A = (1, 2, 3, 4), B = (2, 0.5, 4, 8): B * (A.x + A.z + A.w) = (16, 4, 32, 64); Q = A.w / B.y = 8,
	// A * Q = (8, 16, 24, 32).
	const u32 transform[4] = {0x41800000, 0x40800000, 0x42000000, 0x42800000};
	const u32 scaled[4] = {0x41000000, 0x41800000, 0x41c00000, 0x42000000};
	for (u32 l = 0; l < 4; ++l)
	{
		EXPECT_EQ(Ram32(Origin + 0x180 + l * 4), transform[l]) << "lane " << l;
		EXPECT_EQ(Ram32(Origin + 0x190 + l * 4), scaled[l]) << "lane " << l;
		EXPECT_EQ(VU0.VF[3].UL[l], transform[l]) << "lane " << l;
		EXPECT_EQ(VU0.VF[6].UL[l], scaled[l]) << "lane " << l;
		EXPECT_EQ(VU0.VF[1].UL[l], Ram32(Origin + 0x100 + l * 4)) << "lane " << l;
		EXPECT_EQ(VU0.VF[2].UL[l], Ram32(Origin + 0x110 + l * 4)) << "lane " << l;
	}
	EXPECT_EQ(VU0.VI[REG_Q].UL[0], 0x41000000u);
	EXPECT_EQ(VU0.VI[5].UL[0], 0x1234u);
	EXPECT_EQ(Ram32(Origin + 0x1a0), 0x1234u) << "cfc2.i read the micro program's marker";
	EXPECT_EQ(cpuRegs.gpr[12].UD[0], 0x1234u);
	EXPECT_FALSE(Busy(0)) << "the micro program ended at its E bit";
}
} // namespace
