// The plug-in's frame: its exports, identification, settings path, log, state reset, last tag, snapshots,
// messages and the guard every export keeps around its work.

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "AsNobody.h"
#include "BriselKeptRegisterTables.h"
#include "BriselSeams.h"
#include "BriselTestSupport.h"
#include "FrameOutput.h"
#include "ScratchDir.h"
#include "SharedLibraryExports.h"

namespace fs = std::filesystem;

namespace
{
using Calls = std::vector<GsRegisterCall>;

TEST(BriselLibrary, ExportsExactlyItsInterface)
{
	// Whole sets are compared, so an export too many fails the test just as a missing one does.
	const std::set<std::string> expected = {"KOVAgetLibType",   "KOVAgetLibName",   "KOVAgetLibVersion2",
											"GSinit",           "GSshutdown",       "GSopen",
											"GSclose",          "GSreset",          "GSsetBaseMem",
											"GSirqCallback",    "GSwriteCSR",       "GSgifTransfer1",
											"GSgifTransfer2",   "GSgifTransfer3",   "GSgifSoftReset",
											"GSgetLastTag",     "GSreadFIFO",       "GSreadFIFO2",
											"GSvsync",          "GSsetFrameSkip",   "GSsetGameCRC",
											"GSfreeze",         "GSmakeSnapshot",   "GSchangeSaveState",
											"GSsetupRecording", "GSsetSettingsDir", "GSconfigure",
											"GSabout",          "GStest",           "GSkeyEvent"};
	// A set drops duplicates: a name entered twice above would leave fewer than 30 and stop here,
	// before the library is looked at.
	ASSERT_EQ(expected.size(), 30u);
	EXPECT_EQ(DefinedExports(TAVRI_NM, BRISEL_SO), expected);
}

TEST(BriselLibrary, IdentifiesItselfAsAGsPlugInOfVersion0971)
{
	// RTLD_NOW makes a symbol that cannot be resolved fail at this call, and RTLD_LOCAL keeps the
	// library's names out of the global scope. The functions are looked up through the handle
	// because this program has exports of the same names linked in.
	void* library = dlopen(BRISEL_SO, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	auto getType = reinterpret_cast<KOVAgetLibTypeFn>(dlsym(library, "KOVAgetLibType"));
	auto getName = reinterpret_cast<KOVAgetLibNameFn>(dlsym(library, "KOVAgetLibName"));
	auto getVersion = reinterpret_cast<KOVAgetLibVersion2Fn>(dlsym(library, "KOVAgetLibVersion2"));
	auto test = reinterpret_cast<PluginTestFn>(dlsym(library, "GStest"));
	ASSERT_TRUE(getType && getName && getVersion && test);
	EXPECT_EQ(getType(), 1u);
	EXPECT_STREQ(getName(), "Brisel");
	// The answer must not depend on the version asked for, so zero, small numbers and all ones get
	// the same word.
	for (uint32_t asked : {0u, 1u, 6u, 0xFFFFFFFFu})
		EXPECT_EQ(getVersion(asked), 0x01060061u) << asked;
	EXPECT_EQ(test(), 0);
	EXPECT_EQ(dlclose(library), 0);
}

TEST(BriselFrame, TheSettingsFileFollowsTheSettingsFolder)
{
	// The path is the folder, a slash and the file name. The folder starts as "inis/", with its
	// own slash, hence the double one. This holds only while no earlier test has left another
	// folder behind.
	EXPECT_EQ(SettingsFilePath(), "inis//brisel.ini") << "no GSsetSettingsDir yet";
	GSsetSettingsDir(nullptr);
	EXPECT_EQ(SettingsFilePath(), "inis/brisel.ini");
	GSsetSettingsDir("/home/u/cfg");
	EXPECT_EQ(SettingsFilePath(), "/home/u/cfg/brisel.ini");
	// Puts back the starting value, trailing slash included. GSsetSettingsDir(nullptr) would not
	// do, as it leaves "inis" without the slash.
	settingsDir = "inis/";
}

// GSinit runs in a folder of the test's own.
class BriselInitTest : public BriselStateTest
{
protected:
	// Shuts down before the fixture's members are destroyed, so the log is closed while its folder
	// still exists. Tests that have already called GSshutdown get a second call here, which
	// therefore has to be harmless.
	void TearDown() override
	{
		GSshutdown();
		BriselStateTest::TearDown();
	}
	ScratchWorkingFolder folder{"brisel-init"};
};

TEST_F(BriselInitTest, TheLogGoesToLogsThenToTheCurrentFolderAndLogMessageWritesBoth)
{
	// GSinit does not make this folder itself; it only uses it when it is there, which the second
	// half of the test relies on.
	folder.MakeFolder("logs");
	EXPECT_EQ(GSinit(), 0);
	testing::internal::CaptureStdout();
	LogMessage("line %d\n", 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brisel: line 1\n");
	// The file gets the bare line, while standard output gets it with the "Brisel: " prefix. It is
	// read before GSshutdown, so text still held in a buffer would be missed.
	EXPECT_EQ(folder.Read("logs/gsLog.txt"), "line 1\n") << "unbuffered: there before the close";
	GSshutdown();
	EXPECT_FALSE(fs::exists("gsLog.txt"));

	// With the folder gone the first choice cannot be opened, and the log falls back to the
	// current folder.
	fs::remove_all("logs");
	EXPECT_EQ(GSinit(), 0);
	LogMessage("two\n");
	GSshutdown();
	EXPECT_EQ(folder.Read("gsLog.txt"), "two\n");
}

TEST_F(BriselInitTest, WithoutAWritableFolderGsinitSaysSoAndGoesOn)
{
	// The test runs twice. In the ordinary process this is empty, and the branch below starts the
	// same test again as another user; that second run finds a folder here and does the real
	// checks.
	const std::string nobodyFolder = AsNobodyFolder();
	if (nobodyFolder.empty())
	{
		// Others may list and enter the folder but not write to it, so neither log place can be
		// created. Another user is needed because root is not held back by permission bits.
		fs::permissions(folder.Dir().Root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
		const int status =
			RunTestAsNobody(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
								std::string(".") + testing::UnitTest::GetInstance()->current_test_info()->name(),
							folder.Dir().Root().string());
		// A negative status means the second run could not be started, which is no failure of the
		// plug-in. Otherwise the status is the second run's result and has to be 0.
		if (status < 0)
			GTEST_SKIP() << "cannot run as another user here";
		EXPECT_EQ(status, 0);
		return;
	}
	fs::current_path(nobodyFolder);
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSinit(), 0);
	LogMessage("still here\n");
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "Brisel: Can't create gsLog.txt. (Not an emulation error).\nBrisel: still here\n");
	// The log file stays null after the failed open, so LogMessage has to work without one, as the
	// second line of the output shows.
	EXPECT_EQ(logFile, nullptr);
}

// What the reset leaves in the 464 bytes of `gs`.
GsRegisterState ResetImage()
{
	GsRegisterState expected;
	// Clears the padding between the fields too, since the caller compares the whole structure
	// with memcmp.
	std::memset(&expected, 0, sizeof(expected));
	expected.q = 1.0f;
	expected.primStartIndex = -1;
	expected.imageTransfer = -1;
	expected.prmodecontAc = 1;
	return expected;
}

TEST_F(BriselInitTest, GsinitAndGsresetLeaveTheResetStateAndDropHalfDonePackets)
{
	folder.MakeFolder("logs");
	for (int round = 0; round < 2; ++round)
	{
		// Fills the state with a pattern that is not a reset value, so a field the reset forgets
		// shows up in the memcmp. It is done in both rounds, because GSinit and GSreset must each
		// do the whole work alone.
		std::memset(&gs, 0x5a, sizeof(gs));
		drawContexts[1].scissor[2] = 5;
		drawContexts[1].contextIndex = 9;
		boundContextIndex = 1;
		if (round == 0)
			EXPECT_EQ(GSinit(), 0);
		else
			GSreset();
		const GsRegisterState expected = ResetImage();
		EXPECT_EQ(std::memcmp(&gs, &expected, sizeof(gs)), 0) << round;
		// The pointer lies outside `gs`, so the memcmp above cannot see whether it was set.
		EXPECT_EQ(primRegs, &gs.prim[1]) << "PRMODECONT.AC 1 selects the second pair";
		EXPECT_EQ(boundContextIndex, -1);
		for (s32 i = 0; i < 2; ++i)
		{
			const DrawContext& c = drawContexts[i];
			EXPECT_EQ(c.contextIndex, i);
			EXPECT_EQ(c.scissor[2], 639);
			EXPECT_EQ(c.scissor[3], 479);
			EXPECT_EQ(c.tex0.tbw, 64u);
			EXPECT_EQ(c.tex0.tw, 1);
			EXPECT_EQ(c.tex0.th, 1);
		}
	}

	// Half a PACKED tag on paths 2 and 3, then a reset: the next quadword of each is a tag.
	GifStream half;
	// The tag promises one loop of two registers, but only one quadword follows, so each path is
	// left waiting for a second. If the reset kept that state, the tag of the next stream would be
	// eaten as register data and its write lost.
	half.Tag(1, true, GifFlg_Packed, 2, 0x21).Qword(1, 1);
	GSgifTransfer2(half.Data(), half.Qwc());
	GSgifTransfer3(half.Data(), half.Qwc());
	// Throws away what the half packets recorded, so that the last check sees only calls made
	// after the reset.
	GsRegisterRecorder::Take();
	GSreset();
	GifStream next;
	next.AdTag(1, true).Ad(0x45, 2);
	GSgifTransfer2(next.Data(), next.Qwc());
	GSgifTransfer3(next.Data(), next.Qwc());
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{AdCall(0x45, 2), AdCall(0x45, 2)}));
}

TEST_F(BriselStateTest, LastTagIsHandedOutOnceAndClearedByPath3)
{
	u32 tag = 5;
	lastTag = 1;
	EXPECT_EQ(GSgetLastTag(&tag), 1);
	EXPECT_EQ(tag, 1u);
	EXPECT_EQ(GSgetLastTag(&tag), 0);
	EXPECT_EQ(tag, 0u);

	// With this option, a path 3 packet that ends with EOP raises the last tag, which is again
	// handed out once.
	gameOptions = GameOption_Path3Hack;
	GifStream eop;
	eop.AdTag(1, true).Ad(0x45, 1);
	GSgifTransfer3(eop.Data(), eop.Qwc());
	EXPECT_EQ(GSgetLastTag(&tag), 1);
	EXPECT_EQ(GSgetLastTag(&tag), 0);

	lastTag = 1;
	// The tag announces two writes without EOP and only one follows, so the packet stays open and
	// nothing raises the value again. A finished packet would set it back to 1 and hide the
	// clearing.
	GifStream open;
	open.AdTag(2, false).Ad(0x45, 1);
	GSgifTransfer3(open.Data(), open.Qwc());
	EXPECT_EQ(GSgetLastTag(&tag), 0) << "GSgifTransfer3 clears it first";
}

TEST(BriselFrame, SnapshotNamesCountOnWithoutAddingASeparator)
{
	ScratchDir dir("brisel-snap");
	const std::string root = dir.Root().string() + "/";
	dir.Write("snap001.jpg", "x");
	dir.Write("snap002.jpg", "x");
	settings.options = 0;
	snapshotPending = false;
	GSmakeSnapshot(root.c_str());
	EXPECT_TRUE(snapshotPending);
	EXPECT_EQ(snapshotPath, root + "snap003.jpg");
	EXPECT_TRUE(fs::exists(root + "snap003.jpg")) << "made empty, for the frame output to fill";

	// There is no BMP in the folder yet, so the number starts at 001 although the JPG names have
	// reached 003.
	settings.options = Option_SnapshotBmp;
	GSmakeSnapshot(root.c_str());
	EXPECT_EQ(snapshotPath, root + "snap001.bmp") << "BMP names are counted apart";

	GSmakeSnapshot((root + "shot").c_str());
	EXPECT_EQ(snapshotPath, root + "shotsnap001.bmp") << "the folder is a plain prefix";

	// A folder that is not there is made once.
	GSmakeSnapshot((root + "new/").c_str());
	EXPECT_EQ(snapshotPath, root + "new/snap001.bmp");
	EXPECT_TRUE(fs::is_directory(root + "new"));

	// When the file cannot be made even then, no request.
	snapshotPending = false;
	// Emptied so that the path of the request before cannot be taken for one made by the failing
	// call.
	snapshotPath.clear();
	// A regular file stands where a folder would be needed, so making the folder fails as well as
	// opening the snapshot.
	dir.Write("file", "x");
	GSmakeSnapshot((root + "file/deeper/").c_str());
	EXPECT_FALSE(snapshotPending);
	EXPECT_TRUE(snapshotPath.empty());
	settings.options = 0;
}

TEST_F(BriselStateTest, SaveStateSlotChangesShowForFiveSeconds)
{
	ClearOnScreenMessages();
	GSchangeSaveState(3, "ignored.p2s");
	const std::vector<OnScreenMessage> messages = OnScreenMessages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].text, "save state 3");
	// The lifetime is in milliseconds on the test's own clock, which stands still here, so the sum
	// is exact.
	EXPECT_EQ(messages[0].expires, now + 5000);
	ClearOnScreenMessages();
}

TEST_F(BriselStateTest, AnExceptionInsideAnExportStaysInsideIt)
{
	TransferHostLocal = [](const u32*, u32) { throw std::runtime_error("no memory for the upload"); };
	GifStream s;
	s.Tag(1, true, GifFlg_Image, 0, 0).Qword(1, 2);
	// Image data goes to TransferHostLocal only while a host-to-local transfer is set; the reset
	// value of -1 would leave the throwing function uncalled.
	gs.imageTransfer = ImageTransfer_HostLocal;
	testing::internal::CaptureStdout();
	EXPECT_NO_THROW(GSgifTransfer2(s.Data(), s.Qwc()));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brisel: GSgifTransfer2 failed: no memory for the upload\n");

	// An int is not a std::exception and carries no text, so this needs a catch for everything
	// else, and the message gives no reason.
	TransferLocalHost = [](u32*, u32) { throw 42; };
	u64 fifo[2] = {};
	testing::internal::CaptureStdout();
	EXPECT_NO_THROW(GSreadFIFO2(fifo, 1));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brisel: GSreadFIFO2 failed\n");
}

TEST_F(BriselStateTest, SmallExportsKeepWhatTheyAreGiven)
{
	// The frame-skip requests swap the register tables, and the vsync starts the title's measure: both go back
	// as they were, and so does the register block, which is this test's own.
	const KeptRegisterTables kept;
	GSwriteCSR(0x1234);
	EXPECT_EQ(gs.csr, 0x1234u);
	u8 regs[0x2000];
	GSsetBaseMem(regs);
	EXPECT_EQ(privRegs, regs);
	skipRequest = 0;
	GSsetFrameSkip(2);
	GSsetFrameSkip(0);
	GSsetFrameSkip(1);
	EXPECT_EQ(skipRequest, 3) << "every request is ORed in, none cleared";
	skipRequest = 0;

	// A save state takes two calls: the first, with no buffer, fills in the size, and the next
	// gets a block of that size.
	freezeData data = {0, nullptr};
	EXPECT_EQ(GSfreeze(FreezeMode_Size, &data), 0);
	EXPECT_EQ(data.size, 4196396);
	const u32 vsyncs = vsyncCount;
	std::vector<s8> block(4196396);
	data.data = block.data();
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSfreeze(FreezeMode_Load, &data), -1) << "a block of zeros is refused";
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(vsyncCount, vsyncs + 100) << "a load counts as 100 vsyncs, a refused one too";
	GSvsync(0);
	// 100 for the refused load and 1 for this vsync.
	EXPECT_EQ(vsyncCount, vsyncs + 101);
	// The register block is on this function's stack, so the plug-in must let go of it before the
	// test returns.
	GSsetBaseMem(nullptr);
	RestartTitle();
}

TEST_F(BriselStateTest, GsopenRunsItsStepsAndStartsEveryPathAtATag)
{
	// GSopen reads the settings file: forced bilinear, AA 4x, the widescreen picture.
	ScratchDir dir("brisel-open");
	// The unnamed stream is closed at the end of this statement, so the file is complete before
	// GSopen reads it.
	std::ofstream(dir.Path("brisel.ini")) << "[Settings]\nBilinear=2\nAntialiasing=2\nOptions=512\n";
	GSsetSettingsDir(dir.Root().string().c_str());
	gameOptions = 0x80;
	ClearOnScreenMessages();
	for (GifPathState& path : gs.path)
		path.mode = BriselGif_Packed;
	uintptr_t handle = 77;
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSopen(&handle, "Tavri", 1), 0);
	// The whole output is compared, so it also fixes the order of the steps.
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "creating brisel\nBrisel: Creating effects\nBrisel: Creating extra effects\n"
			  "Brisel: GS Using pixel shaders ps_3_0\nBrisel: Set game options: 0x00400000\n"
			  "initialization successful\n");
	EXPECT_EQ(multithreadFlag, 1);
	EXPECT_EQ(gameOptions, 0x00400000u) << "cleared at the open, then the device applies the game settings again";
	for (const GifPathState& path : gs.path)
		EXPECT_EQ(path.mode, 0u);
	std::vector<std::string> texts;
	// Joins each text with its remaining lifetime in milliseconds, so one comparison covers texts,
	// lifetimes and order.
	for (const OnScreenMessage& m : OnScreenMessages())
		texts.push_back(m.text + "/" + std::to_string(m.expires - now));
	EXPECT_EQ(texts, (std::vector<std::string>{"forced bilinear filtering - on/1000", "anti-aliasing - AA 4x |/5000",
											   "16:9 widescreen - on/1000"}));
	GSclose();
	// The folder and the settings are globals that outlive the window; left alone, later tests
	// would start with the values from this file.
	settingsDir = "inis/";
	settings = BriselSettings();
	ClearOnScreenMessages();
}

// A closed window takes what it showed with it: the next open shows only its own messages, and the frame rate is
// measured anew from that open's first vsync (the time the plug-in stayed closed is no frame time). The rate
// after each vsync of the second open: the first is measured over 1 ms, the 17th over the 16 frames before it.
TEST_F(BriselStateTest, GscloseTakesTheMessagesAndTheFrameRateOfItsWindow)
{
	ScratchDir dir("brisel-reopen");
	std::ofstream(dir.Path("brisel.ini")) << "[Settings]\nBilinear=0\nAntialiasing=0\nOptions=0\n";
	GSsetSettingsDir(dir.Root().string().c_str());
	ClearOnScreenMessages();
	const auto open = []
	{
		uintptr_t handle = 0;
		testing::internal::CaptureStdout();
		const int32_t opened = GSopen(&handle, "Tavri", 1);
		testing::internal::GetCapturedStdout();
		return opened;
	};
	ASSERT_EQ(open(), 0);
	EXPECT_TRUE(OnScreenMessages().empty()) << "these settings show no message at the open";
	// Part of a measure, and a message still to be shown, when the window closes.
	for (int i = 0; i < 21; ++i, now += 100)
		UpdateTitle();
	// Lives 100 seconds, longer than the 60 the clock moves on below, so it cannot be gone from
	// the second open by mere expiry.
	AddOnScreenMessage("saved to slot 3", 100000);
	GSclose();
	EXPECT_TRUE(OnScreenMessages().empty());
	// If the old measure ran on, this minute would count as frame time and pull the rate far below
	// 10.
	now += 60000;
	ASSERT_EQ(open(), 0);
	EXPECT_TRUE(OnScreenMessages().empty());
	std::vector<float> rates;
	for (int i = 0; i < 17; ++i, now += 100)
	{
		UpdateTitle();
		rates.push_back(FrameRate());
	}
	// The first rate is 16 frames over 1 ms, 16 / 0.001 = 16000, and it stands until the next
	// measure is complete. That is at the 17th vsync, 16 frames of 100 ms later: 16 / 1.6 = 10.
	std::vector<float> wanted(16, 16000.0f);
	wanted.push_back(10.0f);
	EXPECT_EQ(rates, wanted);
	GSclose();
	settingsDir = "inis/";
	settings = BriselSettings();
	ClearOnScreenMessages();
}
} // namespace
