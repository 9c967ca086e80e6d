/*
 * Checks that the binary links and a cleared register reads zero.
 */
#include "DataPathFixture.h"
namespace {
using SmokeTest = DataPathTest;
TEST_F(SmokeTest, Links) { EXPECT_EQ(Read32(0x10003020), 0u); }
}
