// SIO2: the send3 split, RECV1/RECV3, the FIFO registers, DMA channels 11 and 12, the reply cap and
// the checks on a loaded SIO2 state.

#include "IopTestBus.h"
#include "IopTestFakes.h"

#include "EE/EventTest.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/McdFile.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"

#include "ConsoleCapture.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A card in port 0, slot 0 that answers only these two calls. The other function pointers are
// null, so a test must not send a command that reads, saves or erases.
McdCardApi presentCard = []
{
	McdCardApi api{};
	api.present = [](u32 port, u32 slot) { return port == 0 && slot == 0; };
	api.sizeInfo = [](u32, u32, CardSizeInfo* out) { *out = {512, 16, 16384}; };
	return api;
}();

class Sio2Test : public IopCpuFixture
{
protected:
	void SetUp() override
	{
		IopCpuFixture::SetUp();
		// SIO2's state is global and is zeroed here after the base class has reset the IOP.
		std::memset(&sio2, 0, sizeof(sio2));
		mcdActiveCard = &presentCard;
	}
	void TearDown() override
	{
		// Detached first, so that no later test finds this card still active.
		mcdActiveCard = nullptr;
		IopCpuFixture::TearDown();
	}
	// Feeds bytes as register writes would; the 0 marks them as not coming from DMA.
	static void Send(const std::vector<u8>& bytes)
	{
		for (const u8 b : bytes)
			sio2FifoIn(b, 0);
	}
};

TEST_F(Sio2Test, Send3ListSplitsTheBytesByPort)
{
	IopTestFakes::watchSio = true;
	sio2WriteCtrl(0x0c); // reset
	// Bits 8 and up hold the number of bytes and bit 0 the port: 0x402 sends 4 bytes to port 0,
	// 0x603 sends 6 to port 1. The port shows up as bit 13 of SIO's control word, 0x0002 against
	// 0x2002.
	sio2.send3[0] = 0x00000402;
	sio2.send3[1] = 0x00000603;
	Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
	ASSERT_EQ(IopTestFakes::sioWrites.size(), 10u);
	for (size_t i = 0; i < 10; ++i)
	{
		EXPECT_EQ(IopTestFakes::sioWrites[i].value, i + 1);
		EXPECT_EQ(IopTestFakes::sioWrites[i].ctrl, i < 4 ? 0x0002 : 0x2002) << i;
	}
	EXPECT_EQ(sio2.send3Index, 2);
	EXPECT_EQ(sio2.bytesLeft, 0);
	// One reply is stored for each byte sent, whichever port it went to.
	EXPECT_EQ(sio2.received, 10);
}

TEST_F(Sio2Test, ControlWriteStartsOrResets)
{
	sio2.received = 5;
	sio2.readIndex = 3;
	// Bit 0 starts a transfer and is not kept, so 0x3bc1 reads back as 0x3bc0. Starting rewinds
	// the read position, keeps the replies already received and raises the SIO2 interrupt.
	sio2WriteCtrl(0x3bc1);
	EXPECT_EQ(sio2.ctrl, 0x3bc0u);
	EXPECT_EQ(sio2.readIndex, 0);
	EXPECT_EQ(sio2.received, 5);
	EXPECT_EQ(iopHw32(iopIregAddress), 1u << iopIrqSio2);

	sio.padState = 2;
	sio2.send3Index = 3;
	// The same value without bit 0 is a reset: replies and list position are dropped and SIO's own
	// state is set back too.
	sio2WriteCtrl(0x3bc0);
	EXPECT_EQ(sio2.received, 0);
	EXPECT_EQ(sio2.send3Index, 0);
	EXPECT_EQ(sio.ctrl, 0x40);
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_EQ(sio.stat, 5);
}

TEST_F(Sio2Test, CardSizesThroughTheFifoAndRecv3)
{
	sio2WriteCtrl(0);
	sio2.send3[0] = 0x00000d00; // 13 bytes to port 0
	// The card command 0x81 0x26, followed by zeros that only clock out the rest of the answer.
	Send({0x81, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
	sio2WriteCtrl(1);
	EXPECT_EQ(sio2.recv1, 0x1100u);
	std::vector<u8> replies;
	for (int i = 0; i < 13; ++i)
		replies.push_back(sio2FifoOut());
	// After 0x2b come the sizes from presentCard, low byte first: 0x0200 (512), 0x0010 (16) and
	// 0x00004000 (16384). Then follow the XOR of those eight bytes, 0x02 ^ 0x10 ^ 0x40 = 0x52, and
	// the closing 0x55.
	EXPECT_EQ(replies, (std::vector<u8>{0xff, 0xff, 0x2b, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x55}));
	// RECV3 answers the card's code once, then the count it was stored in.
	EXPECT_EQ(sio2ReadRecv3(), 0x83u);
	// The second read gives the same 0x83, moved up by 16 bits.
	EXPECT_EQ(sio2ReadRecv3(), 0x830000u);
}

TEST_F(Sio2Test, ReadingPastTheRepliesGivesZero)
{
	ConsoleCapture capture;
	Send({0x55});
	EXPECT_EQ(sio2FifoOut(), 0xffu); // no device answered the stray byte
	// One byte was sent, so one reply is stored and the second read is already past the end.
	EXPECT_EQ(sio2FifoOut(), 0u);
	EXPECT_TRUE(ConsoleCapture::Contains(L"*Tavri*: buffer overrun"));
}

TEST_F(Sio2Test, RepliesAreCappedAt8448Bytes)
{
	ConsoleCapture capture;
	Send(std::vector<u8>(8450, 0));
	EXPECT_EQ(sio2.received, 8448);
	size_t warnings = 0;
	for (const std::string& line : ConsoleCapture::Lines())
		warnings += line == "*Tavri*: sendSize >= 8448";
	// 8450 bytes are two more than the buffer takes; each of the two is dropped with its own
	// warning.
	EXPECT_EQ(warnings, 2u);
}

TEST_F(Sio2Test, Dma11SendsFromIopMemoryOnlyWithItsChcr)
{
	IopTestFakes::watchSio = true;
	// A card probe, then zeros.
	IopTestBus::ram[0x2000] = 0x81;
	IopTestBus::ram[0x2001] = 0x11;
	IopTestBus::ram[0x200b] = 0x5e;
	iopCycleBudget = 0;
	// Without bit 0 in CHCR the channel neither sends nor schedules its completion.
	sio2Dma11Start(0x2000, 0x00010003, 0x01000200);
	EXPECT_TRUE(IopTestFakes::sioWrites.empty());
	EXPECT_EQ(psxRegs.interrupt, 0u);

	// The block register asks for one block of 3 words, which is 12 bytes: 0x2000 to 0x200b are
	// sent and the address register ends at 0x200c.
	sio2Dma11Start(0x2000, 0x00010003, 0x01000201);
	ASSERT_EQ(IopTestFakes::sioWrites.size(), 12u);
	EXPECT_EQ(IopTestFakes::sioWrites[0].value, 0x81);
	EXPECT_EQ(IopTestFakes::sioWrites[0].fromSio2Dma, 1u);
	EXPECT_EQ(IopTestFakes::sioWrites[1].value, 0x11);
	EXPECT_EQ(IopTestFakes::sioWrites[11].value, 0x5e);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(11, 0)), 0x200cu);
	// Completion after (3 x 1) >> 2 = 0 IOP cycles.
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventSio2In));
	EXPECT_EQ(psxRegs.eCycle[iopEventSio2In], 0);
	// The first byte of each block may start a packet (a card start here).
	EXPECT_EQ(sio2.recv1, 0x1100u);
}

TEST_F(Sio2Test, Dma12CopiesTheRepliesOnlyWithItsChcr)
{
	Send({0x01, 0x42, 0x00});
	// The three bytes sent above set the reply count; their contents are replaced with values that
	// are easy to recognise.
	sio2.buf[0] = 0x11;
	sio2.buf[1] = 0x22;
	sio2.buf[2] = 0x33;
	iopCycleBudget = 0;
	// Channel 12 wants bit 0 clear, the opposite of channel 11, so this start does nothing.
	sio2Dma12Start(0x3000, 0x00010001, 0x41000201);
	EXPECT_EQ(psxRegs.interrupt, 0u);

	IopTestBus::SetWord(0x3000, 0xaaaaaaaa);
	sio2.readIndex = 2;
	sio2Dma12Start(0x3000, 0x00010001, 0x41000200);
	EXPECT_EQ(IopTestBus::Word(0x3000), 0xaa332211u); // only the three replies were copied
	EXPECT_EQ(sio2.readIndex, 0);
	// The address moves by the three bytes copied, not by the four that the block register allows.
	EXPECT_EQ(iopHw32(iopDmaRegAddress(12, 0)), 0x3003u);
	EXPECT_TRUE(psxRegs.interrupt & (1u << iopEventSio2Out));
	EXPECT_EQ(psxRegs.eCycle[iopEventSio2Out], 1);

	// At most 4 x size x count bytes.
	Send(std::vector<u8>(20, 0));
	sio2Dma12Start(0x4000, 0x00010001, 0x41000200);
	// More replies are waiting than fit, so one block of one word limits the copy to 4 bytes.
	EXPECT_EQ(iopHw32(iopDmaRegAddress(12, 0)), 0x4004u);
}

TEST_F(Sio2Test, DmaCompletionEventsFinishTheirChannels)
{
	// Channels 11 and 12 are indexes 4 and 5 of DICR2. Their flags are bits 28 and 29, which read
	// as 0x30 after the shift below.
	iopHw32(iopDicr2Address) = (1u << (16 + 4)) | (1u << (16 + 5));
	iopHw32(iopDmaRegAddress(11, 8)) = 0x01000201;
	iopHw32(iopDmaRegAddress(12, 8)) = 0x41000200;
	iopCycleBudget = 0;
	iopScheduleEvent(iopEventSio2In, 0);
	iopScheduleEvent(iopEventSio2Out, 0);
	iopEventTest();
	// Completion clears only the busy bit, 0x01000000; the other CHCR bits stay.
	EXPECT_EQ(iopHw32(iopDmaRegAddress(11, 8)), 0x00000201u);
	EXPECT_EQ(iopHw32(iopDmaRegAddress(12, 8)), 0x40000200u);
	EXPECT_EQ(iopHw32(iopDicr2Address) >> 24, 0x30u);
}

TEST_F(Sio2Test, LoadedStateWithBadCountsIsRefused)
{
	Sio2State good{};
	good.received = 100;
	good.readIndex = 10;
	sio2LoadState(good);
	EXPECT_EQ(sio2.received, 100);

	struct Bad
	{
		const char* what;
		void (*damage)(Sio2State&);
	};
	// Each entry damages one field of a state that otherwise loads, so a refusal can be traced to
	// that field. 8449 is one more than the reply buffer holds.
	const Bad bad[] = {
		{"received", [](Sio2State& s) { s.received = 8449; }},
		{"negative received", [](Sio2State& s) { s.received = -1; }},
		{"read index", [](Sio2State& s) { s.readIndex = 9000; }},
		{"send3 index", [](Sio2State& s) { s.send3Index = 17; }},
		{"bytes left", [](Sio2State& s) { s.bytesLeft = 0x200; }},
	};
	for (const Bad& b : bad)
	{
		Sio2State damaged = good;
		b.damage(damaged);
		EXPECT_THROW(sio2LoadState(damaged), Exception::BadStream) << b.what;
		// The count of the last good state is still there, so a refused state must be checked
		// before it replaces the live one.
		EXPECT_EQ(sio2.received, 100) << b.what;
	}
}
} // namespace
