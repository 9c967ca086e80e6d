/*
 * Checks that the trace clock's pointers follow the live EE pc and cycle, not earlier copies.
 */
#include "EeTestSupport.h"

#include "debug/TraceLog.h"

namespace
{
TEST_F(EeStateTest, TraceLinesCarryTheEePcAndCycle)
{
	cpuRegs.pc = 0x00100000;
	cpuRegs.cycle = 0x1234;
	ASSERT_NE(eeTraceClock.Pc, nullptr);
	ASSERT_NE(eeTraceClock.Cycle, nullptr);
	EXPECT_EQ(*eeTraceClock.Pc, 0x00100000u);
	EXPECT_EQ(*eeTraceClock.Cycle, 0x1234u);
}
} // namespace
