// SIO's byte machines as tables of (sent, received) bytes: the pad, the multitap and the memory card,
// with a scripted pad plug-in and an in-memory card component; the automatic ejection with a fake
// clock; and the checks on a loaded SIO state.

#include "IopTestBus.h"

#include "Config.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/McdFile.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "System/Plugins.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace
{
// ---- A scripted pad plug-in -------------------------------------------------------------------

std::vector<u8> padAnswers; // PADpoll's answers, in turn
std::vector<u8> padPolled;  // the bytes PADpoll was given
s32 padSlotAccepted = 1;
std::vector<std::pair<u8, u8>> padSlotsAsked;

s32 TV_CALLBACK FakePadSetSlot(u8 port, u8 slot)
{
	padSlotsAsked.push_back({port, slot});
	return padSlotAccepted;
}
u8 TV_CALLBACK FakePadStartPoll(s32)
{
	return 0xff;
}
u8 TV_CALLBACK FakePadPoll(u8 value)
{
	padPolled.push_back(value);
	if (padAnswers.empty())
		return 0;
	const u8 answer = padAnswers.front();
	padAnswers.erase(padAnswers.begin());
	return answer;
}

// ---- An in-memory card component --------------------------------------------------------------

struct FakeCard
{
	bool present[2] = {true, false};
	std::map<u32, u8> bytes; // written or erased bytes; others read as 0x11
	struct Call
	{
		std::string what;
		u32 address;
		u32 length;
	};
	std::vector<Call> calls;
	u64 checksum[2] = {};
} fakeCard;

McdCardApi fakeCardApi = []
{
	McdCardApi api{};
	api.present = [](u32 port, u32 slot) { return slot == 0 && port < 2 && fakeCard.present[port]; };
	api.sizeInfo = [](u32, u32, CardSizeInfo* out) { *out = {512, 16, 16384}; };
	api.read = [](u32, u32, u8* dest, u32 address, u32 length)
	{
		fakeCard.calls.push_back({"read", address, length});
		for (u32 i = 0; i < length; ++i)
		{
			const auto it = fakeCard.bytes.find(address + i);
			dest[i] = it == fakeCard.bytes.end() ? static_cast<u8>(0x11 + i) : it->second;
		}
		return true;
	};
	api.save = [](u32, u32, const u8* src, u32 address, u32 length)
	{
		fakeCard.calls.push_back({"save", address, length});
		for (u32 i = 0; i < length; ++i)
			fakeCard.bytes[address + i] = src[i];
		return true;
	};
	api.eraseBlock = [](u32, u32, u32 address)
	{
		fakeCard.calls.push_back({"erase", address, mcdEraseBlockSize});
		return true;
	};
	api.checksum = [](u32 port, u32) { return fakeCard.checksum[port & 1]; };
	return api;
}();

u64 fakeNow = 0;
u64 FakeClock()
{
	return fakeNow;
}

class SioTest : public IopCpuFixture
{
protected:
	void SetUp() override
	{
		IopCpuFixture::SetUp();
		padAnswers.clear();
		padPolled.clear();
		padSlotsAsked.clear();
		padSlotAccepted = 1;
		fakeCard = FakeCard{};
		PADsetSlot = FakePadSetSlot;
		PADstartPoll = FakePadStartPoll;
		PADpoll = FakePadPoll;
		mcdActiveCard = &fakeCardApi;
		sioClockMilliseconds = FakeClock;
		fakeNow = 0;
		EmuConfig.MultitapPort0_Enabled = false;
		EmuConfig.MultitapPort1_Enabled = false;
		EmuConfig.McdEnableEjection = true;
		std::memset(&sio2, 0, sizeof(sio2));
	}
	void TearDown() override
	{
		PADsetSlot = nullptr;
		PADstartPoll = nullptr;
		PADpoll = nullptr;
		mcdActiveCard = nullptr;
		IopCpuFixture::TearDown();
	}
	// Selects a port as SIO2 does at the start of a sub-command.
	static void Select(u32 port) { sioWriteCtrl(static_cast<u16>((port << 13) | 2)); }
	// One packet as SIO2 sends it: the exchange reset, the port selected, then each byte sent and
	// SIO's answer to it collected.
	static std::vector<u8> Packet(u32 port, const std::vector<u8>& sent)
	{
		sioWriteCtrl(0x40);
		Select(port);
		return Exchange(sent);
	}
	// Sends each byte and collects SIO's answer to it.
	static std::vector<u8> Exchange(const std::vector<u8>& sent)
	{
		std::vector<u8> received;
		for (const u8 b : sent)
		{
			sioWriteByte(b, 0);
			received.push_back(sioReadByte());
		}
		return received;
	}
};

TEST_F(SioTest, PadPollPacket)
{
	Select(0);
	padAnswers = {0x73, 0x5a, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5};
	const std::vector<u8> received = Exchange({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
	EXPECT_EQ(received, (std::vector<u8>{0xff, 0x73, 0x5a, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5}));
	EXPECT_EQ(sio.packetSize, 8u); // a pad that answers 0x73: three halfwords of data
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_EQ(sio2.recv1, 0x1100u);
	EXPECT_EQ(padSlotsAsked, (std::vector<std::pair<u8, u8>>{{1, 1}}));
	EXPECT_TRUE(iopHw32(iopIregAddress) & (1u << iopIrqSio));
	EXPECT_TRUE(sio.stat & 0x200);
	// After the last byte the packet is over: no more answers.
	EXPECT_EQ(sioReadByte(), 0xff);
}

TEST_F(SioTest, PadAnswerWithoutLengthNibbleMeans34)
{
	Select(1);
	padAnswers = {0x70};
	Exchange({0x01, 0x42});
	EXPECT_EQ(sio.packetSize, 34u);
	EXPECT_EQ(padSlotsAsked, (std::vector<std::pair<u8, u8>>{{2, 1}}));
}

TEST_F(SioTest, PadCommandWithoutBit6EndsThePacket)
{
	Select(0);
	Exchange({0x01, 0x01});
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_TRUE(padPolled.empty());
}

TEST_F(SioTest, PadBehindAnEmptyMultitapSlotAnswersNoDevice)
{
	Select(0);
	sio.padSlot[0] = 2;
	padSlotAccepted = 0;
	Exchange({0x01});
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	EXPECT_EQ(sio.padState, 3u);
	Exchange({0x42, 0, 0, 0});
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_TRUE(padPolled.empty());
}

TEST_F(SioTest, MultitapProbeAndSlotSelection)
{
	EmuConfig.MultitapPort0_Enabled = true;
	EXPECT_EQ(Packet(0, {0x21, 0x12, 0, 0, 0, 0}), (std::vector<u8>{0xff, 0x80, 0x5a, 0x04, 0x00, 0x00}));
	EXPECT_EQ(sio2.recv1, 0x1100u);
	EXPECT_EQ(sio.mtapState, 0u);

	Packet(0, {0x21, 0x21, 0x02, 0, 0, 0});
	EXPECT_EQ(sio.padSlot[0], 2);
	Packet(0, {0x21, 0x22, 0x03, 0, 0, 0});
	EXPECT_EQ(sio.mcdSlot[0], 3);
}

TEST_F(SioTest, DisabledMultitapAnswersNoDeviceAndResetsTheSlots)
{
	Select(0);
	sio.padSlot[0] = 2;
	sio.mcdSlot[0] = 1;
	Exchange({0x21});
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	EXPECT_EQ(sio.padSlot[0], 0);
	EXPECT_EQ(sio.mcdSlot[0], 0);
}

TEST_F(SioTest, UnknownStartByteIsIgnored)
{
	Select(0);
	Exchange({0x55});
	EXPECT_EQ(iopHw32(iopIregAddress), 0u);
	EXPECT_EQ(sio.stat, 5);
}

TEST_F(SioTest, StartByteFromSio2DmaCountsOnlyAtABlockStart)
{
	Select(0);
	sioWriteByte(0x01, 1);
	EXPECT_EQ(sio.padState, 0u);
	sio.sio2BlockStart = 1;
	sioWriteByte(0x01, 1);
	EXPECT_EQ(sio.padState, 1u);
	EXPECT_EQ(sio.sio2BlockStart, 0u);
}

TEST_F(SioTest, CardSizes)
{
	const std::vector<u8> received = Packet(0, {0x81, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
	EXPECT_EQ(received,
			  (std::vector<u8>{0xff, 0xff, 0x2b, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x55}));
	EXPECT_EQ(sio2.recv3Code, 0x83u);
	EXPECT_EQ(sio2.recv1, 0x1100u);
	EXPECT_EQ(sio.mcdState, 0u);
}

TEST_F(SioTest, CardProbeAndMissingCard)
{
	EXPECT_EQ(Packet(0, {0x81, 0x11, 0, 0}), (std::vector<u8>{0xff, 0xff, 0x2b, 0x55}));
	EXPECT_EQ(sio2.recv3Code, 0x8cu);
	Packet(1, {0x81}); // no card in port 1
	EXPECT_EQ(sio2.recv1, 0x1d100u);
}

TEST_F(SioTest, CardSetSectorThenReadAndWrite)
{
	Packet(0, {0x81, 0x21, 0x34, 0x12, 0x00, 0x00, 0, 0, 0});
	EXPECT_EQ(sio.sector, 0x1234u);

	// Read 4 bytes: 0x2b, the data, their XOR, the terminator.
	const std::vector<u8> read = Packet(0, {0x81, 0x43, 4, 0, 0, 0, 0, 0, 0, 0});
	EXPECT_EQ(read, (std::vector<u8>{0xff, 0xff, 0xff, 0x2b, 0x11, 0x12, 0x13, 0x14, 0x11 ^ 0x12 ^ 0x13 ^ 0x14, 0x55}));
	EXPECT_EQ(sio.mcdState, 0u);
	ASSERT_EQ(fakeCard.calls.size(), 1u);
	EXPECT_EQ(fakeCard.calls[0].address, 0x1234u * 528);
	EXPECT_EQ(fakeCard.calls[0].length, 4u);
	EXPECT_EQ(sio.sectorOffset, 4u);

	// Write 3 bytes with a good checksum, then 3 with a bad one.
	Packet(0, {0x81, 0x42, 3, 0xa1, 0xa2, 0xa4, 0xa1 ^ 0xa2 ^ 0xa4, 0, 0});
	Packet(0, {0x81, 0x42, 3, 0xb1, 0xb2, 0xb4, 0, 0, 0});
	ASSERT_EQ(fakeCard.calls.size(), 2u);
	EXPECT_EQ(fakeCard.calls[1].what, "save");
	EXPECT_EQ(fakeCard.calls[1].address, 0x1234u * 528 + 4);
	EXPECT_EQ(fakeCard.bytes[0x1234u * 528 + 6], 0xa4);
	EXPECT_EQ(sio.sectorOffset, 7u);

	// The end command after a write says so in RECV1.
	Packet(0, {0x81, 0x42, 0, 0, 0, 0});
	Packet(0, {0x81, 0x81, 0, 0});
	EXPECT_EQ(sio2.recv1, 0x1600u);
	Packet(0, {0x81, 0x43, 0, 0, 0, 0});
	Packet(0, {0x81, 0x81, 0, 0});
	EXPECT_EQ(sio2.recv1, 0x1700u);
}

TEST_F(SioTest, CardEraseBlockAndTerminator)
{
	Packet(0, {0x81, 0x21, 0x23, 0x01, 0, 0, 0, 0, 0});
	Packet(0, {0x81, 0x82, 0, 0});
	ASSERT_EQ(fakeCard.calls.size(), 1u);
	EXPECT_EQ(fakeCard.calls[0].what, "erase");
	EXPECT_EQ(fakeCard.calls[0].address, 0x120u * 528);

	EXPECT_EQ(Packet(0, {0x81, 0x27, 0xaa, 0, 0}), (std::vector<u8>{0xff, 0xff, 0xff, 0x2b, 0xaa}));
	EXPECT_EQ(sio.terminator, 0xaa);
	EXPECT_EQ(sio2.recv3Code, 0x8bu);
	EXPECT_EQ(Packet(0, {0x81, 0x28, 0, 0, 0}), (std::vector<u8>{0xff, 0xff, 0x2b, 0xaa, 0x55}));
}

TEST_F(SioTest, CardTransferLongerThanTheReplyBufferIsClamped)
{
	// A length byte of 255 would put the reply's last bytes past the 256-byte buffer.
	std::vector<u8> write = {0x81, 0x42, 255};
	write.resize(3 + 255 + 3, 0x00);
	Packet(0, write);
	EXPECT_EQ(sio.packetSize, 255u);
	EXPECT_EQ(sio.buf[255], sio.terminator);

	Packet(0, {0x81, 0x43, 255});
	ASSERT_FALSE(fakeCard.calls.empty());
	EXPECT_EQ(fakeCard.calls.back().length, 250u);
	EXPECT_EQ(sio.packetSize, 255u);
	EXPECT_EQ(sio.bufCount, 2u);
	EXPECT_EQ(sio.mcdState, 99u);
}

TEST_F(SioTest, ControlWriteResetsTheExchange)
{
	Select(0);
	Exchange({0x01});
	sio.stat |= 0x200;
	sioWriteCtrl(0x12); // acknowledge, select
	EXPECT_EQ(sio.padState, 1u);
	EXPECT_FALSE(sio.stat & 0x200);
	EXPECT_EQ(sio.ctrl, 0x2);
	sioWriteCtrl(0x40);
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_EQ(sio.stat, 5);
}

TEST_F(SioTest, AutoEjectedCardComesBackAfterTheTimeout)
{
	ConsoleCapture capture;
	autoEjectCount[0] = 128;
	fakeNow = 1000;
	Packet(0, {0x81});
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Auto-ejecting memcard [port:0, slot:0]"));
	fakeNow = 2000;
	Packet(0, {0x81}); // the second access: the timeout runs from here
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	fakeNow = 2000 + 2799;
	Packet(0, {0x81});
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	EXPECT_FALSE(ConsoleCapture::Contains(L"Re-inserting"));
	fakeNow = 2000 + 2800;
	Packet(0, {0x81});
	EXPECT_EQ(sio2.recv1, 0x1d100u);
	EXPECT_EQ(autoEjectCount[0], 0);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Re-inserting auto-ejected memcard [port:0, slot:0]"));
	Packet(0, {0x81});
	EXPECT_EQ(sio2.recv1, 0x1100u);
}

TEST_F(SioTest, AutoEjectEndsAfter128Accesses)
{
	autoEjectCount[0] = 128;
	for (int i = 0; i < 128; ++i)
		Packet(0, {0x81});
	EXPECT_EQ(autoEjectCount[0], 0);
	Packet(0, {0x81});
	EXPECT_EQ(sio2.recv1, 0x1100u);
}

TEST_F(SioTest, AStateSavedWhileTheCardIsClosedKeepsTheFingerprintItWasLoadedWith)
{
	// Loaded into a stopped machine, whose card is closed: nothing tells the card is another one, and a save
	// before it opens again gives the loaded fingerprint back instead of none.
	fakeCard.present[0] = false;
	fakeCard.checksum[0] = 0;
	u64 loaded[16] = {};
	loaded[0] = 0x08080808;
	sioLoadState(sio, loaded);
	EXPECT_EQ(autoEjectCount[0], 0);
	u64 saved[16] = {1};
	sioSaveCardChecksums(saved);
	EXPECT_EQ(saved[0], 0x08080808u);

	// Open again, the card is read for its fingerprint.
	fakeCard.present[0] = true;
	fakeCard.checksum[0] = 0x5555;
	sioSaveCardChecksums(saved);
	EXPECT_EQ(saved[0], 0x5555u);
	fakeCard.present[0] = true;
}

TEST_F(SioTest, LoadedStateIsCheckedAndAChangedCardIsEjected)
{
	SioState state = sio;
	state.packetSize = 8;
	state.padState = 2;
	u64 checksums[16] = {};
	checksums[0] = 0x1234; // port 0's card was another one
	fakeCard.checksum[0] = 0x9999;
	sioLoadState(state, checksums);
	EXPECT_EQ(sio.padState, 2u);
	EXPECT_EQ(autoEjectCount[0], 128);
	EXPECT_EQ(autoEjectCount[1], 0);

	struct Bad
	{
		const char* what;
		void (*damage)(SioState&);
	};
	const Bad bad[] = {
		{"packet size", [](SioState& s) { s.packetSize = 300; }},
		{"buffer count", [](SioState& s) { s.bufCount = 256; }},
		{"pad state", [](SioState& s) { s.padState = 7; }},
		{"card state", [](SioState& s) { s.mcdState = 5; }},
		{"multitap state", [](SioState& s) { s.mtapState = 3; }},
		{"multitap slot", [](SioState& s) { s.mcdSlot[1] = 4; }},
	};
	for (const Bad& b : bad)
	{
		SioState damaged = state;
		b.damage(damaged);
		EXPECT_THROW(sioLoadState(damaged, checksums), Exception::BadStream) << b.what;
		EXPECT_EQ(sio.packetSize, 8u) << b.what;
	}
}

TEST_F(SioTest, ResetValues)
{
	sio.padState = 2;
	autoEjectCount[0] = 5;
	sioReset();
	EXPECT_EQ(sio.stat, 5);
	EXPECT_EQ(sio.terminator, 0x55);
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_EQ(autoEjectCount[0], 0);
}
// The card commands against a real card file: a sector the card does not have is refused before the
// file is touched, so no guest command can grow the file or reach bytes outside it.
class SioCardFileTest : public SioTest
{
protected:
	static constexpr u32 sectors = 32; // two erase blocks

	void SetUp() override
	{
		SioTest::SetUp();
		for (McdSlotSettings& slot : mcdSlotSettings)
			slot = McdSlotSettings{};
		mcdSlotSettings[0].path = dir.WxPath("card.ps2");
		mcdSlotSettings[0].enabled = true;
	}
	void TearDown() override
	{
		if (component)
		{
			component->close(component);
			FileMcd.deleteInstance(component);
		}
		mcdSlotSettings[0] = McdSlotSettings{};
		SioTest::TearDown();
	}
	void OpenCard(const std::vector<u8>& bytes)
	{
		dir.Write("card.ps2", bytes);
		component = FileMcd.newInstance(8);
		ASSERT_NE(component, nullptr);
		component->open(component, nullptr);
		mcdActiveCard = component;
	}
	std::vector<u8> CardBytes() const
	{
		std::ifstream in(dir.Path("card.ps2"), std::ios::binary);
		return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	static void SetSector(u32 sector)
	{
		Packet(0, {0x81, 0x21, static_cast<u8>(sector), static_cast<u8>(sector >> 8), static_cast<u8>(sector >> 16),
				   static_cast<u8>(sector >> 24), 0, 0, 0});
	}
	// A read of n bytes: the data bytes of the reply.
	static std::vector<u8> Read(u8 n)
	{
		std::vector<u8> sent = {0x81, 0x43, n};
		sent.resize(sent.size() + n + 2u, 0);
		const std::vector<u8> received = Packet(0, sent);
		return std::vector<u8>(received.begin() + 4, received.begin() + 4 + n);
	}
	static void Write(const std::vector<u8>& data)
	{
		std::vector<u8> sent = {0x81, 0x42, static_cast<u8>(data.size())};
		sent.insert(sent.end(), data.begin(), data.end());
		u8 x = 0;
		for (const u8 b : data)
			x ^= b;
		sent.push_back(x);
		sent.push_back(0);
		Packet(0, sent);
	}

	ScratchDir dir{"sio-card"};
	McdCardApi* component = nullptr;
};

TEST_F(SioCardFileTest, CommandsOnSectorsTheCardLacksLeaveTheFileAlone)
{
	// Every byte of the card differs from the erased pattern and from what the write sends.
	std::vector<u8> card(sectors * mcdSectorSize);
	for (size_t i = 0; i < card.size(); ++i)
		card[i] = static_cast<u8>(0x40 | (i % 61));
	const std::vector<u8> data(16, 0x00);

	enum class Op
	{
		Read,
		Write,
		Erase
	};
	struct Case
	{
		Op op;
		u32 sector;
		bool accepted;
	};
	// 8134409 × 528 is 656 past 2^32: in 32 bits it would land in sector 1.
	const Case cases[] = {
		{Op::Read, sectors - 1, true}, {Op::Write, sectors - 1, true}, {Op::Erase, sectors - 1, true},
		{Op::Read, sectors, false},    {Op::Write, sectors, false},    {Op::Erase, sectors, false},
		{Op::Read, 0xffffffff, false}, {Op::Write, 0xffffffff, false}, {Op::Erase, 0xffffffff, false},
		{Op::Read, 8134409, false},    {Op::Write, 8134409, false},    {Op::Erase, 8134409, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " sector " << c.sector);
		if (component)
		{
			component->close(component);
			FileMcd.deleteInstance(component);
			component = nullptr;
		}
		OpenCard(card);
		ConsoleCapture capture;
		SetSector(c.sector);
		const u64 at = u64(c.sector) * mcdSectorSize;
		std::vector<u8> expected = card;
		switch (c.op)
		{
			case Op::Read:
			{
				const std::vector<u8> got = Read(16);
				const std::vector<u8> want =
					c.accepted ? std::vector<u8>(card.begin() + at, card.begin() + at + 16) : std::vector<u8>(16, 0xff);
				EXPECT_EQ(got, want);
				break;
			}
			case Op::Write:
				Write(data);
				if (c.accepted)
					std::fill_n(expected.begin() + at, data.size(), 0x00);
				break;
			case Op::Erase:
				Packet(0, {0x81, 0x82, 0, 0});
				if (c.accepted)
					std::fill_n(expected.begin() + (c.sector & ~15u) * mcdSectorSize, mcdEraseBlockSize, 0xff);
				break;
		}
		const std::vector<u8> after = CardBytes();
		EXPECT_EQ(after.size(), card.size());
		EXPECT_TRUE(after == expected);
		EXPECT_EQ(ConsoleCapture::LinesWith("refused").size(), c.accepted ? 0u : 1u);
	}
}

TEST_F(SioCardFileTest, TransfersStopAtTheEndOfTheLastSector)
{
	std::vector<u8> card(sectors * mcdSectorSize, 0x5a);
	OpenCard(card);
	SetSector(sectors - 1);
	// 528 bytes of the last sector in 128-byte reads: the fifth would run past the card.
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(Read(128), std::vector<u8>(128, 0x5a)) << i;
	ConsoleCapture capture;
	EXPECT_EQ(Read(128), std::vector<u8>(128, 0xff));
	Write(std::vector<u8>(128, 0));
	EXPECT_EQ(ConsoleCapture::LinesWith("refused").size(), 2u);
	EXPECT_TRUE(CardBytes() == card);
}

TEST_F(SioCardFileTest, EraseOnACardTooSmallForOneSectorIsRefused)
{
	OpenCard({0x00});
	SetSector(0);
	Packet(0, {0x81, 0x82, 0, 0});
	EXPECT_EQ(std::filesystem::file_size(dir.Path("card.ps2")), 1u);
	EXPECT_EQ(CardBytes(), std::vector<u8>{0x00});
}

} // namespace
