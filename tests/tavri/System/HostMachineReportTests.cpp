/*
 * Checks the text of the host machine report, mostly against made-up processors and facts so that
 * the expected lines do not depend on the machine running the tests. Each test opens a console
 * capture before the report is written and reads it back afterwards. One test compares the
 * complete sequence of colours, lines and line breaks, one varies speed, thread count and feature
 * flags, and the last only checks what must hold for a real host.
 */
#include "ConsoleCapture.h"

#include "System/HostMachineReport.h"

#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Everything but the two flag words and the core count is fixed. The structure is zeroed first, so
// fields not set here are the same in each test.
HostCpuInfo MakeCpu(u32 flags1, u32 flags2, s32 cores)
{
	HostCpuInfo cpu{};
	cpu.Identified = true;
	cpu.Stepping = 0xA;
	cpu.Type = 0;
	cpu.StdFeaturesEdx = 0xBFEBFBFF;
	cpu.StdFeaturesEcx = 0x0008E3BD;
	cpu.ExtFeaturesEdx = 0x20100000;
	std::strcpy(cpu.VendorName, "GenuineIntel");
	// The leading blanks are deliberate: the report is expected to print the name without them.
	std::strcpy(cpu.BrandName, "       Intel(R) Core(TM)2 Duo CPU E8200 @ 2.66GHz");
	cpu.Flags1 = flags1;
	cpu.Flags2 = flags2;
	cpu.LogicalCores = cores;
	return cpu;
}

// Bits of the first flag word. The shifts are unsigned because SSE4.2 sits in bit 31, the sign bit
// of a signed int.
constexpr u32 MMX = 1u << 20, SSE = 1u << 22, SSE2 = 1u << 23, SSE3 = 1u << 28, SSSE3 = 1u << 29, SSE41 = 1u << 30,
			  SSE42 = 1u << 31;

std::vector<std::string> ReportLines(const HostCpuInfo& cpu, const HostMachineFacts& facts)
{
	ConsoleCapture console;
	WriteHostMachineReport(cpu, facts);
	return console.Lines();
}
} // namespace

TEST(HostMachineReportTest, LinesColoursAndIndentInOrder)
{
	const HostCpuInfo cpu = MakeCpu(MMX | SSE | SSE2 | SSE3 | SSSE3 | SSE41, 0, 2);
	HostMachineFacts facts;
	facts.OperatingSystem = L"Debian GNU/Linux 12 (bookworm), Linux 6.1.0-13-amd64, 32-bit";
	// 8 << 30 is 8589934592 bytes, which needs 34 bits and would become 0 if cut to 32. Divided by
	// 1048576 it gives the 8192 MB expected below.
	facts.PhysicalRamBytes = 8ull << 30; // more than 4 GB: the size must not wrap
	facts.CpuSpeedMHz = 2666;

	ConsoleCapture console;
	WriteHostMachineReport(cpu, facts);
	std::vector<std::string> events = console.Events();
	ASSERT_GE(events.size(), 2u);
	const std::string title = "L:Tavri 0.9.9.r4891  - compiled on ";
	EXPECT_EQ(events[1].rfind(title, 0), 0u) << events[1];
	EXPECT_GT(events[1].size(), title.size()) << "the build date follows";
	// The build date changes with the build, so after its prefix and length are checked the line
	// is replaced by the fixed part, and the whole list can be compared at once.
	events[1] = title;

	// C marks a colour change, L a written line and N a line break. The system and processor
	// blocks are each a single write with embedded newlines, so each is one entry.
	const std::vector<std::string> expected = {
		"C:12",
		title,
		"C:20",
		"L:Savestate version: 0x9a040000",
		"N",
		"C:10",
		"L:Host Machine Init:",
		"C:20",
		"L:\tOperating System =  Debian GNU/Linux 12 (bookworm), Linux 6.1.0-13-amd64, 32-bit\n"
		"\tPhysical RAM     =  8192 MB",
		"L:\tCPU name         =  Intel(R) Core(TM)2 Duo CPU E8200 @ 2.66GHz\n"
		"\tVendor/Model     =  GenuineIntel (stepping 0A)\n"
		"\tCPU speed        =  2.666 ghz (2 logical threads)\n"
		"\tx86PType         =  Standard OEM\n"
		"\tx86Flags         =  bfebfbff 0008e3bd\n"
		"\tx86EFlags        =  20100000",
		"N",
		"C:10",
		"L:x86 Features Detected:",
		"C:20",
		"L:\tMMX.. SSE.. SSE2.. SSE3.. SSSE3.. SSE4.1",
		"N",
	};
	EXPECT_EQ(events, expected);
}

TEST(HostMachineReportTest, SpeedThreadsAndFeatureGroups)
{
	HostMachineFacts facts;
	facts.CpuSpeedMHz = 3000;
	// The extra 1000 bytes do not fill another megabyte and are dropped, leaving 512 MB.
	facts.PhysicalRamBytes = (512ull << 20) + 1000;

	std::vector<std::string> lines =
		ReportLines(MakeCpu(MMX | SSE | SSE2 | SSE42, CpuFlags2::AVX | CpuFlags2::FMA, 1), facts);
	// Colours and bare line breaks are not counted as lines. Index 3 holds system and RAM, 4 the
	// processor block and 6 the features.
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_NE(lines[3].find("Physical RAM     =  512 MB"), std::string::npos) << lines[3];
	EXPECT_NE(lines[4].find("CPU speed        =  3.000 ghz (1 logical thread)\n"), std::string::npos) << lines[4];
	EXPECT_EQ(lines[6], "\tMMX.. SSE.. SSE2.. SSE4.2.. AVX.. FMA");

	// 1050 MHz checks that the fraction keeps its zeros: 1.050, not 1.5 or 1.05.
	facts.CpuSpeedMHz = 1050;
	lines =
		ReportLines(MakeCpu(MMX, CpuFlags2::MMX2 | CpuFlags2::E3DNOW | CpuFlags2::_3DNOW | CpuFlags2::SSE4a, 4), facts);
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_NE(lines[4].find("CPU speed        =  1.050 ghz (4 logical threads)\n"), std::string::npos) << lines[4];
	// The second flag group gets its own row, with names padded to six characters, which is why a
	// blank follows SSE4a at the end.
	EXPECT_EQ(lines[6], "\tMMX\n\tMMX2  .. 3DNOW .. 3DNOW2.. SSE4a ");

	lines = ReportLines(MakeCpu(MMX | SSE, CpuFlags2::SSE4a | CpuFlags2::AMD64, 2), facts);
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[6], "\tMMX.. SSE\n\tSSE4a ") << "the 64-bit mode bit is not listed";
}

TEST(HostMachineReportTest, ReportOfThisHost)
{
	ConsoleCapture console;
	LogHostMachineInfo();
	const std::vector<std::string> lines = console.Lines();
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[3].rfind("\tOperating System =  ", 0), 0u) << lines[3];
	EXPECT_EQ(lines[3].find("Physical RAM     =  0 MB"), std::string::npos) << lines[3];
	// Only the start is compared, because the features after SSE2 differ from host to host.
	EXPECT_EQ(lines[6].rfind("\tMMX.. SSE.. SSE2", 0), 0u) << lines[6];
}
