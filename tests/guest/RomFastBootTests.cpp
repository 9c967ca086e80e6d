// The fast boot: with it on and a boot ELF given, the machine rewrites the boot loader's "rom0:OSDSYS" path to
// "host:<the ELF>" just before the loader at 0x82000 runs; the ROM's loader then reads that file through the IOP's
// host file services and starts it.

#include "RomMachine.h"

#include "Config.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace RomHarness;

namespace
{
// The boot ELF and the fast-boot switch for one run, as the program's boot would set them.
class FastBootScope
{
public:
	FastBootScope()
	{
		m_savedHooks = eeCoreThreadHooks;
		m_savedFastBoot = EmuConfig.FastBoot;
		EmuConfig.FastBoot = true;
		eeCoreThreadHooks.bootElf = [] { return wxString::FromUTF8(FASTBOOT_ELF); };
	}
	~FastBootScope()
	{
		eeCoreThreadHooks = m_savedHooks;
		EmuConfig.FastBoot = m_savedFastBoot;
	}

private:
	EeCoreThreadHooks m_savedHooks;
	bool m_savedFastBoot = false;
};
} // namespace

TEST(RomFastBoot, TheBootPathIsRedirectedToTheHostElfWhichThenRuns)
{
	FastBootScope fastBoot;
	RomMachine machine(ROM_FASTBOOT);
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
}
