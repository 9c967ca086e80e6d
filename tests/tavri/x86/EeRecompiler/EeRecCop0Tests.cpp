// The COP0 moves and DI on their own: Count and the performance counters with their stamps, Status written
// through its writer, the registers that do nothing, and DI's conditions.

#include "OpRunSupport.h"

#include "EE/Cop0.h"

#include <string>
#include <vector>

using OpRun::High;
using OpRun::Low;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::Upper;

namespace
{
// The tests build COP0 instruction words by hand, run them through OpRun at a fixed cycle of 1000
// and compare guest registers, COP0 fields and cycle stamps with worked values. Where a test loops
// over Places, the source register starts out in each place in turn, so each way of fetching it is
// covered. Counter results depend on the distance between the current cycle and a stamp, so a test
// sets the stamp before it runs the word.
constexpr u32 Mfc0(u32 rt, u32 rd, u32 sel = 0)
{
	return 0x10u << 26 | 0u << 21 | rt << 16 | rd << 11 | sel;
}
constexpr u32 Mtc0(u32 rt, u32 rd, u32 sel = 0)
{
	return 0x10u << 26 | 4u << 21 | rt << 16 | rd << 11 | sel;
}
constexpr u32 Di = 0x42000039;
// Perf needs sel as well: 0 reaches pccr, 1 pcr0 and 3 pcr1, while 2 selects nothing.
constexpr u32 Count = 9, Status = 12, Epc = 14, Debug = 24, Perf = 25;

// The registers, stamps and next event cycle are globals shared with other tests, so the fixture
// saves and restores everything these tests change.
class EeRecCop0 : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = cpuRegs.cp0;
		m_savedCycle = cpuRegs.cycle;
		m_savedNext = eeNextEventCycle;
		m_savedStamps[0] = eeLastCountCycle;
		m_savedStamps[1] = eePerfLastCycle[0];
		m_savedStamps[2] = eePerfLastCycle[1];
		m_savedPerf[0] = cpuRegs.pccr;
		m_savedPerf[1] = cpuRegs.pcr0;
		m_savedPerf[2] = cpuRegs.pcr1;
		// Expected stamps and elapsed cycles are all worked out from this value.
		cpuRegs.cycle = 1000;
	}
	void TearDown() override
	{
		cpuRegs.cp0 = m_saved;
		cpuRegs.cycle = m_savedCycle;
		eeNextEventCycle = m_savedNext;
		eeLastCountCycle = m_savedStamps[0];
		eePerfLastCycle[0] = m_savedStamps[1];
		eePerfLastCycle[1] = m_savedStamps[2];
		cpuRegs.pccr = m_savedPerf[0];
		cpuRegs.pcr0 = m_savedPerf[1];
		cpuRegs.pcr1 = m_savedPerf[2];
	}

	EeCop0Registers m_saved{};
	// The stamps are kept in the order Count, counter 0, counter 1; SetUp and TearDown must agree
	// on it.
	u32 m_savedCycle = 0, m_savedNext = 0, m_savedStamps[3] = {}, m_savedPerf[3] = {};
};

TEST_F(EeRecCop0, CountAdvancesByTheElapsedCyclesAndByOneWithinACycle)
{
	cpuRegs.cp0.n.Count = 100;
	eeLastCountCycle = 990;
	OpRun::Run(Mfc0(5, Count), {});
	EXPECT_EQ(Low(5), 110u);
	EXPECT_EQ(eeLastCountCycle, 1000u);

	// Two reads in one cycle: one each.
	OpRun::Run({Mfc0(5, Count), Mfc0(6, Count)}, {});
	EXPECT_EQ(Low(5), 111u);
	EXPECT_EQ(Low(6), 112u);

	// Into r0: Count and its stamp move all the same.
	eeLastCountCycle = 900;
	OpRun::Run(Mfc0(0, Count), {});
	// 112 from the last read plus the 100 cycles since 900.
	EXPECT_EQ(cpuRegs.cp0.n.Count, 212u);
	EXPECT_EQ(eeLastCountCycle, 1000u);
	EXPECT_EQ(cpuRegs.gpr[0].UD[0], 0u);

	// Written, then read in the same cycle: the value + 1.
	for (Place place : Places)
	{
		// With the stamp this far back, a write that failed to renew it would make the read add
		// 1000 instead of 1.
		eeLastCountCycle = 0;
		OpRun::Run({Mtc0(7, Count), Mfc0(6, Count)}, {{7, 0x500, place}});
		EXPECT_EQ(Low(6), 0x501u) << Name(place);
		EXPECT_EQ(eeLastCountCycle, 1000u) << Name(place);
	}
}

TEST_F(EeRecCop0, MoveFromSignExtendsAndKeepsTheUpperHalf)
{
	// Bit 31 is set so that zero extension would give a different result.
	cpuRegs.cp0.n.EPC = 0x80001234;
	for (Place place : Places)
	{
		OpRun::Run(Mfc0(5, Epc), {{5, 0x1111, place}});
		EXPECT_EQ(Low(5), 0xFFFFFFFF80001234ull) << Name(place);
		EXPECT_EQ(High(5), Upper(5)) << Name(place);
	}
}

TEST_F(EeRecCop0, MoveToStoresTheLowWordFromWhereverRtIs)
{
	for (Place place : Places)
	{
		// Cleared on each pass, or the value left by the previous place would satisfy the check.
		cpuRegs.cp0.n.EPC = 0;
		OpRun::Run(Mtc0(5, Epc), {{5, 0x12345678ABCDEF01ull, place}});
		EXPECT_EQ(cpuRegs.cp0.n.EPC, 0xABCDEF01u) << Name(place);
		EXPECT_EQ(Low(5), 0x12345678ABCDEF01ull) << Name(place);

		// PCR1 takes the value and its stamp becomes now.
		eePerfLastCycle[1] = 0;
		OpRun::Run(Mtc0(5, Perf, 3), {{5, 77, place}});
		EXPECT_EQ(cpuRegs.pcr1, 77u) << Name(place);
		EXPECT_EQ(eePerfLastCycle[1], 1000u) << Name(place);
	}
}

TEST_F(EeRecCop0, TheDebugRegistersAndAnUnknownCounterDoNothing)
{
	for (u32 word : {Mfc0(5, Debug), Mtc0(5, Debug), Mfc0(5, Perf, 2), Mtc0(5, Perf, 2)})
	{
		SlotTest::ClearCompileState();
		cpuRegs.code = word;
		// No host code at all may be emitted for these words.
		EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty()) << std::hex << word;
	}
	// rt keeps its value, whatever holds it.
	for (Place place : Places)
	{
		OpRun::Run(Mfc0(5, Perf, 2), {{5, 0x5555, place}});
		EXPECT_EQ(Low(5), 0x5555u) << Name(place);
	}
}

TEST_F(EeRecCop0, ThePerformanceCountersAreBroughtUpToDateFirst)
{
	cpuRegs.pccr = 0x21; // counter 0 on, counting cycles
	cpuRegs.pcr0 = 10;
	eePerfLastCycle[0] = 900;
	OpRun::Run(Mfc0(5, Perf, 1), {});
	// 10 plus the 100 cycles since the stamp at 900.
	EXPECT_EQ(Low(5), 110u);
	EXPECT_EQ(eePerfLastCycle[0], 1000u);
	OpRun::Run(Mfc0(6, Perf, 0), {});
	EXPECT_EQ(Low(6), 0x21u);
}

TEST_F(EeRecCop0, AStatusWriteBringsTheNextEventTestWithinFourCycles)
{
	for (Place place : Places)
	{
		// Set again for each place, because the write pulls it in to 1000 + 4.
		eeNextEventCycle = 5000;
		OpRun::Run(Mtc0(5, Status), {{5, 0x10001, place}});
		EXPECT_EQ(cpuRegs.cp0.n.Status, 0x10001u) << Name(place);
		EXPECT_EQ(eeNextEventCycle, 1004u) << Name(place);
	}
	// An event test already due sooner stays.
	eeNextEventCycle = 1002;
	OpRun::Run(Mtc0(5, Status), {{5, 0x10001, Place::Memory}});
	EXPECT_EQ(eeNextEventCycle, 1002u);
}

TEST_F(EeRecCop0, DiClearsEieOnlyWhereItMay)
{
	struct DiCase
	{
		const char* name;
		u32 status;
		u32 expected;
	};
	// EIE is 0x10000. It is cleared in kernel mode, or when EDI, EXL or ERL is set, and the other
	// bits stay: 0x30011 becomes 0x20011.
	const DiCase cases[] = {
		{"user mode, EDI EXL ERL clear", 0x10011, 0x10011},
		{"user mode with EDI", 0x30011, 0x20011},
		{"user mode with EXL", 0x10013, 0x00013},
		{"user mode with ERL", 0x10015, 0x00015},
		{"supervisor mode", 0x10009, 0x10009},
		{"kernel mode", 0x10001, 0x00001},
	};
	for (const DiCase& c : cases)
	{
		cpuRegs.cp0.n.Status = c.status;
		OpRun::Run(Di, {});
		EXPECT_EQ(cpuRegs.cp0.n.Status, c.expected) << c.name;
	}
}
} // namespace
