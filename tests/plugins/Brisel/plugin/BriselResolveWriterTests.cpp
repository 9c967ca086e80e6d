// The resolve block writers on plain arrays standing for locked surfaces; half floats are made from exact values.

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BriselMemory.h"
#include "ResolveWriters.h"

namespace
{
using namespace Brisel;

// A half float of a value that half floats hold exactly (or of infinity and NaN).
u16 Half(float f)
{
	if (std::isnan(f))
		return 0x7e00;
	const u32 bits = std::bit_cast<u32>(f);
	const u16 sign = static_cast<u16>((bits >> 16) & 0x8000);
	// Infinity and zero leave before the exponent is rebiased: their stored exponents of 255 and 0
	// would become 143 and -112, which the five exponent bits of a half cannot hold.
	if (std::isinf(f))
		return sign | 0x7c00;
	if (f == 0)
		return sign;
	// The bias goes from 127 to 15, so 0.5, stored with exponent 126, gets 14 and becomes 0x3800.
	// The range is not checked: a finite, nonzero value must be a normal half, 2^-14 to 65504 in
	// size.
	const s32 e = static_cast<s32>((bits >> 23) & 0xff) - 127 + 15;
	// The low 13 mantissa bits are cut, not rounded, so 0.99f, which no half holds exactly, stays
	// below 1.0.
	return static_cast<u16>(sign | e << 10 | ((bits >> 13) & 0x3ff));
}

// A surface of w x h pixels, integer (one word) or float (four halves), with its pitch in pixels.
struct IntSurface
{
	IntSurface(s32 w, s32 h, u32 fill) : width(w), pixels(static_cast<size_t>(w) * h, fill) {}
	u32& At(s32 x, s32 y) { return pixels[static_cast<size_t>(y) * width + x]; }
	// sx and sy are the spacing of the samples in surface pixels. The pointer leads into the
	// vector, so the surface must outlive the writer's call.
	ResolveSource Source(s32 sx, s32 sy) const { return {pixels.data(), width, sx, sy}; }
	s32 width;
	std::vector<u32> pixels;
};
struct FloatSurface
{
	FloatSurface(s32 w, s32 h, u16 fill) : width(w), halves(static_cast<size_t>(w) * h * 4, fill) {}
	void Set(s32 x, s32 y, float c0, float c1, float c2, float c3)
	{
		u16* p = &halves[4 * (static_cast<size_t>(y) * width + x)];
		p[0] = Half(c0);
		p[1] = Half(c1);
		p[2] = Half(c2);
		p[3] = Half(c3);
	}
	ResolveSource Source(s32 sx, s32 sy) const { return {halves.data(), width, sx, sy}; }
	s32 width;
	std::vector<u16> halves;
};

u32 Word(const u32* block, s32 x, s32 y)
{
	// The table turns the raster index y * 8 + x into the word's place in the block; the 16-bit
	// block does the same with rows of 16.
	return block[ColumnOrder32[y * 8 + x]];
}
u32 Half16(const u16* block, s32 x, s32 y)
{
	return block[ColumnOrder16[y * 16 + x]];
}

TEST(BriselResolveWriters, TheConversionsSaturateAndRefuseNegativesAndNan)
{
	struct Case
	{
		float h;
		u32 f, fa;
	};
	// The finite results fit 255 and 127.5 times the value, cut to a whole number and held to 0 to
	// 255: 0.5 gives 127.5 and 63.75, so 127 and 63. Alpha thus reaches 255 at 2.0, not at 1.0.
	const Case cases[] = {
		{0.5f, 127, 63},      {1.0f, 255, 127},    {-0.5f, 0, 0},      {0.0f, 0, 0},
		{0.25f, 63, 31},      {3000.0f, 255, 255}, {257.0f, 255, 255}, {2.0f, 255, 255},
		{INFINITY, 255, 255}, {NAN, 0, 0},         {-INFINITY, 0, 0},  {65504.0f, 255, 255},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(FloatToByte(Half(c.h)), c.f) << c.h;
		EXPECT_EQ(FloatToAlphaByte(Half(c.h)), c.fa) << c.h;
	}
	EXPECT_EQ(FloatDepthByte(0x3fc), 0xffu);
	// Each colour byte keeps its top five bits and alpha its top bit, so 0xf8 is already full and
	// 0x07 vanishes.
	EXPECT_EQ(Rgba5551(0x80f8f8f8), 0xffffu);
	EXPECT_EQ(Rgba5551(0x00070707), 0u);
}

TEST(BriselResolveWriters, EveryPixelOfTheBlockLandsInColumnOrderUnderTheMask)
{
	IntSurface s(8, 8, 0);
	// The low three bytes each hold the raster index, at most 63, so nothing carries into the top
	// byte. That byte runs from 0x11 to 0x88 and never equals the 0xa5 the mask must preserve.
	for (s32 y = 0; y < 8; ++y)
		for (s32 x = 0; x < 8; ++x)
			s.At(x, y) = 0x11000000u * (x + 1) + 0x010101u * (y * 8 + x);
	u32 block[64];
	std::fill(std::begin(block), std::end(block), 0xa5a5a5a5u);
	ResolveInt32(block, s.Source(1, 1), 0x00ffffff);
	for (s32 y = 0; y < 8; ++y)
		for (s32 x = 0; x < 8; ++x)
			ASSERT_EQ(Word(block, x, y), 0xa5000000u | (0x010101u * (y * 8 + x))) << x << "," << y;

	IntSurface s16(16, 8, 0x80f8f8f8);
	s16.At(3, 2) = 0x00070707;
	u16 halves[128];
	std::fill(std::begin(halves), std::end(halves), 0x1234);
	ResolveInt16(halves, s16.Source(1, 1), 0xffff);
	EXPECT_EQ(Half16(halves, 0, 0), 0xffffu);
	EXPECT_EQ(Half16(halves, 3, 2), 0u);
	// This goes over the block just written: pixel (0, 0) holds 0xffff, and the mask lets in only
	// the low byte of 0xf8f8, which gives 0xfff8.
	ResolveIntDepth16(halves, s16.Source(1, 1), 0x00ff);
	EXPECT_EQ(Half16(halves, 0, 0), 0xfff8u) << "the low 16 bits of the word under the mask";
}

TEST(BriselResolveWriters, TheEdgeCasesOfTheWriters)
{
	struct Case
	{
		std::string name;
		std::function<bool()> check;
	};
	const std::vector<Case> cases = {
		{"float colour: 0.5 in c0, 1.0 in c3, -0.5 in c2",
		 []
		 {
			 FloatSurface f(8, 8, 0);
			 f.Set(0, 0, 0.5f, 0.0f, -0.5f, 1.0f);
			 u32 block[64] = {};
			 ResolveFloat32(block, f.Source(1, 1), 0xffffffff);
			 // c0 lands in bits 16 to 23 and c3 in the top byte. Both give 127, since 1.0 in c3
			 // takes the alpha scale, and the negative c2 gives 0.
			 return Word(block, 0, 0) == (127u << 16 | 127u << 24);
		 }},
		{"float 16-bit colour: bit 15 from c3 1.0 and -1.0, not 0.99 or -0.5",
		 []
		 {
			 FloatSurface f(16, 8, 0);
			 f.Set(0, 0, 1, 1, 1, 1.0f);
			 // Bit 15 follows the size of c3 without its sign. It cannot come from the alpha byte,
			 // which is 127 for 1.0 and 0 for -1.0.
			 f.Set(1, 0, 0, 0, 0, -1.0f);
			 f.Set(2, 0, 0, 0, 0, 0.99f);
			 f.Set(3, 0, 0, 0, 0, -0.5f);
			 u16 block[128] = {};
			 ResolveFloat16(block, f.Source(1, 1), 0xffff);
			 return Half16(block, 0, 0) == 0xffff && Half16(block, 1, 0) == 0x8000 && Half16(block, 2, 0) == 0 &&
					Half16(block, 3, 0) == 0;
		 }},
		{"float 16-bit depth ignores the mask",
		 []
		 {
			 FloatSurface f(16, 8, 0x0404); // R = 1
			 // Every channel holds 0x0404, and (0x0404 >> 2) & 0xff is 1, so both bytes of the
			 // result are 1 and nothing of the 0xeeee fill remains.
			 u16 block[128];
			 std::fill(std::begin(block), std::end(block), 0xeeee);
			 ResolveFloatDepth16(block, f.Source(1, 1));
			 return Half16(block, 5, 5) == 0x0101;
		 }},
		{"float depth 32: the raw channel bytes",
		 []
		 {
			 FloatSurface f(8, 8, 0);
			 // The halves are set as bit patterns because Set would convert numbers. They give 1,
			 // 2, 3 and 4, and the word takes them from the top byte down as c3, c0, c1, c2.
			 u16* p = f.halves.data();
			 p[0] = 0x0404; // (h >> 2) & 0xff = 1
			 p[1] = 0x0008;
			 p[2] = 0x000c;
			 p[3] = 0x0010;
			 u32 block[64] = {};
			 ResolveFloatDepth32(block, f.Source(1, 1), 0xffffffff);
			 return Word(block, 0, 0) == 0x04010203u;
		 }},
		{"float 2 x 2 reads only even columns of even rows",
		 []
		 {
			 // NaN converts to 0, so a sample taken from an odd row or column would spoil the
			 // result. The even ones give 0x7f in all four bytes, as 0.5 in a colour and 1.0 in
			 // alpha both become 127.
			 FloatSurface f(16, 16, Half(NAN));
			 for (s32 y = 0; y < 16; y += 2)
				 for (s32 x = 0; x < 16; x += 2)
					 f.Set(x, y, 0.5f, 0.5f, 0.5f, 1.0f);
			 u32 block[64] = {};
			 ResolveFloat32(block, f.Source(2, 2), 0xffffffff);
			 for (u32 w : block)
				 if (w != 0x7f7f7f7fu)
					 return false;
			 return true;
		 }},
		{"spacing 4: integer averages columns 4x and 4x + 2, float reads 4x",
		 []
		 {
			 // The fill marks columns that must not be read. The average is taken byte by byte:
			 // 0x10 and 0x30 give 0x20, and so on to 0x20304050.
			 IntSurface s(32, 8, 0xdeadbeef);
			 FloatSurface f(32, 8, Half(NAN));
			 for (s32 y = 0; y < 8; ++y)
				 for (s32 x = 0; x < 8; ++x)
				 {
					 s.At(4 * x, y) = 0x10203040;
					 s.At(4 * x + 2, y) = 0x30405060;
					 f.Set(4 * x, y, 1, 0, 0, 0);
				 }
			 u32 a[64] = {}, b[64] = {};
			 ResolveInt32(a, s.Source(4, 1), 0xffffffff);
			 ResolveFloat32(b, f.Source(4, 1), 0xffffffff);
			 return Word(a, 7, 7) == 0x20304050u && Word(b, 7, 7) == 0x00ff0000u && Word(a, 0, 0) == Word(a, 3, 4);
		 }},
		{"2 x 2 integer averages four samples; two alphas of 0xff stay 0xff",
		 []
		 {
			 // One low byte of 4 among three zeros averages to 1. The alphas add up to more than a
			 // byte holds, 0x1fe for two, so the sum needs room above 32 bits or the top bit is
			 // lost.
			 IntSurface s(16, 16, 0xff000000);
			 s.At(1, 1) = 0xff000004;
			 IntSurface h(16, 8, 0xff000000);
			 u32 a[64] = {}, b[64] = {};
			 ResolveInt32(a, s.Source(2, 2), 0xffffffff);
			 ResolveInt32(b, h.Source(2, 1), 0xffffffff);
			 return Word(a, 0, 0) == 0xff000001u && Word(b, 0, 0) == 0xff000000u;
		 }},
	};
	for (const Case& c : cases)
		EXPECT_TRUE(c.check()) << c.name;
}
} // namespace
