// What the harness gives someone who writes guest code: payloads in C with their own data, the payloads' own
// instruction and cycle counts, a 64 KB result area, the R5900's 64-bit instructions as written, runs without a
// frame bound, CPU exceptions of the host as an end of the run, and the engine of each processor.

#include "FileText.h"
#include "RomMachine.h"

#include "System/RecompilerStandIns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
// The checksum kernel of the C payloads, built for the host.
namespace Native
{
#include "payloads/checksum_kernel.h"
}

u32 RomWord(const std::vector<u8>& image, u32 address)
{
	u32 value = 0;
	std::memcpy(&value, image.data() + (address - 0xBFC00000u), 4);
	return value;
}

// Where the ROM enters the EE's payload (its list rom_marks at offset 0x480: "MRKS", then the EE's entry).
u32 EePayloadAddress(const std::vector<u8>& image)
{
	EXPECT_EQ(std::memcmp(image.data() + 0x480, "MRKS", 4), 0);
	return RomWord(image, 0xBFC00484u);
}
} // namespace

TEST(RomRunner, ACPayloadKeepsItsDataOnBothProcessorsAndMatchesTheNativeBuild)
{
	const u32 checksum = Native::checksum_kernel();
	std::vector<u32> expected = {checksum, Native::kernel_seed};
	expected.insert(expected.end(), std::begin(Native::kernel_history), std::end(Native::kernel_history));

	RomMachine machine(ROM_C_CHECKSUM);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	for (const ResultPage* page : {&report.ee, &report.iop})
	{
		EXPECT_EQ(page->status, 0u);
		EXPECT_EQ(page->data, expected) << (page == &report.ee ? "EE" : "IOP");
	}
}

TEST(RomRunner, ALoopOfKnownLengthGivesItsExactInstructionCount)
{
	RomMachine machine(ROM_LOOP);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	for (const ResultPage* page : {&report.ee, &report.iop})
	{
		const PayloadCounts& counts = page->payload;
		const char* name = page == &report.ee ? "EE" : "IOP";
		ASSERT_TRUE(counts.Complete()) << name;
		EXPECT_EQ(counts.Instructions(), 3004u) << name;
		EXPECT_GE(counts.Cycles(), 3004u) << name;
		EXPECT_GE(counts.hostSeconds, 0.0) << name;
		EXPECT_GT(counts.entryCycle, 0u) << name;
	}
	EXPECT_EQ(report.iop.payload.Cycles(), 3004u) << "the IOP spends one cycle on each instruction";
	const std::string text = FormatReport(report);
	EXPECT_NE(text.find("EE payload: 3004 instructions, " + std::to_string(report.ee.payload.Cycles()) + " cycles, "),
			  std::string::npos)
		<< text;
	EXPECT_NE(text.find("IOP payload: 3004 instructions, 3004 cycles, "), std::string::npos) << text;
}

TEST(RomRunner, APayloadFillsTheWholeResultArea)
{
	RomMachine machine(ROM_RESULT_AREA);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.data.size(), ResultDataWords);
	for (u32 i = 0; i < ResultDataWords; ++i)
		ASSERT_EQ(report.ee.data[i], i * 0x9E3779B9u) << "word " << i;
	const std::string json = FormatReportJson(report, true);
	EXPECT_NE(json.find(std::to_string(16383u * 0x9E3779B9u) + "]}"), std::string::npos) << "the last word";
}

TEST(RomRunner, SixtyFourBitInstructionsAreEachOneInstruction)
{
	const std::vector<u8> image = ReadFileBytes(ROM_WIDE);
	const u32 entry = EePayloadAddress(image);
	// lui, ori, dsll32, daddu, sd, ld, daddu, sd: the major opcode, and the function of the SPECIAL ones.
	const struct
	{
		const char* name;
		u32 op;
		u32 function;
	} expected[] = {{"lui", 0x0F, 0}, {"ori", 0x0D, 0}, {"dsll32", 0, 0x3C}, {"daddu", 0, 0x2D},
					{"sd", 0x3F, 0},  {"ld", 0x37, 0},  {"daddu", 0, 0x2D},  {"sd", 0x3F, 0}};
	for (u32 i = 0; i < std::size(expected); ++i)
	{
		const u32 word = RomWord(image, entry + 4 * i);
		EXPECT_EQ(word >> 26, expected[i].op) << expected[i].name << " at word " << i;
		if (expected[i].op == 0)
		{
			EXPECT_EQ(word & 0x3F, expected[i].function) << expected[i].name << " at word " << i;
		}
	}

	RomMachine machine(ROM_WIDE);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_EQ(report.ee.data, (std::vector<u32>{0x12345678u, 0x12345678u, 0x2468ACF0u, 0x2468ACF0u}));
}

TEST(RomRunner, ARunHasNoFrameBoundUnlessOneIsGiven)
{
	RomMachine machine(ROM_FRAMES);
	const RunReport report = machine.Run();
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_GE(report.frames, 300u);
	EXPECT_EQ(report.ee.data, std::vector<u32>{300});
}

TEST(RomRunner, AMisalignedLoadEndsTheRunWithTheAddressError)
{
	const u32 load = EePayloadAddress(ReadFileBytes(ROM_MISALIGNED)) + 8;
	RomMachine machine(ROM_MISALIGNED);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::CpuException) << FormatReport(report);
	char expected[96];
	std::snprintf(expected, sizeof(expected), "EE address error: load of 0x80100101 at pc 0x%08X", load);
	EXPECT_EQ(report.fault, expected);
	// The page as it stood: the EE's payload never returned.
	EXPECT_EQ(report.ee.magic, ResultMagic);
	EXPECT_EQ(report.ee.status, ResultRunning);
	EXPECT_TRUE(report.ee.payload.entered);
	EXPECT_FALSE(report.ee.payload.returned);
	EXPECT_NE(FormatReport(report).find(std::string("end: ") + expected + " after "), std::string::npos);
}

TEST(RomRunner, EachProcessorRunsOnTheEngineAskedForOrItsInterpreter)
{
	// The recompilers this build only has stand-ins for fall back to the interpreters, with the pack's warning;
	// microVU, the VU recompiler the machine picks, is real.
	const RecompilerStandIns::Slots& standIns = RecompilerStandIns::present;
	MachineSetup setup;
	setup.engines = {Engine::Recompiler, Engine::Recompiler, Engine::Recompiler, Engine::Recompiler};
	const RunReport report = RomMachine(ROM_VU1_KICK, setup).Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_EQ(report.ee.status, 0u) << "the VU1 program ran";
	const auto expect = [](bool standIn) { return standIn ? Engine::Interpreter : Engine::Recompiler; };
	EXPECT_EQ(report.engines.ee, Engine::Recompiler) << "the EE recompiler's slot has its real provider";
	EXPECT_EQ(report.engines.iop, expect(standIns.iop));
	EXPECT_EQ(report.engines.vu0, Engine::Recompiler);
	EXPECT_EQ(report.engines.vu1, Engine::Recompiler);
	EXPECT_EQ(report.asked.ee, Engine::Recompiler);

	std::vector<std::string> warnings;
	for (const ConsoleLine& line : report.console)
		if (line.text.rfind("(SettleRecompilers) ", 0) == 0)
			warnings.push_back(line.text);
	const u32 fallBacks = standIns.iop;
	EXPECT_EQ(warnings.size(), fallBacks);
	if (standIns.iop)
	{
		EXPECT_EQ(warnings.at(0), "(SettleRecompilers) The R3000A recompiler of the IOP is not available in this "
								  "build; using the IOP interpreter.");
		EXPECT_NE(FormatReport(report).find(", IOP interpreter (recompiler asked for, not available), "),
				  std::string::npos);
	}

	// Asked for nothing, every processor has its interpreter and nobody warns.
	const RunReport plain = RomMachine(ROM_VU1_KICK).Run({30});
	EXPECT_EQ(plain.engines.ee, Engine::Interpreter);
	EXPECT_EQ(plain.engines.vu1, Engine::Interpreter);
	EXPECT_NE(FormatReport(plain).find("engines: EE interpreter, IOP interpreter, VU0 interpreter, VU1 interpreter\n"),
			  std::string::npos);
}
