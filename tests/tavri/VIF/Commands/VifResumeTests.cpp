// Where the VIF stops and picks up again: FLUSHA waiting for path 3 and for paths 1 and 2, a stop inside a tag's
// upper words, a DIRECT that waits for path 2 on the channel, VIF0 started in chain mode with a block in hand, and
// a savestate whose pending command the VIF does not have.

#include "ConsoleCapture.h"
#include "StateBufferStream.h"
#include "VifFixture.h"

#include "VIF/VifFreeze.h"

namespace
{
constexpr u32 ChcrToVif = 1;
constexpr u32 ChcrChain = 1 << 2;
constexpr u32 ChcrTte = 1 << 6;

bool Completed(int idx)
{
	return !(dmaChannelRegs(idx ? DmaVif1 : DmaVif0).chcr & ChcrStr) && (eeHw32(DMAC_STAT) & (1u << idx));
}

// Uploads one marker pair into micro memory at k x 8.
std::vector<u32> MarkerBlock(u32 k)
{
	return {VifCode(0x4A, 1, k), 0x100 + k, 0x200 + k, VifCode(0x00)};
}

u32 Marker(int vif, u32 k)
{
	return reinterpret_cast<const u32*>((vif ? VU1 : VU0).microMem)[k * 2];
}
} // namespace

TEST_F(VifTest, FlushaWaitsWhilePath3IsInsideAPacketAndFinishesOnceItIsIdle)
{
	// Path 3 stopped inside a packet whose data all came from the FIFO: nothing is left to run, so FLUSHA waits.
	GifPath& path3 = gifUnit.paths[GIF_PATH_3];
	path3.state = GIF_PATH_PACKED;
	gifUnit.lastTransferType = GIF_TRANS_FIFO;
	EXPECT_FALSE(Run(1, {VifCode(0x13), VifCode(0x07, 0, 4)}));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 1u);
	EXPECT_EQ(vifStates[1].cmd, 0x13u);
	EXPECT_EQ(vifRegs(1).mark.value, 0u);

	path3.state = GIF_PATH_IDLE;
	EXPECT_TRUE(Run(1, {VifCode(0x07, 0, 4)}));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 0u);
	EXPECT_EQ(vifRegs(1).mark.value, 4u);
}

TEST_F(VifTest, FlushaWithPath3IdleWaitsForPaths1And2)
{
	gifUnit.paths[GIF_PATH_1].state = GIF_PATH_IMAGE;
	EXPECT_FALSE(Run(1, {VifCode(0x13)}));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 1u);
	gifUnit.paths[GIF_PATH_1].state = GIF_PATH_IDLE;
	EXPECT_TRUE(Run(1, {VifCode(0x00)}));
	EXPECT_EQ(vifStates[1].cmd, 0u);
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 0u);
}

TEST_F(VifTest, AStopInsideATagsUpperWordsResumesWithTheRestOfThem)
{
	// The tag's first upper word carries an i-bit: the VIF stops after it, and the next tag read sends only the
	// second word.
	PutTag(0x1000, 7, 0, 0, false, VifCode(0x00, 0, 0, true), VifCode(0x07, 0, 0x55));
	RunChannel(1, ChcrToVif | ChcrChain | ChcrTte, 0, 0, 0x1000, 1);
	EXPECT_EQ(vif1Regs().mark.value, 0u);
	EXPECT_EQ(vif1.offset, 3u) << "three words of the tag's quadword are taken";
	EXPECT_FALSE(Completed(1));

	vif1Regs().stat.value.VIS = 0;
	RunEvents(20);
	EXPECT_NE(eeHw32(INTC_STAT) & (1u << 5), 0u);
	EXPECT_EQ(vif1Regs().mark.value, 0x55u);
	EXPECT_TRUE(Completed(1));
}

TEST_F(VifTest, ADirectWaitingForPath2IsRetriedEvery128Cycles)
{
	PutWords(0x1000, {VifCode(0x50, 0, 1), 1, 2, 3, 4, 0, 0, 0});
	VifFakes::gifAccept = 0;
	RunChannel(1, ChcrToVif, 0x1000, 2, 0, 2);
	ASSERT_EQ(vif1.cmd, 0x50u);
	gifUnit.stat.APATH = 1; // path 1 holds the bus
	RunEvents(1);
	EXPECT_TRUE(Pending(eeEventVif1Dma));
	EXPECT_EQ(cpuRegs.eCycle[eeEventVif1Dma], 128);

	gifUnit.stat.APATH = 0;
	VifFakes::gifAccept = 0x7FFFFFFF;
	RunEvents(20);
	EXPECT_TRUE(Completed(1));
	EXPECT_EQ(vif1.cmd, 0u);
	EXPECT_EQ(VifFakes::GifCalls().back().bytes.size(), 16u);
}

TEST_F(VifTest, Vif0StartedInChainModeWithABlockSendsItBeforeTheFirstTag)
{
	PutWords(0x4000, MarkerBlock(1));
	PutTag(0x1000, 7, 1, 0);
	PutWords(0x1010, MarkerBlock(2));
	RunChannel(0, ChcrToVif | ChcrChain | (2u << 28), 0x4000, 1, 0x1000); // as left by a NEXT tag
	EXPECT_TRUE(Completed(0));
	EXPECT_EQ(Marker(0, 1), 0x101u) << "the block the channel was started with";
	EXPECT_EQ(Marker(0, 2), 0x102u);
}

TEST_F(VifTest, ASavestateWithAPendingCodeTheVifLacksIsRefused)
{
	// 0x08 is no command of either VIF, and DIRECT none of VIF0: the loop would hand them data for ever.
	const std::pair<int, u32> pending[] = {{1, 0x08}, {0, 0x50}};
	for (const auto& [idx, cmd] : pending)
	{
		SCOPED_TRACE(cmd);
		ResetMachine();
		vifStates[idx].cmd = cmd;
		StateBufferStream saver;
		vifDmaFreeze(saver);
		ResetMachine();
		StateBufferStream loader(saver.data());
		EXPECT_THROW(vifDmaFreeze(loader), Exception::SaveStateLoadError);
		EXPECT_EQ(vifStates[idx].cmd, 0u) << "nothing is taken over";
	}
	// A pending command the VIF has is taken.
	ResetMachine();
	vif1.cmd = 0x50;
	vif1.tagSize = 8;
	StateBufferStream saver;
	vifDmaFreeze(saver);
	ResetMachine();
	StateBufferStream loader(saver.data());
	vifDmaFreeze(loader);
	EXPECT_EQ(vif1.cmd, 0x50u);
}

