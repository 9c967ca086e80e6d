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

TEST(HalvekLoading, HostManagerDrivesTheMinimalGs)
{
	ConsoleCapture console;
	Plugins plugins;
	plugins.LoadOne(PluginId_GS, wxString::FromUTF8(HALVEK_SO));
	ASSERT_TRUE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Halvek Driver");
	EXPECT_EQ(plugins.GetVersion(PluginId_GS), L"0.1.0");
	// Halvek exports the optional reset and path-1 transfer; GSopen2 it has not.
	EXPECT_NE(GSreset, nullptr);
	EXPECT_NE(GSgifTransfer1, nullptr);
	EXPECT_EQ(GSopen2, nullptr);

	ScratchDir dir("halvek-load");
	const auto previous = std::filesystem::current_path();
	std::filesystem::current_path(dir.Root());
	std::filesystem::create_directory("logs");
	LoadedPlugin* gs = plugins.Loaded(PluginId_GS);
	ASSERT_NE(gs, nullptr);
	testing::internal::CaptureStdout();
	EXPECT_EQ(gs->CallInit(), 0);
	uintptr_t window = 0;
	EXPECT_EQ(GSopen(&window, "Tavri", 1), 0);
	GifStream packet;
	packet.AdTag(1, true).Ad(0x70, 1);
	GSgifTransfer(packet.Data(), packet.Qwc());
	GSvsync(0);
	gs->Close();
	gs->Shutdown();
	EXPECT_EQ(
		testing::internal::GetCapturedStdout(),
		"Halvek:Initializing Halvek\nHalvek:Opening Halvek\nHalvek:Closing Halvek\nHalvek:Shutting down Halvek\n");
	std::filesystem::current_path(previous);
	plugins.UnloadOne(PluginId_GS);
	// The setting Halvek saved beside this program.
	std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "inis" / "halvek.ini");
}
} // namespace
