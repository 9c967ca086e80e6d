/*
 * Checks when an interrupt request from the INTC or the DMAC brings the EE's next event test
 * forward. A raise records its flag in the image, and the event test is pulled to four cycles
 * ahead if the flag, its mask and the bits in the Status register allow it. Starting from cycle
 * 1000 with the test due at 5000, 1004 means pulled and 5000 means left alone. Delivery of the
 * interrupt itself is not exercised here.
 */
#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The image cleared, the EE at cycle 1000 with its next event test at 5000, INT0 and INT1 enabled.
class IntcTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = cpuRegs;
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		cpuRegs.cycle = 1000;
		eeNextEventCycle = 5000;
		cpuRegs.cp0.n.Status = eeStatusIM2 | eeStatusIM3 | eeStatusEIE | eeStatusIE;
	}
	void TearDown() override
	{
		cpuRegs = m_saved;
		// A test sets this global, and a value left behind would change how later raises behave.
		eeEventTestActive = false;
	}
	EeRegisters m_saved;
};

constexpr u32 GIF_STAT = 0x10003020;
constexpr u32 VIF1_STAT = 0x10003c00;

TEST_F(IntcTest, AMaskedSourceIsRecordedAndCountsOnceUnmasked)
{
	raiseIntcInterrupt(3);
	EXPECT_EQ(eeHw32(INTC_STAT), 1u << 3);
	EXPECT_EQ(eeNextEventCycle, 5000u);
	// Written straight into the image, so no register rule runs and the check has to be called by
	// hand.
	eeHw32(INTC_MASK) = 1u << 3;
	testIntcInterrupt();
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(IntcTest, ARaiseNeedsTheLineTheMaskAndEnabledInterrupts)
{
	struct Case
	{
		const char* what;
		u32 status;
		u32 mask;
		bool pulled;
	};
	const u32 enabled = eeStatusEIE | eeStatusIE;
	// The first row meets every condition and each later row breaks exactly one, so a wrong result
	// points at a single condition.
	const Case cases[] = {
		{"everything set", eeStatusIM2 | enabled, 1u << 8, true},
		{"source masked", eeStatusIM2 | enabled, 0, false},
		{"INT0 masked in Status", enabled, 1u << 8, false},
		{"EXL set", eeStatusIM2 | enabled | eeStatusEXL, 1u << 8, false},
		{"ERL set", eeStatusIM2 | enabled | eeStatusERL, 1u << 8, false},
		{"EIE clear", eeStatusIM2 | eeStatusIE, 1u << 8, false},
		{"IE clear", eeStatusIM2 | eeStatusEIE, 1u << 8, false},
	};
	for (const Case& c : cases)
	{
		eeHw32(INTC_STAT) = 0;
		eeHw32(INTC_MASK) = c.mask;
		cpuRegs.cp0.n.Status = c.status;
		eeNextEventCycle = 5000;
		raiseIntcInterrupt(8);
		// The flag is recorded in every row, even where the pull is blocked.
		EXPECT_EQ(eeHw32(INTC_STAT), 1u << 8) << c.what;
		EXPECT_EQ(eeNextEventCycle, c.pulled ? 1004u : 5000u) << c.what;
	}
}

TEST_F(IntcTest, ANearerEventTestIsKept)
{
	eeHw32(INTC_MASK) = 1;
	// Cycle 1002 comes before the 1004 a pull would ask for, so the raise must not push the test
	// back.
	eeNextEventCycle = cpuRegs.cycle + 2;
	raiseIntcInterrupt(0);
	EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 2);
}

TEST_F(IntcTest, ARaiseDuringTheEventTestEndsTheIopSlice)
{
	eeHw32(INTC_MASK) = 1;
	// The remaining budget moves into the break count, 10 + 300 = 310, so the slice ends while its
	// unused cycles stay accounted for.
	iopCycleBudget = 300;
	iopCycleBreak = 10;
	eeEventTestActive = true;
	raiseIntcInterrupt(0);
	EXPECT_EQ(iopCycleBudget, 0);
	EXPECT_EQ(iopCycleBreak, 310);
	// Outside the event test the slice is left alone.
	eeEventTestActive = false;
	iopCycleBudget = 300;
	raiseIntcInterrupt(0);
	EXPECT_EQ(iopCycleBudget, 300);
	// The fixture does not save these two globals, so the test puts them back to zero itself.
	iopCycleBudget = 0;
	iopCycleBreak = 0;
}

TEST_F(IntcTest, DmacInterruptsFollowFlagsMasksAndTheBusError)
{
	struct Case
	{
		u32 stat;
		u32 status;
		bool pulled;
	};
	const u32 line = eeStatusIM3 | eeStatusEIE | eeStatusIE;
	// A flag's mask sits 16 bits above it, so 0x00040004 is flag 2 with mask 2. Bit 15 is the bus
	// error.
	const Case cases[] = {
		{0x00040004, line, true},                      // flag 2 with its mask
		{0x00000004, line, false},                     // flag without mask
		{0x00040000, line, false},                     // mask without flag
		{0x00008000, line, true},                      // the bus error ignores the masks
		{0x00040004, eeStatusEIE | eeStatusIE, false}, // INT1 masked in Status
	};
	for (const Case& c : cases)
	{
		eeHw32(DMAC_STAT) = c.stat;
		cpuRegs.cp0.n.Status = c.status;
		eeNextEventCycle = 5000;
		testDmacInterrupt();
		EXPECT_EQ(eeNextEventCycle, c.pulled ? 1004u : 5000u) << std::hex << c.stat;
	}
	// DMAE is not part of the test: delivery waits for it, the pull does not.
	cpuRegs.cp0.n.Status = line;
	eeHw32(DMAC_CTRL) = 0;
	eeHw32(DMAC_STAT) = 0x00200020;
	eeNextEventCycle = 5000;
	testDmacInterrupt();
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(IntcTest, AnEmptyMfifoRaisesFlag14AndEmptiesItsDrainsCount)
{
	struct Case
	{
		u32 mfd;
		u32 vif1Fqc;
		u32 gifFqc;
	};
	// Bits 2-3 of DMAC_CTRL name the drain: 2 empties the count in VIF1_STAT, 3 the one in
	// GIF_STAT, and 1 leaves both alone.
	for (const Case c : {Case{2, 0, 0x1f}, Case{3, 0x1f, 0}, Case{1, 0x1f, 0x1f}})
	{
		eeHw32(DMAC_CTRL) = c.mfd << 2;
		// Mask 14 is bit 30, so adding flag 14 (0x4000) gives 0x40004000 and the pull is allowed.
		eeHw32(DMAC_STAT) = 0x40000000;
		// The count is in bits 24-28. The low bits, 3 here and 4 in GIF_STAT, must survive when it
		// is cleared.
		eeHw32(VIF1_STAT) = 0x1f000003;
		eeHw32(GIF_STAT) = 0x1f000004;
		eeNextEventCycle = 5000;
		raiseMfifoEmptyInterrupt();
		EXPECT_EQ(eeHw32(DMAC_STAT), 0x40004000u);
		EXPECT_EQ(eeNextEventCycle, 1004u);
		EXPECT_EQ(eeHw32(VIF1_STAT), (c.vif1Fqc << 24) | 3) << c.mfd;
		EXPECT_EQ(eeHw32(GIF_STAT), (c.gifFqc << 24) | 4) << c.mfd;
	}
	// Without its mask the flag is only recorded.
	eeHw32(DMAC_STAT) = 0;
	eeNextEventCycle = 5000;
	raiseMfifoEmptyInterrupt();
	EXPECT_EQ(eeHw32(DMAC_STAT), 0x4000u);
	EXPECT_EQ(eeNextEventCycle, 5000u);
}
} // namespace
