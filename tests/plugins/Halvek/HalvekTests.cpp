/*
 * Drives the GS plug-in through its exported functions and checks what comes out at standard
 * output, the log file, the settings file, the X server and the register handler tables. Text
 * tests run an export inside a capture and compare the exact string, while packet tests feed GIF
 * streams to the transfer exports and read the resulting handler calls back from a recorder. The
 * plug-in keeps its state in process-wide globals, so tests that start it also shut it down, and
 * the settings file is removed around each fixture test.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FileText.h"
#include "GifStream.h"
#include "GsRegisterRecorder.h"
#include "HalvekRegisters.h"
#include "PluginInterface.h"
#include "ScratchDir.h"
#include "TestDisplay.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
std::filesystem::path SettingsBesideProgram()
{
	// The link names the running program itself, so the result stays the same when a test changes
	// the current folder.
	return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "inis" / "halvek.ini";
}

// Each test in a scratch folder of its own as the current folder, with its log folder and, when asked, the
// logging setting on.
class HalvekTest : public testing::Test
{
protected:
	// Removing a file that is not there only returns false, so this also works on a first run. It
	// keeps a setting left by another test from deciding whether this one logs.
	void SetUp() override { std::filesystem::remove(SettingsBesideProgram()); }
	void TearDown() override { std::filesystem::remove(SettingsBesideProgram()); }
	void TurnLoggingOn()
	{
		std::filesystem::create_directories("inis");
		std::ofstream("inis/halvek.ini") << "[Interface]\nLogging=1\n";
		std::filesystem::create_directories(SettingsBesideProgram().parent_path());
		std::ofstream(SettingsBesideProgram()) << "[Interface]\nLogging=1\n";
	}
	// Takes a plain function pointer, so only lambdas without captures fit. GoogleTest allows one
	// standard output capture at a time, so the call must not start its own. A failed EXPECT
	// inside the call prints into the capture as well and so also spoils the compared text.
	static std::string Stdout(void (*call)())
	{
		testing::internal::CaptureStdout();
		call();
		return testing::internal::GetCapturedStdout();
	}

	PluginWorkingFolder folder{"halvek"};
	// Refers into folder and must stay declared after it, since members are initialized in
	// declaration order.
	const ScratchDir& dir = folder.Dir();
};

// Every export that logs, with its text as standard output shows it.
struct LoggedCall
{
	const char* name;
	void (*call)();
	const char* text;
};

// The strings are exact, down to the line end: the GSreset text has none, and GSprintf puts its
// own name in front instead of the plug-in's. The calls run in this order between one GSinit and
// one GSshutdown.
const LoggedCall LoggedCalls[] = {
	{"GSclose", [] { GSclose(); }, "Halvek:Closing Halvek\n"},
	{"GSreset", [] { GSreset(); }, "Halvek:Doing a reset of the GS plugin."},
	{"GSgifSoftReset", [] { GSgifSoftReset(7); }, "Halvek:Doing a soft reset of the GS plugin.\n"},
	{"GSsetFrameSkip", [] { GSsetFrameSkip(1); }, "Halvek:Frameskip set to 1.\n"},
	{"GSsetGameCRC", [] { GSsetGameCRC(0xabc123, 5); }, "Halvek:Setting the crc to 'abc123' with 0x5 for options.\n"},
	{"GSmakeSnapshot", [] { GSmakeSnapshot("snaps"); }, "Halvek:Taking a snapshot.\n"},
	{"GSmakeSnapshot2", [] { GSmakeSnapshot2("snaps/a.png", nullptr, 0); },
	 "Halvek:Taking a snapshot to snaps/a.png.\n"},
	{"GSsetupRecording on", [] { EXPECT_EQ(GSsetupRecording(1, nullptr), 1); }, "Halvek:Pretending to record.\n"},
	{"GSsetupRecording off", [] { EXPECT_EQ(GSsetupRecording(0, nullptr), 1); },
	 "Halvek:Pretending to stop recording.\n"},
	{"GSprintf", [] { GSprintf(10, "%d frames", 42); }, "GSprintf:42 frames"},
	{"GStest", [] { EXPECT_EQ(GStest(), 0); }, "Halvek:Testing Halvek\n"},
};

TEST_F(HalvekTest, EveryExportSaysWhatItIsAsked)
{
	EXPECT_EQ(KOVAgetLibType(), 1u);
	EXPECT_STREQ(KOVAgetLibName(), "Halvek Driver");
	// 0x60001 is 6 in the upper sixteen bits and 1 in the lower sixteen.
	EXPECT_EQ(KOVAgetLibVersion2(0), 0x60001u);
	EXPECT_EQ(Stdout([] { EXPECT_EQ(GSinit(), 0); }), "Halvek:Initializing Halvek\n");
	for (const LoggedCall& c : LoggedCalls)
		EXPECT_EQ(Stdout(c.call), c.text) << c.name;
	EXPECT_EQ(Stdout([] { GSshutdown(); }), "Halvek:Shutting down Halvek\n");
	// With logging off the log file is made, and stays empty.
	EXPECT_TRUE(std::filesystem::exists("logs/Halvek.log"));
	EXPECT_EQ(ReadFileText("logs/Halvek.log"), "");
}

TEST_F(HalvekTest, LoggingOnWritesTheLogToo)
{
	TurnLoggingOn();
	testing::internal::CaptureStdout();
	GSinit();
	uintptr_t window = 0;
	ASSERT_EQ(GSopen(&window, "Tavri", 1), 0);
	GSsetFrameSkip(0);
	GSprintf(0, "x=%d\n", 3);
	GSshutdown();
	testing::internal::GetCapturedStdout();
	// The log differs from standard output: its lines lack the "Halvek:" prefix, and it has a
	// version line plus "GS init" and "GS open", which the console does not show.
	EXPECT_EQ(ReadFileText("logs/Halvek.log"),
			  "Halvek plugin version 0,1\nGS init\nInitializing Halvek\nGS open\n"
			  "Opening Halvek\nFrameskip set to 0.\nGSprintf:x=3\nShutting down Halvek\n");
}

// Where the setting is found: beside the program, whatever the current folder holds, and a first use makes the
// folder there and saves the default.
TEST_F(HalvekTest, TheSettingBesideTheProgramIsReadWhateverTheCurrentFolderHolds)
{
	struct Case
	{
		const char* name;
		const char* besideProgram; // null: no file (and no folder)
		const char* here;          // the current folder's inis/halvek.ini, null: none
		bool logs;
		const char* savedAfter;
	};
	// The files beside the program use CRLF and must come back byte for byte, so a run that only
	// reads the setting may not rewrite it with other line ends. The second case sets the two
	// files against each other to show which one wins.
	const Case cases[] = {
		{"on beside the program only", "[Interface]\r\nLogging=1\r\n", nullptr, true, "[Interface]\r\nLogging=1\r\n"},
		{"off beside the program, on here", "[Interface]\r\nLogging=0\r\n", "[Interface]\nLogging=1\n", false,
		 "[Interface]\r\nLogging=0\r\n"},
		{"nowhere: the folder is made and the default saved", nullptr, nullptr, false, "[Interface]\r\nLogging=0\r\n"},
	};
	const std::filesystem::path beside = SettingsBesideProgram();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::filesystem::remove(beside);
		std::filesystem::remove_all("inis");
		if (c.besideProgram)
		{
			std::filesystem::create_directories(beside.parent_path());
			std::ofstream(beside, std::ios::binary) << c.besideProgram;
		}
		else
		{
			std::error_code ec;
			// This remove is not recursive: it deletes the folder only when empty, and with an
			// error code it reports failure without throwing. The assertion after it then stops
			// the test if something else is in there.
			std::filesystem::remove(beside.parent_path(), ec);
			ASSERT_FALSE(std::filesystem::exists(beside.parent_path()))
				<< "nothing else lives in " << beside.parent_path();
		}
		if (c.here)
		{
			std::filesystem::create_directories("inis");
			std::ofstream("inis/halvek.ini") << c.here;
		}
		Stdout(
			[]
			{
				GSinit();
				GSshutdown();
			});
		// The logs folder is not cleared between cases, so the second case passes only if the text
		// logged by the first is gone by then.
		EXPECT_EQ(ReadFileText("logs/Halvek.log").empty(), !c.logs);
		EXPECT_EQ(ReadFileText(beside), c.savedAfter);
		// In the first case neither side of the condition holds, so no local folder may appear. In
		// the second the test made it itself, and in the third the plug-in has to.
		EXPECT_EQ(std::filesystem::is_directory("inis"), c.here || !c.besideProgram) << "a first use makes it here too";
	}
}

// The window as another X client sees it.
struct WindowInfo
{
	bool exists;
	int width, height, mapState;
};

// Asks over a connection of its own, so it sees only what the server knows. A missing window and a
// display that cannot be opened give the same result, whose mapState of 0 equals IsUnmapped;
// callers must therefore check exists before trusting the map state.
WindowInfo InspectWindow(uintptr_t id)
{
	Display* display = OpenTestDisplay();
	if (!display)
		return {false, 0, 0, 0};
	XWindowAttributes attributes;
	// Asking about a destroyed window raises an X error, and Xlib's default handler would end the
	// process. The handler is process-wide, so the previous one is put back afterwards.
	auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
	const bool exists = XGetWindowAttributes(display, id, &attributes) != 0;
	XSetErrorHandler(previous);
	XCloseDisplay(display);
	return exists ? WindowInfo{true, attributes.width, attributes.height, attributes.map_state}
				  : WindowInfo{false, 0, 0, 0};
}

TEST_F(HalvekTest, OpenMakesAnUnmappedWindowEvenWithoutAHandleVariable)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (the test scripts start Xvfb)";
	testing::internal::CaptureStdout();
	GSinit();
	// With nowhere to store the handle, opening must still succeed. The second call follows
	// without a GSclose, so opening twice has to work too.
	EXPECT_EQ(GSopen(nullptr, "Tavri", 1), 0);
	uintptr_t window = 0;
	EXPECT_EQ(GSopen(&window, "Tavri", 1), 0);
	ASSERT_NE(window, 0u);
	const WindowInfo info = InspectWindow(window);
	EXPECT_TRUE(info.exists);
	EXPECT_EQ(info.width, 240);
	EXPECT_EQ(info.height, 120);
	EXPECT_EQ(info.mapState, IsUnmapped);
	GSshutdown();
	testing::internal::GetCapturedStdout();
	EXPECT_FALSE(InspectWindow(window).exists);
}

class HalvekGifTest : public HalvekTest
{
protected:
	// Overriding hides the base version, so it is called explicitly. The recorder is an optional
	// so that it can be created after GSopen; TearDown undoes the steps in reverse and drops it
	// before GSshutdown.
	void SetUp() override
	{
		HalvekTest::SetUp();
		testing::internal::CaptureStdout();
		GSinit();
		uintptr_t window = 0;
		GSopen(&window, "Tavri", 0);
		testing::internal::GetCapturedStdout();
		recorder.emplace(std::vector<u32>{0xE});
	}
	void TearDown() override
	{
		recorder.reset();
		testing::internal::CaptureStdout();
		GSshutdown();
		testing::internal::GetCapturedStdout();
		HalvekTest::TearDown();
	}
	std::optional<GsRegisterRecorder> recorder;
};

using Calls = std::vector<GsRegisterCall>;

TEST_F(HalvekGifTest, AdReachesEveryAddressAndImageDataIsDropped)
{
	GifStream s;
	s.AdTag(3).Ad(0x70, 1).Ad(0xFF, 2).Ad(0x45, 3);
	// The image tag covers two quadwords that look like register writes. Since 0x48 still arrives
	// and 0x46 and 0x47 do not, the parser must skip exactly those two and find the next tag
	// behind them.
	s.Tag(2, false, GifFlg_Image, 0, 0).Ad(0x46, 4).Ad(0x47, 5);
	s.AdTag(1).Ad(0x48, 6);
	GSgifTransfer(s.Data(), s.Qwc());
	EXPECT_EQ(recorder->Take(), (Calls{AdCall(0x70, 1), AdCall(0xFF, 2), AdCall(0x45, 3), AdCall(0x48, 6)}));
}

TEST_F(HalvekGifTest, EveryPathGoesOnPastEopAndPathOneNeverWraps)
{
	GifStream s;
	// The first tag has EOP set and carries 0x123, which is expected as a write to address 0x00
	// ahead of its one packed quadword. The write to 0x45 lies behind the EOP and must arrive all
	// the same.
	s.Tag(1, true, GifFlg_Packed, 1, 1, true, 0x123).Qword(7, 8).AdTag(1).Ad(0x45, 9);
	for (auto transfer : {&GSgifTransfer, &GSgifTransfer2, &GSgifTransfer3})
	{
		transfer(s.Data(), s.Qwc());
		EXPECT_EQ(recorder->Take(), (Calls{AdCall(0x00, 0x123), PackedCall(1, 7, 8), AdCall(0x45, 9)}));
	}
	// At 0x3FF0 one quadword is left: the tag; its loops wait for the next call instead of wrapping.
	alignas(16) u32 memory[0x4000 / 4] = {};
	// The memory is 0x4000 bytes, so 0x3FF0 leaves 16 of them. The rest is zero: a wrap to the
	// start would show up as an extra packed call with zeros.
	std::memcpy(&memory[0x3FF0 / 4], s.Data(), 16);
	GSgifTransfer1(memory, 0x3FF0);
	EXPECT_EQ(recorder->Take(), Calls{AdCall(0x00, 0x123)});
	EXPECT_EQ(Halvek::paths[0].nloop, 1u);
	// The packet's second quadword now lies where the tag was. It is taken as data because the
	// path still has one loop pending from the call before.
	std::memcpy(&memory[0x3FF0 / 4], s.Data() + 4, 16);
	GSgifTransfer1(memory, 0x3FF0);
	EXPECT_EQ(recorder->Take(), Calls{PackedCall(1, 7, 8)});
}

TEST(HalvekHandlers, StoreWhatTheyReceiveAndSwitchWithFrameSkip)
{
	Halvek::InstallHandlers(0);
	const u32 signal[2] = {0x1234, 0xFFFF};
	AdRegHandlers[0x60](signal);
	// The first word is the low half of the 64-bit register and the second the high half.
	EXPECT_EQ(Halvek::registers[0x60], 0x0000FFFF00001234ull);
	const u32 xyzf[2] = {0x00200010, 0x5A000300};
	AdRegHandlers[0x04](xyzf);
	// The first word splits into x = 0x0010 and y = 0x0020; the second into 24 bits of z,
	// 0x000300, and the top byte f, 0x5A.
	EXPECT_EQ(Halvek::vertex.x, 0x10u);
	EXPECT_EQ(Halvek::vertex.y, 0x20u);
	EXPECT_EQ(Halvek::vertex.z, 0x300u);
	EXPECT_EQ(Halvek::vertex.f, 0x5Au);
	const u32 packedRgbaq[4] = {0x11, 0x22, 0x33, 0x44};
	PackedRegHandlers[1](packedRgbaq);
	// Each packed word gives its low byte, the first one landing lowest: 0x11, 0x22, 0x33, 0x44
	// become 0x44332211.
	EXPECT_EQ(Halvek::vertex.rgba, 0x44332211u);

	// The host handles SIGNAL, FINISH and LABEL itself in thread mode 1.
	Halvek::InstallHandlers(1);
	// The registers outlive a change of handlers, so this one is cleared first; a stored write
	// would then leave 1.
	Halvek::registers[0x61] = 0;
	const u32 finish[2] = {1, 0};
	AdRegHandlers[0x61](finish);
	EXPECT_EQ(Halvek::registers[0x61], 0u);

	// Frame skipping swaps exactly Vantor's entries: PACKED CLAMP goes, A+D CLAMP stays.
	SetFrameSkipHandlers(true);
	EXPECT_EQ(PackedRegHandlers[8], &GsNullHandler);
	EXPECT_NE(AdRegHandlers[0x08], &GsNullHandler);
	EXPECT_NE(PackedRegHandlers[6], &GsNullHandler);
	SetFrameSkipHandlers(false);
	EXPECT_NE(PackedRegHandlers[8], &GsNullHandler);
}

TEST_F(HalvekTest, ReadBacksAndFreezeLeaveTheHostsMemoryAlone)
{
	u8 buffer[64];
	// A pattern other than zero makes a buffer that was merely cleared show up too.
	std::memset(buffer, 0xA5, sizeof(buffer));
	GSreadFIFO(reinterpret_cast<uint64_t*>(buffer));
	GSreadFIFO2(reinterpret_cast<uint64_t*>(buffer), 4);
	for (u8 b : buffer)
		EXPECT_EQ(b, 0xA5);
	freezeData data = {0x77, reinterpret_cast<int8_t*>(buffer)};
	for (int32_t mode : {0, 1, 2})
	{
		EXPECT_EQ(GSfreeze(mode, &data), 0);
		// The size is a marker as well: no mode may replace it with a size of the plug-in's own.
		EXPECT_EQ(data.size, 0x77);
	}
	for (u8 b : buffer)
		EXPECT_EQ(b, 0xA5);
}
} // namespace
