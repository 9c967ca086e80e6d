// Payloads run end to end on the booted machine; their results are checked against values computed here.

#include "RomMachine.h"

#include "GS/GsRegs.h"
#include "ScratchDir.h"
#include "VU/VuRegisters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
// The GIF packet both GS payloads send (ee_gs_frame.S, ee_gif_dma.S): a PACKED tag and two A+D quadwords.
std::vector<u8> SpritePacket()
{
	const u64 packet[6] = {0x1000000000008002ull, 0x000000000000000Eull, 0x3F80000000FF8040ull,
						   0x0000000000000001ull, 0x0000000000000006ull, 0x0000000000000000ull};
	std::vector<u8> bytes(sizeof(packet));
	std::memcpy(bytes.data(), packet, sizeof(packet));
	return bytes;
}

// The bytes of every path transfer the recording GS plug-in received, in order.
std::vector<std::vector<u8>> GifTransfers(const RunReport& report)
{
	std::vector<std::vector<u8>> transfers;
	for (const RunReport::GsCall& call : report.gsCalls)
		if (call.text.rfind("GSgifTransfer", 0) == 0)
			transfers.push_back(call.bytes);
	return transfers;
}

u32 Lo(u64 v)
{
	return static_cast<u32>(v);
}
u32 Hi(u64 v)
{
	return static_cast<u32>(v >> 32);
}

} // namespace

TEST(RomPayload, IntegerInstructionsGiveTheHostsResults)
{
	RomMachine machine(ROM_INTEGER);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	ASSERT_EQ(report.ee.count, 25u);

	const u32 a = 0x12345678, b = 0xFEDCBA98, c = 7;
	const s64 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
	const s64 product = sa * sb;
	const u64 uproduct = static_cast<u64>(a) * b;
	const u64 wide = (static_cast<u64>(a) << 32) + static_cast<u64>(sb);
	u32 fibA = 0, fibB = 1;
	for (int i = 0; i < 20; ++i)
	{
		const u32 next = fibA + fibB;
		fibA = fibB;
		fibB = next;
	}
	const std::array<u32, 25> expected = {
		a + b,
		a - b,
		a & b,
		a | b,
		a ^ b,
		~(a | b),
		0, // slt: b is negative
		1, // sltu
		a << 7,
		b >> 5,
		static_cast<u32>(static_cast<s32>(b) >> 3),
		a << c,
		Lo(static_cast<u64>(product)),
		Hi(static_cast<u64>(product)),
		Lo(uproduct),
		Hi(uproduct),
		static_cast<u32>(static_cast<s32>(b) / static_cast<s32>(c)),
		static_cast<u32>(static_cast<s32>(b) % static_cast<s32>(c)),
		a / c,
		a % c,
		Lo(wide),
		Hi(wide),
		5050,
		fibA,
		a, // movn moved, movz did not
	};
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(report.ee.data[i], expected[i]) << "result " << i;
	EXPECT_EQ(fibA, 6765u);
}

TEST(RomPayload, IopIntegerInstructionsGiveTheHostsResults)
{
	RomMachine machine(ROM_IOP_INTEGER);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.iop.status, 0u);
	ASSERT_EQ(report.iop.count, 14u);

	const u32 a = 0x12345678, b = 0xFEDCBA98, c = 5;
	const u64 product = static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
	const std::array<u32, 14> expected = {
		a + b,
		a - b,
		a ^ b,
		static_cast<u32>(static_cast<s32>(b) >> 4),
		b >> c,
		0, // sltu: b is the larger unsigned value
		Lo(product),
		Hi(product),
		b / c,
		b % c,
		a,
		b,
		(a >> 8) | (b << 24), // LWL/LWR of the word one byte into the copy of a
		5050,
	};
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(report.iop.data[i], expected[i]) << "result " << i;
	EXPECT_EQ(report.ee.mailboxState, MailboxAnswered) << "the IOP still serves the mailbox after its payload";
}

TEST(RomPayload, TheRegisterDumpHoldsEveryRegisterOfTheEe)
{
	RomMachine machine(ROM_GPRS);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	ASSERT_EQ(report.ee.count, EeRegisterDumpWords);
	const std::vector<u32>& dump = report.ee.data;
	const auto quad = [&dump](u32 word) {
		return std::array<u32, 4>{dump[word], dump[word + 1], dump[word + 2], dump[word + 3]};
	};
	for (u32 n = 0; n < 32; ++n)
	{
		const u32 pattern = n * 0x01010101u;
		if (n == 4)
			EXPECT_EQ(dump[4 * n], 0xA0070000u + ResultDataOffset) << "a0: where the dump went";
		else if (n == 31)
			EXPECT_EQ(dump[4 * n] & 0xFFF00000u, 0xBFC00000u) << "ra: the dump's return address, in the ROM";
		else
			EXPECT_EQ(quad(4 * n), (std::array<u32, 4>{pattern, 0, pattern, 0})) << "r" << n;
	}
	EXPECT_EQ(quad(128), (std::array<u32, 4>{0x05050505u, 0, 0x05050505u, 0})) << "HI, both pipelines";
	EXPECT_EQ(quad(132), (std::array<u32, 4>{0x06060606u, 0, 0x06060606u, 0})) << "LO, both pipelines";
	EXPECT_NE(dump[136], 0u) << "SA";
	EXPECT_EQ(dump[137] & 0x00800000u, 0x00800000u) << "FCR31's condition bit";
	for (u32 n = 0; n < 32; ++n)
		EXPECT_EQ(dump[140 + n], 0x3F800000u + n) << "f" << n;
}

TEST(RomPayload, AGsFrameReachesThePrivilegedRegistersAndThePluginThroughTheGifFifo)
{
	RomMachine machine(ROM_GS_FRAME, MachineSetup::Gs(RECORDING_GS));
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);

	// SD writes whole doublewords into the GS register block.
	EXPECT_EQ(gsReg64(0x00), 0x0000000000007F66ull) << "PMODE";
	EXPECT_EQ(gsReg64(0x70), 0x0000000000001400ull) << "DISPFB1";
	EXPECT_EQ(gsReg64(0x80), 0x001DF9FF0182427Cull) << "DISPLAY1";
	EXPECT_EQ(gsReg64(0xE0), 0x0000000000402010ull) << "BGCOLOR";

	// The tag and both A+D quadwords went through the GIF FIFO, path 3 and the GS worker's ring to the plug-in as
	// one transfer, byte for byte.
	EXPECT_EQ(GifTransfers(report), std::vector<std::vector<u8>>{SpritePacket()});
	// The plug-in manager initialises the plug-in; its open on the GS worker begins with the register block.
	ASSERT_GE(report.gsCalls.size(), 2u);
	EXPECT_EQ(report.gsCalls[0].text, "GSinit");
	EXPECT_EQ(report.gsCalls[1].text, "GSsetBaseMem") << "the plug-in was opened on the GS worker";
}

TEST(RomPayload, AGifPacketSentByDmaReachesThePluginAndTheChannelCompletes)
{
	RomMachine machine(ROM_GIF_DMA);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u) << "the channel finished: " << FormatReport(report);
	ASSERT_EQ(report.ee.count, 5u);
	// The channel moved all three quadwords from RAM, then the event test completed it: STR cleared, the GIF
	// channel's bit in D_STAT raised.
	EXPECT_EQ(report.ee.data[0], 0x001u) << "CHCR: direction kept, STR cleared";
	EXPECT_EQ(report.ee.data[1], 0x00090030u) << "MADR past the packet";
	EXPECT_EQ(report.ee.data[2], 0u) << "QWC";
	EXPECT_NE(report.ee.data[3] & (1u << 2), 0u) << "D_STAT CIS2";
	// The same packet as through the FIFO, once, byte for byte.
	EXPECT_EQ(GifTransfers(report), std::vector<std::vector<u8>>{SpritePacket()});
}

TEST(RomPayload, AVif1PacketRunsAMicroProgramOnVu1WhichKicksItsGifPacketToThePlugin)
{
	RomMachine machine(ROM_VU1_KICK);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u) << "the channel and VU1 finished: " << FormatReport(report);
	ASSERT_EQ(report.ee.count, 3u);
	EXPECT_EQ(report.ee.data[0] & 0x100u, 0u) << "D1_CHCR STR";
	EXPECT_EQ(report.ee.data[1] & 7u, 0u) << "VIF1_STAT: idle, not waiting for VU1";

	// MPG put the four pairs at micro address 0, UNPACK the packet at data quadword 0.
	const u32 program[8] = {0x10010000, 0x000002FF, 0x8000033C, 0x000002FF,
							0x80000EFC, 0x400002FF, 0x8000033C, 0x000002FF};
	EXPECT_EQ(std::memcmp(vuRegs[1].microMem, program, sizeof(program)), 0);
	const std::vector<u8> packet = SpritePacket();
	EXPECT_EQ(std::memcmp(vuRegs[1].dataMem, packet.data(), packet.size()), 0);
	// XGKICK sent it through path 1 and the GS worker to the plug-in, once, byte for byte.
	EXPECT_EQ(GifTransfers(report), std::vector<std::vector<u8>>{packet}) << FormatReport(report);
}

// The same packet with microVU as VU1's engine: the recompiled program kicks the bytes the interpreter kicks.
TEST(RomPayload, TheVu1ProgramKicksTheSameBytesOnMicroVuAsOnTheInterpreter)
{
	const RunReport interpreted = RomMachine(ROM_VU1_KICK).Run({30});
	ASSERT_EQ(interpreted.end, RunEnd::Done) << FormatReport(interpreted);
	ASSERT_EQ(interpreted.engines.vu1, Engine::Interpreter);

	MachineSetup setup;
	setup.engines.vu1 = Engine::Recompiler;
	const RunReport recompiled = RomMachine(ROM_VU1_KICK, setup).Run({30});
	ASSERT_EQ(recompiled.end, RunEnd::Done) << FormatReport(recompiled);
	EXPECT_EQ(recompiled.engines.vu1, Engine::Recompiler) << "microVU ran the program";
	EXPECT_EQ(recompiled.ee.status, 0u) << FormatReport(recompiled);
	EXPECT_EQ(recompiled.ee.data, interpreted.ee.data) << "the channel and VIF ended alike";
	EXPECT_EQ(GifTransfers(recompiled), GifTransfers(interpreted));
	EXPECT_EQ(GifTransfers(recompiled), std::vector<std::vector<u8>>{SpritePacket()});
}

TEST(RomPayload, VuZeroRunsMacroOpsFromTheEe)
{
	const RunReport report = RomMachine(ROM_VU0_MACRO).Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u) << FormatReport(report);
	const std::vector<u32> expected = {0x41800000, 0x40800000, 0x42000000, 0x42800000, // (16, 4, 32, 64): the transform
									   0x41000000, 0x41800000, 0x41c00000, 0x42000000, // (8, 16, 24, 32): VF1 * 4 / 0.5
									   2,          9,          0x11,       8,          0x41000000, 55};
	EXPECT_EQ(report.ee.data, expected);
}

TEST(RomPayload, TheEeSendsWordsToTheIopThroughSif1)
{
	RomMachine machine(ROM_SIF1);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u) << "the EE's channel finished: " << FormatReport(report);
	ASSERT_EQ(report.iop.status, 0u) << "the IOP's channel finished: " << FormatReport(report);
	// The EE's channel 6 ran its chain to the END tag, whose upper half it keeps; STR is clear.
	ASSERT_EQ(report.ee.count, 2u);
	EXPECT_EQ(report.ee.data[0], 0x70000005u) << "CHCR: END tag, source chain, from memory";
	// The IOP's channel 10 took the IOP tag from the FIFO and put the four words where it said.
	EXPECT_EQ(report.iop.data, (std::vector<u32>{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x001E8010}));
	EXPECT_EQ(RomMachine::IopRead32(0x1E800C), 0x44444444u);
}

TEST(RomPayload, TheIopReadsBlock16OfADiscImageThroughTheDrive)
{
	std::ifstream file(DISC_IMAGE, std::ios::binary);
	const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	ASSERT_GE(image.size(), 17u * 2048);
	ASSERT_EQ(std::memcmp(image.data() + 16 * 2048 + 1, "CD001", 5), 0) << "block 16 is the volume descriptor";

	RomMachine machine(ROM_IOP_CDVD, MachineSetup::Disc(DISC_IMAGE));
	const RunReport report = machine.Run({120});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.iop.status, 0u) << "the DMA channel finished";
	ASSERT_EQ(report.iop.count, 512u);
	EXPECT_EQ(std::memcmp(report.iop.data.data(), image.data() + 16 * 2048, 2048), 0);
}

TEST(RomPayload, ADiscImageThatDoesNotOpenIsAFault)
{
	RomMachine machine(ROM_IOP_CDVD, MachineSetup::Disc("/nonexistent/tavri-disc.iso"));
	const RunReport report = machine.Run({10});
	EXPECT_EQ(report.end, RunEnd::Fault);
	EXPECT_EQ(report.fault, "the disc image /nonexistent/tavri-disc.iso could not be opened");
	EXPECT_EQ(report.frames, 0u);
}

TEST(RomPayload, TheIopAsksTheMemoryCardForItsSizesThroughSio2)
{
	ScratchDir dir("tavri-rom-card");
	const std::string card = dir.Path("Mcd001.ps2").string();
	struct Case
	{
		const char* name;
		std::string card;
		u32 recv1;
	};
	const Case cases[] = {
		{"a new card in port 0", card, 0x1100},
		{"no card", {}, 0x1D100},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		RomMachine machine(ROM_IOP_CARD, MachineSetup::Card(c.card));
		const RunReport report = machine.Run({30});
		ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
		ASSERT_EQ(report.iop.count, 14u);
		EXPECT_EQ(report.iop.data[0], c.recv1) << "RECV1";
		if (c.card.empty())
			continue;
		// Reply: two idle bytes, the acknowledge 0x2B, 512-byte sectors, 16-sector erase blocks, 16384 sectors, the
		// XOR of those eight bytes, the terminator.
		const std::vector<u32> reply(report.iop.data.begin() + 1, report.iop.data.end());
		EXPECT_EQ(reply,
				  (std::vector<u32>{0xFF, 0xFF, 0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x55}));
		EXPECT_EQ(std::filesystem::file_size(c.card), 8650752u) << "the card file was made as a new card";
	}
}
