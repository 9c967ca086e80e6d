/*
 * Checks the EE's GIF DMA channel by laying marker quadwords and DMA tags out in EE memory,
 * starting the channel and comparing the bytes that reach a fake path 3. Writing CHCR with the
 * start bit runs the first step at once; RunEvents then runs the later steps and the completion.
 * Delays are expected at 2 cycles per quadword, with a tag counting as one quadword. The MFIFO
 * tests reuse the same helpers, but the channel then drains a ring whose filled part ends at the
 * fromSPR channel's MADR.
 */
#include "DmaFixture.h"

#include "ConsoleCapture.h"
#include "StateBufferStream.h"

#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "Hw/GifDma.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 GIF_CHCR = 0x1000a000;
constexpr u32 fromSPR_MADR = 0x1000d010;

constexpr u32 ChainMode = 1 << 2;

class GifDmaTest : public DmaTest
{
protected:
	static DmaChannelRegs& Gif() { return dmaChannelRegs(DmaGif); }
	// Returns the two FIFO bits of the GS CSR register, which the channel keeps in step with its
	// transfer: 2 while a block is under way, 1 once it has completed.
	static u32 CsrFifo()
	{
		u32 csr;
		std::memcpy(&csr, &GsPrivRegs[0x1000], 4);
		return (csr >> 14) & 3;
	}
	// Leaves qwc alone; at zero it makes the channel begin by reading the tag at tadr. TADR must
	// be set before CHCR, because the CHCR write already runs the first step.
	static void StartChain(u32 tadr, u32 extra = 0)
	{
		Gif().tadr = tadr;
		WriteReg(GIF_CHCR, ChcrStr | ChainMode | extra);
	}
	// Needs both signs of the end: the start bit cleared and bit 2, the GIF channel's, raised in
	// D_STAT.
	static bool Completed() { return !(Gif().chcr & ChcrStr) && (eeHw32(DMAC_STAT) & 4); }
};

TEST_F(GifDmaTest, NormalModeSendsTheBlockAndCompletes)
{
	PutData(0x1000, 3, 0x10);
	Gif().madr = 0x1000;
	Gif().qwc = 3;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_EQ(eeHw32(GIF_STAT) >> 24 & 0x1f, 3u); // FQC shows the block
	EXPECT_EQ(CsrFifo(), 2u);
	// The data has arrived before any event ran. The event armed below only stands for the time
	// the transfer takes, and its handler completes the channel.
	EXPECT_EQ(DmaFakes::Path3Bytes(), Marks(3, 0x10));
	EXPECT_EQ(Gif().madr, 0x1030u);
	EXPECT_EQ(Gif().qwc, 0u);
	EXPECT_EQ(gifUnit.lastTransferType, static_cast<u32>(GIF_TRANS_DMA));
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 6); // 2 per quadword
	// The clock starts at 1000, so 3 quadwords at 2 cycles each end at 1006.
	EXPECT_EQ(RunEvents(), (std::vector<std::string>{"2@1006"}));
	EXPECT_TRUE(Completed());
	EXPECT_EQ(eeHw32(GIF_STAT) >> 24 & 0x1f, 0u);
	EXPECT_EQ(CsrFifo(), 1u);
}

TEST_F(GifDmaTest, OnlyTheLow16BitsOfQwcCount)
{
	// Written through the register, and found in the register when the channel starts.
	for (const bool written : {true, false})
	{
		SCOPED_TRACE(written ? "written" : "found");
		DmaFakes::Path3Parts().clear();
		PutData(0x1000, 3, 0x20);
		Gif().madr = 0x1000;
		if (written)
		{
			// This is the channel's QWC register. Without the cut to 16 bits, 0x00010003 would
			// mean 65539 quadwords instead of 3.
			WriteReg(GIF_CHCR + 0x20, 0x00010003);
			EXPECT_EQ(Gif().qwc, 3u);
		}
		else
			Gif().qwc = 0x00010003;
		WriteReg(GIF_CHCR, ChcrStr);
		EXPECT_EQ(DmaFakes::Path3Bytes(), Marks(3, 0x20));
		EXPECT_EQ(Gif().qwc, 0u);
		// Completes the channel so that the second round starts from an idle one.
		RunEvents();
	}
}

TEST_F(GifDmaTest, TheEeTimingFixMakesEveryDelayEight)
{
	EmuConfig.Gamefixes.EETimingHack = true;
	Gif().madr = 0x1000;
	// At 2 cycles per quadword this would be 80, far enough from 8 to show that the size is
	// ignored.
	Gif().qwc = 40;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 8);
}

TEST_F(GifDmaTest, AChainWalksEveryTagKind)
{
	// 0x1000 ID 1 (data follows) -> 0x1020 ID 2 (next at ADDR 0x2000) -> 0x2000 ID 3 (data at 0x5000)
	// -> 0x2010 ID 4 (data at 0x5100) -> 0x2020 ID 5 call 0x3000 -> 0x3000 ID 6 return -> 0x2040 ID 0
	// (data at 0x5200, end).
	PutTag(0x1000, 1, 1, 0);
	PutData(0x1010, 1, 0x100);
	PutTag(0x1020, 2, 1, 0x2000);
	PutData(0x1030, 1, 0x200);
	PutTag(0x2000, 3, 1, 0x5000);
	PutData(0x5000, 1, 0x300);
	PutTag(0x2010, 4, 1, 0x5100);
	PutData(0x5100, 1, 0x400);
	// The call sends its own quadword at 0x2030 first and saves 0x2040, the address behind that
	// data, for the return at 0x3000.
	PutTag(0x2020, 5, 1, 0x3000);
	PutData(0x2030, 1, 0x500);
	PutTag(0x3000, 6, 1, 0);
	PutData(0x3010, 1, 0x600);
	PutTag(0x2040, 0, 1, 0x5200);
	PutData(0x5200, 1, 0x700);
	StartChain(0x1000);
	RunEvents();
	std::vector<u8> expected;
	// Each block has its own marker, so a skipped, repeated or swapped tag shows up in the bytes.
	for (u32 mark : {0x100u, 0x200u, 0x300u, 0x400u, 0x500u, 0x600u, 0x700u})
	{
		const std::vector<u8> m = Marks(1, mark);
		expected.insert(expected.end(), m.begin(), m.end());
	}
	EXPECT_EQ(DmaFakes::Path3Bytes(), expected);
	EXPECT_TRUE(Completed());
	// A tag whose data lies elsewhere moves TADR on by just the tag, here from 0x2040 to 0x2050.
	EXPECT_EQ(Gif().tadr, 0x2050u);
	EXPECT_EQ(Gif().chcr >> 4 & 3, 0u); // the call returned
	EXPECT_EQ(Gif().asr0, 0u);
}

TEST_F(GifDmaTest, AnEndTagEndsTheChainAfterItsData)
{
	// ID 7 takes its data from right behind the tag, unlike ID 0, which also ends a chain but
	// takes it from ADDR.
	PutTag(0x1000, 7, 2, 0);
	PutData(0x1010, 2, 0x10);
	PutTag(0x1030, 1, 1, 0); // never read
	StartChain(0x1000);
	RunEvents();
	EXPECT_EQ(DmaFakes::Path3Bytes(), Marks(2, 0x10));
	EXPECT_TRUE(Completed());
}

TEST_F(GifDmaTest, AnInterruptTagEndsTheChainWhenTieIsSet)
{
	PutTag(0x1000, 1, 1, 0, true);
	PutData(0x1010, 1, 0x10);
	PutTag(0x1020, 1, 1, 0);
	// 0x80 is CHCR's TIE bit. The tag's interrupt bit ends the chain only together with it, and
	// only after the tag's data has gone out.
	StartChain(0x1000, 0x80);
	RunEvents();
	EXPECT_EQ(DmaFakes::Path3Bytes(), Marks(1, 0x10));
	EXPECT_TRUE(Completed());
}

TEST_F(GifDmaTest, TheThirdNestedCallOverflowsTheCallStackAndEndsTheChain)
{
	ConsoleCapture capture;
	PutTag(0x1000, 5, 1, 0x2000);
	PutData(0x1010, 1, 0x10);
	PutTag(0x2000, 5, 1, 0x3000);
	PutData(0x2010, 1, 0x20);
	PutTag(0x3000, 5, 1, 0x4000);
	PutData(0x3010, 1, 0x30);
	StartChain(0x1000);
	RunEvents();
	std::vector<u8> expected = Marks(1, 0x10);
	for (u32 mark : {0x20u, 0x30u})
	{
		const std::vector<u8> m = Marks(1, mark);
		expected.insert(expected.end(), m.begin(), m.end());
	}
	EXPECT_EQ(DmaFakes::Path3Bytes(), expected);
	EXPECT_TRUE(Completed());
	// There are two return slots. The first call saves 0x1000 + tag + one quadword = 0x1020, the
	// second 0x2020. The third finds no slot: its data is still sent, but the chain ends without
	// visiting 0x4000.
	EXPECT_EQ(Gif().asr0, 0x1020u);
	EXPECT_EQ(Gif().asr1, 0x2020u);
	EXPECT_EQ(Gif().chcr >> 4 & 3, 2u);
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"Call Stack Overflow (report if it fixes/breaks anything)"}));
}

TEST_F(GifDmaTest, ACallToAddressZeroGoesOnAfterItsDataAndAReturnWithoutCallEnds)
{
	const bool devel = DevelLogEnabled;
	// The CALL message is developer output. The flag is global, so its old value is put back right
	// after the run.
	DevelLogEnabled = true;
	ConsoleCapture capture;
	PutTag(0x1000, 5, 1, 0);
	PutData(0x1010, 1, 0x10);
	// The call with address 0 carries on here, behind its data, and saves no return address. This
	// return therefore finds an empty stack and ends the chain after its own quadword.
	PutTag(0x1020, 6, 1, 0);
	PutData(0x1030, 1, 0x20);
	StartChain(0x1000);
	RunEvents();
	DevelLogEnabled = devel;
	std::vector<u8> expected = Marks(1, 0x10);
	const std::vector<u8> m = Marks(1, 0x20);
	expected.insert(expected.end(), m.begin(), m.end());
	EXPECT_EQ(DmaFakes::Path3Bytes(), expected);
	EXPECT_TRUE(Completed());
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"DMA Chain CALL next tag error. Tag Addr = 0"}));
}

TEST_F(GifDmaTest, AStallDrainReadsAnIdFourTagAgainOnceTheSourceHasCaughtUp)
{
	eeHw32(DMAC_CTRL) = 1 | (2 << 6); // GIF is the stall drain
	eeHw32(DMAC_STADR) = 0x5000;
	// The two quadwords end at 0x5020, beyond the stall address 0x5000, so the drain may not send
	// them yet.
	PutTag(0x1000, 4, 2, 0x5000);
	PutData(0x5000, 2, 0x10);
	PutTag(0x1010, 7, 0, 0);
	StartChain(0x1000);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	// TADR stays on the tag and QWC is dropped, so that each retry decodes the tag afresh and
	// compares it with the current stall address.
	EXPECT_EQ(Gif().tadr, 0x1000u); // the tag will be read again
	EXPECT_EQ(Gif().qwc, 0u);
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 13));
	// Each new look at the tag adds its 2 cycles to those of the stalled step.
	EXPECT_EQ(RunEvents(3), (std::vector<std::string>{"2@1002", "2@1006", "2@1012"}));
	// The delays grow by 2 each time: 2, 4 and 6 cycles lead to 1002, 1006 and 1012. A stalled
	// channel keeps arming itself, hence the limit of three handlers.
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	// The stall address now reaches the end of the block, which is enough to release it.
	eeHw32(DMAC_STADR) = 0x5020;
	RunEvents();
	EXPECT_EQ(DmaFakes::Path3Bytes(), Marks(2, 0x10));
	EXPECT_TRUE(Completed());
}

TEST_F(GifDmaTest, AMaskedPathThreeWaits128CyclesAndMovesNothing)
{
	eeHw32(GIF_STAT) = 1; // M3R with APATH 0
	Gif().madr = 0x1000;
	Gif().qwc = 2;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	EXPECT_TRUE(Pending(eeEventGifDma));
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 128);
	EXPECT_EQ(Gif().qwc, 2u);
	// APATH 3 (path 3 already has the bus) lets it through.
	eeHw32(GIF_STAT) = 1 | (3 << 10);
	RunEvents(1);
	// Only the size is checked, as no markers were written to this block.
	EXPECT_EQ(DmaFakes::Path3Bytes().size(), 32u);
}

TEST_F(GifDmaTest, ARefusedPathThreeQueuesWithoutMoving)
{
	DmaFakes::path3Open = false;
	Gif().madr = 0x1000;
	Gif().qwc = 2;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	EXPECT_TRUE(eeHw32(GIF_STAT) & 0x40); // P3Q
	// Address and count must stay untouched, or the block would lose its beginning when path 3
	// opens.
	EXPECT_EQ(Gif().madr, 0x1000u);
	EXPECT_EQ(Gif().qwc, 2u);
}

TEST_F(GifDmaTest, ABlockAtTheEndOfMainRamWrapsToItsStart)
{
	// Main RAM ends at 0x2000000, so two of the four quadwords fit in front of the end and the
	// other two come from address 0. Path 3 gets them as two parts because they are not contiguous
	// in host memory.
	PutData(0x1ffffe0, 2, 0x10);
	PutData(0, 2, 0x20);
	std::memset(eeMemory->Scratch, 0xee, 32); // what lies behind RAM in the host block
	Gif().madr = 0x1ffffe0;
	Gif().qwc = 4;
	WriteReg(GIF_CHCR, ChcrStr);
	ASSERT_EQ(DmaFakes::Path3Parts().size(), 2u);
	EXPECT_EQ(DmaFakes::Path3Parts()[0].bytes, Marks(2, 0x10));
	EXPECT_EQ(DmaFakes::Path3Parts()[1].bytes, Marks(2, 0x20));
	EXPECT_EQ(Gif().qwc, 0u);
	EXPECT_EQ(Gif().madr, 0x20u); // MADR wraps with the block
}

TEST_F(GifDmaTest, AnUntranslatableBlockIsSkipped)
{
	ConsoleCapture capture;
	Gif().madr = 0x10004000;
	Gif().qwc = 2;
	WriteReg(GIF_CHCR, ChcrStr);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	// The channel moves on as if the 2 quadwords had been sent. With a count left over it would
	// meet the same bad address at each step and could not complete.
	EXPECT_EQ(Gif().madr, 0x10004020u);
	EXPECT_EQ(Gif().qwc, 0u);
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"*Tavri*: DMA error: 10004000", "Hackfix - NULL GIFchain"}));
	RunEvents();
	EXPECT_TRUE(Completed());
}

TEST_F(GifDmaTest, ADisabledControllerReschedulesTheStep)
{
	ConsoleCapture capture;
	Gif().madr = 0x1000;
	Gif().qwc = 1;
	// Stored straight into the register image instead of through WriteReg, so no first step runs
	// and the handler can be called by hand.
	eeHw32(GIF_CHCR) = ChcrStr;
	eeHw32(DMAC_CTRL) = 0;
	gifDmaInterrupt();
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 64);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"gs dma masked, re-scheduling..."}));
	// A pending SIGNAL holds the channel back first.
	gifUnit.signal.queued = true;
	gifDmaInterrupt();
	gifUnit.signal.queued = false;
	// D_CTRL is still 0 here, so 128 instead of 64 shows that the signal is tested before the
	// controller's enable bit.
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 128);
}

// --------------------------------------------------------------------------------------
//  MFIFO
// --------------------------------------------------------------------------------------
class GifMfifoTest : public GifDmaTest
{
protected:
	static constexpr u32 RingBase = 0x100000;
	// An address is folded as base plus (address & mask). RingBase + 0x1000 folds back to
	// RingBase, and the clear low four bits keep the result on a quadword.
	static constexpr u32 RingMask = 0xff0; // 4 KB

	void SetUp() override
	{
		// The base set-up goes first, so nothing it does to the controller registers can undo the
		// ring settings below.
		GifDmaTest::SetUp();
		eeHw32(DMAC_CTRL) = 1 | (3 << 2); // GIF drains the MFIFO
		eeHw32(DMAC_RBOR) = RingBase;
		eeHw32(DMAC_RBSR) = RingMask;
	}
};

TEST_F(GifMfifoTest, ABlockAcrossTheRingEndArrivesInTwoPartsAndAnEmptyRingRaisesTheInterrupt)
{
	// A tag one quadword before the end of the ring, its three quadwords of data wrapping to the start.
	PutTag(RingBase + 0xfe0, 1, 3, 0);
	PutData(RingBase + 0xff0, 1, 0x10);
	PutData(RingBase, 2, 0x11);
	// The fill level is the distance from TADR to this address around the ring: from 0xfe0 over
	// the end to 0x20 makes 4 quadwords, the tag and its 3 of data.
	eeHw32(fromSPR_MADR) = RingBase + 0x20; // the ring holds the tag and its data
	StartChain(RingBase + 0xfe0);
	ASSERT_EQ(DmaFakes::Path3Parts().size(), 2u);
	EXPECT_EQ(DmaFakes::Path3Parts()[0].bytes, Marks(1, 0x10));
	EXPECT_EQ(DmaFakes::Path3Parts()[1].bytes, Marks(2, 0x11));
	EXPECT_EQ(Gif().madr, RingBase + 0x20);
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifMfifo], 8); // the tag and both parts
	// Nothing more in the ring: the drain reports it empty and waits.
	RunEvents();
	// Bit 14 is the MFIFO empty flag. No event stays armed after it, so the drain sleeps until
	// mfifoGifTransfer is called.
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 14));
	EXPECT_FALSE(Pending(eeEventGifMfifo));
	// fromSPR adds an end tag: the drain wakes, sends it and completes.
	PutTag(RingBase + 0x20, 7, 1, 0);
	PutData(RingBase + 0x30, 1, 0x20);
	eeHw32(fromSPR_MADR) = RingBase + 0x40;
	// The argument is the number of quadwords just added, the tag and its data; at 2 cycles each
	// they give the delay of 4.
	mfifoGifTransfer(2);
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifMfifo], 4);
	RunEvents();
	EXPECT_EQ(DmaFakes::Path3Parts().back().bytes, Marks(1, 0x20));
	EXPECT_TRUE(Completed());
	EXPECT_EQ(gifDmaState.stateFlags, 0u);
}

TEST_F(GifMfifoTest, ARingOutsideMainRamIsRefused)
{
	ConsoleCapture capture;
	eeHw32(DMAC_RBOR) = 0x10000000; // the scratchpad window
	// A marker at the start of main RAM would reach path 3 if the ring address were wrongly mapped
	// there.
	PutData(0, 1, 0x10);
	// Built by hand because the ring is in the scratchpad here: count 1 in the low bits, ID 1 from
	// bit 28 up.
	const u32 tag[4] = {1 | (1u << 28), 0, 0, 0};
	std::memcpy(eeMemory->Scratch, tag, 16);
	eeHw32(fromSPR_MADR) = 0x10000020;
	StartChain(0x10000000);
	RunEvents(1);
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"*Tavri*: DMA error: 10000000",
										"GIF dmaChain error size=1, madr=10000010, tadr=10000010"}));
	// The block is dropped and the channel completes instead of waiting for data it cannot read.
	RunEvents();
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
	EXPECT_TRUE(Completed());
}

TEST_F(GifMfifoTest, ATagOutsideTheMemoriesStopsTheDrainWithABusError)
{
	ConsoleCapture capture;
	eeHw32(DMAC_RBOR) = 0x10004000; // neither RAM nor the scratchpad
	eeHw32(fromSPR_MADR) = 0x10004020;
	StartChain(0x10004000);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000"}));
	// Bit 15 is the bus error flag. No event may stay armed, since reading the same tag again
	// could not succeed.
	EXPECT_TRUE(eeHw32(DMAC_STAT) & 0x8000);
	EXPECT_FALSE(Pending(eeEventGifMfifo));
	EXPECT_TRUE(DmaFakes::Path3Bytes().empty());
}

TEST_F(GifDmaTest, TheSavestateBlockIsThirteenBytesBehindItsTag)
{
	gifDmaState.stateFlags = 0x11;
	gifDmaState.savedWord = 0x22;
	gifDmaState.done = 1;
	gifDmaState.cycles = 0x33;
	StateBufferStream saver;
	gifDmaFreeze(saver);
	// A 32-byte name tag comes first, then the four fields packed without padding.
	ASSERT_EQ(saver.data().size(), 32u + 13u);
	EXPECT_STREQ(reinterpret_cast<const char*>(saver.data().data()), "GIFdma");
	// Clearing the state proves that the values checked below come from the stream.
	std::memset(&gifDmaState, 0, sizeof(gifDmaState));
	StateBufferStream loader(saver.data());
	gifDmaFreeze(loader);
	EXPECT_EQ(gifDmaState.stateFlags, 0x11u);
	EXPECT_EQ(gifDmaState.savedWord, 0x22u);
	EXPECT_EQ(gifDmaState.done, 1);
	EXPECT_EQ(gifDmaState.cycles, 0x33);
}
} // namespace
