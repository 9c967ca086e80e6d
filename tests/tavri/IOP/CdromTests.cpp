// The PS1 CD-ROM controller, driven through its registers as the PS1 BIOS drives it, over a scripted
// disc plug-in or over a raw disc image read by the "Iso" source.

#include "IopTestBus.h"

#include "CDVD/Cdvd.h"
#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"
#include "EE/EventTest.h"
#include "IOP/Cdrom.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "Memory/IopMemory.h"
#include "System/Plugins.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// ---- A scripted disc plug-in ------------------------------------------------------------------

struct FakeDisc
{
	std::vector<std::pair<u32, s32>> readTracks; // (lsn, mode)
	s32 readTrackResult = 0;
	u32 busyAnswers = 0; // getBuffer2 answers -2 this many times first
	u32 bufferCalls = 0;
	u8 subMode = 0; // the sub-header's mode byte of every sector
	s32 tnResult = 0;
	s32 tdResult = 0;
	u32 lastLsn = 0;
} disc;

s32 TV_CALLBACK FakeReadTrack(u32 lsn, s32 mode)
{
	disc.readTracks.push_back({lsn, mode});
	disc.lastLsn = lsn;
	return disc.readTrackResult;
}
// A 2340-byte sector: header, sub-header, then bytes that name the sector.
s32 TV_CALLBACK FakeGetBuffer2(u8* dest)
{
	++disc.bufferCalls;
	if (disc.busyAnswers)
	{
		--disc.busyAnswers;
		return -2;
	}
	for (u32 i = 0; i < 2340; ++i)
		dest[i] = static_cast<u8>(disc.lastLsn + i);
	dest[6] = disc.subMode;
	return 0;
}
s32 TV_CALLBACK FakeGetTN(CdvdTrackNumbers* tn)
{
	tn->first = 1;
	tn->last = 12;
	return disc.tnResult;
}
s32 TV_CALLBACK FakeGetTD(u8 track, CdvdTrackDescriptor* td)
{
	td->lsn = track == 2 ? 4500 * 3 + 75 * 7 + 5 - 150 : 0; // starts at 03:07:05
	td->type = 1;
	return disc.tdResult;
}

class CdromTest : public IopCpuFixture
{
protected:
	void SetUp() override
	{
		IopCpuFixture::SetUp();
		disc = FakeDisc{};
		CDVDreadTrack = FakeReadTrack;
		CDVDgetBuffer2 = FakeGetBuffer2;
		CDVDgetTN = FakeGetTN;
		CDVDgetTD = FakeGetTD;
		cdvdSelectSource(CDVDsrc_Plugin);
		iopCycleBudget = 0; // inside the IOP: arming events leaves the EE alone
	}

	// The registers as the BIOS uses them: the index in register 0, then bytes at 1-3.
	static void Index(u8 index) { iopWrite8(0x1f801800, index); }
	static u8 Reg(u32 n) { return iopRead8(0x1f801800 + n); }
	static void SetReg(u32 n, u8 value) { iopWrite8(0x1f801800 + n, value); }
	static void Command(u8 command, const std::vector<u8>& params = {})
	{
		Index(0);
		for (const u8 p : params)
			SetReg(2, p);
		SetReg(1, command);
	}
	static u8 InterruptFlags()
	{
		Index(1);
		return Reg(3) & 7;
	}
	static void Acknowledge()
	{
		Index(1);
		SetReg(3, 7);
	}
	static std::vector<u8> Response()
	{
		Index(1);
		std::vector<u8> bytes;
		while (Reg(0) & 0x20)
			bytes.push_back(Reg(1));
		return bytes;
	}
	// Moves the IOP's time on by `cycles`, running every event test the scheduler asks for.
	static void Run(u32 cycles)
	{
		const u32 to = psxRegs.cycle + cycles;
		while (static_cast<s32>(to - psxRegs.cycle) > 0)
		{
			const s32 ahead = static_cast<s32>(iopNextEventCycle - psxRegs.cycle);
			const s32 left = static_cast<s32>(to - psxRegs.cycle);
			psxRegs.cycle += (ahead > 0 && ahead < left) ? ahead : left;
			iopEventTest();
		}
	}
	static bool CdromIrq() { return iopHw32(iopIregAddress) & (1u << iopIrqCdrom); }
	static void ClearIrq() { iopHw32(iopIregAddress) = 0; }

	DiscTest::DiscSourceScope discScope;
};

TEST_F(CdromTest, StatusShowsBusyUntilThePhaseOneInterrupt)
{
	Command(0x01);                  // GetStat
	EXPECT_EQ(Reg(0) & 0x98, 0x98); // busy, and bits 3 and 4 always set
	Run(2047);
	EXPECT_FALSE(CdromIrq());
	EXPECT_TRUE(Reg(0) & 0x80);
	Run(1);
	EXPECT_TRUE(CdromIrq());
	EXPECT_FALSE(Reg(0) & 0x80);
	EXPECT_EQ(InterruptFlags(), 3); // acknowledge
	EXPECT_EQ(Response(), std::vector<u8>{0});
	Acknowledge();
	EXPECT_EQ(InterruptFlags(), 0);
}

TEST_F(CdromTest, TwoPhaseCommandCompletesAfterTheAcknowledge)
{
	Command(0x0a); // Init
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 3);
	EXPECT_EQ(Response(), std::vector<u8>{2});
	ClearIrq();
	Run(10000); // the second phase waits for the acknowledge
	EXPECT_FALSE(CdromIrq());
	Acknowledge();
	Run(2047);
	EXPECT_FALSE(CdromIrq());
	Run(1);
	EXPECT_TRUE(CdromIrq());
	EXPECT_EQ(InterruptFlags(), 2); // complete
	EXPECT_EQ(cdr.initialised, 1u);
}

TEST_F(CdromTest, UnacknowledgedInterruptHoldsTheNextOne)
{
	Command(0x06); // ReadN
	Run(2048);
	Acknowledge();
	// A GetStat whose first phase falls after the next sector's interrupt, which nobody acknowledges.
	Run(41962 - 100);
	Command(0x01);
	Run(100);
	EXPECT_EQ(InterruptFlags(), 1);
	Run(2048);
	EXPECT_TRUE(Reg(0) & 0x80); // still waiting
	EXPECT_EQ(InterruptFlags(), 1);
	Acknowledge();
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 3);
	EXPECT_FALSE(Reg(0) & 0x80);
}

TEST_F(CdromTest, PauseComesAfterItsLongerDelayAndCompletes)
{
	Command(0x09);
	Run(0x3ffff);
	EXPECT_FALSE(CdromIrq());
	Run(1);
	EXPECT_EQ(InterruptFlags(), 3);
	Acknowledge();
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 2);
}

TEST_F(CdromTest, SetLocationOfZeroReusesTheSeekTarget)
{
	Command(0x02, {0x00, 0x02, 0x16});
	Run(2048);
	Acknowledge();
	Command(0x15); // SeekL
	Run(2048);
	Acknowledge();
	Run(2048);
	Acknowledge();
	Command(0x02, {0x00, 0x00, 0x00});
	EXPECT_EQ(cdr.setSector[0], 0);
	EXPECT_EQ(cdr.setSector[1], 2);
	EXPECT_EQ(cdr.setSector[2], 16);
}

TEST_F(CdromTest, ReadNDeliversSectorAfterSector)
{
	Command(0x02, {0x00, 0x02, 0x74});
	Run(2048);
	Acknowledge();
	Command(0x06); // ReadN
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 3);
	Acknowledge();
	ASSERT_EQ(disc.readTracks.size(), 1u);
	EXPECT_EQ(disc.readTracks[0], (std::pair<u32, s32>{74, 1})); // 00:02:74, 2340-byte sectors
	EXPECT_EQ(psxRegs.eCycle[iopEventCdromRead], 41962);
	Run(41962);
	EXPECT_EQ(InterruptFlags(), 1); // data ready
	EXPECT_EQ(cdvdTransferBuffer[12], static_cast<u8>(74 + 12));
	// The next sector, 00:03:00, is already asked for.
	ASSERT_EQ(disc.readTracks.size(), 2u);
	EXPECT_EQ(disc.readTracks[1].first, 75u);
	EXPECT_EQ(cdr.previousMsf[1], 0x03);
	EXPECT_EQ(cdr.previousMsf[2], 0x00);
	Acknowledge();
	Run(41962);
	EXPECT_EQ(InterruptFlags(), 1);
	EXPECT_EQ(cdvdTransferBuffer[12], static_cast<u8>(75 + 12));
}

TEST_F(CdromTest, DoubleSpeedHalvesTheSectorInterval)
{
	Command(0x0e, {0x80}); // SetMode: double speed
	Run(2048);
	Acknowledge();
	Command(0x06);
	Run(2048);
	EXPECT_EQ(psxRegs.eCycle[iopEventCdromRead], 20981);
}

TEST_F(CdromTest, ResponseReadWithIndex0GivesZeroAndKeepsTheResponse)
{
	Command(0x19, {0x20}); // Test: version; the index stays 0
	Run(2048);
	EXPECT_EQ(Reg(1), 0);
	EXPECT_EQ(Response(), (std::vector<u8>{0x98, 0x06, 0x10, 0xc3}));
}

TEST_F(CdromTest, EightParametersAreKeptAndANinthDropped)
{
	Command(0x00, {1, 2, 3, 4, 5, 6, 7, 8, 9});
	EXPECT_EQ(cdr.paramPos, 8);
	EXPECT_EQ(cdr.param[7], 8);
	EXPECT_EQ(cdr.result[0], 0); // nothing beyond the parameter FIFO was touched
}

TEST_F(CdromTest, TrackQueries)
{
	Command(0x13); // GetTN
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 3);
	EXPECT_EQ(Response(), (std::vector<u8>{0x02, 0x01, 0x12}));
	Acknowledge();

	Command(0x14, {0x02}); // GetTD of track 2
	Run(2048);
	EXPECT_EQ(Response(), (std::vector<u8>{0x02, 0x05, 0x07, 0x03}));
	Acknowledge();

	disc.tnResult = -1;
	Command(0x13);
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 5);
	EXPECT_EQ(Response().front() & 1, 1);
}

TEST_F(CdromTest, DataPortAndDmaDeliverTheSector)
{
	Command(0x02, {0x00, 0x02, 0x20});
	Run(2048);
	Acknowledge();
	Command(0x06);
	Run(2048);
	Acknowledge();
	Run(41962);
	EXPECT_EQ(InterruptFlags(), 1);
	const u32 lsn = 2 * 75 + 20 - 150;

	// The data port, after the request (0x80 to register 3): the data behind the 12-byte header.
	Index(0);
	SetReg(3, 0x80);
	std::vector<u8> read;
	for (int i = 0; i < 4; ++i)
		read.push_back(Reg(2));
	EXPECT_EQ(read, (std::vector<u8>{static_cast<u8>(lsn + 12), static_cast<u8>(lsn + 13), static_cast<u8>(lsn + 14),
									 static_cast<u8>(lsn + 15)}));

	// DMA channel 3 takes the rest from where the port stopped.
	iopHw32(iopDpcrAddress) = 1u << 15;
	iopHw32(iopDicrAddress) = 1u << (16 + 3);
	iopWrite32(iopDmaRegAddress(3, 0), 0x10000);
	iopWrite32(iopDmaRegAddress(3, 4), 0x00010004); // 4 words
	iopWrite32(iopDmaRegAddress(3, 8), 0x11000000);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(IopTestBus::ram[0x10000 + i], static_cast<u8>(lsn + 16 + i)) << i;
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 8)), 0x10000000u);
	EXPECT_TRUE(iopHw32(iopDicrAddress) & (1u << 27));
}

TEST_F(CdromTest, DmaWithoutASectorWaitsAndCdvdModeIsLeftAlone)
{
	iopHw32(iopDpcrAddress) = 1u << 15;
	iopWrite32(iopDmaRegAddress(3, 4), 0x00010004);
	iopWrite32(iopDmaRegAddress(3, 8), 0x11000000);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 8)), 0x11000000u); // busy until a sector is there
	iopWrite32(iopDmaRegAddress(3, 8), 0x41000200);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 8)), 0x41000200u);
	iopWrite32(iopDmaRegAddress(3, 8), 0x01000001);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(3, 8)), 0x00000001u); // another mode completes at once
}

// Loads a sector and asks for its data, as the BIOS does before reading register 2 or DMA 3.
void LoadOneSector()
{
	cdr.dataLoaded = 0;
	cdr.mode = 0;
	std::memset(cdvdTransferBuffer, 0x5a, sizeof(cdr.transfer));
	iopWrite8(0x1f801800, 0);
	iopWrite8(0x1f801803, 0x80);
}

TEST_F(CdromTest, ReadsPastTheSectorBufferAreClipped)
{
	LoadOneSector();
	for (u32 i = 12; i < 2352; ++i)
		ASSERT_EQ(Reg(2), 0x5a) << i;
	EXPECT_EQ(Reg(2), 0);
	EXPECT_EQ(cdr.transferPos, 2352u);

	// DMA asks for more than is left: only the rest of the buffer arrives, and RAM wraps at 2 MB.
	LoadOneSector();
	cdr.transferPos = 2352 - 8;
	iopHw32(iopDpcrAddress) = 1u << 15;
	IopTestBus::SetWord(0x1ffffc, 0);
	IopTestBus::SetWord(0x0, 0);
	IopTestBus::SetWord(0x4, 0x77777777);
	iopWrite32(iopDmaRegAddress(3, 0), 0x1ffffc);
	iopWrite32(iopDmaRegAddress(3, 4), 0x00010100); // 256 words asked for
	iopWrite32(iopDmaRegAddress(3, 8), 0x11000000);
	EXPECT_EQ(IopTestBus::Word(0x1ffffc), 0x5a5a5a5au);
	EXPECT_EQ(IopTestBus::Word(0x0), 0x5a5a5a5au);
	EXPECT_EQ(IopTestBus::Word(0x4), 0x77777777u);
	EXPECT_EQ(iopMemory->P[0], 0);
	EXPECT_EQ(cdr.transferPos, 2352u);
}

TEST_F(CdromTest, BusySourceIsPolledABoundedNumberOfTimes)
{
	disc.busyAnswers = 1000000;
	Command(0x02, {0x00, 0x02, 0x20});
	Run(2048);
	Acknowledge();
	Command(0x06);
	Run(2048);
	Acknowledge();
	Run(41962);
	EXPECT_EQ(disc.bufferCalls, 64u);
	EXPECT_EQ(InterruptFlags(), 0);                             // no sector yet
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventCdromRead)); // it is tried again later

	disc.busyAnswers = 0;
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 1);
}

TEST_F(CdromTest, FailedReadGivesAnErrorWithoutInterrupt)
{
	disc.readTrackResult = -1;
	Command(0x02, {0x00, 0x02, 0x20});
	Run(2048);
	Acknowledge();
	Command(0x06);
	Run(2048);
	Acknowledge();
	ClearIrq();
	Run(41962);
	EXPECT_FALSE(CdromIrq());
	EXPECT_EQ(cdr.stat, 5);
	EXPECT_EQ(cdr.result[0] & 1, 1);
	EXPECT_EQ(cdvdTransferBuffer[100], 0);
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventCdromRead));
}

TEST_F(CdromTest, EndOfFileSectorWithAutoPauseStartsAPause)
{
	disc.subMode = 0x80;
	Command(0x0e, {0x02}); // auto pause
	Run(2048);
	Acknowledge();
	Command(0x06);
	Run(2048);
	Acknowledge();
	Run(41962);
	EXPECT_EQ(InterruptFlags(), 1);
	EXPECT_FALSE(psxRegs.interrupt & (1u << iopEventCdromRead));
	Acknowledge();
	Run(2048);
	EXPECT_EQ(InterruptFlags(), 3); // the pause's first phase
}

TEST_F(CdromTest, LoadedStateIsChecked)
{
	LoadOneSector();
	CdromState state = cdromSaveState();
	EXPECT_EQ(state.transferPos, 12u); // an offset into the sector buffer, not a host pointer
	cdromReset();
	cdromLoadState(state);
	EXPECT_EQ(Reg(2), 0x5a);

	struct Bad
	{
		const char* what;
		void (*damage)(CdromState&);
	};
	const Bad bad[] = {
		{"transfer position", [](CdromState& s) { s.transferPos = 2353; }},
		{"parameter position", [](CdromState& s) { s.paramPos = 9; }},
		{"response count", [](CdromState& s) { s.resultCount = 9; }},
		{"read mode", [](CdromState& s) { s.reading = 3; }},
	};
	for (const Bad& b : bad)
	{
		CdromState damaged = state;
		b.damage(damaged);
		EXPECT_THROW(cdromLoadState(damaged), Exception::BadStream) << b.what;
		EXPECT_EQ(cdr.transferPos, 13u) << b.what;
	}
}

TEST_F(CdromTest, ResetValues)
{
	cdr.currentTrack = 7;
	cdromReadTime = 5;
	cdromReset();
	EXPECT_EQ(cdr.currentTrack, 1u);
	EXPECT_EQ(cdr.filterFile, 1u);
	EXPECT_EQ(cdr.filterChannel, 1u);
	EXPECT_EQ(cdr.driveStatus, 0);
	EXPECT_EQ(cdromReadTime, 41962u);
}

// ---- Over a raw disc image ----------------------------------------------------------------------

TEST(CdromImage, ReadNOfARawImageDeliversTheSectorThroughPortAndDma)
{
	ScratchDir scratch("cdrom");
	DiscTest::DiscSourceScope discScope;
	// A small disc with one file, stored as raw 2352-byte sectors.
	const DiscTest::Bytes data = DiscTest::Pattern(64 * 1024, 7);
	const DiscTest::Bytes iso = DiscTest::MakeIso(scratch, {{"DATA.BIN", data}});
	// A block of the file's data, somewhere past the image's descriptors and directories.
	const auto at = std::search(iso.begin(), iso.end(), data.begin(), data.begin() + 64);
	ASSERT_NE(at, iso.end());
	const u32 lsn = static_cast<u32>((at - iso.begin()) / 2048) + 3;
	const DiscTest::Bytes block = DiscTest::Block(iso, lsn);
	ASSERT_TRUE(std::equal(block.begin(), block.end(), data.begin() + 3 * 2048));
	const wxString image = scratch.Write("disc.bin", DiscTest::ConvertLayout(iso, {2352, 0}));
	ASSERT_TRUE(DiscTest::DiscSourceScope::OpenIso(image));

	IopTestBus::Clear();
	iopCpuReset();
	iopCycleBudget = 0;
	const auto run = [](u32 cycles)
	{
		const u32 to = psxRegs.cycle + cycles;
		while (static_cast<s32>(to - psxRegs.cycle) > 0)
		{
			const s32 ahead = static_cast<s32>(iopNextEventCycle - psxRegs.cycle);
			const s32 left = static_cast<s32>(to - psxRegs.cycle);
			psxRegs.cycle += (ahead > 0 && ahead < left) ? ahead : left;
			iopEventTest();
		}
	};
	const auto acknowledge = []
	{
		iopWrite8(0x1f801800, 1);
		iopWrite8(0x1f801803, 7);
	};
	// SetLoc to that block, ReadN.
	const u32 n = lsn + 150;
	const auto bcd = [](u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); };
	iopWrite8(0x1f801800, 0);
	for (const u8 p : {bcd(n / 4500), bcd(n / 75 % 60), bcd(n % 75)})
		iopWrite8(0x1f801802, p);
	iopWrite8(0x1f801801, 0x02);
	run(2048);
	acknowledge();
	iopWrite8(0x1f801800, 0);
	iopWrite8(0x1f801801, 0x06);
	run(2048);
	acknowledge();
	run(41962);

	iopWrite8(0x1f801800, 0);
	iopWrite8(0x1f801803, 0x80);
	std::vector<u8> port;
	for (int i = 0; i < 1024; ++i)
		port.push_back(iopRead8(0x1f801802));
	EXPECT_TRUE(std::equal(port.begin(), port.end(), block.begin()));

	iopHw32(iopDpcrAddress) = 1u << 15;
	iopWrite32(iopDmaRegAddress(3, 0), 0x8000);
	iopWrite32(iopDmaRegAddress(3, 4), 0x00010100); // the other 1024 bytes
	iopWrite32(iopDmaRegAddress(3, 8), 0x11000000);
	EXPECT_TRUE(std::equal(block.begin() + 1024, block.end(), IopTestBus::ram + 0x8000));
}
} // namespace
