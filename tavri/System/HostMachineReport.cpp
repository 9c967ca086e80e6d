/*
 * Writes a log block with the program version, operating system, memory, processor and detected
 * instruction sets. LogHostMachineInfo fills the processor record and a HostMachineFacts, then
 * passes both to WriteHostMachineReport, which measures nothing itself and so can print any record
 * its caller supplies. Feature names come from two tables that JoinPresent tests against the
 * record's capability words.
 */
#include "System/HostMachineReport.h"

#include "SaveState.h"
#include "Version.h"

#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"
#include "emitter/HostCpu.h"

#include <cstring>

namespace
{
// One printable feature and the place of its flag, with Bit counted from 0 at the lowest bit.
struct FeatureBit
{
	const char* Name;
	bool InWord2; // capability word 2, else word 1
	u32 Bit;
};

const FeatureBit s_MainFeatures[] = {
	{"MMX", false, 20},    {"SSE", false, 22},    {"SSE2", false, 23}, {"SSE3", false, 28}, {"SSSE3", false, 29},
	{"SSE4.1", false, 30}, {"SSE4.2", false, 31}, {"AVX", true, 0},    {"FMA", true, 1},
};

// Names padded as the log has always shown them.
const FeatureBit s_ExtraFeatures[] = {
	{"MMX2  ", true, 2},
	{"3DNOW ", true, 5},
	{"3DNOW2", true, 4},
	{"SSE4a ", true, 6},
};

template <size_t N>
wxString JoinPresent(const FeatureBit (&features)[N], const HostCpuInfo& cpu)
{
	// Names appear in table order. For the main table, Flags1 with just bits 20 and 23 set and
	// Flags2 zero gives "MMX.. SSE2"; with no flag set the text stays empty.
	wxString text;
	for (const FeatureBit& f : features)
	{
		const u32 word = f.InWord2 ? cpu.Flags2 : cpu.Flags1;
		if (!((word >> f.Bit) & 1))
			continue;
		if (!text.empty())
			text += L".. ";
		text += f.Name;
	}
	return text;
}
} // namespace

void WriteHostMachineReport(const HostCpuInfo& cpu, const HostMachineFacts& facts)
{
	const u32 mhz = facts.CpuSpeedMHz;
	const u32 threads = u32(cpu.LogicalCores);
	// strnlen keeps the read inside the array even if it holds no terminator. Trim(true) strips
	// the right end, Trim(false) the left.
	const wxString brand =
		wxString::FromUTF8(cpu.BrandName, strnlen(cpu.BrandName, sizeof(cpu.BrandName))).Trim(true).Trim(false);
	const wxString vendor = wxString::FromUTF8(cpu.VendorName, strnlen(cpu.VendorName, sizeof(cpu.VendorName)));

	Console.WriteLine(ConsoleColor::BoldGreen, "Tavri %u.%u.%u.r%d %s - compiled on %s", TavriVersionHi,
					  TavriVersionMid, TavriVersionLo, TavriRevision, TavriBuildSuffix, TavriBuildDate);
	Console.WriteLine("Savestate version: 0x%x", g_SaveVersion);
	Console.Newline();
	Console.WriteLine(ConsoleColor::BoldBlack, "Host Machine Init:");

	{
		ConsoleIndentGuard indent(1);
		Console.WriteLine("Operating System =  %s\nPhysical RAM     =  %u MB",
						  static_cast<const char*>(facts.OperatingSystem.utf8_str()),
						  u32(facts.PhysicalRamBytes / (1024 * 1024)));

		// The remainder is padded to three digits, so 3050 MHz prints as 3.050 and not 3.50. The
		// utf8_str buffers are temporaries that live until the call ends.
		Console.WriteLine("CPU name         =  %s\n"
						  "Vendor/Model     =  %s (stepping %02X)\n"
						  "CPU speed        =  %u.%03u ghz (%u logical thread%s)\n"
						  "x86PType         =  %s\n"
						  "x86Flags         =  %08x %08x\n"
						  "x86EFlags        =  %08x",
						  static_cast<const char*>(brand.utf8_str()), static_cast<const char*>(vendor.utf8_str()),
						  u32(cpu.Stepping), mhz / 1000, mhz % 1000, threads, threads == 1 ? "" : "s",
						  static_cast<const char*>(cpu.GetTypeName().utf8_str()), cpu.StdFeaturesEdx,
						  cpu.StdFeaturesEcx, cpu.ExtFeaturesEdx);
	}

	Console.Newline();
	Console.WriteLine(ConsoleColor::BoldBlack, "x86 Features Detected:");

	{
		ConsoleIndentGuard indent(1);
		wxString features = JoinPresent(s_MainFeatures, cpu);
		const wxString extra = JoinPresent(s_ExtraFeatures, cpu);
		// The extra names take a second line only when there are some, which avoids an empty line.
		if (!extra.empty())
			features += L"\n" + extra;
		Console.WriteLine("%s", static_cast<const char*>(features.utf8_str()));
	}

	Console.Newline();
}

void LogHostMachineInfo()
{
	// Identify comes first because the report reads the fields of HostCpu.
	HostCpu.Identify();
	HostMachineFacts facts;
	facts.OperatingSystem = OSVersionString();
	facts.PhysicalRamBytes = GetMemoryStatus();
	facts.CpuSpeedMHz = HostCpu.MeasureClockMHz();
	WriteHostMachineReport(HostCpu, facts);
}
