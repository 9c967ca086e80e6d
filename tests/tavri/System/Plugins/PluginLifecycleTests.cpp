/*
 * Takes SysCorePlugins through load, init, open, close, shutdown and unload with a full set of
 * test libraries, then freezes plug-in blocks in a state stream. The fixture installs its manager
 * as the process-wide one, and LoadSet gives each library a probe that logs calls with numbers
 * from one shared counter, so order can be compared across libraries. GS calls such as GSopen and
 * GSfreeze run on a worker thread. The disc source, memory card and settings folder are process
 * globals, which have to be put back so that one test does not affect the next.
 */
#include "ConsoleCapture.h"
#include "TestPlugins.h"

#include "CDVD/CdvdSource.h"
#include "CDVD/IsoSource.h"
#include "GS/MtgsThread.h"
#include "IOP/McdFile.h"
#include "SaveState.h"
#include "System/SysCorePlugins.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// The process-wide manager is the one the GS worker and the disc layer call back into: these tests install their
// own for the time of a test.
class PluginLifecycle : public testing::Test
{
protected:
	void SetUp() override { SetCorePlugins(&plugins); }
	// The three steps run in this order whatever state the test ended in. Repeating a step that is
	// already done is harmless: a second Close prints nothing and a second Shutdown returns false.
	void TearDown() override
	{
		plugins.Close();
		plugins.Shutdown();
		plugins.Unload();
		// A test that unloaded the plug-ins without shutting them down leaves the host's memory card, which only a
		// shutdown takes: the next test starts without one.
		if (McdCardApi* card = mcdActiveCard)
		{
			mcdActiveCard = nullptr;
			FileMcd.deleteInstance(card);
		}
		// Done while the manager is still installed, because changing the source may close the
		// CDVD plug-in through it.
		cdvdSelectSource(CDVDsrc_NoDisc);
		SetCorePlugins(nullptr);
		// The libraries were given the address of order, which goes away with the fixture. A test
		// that failed before LoadSet finished leaves some probes null.
		for (auto& probe : probes)
			if (probe)
				probe->SetSequenceCounter(nullptr);
	}

	// The full set with the given GS (or another library in place of one type), every library counting its calls
	// on one shared counter.
	void LoadSet(const char* gs = "tp_gs", s32 otherId = -1, const char* other = nullptr)
	{
		wxString files[PluginId_Count];
		FullTestSet(files);
		const char* names[PluginId_Count];
		for (s32 id = 0; id < PluginId_Count; ++id)
			names[id] = FullTestSetNames[id];
		names[PluginId_GS] = gs;
		// otherId is used as an index only when a library name comes with it, so the default of -1
		// is not reached. A caller that passes a name must pass a valid id too.
		if (other)
			names[otherId] = other;
		for (s32 id = 0; id < PluginId_Count; ++id)
		{
			files[id] = TestPluginFile(names[id]);
			probes[id] = std::make_unique<TestPluginProbe>(names[id]);
			// Calls logged by an earlier test would spoil the counts. Clearing and setting the
			// counter come before Load, so that calls made from the load onwards are numbered.
			probes[id]->Clear();
			probes[id]->SetSequenceCounter(&order);
		}
		plugins.Load(files);
	}
	// The number of the call on the shared counter, or 0 when the library did not get that call.
	// Numbers from different libraries can be compared.
	long Seq(s32 id, const char* call) const { return probes[id]->Sequence(call); }

	SysCorePlugins plugins;
	// Atomic because the GS library counts on its worker thread while others count on the test's
	// thread.
	std::atomic<long> order{0};
	std::unique_ptr<TestPluginProbe> probes[PluginId_Count];
};

TEST_F(PluginLifecycle, OpensInTableOrderAndClosesInReverse)
{
	LoadSet();
	cdvdSelectSource(CDVDsrc_Plugin);
	ConsoleCapture console;
	// No Init comes first: Open initialises what is not initialised yet, which is also where the
	// memory card checked below comes from.
	plugins.Open();

	const char* opens[PluginId_Count] = {"GSopen", "PADopen", "SPU2open", "CDVDopen", "USBopen", "FWopen", "DEV9open"};
	// Comparing each type with the one before it is enough to prove the whole order.
	for (s32 id = 1; id < PluginId_Count; ++id)
		EXPECT_LT(Seq(id - 1, opens[id - 1]), Seq(id, opens[id])) << opens[id];
	EXPECT_EQ(console.LinesWith("Opening "),
			  (std::vector<std::string>{"Opening plugins...", "\tOpening GS", "\tOpening PAD", "\tOpening SPU2",
										"\tOpening CDVD", "\tOpening USB", "\tOpening FW", "\tOpening DEV9"}));
	EXPECT_NE(probes[PluginId_GS]->Thread("GSopen"), (unsigned long)pthread_self()) << "the GS opens on its worker";
	for (s32 id = 0; id < PluginId_Count; ++id)
		EXPECT_TRUE(plugins.IsOpen(id)) << id;
	EXPECT_FALSE(plugins.NeedsOpen());

	// Each callback is handed over after its type's open succeeded.
	EXPECT_LT(Seq(PluginId_SPU2, "SPU2open"), Seq(PluginId_SPU2, "SPU2irqCallback"));
	// Above 0 means that the call was made; its place in the order is not checked.
	EXPECT_GT(Seq(PluginId_SPU2, "SPU2setDMABaseAddr"), 0);
	EXPECT_GT(Seq(PluginId_SPU2, "SPU2setClockPtr"), 0);
	EXPECT_LT(Seq(PluginId_USB, "USBopen"), Seq(PluginId_USB, "USBirqCallback"));
	EXPECT_LT(Seq(PluginId_USB, "USBirqCallback"), Seq(PluginId_USB, "USBirqHandler"));
	EXPECT_LT(Seq(PluginId_FW, "FWopen"), Seq(PluginId_FW, "FWirqCallback"));
	EXPECT_LT(Seq(PluginId_DEV9, "DEV9open"), Seq(PluginId_DEV9, "DEV9irqHandler"));
	// Global pointers that the manager fills from the plug-ins' irqHandler exports, as opposed to
	// the callbacks, which the host hands to the plug-ins.
	EXPECT_NE(usbInterruptHandler, nullptr);
	EXPECT_NE(dev9InterruptHandler, nullptr);
	EXPECT_NE(mcdActiveCard, nullptr);

	plugins.Close();
	const char* closes[PluginId_Count] = {"GSclose",  "PADclose", "SPU2close", "CDVDclose",
										  "USBclose", "FWclose",  "DEV9close"};
	// In reverse order the lower id closes later, so it has the greater number: DEV9 is closed
	// first and the GS last.
	for (s32 id = 1; id < PluginId_Count; ++id)
		EXPECT_GT(Seq(id - 1, closes[id - 1]), Seq(id, closes[id])) << closes[id];
	EXPECT_NE(probes[PluginId_GS]->Thread("GSclose"), (unsigned long)pthread_self()) << "the GS closes on its worker";
	EXPECT_FALSE(plugins.AreAnyOpen());
}

// A GS that draws into a window of its own (no GSopen2) owns the window the pad reads: closing the GS alone closes
// the pad first.
struct GsCloseCase
{
	const char* gs;
	bool padClosedToo;
};

class PluginGsClose : public PluginLifecycle, public testing::WithParamInterface<GsCloseCase>
{
};

TEST_P(PluginGsClose, ClosingTheGsAloneClosesThePadOnlyWithoutOpen2)
{
	LoadSet(GetParam().gs);
	plugins.Open();
	plugins.CloseOne(PluginId_GS);
	EXPECT_FALSE(plugins.IsOpen(PluginId_GS));
	EXPECT_EQ(!plugins.IsOpen(PluginId_PAD), GetParam().padClosedToo);
	// The log has to agree with the manager's flags. With tp_gs the pad's close comes before the
	// GS's; with tp_gs_open2 the pad gets no close at all, hence the 0.
	if (GetParam().padClosedToo)
		EXPECT_LT(Seq(PluginId_PAD, "PADclose"), Seq(PluginId_GS, "GSclose"));
	else
		EXPECT_EQ(Seq(PluginId_PAD, "PADclose"), 0);
	EXPECT_EQ(probes[PluginId_GS]->Count("GSclose"), 1);
}

INSTANTIATE_TEST_SUITE_P(Gs, PluginGsClose,
						 testing::Values(GsCloseCase{"tp_gs", true}, GsCloseCase{"tp_gs_open2", false}));

TEST_F(PluginLifecycle, GsWhoseWorkerNeverReportsTheOpenFailsAfterFourteenSeconds)
{
	LoadSet();
	// Keeps GSopen from returning on the worker, so the signal the opener waits for does not come
	// and both waits run out.
	probes[PluginId_GS]->HoldOpen(true);
	// The open's waits on a clock of the test's own: each step looks for the worker's signal without blocking
	// and counts the milliseconds it stands for.
	int waitedMs = 0;
	// The step refers to waitedMs on this test's stack, so it has to be taken out before the test
	// returns.
	mtgsThread.SetOpenWaitStep(
		[&](Threading::Semaphore& done, int ms)
		{
			if (done.WaitWithoutYield(0))
				return true;
			waitedMs += ms;
			return false;
		});
	// The destructor runs on every way out of the test, an unexpected exception included. It
	// removes the step, then lets the held GSopen finish; without that TearDown would have to shut
	// down a worker that is still stuck in the open.
	struct Release
	{
		TestPluginProbe& gs;
		~Release()
		{
			mtgsThread.SetOpenWaitStep(nullptr);
			gs.HoldOpen(false);
		}
	} release{*probes[PluginId_GS]};
	try
	{
		plugins.Open();
		ADD_FAILURE() << "the open returned";
	}
	catch (Exception::PluginOpenError& ex)
	{
		EXPECT_EQ(waitedMs, 14000) << "two waits, of 2 and 12 seconds";
		EXPECT_EQ(ex.PluginId, PluginId_GS);
		EXPECT_EQ(ex.GetDiagnosticMessage(),
				  L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.");
	}
	EXPECT_EQ(probes[PluginId_PAD]->Count("PADopen"), 0) << "nothing opens after a GS that did not";
}

TEST_F(PluginLifecycle, FailureStoredByTheGsWorkerReachesTheOpener)
{
	// GSopen fails on the worker thread, where the caller could not catch it. The error has to be
	// stored there and thrown again on the thread that called Open.
	LoadSet("tp_gs_failopen");
	try
	{
		plugins.Open();
		FAIL() << "the open returned";
	}
	catch (Exception::PluginOpenError& ex)
	{
		EXPECT_EQ(ex.PluginId, PluginId_GS);
		EXPECT_NE(ex.GetDiagnosticMessage().Find(L"GS plugin failed to open!"), wxNOT_FOUND)
			<< ex.GetDiagnosticMessage();
	}
}

TEST_F(PluginLifecycle, FailedOpenLeavesTheTypesBeforeItOpen)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_failopen");
	try
	{
		plugins.Open();
		FAIL() << "the open returned";
	}
	catch (Exception::PluginOpenError& ex)
	{
		EXPECT_EQ(ex.PluginId, PluginId_PAD);
		EXPECT_EQ(ex.GetUserMessage(), L"PAD plugin failed to open.  Your computer may have insufficient resources, "
									   L"or incompatible hardware/drivers.");
	}
	// A failed open is not rolled back: the GS, before the pad in table order, stays open, and
	// SPU2, after it, is not tried. Whoever catches the error still has to call Close, as TearDown
	// does here.
	EXPECT_TRUE(plugins.IsOpen(PluginId_GS));
	EXPECT_FALSE(plugins.IsOpen(PluginId_PAD));
	EXPECT_EQ(probes[PluginId_SPU2]->Count("SPU2open"), 0);
}

TEST_F(PluginLifecycle, FailedInitThrowsAndLeavesTheTypesBeforeItInitialised)
{
	LoadSet("tp_gs", PluginId_USB, "tp_usb_failinit");
	EXPECT_THROW(plugins.Init(), Exception::PluginInitError);
	// Init also stops at the first failure without undoing anything: CDVD (3) comes before USB (4)
	// and stays initialised, FW (5) is not reached. Shutdown is still needed for the types that
	// did start.
	EXPECT_TRUE(plugins.IsInitialized(PluginId_CDVD));
	EXPECT_FALSE(plugins.IsInitialized(PluginId_USB));
	EXPECT_FALSE(plugins.IsInitialized(PluginId_FW));
	EXPECT_TRUE(probes[PluginId_PAD]->Saw("PADinit 3")) << "the pad is asked for both ports";
}

TEST_F(PluginLifecycle, InitAndShutdownHappenOnceAndTheMemoryCardLivesBetween)
{
	LoadSet();
	// Loading alone makes no memory card; Init creates it and Shutdown takes it away.
	EXPECT_EQ(mcdActiveCard, nullptr);
	EXPECT_TRUE(plugins.Init());
	McdCardApi* card = mcdActiveCard;
	ASSERT_NE(card, nullptr);
	{
		ConsoleCapture console;
		// Init returns true when it had something to initialise. With nothing left to do it
		// returns false and prints nothing.
		EXPECT_FALSE(plugins.Init());
		EXPECT_TRUE(console.Events().empty());
	}
	plugins.Open(); // initialised already: no second instance
	EXPECT_EQ(mcdActiveCard, card);
	// The count of 1 covers three chances to initialise: the two Init calls and the Open.
	for (s32 id = 0; id < PluginId_Count; ++id)
		EXPECT_EQ(probes[id]->Count((std::string(PluginTable[id].shortname) + "init").c_str()), 1) << id;

	EXPECT_TRUE(plugins.Shutdown());
	EXPECT_EQ(mcdActiveCard, nullptr);
	EXPECT_FALSE(plugins.Shutdown());
	for (s32 id = 1; id < PluginId_Count; ++id)
		EXPECT_GT(Seq(id - 1, (std::string(PluginTable[id - 1].shortname) + "shutdown").c_str()),
				  Seq(id, (std::string(PluginTable[id].shortname) + "shutdown").c_str()))
			<< "shut down in reverse order";
	EXPECT_FALSE(mtgsThread.IsRunning()) << "shutdown ends the GS worker";
}

namespace
{
// The two functions below have nowhere else to count, so the test sets these back to zero before
// it uses them.
int g_cardOpens = 0;
int g_cardCloses = 0;
void CountCardOpen(McdCardApi*, void*)
{
	++g_cardOpens;
}
void CountCardClose(McdCardApi*)
{
	++g_cardCloses;
}
} // namespace

TEST_F(PluginLifecycle, SecondCloseIsSilentAndTheCardOpensAndClosesOnce)
{
	LoadSet();
	// The card exists only after Init, and the counting functions must be in place before Open
	// uses it.
	ASSERT_TRUE(plugins.Init());
	// A copy of the card's own functions, put back at the end so that TearDown shuts down a card
	// in its normal state.
	const McdCardApi saved = *mcdActiveCard;
	mcdActiveCard->open = CountCardOpen;
	mcdActiveCard->close = CountCardClose;
	g_cardOpens = g_cardCloses = 0;

	plugins.Open();
	// Opens do not nest: the second one does nothing, and a single Close undoes both.
	plugins.Open();
	plugins.Close();
	{
		ConsoleCapture console;
		plugins.Close();
		EXPECT_TRUE(console.Events().empty());
	}
	EXPECT_EQ(g_cardOpens, 1);
	EXPECT_EQ(g_cardCloses, 1);
	mcdActiveCard->open = saved.open;
	mcdActiveCard->close = saved.close;
}

TEST_F(PluginLifecycle, UnloadWhileInitialisedWarnsAndShutsNothingDown)
{
	LoadSet();
	plugins.Init();
	ConsoleCapture console;
	// Unload goes ahead in spite of the warning, but calls no plug-in's shutdown. The card is
	// therefore still there when the test ends, and TearDown deletes it.
	plugins.Unload();
	EXPECT_EQ(console.LinesWith("Warning"),
			  (std::vector<std::string>{"(SysCorePlugins) Warning: Unloading plugins prior to shutdown!"}));
	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		EXPECT_FALSE(plugins.IsLoaded(id));
		EXPECT_EQ(probes[id]->Count((std::string(PluginTable[id].shortname) + "shutdown").c_str()), 0) << id;
	}
	EXPECT_NE(mcdActiveCard, nullptr) << "the memory card is the host's: it stays for the next init";
}

TEST_F(PluginLifecycle, ChangingTheDiscSourceClosesTheCdvdPlugin)
{
	LoadSet();
	cdvdSelectSource(CDVDsrc_Plugin);
	plugins.Open();
	// Leaving the plug-in source closes the CDVD plug-in straight away, without a call to Close,
	// and touches no other type checked here.
	cdvdSelectSource(CDVDsrc_NoDisc);
	EXPECT_FALSE(plugins.IsOpen(PluginId_CDVD));
	EXPECT_EQ(probes[PluginId_CDVD]->Count("CDVDclose"), 1);
	EXPECT_TRUE(plugins.IsOpen(PluginId_GS));
}

// The folder may change on another thread (the GUI's settings) while the disc is read: the disc image source takes
// it only when the CDVD opens, on the thread that opens it and then reads the disc.
TEST_F(PluginLifecycle, SettingsFolderReachesTheDiscImageSourceWhenTheCdvdOpens)
{
	LoadSet();
	cdvdSelectSource(CDVDsrc_NoDisc);
	// A global that another test may have set, so it is emptied first and again at the end.
	IsoSourceSettingsFolder = wxDirName();
	plugins.SetSettingsFolder(L"/tmp/tavri-settings");
	EXPECT_EQ(IsoSourceSettingsFolder.ToString(), L"");
	plugins.Open();
	EXPECT_EQ(IsoSourceSettingsFolder.ToString(), L"/tmp/tavri-settings");

	plugins.SetSettingsFolder(L"/tmp/tavri-other");
	EXPECT_EQ(IsoSourceSettingsFolder.ToString(), L"/tmp/tavri-settings") << "open: the source keeps its folder";
	// Closing does not hand over the new folder either. The next Open finds just the CDVD closed,
	// opens it again and passes on the latest folder.
	plugins.CloseOne(PluginId_CDVD);
	EXPECT_EQ(IsoSourceSettingsFolder.ToString(), L"/tmp/tavri-settings");
	plugins.Open();
	EXPECT_EQ(IsoSourceSettingsFolder.ToString(), L"/tmp/tavri-other");
	IsoSourceSettingsFolder = wxDirName();
}

// ------------------------------------------------------------------------------------------------------------------
// Plug-in blocks in a state stream
// ------------------------------------------------------------------------------------------------------------------
TEST_F(PluginLifecycle, FreezeOneWritesTheSizeThenTheBlockAndReadsItBack)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_block");
	// Points straight into the library's memory, so writing through it changes the plug-in's state
	// without a call that the log would show.
	signed char* block = probes[PluginId_PAD]->Block();
	for (int i = 0; i < 32; ++i)
		block[i] = static_cast<signed char>(i * 5 + 1);

	SafeArray<u8> buffer;
	{
		StateSaver saver(buffer);
		plugins.FreezeOne(PluginId_PAD, saver);
		// 4 bytes of size and 32 of block.
		EXPECT_EQ(saver.GetCurrentPos(), 36);
	}
	// The saver may allocate more than it writes, so the array's size is only a lower bound; the
	// position above gives the exact length.
	ASSERT_GE(buffer.GetSizeInBytes(), 36);
	EXPECT_EQ(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24, 32) << "a little-endian 32-bit size";
	EXPECT_EQ(std::memcmp(buffer.GetPtr(4), block, 32), 0);

	// Cleared so that the bytes compared at the end must come from the stream.
	std::memset(block, 0, 32);
	StateLoader loader(buffer);
	plugins.FreezeOne(PluginId_PAD, loader);
	EXPECT_EQ(loader.GetCurrentPos(), 36);
	EXPECT_EQ(std::memcmp(buffer.GetPtr(4), block, 32), 0);
}

TEST_F(PluginLifecycle, StoredEmptyBlockForAPluginWithDataOnlyWarns)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_block");
	// Four zero bytes: a stored size of 0 with no block after it.
	SafeArray<u8> buffer(4);
	std::memset(buffer.GetPtr(), 0, 4);
	StateLoader loader(buffer);
	ConsoleCapture console;
	plugins.FreezeOne(PluginId_PAD, loader);
	EXPECT_EQ(
		console.Lines(),
		(std::vector<std::string>{
			"\tLoading PAD", "\tWarning: No data for this plugin was found. Plugin status may be unpredictable."}));
	EXPECT_EQ(probes[PluginId_PAD]->Count("PADfreeze"), 1) << "only the size was asked for";
}

TEST_F(PluginLifecycle, StoredBlockThatDoesNotFitTheStreamOrThePluginIsRefused)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_block");
	// The first case has the plug-in's size but only 20 of its 32 bytes follow. The second is
	// complete but is not the plug-in's size. The third would be negative as a signed 32-bit
	// number, so a signed comparison could let it through.
	const struct
	{
		u32 storedSize;
		size_t bytesAfter;
	} cases[] = {{32, 20}, {16, 16}, {0x80000000u, 8}};
	for (const auto& c : cases)
	{
		SafeArray<u8> buffer(int(4 + c.bytesAfter));
		std::memset(buffer.GetPtr(), 0x5A, buffer.GetSizeInBytes());
		std::memcpy(buffer.GetPtr(), &c.storedSize, 4);
		StateLoader loader(buffer);
		EXPECT_THROW(plugins.FreezeOne(PluginId_PAD, loader), Exception::SaveStateLoadError) << c.storedSize;
	}
	// One size query for each of the three cases; a block handed over would add another call.
	EXPECT_EQ(probes[PluginId_PAD]->Count("PADfreeze"), 3) << "the plug-in never saw a block";
}

// After the plug-ins were exchanged, a state taken with the old library is loaded back: a type whose library changed
// is not given the old block (another format, which it might refuse half way through the state or misread), the
// stream goes on after it, and the types that stayed get theirs.
TEST_F(PluginLifecycle, TheBlockOfAReplacedPluginIsPassedOverAndTheStreamGoesOn)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_block");
	// The mask has bit 1 << id for each replaced type. This is not the typebit of the plug-in
	// table: for DEV9 the shift gives 0x40, the table 0x10.
	const struct
	{
		const char* name;
		u32 replaced;
		u32 storedSize;
		bool passedOver;
	} cases[] = {
		{"replaced, a block of its own size", 1u << PluginId_PAD, 32, true},
		{"replaced, a block of another size", 1u << PluginId_PAD, 16, true},
		{"replaced, an empty block", 1u << PluginId_PAD, 0, true},
		{"another type replaced, a block of its own size", 1u << PluginId_GS, 32, false},
		{"nothing replaced, a block of its own size", 0, 32, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		signed char* block = probes[PluginId_PAD]->Block();
		std::memset(block, 0x11, 32);
		// The log keeps growing over the cases, so each case looks at the difference.
		const long freezesBefore = probes[PluginId_PAD]->Count("PADfreeze");
		// The block, then the next value of the stream.
		SafeArray<u8> buffer(int(4 + c.storedSize + 4));
		std::memcpy(buffer.GetPtr(), &c.storedSize, 4);
		std::memset(buffer.GetPtr(4), 0x77, c.storedSize);
		// A marker placed right behind the block. Reading it back shows that the loader moved by
		// exactly 4 + storedSize bytes, for example 20 for a block of 16.
		const u32 next = 0xC0FFEE01;
		std::memcpy(buffer.GetPtr(int(4 + c.storedSize)), &next, 4);

		plugins.SetReplacedPlugins(c.replaced);
		StateLoader loader(buffer);
		ConsoleCapture console;
		plugins.FreezeOne(PluginId_PAD, loader);
		plugins.SetReplacedPlugins(0);

		EXPECT_EQ(loader.GetCurrentPos(), int(4 + c.storedSize));
		u32 after = 0;
		loader.Freeze(after);
		EXPECT_EQ(after, next) << "the stream goes on after the block";
		const std::vector<std::string> warning = {
			"\tWarning: The PAD plugin was replaced; the state of the previous one is not loaded into it."};
		// An empty block is passed over without a word, since no state is lost.
		EXPECT_EQ(console.LinesWith("Warning"), c.passedOver && c.storedSize ? warning : std::vector<std::string>{});
		// The size is asked for even when the type was replaced. Handing over the block is the
		// second call.
		EXPECT_EQ(probes[PluginId_PAD]->Count("PADfreeze") - freezesBefore, c.passedOver ? 1 : 2)
			<< "asked for its size only, or given the block as well";
		EXPECT_EQ(block[0], c.passedOver ? 0x11 : 0x77);
	}
	EXPECT_EQ(plugins.GetReplacedPlugins(), 0u);
}

TEST_F(PluginLifecycle, ReplacedTypesAreThoseWhoseLoadedFileChanged)
{
	LoadSet();
	wxString files[PluginId_Count];
	// Stands for the file names noted before an exchange, which ReplacedSince compares with the
	// libraries loaded now.
	for (s32 id = 0; id < PluginId_Count; ++id)
		files[id] = plugins.GetFilename(id);
	ASSERT_EQ(files[PluginId_GS], TestPluginFile("tp_gs"));
	EXPECT_EQ(plugins.ReplacedSince(files), 0u);

	wxString other[PluginId_Count];
	for (s32 id = 0; id < PluginId_Count; ++id)
		other[id] = files[id];
	// Here other is the earlier set. The GS had another file then and counts as replaced; DEV9 had
	// none, so no state of it can exist and it is left out.
	other[PluginId_GS] = TestPluginFile("tp_gs_pad");
	other[PluginId_DEV9] = L"";
	EXPECT_EQ(plugins.ReplacedSince(other), 1u << PluginId_GS) << "a type without a file before saved nothing";

	plugins.UnloadOne(PluginId_SPU2);
	EXPECT_EQ(plugins.GetFilename(PluginId_SPU2), L"");
	// The other way round does count: SPU2 had a file before and has none now, which gives bit 2,
	// a mask of 4.
	EXPECT_EQ(plugins.ReplacedSince(files), 1u << PluginId_SPU2);
}

TEST_F(PluginLifecycle, GsBlockIsFrozenOnTheGsWorker)
{
	LoadSet("tp_gs_block");
	// Initialised but not opened, so it is FreezeOne that has to open the GS.
	plugins.Init();
	signed char* block = probes[PluginId_GS]->Block();
	std::memset(block, 0x3C, 16);

	SafeArray<u8> buffer;
	StateSaver saver(buffer);
	plugins.FreezeOne(PluginId_GS, saver);
	EXPECT_TRUE(plugins.IsOpen(PluginId_GS)) << "the GS opens for its freeze";
	EXPECT_NE(probes[PluginId_GS]->Thread("GSfreeze"), (unsigned long)pthread_self());
	// 4 bytes of size and 16 of block. The two checks below look at the block's first and last
	// bytes, at offsets 4 and 19.
	EXPECT_EQ(saver.GetCurrentPos(), 20);
	ASSERT_GE(buffer.GetSizeInBytes(), 20);
	EXPECT_EQ(buffer[4], 0x3C);
	EXPECT_EQ(buffer[19], 0x3C);
}

TEST_F(PluginLifecycle, FailedFreezesBecomeTheFreezeFailures)
{
	LoadSet("tp_gs", PluginId_PAD, "tp_pad_freezefail");
	SafeArray<u8> buffer;
	StateSaver saver(buffer);
	EXPECT_THROW(plugins.FreezeOne(PluginId_PAD, saver), Exception::FreezePluginFailure);

	// A well-formed stream: the size 32, low byte first, then 32 bytes. It passes the size checks,
	// so the failure comes from the plug-in itself.
	SafeArray<u8> stored(36);
	std::memset(stored.GetPtr(), 0, 36);
	stored[0] = 32;
	StateLoader loader(stored);
	EXPECT_THROW(plugins.FreezeOne(PluginId_PAD, loader), Exception::ThawPluginFailure);
}
} // namespace
