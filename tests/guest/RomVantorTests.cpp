// Vantor in the machine's GS slot: the picture payloads' GIF packets go through the GIF FIFO, path 3 and the GS
// worker to the plug-in, which draws or stores them and shows the picture in its window at each vsync. The window lives
// on an X server of the test's own, so that no other test's window can lie over it while the picture is read from the
// screen.

#include "TestDisplay.h"
#include "PrivateXServer.h"
#include "RomMachine.h"
#include "StateDifference.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would change the names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace RomHarness;

namespace
{
// The plug-in's window by its class hint ("Vantor", "KOVAMU_BRISEL"): its title changes to the frame rate at the
// first vsync.
Window FindVantorWindow(Display* display, Window parent)
{
	XClassHint hint = {};
	if (XGetClassHint(display, parent, &hint))
	{
		const bool match = hint.res_name && std::string(hint.res_name) == "Vantor";
		XFree(hint.res_name);
		XFree(hint.res_class);
		if (match)
			return parent;
	}
	Window root, up, *children = nullptr;
	unsigned count = 0;
	Window found = 0;
	if (XQueryTree(display, parent, &root, &up, &children, &count))
	{
		for (unsigned i = 0; i < count && !found; ++i)
			found = FindVantorWindow(display, children[i]);
		if (children)
			XFree(children);
	}
	return found;
}

// Reads the plug-in's window every 50 ms while the machine runs and keeps the last picture that is not
// all one colour (the window is black until the first frame is shown).
class WindowWatcher
{
public:
	explicit WindowWatcher(const std::string& display) : m_thread([this, display] { Watch(display); }) {}
	~WindowWatcher()
	{
		m_stop = true;
		m_thread.join();
	}
	std::vector<u32> Picture(int& width, int& height)
	{
		std::lock_guard lock(m_mutex);
		width = m_width;
		height = m_height;
		return m_picture;
	}

private:
	void Watch(const std::string& name)
	{
		Display* display = OpenTestDisplay(name.c_str());
		if (!display)
			return;
		while (!m_stop)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			// The server is held while the window is looked up and read: the plug-in may destroy its window at any
			// moment, and a request on a window that is gone would end the process through Xlib's error handler.
			XGrabServer(display);
			const Window window = FindVantorWindow(display, DefaultRootWindow(display));
			XWindowAttributes attributes;
			XImage* image = nullptr;
			if (window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
				image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
			XUngrabServer(display);
			XFlush(display);
			if (!image)
				continue;
			std::vector<u32> pixels(static_cast<size_t>(attributes.width) * attributes.height);
			bool varied = false;
			for (int y = 0; y < attributes.height; ++y)
				for (int x = 0; x < attributes.width; ++x)
				{
					pixels[static_cast<size_t>(y) * attributes.width + x] =
						static_cast<u32>(XGetPixel(image, x, y)) & 0xFFFFFF;
					varied |= pixels[static_cast<size_t>(y) * attributes.width + x] != pixels[0];
				}
			XDestroyImage(image);
			if (varied)
			{
				std::lock_guard lock(m_mutex);
				m_picture = std::move(pixels);
				m_width = attributes.width;
				m_height = attributes.height;
			}
		}
		XCloseDisplay(display);
	}
	std::atomic<bool> m_stop{false};
	std::mutex m_mutex;
	std::vector<u32> m_picture;
	int m_width = 0, m_height = 0;
	std::thread m_thread;
};

void SavePng(const std::string& name, int width, int height, const std::vector<u32>& pixels)
{
	const char* dir = std::getenv("TAVRI_SCREENSHOT_DIR");
	const std::string path = (dir ? std::string(dir) + "/" : std::string()) + name;
	std::vector<u8> rgba(pixels.size() * 4);
	for (size_t i = 0; i < pixels.size(); ++i)
	{
		rgba[i * 4] = static_cast<u8>(pixels[i] >> 16);
		rgba[i * 4 + 1] = static_cast<u8>(pixels[i] >> 8);
		rgba[i * 4 + 2] = static_cast<u8>(pixels[i]);
		rgba[i * 4 + 3] = 255;
	}
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = static_cast<png_uint_32>(width);
	image.height = static_cast<png_uint_32>(height);
	image.format = PNG_FORMAT_RGBA;
	png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
}

// Boots a ROM with Vantor in the GS slot (and what the setup adds) on an X server of its own and keeps the last
// picture of its window.
RunReport RunAndWatch(const char* rom, std::vector<u32>& picture, int& width, int& height,
					  const RunLimits& limits = {40}, MachineSetup setup = MachineSetup::Gs(VANTOR_SO))
{
	HoldGlDriversOpen();
	PrivateXServer server;
	WindowWatcher watcher(server.Name());
	RomMachine machine(rom, setup);
	RunReport report = machine.Run(limits);
	picture = watcher.Picture(width, height);
	return report;
}

// The state with the words of Vantor's block that are the host's and not the machine's cleared: the bound context's
// index (a load leaves none bound) and the two context images, which hold the host's pointers.
std::vector<u8> WithoutHostWords(std::vector<u8> state)
{
	static const char tag[] = "Plugin:GS";
	const auto found = std::search(state.begin(), state.end(), tag, tag + sizeof(tag) - 1);
	EXPECT_NE(found, state.end()) << "the state holds the GS block";
	if (found == state.end())
		return state;
	const size_t block = static_cast<size_t>(found - state.begin()) + 32 + 4; // the section's name, the size
	constexpr size_t contextIndex = 32, contextImages = 4196020, blockEnd = 4196548;
	if (block + blockEnd > state.size())
		return state;
	std::fill_n(state.begin() + block + contextIndex, 4, 0);
	std::fill(state.begin() + block + contextImages, state.begin() + block + blockEnd, 0);
	return state;
}
} // namespace

TEST(RomVantor, ThePicturePayloadAppearsInTheVantorWindow)
{
	std::vector<u32> picture;
	int width = 0, height = 0;
	const RunReport report = RunAndWatch(ROM_GS_PICTURE, picture, width, height);
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	ASSERT_EQ(width, 640) << "no picture was shown: " << FormatReport(report);
	ASSERT_EQ(height, 480);
	SavePng("vantor-rom-picture.png", width, height, picture);
	const auto at = [&](int x, int y) { return picture[static_cast<size_t>(y) * width + x]; };
	// The screen's pixels as 0xRRGGBB: the background sprite, the red sprite, the triangle's white corner region.
	EXPECT_EQ(at(10, 10), 0x102040u) << "background";
	EXPECT_EQ(at(630, 470), 0x102040u) << "background";
	EXPECT_EQ(at(64, 48), 0xFF0000u) << "red sprite's first pixel";
	EXPECT_EQ(at(319, 239), 0xFF0000u) << "red sprite's last pixel";
	EXPECT_EQ(at(320, 240), 0x102040u) << "past the red sprite";
	EXPECT_EQ(at(63, 100), 0x102040u) << "left of the red sprite";
	// Inside the triangle, near the green corner green dominates, near the blue one blue.
	const u32 nearGreen = at(405, 80), nearBlue = at(575, 400);
	EXPECT_GT((nearGreen >> 8) & 0xFF, 0xC0u) << std::hex << nearGreen;
	EXPECT_GT(nearBlue & 0xFF, 0xC0u) << std::hex << nearBlue;
}

// An image uploaded into the display buffer lies under no render target: the frame shows GS memory through the
// bilinear CRTC program, which at 1:1 gives every pixel exactly.
TEST(RomVantor, AnUploadedImageIsShownPixelForPixel)
{
	std::vector<u32> picture;
	int width = 0, height = 0;
	const RunReport report = RunAndWatch(ROM_GS_IMAGE, picture, width, height);
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	ASSERT_EQ(width, 640) << "no picture was shown: " << FormatReport(report);
	ASSERT_EQ(height, 480);
	SavePng("vantor-rom-image.png", width, height, picture);
	// The payload's pixels: the xorshift32 sequence, in GS memory as 0xAABBGGRR.
	u32 x = 0x12345678;
	int wrong = 0;
	for (size_t i = 0; i < picture.size(); ++i)
	{
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		const u32 want = ((x & 0xFF) << 16) | (x & 0xFF00) | ((x >> 16) & 0xFF);
		// The opening's "bilinear filtering" message lies over the top rows: its yellow text and black shadow.
		const bool message = i < 40 * 640 && (picture[i] == 0xFFFF30 || picture[i] == 0);
		if (picture[i] != want && !message && wrong++ < 4)
			ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << "): " << std::hex << picture[i] << " for "
						  << want;
	}
	EXPECT_EQ(wrong, 0);
}

// The machine's savestate holds Vantor's block, taken through the plug-in manager on the GS worker (the render
// targets written back into GS memory first); loaded into the next machine in place of its reset, it brings the
// picture back without drawing it again, and a save right after the load gives the same bytes.
TEST(RomVantor, ASavestateBringsThePictureBackIntoTheNextMachine)
{
	std::vector<u32> before, after;
	int width = 0, height = 0, width2 = 0, height2 = 0;
	RunLimits limits{40};
	limits.saveState = true;
	const RunReport saved = RunAndWatch(ROM_GS_PICTURE, before, width, height, limits);
	ASSERT_EQ(saved.end, RunEnd::Done) << FormatReport(saved);
	ASSERT_FALSE(saved.state.empty()) << saved.fault;
	ASSERT_EQ(width, 640) << "no picture was shown: " << FormatReport(saved);

	MachineSetup setup = MachineSetup::Gs(VANTOR_SO);
	setup.state = saved.state;
	RunLimits reload{6};
	reload.endWhenDone = false;
	reload.saveLoadedState = true;
	const RunReport loaded = RunAndWatch(ROM_GS_PICTURE, after, width2, height2, reload, setup);
	ASSERT_NE(loaded.end, RunEnd::Fault) << FormatReport(loaded);
	EXPECT_TRUE(loaded.EeLines().empty()) << "the ROM did not boot again, so it drew nothing";
	EXPECT_EQ(StateDifference(WithoutHostWords(saved.state), WithoutHostWords(loaded.loadedState)), "")
		<< "save, load, save";
	ASSERT_EQ(width2, 640) << "no picture was shown after the load: " << FormatReport(loaded);
	ASSERT_EQ(height2, height);
	SavePng("vantor-rom-reloaded.png", width2, height2, after);
	int differ = 0;
	for (size_t i = 0; i < after.size(); ++i)
		if (after[i] != before[i] && i >= 40 * 640 && differ++ < 4) // below the opening's message
			ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << "): " << std::hex << after[i] << " for "
						  << before[i];
	EXPECT_EQ(differ, 0);
}
