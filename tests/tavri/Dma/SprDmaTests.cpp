/*
 * Exercises the two DMA channels that move quadwords between the scratchpad and memory. A test
 * fills the source with numbered quadwords, sets a channel's registers and writes its CHCR; data
 * starts moving during that write, while completion waits for a scheduled event that RunEvents
 * carries out. Results are read from shared global state: emulated memory, channel and DMAC
 * registers, event delays, captured console lines and the counts recorded by the fake MFIFO
 * drains.
 */
#include "DmaFixture.h"

#include "ConsoleCapture.h"
#include "StateBufferStream.h"

#include "Hw/GifDma.h"
#include "Hw/SprDma.h"
#include "Memory/vtlb.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 fromSPR_CHCR = 0x1000d000;
constexpr u32 toSPR_CHCR = 0x1000d400;

constexpr u32 ChainMode = 1 << 2;
constexpr u32 InterleaveMode = 2 << 2;
constexpr u32 ChcrTte = 0x40;
constexpr u32 ChcrTie = 0x80;

class SprDmaTest : public DmaTest
{
protected:
	static DmaChannelRegs& From() { return dmaChannelRegs(DmaFromSpr); }
	static DmaChannelRegs& To() { return dmaChannelRegs(DmaToSpr); }
	static u8* Scratch(u32 offset) { return eeMemory->Scratch + offset; }
	// n quadwords in the scratchpad, marked as PutData marks them.
	static void PutScratch(u32 offset, u32 n, u32 first)
	{
		for (u32 i = 0; i < n; ++i)
		{
			// Four equal words make a quadword recognisable on its own. The mask wraps at 16 KB,
			// so two quadwords from offset 0x3ff0 land at 0x3ff0 and 0.
			const u32 v = first + i;
			const u32 q[4] = {v, v, v, v};
			std::memcpy(Scratch((offset + 16 * i) & 0x3ff0), q, 16);
		}
	}
	static void PutScratchTag(u32 offset, u32 id, u32 qwc, u32 addr, bool irq = false)
	{
		// The count takes the low 16 bits, the ID starts at bit 28 and the interrupt request is
		// bit 31. The values are not masked, so a count above 0xffff would spill into the other
		// fields.
		const u32 tag[4] = {qwc | (id << 28) | (irq ? 0x80000000u : 0), addr, 0, 0};
		std::memcpy(Scratch(offset), tag, 16);
	}
	static std::vector<u8> Bytes(const u8* p, u32 n) { return std::vector<u8>(p, p + n); }
	static bool Completed(u32 channel)
	{
		// Both signs are needed: the start bit has dropped and the channel's own bit is set in
		// DMAC_STAT. An earlier transfer can have left the status bit set, so a second check in
		// one test must clear it first.
		return !(dmaChannelRegs(channel).chcr & ChcrStr) && (eeHw32(DMAC_STAT) & (1u << channel));
	}
};

// --------------------------------------------------------------------------------------
//  Address translation
// --------------------------------------------------------------------------------------
TEST_F(SprDmaTest, ScratchpadAddressesAreTheOnesWithBits28To30Set)
{
	struct Case
	{
		u32 addr;
		bool write;
		u8* host;
	};
	EeMemoryLayout& m = *eeMemory;
	// The low 14 bits give the scratchpad offset, as in 0x1230 from 0x70001230. 0x05000000 is
	// backed by neither RAM nor scratchpad and resolves to one area for reads and another for
	// writes.
	const Case cases[] = {
		{0x70001230, false, m.Scratch + 0x1230}, {0xf0003ff0, true, m.Scratch + 0x3ff0},
		{0x80001230, false, m.Main + 0x1230}, // bit 31 alone is not the scratchpad here
		{0x01fffff0, true, m.Main + 0x1fffff0},  {0x05000000, false, m.ZeroRead},
		{0x05000000, true, m.ZeroWrite},
	};
	for (const Case& c : cases)
		EXPECT_EQ(SPRdmaGetAddr(c.addr, c.write), c.host) << std::hex << c.addr;
	ConsoleCapture capture;
	EXPECT_EQ(SPRdmaGetAddr(0x10004000, true), nullptr);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000"}));
}

// --------------------------------------------------------------------------------------
//  toSPR
// --------------------------------------------------------------------------------------
TEST_F(SprDmaTest, NormalModeMovesTheBlockAndCompletesAfterTwoCyclesAQuadword)
{
	PutData(0x2000, 3, 0x10);
	To().madr = 0x2000;
	To().qwc = 3;
	To().sadr = 0x100;
	WriteReg(toSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(Scratch(0x100), 48), Marks(3, 0x10));
	EXPECT_EQ(To().madr, 0x2030u);
	EXPECT_EQ(To().sadr, 0x130u);
	EXPECT_EQ(To().qwc, 0u);
	// Two cycles for each of the 3 quadwords; counted from cycle 1000, the event falls due at
	// 1006.
	EXPECT_EQ(cpuRegs.eCycle[eeEventToSprDma], 6);
	EXPECT_EQ(RunEvents(), (std::vector<std::string>{"9@1006"}));
	EXPECT_TRUE(Completed(DmaToSpr));
}

TEST_F(SprDmaTest, TheIpuWaitFixMakesTheToSprDelayEight)
{
	EmuConfig.Gamefixes.IPUWaitHack = true;
	To().madr = 0x2000;
	// At two cycles a quadword this would be 200, so a delay of 8 shows that the length no longer
	// counts.
	To().qwc = 100;
	WriteReg(toSPR_CHCR, ChcrStr);
	EXPECT_EQ(cpuRegs.eCycle[eeEventToSprDma], 8);
}

TEST_F(SprDmaTest, TheScratchpadSideWrapsAtSixteenKilobytes)
{
	// What lies behind the scratchpad in the host block must not change.
	EeMemoryLayout& m = *eeMemory;
	u8* const behind = m.Scratch + EeMemoryLayout::ScratchSize;
	std::memset(behind, 0x5a, 32);
	PutData(0x2000, 3, 0x10);
	To().madr = 0x2000;
	To().qwc = 3;
	// 0x3fe0 leaves room for two quadwords before 0x4000, so the third goes to offset 0.
	To().sadr = 0x3fe0;
	WriteReg(toSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(Scratch(0x3fe0), 32), Marks(2, 0x10));
	EXPECT_EQ(Bytes(Scratch(0), 16), Marks(1, 0x12));
	EXPECT_EQ(Bytes(behind, 32), std::vector<u8>(32, 0x5a));

	// fromSPR reads across the end the same way.
	From().madr = 0x3000;
	From().qwc = 3;
	From().sadr = 0x3fe0;
	WriteReg(fromSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(Ram(0x3000), 48), Marks(3, 0x10));
}

TEST_F(SprDmaTest, AChainWithTtePlacesEachTagAheadOfItsData)
{
	// A next tag (ID 1) with two quadwords after it, then an end tag (ID 7) with one.
	PutTag(0x4000, 1, 2, 0);
	PutData(0x4010, 2, 0x20);
	PutTag(0x4030, 7, 1, 0);
	PutData(0x4040, 1, 0x30);
	To().tadr = 0x4000;
	To().sadr = 0;
	WriteReg(toSPR_CHCR, ChcrStr | ChainMode | ChcrTte);
	RunEvents();
	EXPECT_EQ(Bytes(Scratch(0), 16), Bytes(Ram(0x4000), 16));
	EXPECT_EQ(Bytes(Scratch(0x10), 32), Marks(2, 0x20));
	EXPECT_EQ(Bytes(Scratch(0x30), 16), Bytes(Ram(0x4030), 16));
	EXPECT_EQ(Bytes(Scratch(0x40), 16), Marks(1, 0x30));
	EXPECT_EQ(To().sadr, 0x50u);
	EXPECT_TRUE(Completed(DmaToSpr));
}

TEST_F(SprDmaTest, AnUnreadableTagIsABusError)
{
	ConsoleCapture capture;
	// The tag address goes through the same translation as data, so the DMA error line comes
	// before the channel's own message.
	To().tadr = 0x10004000;
	WriteReg(toSPR_CHCR, ChcrStr | ChainMode);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000", "SPR1 Tag BUSERR"}));
	EXPECT_TRUE(eeHw32(DMAC_STAT) & 0x8000);
	EXPECT_EQ(sprDmaState.toFinished, 1);
}

// --------------------------------------------------------------------------------------
//  fromSPR
// --------------------------------------------------------------------------------------
TEST_F(SprDmaTest, AStallSourceChainSetsTheStallAddressAtEachEndOfDataTag)
{
	eeHw32(DMAC_CTRL) = 1 | (2 << 4); // fromSPR is the stall source
	// In this direction the tag's address is the destination, and the data follows the tag in the
	// scratchpad. A tag at 0x020 with 2 quadwords therefore puts the next one at 0x020 + 16 + 32 =
	// 0x050.
	PutScratchTag(0x000, 0, 1, 0x5000);
	PutScratch(0x010, 1, 0x40);
	PutScratchTag(0x020, 0, 2, 0x6000);
	PutScratch(0x030, 2, 0x50);
	PutScratchTag(0x050, 7, 1, 0x7000);
	PutScratch(0x060, 1, 0x60);
	eeHw32(DMAC_STADR) = 0x80000000; // bit 31 is kept
	From().sadr = 0;
	ConsoleCapture capture;
	WriteReg(fromSPR_CHCR, ChcrStr | ChainMode);
	EXPECT_EQ(eeHw32(DMAC_STADR), 0x80005010u);
	// One event takes the chain one tag further, which makes the second address visible before the
	// end tag is handled: 0x6000 + 2 * 16.
	RunEvents(1);
	EXPECT_EQ(eeHw32(DMAC_STADR), 0x80006020u);
	RunEvents();
	EXPECT_EQ(eeHw32(DMAC_STADR), 0x80006020u); // the end tag leaves it
	EXPECT_EQ(Bytes(Ram(0x5000), 16), Marks(1, 0x40));
	EXPECT_EQ(Bytes(Ram(0x6000), 32), Marks(2, 0x50));
	EXPECT_EQ(Bytes(Ram(0x7000), 16), Marks(1, 0x60));
	EXPECT_TRUE(Completed(DmaFromSpr));
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>(3, "SPR stall control"));
}

TEST_F(SprDmaTest, AnInterruptTagEndsTheChainWhenTieIsSet)
{
	PutScratchTag(0x000, 1, 1, 0x5000, true);
	PutScratch(0x010, 1, 0x40);
	PutScratchTag(0x020, 1, 1, 0x6000);
	WriteReg(fromSPR_CHCR, ChcrStr | ChainMode | ChcrTie);
	RunEvents();
	EXPECT_TRUE(Completed(DmaFromSpr));
	EXPECT_EQ(From().sadr, 0x20u); // the second tag was never read
}

TEST_F(SprDmaTest, InterleaveMovesPartsOfTheTransferCountAndSkipsInMemory)
{
	// Transfer count 2, skip count 1, over 5 quadwords: 2, 2 and 1 moved, one skipped after each part.
	eeHw32(DMAC_SQWC) = (2 << 16) | 1;
	// The skipped quadwords are compared too, so they need a known value.
	std::memset(Ram(0x8000), 0, 128);
	PutScratch(0, 5, 0x10);
	From().madr = 0x8000;
	From().qwc = 5;
	From().sadr = 0;
	WriteReg(fromSPR_CHCR, ChcrStr | InterleaveMode);
	std::vector<u8> expected = Marks(2, 0x10);
	// resize pads with zero bytes: 32 to 48 stands for one skipped quadword, and 80 to 96 below
	// for the next.
	expected.resize(48);
	const std::vector<u8> second = Marks(2, 0x12);
	expected.insert(expected.end(), second.begin(), second.end());
	expected.resize(96);
	const std::vector<u8> third = Marks(1, 0x14);
	expected.insert(expected.end(), third.begin(), third.end());
	EXPECT_EQ(Bytes(Ram(0x8000), 112), expected);
	// Five quadwords moved and three skipped make 8; the skip after the last part counts as well.
	EXPECT_EQ(From().madr, 0x8000u + 16 * 8);
	EXPECT_EQ(From().sadr, 16u * 5);
	EXPECT_EQ(cpuRegs.eCycle[eeEventFromSprDma], 10); // scheduled for the whole transfer first
	RunEvents();
	EXPECT_TRUE(Completed(DmaFromSpr));

	// toSPR gathers the same parts back.
	To().madr = 0x8000;
	To().qwc = 5;
	To().sadr = 0x1000;
	WriteReg(toSPR_CHCR, ChcrStr | InterleaveMode);
	EXPECT_EQ(Bytes(Scratch(0x1000), 80), Marks(5, 0x10));
}

TEST_F(SprDmaTest, WithoutAnMfifoDrainATransferToTheRingAddressIsPlain)
{
	// After a reset the ring registers are 0, so the "ring" is the first quadword of RAM.
	PutScratch(0, 4, 0x10);
	// If ring wrapping applied, the four quadwords would be folded onto address 0 instead of
	// filling 64 bytes.
	From().madr = 0;
	From().qwc = 4;
	WriteReg(fromSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(Ram(0), 64), Marks(4, 0x10));
	EXPECT_EQ(From().madr, 0x40u);
	EXPECT_EQ(sprDmaState.mfifoWritten, 0u);
}

TEST_F(SprDmaTest, ABlockAtTheRingEndWrapsAndWakesTheGifDrainWithTheFullCount)
{
	constexpr u32 RingBase = 0x100000;
	eeHw32(DMAC_CTRL) = 1 | (3 << 2); // the GIF drains the MFIFO
	eeHw32(DMAC_RBOR) = RingBase;
	eeHw32(DMAC_RBSR) = 0xff0; // 4 KB
	// The GIF drain waits on an empty ring.
	dmaChannelRegs(DmaGif).chcr = ChcrStr | ChainMode;
	gifDmaState.stateFlags = 0x10;
	PutScratch(0, 3, 0x10);
	// The last quadword of the ring: one fits here and two continue at the base, which also puts
	// MADR at base + 0x20.
	From().madr = RingBase + 0xff0;
	From().qwc = 3;
	WriteReg(fromSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(Ram(RingBase + 0xff0), 16), Marks(1, 0x10));
	EXPECT_EQ(Bytes(Ram(RingBase), 32), Marks(2, 0x11));
	EXPECT_EQ(From().madr, RingBase + 0x20);
	// One call for all 3 quadwords, rather than 1 and 2 for the parts on either side of the wrap.
	EXPECT_EQ(DmaFakes::GifMfifoCounts(), std::vector<u32>{3});
	EXPECT_EQ(gifDmaState.stateFlags & 0x10, 0u);
	EXPECT_TRUE(Pending(eeEventGifMfifo));
	EXPECT_EQ(sprDmaState.mfifoWritten, 0u);
}

TEST_F(SprDmaTest, AnInterleavedTransferIntoTheRingWakesTheVif1DrainOnceItIsComplete)
{
	constexpr u32 RingBase = 0x180000;
	eeHw32(DMAC_CTRL) = 1 | (2 << 2); // VIF1 drains the MFIFO
	eeHw32(DMAC_RBOR) = RingBase;
	eeHw32(DMAC_RBSR) = 0x3f0; // 1 KB
	eeHw32(DMAC_SQWC) = (2 << 16) | 1;
	PutScratch(0, 5, 0x10);
	From().madr = RingBase + 0x3e0;
	From().qwc = 5;
	WriteReg(fromSPR_CHCR, ChcrStr | InterleaveMode);
	// Parts of 2, 2 and 1 at ring indexes 62, 1 (after the skip, wrapped) and 4.
	EXPECT_EQ(Bytes(Ram(RingBase + 0x3e0), 32), Marks(2, 0x10));
	EXPECT_EQ(Bytes(Ram(RingBase + 0x010), 32), Marks(2, 0x12));
	EXPECT_EQ(Bytes(Ram(RingBase + 0x040), 16), Marks(1, 0x14));
	// Only moved quadwords count, 2 + 2 + 1, and the drain hears of them in a single call.
	EXPECT_EQ(DmaFakes::Vif1MfifoCounts(), std::vector<u32>{5});
	EXPECT_TRUE(DmaFakes::GifMfifoCounts().empty());
	EXPECT_EQ(sprDmaState.mfifoWritten, 0u);
}

TEST_F(SprDmaTest, OfTheVuMemoriesOnlyVu0DataIsReachedAndItEndsAtFourKilobytes)
{
	// VU0 data memory through the physical map (direct pages), VU1 memory as handler pages.
	alignas(16) static u8 vuMemory[0x2000];
	std::memset(vuMemory, 0x5a, sizeof(vuMemory));
	u32 saved[12];
	std::memcpy(saved, &vtlbPhysicalMap[0x11004], sizeof(saved));
	// Four 4 KB pages map to the same host block, so the memory repeats within its 16 KB window.
	for (u32 page = 0; page < 4; ++page)
		vtlbPhysicalMap[0x11004 + page] = static_cast<u32>(reinterpret_cast<uptr>(vuMemory));
	for (u32 page = 4; page < 12; ++page)
		vtlbPhysicalMap[0x11004 + page] = 3 | VtlbHandlerBit;

	PutScratch(0, 300, 0x100);
	From().madr = 0x11004000;
	From().qwc = 300;
	WriteReg(fromSPR_CHCR, ChcrStr);
	EXPECT_EQ(Bytes(vuMemory, 0x1000), Marks(256, 0x100));
	EXPECT_EQ(Bytes(vuMemory + 0x1000, 16), std::vector<u8>(16, 0x5a)); // not one quadword beyond
	RunEvents();
	EXPECT_TRUE(Completed(DmaFromSpr));

	struct Case
	{
		u32 madr;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{0x11000000, {"*Tavri*: DMA error: 11000000"}}, // VU0 micro memory
		{0x11008000, {}},                               // VU1 memory: nothing, silently
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		// The transfer above left the channel's bit set, which could let Completed pass without a
		// new completion.
		eeHw32(DMAC_STAT) = 0;
		From().madr = c.madr;
		From().qwc = 2;
		WriteReg(fromSPR_CHCR, ChcrStr);
		EXPECT_EQ(ConsoleCapture::Lines(), c.lines) << std::hex << c.madr;
		// The block is dropped and the channel ends rather than retrying it.
		RunEvents();
		EXPECT_TRUE(Completed(DmaFromSpr)) << std::hex << c.madr;
	}
	EXPECT_EQ(Bytes(vuMemory + 0x1000, 16), std::vector<u8>(16, 0x5a));
	// The map is global. An early return above would skip this and leave it pointing at the test's
	// buffer, so the checks before it must not be ASSERTs.
	std::memcpy(&vtlbPhysicalMap[0x11004], saved, sizeof(saved));
}

TEST_F(SprDmaTest, TheSavestateBlockIsSixBytesBehindItsTag)
{
	sprDmaState = {1, 0, 0x123};
	StateBufferStream saver;
	sprDmaFreeze(saver);
	// 32 bytes of tag and 6 bytes for the three fields. ASSERT stops here on a short buffer, since
	// the next check reads from it.
	ASSERT_EQ(saver.data().size(), 32u + 6u);
	EXPECT_STREQ(reinterpret_cast<const char*>(saver.data().data()), "SPRdma");
	// Resets the state so that the values checked below have to come from the buffer.
	sprDmaReset();
	StateBufferStream loader(saver.data());
	sprDmaFreeze(loader);
	EXPECT_EQ(sprDmaState.fromFinished, 1);
	EXPECT_EQ(sprDmaState.toFinished, 0);
	EXPECT_EQ(sprDmaState.mfifoWritten, 0x123u);
}
} // namespace
