/*
 * Checks the DMA rules that the channels share: address translation, bus errors, tags, starts that
 * have to wait, completion and wrapping at the end of a memory. A second group covers the feeding
 * of VIF0, and a last test the IPU's macroblock window. The fixture resets the registers before
 * each test, and fakes record what arrives at path 3 and VIF0. Where a register write has to
 * trigger something the tests use WriteReg; direct stores merely prepare state.
 */
#include "DmaFixture.h"

#include "ConsoleCapture.h"

#include "EE/Cop0.h"
#include "Hw/DataPathSteps.h"
#include "IPU/IpuDecoder.h"
#include "VIF/Vif.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 GIF_CHCR = 0x1000a000;
constexpr u32 toIPU_CHCR = 0x1000b400;
constexpr u32 DMAC_ENABLEW = 0x1000f590;

using DmaCommonTest = DmaTest;

TEST_F(DmaCommonTest, DmaAddressesTranslateToTheirMemories)
{
	struct Case
	{
		u32 addr;
		bool write;
		u8* host;
	};
	EeMemoryLayout& m = *eeMemory;
	// The scratchpad repeats every 16 KB, so 0x80007ff0 lands at 0x3ff0, and it is also reached
	// through 0x10002000. Addresses past the end of main RAM read from one dummy area and write to
	// another, while the register and ROM addresses at the end give null.
	const Case cases[] = {
		{0x00100000, false, m.Main + 0x100000},
		{0x01fffff0, true, m.Main + 0x1fffff0},
		{0x2000123c, false, m.Main + 0x1230}, // mirrors above 512 MB, low bits dropped
		{0x80001234, false, m.Scratch + 0x1230},
		{0x80007ff0, true, m.Scratch + 0x3ff0},
		{0x10002000, false, m.Scratch + 0x2000},
		{0x05000000, false, m.ZeroRead},
		{0x05000000, true, m.ZeroWrite},
		{0x02000000, true, m.ZeroWrite},
		{0x10004000, false, nullptr},
		{0x1fc00000, false, nullptr},
	};
	for (const Case& c : cases)
		EXPECT_EQ(dmaGetAddr(c.addr, c.write), c.host) << std::hex << c.addr << " write " << c.write;
}

TEST_F(DmaCommonTest, ABadAddressIsABusErrorOfTheChannel)
{
	ConsoleCapture capture;
	DmaChannelRegs& ch = dmaChannelRegs(DmaSif1);
	ch.chcr = ChcrStr | 0x44;
	EXPECT_EQ(dmaGetAddrChecked(0x10004000, ch.chcr, DmaSif1, false), nullptr);
	// Bit 15 reports the bus error and bit 6 the channel. The start bit is dropped from chcr and
	// 0x44 stays, so the channel counts as stopped.
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x8000u | (1u << 6));
	EXPECT_EQ(ch.chcr, 0x44u);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000", "dmaGetAddr BUSERR"}));
	ch.chcr = ChcrStr;
	EXPECT_EQ(dmaGetAddrChecked(0x1000, ch.chcr, DmaSif1, false), eeMemory->Main + 0x1000);
	EXPECT_EQ(ch.chcr, ChcrStr);
}

TEST_F(DmaCommonTest, ATagCheckCopiesTheTagOrReportsTheBusError)
{
	ConsoleCapture capture;
	DmaChannelRegs& ch = dmaChannelRegs(DmaToSpr);
	ch.chcr = 0xabcd0145;
	// The first word is 0x90120007. Its upper half replaces that of chcr, so 0xabcd0145 becomes
	// 0x90120145, and its lower half becomes the count of 7.
	const DmaTag tag = {{0x90000007 | 0x00120000, 0x1000, 0, 0}};
	EXPECT_TRUE(dmaTagCheck(&tag, ch, "SPR1"));
	EXPECT_EQ(ch.chcr, 0x90120145u);
	EXPECT_EQ(ch.qwc, 7u);
	EXPECT_FALSE(dmaTagCheck(nullptr, ch, "SPR1"));
	// Only the bus error bit is set for a missing tag; the channel's own flag is left to the
	// caller.
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x8000u);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"SPR1 BUSERR"}));
}

TEST_F(DmaCommonTest, StartsWaitForTheControllerAndSettingDmaeReleasesThem)
{
	// SetUp leaves the controller enabled, so it has to be switched off for the start below to be
	// queued.
	eeHw32(DMAC_CTRL) = 0;
	dmaChannelRegs(DmaGif).madr = 0x1000;
	dmaChannelRegs(DmaGif).qwc = 1;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_EQ(dmacQueuedChannels, 1u << DmaGif);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	WriteReg(DMAC_CTRL, 1);
	EXPECT_EQ(dmacQueuedChannels, 0u);
	EXPECT_EQ(DmaFakes::Path3Bytes().size(), 16u);
}

TEST_F(DmaCommonTest, ClearingTheSuspensionReleasesTheQueuedStarts)
{
	PutData(0x4000, 2, 0x40);
	// Bit 16 suspends the controller. The later write of 0x1201 differs in that bit alone, so it
	// is the clearing that lets the two quadwords through to the IPU.
	WriteReg(DMAC_ENABLEW, 0x11201);
	dmaChannelRegs(DmaToIpu).madr = 0x4000;
	dmaChannelRegs(DmaToIpu).qwc = 2;
	WriteReg(toIPU_CHCR, ChcrStr);
	EXPECT_EQ(dmacQueuedChannels, 1u << DmaToIpu);
	EXPECT_EQ(ipuWindow.IFC, 0u);
	WriteReg(DMAC_ENABLEW, 0x1201);
	EXPECT_EQ(dmacQueuedChannels, 0u);
	EXPECT_EQ(ipuWindow.IFC, 2u);
}

TEST_F(DmaCommonTest, TheQueuedStartRunsOnlyChannelsThatMayStart)
{
	// GIF still has STR and starts; toIPU was stopped meanwhile and stays queued; nothing starts while the
	// controller is suspended.
	dmaChannelRegs(DmaGif).chcr = ChcrStr;
	dmaChannelRegs(DmaGif).madr = 0x1000;
	dmaChannelRegs(DmaGif).qwc = 1;
	dmacQueuedChannels = (1u << DmaGif) | (1u << DmaToIpu);
	// Stored straight into the read-side register, so no write routine runs and the channels start
	// only from the explicit calls below.
	eeHw32(DMAC_ENABLER) = 0x10000;
	dmacChannelStart();
	EXPECT_EQ(dmacQueuedChannels, (1u << DmaGif) | (1u << DmaToIpu));
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	eeHw32(DMAC_ENABLER) = 0;
	dmacChannelStart();
	EXPECT_EQ(dmacQueuedChannels, 1u << DmaToIpu);
	EXPECT_EQ(DmaFakes::Path3Bytes().size(), 16u);
}

TEST_F(DmaCommonTest, CompletionRaisesTheChannelFlagAndTestsItsMask)
{
	dmaChannelRegs(DmaFromSpr).chcr = ChcrStr | 1;
	cpuRegs.cp0.n.Status = eeStatusEIE | eeStatusIM3 | eeStatusIE; // the DMAC line is open
	eeNextEventCycle = 5000;
	dmaCompleteChannel(DmaFromSpr);
	EXPECT_EQ(dmaChannelRegs(DmaFromSpr).chcr, 1u);
	EXPECT_EQ(eeHw32(DMAC_STAT), 1u << 8);
	EXPECT_EQ(eeNextEventCycle, 5000u); // masked: no interrupt test
	// The mask of a channel sits 16 bits above its flag. This store also clears the flag raised
	// before, so the second completion starts afresh.
	eeHw32(DMAC_STAT) = 1u << (8 + 16);
	dmaCompleteChannel(DmaFromSpr);
	// Cycle 1000 from SetUp plus 4: the interrupt test brings the next event forward from 5000.
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(DmaCommonTest, BlocksWrapAtTheEndOfMainRamAndTheScratchpad)
{
	struct Case
	{
		u32 addr, qwc;
		u32 contiguous;
		u32 wrapped; // addr after `contiguous` quadwords
	};
	// 0x01ffffe0 leaves 32 bytes before the end of RAM, so two of the four quadwords fit and the
	// rest goes on at 0. A wrapped address keeps its region, as 0x21ffffe0 going to 0x20000000
	// shows. Outside RAM and scratchpad nothing wraps: nine quadwords simply advance by 0x90.
	const Case cases[] = {
		{0x01ffffe0, 4, 2, 0x00000000}, {0x21ffffe0, 4, 2, 0x20000000}, {0x00001000, 4, 4, 0x00001040},
		{0x80003fe0, 3, 2, 0x80000000}, {0x10003ff0, 2, 1, 0x10000000}, {0x05000000, 9, 9, 0x05000090},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(dmaContiguousQwc(c.addr, c.qwc), c.contiguous) << std::hex << c.addr;
		EXPECT_EQ(dmaWrapAddress(c.addr, c.contiguous), c.wrapped) << std::hex << c.addr;
	}
}

// --------------------------------------------------------------------------------------
//  VIF0 feed and the IPU macroblock window
// --------------------------------------------------------------------------------------
class FeedPendingTest : public DmaTest
{
protected:
	void SetUp() override
	{
		DmaTest::SetUp();
		// DmaTest::SetUp does not clear this structure itself, and a stall or command left by an
		// earlier test would change what is fed.
		std::memset(&vif0, 0, sizeof(vif0));
	}
	static DmaChannelRegs& Vif0() { return dmaChannelRegs(DmaVif0); }
};

TEST_F(FeedPendingTest, AnEmptyChannelOnlyEndsTheTransfer)
{
	vif0.inProgress = 1;
	vif0.cmd = 0x6c;
	Vif0().madr = 0x1230;
	EXPECT_TRUE(dmaFeedPending());
	EXPECT_EQ(vif0.inProgress, 0);
	// The command and the address survive, so a command that is still waiting for data can go on
	// with the next block.
	EXPECT_EQ(vif0.cmd, 0x6cu);
	EXPECT_EQ(Vif0().madr, 0x1230u);
	EXPECT_TRUE(DmaFakes::Vif0Calls().empty());
}

TEST_F(FeedPendingTest, TheBlockGoesToVif0FromItsMemory)
{
	Vif0().madr = 0x80001230;
	Vif0().qwc = 2;
	DmaFakes::vif0Finishes = false;
	EXPECT_FALSE(dmaFeedPending());
	ASSERT_EQ(DmaFakes::Vif0Calls().size(), 1u);
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].words, reinterpret_cast<const u32*>(eeMemory->Scratch + 0x1230));
	// VIF0 counts 32-bit words, four to a quadword.
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].count, 8u);
}

TEST_F(FeedPendingTest, AfterAStallTheWordsAlreadyTakenAreSkipped)
{
	Vif0().madr = 0x2000;
	Vif0().qwc = 3;
	vif0.stalled = true;
	// One word was already taken, so feeding resumes 4 bytes into the block with 3 * 4 - 1 = 11
	// words.
	vif0.offset = 1;
	EXPECT_TRUE(dmaFeedPending());
	ASSERT_EQ(DmaFakes::Vif0Calls().size(), 1u);
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].words, reinterpret_cast<const u32*>(eeMemory->Main + 0x2004));
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].count, 11u);
}

TEST_F(FeedPendingTest, ABadAddressDropsTheBlockAndTheCommand)
{
	ConsoleCapture capture;
	Vif0().madr = 0x10008000;
	Vif0().qwc = 4;
	vif0.cmd = 0x6c;
	vif0.tagSize = 9;
	// The feed reports itself finished although nothing was sent; with the count and the command
	// cleared there is nothing left to retry.
	EXPECT_TRUE(dmaFeedPending());
	EXPECT_EQ(Vif0().qwc, 0u);
	EXPECT_EQ(vif0.cmd, 0u);
	EXPECT_EQ(vif0.tagSize, 0u);
	EXPECT_TRUE(DmaFakes::Vif0Calls().empty());
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10008000"}));
}

TEST_F(FeedPendingTest, ABlockAcrossTheEndOfMainRamContinuesAtItsStart)
{
	Vif0().madr = 0x01fffff0;
	Vif0().qwc = 3;
	// One quadword fits before the end of RAM, so VIF0 gets 4 words there and the other 8 from
	// address 0. The second call is made only if the first one finished.
	EXPECT_TRUE(dmaFeedPending());
	ASSERT_EQ(DmaFakes::Vif0Calls().size(), 2u);
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].words, reinterpret_cast<const u32*>(eeMemory->Main + 0x1fffff0));
	EXPECT_EQ(DmaFakes::Vif0Calls()[0].count, 4u);
	EXPECT_EQ(DmaFakes::Vif0Calls()[1].words, reinterpret_cast<const u32*>(eeMemory->Main));
	EXPECT_EQ(DmaFakes::Vif0Calls()[1].count, 8u);
	EXPECT_EQ(Vif0().madr, 0x20u); // wrapped with the block, not run past the end of RAM
	EXPECT_EQ(Vif0().qwc, 0u);
	// A VIF0 that stops in the first part is not handed the second.
	Vif0().madr = 0x01fffff0;
	Vif0().qwc = 3;
	DmaFakes::Vif0Calls().clear();
	DmaFakes::vif0Finishes = false;
	EXPECT_FALSE(dmaFeedPending());
	EXPECT_EQ(DmaFakes::Vif0Calls().size(), 1u);
}

TEST(IpuMacroblockOutput, TheWindowCoversTheSixteenBitMacroblock)
{
	IpuDecoder& d = ipuDecoder;
	d.outputIndex = 0;
	d.outputCount = 0;
	ipuSetMacroblockOutput(d, &d.mb16);
	EXPECT_EQ(d.outputIndex, 24u);
	// A macroblock of 384 samples at 16 bits each takes 768 bytes, which is 48 quadwords.
	EXPECT_EQ(d.outputCount, 48u);
}
} // namespace
