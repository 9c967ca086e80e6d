#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"
#include "GuardedBytes.h"

namespace
{
std::string LastLog;
void RecordLog(const char* fmt, ...)
{
	char text[256];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	LastLog = text;
}

class HostLocalTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::memset(GsLocalMemory, 0, sizeof(GsLocalMemory));
		std::vector<u8> a, b;
		InitBlockTables(a, b, false);
		ClearUploadLeftovers();
		GsMemoryLogError = &RecordLog;
		LastLog.clear();
	}
	void TearDown() override { ClearUploadLeftovers(); }

	static HostLocalUpload Open(u32 psm, u32 dbp, u32 dbw, u32 dsax, u32 dsay, u32 w, u32 h)
	{
		HostLocalUpload u{};
		u.dbp = dbp;
		u.dbw = dbw;
		u.dpsm = psm;
		u.dsax = dsax;
		u.dsay = dsay;
		u.width = w;
		u.height = h;
		u.x = dsax;
		u.y = dsay;
		u.endX = dsax + w;
		u.endY = dsay + h;
		u.open = true;
		return u;
	}
	static s32 Routine(HostLocalUpload& u, const u8* data, u32 bytes)
	{
		return TransferHostLocalTable[u.dpsm](u, data, static_cast<s32>(bytes));
	}
};

std::vector<u8> RandomBytes(size_t n, u32 seed)
{
	std::mt19937 rng(seed);
	std::vector<u8> v(n);
	for (u8& b : v)
		b = static_cast<u8>(rng());
	return v;
}

// The reference result of an upload: the rectangle's pixels one by one from the host data.
std::vector<u8> ReferenceUpload(const HostLocalUpload& u, const std::vector<u8>& data, u32 srcBits)
{
	std::vector<u8> saved(GsLocalMemory, GsLocalMemory + GsMemorySize);
	u32 bit = 0;
	for (u32 y = u.dsay; y < u.endY; ++y)
		for (u32 x = u.dsax; x < u.endX; ++x, bit += srcBits)
		{
			u32 value = 0;
			for (u32 b = 0; b < srcBits; b += 4)
			{
				const u32 nibbleBit = bit + b;
				const u8 byte = data[nibbleBit / 8];
				value |= static_cast<u32>((nibbleBit & 4) ? byte >> 4 : byte & 0xF) << b;
			}
			WritePixelRelTable[u.dpsm](GsLocalMemory + 256 * u.dbp, x & 2047, y & 2047, value, u.dbw);
		}
	std::vector<u8> result(GsLocalMemory, GsLocalMemory + GsMemorySize);
	std::memcpy(GsLocalMemory, saved.data(), GsMemorySize);
	return result;
}

TEST_F(HostLocalTest, WholeBandsGoThroughTheBlockWriters)
{
	HostLocalUpload u = Open(0x00, 0x40, 64, 0, 0, 64, 64);
	const std::vector<u8> data = RandomBytes(64 * 64 * 4, 1);
	const std::vector<u8> expected = ReferenceUpload(u, data, 32);
	EXPECT_EQ(Routine(u, data.data(), static_cast<u32>(data.size())), 0);
	EXPECT_EQ(u.blockWrites, 64u);
	EXPECT_EQ(u.pixelWrites, 0u);
	EXPECT_FALSE(u.open);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
}

TEST_F(HostLocalTest, ThreePiecesOfFourHundredQuadwords)
{
	HostLocalUpload u = Open(0x00, 0, 64, 0, 0, 64, 64);
	const std::vector<u8> data = RandomBytes(3 * 400 * 16, 2);
	const std::vector<u8> expected = ReferenceUpload(u, data, 32);
	struct Piece
	{
		u32 blocks, pixels, nextY;
		s32 returned;
		bool open;
	};
	// Rows 0-23 as three bands and row 24 pixel by pixel; rows 25-31 pixel by pixel, 32-47 as two bands, 48-49
	// by pixel; rows 50-55 by pixel and 56-63 as a band, with 704 pixels to spare.
	const Piece pieces[3] = {{24, 64, 25, 0, true}, {16, 448 + 128, 50, 0, true}, {8, 384, 50, 2816, false}};
	for (int i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		u.blockWrites = u.pixelWrites = 0;
		EXPECT_EQ(Routine(u, data.data() + i * 6400, 6400), pieces[i].returned);
		EXPECT_EQ(u.blockWrites, pieces[i].blocks);
		EXPECT_EQ(u.pixelWrites, pieces[i].pixels);
		EXPECT_EQ(u.open, pieces[i].open);
		if (pieces[i].open)
		{
			EXPECT_EQ(u.y, pieces[i].nextY);
			EXPECT_EQ(u.x, 0u);
		}
	}
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
}

TEST_F(HostLocalTest, LessThanAStepWaitsForTheNextPiece)
{
	// 16 bytes are 5 whole 24-bit pixels and a third of a sixth, less than a step of 8.
	HostLocalUpload u = Open(0x01, 0, 64, 0, 0, 16, 8);
	const std::vector<u8> data = RandomBytes(16 * 8 * 3, 3);
	EXPECT_EQ(Routine(u, data.data(), 16), 16);
	EXPECT_EQ(u.pixelWrites, 0u);
	UploadHostLocal(u, data.data(), 16);
	EXPECT_EQ(UploadLeftoverBytes(), 16u);
	const std::vector<u8> expected = ReferenceUpload(u, data, 24);
	UploadHostLocal(u, data.data() + 16, static_cast<u32>(data.size() - 16));
	EXPECT_FALSE(u.open);
	EXPECT_EQ(UploadLeftoverBytes(), 0u);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
}

TEST_F(HostLocalTest, NarrowRectanglesGoPixelByPixelAndWaitForTheirLastPixels)
{
	HostLocalUpload u = Open(0x00, 0, 64, 5, 2, 3, 4);
	const std::vector<u8> data = RandomBytes(12 * 4, 4);
	// 10 of the 12 pixels: nothing goes through block writes, each row restarts at DSAX, and the transfer
	// stays open for the two pixels still missing, however close the piece came.
	EXPECT_EQ(Routine(u, data.data(), 40), 0);
	EXPECT_EQ(u.blockWrites, 0u);
	EXPECT_EQ(u.pixelWrites, 10u);
	EXPECT_TRUE(u.open);
	EXPECT_EQ(u.x, 6u);
	EXPECT_EQ(u.y, 5u);
	EXPECT_EQ(Routine(u, data.data() + 40, 8), 0);
	EXPECT_FALSE(u.open);
	for (u32 i = 0; i < 12; ++i)
	{
		u32 expected = 0;
		std::memcpy(&expected, data.data() + 4 * i, 4);
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 5 + i % 3, 2 + i / 3, 0, 64), expected) << i;
	}
}

TEST_F(HostLocalTest, FourBitRowWalkSteps)
{
	// A width of 8 walks 8 pixels (4 bytes) a step.
	HostLocalUpload even = Open(0x14, 0, 128, 0, 0, 8, 4);
	const std::vector<u8> data = RandomBytes(64, 5);
	const std::vector<u8> expected = ReferenceUpload(even, data, 4);
	EXPECT_EQ(Routine(even, data.data(), 16), 0);
	EXPECT_EQ(even.pixelWrites, 32u);
	EXPECT_FALSE(even.open);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);

	// An odd width walks a pixel (a nibble) a step: the nibble stream goes on across rows, so row 1 starts
	// with the high nibble of the byte that ended row 0, and nothing right of the rectangle is written.
	SetUp();
	HostLocalUpload odd = Open(0x14, 0, 128, 0, 0, 5, 2);
	const u8 bytes[5] = {0x21, 0x43, 0x65, 0x87, 0xA9};
	EXPECT_EQ(Routine(odd, bytes, sizeof(bytes)), 0);
	const u32 row0[6] = {1, 2, 3, 4, 5, 0}, row1[6] = {6, 7, 8, 9, 0xA, 0};
	for (u32 x = 0; x < 6; ++x)
	{
		EXPECT_EQ(ReadPixel_PSMT4(GsLocalMemory, x, 0, 0, 128), row0[x]) << x;
		EXPECT_EQ(ReadPixel_PSMT4(GsLocalMemory, x, 1, 0, 128), row1[x]) << x;
	}
	EXPECT_FALSE(odd.open);
}

// 4-bit rectangles of odd width: the stream of nibbles is continuous across rows, a step never takes
// more pixels than the piece holds, and what a piece leaves over is never more than it brought. Each
// piece ends just before a page without access, so a read past it faults.
TEST_F(HostLocalTest, FourBitUploadsOfOddWidthStayInsideTheirInput)
{
	GuardedBytes guarded(4096);
	for (const u32 psm : {0x14u, 0x24u, 0x2Cu})
		for (const u32 w : {1u, 2u, 3u, 5u, 7u})
		{
			SCOPED_TRACE(testing::Message() << "psm 0x" << std::hex << psm << std::dec << " width " << w);
			const u32 h = 3, bw = psm == 0x14 ? 128 : 64;
			const HostLocalUpload start = Open(psm, 0x20, bw, 9, 5, w, h);
			const std::vector<u8> data = RandomBytes((w * h + 1) / 2, psm + w);
			SetUp();
			const std::vector<u8> expected = ReferenceUpload(start, data, 4);
			// One piece, then two pieces cut at every byte, then a byte a piece.
			std::vector<std::vector<u32>> splits = {{static_cast<u32>(data.size())}};
			for (u32 cut = 1; cut < data.size(); ++cut)
				splits.push_back({cut, static_cast<u32>(data.size()) - cut});
			splits.push_back(std::vector<u32>(data.size(), 1));
			for (const std::vector<u32>& pieces : splits)
			{
				SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, the first " << pieces[0] << " bytes");
				SetUp();
				HostLocalUpload u = start;
				u32 at = 0;
				for (const u32 piece : pieces)
				{
					const u32 waiting = UploadLeftoverBytes();
					UploadHostLocal(u, guarded.Place(data.data() + at, piece), piece);
					ASSERT_LE(UploadLeftoverBytes(), waiting + piece);
					at += piece;
				}
				EXPECT_EQ(UploadLeftoverBytes(), 0u);
				if (std::memcmp(GsLocalMemory, expected.data(), GsMemorySize) != 0)
				{
					const auto diff = std::mismatch(GsLocalMemory, GsLocalMemory + GsMemorySize, expected.begin());
					FAIL() << "byte 0x" << std::hex << (diff.first - GsLocalMemory);
				}
			}
		}
}

TEST_F(HostLocalTest, EverySplitOfTheDataGivesTheSameMemory)
{
	struct Case
	{
		u32 psm, bits, dsax, dsay, w, h, bw;
	};
	const Case cases[] = {
		{0x00, 32, 8, 8, 24, 24, 64}, {0x01, 24, 0, 3, 16, 20, 64},   {0x02, 16, 16, 8, 32, 16, 64},
		{0x13, 8, 0, 0, 32, 40, 128}, {0x14, 4, 32, 16, 64, 32, 128}, {0x1b, 8, 8, 0, 24, 16, 64},
		{0x24, 4, 0, 8, 16, 16, 64},  {0x3a, 16, 0, 0, 16, 16, 64},
	};
	std::mt19937 rng(108);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm " << c.psm);
		SetUp();
		const HostLocalUpload start = Open(c.psm, 0x100, c.bw, c.dsax, c.dsay, c.w, c.h);
		const std::vector<u8> data = RandomBytes(c.w * c.h * c.bits / 8, c.psm);
		const std::vector<u8> expected = ReferenceUpload(start, data, c.bits);
		for (int trial = 0; trial < 12; ++trial)
		{
			SetUp();
			HostLocalUpload u = start;
			size_t at = 0;
			// Pieces of any byte length, leftovers of one to three bytes included.
			while (at < data.size())
			{
				const size_t piece = std::min<size_t>(data.size() - at, 1 + rng() % (trial < 4 ? 7 : 300));
				UploadHostLocal(u, data.data() + at, static_cast<u32>(piece));
				at += piece;
			}
			EXPECT_FALSE(u.open);
			const auto diff = std::mismatch(GsLocalMemory, GsLocalMemory + GsMemorySize, expected.begin());
			ASSERT_EQ(diff.first, GsLocalMemory + GsMemorySize)
				<< "trial " << trial << ": byte 0x" << std::hex << (diff.first - GsLocalMemory);
		}
	}
}

// An upload as the GS takes it: the same GS memory however its data are split, as long as the pieces come
// while the transfer is open (the GIF drops IMAGE data once it is closed). Each case is sent in one piece,
// in two pieces cut at every quadword (every byte for data under 64 bytes) and one quadword (byte) a piece,
// and all of GS memory is compared with the rectangle written pixel by pixel through WritePixel at wrapped
// coordinates. Two data sets whose every bit differs take turns, so a pixel a split leaves out shows.
TEST_F(HostLocalTest, UploadsGiveTheSameMemoryHoweverTheyAreSplit)
{
	struct Case
	{
		const char* what;
		u32 psm, bits, dbp, dbw, dsax, dsay, w, h;
	};
	const Case cases[] = {
		{"a piece ending within a step of the end", 0x00, 32, 0, 64, 0, 0, 5, 1},
		{"the last 24-bit pixel in the second quadword", 0x01, 24, 0, 64, 0, 0, 1, 6},
		{"the last 16-bit pixel in the last two bytes", 0x02, 16, 0, 64, 0, 0, 9, 1},
		{"whole blocks across x 2048", 0x00, 32, 0, 64, 2040, 0, 16, 8},
		{"whole blocks across y 2048", 0x00, 32, 0, 64, 0, 2040, 8, 16},
		{"16-bit blocks across x 2048", 0x02, 16, 0x40, 64, 2032, 8, 32, 8},
		{"4-bit, odd width", 0x14, 4, 0x20, 128, 3, 1, 5, 3},
		{"4-bit low nibbles, odd width", 0x24, 4, 0x20, 64, 8, 0, 7, 2},
		{"4-bit high nibbles, width 1", 0x2C, 4, 0x20, 64, 1, 1, 1, 5},
		// Every format: rows before a band, a band of whole blocks with a column right of them (where the unit
		// step is narrower than a block), and a row after it.
		{"PSMCT32", 0x00, 32, 0x100, 128, 8, 6, 10, 11},
		{"PSMCT24", 0x01, 24, 0x100, 128, 8, 6, 16, 11},
		{"PSMCT16", 0x02, 16, 0x100, 128, 16, 6, 20, 11},
		{"PSMCT16S", 0x0A, 16, 0x100, 128, 16, 6, 20, 11},
		{"PSMT8", 0x13, 8, 0x100, 128, 16, 14, 20, 19},
		{"PSMT4", 0x14, 4, 0x100, 128, 32, 14, 40, 19},
		{"PSMT8H", 0x1B, 8, 0x100, 128, 8, 6, 12, 11},
		{"PSMT4HL", 0x24, 4, 0x100, 128, 8, 6, 16, 11},
		{"PSMT4HH", 0x2C, 4, 0x100, 128, 8, 6, 16, 11},
		{"PSMT32Z", 0x30, 32, 0x100, 128, 8, 6, 10, 11},
		{"PSMT24Z", 0x31, 24, 0x100, 128, 8, 6, 16, 11},
		{"PSMT16Z", 0x32, 16, 0x100, 128, 16, 6, 20, 11},
		{"PSMT16SZ", 0x3A, 16, 0x100, 128, 16, 6, 20, 11},
	};
	GuardedBytes guarded(64 * 1024);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SetUp();
		// The data as the GIF carries them: whole quadwords, the last one padded.
		const u32 bytes = (c.w * c.h * c.bits + 7) / 8;
		const u32 padded = (bytes + 15) / 16 * 16;
		std::vector<u8> data[2] = {RandomBytes(padded, c.psm + c.w), {}};
		data[1] = data[0];
		for (u8& b : data[1])
			b = static_cast<u8>(~b);
		std::vector<u8> expected[2];
		for (int i = 0; i < 2; ++i)
		{
			SetUp();
			u32 bit = 0;
			for (u32 y = 0; y < c.h; ++y)
				for (u32 x = 0; x < c.w; ++x, bit += c.bits)
				{
					u32 value = 0;
					for (u32 b = 0; b < c.bits; b += 4)
					{
						const u8 byte = data[i][(bit + b) / 8];
						value |= static_cast<u32>(((bit + b) & 4) ? byte >> 4 : byte & 0xF) << b;
					}
					WritePixelTable[c.psm](GsLocalMemory, (c.dsax + x) & 2047, (c.dsay + y) & 2047, value, c.dbp,
										   c.dbw);
				}
			expected[i].assign(GsLocalMemory, GsLocalMemory + GsMemorySize);
		}
		SetUp();

		const u32 unit = padded < 64 ? 1 : 16;
		std::vector<std::vector<u32>> splits = {{padded}, std::vector<u32>(padded / unit, unit)};
		for (u32 cut = unit; cut < padded; cut += unit)
			splits.push_back({cut, padded - cut});
		int turn = 0;
		for (const std::vector<u32>& pieces : splits)
		{
			SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, the first " << pieces[0] << " bytes");
			const std::vector<u8>& d = data[turn];
			HostLocalUpload u = Open(c.psm, c.dbp, c.dbw, c.dsax, c.dsay, c.w, c.h);
			ClearUploadLeftovers();
			u32 at = 0;
			for (const u32 piece : pieces)
			{
				if (!u.open)
					break;
				UploadHostLocal(u, guarded.Place(d.data() + at, piece), piece);
				at += piece;
			}
			EXPECT_FALSE(u.open);
			EXPECT_GE(at, bytes) << "the transfer closed before its last byte came";
			if (std::memcmp(GsLocalMemory, expected[turn].data(), GsMemorySize) != 0)
			{
				const auto diff = std::mismatch(GsLocalMemory, GsLocalMemory + GsMemorySize, expected[turn].begin());
				FAIL() << "byte 0x" << std::hex << (diff.first - GsLocalMemory);
			}
			turn ^= 1;
		}
	}
}

TEST_F(HostLocalTest, LastBandOfTwentyFourBitDataEndingAtAGuardPage)
{
	const long page = sysconf(_SC_PAGESIZE);
	u8* pages = static_cast<u8*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(pages, MAP_FAILED);
	ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
	// One block of 8 x 8 pixels: 192 bytes, the last one just before the protected page.
	u8* data = pages + page - 192;
	for (u32 i = 0; i < 192; ++i)
		data[i] = static_cast<u8>(i * 11);
	HostLocalUpload u = Open(0x01, 0, 64, 0, 0, 8, 8);
	const std::vector<u8> expected = ReferenceUpload(u, std::vector<u8>(data, data + 192), 24);
	UploadHostLocal(u, data, 192);
	EXPECT_EQ(u.blockWrites, 1u);
	EXPECT_FALSE(u.open);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
	munmap(pages, 2 * page);
}

// The registers cannot give such rectangles, but a savestate can: they write nothing and close the upload.
TEST_F(HostLocalTest, RectanglesTheRegistersCannotGiveAreNotWritten)
{
	struct Case
	{
		const char* what;
		u32 dsax, width, endX, x;
	};
	const Case cases[] = {
		{"an end far past the corner", 0, 64, 0xFFFFFFF0, 0}, {"a width of 13 bits", 0, 0x2000, 0x2000, 0},
		{"a corner of 12 bits", 0x800, 8, 0x808, 0x800},      {"the next pixel left of the corner", 8, 8, 16, 0},
		{"the next pixel right of the end", 0, 8, 8, 9},
	};
	GuardedBytes guarded(4096);
	const std::vector<u8> data = RandomBytes(4096, 63);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SetUp();
		for (const u32 psm : {0x00u, 0x01u, 0x14u})
		{
			HostLocalUpload u = Open(psm, 0, 64, 0, 0, 64, 64);
			u.dsax = c.dsax;
			u.width = c.width;
			u.endX = c.endX;
			u.x = c.x;
			UploadHostLocal(u, guarded.Place(data.data(), data.size()), static_cast<u32>(data.size()));
			EXPECT_FALSE(u.open);
			EXPECT_EQ(u.pixelWrites + u.blockWrites, 0u);
			EXPECT_EQ(UploadLeftoverBytes(), 0u);
		}
		EXPECT_TRUE(std::all_of(GsLocalMemory, GsLocalMemory + GsMemorySize, [](u8 b) { return b == 0; }));
	}
}

TEST_F(HostLocalTest, RectangleAddresses)
{
	struct Case
	{
		s32 psm, bp, x, y, w, h, bw;
		s32 start, end;
	};
	const Case cases[] = {
		// Depth formats count whole pages.
		{0x30, 0, 0, 0, 64, 1, 64, 0, 256 * 32},
		{0x30, 5, 0, 0, 64, 1, 64, 256 * 5, 256 * (5 + 32)},
		{0x30, 0, 0, 0, 65, 1, 64, 0, 256 * 64},
		{0x32, 0, 0, 32, 64, 64, 128, 0, 256 * 32 * 3},
		// Others from the first and the last pixel.
		{0x00, 0, 0, 0, 64, 32, 64, 0, 8192},
		{0x02, 0, 0, 0, 64, 64, 64, 0, 8192},
		{0x13, 0, 0, 0, 128, 64, 128, 0, 8192},
		{0x14, 0, 0, 0, 128, 128, 128, 0, 8192},
		{0x00, 1, 0, 0, 1, 1, 64, 256, 260},
		{0x14, 0, 1, 0, 1, 1, 128, 4, 4},
	};
	for (const Case& c : cases)
	{
		const GsMemoryRange r = GetRectMemAddress(c.psm, c.bp, c.x, c.y, c.w, c.h, c.bw);
		EXPECT_EQ(r.start, c.start) << c.psm << " " << c.w << "x" << c.h;
		EXPECT_EQ(r.end, c.end) << c.psm << " " << c.w << "x" << c.h;
	}
	EXPECT_TRUE(LastLog.empty());
	const GsMemoryRange bad = GetRectMemAddress(0x05, 0, 0, 0, 8, 8, 64);
	EXPECT_EQ(bad.start, 0);
	EXPECT_EQ(bad.end, 0x400000);
	EXPECT_EQ(LastLog, "Brisel: Bad psm 0x5.");
}
} // namespace
