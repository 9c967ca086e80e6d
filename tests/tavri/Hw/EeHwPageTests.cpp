/*
 * Checks how the EE register pages treat each access width, from single bytes up to 128 bits. The
 * tests seed the image through eeHw32 or the counter structs, go through the fixture's Read and
 * Write helpers or a page's own routines, then compare the image with the recorded unit calls.
 * That call list grows until it is cleared, so an expected list also holds the calls made earlier
 * in the same test.
 */
#include "HwFixture.h"

#include "ConsoleCapture.h"

#include "Utilities/VirtualMemory.h"

namespace
{
using EeHwPageTest = HwTest;

constexpr u32 RCNT0_COUNT = 0x10000000;
constexpr u32 RCNT2_MODE = 0x10001010;
constexpr u32 VIF0_MADR = 0x10008010;

TEST_F(EeHwPageTest, EightBitReadsGiveTheImageByteWithoutTheRegistersRule)
{
	// The image is little endian, so offset 1 of 0x11223344 is 0x33.
	eeHw32(RCNT0_COUNT) = 0x11223344;
	EXPECT_EQ(Read8(RCNT0_COUNT + 1), 0x33);
	EXPECT_TRUE(Calls().empty());           // the running count was not asked
	EXPECT_EQ(Read16(RCNT0_COUNT), 0xbc00); // a 16-bit read is the register: the count's low half
	EXPECT_EQ(Calls(), (std::vector<std::string>{"rcntReadCount 0"}));
	eeHw32(0x10002040) = 0xa1b2c3d4;
	EXPECT_EQ(Read8(0x10002043), 0xa1);
	eeHw32(0x10004000) = 0x99;
	EXPECT_EQ(Read8(0x10004000), 0x99);
	EXPECT_EQ(Calls().size(), 1u); // neither the IPU nor the FIFO port was asked
}

TEST_F(EeHwPageTest, TheCounterPagesShowSixteenBitsAtMost)
{
	// The mode is seeded with high bits set to show the cut: 0xfffff3c7 must read as 0xf3c7.
	eeCounters[2].mode = 0xfffff3c7;
	eeHw32(0x10001040) = 0xdeadbeef;
	EXPECT_EQ(Read32(RCNT2_MODE), 0xf3c7u);
	EXPECT_EQ(Read32(0x10001040), 0xbeefu);
	EXPECT_EQ(Read32(RCNT0_COUNT), 0xbc00u);
	// All ones beforehand, so an upper half the routine fails to write would show.
	u64 wide = ~0ull;
	eeHwPageRoutines(1).r64(0x10001040, &wide);
	EXPECT_EQ(wide, 0xbeefu);
}

TEST_F(EeHwPageTest, WideAccessesUseTheLowWordOutsideTheIpuAndFifoPages)
{
	Write64(DMAC_CTRL, 0xffffffff00000005ull);
	EXPECT_EQ(eeHw32(DMAC_CTRL), 5u);
	EXPECT_EQ(eeHw32(DMAC_CTRL + 4), 0u);
	// The low word of the low half is 0xabcd0; 0x12345678 and the upper 64 bits must leave no
	// trace in the next word.
	Write128(VIF0_MADR, u128::From64(0x1234567800000000ull | 0xabcd0, 0xffffffffffffffffull));
	EXPECT_EQ(eeHw32(VIF0_MADR), 0xabcd0u);
	EXPECT_EQ(eeHw32(VIF0_MADR + 4), 0u);
	u128 out = u128::From64(~0ull, ~0ull);
	eeHwPageRoutines(8).r128(VIF0_MADR, &out);
	EXPECT_EQ(out, u128::From64(0xabcd0, 0));
}

TEST_F(EeHwPageTest, TheIpuPageHasSixtyFourBitRegisters)
{
	// IPU_CMD takes its command from the low word; other registers store the low 64 bits raw.
	Write64(0x10002000, 0x0000000170000000ull);
	EXPECT_EQ(Calls(), (std::vector<std::string>{"ipuWriteCommand 70000000"}));
	Calls().clear();
	Write128(0x10002010, u128::From64(0x8877665544332211ull, 0xffffffffffffffffull));
	EXPECT_TRUE(Calls().empty()); // stored raw: no control-register rule
	EXPECT_EQ(eeHw32(0x10002010), 0x44332211u);
	EXPECT_EQ(eeHw32(0x10002014), 0x88776655u);
	// The same address written with 32 bits does go through the control rule, unlike the 128-bit
	// write above.
	Write32(0x10002010, 0x40000000);
	Write32(0x10002030, 0x77);
	EXPECT_EQ(Calls(), (std::vector<std::string>{"ipuWriteControl 40000000"}));
	EXPECT_EQ(eeHw32(0x10002030), 0x77u);
	u128 out{};
	eeHwPageRoutines(2).r128(0x10002030, &out);
	EXPECT_EQ(out, u128::From64((0x64ull << 32) | 0xd47a, 0));
}

TEST_F(EeHwPageTest, SubwordWritesMergeThroughTheWordRule)
{
	// Byte 2 of 0x11223344 is 0x22, so the byte write gives 0x11aa3344 and the halfword write then
	// replaces the whole upper half.
	eeHw32(VIF0_MADR) = 0x11223344;
	Write8(VIF0_MADR + 2, 0xaa);
	EXPECT_EQ(eeHw32(VIF0_MADR), 0x11aa3344u);
	Write16(VIF0_MADR + 2, 0xbbcc);
	EXPECT_EQ(eeHw32(VIF0_MADR), 0xbbcc3344u);
	// The GIF/VIF page's merge reads through its rule.
	Write8(0x10003010, 0x12);
	EXPECT_EQ(Calls(), (std::vector<std::string>{"gifVifRead 10003010", "gifVifWrite 10003010 d412"}));
}

TEST_F(EeHwPageTest, ClearAndToggleRegistersTakeSubwordsWithoutReading)
{
	const bool devel = DevelLogEnabled;
	DevelLogEnabled = true;
	ConsoleCapture capture;
	// A write of 0xffff at offset 2 must act as 0xffff0000. Merging it with the image would write
	// all ones and clear the low flags too.
	eeHw32(INTC_STAT) = 0xffffffff;
	Write16(INTC_STAT + 2, 0xffff);
	EXPECT_EQ(eeHw32(INTC_STAT), 0x0000ffffu);
	Write8(INTC_MASK + 1, 0x01);
	EXPECT_EQ(eeHw32(INTC_MASK), 0x100u);
	eeHw32(0x1000e010) = 0x000000ff;
	Write8(0x1000e100, 0x03); // the DMAC_STAT alias
	EXPECT_EQ(eeHw32(0x1000e010), 0xfcu);
	DevelLogEnabled = devel;
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"16bit write mem = 1000f002 value ffff", "8bit write mem = 1000f011 value 1",
										"8bit write mem = 1000e100 value 3"}));
}

TEST_F(EeHwPageTest, IntcStatPollsRunToTheNextEventWhileTheSpeedHackIsOn)
{
	// The second argument of eeHwPageRoutines selects the polling variant: a read of INTC_STAT
	// moves the clock from 1000 to the event at 1800 and still returns the flags.
	eeHw32(INTC_STAT) = 4;
	const VtlbRoutineSet spin = eeHwPageRoutines(15, true);
	eeNextEventCycle = 1800;
	EXPECT_EQ(spin.r32(INTC_STAT), 4u);
	EXPECT_EQ(cpuRegs.cycle, 1800u);
	EXPECT_EQ(spin.r16(INTC_STAT), 4);
	// An event already due does not move the clock back; other registers do not move it at all.
	eeNextEventCycle = 1700;
	spin.r32(INTC_STAT);
	EXPECT_EQ(cpuRegs.cycle, 1800u);
	eeNextEventCycle = 9000;
	spin.r32(INTC_MASK);
	EXPECT_EQ(cpuRegs.cycle, 1800u);
	// The next event is still at 9000 here, so an unmoved clock shows that the plain variant does
	// not skip ahead.
	eeHwPageRoutines(15, false).r32(INTC_STAT);
	EXPECT_EQ(cpuRegs.cycle, 1800u);
}
} // namespace
