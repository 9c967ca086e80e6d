/*
 * Checks the GS register block from two sides: memory-mapped reads and writes, and A+D packets
 * sent through the GIF unit. A test stages its starting state directly in the block through
 * gsReg32 or gsReg64, which hand out the storage itself, so a CSR value can be set up that a bus
 * write would act on as a command. It then performs the access and compares the block, the GIF
 * unit's state and what MachineRecorder logged. The fixture's SetUp gives known CSR and IMR values
 * and an empty record.
 */
#include "ConsoleCapture.h"
#include "GsTestSupport.h"
#include "Utilities/VirtualMemory.h"
#include "VIF/Vif.h"

namespace
{
using GsRegsTest = GifTest;

u32 csr()
{
	return gsReg32(GS_CSR);
}
} // namespace

// Bit 12 of the address picks the half and the low 12 bits the place in it; bits 13 to 15 drop
// out. So 0x12004080 and 0x1200E080 both land on offset 0x80, and 0x1200F180 on 0x1180.
TEST_F(GsRegsTest, AddressesMapOntoTheTwoHalvesOfTheBlock)
{
	gsWrite32(0x12000080, 0x11111111);
	gsWrite32(0x12004080, 0x22222222); // aliases onto 0x12000080
	gsWrite32(0x12001080 + 0x100, 0x33333333);
	EXPECT_EQ(gsRead32(0x12000080), 0x22222222u);
	EXPECT_EQ(gsRead32(0x1200E080), 0x22222222u);
	EXPECT_EQ(gsRead32(0x12001180), 0x33333333u);
	EXPECT_EQ(gsRead32(0x1200F180), 0x33333333u) << "odd pages alias onto the second half";
	EXPECT_EQ(gsRead32(0x12000180), 0u);
	EXPECT_EQ(GsPrivRegs[0x1180], 0x33);
	u64 v = 0;
	gsRead64(0x12000080, &v);
	EXPECT_EQ(v, 0x22222222u);
}

TEST_F(GsRegsTest, ResetRestoresCsrAndImrAndQueuesAGsReset)
{
	ConsoleCapture capture;
	// The upper word and the five event bits are set beforehand, so the 64-bit comparison below
	// shows that the reset replaces both halves.
	gsReg64(GS_CSR) = 0xFFFFFFFF0000001Full;
	gsReg32(GS_IMR) = 0;
	gifUnit.signal.queued = true;
	gsWrite32(0x12001000, GS_CSR_RESET);
	EXPECT_EQ(gsReg64(GS_CSR), static_cast<u64>(GsCsrResetValue));
	EXPECT_EQ(gsReg32(GS_IMR), GsImrResetValue);
	EXPECT_FALSE(gifUnit.signal.queued);
	EXPECT_EQ(MachineRecorder::ring, (std::vector<RingEntry>{{GS_RINGTYPE_RESET, 0, 0, 0}}));
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"csr.RESET"});
}

// RESET and SIGNAL in one word: the reset empties the queue, so SIGNAL then clears CSR.SIGNAL.
TEST_F(GsRegsTest, ResetWithSignalClearsTheSignalBit)
{
	ConsoleCapture capture;
	gsReg32(GS_CSR) |= GS_CSR_SIGNAL;
	// Delivering this queued SIGNAL would leave 5 in SIGLBLID, so the 0 expected below shows that
	// the reset dropped it.
	gifUnit.signal = {0x5, 0xF, true};
	gsWrite32(0x12001000, GS_CSR_RESET | GS_CSR_SIGNAL);
	EXPECT_EQ(csr(), GsCsrResetValue);
	EXPECT_EQ(gsReg32(GS_SIGLBLID), 0u);
}

TEST_F(GsRegsTest, EventBitsAreWriteOneToClear)
{
	// 0x1E sets FINISH, HSINT, VSINT and EDWINT. Writing 0x0A clears FINISH and VSINT and leaves
	// 0x14; the later 0x1C clears the rest, and its bit for the already clear VSINT does nothing.
	gsReg32(GS_CSR) |= 0x1E;
	gsWrite32(0x12001000, GS_CSR_FINISH | GS_CSR_VSINT);
	EXPECT_EQ(csr() & 0x1F, GS_CSR_HSINT | GS_CSR_EDWINT);
	gsWrite32(0x12001000, 0x1C);
	EXPECT_EQ(csr(), GsCsrResetValue) << "the written value is not stored";
}

// Byte and halfword writes reach CSR in their place in the word.
TEST_F(GsRegsTest, NarrowCsrWritesAreShiftedIntoPlace)
{
	ConsoleCapture capture;
	gsReg32(GS_CSR) |= GS_CSR_FINISH;
	gsWrite8(0x12001001, 0x02); // bit 9: RESET
	EXPECT_EQ(MachineRecorder::ring.size(), 1u);
	EXPECT_EQ(csr(), GsCsrResetValue);

	gsReg32(GS_CSR) |= GS_CSR_FINISH;
	gsWrite8(0x12001000, GS_CSR_FINISH);
	EXPECT_EQ(csr(), GsCsrResetValue);
	// Shifted by 16 the value becomes 0x20000. The ring still holds the one reset from the first
	// write.
	gsWrite16(0x12001002, 0x0002); // bit 17 of CSR: nothing to act on
	EXPECT_EQ(MachineRecorder::ring.size(), 1u);
	gsReg32(GS_CSR) |= GS_CSR_HSINT;
	gsWrite16(0x12001000, GS_CSR_HSINT);
	EXPECT_EQ(csr(), GsCsrResetValue);
	gsWrite8(0x12000051, 0xAB);
	EXPECT_EQ(GsPrivRegs[0x51], 0xAB) << "other bytes are stored";
}

TEST_F(GsRegsTest, ImrMasksAndReRaisesPendingEvents)
{
	gsReg32(GS_CSR) |= GS_CSR_VSINT;
	gsWrite32(0x12001010, 0xFFFFFFFF);
	EXPECT_EQ(gsReg32(GS_IMR), 0x7F00u) << "bits 8-12 kept, 13-14 always set";
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 0);
	// This gives 0x1700, stored as 0x7700 with bits 13 and 14 added. CSR.VSINT was set all along,
	// so it is the IMR write that has to look for events it has just unmasked.
	gsWrite32(0x12001010, 0x1F00 & ~(GS_CSR_VSINT << 8));
	EXPECT_EQ(gsReg32(GS_IMR), 0x7700u);
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 1) << "the pending VSINT is no longer masked";

	// A queued SIGNAL with SIGMSK clear sets CSR.SIGNAL and raises the interrupt.
	SetUp();
	gifUnit.signal = {1, 1, true};
	// 0x1E00 leaves bit 8, SIGMSK, clear and the other four masks set.
	gsWrite16(0x12001010, 0x1E00);
	EXPECT_TRUE(csr() & GS_CSR_SIGNAL);
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 1);
}

// Only a 64-bit BUSDIR write turns the GIF around; it flushes a partial packet and waits for the worker.
TEST_F(GsRegsTest, BusdirActsOnlyOnSixtyFourBitWrites)
{
	gsWrite32(0x12001040, 1);
	EXPECT_EQ(gifUnit.stat.DIR, 0u);
	EXPECT_EQ(gsReg32(GS_BUSDIR), 1u);

	// The tag and its one quadword are the 32 bytes expected in the ring below. APATH still being
	// 3 confirms that path 3 is in the middle of a packet when the direction changes.
	GifStream s;
	s.Tag(1, false, GIF_FLG_IMAGE, 0, 0).Qword(0, 0);
	Send(GIF_TRANS_DMA, s);
	ASSERT_EQ(gifUnit.stat.APATH, 3u);
	const u64 one = 1;
	gsWrite64Page1(0x12001040, &one);
	EXPECT_EQ(gifUnit.stat.DIR, 1u);
	EXPECT_EQ(gifUnit.stat.OPH, 1u);
	EXPECT_EQ(MachineRecorder::Packets(), (std::vector<RingEntry>{{GS_RINGTYPE_GSPACKET, 0, 32, GIF_PATH_3}}));
	EXPECT_EQ(MachineRecorder::syncWaits, 1);
	EXPECT_FALSE(CanDoPath3());

	const u64 zero = 0;
	gsWrite64Page1(0x12001040, &zero);
	EXPECT_EQ(gifUnit.stat.DIR, 0u);
	EXPECT_EQ(gsReg64(GS_BUSDIR), 0u);
}

TEST_F(GsRegsTest, Smode1SelectsPalAndSmode2Interlace)
{
	struct Case
	{
		const char* name;
		// A plain function pointer is enough because the lambdas below capture nothing.
		void (*write)(u32 address, u32 value);
	} cases[] = {
		{"32-bit", [](u32 a, u32 v) { gsWrite32(a, v); }},
		{"16-bit", [](u32 a, u32 v) { gsWrite16(a, static_cast<u16>(v)); }},
		{"64-bit",
		 [](u32 a, u32 v)
		 {
			 // The wide writes take their value by address, so it needs a local to point at.
			 const u64 w = v;
			 gsWrite64Page0(a, &w);
		 }},
		{"128-bit",
		 [](u32 a, u32 v)
		 {
			 const u128 w = u128::From64(v);
			 gsWrite128Page0(a, &w);
		 }},
	};
	for (const Case& c : cases)
	{
		// GoogleTest runs SetUp once per test, so each width repeats it to start with gsRegionPal
		// and the update count at 0.
		SetUp();
		c.write(0x12000010, 0x6000);
		EXPECT_EQ(gsRegionPal, 1u) << c.name;
		EXPECT_EQ(MachineRecorder::vsyncRateUpdates, 1) << c.name;
		// Bits 13 and 14 together select PAL. 0x1234 touches neither, so the region stays as it
		// was; 0x4000 below has just one of them and leaves PAL.
		c.write(0x12000010, 0x6000 | 0x1234);
		EXPECT_EQ(MachineRecorder::vsyncRateUpdates, 1) << c.name << ": no change, no update";
		c.write(0x12000010, 0x4000);
		EXPECT_EQ(gsRegionPal, 0u) << c.name;
		EXPECT_EQ(MachineRecorder::vsyncRateUpdates, 2) << c.name;
		c.write(0x12000020, 1);
		EXPECT_TRUE(gsInterlaced) << c.name;
		c.write(0x12000020, 0);
		EXPECT_FALSE(gsInterlaced) << c.name;
	}
}

TEST_F(GsRegsTest, GsResetClearsTheBlock)
{
	gsReg32(0x80) = 0x1234;
	gsReg32(GS_CSR) = 0xFFFFFFFF;
	// Unlike a CSR.RESET write, which queues a ring command, this calls the worker's ResetGS
	// directly, hence the check on resets.
	gsReset();
	EXPECT_EQ(gsReg32(0x80), 0u);
	EXPECT_EQ(csr(), GsCsrResetValue);
	EXPECT_EQ(gsReg32(GS_IMR), GsImrResetValue);
	EXPECT_EQ(MachineRecorder::resets, 1);
	EXPECT_EQ(MachineRecorder::vsyncRateUpdates, 1);
}

TEST_F(GsRegsTest, FifoStatusField)
{
	// The state is a two-bit field in bits 14 and 15: true gives 2 and false gives 1, so each call
	// must also clear the other's bit.
	gsSetFifoStatus(true);
	EXPECT_EQ(csr() & 0xC000, 0x8000u);
	gsSetFifoStatus(false);
	EXPECT_EQ(csr() & 0xC000, 0x4000u);
}

// TRXDIR with XDIR 1 sizes the download from the last BITBLTBUF and TRXREG.
TEST_F(GsRegsTest, TrxdirSizesTheDownload)
{
	struct Case
	{
		// The expected size counts whole 128-bit units, rounded down: 100 x 3 at 8 bits is 2400
		// bits, or 18.
		u32 spsm, rrw, rrh, xdir, words;
	} cases[] = {
		{0x00, 64, 32, 1, 64 * 32 * 32 / 128}, // PSMCT32
		{0x01, 64, 32, 1, 64 * 32 * 24 / 128}, // PSMCT24
		{0x02, 16, 16, 1, 16 * 16 * 16 / 128}, // PSMCT16
		{0x13, 100, 3, 1, 100 * 3 * 8 / 128},  // PSMT8
		{0x0A, 8, 8, 1, 8 * 8 * 16 / 128},     // PSMCT16S
		{0x00, 4095, 4095, 1, static_cast<u32>((4095ull * 4095 * 32) >> 7)},
		{0x00, 64, 32, 0, 7}, // host to local leaves the size alone
	};
	for (const Case& c : cases)
	{
		// Both sizes start at 7 so that the last row can tell an untouched size from a computed
		// one.
		gsDownloadSize = 7;
		vif1.downloadSize = 7;
		GifStream s;
		// TRXDIR has to come last because it triggers the calculation. The height is widened
		// before its shift into the upper word, since a 32-bit value cannot be shifted by 32.
		s.AdTag(3, true)
			.Ad(0x50, static_cast<u64>(c.spsm) << 24)
			.Ad(0x52, c.rrw | static_cast<u64>(c.rrh) << 32)
			.Ad(0x53, c.xdir);
		Send(GIF_TRANS_DMA, s);
		EXPECT_EQ(gsDownloadSize, c.words) << "SPSM " << c.spsm << " " << c.rrw << "x" << c.rrh;
		EXPECT_EQ(vif1.downloadSize, c.words) << "what VIF1 downloads";
	}
}

TEST_F(GsRegsTest, AnIllegalDownloadFormatIsLoggedAndCountedAt32Bits)
{
	ConsoleCapture capture;
	GifStream s;
	// 0x14 is 024 in octal, the form the log line uses. The fallback gives 8 x 8 x 32 / 128 = 16.
	s.AdTag(3, true).Ad(0x50, static_cast<u64>(0x14) << 24).Ad(0x52, 8 | (8ull << 32)).Ad(0x53, 1);
	Send(GIF_TRANS_DMA, s);
	EXPECT_EQ(gsDownloadSize, 8u * 8 * 32 / 128);
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"Illegal format for GS upload: SPSM=024"});
}

TEST_F(GsRegsTest, SignalAndLabelMergeUnderTheirMasks)
{
	gsReg32(GS_IMR) = 0x6000;
	gsReg64(GS_SIGLBLID) = 0xAAAAAAAAAAAAAAAAull;
	GifStream s;
	// The upper word of each value is the mask for the lower one: 0xFFFF lets 5678 into the low
	// word, and 0xFF000000 lets the top CD into the high word. The other bits keep their 0xA
	// pattern.
	s.AdTag(2, true).Ad(0x60, 0x0000FFFF12345678ull).Ad(0x62, 0xFF000000CDCDCDCDull);
	Send(GIF_TRANS_DMA, s);
	EXPECT_EQ(gsReg32(GS_SIGLBLID), 0xAAAA5678u);
	EXPECT_EQ(gsReg32(GS_SIGLBLID + 4), 0xCDAAAAAAu);
	EXPECT_TRUE(csr() & GS_CSR_SIGNAL);
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 1);

	// A third SIGNAL while one is queued is dropped.
	gifUnit.signal = {0x1, 0x1, true};
	// Byte 8 holds the register number, after the data and the mask. CSR.SIGNAL is still set from
	// the packet above.
	const u8 word[16] = {0x9, 0, 0, 0, 0x9, 0, 0, 0, 0x60};
	EXPECT_FALSE(gifHandlerAD(word));
	EXPECT_EQ(gifUnit.signal.data, 0x1u);
}

TEST_F(GsRegsTest, UnknownAdRegistersAreLoggedWhenDeveloperLoggingIsOn)
{
	ConsoleCapture capture;
	const bool saved = DevelLogEnabled;
	DevelLogEnabled = true;
	const u8 high[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x7F};
	const u8 low[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x40};
	EXPECT_FALSE(gifHandlerAD(high));
	EXPECT_FALSE(gifHandlerAD(low));
	// TearDown puts back EmuConfig but not this global, so the test restores it itself.
	DevelLogEnabled = saved;
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"GIF Handler - Write to unknown register! [reg=7f]"});
}
