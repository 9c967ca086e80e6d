// The ROM's IOP prints and reads and writes "host:" files through its import stubs, with no firmware behind
// them: the host performs the calls (payloads/iop_host_files.S).

#include "RomMachine.h"

#include "IOP/IopHle.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
TEST(RomHostFiles, TheIopWritesAndReadsAFileBesideTheBootElf)
{
	ScratchDir dir("tavri-rom-host");
	const std::string savedRoot = hleHostRoot;
	// A boot ELF in the scratch folder makes it the "host:" root; the root outlives the machine's reset.
	hleHostSetRootFromElfPath(dir.Path("boot.elf").c_str());

	RomMachine machine(ROM_IOP_HOST_FILES);
	const RunReport report = machine.Run();
	hleHostRoot = savedRoot;
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.iop.status, 0u);
	ASSERT_EQ(report.iop.data.size(), 18u);
	const std::vector<u32>& d = report.iop.data;

	const std::string payload("Tavri host file: 64 bytes the IOP wrote through ioman's write.\n", 64);
	std::ifstream file(dir.Path("out.bin"), std::ios::binary);
	const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	EXPECT_EQ(written, payload);

	const auto s = [](u32 v) { return static_cast<s32>(v); };
	EXPECT_EQ(d[0], 0x100u); // open for writing
	EXPECT_EQ(d[1], 64u);    // write
	EXPECT_EQ(d[2], 0u);     // close
	EXPECT_EQ(d[3], 0x100u); // open for reading: the entry is free again
	EXPECT_EQ(d[4], 16u);    // lseek from the start
	EXPECT_EQ(d[5], 16u);    // read
	EXPECT_EQ(d[6], 64u);    // lseek to the end
	EXPECT_EQ(d[7], 0u);     // close
	EXPECT_EQ(s(d[8]), -2);  // a missing file
	EXPECT_EQ(d[9], 256u);   // 256 files open at once
	EXPECT_EQ(s(d[10]), -24);
	EXPECT_EQ(d[11], 0u);     // all of them closed
	EXPECT_EQ(d[12], 0x100u); // "/usr/local/" is the root too
	EXPECT_EQ(d[13], 22u);    // the standard output's write returns its count
	char read[16];
	std::memcpy(read, d.data() + 14, sizeof(read));
	EXPECT_EQ(std::string(read, sizeof(read)), payload.substr(16, 16));

	const std::vector<std::string> iop = report.IopLines();
	EXPECT_NE(std::find(iop.begin(), iop.end(), "-5 beef str A 3.000000"), iop.end());
	EXPECT_NE(std::find(iop.begin(), iop.end(), "IOP stdout via ioman"), iop.end());
	const std::string opened = "HLE Host: open " + dir.Path("out.bin").string() + " (flags 0x602): opened";
	EXPECT_TRUE(std::any_of(report.console.begin(), report.console.end(),
							[&opened](const ConsoleLine& line) { return line.text == opened; }));
}
} // namespace
