#include "Utilities/MemcpyFast.h"
#include "Utilities/Types.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace
{
constexpr size_t kGuard = 64;
constexpr u8 kGuardByte = 0xA5;

// Source bytes that differ at every position of a long run, so a shifted or repeated copy shows.
u8 Pattern(size_t i)
{
	return static_cast<u8>((i * 131u + (i >> 8) * 7u + 1u) & 0xff);
}

void CheckCopy(size_t size, size_t destMisalign, size_t srcMisalign)
{
	std::vector<u8> src(size + 16);
	for (size_t i = 0; i < src.size(); ++i)
		src[i] = Pattern(i);

	// The offset sets the destination's misalignment modulo 16: the large copies store 16 bytes at a time when
	// the (8-byte aligned) destination happens to be 16-byte aligned, 8 bytes otherwise.
	std::vector<u8> dest(size + 2 * kGuard + 32, kGuardByte);
	const size_t destBase = kGuard + ((16 - reinterpret_cast<uintptr_t>(dest.data() + kGuard) % 16) % 16);
	u8* d = dest.data() + destBase + destMisalign;
	const u8* s = src.data() + srcMisalign;
	ASSERT_EQ(reinterpret_cast<uintptr_t>(d) % 16, destMisalign);

	FastBlockCopy(d, s, size);

	ASSERT_EQ(std::memcmp(d, s, size), 0) << "size " << size << " misalign " << destMisalign;
	for (u8* p = dest.data(); p < d; ++p)
		ASSERT_EQ(*p, kGuardByte) << "write before the block, size " << size << " misalign " << destMisalign;
	for (u8* p = d + size; p < dest.data() + dest.size(); ++p)
		ASSERT_EQ(*p, kGuardByte) << "write after the block, size " << size << " misalign " << destMisalign;
}
} // namespace

TEST(FastBlockCopy, EqualsMemcpyOverSizesAndMisalignments)
{
	std::vector<size_t> sizes;
	for (size_t s = 0; s <= 130; ++s)
		sizes.push_back(s);
	for (size_t s : {2047, 2048, 2049, 4096 + 13, 32767, 32768, 32769, 40000, 65535, 65536, 65537, 100003})
		sizes.push_back(s);

	for (size_t size : sizes)
		for (size_t mis = 0; mis < 16; ++mis)
			CheckCopy(size, mis, (mis * 3) % 8);
}

TEST(FastBlockCopy, LeavesTheFloatingPointStateUsable)
{
	// emms at the end: an x87 computation after the copy must see an empty register stack.
	u8 src[256], dest[256];
	std::memset(src, 1, sizeof(src));
	FastBlockCopy(dest, src, sizeof(src));
	long double x = 1.5L;
	volatile long double y = x * 2.0L;
	EXPECT_EQ(static_cast<double>(y), 3.0);
}

TEST(MmxBlockCompare, FindsEverySingleByteDifference)
{
	for (size_t size = 8; size <= 264; size += 8)
	{
		std::vector<u8> a(size), b(size);
		for (size_t i = 0; i < size; ++i)
			a[i] = b[i] = Pattern(i);
		ASSERT_EQ(MmxBlockCompare(a.data(), b.data(), size), 0) << "size " << size;
		for (size_t i = 0; i < size; ++i)
		{
			for (u8 flip : {0x01, 0x80})
			{
				b[i] ^= flip;
				ASSERT_EQ(MmxBlockCompare(a.data(), b.data(), size), 1) << "size " << size << " byte " << i;
				ASSERT_EQ(MmxBlockCompare(b.data(), a.data(), size), 1) << "size " << size << " byte " << i;
				b[i] ^= flip;
			}
		}
	}
}

TEST(MmxBlockCompare, EdgeCases)
{
	u8 a[40] = {}, b[40] = {};
	EXPECT_EQ(MmxBlockCompare(a, b, 0), 0);
	for (int fill : {0x00, 0xff, 0x5a})
	{
		std::memset(a, fill, 8);
		std::memset(b, fill, 8);
		EXPECT_EQ(MmxBlockCompare(a, b, 8), 0);
	}
	std::memset(a, 0, sizeof(a));
	std::memset(b, 0, sizeof(b));
	b[39] = 1;
	EXPECT_EQ(MmxBlockCompare(a, b, 40), 1);
	EXPECT_EQ(MmxBlockCompare(a, b, 32), 0); // the difference lies outside the compared size
}
