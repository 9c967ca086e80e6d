// The pad plug-in answers the machine's SIO as the console's pad does: the IOP's pad exchanges of the test ROM
// reach it through SIO2 and SIO, and its replies come back through SIO2's FIFO.

#include "PrivateXServer.h"
#include "RomMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
struct PadCase
{
	const char* name;
	std::string padPlugin;
	std::string gsPlugin;
	std::vector<u32> replies; // iop_pad.S's five exchanges, one word per byte
};

TEST(RomPad, TheIopTalksToThePadThroughSio2)
{
	const std::vector<u32> noPad(37, 0x00);
	const PadCase cases[] = {
		// A data read in digital mode, into configuration mode, analog mode locked, out of configuration mode, a
		// data read in analog mode with the sticks centred.
		{"Kestin", KESTIN_SO, VANTOR_SO, {0xFF, 0x41, 0x5A, 0xFF, 0xFF,                         //
										  0xFF, 0x41, 0x5A, 0xFF, 0xFF,                         //
										  0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
										  0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
										  0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}},
		// The minimal pad plug-in answers every byte with 0: it reports no pad.
		{"Dorvin", {}, {}, noPad},
	};
	for (const PadCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		HoldGlDriversOpen();
		const PrivateXServer server; // Vantor's window stays off the shared display
		MachineSetup setup;
		setup.padPlugin = c.padPlugin;
		setup.gsPlugin = c.gsPlugin;
		RomMachine machine(ROM_IOP_PAD, setup);
		const RunReport report = machine.Run({30});
		ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
		ASSERT_EQ(report.iop.count, 37u);
		EXPECT_EQ(report.iop.data, c.replies);
	}
}
} // namespace
