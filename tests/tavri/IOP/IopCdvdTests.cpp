// The CDVD drive inside the IOP: reset with the IOP, its commands completed by the IOP's event test
// (events 5 and 19), its clock ticked by the IOP's vertical blank, and its block buffer shared with the
// PS1 CD-ROM controller. The drive runs over a scripted disc plug-in.

#include "IopTestBus.h"
#include "IopTestFakes.h"

#include "CDVD/Cdvd.h"
#include "DiscSourceFixtures.h"
#include "EE/EventTest.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "Memory/IopMemory.h"
#include "System/Plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Every block the scripted disc delivers names its LSN: byte i is (lsn * 7 + i) & 0xff.
u32 scriptedLsn = 0;
std::vector<u32> scriptedReads;

s32 TV_CALLBACK ScriptedReadTrack(u32 lsn, s32)
{
	scriptedLsn = lsn;
	scriptedReads.push_back(lsn);
	return 0;
}
s32 TV_CALLBACK ScriptedGetBuffer2(u8* dest)
{
	for (u32 i = 0; i < 2048; ++i)
		dest[i] = static_cast<u8>(scriptedLsn * 7 + i);
	return 0;
}
u8 ScriptedByte(u32 lsn, u32 i)
{
	return static_cast<u8>(lsn * 7 + i);
}

bool NtscVideo()
{
	return false;
}

class IopCdvdTest : public IopCpuFixture
{
protected:
	void SetUp() override
	{
		IopCpuFixture::SetUp();
		scriptedLsn = 0;
		scriptedReads.clear();
		CDVDreadTrack = ScriptedReadTrack;
		CDVDgetBuffer2 = ScriptedGetBuffer2;
		cdvdSelectSource(CDVDsrc_Plugin);
		m_savedVideoIsPal = cdvdVideoIsPal;
		cdvdVideoIsPal = NtscVideo;
		iopCycleBudget = 0; // inside the IOP: arming events leaves the EE alone
	}
	void TearDown() override
	{
		cdvdVideoIsPal = m_savedVideoIsPal;
		IopCpuFixture::TearDown();
	}

	// Moves the IOP's time on by `cycles`, running every event test the scheduler asks for (an event test
	// that leaves the next one due at once is followed by another a cycle later).
	static void Run(u32 cycles)
	{
		const u32 to = psxRegs.cycle + cycles;
		while (static_cast<s32>(to - psxRegs.cycle) > 0)
		{
			const s32 ahead = static_cast<s32>(iopNextEventCycle - psxRegs.cycle);
			const s32 left = static_cast<s32>(to - psxRegs.cycle);
			psxRegs.cycle += ahead <= 0 ? 1 : std::min(ahead, left);
			iopEventTest();
		}
	}
	static void NCommand(u8 command, const std::vector<u8>& params)
	{
		for (const u8 p : params)
			cdvdWrite8(0x05, p);
		cdvdWrite8(0x04, command);
	}
	// Parameter bytes of a read: LSN and count as little-endian words, then retries, spindle, mode.
	static std::vector<u8> ReadParams(u32 lsn, u32 count, u8 mode = 0)
	{
		std::vector<u8> p(11, 0);
		for (int i = 0; i < 4; ++i)
		{
			p[i] = static_cast<u8>(lsn >> (8 * i));
			p[4 + i] = static_cast<u8>(count >> (8 * i));
		}
		p[10] = mode;
		return p;
	}
	static void ArmDma(u32 madr, u32 words, u32 blocks)
	{
		iopHw32(iopDmaRegAddress(3, 0)) = madr;
		iopHw32(iopDmaRegAddress(3, 4)) = (blocks << 16) | words;
		iopHw32(iopDmaRegAddress(3, 8)) = 0x41000200;
		iopHw32(iopDicrAddress) |= 1u << (16 + 3);
	}
	static bool DriveIrq() { return iopHw32(iopIregAddress) & (1u << iopIrqCdrom); }

	DiscTest::DiscSourceScope m_scope;

private:
	bool (*m_savedVideoIsPal)() = nullptr;
};

TEST_F(IopCdvdTest, IopResetResetsTheDriveAndClearsTheSharedBuffer)
{
	cdvd.ready = 0;
	cdvd.sStatus = 0;
	cdvd.sector = 1234;
	cdvd.spinning = 1;
	cdvd.blockSize = 2048;
	cdvd.speed = 24;
	cdvd.readTime = 5;
	cdvd.pendingAction = cdvdActionSeek;
	std::memset(cdvdTransferBuffer, 0xa5, sizeof(cdvdTransferBuffer));

	iopCpuReset();

	EXPECT_EQ(cdvd.ready, 0x4E);
	EXPECT_EQ(cdvd.sStatus, 0x40);
	EXPECT_EQ(cdvd.sector, 0u);
	EXPECT_EQ(cdvd.spinning, 0);
	EXPECT_EQ(cdvd.blockSize, 2064);
	EXPECT_EQ(cdvd.speed, 4);
	EXPECT_EQ(cdvd.readTime, 11610);
	EXPECT_EQ(cdvd.pendingAction, cdvdActionNone);
	// The CD-ROM controller's sector (the first 2352 bytes of the shared buffer) is part of its record.
	for (u32 i = 0; i < sizeof(cdr.transfer); ++i)
		ASSERT_EQ(cdvdTransferBuffer[i], 0) << i;
}

TEST_F(IopCdvdTest, SeekEndsThroughTheIopEventTest)
{
	NCommand(0x05, ReadParams(100, 0)); // seek; the disc spins up first
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventCdvdAction));
	Run(12288000 - 1);
	EXPECT_EQ(cdvd.ready, 0);
	EXPECT_FALSE(DriveIrq());
	Run(1);
	EXPECT_EQ(cdvd.ready, 0x40);
	EXPECT_EQ(cdvd.status, 10);
	EXPECT_EQ(cdvd.sector, 100u);
	EXPECT_EQ(cdvd.interruptReason & 2, 2);
	EXPECT_TRUE(DriveIrq());
	EXPECT_EQ(IopTestFakes::intcRaises, std::vector<u32>{1});
}

TEST_F(IopCdvdTest, BreakEndsThroughTheIopEventTest)
{
	NCommand(0x08, ReadParams(0x100, 4));
	cdvdWrite8(0x07, 0); // break while the read seeks
	EXPECT_FALSE(psxRegs.interrupt & (1u << iopEventCdvdRead));
	Run(63);
	EXPECT_EQ(cdvd.ready, 0);
	Run(1);
	EXPECT_EQ(cdvd.ready, 0x4E);
	EXPECT_TRUE(DriveIrq());
}

TEST_F(IopCdvdTest, DvdReadDeliversBlocksThroughTheIopEventTest)
{
	ArmDma(0x10000, 2064 / 4, 2);
	NCommand(0x08, ReadParams(0x100, 2));
	EXPECT_EQ(scriptedReads, std::vector<u32>{0x100});

	// Spin-up, the seek phase's block time, then a block every block time; the drive interrupt comes with
	// the second.
	Run(12288000 + 11610);
	EXPECT_EQ(IopTestBus::ram[0x10000], 0x20);
	EXPECT_EQ(IopTestBus::ram[0x10000 + 12], ScriptedByte(0x100, 0));
	EXPECT_FALSE(DriveIrq());
	EXPECT_EQ(IopTestBus::ram[0x10000 + 2064], 0);
	Run(11610 - 1);
	EXPECT_FALSE(DriveIrq());
	Run(1);
	EXPECT_TRUE(DriveIrq());
	EXPECT_EQ(scriptedReads, (std::vector<u32>{0x100, 0x101}));
	const u8 header[4] = {0x20, 0x03, 0x01, 0x01}; // layer 0, block 0x101 + 0x30000
	EXPECT_EQ(std::memcmp(&IopTestBus::ram[0x10000 + 2064], header, 4), 0);
	for (u32 i = 0; i < 2048; ++i)
		ASSERT_EQ(IopTestBus::ram[0x10000 + 2064 + 12 + i], ScriptedByte(0x101, i)) << i;
	EXPECT_FALSE(iopHw32(iopDmaRegAddress(3, 8)) & (1u << 24));
	EXPECT_TRUE(iopHw32(iopDicrAddress) & (1u << (24 + 3)));
	EXPECT_EQ(cdvd.ready, 0x4E);
}

TEST_F(IopCdvdTest, VblankStartTicksTheDriveClock)
{
	cdvd.rtcSecond = 10;
	cdvd.rtcTicks = 0;
	for (int i = 0; i < 59; ++i)
		iopVblankStart();
	EXPECT_EQ(cdvd.rtcSecond, 10);
	EXPECT_TRUE(iopHw32(iopIregAddress) & (1u << iopIrqVblankStart));
	iopVblankStart(); // the 60th vertical blank of an NTSC second
	EXPECT_EQ(cdvd.rtcSecond, 11);
	EXPECT_EQ(cdvd.rtcTicks, 0);
}

TEST_F(IopCdvdTest, CdromControllerSeesTheDrivesLastBlock)
{
	ArmDma(0x10000, 2048 / 4, 1);
	NCommand(0x06, ReadParams(40, 1)); // CD read of 2048-byte blocks
	Run(12288000 + 10240);
	ASSERT_TRUE(DriveIrq());

	// The controller's GetlocL answers the header bytes of the last sector in the shared buffer.
	iopWrite8(0x1f801800, 0);
	iopWrite8(0x1f801801, 0x10);
	Run(2048);
	iopWrite8(0x1f801800, 1);
	std::vector<u8> response;
	while (iopRead8(0x1f801800) & 0x20)
		response.push_back(iopRead8(0x1f801801));
	std::vector<u8> expected;
	for (u32 i = 0; i < 8; ++i)
		expected.push_back(ScriptedByte(40, i));
	EXPECT_EQ(response, expected);

	// And what the controller saves is that sector.
	const CdromState saved = cdromSaveState();
	EXPECT_EQ(std::memcmp(saved.transfer, cdvdTransferBuffer, sizeof(saved.transfer)), 0);
	EXPECT_EQ(saved.transfer[100], ScriptedByte(40, 100));
}
} // namespace
