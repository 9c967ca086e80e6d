// Pictures of Brisel: the synthetic scene of the test ROM (payloads/ee_gs_scenes.S: sprites, triangles, textured
// sprites in every storage format, CLUT textures, blends), its recorded GS calls replayed into the plug-in on an X
// server of the test's own, snapshotted through GSmakeSnapshot as JPEG and as BMP and compared with the picture
// stored in goldens/ (made once, looked at, checked against what the GS draws for the scene); and the window with
// the frame-rate text.

#include "GsPluginReplay.h"
#include "PrivateXServer.h"
#include "RomMachine.h"
#include "ScratchDir.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Last: it includes Xlib, whose macros (None, Bool, Status) would change the names in the headers above.
#include "TopLevelWindow.h"
#include <X11/keysym.h>

using namespace RomHarness;

namespace
{
std::string Output(const std::string& command)
{
	std::string text;
	if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
	{
		char buffer[256];
		while (std::fgets(buffer, sizeof(buffer), pipe))
			text += buffer;
		pclose(pipe);
	}
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.pop_back();
	return text;
}

// A picture as the comparison sees it, written to out: without alpha (the BMP snapshot keeps the GS alpha of each
// pixel) and cut below the text line the snapshot writes over the frame (the plug-in's name and its varying frame
// rate).
std::string Normalized(const std::string& picture, const std::string& out)
{
	return Output("convert '" + picture + "' -alpha off -crop 640x440+0+40 +repage '" + out + "'");
}

// Pixels that differ by more than fuzz (per cent of the colour range), as ImageMagick counts them; -1 when the
// pictures could not be compared.
long DifferingPixels(const std::string& a, const std::string& b, int fuzz)
{
	const std::string text =
		Output("compare -metric AE -fuzz " + std::to_string(fuzz) + "% '" + a + "' '" + b + "' null:");
	char* end = nullptr;
	const long count = std::strtol(text.c_str(), &end, 10);
	return end != text.c_str() ? count : -1;
}

std::vector<GsReplayCall> RecordScene()
{
	RomMachine machine(ROM_GS_SCENES);
	const RunReport report = machine.Run();
	EXPECT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	return GsReplayCalls(report.gsCalls);
}

// The plug-in's settings ("inis/brisel.ini") and log are the current folder's: a folder of the test's own, with
// the snapshot option (bit 0x4: BMP, else JPEG).
class InSettingsFolder
{
public:
	InSettingsFolder(const std::string& folder, bool bmp) : m_before(std::filesystem::current_path())
	{
		std::filesystem::create_directories(folder + "/inis");
		std::ofstream(folder + "/inis/brisel.ini") << "[Settings]\nOptions=" << (bmp ? 4 : 0) << "\n";
		std::filesystem::current_path(folder);
	}
	~InSettingsFolder() { std::filesystem::current_path(m_before); }

private:
	std::filesystem::path m_before;
};

// Opens the plug-in and replays the scene into it, past the start-up picture that the frame output shows for the
// first 80 vsyncs; the last vsync, to go on with. Its kind is not Vsync when the plug-in did not open.
GsReplayCall ShowScene(GsPluginReplay& plugin, const std::vector<GsReplayCall>& calls)
{
	GsReplayCall vsync{GsReplayCall::Reset, 0, {}};
	EXPECT_EQ(plugin.Error(), "");
	testing::internal::CaptureStdout();
	const bool opened = plugin.Open();
	testing::internal::GetCapturedStdout();
	if (!opened)
		return vsync;
	for (const GsReplayCall& call : calls)
	{
		plugin.Call(call);
		if (call.kind == GsReplayCall::Vsync)
			vsync = call;
	}
	for (int i = 0; i < 90 && vsync.kind == GsReplayCall::Vsync; ++i)
		plugin.Call(vsync);
	return vsync;
}

void Close(GsPluginReplay& plugin)
{
	testing::internal::CaptureStdout();
	plugin.Close();
	testing::internal::GetCapturedStdout();
}

// Snapshots the next frame of the scene; the snapshot's path, empty when none was written.
std::string Snapshot(const std::vector<GsReplayCall>& calls, bool bmp, const std::string& folder)
{
	InSettingsFolder in(folder, bmp);
	GsPluginReplay plugin(BRISEL_SO);
	const GsReplayCall vsync = ShowScene(plugin, calls);
	if (vsync.kind != GsReplayCall::Vsync)
		return {};
	const std::string path = folder + "/shots/snap001." + (bmp ? "bmp" : "jpg");
	plugin.MakeSnapshot((folder + "/shots/").c_str());
	for (int i = 0; i < 10 && !(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0); ++i)
		plugin.Call(vsync);
	Close(plugin);
	return std::filesystem::exists(path) ? path : std::string();
}

std::string LookPath(const std::string& name)
{
	const char* dir = std::getenv("TAVRI_SCREENSHOT_DIR");
	return (dir ? std::string(dir) + "/" : std::string()) + name;
}

// Pixels of the frame-rate text's colour (0xC0FFFF) in the window's top left corner, where the text goes.
int FrameRateTextPixels(Display* display, Window window)
{
	XImage* image = XGetImage(display, window, 0, 0, 120, 40, AllPlanes, ZPixmap);
	if (!image)
		return 0;
	int count = 0;
	for (int y = 0; y < 40; ++y)
		for (int x = 0; x < 120; ++x)
			count += (XGetPixel(image, x, y) & 0xFFFFFF) == 0xC0FFFF;
	XDestroyImage(image);
	return count;
}
} // namespace

TEST(RomBriselPictures, TheSceneSnapshotsAsJpegAndBmpMatchTheStoredPicture)
{
	const std::vector<GsReplayCall> calls = RecordScene();
	ASSERT_FALSE(calls.empty());
	HoldGlDriversOpen();
	PrivateXServer server;
	ScratchDir folder("brisel-pictures");
	struct Case
	{
		bool bmp;
		const char* format;
		int fuzz;     // per cent
		long allowed; // pixels of the 640 x 440 compared
	} cases[] = {
		// llvmpipe draws the scene exactly (0 pixels differ at fuzz 0); a little room for the triangles' edges.
		{true, "BMP3", 2, 50},
		// JPEG's blocks blur the edges of the scene's squares (341 pixels at fuzz 2, none at 10).
		{false, "JPEG", 15, 50},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.format);
		const std::string path = Snapshot(calls, c.bmp, folder.Path(c.format).string());
		ASSERT_FALSE(path.empty()) << "no snapshot was written";
		std::filesystem::copy_file(path, LookPath(std::string("brisel-scene.") + (c.bmp ? "bmp" : "jpg")),
								   std::filesystem::copy_options::overwrite_existing);
		EXPECT_EQ(Output("identify -format '%m %w %h' '" + path + "'"), std::string(c.format) + " 640 480");
		const std::string ours = folder.Path(std::string(c.format) + "-ours.png").string(),
						  stored = folder.Path(std::string(c.format) + "-stored.png").string();
		EXPECT_EQ(Normalized(path, ours), "");
		EXPECT_EQ(Normalized(BRISEL_SCENE_PNG, stored), "");
		const long differ = DifferingPixels(ours, stored, c.fuzz);
		EXPECT_GE(differ, 0) << "compare could not read the pictures";
		EXPECT_LE(differ, c.allowed) << "pixels differ by more than " << c.fuzz << "%";
	}
}

// Shift+F7 on the plug-in's window turns on the frame-rate text, which the next frames show in the window's top
// left corner; the window's picture is kept to look at.
TEST(RomBriselPictures, ShiftF7ShowsTheFrameRateInTheWindow)
{
	const std::vector<GsReplayCall> calls = RecordScene();
	ASSERT_FALSE(calls.empty());
	HoldGlDriversOpen();
	PrivateXServer server;
	ScratchDir folder("brisel-fps");
	InSettingsFolder in(folder.Path("").string(), false);
	GsPluginReplay plugin(BRISEL_SO);
	const GsReplayCall vsync = ShowScene(plugin, calls);
	ASSERT_EQ(vsync.kind, GsReplayCall::Vsync) << "the plug-in did not open";
	Display* display = OpenTestDisplay(server.Name().c_str());
	ASSERT_NE(display, nullptr);
	const Window window = FindTopLevelWindowOfClass(display, "KOVAMU_BRISEL");
	ASSERT_NE(window, 0u);
	EXPECT_EQ(FrameRateTextPixels(display, window), 0) << "no text before the key";

	XEvent key = {};
	key.xkey.type = KeyPress;
	key.xkey.display = display;
	key.xkey.window = window;
	key.xkey.root = DefaultRootWindow(display);
	key.xkey.state = ShiftMask;
	key.xkey.keycode = XKeysymToKeycode(display, XK_F7);
	key.xkey.same_screen = True;
	XSendEvent(display, window, True, KeyPressMask, &key);
	XSync(display, False);
	// The plug-in takes the key at its next vsync; the text is drawn from then on.
	int text = 0;
	for (int i = 0; i < 100 && text == 0; ++i)
	{
		plugin.Call(vsync);
		XSync(display, False);
		text = FrameRateTextPixels(display, window);
	}
	EXPECT_GT(text, 20) << "the frame-rate text in the top left corner";
	std::system(("import -display " + server.Name() + " -window " + std::to_string(window) + " '" +
				 LookPath("brisel-window-fps.png") + "'")
					.c_str());
	XCloseDisplay(display);
	Close(plugin);
}
