/*
 * Calls the plug-in's GS entry points in the order a host would and checks the globals, log text,
 * window and savestate bytes they leave behind. That state (gs, contexts, GsLocalMemory, config)
 * is process-wide and outlives a test, so the fixture restores the config defaults before a test
 * and closes and shuts down after it. The freeze tests build on the same fixture: they fill the
 * state with known values, save it to a block, disturb the state or the block, and load it back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"
#include "TestDisplay.h"

#include "FileText.h"
#include "FrameOutput.h"
#include "GifTransfer.h"
#include "GsFreeze.h"
#include "GsLocalMemory.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "ScratchDir.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace
{
std::vector<std::string> MessageBoxes;

void RecordMessageBox(const std::string&, const std::string& text)
{
	MessageBoxes.push_back(text);
}

// Runs each test in a scratch folder of its own, as the host's current folder, with message boxes recorded.
class VantorLifecycleTest : public testing::Test
{
protected:
	void SetUp() override
	{
		MessageBoxes.clear();
		ShowMessageBoxText = &RecordMessageBox;
		config.SetDefaults();
	}
	// Runs after tests that already closed, or never opened or initialised, so GSclose and
	// GSshutdown must both bear being called then. The message box hook goes back last, so a box
	// raised while shutting down is still recorded and not shown.
	void TearDown() override
	{
		GSclose();
		GSshutdown();
		ShowMessageBoxText = &DefaultMessageBoxText;
	}

	PluginWorkingFolder folder{"vantor"};
	// Bound to a part of `folder`, so it must stay declared after it: members are initialised in
	// declaration order.
	const ScratchDir& dir = folder.Dir();
};

TEST_F(VantorLifecycleTest, InitLogsAndPreparesTheRegisterState)
{
	// Junk in place of zeros: the values checked below can then only come from GSinit, not from
	// zeroed static storage.
	std::memset(&gs, 0xA5, sizeof(gs));
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSinit(), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX: Calling GSinit.\nVantor-RX: GSinit finished.\n");
	EXPECT_TRUE(MessageBoxes.empty());
	// File logging is off: the file is made, but stays empty.
	EXPECT_TRUE(std::filesystem::exists(dir.Path("logs/GSvantor.log")));
	EXPECT_EQ(ReadFileText(dir.Path("logs/GSvantor.log")), "");

	EXPECT_EQ(gs.q, 1.0f);
	EXPECT_EQ(gs.prmodecont, 1u);
	EXPECT_EQ(activePrim, &gs.primRecord);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	EXPECT_EQ(gs.rgba, 0u);
	EXPECT_EQ(gs.path[GifPath_3].nloop, 0u);
	for (u32 i = 0; i < 2; ++i)
	{
		const DrawContext& ctx = contexts[i];
		EXPECT_EQ(ctx.index, i);
		EXPECT_EQ(ctx.scissor[2], 639);
		EXPECT_EQ(ctx.scissor[3], 479);
		EXPECT_EQ(ctx.tex0.tbw, 64u);
		EXPECT_EQ(ctx.tex0.tw, 1u);
		EXPECT_EQ(ctx.tex0.th, 1u);
		EXPECT_EQ(ctx.vertexCapacity, 0x4000);
		EXPECT_EQ(ctx.vertexCount, 0);
		ASSERT_NE(ctx.vertexBuffer, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.vertexBuffer) % 256, 0u);
	}
	EXPECT_EQ(CurrentContext, -1);
}

TEST_F(VantorLifecycleTest, FileLoggingWritesMessagesWithoutLineEnds)
{
	config.fileLogging = true;
	testing::internal::CaptureStdout();
	GSinit();
	LogError("error %d", 7);
	testing::internal::GetCapturedStdout();
	// Read while the log is still open (shutdown comes in TearDown), so messages have to reach the
	// file at once. The line ends of the two GSinit messages are dropped, while "error 7", passed
	// without one, is followed by one.
	EXPECT_EQ(ReadFileText(dir.Path("logs/GSvantor.log")), "Calling GSinit.GSinit finished.error 7\n");
}

TEST_F(VantorLifecycleTest, InitWithoutALogFolderSaysSoAndGoesOn)
{
	// The relative path works because the scratch folder is current. remove() takes a directory
	// only when it is empty, so this must come before GSinit makes the log file.
	std::filesystem::remove("logs");
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSinit(), 0);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(MessageBoxes, std::vector<std::string>{"Can't create log file logs/GSvantor.log\n"});
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
}

TEST_F(VantorLifecycleTest, SettingsFolderFallsBackToInis)
{
	GSsetSettingsDir("/some/where/");
	EXPECT_EQ(SettingsFolder, L"/some/where/");
	GSsetSettingsDir(nullptr);
	EXPECT_EQ(SettingsFolder, L"inis");
}

// The window as another X client sees it.
struct WindowInfo
{
	bool exists;
	int width, height, mapState;
};

// Looks through a connection of its own, so the answer comes from the X server and not from the
// plug-in's idea of its window.
WindowInfo InspectWindow(uintptr_t id)
{
	Display* display = OpenTestDisplay();
	if (!display)
		return {false, 0, 0, 0};
	XWindowAttributes attributes;
	XSync(display, False);
	// Asking about a destroyed window raises BadWindow, and Xlib's default handler would end the
	// test process. The handler is process-wide, so the previous one is put back as soon as the
	// reply is in.
	auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
	const bool exists = XGetWindowAttributes(display, id, &attributes) != 0;
	XSetErrorHandler(previous);
	XCloseDisplay(display);
	return exists ? WindowInfo{true, attributes.width, attributes.height, attributes.map_state}
				  : WindowInfo{false, 0, 0, 0};
}

TEST_F(VantorLifecycleTest, OpenHandsOverTheWindowAndInstallsTheHandlers)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (the test scripts start Xvfb)";
	testing::internal::CaptureStdout();
	GSinit();
	// Set to image mode so that the packed mode found after GSopen proves that opening resets the
	// path.
	gs.path[GifPath_2].mode = GifMode_Image;
	uintptr_t window = 0;
	EXPECT_EQ(GSopen(&window, "Tavri", 1), 0);
	const std::string out = testing::internal::GetCapturedStdout();
	const size_t open = out.find("Vantor-RX: Calling GSopen.\nVantor-RX: Creating Vantor window.\n");
	EXPECT_NE(open, std::string::npos) << out;
	// Searching from `open` also checks the order: the success message must come after the window
	// messages.
	EXPECT_NE(out.find("Vantor-RX: Initialization successful.\n", open), std::string::npos) << out;
	ASSERT_NE(window, 0u);
	const WindowInfo info = InspectWindow(window);
	EXPECT_TRUE(info.exists);
	EXPECT_EQ(info.width, 640);
	EXPECT_EQ(info.height, 480);
	EXPECT_EQ(info.mapState, IsViewable);
	EXPECT_EQ(ThreadMode, 1);
	EXPECT_EQ(gs.path[GifPath_2].mode, u32(GifMode_Packed));
	// The default bilinear setting is announced for a second.
	ASSERT_EQ(OnScreenMessages.size(), 1u);
	EXPECT_EQ(OnScreenMessages[0].text, "bilinear filtering - normal");

	GSclose();
	EXPECT_FALSE(InspectWindow(window).exists);
}

TEST_F(VantorLifecycleTest, OpenWithoutAHandleVariableFails)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr);
	GSinit();
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSopen(nullptr, "Tavri", 1), -1);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("Vantor-RX:  Failed to create window. Exiting...\n"),
			  std::string::npos);
}

TEST_F(VantorLifecycleTest, CloseAndOpenContinueTheSameGs)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr);
	GSinit();
	uintptr_t window = 0;
	ASSERT_EQ(GSopen(&window, "Tavri", 1), 0);
	// Marks in local memory, CLUT and registers, which must all survive the close and the second
	// open.
	GsLocalMemory[0x123456] = 0x5A;
	ClutCopy[17] = 0x33;
	gs.rgba = 0x11223344;
	GSsetGameCRC(0xABCD, 0);
	GSchangeSaveState(2, "/no/such/state.d2i");
	GSclose();
	EXPECT_EQ(GameCrc, 0u);
	EXPECT_TRUE(SaveStatePath.empty());
	// True again although the path given above names no file: closing drops the CRC, the path and
	// the answer about the file, and keeps just the slot number.
	EXPECT_TRUE(SaveStateFileExists);
	EXPECT_EQ(SaveStateSlot, 2);
	ASSERT_EQ(GSopen(&window, "Tavri", 1), 0);
	EXPECT_EQ(GsLocalMemory[0x123456], 0x5A);
	EXPECT_EQ(ClutCopy[17], 0x33);
	EXPECT_EQ(gs.rgba, 0x11223344u);
}

// A closed window takes what it showed with it: the next open shows only its own messages, and the frame rate is
// measured anew from that open's first vsync (the time the plug-in stayed closed is no frame time). The rate
// after each vsync of the second open: the first is measured over 1 ms, the 17th over the 16 frames before it.
TEST_F(VantorLifecycleTest, CloseTakesTheMessagesAndTheFrameRateOfItsWindow)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr);
	// Static because the clock override below is a lambda without captures, which can use a static
	// local but not an automatic one.
	static u32 now = 100000;
	MillisecondClockOverride = [] { return now; };
	alignas(16) u8 regs[0x2000] = {};
	GSsetBaseMem(regs);
	uintptr_t window = 0;
	const auto open = [&window]
	{
		testing::internal::CaptureStdout();
		const int32_t opened = GSopen(&window, "Tavri", 1);
		testing::internal::GetCapturedStdout();
		return opened;
	};
	const auto texts = []
	{
		std::vector<std::string> out;
		for (const OnScreenMessage& m : OnScreenMessages)
			out.push_back(m.text);
		return out;
	};
	const std::vector<std::string> atOpen = {"bilinear filtering - normal"};
	testing::internal::CaptureStdout();
	GSinit();
	testing::internal::GetCapturedStdout();
	ASSERT_EQ(open(), 0);
	EXPECT_EQ(texts(), atOpen);
	// Part of a measure, and a message still to be shown, when the window closes.
	for (int i = 0; i < 21; ++i, now += 100)
		GSvsync(0);
	// The clock does not move between this and the check after GSclose, so it is the close that
	// empties the list, not the message running out.
	AddOnScreenMessage("save state 3", 100000);
	GSclose();
	EXPECT_TRUE(OnScreenMessages.empty());
	now += 60000;
	ASSERT_EQ(open(), 0);
	EXPECT_EQ(texts(), atOpen);
	std::vector<float> rates;
	for (int i = 0; i < 17; ++i, now += 100)
	{
		GSvsync(0);
		rates.push_back(FramesPerSecond);
	}
	// Rate = 16 frames * 1000 / elapsed ms. The first vsync counts as 1 ms, giving 16000, which
	// stands until the 17th measures 16 * 100 = 1600 ms, giving 10. A count carried over from the
	// 21 earlier vsyncs (1 + 16 + 4) would end its measure too early.
	std::vector<float> wanted(16, 16000.0f);
	wanted.push_back(10.0f);
	EXPECT_EQ(rates, wanted);
	// Closes while the registers and the clock are still in place. Both are then withdrawn, since
	// TearDown calls the plug-in again after `regs` has gone out of scope.
	GSclose();
	GSsetBaseMem(nullptr);
	MillisecondClockOverride = nullptr;
}

TEST_F(VantorLifecycleTest, SaveStateSlotReachesTheWorkerAtTheNextFrame)
{
	GSinit();
	const std::string existing = dir.Path("state.d2i").string();
	dir.Write("state.d2i", "x");
	struct Case
	{
		s32 slot;
		std::string path;
		bool exists;
	};
	// One file that exists and one that does not: both are accepted and announced alike, and only
	// the exists flag tells them apart.
	for (const Case& c : {Case{3, existing, true}, Case{4, dir.Path("later.d2i").string(), false}})
	{
		OnScreenMessages.clear();
		GSchangeSaveState(c.slot, c.path.c_str());
		// Nothing is announced by the call itself; the message and the new values are looked for
		// only after GSvsync.
		EXPECT_TRUE(OnScreenMessages.empty());
		GSvsync(0);
		EXPECT_EQ(SaveStateSlot, c.slot);
		EXPECT_EQ(SaveStatePath, c.path);
		EXPECT_EQ(SaveStateFileExists, c.exists);
		ASSERT_EQ(OnScreenMessages.size(), 1u);
		EXPECT_EQ(OnScreenMessages[0].text, "save state " + std::to_string(c.slot));
	}
}

TEST_F(VantorLifecycleTest, VsyncClearsARequestedExtWrite)
{
	alignas(16) u8 regs[0x2000] = {};
	GSsetBaseMem(regs);
	// Bit 0 is the request. With it set the whole word is cleared (1 and 3 both become 0); without
	// it the word is left alone (2 stays 2).
	for (u32 value : {1u, 3u, 2u})
	{
		std::memcpy(regs + 0xD0, &value, 4);
		GSvsync(0);
		u32 now;
		std::memcpy(&now, regs + 0xD0, 4);
		EXPECT_EQ(now, (value & 1) ? 0u : value) << value;
	}
	GSsetBaseMem(nullptr);
}

TEST_F(VantorLifecycleTest, ResetClearsGsButKeepsMemory)
{
	GSinit();
	GsLocalMemory[5] = 7;
	gs.rgba = 9;
	gs.prmodecont = 0;
	// Moved along with prmodecont to the state the two have together when PRMODE is in use.
	// GSreset must put both back, or drawing would read the wrong record.
	activePrim = &gs.prmodeRecord;
	GSreset();
	EXPECT_EQ(gs.rgba, 0u);
	EXPECT_EQ(gs.prmodecont, 1u);
	EXPECT_EQ(activePrim, &gs.primRecord);
	EXPECT_EQ(gs.q, 1.0f);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	EXPECT_EQ(GsLocalMemory[5], 7);
}

TEST_F(VantorLifecycleTest, FixedAnswers)
{
	keyEvent key = {0x74, 1};
	GSkeyEvent(&key);
	EXPECT_EQ(GStest(), 0);
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	EXPECT_EQ(GSsetupRecording(0, nullptr), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Savestate block

class VantorFreezeTest : public VantorLifecycleTest
{
protected:
	void SetUp() override
	{
		VantorLifecycleTest::SetUp();
		testing::internal::CaptureStdout();
		GSinit();
		testing::internal::GetCapturedStdout();
		// 4093 shares no factor with the 4096-byte page, so the marks fall on a different offset
		// in each successive page. The values change from mark to mark: 0 at 0, 127 at 4093, 255
		// at 8186.
		for (u32 i = 0; i < GsMemorySize; i += 4093)
			GsLocalMemory[i] = static_cast<u8>(i >> 5);
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = static_cast<u8>(i * 7);
		gs.rgba = 0xCAFEBABE;
		// Not the value GSinit leaves, so a load has to point activePrim at the other record as
		// well as copy the registers.
		gs.prmodecont = 0;
		gs.fogcol = 0x00102030;
		gs.path[GifPath_2].nloop = 17;
		contexts[0].frame.fbw = 640;
		contexts[1].test = 0x1234;
		contexts[1].vertexCount = 0;
	}

	// Saves as a host does: a first call without a buffer asks for the size, a second fills a
	// block of that size. The 0xEE filling exposes bytes that the plug-in counts but does not
	// write.
	std::vector<u8> Save()
	{
		freezeData size = {0, nullptr};
		EXPECT_EQ(GSfreeze(FreezeMode_Size, &size), 0);
		std::vector<u8> block(size.size, 0xEE);
		freezeData data = {size.size, reinterpret_cast<s8*>(block.data())};
		EXPECT_EQ(GSfreeze(FreezeMode_Save, &data), 0);
		return block;
	}

	// Returns what the load printed. GSfreeze answers 0 even for a block it refuses, so this text
	// is how a test tells: empty means accepted.
	std::string Load(std::vector<u8>& block)
	{
		freezeData data = {static_cast<s32>(block.size()), reinterpret_cast<s8*>(block.data())};
		testing::internal::CaptureStdout();
		EXPECT_EQ(GSfreeze(FreezeMode_Load, &data), 0);
		return testing::internal::GetCapturedStdout();
	}
};

TEST_F(VantorFreezeTest, BlockHasTheDocumentedLayout)
{
	const std::vector<u8> block = Save();
	// 40 bytes of header + 4194304 of local memory + 1024 of CLUT + 4 for the size of gs + 648 of
	// gs + 2 * 264 of contexts + 40 unused = 4196588. The offsets below are the running sums.
	ASSERT_EQ(block.size(), 4196588u);
	EXPECT_EQ(std::memcmp(block.data(), "Brisel Ludovar O", 16), 0);
	u32 word;
	std::memcpy(&word, &block[16], 4);
	EXPECT_EQ(word, 0xAA000005u);
	// The tag's bytes 16-19 lie under the version; the rest of the text and its zero follow, then zeros.
	EXPECT_EQ(std::memcmp(&block[20], "L \0\0\0\0\0\0\0\0\0", 12), 0);
	std::memcpy(&word, &block[32], 4);
	EXPECT_EQ(word, 0xFFFFFFFFu);
	std::memcpy(&word, &block[36], 4);
	// The size of one context image; a load uses it to find where the second one starts and ends.
	EXPECT_EQ(word, 264u);
	EXPECT_EQ(std::memcmp(&block[40], GsLocalMemory, GsMemorySize), 0);
	EXPECT_EQ(std::memcmp(&block[4194344], ClutCopy, 1024), 0);
	std::memcpy(&word, &block[4195368], 4);
	EXPECT_EQ(word, 648u);
	EXPECT_EQ(std::memcmp(&block[4195372], &gs, 648), 0);
	EXPECT_EQ(std::memcmp(&block[4196020], &contexts[0], 264), 0);
	EXPECT_EQ(std::memcmp(&block[4196284], &contexts[1], 264), 0);
	// The last 40 bytes of the reported size carry nothing.
	for (size_t i = 4196548; i < block.size(); ++i)
		ASSERT_EQ(block[i], 0) << i;
}

TEST_F(VantorFreezeTest, LoadRestoresWhatWasSaved)
{
	std::vector<u8> block = Save();
	const GsRegisterState saved = gs;
	std::vector<u8> memory(GsLocalMemory, GsLocalMemory + GsMemorySize);
	std::vector<u8> clut(ClutCopy, ClutCopy + 1024);

	// Wipes what was saved, so that a load which skipped a part would be caught by the
	// comparisons.
	GSreset();
	std::memset(GsLocalMemory, 0, GsMemorySize);
	std::memset(ClutCopy, 0, ClutCopySize);
	EXPECT_EQ(Load(block), "");
	EXPECT_EQ(std::memcmp(&gs, &saved, sizeof(gs)), 0);
	EXPECT_EQ(std::memcmp(GsLocalMemory, memory.data(), GsMemorySize), 0);
	EXPECT_EQ(std::memcmp(ClutCopy, clut.data(), 1024), 0);
	// Follows from the loaded prmodecont of 0; GSreset had left it at primRecord.
	EXPECT_EQ(activePrim, &gs.prmodeRecord);
	EXPECT_EQ(contexts[0].frame.fbw, 640);
	EXPECT_EQ(contexts[1].test, 0x1234u);
	for (const DrawContext& ctx : contexts)
	{
		EXPECT_NE(ctx.vertexBuffer, nullptr);
		EXPECT_EQ(ctx.vertexCapacity, 0x4000);
		// The change flags are raised and the raw TEX0 words cleared, so the next use of a context
		// derives its state anew rather than relying on what was there before the load.
		EXPECT_EQ(ctx.frameChanged, 1);
		EXPECT_EQ(ctx.tex0Pending, 1);
		EXPECT_EQ(ctx.tex0Raw[0] | ctx.tex0Raw[1], 0u);
	}
}

TEST_F(VantorFreezeTest, OlderVersionCarriesAShorterGs)
{
	std::vector<u8> block = Save();
	// Version 4: 464 bytes of `gs` right after the CLUT, then the contexts.
	const u32 old = 0xAA000004;
	std::memcpy(&block[16], &old, 4);
	// Version 4 has no size word, so gs moves down 4 bytes over it. Source and target overlap,
	// hence memmove. This move must come first: the contexts land at 4195832, on the last 4 bytes
	// of the gs image still waiting at 4195372 to 4195835.
	std::memmove(&block[4195368], &block[4195372], 464);
	std::memmove(&block[4195368 + 464], &block[4196020], 2 * 264);
	const GsRegisterState saved = gs;
	GSreset();
	EXPECT_EQ(Load(block), "");
	EXPECT_EQ(std::memcmp(&gs, &saved, 464), 0);
	const std::vector<u8> zeros(648 - 464, 0);
	// The 184 bytes an old block does not carry must read as zero.
	EXPECT_EQ(std::memcmp(reinterpret_cast<u8*>(&gs) + 464, zeros.data(), zeros.size()), 0);
	EXPECT_EQ(contexts[1].test, 0x1234u);
}

TEST_F(VantorFreezeTest, ForeignOrShortBlocksAreRefused)
{
	struct Case
	{
		const char* name;
		size_t offset;
		u32 value; // a byte, or a word with `word`
		bool word;
		size_t size;
	};
	// Byte 19 is the top byte of the little-endian version word. 4196000 ends inside the gs image,
	// which runs to 4196020. With a context size of 310 the first image ends at 4196330, inside
	// the block, but the second at 4196640, past its 4196588 bytes.
	const Case cases[] = {
		{"other tag", 0, 'b', false, 4196588},
		{"other version", 19, 0xAB, false, 4196588},
		{"cut short", 0, 'B', false, 4196000},
		{"header only", 0, 'B', false, 20},
		{"gs larger than ours", 4195368, 649, true, 4196588},
		{"context images past the end", 36, 0x10000, true, 4196588},
		{"second image past the end", 36, 310, true, 4196588},
	};
	const std::vector<u8> good = Save();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<u8> block(good.begin(), good.begin() + c.size);
		if (c.word)
			std::memcpy(&block[c.offset], &c.value, 4);
		else
			block[c.offset] = static_cast<u8>(c.value);
		Device.nextStreamVertexBuffer = 2;
		// Values the good block does not hold for gs. A refusal must leave them standing, so the
		// sizes have to be checked before anything is copied, even though local memory comes ahead
		// of them in the block.
		gs.rgba = 0x77;
		GsLocalMemory[40] = 0x99;
		EXPECT_EQ(Load(block), "Vantor-RX:  GS: Bad load format!\n");
		EXPECT_EQ(gs.rgba, 0x77u);
		EXPECT_EQ(GsLocalMemory[40], 0x99);
		EXPECT_EQ(Device.nextStreamVertexBuffer, 0u) << "the stream buffers start again even so";
	}
}

TEST_F(VantorFreezeTest, TagNeedsOnlyItsFirstSixBytes)
{
	std::vector<u8> block = Save();
	// The 'u' of the tag's second word, beyond "Brisel", so the block must still be accepted.
	block[8] = 'X';
	gs.rgba = 0;
	EXPECT_EQ(Load(block), "");
	EXPECT_EQ(gs.rgba, 0xCAFEBABEu);
}
} // namespace
