/*
 * Exercises the built pad plug-in as a shared library, from its exported names to what an unload
 * leaves behind. One test compares the symbol list, one goes through SysCorePlugins and the PAD
 * pointers that loading binds, and the parameterised one uses dlopen directly, so that it decides
 * itself when the library goes. The tests that load the plug-in first make a scratch directory the
 * current one. That setting belongs to the whole process, so the old path is put back as the last
 * step.
 */
#include "System/SysCorePlugins.h"

#include "PluginInterface.h"
#include "ScratchDir.h"
#include "SharedLibraryExports.h"
#include "TestDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
TEST(KestinLibrary, ExportsExactlyThePadInterfaceUndecorated)
{
	// Whole sets are compared, so an extra exported symbol fails the test just as a missing one
	// does.
	const std::set<std::string> expected = {
		"KOVAgetLibType",    "KOVAgetLibName", "KOVAgetLibVersion2", "PSEgetLibType", "PSEgetLibName",
		"PSEgetLibVersion",  "PADinit",        "PADshutdown",        "PADopen",       "PADclose",
		"PADkeyEvent",       "PADfreeze",      "PADconfigure",       "PADabout",      "PADtest",
		"PADsetSettingsDir", "PADquery",       "PADstartPoll",       "PADpoll",       "PADsetSlot",
		"PADqueryMtap",      "PADupdate",      "PADreadPort1",       "PADreadPort2"};
	EXPECT_EQ(DefinedExports(TAVRI_NM, KESTIN_SO), expected);
}

// Loaded, identified, initialised and polled through the host's plug-in manager and its bound pointers.
TEST(KestinLibrary, LoadsThroughTheManagerAndAnswersAPoll)
{
	ScratchDir dir("kestin-library");
	const std::filesystem::path old = std::filesystem::current_path();
	std::filesystem::current_path(dir.Root());
	{
		// The inner block destroys the manager before the old current directory comes back, so its
		// destructor still runs in the scratch directory.
		SysCorePlugins plugins;
		plugins.LoadOne(PluginId_PAD, wxString::FromUTF8(KESTIN_SO));
		EXPECT_EQ(plugins.GetName(PluginId_PAD), L"Kestin svn (r4797)");
		EXPECT_EQ(plugins.GetVersion(PluginId_PAD), L"0.10.0");
		plugins.InitOne(PluginId_PAD);
		EXPECT_TRUE(plugins.IsInitialized(PluginId_PAD));
		EXPECT_EQ(plugins.StateSize(PluginId_PAD), 140);
		std::vector<uint8_t> block(140);
		plugins.SaveToBlock(PluginId_PAD, block.data());
		// Eight bytes are compared, the seven letters and the terminating zero, which puts the
		// value checked next at byte 8.
		EXPECT_EQ(std::memcmp(block.data(), "PadMode", 8), 0);
		EXPECT_EQ(block[8], 2);
		ASSERT_NE(PADsetSlot, nullptr);
		EXPECT_EQ(PADsetSlot(1, 1), 1);
		EXPECT_EQ(PADsetSlot(1, 5), 0);
		ASSERT_NE(PADqueryMtap, nullptr);
		EXPECT_EQ(PADqueryMtap(1), 0);
		plugins.ShutdownOne(PluginId_PAD);
		plugins.UnloadOne(PluginId_PAD);
	}
	std::filesystem::current_path(old);
}

size_t OpenFileCount()
{
	// Every entry is one open descriptor of this process. The iterator's own descriptor is listed
	// too, in both counts alike, so compare two results and don't read one as an exact number.
	return static_cast<size_t>(
		std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

template <typename Fn>
Fn Export(void* library, const char* name)
{
	void* symbol = dlsym(library, name);
	// ASSERT cannot stand here, because it returns without a value and this function has to return
	// one. A missing symbol is reported by name and comes back as null.
	EXPECT_NE(symbol, nullptr) << name;
	return reinterpret_cast<Fn>(symbol);
}

struct UnloadCase
{
	const char* name;
	bool hostClosesAndShutsDown;
	const char* log;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const UnloadCase& unloadCase, std::ostream* out)
{
	*out << unloadCase.name;
}

class KestinUnload : public testing::TestWithParam<UnloadCase>
{
};

// A host that unloads the library while the plug-in is still open (twice) and initialised: the library closes
// and shuts itself down on its way out, stops watching the window and leaves no connection or file open. After
// the host's own close and shutdown there is nothing left to do.
TEST_P(KestinUnload, LeavesNothingOpenBehind)
{
	const UnloadCase& param = GetParam();
	ScratchDir dir("kestin-unload");
	const std::filesystem::path old = std::filesystem::current_path();
	std::filesystem::current_path(dir.Root());
	// The directory and the settings file exist before the library is loaded, so logging is on and
	// has somewhere to write when PADinit runs.
	std::filesystem::create_directory("logs");
	dir.Write("Kestin.ini", std::string("[General Settings]\nLogging=1\n"));

	Display* display = OpenTestDisplay();
	ASSERT_NE(display, nullptr) << "this test needs an X display";
	const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
	XSync(display, False);
	// Counted after the test's own display connection is open, so that connection is in both
	// counts and cancels out.
	const size_t filesBefore = OpenFileCount();

	void* library = dlopen(KESTIN_SO, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	Export<void(TV_CALLBACK*)(const char*)>(library, "PADsetSettingsDir")(dir.Root().c_str());
	EXPECT_EQ(Export<int32_t(TV_CALLBACK*)(uint32_t)>(library, "PADinit")(1), 0);
	auto open = Export<int32_t(TV_CALLBACK*)(uintptr_t*)>(library, "PADopen");
	uintptr_t handle = window;
	ASSERT_EQ(open(&handle), 0);
	// The expected log has one "opened" and one "closed" line for these two opens, so a nested
	// open succeeds without logging again.
	ASSERT_EQ(open(&handle), 0);
	XWindowAttributes watched;
	// all_event_masks joins the selections of all clients. The test selects nothing on the window
	// itself, so a non-zero mask comes from the plug-in's connection.
	ASSERT_TRUE(XGetWindowAttributes(display, window, &watched));
	EXPECT_NE(watched.all_event_masks, 0) << "the plug-in watches the window it was opened on";
	if (param.hostClosesAndShutsDown)
	{
		Export<void(TV_CALLBACK*)()>(library, "PADclose")();
		Export<void(TV_CALLBACK*)()>(library, "PADclose")();
		Export<void(TV_CALLBACK*)()>(library, "PADshutdown")();
	}

	ASSERT_EQ(dlclose(library), 0) << dlerror();
	// RTLD_NOLOAD gives a handle only if the library is still resident. A successful dlclose alone
	// would not show that, since it may just lower the reference count.
	EXPECT_EQ(dlopen(KESTIN_SO, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stays loaded";

	EXPECT_EQ(OpenFileCount(), filesBefore) << "the plug-in's X connection or a device is left open";
	std::ifstream log(dir.Path("logs/padLog.txt"), std::ios::binary);
	const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
	EXPECT_EQ(text, param.log);
	XWindowAttributes after;
	ASSERT_TRUE(XGetWindowAttributes(display, window, &after));
	EXPECT_EQ(after.all_event_masks, 0) << "nothing watches the window any more";

	XDestroyWindow(display, window);
	XCloseDisplay(display);
	std::filesystem::current_path(old);
}

// Both cases expect the same text: the unload must supply the lines the host did not cause, and
// must not repeat those it did.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinUnload,
	testing::Values(UnloadCase{"StillOpen", false,
							   "Kestin initialized\n\nKestin opened\n\nKestin closed\n\nKestin shutdown.\n\n"},
					UnloadCase{"ClosedByTheHost", true,
							   "Kestin initialized\n\nKestin opened\n\nKestin closed\n\nKestin shutdown.\n\n"}),
	[](const testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });
} // namespace
