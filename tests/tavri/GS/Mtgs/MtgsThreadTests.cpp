/*
 * Runs the real GS worker thread against a recording plug-in and compares the calls it received,
 * as text and bytes, with what the test queued. The usual path is StartWorker, which opens the
 * plug-in and empties the record, then commands put into the ring, then WaitForIdle, after which
 * the record, ring positions and path byte counts can be read without racing the worker. Tests of
 * blocking behaviour hold the worker inside a plug-in call and use counters of waits or wakes to
 * know that a thread has reached the point in question. A path's readAmount returning to 0 shows
 * that the queued bytes were given back.
 */
#include "ConsoleCapture.h"
#include "GifStream.h"
#include "MtgsTestSupport.h"

#include <atomic>
#include <thread>

using Calls = std::vector<std::string>;

// --------------------------------------------------------------------------------------------
// Opening and closing the plug-in
// --------------------------------------------------------------------------------------------

struct OpenCase
{
	// One way of opening the plug-in: the library, the settings in force at the open, and the
	// exact calls and console lines they must produce.
	const char* library;
	bool rendererSwitch;
	bool frameLimit;
	bool vsync;
	bool managedVsync;
	Calls calls;
	bool forcedLines; // "Forced software switch enabled." and, with the vsync line, "Vsync temporarily disabled"
	bool vsyncLine;
};

// Vsync is switched on just in the first row, where frame limit and vsync are both set and no
// renderer switch is active. The switch turns GSopen2's 1 into 5 and GSopen's 1 into 2. With
// ManagedVsync in the last row GSsetVsync is not called at all, and the line about vsync being
// disabled is absent too.
TEST_F(MtgsTest, OpensThroughGsOpen2WhenExportedElseGsOpenWithTheSwitchAndVsyncSettings)
{
	const OpenCase cases[] = {
		{"RecordingGs",
		 false,
		 true,
		 true,
		 false,
		 {"GSsetBaseMem", "GSirqCallback", "GSopen2 1", "GSsetVsync 1", "GSsetGameCRC 1234abcd 0"},
		 false,
		 false},
		{"RecordingGs",
		 false,
		 false,
		 true,
		 false,
		 {"GSsetBaseMem", "GSirqCallback", "GSopen2 1", "GSsetVsync 0", "GSsetGameCRC 1234abcd 0"},
		 false,
		 false},
		{"RecordingGs",
		 true,
		 true,
		 true,
		 false,
		 {"GSsetBaseMem", "GSirqCallback", "GSopen2 5", "GSsetVsync 0", "GSsetGameCRC 1234abcd 0"},
		 true,
		 true},
		{"RecordingGsNoOpen2",
		 false,
		 true,
		 false,
		 false,
		 {"GSsetBaseMem", "GSirqCallback", "GSopen Tavri 1", "GSsetVsync 0", "GSsetGameCRC 1234abcd 0"},
		 false,
		 false},
		{"RecordingGsNoOpen2",
		 true,
		 true,
		 true,
		 true,
		 {"GSsetBaseMem", "GSirqCallback", "GSopen Tavri 2", "GSsetGameCRC 1234abcd 0"},
		 true,
		 false},
	};
	for (const OpenCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.library) + (c.rendererSwitch ? " forced" : ""));
		// Load rather than StartWorker, because StartWorker clears the record and the calls made
		// during the open are what is compared here.
		Load(c.library);
		gsRendererSwitch = c.rendererSwitch;
		EmuConfig.GS.FrameLimitEnable = c.frameLimit;
		EmuConfig.GS.VsyncEnable = c.vsync;
		EmuConfig.GS.ManagedVsync = c.managedVsync;
		ConsoleCapture console;
		mtgsThread.WaitForOpen();
		EXPECT_TRUE(mtgsThread.IsPluginOpened());
		// The CRC follows the open's report.
		EXPECT_TRUE(Eventually([this] { return !m_library->CallsNamed("GSsetGameCRC").empty(); }));
		EXPECT_EQ(m_library->Calls(), c.calls);
		const std::vector<wxString> lines = console.LineTexts();
		auto has = [&](const wchar_t* text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
		EXPECT_EQ(has(L"\t\tForced software switch enabled."), c.forcedLines);
		EXPECT_EQ(has(L"\t\tVsync temporarily disabled"), c.vsyncLine);
		// The worker has to be gone before the next round, since Load destroys the library it
		// calls into.
		StopWorker();
		EXPECT_FALSE(mtgsThread.IsPluginOpened());
		EXPECT_EQ(m_library->Calls().back(), "GSclose");
	}
}

TEST_F(MtgsTest, TheRegisterBlockHandedOverIsTheCoreBlockAsItStoodAtTheOpen)
{
	// Filled before the worker starts because the copy is taken at the open. Multiplying by 7
	// makes neighbouring bytes differ, so a shifted or partial copy would not match.
	for (u32 i = 0; i < GsPrivRegsSize; ++i)
		GsPrivRegs[i] = static_cast<u8>(i * 7 + 1);
	StartWorker();
	EXPECT_EQ(std::memcmp(mtgsRegs, GsPrivRegs, GsPrivRegsSize), 0);
}

TEST_F(MtgsTest, SuspendClosesThePluginOnTheWorkerAndResumeOpensItAgain)
{
	StartWorker();
	mtgsThread.Suspend();
	// The record is read without polling, so Suspend must not return before the worker has closed
	// the plug-in.
	EXPECT_EQ(m_library->Calls(), Calls({"GSclose"}));
	EXPECT_FALSE(mtgsThread.IsPluginOpened());
	m_library->Clear();
	mtgsThread.WaitForOpen();
	EXPECT_EQ(m_library->CallsNamed("GSopen2"), Calls({"GSopen2 1"}));
	EXPECT_TRUE(mtgsThread.IsPluginOpened());
}

TEST_F(MtgsTest, AFailedOpenReachesTheCoreThreadAsAGsOpenError)
{
	Load("RecordingGs");
	// The plug-in returns -3, which the log prints as an unsigned 32-bit value, 0xfffffffd.
	m_library->SetOpenResult(-3);
	ConsoleCapture console;
	try
	{
		// Reached when WaitForOpen returns normally; without it a missing exception would go
		// unnoticed.
		mtgsThread.WaitForOpen();
		ADD_FAILURE() << "the open did not fail";
	}
	catch (const Exception::PluginOpenError& ex)
	{
		EXPECT_EQ(ex.PluginId, PluginId_GS);
	}
	EXPECT_FALSE(mtgsThread.IsPluginOpened());
	EXPECT_TRUE(console.Contains(L"GSopen Failed: return code: 0xfffffffd"));
}

TEST_F(MtgsTest, APluginThatNeverOpensGivesTheUnresponsiveWorkerTextAfterBothWaits)
{
	Load("RecordingGs");
	m_library->HoldOpen(true);
	// The two waits run one after the other, so at least 40 + 80 = 120 ms must pass before the
	// exception.
	mtgsThread.SetOpenTimeouts(40, 80);
	const auto start = std::chrono::steady_clock::now();
	try
	{
		mtgsThread.WaitForOpen();
		ADD_FAILURE() << "the open did not time out";
	}
	catch (const Exception::PluginOpenError& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(),
				  L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.");
	}
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
	// The second wait goes on waiting for the same open and does not start another.
	EXPECT_EQ(m_library->OpensEntered(), 1u);
	// The timeout has not ended the worker, which is still inside the held call. Once let go, it
	// completes the open as usual.
	m_library->HoldOpen(false);
	EXPECT_TRUE(Eventually([] { return mtgsThread.IsPluginOpened(); }));
}

// --------------------------------------------------------------------------------------------
// The ring
// --------------------------------------------------------------------------------------------

TEST_F(MtgsTest, GsPacketsReachThePluginByteForByteAndReleaseTheirPathBytes)
{
	StartWorker();
	const std::vector<u32> a = Words(3, 1), b = Words(5, 2), c = Words(1, 3);
	// The paths are mixed on purpose: transfers must follow the order of queueing, not the path
	// number. The release between them makes no call, so records 0 to 2 line up with a, b and c.
	QueuePacket(GIF_PATH_3, 0x100, a);
	QueuePacket(GIF_PATH_2, 0x40, b);
	QueueRelease(GIF_PATH_3, 0x30); // a skipped buffer top: released, never transferred
	QueuePacket(GIF_PATH_1, 0x0, c);
	mtgsThread.WaitForIdle(false);

	EXPECT_EQ(m_library->Calls(), Calls({"GSgifTransfer 3", "GSgifTransfer 5", "GSgifTransfer 1"}));
	const std::vector<u32>* sent[] = {&a, &b, &c};
	for (u32 i = 0; i < 3; ++i)
	{
		const std::vector<u8> bytes = m_library->Bytes(i);
		ASSERT_EQ(bytes.size(), sent[i]->size() * 4);
		EXPECT_EQ(std::memcmp(bytes.data(), sent[i]->data(), bytes.size()), 0) << "packet " << i;
	}
	for (u32 path = 0; path < 3; ++path)
		EXPECT_EQ(gifUnit.paths[path].readAmount.load(), 0) << "path " << path;
}

TEST_F(MtgsTest, SimpleCommandsCallTheirPluginFunctions)
{
	StartWorker();
	mtgsThread.SendSimplePacket(GS_RINGTYPE_SOFTRESET, 7, 0, 0);
	// MODECHANGE makes no plug-in call, so five commands give four records. Other tests rely on
	// this to fill the ring without adding to the record.
	mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, 1, 2, 0);
	mtgsThread.SendGameCrc(0xfeed0001);
	mtgsThread.SendSimplePacket(GS_RINGTYPE_RESET, 0, 0, 0);
	mtgsThread.SendSimplePacket(GS_RINGTYPE_FRAMESKIP, 0, 0, 0);
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(m_library->Calls(),
			  Calls({"GSgifSoftReset 7", "GSsetGameCRC feed0001 0", "GSreset", "GSsetFrameSkip 0"}));
}

TEST_F(MtgsTest, FreezeOpensThePluginFirstThenRunsItsFreezeOnTheWorkerAndReturnsItsResult)
{
	StartWorker();
	// Static so that the lambda can count without a capture, and set to 0 separately because a
	// static keeps its value if the test is repeated in one process.
	static int opens;
	opens = 0;
	mtgsThread.SetPluginManager({[] { ++opens; }, [] { s_library->Plugin().Close(); },
								 [](s32 mode, freezeData* data)
								 { return s_library->Plugin().Freeze(mode, data) != -1; }});
	freezeData fd{0, nullptr};
	// retval starts at -1 so that the 1 below must come from the manager's freeze callback, whose
	// true result it carries.
	MtgsFreezeData data{&fd, -1};
	mtgsThread.Freeze(FreezeMode_Size, data);
	EXPECT_EQ(opens, 1);
	EXPECT_EQ(data.retval, 1);
	EXPECT_EQ(fd.size, 16);
	EXPECT_EQ(m_library->Calls(), Calls({"GSfreeze 2"}));
}

TEST_F(MtgsTest, TheWorkerWakesOnlyAfterMoreThan8192QueuedEntriesAndQuadwords)
{
	// Each pointer packet counts one entry plus its quadwords.
	struct
	{
		u32 entriesBefore;
		u32 packetQwc;
		bool wakes;
	} const cases[] = {{0, 8191, false}, {0, 8192, true}, {8000, 191, false}, {8000, 192, true}};
	// The tally must exceed 8192. For the first two rows it is 0 + 1 + 8191 = 8192, which does not
	// wake the worker, and 8193, which does. The last two reach the same totals with 8000 + 1 +
	// 191 and 8000 + 1 + 192.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.entriesBefore << " entries, then " << c.packetQwc << " quadwords");
		StartWorker();
		// The worker has to be asleep before anything is queued; one still running could read the
		// entries without a wake and spoil the check.
		ASSERT_TRUE(Eventually([] { return !mtgsThread.IsBusy(); })) << "the worker went to sleep";
		const u32 start = mtgsThread.WritePos();
		const u32 wakes = mtgsThread.WakesPosted();
		for (u32 i = 0; i < c.entriesBefore; ++i)
			mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, 0, 0, 0);
		// A release carries no payload, so a large quadword count can be tallied without filling a
		// path buffer.
		QueueRelease(GIF_PATH_3, c.packetQwc * 16);
		if (c.wakes)
			EXPECT_TRUE(Eventually([] { return mtgsThread.ReadPos() == mtgsThread.WritePos(); }));
		else
		{
			// No wake was posted to the sleeping worker, so it cannot have read anything.
			EXPECT_EQ(mtgsThread.WakesPosted(), wakes);
			EXPECT_EQ(mtgsThread.ReadPos(), start);
			EXPECT_EQ(mtgsThread.CopyDataTally(), static_cast<s32>(c.entriesBefore + 1 + c.packetQwc));
			mtgsThread.WaitForIdle(false); // a wait always wakes the worker
			EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
		}
		EXPECT_EQ(gifUnit.paths[GIF_PATH_3].readAmount.load(), 0);
		StopWorker();
	}
}

namespace
{
// The vsync's view of the register block: the display registers, CSR, IMR and SIGLBLID from the core block, the
// rest as the worker's copy held it.
std::vector<u8> ExpectedVsyncBlock(const std::vector<u8>& before)
{
	// The four copies come to 0xF0 + 4 + 4 + 8 = 256 bytes. That is sixteen 16-byte entries, which
	// with one for the command agrees with the 17 the vsync takes.
	std::vector<u8> block = before;
	std::memcpy(block.data(), GsPrivRegs, 0xF0);
	std::memcpy(&block[GS_CSR], &GsPrivRegs[GS_CSR], 4);
	std::memcpy(&block[GS_IMR], &GsPrivRegs[GS_IMR], 4);
	std::memcpy(&block[GS_SIGLBLID], &GsPrivRegs[GS_SIGLBLID], 8);
	return block;
}
} // namespace

TEST_F(MtgsTest, AVsyncTakes17EntriesAndHandsTheDisplayRegistersToThePlugin)
{
	// The second case puts the vsync's payload across the end of the ring.
	for (const u32 fill : {0u, MtgsRingSize - 5})
	{
		SCOPED_TRACE(fill);
		StartWorker();
		// Each filler takes one entry and leaves no record. In the second case the vsync's command
		// lands on the fifth entry from the end, so 4 payload entries fit before the wrap and 12
		// go to the start of the ring.
		for (u32 i = 0; i < fill; ++i)
			mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, 0, 0, 0);
		mtgsThread.WaitForIdle(false);
		for (u32 i = 0; i < GsPrivRegsSize; ++i)
			GsPrivRegs[i] = static_cast<u8>(i * 13 + fill);
		// Bit 13 of CSR is the field the plug-in receives, hence GSvsync 8192, which is 0x2000.
		gsReg32(GS_CSR) = 0x2000 | 0x551B4000;
		gsReg32(GS_SIGLBLID) = 0x11223344;
		gsReg32(GS_SIGLBLID + 4) = 0x55667788;
		// Taken while the worker is idle, because the vsync overwrites parts of this copy.
		const std::vector<u8> before(mtgsRegs, mtgsRegs + sizeof(mtgsRegs));
		const u32 start = mtgsThread.WritePos();

		mtgsThread.QueueVsync();
		// The mask undoes the wrap: in the second case writePos goes from the size minus 5 to 12,
		// and the difference is still 17.
		EXPECT_EQ((mtgsThread.WritePos() - start) & MtgsRingMask, 17u);
		mtgsThread.WaitForIdle(false);
		EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
		ASSERT_EQ(m_library->Calls(), Calls({"GSvsync 8192"}));
		EXPECT_EQ(m_library->Bytes(0), ExpectedVsyncBlock(before));
		EXPECT_EQ(mtgsThread.QueuedFrameCount(), 0);
		StopWorker();
	}
}

namespace
{
std::atomic<int> padUpdates;
void TV_CALLBACK CountPadUpdate(int32_t pad)
{
	// A call for another pad adds 100, so it cannot pass for one of the two expected calls.
	padUpdates += pad == 0 ? 1 : 100;
}
} // namespace

TEST_F(MtgsTest, PadUpdateFollowsEveryVsyncOnlyWhenThePluginHasNoGsOpen2)
{
	for (const char* library : {"RecordingGs", "RecordingGsNoOpen2"})
	{
		SCOPED_TRACE(library);
		padUpdates = 0;
		StartWorker(library);
		PADupdate = CountPadUpdate;
		mtgsThread.QueueVsync();
		mtgsThread.QueueVsync();
		mtgsThread.WaitForIdle(false);
		// GSopen2 is the pointer bound from the library and is null when the export is absent, so
		// it tells the two cases apart.
		EXPECT_EQ(padUpdates.load(), GSopen2 ? 0 : 2);
		StopWorker();
		PADupdate = nullptr;
	}
}

TEST_F(MtgsTest, FrameSkipDrawsThenSkipsByTheConfiguredCountsAndStopsWhenDisabled)
{
	StartWorker();
	EmuConfig.GS.FrameSkipEnable = true;
	EmuConfig.GS.FramesToDraw = 2;
	EmuConfig.GS.FramesToSkip = 1;
	// With 2 to draw and 1 to skip, vsyncs 1 and 2 pass 0, vsync 3 passes 1, and 4 and 5 pass 0
	// again.
	for (int i = 0; i < 5; ++i)
		mtgsThread.QueueVsync();
	// Drained before the setting changes below, so that the five vsyncs run under the same
	// configuration.
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(
		m_library->CallsNamed("GSsetFrameSkip"),
		Calls({"GSsetFrameSkip 0", "GSsetFrameSkip 0", "GSsetFrameSkip 1", "GSsetFrameSkip 0", "GSsetFrameSkip 0"}));

	// The fifth drawn frame started a skip: the first vsync without frame skipping ends it, the next calls nothing.
	m_library->Clear();
	EmuConfig.GS.FrameSkipEnable = false;
	mtgsThread.QueueVsync();
	mtgsThread.QueueVsync();
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(m_library->CallsNamed("GSsetFrameSkip"), Calls({"GSsetFrameSkip 0"}));
}

TEST_F(MtgsTest, TheVsyncQueueBlocksAtTwoUnconsumedVsyncsAndResumesWhenTheWorkerTakesOne)
{
	StartWorker();
	m_library->HoldVsync(true);
	const u32 vsyncWaits = mtgsThread.VsyncWaits();
	std::atomic<int> queued{0};
	// The third QueueVsync blocks until the plug-in is released, which the test thread does later,
	// so the queueing needs a thread of its own.
	std::thread producer(
		[&]
		{
			for (int i = 0; i < 4; ++i)
			{
				mtgsThread.QueueVsync();
				++queued;
			}
		});
	// The worker holds the first vsync inside the plug-in; it has not left the frame count yet.
	ASSERT_TRUE(Eventually([&] { return m_library->VsyncsEntered() == 1; }));
	ASSERT_TRUE(Eventually([&] { return mtgsThread.VsyncWaits() > vsyncWaits; })) << "the third vsync blocks";
	// queued goes up after QueueVsync returns, while the frame count already includes the blocked
	// vsync. That is why 2 and 3 are both right at this moment.
	EXPECT_EQ(queued.load(), 2) << "the third vsync did not return";
	EXPECT_EQ(mtgsThread.QueuedFrameCount(), 3);

	m_library->HoldVsync(false);
	producer.join();
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(queued.load(), 4);
	EXPECT_EQ(m_library->CallsNamed("GSvsync").size(), 4u);
	EXPECT_EQ(mtgsThread.QueuedFrameCount(), 0);
}

TEST_F(MtgsTest, AFullRingHasReadPosOneAheadOfWritePosAndTheProducerWaitsForMoreThanNFree)
{
	StartWorker();
	m_library->HoldVsync(true);
	mtgsThread.QueueVsync(); // entries 0-16; the worker stops inside it with readPos still 0
	ASSERT_TRUE(Eventually([&] { return m_library->VsyncsEntered() == 1; }));
	ASSERT_EQ(mtgsThread.ReadPos(), 0u);

	const u32 roomWaits = mtgsThread.RoomWaits();
	std::atomic<u32> sent{0};
	std::thread producer(
		[&]
		{
			// Starts at 17 because the vsync holds entries 0 to 16. The loop sends one command for
			// each remaining entry, the last of which cannot fit while readPos is 0.
			for (u32 i = 17; i < MtgsRingSize; ++i)
			{
				mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, i, 0, 0);
				++sent;
			}
		});
	// Entries 17 .. 0x7FFFE fit (writePos stops at 0x7FFFF, one behind readPos); the last one waits.
	ASSERT_TRUE(Eventually([&] { return mtgsThread.RoomWaits() != roomWaits; })) << "the producer waits for room";
	// Entries 17 to 0x7FFFE are 524270 commands, the ring size of 524288 less 18.
	EXPECT_EQ(sent.load(), MtgsRingSize - 18);
	EXPECT_EQ(mtgsThread.WritePos(), MtgsRingMask);
	// The one free entry cannot be used: filling it would make writePos equal to readPos, which
	// means an empty ring.
	EXPECT_EQ(mtgsThread.FreeEntries(), 1u);

	m_library->HoldVsync(false);
	producer.join();
	mtgsThread.WaitForIdle(false);
	// The vsync's 17 entries and the loop's commands add up to exactly one ring, so both positions
	// wrap to 0. Equal positions count as fully free.
	EXPECT_EQ(mtgsThread.ReadPos(), 0u);
	EXPECT_EQ(mtgsThread.WritePos(), 0u);
	EXPECT_EQ(mtgsThread.FreeEntries(), MtgsRingSize);
}

TEST_F(MtgsTest, ResetGsDropsUnreadCommandsAndQueuesAResetAndAFrameSkipReset)
{
	StartWorker();
	m_library->HoldVsync(true);
	mtgsThread.QueueVsync();
	ASSERT_TRUE(Eventually([&] { return m_library->VsyncsEntered() == 1; }));
	// These two commands are queued behind the held vsync and are still unread at the reset, so
	// neither may show up in the record.
	mtgsThread.SendGameCrc(0x99);
	mtgsThread.SendSimplePacket(GS_RINGTYPE_SOFTRESET, 3, 0, 0);
	mtgsThread.ResetGS();
	// The count drops to 0 at once, although the worker is still inside the first vsync.
	EXPECT_EQ(mtgsThread.QueuedFrameCount(), 0);
	m_library->HoldVsync(false);
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(m_library->Calls(), Calls({"GSvsync 0", "GSreset", "GSsetFrameSkip 0"}));
}

TEST_F(MtgsTest, AVu1WorkerPacketIsTakenFromThePathQueueAtItsCommand)
{
	StartWorker();
	GifPath& path1 = gifUnit.paths[GIF_PATH_1];
	const std::vector<u32> words = Words(2, 9);
	std::memcpy(path1.buffer + 0x200, words.data(), 32);
	{
		// The queue is shared with the threads that fill and empty it, so it is changed under the
		// path's mutex.
		std::lock_guard lock(path1.mtvuMutex);
		GsPacket p{};
		p.offset = 0x200;
		p.size = 32;
		p.readAmount = 16; // a skipped buffer end released with it
		path1.gsPackQueue.push_back(p);
		// The path owes the packet's 32 bytes and the 16 skipped ones, and the single command must
		// give back all 48.
		path1.readAmount += 48;
	}
	mtgsThread.SendPointerPacket(GS_RINGTYPE_MTVU_GSPACKET, 0, 0, GIF_PATH_1);
	mtgsThread.SendPointerPacket(GS_RINGTYPE_MTVU_GSPACKET, 0, 0, GIF_PATH_1); // finds the queue empty
	ConsoleCapture console;
	// The worker takes one post for each command, including the one that finds no packet. Posting
	// after the capture is in place makes sure that the message is caught.
	vu1Thread.xgkickSemaphore.Post(2);
	mtgsThread.WaitForIdle(false);
	EXPECT_TRUE(console.Contains(L"MTVU: Expected gsPackQueue to have elements!"));
	ASSERT_EQ(m_library->Calls(), Calls({"GSgifTransfer 2"}));
	const std::vector<u8> bytes = m_library->Bytes(0);
	EXPECT_EQ(std::memcmp(bytes.data(), words.data(), 32), 0);
	EXPECT_EQ(path1.readAmount.load(), 0);
	EXPECT_EQ(path1.PendingMtvuPackets(), 0u);
	// The VU1 worker (not running here, its ring empty) was still given a wake: one that is just ending a batch
	// must not miss the program the packet waits for.
	EXPECT_GE(vu1Thread.PendingWakes(), 1);
}

// --------------------------------------------------------------------------------------------
// Threaded and synchronous, output disabled
// --------------------------------------------------------------------------------------------

namespace
{
// A stream through the GIF unit: path-3 packets of A+D writes and an image, vsyncs between them, and the
// commands of a game start.
void RunStream()
{
	mtgsThread.SendGameCrc(0xabcdef01);
	for (u32 frame = 0; frame < 3; ++frame)
	{
		GifStream s;
		s.AdTag(2).Ad(0x00, 0x1000 + frame).Ad(0x01, 0x2000 + frame);
		s.Tag(4, true, GifFlg_Image, 0, 0);
		for (u32 q = 0; q < 4; ++q)
			s.Qword(frame * 0x100 + q, ~(frame * 0x100 + q));
		gifUnit.TransferPacketData(GIF_TRANS_DMA, reinterpret_cast<const u8*>(s.Data()), s.Qwc() * 16);
		// Flipping bit 13 makes the plug-in's vsync argument alternate, 8192, 0, 8192 from the
		// reset value. With SIGLBLID also changing, a worker running behind must still hand over
		// the values each vsync was queued with, or the two records would differ.
		gsReg32(GS_CSR) ^= 0x2000;
		gsReg32(GS_SIGLBLID) = frame;
		mtgsThread.QueueVsync();
	}
	mtgsThread.SendSimplePacket(GS_RINGTYPE_SOFTRESET, 4, 0, 0);
	mtgsThread.WaitForIdle(false);
}
} // namespace

TEST_F(MtgsTest, TheSamePacketStreamGivesTheSameRecordThreadedAndSynchronous)
{
	std::vector<std::string> records[2];
	for (const bool synchronous : {false, true})
	{
		SCOPED_TRACE(synchronous ? "synchronous" : "threaded");
		// Puts the registers back to the same start for both runs, since RunStream changes CSR. It
		// also resets EmuConfig.GS, so the mode has to be set after it.
		SetUp();
		EmuConfig.GS.SynchronousMTGS = synchronous;
		StartWorker();
		RunStream();
		records[synchronous] = m_library->Record();
		EXPECT_EQ(gifUnit.paths[GIF_PATH_3].readAmount.load(), 0);
		StopWorker();
	}
	EXPECT_EQ(records[0], records[1]);
	// Three transfers of 7 quadwords, three vsyncs, the CRC and the soft reset.
	EXPECT_EQ(records[0].size(), 8u);
}

TEST_F(MtgsTest, WithOutputDisabledNothingReachesThePluginButEveryDroppedCommandGivesBackWhatItHeld)
{
	StartWorker();
	// Set after StartWorker, so the open itself runs normally and its calls have already been
	// cleared.
	EmuConfig.GS.DisableOutput = true;
	QueuePacket(GIF_PATH_3, 0, Words(4, 1));
	QueuePacket(GIF_PATH_2, 0x100, Words(2, 2));
	QueueRelease(GIF_PATH_3, 0x40);
	mtgsThread.QueueVsync();
	mtgsThread.QueueVsync();
	mtgsThread.SendGameCrc(5);
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(m_library->Calls(), Calls{});
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].readAmount.load(), 0);
	EXPECT_EQ(gifUnit.paths[GIF_PATH_2].readAmount.load(), 0);
	EXPECT_EQ(mtgsThread.QueuedFrameCount(), 0);

	// One more packet shows that the worker goes back to transferring and that nothing dropped
	// earlier is delivered late.
	EmuConfig.GS.DisableOutput = false;
	QueuePacket(GIF_PATH_3, 0, Words(1, 3));
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(m_library->Calls(), Calls({"GSgifTransfer 1"}));
}

TEST_F(MtgsTest, AWeakWaitOnPath1ReturnsOnceTheVu1WorkersPacketCountChanges)
{
	StartWorker();
	GifPath& path1 = gifUnit.paths[GIF_PATH_1];
	{
		std::lock_guard lock(path1.mtvuMutex);
		for (u32 i = 0; i < 2; ++i)
		{
			GsPacket p{};
			p.offset = i * 16;
			p.size = 16;
			path1.gsPackQueue.push_back(p);
			path1.readAmount += 16;
		}
	}
	mtgsThread.SendPointerPacket(GS_RINGTYPE_MTVU_GSPACKET, 0, 0, GIF_PATH_1);
	mtgsThread.SendPointerPacket(GS_RINGTYPE_MTVU_GSPACKET, 0, 0, GIF_PATH_1);
	// Two small packets stay far below the wake threshold, so the sleeping worker has to be woken
	// by hand.
	mtgsThread.KickThread();
	// The worker waits for the VU1 worker's first program with ringBusy2 let go; a weak waiter keeps waiting while
	// the packet count stays at 2.
	std::atomic<bool> returned{false};
	// Read before the waiter starts, so that its first rounds are counted.
	const u32 rounds = mtgsThread.IdleWaitRounds();
	std::thread waiter(
		[&]
		{
			mtgsThread.WaitForIdle(false, true, true);
			returned = true;
		});
	// Two rounds of the wait prove the waiter looked at the count and stayed.
	ASSERT_TRUE(Eventually([&] { return mtgsThread.IdleWaitRounds() >= rounds + 2; }));
	EXPECT_FALSE(returned.load());
	// One program ends: the count drops to 1 while the worker waits for the second, and the waiter gets through
	// although the ring is not drained yet.
	vu1Thread.xgkickSemaphore.Post();
	EXPECT_TRUE(Eventually([&] { return returned.load(); }));
	// The second command still needs a post, so the ring cannot have drained. The waiter got
	// through on the change of the packet count alone.
	EXPECT_NE(mtgsThread.ReadPos(), mtgsThread.WritePos());
	EXPECT_EQ(path1.PendingMtvuPackets(), 1u);
	vu1Thread.xgkickSemaphore.Post();
	waiter.join();
	// A full wait this time, so both packets must have been transferred and released before the
	// final checks.
	mtgsThread.WaitForIdle(false);
	EXPECT_EQ(path1.PendingMtvuPackets(), 0u);
	EXPECT_EQ(path1.readAmount.load(), 0);
	EXPECT_EQ(m_library->Calls(), Calls({"GSgifTransfer 1", "GSgifTransfer 1"}));
}
