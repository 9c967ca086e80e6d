/*
 * Feeds hand-built and random GIF streams to the parser, through the path functions and the
 * plug-in's exports, and compares the register calls that come out with expected lists. The
 * fixture resets the global state gs, installs the handlers and sets a recorder on them; Take
 * hands over the calls made since the previous Take. Path state in gs survives from one transfer
 * to the next. The split tests depend on that, and tests that need a fresh start reset it
 * themselves.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "GifParser.h"
#include "GifStream.h"
#include "GifTransfer.h"
#include "GsRegisterHandlers.h"
#include "GsRegisterRecorder.h"
#include "GsState.h"
#include "VantorPlugin.h"

namespace
{
using Calls = std::vector<GsRegisterCall>;

class GifParserTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ResetRegisterState();
		// The handlers go in before the recorder, which then takes their place in the tables.
		InstallRegisterHandlers();
		// Every entry records, except PACKED A+D, which forwards to the recorded A+D entries.
		recorder.emplace(std::vector<u32>{0xE});
		// The default for these tests; the path 1 wrap tests choose the mode themselves, because
		// it decides what happens at the end of VU1 memory.
		ThreadMode = 1;
	}
	void TearDown() override
	{
		recorder.reset();
		ThreadMode = 0;
	}

	std::optional<GsRegisterRecorder> recorder;
};

using PathTransfer = void (*)(const u32*, u32);

struct PathCase
{
	const char* name;
	PathTransfer transfer;
	// Index of the path's entry in gs.path.
	int state;
};

// The first three entries must stay in path order: the soft reset test uses one index for this
// table, for gs.path and for its expected restarts.
const PathCase AllPaths[] = {
	{"Path1", &GifTransferPath1, GifPath_1},
	{"Path2", &GifTransferPath2, GifPath_2},
	{"Path3", &GifTransferPath3, GifPath_3},
	{"Packet", &GifTransferPacket, GifPath_Packet},
};

// Sends the stream in pieces of `piece` quadwords (0: all at once).
void SendInPieces(PathTransfer transfer, const GifStream& stream, u32 piece)
{
	const u32 total = stream.Qwc();
	if (piece == 0)
		piece = total;
	// Counts in quadwords of four words each, hence the 4 * at. The last piece may be shorter: 8
	// quadwords in pieces of 3 go out as 3, 3 and 2.
	for (u32 at = 0; at < total; at += piece)
		transfer(stream.Data() + 4 * at, std::min(piece, total - at));
}

TEST_F(GifParserTest, PackedTagWithNregZeroWalksSixteenDescriptorsPerLoop)
{
	// Descriptor 14 is A+D, which would turn the calls into register writes: 15 takes its place.
	const u64 regs = 0xFFDCBA9876543210ull;
	GifStream stream;
	// A register count of 0 stands for 16, so two loops need 32 quadwords.
	stream.Tag(2, true, GifFlg_Packed, 0, regs);
	for (u32 i = 0; i < 32; ++i)
		stream.Qword(i, 0x100 + i);
	GifTransferPath2(stream.Data(), stream.Qwc());

	Calls expected;
	// Descriptors are read from the lowest four bits upwards and start again with each loop:
	// quadword 17 uses descriptor 1, and quadwords 14 and 15 both use 15.
	for (u32 i = 0; i < 32; ++i)
		expected.push_back(PackedCall((regs >> (4 * (i % 16))) & 0xF, i, 0x100 + i));
	EXPECT_EQ(recorder->Take(), expected);
	EXPECT_EQ(gs.path[GifPath_2].nloop, 0u);
	// Sixteen descriptors of four bits each.
	EXPECT_EQ(gs.path[GifPath_2].nregShift, 64u);
}

TEST_F(GifParserTest, OnlyPathOneStopsAtAnEmptyTagWithEop)
{
	GifStream stream;
	// An empty tag that carries EOP, then a tag with one register write. Whether that write
	// arrives shows whether the path read on.
	stream.Tag(0, true, GifFlg_Packed, 1, 1).AdTag(1).Ad(0x45, 7);
	for (const PathCase& path : AllPaths)
	{
		SCOPED_TRACE(path.name);
		path.transfer(stream.Data(), stream.Qwc());
		const Calls expected = path.state == GifPath_1 ? Calls{} : Calls{AdCall(0x45, 7)};
		EXPECT_EQ(recorder->Take(), expected);
		EXPECT_EQ(gs.path[path.state].nloop, 0u);
	}
}

TEST_F(GifParserTest, PathOneStopsAfterTheLoopThatEndsAnEopTag)
{
	GifStream stream;
	// The second tag is complete and valid, so only the EOP of the first keeps its write to 0x4D
	// from being made.
	stream.AdTag(1, true).Ad(0x4C, 1).AdTag(1).Ad(0x4D, 2);
	GifTransferPath1(stream.Data(), stream.Qwc());
	EXPECT_EQ(recorder->Take(), Calls{AdCall(0x4C, 1)});
}

struct PreCase
{
	u32 flg;
	u32 nloop;
	Calls expected;
};

TEST_F(GifParserTest, PreWritesPrimBeforeThePackedRegistersOnly)
{
	// All tags carry PRE with the value 0x5A3 and name one register, descriptor 1. In the REGLIST
	// case that register takes the lower half, 0x11, and 0x22 is padding.
	const PreCase cases[] = {
		{GifFlg_Packed, 1, {AdCall(0x00, 0x5A3), PackedCall(1, 0x11, 0x22)}},
		{GifFlg_Reglist, 1, {AdCall(1, 0x11)}},
		{GifFlg_Image, 1, {}},
		{3, 1, {}},
		// A tag without loops writes nothing, PRE or not; its quadword is then the next tag.
		{GifFlg_Packed, 0, {}},
	};
	for (const PreCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "flg " << c.flg << " nloop " << c.nloop);
		ResetRegisterState();
		GifStream stream;
		stream.Tag(c.nloop, true, c.flg, 1, 1, true, 0x5A3);
		if (c.nloop)
			stream.Qword(0x11, 0x22);
		GifTransferPath3(stream.Data(), stream.Qwc());
		EXPECT_EQ(recorder->Take(), c.expected);
	}
}

TEST_F(GifParserTest, AdListSplitAnywhereGivesTheSameCalls)
{
	GifStream stream;
	stream.AdTag(5).Ad(0x06, 1).Ad(0x45, 2).Ad(0x64, 3).Ad(0xFF, 4).Ad(0x4C, 5);
	// Addresses of 100 and above are no GS registers.
	const Calls expected = {AdCall(0x06, 1), AdCall(0x45, 2), AdCall(0x4C, 5)};
	GifTransferPath2(stream.Data(), stream.Qwc());
	ASSERT_EQ(recorder->Take(), expected);
	// The stream has six quadwords, so the cut falls at 1 to 5. At 1 the first call brings nothing
	// but the tag, and the second has to continue the list from the saved path state.
	for (u32 split = 1; split < stream.Qwc(); ++split)
	{
		SCOPED_TRACE(split);
		GifTransferPath2(stream.Data(), split);
		GifTransferPath2(stream.Data() + 4 * split, stream.Qwc() - split);
		EXPECT_EQ(recorder->Take(), expected);
	}
}

TEST_F(GifParserTest, ReglistSkipsThePaddingOfAnOddCount)
{
	GifStream stream;
	// Three registers of one loop: the last quadword's upper half is padding.
	stream.Tag(1, false, GifFlg_Reglist, 3, 0x5A3);
	stream.Qword(0x10, 0x11).Qword(0x12, 0xDEAD);
	// Three loops of one register.
	stream.Tag(3, false, GifFlg_Reglist, 1, 0x4);
	stream.Qword(0x20, 0x21).Qword(0x22, 0xBEEF);
	stream.AdTag(1).Ad(0x45, 9);
	// 0x5A3 is read from its low end: registers 3, 0xA and 5. 0xDEAD and 0xBEEF are the padding
	// halves and must not appear.
	const Calls expected = {AdCall(3, 0x10), AdCall(0xA, 0x11), AdCall(5, 0x12), AdCall(4, 0x20),
							AdCall(4, 0x21), AdCall(4, 0x22),   AdCall(0x45, 9)};
	// With pieces of three quadwords, the first ends exactly at the padding of the first tag, so
	// the next piece has to begin with a tag and not with a leftover half.
	for (u32 piece : {0u, 1u, 2u, 3u})
	{
		SCOPED_TRACE(piece);
		SendInPieces(&GifTransferPacket, stream, piece);
		EXPECT_EQ(recorder->Take(), expected);
	}
}

// Local VU1 data memory: a path-1 packet at 0x3FF0 has one quadword before the end.
class PathOneWrapTest : public GifParserTest
{
protected:
	void Fill(u32 nloop, bool eop)
	{
		// Each of the 1024 quadwords holds its own number and 0x5000 plus that number, so a
		// recorded call tells where it was read. The tag then replaces the last one, number 0x3FF0
		// / 16 = 1023.
		for (u32 i = 0; i < 1024; ++i)
			Put(i, i, 0x5000 + i);
		GifStream tag;
		tag.Tag(nloop, eop, GifFlg_Packed, 1, 1);
		std::memcpy(&memory[0x3FF0 / 4], tag.Data(), 16);
	}
	void Put(u32 qword, u64 lo, u64 hi)
	{
		GifStream q;
		q.Qword(lo, hi);
		std::memcpy(&memory[qword * 4], q.Data(), 16);
	}
	// 0x4000 bytes, indexed in words: byte addresses are divided by 4 and quadword numbers
	// multiplied by 4.
	alignas(16) u32 memory[0x4000 / 4];
};

TEST_F(PathOneWrapTest, ThreadedHostAbandonsATagThatRunsPastTheEnd)
{
	ThreadMode = 1;
	Fill(3, true);
	GSgifTransfer1(memory, 0x3FF0);
	EXPECT_EQ(recorder->Take(), Calls{});
	// The three loops still owed are dropped as well; otherwise the next path 1 packet would be
	// taken for their data.
	EXPECT_EQ(gs.path[GifPath_1].nloop, 0u);
}

TEST_F(PathOneWrapTest, PacketContinuesAtTheStartOfMemoryUntilEop)
{
	ThreadMode = 0;
	Fill(3, true);
	// What follows the packet is never read.
	GifStream next;
	next.AdTag(1).Ad(0x45, 1);
	// The three loops use quadwords 0 to 2, so this tag and its register, 32 bytes, lie right
	// where reading would go on without the EOP.
	std::memcpy(&memory[3 * 4], next.Data(), 32);
	GSgifTransfer1(memory, 0x3FF0);
	EXPECT_EQ(recorder->Take(), (Calls{PackedCall(1, 0, 0x5000), PackedCall(1, 1, 0x5001), PackedCall(1, 2, 0x5002)}));
	EXPECT_EQ(gs.path[GifPath_1].nloop, 0u);
}

TEST_F(PathOneWrapTest, PacketWithoutEopWrapsOnceAndIsAbandoned)
{
	ThreadMode = 0;
	// 5000 loops are more than the 1024 quadwords of memory can supply, so only the limit of one
	// wrap ends the packet.
	Fill(5000, false);
	GSgifTransfer1(memory, 0x3FF0);
	const Calls calls = recorder->Take();
	// The whole memory once, the tag's own quadword last.
	ASSERT_EQ(calls.size(), 1024u);
	for (u32 i = 0; i < 1023; ++i)
		EXPECT_EQ(calls[i], PackedCall(1, i, 0x5000 + i)) << i;
	// The tag read as data: 5000 is 0x1388 in the low bits, the register count 1 is in the top
	// four bits, and the descriptor 1 fills the upper half.
	EXPECT_EQ(calls[1023], PackedCall(1, 0x1000000000001388ull, 1));
	EXPECT_EQ(gs.path[GifPath_1].nloop, 0u);
}

struct SoftResetCase
{
	u32 mask;
	// One entry for each of paths 1 to 3, matching bits 0 to 2 of the mask. The packet path has no
	// bit and must stay as it was under every mask.
	bool restarts[3];
};

TEST_F(GifParserTest, SoftResetRestartsThePathsOfItsMaskOnly)
{
	const SoftResetCase cases[] = {
		{0x1, {true, false, false}}, {0x2, {false, true, false}},  {0x4, {false, false, true}},
		{0x7, {true, true, true}},   {0x0, {false, false, false}},
	};
	GifStream adTag, rest;
	adTag.AdTag(3);
	rest.Ad(0x46, 2).Ad(0x47, 3);
	for (const SoftResetCase& c : cases)
	{
		SCOPED_TRACE(c.mask);
		ResetRegisterState();
		// Every path in the middle of an A+D list, two registers to go.
		for (GifPathState& path : gs.path)
		{
			ParseGifTag(path, adTag.Data());
			// The tag announced three registers; lowering the count to 2 acts as if one had been
			// taken, which matches the two in rest.
			path.nloop = 2;
		}
		const GifPathState packetBefore = gs.path[GifPath_Packet];
		// Both values are moved away from their reset state, so the checks below see the change.
		// They are reset under every mask, even 0.
		gs.imageTransfer = GsTransfer_HostLocal;
		gs.q = 2.0f;

		GSgifSoftReset(c.mask);
		EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
		EXPECT_EQ(gs.q, 1.0f);
		EXPECT_EQ(std::memcmp(&gs.path[GifPath_Packet], &packetBefore, sizeof(GifPathState)), 0);
		for (int p = 0; p < 3; ++p)
		{
			SCOPED_TRACE(p);
			const GifPathState zero{};
			EXPECT_EQ(std::memcmp(&gs.path[p], &zero, sizeof(zero)) == 0, c.restarts[p]);
			// A path left alone still owes two A+D registers and takes both quadwords as such. For
			// a restarted one the first quadword, 2 below and 0x46 above, reads as a tag.
			AllPaths[p].transfer(rest.Data(), rest.Qwc());
			// A restarted path takes 0x46's quadword for a PACKED tag of two loops, sixteen registers, whose
			// first descriptor (6) gets the next quadword.
			const Calls expected =
				c.restarts[p] ? Calls{PackedCall(6, 3, 0x47)} : Calls{AdCall(0x46, 2), AdCall(0x47, 3)};
			EXPECT_EQ(recorder->Take(), expected);
		}
	}
}

TEST_F(GifParserTest, TagsWithLoopsSetQToOne)
{
	GifStream empty, looped;
	empty.Tag(0, false, GifFlg_Reglist, 2, 0x21);
	looped.Tag(1, false, GifFlg_Packed, 1, 1).Qword(0, 0);
	// Any value but 1 would do; it has to outlast the empty tag and give way to the looped one.
	gs.q = 2.5f;
	GifTransferPath2(empty.Data(), empty.Qwc());
	EXPECT_EQ(gs.q, 2.5f);
	// A tag without loops still replaces the decoded fields.
	EXPECT_EQ(gs.path[GifPath_2].mode, u32(GifMode_Reglist));
	EXPECT_EQ(gs.path[GifPath_2].nregShift, 8u);
	EXPECT_EQ(gs.path[GifPath_2].regs, 0x21u);
	EXPECT_EQ(std::memcmp(gs.path[GifPath_2].tag, empty.Data(), 16), 0);
	GifTransferPath2(looped.Data(), looped.Qwc());
	EXPECT_EQ(gs.q, 1.0f);
}

TEST(GifTagDecode, FieldsOfTheTag)
{
	struct Case
	{
		u32 w[4];
		u32 nloop, eop, mode, nregShift, adOnly;
	};
	// Word 0 has the loop count in its low 15 bits and EOP in bit 15, so 0xFFFF8001 gives one loop
	// with EOP and the bits above are ignored. The top four bits of word 1 are the register count:
	// 2 gives a shift of 8. adOnly needs a single register whose descriptors are exactly 0xE
	// across all 64 bits: the 1 in word 3 of the fourth case clears it, while the REGLIST mode of
	// the third does not.
	const Case cases[] = {
		{{0x00008003, 0x10000000, 0xE, 0}, 3, 1, 0, 4, 1}, {{0x7FFF, 0x00000000, 0xE, 0}, 0x7FFF, 0, 0, 64, 0},
		{{0xFFFF8001, 0x14000000, 0xE, 0}, 1, 1, 1, 4, 1}, {{0x1, 0x1C000000, 0xE, 1}, 1, 0, 3, 4, 0},
		{{0x1, 0x20000000, 0xE, 0}, 1, 0, 0, 8, 0},
	};
	for (const Case& c : cases)
	{
		GifPathState path;
		// Starts from junk, so a field that ParseGifTag failed to write, such as regShift, would
		// not pass for 0.
		std::memset(&path, 0xCC, sizeof(path));
		ParseGifTag(path, c.w);
		EXPECT_EQ(path.nloop, c.nloop);
		EXPECT_EQ(path.eop, c.eop);
		EXPECT_EQ(path.mode, c.mode);
		EXPECT_EQ(path.nregShift, c.nregShift);
		EXPECT_EQ(path.adOnly, c.adOnly);
		EXPECT_EQ(path.regShift, 0u);
		EXPECT_EQ(path.regs, c.w[2] | static_cast<u64>(c.w[3]) << 32);
	}
}

// The loop as the plug-ins' rules see it: IMAGE data and the Q reset.
struct RecordingRules
{
	// Lets all 8-bit addresses through, where the plug-in's own paths stop at 100.
	static constexpr u32 AdAddressLimit = 256;
	static inline std::vector<std::pair<u32, u32>> images; // first word, quadwords
	// Static, because the parser uses the rules as a type without an object. The counts carry on
	// over runs, so they fit a single test.
	static inline int tagLoops = 0;
	static void OnTagLoops() { ++tagLoops; }
	static void OnImage(const u32* data, u32 qwc) { images.push_back({data[0], qwc}); }
};

TEST_F(GifParserTest, ImageDataGoesToThePlugInInTheArrivingPieces)
{
	GifStream stream;
	stream.Tag(5, false, GifFlg_Image, 0, 0);
	for (u32 i = 0; i < 5; ++i)
		stream.Qword(100 + i, 0);
	stream.AdTag(1).Ad(0xFF, 1);
	GifPathState path{};
	// Pieces of two over eight quadwords: the tag comes with image quadword 100, then 101 and 102,
	// then 103 and 104, then the A+D tag with its register. That makes three image calls and two
	// tags with loops.
	for (u32 at = 0; at < stream.Qwc(); at += 2)
	{
		const u32* data = stream.Data() + 4 * at;
		u32 count = std::min(2u, stream.Qwc() - at);
		// count goes in as the quadwords on offer and comes back as those left over, here 0. The
		// path state is a local one, so gs.path plays no part.
		EXPECT_FALSE(GifParser<RecordingRules>::Run(path, data, count, false));
		EXPECT_EQ(count, 0u);
	}
	EXPECT_EQ(RecordingRules::images, (std::vector<std::pair<u32, u32>>{{100, 1}, {101, 2}, {103, 2}}));
	EXPECT_EQ(RecordingRules::tagLoops, 2);
	// The rules' address limit lets 0xFF through.
	EXPECT_EQ(recorder->Take(), Calls{AdCall(0xFF, 1)});
}

TEST_F(GifParserTest, LastTagIsAlwaysZero)
{
	// Set to something other than 0, and a real tag is sent first, so the zero can only come from
	// GSgetLastTag.
	u32 tag = 0xDEADBEEF;
	GifStream stream;
	stream.AdTag(1).Ad(0x45, 1);
	GSgifTransfer(stream.Data(), stream.Qwc());
	EXPECT_EQ(GSgetLastTag(&tag), 0);
	EXPECT_EQ(tag, 0u);
}

// A packet mix such as games send: every kind of tag, registers split over tags, EOP here and there.
GifStream MixedStream(u32 seed)
{
	// A fixed seed lets a failure show up again on the next run.
	std::mt19937 rng(seed);
	auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
	GifStream s;
	for (int t = 0; t < 60; ++t)
	{
		const bool eop = pick(4) == 0;
		// Values 4 and 5 both reach the default case, so about a third of the tags are empty.
		switch (pick(6))
		{
			case 0:
			{
				const u32 n = 1 + pick(6);
				s.AdTag(n, eop);
				for (u32 i = 0; i < n; ++i)
					s.Ad(pick(110), rng());
				break;
			}
			case 1:
			{
				const u32 nreg = pick(16), nloop = 1 + pick(4);
				const u64 regs = (static_cast<u64>(rng()) << 32 | rng());
				s.Tag(nloop, eop, GifFlg_Packed, nreg, regs, pick(2) == 0, pick(0x800));
				// Zero registers means 16 here too; with too few quadwords, the following tags
				// would be consumed as data.
				for (u32 i = 0; i < nloop * (nreg ? nreg : 16); ++i)
					s.Qword(rng(), static_cast<u64>(rng()) << 32 | pick(110));
				break;
			}
			case 2:
			{
				const u32 nreg = 1 + pick(15), nloop = 1 + pick(5);
				s.Tag(nloop, eop, GifFlg_Reglist, nreg, static_cast<u64>(rng()) << 32 | rng(), pick(2) == 0);
				// Two registers fit in a quadword and an odd total is rounded up: three registers
				// in one loop take two quadwords.
				for (u32 i = 0; i < (nloop * nreg + 1) / 2; ++i)
					s.Qword(rng(), rng());
				break;
			}
			case 3:
			{
				const u32 n = 1 + pick(9);
				// Uses IMAGE or the next value, 3, which the parser also treats as data without
				// register calls.
				s.Tag(n, eop, GifFlg_Image + pick(2), 0, 0);
				for (u32 i = 0; i < n; ++i)
					s.Qword(rng(), rng());
				break;
			}
			default: s.Tag(0, eop, pick(3), pick(16), rng()); break;
		}
	}
	return s;
}

TEST_F(GifParserTest, RecordedStreamReplaysTheSameOnEveryPathAndSplit)
{
	const GifStream stream = MixedStream(0x5EED);
	GSgifTransfer(stream.Data(), stream.Qwc());
	const Calls reference = recorder->Take();
	// Guards against comparing lists that are nearly empty and therefore equal.
	ASSERT_GT(reference.size(), 200u);

	// Path 1 is left out: it would stop at the first EOP, and its export takes a memory address
	// instead of a length.
	const PathTransfer exports[] = {
		[](const u32* d, u32 n) { GSgifTransfer(d, n); },
		[](const u32* d, u32 n) { GSgifTransfer2(d, n); },
		[](const u32* d, u32 n) { GSgifTransfer3(d, n); },
	};
	for (PathTransfer transfer : exports)
		for (u32 piece : {1u, 7u, 0u})
		{
			SCOPED_TRACE(piece);
			// Every replay starts from the same register and path state.
			ResetRegisterState();
			SendInPieces(transfer, stream, piece);
			EXPECT_EQ(recorder->Take(), reference);
		}
}
} // namespace
