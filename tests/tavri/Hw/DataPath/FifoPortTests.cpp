/*
 * Drives the VIF0, VIF1, GIF and IPU FIFO ports at several access widths and checks the data
 * passed on, the counters and the warnings. The fixture replaces GSreadFIFO with a source of
 * numbered quadwords and the assert handler with one that records and continues; both are global
 * pointers, so TearDown must put them back. GS reads and VIF transfers go into the same call list,
 * which lets a test check their order. The IPU tests add a unit reset to this setup.
 */
#include "DataPathFixture.h"

#include "GS/Gif.h"
#include "Hw/Dma.h"
#include "Hw/FifoPorts.h"
#include "IPU/Ipu.h"
#include "System/Plugins.h"

#include "Utilities/Assertions.h"

#include <cstdio>

namespace
{
constexpr u32 VIF0_FIFO = 0x10004000, VIF1_FIFO = 0x10005000, GIF_FIFO = 0x10006000;
constexpr u32 IPU_OUT_FIFO = 0x10007000, IPU_IN_FIFO = 0x10007010;
constexpr u32 VIF1_STAT = 0x10003c00;
constexpr u32 Fdr = 1u << 23;

// The GS download: quadword n of the download reads (n, n + 1, n + 2, n + 3) * 0x11111111.
u32 downloadsRead = 0;
void TV_CALLBACK CountingReadFifo(uint64_t* dest)
{
	u32 words[4];
	// Neighbouring quadwords overlap: word 1 of quadword 0 and word 0 of quadword 1 are both
	// 0x11111111. A narrow read must therefore be checked by its position as well as its value.
	for (u32 i = 0; i < 4; ++i)
		words[i] = (downloadsRead + i) * 0x11111111u;
	std::memcpy(dest, words, 16);
	DataPathFakes::Calls().push_back("GSreadFIFO");
	++downloadsRead;
}

struct AssertSeen
{
	std::wstring file, condition, message;
	std::string function;
	s32 line = 0;
	int count = 0;
};
AssertSeen assertSeen;
bool RecordAssert(const AssertOrigin& origin, const wchar_t* msg)
{
	assertSeen.file = origin.srcfile;
	// Building a string from a null pointer is undefined, so null fields become empty strings;
	// srcfile is expected to be non-null.
	assertSeen.function = origin.function ? origin.function : "";
	assertSeen.condition = origin.condition ? origin.condition : L"";
	assertSeen.message = msg ? msg : L"";
	assertSeen.line = origin.line;
	++assertSeen.count;
	// Returning false lets the code under test go on after the assertion, so its result can be
	// checked too.
	return false; // continue
}

class FifoPortTest : public DataPathTest
{
protected:
	void SetUp() override
	{
		DataPathTest::SetUp();
		// Lets developer-level lines reach the console capture; the base TearDown restores the
		// flag.
		DevelLogEnabled = true;
		downloadsRead = 0;
		m_savedReadFifo = GSreadFIFO;
		GSreadFIFO = CountingReadFifo;
		m_savedAssert = tvAssertHandler;
		tvAssertHandler = RecordAssert;
		assertSeen = AssertSeen{};
	}
	void TearDown() override
	{
		GSreadFIFO = m_savedReadFifo;
		tvAssertHandler = m_savedAssert;
		DataPathTest::TearDown();
	}

	// A GS download in progress: FDR set, the given quadwords pending, FQC as the VIF1_STAT write sets it.
	static void StartDownload(u32 pending)
	{
		// Set before the write, because the STAT handler computes FQC from it.
		vif1.downloadSize = pending;
		Write32(VIF1_STAT, Fdr);
	}
	// The shift binds tighter than the mask. FQC needs five bits, since a full FIFO counts 16.
	static u32 Fqc() { return eeHw32(VIF1_STAT) >> 24 & 0x1F; }

	GSreadFIFOFn m_savedReadFifo = nullptr;
	tvAssertHandlerFn m_savedAssert = nullptr;
};

std::string Transfer(u32 unit, u32 w0, u32 w1, u32 w2, u32 w3)
{
	char text[80];
	// Must match the recorder's format exactly. There is no " tag" at the end, so a match also
	// proves that transferTag was false.
	std::snprintf(text, sizeof(text), "vif%uTransfer 4 %x %x %x %x", unit, w0, w1, w2, w3);
	return text;
}

TEST_F(FifoPortTest, ThirtyTwoBitWriteSendsAZeroExtendedQuadword)
{
	ConsoleCapture console;
	dmaChannelRegs(0).qwc = 0xFFFF0004;
	// Offset 8 selects word 2 of the quadword, and the other three words are sent as zero.
	Write32(VIF0_FIFO + 8, 0x12345678);
	EXPECT_EQ(Calls(), (std::vector<std::string>{Transfer(0, 0, 0, 0x12345678, 0)}));
	EXPECT_EQ(dmaChannelRegs(0).qwc, 0xFFFF0005u) << "QWC counts in its low 16 bits";
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Writing 32-bit FIFO data (zero-extended to 128 bits)"}));
}

struct WriteCase
{
	const char* name;
	u32 bits;
	u32 address;
	// Not used by the 128-bit row, which writes the expected words themselves.
	u64 value;
	// The quadword the VIF should receive. The low four address bits place the value: offset 0xB
	// is byte 3 of word 2, so 0x5A becomes 0x5A000000 there, and 0xFFC falls on word 3.
	u32 words[4];
};

TEST_F(FifoPortTest, WriteWidthsOnTheVif0Port)
{
	// The VIF0 port has no read side: the merge word of an 8- or 16-bit write is zero.
	const WriteCase cases[] = {
		{"128", 128, VIF0_FIFO + 0x30, 0, {0x11, 0x22, 0x33, 0x44}},
		{"64 low", 64, VIF0_FIFO, 0xAAAAAAAABBBBBBBBull, {0xBBBBBBBB, 0xAAAAAAAA, 0, 0}},
		{"64 high", 64, VIF0_FIFO + 8, 0xAAAAAAAABBBBBBBBull, {0, 0, 0xBBBBBBBB, 0xAAAAAAAA}},
		{"32 word 1", 32, VIF0_FIFO + 0x14, 0xCAFE, {0, 0xCAFE, 0, 0}},
		{"32 word 3", 32, VIF0_FIFO + 0xFFC, 0xCAFE, {0, 0, 0, 0xCAFE}},
		{"16 upper", 16, VIF0_FIFO + 6, 0xBEEF, {0, 0xBEEF0000, 0, 0}},
		{"8 byte 3", 8, VIF0_FIFO + 0xB, 0x5A, {0, 0, 0x5A000000, 0}},
	};
	for (const WriteCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Emptied for each row, since the check below compares the whole list with one transfer.
		Calls().clear();
		switch (c.bits)
		{
			case 128:
			{
				u128 q;
				std::memcpy(&q, c.words, 16);
				Write128(c.address, q);
				break;
			}
			case 64: Write64(c.address, c.value); break;
			case 32: Write32(c.address, static_cast<u32>(c.value)); break;
			case 16: Write16(c.address, static_cast<u16>(c.value)); break;
			default: Write8(c.address, static_cast<u8>(c.value)); break;
		}
		EXPECT_EQ(Calls(), (std::vector<std::string>{Transfer(0, c.words[0], c.words[1], c.words[2], c.words[3])}));
	}
}

TEST_F(FifoPortTest, VifStatusAfterAFifoWrite)
{
	struct Case
	{
		u32 cmd;
		bool done;
		u32 qwcAfter; // QWC once the VIF took its data
		u32 vps;      // STAT bits 0-1 after
	};
	// With no command in progress the status ends as 0. With one, it is 1 if the VIF is done and
	// QWC is zero, and 3 if either condition fails.
	const Case cases[] = {
		{0, false, 1, 0}, {0, true, 0, 0}, {0x6C, true, 0, 1}, {0x6C, false, 0, 3}, {0x6C, true, 1, 3}};
	for (u32 unit : {0u, 1u})
		for (const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "unit " << unit << " cmd " << c.cmd << " done " << c.done);
			// Starts at 3, so the results 0 and 1 show bits being cleared.
			eeHw32(unit ? VIF1_STAT : Vif0RegsAddr) = 3;
			DataPathFakes::vifOutcome[unit] = {c.cmd, c.done, true};
			// For a result of 0 this stores 0xFFFFFFFF, whose low 16 bits wrap to 0 when the write
			// adds one.
			dmaChannelRegs(unit).qwc = c.qwcAfter - 1; // the write adds one
			Write128(unit ? VIF1_FIFO : VIF0_FIFO, u128::From64(1, 2));
			EXPECT_EQ(eeHw32(unit ? VIF1_STAT : Vif0RegsAddr) & 3, c.vps);
		}
}

TEST_F(FifoPortTest, Vif1WritesWarnButGoAhead)
{
	ConsoleCapture console;
	// FDR and a stall bit are both set; together with the offset below they trigger three separate
	// warnings, and the transfer is still made.
	eeHw32(VIF1_STAT) = Fdr | 0x100;
	vif1.offset = 2;
	vif1.stalled = true;
	Write128(VIF1_FIFO, u128::From64(5, 6));
	EXPECT_EQ(console.Lines(),
			  (std::vector<std::string>{"writing to fifo when fdr is set!", "writing to vif1 fifo when stalled",
										"Offset on VIF1 FIFO start!"}));
	EXPECT_EQ(Calls(), (std::vector<std::string>{Transfer(1, 5, 0, 6, 0)}));
	EXPECT_EQ(dmaChannelRegs(1).qwc, 1u);

	console.Clear();
	vif0.offset = 1;
	// The stalled mark is set here too, but the VIF0 port warns only about the offset.
	vif0.stalled = true;
	Write128(VIF0_FIFO, u128::From64(0, 0));
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Offset on VIF0 FIFO start!"}));
}

TEST_F(FifoPortTest, GsDownloadCountsDown)
{
	eeHw32(GIF_STAT) = 0x200;
	// One more than the FIFO count can show: FQC reads 16 both before and after the first read,
	// while downloadSize drops from 17 to 16.
	StartDownload(17);
	ASSERT_EQ(Fqc(), 16u);
	const u128 first = Read128(VIF1_FIFO);
	EXPECT_EQ(first, u128::From64(0x1111111100000000ull, 0x3333333322222222ull));
	EXPECT_EQ(vif1.downloadSize, 16u);
	EXPECT_EQ(Fqc(), 16u);
	EXPECT_EQ(eeHw32(GIF_STAT) & 0x200, 0u) << "16 or fewer pending";
	EXPECT_EQ(Calls(), (std::vector<std::string>{"mtgsWaitForIdle", "GSreadFIFO"})) << "the GS drains its ring first";
	// Fifteen reads take the count from 16 to 1, leaving one quadword pending.
	for (u32 n = 15; n > 0; --n)
		Read128(VIF1_FIFO);
	EXPECT_EQ(vif1.downloadSize, 1u);
	EXPECT_EQ(Fqc(), 1u);
	EXPECT_EQ(assertSeen.count, 0);
}

TEST_F(FifoPortTest, NarrowReadsTakeAWholeDownloadQuadword)
{
	ConsoleCapture console;
	StartDownload(4);
	// Each read below uses up a whole quadword, whatever its width, so the expected values step to
	// the next quadword every time.
	EXPECT_EQ(Read64(VIF1_FIFO + 8), 0x3333333322222222ull) << "the upper half of quadword 0";
	EXPECT_EQ(Read32(VIF1_FIFO + 4), 0x22222222u) << "word 1 of quadword 1";
	EXPECT_EQ(Read16(VIF1_FIFO + 0xE), 0x5555u) << "the top half of word 3 of quadword 2";
	EXPECT_EQ(downloadsRead, 3u);
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Reading 64-bit FIFO data (lower 64 bits discarded)",
														 "Reading 32-bit FIFO data", "Reading 32-bit FIFO data"}));
	console.Clear();
	EXPECT_EQ(Read64(VIF1_FIFO), 0x4444444433333333ull);
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Reading 64-bit FIFO data (upper 64 bits discarded)"}));
}

TEST_F(FifoPortTest, SubwordWriteOnTheVif1PortConsumesADownloadQuadword)
{
	StartDownload(2);
	// The port is read first to fill in the bytes around the written one: offset 5 is byte 1 of
	// word 1, so 0x11111111 becomes 0x1111EE11. The other words are sent as zero.
	Write8(VIF1_FIFO + 5, 0xEE); // word 1 of quadword 0 is 0x11111111
	EXPECT_EQ(Calls(), (std::vector<std::string>{"mtgsWaitForIdle", "GSreadFIFO", Transfer(1, 0, 0x1111EE11, 0, 0)}));
	EXPECT_EQ(vif1.downloadSize, 1u);
}

TEST_F(FifoPortTest, ReadingAnEmptyVif1FifoIsReported)
{
	// Seeded in the image directly, because a write through the handler would compute FQC itself.
	eeHw32(VIF1_STAT) = Fdr; // FQC 0
	const u128 out = Read128(VIF1_FIFO);
	EXPECT_EQ(out, u128::From64(0, 0));
	EXPECT_EQ(assertSeen.count, 1);
	EXPECT_EQ(assertSeen.message, L"FQC = 0 on VIF FIFO READ!");
	EXPECT_EQ(assertSeen.condition, L"vif1Regs.stat.FQC != 0");
	EXPECT_EQ(assertSeen.function, "ReadFIFO_VIF1");
	EXPECT_EQ(assertSeen.file, L"FiFo");
	EXPECT_EQ(assertSeen.line, 47);
	EXPECT_TRUE(Calls().empty()) << "nothing is asked of the GS";

	// Without FDR the read gives zero even with a count.
	eeHw32(VIF1_STAT) = 3u << 24;
	EXPECT_EQ(Read128(VIF1_FIFO), u128::From64(0, 0));
	EXPECT_EQ(downloadsRead, 0u);
}

TEST_F(FifoPortTest, PortsWithoutAReadSideReadZero)
{
	// Nonzero image words, so the zeros read below cannot have come from the image.
	eeHw32(VIF0_FIFO) = 0x12345678;
	eeHw32(GIF_FIFO + 4) = 0x12345678;
	for (u32 port : {VIF0_FIFO, GIF_FIFO, IPU_IN_FIFO})
	{
		SCOPED_TRACE(port);
		EXPECT_EQ(Read128(port), u128::From64(0, 0));
		EXPECT_EQ(Read64(port), 0u);
		EXPECT_EQ(Read32(port + 4), 0u);
		EXPECT_EQ(Read16(port + 4), 0u);
	}
	EXPECT_EQ(Read8(VIF0_FIFO), 0x78u) << "8-bit reads see the image, as on every page";
	EXPECT_TRUE(Calls().empty());
}

TEST_F(FifoPortTest, GifPortFeedsPathThree)
{
	gifUnitReset(false);
	// A GIF tag with EOP, PACKED, one loop of one A+D register.
	const u32 tag[4] = {0x00008001, 0x10000000, 0xE, 0};
	u128 q;
	std::memcpy(&q, tag, 16);
	Write128(GIF_FIFO, q);
	EXPECT_EQ(gifUnit.lastTransferType, static_cast<u32>(GIF_TRANS_FIFO));
	// The tag announces one more quadword of data, which has not arrived, so the tag's own 16
	// bytes are still held in path 3.
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].curSize, 16u);
}

class IpuPortTest : public FifoPortTest
{
protected:
	void SetUp() override
	{
		FifoPortTest::SetUp();
		ipuHardReset();
		std::memset(&eeHwRegs[0x2000], 0, 0x40);
	}
};

TEST_F(IpuPortTest, OutputReadsTakeOneEntryPerAccess)
{
	// Word w of entry n holds 0xA0 + 4n + w, so a value names its place: 0xA4 is word 0 of entry
	// 1.
	u32 entries[16];
	for (u32 i = 0; i < 16; ++i)
		entries[i] = 0xA0 + i;
	ASSERT_EQ(ipuOutFifoWrite(entries, 4), 4u);
	EXPECT_EQ(Read32(IPU_OUT_FIFO + 4), 0xA1u) << "word 1 of entry 0";
	EXPECT_EQ(Read32(IPU_OUT_FIFO), 0xA4u) << "word 0 of entry 1";
	EXPECT_EQ(Read64(IPU_OUT_FIFO + 8), (0xABull << 32) | 0xAA) << "upper half of entry 2";
	EXPECT_EQ(Read128(IPU_OUT_FIFO), u128::From64((0xADull << 32) | 0xAC, (0xAFull << 32) | 0xAE));
	EXPECT_EQ(ipuRegs().ctrl.OFC, 0u);
	EXPECT_EQ(Read128(IPU_OUT_FIFO), u128::From64(0, 0)) << "empty: zero, not the caller's scratch";
}

TEST_F(IpuPortTest, InputWritesFillTheFifoAndOutputWritesAreIgnored)
{
	Write128(IPU_OUT_FIFO, u128::From64(1, 1));
	EXPECT_EQ(ipuWindow.IFC, 0u);
	// A 32-bit write takes up a whole entry, so eight of them fill the FIFO.
	for (u32 n = 1; n <= 8; ++n)
		Write32(IPU_IN_FIFO + 4, n);
	EXPECT_EQ(ipuWindow.IFC, 8u);
	Write32(IPU_IN_FIFO, 9); // full and idle: dropped
	EXPECT_EQ(ipuWindow.IFC, 8u);
	u32 first[4];
	// The oldest entry is still the first one written: its value is in word 1, where offset 4 put
	// it, and word 0 is the zero extension.
	ASSERT_EQ(ipuInFifoRead(first), 1u);
	EXPECT_EQ(first[1], 1u);
	EXPECT_EQ(first[0], 0u);
}

TEST_F(IpuPortTest, AFullInputFifoLetsABusyCommandRun)
{
	Page(0x10002000).w32(0x10002000, 4u << 28); // FDEC with nothing to decode: busy
	ASSERT_TRUE(ipuRegs().ctrl.BUSY);
	// Byte 0x80 comes first in the stream and zeros follow, so FDEC returns 0x80000000; the 0xFF
	// written later plays no part in it.
	u32 entries[32] = {0x80};
	ASSERT_EQ(ipuInFifoWrite(8, entries), 8u); // filled behind the command's back: it has not run
	ASSERT_TRUE(ipuRegs().ctrl.BUSY);
	Write128(IPU_IN_FIFO, u128::From64(0xFF, 0)); // no room: the command runs instead
	EXPECT_FALSE(ipuRegs().ctrl.BUSY);
	EXPECT_EQ(ipuRegs().cmdData, 0x80000000u);
	EXPECT_LT(ipuWindow.IFC, 8u) << "the quadword that did not fit is not retried";
}
} // namespace
