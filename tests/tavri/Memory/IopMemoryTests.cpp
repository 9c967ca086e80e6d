#include "MachineMemoryFixture.h"

#include "ConsoleCapture.h"

#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"

namespace
{
using IopMemoryTest = MachineMemoryTest;

constexpr u32 SBUS_F200 = 0x1000f200;
constexpr u32 SBUS_F210 = 0x1000f210;
constexpr u32 SBUS_F220 = 0x1000f220;
constexpr u32 SBUS_F230 = 0x1000f230;
constexpr u32 SBUS_F240 = 0x1000f240;
constexpr u32 SBUS_F260 = 0x1000f260;

TEST_F(IopMemoryTest, RamIsSeenFourTimesInTheFirstEightMegabytes)
{
	iopMemory->Main[0x12345] = 0x9a;
	for (u32 a : {0x00012345u, 0x00212345u, 0x00612345u, 0x80612345u, 0xa0212345u})
		EXPECT_EQ(iopRead8(a), 0x9a) << std::hex << a;
	iopWrite32(0x00612340, 0xdeadbeef);
	EXPECT_EQ(iopRead32(0x00012340), 0xdeadbeefu);
	EXPECT_EQ(iopRead16(0x00212342), 0xdead);
	EXPECT_EQ(iopGetReadPointer(0x00412345), iopMemory->Main + 0x12345);
	EXPECT_EQ(iopGetReadPointer(0x1f400000), nullptr);
}

TEST_F(IopMemoryTest, RamWritesInvalidateRecompiledCodeUnlessTheCacheIsIsolated)
{
	iopWrite8(0x00001003, 1);
	iopWrite16(0x00201006, 2);
	iopWrite32(0x00401008, 3);
	EXPECT_EQ(MachineMemory::Invalidations(), (std::vector<std::string>{"iop 1000 1", "iop 201004 1", "iop 401008 1"}));

	MachineMemory::Invalidations().clear();
	psxRegs.cp0[iopCop0Status] |= 0x10000;
	iopWrite32(0x00002000, 0x11111111);
	iopWrite16(0x00002004, 0x2222);
	iopWrite8(0x00002006, 0x33);
	EXPECT_EQ(iopRead32(0x00002000), 0u);
	EXPECT_EQ(iopRead32(0x00002004), 0u);
	EXPECT_TRUE(MachineMemory::Invalidations().empty());
	iopMemory->Main[0x2008] = 7;
	EXPECT_EQ(iopRead8(0x00002008), 7); // reads still work
}

TEST_F(IopMemoryTest, TheRomsAreReadOnlyAndHoldTheBios)
{
	EXPECT_EQ(iopRead32(0x1fc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
	EXPECT_EQ(iopRead32(0xbfc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
	iopWrite32(0x1fc00000 + TestBios::MarkerOffset, 0);
	iopWrite8(0x1fc00000, 0xff);
	EXPECT_EQ(iopRead32(0x1fc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
	EXPECT_EQ(eeMemory->ROM[0], 0);
	eeMemory->ROM1[0x10005] = 0x15;
	EXPECT_EQ(iopRead8(0x1e010005), 0x15);
	iopWrite8(0x1e010005, 0);
	EXPECT_EQ(eeMemory->ROM1[0x10005], 0x15);
	EXPECT_TRUE(MachineMemory::Invalidations().empty());
}

TEST_F(IopMemoryTest, TheSifRegistersAreTheEesSbusWords)
{
	eeHw32(SBUS_F200) = 0x200;
	eeHw32(SBUS_F210) = 0x210;
	eeHw32(SBUS_F220) = 0xffff;
	eeHw32(SBUS_F230) = 0x230;
	eeHw32(SBUS_F240) = 0x40;
	eeHw32(SBUS_F260) = 0x260;
	iopHw32(0x1f800050) = 0x1f800050;
	EXPECT_EQ(iopRead32(0x1d000000), 0x200u);
	EXPECT_EQ(iopRead32(0x1d000010), 0x210u);
	EXPECT_EQ(iopRead32(0x1d000020), 0xffffu);
	EXPECT_EQ(iopRead32(0x1d000030), 0x230u);
	EXPECT_EQ(iopRead32(0x1d000040), 0xf0000042u); // bits 1 and 28-31 set
	EXPECT_EQ(iopRead32(0x1d000060), 0u);
	EXPECT_EQ(iopRead32(0x1d000050), 0x1f800050u); // unlisted: the IOP hardware image word
	EXPECT_EQ(iopRead16(0x1d000040), 0x0042);
	EXPECT_EQ(iopRead16(0x1d000010), 0x0210);
	EXPECT_EQ(iopRead16(0x1d000060), 0);
	EXPECT_EQ(iopRead16(0x1d000050), 0x0050);

	iopWrite32(0x1d000020, 0x12); // clears EE-to-IOP bits 1 and 4
	EXPECT_EQ(eeHw32(SBUS_F220), 0xffedu);
	eeHw32(SBUS_F230) = 0;
	iopWrite32(0x1d000030, 0x12); // sets IOP-to-EE bits 1 and 4
	EXPECT_EQ(eeHw32(SBUS_F230), 0x12u);
	iopWrite32(0x1d000000, 0x5555);
	EXPECT_EQ(eeHw32(SBUS_F200), 0x200u);
	iopWrite32(0x1d000010, 0x77);
	EXPECT_EQ(eeHw32(SBUS_F210), 0x77u);
	iopWrite16(0x1d000010, 0x88);
	EXPECT_EQ(eeHw32(SBUS_F210), 0x88u);
	iopWrite32(0x1d000060, 1);
	EXPECT_EQ(eeHw32(SBUS_F260), 0u);
	eeHw32(SBUS_F260) = 5;
	iopWrite16(0x1d000060, 1);
	EXPECT_EQ(eeHw32(SBUS_F260), 0u);
}

TEST_F(IopMemoryTest, TheSifAreaIsTwoHundredFiftySixBytesForEveryWidth)
{
	// 8-bit accesses reach the area at the low byte of the address, wherever the address lies in the page.
	ConsoleCapture capture; // the 8-bit write is logged
	iopWrite8(0x1d000085, 0x5a);
	EXPECT_EQ(iopMemory->Sif[0x85], 0x5a);
	EXPECT_EQ(iopRead8(0x1d000085), 0x5a);
	EXPECT_EQ(iopRead8(0x1d00ff85), 0x5a); // not 64 KB past the area's start
	// The area is the last thing in the IOP block: offsets past 0xff would read behind it.
	iopMemory->Sif[0xff] = 0x77;
	EXPECT_EQ(iopRead8(0x1d0001ff), 0x77);
	// The page is no memory for the callers that read on from a pointer.
	for (u32 a : {0x1d000000u, 0x1d000085u, 0x1d00ff00u})
		EXPECT_EQ(iopGetReadPointer(a), nullptr) << std::hex << a;
}

TEST_F(IopMemoryTest, TheSifControlWordFlipsTheBitsTheIopWrites)
{
	struct Case
	{
		bool wide;
		u32 before;
		u32 value;
		u32 after;
	};
	const Case cases[] = {
		{true, 0x00000000, 0x10, 0x00000010},  // a clear bit is set
		{true, 0x00000010, 0x10, 0x00000000},  // a set bit is cleared
		{true, 0x0000d000, 0x20, 0x00002020},  // bit 5 also forces bit 13 and drops bits 12 and 14-15
		{true, 0x00012000, 0x80, 0x00012080},  // bit 7 likewise; bits 16 and up stay
		{true, 0x00000030, 0x30, 0x00002000},  // the written bits all set: all cleared (bit 5 sets 13)
		{false, 0xabcd0000, 0x10, 0xabcd0010}, // 16-bit form: only the low half is stored
		{false, 0x0000f000, 0x20, 0x00002020}, // 16-bit form keeps only bits 0-11 before setting bit 13
	};
	for (const Case& c : cases)
	{
		eeHw32(SBUS_F240) = c.before;
		if (c.wide)
			iopWrite32(0x1d000040, c.value);
		else
			iopWrite16(0x1d000040, static_cast<u16>(c.value));
		EXPECT_EQ(eeHw32(SBUS_F240), c.after) << std::hex << c.before << " " << c.value;
	}
}

TEST_F(IopMemoryTest, UnlistedSifWritesLandInTheSifArea)
{
	ConsoleCapture capture;
	iopWrite8(0x1d000085, 0xab);
	iopWrite16(0x1d000092, 0xcdef);
	iopWrite32(0x1d0000a4, 0x01234567);
	EXPECT_EQ(iopMemory->Sif[0x85], 0xab);
	EXPECT_EQ(iopMemory->Sif[0x92], 0xef);
	EXPECT_EQ(iopMemory->Sif[0x93], 0xcd);
	EXPECT_EQ(iopMemory->Sif[0xa4], 0x67);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"sw8 [0x1D000085]=0x000000AB"}));
	// A halfword at the very end stays inside the area.
	iopWrite16(0x1d0000ff, 0x1234);
	EXPECT_EQ(iopMemory->Sif[0xfe], 0x34);
}

TEST_F(IopMemoryTest, TheHardwarePagesAndDevicesGetTheirAccesses)
{
	EXPECT_EQ(iopRead8(0x1f803100), 0x10);
	iopHw8(0x1f803101) = 0x31;
	EXPECT_EQ(iopRead8(0x1f803101), 0x31);
	iopWrite32(0x1f803004, 0xaabbccdd); // this page keeps 16 bits of a word write
	EXPECT_EQ(iopHw32(0x1f803004), 0x0000ccddu);
	iopWrite32(0x1f800204, 0x11223344);
	EXPECT_EQ(iopHw32(0x1f800204), 0x11223344u);

	Calls().clear();
	EXPECT_EQ(iopRead8(0x1f402004), 0x5c);
	iopWrite8(0x1f402005, 9);
	iopRead16(0x1f900010);
	iopWrite16(0x1f900012, 0x1234);
	iopRead8(0x10000001);
	iopRead16(0x10000002);
	iopRead32(0x10000004);
	iopWrite8(0x10000001, 1);
	iopWrite16(0x10000002, 2);
	iopWrite32(0x10000004, 3);
	EXPECT_EQ(Calls(),
			  (std::vector<std::string>{"cdvdRead8 4", "cdvdWrite8 5 9", "SPU2read 1f900010", "SPU2write 1f900012 1234",
										"DEV9read8 10000001", "DEV9read16 10000002", "DEV9read32 10000004",
										"DEV9write8 10000001 1", "DEV9write16 10000002 2", "DEV9write32 10000004 3"}));
	// Nothing else answers.
	Calls().clear();
	EXPECT_EQ(iopRead32(0x1a000000), 0u);
	iopWrite32(0x1a000000, 1);
	EXPECT_TRUE(Calls().empty());
}

TEST_F(IopMemoryTest, ADecommitFreesThePageTablesAndAResetBuildsThemAgain)
{
	vm.DecommitAll();
	EXPECT_EQ(iopGetReadPointer(0), nullptr);
	vm.ResetAll();
	EXPECT_EQ(iopGetReadPointer(0), iopMemory->Main);
	EXPECT_EQ(iopRead32(0x1fc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
}
} // namespace
