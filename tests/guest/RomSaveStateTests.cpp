// Savestates of the running machine: a state taken at the end of one boot, loaded into the next machine in place
// of its reset, puts the machine back where it stood and it goes on from there; and a state taken anywhere goes
// on exactly as the run that never stopped, whatever machine it is loaded into.

#include "FileText.h"
#include "RomMachine.h"
#include "StateDifference.h"

#include "EE/R5900.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------------------------------------
//  Continuing exactly
// ---------------------------------------------------------------------------------------------------------
namespace
{
// The command-line runner in a process of its own, which has never run a machine before this one.
int RunFreshProcess(const std::vector<std::string>& arguments)
{
	std::string command = "'" TAVRI_ROM_RUN "' --quiet";
	for (const std::string& argument : arguments)
		command += " '" + argument + "'";
	command += " > /dev/null 2>&1";
	return std::system(command.c_str());
}

struct Continuation
{
	const char* name;
	const char* rom;
	bool hostFiles;
	std::vector<u32> savedAt; // vsyncs after the boot at which states are taken
	u32 endAt;                // vsync at which every run is compared
	const char* eeLine;       // an EE console line every run must print whole, or null
};

class RomContinuation : public ::testing::TestWithParam<Continuation>
{
};

// Each payload keeps one unit busy: a state taken along the way, loaded into a machine that never ran (a fresh
// process), into one that was reset for it and over one that ran on past it, goes on to the same state and pages
// as the run that never stopped; and saving right after the load gives the loaded bytes back.
TEST_P(RomContinuation, EveryLoadGoesOnAsTheRunThatNeverStopped)
{
	const Continuation& c = GetParam();
	ScratchDir dir("tavri-rom-continue");
	{
		std::ofstream in(dir.Path("in.bin"), std::ios::binary);
		for (int i = 0; i < 64; ++i)
			in.put(static_cast<char>(0x40 + i));
	}
	MachineSetup setup;
	// A memory card in port 0 with something on it: a state carries the card's fingerprint, which must come back
	// the same.
	setup.memoryCard = dir.Path("card.ps2").string();
	{
		std::vector<char> card(8650752, static_cast<char>(0xFF));
		std::fill(card.begin(), card.begin() + 4, static_cast<char>(0x08));
		std::ofstream(setup.memoryCard, std::ios::binary).write(card.data(), card.size());
	}
	if (c.hostFiles)
		setup.hostFolder = dir.Root().string();
	const auto limits = [](u32 frames)
	{
		RunLimits l{frames, 60};
		l.endWhenDone = false;
		l.saveState = true;
		return l;
	};

	// The run that never stopped but for taking its states (a pause between two instructions, which changes
	// nothing): one boot, so that the drive's clock, set from the host's at the reset, is the same for all.
	RunLimits referenceLimits = limits(c.endAt);
	referenceLimits.saveAt = c.savedAt;
	const RunReport reference = RomMachine(c.rom, setup).Run(referenceLimits);
	ASSERT_EQ(reference.frames, c.endAt) << FormatReport(reference);
	ASSERT_EQ(reference.statesAt.size(), c.savedAt.size()) << reference.fault;
	ASSERT_TRUE(reference.ee.IsDone() && reference.iop.IsDone()) << FormatReport(reference);
	ASSERT_EQ(reference.ee.status, 0u) << FormatReport(reference);
	ASSERT_EQ(reference.iop.status, 0u) << FormatReport(reference);

	for (size_t point = 0; point < c.savedAt.size(); ++point)
	{
		const u32 at = c.savedAt[point];
		SCOPED_TRACE("saved at vsync " + std::to_string(at));
		const std::vector<u8>& saved = reference.statesAt[point];
		ASSERT_FALSE(saved.empty());
		const u32 rest = c.endAt - at;

		// Into a machine that was reset for it, saving again before it runs.
		MachineSetup withState = setup;
		withState.state = saved;
		RunLimits reload = limits(rest);
		reload.saveLoadedState = true;
		const RunReport reset = RomMachine(c.rom, withState).Run(reload);
		EXPECT_EQ(StateDifference(saved, reset.loadedState), "") << "save, load, save";
		EXPECT_EQ(StateDifference(reference.state, reset.state), "") << "loaded into a reset machine";
		EXPECT_EQ(reset.ee.data, reference.ee.data);
		EXPECT_EQ(reset.iop.data, reference.iop.data);
		if (c.eeLine)
		{
			const std::vector<std::string> lines = reset.EeLines();
			EXPECT_NE(std::find(lines.begin(), lines.end(), c.eeLine), lines.end()) << "the line the state began";
		}

		// Over the running machine, which went one vsync past the state first.
		RunLimits over = limits(at + 1);
		over.reloadState = saved;
		over.reloadFrames = rest;
		const RunReport running = RomMachine(c.rom, setup).Run(over);
		EXPECT_EQ(StateDifference(reference.state, running.state), "") << "loaded over the running machine";
		EXPECT_EQ(running.iop.data, reference.iop.data);

		// Into a process that never ran a machine.
		const std::filesystem::path in = dir.Path("saved"), out = dir.Path("continued.state");
		{
			std::ofstream file(in, std::ios::binary);
			file.write(reinterpret_cast<const char*>(saved.data()), saved.size());
		}
		std::vector<std::string> arguments = {"--rom",        c.rom,        "--load-state", in.string(),
											  "--save-state", out.string(), "--frames",     std::to_string(rest),
											  "--all-frames"};
		if (c.hostFiles)
			arguments.insert(arguments.end(), {"--host", dir.Root().string()});
		arguments.insert(arguments.end(), {"--card", setup.memoryCard});
		const int status = RunFreshProcess(arguments);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the runner failed: " << status;
		EXPECT_EQ(StateDifference(reference.state, ReadFileBytes(out)), "") << "loaded into a fresh process";
	}
}

INSTANTIATE_TEST_SUITE_P(
	Payloads, RomContinuation,
	::testing::Values(Continuation{"EeOnly", ROM_LOOP, false, {1}, 3, nullptr},
					  Continuation{"GifDma", ROM_GIF_DMA, false, {1}, 3, nullptr},
					  Continuation{"Vu1Program", ROM_VU1_KICK, false, {1}, 3, nullptr},
					  Continuation{"SifWithTheIop", ROM_SIF1, false, {1}, 3, nullptr},
					  Continuation{
						  "QueuedChannelHalfALineAndHostFiles", ROM_STRADDLE, true, {2, 3}, 5, "EE HALF A LINE"}),
	[](const ::testing::TestParamInfo<Continuation>& info) { return std::string(info.param.name); });
} // namespace
