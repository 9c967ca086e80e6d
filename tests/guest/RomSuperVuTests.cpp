// The VU1 payload booted with SuperVU as the VU recompiler, against the same ROM on the interpreters: the same
// result page, the same GIF transfers and the same VU1 memories, with the micro program compiled by SuperVU.

#include "RomMachine.h"

#include "VU/VuRegisters.h"
#include "x86/superVU/SuperVuEmit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace RomHarness;

namespace
{
struct VuMemories
{
	std::vector<u8> micro, data;
};
// Copies VU1's memories out of the global vuRegs, which every machine in the process shares. The
// RomMachine temporaries below are already destroyed when this is called, so it relies on the
// memories outliving the machine.
VuMemories Vu1Memories()
{
	return {std::vector<u8>(vuRegs[1].microMem, vuRegs[1].microMem + VuMemory::Vu1MicroSize),
			std::vector<u8>(vuRegs[1].dataMem, vuRegs[1].dataMem + VuMemory::Vu1DataSize)};
}

TEST(RomSuperVu, TheVu1PayloadRunsOnSuperVuAsOnTheInterpreter)
{
	const RunReport plain = RomMachine(ROM_VU1_KICK).Run({30});
	ASSERT_EQ(plain.end, RunEnd::Done) << FormatReport(plain);
	// Must be taken before the second machine runs, since that run writes to the same vuRegs
	// memories.
	const VuMemories plainMemories = Vu1Memories();

	MachineSetup setup;
	setup.engines.vu0 = Engine::Recompiler;
	setup.engines.vu1 = Engine::Recompiler;
	setup.engines.superVu = true;
	// The counters are global and may already be above zero, so the checks below compare against
	// these readings, not against fixed numbers.
	const u32 compiled = superVuProgramsCompiled[1], interpreted = superVuProgramsInterpreted[1];
	const RunReport super = RomMachine(ROM_VU1_KICK, setup).Run({30});
	ASSERT_EQ(super.end, RunEnd::Done) << FormatReport(super);
	EXPECT_EQ(super.engines.vu0, Engine::Recompiler);
	EXPECT_EQ(super.engines.vu1, Engine::Recompiler);
	EXPECT_TRUE(super.engines.superVu) << "SuperVU ran, not microVU";
	EXPECT_FALSE(plain.engines.superVu);
	EXPECT_GT(superVuProgramsCompiled[1], compiled) << "the micro program ran as compiled code";
	// A program handed to the interpreter would still give matching results, so only this counter
	// can reveal it.
	EXPECT_EQ(superVuProgramsInterpreted[1], interpreted) << "nothing was handed to the interpreter";

	EXPECT_EQ(super.ee.status, 0u) << "the channel and VU1 finished: " << FormatReport(super);
	EXPECT_EQ(super.ee.data, plain.ee.data);
	// Stops the test on a mismatch, because the loop indexes both lists with one counter.
	ASSERT_EQ(super.gsCalls.size(), plain.gsCalls.size());
	for (size_t i = 0; i < plain.gsCalls.size(); ++i)
	{
		EXPECT_EQ(super.gsCalls[i].text, plain.gsCalls[i].text) << i;
		EXPECT_EQ(super.gsCalls[i].bytes, plain.gsCalls[i].bytes) << i;
	}
	const VuMemories superMemories = Vu1Memories();
	EXPECT_EQ(superMemories.micro, plainMemories.micro);
	EXPECT_EQ(superMemories.data, plainMemories.data);
}
} // namespace
