// Brisel's host-to-local writers and their driver: the writers' step, band and end rules, whole rectangles sent
// in pieces of every size, the carry, the top-byte formats over targets, and the recorded ranges.

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BriselFakeTargets.h"
#include "BriselHostLocal.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselTransfers.h"
#include "GifPaths.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

namespace
{
using namespace BriselFakes;

constexpr u32 Formats[13] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT8,   PSMT4,   PSMT8H,
							 PSMT4HL, PSMT4HH, PSMT32Z, PSMT24Z,  PSMT16Z, PSMT16SZ};

// Bits of a pixel in the data.
u32 DataBits(u32 psm)
{
	switch (psm)
	{
		case PSMCT32:
		case PSMT32Z: return 32;
		case PSMCT24:
		case PSMT24Z: return 24;
		case PSMT8:
		case PSMT8H: return 8;
		case PSMT4:
		case PSMT4HL:
		case PSMT4HH: return 4;
		default: return 16;
	}
}

u32 StreamPixel(const std::vector<u8>& data, u32 bits, u32 p)
{
	switch (bits)
	{
		case 32:
			return data[4 * p] | data[4 * p + 1] << 8 | data[4 * p + 2] << 16 | static_cast<u32>(data[4 * p + 3]) << 24;
		case 24: return data[3 * p] | data[3 * p + 1] << 8 | data[3 * p + 2] << 16;
		case 16: return data[2 * p] | data[2 * p + 1] << 8;
		case 8: return data[p];
		default: return (p & 1) ? data[p / 2] >> 4 : data[p / 2] & 0xF;
	}
}

class BriselHostLocalTest : public testing::Test
{
protected:
	void SetUp() override
	{
		static std::vector<u8> texture(128 * 4 * 512);
		Brisel::blockLayoutScale = 512;
		Brisel::InitBlockTables({128 * 4, texture.data()}, nullptr, Brisel::BlockTextureR32F);
		InstallRegisterHandlers();
		ResetGsState();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		deviceLost = 0;
		Flush = &RecordFlush;
		targetCache = Caches;
		transferredRanges.Clear();
		targets.clear();
		events.clear();
		blockStoreCounts = {};
		GuardGsMemory(true);
	}
	void TearDown() override
	{
		GuardGsMemory(false);
		Flush = savedFlush;
		targetCache = savedTargets;
		deviceLost = 0;
	}

	static void Ad(u32 address, u64 value)
	{
		const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
		AdRegHandlers[address](d);
	}
	// BITBLTBUF, TRXPOS, TRXREG and TRXDIR 0 as a game sends them.
	static void Open(u32 psm, u32 w, u32 h, u32 dx = 0, u32 dy = 0, u32 bp = 0, u32 bw = 64)
	{
		Ad(0x50, static_cast<u64>(bp | (bw / 64) << 16 | psm << 24) << 32);
		Ad(0x51, static_cast<u64>(dx | dy << 16) << 32);
		Ad(0x52, w | static_cast<u64>(h) << 32);
		Ad(0x53, 0);
	}
	static s32 Write(u32 psm, const std::vector<u32>& words)
	{
		return Brisel::PsmInfoTable[psm].writeHostLocal(words.data(), static_cast<s32>(words.size()));
	}
	static std::vector<u8> RandomBytes(size_t n, u32 seed)
	{
		std::mt19937 random(seed);
		std::vector<u8> bytes(n);
		for (u8& b : bytes)
			b = static_cast<u8>(random());
		return bytes;
	}
	// Sends the bytes through the driver in pieces of `words` words (0: all at once).
	static void Send(const std::vector<u8>& bytes, u32 words)
	{
		const u32 total = static_cast<u32>((bytes.size() + 3) / 4);
		std::vector<u32> data(total, 0);
		std::memcpy(data.data(), bytes.data(), bytes.size());
		const u32 piece = words ? words : total;
		for (u32 at = 0; at < total && gs.imageTransfer == ImageTransfer_HostLocal; at += piece)
			TransferHostLocal(data.data() + at, std::min(piece, total - at));
	}
	// The rectangle written pixel by pixel with the library's stores, from the data stream in row order.
	static void Reference(u8* memory, u32 psm, const std::vector<u8>& bytes, u32 dx, u32 dy, u32 w, u32 h, u32 bp,
						  u32 bw)
	{
		for (u32 p = 0; p < w * h; ++p)
			WritePixelTable[psm](memory, static_cast<s32>((dx + p % w) & 2047), static_cast<s32>((dy + p / w) & 2047),
								 StreamPixel(bytes, DataBits(psm), p), bp, bw);
	}

	void (*const savedFlush)(s32) = Flush;
	const TargetCacheAccess savedTargets = targetCache;
};

u32 Pixel32(s32 x, s32 y)
{
	return ReadPixel_PSMCT32(GsLocalMemory, x, y, 0, 64);
}

TEST_F(BriselHostLocalTest, TheWritersStepRulesAndEnds)
{
	std::vector<u32> w64(64), w256(256);
	for (u32 i = 0; i < 256; ++i)
		w256[i] = 0x1000 + i;
	std::copy(w256.begin(), w256.begin() + 64, w64.begin());

	// PSMCT32 16 x 16: 64 words write rows 0-3 and leave the position at row 4; 256 complete it.
	Open(PSMCT32, 16, 16);
	EXPECT_EQ(Write(PSMCT32, w64), 0);
	EXPECT_EQ(gs.imageY, 4);
	EXPECT_EQ(gs.imageX, 0);
	EXPECT_EQ(Pixel32(15, 3), 0x1000u + 63);
	EXPECT_EQ(Pixel32(0, 4), 0u);
	EXPECT_EQ(gs.imageTransfer, 0);
	Open(PSMCT32, 16, 16);
	EXPECT_EQ(Write(PSMCT32, w256), 0);
	EXPECT_EQ(gs.imageTransfer, -1);
	EXPECT_EQ(Pixel32(15, 15), 0x1000u + 255);

	// PSMT4 16 x 16: 64 words are 512 pixels for 256: done, nothing reported over.
	Open(PSMT4, 16, 16);
	EXPECT_EQ(Write(PSMT4, w64), 0);
	EXPECT_EQ(gs.imageTransfer, -1);

	// PSMCT32 at (0, 3) with 3 words: one pair, 4 bytes over, x 2. At (14, 3) one word writes nothing.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	Open(PSMCT32, 16, 16);
	gs.imageY = 3;
	EXPECT_EQ(Write(PSMCT32, {1, 2, 3}), 4);
	EXPECT_EQ(gs.imageX, 2);
	EXPECT_EQ(gs.imageY, 3);
	EXPECT_EQ(Pixel32(1, 3), 2u);
	EXPECT_EQ(Pixel32(2, 3), 0u);
	gs.imageX = 14;
	EXPECT_EQ(Write(PSMCT32, {9}), 4);
	EXPECT_EQ(Pixel32(14, 3), 0u);
	EXPECT_EQ(gs.imageX, 14);

	// PSMCT24 5 x 5 with one word: one pixel, 1 byte over; 16 x 16: nothing, 4 over.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	Open(PSMCT24, 5, 5);
	EXPECT_EQ(Write(PSMCT24, {0x44332211}), 1);
	EXPECT_EQ(Pixel32(0, 0), 0x332211u);
	EXPECT_EQ(Pixel32(1, 0), 0u);
	Open(PSMCT24, 16, 16);
	std::memset(GsLocalMemory, 0, GsMemorySize);
	EXPECT_EQ(Write(PSMCT24, {0x44332211}), 4);
	EXPECT_EQ(Pixel32(0, 0), 0u);

	// PSMCT32 3 x 3: 7 words end the transfer first and leave the last two pixels unwritten (as the GS plug-in
	// always did); 6 keep it open; 10 write all 9.
	std::vector<u32> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	std::memset(GsLocalMemory, 0, GsMemorySize);
	Open(PSMCT32, 3, 3);
	EXPECT_EQ(Write(PSMCT32, std::vector<u32>(nine.begin(), nine.begin() + 7)), 0);
	EXPECT_EQ(gs.imageTransfer, -1);
	EXPECT_EQ(gs.imageX, 1);
	EXPECT_EQ(gs.imageY, 2);
	EXPECT_EQ(Pixel32(0, 2), 7u);
	EXPECT_EQ(Pixel32(1, 2), 0u);
	Open(PSMCT32, 3, 3);
	EXPECT_EQ(Write(PSMCT32, std::vector<u32>(nine.begin(), nine.begin() + 6)), 0);
	EXPECT_EQ(gs.imageTransfer, 0);
	Open(PSMCT32, 3, 3);
	EXPECT_EQ(Write(PSMCT32, nine), 0);
	EXPECT_EQ(gs.imageTransfer, -1);
	EXPECT_EQ(Pixel32(2, 2), 9u);
}

TEST_F(BriselHostLocalTest, BandsTakeWholeBlocksOnlyFromALeftEdgeOnTheBlockGrid)
{
	const std::vector<u8> bytes = RandomBytes(4 * 20 * 16, 3);
	alignas(16) static u32 aligned[20 * 16 + 4];
	std::memcpy(aligned, bytes.data(), bytes.size());
	std::vector<u8> expected(GsMemorySize + GsMemoryGuardSize, 0);
	const Brisel::WriteHostLocalFn writer = Brisel::PsmInfoTable[PSMCT32].writeHostLocal;

	// Off the grid: pixel by pixel only.
	Open(PSMCT32, 20, 16, 4, 0);
	writer(aligned, 320);
	EXPECT_EQ(blockStoreCounts.aligned + blockStoreCounts.unaligned, 0u);
	Reference(expected.data(), PSMCT32, bytes, 4, 0, 20, 16, 0, 64);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);

	// On the grid: two bands of two blocks (the columns 24-27 pixel by pixel); the data 16-byte aligned with a
	// pitch of 80 bytes takes the aligned stores.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	std::memset(expected.data(), 0, GsMemorySize);
	Open(PSMCT32, 20, 16, 8, 0);
	writer(aligned, 320);
	EXPECT_EQ(blockStoreCounts.aligned, 4u);
	EXPECT_EQ(blockStoreCounts.unaligned, 0u);
	Reference(expected.data(), PSMCT32, bytes, 8, 0, 20, 16, 0, 64);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);

	// The same data 4 bytes off: the unaligned stores, the same memory.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	blockStoreCounts = {};
	alignas(16) static u32 shifted[20 * 16 + 4];
	std::memcpy(shifted + 1, aligned, 320 * 4);
	Open(PSMCT32, 20, 16, 8, 0);
	writer(shifted + 1, 320);
	EXPECT_EQ(blockStoreCounts.aligned, 0u);
	EXPECT_EQ(blockStoreCounts.unaligned, 4u);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
}

TEST_F(BriselHostLocalTest, EveryFormatGivesTheSameMemoryWholeOrInPiecesOfEverySize)
{
	struct Rect
	{
		u32 dx, dy, w, h;
	};
	// One rectangle on the block grid (bands) and one off it.
	const Rect rects[] = {{32, 16, 72, 40}, {5, 3, 24, 9}};
	std::vector<u8> expected(GsMemorySize + GsMemoryGuardSize);
	for (u32 psm : Formats)
		for (const Rect& r : rects)
		{
			const u32 bytesNeeded = r.w * r.h * DataBits(psm) / 8;
			const std::vector<u8> bytes = RandomBytes((bytesNeeded + 15) / 16 * 16, psm + r.dx);
			std::fill(expected.begin(), expected.end(), 0);
			Reference(expected.data(), psm, bytes, r.dx, r.dy, r.w, r.h, 0x100, 128);
			for (u32 piece = 0; piece <= 17; ++piece)
			{
				SCOPED_TRACE(std::to_string(psm) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) +
							 " pieces of " + std::to_string(piece));
				std::memset(GsLocalMemory, 0, GsMemorySize);
				Open(psm, r.w, r.h, r.dx, r.dy, 0x100, 128);
				Send(bytes, piece);
				EXPECT_EQ(gs.imageTransfer, -1);
				ASSERT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
			}
		}
}

TEST_F(BriselHostLocalTest, FourBitRowsOfOddWidthWriteExactlyTheirPixels)
{
	for (u32 psm : {PSMT4 + 0u, PSMT4HL + 0u, PSMT4HH + 0u})
	{
		SCOPED_TRACE(psm);
		std::memset(GsLocalMemory, 0, GsMemorySize);
		// 15 nibbles 1..15 as one stream.
		std::vector<u8> bytes(8);
		for (u32 p = 0; p < 15; ++p)
			bytes[p / 2] |= static_cast<u8>((p + 1) << (4 * (p & 1)));
		Open(psm, 5, 3);
		Send(bytes, 0);
		EXPECT_EQ(gs.imageTransfer, -1);
		for (s32 y = 0; y < 3; ++y)
		{
			for (s32 x = 0; x < 5; ++x)
				EXPECT_EQ(ReadPixelTable[psm](GsLocalMemory, x, y, 0, 64), static_cast<u32>(5 * y + x + 1))
					<< x << "," << y;
			EXPECT_EQ(ReadPixelTable[psm](GsLocalMemory, 5, y, 0, 64), 0u) << "nothing right of the rectangle";
		}
	}
}

TEST_F(BriselHostLocalTest, TheDriverCarriesRecordsResolvesAndDrops)
{
	// The 4 bytes a pair step could not take are carried into the next piece.
	Open(PSMCT32, 16, 16);
	const u32 three[3] = {1, 2, 3};
	TransferHostLocal(three, 3);
	EXPECT_EQ(CarriedBytes().size(), 4u);
	const u32 one[1] = {4};
	TransferHostLocal(one, 1);
	EXPECT_TRUE(CarriedBytes().empty());
	EXPECT_EQ(Pixel32(2, 0), 3u);
	EXPECT_EQ(Pixel32(3, 0), 4u);

	// DPSM 0x3f writes PSMCT32.
	Open(0x3F, 2, 1, 0, 1);
	const u32 two[2] = {0xAAAA, 0xBBBB};
	TransferHostLocal(two, 2);
	EXPECT_EQ(gs.dstbuf.psm, 0u);
	EXPECT_EQ(Pixel32(1, 1), 0xBBBBu);

	// HWREG feeds its two words to the open transfer only.
	Open(PSMCT32, 4, 1, 0, 2);
	Ad(0x54, 0x0000002200000011ull);
	EXPECT_EQ(Pixel32(0, 2), 0x11u);
	EXPECT_EQ(Pixel32(1, 2), 0x22u);
	gs.imageTransfer = -1;
	Ad(0x54, 0x0000004400000033ull);
	EXPECT_EQ(Pixel32(2, 2), 0u);

	// A rectangle past 4 MB records its range up to 0x400000.
	transferredRanges.Clear();
	Open(PSMCT32, 64, 128, 0, 0, 0x3FC0, 64);
	EXPECT_EQ(transferEnd, 0x400000);
	std::vector<u32> many(64 * 128, 7);
	TransferHostLocal(many.data(), static_cast<u32>(many.size()));
	ASSERT_EQ(transferredRanges.Ranges().size(), 1u);
	EXPECT_EQ(transferredRanges.Ranges()[0].start, 0x3FC000);
	EXPECT_EQ(transferredRanges.Ranges()[0].end, 0x400000);

	// A lost device: the start keeps the old position, the data is dropped.
	std::memset(GsLocalMemory, 0, GsMemorySize);
	Open(PSMCT32, 8, 8, 0, 10);
	deviceLost = 1;
	Open(PSMCT32, 8, 8, 16, 20);
	EXPECT_EQ(gs.imageX, 0);
	EXPECT_EQ(gs.imageY, 10);
	TransferHostLocal(many.data(), 64);
	EXPECT_EQ(Pixel32(0, 10), 0u);
	deviceLost = 0;

	// A code without a format writes nothing.
	std::vector<u8> before(GsLocalMemory, GsLocalMemory + GsMemorySize);
	Open(0x03, 8, 8);
	TransferHostLocal(many.data(), 64);
	EXPECT_EQ(std::memcmp(before.data(), GsLocalMemory, GsMemorySize), 0);
}

TEST_F(BriselHostLocalTest, TopBitFormatsWriteBackTheTargetsUnderThemFirst)
{
	BriselTarget live{false, 0, 0x1000, 0, "live", [] { WritePixel_PSMCT32(GsLocalMemory, 0, 0, 0x00ABCDEF, 0, 64); }};
	BriselTarget inMemory{false, 0, 0x1000, TargetStatus_InMemory, "clean", {}};
	BriselTarget depth{true, 0, 0x1000, 0, "z", {}};
	targets = {&live, &inMemory, &depth};
	Open(PSMT4HH, 8, 1);
	events.clear();
	const u32 nibbles[1] = {0x87654321};
	TransferHostLocal(nibbles, 1);
	EXPECT_EQ(events, (std::vector<std::string>{"collect render", "resolve live"}));
	EXPECT_EQ(Pixel32(0, 0), 0x10ABCDEFu) << "the nibble merged into the target's pixel";
	// Other formats do not ask.
	Open(PSMCT32, 8, 1);
	events.clear();
	TransferHostLocal(nibbles, 1);
	EXPECT_TRUE(events.empty());
}

TEST_F(BriselHostLocalTest, TheStartFlushesContextsWithVertices)
{
	drawContexts[1].vertexCount = 3;
	Open(PSMCT32, 8, 8);
	EXPECT_EQ(events, (std::vector<std::string>{"flush 2"}));
	drawContexts[1].vertexCount = 0;
}

TEST_F(BriselHostLocalTest, RectanglesAtTheEndOfMemoryStayInsideIt)
{
	for (u32 psm : Formats)
	{
		SCOPED_TRACE(psm);
		const std::vector<u8> bytes = RandomBytes(32 * 16 * 4, psm);
		std::memset(GsLocalMemory, 0, GsMemorySize);
		Open(psm, 32, 16, 2016, 2032, 0x3FFF, 2048);
		Send(bytes, 0);
		EXPECT_EQ(gs.imageTransfer, -1);
		std::vector<u8> expected(GsMemorySize + GsMemoryGuardSize, 0);
		Reference(expected.data(), psm, bytes, 2016, 2032, 32, 16, 0x3FFF, 2048);
		EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
	}
}

TEST(BriselTransferredRanges, OverlappingAndAdjacentRangesMerge)
{
	struct Case
	{
		std::vector<GsByteRange> added, left;
	};
	const Case cases[] = {
		{{{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
		{{{0, 10}, {20, 30}, {40, 50}, {5, 25}}, {{0, 50}}},
		{{{0, 10}, {10, 20}}, {{0, 20}}},
		{{{20, 30}, {0, 10}}, {{0, 10}, {20, 30}}},
	};
	for (const Case& c : cases)
	{
		transferredRanges.Clear();
		for (const GsByteRange& r : c.added)
			AddTransferredRange(r.start, r.end);
		ASSERT_EQ(transferredRanges.Ranges().size(), c.left.size());
		for (size_t i = 0; i < c.left.size(); ++i)
		{
			EXPECT_EQ(transferredRanges.Ranges()[i].start, c.left[i].start);
			EXPECT_EQ(transferredRanges.Ranges()[i].end, c.left[i].end);
		}
	}
	transferredRanges.Clear();
}
} // namespace
