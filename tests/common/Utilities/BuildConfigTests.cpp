#include <cfloat>
#include <climits>

#include <gtest/gtest.h>

// The recompilers emit 32-bit code and call into the program, and float results must not depend on
// the optimiser: both follow from how the whole tree is compiled.
TEST(BuildConfig, IsThirtyTwoBitX86WithSseMaths)
{
	EXPECT_EQ(sizeof(void*), 4u);
#if !defined(__i386__)
	ADD_FAILURE() << "not an i386 build";
#endif
	EXPECT_EQ(FLT_EVAL_METHOD, 0) << "x87 excess precision is in use";
	volatile float a = 16777216.0f, b = 1.0f;
	// With SSE maths the sum is rounded to single precision at once, so nothing of b is left; x87 excess
	// precision would keep it (the difference would be 1). No conversion to float hides it here.
	const double left = (a + b) - a;
	EXPECT_EQ(left, 0.0);
}

TEST(BuildConfig, LargeFileOffsets)
{
	EXPECT_EQ(sizeof(off_t), 8u);
}

#include "Utilities/Types.h"

TEST(BuildConfig, Value128KeepsWordsInMemoryOrder)
{
	u128 v = u128::From64(0x0000000200000001ull, 0x0000000400000003ull);
	EXPECT_EQ(v._u32[0], 1u);
	EXPECT_EQ(v._u32[1], 2u);
	EXPECT_EQ(v._u32[2], 3u);
	EXPECT_EQ(v._u32[3], 4u);
	EXPECT_EQ(alignof(u128), 16u);
}
