/*
 * Loads real shared libraries through SysCorePlugins and checks what the manager prints, which
 * exceptions it throws, and which host function pointers, such as GSvsync or CDVDreadSector, it
 * publishes, fills with a host function or clears. A test loads one library or the full set of
 * seven, then opens a TestPluginProbe on the same file to read the calls the library recorded or
 * to set the answers it gives. Loading itself leaves calls in that record, so tests that compare
 * the whole log clear it first. The bound pointers are process-wide and not members of the local
 * manager, so one test's leftovers would be visible to the next.
 */
#include "ConsoleCapture.h"
#include "ScratchDir.h"
#include "TestPlugins.h"

#include "CDVD/Cdvd.h"
#include "System/PluginStandIns.h"
#include "System/SysCorePlugins.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace
{
TEST(PluginLoad, FullSetLoadsWithBindingLinesInTableOrder)
{
	wxString files[7];
	FullTestSet(files);
	ConsoleCapture console;
	SysCorePlugins plugins;
	// One folder is given without a trailing separator and the other with one; the GS log further
	// down must show both arriving with exactly one.
	plugins.SetLogFolder(L"/tmp/logs");
	plugins.SetSettingsFolder(L"/tmp/inis/");
	// The new-disc callback stores the disc's code in the drive; a value no disc has shows it did not run.
	cdvd.discType = 0xAB;

	plugins.Load(files);

	std::vector<std::string> expected = {"\nLoading plugins..."};
	// Indexed by plug-in id, so the order has to match that of FullTestSetNames, which fills
	// files.
	const char* shortnames[7] = {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"};
	for (int id = 0; id < 7; ++id)
		expected.push_back(std::string("\t\tBinding ") + shortnames[id] + "\t: " + std::string(files[id].utf8_str()) +
						   " ");
	expected.push_back("Plugins loaded successfully.\n");
	EXPECT_EQ(console.Lines(), expected);

	EXPECT_TRUE(plugins.AllLoaded());
	EXPECT_FALSE(plugins.NeedsLoad());
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS");
	EXPECT_EQ(plugins.GetName(PluginId_DEV9), L"Test DEV9");
	// The word's bytes from the top are 03, 06, 01 and 02. The text shows the third, the fourth
	// and then the first, giving 1.2.3, and leaves out the 06.
	EXPECT_EQ(plugins.GetVersion(PluginId_CDVD), L"1.2.3") << "version word 0x03060102";
	EXPECT_EQ(cdvd.discType, 0xAB) << "only handed over, not called";

	// Opened after the load and deliberately not cleared: the record still holds the calls the
	// manager made while loading.
	TestPluginProbe gs("tp_gs");
	const std::string log = gs.Log();
	const size_t emu = log.find("KOVAsetEmuVersion Tavri 90700");
	const size_t name = log.find("KOVAgetLibName");
	// Fatal, because a missing line would give npos, and comparing positions would then say
	// nothing about the order.
	ASSERT_NE(emu, std::string::npos) << log;
	EXPECT_LT(emu, name) << "the host introduces itself before asking for the name";
	EXPECT_TRUE(gs.Saw("KOVAgetLibVersion2 1")) << "asked for the GS type bit";
	EXPECT_TRUE(gs.Saw("GStest"));
	// Log folder first, then settings folder, each with its separator.
	EXPECT_LT(log.find("GSsetLogDir /tmp/logs/"), log.find("GSsetSettingsDir /tmp/inis/")) << log;

	// From here on the name cdvd means this probe and hides the drive's global state, so the
	// discType check has to stay above this line.
	TestPluginProbe cdvd("tp_cdvd");
	EXPECT_TRUE(cdvd.Saw("CDVDnewDiskCB"));
	TestPluginProbe dev9("tp_dev9");
	// The record prints the type bit in decimal, so 0x10 appears as 16.
	EXPECT_TRUE(dev9.Saw("KOVAgetLibVersion2 16")) << "DEV9's type bit is 0x10";
}

TEST(PluginLoad, LoadWithEverythingLoadedDoesNothing)
{
	wxString files[7];
	FullTestSet(files);
	SysCorePlugins plugins;
	plugins.Load(files);

	// Created after the first load, so that an empty capture speaks for the second load alone.
	ConsoleCapture console;
	plugins.Load(files);
	EXPECT_TRUE(console.Lines().empty());

	plugins.UnloadOne(PluginId_FW);
	// Drops whatever the unload printed, so the count below covers just the load that follows.
	console.Clear();
	plugins.Load(files);
	EXPECT_EQ(console.LinesWith("Binding").size(), 7u) << "one type missing reloads all seven";
}

// Introducing the host through KOVAsetEmuVersion is optional, unlike the name and version exports,
// whose absence is the NoIdentification failure below.
TEST(PluginLoad, LibraryWithoutSetEmuVersionLoads)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs_noemuversion"));
	EXPECT_TRUE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test Plugin");
}

struct LoadFailureCase
{
	const char* label;
	// A function rather than a path, because the scratch directory is created inside the test
	// body, after the table of cases has been built.
	std::function<wxString(const ScratchDir&)> file;
	bool initError; // PluginInitError rather than PluginLoadError
	// Expected text without the file name; for a PluginLoadError the test appends a blank line and
	// the path itself.
	const char* diag;
	const char* user; // null: the diagnostic text
};

class PluginLoadFailure : public testing::TestWithParam<LoadFailureCase>
{
};

// The handler that catches the exception checks it against initError first, so an error of the
// wrong class fails even when its text would match.
TEST_P(PluginLoadFailure, ThrowsWithTheStepsTexts)
{
	const LoadFailureCase& c = GetParam();
	ScratchDir dir;
	const wxString file = c.file(dir);
	SysCorePlugins plugins;
	try
	{
		plugins.LoadOne(PluginId_GS, file);
		// FAIL returns from the test, so the checks after the handlers are reached only when the
		// load threw.
		FAIL() << "loaded";
	}
	catch (Exception::PluginLoadError& ex)
	{
		EXPECT_FALSE(c.initError);
		EXPECT_EQ(ex.PluginId, PluginId_GS);
		// Load errors end with a blank line and the path, for example "The configured GS plugin
		// file was not found", two newlines, then the path of absent.so.
		const wxString tail = L"\n\n" + file;
		EXPECT_EQ(ex.GetDiagnosticMessage(), wxString::FromUTF8(c.diag) + tail);
		EXPECT_EQ(ex.GetUserMessage(), wxString::FromUTF8(c.user ? c.user : c.diag) + tail);
	}
	catch (Exception::PluginInitError& ex)
	{
		EXPECT_TRUE(c.initError);
		// Init errors carry no path, so the diagnostic is compared as it stands.
		EXPECT_EQ(ex.GetDiagnosticMessage(), wxString::FromUTF8(c.diag));
	}
	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(GSvsync, nullptr) << "nothing is published by a failed load";
}

// The closing lambda makes each label part of a test name, so labels must be unique and free of
// spaces and punctuation. A null user text means that the user sees the diagnostic text, as in the
// first three rows.
INSTANTIATE_TEST_SUITE_P(
	Steps, PluginLoadFailure,
	testing::Values(
		LoadFailureCase{"EmptyName", [](const ScratchDir&) { return wxString(); }, true, "Empty plugin filename",
						nullptr},
		LoadFailureCase{"MissingFile", [](const ScratchDir& d) { return d.WxPath("absent.so"); }, false,
						"The configured GS plugin file was not found", nullptr},
		LoadFailureCase{"NotALibrary", [](const ScratchDir& d) { return d.Write("text.so", "not an ELF file\n"); },
						false, "The configured GS plugin file is not a valid dynamic library", nullptr},
		LoadFailureCase{"NoIdentification", [](const ScratchDir&) { return TestPluginFile("tp_gs_nolibname"); }, false,
						"GS plugin init failed: Method binding failure on GetLibName or GetLibVersion2.",
						"The configured GS plugin is not a Tavri plugin, or is for an older unsupported version of "
						"Tavri."},
		LoadFailureCase{"MissingCommonExport", [](const ScratchDir&) { return TestPluginFile("tp_gs_noclose"); }, false,
						"\nMethod binding failure on: GSclose\n",
						"Configured plugin is not a Tavri plugin, or is for an older unsupported version of Tavri."},
		LoadFailureCase{"MissingRequiredExport", [](const ScratchDir&) { return TestPluginFile("tp_gs_novsync"); },
						false, "\nGS plugin init error; Method binding failed: GSvsync\n",
						"Configured GS plugin is not a valid Tavri plugin, or is for an older unsupported version of "
						"Tavri."},
		LoadFailureCase{"TestFails", [](const ScratchDir&) { return TestPluginFile("tp_gs_test5"); }, false,
						"Plugin Test failure, return code: 5",
						"The plugin reports that your hardware or software/drivers are not supported."}),
	[](const testing::TestParamInfo<LoadFailureCase>& info) { return std::string(info.param.label); });

// A replacement that fails its own test must not disturb the library already in place: name,
// pointer value and the call through the pointer are checked in turn.
TEST(PluginLoad, FailedReloadKeepsTheOldLibraryWorking)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs"));
	const GSvsyncFn before = GSvsync;
	EXPECT_THROW(plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs_test5")), Exception::PluginLoadError);

	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS");
	EXPECT_EQ(GSvsync, before);
	TestPluginProbe gs("tp_gs");
	gs.Clear();
	// Calling through the pointer shows that it still leads into tp_gs, not just that its value is
	// unchanged. The record writes 0x2000 in decimal, 8192.
	GSvsync(0x2000);
	EXPECT_TRUE(gs.Saw("GSvsync 8192"));
}

TEST(PluginLoad, UnloadClearsTheTypesPointers)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs"));
	// Makes sure the pointer was bound at all; otherwise the null check after the unload would
	// prove nothing.
	ASSERT_NE(GSvsync, nullptr);
	plugins.UnloadOne(PluginId_GS);
	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(GSvsync, nullptr);
	EXPECT_EQ(GSgifTransfer, nullptr);
	// An unloaded type still answers queries, with this placeholder name and version 0.0.
	EXPECT_EQ(plugins.GetName(PluginId_GS), L"Unloaded Plugin");
	EXPECT_EQ(plugins.GetVersion(PluginId_GS), L"0.0");
}

// ------------------------------------------------------------------------------------------------------------------
// Host stand-ins, seen through real libraries
// ------------------------------------------------------------------------------------------------------------------
TEST(PluginStandInBinding, GsWithoutStandInExportsGetsTheHostFunctions)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs_lean"));
	TestPluginProbe gs("tp_gs_lean");
	gs.Clear();

	EXPECT_EQ(GSsetVsync, &PluginStandIns::GSsetVsync);
	EXPECT_EQ(GSopen2, nullptr) << "optional and missing";

	// Four 32-bit words make one 16-byte unit, hence the size of 1. The record shows that size and
	// the first word in hex.
	const u32 packet[4] = {0x8000ABCD, 0, 0, 0};
	GSgifTransfer(packet, 1);
	EXPECT_TRUE(gs.Saw("GSgifTransfer2 1 8000abcd")) << "every packet still reaches the plug-in";

	// Three reads of 16 bytes fill six 64-bit words. The host function calls the plug-in's single
	// reader once per slot, and each read yields a first word one higher, so dest[0], dest[2] and
	// dest[4] must count up.
	u64 dest[6] = {};
	GSreadFIFO2(dest, 3);
	EXPECT_EQ(gs.Count("GSreadFIFO"), 3);
	EXPECT_EQ(dest[0] + 1, dest[2]) << "consecutive 16-byte slots";
	EXPECT_EQ(dest[2] + 1, dest[4]);

	char title[128];
	GSgetTitleInfo2(title, sizeof(title));
	EXPECT_STREQ(title, "GS");
}

TEST(PluginStandInBinding, GsWithBothReadersMissingReadsZeros)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs_noreader"));
	EXPECT_EQ(GSreadFIFO, nullptr);
	u64 dest[4];
	// Filled with a non-zero pattern so that zeros afterwards must have been written; two 16-byte
	// units cover all four words.
	std::memset(dest, 0xAB, sizeof(dest));
	GSreadFIFO2(dest, 2);
	for (u64 word : dest)
		EXPECT_EQ(word, 0u);
}

TEST(PluginStandInBinding, GsWithOpen2BindsIt)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs_open2"));
	EXPECT_NE(GSopen2, nullptr);
	// Loads over the first library without unloading it. GSopen2 must go back to null, or it would
	// keep pointing into the library that was replaced.
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs"));
	EXPECT_EQ(GSopen2, nullptr) << "replacing the library republishes the optional pointers too";
}

TEST(PluginStandInBinding, Spu2WithoutResetGetsTheTwoRegisterWrites)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_SPU2, TestPluginFile("tp_spu2_lean"));
	TestPluginProbe spu2("tp_spu2_lean");
	// The whole log is compared below, so the calls made while loading have to go first.
	spu2.Clear();
	SPU2reset();
	// The same value goes to two registers 0x400 apart, 0x19a and 0x59a.
	EXPECT_EQ(spu2.Log(), "SPU2write 1f90019a 8000\nSPU2write 1f90059a 8000\n");
}

TEST(PluginStandInBinding, CdvdWithoutSectorReadsGetsTheHostFunctions)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_CDVD, TestPluginFile("tp_cdvd_lean"));
	TestPluginProbe cdvd("tp_cdvd_lean");
	cdvd.SetSector(true);
	cdvd.Clear();

	// Larger than the 2340 bytes expected, and prefilled, so that the untouched 0xEE at index 2340
	// shows where the copy stopped.
	std::array<u8, 2400> dest;
	dest.fill(0xEE);
	EXPECT_EQ(CDVDreadSector(dest.data(), 77, 1), 0);
	EXPECT_TRUE(cdvd.Saw("CDVDreadTrack 77 1"));
	EXPECT_EQ(dest[0], 5);
	// Byte i of the test sector is i * 13 + 5 cut to eight bits: index 0 gives 5, and index 2339
	// gives 30412, which leaves 204 and so differs from the 0xEE filler.
	EXPECT_EQ(dest[2339], u8(2339 * 13 + 5)) << "2340 bytes in mode 1";
	EXPECT_EQ(dest[2340], 0xEE);

	// With no sector to hand out, the host's buffer function must report failure as -2 instead of
	// copying.
	cdvd.SetSector(false);
	EXPECT_EQ(CDVDgetBuffer2(dest.data()), -2);

	u8 toc[CDVD_TOC_SIZE] = {};
	toc[14] = 0x70;
	toc[25] = 0x04;
	toc[26] = 0x00;
	toc[27] = 0x00;
	cdvd.SetToc(toc, 0);
	s32 type = -1;
	u32 start = 0;
	EXPECT_EQ(CDVDgetDualInfo(&type, &start), 1);
	EXPECT_EQ(type, 2);
	// Bytes 25 to 27 are read high byte first: 04 00 00 is 0x40000, and taking off 0x2FFFF leaves
	// 0x10001.
	EXPECT_EQ(start, 0x40000u - 0x2FFFF);
}

// What a plug-in's interrupt handler returns, and whether the host then accepts the interrupt.
struct IrqCase
{
	s32 result;
	bool raised;
};

class PluginIrqHandlerResult : public testing::TestWithParam<IrqCase>
{
};

TEST_P(PluginIrqHandlerResult, UsbAndDev9HandlersDecide)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_USB, TestPluginFile("tp_usb"));
	plugins.LoadOne(PluginId_DEV9, TestPluginFile("tp_dev9"));
	TestPluginProbe usb("tp_usb");
	TestPluginProbe dev9("tp_dev9");
	usb.SetIrqResult(GetParam().result);
	dev9.SetIrqResult(GetParam().result);

	// The plug-in hands out its handler and the host stores it; the accepted functions consult
	// that stored pointer.
	usbInterruptHandler = USBirqHandler();
	dev9InterruptHandler = DEV9irqHandler();
	EXPECT_EQ(usbInterruptAccepted(), GetParam().raised);
	EXPECT_EQ(dev9InterruptAccepted(), GetParam().raised);

	// Unloading has to clear the stored handler as well. For the case with result 0 this turns the
	// USB answer from false to true, because a missing handler no longer holds the interrupt back.
	plugins.UnloadOne(PluginId_USB);
	plugins.UnloadOne(PluginId_DEV9);
	EXPECT_EQ(usbInterruptHandler, nullptr) << "no handler into a released library";
	EXPECT_TRUE(usbInterruptAccepted()) << "without a handler the interrupt is raised";
}

INSTANTIATE_TEST_SUITE_P(Results, PluginIrqHandlerResult, testing::Values(IrqCase{0, false}, IrqCase{1, true}));

// The callee of a stdcall export removes its arguments: a million calls through the bound pointer, made by a call
// site that leaves the arguments on the stack, must leave the stack pointer where it was.
extern "C" u32 StdcallStress(CDVDreadSectorFn fn, u32 count);

// Takes the parameters of CDVDreadSectorFn but follows the C convention, so its three 4-byte
// arguments stay on the stack for the caller to remove. It is the counterexample that shows
// StdcallStress can detect a drift: 10 calls of 12 bytes give 120.
s32 TV_CDECL CdeclThreeArguments(u8*, u32, s32)
{
	return 0;
}

TEST(PluginCallingConvention, StdcallExportKeepsTheStackBalanced)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_CDVD, TestPluginFile("tp_cdvd"));
	EXPECT_EQ(StdcallStress(CDVDreadSector, 1000000), 0u);
	// A callee that leaves its arguments behind (the C convention) makes the stack drift by 12 bytes a call.
	EXPECT_EQ(StdcallStress(reinterpret_cast<CDVDreadSectorFn>(&CdeclThreeArguments), 10), 120u);
	// An ordinary call through the same pointer, to check the data as well as the stack.
	u8 sector[4] = {};
	EXPECT_EQ(CDVDreadSector(sector, 41, 1), 0);
	EXPECT_EQ(sector[0], 42);
}

// ------------------------------------------------------------------------------------------------------------------
// Queries, key events and folders
// ------------------------------------------------------------------------------------------------------------------
TEST(PluginManager, KeyEventsGoToEveryTypeButThePad)
{
	wxString files[7];
	FullTestSet(files);
	SysCorePlugins plugins;
	plugins.Load(files);
	TestPluginProbe gs("tp_gs");
	TestPluginProbe pad("tp_pad");
	TestPluginProbe dev9("tp_dev9");
	// Loading leaves calls in the records; the pad's log must be empty for the comparison at the
	// end.
	gs.Clear();
	pad.Clear();
	dev9.Clear();

	// The record prints key and event in decimal: 0x70 becomes 112, and the pressed event is 1.
	keyEvent ev{0x70, KeyEvent_Pressed};
	EXPECT_FALSE(plugins.SendKeyEvent(&ev)) << "the caller handles the key as well";
	EXPECT_TRUE(gs.Saw("GSkeyEvent 112 1"));
	EXPECT_TRUE(dev9.Saw("DEV9keyEvent 112 1"));
	EXPECT_EQ(pad.Log(), "");
}

TEST(PluginManager, ConfigureReachesTheLoadedType)
{
	SysCorePlugins plugins;
	plugins.Configure(PluginId_FW); // not loaded: nothing
	plugins.LoadOne(PluginId_FW, TestPluginFile("tp_fw"));
	TestPluginProbe fw("tp_fw");
	fw.Clear();
	plugins.Configure(PluginId_FW);
	EXPECT_EQ(fw.Log(), "FWconfigure\n");
}

struct FolderCase
{
	const wchar_t* given;
	const wchar_t* stored;
};

class PluginFolders : public testing::TestWithParam<FolderCase>
{
};

// Both setters get the same text and must store it alike. An empty folder stays empty; adding a
// separator would turn it into the root directory.
TEST_P(PluginFolders, StoredWithOneTrailingSeparator)
{
	SysCorePlugins plugins;
	plugins.SetLogFolder(GetParam().given);
	plugins.SetSettingsFolder(GetParam().given);
	EXPECT_EQ(plugins.GetLogFolder(), GetParam().stored);
	EXPECT_EQ(plugins.GetSettingsFolder(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Texts, PluginFolders,
						 testing::Values(FolderCase{L"/home/u/logs", L"/home/u/logs/"},
										 FolderCase{L"/home/u/logs/", L"/home/u/logs/"}, FolderCase{L"", L""}));

TEST(PluginManager, EmptyFoldersAreNotSent)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_GS, TestPluginFile("tp_gs"));
	TestPluginProbe gs("tp_gs");
	gs.Clear();
	// Neither folder has been set, so both send calls must leave the plug-in alone.
	plugins.SendLogFolder();
	plugins.SendSettingsFolder();
	EXPECT_EQ(gs.Log(), "");
	plugins.SetSettingsFolder(L"/cfg");
	plugins.SendSettingsFolder();
	// Exactly one line: setting the folder only stores it, and the plug-in hears of it when it is
	// sent.
	EXPECT_EQ(gs.Log(), "GSsetSettingsDir /cfg/\n");
}
} // namespace

namespace
{
TEST(NullSpu2, LoadsAndReadsBackItsRegisters)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_SPU2, TestPluginFile("NullSpu2"));
	EXPECT_EQ(plugins.GetName(PluginId_SPU2), L"Null SPU2");
	SPU2write(0x1F900100, 0x1234);
	EXPECT_EQ(SPU2read(0x1F900100), 0x1234);
	SPU2reset(); // the host's stand-in: both cores' attribute registers
	EXPECT_EQ(SPU2read(0x1F90019A), 0x8000);
	EXPECT_EQ(SPU2read(0x1F90059A), 0x8000);
	EXPECT_EQ(SPU2setClockPtr, nullptr);
	EXPECT_NE(SPU2WriteMemAddr, nullptr);
}
} // namespace
