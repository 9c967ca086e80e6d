#include <filesystem>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "GifStream.h"
#include "ScratchDir.h"
#include "System/SysCorePlugins.h"

namespace
{
// The manager with its per-library records in reach, for the common functions.
struct Plugins : SysCorePlugins
{
	LoadedPlugin* Loaded(s32 id) const { return Record(id); }
};

TEST(VantorLoading, HostManagerLoadsAndBindsTheGsPlugIn)
{
	ConsoleCapture console;
	Plugins plugins;
	const wxString file = wxString::FromUTF8(VANTOR_SO);
	plugins.LoadOne(PluginId_GS, file);
	ASSERT_TRUE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Vantor RX ");
	EXPECT_EQ(plugins.GetVersion(PluginId_GS), L"0.3.0");
	// The host's stand-ins fill what Vantor does not export.
	EXPECT_NE(GSsetVsync, nullptr);
	EXPECT_NE(GSgetTitleInfo2, nullptr);
	EXPECT_NE(GSprintf, nullptr);
	EXPECT_EQ(GSopen2, nullptr);

	ScratchDir dir("vantor-load");
	const auto previous = std::filesystem::current_path();
	std::filesystem::current_path(dir.Root());
	std::filesystem::create_directory("logs");
	testing::internal::CaptureStdout();
	LoadedPlugin* gs = plugins.Loaded(PluginId_GS);
	ASSERT_NE(gs, nullptr);
	EXPECT_EQ(gs->CallInit(), 0);
	// A packet through the bound pointer, on a plug-in that is not open: parsed, nothing drawn.
	GifStream packet;
	packet.AdTag(1, true).Ad(0x45, 1);
	GSgifTransfer(packet.Data(), packet.Qwc());
	gs->Shutdown();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX: Calling GSinit.\nVantor-RX: GSinit finished.\n");
	std::filesystem::current_path(previous);
	plugins.UnloadOne(PluginId_GS);
	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
}
} // namespace
