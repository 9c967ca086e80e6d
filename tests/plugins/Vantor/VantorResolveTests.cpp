// The resolve of a target's image into GS memory, byte for byte against the per-pixel reference.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTargetCache.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "ResolveReference.h"
#include "VantorDevice.h"
#include "targets/TargetResolve.h"

namespace
{
class ResolveTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::vector<u8> blocks, bilinear;
		InitBlockTables(blocks, bilinear, true);
		// The tests count their own write-backs; earlier tests of the program leave theirs.
		ResolveCount = 0;
	}
	void TearDown() override
	{
		AaShiftX = AaShiftY = 0;
		ResolveCount = 0;
	}

	// W x H random texels for a target of fbw x rows GS pixels at the shifts; 16-bit depth texels keep their
	// upper half zero, as depth targets hold them, unless told otherwise.
	static std::vector<u8> Texels(s32 fbw, s32 rows, u32 seed, bool zeroUpperHalf)
	{
		const size_t count = static_cast<size_t>(fbw << AaShiftX) * (rows << AaShiftY);
		std::vector<u8> pixels(count * 4);
		std::mt19937 random(seed);
		for (size_t i = 0; i < count; ++i)
		{
			u32 v = static_cast<u32>(random());
			if (zeroUpperHalf)
				v &= 0xFFFF;
			std::memcpy(&pixels[i * 4], &v, 4);
		}
		return pixels;
	}

	static std::vector<u8> RandomMemory(u32 seed)
	{
		std::vector<u8> memory(GsMemorySize);
		std::mt19937 random(seed);
		for (u8& b : memory)
			b = static_cast<u8>(random());
		return memory;
	}
};

TEST_F(ResolveTest, EveryRoutineEqualsThePerPixelReference)
{
	const u32 formats[] = {PSMCT32, PSMCT16, PSMCT16S, PSMT32Z, PSMT16Z, PSMT16SZ, PSMCT24, PSMT24Z};
	const u32 masks[] = {0, 0xFF000000, 0x00FF00FF};
	const u32 shifts[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 2}};
	const std::vector<u8> before = RandomMemory(1);
	std::vector<u8> expected(GsMemorySize);
	int cases = 0;
	for (u32 psm : formats)
		for (u32 fbm : masks)
			for (const auto& shift : shifts)
				for (s32 rows : {64, 37})
				{
					SCOPED_TRACE("psm 0x" + std::to_string(psm) + " fbm " + std::to_string(fbm) + " shifts " +
								 std::to_string(shift[0]) + "," + std::to_string(shift[1]) + " rows " +
								 std::to_string(rows));
					AaShiftX = shift[0];
					AaShiftY = shift[1];
					const s32 fbw = 128, fbp = 0x60;
					const std::vector<u8> pixels = Texels(fbw, rows, psm + fbm + rows, true);
					std::memcpy(GsLocalMemory, before.data(), GsMemorySize);
					ResolveReference(fbp, fbw, pixels.data(), rows, psm, fbm, AaShiftX, AaShiftY);
					std::memcpy(expected.data(), GsLocalMemory, GsMemorySize);
					std::memcpy(GsLocalMemory, before.data(), GsMemorySize);
					ResolveTargetToMemory(fbp, fbw, pixels.data(), rows, psm, fbm);
					ASSERT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
					++cases;
				}
	EXPECT_EQ(cases, 8 * 3 * 4 * 2);
}

TEST_F(ResolveTest, SixteenBitDepthTexelsGoInAsTheyAre)
{
	// Upper halves set: they land on the halfword 8 pixels to the right, as the value is written unchanged.
	const s32 fbw = 64, rows = 8;
	const std::vector<u8> pixels = Texels(fbw, rows, 9, false);
	std::memset(GsLocalMemory, 0, GsMemorySize);
	ResolveReference(0, fbw, pixels.data(), rows, PSMT16Z, 0, 0, 0);
	const std::vector<u8> expected(GsLocalMemory, GsLocalMemory + GsMemorySize);
	std::memset(GsLocalMemory, 0, GsMemorySize);
	ResolveTargetToMemory(0, fbw, pixels.data(), rows, PSMT16Z, 0);
	EXPECT_EQ(std::memcmp(GsLocalMemory, expected.data(), GsMemorySize), 0);
	u32 first, second;
	std::memcpy(&first, &pixels[0], 4);
	std::memcpy(&second, &pixels[8 * 4], 4);
	EXPECT_EQ(ReadPixel_PSMT16Z(GsLocalMemory, 0, 0, 0, fbw), first & 0xFFFF);
	EXPECT_EQ(ReadPixel_PSMT16Z(GsLocalMemory, 8, 0, 0, fbw), ((second & 0xFFFF) | (first >> 16)) & 0xFFFF);
}

TEST_F(ResolveTest, EdgesOfTheRoutines)
{
	// A 640 x 448 PSMCT32 target at block 0 writes exactly the first 640 x 448 x 4 bytes and marks them dirty.
	{
		const std::vector<u8> pixels = Texels(640, 448, 3, false);
		std::memset(GsLocalMemory, 0xA5, GsMemorySize);
		TargetCacheCalls().clear();
		ResolveTargetToMemory(0, 640, pixels.data(), 448, PSMCT32, 0);
		s32 lastWritten = -1;
		for (s32 i = 0; i < static_cast<s32>(GsMemorySize); ++i)
			if (GsLocalMemory[i] != 0xA5)
				lastWritten = i;
		EXPECT_EQ(lastWritten, 1146880 - 1);
		bool untouched = true;
		for (u32 i = 1146880; i < GsMemorySize; ++i)
			untouched &= GsLocalMemory[i] == 0xA5;
		EXPECT_TRUE(untouched);
		EXPECT_EQ(TargetCacheCalls(), (std::vector<TargetCacheCall>{{"dirty", 0, 1146880}}));
		EXPECT_EQ(ResolveCount, 2);
	}
	// Rows that would run past 4 MB stop at the last whole row: from page 500, 12 pages are left, one row of the
	// 10 pages a 640-pixel row needs: rows 0-31. Row 32 would lie in pages 510-519, past the end.
	{
		const std::vector<u8> pixels = Texels(640, 64, 4, false);
		std::memset(GsLocalMemory, 0, GsMemorySize + GsMemoryGuardSize);
		ResolveTargetToMemory(500 * 32, 640, pixels.data(), 64, PSMCT32, 0);
		for (u32 i = GsMemorySize; i < GsMemorySize + GsMemoryGuardSize; ++i)
			ASSERT_EQ(GsLocalMemory[i], 0) << i;
		for (u32 i = 0; i < 500 * 8192; ++i)
			ASSERT_EQ(GsLocalMemory[i], 0) << i;
		u32 v;
		std::memcpy(&v, &pixels[(31 * 640 + 639) * 4], 4);
		const u32 halved = (v & 0x00FFFFFF) | (((v >> 24) + 1) >> 1) << 24; // colour targets hold alpha doubled
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 639, 31, 500 * 32, 640), halved);
	}
	// The 16-bit packing, and an odd last row that keeps the row below it.
	{
		std::vector<u8> pixels(64 * 3 * 4, 0);
		const u8 white[4] = {255, 255, 255, 128}, red[4] = {255, 0, 0, 127};
		std::memcpy(&pixels[0], white, 4);
		std::memcpy(&pixels[4], red, 4);
		std::memset(GsLocalMemory, 0x5A, GsMemorySize);
		ResolveTargetToMemory(0, 64, pixels.data(), 3, PSMCT16, 0);
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, 0, 0, 0, 64), 0xFFFFu);
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, 1, 0, 0, 64), 0x001Fu);
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, 0, 2, 0, 64), 0u);
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, 0, 3, 0, 64), 0x5A5Au);
	}
	// Anti-aliasing 2x: GS pixels 0 and 1 take texels 1 and 2.
	{
		AaShiftX = 1;
		std::vector<u8> pixels(128 * 2 * 4, 0);
		for (u32 t = 0; t < 4; ++t)
			pixels[t * 4] = static_cast<u8>(t + 1);
		ResolveTargetToMemory(0, 64, pixels.data(), 2, PSMCT32, 0);
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 0, 0, 0, 64), 2u);
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 1, 0, 0, 64), 3u);
		// Alpha 0x80 (255 in the target) and 0x40 go back as they came.
		const u8 alphas[4][4] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 128}, {0, 0, 0, 128}};
		AaShiftX = 0;
		std::memcpy(pixels.data(), alphas, sizeof(alphas));
		ResolveTargetToMemory(0, 64, pixels.data(), 2, PSMCT32, 0);
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 0, 0, 0, 64), 0x80000000u);
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 2, 0, 0, 64), 0x40000000u);
		AaShiftX = 0;
	}
	// A format without a routine writes nothing and still counts.
	{
		const std::vector<u8> pixels = Texels(64, 8, 5, false);
		std::memset(GsLocalMemory, 0x11, GsMemorySize);
		ResolveCount = 0;
		testing::internal::CaptureStdout();
		ResolveTargetToMemory(0, 64, pixels.data(), 8, PSMT8, 0);
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(ResolveCount, 2);
		bool untouched = true;
		for (u32 i = 0; i < GsMemorySize; i += 97)
			untouched &= GsLocalMemory[i] == 0x11;
		EXPECT_TRUE(untouched);
	}
}
} // namespace
