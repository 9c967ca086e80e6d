#include "DmaFixture.h"

#include "ConsoleCapture.h"
#include "StateBufferStream.h"

#include "Hw/Sif.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 SIF0_CHCR = 0x1000c000;
constexpr u32 SIF1_CHCR = 0x1000c400;
constexpr u32 SIF2_CHCR = 0x1000c800;
constexpr u32 SBUS_F240 = 0x1000f240;

constexpr u32 ChainMode = 1 << 2;
constexpr u32 ChcrTte = 0x40;
constexpr u32 IopBusy = 0x01000000;

class SifDmaTest : public DmaTest
{
protected:
	void SetUp() override
	{
		DmaTest::SetUp();
		// IOP channels 9 and 10 enabled.
		iopHw32(iopDpcr2Address) = (1u << 11) | (1u << 15);
	}

	static void PutIopWords(u32 addr, std::initializer_list<u32> words)
	{
		for (u32 w : words)
		{
			std::memcpy(IopRam(addr), &w, 4);
			addr += 4;
		}
	}
	static void PutIopData(u32 addr, u32 n, u32 first)
	{
		for (u32 i = 0; i < n; ++i)
		{
			const u32 v = first + i;
			std::memcpy(IopRam(addr + 4 * i), &v, 4);
		}
	}
	static void PutWords(u32 addr, std::initializer_list<u32> words)
	{
		for (u32 w : words)
		{
			std::memcpy(Ram(addr), &w, 4);
			addr += 4;
		}
	}
	// The IOP end of channel 9 or 10 starts, as the IOP's CHCR write does.
	static void StartIop(u32 channel, u32 tadr)
	{
		iopHw32(iopDmaRegAddress(channel, 0xc)) = tadr;
		iopHw32(iopDmaRegAddress(channel, 8)) = IopBusy;
		iopDmaChcrWritten(channel);
	}
	static bool IopPending(u32 event) { return (psxRegs.interrupt >> event) & 1; }
	static std::vector<u8> Bytes(const u8* p, u32 n) { return std::vector<u8>(p, p + n); }
};

TEST_F(SifDmaTest, Sif0CarriesABlockToEeRamWhicheverEndStartsFirst)
{
	for (const bool iopFirst : {true, false})
	{
		SCOPED_TRACE(iopFirst ? "IOP first" : "EE first");
		sifResetState();
		cpuRegs.interrupt = 0;
		psxRegs.interrupt = 0;
		// One IOP block of 5 words at 0x2000 that ends the chain, carrying an EE end tag of 2 quadwords.
		PutIopWords(0x1000, {0x80002000, 5, 2 | (7u << 28), 0x100000});
		PutIopData(0x2000, 8, 0x1000);
		std::memset(Ram(0x100000), 0, 48);
		dmaChannelRegs(DmaSif0).qwc = 0;
		if (iopFirst)
		{
			StartIop(9, 0x1000);
			// The tag puts 4 words into the FIFO though it copies only 2; the block is rounded up to 8.
			EXPECT_EQ(sif0.fifo.count, 12);
			EXPECT_TRUE(IopPending(iopEventSif0));
			WriteReg(SIF0_CHCR, ChcrStr | ChainMode);
		}
		else
		{
			WriteReg(SIF0_CHCR, ChcrStr | ChainMode);
			EXPECT_EQ(sif0.fifo.count, 0);
			StartIop(9, 0x1000);
		}
		// 5 words become 8.
		EXPECT_EQ(Bytes(Ram(0x100000), 32), Bytes(IopRam(0x2000), 32));
		EXPECT_EQ(Bytes(Ram(0x100020), 16), std::vector<u8>(16, 0));
		EXPECT_EQ(sif0.fifo.count, 0);
		EXPECT_EQ(dmaChannelRegs(DmaSif0).qwc, 0u);
		EXPECT_EQ(dmaChannelRegs(DmaSif0).madr, 0x100020u);
		EXPECT_TRUE(Pending(eeEventSif0Dma));
		EXPECT_EQ(cpuRegs.eCycle[eeEventSif0Dma], 4); // 2 per quadword
		EXPECT_TRUE(IopPending(iopEventSif0));
		EXPECT_EQ(psxRegs.eCycle[iopEventSif0], 2); // a quarter per word
		EXPECT_EQ(eeHw32(SBUS_F240) & 0x2020, 0u);
		EXPECT_FALSE(sif0.ee.busy || sif0.iop.busy);
		RunEvents();
		EXPECT_FALSE(dmaChannelRegs(DmaSif0).chcr & ChcrStr);
		EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 5));
	}
}

TEST_F(SifDmaTest, Sif1CarriesABlockToIopRamWhicheverEndStartsFirst)
{
	for (const bool iopFirst : {true, false})
	{
		SCOPED_TRACE(iopFirst ? "IOP first" : "EE first");
		sifResetState();
		cpuRegs.interrupt = 0;
		psxRegs.interrupt = 0;
		// An EE end tag with 3 quadwords after it: the IOP tag (8 words to 0x3000, end), then the data.
		PutTag(0x200000, 7, 3, 0);
		PutWords(0x200010, {0x80003000, 8, 0, 0});
		PutData(0x200020, 2, 0x40);
		std::memset(IopRam(0x3000), 0, 48);
		dmaChannelRegs(DmaSif1).tadr = 0x200000;
		if (iopFirst)
		{
			StartIop(10, 0);
			WriteReg(SIF1_CHCR, ChcrStr | ChainMode);
		}
		else
		{
			WriteReg(SIF1_CHCR, ChcrStr | ChainMode);
			EXPECT_EQ(sif1.fifo.count, 12);
			StartIop(10, 0);
		}
		EXPECT_EQ(Bytes(IopRam(0x3000), 32), Marks(2, 0x40));
		EXPECT_EQ(Bytes(IopRam(0x3020), 16), std::vector<u8>(16, 0));
		EXPECT_EQ(iopHw32(iopDmaRegAddress(10, 0)), 0x3020u);
		EXPECT_EQ(sif1.fifo.count, 0);
		EXPECT_EQ(cpuRegs.eCycle[eeEventSif1Dma], 6);
		EXPECT_EQ(psxRegs.eCycle[iopEventSif1], 2);
		EXPECT_TRUE(IopPending(iopEventSif1));
		EXPECT_EQ(eeHw32(SBUS_F240) & 0x4040, 0u);
		RunEvents();
		EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 6));
	}
}

TEST_F(SifDmaTest, AChainWithoutEndStopsAndLeavesTheChannelBusy)
{
	// SIF0: zeroed IOP memory is a chain of empty IOP tags without end that walks round IOP memory for ever,
	// and the EE tags it carries never end either. SIF1: an EE NEXT tag that points at itself.
	struct Case
	{
		const char* name;
		u32 channel, chcr;
		void (*start)();
	};
	const Case cases[] = {
		{"SIF0", DmaSif0, SIF0_CHCR,
		 []
		 {
			 std::memset(IopRam(0), 0, IopMemoryLayout::MainSize);
			 StartIop(9, 0);
			 WriteReg(SIF0_CHCR, ChcrStr | ChainMode);
		 }},
		{"SIF1", DmaSif1, SIF1_CHCR,
		 []
		 {
			 PutTag(0x200000, 2, 0, 0x200000);
			 dmaChannelRegs(DmaSif1).tadr = 0x200000;
			 StartIop(10, 0);
			 WriteReg(SIF1_CHCR, ChcrStr | ChainMode);
		 }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		sifResetState();
		cpuRegs.interrupt = 0;
		psxRegs.interrupt = 0;
		ConsoleCapture capture;
		c.start();
		EXPECT_TRUE(dmaChannelRegs(c.channel).chcr & ChcrStr);
		EXPECT_FALSE(Pending(c.channel == DmaSif0 ? eeEventSif0Dma : eeEventSif1Dma));
		EXPECT_EQ(ConsoleCapture::LinesWith("without reaching its end").size(), 1u);
	}
}

TEST_F(SifDmaTest, Sif1WithTtePutsTwoTagWordsAheadOfTheData)
{
	// The tag's upper half becomes the first half of the IOP tag; the data's first two words its second.
	const u32 tag[4] = {2 | (7u << 28), 0, 0x80003000, 6};
	std::memcpy(Ram(0x200000), tag, 16);
	PutWords(0x200010, {0xaaaa, 0xbbbb, 1, 2, 3, 4, 5, 6});
	std::memset(IopRam(0x3000), 0, 32);
	dmaChannelRegs(DmaSif1).tadr = 0x200000;
	ConsoleCapture capture;
	WriteReg(SIF1_CHCR, ChcrStr | ChainMode | ChcrTte);
	EXPECT_EQ(sif1.fifo.count, 10);
	StartIop(10, 0);
	u32 words[7];
	std::memcpy(words, IopRam(0x3000), sizeof(words));
	EXPECT_EQ(std::vector<u32>(words, words + 7), (std::vector<u32>{1, 2, 3, 4, 5, 6, 0}));
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"SIF1 TTE"});
}

TEST_F(SifDmaTest, AnUnreadableSif1TagStopsTheChannelWithABusError)
{
	ConsoleCapture capture;
	dmaChannelRegs(DmaSif1).tadr = 0x10004000;
	WriteReg(SIF1_CHCR, ChcrStr | ChainMode);
	EXPECT_EQ(eeHw32(DMAC_STAT) & 0x8040, 0x8040u);
	EXPECT_FALSE(dmaChannelRegs(DmaSif1).chcr & ChcrStr);
	EXPECT_FALSE(sif1.ee.busy);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000", "dmaGetAddr BUSERR",
																 "Sif1 ProcessEETag: ptag = NULL"}));
}

TEST_F(SifDmaTest, ASif0DestinationOutsideTheMemoriesStopsTheChannelWithABusError)
{
	PutIopWords(0x1000, {0x80002000, 4, 1 | (7u << 28), 0x10004000});
	ConsoleCapture capture;
	WriteReg(SIF0_CHCR, ChcrStr | ChainMode);
	StartIop(9, 0x1000);
	EXPECT_EQ(eeHw32(DMAC_STAT) & 0x8020, 0x8020u);
	EXPECT_FALSE(dmaChannelRegs(DmaSif0).chcr & ChcrStr);
	EXPECT_FALSE(sif0.ee.busy);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"*Tavri*: DMA error: 10004000", "dmaGetAddr BUSERR"}));
}

TEST_F(SifDmaTest, CallAndReturnTagsAreReportedOnSif1AndOtherwiseIgnored)
{
	for (const u32 id : {5u, 6u})
	{
		SCOPED_TRACE(id);
		sifResetState();
		dmaChannelRegs(DmaSif1).chcr = 0;
		PutTag(0x200000, id, 0, 0x300000);
		PutTag(0x200010, 7, 0, 0);
		dmaChannelRegs(DmaSif1).tadr = 0x200000;
		ConsoleCapture capture;
		WriteReg(SIF1_CHCR, ChcrStr | ChainMode);
		EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"Bad addr1 source chain"});
		EXPECT_EQ(dmaChannelRegs(DmaSif1).tadr, 0x200000u); // the same tag, read again at the next start
		EXPECT_TRUE(sif1.ee.busy);
	}
}

TEST_F(SifDmaTest, TheEeSideCompletesTwoCyclesAQuadwordAfterItsEnd)
{
	struct Case
	{
		bool timingFix;
		s32 eeDelay;
	};
	for (const Case c : {Case{false, 32}, Case{true, 8}})
	{
		SCOPED_TRACE(c.timingFix);
		sifResetState();
		cpuRegs.interrupt = 0;
		psxRegs.interrupt = 0;
		EmuConfig.Gamefixes.EETimingHack = c.timingFix;
		dmaChannelRegs(DmaSif0).chcr = 0;
		PutIopWords(0x1000, {0x80002000, 64, 16 | (7u << 28), 0x100000});
		WriteReg(SIF0_CHCR, ChcrStr | ChainMode);
		StartIop(9, 0x1000);
		EXPECT_EQ(cpuRegs.eCycle[eeEventSif0Dma], c.eeDelay);
		EXPECT_EQ(psxRegs.eCycle[iopEventSif0], 16);
	}
}

TEST_F(SifDmaTest, AnEeEndFacingAFullFifoAndAnIdleIopEndLeaves)
{
	// 126 words held: two free, less than a quadword. Nothing can move until the IOP drains the FIFO.
	sif1.fifo.count = 126;
	sif1.fifo.writePos = 126;
	PutData(0x200000, 4, 0x10);
	dmaChannelRegs(DmaSif1).madr = 0x200000;
	dmaChannelRegs(DmaSif1).qwc = 4;
	WriteReg(SIF1_CHCR, ChcrStr);
	EXPECT_EQ(dmaChannelRegs(DmaSif1).qwc, 4u);
	EXPECT_EQ(sif1.fifo.count, 126);
	EXPECT_TRUE(sif1.ee.busy); // still waiting for its partner
	EXPECT_EQ(eeHw32(SBUS_F240) & 0x4040, 0u);
}

TEST_F(SifDmaTest, Sif2CompletesAtOnce)
{
	ConsoleCapture capture;
	WriteReg(SIF2_CHCR, ChcrStr);
	EXPECT_FALSE(eeHw32(SIF2_CHCR) & ChcrStr);
	EXPECT_EQ(eeHw32(DMAC_STAT), 1u << 7);
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"*Tavri*: dmaSIF2"});
}

TEST_F(SifDmaTest, TheSavestateSectionHoldsBothRecordsAndRefusesADamagedOne)
{
	sif0.fifo.count = 8;
	sif0.iop.counter = -4;
	sif1.iop.tag[1] = 0x1234;
	StateBufferStream saver;
	sifDmaFreeze(saver);
	ASSERT_EQ(saver.data().size(), 32u + 2 * 560u);
	EXPECT_STREQ(reinterpret_cast<const char*>(saver.data().data()), "SIFdma");
	sifResetState();
	{
		StateBufferStream loader(saver.data());
		sifDmaFreeze(loader);
	}
	EXPECT_EQ(sif0.fifo.count, 8);
	EXPECT_EQ(sif0.iop.counter, -4);
	EXPECT_EQ(sif1.iop.tag[1], 0x1234u);

	// A read position out of range in the SIF1 record.
	std::vector<u8> damaged = saver.data();
	const s32 bad = 200;
	std::memcpy(damaged.data() + 32 + 560 + 512, &bad, 4);
	StateBufferStream loader(damaged);
	EXPECT_THROW(sifDmaFreeze(loader), Exception::SaveStateLoadError);
	EXPECT_EQ(sif0.fifo.count, 0); // left reset
	EXPECT_EQ(sif1.fifo.readPos, 0);
}
} // namespace
