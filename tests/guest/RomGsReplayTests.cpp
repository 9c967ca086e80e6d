// The two GS plug-ins against each other on what the test ROM makes them keep: the GS calls of a run of the
// transfer payload, recorded by the recording GS plug-in, are replayed into Brisel and into Vantor, and at every
// vsync their GS memory and CLUT copy (read from their savestate blocks) and the bytes of every read-back must be
// the same. Where the two plug-ins' own rules give different memory, the difference is listed below as an
// exception with the rule; any other difference fails.

#include "GsMemoryLayout.h"
#include "GsPluginReplay.h"
#include "PrivateXServer.h"
#include "RomMachine.h"
#include "ScratchDir.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Last: it includes Xlib, whose macros (None, Bool, Status) would change the names in the headers above.
#include "TopLevelWindow.h"

using namespace RomHarness;

namespace
{
// A rectangle of a buffer in GS memory whose pixels' bytes one plug-in writes and the other does not (or writes
// differently), with the rule that makes it so.
struct ReplayException
{
	const char* rule;
	u32 psm, bp, bw, x, y, w, h; // bw in pixels
};

// The copies of the transfer payload (payloads/ee_gs_transfers.S) whose results follow from the two plug-ins'
// rules for local-to-local copies.
const ReplayException Exceptions[] = {
	{"PSMCT32 copy of width 3: Brisel copies 2-pixel steps and nothing when the width is not a multiple of 2, "
	 "Vantor copies exactly the rectangle whatever its width",
	 0x00, 0x2000, 128, 8, 20, 3, 4},
	{"PSMCT16 to PSMCT32: Brisel has no such pair and copies nothing, Vantor writes each 16-bit value through the "
	 "PSMCT32 writer",
	 0x00, 0x2140, 128, 16, 8, 16, 8},
};

// Marks the bytes a rectangle's pixels occupy: every pixel written with all bits set into an empty memory.
std::vector<u8> ExceptionMask(const ReplayException& e)
{
	std::vector<u8> probe(GsPluginReplay::MemorySize + 0x10000, 0);
	for (u32 y = e.y; y < e.y + e.h; ++y)
		for (u32 x = e.x; x < e.x + e.w; ++x)
			WritePixelTable[e.psm](probe.data(), static_cast<s32>(x), static_cast<s32>(y), 0xFFFFFFFF, e.bp, e.bw);
	probe.resize(GsPluginReplay::MemorySize);
	return probe;
}

std::string Hex(u32 value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%06X", value);
	return text;
}

// The plug-ins' settings and logs go to a scratch folder, the current folder while this lives.
class InScratchFolder
{
public:
	explicit InScratchFolder(const std::string& prefix) : m_folder(prefix), m_before(std::filesystem::current_path())
	{
		std::filesystem::current_path(m_folder.Path(""));
	}
	~InScratchFolder() { std::filesystem::current_path(m_before); }

private:
	ScratchDir m_folder;
	std::filesystem::path m_before;
};

struct Checkpoint
{
	std::vector<u8> memory;
	std::vector<u8> clut;
};

// Records the payload's run, then replays it into one plug-in: a checkpoint at every vsync (or only one after the
// last call), the bytes of every read-back.
struct Replayed
{
	std::vector<Checkpoint> checkpoints;
	std::vector<std::vector<u8>> reads;
	// GS memory and the CLUT copy after the last call stayed as they were through GSreset, then through
	// GSgifSoftReset of all three paths.
	bool resetKeeps = false, softResetKeeps = false;
};

bool SameMemoryAndClut(GsPluginReplay& plugin, const std::vector<u8>& before)
{
	const std::vector<u8>& now = plugin.Freeze();
	const size_t bytes = GsPluginReplay::MemoryOffset + GsPluginReplay::MemorySize + GsPluginReplay::ClutSize;
	return std::equal(before.begin() + GsPluginReplay::MemoryOffset, before.begin() + bytes,
					  now.begin() + GsPluginReplay::MemoryOffset);
}

Replayed Replay(const std::string& library, const std::vector<GsReplayCall>& calls, bool everyVsync = true)
{
	Replayed out;
	InScratchFolder folder("gs-replay");
	{
		GsPluginReplay plugin(library);
		EXPECT_EQ(plugin.Error(), "") << library;
		if (plugin.Error().empty() && plugin.Open())
		{
			for (const GsReplayCall& call : calls)
			{
				std::vector<u8> read;
				plugin.Call(call, &read);
				if (call.kind == GsReplayCall::ReadFifo)
					out.reads.push_back(std::move(read));
				if (call.kind != GsReplayCall::Vsync || !everyVsync)
					continue;
				plugin.Freeze();
				out.checkpoints.push_back({{plugin.Memory(), plugin.Memory() + GsPluginReplay::MemorySize},
										   {plugin.Clut(), plugin.Clut() + GsPluginReplay::ClutSize}});
			}
			const std::vector<u8> before = plugin.Freeze();
			if (!everyVsync)
				out.checkpoints.push_back({{plugin.Memory(), plugin.Memory() + GsPluginReplay::MemorySize},
										   {plugin.Clut(), plugin.Clut() + GsPluginReplay::ClutSize}});
			plugin.Call({GsReplayCall::Reset, 0, {}});
			out.resetKeeps = SameMemoryAndClut(plugin, before);
			plugin.Call({GsReplayCall::SoftReset, 7, {}});
			out.softResetKeeps = SameMemoryAndClut(plugin, before);
			plugin.Close();
		}
		else
			ADD_FAILURE() << library << " did not open";
	}
	return out;
}

std::vector<GsReplayCall> RecordTransfers()
{
	RomMachine machine(ROM_GS_TRANSFERS);
	const RunReport report = machine.Run();
	EXPECT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	EXPECT_EQ(report.ee.status, 0u);
	return GsReplayCalls(report.gsCalls);
}

} // namespace

TEST(RomGsReplay, BriselAndVantorKeepTheSameGsMemoryClutAndReadBacks)
{
	const std::vector<GsReplayCall> calls = RecordTransfers();
	size_t reads = 0, vsyncs = 0;
	for (const GsReplayCall& c : calls)
	{
		reads += c.kind == GsReplayCall::ReadFifo;
		vsyncs += c.kind == GsReplayCall::Vsync;
	}
	// The payload reads 13 rectangles back through VIF1 and waits for 10 vblanks.
	ASSERT_GE(reads, 13u) << "VIF1 handed the read-backs to the GS plug-in";
	ASSERT_GE(vsyncs, 10u);

	HoldGlDriversOpen();
	PrivateXServer server;
	const Replayed brisel = Replay(BRISEL_SO, calls);
	const Replayed vantor = Replay(VANTOR_SO, calls);
	ASSERT_EQ(brisel.checkpoints.size(), vsyncs);
	ASSERT_EQ(vantor.checkpoints.size(), vsyncs);
	ASSERT_EQ(brisel.reads.size(), reads);
	ASSERT_EQ(vantor.reads.size(), reads);

	std::vector<u8> excepted(GsPluginReplay::MemorySize, 0);
	std::vector<std::vector<u8>> masks;
	for (const ReplayException& e : Exceptions)
	{
		masks.push_back(ExceptionMask(e));
		for (size_t i = 0; i < excepted.size(); ++i)
			excepted[i] |= masks.back()[i];
	}
	std::vector<bool> seen(std::size(Exceptions), false);
	for (size_t c = 0; c < vsyncs; ++c)
	{
		const std::vector<u8>& a = brisel.checkpoints[c].memory;
		const std::vector<u8>& b = vantor.checkpoints[c].memory;
		int reported = 0;
		for (size_t i = 0; i < a.size(); ++i)
		{
			if (a[i] == b[i])
				continue;
			if (!excepted[i])
			{
				if (reported++ < 8)
					ADD_FAILURE() << "vsync " << c << ": GS memory " << Hex(static_cast<u32>(i)) << " Brisel "
								  << Hex(a[i]) << ", Vantor " << Hex(b[i]);
				continue;
			}
			for (size_t e = 0; e < masks.size(); ++e)
				seen[e] = seen[e] || masks[e][i];
		}
		EXPECT_EQ(reported, 0) << "bytes of GS memory differ at vsync " << c;
		EXPECT_EQ(brisel.checkpoints[c].clut, vantor.checkpoints[c].clut) << "the CLUT copy at vsync " << c;
	}
	// Every exception is one the replay shows: a rule that no longer makes a difference leaves the list.
	for (size_t e = 0; e < masks.size(); ++e)
		EXPECT_TRUE(seen[e]) << Exceptions[e].rule;
	for (size_t r = 0; r < reads; ++r)
		EXPECT_EQ(brisel.reads[r], vantor.reads[r]) << "read-back " << r;

	EXPECT_TRUE(brisel.resetKeeps && vantor.resetKeeps) << "GSreset keeps GS memory and the CLUT copy";
	EXPECT_TRUE(brisel.softResetKeeps && vantor.softResetKeeps) << "GSgifSoftReset keeps them";

	// And what they agree on is the payload's work: its first pixel (the first xorshift32 step from 0x12345678)
	// at (32, 16) of the PSMCT32 buffer, in the first read-back too, and a loaded CLUT.
	u32 first = 0x12345678;
	first ^= first << 13;
	first ^= first >> 17;
	first ^= first << 5;
	const std::vector<u8>& last = brisel.checkpoints.back().memory;
	EXPECT_EQ(ReadPixelTable[0x00](last.data(), 32, 16, 0x200, 128), first);
	u32 readFirst = 0;
	std::memcpy(&readFirst, brisel.reads[0].data(), 4);
	EXPECT_EQ(readFirst, first);
	EXPECT_NE(brisel.checkpoints.back().clut, std::vector<u8>(GsPluginReplay::ClutSize, 0));
}

// The other GS payloads, recorded and replayed into both plug-ins as the transfers are: after the last call GS
// memory and the CLUT copy are the same in both, apart from the frame buffer that the drawing payloads draw into
// (base 0, 640 x 480 PSMCT32; their depth buffer is masked): drawn pixels are each renderer's own, so there only
// what the uploads and CLUT loads left outside it is compared (the scenes' textures in every storage format and
// their CLUTs, the stream's texture).
TEST(RomGsReplay, EveryOtherGsPayloadLeavesTheSameMemoryAndClutOutsideWhatItDraws)
{
	const struct
	{
		const char* name;
		const char* rom;
		bool draws;
		size_t written; // bytes at least that are not zero among those compared: the payload's uploads
	} cases[] = {
		{"frame", ROM_GS_FRAME, false, 0},     {"image", ROM_GS_IMAGE, false, 1200000},
		{"picture", ROM_GS_PICTURE, true, 0},  {"packed", ROM_GS_PACKED, true, 0},
		{"scenes", ROM_GS_SCENES, true, 5000}, {"stream", ROM_GS_STREAM, true, 16000},
	};
	const ReplayException frameBuffer{"the frame buffer drawn into", 0x00, 0, 640, 0, 0, 640, 480};
	const std::vector<u8> drawn = ExceptionMask(frameBuffer);
	HoldGlDriversOpen();
	PrivateXServer server;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<GsReplayCall> calls;
		{
			RomMachine machine(c.rom);
			const RunReport report = machine.Run();
			ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
			calls = GsReplayCalls(report.gsCalls);
		}
		testing::internal::CaptureStdout();
		const Replayed brisel = Replay(BRISEL_SO, calls, false);
		const Replayed vantor = Replay(VANTOR_SO, calls, false);
		testing::internal::GetCapturedStdout();
		ASSERT_EQ(brisel.checkpoints.size(), 1u);
		ASSERT_EQ(vantor.checkpoints.size(), 1u);
		const std::vector<u8>& a = brisel.checkpoints[0].memory;
		const std::vector<u8>& b = vantor.checkpoints[0].memory;
		int reported = 0;
		size_t written = 0;
		for (size_t i = 0; i < a.size(); ++i)
		{
			if (c.draws && drawn[i])
				continue;
			written += a[i] != 0;
			if (a[i] != b[i] && reported++ < 8)
				ADD_FAILURE() << "GS memory " << Hex(static_cast<u32>(i)) << " Brisel " << Hex(a[i]) << ", Vantor "
							  << Hex(b[i]);
		}
		EXPECT_EQ(reported, 0) << "bytes of GS memory differ";
		EXPECT_GE(written, c.written) << "the uploads are in GS memory";
		EXPECT_EQ(brisel.checkpoints[0].clut, vantor.checkpoints[0].clut) << "the CLUT copy";
	}
}

// In the middle of the stream payload's frames (render targets drawn, textures uploaded), neither GSreset nor
// GSgifSoftReset of all paths nor a device made again at a new window size (the window resized through X, which
// the plug-in takes up at its next vsync) changes GS memory or the CLUT copy.
TEST(RomGsReplay, ResetsAndADeviceRecreationKeepBriselsGsMemory)
{
	std::vector<GsReplayCall> calls;
	{
		RomMachine machine(ROM_GS_STREAM);
		const RunReport report = machine.Run(RunLimits{60});
		ASSERT_NE(report.end, RunEnd::Fault) << FormatReport(report);
		calls = GsReplayCalls(report.gsCalls);
	}
	const auto lastVsync =
		std::find_if(calls.rbegin(), calls.rend(), [](const GsReplayCall& c) { return c.kind == GsReplayCall::Vsync; });
	ASSERT_NE(lastVsync, calls.rend());
	const GsReplayCall vsync = *lastVsync;

	HoldGlDriversOpen();
	PrivateXServer server;
	InScratchFolder folder("gs-replay-reset");
	{
		GsPluginReplay plugin(BRISEL_SO);
		ASSERT_EQ(plugin.Error(), "");
		testing::internal::CaptureStdout();
		const bool opened = plugin.Open();
		testing::internal::GetCapturedStdout();
		ASSERT_TRUE(opened);
		for (const GsReplayCall& call : calls)
			plugin.Call(call);
		const std::vector<u8> kept = plugin.Freeze();
		EXPECT_NE(std::count(kept.begin() + GsPluginReplay::MemoryOffset,
							 kept.begin() + GsPluginReplay::MemoryOffset + GsPluginReplay::MemorySize, 0),
				  static_cast<long>(GsPluginReplay::MemorySize))
			<< "the frames are in GS memory";
		plugin.Call({GsReplayCall::Reset, 0, {}});
		EXPECT_TRUE(SameMemoryAndClut(plugin, kept)) << "GSreset";
		plugin.Call({GsReplayCall::SoftReset, 7, {}});
		EXPECT_TRUE(SameMemoryAndClut(plugin, kept)) << "GSgifSoftReset";

		Display* display = OpenTestDisplay(server.Name().c_str());
		ASSERT_NE(display, nullptr);
		const Window window = FindTopLevelWindowOfClass(display, "KOVAMU_BRISEL");
		ASSERT_NE(window, 0u);
		XResizeWindow(display, window, 800, 600);
		XSync(display, False);
		// The device and its objects are made again (which the plug-in reports) at a vsync once the resize has
		// reached the plug-in's own connection.
		bool recreated = false;
		for (int i = 0; i < 200 && !recreated; ++i)
		{
			testing::internal::CaptureStdout();
			plugin.Call(vsync);
			recreated = testing::internal::GetCapturedStdout().find("Creating effects") != std::string::npos;
		}
		XCloseDisplay(display);
		EXPECT_TRUE(recreated) << "the device was made again at 800 x 600";
		EXPECT_TRUE(SameMemoryAndClut(plugin, kept)) << "the device made again";

		testing::internal::CaptureStdout();
		plugin.Close();
		testing::internal::GetCapturedStdout();
	}
}
