/*
 * Runs the VIF0 and VIF1 DMA channels from their registers and checks what reaches the VIF, main
 * memory and the DMAC status. Chain and ring tests lay out tags and marker blocks in main memory,
 * start a channel with RunChannel and read VU micro memory back to see which blocks arrived. Some
 * build a chain once and run it after each ResetMachine, so main memory has to survive the reset.
 * Where a channel stalls or parks, the test lifts the condition and lets RunEvents carry on. GS
 * downloads swap GSreadFIFO2 for a fake, and the save-state test feeds a saved section back whole
 * and damaged.
 */
#include "ConsoleCapture.h"
#include "StateBufferStream.h"
#include "VifFixture.h"

#include "System/Plugins.h"
#include "VIF/VifFreeze.h"

namespace
{
// Direction bit: the GS download tests leave it out, and the channel then writes to main memory.
constexpr u32 ChcrToVif = 1;
constexpr u32 ChcrChain = 1 << 2;
constexpr u32 ChcrTte = 1 << 6;
constexpr u32 ChcrTie = 1 << 7;
constexpr u32 D_RBSR = 0x1000e040;
constexpr u32 D_RBOR = 0x1000e050;
constexpr u32 D_STADR = 0x1000e060;

// The values are the hardware's DMA tag IDs, 0 to 7, so the order must not change.
enum TagId : u32
{
	Refe = 0,
	Cnt,
	Next,
	Ref,
	Refs,
	Call,
	Ret,
	End
};

// A quadword that uploads one marker pair into micro memory at k x 8: which blocks reached the VIF, and in what
// state, can be read back there.
std::vector<u32> MarkerBlock(u32 k)
{
	// MPG with NUM 1 takes two words; the closing NOP fills the quadword, so the next block starts
	// on a fresh VIFcode. For k = 3 the words 0x103 and 0x203 land at byte address 0x18.
	return {VifCode(0x4A, 1, k), 0x100 + k, 0x200 + k, VifCode(0x00)};
}

u32 Marker(int vif, u32 k)
{
	// A pair is two words, so pair k starts at word 2k. Tests take 0 to mean that the block never
	// arrived.
	return reinterpret_cast<const u32*>((vif ? VU1 : VU0).microMem)[k * 2];
}

DmaChannelRegs& Vif1Channel()
{
	return dmaChannelRegs(DmaVif1);
}

// Needs both STR cleared and the channel's bit set in DMAC_STAT; idx serves as that bit's number
// too.
bool Completed(int idx)
{
	return !(dmaChannelRegs(idx ? DmaVif1 : DmaVif0).chcr & ChcrStr) && (eeHw32(DMAC_STAT) & (1u << idx));
}
} // namespace

TEST_F(VifTest, AChainWalksCntNextCallRetAndEndAndCompletes)
{
	// 0x1000 CNT -> 0x1020 NEXT -> 0x2000 CALL -> 0x3000 RET -> back behind the CALL's block: 0x2020 END.
	PutTag(0x1000, Cnt, 1, 0);
	PutWords(0x1010, MarkerBlock(1));
	PutTag(0x1020, Next, 1, 0x2000);
	PutWords(0x1030, MarkerBlock(2));
	PutTag(0x2000, Call, 1, 0x3000);
	PutWords(0x2010, MarkerBlock(3));
	PutTag(0x3000, Ret, 1, 0);
	PutWords(0x3010, MarkerBlock(4));
	PutTag(0x2020, End, 1, 0);
	PutWords(0x2030, MarkerBlock(5));
	PutTag(0x2040, Cnt, 1, 0); // never read
	PutWords(0x2050, MarkerBlock(6));

	for (const int vif : {0, 1})
	{
		SCOPED_TRACE(vif);
		ResetMachine();
		// After CHCR come MADR, QWC and TADR. With QWC 0 there is no block to send first, so the
		// chain starts by reading the tag at TADR.
		RunChannel(vif, ChcrToVif | ChcrChain, 0, 0, 0x1000);
		EXPECT_TRUE(Completed(vif));
		for (u32 k = 1; k <= 5; ++k)
			EXPECT_EQ(Marker(vif, k), 0x100 + k) << "block " << k;
		EXPECT_EQ(Marker(vif, 6), 0u);
		const DmaChannelRegs& ch = dmaChannelRegs(vif ? DmaVif1 : DmaVif0);
		EXPECT_EQ((ch.chcr >> 4) & 3, 0u) << "ASP";
		// RET lowers ASP but leaves the return address in ASR0: 0x2000 + 16 for the tag + 16 for
		// its block.
		EXPECT_EQ(ch.asr0, 0x2020u);
		EXPECT_EQ(ch.qwc, 0u);
	}
}

TEST_F(VifTest, ATagWithIrqEndsTheChainAfterItsBlockWhenTieIsSet)
{
	PutTag(0x1000, Cnt, 1, 0, true);
	PutWords(0x1010, MarkerBlock(1));
	PutTag(0x1020, End, 1, 0);
	PutWords(0x1030, MarkerBlock(2));
	for (const bool tie : {true, false})
	{
		SCOPED_TRACE(tie);
		ResetMachine();
		// Without TIE the tag's IRQ flag has no effect and the chain runs on to the END tag.
		RunChannel(1, ChcrToVif | ChcrChain | (tie ? ChcrTie : 0), 0, 0, 0x1000);
		EXPECT_TRUE(Completed(1));
		EXPECT_EQ(Marker(1, 1), 0x101u);
		EXPECT_EQ(Marker(1, 2), tie ? 0u : 0x102u);
	}
}

TEST_F(VifTest, ACallBeyondTwoLevelsEndsTheChainWithTheOverflowWarning)
{
	// The CALLs carry no data, so each return address is the tag's own plus 16: 0x1010, then
	// 0x1110. The third CALL finds both levels taken, and the END tag at 0x1300 is never reached.
	PutTag(0x1000, Call, 0, 0x1100);
	PutTag(0x1100, Call, 0, 0x1200);
	PutTag(0x1200, Call, 0, 0x1300);
	PutTag(0x1300, End, 1, 0);
	PutWords(0x1310, MarkerBlock(1));
	ConsoleCapture console;
	RunChannel(1, ChcrToVif | ChcrChain, 0, 0, 0x1000);
	EXPECT_TRUE(Completed(1));
	EXPECT_TRUE(console.Contains(L"Call Stack Overflow (report if it fixes/breaks anything)"));
	EXPECT_EQ(Marker(1, 1), 0u);
	EXPECT_EQ((Vif1Channel().chcr >> 4) & 3, 2u);
	EXPECT_EQ(Vif1Channel().asr0, 0x1010u);
	EXPECT_EQ(Vif1Channel().asr1, 0x1110u);
}

TEST_F(VifTest, WithTteTheTagsUpperWordsGoThroughTheVif)
{
	// MARK sets 0x77 and STCYCL 0x0203 gives CL 3 and WL 2, both ahead of the block's own data.
	PutTag(0x1000, End, 1, 0, false, VifCode(0x07, 0, 0x77), VifCode(0x01, 0, 0x0203));
	PutWords(0x1010, MarkerBlock(1));
	RunChannel(1, ChcrToVif | ChcrChain | ChcrTte, 0, 0, 0x1000);
	EXPECT_TRUE(Completed(1));
	EXPECT_EQ(vif1Regs().mark.value, 0x77u);
	EXPECT_EQ(vif1Regs().cycle.value.wl, 2u);
	EXPECT_EQ(Marker(1, 1), 0x101u);
}

TEST_F(VifTest, ARefsTagReachingTheStallAddressStopsTheChannelWithSis)
{
	eeHw32(DMAC_CTRL) = 1 | (1 << 6); // stall control drains to VIF1
	// The block ends at 0x2000 + 16 = 0x2010; being equal to the stall address is enough to stall.
	eeHw32(D_STADR) = 0x2010;
	PutTag(0x1000, Refs, 1, 0x2000);
	PutWords(0x2000, MarkerBlock(1));
	RunChannel(1, ChcrToVif | ChcrChain, 0, 0, 0x1000, 10);
	EXPECT_NE(eeHw32(DMAC_STAT) & (1u << 13), 0u);
	EXPECT_FALSE(Completed(1));
	EXPECT_EQ(Marker(1, 1), 0u);
	EXPECT_EQ(Vif1Channel().tadr, 0x1000u) << "the tag is read again once the stall address moves";

	eeHw32(D_STADR) = 0x3000;
	RunEvents(20);
	EXPECT_EQ(Marker(1, 1), 0x101u);
}

TEST_F(VifTest, AnIBitStallsTheChannelUntilTheVifInterruptIsTakenAndStatCleared)
{
	// MARK shares the quadword with the NOP, so a mark still at 0 shows that the stop falls inside
	// a quadword.
	PutWords(0x1000, {VifCode(0x00, 0, 0, true), VifCode(0x07, 0, 8), 0, 0});
	RunChannel(1, ChcrToVif, 0x1000, 1, 0, 20);
	EXPECT_NE(eeHw32(INTC_STAT) & (1u << 5), 0u);
	EXPECT_EQ(vif1Regs().stat.value.INT, 1u);
	EXPECT_EQ(vif1Regs().stat.value.VIS, 1u);
	EXPECT_FALSE(Completed(1));
	EXPECT_EQ(vif1Regs().mark.value, 0u);

	// The EE acknowledges: VIS cleared (FBRST.STC), the channel is started again by the next event.
	vif1Regs().stat.value.VIS = 0;
	eeScheduleInterrupt(eeEventVif1Dma, 0);
	RunEvents(20);
	EXPECT_EQ(vif1Regs().mark.value, 8u);
	EXPECT_TRUE(Completed(1));
}

namespace
{
u8 s_fifoByte = 0;
void TV_CALLBACK FakeReadFifo2(u64* dest, u32 qwc)
{
	std::memset(dest, s_fifoByte, qwc * 16);
}
} // namespace

TEST_F(VifTest, AGsDownloadTakesWhatTheGsHoldsAndZeroFillsTheRest)
{
	struct
	{
		u32 downloadSize, qwc;
		// With 20 quadwords held and QWC 24, 20 come from the GS, 4 are zeroed and none are left.
		u32 fromGs, zeroed, left;
	} const cases[] = {{20, 16, 16, 0, 4}, {20, 24, 20, 4, 0}, {16, 16, 16, 0, 0}};
	const GSreadFIFO2Fn saved = GSreadFIFO2;
	GSreadFIFO2 = FakeReadFifo2;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.downloadSize << " words held, QWC " << c.qwc);
		ResetMachine();
		s_fifoByte = 0xA5;
		// 0xFF differs from both the GS byte and the zero fill, and 32 quadwords reach past the
		// largest block of 24.
		std::memset(Ram(0x4000), 0xFF, 32 * 16);
		vif1.downloadSize = c.downloadSize;
		gifUnit.stat.OPH = 1;
		RunChannel(1, 0, 0x4000, c.qwc, 0);
		EXPECT_TRUE(Completed(1));
		for (u32 q = 0; q < c.qwc; ++q)
			EXPECT_EQ(*Ram(0x4000 + q * 16 + 5), q < c.fromGs ? 0xA5 : 0x00) << "quadword " << q;
		EXPECT_EQ(*Ram(0x4000 + c.qwc * 16), 0xFF) << "past the block";
		EXPECT_EQ(vif1.downloadSize, c.left);
		EXPECT_EQ(vif1Regs().stat.value.FQC, std::min(c.left, 16u));
		EXPECT_EQ(Vif1Channel().madr, 0x4000 + c.qwc * 16);
		EXPECT_EQ(gifUnit.stat.OPH, 0u);
	}
	// The pointer is global. An ASSERT in the loop would return before this line and leave the
	// fake installed for later tests; EXPECT carries on after a failure.
	GSreadFIFO2 = saved;
}

TEST_F(VifTest, AnMfifoBlockCrossingTheRingEndArrivesInTwoPiecesInOrder)
{
	// A 4 KB ring at 0x10000; the fromSPR channel has written up to 0x10020 after wrapping.
	eeHw32(DMAC_CTRL) = 1 | (2 << 2);
	eeHw32(D_RBOR) = 0x10000;
	// Ring size less 16, used as an address mask: 0x11000 wraps to 0x10000.
	eeHw32(D_RBSR) = 0xFF0;
	dmaChannelRegs(DmaFromSpr).madr = 0x10020;
	// The tag's data start at 0x10FF0, so one quadword fits before the ring end and two follow
	// from 0x10000.
	PutTag(0x10FE0, End, 3, 0);
	PutWords(0x10FF0, MarkerBlock(1));
	PutWords(0x10000, MarkerBlock(2));
	PutWords(0x10010, MarkerBlock(3));
	// TADR is given without the ring base; the tag is found at 0x10FE0 only if RBOR and RBSR are
	// applied.
	RunChannel(1, ChcrToVif | ChcrChain, 0, 0, 0xFE0);
	EXPECT_TRUE(Completed(1));
	for (u32 k = 1; k <= 3; ++k)
		EXPECT_EQ(Marker(1, k), 0x100 + k) << "quadword " << k;
	EXPECT_EQ(Vif1Channel().madr, 0x10020u);
	EXPECT_NE(eeHw32(DMAC_STAT) & (1u << 14), 0u) << "the ring ran empty";
}

TEST_F(VifTest, AnMfifoChannelParkedOnAnEmptyRingResumesWhenDataArrive)
{
	eeHw32(DMAC_CTRL) = 1 | (2 << 2);
	eeHw32(D_RBOR) = 0x10000;
	eeHw32(D_RBSR) = 0xFF0;
	dmaChannelRegs(DmaFromSpr).madr = 0x10000;
	// TADR equals the fromSPR channel's MADR, which means an empty ring.
	RunChannel(1, ChcrToVif | ChcrChain, 0, 0, 0x10000, 20);
	EXPECT_FALSE(Completed(1));
	EXPECT_NE(vif1.inProgress & 0x10, 0);
	// With no event pending, the channel stays parked until vif1MfifoTransfer schedules one.
	EXPECT_FALSE(Pending(eeEventVif1Mfifo));

	PutTag(0x10000, End, 1, 0);
	PutWords(0x10010, MarkerBlock(1));
	dmaChannelRegs(DmaFromSpr).madr = 0x10020;
	// Two quadwords, the tag and its block, matching the 0x20 that fromSPR's MADR moved.
	vif1MfifoTransfer(2);
	EXPECT_TRUE(Pending(eeEventVif1Mfifo));
	EXPECT_EQ(cpuRegs.eCycle[eeEventVif1Mfifo], 16);
	RunEvents(20);
	EXPECT_TRUE(Completed(1));
	EXPECT_EQ(Marker(1, 1), 0x101u);
}

TEST_F(VifTest, TheVifDmaSectionRoundTripsPartialUnpackDataAndRefusesBadCounts)
{
	// An UNPACK V4-32 of two vectors with only five of its eight words delivered.
	vifRegs(1).cycle.value.cl = vifRegs(1).cycle.value.wl = 1;
	EXPECT_TRUE(Run(1, {VifCode(0x6C, 2, 0), 1, 2, 3, 4, 5}));
	ASSERT_EQ(nVif[1].buffered, 20);
	vifCycles = 33;
	StateBufferStream saver;
	vifDmaFreeze(saver);
	const VifState saved1 = vif1;

	ResetMachine();
	vifCycles = 0;
	StateBufferStream loader(saver.data());
	vifDmaFreeze(loader);
	EXPECT_EQ(loader.position(), saver.data().size());
	EXPECT_EQ(vifCycles, 33u);
	EXPECT_EQ(nVif[1].buffered, 20);
	EXPECT_EQ(std::memcmp(&vif1, &saved1, sizeof(VifState)), 0);
	const u32 firstWords[5] = {1, 2, 3, 4, 5};
	EXPECT_EQ(std::memcmp(nVif[1].buffer, firstWords, 20), 0);
	// The rest arrives after the load: the unpack completes.
	EXPECT_TRUE(Run(1, {6, 7, 8}));
	EXPECT_EQ(reinterpret_cast<const u32*>(VU1.dataMem)[7], 8u);

	// Damaged counts and positions are refused, and nothing is taken over.
	const size_t vif1Count = 32 + 4 + 112 + 4 + 0 + 112; // tag, cycles, VIF0 state, VIF0 count (0), VIF1 state
	const size_t vif1State = 32 + 4 + 112 + 4;
	struct
	{
		size_t at;
		u32 value;
		size_t size;
	} const damage[] = {{vif1Count, 5000, 4},                                // partial bytes
						{vif1State + offsetof(VifState, offset), 7, 1},      // offset in a quadword
						{vif1State + offsetof(VifState, dmaMode), 9, 1},     // DMA mode
						{vif1State + offsetof(VifState, tagSize), 2000, 4}}; // UNPACK words to come
	for (const auto& d : damage)
	{
		SCOPED_TRACE(d.at);
		std::vector<u8> bad = saver.data();
		// Copies the low bytes of the value, so a one-byte field gets 7 or 9 on a little-endian
		// host.
		std::memcpy(&bad[d.at], &d.value, d.size);
		ResetMachine();
		StateBufferStream badLoader(bad);
		EXPECT_THROW(vifDmaFreeze(badLoader), Exception::SaveStateLoadError);
		EXPECT_EQ(nVif[1].buffered, 0);
		EXPECT_EQ(vif1.cmd, 0u);
	}
}

TEST_F(VifTest, AGsDownloadAtTheEndOfRamWrapsToItsStartInsteadOfRunningPastIt)
{
	const GSreadFIFO2Fn saved = GSreadFIFO2;
	GSreadFIFO2 = FakeReadFifo2;
	s_fifoByte = 0x5A;
	const u32 last = EeMemoryLayout::MainSize - 16;
	std::memset(Ram(last), 0xFF, 16);
	std::memset(Ram(0), 0xFF, 48);
	vif1.downloadSize = 2;
	// The block covers the last quadword of RAM, then addresses 0 and 16; address 32 must keep its
	// 0xFF.
	RunChannel(1, 0, last, 3, 0); // two quadwords from the GS, one zero-filled
	EXPECT_TRUE(Completed(1));
	EXPECT_EQ(*Ram(last), 0x5A);
	EXPECT_EQ(*Ram(0), 0x5A);
	EXPECT_EQ(*Ram(16), 0x00);
	EXPECT_EQ(*Ram(32), 0xFF);
	GSreadFIFO2 = saved;
}
