// Brisel's local-to-host and local-to-local transfers, its rectangle ranges, and the CLUT and texture state,
// over fake target caches and recorders of the draw and the device.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselClut.h"
#include "BriselFakeTargets.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselTransfers.h"
#include "GsClut.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

namespace
{
using Events = std::vector<std::string>;
using namespace BriselFakes;

// Takes the place of MarkMemoryTexturesDirty. Marks go into the same list as the flushes, target
// calls and binds, so one comparison checks their order as well. The format string must stay the
// same as the one in Marked, which builds the expected text.
void RecordMarked(s32 start, s32 end)
{
	char text[64];
	std::snprintf(text, sizeof(text), "marked %x-%x", start, end);
	events.push_back(text);
}
std::vector<std::pair<u32, std::vector<float>>> constants;
// Copies the four floats out at once, so a caller may reuse its array. The constants have a list
// of their own, so that comparisons of events don't have to name them.
void RecordConstant(u32 reg, const float* v)
{
	constants.push_back({reg, std::vector<float>(v, v + 4)});
}
// Keeps only the stage and whether the pointer was null. Which texture was bound is checked
// through stageTextures.
void RecordBind(u32 stage, void* texture)
{
	events.push_back("bind " + std::to_string(stage) + (texture ? " texture" : " none"));
}

// Fills the block tables into plain memory, without a device. The buffer is static, so the pointer
// stays valid after the call. It has 512 rows of 128 four-byte floats, and the pitch passed is
// therefore 128 * 4 bytes.
void FillFormatRecords()
{
	static std::vector<u8> texture(128 * 4 * 512);
	Brisel::blockLayoutScale = 512;
	Brisel::InitBlockTables({128 * 4, texture.data()}, nullptr, Brisel::BlockTextureR32F);
}

// std::mt19937 gives the same sequence for a seed on every platform, so a failing comparison can
// be repeated. All of local memory is filled, in 32-bit words.
void FillRandom(u32 seed)
{
	std::mt19937 random(seed);
	for (u32 i = 0; i < GsMemorySize; i += 4)
	{
		const u32 v = random();
		std::memcpy(GsLocalMemory + i, &v, 4);
	}
}

class BriselTransferTest : public testing::Test
{
protected:
	// Gives each test zeroed memory, a zeroed CLUT copy and a reset register state. The recorders
	// are installed after the reset, and the lists are emptied after that, so a test starts with
	// no events of the setup in them.
	void SetUp() override
	{
		FillFormatRecords();
		InstallRegisterHandlers();
		ResetGsState();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		std::memset(ClutCopy, 0, sizeof(ClutCopy));
		settings.bilinear = 0;
		deviceLost = 0;
		texflushSeen = false;
		Flush = &RecordFlush;
		SetPixelShaderConstant = &RecordConstant;
		BindStageTexture = &RecordBind;
		targetCache = Caches;
		MarkMemoryTexturesDirty = &RecordMarked;
		targets.clear();
		events.clear();
		constants.clear();
		// The plug-in's text goes to a temporary file that the C library deletes when it is
		// closed. Log() reads it back.
		log = std::tmpfile();
		logFile = log;
		// Nothing may reach the guard behind the 4 MB.
		GuardGsMemory(true);
	}
	// The hooks, settings and scales are globals shared by all tests, so each one changed by SetUp
	// or by a test is put back here. logFile is nulled before the file is closed, so that no later
	// message goes to a closed file.
	void TearDown() override
	{
		GuardGsMemory(false);
		Flush = saved.flush;
		SetPixelShaderConstant = saved.constant;
		BindStageTexture = saved.bind;
		targetCache = saved.targets;
		MarkMemoryTexturesDirty = saved.marked;
		logFile = nullptr;
		std::fclose(log);
		settings.bilinear = 0;
		deviceLost = 0;
		blockValueScale = 1.0f;
		Brisel::blockLayoutScale = 512;
	}

	// Returns all the text written since SetUp, not only what is new since the last call. The
	// flush brings buffered text into the file before rewinding. Reading on to the end of the file
	// leaves the position there, so later messages are appended.
	std::string Log()
	{
		std::fflush(log);
		std::rewind(log);
		std::string text;
		char buffer[256];
		size_t n;
		while ((n = std::fread(buffer, 1, sizeof(buffer), log)) > 0)
			text.append(buffer, n);
		return text;
	}

	// Writes one register the way an A+D packet does: the 64-bit value is split into two words,
	// low word first, and the handler is chosen by the register's address.
	static void Ad(u32 address, u64 value)
	{
		const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
		AdRegHandlers[address](d);
	}
	// BITBLTBUF, TRXPOS, TRXREG and TRXDIR as a game sends them (widths in pixels, multiples of 64).
	static void Transfer(u32 dir, u32 sbp, u32 sbw, u32 spsm, u32 sx, u32 sy, u32 dbp, u32 dbw, u32 dpsm, u32 dx,
						 u32 dy, u32 w, u32 h)
	{
		// Buffer widths are stored in units of 64 pixels, so 640 becomes 10. The destination half
		// is put together in 32 bits and widened before the shift by 32, since shifting a u32 that
		// far is undefined.
		Ad(0x50, sbp | (sbw / 64) << 16 | spsm << 24 | static_cast<u64>(dbp | (dbw / 64) << 16 | dpsm << 24) << 32);
		Ad(0x51, sx | sy << 16 | static_cast<u64>(dx | dy << 16) << 32);
		Ad(0x52, w | static_cast<u64>(h) << 32);
		// TRXDIR goes last because writing it starts the transfer, with the buffers, position and
		// size set above.
		Ad(0x53, dir);
	}
	// Direction 1, local to host. The destination fields have no part in a read and get plain
	// filler values.
	static void ReadBack(u32 psm, u32 bp, u32 bw, u32 sx, u32 sy, u32 w, u32 h)
	{
		Transfer(1, bp, bw, psm, sx, sy, 0, 64, 0, 0, 0, w, h);
	}
	// Direction 2, local to local, with one buffer width for both sides. The default destination,
	// block 0x1000, is byte 0x100000, which keeps small copies clear of a source at block 0.
	static void Copy(u32 spsm, u32 dpsm, u32 w, u32 h, u32 sbp = 0, u32 dbp = 0x1000, u32 sx = 0, u32 sy = 0,
					 u32 dx = 0, u32 dy = 0, u32 bw = 64)
	{
		Transfer(2, sbp, bw, spsm, sx, sy, dbp, bw, dpsm, dx, dy, w, h);
	}
	// Hands over the events so far and leaves the list empty, so the next check sees only what
	// happened after this call. Some tests call it just to drop earlier events.
	static Events Take()
	{
		Events taken;
		taken.swap(events);
		return taken;
	}

	std::FILE* log = nullptr;
	// The default initialisers run when the fixture is constructed, before SetUp replaces the
	// hooks, so these hold the original pointers for TearDown.
	struct
	{
		void (*flush)(s32) = Flush;
		void (*constant)(u32, const float*) = SetPixelShaderConstant;
		void (*bind)(u32, void*) = BindStageTexture;
		TargetCacheAccess targets = targetCache;
		void (*marked)(s32, s32) = MarkMemoryTexturesDirty;
	} saved;
};

constexpr u32 Formats[13] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT8,   PSMT4,   PSMT8H,
							 PSMT4HL, PSMT4HH, PSMT32Z, PSMT24Z,  PSMT16Z, PSMT16SZ};

// The expected mark for a rectangle at the buffer's origin. It uses Brisel's own range function,
// so it proves which rectangle was marked. The arithmetic of the range is checked by the range
// tests.
std::string Marked(u32 psm, s32 w, s32 h, u32 bp, u32 bw)
{
	const GsMemRange r = Brisel::GetRectMemAddress(psm, 0, 0, w, h, bp, bw);
	char text[64];
	std::snprintf(text, sizeof(text), "marked %x-%x", r.start, r.end);
	return text;
}

// ---------------------------------------------------------------------------------------------------------
// Ranges

TEST_F(BriselTransferTest, RectangleRangesCountPagesForDepthAndPsmct16sAndEndPsmt4OnItsBlock)
{
	// A PSMCT32 page is 64 x 32 pixels and 8192 bytes. 640 x 448 takes 10 x 14 = 140 pages, and
	// 140 * 8192 = 0x118000.
	const GsMemRange ct32 = Brisel::GetRectMemAddress(PSMCT32, 0, 0, 640, 448, 0, 640);
	EXPECT_EQ(ct32.start, 0);
	EXPECT_EQ(ct32.end, 0x118000);
	// Block 0x1180 times 256 bytes is 0x118000, so this depth buffer begins exactly where the
	// colour buffer above ends.
	const GsMemRange z32 = Brisel::GetRectMemAddress(PSMT32Z, 0, 0, 640, 448, 0x1180, 640);
	EXPECT_EQ(z32.start, 0x118000);
	EXPECT_EQ(z32.end, 0x230000);
	// PSMCT16S in whole pages: one 64 x 64 page of a 64-wide buffer, wherever the rectangle lies in it.
	const GsMemRange s16 = Brisel::GetRectMemAddress(PSMCT16S, 3, 5, 2, 2, 0, 64);
	EXPECT_EQ(s16.start, 0);
	EXPECT_EQ(s16.end, 0x2000);
	// PSMT4's end is the end of the 32 x 16 block of its last pixel: the first block is 256 bytes.
	const GsMemRange t4 = Brisel::GetRectMemAddress(PSMT4, 0, 0, 3, 3, 0, 128);
	EXPECT_EQ(t4.start, 0);
	// The index counts nibbles, and a block of 32 x 16 has 512 of them. A last index of 510 or 511
	// both give 256 after adding 2 and halving.
	EXPECT_EQ(t4.end, static_cast<s32>((PixelIndex_PSMT4(31, 15, 0, 128) + 2) >> 1));
	EXPECT_EQ(t4.end, 0x100);

	// An unknown code: its text once per call, the whole memory.
	const GsMemRange bad = Brisel::GetRectMemAddress(0x03, 0, 0, 8, 8, 0, 64);
	EXPECT_EQ(bad.start, 0);
	EXPECT_EQ(bad.end, 0x400000);
	EXPECT_EQ(Log(), "Brisel: Bad psm 0x3\n");
}

TEST_F(BriselTransferTest, RectangleRangesEqualTheLibrarysWhereBothCountTheSameWay)
{
	// The library's table is filled by the other plug-in's device; here its formats need only their page sizes.
	std::vector<u8> block, quad;
	InitBlockTables(block, quad, true);
	std::mt19937 random(7);
	for (u32 psm : Formats)
	{
		// These two formats are counted differently by the two functions, as the test above shows
		// for Brisel's side, so they can't be compared here.
		if (psm == PSMCT16S || psm == PSMT4)
			continue;
		SCOPED_TRACE(psm);
		for (int i = 0; i < 200; ++i)
		{
			// Widths run from 64 to 2048 and corners up to 2047, so rectangles can also reach past
			// column 2047 and past the end of memory. Each initialiser is complete before the next
			// begins, so the random numbers are drawn in the written order and the cases repeat.
			const s32 bw = 64 * static_cast<s32>(1 + random() % 32), x = static_cast<s32>(random() % 2048),
					  y = static_cast<s32>(random() % 2048), w = static_cast<s32>(1 + random() % 300),
					  h = static_cast<s32>(1 + random() % 300);
			const s32 bp = static_cast<s32>(random() % 0x4000);
			const GsMemRange ours =
				Brisel::GetRectMemAddress(psm, x, y, w, h, static_cast<u32>(bp), static_cast<u32>(bw));
			// The library takes the base before the rectangle, Brisel after it. Keep the argument
			// orders apart when changing either call.
			const GsMemoryRange theirs = ::GetRectMemAddress(static_cast<s32>(psm), bp, x, y, w, h, bw);
			ASSERT_EQ(ours.start, theirs.start) << x << "," << y << " " << w << "x" << h << " bw " << bw;
			ASSERT_EQ(ours.end, theirs.end) << x << "," << y << " " << w << "x" << h << " bw " << bw;
		}
	}
}

// ---------------------------------------------------------------------------------------------------------
// Local to host

TEST_F(BriselTransferTest, ReadsGiveWholePixelsInRowOrderAndEndWithTheRectangle)
{
	// Pixel i of an 8 x 8 square holds its own row-order number, so row 1 starts at 8. The 0xA0 in
	// the top byte shows whether a 24-bit read really leaves bits 24-31 out.
	for (u32 i = 0; i < 64; ++i)
		WritePixel_PSMCT32(GsLocalMemory, static_cast<s32>(i % 8), static_cast<s32>(i / 8), 0xA0000000 | i, 0, 64);

	// PSMCT24, 3 x 1, one quadword: 9 bytes, the rest untouched, the transfer over.
	ReadBack(PSMCT24, 0, 64, 0, 0, 3, 1);
	u8 q[16];
	std::memset(q, 0xCD, sizeof(q));
	// The returned pointer is one past the last byte written: 3 pixels of 3 bytes make 9, although
	// a quadword has room for 16.
	EXPECT_EQ(LocalHostRead(q, 1), q + 9);
	const u8 expected24[16] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD};
	EXPECT_EQ(std::memcmp(q, expected24, 16), 0);
	// -1 is the state after a finished transfer. While a read is open the field holds its
	// direction, 1.
	EXPECT_EQ(gs.imageTransfer, -1);
	// Once finished, nothing more is written.
	std::memset(q, 0xCD, sizeof(q));
	EXPECT_EQ(LocalHostRead(q, 1), q);
	EXPECT_EQ(q[0], 0xCD);

	// PSMCT32, 5 x 2, one quadword at a time.
	ReadBack(PSMCT32, 0, 64, 0, 0, 5, 2);
	u32 words[4];
	GSreadFIFO(reinterpret_cast<uint64_t*>(words));
	EXPECT_EQ(std::vector<u32>(words, words + 4), (std::vector<u32>{0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003}));
	GSreadFIFO(reinterpret_cast<uint64_t*>(words));
	// The second quadword takes the last pixel of row 0, number 4, and goes straight on with 8, 9
	// and 10 of row 1, without padding between the rows.
	EXPECT_EQ(std::vector<u32>(words, words + 4), (std::vector<u32>{0xA0000004, 0xA0000008, 0xA0000009, 0xA000000A}));
	// The position is that of the next pixel to be read. Eight of the ten are gone, so it stands
	// at column 3 of row 1 and the transfer is still open.
	EXPECT_EQ(gs.imageX, 3);
	EXPECT_EQ(gs.imageY, 1);
	EXPECT_EQ(gs.imageTransfer, 1);

	// A right edge past column 2047 goes on with columns 0, 1, ... of the same row.
	WritePixel_PSMCT32(GsLocalMemory, 2046, 0, 0x11, 0, 2048);
	WritePixel_PSMCT32(GsLocalMemory, 2047, 0, 0x22, 0, 2048);
	WritePixel_PSMCT32(GsLocalMemory, 0, 0, 0x33, 0, 2048);
	WritePixel_PSMCT32(GsLocalMemory, 1, 0, 0x44, 0, 2048);
	ReadBack(PSMCT32, 0, 2048, 2046, 0, 4, 1);
	GSreadFIFO(reinterpret_cast<uint64_t*>(words));
	EXPECT_EQ(std::vector<u32>(words, words + 4), (std::vector<u32>{0x11, 0x22, 0x33, 0x44}));
	EXPECT_EQ(gs.imageTransfer, -1);

	// A 4-bit source is not read: the buffer stays, the transfer stays open.
	ReadBack(PSMT4, 0, 64, 0, 0, 8, 8);
	std::memset(q, 0xCD, sizeof(q));
	GSreadFIFO2(reinterpret_cast<uint64_t*>(q), 1);
	EXPECT_EQ(q[0], 0xCD);
	EXPECT_EQ(q[15], 0xCD);
	EXPECT_EQ(gs.imageTransfer, 1);
	EXPECT_EQ(gs.imageX, 0);
}

TEST_F(BriselTransferTest, EveryReadableFormatGivesTheSharedReadBackRunsBytes)
{
	FillRandom(3);
	for (u32 psm : Formats)
	{
		// The three 4-bit formats are left out because a read from them writes nothing and never
		// finishes.
		if (psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH)
			continue;
		SCOPED_TRACE(psm);
		// One quadword a read: 24-bit pixels go on across quadwords as one byte stream, as the shared run gives
		// them.
		const u32 piece = 1;
		// The rectangle is aligned to nothing on purpose. For PSMCT32, columns 37-111 and rows
		// 21-33 cross a page edge in both directions, at column 64 and at row 32.
		const u32 sx = 37, sy = 21, w = 75, h = 13, bp = 0x120, bw = 192;
		ReadBack(psm, bp, bw, sx, sy, w, h);
		// The run takes its right and bottom edges as coordinates, here 112 and 34, not as a size.
		// The base is passed apart from it, as a pointer bp * 256 bytes into memory.
		GsReadback run{psm, bw, sx, sx, sy, sx + w, sy + h, 0};
		// The low three bits of the format code give the bytes per pixel: 1 means three, 2 means
		// two, 0 means four, and what is left here is 8-bit.
		const u32 bytes = ((psm & 7) == 1 ? 3 : (psm & 7) == 2 ? 2 : (psm & 7) == 0 ? 4 : 1) * w * h;
		// Rounds up and adds two quadwords, so reading goes on after the rectangle has ended. For
		// 24-bit pixels, 75 * 13 * 3 = 2925 bytes need 183 quadwords, and 185 are read.
		const u32 quadwords = (bytes + 15) / 16 + 2;
		std::vector<u8> ours(16 * quadwords, 0xEE), theirs(16 * quadwords, 0xEE);
		for (u32 at = 0; at < quadwords; at += piece)
			GSreadFIFO2(reinterpret_cast<uint64_t*>(ours.data() + 16 * at), piece);
		for (u32 at = 0; at < quadwords; at += piece)
			::ReadLocalHost(theirs.data() + 16 * at, static_cast<s32>(piece), GsLocalMemory + bp * 256, run);
		// Only the pixels' own bytes are compared. What lies behind them in the last quadword is
		// not part of the rectangle.
		EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), bytes), 0);
		EXPECT_EQ(gs.imageTransfer, -1);
	}
}

TEST_F(BriselTransferTest, TheStartWritesBackTheTargetsOverTheSourceAfterDrawingBothContexts)
{
	// The first field says depth or render, the next two are the byte range, and the last is what
	// resolving does to memory.
	BriselTarget depth{true, 0, 0x2000, 0, "z", {}};
	BriselTarget render{false, 0, 0x3000, 0, "rt", [] { WritePixel_PSMCT32(GsLocalMemory, 0, 0, 0x5EB, 0, 64); }};
	BriselTarget elsewhere{false, 0x100000, 0x101000, 0, "far", {}};
	// The render target is listed before the depth target, yet the depth target is resolved first,
	// because the depth cache is asked first. Where both cover the same memory, the render
	// target's pixels are the ones that remain.
	targets = {&render, &elsewhere, &depth};
	ReadBack(PSMCT32, 0, 64, 0, 0, 4, 1);
	// The caches are asked once to see whether anything lies over the source, and again after both
	// contexts were flushed. Resolving works on the second answer. The target at 0x100000 does not
	// touch the source and is left alone.
	EXPECT_EQ(Take(), (Events{"collect depth", "collect render", "flush 1", "flush 2", "collect depth",
							  "collect render", "resolve z", "resolve rt"}));
	u32 words[4];
	GSreadFIFO(reinterpret_cast<uint64_t*>(words));
	EXPECT_EQ(words[0], 0x5EBu) << "the target's newer pixels are read";

	// Nothing over the source: no flush, no resolve.
	ReadBack(PSMCT32, 0x2000, 64, 0, 0, 4, 1);
	EXPECT_EQ(Take(), (Events{"collect depth", "collect render"}));
}

TEST_F(BriselTransferTest, ReadsFromTheCoreThreadTouchNothingOfTheDevice)
{
	FillRandom(5);
	// The start may flush and ask the target caches, so it runs on the test's own thread, before
	// the hooks below are made to fail.
	ReadBack(PSMCT32, 0, 64, 0, 0, 64, 64);
	Flush = [](s32) { ADD_FAILURE() << "a flush from the core thread"; };
	targetCache.getTargetsInRange = [](bool, s32, s32, std::vector<BriselTarget*>&)
	{ ADD_FAILURE() << "the target caches from the core thread"; };
	SetPixelShaderConstant = [](u32, const float*) { ADD_FAILURE() << "the device from the core thread"; };
	std::vector<u32> out(64 * 64);
	// 64 * 64 pixels at four per quadword are 1024 quadwords, the whole rectangle in one call. The
	// thread is joined before anything it wrote is looked at.
	std::thread core([&] { GSreadFIFO2(reinterpret_cast<uint64_t*>(out.data()), 64 * 64 / 4); });
	core.join();
	EXPECT_EQ(gs.imageTransfer, -1);
	EXPECT_EQ(out[64 * 64 - 1], ReadPixel_PSMCT32(GsLocalMemory, 63, 63, 0, 64));
}

// ---------------------------------------------------------------------------------------------------------
// Local to local

TEST_F(BriselTransferTest, CopiesFollowThePairTableStepsAndMarkTheDestination)
{
	FillRandom(11);
	std::vector<u8> before(GsLocalMemory, GsLocalMemory + GsMemorySize);
	// Counts the 32-bit words that differ from the snapshot, anywhere in memory, so a write
	// outside the destination shows up too.
	auto changedWords = [&]
	{
		u32 n = 0;
		for (u32 i = 0; i < GsMemorySize; i += 4)
			n += std::memcmp(GsLocalMemory + i, before.data() + i, 4) != 0;
		return n;
	};
	auto restore = [&] { std::memcpy(GsLocalMemory, before.data(), GsMemorySize); };

	Copy(PSMCT32, PSMCT32, 64, 2);
	EXPECT_EQ(changedWords(), 128u);
	for (s32 x : {0, 33, 63})
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, x, 1, 0x1000, 64), ReadPixel_PSMCT32(GsLocalMemory, x, 1, 0, 64));
	// With no targets there is nothing to flush. The first two queries are for the source, the
	// third, of the render cache only, is for the destination, and the mark comes last, after the
	// pixels are written.
	EXPECT_EQ(Take(),
			  (Events{"collect depth", "collect render", "collect render", Marked(PSMCT32, 64, 2, 0x1000, 64)}));
	// Unlike a finished read, a finished copy leaves the direction in place and does not set -1.
	EXPECT_EQ(gs.imageTransfer, 2);
	restore();

	Copy(PSMCT32, PSMCT32, 3, 1);
	EXPECT_EQ(changedWords(), 0u) << "a width that is not whole rounds copies nothing";
	Copy(PSMCT16, PSMCT16, 6, 1);
	EXPECT_EQ(changedWords(), 0u);
	// Two whole rounds of four pixels. Pixel 8, the first one after them, must keep its old value.
	Copy(PSMCT16, PSMCT16, 8, 1);
	for (s32 x = 0; x < 8; ++x)
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, x, 0, 0x1000, 64), ReadPixel_PSMCT16(GsLocalMemory, x, 0, 0, 64));
	EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, 8, 0, 0x1000, 64), ReadPixel_PSMCT16(before.data(), 8, 0, 0x1000, 64));
	restore();
	Copy(PSMCT16, PSMCT32, 8, 1);
	EXPECT_EQ(changedWords(), 0u) << "16-bit into 32-bit is not a pair";

	// PSMT4 into PSMT4HH, 5 wide: five top nibbles, the low 28 bits and the sixth word kept.
	Copy(PSMT4, PSMT4HH, 5, 1);
	// A word stays the same when the nibble written equals the one already there, so such pixels
	// are taken off the five that were written.
	EXPECT_EQ(
		changedWords(), 5u -
							[&]
							{
								u32 same = 0;
								for (s32 x = 0; x < 5; ++x)
									same += ReadPixel_PSMT4(GsLocalMemory, x, 0, 0, 64) ==
											ReadPixel_PSMT4HH(before.data(), x, 0, 0x1000, 64);
								return same;
							}());
	for (s32 x = 0; x < 6; ++x)
	{
		const u32 was = ReadPixel_PSMCT32(before.data(), x, 0, 0x1000, 64),
				  now = ReadPixel_PSMCT32(GsLocalMemory, x, 0, 0x1000, 64);
		EXPECT_EQ(now & 0x0FFFFFFF, was & 0x0FFFFFFF) << x;
		EXPECT_EQ(now >> 28, x < 5 ? ReadPixel_PSMT4(GsLocalMemory, x, 0, 0, 64) : was >> 28) << x;
	}
	restore();

	// PSMT8 into PSMCT32: bits 24-31.
	Copy(PSMT8, PSMCT32, 4, 1);
	// The copy changes one byte of each destination word, so the low 24 bits must come from the
	// snapshot.
	for (s32 x = 0; x < 4; ++x)
	{
		const u32 was = ReadPixel_PSMCT32(before.data(), x, 0, 0x1000, 64),
				  now = ReadPixel_PSMCT32(GsLocalMemory, x, 0, 0x1000, 64);
		EXPECT_EQ(now, (was & 0x00FFFFFF) | ReadPixel_PSMT8(GsLocalMemory, x, 0, 0, 64) << 24) << x;
	}
	restore();

	// PSMCT32 into PSMZ32 lands at the depth layout's positions.
	Copy(PSMCT32, PSMT32Z, 8, 8);
	for (s32 y = 0; y < 8; ++y)
		for (s32 x = 0; x < 8; ++x)
			EXPECT_EQ(ReadPixel_PSMT32Z(GsLocalMemory, x, y, 0x1000, 64),
					  ReadPixel_PSMCT32(GsLocalMemory, x, y, 0, 64));
	restore();

	// Overlap: one row down in the same buffer repeats the first row.
	Copy(PSMCT32, PSMCT32, 8, 4, 0, 0, 0, 0, 0, 1);
	// The rows are copied from the top down, each read after the one before it was written. Row 0
	// goes to row 1, which is then the source for row 2, and so on, so rows 1-4 all end up as row
	// 0.
	for (s32 y = 1; y < 5; ++y)
		for (s32 x = 0; x < 8; ++x)
			EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, x, y, 0, 64), ReadPixel_PSMCT32(before.data(), x, 0, 0, 64));
}

// The pair table, written out: which of the library's pixel operations each pair reads and writes with.
struct PairReference
{
	// Pixels copied per round; 0 means that the pair copies nothing.
	s32 step;
	// The formats whose pixel operations do the work. writeAs need not be the destination's own
	// format.
	u32 readAs, writeAs;
};
// For several sources the destination is only compared with one format and everything else falls
// to the other. PSMT8 into PSMCT32 writes as PSMT8H, and PSMCT32 into PSMT8 writes as PSMT32Z.
// Only the 16-bit and the 4-bit groups refuse destinations outside their own group.
PairReference ReferencePair(u32 s, u32 d)
{
	auto is16 = [](u32 p) { return p == PSMCT16 || p == PSMCT16S || p == PSMT16Z || p == PSMT16SZ; };
	auto is4 = [](u32 p) { return p == PSMT4 || p == PSMT4HL || p == PSMT4HH; };
	if (s == PSMCT32)
		return {2, s, d == PSMCT32 ? PSMCT32 : PSMT32Z};
	if (s == PSMCT24)
		return {4, s, d == PSMCT24 ? PSMCT24 : PSMT24Z};
	if (is16(s))
		return is16(d) ? PairReference{4, s, d} : PairReference{0, 0, 0};
	if (s == PSMT8 || s == PSMT8H)
		return {4, s, d == PSMT8 ? PSMT8 : PSMT8H};
	if (is4(s))
		return is4(d) ? PairReference{8, s, d} : PairReference{0, 0, 0};
	if (s == PSMT32Z)
		return {2, s, d == PSMCT32 ? PSMCT32 : PSMT32Z};
	if (s == PSMT24Z)
		return {4, s, d == PSMCT24 ? PSMCT24 : PSMT24Z};
	return {0, 0, 0};
}

TEST_F(BriselTransferTest, EveryPairOfFormatsCopiesAsItsTableSays)
{
	FillRandom(13);
	std::vector<u8> before(GsLocalMemory, GsLocalMemory + GsMemorySize);
	std::vector<u8> expected(GsMemorySize);
	for (u32 s : Formats)
		for (u32 d : Formats)
		{
			SCOPED_TRACE(std::to_string(s) + " -> " + std::to_string(d));
			// Both images start from the same snapshot for each of the 13 * 13 pairs, so a wrong
			// write can't carry over into the next pair.
			std::memcpy(GsLocalMemory, before.data(), GsMemorySize);
			std::memcpy(expected.data(), before.data(), GsMemorySize);
			const PairReference pair = ReferencePair(s, d);
			// 40 is a multiple of the steps 2, 4 and 8, so no pair is refused for its width.
			const s32 w = 40, h = 5;
			if (pair.step)
			{
				const ReadPixelFn read = ReadPixelTable[pair.readAs];
				const WritePixelFn write = WritePixelTable[pair.writeAs];
				// The reference copies pixel by pixel inside one image. The source begins at byte
				// 0x20000 and the destination at 0x80000, and they don't overlap, so the order of
				// the pixels can't matter.
				for (s32 y = 0; y < h; ++y)
					for (s32 x = 0; x < w; ++x)
						write(expected.data(), 17 + x, 9 + y, read(expected.data(), 3 + x, 2 + y, 0x200, 256), 0x800,
							  128);
			}
			Transfer(2, 0x200, 256, s, 3, 2, 0x800, 128, d, 17, 9, w, h);
			// All of memory is compared, so stray writes are found as well as wrong pixels.
			ASSERT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
		}
}

TEST_F(BriselTransferTest, TheDestinationsRenderTargetsAreWrittenBackAndMarked)
{
	BriselTarget source{false, 0, 0x1000, 0, "src", {}};
	BriselTarget dest{false, 0x100000, 0x102000, 0, "dst", {}};
	BriselTarget clean{false, 0x100000, 0x101000, TargetStatus_InMemory, "clean", {}};
	BriselTarget depth{true, 0x100000, 0x101000, 0, "zdst", {}};
	targets = {&source, &dest, &clean, &depth};
	// The destination, block 0x1000, is byte 0x100000, where three of the targets begin. Only
	// "dst" is written back there: "clean" is already marked as in memory, and the depth cache is
	// not asked about the destination. After its resolve, "dst" gets its new status, and then the
	// memory is marked.
	Copy(PSMCT32, PSMCT32, 8, 8);
	EXPECT_EQ(Take(), (Events{"collect depth", "collect render", "flush 1", "flush 2", "collect depth",
							  "collect render", "resolve src", "collect render", "resolve dst", "status dst 2",
							  Marked(PSMCT32, 8, 8, 0x1000, 64)}));
}

// ---------------------------------------------------------------------------------------------------------
// Addresses past 4 MB

TEST_F(BriselTransferTest, BuffersAtTheEndOfMemoryStayInsideIt)
{
	FillRandom(17);
	for (u32 psm : Formats)
	{
		SCOPED_TRACE(psm);
		// The last rows and columns of a 2048-wide buffer at the last block reach far past 4 MB.
		ReadBack(psm, 0x3FFF, 2048, 2040, 2040, 8, 8);
		// 8 x 8 pixels of four bytes are 256 bytes, the most any of these formats can return here.
		std::vector<u8> out(16 * 16);
		GSreadFIFO2(reinterpret_cast<uint64_t*>(out.data()), 16);
		// Both sides start at byte 0x3FFF00, 256 bytes before the end, so their positions have to
		// be brought back into memory before they are used. A miss would run into the guard set up
		// in SetUp.
		Copy(psm, psm, 8, 8, 0x3FFF, 0x3FFF, 2040, 2040, 2032, 2032, 2048);
	}
	// A CSM 1 CLUT there is refused by its end check.
	gs.texclut[0] = 2048;
	gs.texclut[1] = 63 * 16;
	gs.texclut[2] = 1023;
	DrawContext& ctx = drawContexts[0];
	ctx.tex0.psm = PSMT8;
	ctx.tex0.cbp = 0x3FFF;
	ctx.tex0.csm = 1;
	ctx.tex0.cpsm = 0;
	// A copy taken beforehand, to show that a refused load leaves every byte of the CLUT as it
	// was.
	const std::vector<u8> clut(ClutCopy, ClutCopy + ClutCopySize);
	texClutWrite(ctx);
	EXPECT_EQ(Log(), "texClutWrite out of bounds\n");
	EXPECT_EQ(std::memcmp(ClutCopy, clut.data(), ClutCopySize), 0);
}

// ---------------------------------------------------------------------------------------------------------
// CLUT and texture state

// TEX0 with a CLUT: TBP0 0, TBW 1, the psm, TW 4, TH 4, the CLUT fields.
u64 Tex0(u32 psm, u32 cbp, u32 cpsm, u32 csm, u32 csa, u32 cld, u32 tbp0 = 0)
{
	// TH is split over the two words: its low two bits are bits 30-31 here, and the rest begin at
	// bit 0 of the high word. The 1 there stands for 4.
	const u64 lo = tbp0 | 1u << 14 | psm << 20 | 4u << 26 | 0u << 30;
	const u64 hi = 1u | cbp << 5 | static_cast<u64>(cpsm) << 19 | csm << 23 | csa << 24 | static_cast<u64>(cld) << 29;
	return lo | hi << 32;
}

TEST_F(BriselTransferTest, ClutLoadsPlaceTheirEntriesByCsaAndFormat)
{
	FillRandom(19);
	struct Case
	{
		const char* name;
		u32 psm, cpsm, csa;
	};
	const Case cases[] = {
		{"PSMT4, CSA 3, 32-bit", PSMT4, PSMCT32, 3},
		{"PSMT8, CSA 8, 16-bit: slots 128-383", PSMT8, PSMCT16, 8},
		{"PSMT4, CSA 31, 16-bit: slots 496-511", PSMT4, PSMCT16, 31},
		{"PSMT8, CSA 0, 32-bit", PSMT8, PSMCT32, 0},
		{"PSMT8, CSA 2, PSMCT16S", PSMT8, PSMCT16S, 2},
		{"PSMT4, CSA 17, PSMCT16S", PSMT4, PSMCT16S, 17},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Cleared for each case, so the comparison with a zeroed buffer also finds entries loaded
		// outside their place.
		std::memset(ClutCopy, 0, sizeof(ClutCopy));
		ResetGsState();
		// CLD 1 asks for a load regardless of the CBP.
		Ad(0x06, Tex0(c.psm, 0x1234, c.cpsm, 0, c.csa, 1));
		ASSERT_EQ(drawContexts[0].tex0Pending, 0) << "a CLUT change applies at once";
		// PSMT8 has both low bits of its code set and PSMT4 has neither, so this gives 256 entries
		// or 16.
		const u32 entries = (c.psm & 3) == 3 ? 256 : 16;
		std::vector<u8> expected(ClutCopySize, 0);
		const u32 base = 0x1234 * 256;
		for (u32 i = 0; i < entries; ++i)
		{
			if (c.cpsm == 0)
			{
				// The entries lie as a 16 x 16 image in four blocks of 256 bytes. k is the group
				// of sixteen and e the entry in it. Entry 37 has k 2 and e 5: the group starts at
				// 0x40, and 2 * 16 + 4 leads to byte 0x64.
				const u32 k = i >> 4, e = i & 15;
				const u32 group = (k & 1) * 0x100 + ((k >> 1) & 3) * 0x40 + (k >> 3) * 0x200;
				const u32 at = base + group + ((e >> 1) & 3) * 16 + ((e >> 1) >> 2) * 8 + (e & 1) * 4;
				// One step of CSA is sixteen entries of four bytes, so CSA 3 starts at byte 192.
				std::memcpy(expected.data() + 64 * c.csa + 4 * i, GsLocalMemory + at, 4);
			}
			else
			{
				// Gives the place of each of 32 entries within 64 bytes, and serves PSMCT16 and
				// PSMCT16S alike. Entry 33 is at 64 + 2 * T[1] = 68.
				static const u32 T[32] = {0, 2, 8, 10, 16, 18, 24, 26, 4, 6, 12, 14, 20, 22, 28, 30,
										  1, 3, 9, 11, 17, 19, 25, 27, 5, 7, 13, 15, 21, 23, 29, 31};
				const u32 at = base + 64 * (i >> 5) + 2 * T[i & 31];
				// There are 512 slots of 16 bits in 256 words: slots 0-255 are the low halves,
				// 256-511 the high halves of the same words. With CSA 8, entry 128 is slot 256 and
				// goes to byte 2. With CSA 31, entry 0 is slot 496 and goes to byte 962.
				const u32 slot = 16 * c.csa + i;
				std::memcpy(expected.data() + (slot < 256 ? 4 * slot : 4 * (slot - 256) + 2), GsLocalMemory + at, 2);
			}
		}
		EXPECT_EQ(std::memcmp(ClutCopy, expected.data(), ClutCopySize), 0);
		if (c.cpsm == 0 && c.csa == 3)
		{
			// This and the checks below look at fixed places without the expected buffer, so a
			// mistake shared with the formula above would still be noticed.
			EXPECT_NE(std::memcmp(ClutCopy + 192, std::vector<u8>(64, 0).data(), 64), 0);
			EXPECT_EQ(std::memcmp(ClutCopy, std::vector<u8>(192, 0).data(), 192), 0);
		}
		else if (c.csa == 8)
		{
			// Slots 128-255 in the low halves of entries 128-255, 256-383 in the high halves of entries 0-127.
			u16 slot256, slot127, high128;
			std::memcpy(&slot256, ClutCopy + 2, 2);
			std::memcpy(&slot127, ClutCopy + 4 * 127, 2);
			std::memcpy(&high128, ClutCopy + 4 * 128 + 2, 2);
			EXPECT_NE(slot256, 0);
			EXPECT_EQ(slot127, 0);
			EXPECT_EQ(high128, 0);
		}
		else if (c.csa == 31)
		{
			for (u32 e = 496; e < 512; ++e)
				EXPECT_EQ(std::memcmp(ClutCopy + 4 * (e - 256) + 2, expected.data() + 4 * (e - 256) + 2, 2), 0);
			u16 below;
			// Slot 495 is the last one before the sixteen that were loaded and must still be zero.
			std::memcpy(&below, ClutCopy + 4 * (495 - 256) + 2, 2);
			EXPECT_EQ(below, 0);
		}
	}
}

TEST_F(BriselTransferTest, ImageRowLoadsEqualTheSharedLoaderOnRandomMemory)
{
	FillRandom(23);
	gs.texclut[0] = 256;
	gs.texclut[1] = 5 * 16;
	gs.texclut[2] = 77;
	// The elements of such a braced list must have one type, so + 0u turns the format constants
	// into plain unsigned numbers.
	for (u32 csm : {1u})
		for (u32 cpsm : {0u, PSMCT16 + 0u, PSMCT16S + 0u})
			for (u32 psm : {PSMT8 + 0u, PSMT4 + 0u})
				for (u32 csa : {0u, 5u, 15u, 23u})
				{
					// A 32-bit CLUT has only sixteen positions, so CSA 23 is tried with the 16-bit
					// formats alone.
					if (cpsm == 0 && csa > 15)
						continue;
					SCOPED_TRACE(std::to_string(csm) + " " + std::to_string(cpsm) + " " + std::to_string(psm) + " " +
								 std::to_string(csa));
					DrawContext& ctx = drawContexts[0];
					ctx.tex0.psm = static_cast<u8>(psm);
					ctx.tex0.cbp = 0x2345;
					ctx.tex0.csm = static_cast<u8>(csm);
					ctx.tex0.cpsm = static_cast<u8>(cpsm);
					ctx.tex0.csa = static_cast<u8>(csa);
					std::memset(ClutCopy, 0, sizeof(ClutCopy));
					texClutWrite(ctx);
					// Both loaders write to ClutCopy, so the first result is copied out and the
					// buffer cleared before the second one runs.
					const std::vector<u8> ours(ClutCopy, ClutCopy + ClutCopySize);
					std::memset(ClutCopy, 0, sizeof(ClutCopy));
					WriteClut({0x2345, psm, cpsm, csm, csa, gs.texclut[0], gs.texclut[1], gs.texclut[2]});
					EXPECT_EQ(std::memcmp(ours.data(), ClutCopy, ClutCopySize), 0);
				}
}

TEST_F(BriselTransferTest, TheCldRulesDecideWhenTheClutIsLoaded)
{
	FillRandom(29);
	DrawContext& c1 = drawContexts[0];
	// Writes a TEX0 to context 1, applies it if it was left pending, and reports whether a load
	// took place. Sixteen 32-bit entries at CSA 0 fill exactly the first 64 bytes, and the memory
	// is random, so bytes that are still zero mean no load.
	auto loads = [&](u64 tex0)
	{
		std::memset(ClutCopy, 0, sizeof(ClutCopy));
		Take();
		Ad(0x06, tex0);
		if (c1.tex0Pending)
			ApplyPendingTex0(c1);
		const bool loaded = std::memcmp(ClutCopy, std::vector<u8>(64, 0).data(), 64) != 0;
		return loaded;
	};
	// CLD 4 twice with one CBP loads once; the second differs in TBP0 only, so it is decoded again.
	EXPECT_TRUE(loads(Tex0(PSMT4, 0x100, 0, 0, 0, 4)));
	EXPECT_EQ(gs.cbp0, 0x100u);
	EXPECT_FALSE(loads(Tex0(PSMT4, 0x100, 0, 0, 0, 4, 0x40)));
	// CLD 2 remembers the CBP too: a CLD 4 with it after loads nothing.
	EXPECT_TRUE(loads(Tex0(PSMT4, 0x200, 0, 0, 0, 2)));
	EXPECT_FALSE(loads(Tex0(PSMT4, 0x200, 0, 0, 0, 4, 0x80)));
	// CLD 5 and 3 keep cbp1.
	EXPECT_TRUE(loads(Tex0(PSMT4, 0x300, 0, 0, 0, 3)));
	EXPECT_EQ(gs.cbp1, 0x300u);
	EXPECT_FALSE(loads(Tex0(PSMT4, 0x300, 0, 0, 0, 5, 0x80)));
	// CLD 5 loads only if the CBP differs from cbp1, and 0x301 is not the 0x300 kept there.
	EXPECT_TRUE(loads(Tex0(PSMT4, 0x301, 0, 0, 0, 5)));
	// CLD 0 never loads.
	EXPECT_FALSE(loads(Tex0(PSMT4, 0x400, 0, 0, 0, 0)));

	// A load flushes the other context, not its own.
	Take();
	Ad(0x06, Tex0(PSMT4, 0x500, 0, 0, 0, 1, 0x40));
	EXPECT_EQ(Take(), (Events{"flush 1", "flush 2"})) << "the decode flushes context 1, the load context 2";

	// The device lost: no load, the flag of a TEXFLUSH still cleared.
	deviceLost = 1;
	texflushSeen = true;
	EXPECT_FALSE(loads(Tex0(PSMT4, 0x600, 0, 0, 0, 1, 0x80)));
	EXPECT_FALSE(texflushSeen);
}

TEST_F(BriselTransferTest, PendingTex0WaitsUnlessTheClutWouldChange)
{
	DrawContext& c1 = drawContexts[0];
	// A plain texture: pending, no flush until it is applied; then decoded once.
	const u64 plain =
		0x123ull | 5ull << 14 | PSMCT32 << 20 | 7ull << 26 | 2ull << 30 | (1ull | 1ull << 2 | 2ull << 3) << 32;
	// TBW 5 is 320 pixels and TW 7 is 128. TH is 2 from the low word plus 1 << 2 from the high
	// one, so 6, which is 64 pixels.
	Ad(0x06, plain);
	EXPECT_EQ(c1.tex0Pending, 1);
	EXPECT_TRUE(Take().empty());
	ApplyPendingTex0(c1);
	EXPECT_EQ(Take(), (Events{"flush 1"}));
	EXPECT_EQ(c1.tex0.tbp0, 0x123u);
	EXPECT_EQ(c1.tex0.tbw, 320u);
	EXPECT_EQ(c1.tex0.tw, 128);
	EXPECT_EQ(c1.tex0.th, 1 << 6);
	EXPECT_EQ(c1.tex0.tcc, 1);
	EXPECT_EQ(c1.tex0.tfx, 2);
	// 0.0625 is 1/16, the step of texture coordinates with four fraction bits. Dividing by the
	// size takes them to the range 0 to 1.
	EXPECT_EQ(uvScale[0][0], 0.0625f / 128);
	EXPECT_EQ(uvScale[0][1], 0.0625f / 64);
	// The same TEX0 again changes nothing; one with another TBP0 is decoded again.
	Ad(0x06, plain);
	ApplyPendingTex0(c1);
	EXPECT_TRUE(Take().empty());
	Ad(0x06, plain + 1);
	ApplyPendingTex0(c1);
	EXPECT_EQ(Take(), (Events{"flush 1"}));
	EXPECT_EQ(c1.tex0.tbp0, 0x124u);
	// TW above 10 and TBW 0.
	Ad(0x06, 15ull << 26 | 0ull << 14);
	ApplyPendingTex0(c1);
	EXPECT_EQ(c1.tex0.tw, 1024);
	EXPECT_EQ(c1.tex0.tbw, 64u);
	// An unknown format is ignored; PSM 9 is PSMCT24.
	c1.tex0Pending = 0;
	Ad(0x06, 0x03ull << 20);
	EXPECT_EQ(c1.tex0Pending, 0);
	Ad(0x06, 0x09ull << 20);
	ApplyPendingTex0(c1);
	EXPECT_EQ(c1.tex0.psm, 1);

	// A PSMT8 TEX0 whose 32-bit CLUT in memory equals ClutCopy stays pending without a flush.
	Take();
	// Memory and ClutCopy are both still zero from SetUp, since no TEX0 before this one asked for
	// a load. The comparison therefore finds them equal, although CLD is 1.
	Ad(0x06, Tex0(PSMT8, 0x100, 0, 0, 0, 1));
	EXPECT_EQ(c1.tex0Pending, 1);
	EXPECT_TRUE(Take().empty());
	// The same with different memory is applied (and loaded) at once.
	WritePixel_PSMCT32(GsLocalMemory, 3, 0, 0xABCDEF, 0x100, 64);
	Ad(0x06, Tex0(PSMT8, 0x100, 0, 0, 0, 1));
	EXPECT_EQ(c1.tex0Pending, 0);

	// CLD 0 with other CLUT fields: CPSM and CSA are taken, the CBP stays; a flush only for bits 16 and 20-28.
	Ad(0x06, Tex0(PSMT4, 0x100, 0, 0, 0, 0, 0x20));
	ApplyPendingTex0(c1);
	Take();
	// CBP starts at bit 5 of the high word. 0x100 and 0x101 differ in bit 5, which asks for no
	// flush, while 0x900 below differs from 0x100 in bit 16, which does.
	Ad(0x06, Tex0(PSMT4, 0x101, 0, 0, 0, 0, 0x20));
	ApplyPendingTex0(c1);
	EXPECT_TRUE(Take().empty());
	EXPECT_EQ(c1.tex0.cbp, 0x100u);
	Ad(0x06, Tex0(PSMT4, 0x900, 0, 0, 0, 0, 0x20));
	ApplyPendingTex0(c1);
	EXPECT_EQ(Take(), (Events{"flush 1"}));
	EXPECT_EQ(c1.tex0.cbp, 0x100u);
	Ad(0x06, Tex0(PSMT4, 0x100, PSMCT16, 0, 20, 0, 0x20));
	EXPECT_EQ(Take(), (Events{"flush 1"})) << "a CPSM or CSA change flushes at the write";
	ApplyPendingTex0(c1);
	EXPECT_EQ(c1.tex0.cpsm, PSMCT16);
	EXPECT_EQ(c1.tex0.csa, 20);
	EXPECT_EQ((c1.latchedTex0[1] >> 24) & 0x1F, 20u);

	// A 32-bit CLUT has 4 CSA bits: CSA 17 loads at and compares with CSA 1, inside ClutCopy.
	std::memset(GsLocalMemory, 0x5A, GsMemorySize);
	// CSA 17 keeps its low four bits, 1, so the 1024 bytes are loaded from byte 64 on. The last
	// one is at 64 + 1023, which is the byte checked below.
	Ad(0x06, Tex0(PSMT8, 0x100, 0, 0, 17, 1, 0x40));
	EXPECT_EQ(c1.tex0Pending, 0);
	EXPECT_EQ(c1.tex0.csa, 1);
	EXPECT_EQ(ClutCopy[64 + 1023], 0x5A);
	// Only TBP0 differs. If the comparison used the unmasked CSA 17, it would look at other bytes
	// of ClutCopy than the load filled.
	Ad(0x06, Tex0(PSMT8, 0x100, 0, 0, 17, 1, 0x80));
	EXPECT_EQ(c1.tex0Pending, 1) << "the CLUT in memory is the one loaded";
}

TEST_F(BriselTransferTest, Tex2ReplacesFormatAndClutAndReloadsWithoutAFlushWhenOnlyCldAsks)
{
	FillRandom(31);
	DrawContext& c2 = drawContexts[1];
	Ad(0x07, Tex0(PSMT8, 0x100, 0, 0, 0, 0));
	ApplyPendingTex0(c2);
	Take();
	// Same format and CLUT fields with CLD 1: a load (the other context flushed), no flush of its own.
	std::memset(ClutCopy, 0, sizeof(ClutCopy));
	Ad(0x17, Tex0(PSMT8, 0x100, 0, 0, 0, 1));
	EXPECT_EQ(Take(), (Events{"flush 1"}));
	EXPECT_NE(std::memcmp(ClutCopy, std::vector<u8>(64, 0).data(), 64), 0);
	EXPECT_EQ(c2.tex0.cld, 1);
	// Another format: a flush, the format and CLUT fields taken, TH's high bits, TCC and TFX kept.
	const u32 keptHigh = c2.latchedTex0[1] & 0x1F;
	Ad(0x17, Tex0(PSMT4, 0x222, PSMCT16, 1, 20, 0) | 0x1Full << 32);
	EXPECT_EQ(Take(), (Events{"flush 2"}));
	EXPECT_EQ(c2.tex0.psm, PSMT4);
	EXPECT_EQ(c2.tex0.cbp, 0x222u);
	EXPECT_EQ(c2.tex0.cpsm, PSMCT16);
	EXPECT_EQ(c2.tex0.csm, 1);
	EXPECT_EQ(c2.tex0.csa, 20);
	EXPECT_EQ(c2.latchedTex0[1] & 0x1F, keptHigh);
	EXPECT_EQ((c2.latchedTex0[0] >> 20) & 0x3F, PSMT4 + 0u);
}

TEST_F(BriselTransferTest, TexflushReloadsOnlyForClutTextures)
{
	DrawContext& c1 = drawContexts[0];
	c1.tex0.psm = PSMCT32;
	Ad(0x3f, 0);
	EXPECT_TRUE(texflushSeen);
	// Writing TEXFLUSH only raises the flag. This call clears it, and loads the CLUT only if the
	// format uses one.
	TexflushReload(c1);
	EXPECT_FALSE(texflushSeen);
	EXPECT_TRUE(Take().empty()) << "no load";
	c1.tex0.psm = PSMT8;
	// The reload still follows the CLD rules, and with 0 it would load nothing.
	c1.tex0.cld = 1;
	Ad(0x3f, 0);
	TexflushReload(c1);
	EXPECT_FALSE(texflushSeen);
	EXPECT_EQ(Take(), (Events{"flush 2"})) << "a load flushes the other context";
}

// ---------------------------------------------------------------------------------------------------------
// Texture constants

TEST_F(BriselTransferTest, TextureVariablesFollowTheFormatRecordAndTheTexture)
{
	struct Case
	{
		u32 psm;
		// Mode 0 is never bilinear, 1 follows the setting, and 2 is bilinear whatever the setting
		// says.
		s32 mode, bilinearSetting;
		float valueScale;
		// The texture's width, and the start and size of the memory it covers, counted so that
		// dividing by the width gives rows.
		s32 width, start, size;
		u32 tbw;
	};
	// The last: an 8-bit buffer one 64-pixel width across still counts a whole 128-pixel page per row of pages;
	// a memory texture has width 1 with its first row and its rows.
	const Case cases[] = {
		{PSMCT32, 0, 0, 1.0f, 640, 0, 0x118000, 256},
		{PSMT8, 1, 1, 1.0f, 256, 0x20000, 0x10000, 256},
		{PSMCT16, 1, 0, 1.0f, 512, 0x4000, 0x80000, 256},
		{PSMT4, 2, 0, 65535.0f / 512, 1024, 0x100, 0x200000, 256},
		{PSMT8, 0, 0, 1.0f, 1, 8, 16, 64},
	};
	// Only the addresses of these two are used, as handles to compare with afterwards.
	int record = 0, texture = 0;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.psm);
		constants.clear();
		Take();
		settings.bilinear = c.bilinearSetting;
		blockValueScale = c.valueScale;
		BriselTex0 tex0{};
		tex0.tbp0 = 0x1234;
		tex0.tbw = c.tbw;
		tex0.tw = 256;
		tex0.th = 128;
		tex0.psm = static_cast<u8>(c.psm);
		// Set beforehand, to show that the call clears it.
		drawContexts[1].texVarsValid = 1;
		SetTexVariablesInt(1, c.mode, tex0, {c.width, c.start, c.size, &texture, &record});
		const bool bilinear = c.mode > 1 || (c.mode && c.bilinearSetting);
		const Brisel::PsmInfo& info = Brisel::PsmInfoTable[c.psm];
		const float k = 1.0f / 512, w = static_cast<float>(c.width), g = c.valueScale;
		// With TBP0 0x1234 and width 512, y is about 1.138. The whole part, 1, goes into the row
		// in constant 19, and the fraction goes into both constant 5 and constant 19.
		const float y = k / w * (64.0f * 0x1234 + 0.05f);
		// Above 1 the scale is also weighted by the format's bits. For PSMT4 that is 4 / 32 of
		// about 128, so about 16, divided by the width.
		const float third = g > 1.0f ? info.bitsPerPixel / 32.0f * g / w : g / w;
		// One over the number of rows, rounded up. 0x118000 / 640 gives 1792 rows.
		const float r = 1.0f / std::ceil(c.size / w);
		std::vector<std::pair<u32, std::vector<float>>> expected;
		if (bilinear)
			expected.push_back({15, {256, 128, 1.0f / 256, 1.0f / 128}});
		if (bilinear)
			expected.push_back(
				{7, {256 * info.invPageSizeU / 128, 128 * info.invPageSizeV / 512, 0.000109375f, 0.000390625f}});
		else
			expected.push_back({7, {256 * info.invPageSizeU, 128 * info.invPageSizeV, 0.014f, 0.2f}});
		expected.push_back({9, {info.pageSizeU, info.pageSizeV, info.originU, info.originV}});
		// 64 / 128 would give half a page, so this one case is raised to 1. A width of 256 in
		// PSMCT32 is 256 / 64 = 4 pages.
		const float pagesAcross = c.tbw == 64 && c.psm == PSMT8 ? 1.0f : c.tbw / static_cast<float>(info.pageWidth);
		expected.push_back({5, {2048 * k / w, 2048 * pagesAcross / (w * 512), third, y - std::floor(y)}});
		expected.push_back({19, {(std::floor(y) - c.start / w + 0.5f) * r, r, third, y - std::floor(y)}});
		// Registers, their order and the floats are compared exactly, with no tolerance. A change
		// in the order of the arithmetic, here or in the plug-in, can fail this by a rounding
		// step.
		EXPECT_EQ(constants, expected);
		EXPECT_EQ(Take(), (Events{"bind 1 texture"}));
		EXPECT_EQ(stageTextures[1], &texture);
		EXPECT_EQ(drawContexts[1].textureObject, &record);
		EXPECT_EQ(drawContexts[1].texVarsValid, 0);
	}
	// An unknown format: the real dimensions of the bilinear form, the text, nothing bound.
	constants.clear();
	BriselTex0 bad{};
	bad.tw = bad.th = 8;
	bad.psm = 0x03;
	stageTextures[0] = nullptr;
	SetTexVariablesInt(0, 2, bad, {64, 0, 0x1000, &texture, &record});
	// The call stops after this one constant, so the texture from its arguments must not reach the
	// stage.
	ASSERT_EQ(constants.size(), 1u);
	EXPECT_EQ(constants[0].first, 14u);
	EXPECT_EQ(Log(), "Brisel: Undefined tex psm 0x3!\n");
	EXPECT_TRUE(Take().empty());
	EXPECT_EQ(stageTextures[0], nullptr);
}
} // namespace
