// Savestates of the running machine: a state taken at the end of one boot, loaded into the next machine in place
// of its reset, puts the machine back where it stood and it goes on from there.

#include "RomMachine.h"

#include "EE/R5900.h"

#include <gtest/gtest.h>

using namespace RomHarness;

TEST(RomSaveState, AStateTakenAtTheEndPutsTheNextMachineBackWhereItStood)
{
	RunLimits limits{30};
	limits.saveState = true;
	RunReport before;
	{
		RomMachine machine(ROM_INTEGER);
		before = machine.Run(limits);
	}
	ASSERT_EQ(before.end, RunEnd::Done) << FormatReport(before);
	ASSERT_FALSE(before.state.empty()) << before.fault;
	ASSERT_EQ(before.ee.count, 25u);

	// What the payload left in RAM is wiped: only the state can bring it back. The next machine has the plain
	// ROM as its BIOS, whose own payload writes no data at all.
	for (u32 offset = 0; offset < 0x1000; offset += 4)
		RomMachine::EeWrite32(EeResultAddress + offset, 0);

	MachineSetup setup;
	setup.state = before.state;
	RomMachine machine(ROM_PLAIN, setup);
	const RunReport after = machine.Run({30});
	ASSERT_EQ(after.end, RunEnd::Done) << FormatReport(after);
	EXPECT_EQ(after.ee.count, 25u) << FormatReport(after);
	EXPECT_EQ(after.ee.data, before.ee.data);
	EXPECT_EQ(after.iop.mailboxState, before.iop.mailboxState);
	// It went on from the state's instant instead of starting again: the first vsync already finds both pages
	// done, and the cycle count carries on from where the state was taken.
	EXPECT_EQ(after.frames, 1u);
	EXPECT_GT(after.eeCycle, before.eeCycle);
	EXPECT_TRUE(after.EeLines().empty()) << "the ROM did not boot again";
}

TEST(RomSaveState, AStateThatIsNotOneIsAFault)
{
	// Long enough to fill every memory image before the first tag is read: the load writes into the memory of a
	// machine that has never run, which must be there for it.
	MachineSetup setup;
	setup.state = std::vector<u8>(40u << 20, 0x5A);
	RomMachine machine(ROM_PLAIN, setup);
	const RunReport report = machine.Run({30});
	EXPECT_EQ(report.end, RunEnd::Fault);
	EXPECT_EQ(report.fault,
			  "the state could not be loaded: Savestate data corruption detected while reading tag: BIOS");
	EXPECT_EQ(report.frames, 0u);
}
