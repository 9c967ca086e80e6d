// The GIF paths against a recording handler table: which handler gets which data, whole and cut into pieces.

#include <cstring>
#include <string>
#include <vector>

#include "BriselTestSupport.h"

namespace
{
using Calls = std::vector<GsRegisterCall>;

// Sixteen descriptors 0-15, with 0xf in place of the A+D descriptor.
constexpr u64 SixteenDescriptors = 0x0FDCBA9876543210ull;

// One packet and the exact handler calls it must cause, in order. The stream has to be complete,
// because the test also expects no loops to be left when it ends.
struct PathCase
{
	const char* name;
	GifPathIndex path;
	u32 gameOptions;
	GifStream stream;
	Calls expected;
};

std::vector<PathCase> PathCases()
{
	std::vector<PathCase> cases;
	{
		// NREG 0 stands for sixteen descriptors, so one loop takes sixteen quadwords. Descriptor i
		// is the four bits at 4 * i, lowest first: the fifteenth is 0xf and the last is 0 again.
		GifStream s;
		s.Tag(1, true, GifFlg_Packed, 0, SixteenDescriptors);
		for (u32 i = 0; i < 16; ++i)
			s.Qword(0x100 + i, 0x200 + i);
		Calls calls;
		for (u32 i = 0; i < 16; ++i)
			calls.push_back(PackedCall((SixteenDescriptors >> (4 * i)) & 0xf, 0x100 + i, 0x200 + i));
		cases.push_back({"Nreg0TakesSixteenDescriptorsALoop", GifPath_2, 0, s, calls});
	}
	{
		// The first tag has no loops and no EOP, so no data follow it and the next quadword must
		// be read as a tag.
		GifStream s;
		s.Tag(0, false, GifFlg_Packed, 1, 0x1).Tag(1, true, GifFlg_Packed, 1, 0x1).Qword(7, 8);
		cases.push_back({"Nloop0OnPath2ReadsTheNextTag", GifPath_2, 0, s, {PackedCall(1, 7, 8)}});
	}
	{
		// REGLIST packs two 64-bit values into a quadword. Three values leave half of the second
		// one over: 0xdead must reach no handler, and the A+D tag after it must still be found.
		GifStream s;
		s.Tag(1, false, GifFlg_Reglist, 3, 0x310).Qword(0xa0, 0xa1).Qword(0xa2, 0xdead).AdTag(1, true).Ad(0x45, 9);
		cases.push_back({"ReglistNreg3HandlesThreeValuesAndSkipsThePadding",
						 GifPath_3,
						 0,
						 s,
						 {AdCall(0x0, 0xa0), AdCall(0x1, 0xa1), AdCall(0x3, 0xa2), AdCall(0x45, 9)}});
	}
	{
		// Two loops of three descriptors give 1, 2, 3, 1, 2, 3. Cut into single quadwords, the
		// path has to remember its descriptor from call to call.
		GifStream s;
		s.Tag(2, true, GifFlg_Packed, 3, 0x321);
		Calls calls;
		for (u32 i = 0; i < 6; ++i)
		{
			s.Qword(i, 0x10 + i);
			calls.push_back(PackedCall(1 + i % 3, i, 0x10 + i));
		}
		cases.push_back({"APackedTagContinuesAtTheRightDescriptor", GifPath_2, 0, s, calls});
	}
	{
		// The PRIM field of the tag has eleven bits, so 0xfff arrives as 0x7ff, and it arrives
		// before the first data quadword.
		GifStream s;
		s.Tag(1, true, GifFlg_Packed, 1, 0x1, true, 0xfff).Qword(1, 2);
		cases.push_back(
			{"PreWritesTheElevenBitPrimForPacked", GifPath_2, 0, s, {AdCall(0x0, 0x7ff), PackedCall(1, 1, 2)}});
	}
	{
		// Neither 0x55 nor 0x66 may show up as a PRIM write. The IMAGE quadword is missing from
		// the log too, since no transfer is open.
		GifStream s;
		s.Tag(1, false, GifFlg_Reglist, 2, 0x21, true, 0x55).Qword(3, 4);
		s.Tag(1, true, GifFlg_Image, 0, 0, true, 0x66).Qword(5, 6);
		cases.push_back({"PreIsIgnoredForReglistAndImage", GifPath_2, 0, s, {AdCall(0x1, 3), AdCall(0x2, 4)}});
	}
	{
		// The limit is decimal 100: 0x63 is 99 and is handled, 0x64 is 100 and is dropped.
		GifStream s;
		s.AdTag(3, true).Ad(0x06, 1).Ad(0x63, 2).Ad(0x64, 3);
		cases.push_back({"APlusDAddressesFrom100AreIgnored", GifPath_2, 0, s, {AdCall(0x06, 1), AdCall(0x63, 2)}});
	}
	{
		// An IMAGE tag while no transfer is open: its data are dropped, and the next tag follows them.
		GifStream s;
		s.Tag(2, false, GifFlg_Image, 0, 0).Qword(1, 2).Qword(3, 4).AdTag(1, true).Ad(0x10, 5);
		cases.push_back({"ImageDataWithoutATransferAreSkipped", GifPath_3, 0, s, {AdCall(0x10, 5)}});
	}
	return cases;
}

class BriselGifPathTest : public BriselStateTest
{
};

void Send(GifPathIndex path, const u32* data, u32 count)
{
	GifTransferPath(path, data, count);
}

TEST_F(BriselGifPathTest, EveryCaseGivesItsLogWholeAndInPiecesOfOneAndSeven)
{
	for (const PathCase& c : PathCases())
		for (u32 piece : {0u, 1u, 7u})
		{
			// Every run starts from a reset state with an empty log, so a path left inside a tag
			// by one run cannot change the next. Take is called here only to empty the recorder.
			ResetGsState();
			gameOptions = c.gameOptions;
			GsRegisterRecorder::Take();
			const u32 total = c.stream.Qwc();
			// A piece of 0 sends the whole packet at once. The total is never 0, as each stream
			// has at least a tag; a step of 0 would loop for ever.
			const u32 step = piece ? piece : total;
			for (u32 at = 0; at < total; at += step)
				Send(c.path, c.stream.Data() + 4 * at, std::min(step, total - at));
			EXPECT_EQ(GsRegisterRecorder::Take(), c.expected) << c.name << ", pieces of " << piece;
			EXPECT_EQ(gs.path[c.path].nloop, 0u) << c.name << ": the packet ended";
		}
}

TEST_F(BriselGifPathTest, TheRecordHoldsTheTagAsTheSavestateLaysItOut)
{
	GifStream s;
	// Only one of the six data quadwords is sent, so the record is caught inside its first loop:
	// nloop is still 3, regIndex is one descriptor on, and nregBits is 2 * 4.
	s.Tag(3, true, GifFlg_Packed, 2, 0x21).Qword(1, 2);
	GifTransferPath(GifPath_2, s.Data(), s.Qwc());
	const GifPathState& p = gs.path[GifPath_2];
	EXPECT_EQ(p.mode, 1u) << "FLG + 1";
	EXPECT_EQ(p.regIndex, 4u);
	EXPECT_EQ(p.regs, 0x21u);
	EXPECT_EQ(p.nloop, 3u);
	EXPECT_EQ(p.eop, 1u);
	EXPECT_EQ(p.nregBits, 8u);
	EXPECT_EQ(p.reserved, 0u);
	GifStream image;
	image.Tag(1, false, 3, 1, 0);
	GifTransferPath(GifPath_3, image.Data(), image.Qwc());
	EXPECT_EQ(gs.path[GifPath_3].mode, 4u) << "FLG 3 is IMAGE too";
	EXPECT_EQ(gs.path[GifPath_3].nregBits, 4u);
}

TEST_F(BriselGifPathTest, EveryTagSetsQToOne)
{
	// The order matters: the tag with one loop leaves its path waiting for data, so a tag sent
	// after it would be taken as image data.
	for (u32 nloop : {0u, 1u})
	{
		gs.q = 0.25f;
		GifStream s;
		s.Tag(nloop, true, GifFlg_Image, 1, 0);
		GifTransferPath(GifPath_2, s.Data(), s.Qwc());
		EXPECT_EQ(gs.q, 1.0f) << "NLOOP " << nloop;
	}
}

TEST_F(BriselGifPathTest, ImageDataGoToTheOpenTransfer)
{
	// Static because the lambdas are stored in plain function pointers and cannot capture. They
	// therefore keep their contents between runs and are cleared by hand.
	static std::vector<u32> hostLocal;
	static u32 localHostQwords;
	hostLocal.clear();
	localHostQwords = 0;
	TransferHostLocal = [](const u32* data, u32 words) { hostLocal.insert(hostLocal.end(), data, data + words); };
	TransferLocalHost = [](u32* data, u32 qwords)
	{
		for (u32 i = 0; i < 4 * qwords; ++i)
			data[i] = 0xc0de0000 + i;
		localHostQwords += qwords;
	};
	GifStream s;
	s.Tag(3, true, GifFlg_Image, 0, 0).Qword(0x1111, 0x2222).Qword(0x3333, 0x4444).Qword(0x5555, 0x6666);

	gs.imageTransfer = ImageTransfer_HostLocal;
	// The cut falls after the tag and one data quadword; the second call starts 8 words on with
	// the other two.
	GifTransferPath(GifPath_2, s.Data(), 2);
	GifTransferPath(GifPath_2, s.Data() + 8, 2);
	EXPECT_EQ(hostLocal, (std::vector<u32>{0x1111, 0, 0x2222, 0, 0x3333, 0, 0x4444, 0, 0x5555, 0, 0x6666, 0}))
		<< "four words a quadword, across two calls";

	// A copy, because this direction writes into the packet itself and s is still needed for
	// comparison. Words 0 to 3 are the tag, so the data start at word 4.
	GifStream back = s;
	gs.imageTransfer = ImageTransfer_LocalHost;
	GifTransferPath(GifPath_3, back.Data(), back.Qwc());
	EXPECT_EQ(localHostQwords, 3u);
	EXPECT_EQ(back.words[4], 0xc0de0000u) << "overwritten in place";
	EXPECT_EQ(back.words[0], s.words[0]) << "the tag is not";

	for (s32 direction : {ImageTransfer_None, ImageTransfer_LocalLocal, ImageTransfer_Deactivated})
	{
		hostLocal.clear();
		localHostQwords = 0;
		gs.imageTransfer = direction;
		GifStream again = s;
		GifTransferPath(GifPath_2, again.Data(), again.Qwc());
		EXPECT_TRUE(hostLocal.empty()) << direction;
		EXPECT_EQ(localHostQwords, 0u) << direction;
		EXPECT_EQ(again.words, s.words) << direction;
		EXPECT_EQ(gs.path[GifPath_2].nloop, 0u) << direction << ": skipped, not left pending";
	}
}

TEST_F(BriselGifPathTest, ModeZeroDropsWhatIsLeftOfAPacket)
{
	// As after GSopen: a packet was cut off, its record says loops are left but no tag is current.
	gs.path[GifPath_2].nloop = 5;
	gs.path[GifPath_2].mode = BriselGif_None;
	GifStream s;
	s.AdTag(1, true).Ad(0x45, 1);
	GifTransferPath(GifPath_2, s.Data(), s.Qwc());
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{AdCall(0x45, 1)})) << "the next quadword is read as a tag";
}

TEST_F(BriselGifPathTest, SoftResetClearsTheNamedPathsAndEndsAnyImageTransfer)
{
	GifStream s;
	s.Tag(1, true, GifFlg_Packed, 3, 0x321).Qword(1, 1).Qword(2, 2).Qword(3, 3);
	GifTransferPath(GifPath_3, s.Data(), 2);
	GifTransferPath(GifPath_2, s.Data(), 2);
	gs.imageTransfer = ImageTransfer_HostLocal;
	gs.primStartIndex = 2;
	gs.q = 0.5f;
	GsRegisterRecorder::Take();

	// Bit n of the mask names path n + 1, so 2 resets path 2 alone. The image transfer,
	// primStartIndex and Q belong to no single path and are reset as well.
	SoftResetGifPaths(2);
	const GifPathState zero = {};
	EXPECT_EQ(std::memcmp(&gs.path[GifPath_2], &zero, sizeof(zero)), 0);
	EXPECT_EQ(gs.imageTransfer, ImageTransfer_None);
	EXPECT_EQ(gs.primStartIndex, -1);
	EXPECT_EQ(gs.q, 1.0f);
	// Path 3 had taken the tag and its first quadword, so the data go on 8 words into the stream.
	GifTransferPath(GifPath_3, s.Data() + 8, 2);
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{PackedCall(2, 2, 2), PackedCall(3, 3, 3)}))
		<< "path 3 goes on at its second descriptor";

	for (u32 mask : {1u, 4u})
	{
		// Both counts are set again for each mask, so the path that is not named must still show
		// 9.
		gs.path[0].nloop = gs.path[2].nloop = 9;
		SoftResetGifPaths(mask);
		EXPECT_EQ(gs.path[0].nloop, mask == 1 ? 0u : 9u) << mask;
		EXPECT_EQ(gs.path[2].nloop, mask == 4 ? 0u : 9u) << mask;
	}
}

} // namespace
