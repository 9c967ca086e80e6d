#include <gtest/gtest.h>

#include <cstdlib>

#include <GL/glx.h>

#include "ConsoleCapture.h"
#include "GifStream.h"
#include "PrivateXServer.h"
#include "SaveState.h"
#include "ScratchDir.h"
#include "System/SysCorePlugins.h"

namespace
{
struct Plugins : SysCorePlugins
{
	LoadedPlugin* Loaded(s32 id) const { return Record(id); }
};

// The GS's freeze as its worker thread runs it: straight into the plug-in, with the manager's reading of the
// answer. (The worker itself would open the plug-in's window first.)
struct PluginsFreezingInPlace : Plugins
{
	bool CallFreeze(s32 id, s32 mode, freezeData* data) override { return Record(id)->Freeze(mode, data) != -1; }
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

TEST(BriselLoading, ABlockThePlugInRefusesFailsTheHostsLoad)
{
	ConsoleCapture console;
	PluginsFreezingInPlace plugins;
	plugins.LoadOne(PluginId_GS, wxString::FromUTF8(BRISEL_SO));
	PluginWorkingFolder folder("brisel-freeze");
	ASSERT_EQ(plugins.Loaded(PluginId_GS)->CallInit(), 0);

	SafeArray<u8> buffer;
	{
		StateSaver saver(buffer);
		plugins.FreezeOne(PluginId_GS, saver);
		EXPECT_EQ(saver.GetCurrentPos(), 4 + 4196396);
	}
	{
		StateLoader loader(buffer);
		testing::internal::CaptureStdout();
		plugins.FreezeOne(PluginId_GS, loader);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "its own block is taken";
	}
	// The version word of the block, behind the stream's size word.
	buffer[4 + 16] = 0x06;
	StateLoader loader(buffer);
	testing::internal::CaptureStdout();
	EXPECT_THROW(plugins.FreezeOne(PluginId_GS, loader), Exception::ThawPluginFailure);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "GS: Bad load format!\n");

	plugins.Loaded(PluginId_GS)->Shutdown();
	plugins.UnloadOne(PluginId_GS);
}
TEST(BriselLoading, TheLibrarysOpenBindsAGlxContextToItsWindow)
{
	if (!std::getenv("DISPLAY"))
		GTEST_SKIP() << "no X display";
	HoldGlDriversOpen();
	ConsoleCapture console;
	Plugins plugins;
	plugins.LoadOne(PluginId_GS, wxString::FromUTF8(BRISEL_SO));
	PluginWorkingFolder folder("brisel-library-open");
	LoadedPlugin* gs = plugins.Loaded(PluginId_GS);
	ASSERT_EQ(gs->CallInit(), 0);
	ASSERT_EQ(glXGetCurrentContext(), nullptr);
	uintptr_t window = 0;
	testing::internal::CaptureStdout();
	const int32_t opened = GSopen(&window, "Tavri", 0);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_EQ(opened, 0) << out;
	EXPECT_NE(window, 0u);
	// The library's devices draw on a context bound to its window, made current on the thread that opened it.
	EXPECT_NE(glXGetCurrentContext(), nullptr);
	EXPECT_EQ(glXGetCurrentDrawable() != 0, true);
	EXPECT_EQ(out.find("No OpenGL"), std::string::npos) << out;
	gs->Close();
	EXPECT_EQ(glXGetCurrentContext(), nullptr) << "the context goes with the window";
	gs->Shutdown();
	plugins.UnloadOne(PluginId_GS);
}

// A closed plug-in holds no connection to the X server: the server it was opened on may go away before the next
// open, which makes its window on the server there is then (with a connection still held, Xlib would end the
// process at the first use of the lost one).
TEST(BriselLoading, AnOpenAfterTheXServerWentAwayConnectsToTheNewOne)
{
	HoldGlDriversOpen();
	ConsoleCapture console;
	Plugins plugins;
	plugins.LoadOne(PluginId_GS, wxString::FromUTF8(BRISEL_SO));
	PluginWorkingFolder folder("brisel-reconnect");
	LoadedPlugin* gs = plugins.Loaded(PluginId_GS);
	ASSERT_EQ(gs->CallInit(), 0);
	for (int server = 0; server < 2; ++server)
	{
		SCOPED_TRACE(server);
		PrivateXServer x;
		uintptr_t window = 0;
		testing::internal::CaptureStdout();
		const int32_t opened = GSopen(&window, "Tavri", 0);
		const std::string out = testing::internal::GetCapturedStdout();
		ASSERT_EQ(opened, 0) << out;
		EXPECT_NE(window, 0u);
		gs->Close();
	}
	gs->Shutdown();
	plugins.UnloadOne(PluginId_GS);
}
} // namespace
