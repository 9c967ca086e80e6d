/*
 * Starts the two IPU DMA channels through their CHCR registers and checks the data moved, the
 * events scheduled and the console lines printed. A test fills guest RAM or a FIFO, sets MADR, QWC
 * or TADR, and writes CHCR last, since that write starts the transfer at once. Normal completion
 * comes later, from RunEvents, which drops the STR bit and raises the channel's DMAC_STAT bit;
 * error cases finish inside the write.
 */
#include "DmaFixture.h"

#include "ConsoleCapture.h"
#include "StateBufferStream.h"

#include "IPU/Ipu.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 fromIPU_CHCR = 0x1000b000;
constexpr u32 toIPU_CHCR = 0x1000b400;

class IpuDmaTest : public DmaTest
{
protected:
	static DmaChannelRegs& FromIpu() { return dmaChannelRegs(DmaFromIpu); }
	static DmaChannelRegs& ToIpu() { return dmaChannelRegs(DmaToIpu); }
	// Entries the decoder takes from the input FIFO, as the marks they carry.
	static std::vector<u32> DrainInput(u32 n)
	{
		std::vector<u32> marks;
		for (u32 i = 0; i < n; ++i)
		{
			u32 entry[4] = {};
			// A failed read adds no mark, so the result can be shorter than n: the chain test asks
			// for eight entries and gets three.
			if (ipuInFifoRead(entry))
				marks.push_back(entry[0]);
		}
		return marks;
	}
	static std::vector<u32> Range(u32 first, u32 n)
	{
		std::vector<u32> v;
		for (u32 i = 0; i < n; ++i)
			v.push_back(first + i);
		return v;
	}
};

TEST_F(IpuDmaTest, ToIpuFillsTheInputFifoAndCompletes)
{
	PutData(0x4000, 5, 0x40);
	ToIpu().madr = 0x4000;
	ToIpu().qwc = 5;
	WriteReg(toIPU_CHCR, ChcrStr);
	// The CHCR write has already moved the data: five quadwords of 16 bytes take MADR from 0x4000
	// to 0x4050, and the completion is due after 10 cycles, two a quadword.
	EXPECT_EQ(ipuWindow.IFC, 5u);
	EXPECT_EQ(ToIpu().madr, 0x4050u);
	EXPECT_EQ(cpuRegs.eCycle[eeEventToIpuDma], 10);
	RunEvents();
	EXPECT_FALSE(ToIpu().chcr & ChcrStr);
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 4));
	EXPECT_EQ(ipu1DmaState.mode, 2);
	EXPECT_EQ(DrainInput(5), Range(0x40, 5));
}

TEST_F(IpuDmaTest, AFullInputFifoParksTheChannelUntilTheDecoderDrainsIt)
{
	PutData(0x4000, 8, 0x40);
	PutData(0x5000, 4, 0x50);
	// Eight entries fill the FIFO, so the channel has nowhere to put its four quadwords.
	ipuInFifoWrite(8, Ram(0x4000));
	ToIpu().madr = 0x5000;
	ToIpu().qwc = 4;
	// An arbitrary stamp: finding 77 again after the start shows that parking does not schedule
	// the event.
	cpuRegs.sCycle[eeEventToIpuDma] = 77;
	WriteReg(toIPU_CHCR, ChcrStr);
	EXPECT_EQ(ToIpu().qwc, 4u);
	EXPECT_EQ(cpuRegs.eCycle[eeEventToIpuDma], 0x9999);
	EXPECT_FALSE(Pending(eeEventToIpuDma));
	EXPECT_EQ(cpuRegs.sCycle[eeEventToIpuDma], 77u);
	// Six reads leave two entries; the seventh, with fewer than three held, wakes the channel.
	EXPECT_EQ(DrainInput(6), Range(0x40, 6));
	EXPECT_FALSE(Pending(eeEventToIpuDma));
	EXPECT_EQ(DrainInput(1), Range(0x46, 1));
	EXPECT_TRUE(Pending(eeEventToIpuDma));
	EXPECT_EQ(cpuRegs.eCycle[eeEventToIpuDma], 32);
	RunEvents();
	// The entry left from the first fill must come out ahead of the four new ones.
	EXPECT_EQ(DrainInput(5), (std::vector<u32>{0x47, 0x50, 0x51, 0x52, 0x53}));
	EXPECT_FALSE(ToIpu().chcr & ChcrStr);
}

TEST_F(IpuDmaTest, ToIpuFollowsAChain)
{
	// ID 1 with its data, then ID 0 (data at ADDR, the chain ends when the block has gone).
	PutTag(0x1000, 1, 2, 0);
	// Two quadwords from 0x1010 end at 0x1030, where the next tag has to stand.
	PutData(0x1010, 2, 0x10);
	PutTag(0x1030, 0, 1, 0x6000);
	PutData(0x6000, 1, 0x60);
	ToIpu().tadr = 0x1000;
	WriteReg(toIPU_CHCR, ChcrStr | (1 << 2));
	RunEvents();
	EXPECT_EQ(DrainInput(8), (std::vector<u32>{0x10, 0x11, 0x60}));
	EXPECT_FALSE(ToIpu().chcr & ChcrStr);
	// One quadword past the last tag at 0x1030, although that tag's data lay at 0x6000.
	EXPECT_EQ(ToIpu().tadr, 0x1040u);
}

TEST_F(IpuDmaTest, ToIpuInNormalModeWithoutDataIsAnError)
{
	ConsoleCapture capture;
	// Set by hand, so that zeros afterwards show the error path cleared them.
	ipuRegs().ctrl.BUSY = 1;
	ipuRegs().cmdBusy = 0x80000000;
	WriteReg(toIPU_CHCR, ChcrStr);
	EXPECT_FALSE(ToIpu().chcr & ChcrStr);
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 4));
	EXPECT_EQ(ipuRegs().ctrl.BUSY, 0u);
	EXPECT_EQ(ipuRegs().cmdBusy, 0u);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"IPU1 Normal error!"}));
}

TEST_F(IpuDmaTest, AnUpperHalfInQwcCompletesAChannelAtOnce)
{
	// The flag is global, so its old value goes back right after the write.
	const bool devel = DevelLogEnabled;
	DevelLogEnabled = true;
	ConsoleCapture capture;
	FromIpu().qwc = 0x10020;
	WriteReg(fromIPU_CHCR, ChcrStr);
	DevelLogEnabled = devel;
	EXPECT_FALSE(FromIpu().chcr & ChcrStr);
	EXPECT_EQ(FromIpu().qwc, 0u);
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 3));
	EXPECT_EQ(cpuRegs.eCycle[eeEventFromIpuDma], 64); // scheduled in every case
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"IPU0dma's upper 16 bits set to 1"}));
}

TEST_F(IpuDmaTest, FromIpuDrainsTheOutputFifoAndReportsItsStallDrain)
{
	ConsoleCapture capture;
	PutData(0x4000, 3, 0x30);
	ipuOutFifoWrite(Ram(0x4000), 3);
	eeHw32(DMAC_CTRL) = 1 | (3 << 4) | (2 << 6); // fromIPU is the stall source, GIF the drain
	FromIpu().madr = 0x8000;
	FromIpu().qwc = 3;
	WriteReg(fromIPU_CHCR, ChcrStr);
	RunEvents();
	EXPECT_EQ(std::memcmp(Ram(0x8000), Ram(0x4000), 48), 0);
	// The stall address follows the source to its end: 0x8000 + 3 * 16.
	EXPECT_EQ(eeHw32(DMAC_STADR), 0x8030u);
	EXPECT_FALSE(FromIpu().chcr & ChcrStr);
	EXPECT_TRUE(eeHw32(DMAC_STAT) & (1u << 3));
	EXPECT_EQ(ipuDmaStallFlags, 0u);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"GIFSTALL", "IPU GIF Stall"}));
}

TEST_F(IpuDmaTest, FromIpuRaisesTheIpuInterruptWhenTheIpuAskedForIt)
{
	eeHw32(INTC_MASK) = 0;
	ipuDmaStallFlags = 0x22;
	FromIpu().qwc = 0;
	// Set in the register image and not through WriteReg, so no transfer starts and the handler
	// can be called alone.
	eeHw32(fromIPU_CHCR) = ChcrStr;
	ipu0DmaInterrupt();
	EXPECT_TRUE(eeHw32(INTC_STAT) & (1u << 8));
	EXPECT_EQ(ipuDmaStallFlags, 0u);
	EXPECT_FALSE(FromIpu().chcr & ChcrStr);
}

TEST_F(IpuDmaTest, TheSavestateBlocksAreTwentyFourBytes)
{
	ipuDmaStallFlags = 0x81;
	ipu1DmaState.id = 5;
	ipu1DmaState.savedNext = 0x1230;
	StateBufferStream saver;
	ipuDmaFreeze(saver);
	// A 32-byte name field, then four bytes of flags and twenty of ipu1DmaState, with id at offset
	// 13 and savedNext at 16.
	ASSERT_EQ(saver.data().size(), 32u + 24u);
	EXPECT_STREQ(reinterpret_cast<const char*>(saver.data().data()), "IPUdma");
	u32 word;
	std::memcpy(&word, saver.data().data() + 32, 4);
	EXPECT_EQ(word, 0x81u);
	EXPECT_EQ(saver.data()[32 + 4 + 13], 5);
	std::memcpy(&word, saver.data().data() + 32 + 4 + 16, 4);
	EXPECT_EQ(word, 0x1230u);

	// Without clearing the values first, a load that did nothing would pass too.
	ipuDmaReset();
	ipu1DmaState.id = 0;
	ipu1DmaState.savedNext = 0;
	StateBufferStream loader(saver.data());
	ipuDmaFreeze(loader);
	EXPECT_EQ(ipuDmaStallFlags, 0x81u);
	EXPECT_EQ(ipu1DmaState.id, 5);
	EXPECT_EQ(ipu1DmaState.savedNext, 0x1230u);
}
} // namespace
