// Brisel in the machine's GS slot, as the program runs it: loaded by the plug-in manager, opened by the GS worker
// on its window (on an X server of the test's own), fed by the test ROM through path 3 and the GS worker, saved
// and loaded in savestates, closed and shut down.

#include "PrivateXServer.h"
#include "RomMachine.h"
#include "StreamCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
// GS memory and the CLUT copy out of Brisel's block in a machine state: the block follows the section's name
// ("Plugin:GS", 32 bytes) and its size word; memory lies at 40 in it, 4 MB, then the 1 KB of CLUT.
std::vector<u8> GsMemoryOf(const std::vector<u8>& state)
{
	static const char tag[] = "Plugin:GS";
	const auto found = std::search(state.begin(), state.end(), tag, tag + sizeof(tag) - 1);
	constexpr size_t memory = 40, bytes = 0x400000 + 1024;
	const size_t block = static_cast<size_t>(found - state.begin()) + 32 + 4;
	if (found == state.end() || block + memory + bytes > state.size())
		return {};
	return {state.begin() + block + memory, state.begin() + block + memory + bytes};
}
} // namespace

// The stream payload's 300 frames (an upload, a sprite, a triangle and eight textured sprites each) drawn by Brisel
// on the GS worker, one vsync a frame; when the machine closes and shuts it down, nothing of the drawing layer is
// left alive.
TEST(RomBrisel, RunsTheStreamPayloadFor300VsyncsAndLeavesNoDrawingObject)
{
	HoldGlDriversOpen();
	PrivateXServer server;
	// The drawing layer reports on standard error every object still alive when its device goes ("Direct3D object
	// leaked: ...").
	StreamCapture errors(STDERR_FILENO);
	RunReport report;
	{
		RomMachine machine(ROM_GS_STREAM, MachineSetup::Gs(BRISEL_SO));
		report = machine.Run(RunLimits{400, 300});
	}
	const std::string text = errors.Text();
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report) << text;
	EXPECT_EQ(report.ee.status, 0u);
	EXPECT_GE(report.frames, 300u);
	ASSERT_FALSE(report.plugins.empty());
	EXPECT_EQ(report.plugins[0], "Brisel");
	EXPECT_EQ(text.find("Direct3D object leaked"), std::string::npos) << text;
}

// A state taken in the middle of the stream (render targets written back into GS memory by Brisel's save) and
// loaded into the next machine in place of its reset gives the same GS memory and CLUT copy.
TEST(RomBrisel, ASavestateTakenMidRunLoadsTheSameGsMemory)
{
	HoldGlDriversOpen();
	PrivateXServer server;
	RunLimits limits{40};
	limits.endWhenDone = false;
	limits.saveAt = {30};
	RunReport saved;
	{
		RomMachine machine(ROM_GS_STREAM, MachineSetup::Gs(BRISEL_SO));
		saved = machine.Run(limits);
	}
	ASSERT_NE(saved.end, RunEnd::Fault) << FormatReport(saved);
	ASSERT_EQ(saved.statesAt.size(), 1u) << saved.fault;
	const std::vector<u8> memory = GsMemoryOf(saved.statesAt[0]);
	ASSERT_FALSE(memory.empty()) << "the state holds Brisel's block";
	EXPECT_NE(std::count(memory.begin(), memory.end(), 0), static_cast<long>(memory.size())) << "drawn frames";

	MachineSetup setup = MachineSetup::Gs(BRISEL_SO);
	setup.state = saved.statesAt[0];
	RunLimits reload{2};
	reload.endWhenDone = false;
	reload.saveLoadedState = true;
	RunReport loaded;
	{
		RomMachine machine(ROM_GS_STREAM, setup);
		loaded = machine.Run(reload);
	}
	ASSERT_NE(loaded.end, RunEnd::Fault) << FormatReport(loaded);
	EXPECT_TRUE(GsMemoryOf(loaded.loadedState) == memory) << "save, load, save";
}
