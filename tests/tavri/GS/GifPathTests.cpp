#include "GsTestSupport.h"

namespace
{
using GifPathTest = GifTest;

GifPath& path3()
{
	return gifUnit.paths[GIF_PATH_3];
}
} // namespace

TEST(GifTagCursorTest, LoadDecodesEachFormat)
{
	struct Case
	{
		const char* name;
		u32 nloop, flg, nreg;
		u64 regs;
		u32 regCount, dataLength, cycles, storedFlg;
		bool hasAD;
	} cases[] = {
		{"packed", 3, GIF_FLG_PACKED, 2, 0x51, 2, 96, 192, 0, false},
		{"packed NREG 0 is 16", 1, GIF_FLG_PACKED, 0, 0, 16, 256, 512, 0, false},
		{"packed with A+D", 2, GIF_FLG_PACKED, 3, 0x4E1, 3, 96, 192, 0, true},
		{"A+D beyond NREG is not looked at", 1, GIF_FLG_PACKED, 1, 0xE0, 1, 16, 32, 0, false},
		{"reglist, odd count rounds up", 3, GIF_FLG_REGLIST, 3, 0xEEE, 3, 80, 320, 1, false},
		{"reglist, even count", 2, GIF_FLG_REGLIST, 2, 0x00, 2, 32, 128, 1, false},
		{"image", 5, GIF_FLG_IMAGE, 0, 0, 0, 80, 320, 2, false},
		{"image2 is stored as image", 4, GIF_FLG_IMAGE2, 7, 0, 0, 64, 256, 2, false},
		{"NLOOP 0 has no data", 0, GIF_FLG_PACKED, 4, 0xEEEE, 4, 0, 0, 0, true},
	};
	for (const Case& c : cases)
	{
		GifStream s;
		s.Tag(c.nloop, true, c.flg, c.nreg, c.regs);
		GifTagCursor t;
		t.Reset();
		t.Load(s.Data(), true);
		EXPECT_EQ(t.loopsLeft, c.nloop) << c.name;
		EXPECT_EQ(t.regCount, c.regCount) << c.name;
		EXPECT_EQ(t.dataLength, c.dataLength) << c.name;
		EXPECT_EQ(t.cycles, c.cycles) << c.name;
		EXPECT_EQ(t.tag.FLG(), c.storedFlg) << c.name;
		EXPECT_EQ(t.hasAD, c.hasAD) << c.name;
		EXPECT_TRUE(t.valid) << c.name;
		EXPECT_TRUE(t.tag.EOP()) << c.name;
	}
}

// Registers come from REGS low field first, fields 8-15 from the upper word.
TEST(GifTagCursorTest, RegisterListAndPackedStep)
{
	GifStream s;
	s.Tag(2, false, GIF_FLG_PACKED, 10, 0xE987654321ull);
	GifTagCursor t;
	t.Load(s.Data(), true);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(t.regs[i], i < 9 ? i + 1 : 0xE) << i;
	EXPECT_TRUE(t.hasAD);
	for (int i = 0; i < 9; ++i)
		t.PackedStep();
	EXPECT_EQ(t.regIndex, 9u);
	EXPECT_EQ(t.loopsLeft, 2u);
	t.PackedStep();
	EXPECT_EQ(t.regIndex, 0u);
	EXPECT_EQ(t.loopsLeft, 1u);
}

TEST_F(GifPathTest, PacketsEndAtEopWithTheirCycles)
{
	GifStream s;
	s.Tag(1, false, GIF_FLG_PACKED, 2, 0x51).Qword(1, 2).Qword(3, 4); // 32 bytes of data
	s.Tag(3, false, GIF_FLG_REGLIST, 3, 0x123).Qword(0, 0).Qword(0, 0).Qword(0, 0).Qword(0, 0).Qword(0, 0);
	s.Tag(2, true, GIF_FLG_IMAGE, 0, 0).Qword(0, 0).Qword(0, 0);
	s.Tag(1, true, GIF_FLG_PACKED, 1, 0x1).Qword(0, 0); // a second packet
	Put(GIF_PATH_3, s);

	GsPacket p = path3().NextPacket();
	ASSERT_TRUE(p.done);
	EXPECT_EQ(p.offset, 0u);
	EXPECT_EQ(p.size, 16u * 12);
	// Tag cycles plus 2 per tag: PACKED 32*2, REGLIST 80*4, IMAGE 32*4.
	EXPECT_EQ(p.cycles, (64u + 2) + (320 + 2) + (128 + 2));
	EXPECT_EQ(path3().state, GIF_PATH_IDLE);

	p = path3().NextPacket();
	ASSERT_TRUE(p.done);
	EXPECT_EQ(p.offset, 16u * 12);
	EXPECT_EQ(p.size, 32u);
	EXPECT_TRUE(path3().IsDone());
}

// A tag without A+D is taken only once all of its data is there: the packet stops before it.
TEST_F(GifPathTest, AnIncompleteImageYieldsNoneOfItsBytes)
{
	GifStream head;
	head.Tag(1, false, GIF_FLG_PACKED, 1, 0x1).Qword(0, 0);
	head.Tag(3, true, GIF_FLG_IMAGE, 0, 0).Qword(7, 7);
	Put(GIF_PATH_3, head);
	GsPacket p = path3().NextPacket();
	EXPECT_FALSE(p.done);
	EXPECT_EQ(p.size, 32u) << "only the first tag and its word";
	EXPECT_EQ(path3().curOffset, 32u);
	EXPECT_EQ(path3().state, GIF_PATH_IMAGE);
	EXPECT_FALSE(path3().tag.valid);
	EXPECT_FALSE(path3().IsDone());

	GifStream rest;
	rest.Qword(8, 8).Qword(9, 9);
	Put(GIF_PATH_3, rest);
	p = path3().NextPacket();
	ASSERT_TRUE(p.done);
	EXPECT_EQ(p.size, 16u * 6);
}

// A+D data is walked word by word, so a packet may stop inside such a tag and go on there.
TEST_F(GifPathTest, AnAdTagIsWalkedWordByWord)
{
	GifStream s;
	s.AdTag(3, true).Ad(0x50, 0x11).Ad(0x52, 0x22);
	Put(GIF_PATH_3, s);
	GsPacket p = path3().NextPacket();
	EXPECT_FALSE(p.done);
	EXPECT_EQ(p.size, 48u);
	EXPECT_TRUE(path3().tag.valid);
	EXPECT_EQ(path3().tag.loopsLeft, 1u);

	GifStream last;
	last.Ad(0x53, 1); // TRXDIR with the BITBLTBUF and TRXREG seen before
	Put(GIF_PATH_3, last);
	p = path3().NextPacket();
	ASSERT_TRUE(p.done);
	EXPECT_EQ(p.size, 64u);
	EXPECT_EQ(p.cycles, 3u * 16 * 2 + 2);
}

// A SIGNAL while CSR.SIGNAL is still set is queued and stops the path right after its word.
TEST_F(GifPathTest, AQueuedSignalStopsThePathAfterItsWord)
{
	gsReg32(GS_CSR) |= GS_CSR_SIGNAL;
	GifStream s;
	s.AdTag(2, true).Ad(0x60, 0x0000FFFF0000ABCDull).Ad(0x61, 0);
	Put(GIF_PATH_3, s);
	GsPacket p = path3().NextPacket();
	EXPECT_FALSE(p.done);
	EXPECT_EQ(p.size, 32u);
	EXPECT_TRUE(gifUnit.signal.queued);
	EXPECT_EQ(gifUnit.signal.data, 0xABCDu);
	EXPECT_EQ(gifUnit.signal.mask, 0xFFFFu);
	EXPECT_FALSE(gsReg32(GS_CSR) & GS_CSR_FINISH) << "the word after the SIGNAL is not handled yet";

	// The last word of an EOP tag ends the packet even when it queued a SIGNAL.
	SetUp();
	gsReg32(GS_CSR) |= GS_CSR_SIGNAL;
	GifStream single;
	single.AdTag(1, true).Ad(0x60, 0x1);
	Put(GIF_PATH_3, single);
	p = path3().NextPacket();
	EXPECT_TRUE(p.done);
	EXPECT_EQ(p.size, 32u);
}

// Once the parse position passes the limit, the unqueued tail moves to offset 0 when the worker has read the bytes
// it moves onto; a start above the limit charges nothing.
TEST_F(GifPathTest, RealignMovesTheUnqueuedTailOnceTheWorkerHasReadIt)
{
	GifPath& path = path3();
	GifStream big;
	big.Tag(0x7FFF, false, GIF_FLG_IMAGE, 0, 0);
	std::vector<u8> filler(0x7FFF * 16, 0);
	for (u32 i = 0; i < 16; ++i) // 8 MB, beyond the limit
	{
		path.AppendData(big.Data(), 16, true);
		path.AppendData(filler.data(), static_cast<u32>(filler.size()), true);
	}
	GifStream end;
	end.Tag(1, true, GIF_FLG_IMAGE, 0, 0).Qword(1, 2);
	Put(GIF_PATH_3, end);
	GsPacket p = path.NextPacket();
	ASSERT_TRUE(p.done);
	gifUnit.QueueGsPacket(p, GIF_PATH_3);
	ASSERT_GT(path.curOffset, GifPathBufferLimit);

	GifStream tail;
	tail.Tag(2, true, GIF_FLG_IMAGE, 0, 0).Qword(5, 6);
	Put(GIF_PATH_3, tail);
	p = path.NextPacket(); // realigns, then finds the image incomplete
	EXPECT_FALSE(p.done);
	EXPECT_GT(MachineRecorder::weakWaits, 0) << "the move waited for the worker to read the old packet";
	EXPECT_EQ(path.curSize, 32u);
	EXPECT_EQ(path.curOffset, 0u);
	EXPECT_EQ(path.packet.offset, 0u);
	EXPECT_EQ(std::memcmp(path.buffer, tail.Data(), 32), 0);
	EXPECT_EQ(MachineRecorder::ring.size(), 1u)
		<< "only the packet: nothing is charged for a start above the limit, nor for a packet that began at 0";
}

TEST_F(GifPathTest, RealignBelowTheLimitQueuesAReleaseOnlyPacket)
{
	GifPath& path = path3();
	GifStream s;
	s.Tag(1, true, GIF_FLG_IMAGE, 0, 0).Qword(1, 1).Tag(1, false, GIF_FLG_IMAGE, 0, 0);
	Put(GIF_PATH_3, s);
	GsPacket p = path.NextPacket();
	ASSERT_TRUE(p.done);
	gifUnit.QueueGsPacket(p, GIF_PATH_3);
	path.NextPacket();
	path.RealignBuffer();
	const RingEntry release{GS_RINGTYPE_GSPACKET, 0xFFFFFFFFu, GifPathBufferLimit - 32, GIF_PATH_3};
	EXPECT_EQ(MachineRecorder::ring.back(), release);
	EXPECT_EQ(path.readAmount.load(), static_cast<s32>(GifPathBufferLimit - 32))
		<< "the first packet was read before the move; the skipped top is charged";
	EXPECT_EQ(path.curSize, 16u);
}

// An append larger than the room left before the worker's oldest unread byte goes in piece by piece while the worker
// releases bytes; before, it waited for room for the whole of it.
TEST_F(GifPathTest, AnAppendLargerThanTheFreeRoomCompletesInPieces)
{
	GifPath& path = path3();
	// The worker still has to read 1 MB at the top of the previous round.
	path.curSize = path.curOffset = path.packet.offset = 0;
	path.readAmount = 0x100000;
	MachineRecorder::ring.push_back({GS_RINGTYPE_GSPACKET, GifPathBufferLimit - 0x100000, 0x100000, GIF_PATH_3});
	MachineRecorder::releasePerWait = 0x40000;
	// Free: bufferLimit - 1 MB; the append is larger.
	std::vector<u8> data(GifPathBufferLimit - 0x80000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<u8>(i * 31 + 7);
	path.AppendData(data.data(), static_cast<u32>(data.size()), true);
	EXPECT_EQ(path.curSize, data.size());
	EXPECT_EQ(std::memcmp(path.buffer, data.data(), data.size()), 0);
	ASSERT_FALSE(MachineRecorder::path3SizeAtWait.empty());
	EXPECT_GT(MachineRecorder::path3SizeAtWait[0], 0u) << "a first piece went in before the first wait";
}

// On the VU1-worker path the packet being built carries the skipped top of the buffer, which nobody reads: with
// nothing queued, the appends after a realignment must not wait for that charge (they waited for ever).
TEST_F(GifPathTest, AVu1WorkerPacketDoesNotWaitForItsOwnCharge)
{
	EmuConfig.Speedhacks.vuThread = true;
	EmuConfig.Cpu.Recompiler.EnableVU1 = true; // the worker runs only with the microVU VU1 engine chosen
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	GifPath& path = gifUnit.paths[GIF_PATH_1];
	ASSERT_TRUE(path.IsMtvuPath());
	// A program's kicks start 1 MB into the buffer and run past the limit.
	path.curSize = path.curOffset = path.packet.offset = 0x100000;
	// The 31st kick moves the packet to the start; two more follow it.
	std::vector<u8> data(0x40000, 0x5A);
	MachineRecorder::waitLimit = 1000;
	for (int i = 0; i < 33; ++i)
		gifUnit.TransferPacketData(GIF_TRANS_XGKICK, data.data(), static_cast<u32>(data.size()));
	EXPECT_EQ(path.packet.offset, 0u) << "the packet was moved to the start";
	EXPECT_EQ(path.packet.readAmount, GifPathBufferLimit - 0x100000);
	EXPECT_EQ(path.packet.size, 33u * 0x40000);
	EXPECT_EQ(path.curSize, path.packet.size);
	EXPECT_EQ(MachineRecorder::waits, 0);
}

TEST_F(GifPathTest, MtvuPacketsQueueUnderTheMutex)
{
	GifPath& path = gifUnit.paths[GIF_PATH_1];
	path.packet.size = 64;
	path.curOffset = path.curSize = 64;
	path.PushMtvuPacket();
	EXPECT_EQ(path.PendingMtvuPackets(), 1u);
	EXPECT_EQ(path.readAmount.load(), 64);
	EXPECT_EQ(path.packet.offset, 64u);
	EXPECT_EQ(path.packet.size, 0u);
}
