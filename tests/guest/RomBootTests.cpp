// The test ROM itself and a plain boot of the machine on it: the BIOS loader's view of the image, both
// processors reaching their mains, the console lines, the mailbox round trip, the result pages, and the
// harness's answers for a ROM that hangs, raises an exception or does not exist.

#include "FileText.h"
#include "RomMachine.h"

#include "BiosTools.h"
#include "EE/R5900.h"
#include "GS/GsRegs.h"
#include "IOP/R3000A.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace RomHarness;

namespace
{

u32 Word(const std::vector<u8>& image, size_t at)
{
	u32 value = 0;
	std::memcpy(&value, image.data() + at, 4);
	return value;
}

u32 RomWordAt(const std::vector<u8>& image, u32 address)
{
	return Word(image, address - 0xBFC00000u);
}

bool InRom(u32 address)
{
	return address >= 0xBFC00000u && address < 0xBFC10000u;
}

RunReport Boot(const char* rom, u32 frames = 30)
{
	RomMachine machine(rom);
	return machine.Run({frames});
}
} // namespace

TEST(TestRom, IsAFourMegabyteImageTheBiosLoaderAccepts)
{
	const std::vector<u8> image = ReadFileBytes(ROM_PLAIN);
	ASSERT_EQ(image.size(), 4u << 20);
	EXPECT_EQ(image.back(), 0xFF) << "padded with 0xFF";

	wxString description;
	ASSERT_TRUE(IsBiosFile(wxString::FromUTF8(ROM_PLAIN), description));
	EXPECT_EQ(description, L"Japan   v02.00(01/01/2026)  Console");

	// The directory is the first 16-byte record that begins with "RESET", and the RESET file (all the code,
	// from offset 0) ends exactly there.
	size_t directory = 0;
	while (directory < image.size() && std::memcmp(image.data() + directory, "RESET", 5) != 0)
		directory += 16;
	ASSERT_LT(directory, image.size());
	EXPECT_EQ(Word(image, directory + 12), directory) << "RESET size";
	EXPECT_EQ(std::memcmp(image.data() + directory + 16, "ROMDIR", 7), 0);
	EXPECT_EQ(std::memcmp(image.data() + directory + 32, "ROMVER", 7), 0);
	EXPECT_EQ(std::memcmp(image.data() + directory + Word(image, directory + 16 + 12), "0200JC20260101", 14), 0)
		<< "ROMVER's text follows the directory";
}

TEST(TestRom, BootsBothProcessorsAndPassesAValueThroughTheMailbox)
{
	const RunReport report = Boot(ROM_PLAIN);
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_EQ(BiosVersion, 0x200u);
	EXPECT_EQ(BiosDescription, L"Japan   v02.00(01/01/2026)  Console");

	EXPECT_EQ(report.EeLines(), std::vector<std::string>{"EE OK"}) << FormatReport(report);
	EXPECT_EQ(report.IopLines(), std::vector<std::string>{"IOP OK"}) << FormatReport(report);

	EXPECT_EQ(report.ee.magic, ResultMagic);
	EXPECT_EQ(report.ee.id, ResultIdEe);
	EXPECT_EQ(report.ee.status, 0u);
	EXPECT_EQ(report.ee.count, 0u);
	EXPECT_EQ(report.ee.mailboxState, MailboxAnswered);
	EXPECT_EQ(report.ee.mailbox, ~MailboxArgument) << "the IOP answers with the argument inverted";
	EXPECT_TRUE(report.ee.IsDone());

	EXPECT_EQ(report.iop.magic, ResultMagic);
	EXPECT_EQ(report.iop.id, ResultIdIop);
	EXPECT_EQ(report.iop.status, 0u);
	EXPECT_EQ(report.iop.mailbox, MailboxArgument);
	EXPECT_EQ(report.iop.mailboxState, 1u) << "one request served";
	EXPECT_TRUE(report.iop.IsDone());

	// Both processors end in the ROM's spin loops; the EE left the error level its reset set.
	EXPECT_TRUE(InRom(cpuRegs.pc)) << std::hex << cpuRegs.pc;
	EXPECT_TRUE(InRom(psxRegs.pc)) << std::hex << psxRegs.pc;
	EXPECT_EQ(cpuRegs.cp0.n.Status, 0x70400000u);
	EXPECT_GT(report.eeCycle, 0u);
	EXPECT_GT(report.iopCycle, 0u);
}

TEST(TestRom, RunsWithTheMinimalPluginsInEverySlot)
{
	const RunReport report = Boot(ROM_PLAIN);
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_EQ(report.plugins, (std::vector<std::string>{"Recording GS", "Dorvin Driver", "Null SPU2", "Pellin Driver",
														"Temlo Driver", "Surrel Driver", "Gavrin Driver"}));

	// The GS plug-in was opened on its worker before the machine ran, and was handed every field but the last:
	// the run stops at the start of that vsync, before the counters pass it on.
	ASSERT_GE(report.gsCalls.size(), 2u) << FormatReport(report);
	EXPECT_EQ(report.gsCalls[0].text, "GSinit");
	EXPECT_EQ(report.gsCalls[1].text, "GSsetBaseMem");
	u32 vsyncs = 0;
	for (const RunReport::GsCall& call : report.gsCalls)
		vsyncs += call.text.rfind("GSvsync ", 0) == 0;
	EXPECT_EQ(vsyncs + 1, report.frames) << FormatReport(report);
	EXPECT_NE(gsReg32(GS_CSR) & GS_CSR_VSINT, 0u) << "the vsync event is raised in the GS's CSR";
	EXPECT_NE(FormatReport(report).find("plug-ins: GS Recording GS, PAD Dorvin Driver, SPU2 Null SPU2, CDVD Pellin "
										"Driver, USB Temlo Driver, FW Surrel Driver, DEV9 Gavrin Driver\n"),
			  std::string::npos)
		<< FormatReport(report);
}

TEST(TestRom, APayloadThatNeverReturnsEndsAtTheFrameLimit)
{
	const RunReport report = Boot(ROM_HANG, 2);
	EXPECT_EQ(report.end, RunEnd::FrameLimit);
	EXPECT_EQ(report.frames, 2u);
	EXPECT_EQ(report.ee.status, ResultRunning);
	EXPECT_FALSE(report.ee.IsDone());
	EXPECT_TRUE(report.iop.IsDone()) << "the IOP does not wait for the EE";
	EXPECT_NE(FormatReport(report).find("end: frame limit reached after 2 frames"), std::string::npos)
		<< FormatReport(report);
}

TEST(TestRom, ARunPastItsTimeIsStoppedAndReported)
{
	RomMachine machine(ROM_HANG);
	const auto start = std::chrono::steady_clock::now();
	const RunReport report = machine.Run({1000000, 1});
	EXPECT_EQ(report.end, RunEnd::TimedOut);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	EXPECT_GT(report.frames, 1u) << "the machine ran until it was stopped";
	EXPECT_FALSE(report.ee.IsDone());
	EXPECT_NE(FormatReport(report).find("end: timed out, the core thread was stopped"), std::string::npos);
}

TEST(TestRom, ExceptionsReachTheRomVectorsAndAreRecorded)
{
	struct Case
	{
		const char* rom;
		u32 vector;    // 2: the ROM's common vector (+0x380); 3: its interrupt vector (+0x400); 4: the TLB refill
					   // vector in RAM (0x80000000)
		u32 excCode;   // Cause.ExcCode
		u32 opcode;    // the word at EPC
		u32 badVAddr;  // checked when not 0
		u32 causeBits; // bits that must be set in Cause
	};
	const Case cases[] = {
		{ROM_SYSCALL, 2, 8, 0x0000000C, 0, 0},
		// A TLB refill goes to the RAM vector whatever BEV says.
		{ROM_TLB_MISS, 4, 2, 0x8D092004, 0xBF402004, 0},
		// The vblank raised INTC line 2, which reached the EE as interrupt 0 (IP2) while it spun on "b .".
		{ROM_VBLANK_IRQ, 3, 0, 0x1000FFFF, 0, 1u << 10},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.rom);
		const RunReport report = Boot(c.rom);
		ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
		EXPECT_EQ(report.ee.status, ResultException | c.vector << 16 | c.excCode) << FormatReport(report);
		ASSERT_EQ(report.ee.count, 3u);
		const u32 epc = report.ee.data[0];
		EXPECT_EQ(RomWordAt(ReadFileBytes(c.rom), epc), c.opcode) << std::hex << epc;
		EXPECT_EQ((report.ee.data[1] >> 2) & 0x1F, c.excCode) << "Cause";
		EXPECT_EQ(report.ee.data[1] & c.causeBits, c.causeBits) << "Cause " << std::hex << report.ee.data[1];
		if (c.badVAddr)
		{
			// The memory map's handlers see the physical address, and the miss records what they saw.
			EXPECT_EQ(report.ee.data[2] & 0x1FFFFFFF, c.badVAddr & 0x1FFFFFFF) << "BadVAddr";
		}
		EXPECT_EQ(report.EeLines(), (std::vector<std::string>{"EE OK", "EE EXCEPTION"}));
	}
}

TEST(TestRom, AMissingRomIsAFaultWithTheLoadersText)
{
	const RunReport report = Boot("/nonexistent/tavri-test.rom");
	EXPECT_EQ(report.end, RunEnd::Fault);
	EXPECT_EQ(report.frames, 0u);
	EXPECT_EQ(report.fault, "Configured BIOS file does not exist, or has a file size of zero.");
	EXPECT_FALSE(report.ee.IsDone());
}
