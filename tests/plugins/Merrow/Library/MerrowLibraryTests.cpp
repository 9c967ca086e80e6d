/*
 * Checks the built pad plug-in as a shared object, from its symbol table up to a running poll. The
 * first test compares the exported names, the second calls the identification functions through
 * dlsym, and the third drives the library through the host's SysCorePlugins, where bare names such
 * as PADopen are pointers the host binds. That third test depends on its order: load, settings
 * directory, init, open, poll, close, shutdown, unload. It ends by checking that the library has
 * left the process and that the descriptor count is back where it began.
 */
#include "System/SysCorePlugins.h"

#include "PluginInterface.h"
#include "ScratchDir.h"
#include "SharedLibraryExports.h"

#include <dlfcn.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{
TEST(MerrowLibrary, ExportsExactlyItsPadInterfaceUndecorated)
{
	const std::set<std::string> expected = {"KOVAgetLibType", "KOVAgetLibName", "KOVAgetLibVersion2",
											"PSEgetLibType",  "PSEgetLibName",  "PSEgetLibVersion",
											"PADinit",        "PADshutdown",    "PADopen",
											"PADclose",       "PADkeyEvent",    "PADconfigure",
											"PADabout",       "PADtest",        "PADsetSettingsDir",
											"PADquery",       "PADstartPoll",   "PADpoll",
											"PADreadPort1",   "PADreadPort2"};
	EXPECT_EQ(DefinedExports(TAVRI_NM, MERROW_SO), expected);
}

template <typename Fn>
Fn Export(void* library, const char* name)
{
	void* symbol = dlsym(library, name);
	// EXPECT and not ASSERT: gtest's fatal checks return without a value, which does not compile
	// in a function that returns a pointer.
	EXPECT_NE(symbol, nullptr) << name;
	return reinterpret_cast<Fn>(symbol);
}

TEST(MerrowLibrary, IdentifiesItselfInBothInterfaces)
{
	void* library = dlopen(MERROW_SO, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	EXPECT_EQ(Export<uint32_t(TV_CALLBACK*)()>(library, "KOVAgetLibType")(), uint32_t{PluginType_PAD});
	EXPECT_STREQ(Export<const char*(TV_CALLBACK*)()>(library, "KOVAgetLibName")(), "Merrow PAD Pressure Mod");
	EXPECT_EQ(Export<uint32_t(TV_CALLBACK*)(uint32_t)>(library, "KOVAgetLibVersion2")(PluginType_PAD), 0x1020107u);
	EXPECT_EQ(Export<uint32_t(TV_CALLBACK*)()>(library, "PSEgetLibType")(), 8u);
	EXPECT_STREQ(Export<const char*(TV_CALLBACK*)()>(library, "PSEgetLibName")(), "Merrow PAD Pressure Mod");
	EXPECT_EQ(Export<uint32_t(TV_CALLBACK*)()>(library, "PSEgetLibVersion")(), 0x20107u);
	EXPECT_EQ(Export<uint32_t(TV_CALLBACK*)()>(library, "PADquery")(), 3u);
	EXPECT_EQ(Export<int32_t(TV_CALLBACK*)()>(library, "PADtest")(), 0);
	EXPECT_EQ(Export<keyEvent*(TV_CALLBACK*)()>(library, "PADkeyEvent")(), nullptr) << "not open";
	EXPECT_EQ(dlclose(library), 0);
}

// The iterator's own descriptor on /proc/self/fd is counted too. It adds the same to both calls,
// so the result is good for comparing, not as an exact count.
size_t OpenFileCount()
{
	return static_cast<size_t>(
		std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Loaded, identified, opened and polled through the host's plug-in manager and its bound pointers; unloading it
// leaves no connection or device open.
TEST(MerrowLibrary, LoadsThroughTheManagerAndAnswersAPoll)
{
	ScratchDir dir("merrow-library");
	// Cross on a key: the poll reads the keyboard, which opens the input objects.
	std::vector<u8> settings(168);
	settings[14 * 4] = 0x2D;
	dir.Write("Merrow.cfg", settings);
	const size_t filesBefore = OpenFileCount();
	{
		SysCorePlugins plugins;
		plugins.LoadOne(PluginId_PAD, wxString::FromUTF8(MERROW_SO));
		EXPECT_EQ(plugins.GetName(PluginId_PAD), L"Merrow PAD Pressure Mod");
		EXPECT_EQ(plugins.GetVersion(PluginId_PAD), L"1.7.1");
		// RTLD_NOLOAD yields a handle only if the manager has really loaded the library, and it
		// adds a reference. The dlclose below gives that back; otherwise UnloadOne could not
		// remove the library.
		void* library = dlopen(MERROW_SO, RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(library, nullptr);
		Export<void(TV_CALLBACK*)(const char*)>(library, "PADsetSettingsDir")(dir.Root().c_str());
		plugins.InitOne(PluginId_PAD);
		uintptr_t window = 0;
		ASSERT_EQ(PADopen(&window), 0);
		// Buttons are active low in the pad protocol, so the two 0xFF bytes after 0x5A mean that
		// nothing is pressed.
		EXPECT_EQ(PADstartPoll(1), 0xFF);
		EXPECT_EQ(PADpoll(0x42), 0x41);
		EXPECT_EQ(PADpoll(0x00), 0x5A);
		EXPECT_EQ(PADpoll(0x00), 0xFF);
		EXPECT_EQ(PADpoll(0x00), 0xFF);
		EXPECT_EQ(PADpoll(0x00), 0x00);
		EXPECT_EQ(PADsetSlot(1, 1), 0) << "the host's stand-in: the first slot still answers";
		Export<void(TV_CALLBACK*)()>(library, "PADclose")();
		dlclose(library);
		plugins.ShutdownOne(PluginId_PAD);
		plugins.UnloadOne(PluginId_PAD);
	}
	EXPECT_EQ(dlopen(MERROW_SO, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stays loaded";
	EXPECT_EQ(OpenFileCount(), filesBefore) << "the plug-in's X connection or a controller is left open";
}
} // namespace
