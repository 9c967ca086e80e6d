// Brisel in the machine's GS slot, as the program runs it: loaded by the plug-in manager, opened by the GS worker
// on its window (on an X server of the test's own), fed by the test ROM through path 3 and the GS worker, saved
// and loaded in savestates, closed and shut down.

#include "AviProbe.h"
#include "PrivateXServer.h"
#include "RomMachine.h"
#include "ScratchDir.h"
#include "StreamCapture.h"
#include "System/Plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A run folder with Brisel's settings file holding these lines of its section.
std::string RunFolderWithSettings(const ScratchDir& scratch, const std::string& name, const std::string& lines)
{
	const std::string folder = scratch.Path(name).string();
	std::filesystem::create_directories(folder);
	std::ofstream(folder + "/brisel.ini") << "[Settings]\n" << lines;
	return folder;
}

// Snapshots as BMP (Options bit 0x4), no other option.
std::string RunFolderWithBmpSnapshots(const ScratchDir& scratch, const std::string& name)
{
	return RunFolderWithSettings(scratch, name, "Options=4\n");
}

// Asks Brisel, as the host's snapshot command does, for a snapshot of the next frame it shows, into `folder`
// ("snap001.bmp" in an empty one; the plug-in takes the folder as a prefix of the name).
void RequestSnapshot(const std::string& folder)
{
	ASSERT_NE(GSmakeSnapshot, nullptr);
	GSmakeSnapshot((folder + "/").c_str());
}

// Pixels that differ by more than fuzz (per cent of the colour range) between two pictures, as ImageMagick counts
// them, below the snapshot's text line (y < 40: the plug-in's name and the frame rate, which varies); -1 when they
// could not be compared.
long DifferingPixelsBelowText(const std::string& a, const std::string& b, double fuzz)
{
	const std::string text = ReadCommandOutput("compare -metric AE -fuzz " + std::to_string(fuzz) + "% '" + a +
											   "[640x440+0+40]' '" + b + "[640x440+0+40]' null: 2>&1");
	char* end = nullptr;
	const long count = std::strtol(text.c_str(), &end, 10);
	return end != text.c_str() ? count : -1;
}

// Colours in the picture below the text line: a drawn frame has many, a frame of one colour (nothing drawn, the
// start-up picture's black) few.
long ColoursBelowText(const std::string& picture)
{
	return std::strtol(ReadCommandOutput("identify -format '%k' '" + picture + "[640x440+0+40]' 2>/dev/null").c_str(),
					   nullptr, 10);
}

void KeepToLookAt(const std::string& picture, const std::string& name)
{
	const char* dir = std::getenv("TAVRI_SCREENSHOT_DIR");
	std::error_code ignored;
	std::filesystem::copy_file(picture, (dir ? std::string(dir) + "/" : std::string()) + name,
							   std::filesystem::copy_options::overwrite_existing, ignored);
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

// A state taken in the middle of a run (render targets written back into GS memory by Brisel's save) and loaded
// into the next machine in place of its reset gives the same GS memory and CLUT copy, and the same next picture:
// run A is snapshotted at the vsync after the save, run B at its first vsync after the load, the same instant of
// the machine. The stream payload draws every frame anew, so its picture shows the drawing registers the block
// carries (a load without them draws nothing where the frame should be); the scene payload has drawn its scene
// and only waits, so its picture is GS memory alone (shown from the loaded memory, not from the targets of the
// run that drew it). Both are drawn by llvmpipe from the same commands.
TEST(RomBrisel, ASavestateTakenMidRunLoadsTheSameGsMemoryAndTheSameNextPicture)
{
	HoldGlDriversOpen();
	PrivateXServer server;
	ScratchDir scratch("brisel-savestate");
	const struct
	{
		const char* name;
		const char* rom;
		u32 saveAt;  // past the start-up picture of the first 80 vsyncs
		double fuzz; // per cent
		// The EE's engine: the wait the ROM does once its payload has returned takes the interpreter seconds.
		Engine ee;
	} cases[] = {
		// Both pictures are shown from the render target the frame was drawn into: equal to the pixel.
		{"stream", ROM_GS_STREAM, 90, 0, Engine::Interpreter},
		// Run A shows its target, run B the loaded memory through the memory display, whose filter gives some
		// values one level lower (0x102040 as 0x0F1F3F, alpha 0x80 as 0x7F; 3244 pixels differ at 0.5%, none at
		// 1%). A picture without the loaded state differs everywhere it was drawn.
		{"scene", ROM_GS_SCENES, 90, 1, Engine::Recompiler},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string shotsA = scratch.Path(std::string(c.name) + "-shots-a").string(),
						  shotsB = scratch.Path(std::string(c.name) + "-shots-b").string();
		MachineSetup setup = MachineSetup::Gs(BRISEL_SO);
		setup.engines.ee = c.ee;
		setup.runFolder = RunFolderWithBmpSnapshots(scratch, std::string(c.name) + "-a");
		// Past the vsync after the save, so that its frame has reached the plug-in when the run ends.
		RunLimits limits{c.saveAt + 2};
		limits.endWhenDone = false;
		limits.saveAt = {c.saveAt};
		limits.pauseAt = {c.saveAt};
		limits.atPause = [&](u32) { RequestSnapshot(shotsA); };
		RunReport saved;
		{
			RomMachine machine(c.rom, setup);
			saved = machine.Run(limits);
		}
		// At the frame limit (the scene payload is done by then).
		ASSERT_TRUE(saved.end == RunEnd::FrameLimit || saved.end == RunEnd::Done) << FormatReport(saved);
		ASSERT_EQ(saved.statesAt.size(), 1u) << saved.fault;
		const std::vector<u8> memory = GsMemoryOf(saved.statesAt[0]);
		ASSERT_FALSE(memory.empty()) << "the state holds Brisel's block";
		EXPECT_NE(std::count(memory.begin(), memory.end(), 0), static_cast<long>(memory.size())) << "drawn frames";

		setup.runFolder = RunFolderWithBmpSnapshots(scratch, std::string(c.name) + "-b");
		setup.state = saved.statesAt[0];
		RunLimits reload{2};
		reload.endWhenDone = false;
		reload.saveLoadedState = true;
		reload.pauseAt = {0};
		reload.atPause = [&](u32) { RequestSnapshot(shotsB); };
		RunReport loaded;
		{
			RomMachine machine(c.rom, setup);
			loaded = machine.Run(reload);
		}
		ASSERT_TRUE(loaded.end == RunEnd::FrameLimit || loaded.end == RunEnd::Done) << FormatReport(loaded);
		EXPECT_TRUE(GsMemoryOf(loaded.loadedState) == memory) << "save, load, save";

		const std::string pictureA = shotsA + "/snap001.bmp", pictureB = shotsB + "/snap001.bmp";
		ASSERT_TRUE(std::filesystem::exists(pictureA)) << "no snapshot of the run that saved";
		ASSERT_TRUE(std::filesystem::exists(pictureB)) << "no snapshot of the run that loaded";
		KeepToLookAt(pictureA, std::string("brisel-savestate-") + c.name + "-saved.bmp");
		KeepToLookAt(pictureB, std::string("brisel-savestate-") + c.name + "-loaded.bmp");
		EXPECT_EQ(ReadCommandOutput("identify -format '%m %w %h' '" + pictureB + "'"), "BMP3 640 480");
		EXPECT_GT(ColoursBelowText(pictureA), 8) << "a drawn frame";
		EXPECT_EQ(DifferingPixelsBelowText(pictureA, pictureB, c.fuzz), 0)
			<< "differing by more than " << c.fuzz << "%";
	}
}

// The host's capture command in the middle of a run: started at a vsync, stopped 60 vsyncs later (with the
// machine paused between two frames, as the host's command does it), the file closed when the machine closes
// the plug-in. The compressor named in the settings file answers the codec choice: uncompressed frames, which
// the default answer of a machine without a GUI (FFV1) would not give.
TEST(RomBrisel, ACaptureOf60FramesGivesAFileFfprobeReads)
{
	HoldGlDriversOpen();
	PrivateXServer server;
	ScratchDir scratch("brisel-capture");
	MachineSetup setup = MachineSetup::Gs(BRISEL_SO);
	setup.runFolder = RunFolderWithSettings(scratch, "run", "AviCompressor=DIB\n");
	// Past the start-up picture of the first 80 vsyncs, which is not captured.
	constexpr u32 start = 90, stop = start + 60;
	RunLimits limits{stop + 2};
	limits.endWhenDone = false;
	limits.pauseAt = {start, stop};
	std::vector<s32> answers;
	limits.atPause = [&](u32 vsync)
	{
		ASSERT_NE(GSsetupRecording, nullptr);
		answers.push_back(GSsetupRecording(vsync == start ? 1 : 0, nullptr));
	};
	StreamCapture output(STDOUT_FILENO);
	RunReport report;
	{
		RomMachine machine(ROM_GS_STREAM, setup);
		report = machine.Run(limits);
	}
	const std::string text = output.Text();
	ASSERT_EQ(report.end, RunEnd::FrameLimit) << FormatReport(report);
	EXPECT_EQ(answers, (std::vector<s32>{1, 1}));
	EXPECT_NE(text.find("Brisel: started recording at brisel.avi\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Brisel: stopped recording\n"), std::string::npos) << text;
	EXPECT_NE(text.find("brisel.avi stopped"), std::string::npos) << "closed with the plug-in: " << text;

	const AviProbe probe = ProbeAvi(setup.runFolder + "/brisel.avi");
	EXPECT_EQ(probe.codec, "rawvideo");
	EXPECT_EQ(probe.width, 640);
	EXPECT_EQ(probe.height, 480);
	EXPECT_EQ(probe.rate, "60/1");
	EXPECT_EQ(probe.packets, 60) << "the frames shown between the start and the stop";
}
