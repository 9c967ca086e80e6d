// Brisel's format records, its names for the library's layout tables and block stores, and the block-layout
// textures, checked against the reference model of GS addressing written from the hardware figures.

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "BriselMemory.h"
#include "GsLayoutReference.h"

namespace
{
// The library has a PsmInfo, a PsmInfoTable and an InitBlockTables of its own for the other plug-in.
using namespace Brisel;
using Brisel::InitBlockTables;
using Brisel::PsmInfo;
using Brisel::PsmInfoTable;

// The table test below treats a format number missing from this list as undefined and wants its
// record all zero, so a format added to the library has to be added here as well.
constexpr u32 Formats[13] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT8,   PSMT4,   PSMT8H,
							 PSMT4HL, PSMT4HH, PSMT32Z, PSMT24Z,  PSMT16Z, PSMT16SZ};

// A block texture (and quad texture) of 128 x 512 texels with rows wider than their texels; every byte starts
// as a guard value.
struct TextureImage
{
	// With 4-byte texels a row holds 512 bytes of texels and the pitch is 560, which leaves 48
	// guard bytes after each row.
	explicit TextureImage(s32 texelBytes) : rowBytes(128 * texelBytes), pitch(rowBytes + 48), bytes(pitch * 512, 0xab)
	{
	}
	// The rectangle points into bytes, so it is good only while this image lives.
	LockedRect Rect() { return {pitch, bytes.data()}; }
	// x counts floats, not texels: in a quad texture the four floats of texel x start at 4 * x.
	float Float(s32 x, s32 y) const
	{
		float v;
		std::memcpy(&v, bytes.data() + y * pitch + 4 * x, 4);
		return v;
	}
	// The range is in bytes of row y, with the end excluded.
	bool Untouched(s32 from, s32 to, s32 y) const
	{
		for (s32 i = from; i < to; ++i)
			if (bytes[y * pitch + i] != 0xab)
				return false;
		return true;
	}
	// Members are initialised in the order of declaration, and pitch needs rowBytes just as bytes
	// needs pitch, so these declarations must keep their order.
	s32 rowBytes, pitch;
	std::vector<u8> bytes;
};

class BriselMemoryTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The scale is set before the texture is filled because the float entries are divided by
		// it.
		blockLayoutScale = 512;
		InitBlockTables(block.Rect(), nullptr, BlockTextureR32F);
	}
	TextureImage block{4};
};

TEST_F(BriselMemoryTest, TheTableHoldsTheThirteenFormatsAndNothingElse)
{
	for (u32 psm = 0; psm < 64; ++psm)
	{
		const bool defined = std::find(std::begin(Formats), std::end(Formats), psm) != std::end(Formats);
		if (!defined)
		{
			// Comparing the whole record also covers any field added to PsmInfo later.
			const PsmInfo zero{};
			EXPECT_EQ(std::memcmp(&PsmInfoTable[psm], &zero, sizeof(zero)), 0) << psm;
			continue;
		}
		const PsmInfo& info = PsmInfoTable[psm];
		EXPECT_NE(info.addressAt, nullptr) << psm;
		EXPECT_NE(info.storePixelAt, nullptr) << psm;
		EXPECT_NE(info.loadPixel, nullptr) << psm;
		EXPECT_NE(info.writeHostLocal, nullptr) << psm;
		EXPECT_NE(info.spareOp, nullptr) << psm;
	}
	for (u32 psm : {PSMT8H, PSMT4HL, PSMT4HH, PSMCT24})
	{
		const PsmInfo& a = PsmInfoTable[psm];
		const PsmInfo& b = PsmInfoTable[PSMCT32];
		EXPECT_EQ(a.bitsPerPixel, 32) << psm;
		// The compare stops at storePixelAt, so it relies on PsmInfo declaring the shared geometry
		// before that member and the functions that differ by format from there on.
		EXPECT_EQ(std::memcmp(&a, &b, offsetof(PsmInfo, storePixelAt)), 0) << psm << ": PSMCT32's geometry";
		EXPECT_NE(a.storePixelAt, b.storePixelAt) << psm << ": its own bits of the word";
	}
}

TEST_F(BriselMemoryTest, TheShaderFieldsHaveTheirBitPatterns)
{
	struct Case
	{
		u32 psm;
		// The origins are the bits of floats: a layout's corner in the 128 x 512 texture plus a
		// small offset inside the first texel. 0x3f006666 is 0.5015625, column 64 of 128 plus
		// 0.0015625; 0x3d803333 is about 0.0626, row 32 of 512 plus about 0.0001. The inverse
		// sizes are texture size over page size, for PSMCT32 128 / 64 = 2 and 512 / 32 = 16.
		u32 originU, originV, invU, invV;
		s32 bits;
	};
	const Case cases[] = {
		{PSMCT32, 0x3acccccd, 0x38cccccd, 2, 16, 32}, {PSMT32Z, 0x3f006666, 0x38cccccd, 2, 16, 32},
		{PSMCT16, 0x3acccccd, 0x3d803333, 2, 8, 16},  {PSMCT16S, 0x3f006666, 0x3d803333, 2, 8, 16},
		{PSMT16Z, 0x3acccccd, 0x3e40199a, 2, 8, 16},  {PSMT16SZ, 0x3f006666, 0x3e40199a, 2, 8, 16},
		{PSMT8, 0x3acccccd, 0x3ea00ccd, 1, 8, 8},     {PSMT4, 0x3acccccd, 0x3ee00ccd, 1, 4, 4},
	};
	for (const Case& c : cases)
	{
		const PsmInfo& info = PsmInfoTable[c.psm];
		// Comparing bits makes a difference in the last place of the float fail too.
		EXPECT_EQ(std::bit_cast<u32>(info.originU), c.originU) << c.psm;
		EXPECT_EQ(std::bit_cast<u32>(info.originV), c.originV) << c.psm;
		EXPECT_EQ(info.invPageSizeU, static_cast<float>(c.invU)) << c.psm;
		EXPECT_EQ(info.invPageSizeV, static_cast<float>(c.invV)) << c.psm;
		EXPECT_EQ(info.bitsPerPixel, c.bits) << c.psm;
		EXPECT_EQ(info.pageSizeU * info.invPageSizeU, 1.0f) << c.psm;
	}
}

TEST_F(BriselMemoryTest, PageLayoutsAreTheHardwareOnesThroughEveryName)
{
	// Pixel (8, 0) is the first of the second block, and a block holds 64 words.
	EXPECT_EQ(PageLayout32[0 * 64 + 8], 64u);
	EXPECT_EQ(PageLayout32[1 * 64 + 0], 2u);
	EXPECT_EQ(PageLayout32[31 * 64 + 63], 2047u);
	// The first block of the page is number 24 in BlockOrder32Z, and 24 * 64 = 1536.
	EXPECT_EQ(PageLayout32Z[0], 1536u);
	EXPECT_EQ(PageLayout16[16], 256u);
	EXPECT_EQ(PageLayout16S[16], 256u);
	EXPECT_EQ(PageLayout16[32], 1024u);
	EXPECT_EQ(PageLayout16S[32], 2048u);
	EXPECT_EQ(PageLayout16[16 * 64], 512u);
	EXPECT_EQ(PageLayout16S[16 * 64], 1024u);
	EXPECT_EQ(BlockOrder32Z[0], 24u);
	EXPECT_EQ(BlockOrder16S[2], 16u);

	// This list, psms and reference::Layouts are read with one index, so all three must keep the
	// same order.
	const u32* const pages[8] = {PageLayout32,  PageLayout32Z,  PageLayout16, PageLayout16S,
								 PageLayout16Z, PageLayout16SZ, PageLayout8,  PageLayout4};
	const u32 psms[8] = {PSMCT32, PSMT32Z, PSMCT16, PSMCT16S, PSMT16Z, PSMT16SZ, PSMT8, PSMT4};
	for (int l = 0; l < 8; ++l)
	{
		const reference::Layout& ref = reference::Layouts[l];
		const PsmInfo& info = PsmInfoTable[psms[l]];
		EXPECT_EQ(info.pageLayout, pages[l]);
		for (u32 y = 0; y < ref.pageHeight; ++y)
			for (u32 x = 0; x < ref.pageWidth; ++x)
				ASSERT_EQ(pages[l][y * ref.pageWidth + x], reference::PixelInPage(ref, x, y))
					<< ref.name << x << "," << y;
		// A buffer 64 pixels wide counts one page per row.
		EXPECT_EQ(static_cast<u64>(info.addressAt(0, info.pageHeight, 0, 64)),
				  reference::PixelIndex(ref, 0, ref.pageHeight, 0, 64))
			<< ref.name;
		// The step is one page of 8192 bytes counted in pixels: 2048 at 32 bits, 16384 at 4 bits.
		EXPECT_EQ(static_cast<u32>(info.addressAt(0, info.pageHeight, 0, 64) - info.addressAt(0, 0, 0, 64)),
				  8192u * 8 / ref.bits)
			<< ref.name;
		// The base pointer counts blocks of 256 bytes, so 3 of them add 192 pixels at 32 bits and
		// 1536 at 4 bits, whatever the position in the buffer.
		EXPECT_EQ(info.addressAt(5, 7, 3, 640) - info.offsetIn(5, 7, 640), 3 * 256 * 8 / static_cast<s32>(ref.bits));
	}
}

TEST(BriselBlockTextures, FloatAndQuadFormsFillOnlyTheirTexels)
{
	blockLayoutScale = 512;
	TextureImage block(4), quad(16);
	LockedRect quadRect = quad.Rect();
	InitBlockTables(block.Rect(), &quadRect, BlockTextureR32F);
	EXPECT_EQ(block.Float(1, 0), 1.0f / 512);
	EXPECT_EQ(block.Float(0, 32), 0.0f);
	// Entries are in 32-bit words before scaling: PSMCT16 pixel (1, 0) has index 2, and 2 * 16 /
	// 32 is word 1.
	EXPECT_EQ(block.Float(1, 32), 2.0f * 16 / 32 / 512);
	EXPECT_EQ(block.Float(64, 0), 1536.0f / 512) << "PSMZ32 beside PSMCT32";
	EXPECT_EQ(block.Float(1, 224), static_cast<float>(PageLayout4[1] * 4.0 / 32 / 512)) << "PSMT4";
	for (s32 y = 0; y < 512; ++y)
	{
		ASSERT_TRUE(block.Untouched(block.rowBytes, block.pitch, y)) << "row padding " << y;
		ASSERT_TRUE(quad.Untouched(quad.rowBytes, quad.pitch, y)) << "row padding " << y;
		// The last layout, PSMT4, starts at row 224 and is 128 rows high, so nothing is written
		// from row 352 on.
		if (y >= 352)
		{
			ASSERT_TRUE(block.Untouched(0, block.rowBytes, y)) << y;
			ASSERT_TRUE(quad.Untouched(0, quad.rowBytes, y)) << y;
		}
	}
	// The quad texel of PSMCT32's last column wraps to column 0; of its last row to row 0.
	auto quadFloat = [&](s32 x, s32 y, s32 i) { return quad.Float(4 * x + i, y); };
	// The four floats of a quad texel are the entry itself, its right neighbour, the one below and
	// the one below right.
	EXPECT_EQ(quadFloat(63, 0, 0), block.Float(63, 0));
	EXPECT_EQ(quadFloat(63, 0, 1), block.Float(0, 0));
	EXPECT_EQ(quadFloat(63, 0, 2), block.Float(63, 1));
	EXPECT_EQ(quadFloat(63, 0, 3), block.Float(0, 1));
	// Row 31 is the last of PSMCT32's page; the entry below it comes from row 0, not from row 32,
	// where PSMCT16 begins.
	EXPECT_EQ(quadFloat(5, 31, 2), block.Float(5, 0));

	// Copies are needed because the second call writes into the same two buffers.
	const std::vector<u8> first = block.bytes, firstQuad = quad.bytes;
	InitBlockTables(block.Rect(), &quadRect, BlockTextureR32F);
	EXPECT_EQ(block.bytes, first) << "a second call writes the same bytes";
	EXPECT_EQ(quad.bytes, firstQuad);
}

TEST(BriselBlockTextures, TheSixteenBitFormKeepsTwoEntriesATexelInTheFirstHalfOfEachRow)
{
	TextureImage block(4);
	InitBlockTables(block.Rect(), nullptr, BlockTextureG16R16);
	// x counts 16-bit entries, so the 128 entries of a row take 256 of its 512 texel bytes.
	auto entry = [&](s32 x, s32 y)
	{
		u16 v;
		std::memcpy(&v, block.bytes.data() + y * block.pitch + 2 * x, 2);
		return v;
	};
	EXPECT_EQ(entry(8, 0), 64u) << "unscaled";
	EXPECT_EQ(entry(64, 0), 1536u) << "PSMZ32 at 16-bit position 64";
	EXPECT_EQ(entry(5, 32 + 3), PageLayout16[3 * 64 + 5]);
	EXPECT_EQ(entry(127, 224 + 127), PageLayout4[127 * 128 + 127]);
	for (s32 y = 0; y < 512; ++y)
		ASSERT_TRUE(block.Untouched(block.rowBytes / 2, block.pitch, y)) << y;
}

// The block stores against a scalar model built from the column tables.
void ReferenceStore(u8* dst, const u8* src, s32 pitch, s32 bits, u32 mask)
{
	// Whatever the format, a block is 256 bytes: 8 x 8, 16 x 8, 16 x 16 or 32 x 16 pixels.
	const s32 w = bits == 32 ? 8 : bits == 4 ? 32 : 16, h = bits >= 16 ? 8 : 16;
	const u32* columns = bits == 32   ? ColumnOrder32
						 : bits == 16 ? ColumnOrder16
						 : bits == 8  ? ColumnOrder8
									  : ColumnOrder4;
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
		{
			const u32 unit = columns[y * w + x];
			const u8* row = src + y * pitch;
			if (bits == 32)
			{
				u32 s, d;
				std::memcpy(&s, row + 4 * x, 4);
				std::memcpy(&d, dst + 4 * unit, 4);
				// Bits set in the mask come from the source, the others keep what the block held.
				// The narrower formats ignore the mask.
				d = (d & ~mask) | (s & mask);
				std::memcpy(dst + 4 * unit, &d, 4);
			}
			else if (bits == 16)
				std::memcpy(dst + 2 * unit, row + 2 * x, 2);
			else if (bits == 8)
				dst[unit] = row[x];
			else
			{
				// The even pixel of a byte is its low nibble, in the source as in the block; the
				// other nibble of the destination byte must survive.
				const u8 v = (row[x / 2] >> (4 * (x & 1))) & 15;
				dst[unit / 2] =
					static_cast<u8>((unit & 1) ? (dst[unit / 2] & 0x0f) | v << 4 : (dst[unit / 2] & 0xf0) | v);
			}
		}
}

TEST(BriselBlockStores, EveryMemberEqualsTheColumnModel)
{
	// The fixed seed gives the same bytes on each run, so a failure can be repeated.
	std::mt19937 random(7);
	alignas(16) static u8 source[16 * 64 + 32];
	alignas(16) static u8 got[256];
	alignas(16) static u8 want[256];
	struct Member
	{
		const char* name;
		s32 bits;
		bool aligned;
		// Each member fills just one of the two pointers, and the loop calls the one that is set.
		void (*plain)(u8*, const u8*, s32);
		void (*masked)(u8*, const u8*, s32, u32);
	};
	const Member members[] = {
		{"StoreBlock32", 32, true, nullptr, &StoreBlock32}, {"StoreBlock32U", 32, false, nullptr, &StoreBlock32U},
		{"StoreBlock16", 16, true, &StoreBlock16, nullptr}, {"StoreBlock16U", 16, false, &StoreBlock16U, nullptr},
		{"StoreBlock8", 8, true, &StoreBlock8, nullptr},    {"StoreBlock8U", 8, false, &StoreBlock8U, nullptr},
		{"StoreBlock4", 4, true, &StoreBlock4, nullptr},    {"StoreBlock4U", 4, false, &StoreBlock4U, nullptr},
	};
	for (const Member& m : members)
		for (u32 mask : {0xffffffffu, 0x00ffffffu, 0xff000000u, 0x0f000000u, 0xf0000000u})
		{
			// A store without a mask runs once, with the full mask for the model.
			if (!m.masked && mask != 0xffffffffu)
				continue;
			for (u8& b : source)
				b = static_cast<u8>(random());
			// Both blocks start with the same random bytes, so a store that disturbs bits outside
			// the mask shows up in the compare.
			for (int i = 0; i < 256; ++i)
				got[i] = want[i] = static_cast<u8>(random());
			// Aligned members get a pitch of 48 or 64, multiples of 16; the others get 52 and a
			// source 4 bytes off.
			const s32 pitch = m.aligned ? 48 + (m.bits == 32 ? 0 : 16) : 52;
			const u8* src = source + (m.aligned ? 0 : 4);
			// This has to stop the test, since an aligned store must not be run on a source that
			// does not qualify.
			ASSERT_EQ(StoreBlockAligned(src, pitch), m.aligned) << m.name;
			ReferenceStore(want, src, pitch, m.bits, mask);
			if (m.masked)
				m.masked(got, src, pitch, mask);
			else
				m.plain(got, src, pitch);
			EXPECT_EQ(std::memcmp(got, want, 256), 0) << m.name << " mask " << std::hex << mask;
		}
	EXPECT_TRUE(StoreBlockAligned(source, 48)) << "a 48-byte pitch is fine";
	EXPECT_FALSE(StoreBlockAligned(source + 4, 32)) << "a source 4 bytes off is not";
	EXPECT_FALSE(StoreBlockAligned(source, 40));

	// Where single pixels land.
	alignas(16) u32 image[8 * 8];
	for (u32 i = 0; i < 64; ++i)
		image[i] = i; // pixel (x, y) holds y * 8 + x
	alignas(16) u32 words[64];
	StoreBlock32Any(reinterpret_cast<u8*>(words), reinterpret_cast<const u8*>(image), 32, 0xffffffff);
	EXPECT_EQ(words[1], 1u) << "(1, 0)";
	EXPECT_EQ(words[2], 8u) << "(0, 1)";
	EXPECT_EQ(words[4], 2u) << "(2, 0)";
	EXPECT_EQ(words[63], 63u) << "(7, 7)";
}

TEST_F(BriselMemoryTest, ExtremeAddressesStayInsideTheMemoryInEveryFormat)
{
	for (u32 psm : Formats)
	{
		const PsmInfo& info = PsmInfoTable[psm];
		// 32 bits are a case of their own because shifting a u32 by 32 is undefined. For PSMT4 the
		// value becomes 1, for PSMT8 0x71.
		const u32 value = 0x9a5c3e71u & (info.bitsPerPixel == 32 ? 0xffffffffu : (1u << info.bitsPerPixel) - 1);
		// Block 0x3fff is the last 256 bytes of the 4 MB, and pixel (2047, 2047) of a buffer 2048
		// wide lies far beyond it, so the address has to wrap.
		info.storePixelAt(GsLocalMemory, 2047, 2047, value, 0x3fff, 2048);
		const u32 back = info.loadPixelAt(GsLocalMemory, 2047, 2047, 0x3fff, 2048);
		// Formats that share a 32-bit word return only their own bits: 0x5c3e71 for PSMCT24, 0x71
		// for PSMT8H, 1 for PSMT4HL.
		const u32 bits = psm == PSMCT24 || psm == PSMT24Z   ? 0xffffff
						 : psm == PSMT8H                    ? 0xff
						 : psm == PSMT4HL || psm == PSMT4HH ? 0xf
															: 0xffffffff;
		EXPECT_EQ(back, value & bits) << psm;
		// This pair of functions takes a byte pointer to the start of the buffer in place of a
		// block number.
		u8* const base = GsLocalMemory + 0x3fff * 256;
		info.storePixel(base, 2047, 2047, value, 2048);
		EXPECT_EQ(info.loadPixel(base, 2047, 2047, 2048), value & bits) << psm;
	}
}
} // namespace
