#include "GsTestSupport.h"

namespace
{
using GifUnitTest = GifTest;

// One complete packet: an IMAGE tag with n words.
GifStream Image(u32 words, bool eop = true)
{
	GifStream s;
	s.Tag(words, eop, GIF_FLG_IMAGE, 0, 0);
	for (u32 i = 0; i < words; ++i)
		s.Qword(i, i);
	return s;
}

tGIF_STAT& stat()
{
	return gifUnit.stat;
}

std::vector<u32> PathOrder()
{
	std::vector<u32> order;
	for (const RingEntry& e : MachineRecorder::Packets())
		order.push_back(e.data2 + 1);
	return order;
}
} // namespace

TEST_F(GifUnitTest, ArbitrationTakesPath1ThenPath2ThenPath3)
{
	Put(GIF_PATH_3, Image(1));
	Put(GIF_PATH_2, Image(2));
	Put(GIF_PATH_1, Image(3));
	gifUnit.Execute();
	EXPECT_EQ(PathOrder(), (std::vector<u32>{1, 2, 3}));
	const std::vector<RingEntry> packets = MachineRecorder::Packets();
	EXPECT_EQ(packets[0], (RingEntry{GS_RINGTYPE_GSPACKET, 0, 64, GIF_PATH_1}));
	EXPECT_EQ(packets[2], (RingEntry{GS_RINGTYPE_GSPACKET, 0, 32, GIF_PATH_3}));
	EXPECT_EQ(gifUnit.paths[GIF_PATH_2].readAmount.load(), 48);
	EXPECT_EQ(stat().APATH, 0u);
	EXPECT_EQ(stat().OPH, 0u);
}

// A path keeps the bus until its packet ends; a path-3 packet in progress keeps it even while masked.
TEST_F(GifUnitTest, APathKeepsTheBusToEop)
{
	GifStream first = Image(1, false);
	Put(GIF_PATH_3, first);
	gifUnit.Execute();
	EXPECT_EQ(stat().APATH, 3u);
	EXPECT_EQ(stat().OPH, 1u);

	stat().M3P = 1;
	Send(GIF_TRANS_XGKICK, Image(1));
	EXPECT_TRUE(MachineRecorder::Packets().empty());
	EXPECT_EQ(stat().APATH, 3u);
	EXPECT_EQ(stat().P1Q, 1u) << "the kick was refused but buffered";

	Put(GIF_PATH_3, Image(1));
	gifUnit.Execute();
	EXPECT_EQ(PathOrder(), (std::vector<u32>{3, 1}));
	EXPECT_EQ(MachineRecorder::Packets()[0].data1, 64u) << "both tags of the path-3 packet in one";
	EXPECT_EQ(stat().P1Q, 0u);
	EXPECT_EQ(stat().APATH, 0u);
}

TEST_F(GifUnitTest, AMaskedPath3IsNotChosen)
{
	for (bool viaMode : {false, true})
	{
		SetUp();
		(viaMode ? stat().M3R : stat().M3P) = 1;
		Put(GIF_PATH_3, Image(1));
		gifUnit.Execute();
		EXPECT_TRUE(MachineRecorder::Packets().empty());
		EXPECT_EQ(stat().APATH, 0u);
		EXPECT_FALSE(gifUnit.paths[GIF_PATH_3].IsDone());
	}
}

// With IMT an incomplete path-3 image lets a waiting path in once per call, after queueing what path 3 had
// completed before the image tag; the image tag is read again later.
TEST_F(GifUnitTest, AnIntermittentImageIsSlicedForPath1)
{
	stat().IMT = 1;
	GifStream s;
	s.Tag(1, false, GIF_FLG_PACKED, 1, 0x1).Qword(1, 1);
	s.Tag(4, true, GIF_FLG_IMAGE, 0, 0).Qword(2, 2);
	Put(GIF_PATH_3, s);
	gifUnit.Execute();
	ASSERT_EQ(stat().APATH, 3u);
	ASSERT_TRUE(MachineRecorder::Packets().empty());

	Send(GIF_TRANS_XGKICK, Image(1));
	EXPECT_EQ(PathOrder(), (std::vector<u32>{3, 1}));
	EXPECT_EQ(MachineRecorder::Packets()[0], (RingEntry{GS_RINGTYPE_GSPACKET, 0, 32, GIF_PATH_3}))
		<< "the PACKED tag and its word; the image tag stays behind";
	EXPECT_EQ(stat().APATH, 3u) << "path 3 takes the bus back after path 1's packet";
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].packet.offset, 32u);

	GifStream rest;
	rest.Qword(3, 3).Qword(4, 4).Qword(5, 5);
	Put(GIF_PATH_3, rest);
	gifUnit.Execute();
	EXPECT_EQ(MachineRecorder::Packets().back(), (RingEntry{GS_RINGTYPE_GSPACKET, 32, 80, GIF_PATH_3}));
}

TEST_F(GifUnitTest, RefusedProducersSetTheirQueueBits)
{
	// Path 1 owns the bus with a packet in progress.
	Send(GIF_TRANS_XGKICK, Image(1, false));
	ASSERT_EQ(stat().APATH, 1u);

	EXPECT_EQ(Send(GIF_TRANS_DMA, Image(1)), 0u);
	EXPECT_EQ(stat().P3Q, 1u);
	EXPECT_TRUE(gifUnit.paths[GIF_PATH_3].IsDone()) << "a refused DMA transfers nothing";

	stat().P3Q = 0;
	stat().M3P = 1;
	EXPECT_EQ(Send(GIF_TRANS_DMA, Image(1)), 0u);
	EXPECT_EQ(stat().P3Q, 0u) << "no request is queued while path 3 is masked";

	EXPECT_EQ(Send(GIF_TRANS_DIRECT, Image(1)), 0u);
	EXPECT_EQ(stat().P2Q, 1u);
	stat().P2Q = 0;
	EXPECT_EQ(Send(GIF_TRANS_DIRECTHL, Image(1)), 0u);
	EXPECT_EQ(stat().P2Q, 1u);

	// The FIFO appends anyway.
	const GifStream fifo = Image(0);
	gifFifoWrite(reinterpret_cast<const u128*>(fifo.Data()));
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].curSize, 16u);
	EXPECT_EQ(gifUnit.lastTransferType, static_cast<u32>(GIF_TRANS_FIFO));
}

// DIRECTHL waits for a path-3 image in IMT mode, DIRECT may cut in.
TEST_F(GifUnitTest, DirectMayCutIntoAnIntermittentImageButDirectHlMayNot)
{
	stat().IMT = 1;
	Put(GIF_PATH_3, GifStream().Tag(4, true, GIF_FLG_IMAGE, 0, 0));
	gifUnit.Execute();
	ASSERT_EQ(stat().APATH, 3u);
	EXPECT_TRUE(CanDoPath2());
	EXPECT_FALSE(CanDoPath2DirectHL());
	EXPECT_EQ(Send(GIF_TRANS_DIRECTHL, Image(1)), 0u);
	EXPECT_EQ(Send(GIF_TRANS_DIRECT, Image(1)), 32u);
	EXPECT_EQ(PathOrder(), (std::vector<u32>{2}));
}

TEST_F(GifUnitTest, StopConditionsFreezeTheArbiter)
{
	struct Case
	{
		const char* name;
		void (*set)();
	} cases[] = {
		{"PSE", [] { gifUnit.stat.PSE = 1; }},
		{"DIR", [] { gifUnit.stat.DIR = 1; }},
		{"queued SIGNAL", [] { gifUnit.signal.queued = true; }},
	};
	for (const Case& c : cases)
	{
		SetUp();
		Put(GIF_PATH_1, Image(1));
		Put(GIF_PATH_3, Image(1));
		c.set();
		gifUnit.Execute();
		EXPECT_TRUE(MachineRecorder::Packets().empty()) << c.name;
		EXPECT_FALSE(CanDoPath3()) << c.name;
	}
	// The game fix lets the GIF run while it is turned towards the EE.
	SetUp();
	EmuConfig.Gamefixes.GIFReverseHack = true;
	gifUnit.stat.DIR = 1;
	Put(GIF_PATH_1, Image(1));
	gifUnit.Execute();
	EXPECT_EQ(MachineRecorder::Packets().size(), 1u);
}

// The FINISH check runs when the arbiter goes idle, also with nothing to do, unless IMR masks it.
TEST_F(GifUnitTest, TheFinishCheckRunsLast)
{
	gsReg32(GS_IMR) = 0x6000;
	GifStream s;
	s.AdTag(1, true).Ad(0x61, 0);
	Put(GIF_PATH_3, s);
	gifUnit.Execute();
	EXPECT_EQ(MachineRecorder::Packets().size(), 1u);
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 1);
	EXPECT_TRUE(eeHw32(INTC_STAT) & 1);

	gifUnit.Execute();
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 2) << "idle, FINISH still set";
	gsReg32(GS_IMR) |= GS_IMR_FINISHMSK;
	gifUnit.Execute();
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 2);
}

// The EE acknowledging a SIGNAL lets the queued one in and resumes the stopped path.
TEST_F(GifUnitTest, ClearingCsrSignalResumesAStoppedPath)
{
	gsReg32(GS_IMR) = 0x6000;
	GifStream s;
	s.AdTag(3, true).Ad(0x60, 0x000000FF00000011ull).Ad(0x60, 0x000000FF00000022ull).Ad(0x61, 0);
	Send(GIF_TRANS_DMA, s);
	EXPECT_TRUE(gsReg32(GS_CSR) & GS_CSR_SIGNAL);
	EXPECT_EQ(gsReg32(GS_SIGLBLID), 0x11u);
	EXPECT_TRUE(gifUnit.signal.queued);
	EXPECT_TRUE(MachineRecorder::Packets().empty());
	EXPECT_EQ(MachineRecorder::GsInterrupts(), 1);

	gsWrite32(0x12001000, GS_CSR_SIGNAL);
	EXPECT_EQ(gsReg32(GS_SIGLBLID), 0x22u) << "the queued ID lands";
	EXPECT_TRUE(gsReg32(GS_CSR) & GS_CSR_SIGNAL) << "and CSR.SIGNAL stays set";
	EXPECT_FALSE(gifUnit.signal.queued);
	EXPECT_EQ(MachineRecorder::Packets().size(), 1u) << "the path went on to its end";
	EXPECT_TRUE(gsReg32(GS_CSR) & GS_CSR_FINISH);

	gsWrite32(0x12001000, GS_CSR_SIGNAL);
	EXPECT_FALSE(gsReg32(GS_CSR) & GS_CSR_SIGNAL);
}

TEST_F(GifUnitTest, VuWorkerPacketsAreCountedAndSentAsCommand11)
{
	EmuConfig.Speedhacks.vuThread = true;
	EmuConfig.Cpu.Recompiler.EnableVU1 = true; // the worker runs only with the microVU VU1 engine chosen
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EXPECT_EQ(gifUnit.TransferPacketData(GIF_TRANS_MTVU, nullptr, 0), 0u);
	EXPECT_EQ(gifUnit.paths[GIF_PATH_1].fakePackets, 0u) << "the arbiter took it at once";
	EXPECT_EQ(MachineRecorder::ring, (std::vector<RingEntry>{{GS_RINGTYPE_MTVU_GSPACKET, 0, 0, GIF_PATH_1}}));

	gifUnit.stat.PSE = 1;
	gifUnit.TransferPacketData(GIF_TRANS_MTVU, nullptr, 0);
	EXPECT_EQ(gifUnit.paths[GIF_PATH_1].fakePackets, 1u);
	EXPECT_FALSE(gifUnit.paths[GIF_PATH_1].IsDone());
}

TEST_F(GifUnitTest, FlushToMtgsQueuesAPartialPacketAtATagBoundary)
{
	Put(GIF_PATH_3, Image(1, false));
	gifUnit.Execute();
	ASSERT_EQ(gifUnit.paths[GIF_PATH_3].packet.size, 32u);
	gifUnit.FlushToMtgs();
	EXPECT_EQ(MachineRecorder::Packets(), (std::vector<RingEntry>{{GS_RINGTYPE_GSPACKET, 0, 32, GIF_PATH_3}}));
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].packet.offset, 32u);
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].packet.size, 0u);
}

TEST_F(GifUnitTest, APacketLongerThanThePathBufferGoesOutInPieces)
{
	// Twice the path buffer of IMAGE tags without EOP, in transfers of two tags: the packet does not end, so its
	// bytes must go to the GS worker before it does, at tag boundaries, or the producer would wait for room for ever.
	MachineRecorder::waitLimit = 1000;
	const GifStream piece = Image(0x7FFE, false).Append(Image(0xFFF, false));
	const u32 pieceBytes = piece.Qwc() * 16;
	u32 sent = 0;
	for (int i = 0; i < 32; ++i)
		sent += Send(GIF_TRANS_DMA, piece);
	EXPECT_EQ(sent, 32 * pieceBytes);
	EXPECT_EQ(stat().APATH, 3u) << "the packet still holds the bus";
	u64 queued = 0;
	for (const RingEntry& e : MachineRecorder::Packets())
	{
		EXPECT_EQ(e.data2, u32(GIF_PATH_3));
		queued += e.data1;
	}
	EXPECT_EQ(queued + gifUnit.paths[GIF_PATH_3].packet.size, u64(32) * pieceBytes);
	// The rest of the packet, with EOP, ends it.
	Send(GIF_TRANS_DMA, Image(1));
	EXPECT_EQ(stat().APATH, 0u);
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].packet.size, 0u);
}
