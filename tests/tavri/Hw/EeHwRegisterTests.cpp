/*
 * Checks the rules behind single EE registers: counters, DMA channel control, the DMA and
 * interrupt controllers, the SBUS and RDRAM registers, source chain steps and register names. Most
 * tests seed the image directly through eeHw32, which runs no rule, then make one access through
 * the page routines and check the image, the recorded calls or the next event cycle. Channel
 * starts end in recording fakes, so no transfer runs. Starts that cannot happen yet are kept as
 * bits in dmacQueuedChannels, and later writes to DMAC_CTRL or DMAC_ENABLEW release them.
 */
#include "HwFixture.h"

#include "ConsoleCapture.h"

#include "Utilities/VirtualMemory.h"

namespace
{
using EeHwRegisterTest = HwTest;

constexpr u32 GIF_CHCR = 0x1000a000;
constexpr u32 GIF_MADR = 0x1000a010;
constexpr u32 VIF1_MADR = 0x10009010;
constexpr u32 VIF1_QWC = 0x10009020;
constexpr u32 SBUS_F220 = 0x1000f220;
constexpr u32 SBUS_F230 = 0x1000f230;
constexpr u32 SBUS_F240 = 0x1000f240;
constexpr u32 SBUS_F260 = 0x1000f260;
constexpr u32 MCH_RICM = 0x1000f430;
constexpr u32 MCH_DRD = 0x1000f440;
constexpr u32 DMAC_ENABLEW = 0x1000f590;

TEST_F(EeHwRegisterTest, CounterRegistersGoToTheCounters)
{
	// Target and hold are seeded above 16 bits to show the cut: 0x12345 reads as 0x2345 and
	// 0xabcdef as 0xcdef.
	eeCounters[0].target = 0x12345;
	eeCounters[1].hold = 0xabcdef;
	eeCounters[3].hold = 0x5555;
	// Counter 3's struct holds 0x5555 and the image 0x7777, so the read shows which of the two it
	// came from.
	eeHw32(0x10001830) = 0x7777;
	EXPECT_EQ(Read32(0x10000020), 0x2345u);
	EXPECT_EQ(Read32(0x10000830), 0xcdefu);
	EXPECT_EQ(Read32(0x10001830), 0x7777u); // counters 2 and 3 have no hold register
	EXPECT_EQ(Read32(0x10001800), 0xbc03u);
	Write32(0x10000000, 1);
	Write32(0x10000810, 2);
	Write32(0x10001020, 3);
	Write32(0x10000030, 4);
	Write32(0x10001830, 5);
	Write32(0x10000040, 6);
	// The first entry comes from the read of 0x10001800 above. The writes to 0x10001830 and
	// 0x10000040 add no entry; they land in the image, as the next two checks show.
	EXPECT_EQ(Calls(), (std::vector<std::string>{"rcntReadCount 3", "rcntWriteCount 0 1", "rcntWriteMode 1 2",
												 "rcntWriteTarget 2 3", "rcntWriteHold 0 4"}));
	EXPECT_EQ(eeHw32(0x10001830), 5u);
	EXPECT_EQ(eeHw32(0x10000040), 6u);
}

// One row of the CHCR write table: the state before the write, the value written and the state
// expected after it.
struct ChcrCase
{
	const char* what;
	// CHCR before the write. With bit 8 (STR) set, the test also queues sources 2 and 11
	// beforehand.
	u32 old;
	u32 value;
	u32 ctrl;    // DMAC_CTRL
	u32 enabler; // DMAC_ENABLER
	u32 chcr;    // CHCR afterwards
	bool started;
	// Expected dmacQueuedChannels, as source bits: 1 << 2 is the GIF channel itself.
	u32 queued;
	u32 pendingAfter; // of the channel's sources 2 and 11, pending before
};

class ChcrWrite : public EeHwRegisterTest, public ::testing::WithParamInterface<ChcrCase>
{
};

TEST_P(ChcrWrite, FollowsTheChannelAndControllerState)
{
	const ChcrCase& c = GetParam();
	eeHw32(GIF_CHCR) = c.old;
	eeHw32(DMAC_CTRL) = c.ctrl;
	eeHw32(DMAC_ENABLER) = c.enabler;
	// Bit 5 belongs to another channel and must survive every row, whatever happens to bits 2 and
	// 11.
	cpuRegs.interrupt = (1u << 2) | (1u << 11) | (1u << 5);
	dmacQueuedChannels = (c.old & 0x100) ? ((1u << 2) | (1u << 11)) : 0;
	Write32(GIF_CHCR, c.value);
	EXPECT_EQ(eeHw32(GIF_CHCR), c.chcr);
	EXPECT_EQ(Calls(), c.started ? std::vector<std::string>{"gifDmaStart 0"} : std::vector<std::string>{});
	EXPECT_EQ(dmacQueuedChannels, c.queued);
	EXPECT_EQ(cpuRegs.interrupt, c.pendingAfter | (1u << 5));
}

// Equals 0x804.
constexpr u32 Both = (1u << 2) | (1u << 11);
// Bit 16 of the enabler suspends, bit 17 does not. An idle channel takes the whole new word, so
// 0x12340000 becomes 0x4. A running one ignores all but the loss of STR: 0x70000104 written with 0
// becomes 0x70000004. A suspended one takes the low half and keeps its upper half: 0x70000104
// written with 0xabcd0185 becomes 0x70000185. Losing STR also drops the channel's queued and
// pending bits.
INSTANTIATE_TEST_SUITE_P(
	Cases, ChcrWrite,
	::testing::Values(ChcrCase{"idle, enabled: starts", 0, 0x105, 1, 0, 0x105, true, 0, Both},
					  ChcrCase{"idle, DMAE clear: queued", 0, 0x105, 0, 0, 0x105, false, 1u << 2, Both},
					  ChcrCase{"idle, suspended: queued", 0, 0x105, 1, 0x10000, 0x105, false, 1u << 2, Both},
					  ChcrCase{"idle, no STR: stored only", 0x12340000, 0x4, 1, 0, 0x4, false, 0, Both},
					  ChcrCase{"running, STR again: ignored", 0x70000104, 0x185, 1, 0, 0x70000104, false, Both, Both},
					  ChcrCase{"running, STR clear: only bit 8 drops", 0x70000104, 0, 1, 0, 0x70000004, false, 0, 0},
					  ChcrCase{"suspended, STR kept: low half replaced", 0x70000104, 0xabcd0185, 1, 0x10000, 0x70000185,
							   false, Both, Both},
					  ChcrCase{"suspended, STR clear: stopped, tag half kept", 0x70000104, 0xabcd0005, 1, 0x10000,
							   0x70000005, false, 0, 0},
					  ChcrCase{"suspend byte 2 is not suspension", 0x70000104, 0x185, 1, 0x20000, 0x70000104, false,
							   Both, Both}),
	[](const ::testing::TestParamInfo<ChcrCase>& info)
	{
		// GoogleTest accepts only letters, digits and underscores in parameter names, and the
		// names must be unique. "idle, enabled: starts" becomes "idle__enabled__starts", so two
		// descriptions must differ in more than punctuation.
		std::string name;
		for (char ch : std::string(info.param.what))
			name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
		return name;
	});

TEST_F(EeHwRegisterTest, EveryChannelStartsItsOwnRoutine)
{
	// DMAE must be set, or the writes below would queue the channels instead of starting them.
	eeHw32(DMAC_CTRL) = 1;
	// Indexed by channel number, so the order must match DmaChcrAddress and there must be an entry
	// for each of the DmaChannelCount channels.
	const char* const starts[] = {"vif0DmaStart 0",    "vif1DmaStart 0", "gifDmaStart 0",  "ipu0DmaStart 0",
								  "ipu1DmaStart 0",    "sif0DmaStart 0", "sif1DmaStart 0", "sif2DmaStart 0",
								  "sprFromDmaStart 0", "sprToDmaStart 0"};
	for (u32 n = 0; n < DmaChannelCount; ++n)
	{
		Calls().clear();
		Write32(DmaChcrAddress[n], ChcrStr);
		EXPECT_EQ(Calls(), (std::vector<std::string>{starts[n]})) << n;
		// The channel registers are a view of the image and not a copy: both expressions must give
		// the same address.
		EXPECT_EQ(&dmaChannelRegs(n).chcr, &eeHw32(DmaChcrAddress[n]));
	}
}

TEST_F(EeHwRegisterTest, TheBusyFixDropsWritesToARunningChannel)
{
	ConsoleCapture capture;
	const bool devel = DevelLogEnabled;
	DevelLogEnabled = true;
	// Set straight in the image, so the channel counts as running without a recorded start.
	eeHw32(GIF_CHCR) = ChcrStr;
	eeHw32(DMAC_CTRL) = 1;
	EmuConfig.Gamefixes.DMABusyHack = true;
	Write32(GIF_MADR, 0x1000);
	EXPECT_EQ(eeHw32(GIF_MADR), 0u);
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"Gamefix: Write to DMA addr 1000a010 while STR is busy! Ignoring"}));
	// Not while suspended, stopped, disabled or without the fix.
	for (int step = 0; step < 4; ++step)
	{
		// Each round rebuilds the full blocking state, then the switch takes away exactly one
		// condition, so a write that gets through is due to that condition alone.
		eeHw32(GIF_MADR) = 0;
		eeHw32(GIF_CHCR) = ChcrStr;
		eeHw32(DMAC_CTRL) = 1;
		eeHw32(DMAC_ENABLER) = 0;
		EmuConfig.Gamefixes.DMABusyHack = true;
		switch (step)
		{
			case 0: eeHw32(DMAC_ENABLER) = 0x10000; break;
			case 1: eeHw32(GIF_CHCR) = 0; break;
			case 2: eeHw32(DMAC_CTRL) = 0; break;
			default: EmuConfig.Gamefixes.DMABusyHack = false; break;
		}
		Write32(GIF_MADR, 0x2000);
		EXPECT_EQ(eeHw32(GIF_MADR), 0x2000u) << step;
	}
	// The controller page filters on DMAC_CTRL's own bit 8.
	EmuConfig.Gamefixes.DMABusyHack = true;
	// 0x101 is DMAE plus bit 8, the bit that is STR in a CHCR; with it set, the write to DMAC_SQWC
	// is dropped.
	eeHw32(DMAC_CTRL) = 0x101;
	Write32(DMAC_SQWC, 5);
	EXPECT_EQ(eeHw32(DMAC_SQWC), 0u);
	DevelLogEnabled = devel;
}

TEST_F(EeHwRegisterTest, SettingDmaeReleasesTheQueuedStarts)
{
	const bool devel = DevelLogEnabled;
	DevelLogEnabled = true;
	ConsoleCapture capture;
	// Bits 4-5 hold the stall source and bits 6-7 the drain. 0x30 changes the source to 3; 0xf1
	// keeps that source and changes the drain, so each field is logged once.
	Write32(DMAC_CTRL, 0x30); // stall source 3, DMAE clear: nothing queued anyway
	// Queued by hand after the first write. Two writes of 0xf1 follow, but just one start is
	// expected, because the release hangs on DMAE going from 0 to 1.
	dmacQueuedChannels = 1u << 2;
	Write32(DMAC_CTRL, 0xf1); // DMAE 0 -> 1, stall drain 3
	Write32(DMAC_CTRL, 0xf1); // no edge
	DevelLogEnabled = devel;
	EXPECT_EQ(Calls(), (std::vector<std::string>{"dmacChannelStart 0"}));
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"32bit Stall Source Changed to 3", "32bit Stall Destination Changed to 3"}));
}

TEST_F(EeHwRegisterTest, DmacStatClearsFlagsAndTogglesMasks)
{
	// Flags sit in the low half and are cleared by ones; masks sit 16 bits higher and are toggled
	// by ones. Writing 0x00040004 to 0x6 clears flag 2 and sets mask 2, giving 0x00040002; the
	// same write again only toggles the mask back.
	eeHw32(DMAC_STAT) = 0x00000006;
	Write32(DMAC_STAT, 0x00040004);
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x00040002u);
	Write32(DMAC_STAT, 0x00040004);
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x00000002u);
	// The alias works on DMAC_STAT and reads as its own (never written) word.
	Write32(0x1000e100, 0x00020002);
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x00020000u);
	EXPECT_EQ(Read32(0x1000e100), 0u);
	// A write that leaves a flag under its mask pulls the event test.
	eeHw32(DMAC_STAT) = 0x00000001;
	eeNextEventCycle = 5000;
	Write32(DMAC_STAT, 0x00010000);
	// The pull puts the event test four cycles after the current cycle, 1000 in this fixture.
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(EeHwRegisterTest, TheInterruptControllerClearsAndToggles)
{
	eeHw32(INTC_STAT) = 0x1f;
	// Ones clear: 0x1f without bits 0 and 2 is 0x1a.
	Write32(INTC_STAT, 0x5);
	EXPECT_EQ(eeHw32(INTC_STAT), 0x1au);
	eeHw32(INTC_MASK) = 0x3;
	// Ones toggle in the low half and the upper half is not stored: 0x3 with 0x00010001 gives 0x2.
	Write32(INTC_MASK, 0x00010001);
	EXPECT_EQ(eeHw32(INTC_MASK), 0x2u);
	// Unmasking a recorded source pulls the event test.
	eeNextEventCycle = 5000;
	// The mask becomes 0xa while the flags are still 0x1a, so source 3 is now both recorded and
	// unmasked.
	Write32(INTC_MASK, 0x8);
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(EeHwRegisterTest, PageFReadsAndWrites)
{
	// The image is seeded with nonzero values so that a read that forces bits or returns zero
	// differs from a plain one. For SBUS_F240, 0x1000 comes back with 0xf0000102 added.
	eeHw32(SBUS_F240) = 0x1000;
	eeHw32(SBUS_F260) = 0x1234;
	eeHw32(0x1000f130) = 7;
	eeHw32(0x1000f410) = 7;
	eeHw32(MCH_RICM) = 7;
	eeHw32(0x1000f500) = 0x99;
	EXPECT_EQ(Read32(SBUS_F240), 0xf0001102u);
	EXPECT_EQ(Read32(SBUS_F260), 0u);
	EXPECT_EQ(Read32(0x1000f130), 0u);
	EXPECT_EQ(Read32(0x1000f410), 0u);
	EXPECT_EQ(Read32(MCH_RICM), 0u);
	EXPECT_EQ(Read32(0x1000f500), 0x99u);

	// The four SBUS registers each write differently: F220 sets the written bits, F230 clears
	// them, F240 takes bit 8 here and keeps 0xf0, and F260 ends up zero whatever is written.
	eeHw32(SBUS_F220) = 0x1;
	Write32(SBUS_F220, 0x10);
	EXPECT_EQ(eeHw32(SBUS_F220), 0x11u);
	eeHw32(SBUS_F230) = 0x11;
	Write32(SBUS_F230, 0x10);
	EXPECT_EQ(eeHw32(SBUS_F230), 0x1u);
	eeHw32(SBUS_F240) = 0xf0;
	Write32(SBUS_F240, 0xffffffff);
	EXPECT_EQ(eeHw32(SBUS_F240), 0x1f0u);
	Write32(SBUS_F240, 0);
	EXPECT_EQ(eeHw32(SBUS_F240), 0xf0u);
	Write32(SBUS_F260, 0xffff);
	EXPECT_EQ(eeHw32(SBUS_F260), 0u);
}

TEST_F(EeHwRegisterTest, TheRdramInitialisationSequence)
{
	// Reset the initialisation count (INIT command with the SIO bits set to 1), then select 0x21.
	Write32(MCH_RICM, 0x80210040);
	// The top bit of the command is not kept: 0x80210040 is stored as 0x00210040.
	EXPECT_EQ(eeHw32(MCH_RICM), 0x00210040u);
	EXPECT_EQ(Read32(MCH_DRD), 0u); // bits 6-9 not clear
	Write32(MCH_RICM, 0x00210000);
	// Register 0x21 answers 0x1f for two reads after a reset of the count, then 0.
	EXPECT_EQ(Read32(MCH_DRD), 0x1fu);
	EXPECT_EQ(Read32(MCH_DRD), 0x1fu);
	EXPECT_EQ(Read32(MCH_DRD), 0u);
	struct Case
	{
		u32 ricm;
		u32 drd;
	};
	// Bits 16 and up select the register that MCH_DRD answers for. For 0x40 the answer follows the
	// low bits of the command, but 0x35 comes back as 0x15, without bit 5.
	for (const Case c : {Case{0x00230000, 0x0d0d}, Case{0x00240000, 0x0090}, Case{0x00400015, 0x15},
						 Case{0x00400035, 0x15}, Case{0x00500000, 0}})
	{
		Write32(MCH_RICM, c.ricm);
		EXPECT_EQ(Read32(MCH_DRD), c.drd) << std::hex << c.ricm;
	}
	// Another reset starts the count again.
	Write32(MCH_RICM, 0x00210040);
	Write32(MCH_RICM, 0x00210000);
	EXPECT_EQ(Read32(MCH_DRD), 0x1fu);
}

TEST_F(EeHwRegisterTest, ClearingTheSuspensionReleasesTheQueuedStarts)
{
	// Bit 16 is the suspension, so writing 0x1201 over 0x11201 is a release, here with an empty
	// queue. Each write also shows up in DMAC_ENABLER.
	eeHw32(DMAC_ENABLEW) = 0x11201;
	Write32(DMAC_ENABLEW, 0x1201);
	EXPECT_TRUE(Calls().empty()); // nothing queued
	EXPECT_EQ(eeHw32(DMAC_ENABLER), 0x1201u);
	Write32(DMAC_ENABLEW, 0x11201);
	EXPECT_EQ(eeHw32(DMAC_ENABLER), 0x11201u);
	dmacQueuedChannels = 1;
	Write32(DMAC_ENABLEW, 0x1201);
	EXPECT_EQ(Calls(), (std::vector<std::string>{"dmacChannelStart 0"}));
}

TEST_F(EeHwRegisterTest, TheVifFifoFixShowsVif1MadrAfterTheTransfer)
{
	eeHw32(VIF1_MADR) = 0x100000;
	// The low 16 bits count quadwords of 16 bytes: 3 * 16 = 0x30, so 0x100000 reads as 0x100030.
	// The 0xffff above them must not enter the sum.
	eeHw32(VIF1_QWC) = 0xffff0003;
	EXPECT_EQ(Read32(VIF1_MADR), 0x100000u);
	EmuConfig.Gamefixes.VIFFIFOHack = true;
	EXPECT_EQ(Read32(VIF1_MADR), 0x100030u);
	EXPECT_EQ(Read16(VIF1_MADR), 0x0030);
	EXPECT_EQ(Read8(VIF1_MADR), 0x30);
}

TEST_F(EeHwRegisterTest, SourceChainSteps)
{
	struct Case
	{
		u32 id;
		u32 madr, tadr;
		bool ends;
	};
	// Before each step: MADR = 0x5000 (the tag's ADDR), TADR = 0x2000 (the tag).
	const Case cases[] = {
		{0, 0x5000, 0x2010, true},  {1, 0x2010, 0x2010, false}, {2, 0x2010, 0x5000, false}, {3, 0x5000, 0x2010, false},
		{4, 0x5000, 0x2010, false}, {5, 0x5000, 0x2000, false}, {6, 0x5000, 0x2000, false}, {7, 0x2010, 0x2000, true},
	};
	// A reference into the image, whose quadword count is zero after SetUp, so no step adds a
	// transfer length. 0x2010 is the address right after the 16-byte tag at 0x2000.
	DmaChannelRegs& ch = dmaChannelRegs(DmaToSpr);
	for (const Case& c : cases)
	{
		ch.madr = 0x5000;
		ch.tadr = 0x2000;
		EXPECT_EQ(dmaSrcChainStep(ch, c.id), c.ends) << c.id;
		EXPECT_EQ(ch.madr, c.madr) << c.id;
		EXPECT_EQ(ch.tadr, c.tadr) << c.id;
	}
	// The top digit of CHCR carries the tag id here. With id 1 the fix copies MADR to TADR; with
	// id 2, below, TADR keeps 0x7770 although MADR has changed.
	ch.chcr = 0x10000000;
	ch.madr = 0x7770;
	ch.tadr = 0;
	dmaSrcChainTadrFix(ch);
	EXPECT_EQ(ch.tadr, 0x7770u);
	ch.chcr = 0x20000000;
	ch.madr = 0x8880;
	dmaSrcChainTadrFix(ch);
	EXPECT_EQ(ch.tadr, 0x7770u);
}

TEST_F(EeHwRegisterTest, RegisterNames)
{
	struct Case
	{
		u32 address;
		const char* name;
	};
	// A null name marks an address that must have none. Gaps inside a named block still get a
	// "_reserved" name, as at 0x1000f5f0, while 0x1000f600 gets nothing.
	const Case cases[] = {
		{0x10000000, "RCNT0_COUNT"},  {0x10000004, "RCNT0_reserved"},   {0x10001830, "RCNT3_reserved"},
		{0x10002030, "IPU_TOP"},      {0x100030a0, "GIF_P3TAG"},        {0x10003c30, "VIF1_MARK"},
		{0x10003cb0, "VIF1_OFST"},    {0x100038b0, "VIF0_reserved"},    {0x10003970, "VIF0_COL3"},
		{0x10007000, "IPUout_FIFO"},  {0x10007010, "IPUin_FIFO"},       {0x1000b430, "toIPU_TADR"},
		{0x1000d480, "toSPR_SADR"},   {0x1000e060, "DMAC_STADR"},       {0x1000e100, "DMAC_reserved"},
		{0x1000f590, "DMAC_ENABLEW"}, {0x1000f5f0, "DMACext_reserved"}, {0x1000f600, nullptr},
		{0x0ffffffc, nullptr},
	};
	for (const Case& c : cases)
	{
		const char* name = eeHwRegisterName(c.address);
		if (c.name)
			EXPECT_STREQ(name, c.name) << std::hex << c.address;
		else
			EXPECT_EQ(name, nullptr) << std::hex << c.address;
	}
}
} // namespace
