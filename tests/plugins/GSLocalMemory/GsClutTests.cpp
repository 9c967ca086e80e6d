/*
 * Checks how palettes are loaded from emulated GS memory into the ClutCopy buffer, read back,
 * compared and applied to indexed texels. The load tests write recognisable entries into
 * GsLocalMemory, run WriteClut, then inspect ClutCopy at byte offsets worked out independently of
 * the loader. GsLocalMemory, ClutCopy and the log hook are globals, so the fixture resets them
 * before each test, and tests that loop over cases reset them again. The texel conversion test
 * uses its own palettes and source bytes instead.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GsClut.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
std::vector<std::string> Logged;
void RecordLog(const char* fmt, ...)
{
	// Messages longer than 255 characters are cut to fit, so an expected text must be shorter than
	// that.
	char text[256];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	Logged.push_back(text);
}

// Takes a byte offset into ClutCopy, not an entry number; memcpy keeps the read valid whatever the
// alignment.
u16 Half(u32 byte)
{
	u16 v;
	std::memcpy(&v, ClutCopy + byte, 2);
	return v;
}

u32 Word(u32 byte)
{
	u32 v;
	std::memcpy(&v, ClutCopy + byte, 4);
	return v;
}

// Entry e of a CSM1 CLUT as the console arranges it in its blocks.
u32 EntryX(u32 e)
{
	// Entry 20 gives x = 4 + 8 = 12 and y = 0, while entry 200 gives x = 0 and y = 1 + 12 = 13.
	return (e & 7) + 8 * ((e >> 4) & 1);
}
u32 EntryY(u32 e)
{
	return ((e >> 3) & 1) + 2 * (e >> 5);
}

class GsClutTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::memset(GsLocalMemory, 0, sizeof(GsLocalMemory));
		// The fill differs from zeroed GS memory and from every stored entry, so bytes a load
		// leaves alone stay recognisable.
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = 0xEE;
		Logged.clear();
		GsMemoryLogError = &RecordLog;
	}
	// 256 entries at cbp in the CSM1 arrangement: 16-bit entries 0x1000 + e, 32-bit 0xC0000000 + e.
	void Store16(u32 cbp)
	{
		for (u32 e = 0; e < 256; ++e)
			WritePixelRel_PSMCT16(GsLocalMemory + 256 * cbp, EntryX(e), EntryY(e), 0x1000 + e, 64);
	}
	void Store32(u32 cbp)
	{
		for (u32 e = 0; e < 256; ++e)
			WritePixelRel_PSMCT32(GsLocalMemory + 256 * cbp, EntryX(e), EntryY(e), 0xC0000000 + e, 64);
	}
	static ClutLoadParams Csm1(u32 cbp, u32 texturePsm, u32 cpsm, u32 csa)
	{
		return {cbp, texturePsm, cpsm, 0, csa, 0, 0, 0};
	}
};

TEST_F(GsClutTest, Csm1ThirtyTwoBitEntriesFollowTheCsa)
{
	Store32(0x300);
	EXPECT_TRUE(WriteClut(Csm1(0x300, 0x14, 0, 3)));
	for (u32 e = 0; e < 16; ++e)
		EXPECT_EQ(Word(64 * 3 + 4 * e), 0xC0000000 + e) << e;
	// A 0x14 texture loads 16 entries, 64 bytes here, so the next group must still hold the fill.
	EXPECT_EQ(Word(64 * 3 + 64), 0xEEEEEEEEu);
	EXPECT_TRUE(WriteClut(Csm1(0x300, 0x13, 0, 1)));
	// 256 four-byte entries starting at byte 64 end at byte 1088, past the first kilobyte.
	for (u32 e = 0; e < 256; ++e)
		ASSERT_EQ(Word(64 + 4 * e), 0xC0000000 + e) << e;
	// The compare functions return true when something differs, so false means the palette is
	// unchanged.
	EXPECT_FALSE(CompareClutMemory32(1, 1024, GsLocalMemory + 256 * 0x300));
	EXPECT_FALSE(CompareClutCopy32(1, 1024, reinterpret_cast<const u32*>(ClutCopy + 64)));
	WritePixelRel_PSMCT32(GsLocalMemory + 256 * 0x300, EntryX(200), EntryY(200), 0, 64);
	EXPECT_TRUE(CompareClutMemory32(1, 1024, GsLocalMemory + 256 * 0x300));
	// Entry 200 was just cleared, but 64 bytes cover entries 0-15 only, which still match.
	EXPECT_FALSE(CompareClutMemory32(1, 64, GsLocalMemory + 256 * 0x300));
}

TEST_F(GsClutTest, SixteenEntriesAtCsaTwentyFillOnlyTheHighHalvesOfGroupFour)
{
	Store16(0x40);
	EXPECT_TRUE(WriteClut(Csm1(0x40, 0x14, 2, 20)));
	for (u32 byte = 0; byte < ClutCopySize; byte += 2)
	{
		// CSA 20 is 16 + 4: group 4 starts at byte 256, and the extra 16 selects the upper half of
		// each word. Byte 262 therefore holds entry (262 - 256) / 4 = 1.
		const bool written = byte >= 64 * 4 && byte < 64 * 5 && (byte & 2);
		ASSERT_EQ(Half(byte), written ? 0x1000 + (byte - 256) / 4 : 0xEEEE) << byte;
	}
	u16 entries[16];
	// The first argument is a size in bytes: 32 for sixteen 16-bit entries.
	GetClut16(32, entries, 20);
	for (u32 e = 0; e < 16; ++e)
		EXPECT_EQ(entries[e], 0x1000 + e) << e;
	EXPECT_FALSE(CompareClutCopy16(32, entries, 20));
	EXPECT_FALSE(CompareClutMemory16(20, 32, GsLocalMemory + 256 * 0x40));
}

// Where a 256-entry load should land, as two runs of 128 entries, each spanning eight 64-byte
// groups.
struct FullClutCase
{
	u32 csa;
	u32 firstGroup;
	bool firstHigh; // the first 128 entries in the high halves
	u32 secondGroup;
	bool secondHigh;
};

TEST_F(GsClutTest, FullSixteenBitClutsRunThroughTheHalves)
{
	const FullClutCase cases[] = {
		// Low halves of groups 8-15, then high halves of 0-7.
		{8, 8, false, 0, true},
		// High halves of groups 4-19: into the second kilobyte.
		{20, 4, true, 12, true},
	};
	for (const FullClutCase& c : cases)
	{
		SCOPED_TRACE(c.csa);
		// The fixture runs once per test, so each case resets memory itself, or the previous
		// case's entries could hide a missing write.
		SetUp();
		Store16(0x80);
		ASSERT_TRUE(WriteClut(Csm1(0x80, 0x13, 0xA, c.csa)));
		for (u32 e = 0; e < 256; ++e)
		{
			const bool second = e >= 128;
			const u32 group = (second ? c.secondGroup : c.firstGroup) + (e % 128) / 16;
			// With CSA 8, entry 130 is in the second run: group 0, slot 2, high half, so byte 0 +
			// 8 + 2 = 10.
			const u32 byte = 64 * group + 4 * (e % 16) + ((second ? c.secondHigh : c.firstHigh) ? 2 : 0);
			ASSERT_EQ(Half(byte), 0x1000 + e) << e;
		}
		std::vector<u16> entries(256);
		GetClut16(512, entries.data(), c.csa);
		for (u32 e = 0; e < 256; ++e)
			ASSERT_EQ(entries[e], 0x1000 + e) << e;
		EXPECT_FALSE(CompareClutCopy16(512, entries.data(), c.csa));
		// Changing one bit of the last entry proves the comparison reaches the end of the palette.
		entries[255] ^= 1;
		EXPECT_TRUE(CompareClutCopy16(512, entries.data(), c.csa));
		EXPECT_FALSE(CompareClutMemory16(c.csa, 512, GsLocalMemory + 256 * 0x80));
		// Entry 130 lies in the second run, so the memory comparison must follow the switch of
		// halves or groups to notice it.
		WritePixelRel_PSMCT16(GsLocalMemory + 256 * 0x80, EntryX(130), EntryY(130), 0, 64);
		EXPECT_TRUE(CompareClutMemory16(c.csa, 512, GsLocalMemory + 256 * 0x80));
	}
}

TEST_F(GsClutTest, Csm2ReadsARowOfABuffer)
{
	// A 640-wide buffer at block 0x100; the CLUT is 16 entries of row 37 from column 100.
	for (u32 i = 0; i < 16; ++i)
		WritePixelRel_PSMCT32(GsLocalMemory + 256 * 0x100, 100 + i, 37, 0xAB000000 + i, 640);
	// The fourth value selects CSM2; after it come CSA 2 (byte 128), the buffer width, and the
	// column and row of the first entry.
	EXPECT_TRUE(WriteClut({0x100, 0x14, 0, 1, 2, 640, 100, 37}));
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(Word(128 + 4 * i), 0xAB000000 + i) << i;

	for (u32 i = 0; i < 256; ++i)
		WritePixelRel_PSMCT16S(GsLocalMemory + 256 * 0x100, 16 + i, 70, 0x2000 + i, 640);
	EXPECT_TRUE(WriteClut({0x100, 0x13, 0xA, 1, 8, 640, 16, 70}));
	// Four bytes apart from CSA 8; at the end of the first kilobyte on at byte 2.
	for (u32 i = 0; i < 128; ++i)
		ASSERT_EQ(Half(64 * 8 + 4 * i), 0x2000 + i) << i;
	for (u32 i = 128; i < 256; ++i)
		ASSERT_EQ(Half(2 + 4 * (i - 128)), 0x2000 + i) << i;
	EXPECT_TRUE(Logged.empty());
}

TEST_F(GsClutTest, Csm2ClutsPastTheEndOfMemoryAreRefused)
{
	struct Case
	{
		u32 cpsm, cbw, cou, cov;
	};
	// The last entry lies past 4 MB: a far row of a wide buffer near the top of memory.
	for (const Case& c : {Case{0, 2048, 0, 1000}, Case{2, 2048, 0, 1000}, Case{0xA, 1024, 1000, 900}})
	{
		SCOPED_TRACE(c.cpsm);
		SetUp();
		EXPECT_FALSE(WriteClut({0x3F00, 0x13, c.cpsm, 1, 0, c.cbw, c.cou, c.cov}));
		EXPECT_EQ(Logged, std::vector<std::string>{"texClutWrite out of bounds."});
		// A refused load must leave the whole copy as it was, with no partial write.
		for (u32 i = 0; i < ClutCopySize; ++i)
			ASSERT_EQ(ClutCopy[i], 0xEE) << i;
	}
}

TEST_F(GsClutTest, IndexedTexelsBecomeColours)
{
	std::vector<u32> clut(256);
	std::vector<u16> clut16(256);
	for (u32 i = 0; i < 256; ++i)
	{
		clut[i] = 0xFF000000 | i * 3;
		clut16[i] = static_cast<u16>(0x8000 | i);
	}
	const u32 n = static_cast<u32>(MemoryTextureWidth);
	// Two rows of source, each 4 * n bytes whatever the format; the texel count per row in the
	// cases follows from that.
	std::vector<u8> src(4 * n * 2);
	for (u32 i = 0; i < src.size(); ++i)
		src[i] = static_cast<u8>(i * 7 + 1);
	struct Case
	{
		u32 psm, texels;
	};
	for (const Case& c : {Case{0x13, 4 * n}, Case{0x14, 8 * n}, Case{0x1b, n}, Case{0x24, n}, Case{0x2c, n}})
	{
		SCOPED_TRACE(c.psm);
		std::vector<u32> out(2 * c.texels + 1, 0x12345678);
		std::vector<u16> out16(2 * c.texels + 1, 0x1234);
		ClutIndexedToColor32(c.psm, out.data(), clut.data(), 2, src.data());
		ClutIndexedToColor16(c.psm, out16.data(), clut16.data(), 2, src.data());
		for (u32 t = 0; t < 2 * c.texels; ++t)
		{
			u32 index;
			switch (c.psm)
			{
				// For texel 0 of the last three formats the byte is src[3] = 22 = 0x16, giving
				// index 22 for 0x1b, 6 for 0x24 and 1 for 0x2c. In 0x14 the even texel takes the
				// low nibble.
				case 0x13: index = src[t]; break;
				case 0x14: index = (t & 1) ? src[t / 2] >> 4 : src[t / 2] & 0xF; break;
				case 0x1b: index = src[4 * t + 3]; break;
				case 0x24: index = src[4 * t + 3] & 0xF; break;
				default: index = src[4 * t + 3] >> 4; break;
			}
			ASSERT_EQ(out[t], clut[index]) << t;
			ASSERT_EQ(out16[t], clut16[index]) << t;
		}
		// The spare word behind the two rows shows that the conversion does not write past its
		// output.
		EXPECT_EQ(out[2 * c.texels], 0x12345678u);
	}
	// Format 0x00 has no palette index, so the call must leave the output alone.
	std::vector<u32> untouched(8, 7);
	ClutIndexedToColor32(0x00, untouched.data(), clut.data(), 1, src.data());
	EXPECT_EQ(untouched[0], 7u);
}
} // namespace
