// Writing targets back into GS memory, checked against the pixel addressing of the memory library; surfaces are
// plain arrays standing for the locked read-back copies.

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "BriselDevice.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "ResolveWriters.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

struct Marked
{
	s32 start, end;
};
std::vector<Marked> marked;

class TargetResolveTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		savedFormat = renderTargetFormat;
		savedX = aaShiftX;
		savedY = aaShiftY;
		renderTargetFormat = D3DFMT_A8R8G8B8;
		aaShiftX = aaShiftY = 0;
		resolveCounts = {};
		resolveCount = 0;
		marked.clear();
		savedMark = MarkMemoryTexturesDirty;
		MarkMemoryTexturesDirty = [](s32 start, s32 end) { marked.push_back({start, end}); };
		std::mt19937 random(7);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = random();
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
	}
	void TearDown() override
	{
		renderTargetFormat = savedFormat;
		aaShiftX = savedX;
		aaShiftY = savedY;
		MarkMemoryTexturesDirty = savedMark;
		// The write-backs counted here would make a later test's whole resolves only mark.
		resolveCount = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
	}
	D3DFORMAT savedFormat;
	s32 savedX, savedY;
	void (*savedMark)(s32, s32);
};

// The GS-memory unit (word or halfword) of pixel (x, y), found through the memory library's own addressing.
u32 Unit(u32 psm, s32 x, s32 y, u32 fbp, s32 fbw)
{
	const s32 index = PixelIndexTable[psm](x, y, fbp, static_cast<u32>(fbw));
	if (psm & 2)
	{
		u16 v;
		std::memcpy(&v, GsLocalMemory + 2 * index, 2);
		return v;
	}
	u32 v;
	std::memcpy(&v, GsLocalMemory + 4 * index, 4);
	return v;
}

u32 IntValue(u32 psm, u32 s)
{
	if (psm == PSMT16Z || psm == PSMT16SZ)
		return s & 0xffff;
	return (psm & 2) ? Rgba5551(s) : s;
}

TEST_F(TargetResolveTest, WrittenBitsFollowTheFormatAndTheMask)
{
	struct Case
	{
		u32 psm, fbm, written;
	} cases[] = {
		{PSMCT32, 0, 0xffffffff},       {PSMCT32, 0xff000000, 0x00ffffff},
		{PSMCT24, 0, 0x00ffffff},       {PSMT24Z, 0x000000ff, 0x00ffff00},
		{PSMT32Z, 0, 0xffffffff},       {PSMCT16, 0x80000000, 0x7fff},
		{PSMCT16S, 0x00f8f8f8, 0x8000}, {PSMT16Z, 0, 0xffff},
	};
	for (const Case& c : cases)
		EXPECT_EQ(ResolveWrittenBits(c.psm, c.fbm), c.written) << std::hex << c.psm << " " << c.fbm;
}

// Every format: 4 bands and 5 single rows of a 128-pixel target land at the library's addresses of their
// pixels, with the bits outside the mask kept.
TEST_F(TargetResolveTest, EveryFormatLandsInItsLayoutUnderItsMask)
{
	const s32 fbw = 128, height = 37;
	const u32 fbp = 0x100;
	std::vector<u32> surface(fbw * height);
	std::mt19937 random(3);
	for (u32& s : surface)
		s = random();
	for (u32 psm : {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT32Z, PSMT24Z, PSMT16Z, PSMT16SZ})
		for (u32 fbm : {0u, 0x0f0f00ffu, 0x80000000u})
		{
			std::vector<u32> before(fbw * height);
			for (s32 y = 0; y < height; ++y)
				for (s32 x = 0; x < fbw; ++x)
					before[y * fbw + x] = Unit(psm, x, y, fbp, fbw);
			resolveCounts = {};
			ResolveToMemory(fbp, {fbw * 4, surface.data()}, fbw, height, psm, fbm);
			EXPECT_EQ(resolveCounts.bands, 4u);
			EXPECT_EQ(resolveCounts.rows, 5u);
			const u32 written = ResolveWrittenBits(psm, fbm);
			s32 wrong = 0;
			for (s32 y = 0; y < height; ++y)
				for (s32 x = 0; x < fbw; ++x)
				{
					const u32 old = before[y * fbw + x];
					const u32 want = (old & ~written) | (IntValue(psm, surface[y * fbw + x]) & written);
					if (Unit(psm, x, y, fbp, fbw) != want && wrong++ < 3)
						ADD_FAILURE() << std::hex << "psm " << psm << " fbm " << fbm << " at " << std::dec << x << ","
									  << y;
				}
			EXPECT_EQ(wrong, 0);
		}
	EXPECT_EQ(resolveCount, 2 * 8 * 3);
}

TEST_F(TargetResolveTest, FloatChannelsBecomeBytesInBandsAndRows)
{
	renderTargetFormat = D3DFMT_A16B16G16R16F;
	const s32 fbw = 64, height = 9;
	// c0 0.5, c1 -1, c2 1.0, c3 1.0 (alpha): red 127, green 0, blue 255, alpha 127.
	std::vector<u16> surface(4 * fbw * height);
	for (size_t i = 0; i < surface.size(); i += 4)
	{
		surface[i] = 0x3800;
		surface[i + 1] = 0xbc00;
		surface[i + 2] = 0x3c00;
		surface[i + 3] = 0x3c00;
	}
	ResolveToMemory(0, {fbw * 8, surface.data()}, fbw, height, PSMCT32, 0);
	for (s32 y : {0, 7, 8})
		for (s32 x : {0, 63})
			EXPECT_EQ(Unit(PSMCT32, x, y, 0, fbw), 0x7f7f00ffu) << x << "," << y;
}

TEST_F(TargetResolveTest, ATargetOf100RowsWrites12BandsAnd4Rows)
{
	std::vector<u32> surface(640 * 100, 0x11223344);
	ResolveToMemory(0, {640 * 4, surface.data()}, 640, 100, PSMCT32, 0);
	EXPECT_EQ(resolveCounts.bands, 12u);
	EXPECT_EQ(resolveCounts.rows, 4u);
	EXPECT_EQ(Unit(PSMCT32, 639, 99, 0, 640), 0x11223344u);
	ASSERT_EQ(marked.size(), 1u);
	EXPECT_EQ(marked[0].start, 0);
	EXPECT_EQ(marked[0].end, Brisel::GetRectMemAddress(PSMCT32, 0, 0, 640, 100, 0, 640).end);
}

TEST_F(TargetResolveTest, RowsPastTheEndOfMemoryAreDropped)
{
	// 64 pixels of 4 bytes a row: a base 512 bytes before the end leaves room for 2 rows.
	std::vector<u32> surface(64 * 32, 0x55555555);
	ResolveToMemory(0x3ffe, {64 * 4, surface.data()}, 64, 32, PSMCT32, 0);
	EXPECT_EQ(resolveCounts.bands, 0u);
	EXPECT_EQ(resolveCounts.rows, 2u);
}

// A buffer at the last page with 32 pages a row runs past the end of memory in its first row: its pixels wrap
// to the start of memory instead of running off the array (AddressSanitizer sees the difference).
TEST_F(TargetResolveTest, ARowPastTheEndWrapsToTheStartOfMemory)
{
	std::vector<u32> surface(2048 * 32, 0xa5a5a5a5);
	ResolveToMemory(0x3fe0, {2048 * 4, surface.data()}, 2048, 32, PSMCT32, 0);
	EXPECT_EQ(resolveCounts.rows, 1u);
	u32 first, last;
	std::memcpy(&first, GsLocalMemory, 4);           // pixel (64, 0): page 512, which is page 0
	std::memcpy(&last, GsLocalMemory + 0x3fe000, 4); // pixel (0, 0)
	EXPECT_EQ(first, 0xa5a5a5a5u);
	EXPECT_EQ(last, 0xa5a5a5a5u);
}

// The antialiased modes read the first sample of each cell (1 << shift samples across and down) in the single
// rows, and 16-bit depth takes one sample in its bands too.
TEST_F(TargetResolveTest, AntialiasedTargetsReadTheFirstSampleOfEachCell)
{
	struct Case
	{
		s32 shiftX, shiftY;
		u32 psm;
		s32 height;
	} cases[] = {
		{1, 0, PSMCT32, 3}, {1, 1, PSMCT32, 3}, {2, 1, PSMCT32, 3},
		{2, 2, PSMCT32, 3}, {1, 0, PSMT16Z, 8}, {1, 1, PSMT16Z, 11},
	};
	for (const Case& c : cases)
	{
		aaShiftX = c.shiftX;
		aaShiftY = c.shiftY;
		const s32 fbw = 64, sw = fbw << c.shiftX, sh = c.height << c.shiftY;
		std::vector<u32> surface(sw * sh);
		for (s32 y = 0; y < sh; ++y)
			for (s32 x = 0; x < sw; ++x)
				surface[y * sw + x] = static_cast<u32>(y << 20 | x << 4 | 0xf000000f);
		ResolveToMemory(0, {sw * 4, surface.data()}, fbw, c.height, c.psm, 0);
		s32 wrong = 0;
		for (s32 y = 0; y < c.height; ++y)
			for (s32 x = 0; x < fbw; ++x)
			{
				const u32 want = IntValue(c.psm, surface[(y << c.shiftY) * sw + (x << c.shiftX)]);
				if (Unit(c.psm, x, y, 0, fbw) != want)
					++wrong;
			}
		EXPECT_EQ(wrong, 0) << c.shiftX << " " << c.shiftY << " psm " << c.psm;
	}
}

TEST_F(TargetResolveTest, AFormatWithoutATargetLayoutWritesNothingButMarksTheRange)
{
	std::vector<u8> before(GsLocalMemory, GsLocalMemory + 0x20000);
	std::vector<u32> surface(64 * 64, 0);
	ResolveToMemory(0, {64 * 4, surface.data()}, 64, 64, PSMT8, 0);
	EXPECT_EQ(std::memcmp(before.data(), GsLocalMemory, before.size()), 0);
	ASSERT_EQ(marked.size(), 1u);
	EXPECT_EQ(marked[0].start, 0);
	EXPECT_EQ(marked[0].end, Brisel::GetRectMemAddress(PSMT8, 0, 0, 64, 64, 0, 64).end);
	EXPECT_EQ(resolveCount, 2);
}

TEST(TargetResolvePlan, PartialRangesPickTheirRows)
{
	struct Case
	{
		s32 start, end;
		bool write;
		u32 base;
		s32 rows, skipRows;
	} cases[] = {
		{0x5a000, 0x118000, true, 0x640, 288, 160}, // from the page row after the start
		{0, 0x118000, true, 0, 448, 0},             // the whole target
		{0, 0x28000, true, 0, 64, 0},               // two page rows above the end
		{0, 0x14000, false, 0, 32, 0},              // one page row: only marked
		{0xf0000, 0x118000, false, 0xf00, 64, 0},   // two page rows from the start: only marked
	};
	for (const Case& c : cases)
	{
		const PartialResolvePlan p = PlanPartialResolve(0, 640, 448, PSMCT32, 0, 0x118000, c.start, c.end);
		EXPECT_EQ(p.write, c.write) << std::hex << c.start << " " << c.end;
		EXPECT_EQ(p.rows, c.rows) << std::hex << c.start << " " << c.end;
		if (c.write)
		{
			EXPECT_EQ(p.base, c.base);
			EXPECT_EQ(p.skipRows, c.skipRows);
		}
	}
	// 16-bit targets hold 64 rows in a page row.
	const PartialResolvePlan p16 = PlanPartialResolve(0, 640, 448, PSMCT16, 0, 0x8c000, 0, 0x28000);
	EXPECT_TRUE(p16.write);
	EXPECT_EQ(p16.rows, 128);
}

TEST(TargetResolvePlan, WholeResolvesOnlyMarkInTheirCases)
{
	EXPECT_FALSE(WholeResolveOnlyMarks(false, 0, 10, 0, 0, 0));
	EXPECT_FALSE(WholeResolveOnlyMarks(true, 1, 0, 0, 0, 0));
	EXPECT_TRUE(WholeResolveOnlyMarks(true, 0, 0, 0, 0, 0));
	EXPECT_TRUE(WholeResolveOnlyMarks(false, 0, 11, 0, 0, 0));
	EXPECT_TRUE(WholeResolveOnlyMarks(false, 0, 0, GameOption_NoTargetResolve, 0, 0));
	EXPECT_TRUE(WholeResolveOnlyMarks(false, 0, 0, 0, 64, 0));
	EXPECT_TRUE(WholeResolveOnlyMarks(false, 0, 0, 0, 0, 64));
}

TEST(TargetResolvePlan, DepthTargetsResolveOnlyWhenDepthWasWrittenAndTested)
{
	struct Case
	{
		DepthResolveInputs in;
		DepthResolveDecision out;
	} cases[] = {
		{{2, 1, 1, 0, 0, false, false}, {true, false, true}},
		{{2, 1, 1, 0, 0, true, false}, {true, false, true}},
		{{2, 1, 1, 0, GameOption_NoDepthResolve, true, false}, {false, true, true}},  // "No depth resolve"
		{{2, 1, 1, 0, GameOption_NoDepthResolve, false, false}, {true, false, true}}, // partial ones still resolve
		{{0, 1, 1, 0, 0, false, false}, {false, true, true}},                         // no depth test lately
		{{2, 0, 1, 0, 0, false, false}, {false, true, false}},                        // no second target
		{{2, 1, 0, 0, 0, false, false}, {false, true, true}},                         // depth not written
		{{2, 1, 1, TargetTemporary, 0, false, true}, {false, false, false}},          // temporary
		{{2, 1, 1, TargetTemporary, 0, true, false}, {false, false, false}},
		{{2, 1, 1, TargetTemporary, 0, true, true}, {false, true, false}},
	};
	s32 i = 0;
	for (const Case& c : cases)
	{
		const DepthResolveDecision d = DecideDepthResolve(c.in);
		EXPECT_EQ(d.real, c.out.real) << i;
		EXPECT_EQ(d.markResolved, c.out.markResolved) << i;
		EXPECT_EQ(d.holdDepth, c.out.holdDepth) << i;
		++i;
	}
}
} // namespace
