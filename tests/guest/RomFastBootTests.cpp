// The fast boot: with it on and a boot ELF given, the machine rewrites the boot loader's "rom0:OSDSYS" path to
// "host:<the ELF>" just before the loader at 0x82000 runs; the ROM's loader then reads that file through the IOP's
// host file services and starts it.

#include "RomMachine.h"

#include "Config.h"
#include "EE/R5900.h"
#include "Elf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace RomHarness;

namespace
{
// The fast-boot switch for one run, as the program's settings would set it.
class FastBootScope
{
public:
	FastBootScope() : m_saved(EmuConfig.FastBoot) { EmuConfig.FastBoot = true; }
	~FastBootScope() { EmuConfig.FastBoot = m_saved; }

private:
	bool m_saved;
};

MachineSetup BootElf(const char* elf)
{
	MachineSetup setup;
	setup.bootElf = elf;
	return setup;
}

// The boot ELF's CRC (the XOR of the file's words; the ELF loader's tests check the sum itself).
u32 FileCrc(const char* path)
{
	std::ifstream file(path, std::ios::binary);
	const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	return ComputeElfCrc(reinterpret_cast<const u8*>(bytes.data()), bytes.size());
}
} // namespace

TEST(RomFastBoot, TheBootPathIsRedirectedToTheHostElfWhichThenRuns)
{
	FastBootScope fastBoot;
	// The ELF is given to the core thread for booting, as the program's "boot ELF" does.
	RomMachine machine(ROM_FASTBOOT, BootElf(FASTBOOT_ELF));
	const RunReport report = machine.Run({60});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);

	// The boot loader's path word points at the new path, which names the ELF on the host.
	EXPECT_EQ(RomMachine::EeRead32(0x82010), 0x1100000u);
	const std::string expected = std::string("host:") + FASTBOOT_ELF;
	std::string path;
	for (u32 at = 0x1100000; path.size() < 1024; ++at)
	{
		const char c = static_cast<char>(RomMachine::EeRead32(at & ~3u) >> (8 * (at & 3)));
		if (c == 0)
			break;
		path += c;
	}
	EXPECT_EQ(path, expected);
	EXPECT_EQ(eeElfEntryPoint, 0x100000u);

	// The IOP read the whole file; the ELF wrote the EE's page.
	EXPECT_EQ(report.iop.status, 0u);
	ASSERT_EQ(report.iop.count, 1u);
	EXPECT_EQ(report.iop.data[0], std::filesystem::file_size(FASTBOOT_ELF));
	EXPECT_EQ(report.ee.status, 0u) << FormatReport(report);
	ASSERT_EQ(report.ee.count, 1u);
	EXPECT_EQ(report.ee.data[0], 0xB007E1F0u) << "written by the booted ELF";

	// Reaching the ELF's entry point started the game: the core thread sent its CRC to the GS.
	char crcCall[40];
	std::snprintf(crcCall, sizeof(crcCall), "GSsetGameCRC %x 0", FileCrc(FASTBOOT_ELF));
	size_t sent = 0;
	for (const RunReport::GsCall& call : report.gsCalls)
		sent += call.text == crcCall;
	EXPECT_EQ(sent, 1u) << crcCall << "\n" << FormatReport(report);
}

TEST(RomFastBoot, BootsTheHostElfOnEveryEngineCombination)
{
	FastBootScope fastBoot;
	const EngineChoice combinations[] = {
		{Engine::Recompiler, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Interpreter, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Interpreter, Engine::Interpreter, Engine::Interpreter},
	};
	for (const EngineChoice& engines : combinations)
	{
		MachineSetup setup = BootElf(FASTBOOT_ELF);
		setup.engines = engines;
		const RunReport report = RomMachine(ROM_FASTBOOT, setup).Run({60});
		const std::string what = std::string("EE ") + EngineName(engines.ee) + ", IOP " + EngineName(engines.iop);
		ASSERT_EQ(report.end, RunEnd::Done) << what << "\n" << FormatReport(report);
		EXPECT_EQ(report.engines.ee, engines.ee) << what;
		EXPECT_EQ(report.engines.iop, engines.iop) << what;
		EXPECT_EQ(report.iop.status, 0u) << what;
		ASSERT_EQ(report.iop.count, 1u) << what;
		EXPECT_EQ(report.iop.data[0], std::filesystem::file_size(FASTBOOT_ELF)) << what;
		ASSERT_EQ(report.ee.count, 1u) << what;
		EXPECT_EQ(report.ee.data[0], 0xB007E1F0u) << what << ": written by the booted ELF";
	}
}
