/*
 * Checks the IPU, GIF and VIF registers by writing through the page routines and comparing the
 * image, unit state, scheduled interrupts and console lines. Tests often seed the image with
 * eeHw32, which bypasses the handlers, and then make the one handler write under test, so the two
 * kinds of access are not interchangeable. Table-driven tests seed their state again for each row.
 * Tests that use the VU1 worker wait until it is idle before they look at its copy or its results.
 */
#include "DataPathFixture.h"

#include "GS/Gif.h"
#include "Hw/DataPathRegs.h"
#include "Hw/Dma.h"
#include "Hw/FifoPorts.h"
#include "IPU/Ipu.h"
#include "VIF/VifUnpack.h"
#include "VU/MtvuThread.h"
#include "VU/VuMachineLink.h"
#include "VU/VuRegisters.h"

namespace
{
constexpr u32 IPU_CMD = 0x10002000, IPU_CTRL = 0x10002010, IPU_TOP = 0x10002030;
constexpr u32 VIF0_STAT = 0x10003800, VIF0_FBRST = 0x10003810, VIF0_ERR = 0x10003820, VIF0_MARK = 0x10003830;
constexpr u32 VIF1_STAT = 0x10003c00, VIF1_FBRST = 0x10003c10, VIF1_ERR = 0x10003c20, VIF1_MSKPATH3 = 0x10003cf0;
// Offsets from a unit's register base, not full addresses; the four words of each group are 0x10
// apart.
constexpr u32 VIF_ROW0 = 0x100, VIF_COL0 = 0x140;
constexpr u32 IpuInputPort = 0x10007010;

// ---- IPU ----
class IpuRegisterTest : public DataPathTest
{
protected:
	void SetUp() override
	{
		DataPathTest::SetUp();
		ipuHardReset();
		// Done after the reset, so the image starts at zero whatever the reset wrote there.
		std::memset(&eeHwRegs[0x2000], 0, 0x100);
		eeHw32(INTC_STAT) = 0;
	}
};

TEST_F(IpuRegisterTest, IntraDcPrecisionThreeBecomesNineBits)
{
	ConsoleCapture console;
	Write32(IPU_CTRL, 3u << 16);
	// Bits 16-17 hold the precision: the 3 written is stored as 1, the code for 9 bits.
	EXPECT_EQ((Read32(IPU_CTRL) >> 16) & 3, 1u);
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"IPU Invalid Intra DC Precision, switching to 9 bits"}));
}

TEST_F(IpuRegisterTest, ReadsRepeatEvery256BytesWritesDoNot)
{
	Write32(IPU_CTRL, 2u << 16);
	// Only the low eight address bits count for the read: 0x110 falls on 0x10, the control
	// register.
	EXPECT_EQ(Read32(0x10002110), Read32(IPU_CTRL)) << "the control register, mirrored";
	EXPECT_EQ(Read32(0x10002110) & 0x30000, 0x20000u);
	Write32(0x10002110, 0x30000); // no precision rule: only the image word
	EXPECT_EQ(eeHw32(0x10002110), 0x30000u);
	EXPECT_EQ((eeHw32(IPU_CTRL) >> 16) & 3, 2u);
	// Beyond the four registers a read is the image word of its own address, not a register.
	eeHw32(0x10002050) = 0x5050;
	EXPECT_EQ(Read32(0x10002050), 0x5050u);
	EXPECT_EQ(Read32(0x10002150), 0x5050u);
	eeHw32(0x10002054) = 0x5454;
	EXPECT_EQ(Read64(0x10002150), (0x5454ull << 32) | 0x5050);
}

TEST_F(IpuRegisterTest, SixtyFourBitControlWriteIsStoredRaw)
{
	ConsoleCapture console;
	Write64(IPU_CTRL, 0x0000123440030000ull); // reset request and precision 3
	// A 32-bit write would have turned precision 3 into 1 and printed a line; the unchanged 3 and
	// the silent console show that this path applies neither rule.
	EXPECT_EQ(eeHw32(IPU_CTRL), 0x40030000u);
	EXPECT_EQ(eeHw32(IPU_CTRL + 4), 0x1234u);
	EXPECT_TRUE(console.Lines().empty());
}

TEST_F(IpuRegisterTest, ABusyIpuRunsItsWorkBeforeARead)
{
	Write32(IPU_CMD, 4u << 28); // FDEC: waits for input
	ASSERT_TRUE(eeHw32(IPU_CTRL) & IpuBusyBit);
	// Little-endian storage puts byte 01 first in the stream, so FDEC sees 01 02 03 04 and returns
	// 0x01020304.
	const u128 data = u128::From64(0x0807060504030201ull, 0);
	Page(IpuInputPort).w128(IpuInputPort, &data);
	EXPECT_TRUE(eeHw32(IPU_CTRL) & IpuBusyBit) << "the FIFO had room: the command did not run";
	EXPECT_EQ(Read32(IPU_CMD), 0x01020304u) << "the read ran FDEC first: the next 32 bits, first byte on top";
	EXPECT_FALSE(eeHw32(IPU_CTRL) & IpuBusyBit);
}

struct IpuCommandCase
{
	u32 code;
	bool interrupt; // INTC source 8 raised at once
	bool busy;      // IPU_CTRL busy with an empty input FIFO
	bool cmdBusy;   // IPU_CMD bit 63
	bool topBusy;   // IPU_TOP bit 63
};

TEST_F(IpuRegisterTest, EveryCommandCode)
{
	// Codes 0 and 9 finish at once and raise the interrupt, 1 to 8 stay busy waiting for input,
	// and 10 to 15 do nothing visible. Among the busy ones, 1 to 4 also mark IPU_TOP, and 3 and 4
	// mark IPU_CMD as well.
	const IpuCommandCase cases[] = {
		{0, true, false, false, false},   {1, false, true, false, true},    {2, false, true, false, true},
		{3, false, true, true, true},     {4, false, true, true, true},     {5, false, true, false, false},
		{6, false, true, false, false},   {7, false, true, false, false},   {8, false, true, false, false},
		{9, true, false, false, false},   {10, false, false, false, false}, {11, false, false, false, false},
		{12, false, false, false, false}, {13, false, false, false, false}, {14, false, false, false, false},
		{15, false, false, false, false},
	};
	for (const IpuCommandCase& c : cases)
	{
		SCOPED_TRACE(c.code);
		// Without a reset for each row, a command still waiting from the previous row would hold
		// the busy bits.
		ipuHardReset();
		std::memset(&eeHwRegs[0x2000], 0, 0x40);
		eeHw32(INTC_STAT) = 0;
		// Codes 7 and 8 take a count in their low bits; 1 gives them work to wait for.
		const u32 word = (c.code << 28) | (c.code == 7 || c.code == 8 ? 1 : 0);
		Write32(IPU_CMD, word);
		EXPECT_EQ((eeHw32(INTC_STAT) >> 8) & 1, c.interrupt ? 1u : 0u);
		EXPECT_EQ((eeHw32(IPU_CTRL) >> 31) & 1, c.busy ? 1u : 0u);
		// Bit 63 of the 64-bit register is bit 31 of the word at offset 4.
		EXPECT_EQ((eeHw32(IPU_CMD + 4) >> 31) & 1, c.cmdBusy ? 1u : 0u);
		EXPECT_EQ((eeHw32(IPU_TOP + 4) >> 31) & 1, c.topBusy ? 1u : 0u);
	}
}

TEST_F(IpuRegisterTest, BitPointerAdvanceAndThresholds)
{
	Write32(IPU_CMD, 0x00000000 | 0x25); // BCLR with a bit pointer of 0x25
	EXPECT_EQ(Read32(0x10002020) & 0x7F, 0x25u);
	Write32(IPU_CMD, (9u << 28) | 0x00AB00CD); // SETTH
	// The low half of the command word sets the first threshold and the upper half the second:
	// 0x00AB00CD gives 0xCD and 0xAB.
	EXPECT_EQ(ipuTh0, 0xCD);
	EXPECT_EQ(ipuTh1, 0xAB);
}

// ---- GIF ----
TEST_F(DataPathTest, GifControlResetsAndPauses)
{
	struct Case
	{
		u32 value;
		u32 ctrl;      // GIF_CTRL after the write
		u32 statPause; // GIF_STAT bit 3
		bool reset;    // GIF_STAT's other bits cleared
	};
	// Bit 0 resets and bit 3 pauses. In 9 both are set and the reset wins, leaving no pause; 0xF6
	// has neither, so nothing is stored and the path states stay.
	const Case cases[] = {{8, 8, 8, false}, {9, 0, 0, true}, {1, 0, 0, true}, {0xF6, 0, 0, false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.value);
		gifUnitReset(false);
		// Seeded after the unit reset, so the write under test is what clears these bits or leaves
		// them.
		eeHw32(GIF_STAT) = 0x00000C00; // path states the reset clears
		Write32(GIF_CTRL, c.value);
		EXPECT_EQ(eeHw32(GIF_CTRL), c.ctrl);
		EXPECT_EQ(eeHw32(GIF_STAT) & 8, c.statPause);
		EXPECT_EQ(eeHw32(GIF_STAT) & 0xC00, c.reset ? 0u : 0xC00u);
	}
}

TEST_F(DataPathTest, GifModeMirrorsIntoStatus)
{
	Write32(GIF_MODE, 5);
	EXPECT_EQ(eeHw32(GIF_STAT) & 5, 5u);
	Write32(GIF_MODE, 0xFFFFFFFA);
	EXPECT_EQ(eeHw32(GIF_MODE), 0xFFFFFFFAu);
	// Only bits 0 and 2 are copied to the status: 0xFFFFFFFA has both clear, and its set bits 1
	// and 3 do not show up.
	EXPECT_EQ(eeHw32(GIF_STAT) & 0xF, 0u);
	Write32(0x10003040, 0x1234); // any other GIF word is the image
	EXPECT_EQ(Read32(0x10003040), 0x1234u);
}

TEST_F(DataPathTest, OphFlagHackTogglesBitNineOnEveryRead)
{
	eeHw32(GIF_STAT) = 0x10;
	EXPECT_EQ(Read32(GIF_STAT), 0x10u);
	EXPECT_EQ(Read32(GIF_STAT), 0x10u);
	EmuConfig.Gamefixes.OPHFlagHack = true;
	const u32 first = Read32(GIF_STAT);
	const u32 second = Read32(GIF_STAT);
	// Only the difference between two reads is checked, so the test does not depend on which state
	// the toggle starts in.
	EXPECT_EQ(first ^ second, 0x200u);
	EXPECT_EQ(first & ~0x200u, 0x10u);
}

// ---- VIF ----
TEST_F(DataPathTest, VifStatusWrites)
{
	eeHw32(VIF0_STAT) = 0x1F000003;
	Write32(VIF0_STAT, 0);
	EXPECT_EQ(eeHw32(VIF0_STAT), 0x1F000003u) << "VIF0_STAT is read-only";

	eeHw32(VIF1_STAT) = 0x00000041;
	vif1.downloadSize = 20;
	Write32(VIF1_STAT, 0xFFFFFFFF);
	// The seeded 0x41 survives a write of all ones: of the written bits only FDR gets through, and
	// 20 pending quadwords are shown as 16.
	EXPECT_EQ(eeHw32(VIF1_STAT), 0x00000041u | (1u << 23) | (16u << 24)) << "FDR and FQC = min(pending, 16)";
	vif1.downloadSize = 5;
	Write32(VIF1_STAT, 1u << 23);
	EXPECT_EQ(eeHw32(VIF1_STAT) >> 24, 5u);
	Write32(VIF1_STAT, 0);
	EXPECT_EQ(eeHw32(VIF1_STAT), 0x00000041u) << "no FDR: no FIFO count";
}

TEST_F(DataPathTest, ChangingDirectionWhileStalledStopsTheChannel)
{
	DevelLogEnabled = true;
	ConsoleCapture console;
	// A stall bit with FDR clear, so the write below, which sets FDR, is a change of direction
	// during a stall.
	eeHw32(VIF1_STAT) = 0x100;
	vif1.done = true;
	dmaChannelRegs(1).qwc = 0x10007;
	dmaChannelRegs(1).chcr = 0x185;
	Write32(VIF1_STAT, 1u << 23);
	// The message shows only the low 16 bits of QWC: 0x10007 is printed as 7.
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"changing dir when vif1 fifo stalled done = 1 qwc = 7"}));
	// Bit 8, the channel's running bit, is the one removed from 0x185.
	EXPECT_EQ(dmaChannelRegs(1).chcr, 0x85u);
	console.Clear();
	Write32(VIF1_STAT, 1u << 23); // no change of direction: nothing said
	EXPECT_TRUE(console.Lines().empty());
}

TEST_F(DataPathTest, MarkWriteClearsTheMarkBit)
{
	eeHw32(VIF0_STAT) = 0x41;
	Write32(VIF0_MARK, 0xBEEF);
	EXPECT_EQ(eeHw32(VIF0_MARK), 0xBEEFu);
	// The mark flag is bit 6, so 0x41 becomes 0x01 and the status in the low bits stays.
	EXPECT_EQ(eeHw32(VIF0_STAT), 0x01u);
}

TEST_F(DataPathTest, ResetKeepsRowAndColAndStopsTheChannel)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		const u32 base = unit ? Vif1RegsAddr : Vif0RegsAddr;
		VifState& vif = vifStates[unit];
		for (u32 i = 0; i < 4; ++i)
		{
			vif.row[i] = 0x100 + i;
			vif.col[i] = 0x200 + i;
		}
		vif.cmd = 0x6C;
		vif.tagSize = 9;
		vif.stalled = true;
		vif.downloadSize = 3;
		dmaChannelRegs(unit).chcr = 0x145;
		dmaChannelRegs(unit).qwc = 12;
		// All ones, so the value left after the reset shows exactly which status bits it clears.
		eeHw32(base) = 0xFFFFFFFF;
		eeHw32(base + 0x20) = 7;
		eeHw32(0x10004000 + unit * 0x1000) = 0xAA;
		eeHw32(GIF_STAT) = 0x2;
		// Seeded for both units, so the VIF0 pass proves that its reset leaves the path-3 mask
		// alone.
		eeHw32(VIF1_MSKPATH3) = 0x8000;
		cpuRegs.interrupt = 0xFFF;
		Write32(base + 0x10, 1);

		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_EQ(vif.row[i], 0x100 + i);
			EXPECT_EQ(vif.col[i], 0x200 + i);
		}
		EXPECT_EQ(vif.cmd, 0u);
		EXPECT_EQ(vif.tagSize, 0u);
		EXPECT_EQ(vif.downloadSize, 0u);
		EXPECT_TRUE(vif.done);
		EXPECT_FALSE(vif.stalled);
		EXPECT_EQ(dmaChannelRegs(unit).chcr, 0x45u);
		EXPECT_EQ(dmaChannelRegs(unit).qwc, 0u);
		// Both units lose bits 0-1, 8-11 and 24-27. VIF1 also loses bit 23 (FDR) and bit 28, since
		// its FIFO count is one bit wider.
		EXPECT_EQ(eeHw32(base), unit ? 0xE07FF0FCu : 0xF0FFF0FCu);
		EXPECT_EQ(eeHw32(base + 0x20), 0u) << "ERR";
		EXPECT_EQ(eeHw32(0x10004000 + unit * 0x1000), 0u) << "the FIFO page's first quadword";
		EXPECT_EQ(eeHw32(base + 0x10), 0u) << "FBRST is never stored";
		// VIF0 has one interrupt source, 0; VIF1 has two, 1 and 10, and its reset unschedules
		// both.
		EXPECT_EQ(cpuRegs.interrupt, unit ? 0xFFFu & ~((1u << 1) | (1u << 10)) : 0xFFEu);
		EXPECT_EQ(eeHw32(GIF_STAT), unit ? 0u : 2u) << "VIF1 releases its path-3 mask";
		EXPECT_EQ(eeHw32(VIF1_MSKPATH3), unit ? 0u : 0x8000u);
	}
}

TEST_F(DataPathTest, BreakAndStop)
{
	ConsoleCapture console;
	eeHw32(VIF1_STAT) = 0x3;
	cpuRegs.interrupt = 0xFFF;
	Write32(VIF1_FBRST, 2);
	// A break clears the status in bits 0-1 and sets bit 9; the stop below sets bit 8 instead.
	EXPECT_EQ(eeHw32(VIF1_STAT), 0x200u);
	EXPECT_EQ(cpuRegs.interrupt, 0xFFFu & ~((1u << 1) | (1u << 10)));
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"vif1 force break"}));

	eeHw32(VIF0_STAT) = 0x3;
	cpuRegs.interrupt = 0xFFF;
	Write32(VIF0_FBRST, 4);
	EXPECT_EQ(eeHw32(VIF0_STAT), 0x100u);
	EXPECT_TRUE(vif0.stalled);
	EXPECT_EQ(cpuRegs.interrupt, 0xFFFu) << "a VIF0 stop leaves its source scheduled";

	// The interrupt word is not seeded again: the 0xFFF that the VIF0 stop left in place is the
	// start value for this stop.
	eeHw32(VIF1_STAT) = 0x3;
	Write32(VIF1_FBRST, 4);
	EXPECT_EQ(eeHw32(VIF1_STAT), 0x100u);
	EXPECT_TRUE(vif1.stalled);
	EXPECT_EQ(cpuRegs.interrupt, 0xFFFu & ~((1u << 1) | (1u << 10))) << "a VIF1 stop unschedules its sources";
}

struct StallCancelCase
{
	u32 unit;
	u32 stat;     // STAT before
	bool stalled; // the unit's stalled mark
	bool running; // CHCR STR
	u32 mfifo;    // DMAC_CTRL bits 2-3
	bool eeTimingHack;
	s32 source; // -1: nothing scheduled
	s32 delay;
};

TEST_F(DataPathTest, StallCancelReschedulesAStalledRunningChannel)
{
	// The source depends on the unit and the MFIFO field: VIF1 with field 2 uses source 10, VIF1
	// with 0 or 3 uses source 1, and VIF0 keeps source 0 even with 2. The delay is 8 cycles with
	// the timing hack and 0 without it. The rows with -1 each lack one condition: a stall bit in
	// 8-10, the stalled mark, or a running channel.
	const StallCancelCase cases[] = {
		{0, 0x100, true, true, 0, false, 0, 0},   {0, 0x400, true, true, 2, true, 0, 8},
		{1, 0x200, true, true, 0, false, 1, 0},   {1, 0x100, true, true, 2, false, 10, 0},
		{1, 0x100, true, true, 3, true, 1, 8},    {1, 0x800, true, true, 0, false, -1, 0}, // bit 11 only
		{1, 0x100, false, true, 0, false, -1, 0}, {1, 0x100, true, false, 0, false, -1, 0},
	};
	for (const StallCancelCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "unit " << c.unit << " stat " << c.stat);
		const u32 base = c.unit ? Vif1RegsAddr : Vif0RegsAddr;
		// Bits 12-13 are set as well, to show that the cancel clears them with the stall bits,
		// while 0x41 lies outside its mask and stays.
		eeHw32(base) = c.stat | 0x3000 | 0x41;
		vifStates[c.unit].stalled = c.stalled;
		dmaChannelRegs(c.unit).chcr = c.running ? 0x100 : 0;
		eeHw32(DMAC_CTRL) = 1 | (c.mfifo << 2);
		EmuConfig.Gamefixes.EETimingHack = c.eeTimingHack;
		cpuRegs.interrupt = 0;
		// A nonzero marker: it becomes 0 only if the cancel releases the stall.
		vifCycles = 77;
		Write32(base + 0x10, 8);
		EXPECT_EQ(eeHw32(base), 0x41u) << "bits 8-13 cleared";
		if (c.source < 0)
			EXPECT_EQ(cpuRegs.interrupt, 0u);
		else
		{
			EXPECT_EQ(cpuRegs.interrupt, 1u << c.source);
			EXPECT_EQ(cpuRegs.eCycle[c.source], c.delay);
			EXPECT_EQ(cpuRegs.sCycle[c.source], cpuRegs.cycle);
		}
		// Releasing the stall does not need a running channel: the last row schedules nothing and
		// still clears vifCycles.
		const bool released = (c.stat & 0x700) && c.stalled;
		EXPECT_EQ(vifCycles, released ? 0u : 77u);
	}
}

TEST_F(DataPathTest, FbrstBitsActInOrder)
{
	ConsoleCapture console;
	// Stop, then cancel: the cancel sees the stop's bit and the stalled mark it just set.
	dmaChannelRegs(0).chcr = 0x100;
	// 0xC is stop (4) and cancel (8). In the opposite order the cancel would find no stall,
	// schedule nothing, and the stop's bit 8 would remain.
	Write32(VIF0_FBRST, 0xC);
	EXPECT_EQ(eeHw32(VIF0_STAT) & 0x3F00, 0u);
	EXPECT_EQ(cpuRegs.interrupt, 1u);
	// Reset, then break: the break's bit survives the reset's mask.
	cpuRegs.interrupt = 0;
	// 3 is reset (1) and break (2). In the opposite order the reset would clear the break's bit 9.
	Write32(VIF1_FBRST, 3);
	EXPECT_EQ(eeHw32(VIF1_STAT), 0x200u);
	EXPECT_TRUE(vif1.done);
}

// ROW/COL live in the VIF's state (and, for VIF1 under the VU1 worker, in the worker's copy), not in the image.
TEST_F(DataPathTest, RowAndColWithoutTheWorker)
{
	for (u32 unit : {0u, 1u})
	{
		const u32 base = unit ? Vif1RegsAddr : Vif0RegsAddr;
		for (u32 i = 0; i < 4; ++i)
		{
			// The values differ by unit, register group and index, so a write that lands in the
			// wrong slot fails the checks below.
			Write32(base + VIF_ROW0 + i * 16, 0x1000 * (unit + 1) + i);
			Write32(base + VIF_COL0 + i * 16, 0x2000 * (unit + 1) + i);
		}
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_EQ(vifStates[unit].row[i], 0x1000 * (unit + 1) + i);
			EXPECT_EQ(vifStates[unit].col[i], 0x2000 * (unit + 1) + i);
			// The image word stays zero, so the value read back on the next line comes from the
			// unit's state.
			EXPECT_EQ(eeHw32(base + VIF_ROW0 + i * 16), 0u);
			EXPECT_EQ(Read32(base + VIF_COL0 + i * 16), 0x2000 * (unit + 1) + i);
		}
	}
}

TEST_F(DataPathTest, Vif1RowAndColGoThroughTheWorker)
{
	// The thread object is global and may already be running from another test.
	if (!vu1Thread.IsRunning())
		vu1Thread.Start();
	// All three settings are made before vu1WorkerInUse is asked; the fixture's TearDown takes
	// them back.
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	ASSERT_TRUE(vu1WorkerInUse());

	Write32(Vif1RegsAddr + VIF_ROW0 + 0x20, 0xABCD);
	Write32(Vif1RegsAddr + VIF_COL0 + 0x30, 0x1234);
	// The worker fills its copy on its own thread, so reading it before it is idle would be a data
	// race.
	vu1Thread.WaitUntilIdle();
	u32 copy[8];
	std::memcpy(copy, vu1Thread.vif, sizeof(copy));
	// ROW takes words 0-3 of the copy and COL words 4-7: ROW offset 0x20 is word 2, and COL offset
	// 0x30 is word 4 + 3 = 7.
	EXPECT_EQ(copy[2], 0xABCDu) << "the four ROW words were queued to the worker";
	EXPECT_EQ(copy[7], 0x1234u);

	// Reads take the worker's copy (after it is idle), not the EE side's.
	vif1.row[2] = 0x5555;
	EXPECT_EQ(Read32(Vif1RegsAddr + VIF_ROW0 + 0x20), 0xABCDu);
	// VIF0 never involves the worker.
	Write32(Vif0RegsAddr + VIF_ROW0, 0x77);
	EXPECT_EQ(Read32(Vif0RegsAddr + VIF_ROW0), 0x77u);
	vu1Thread.WaitUntilIdle();
	std::memcpy(copy, vu1Thread.vif, sizeof(copy));
	// Word 0 is still the zero queued with the ROW words above; 0x77 would mean that the VIF0
	// write had reached the worker.
	EXPECT_EQ(copy[0], 0u);
}

TEST_F(DataPathTest, VifRegistersForVuPicksTheUnitsBlock)
{
	EXPECT_EQ(&VifRegistersForVu(VU1), &vif1Regs());
	EXPECT_EQ(&VifRegistersForVu(VU0), &vif0Regs());
}
// While the worker runs VU1, VIF1's unpack is handed to it and runs on the worker's own state: with MODE 1 the
// ROW added is the worker's copy (written through the ROW registers), not the EE side's.
TEST_F(DataPathTest, Vif1UnpackRunsOnTheWorkersCopy)
{
	alignas(16) static u8 vuMemory[VuMemory::BlockSize];
	// A nonzero fill, so memory that the unpack did not write cannot look like a result.
	std::memset(vuMemory, 0xCD, sizeof(vuMemory));
	vuSetMemoryBase(vuMemory);
	vif1Reset();
	if (!vu1Thread.IsRunning())
		vu1Thread.Start();
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	ASSERT_TRUE(vu1WorkerInUse());
	dataPathConnectUnits();

	for (u32 i = 0; i < 4; i++)
		Write32(Vif1RegsAddr + VIF_ROW0 + i * 0x10, 0x100 * (i + 1));
	// The worker must have taken the ROW values before the EE side's copy is overwritten below.
	vu1Thread.WaitUntilIdle();
	for (u32 i = 0; i < 4; i++)
		vif1.row[i] = 0x7000;

	VifRegisters& regs = vif1Regs();
	regs.cycle.value.cl = 1;
	regs.cycle.value.wl = 1;
	regs.mode.value = 1;
	regs.code.value = 0x6Cu << 24 | 1u << 16 | 2; // V4-32, one vector, to qword 2
	vif1.cmd = 0x6C;
	vifBeginUnpack(1);
	alignas(16) const u32 data[8] = {1, 2, 3, 4};
	vifStates[1].packetSize = 4;
	// Returns the words consumed: one V4-32 vector is four words.
	EXPECT_EQ(nVifRunUnpack(1, data), 4u);
	// The call above only hands the unpack over; VU memory holds the result once the worker is
	// idle.
	vu1Thread.WaitUntilIdle();

	u32 out[4];
	// Copied out before the next line detaches the memory. The worker hook and the machine link
	// are undone before the checks, so later tests do not inherit them.
	std::memcpy(out, vuRegs[1].dataMem + 2 * 16, sizeof(out));
	vuSetMemoryBase(nullptr);
	vif1QueueWorkerUnpack = nullptr;
	vuResetMachineLink();
	// MODE 1 adds ROW to the data, so the first word is 0x100 + 1 and the last 0x400 + 4.
	EXPECT_EQ(out[0], 0x101u);
	EXPECT_EQ(out[1], 0x202u);
	EXPECT_EQ(out[2], 0x303u);
	EXPECT_EQ(out[3], 0x404u);
}

} // namespace
