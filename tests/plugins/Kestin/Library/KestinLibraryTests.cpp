#include "System/SysCorePlugins.h"

#include "PluginInterface.h"
#include "ScratchDir.h"
#include "SharedLibraryExports.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
TEST(KestinLibrary, ExportsExactlyThePadInterfaceUndecorated)
{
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
		SysCorePlugins plugins;
		plugins.LoadOne(PluginId_PAD, wxString::FromUTF8(KESTIN_SO));
		EXPECT_EQ(plugins.GetName(PluginId_PAD), L"Kestin svn (r4797)");
		EXPECT_EQ(plugins.GetVersion(PluginId_PAD), L"0.10.0");
		plugins.InitOne(PluginId_PAD);
		EXPECT_TRUE(plugins.IsInitialized(PluginId_PAD));
		EXPECT_EQ(plugins.StateSize(PluginId_PAD), 140);
		std::vector<uint8_t> block(140);
		plugins.SaveToBlock(PluginId_PAD, block.data());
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
} // namespace
