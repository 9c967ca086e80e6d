/*
 * Exercises the path from disc to memory: a command starts a read, a chain of iopEventCdvdRead
 * events carries it through the seek phase and the blocks, and the data reaches IOP RAM through
 * the DMA channel set up by ArmDma. The tests fire these events by hand, so the armed delays can
 * be compared as plain numbers. Where a source is needed it is an opened image or FlakySource,
 * whose answers the tests script. The drive state is the global cdvd, so the source and the
 * channel have to be ready before the data event fires.
 */
#include "ConsoleCapture.h"
#include "DriveFixtures.h"

#include <cstring>

using namespace DiscTest;

namespace
{
class CdvdRead : public DriveTest
{
protected:
	// Drives a read to its end; the delays of the block events in order.
	std::vector<s32> RunRead(int maxEvents = 64)
	{
		std::vector<s32> delays;
		// The limit ends the loop even when a read keeps arming itself again, as it would with a
		// source that stays busy.
		for (int i = 0; i < maxEvents && Armed(iopEventCdvdRead); ++i)
		{
			// Taken before firing, because the handler may arm the same event again with another
			// delay.
			delays.push_back(Delay(iopEventCdvdRead));
			Fire(iopEventCdvdRead);
		}
		return delays;
	}
};

// A source for the error paths: reads fail, or the data is late, as the test says.
namespace FlakySource
{
// ReadTrack returns this as it stands, so -1 makes reads fail until a test changes it.
s32 readResult = 0;
int busyAnswers = 0; // getBuffer2 answers -2 this many times
// Busy answers count too, which makes this the number of polls.
int getBufferCalls = 0;
int readTrackCalls = 0;

s32 TV_CALLBACK ReadTrack(u32, s32)
{
	++readTrackCalls;
	return readResult;
}
// A busy answer leaves dest untouched, while a successful call fills 2048 bytes with 0x5A. Finding
// 0x5A in RAM therefore proves that a block got through.
s32 TV_CALLBACK GetBuffer2(u8* dest)
{
	++getBufferCalls;
	if (busyAnswers > 0)
	{
		--busyAnswers;
		return -2;
	}
	std::memset(dest, 0x5A, 2048);
	return 0;
}
s32 TV_CALLBACK DualInfo(s32* type, u32* start)
{
	*type = 0;
	*start = 0;
	return 0;
}

// Starts from the no-disc table, so calls not replaced here answer as that source does. The
// counters and scripted answers are cleared last, which keeps calls made during selection out of
// the counts. A test must set readResult or busyAnswers after Bind, or the values are lost.
void Bind()
{
	CdvdSourceApi api = NoDiscSourceApi;
	api.readTrack = ReadTrack;
	api.getBuffer2 = GetBuffer2;
	api.getDualInfo = DualInfo;
	DiscSourceScope::BindPlugin(api);
	cdvdSelectSource(CDVDsrc_Plugin);
	readResult = 0;
	busyAnswers = 0;
	getBufferCalls = 0;
	readTrackCalls = 0;
}
} // namespace FlakySource
} // namespace

// The expected values fit bytes x 120 / speed for CD and bytes x 22.5 / speed for DVD: 2048 x 120
// / 24 = 10240 and 2064 x 22.5 / 4 = 11610.
TEST_F(CdvdRead, ReadTimeByKindAndSpeed)
{
	struct Case
	{
		s32 blockSize, speed;
		CdvdDiscKind kind;
		s32 expected;
	};
	for (const Case& c : {Case{2064, 4, cdvdKindDvd, 11610}, Case{2048, 24, cdvdKindCd, 10240},
						  Case{2352, 1, cdvdKindCd, 282240}, Case{2048, 4, cdvdKindDvd, 11520}})
		EXPECT_EQ(cdvdComputeReadTime(c.blockSize, c.speed, c.kind), c.expected) << c.blockSize << " " << c.speed;
}

TEST_F(CdvdRead, FirstDvdBlockAfterResetSpinsUpFirst)
{
	FlakySource::Bind();
	// The second argument counts 32-bit words: 2064 / 4 = 516 of them hold one DVD block with its
	// header and trailer.
	ArmDma(0x1000, 2064 / 4, 1);
	NCommand(0x08, ReadParams(0, 1));
	EXPECT_EQ(cdvd.ready, 0);
	// The long first delay covers the spin-up and seek; the second is the time of the single
	// 2064-byte block at 4x.
	EXPECT_EQ(RunRead(), (std::vector<s32>{12288000, 11610}));
	EXPECT_EQ(cdvd.ready, 0x4E);
	EXPECT_TRUE(DriveIrq());
	EXPECT_EQ(cdvd.interruptReason & 2, 2);
	EXPECT_FALSE(DmaBusy());
	EXPECT_TRUE(DmaFlagged());
	EXPECT_EQ(cdvd.sector, 1u);
}

TEST_F(CdvdRead, CdReadModesAndSizes)
{
	struct Case
	{
		u8 p10;
		s32 mode, blockSize;
	};
	// The last ReadParams argument selects the sector layout. A value without a layout of its own,
	// such as 7, falls back to mode 3 with 2048 bytes.
	for (const Case& c : {Case{0, 3, 2048}, Case{1, 2, 2328}, Case{2, 1, 2340}, Case{7, 3, 2048}})
	{
		cdvdReset();
		NCommand(0x06, ReadParams(50, 1, 0, 0, c.p10));
		EXPECT_EQ(cdvd.readMode, c.mode) << int(c.p10);
		EXPECT_EQ(cdvd.blockSize, c.blockSize) << int(c.p10);
		EXPECT_EQ(cdvd.speed, 24);
		EXPECT_EQ(cdvd.readTime, cdvdComputeReadTime(c.blockSize, 24, cdvdKindCd));
		EXPECT_EQ(cdvd.retryLimit, 256) << "0 means 256";
	}
	NCommand(0x06, ReadParams(50, 1, 5));
	EXPECT_EQ(cdvd.retryLimit, 5);

	struct Audio
	{
		u8 p9, p10;
		s32 speed, mode, blockSize;
	};
	// Here the fourth argument codes the speed: 1, 2, 3 and 4 give 1x, 2x, 4x and 12x, and 0 gives
	// 24x. Layout 1 adds 16 bytes to the 2352, and the unknown 9 is treated like 0.
	for (const Audio& a : {Audio{1, 0, 1, 0, 2352}, Audio{2, 1, 2, 4, 2368}, Audio{3, 2, 4, 0, 2352},
						   Audio{4, 9, 12, 0, 2352}, Audio{0, 1, 24, 4, 2368}})
	{
		NCommand(0x07, ReadParams(50, 1, 0, a.p9, a.p10));
		EXPECT_EQ(cdvd.speed, a.speed) << int(a.p9);
		EXPECT_EQ(cdvd.readMode, a.mode) << int(a.p10);
		EXPECT_EQ(cdvd.blockSize, a.blockSize) << int(a.p10);
	}
}

// Short hops cost one block time per sector passed, longer ones a fixed time. On a CD 7 sectors
// cost 7 x 10240 = 71680 and 8 already count as a fast seek; on a DVD that change comes at 16. The
// rows sit on both sides of the limits, so an off-by-one shows.
TEST_F(CdvdRead, SeekCostGrowsWithTheDistance)
{
	struct Case
	{
		CdvdDiscKind kind;
		u32 distance;
		s32 delay; // 0: distance x readTime
	};
	const Case cases[] = {
		{cdvdKindCd, 0, 0},
		{cdvdKindCd, 5, 0},
		{cdvdKindCd, 7, 0},
		{cdvdKindCd, 8, CdvdTiming::FastSeek},
		{cdvdKindCd, 10, CdvdTiming::FastSeek},
		{cdvdKindCd, 4370, CdvdTiming::FastSeek},
		{cdvdKindCd, 4371, CdvdTiming::FullSeek},
		{cdvdKindDvd, 10, 0},
		{cdvdKindDvd, 15, 0},
		{cdvdKindDvd, 16, CdvdTiming::FastSeek},
		{cdvdKindDvd, 14763, CdvdTiming::FastSeek},
		{cdvdKindDvd, 14764, CdvdTiming::FullSeek},
	};
	for (const Case& c : cases)
	{
		for (int direction : {1, -1})
		{
			// A disc that already spins keeps the spin-up time out of the result.
			cdvd.spinning = 1;
			// Far enough in that the longest backward jump, 20000 - 14764 = 5236, still ends on a
			// valid sector.
			cdvd.sector = 20000;
			cdvd.readTime = 10240;
			const s32 delay = cdvdStartSeek(u32(20000 + direction * s32(c.distance)), c.kind);
			const s32 expected = c.delay ? c.delay : (c.distance ? 10240 * s32(c.distance) : 10240);
			EXPECT_EQ(delay, expected) << c.kind << " " << c.distance << " " << direction;
			EXPECT_EQ(cdvd.atPosition, c.distance == 0 ? 1 : 0);
			EXPECT_EQ(cdvd.status, c.distance == 0 ? 10 : 0);
		}
	}
}

TEST_F(CdvdRead, CdReadNearTheHead)
{
	FlakySource::Bind();
	// Room for 100 blocks lets the three cases share one arming of the channel.
	ArmDma(0x1000, 512, 100);
	const s32 readTime = cdvdComputeReadTime(2048, 24, cdvdKindCd);
	struct Case
	{
		u32 target;
		s32 firstDelay;
	};
	// The same rules seen through the command: 10 sectors away is a fast seek, 5 away costs 5 x
	// 10240 = 51200, and the sector under the head costs one block time.
	for (const Case& c : {Case{1010, CdvdTiming::FastSeek}, Case{1005, 5 * readTime}, Case{1000, readTime}})
	{
		cdvd.spinning = 1;
		cdvd.sector = 1000;
		NCommand(0x06, ReadParams(c.target, 1));
		EXPECT_EQ(Delay(iopEventCdvdRead), c.firstDelay) << c.target;
		// Finishes the read, so the next case does not start on top of a pending one.
		RunRead();
	}
}

// A count of zero takes the normal completion path, with interrupt and ready value, after a single
// event. The head stays on 300 and the RAM keeps its zero instead of the 0x5A a block would bring.
TEST_F(CdvdRead, NoBlocksCompletesAfterOneBlockTime)
{
	FlakySource::Bind();
	ArmDma(0x1000, 512, 1);
	cdvd.spinning = 1;
	cdvd.sector = 300;
	NCommand(0x06, ReadParams(300, 0));
	EXPECT_EQ(RunRead(), (std::vector<s32>{10240}));
	EXPECT_EQ(cdvd.ready, 0x4E);
	EXPECT_TRUE(DriveIrq());
	EXPECT_EQ(Ram()[0x1000], 0) << "no block delivered";
	EXPECT_EQ(cdvd.sector, 300u);
}

// The fixed 3000 replaces the first delay as well, although the disc is not yet spinning, so three
// blocks make four equal events.
TEST_F(CdvdRead, FastCdvdTimesEveryBlockEvent)
{
	FlakySource::Bind();
	EmuConfig.Speedhacks.fastCDVD = true;
	ArmDma(0x1000, 512, 3);
	NCommand(0x06, ReadParams(5000, 3));
	EXPECT_EQ(RunRead(), (std::vector<s32>{3000, 3000, 3000, 3000})) << "the seek, then three blocks";
	EXPECT_EQ(cdvd.ready, 0x4E);
	// Seek, standby and stop keep their own times.
	cdvd.spinning = 1;
	// From 0 to 20000 is beyond the full-seek limit of CD and DVD alike.
	cdvd.sector = 0;
	NCommand(0x05, ReadParams(20000, 0));
	EXPECT_EQ(Delay(iopEventCdvdAction), CdvdTiming::FullSeek);
}

TEST_F(CdvdRead, DvdBlockOfAnImageLandsInIopRam)
{
	const Bytes image = MakeDvdIso(m_dir, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}});
	ASSERT_TRUE(DiscSourceScope::OpenIso(m_dir.Write("dvd.iso", image)));
	ArmDma(0x20000, 2064 / 4, 2);
	NCommand(0x08, ReadParams(16, 2));
	RunRead();
	ASSERT_EQ(cdvd.ready, 0x4E);
	for (u32 block = 0; block < 2; ++block)
	{
		const u8* p = Ram() + 0x20000 + block * 2064;
		// The header holds the sector number plus 0x30000, high byte first: sector 16 becomes
		// 0x030010 and gives 20 03 00 10. Twelve header bytes, 2048 data bytes and four trailing
		// bytes make up the 2064.
		const u32 number = 0x30000 + 16 + block;
		EXPECT_EQ(Bytes(p, p + 4), (Bytes{0x20, u8(number >> 16), u8(number >> 8), u8(number)})) << block;
		EXPECT_EQ(Bytes(p + 4, p + 12), Bytes(8, 0));
		EXPECT_EQ(Bytes(p + 12, p + 12 + 2048), Block(image, 16 + block)) << block;
		EXPECT_EQ(Bytes(p + 2060, p + 2064), Bytes(4, 0));
	}
	// Offset 13 is the second data byte of sector 16, where an ISO 9660 volume descriptor carries
	// its identifier.
	EXPECT_EQ(std::memcmp(Ram() + 0x20000 + 13, "CD001", 5), 0);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 0)), 0x20000u + 2 * 2064) << "MADR moves on";
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 4)) >> 16, 0u) << "no blocks left";
}

TEST_F(CdvdRead, DvdHeaderNumbersEachLayer)
{
	ScratchDir dir("tavri-dual");
	const Bytes dvd = MakeDvdIso(dir, {});
	const u32 blocks = IsoDualLayerMinBlocks;
	// The second layer starts at a multiple of 16 past the middle, and a copy of the volume
	// descriptor is placed there.
	const u32 layer1 = ((blocks / 2) & ~15u) + 16;
	const wxString single = dir.Write("single.iso", dvd);
	const wxString dual = WriteSparseImage(dir, "dual.iso", blocks, dvd, {{layer1, Block(dvd, 16)}});
	struct Case
	{
		const wxString* image;
		u32 sector;
		Bytes header;
	};
	// On the second layer the count restarts at 0x30000 and the first byte becomes 0x21, so its
	// sixth sector reads 21 03 00 05.
	const u32 past = layer1 + 5 - layer1 + 0x30000;
	for (const Case& c :
		 {Case{&single, 0x100, {0x20, 0x03, 0x01, 0x00}},
		  Case{&dual,
			   layer1 - 1,
			   {0x20, u8((layer1 - 1 + 0x30000) >> 16), u8((layer1 - 1 + 0x30000) >> 8), u8(layer1 - 1 + 0x30000)}},
		  Case{&dual, layer1 + 5, {0x21, u8(past >> 16), u8(past >> 8), u8(past)}}})
	{
		ASSERT_TRUE(DiscSourceScope::OpenIso(*c.image));
		ArmDma(0x4000, 2064 / 4, 1);
		// The copy is called directly, without a command, so the sector and block size it works
		// from are set by hand.
		cdvd.sector = c.sector;
		cdvd.blockSize = 2064;
		ASSERT_EQ(cdvdCopySectorToIop(), 0);
		EXPECT_EQ(Bytes(Ram() + 0x4000, Ram() + 0x4004), c.header) << c.sector;
		cdvdSourceClose();
	}
}

TEST_F(CdvdRead, CopyNearTheEndOfIopRamWraps)
{
	std::memset(cdvdTransferBuffer, 0x77, sizeof(cdvdTransferBuffer));
	cdvd.blockSize = 2048;
	// RAM ends at 0x200000, which leaves 0x400 bytes for the first half of the 2048-byte block.
	ArmDma(0x1FFC00, 512, 1);
	ASSERT_EQ(cdvdCopySectorToIop(), 0);
	EXPECT_EQ(Bytes(Ram() + 0x1FFC00, Ram() + 0x200000), Bytes(0x400, 0x77));
	EXPECT_EQ(Bytes(Ram(), Ram() + 0x400), Bytes(0x400, 0x77)) << "the rest continues at the start of RAM";
	EXPECT_EQ(Ram()[0x400], 0);

	// An address in a RAM mirror lands in RAM as well.
	ArmDma(0x00A00000 + 0x100, 512, 1);
	ASSERT_EQ(cdvdCopySectorToIop(), 0);
	// 0x00A00100 is 0x100 plus five times the RAM size. The last byte lands at 0x8FF, beyond what
	// the wrapped copy above reached, so only this copy can have put it there.
	EXPECT_EQ(Ram()[0x100 + 2047], 0x77);
}

TEST_F(CdvdRead, TooSmallDmaBufferEndsTheChannelAndRetries)
{
	FlakySource::Bind();
	ArmDma(0x1000, 16, 2); // 128 bytes for a 2048-byte block
	NCommand(0x06, ReadParams(0, 1));
	Fire(iopEventCdvdRead); // seek phase
	Fire(iopEventCdvdRead); // data: does not fit
	EXPECT_FALSE(DmaBusy());
	EXPECT_TRUE(DmaFlagged());
	ASSERT_TRUE(Armed(iopEventCdvdRead));
	EXPECT_EQ(Delay(iopEventCdvdRead), cdvd.readTime / 4);
	EXPECT_EQ(cdvd.ready, 0) << "still busy";

	// With room the block is fetched and copied again.
	const int fetches = FlakySource::getBufferCalls;
	ArmDma(0x1000, 512, 1);
	Fire(iopEventCdvdRead);
	// The fetch count goes up by one because a retry asks the source again instead of reusing the
	// block that did not fit.
	EXPECT_EQ(FlakySource::getBufferCalls, fetches + 1);
	EXPECT_EQ(Ram()[0x1000], 0x5A);
	EXPECT_EQ(cdvd.ready, 0x4E);
}

TEST_F(CdvdRead, FailingReadsAreRetriedThenGivenUp)
{
	FlakySource::Bind();
	FlakySource::readResult = -1;
	ArmDma(0x1000, 512, 1);
	// A limit of 3 allows the first attempt and three more, so ReadTrack is called four times;
	// with the seek that makes five events.
	NCommand(0x06, ReadParams(77, 1, 3));
	ConsoleCapture capture;
	const std::vector<s32> delays = RunRead();
	EXPECT_EQ(delays.size(), 1u + 4u) << "the seek, then three retries and the failure";
	EXPECT_EQ(FlakySource::readTrackCalls, 1 + 3);
	EXPECT_TRUE(capture.Contains(L"CDVD READ ERROR, sector = 0x0000004d"));
	EXPECT_EQ(cdvd.ready, 0) << "the drive stays busy";
	EXPECT_FALSE(DriveIrq());
}

TEST_F(CdvdRead, BusySourceIsPolledBoundedlyThenRescheduled)
{
	FlakySource::Bind();
	// More busy answers than one event polls for, so the event has to give up and arm itself again
	// a quarter of a block time later.
	FlakySource::busyAnswers = 1000;
	ArmDma(0x1000, 512, 1);
	NCommand(0x06, ReadParams(0, 1));
	Fire(iopEventCdvdRead); // seek phase
	Fire(iopEventCdvdRead);
	EXPECT_EQ(FlakySource::getBufferCalls, CdvdBusySourcePolls);
	ASSERT_TRUE(Armed(iopEventCdvdRead));
	EXPECT_EQ(Delay(iopEventCdvdRead), cdvd.readTime / 4);

	// Ready a few polls into the next event: the block arrives.
	FlakySource::busyAnswers = 3;
	Fire(iopEventCdvdRead);
	EXPECT_EQ(Ram()[0x1000], 0x5A);
	EXPECT_EQ(cdvd.ready, 0x4E);
}

TEST_F(CdvdRead, TableOfContentsGoesWhereTheChannelPoints)
{
	const Bytes image = MakeDvdIso(m_dir, {});
	ASSERT_TRUE(DiscSourceScope::OpenIso(m_dir.Write("toc.iso", image)));
	// The filler tells untouched bytes from the zeros of the table: 0x50 must turn to zero, while
	// the byte just before the start address must keep 0xCC.
	std::memset(Ram() + 0x1FF000, 0xCC, 0x1000);
	std::memset(Ram(), 0xCC, 0x100);
	ArmDma(0x1FFC00, 0, 0);
	NCommand(0x09);
	// The 2048-byte DVD table: 0x400 bytes at the end of RAM, the rest from its start.
	EXPECT_EQ(Bytes(Ram() + 0x1FFC00, Ram() + 0x1FFC06), (Bytes{0x04, 0x02, 0xF2, 0x00, 0x86, 0x72}));
	EXPECT_EQ(Ram()[0x1FFC00 + 17], 0x03);
	EXPECT_EQ(Ram()[0x50], 0x00) << "wrapped to the start of RAM";
	EXPECT_EQ(Ram()[0x1FFBFF], 0xCC);
	EXPECT_TRUE(DriveIrq());
	EXPECT_FALSE(DmaBusy());
	EXPECT_TRUE(DmaFlagged());
}

TEST_F(CdvdRead, VerboseReadsSayWhatIsRead)
{
	EmuConfig.CdvdVerboseReads = true;
	ConsoleCapture capture;
	NCommand(0x08, ReadParams(1234, 7));
	EXPECT_EQ(capture.ColorOf(L"DvdRead: Reading Sector 1234(7 Blocks of Size 2064) at Speed=4x"),
			  (int)ConsoleColor::Gray);
	NCommand(0x06, ReadParams(99, 2));
	EXPECT_TRUE(capture.Contains(L"CdRead: Reading Sector 99(2 Blocks of Size 2048) at Speed=24x"));
	// Speed code 3 means 4x here too, as for command 0x07.
	NCommand(0x0E, ReadParams(5, 1, 0, 3, 0));
	EXPECT_TRUE(capture.Contains(L"CdAudioRead: Reading Sector 5(1 Blocks of Size 2352) at Speed=4x"));
}
