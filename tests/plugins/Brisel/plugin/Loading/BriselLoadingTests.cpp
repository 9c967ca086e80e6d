#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "GifStream.h"
#include "ScratchDir.h"
#include "System/SysCorePlugins.h"

namespace
{
struct Plugins : SysCorePlugins
{
	LoadedPlugin* Loaded(s32 id) const { return Record(id); }
};

TEST(BriselLoading, HostManagerLoadsBindsAndDrivesThePlugIn)
{
	ConsoleCapture console;
	Plugins plugins;
	plugins.LoadOne(PluginId_GS, wxString::FromUTF8(BRISEL_SO));
	ASSERT_TRUE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Brisel");
	EXPECT_EQ(plugins.GetVersion(PluginId_GS), L"0.97.1");
	// What Brisel does not export comes from the host.
	EXPECT_NE(GSgifTransfer, nullptr);
	EXPECT_NE(GSsetVsync, nullptr);
	EXPECT_NE(GSsetExclusive, nullptr);
	EXPECT_NE(GSprintf, nullptr);
	EXPECT_NE(GSgetTitleInfo2, nullptr);
	EXPECT_EQ(GSopen2, nullptr);
	EXPECT_NE(GSgifTransfer1, nullptr);

	PluginWorkingFolder folder("brisel-load");
	LoadedPlugin* gs = plugins.Loaded(PluginId_GS);
	ASSERT_NE(gs, nullptr);
	EXPECT_EQ(gs->CallInit(), 0);
	EXPECT_TRUE(folder.Exists("logs/gsLog.txt"));
	// A packet through the host's GSgifTransfer, forwarded to path 2, on a plug-in that is not open.
	GifStream packet;
	packet.AdTag(1, true).Ad(0x45, 1);
	GSgifTransfer(packet.Data(), packet.Qwc());
	gs->Shutdown();
	plugins.UnloadOne(PluginId_GS);
	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
}
} // namespace
