/*
 * Calls the COP0 exception routines directly and checks where they send the EE. The tests load
 * Status, EPC and pc into the global cpuRegs, raise an exception or TLB miss, then compare the
 * vector, return address, Cause and Status. Two tables supply the cases for the parameterised
 * tests, and the remaining tests cover the error level, the interrupt enable rule and the event
 * brought closer by a Status write.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include "EE/Cop0.h"

namespace
{
struct ExceptionCase
{
	const char* name;
	u32 status;
	u32 code;
	u32 inDelaySlot;
	u32 pc; // pc when cpuException is called (the raiser has moved it to the raising instruction)
	u32 epcBefore;
	// Base plus offset. The base is 0x80000000, or 0xBFC00200 with BEV set; the offset is 0 for a
	// TLB refill, 0x200 for an interrupt and 0x180 otherwise. BreakRom gives 0xBFC00200 + 0x180 =
	// 0xBFC00380.
	u32 wantPc;
	// For an instruction in a delay slot this is the branch's address, pc - 4, so that returning
	// runs the branch again; bit 31 of Cause records it.
	u32 wantEpc;
	u32 wantCause;
	u32 wantStatus;
};

// Status words: 0x10000 (EIE) is an arbitrary bit that must survive; BEV is bit 22, EXL bit 1.
const ExceptionCase exceptionCases[] = {
	{"SyscallRam", 0x10000, 0x20, 0, 0x1000, 0, 0x80000180, 0x1000, 0x20, 0x10002},
	{"SyscallInDelaySlot", 0x10000, 0x20, 1, 0x1004, 0, 0x80000180, 0x1000, 0x80000020, 0x10002},
	{"BreakRom", 0x400000, 0x24, 0, 0x2000, 0, 0xBFC00380, 0x2000, 0x24, 0x400002},
	{"InterruptRam", 0, 0x400, 0, 0x3000, 0, 0x80000200, 0x3000, 0x400, 2},
	{"InterruptRom", 0x400000, 0xC00, 0, 0x3000, 0, 0xBFC00400, 0x3000, 0xC00, 0x400002},
	{"TimerRam", 0, 0x8000, 0, 0x3000, 0, 0x80000200, 0x3000, 0x8000, 2},
	{"TlbRefillCodeRam", 0, 8, 0, 0x4000, 0, 0x80000000, 0x4000, 8, 2},
	{"TlbRefillStoreRom", 0x400000, 12, 0, 0x4000, 0, 0xBFC00200, 0x4000, 12, 0x400002},
	{"OverflowRam", 0, 0x30, 0, 0x5000, 0, 0x80000180, 0x5000, 0x30, 2},
	{"TrapRam", 0, 0x34, 0, 0x5000, 0, 0x80000180, 0x5000, 0x34, 2},
	// With EXL already set EPC is kept, the offset is 0x180 whatever the code, and BD is not set.
	{"NestedInterrupt", 2, 0x400, 0, 0x6000, 0x1234, 0x80000180, 0x1234, 0x400, 2},
	{"NestedTlbInDelaySlot", 0x400002, 8, 1, 0x6000, 0x1234, 0xBFC00380, 0x1234, 8, 0x400002},
};

class CpuExceptionTest : public EeStateTest, public testing::WithParamInterface<ExceptionCase>
{
};

TEST_P(CpuExceptionTest, VectorsAndReturnAddress)
{
	ConsoleCapture capture;
	const ExceptionCase& c = GetParam();
	cpuRegs.cp0.n.Status = c.status;
	cpuRegs.cp0.n.EPC = c.epcBefore;
	cpuRegs.pc = c.pc;
	cpuRegs.branch = 1;

	cpuException(c.code, c.inDelaySlot);

	EXPECT_EQ(cpuRegs.pc, c.wantPc);
	EXPECT_EQ(cpuRegs.cp0.n.EPC, c.wantEpc);
	EXPECT_EQ(cpuRegs.cp0.n.Cause, c.wantCause);
	EXPECT_EQ(cpuRegs.cp0.n.Status, c.wantStatus);
	EXPECT_EQ(cpuRegs.branch, 0u);
	// With EXL set the delay slot is ignored, so its message must be missing too.
	EXPECT_EQ(ConsoleCapture::Contains(L"branch delay!!"), c.inDelaySlot && !(c.status & eeStatusEXL));
}

INSTANTIATE_TEST_SUITE_P(Cases, CpuExceptionTest, testing::ValuesIn(exceptionCases),
						 [](const testing::TestParamInfo<ExceptionCase>& info)
						 { return std::string(info.param.name); });

TEST_F(EeStateTest, ExceptionAtErrorLevelRequestsReset)
{
	ConsoleCapture capture;
	cpuRegs.cp0.n.Status = 0x70400004; // the reset value: ERL and BEV set
	cpuRegs.cp0.n.EPC = 0x1111;
	cpuRegs.pc = 0x2000;

	cpuException(0x20, 0);

	EXPECT_EQ(cpuRegs.pc, 0xBFC00000u);
	EXPECT_EQ(cpuRegs.cp0.n.Status, 0x70400004u);
	EXPECT_EQ(cpuRegs.cp0.n.EPC, 0x1111u);
	EXPECT_EQ(cpuRegs.cp0.n.Cause, 0x20u);
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "*Tavri* FIX ME: Level 2 cpuException");
	EXPECT_EQ(lines[1], "Reset request");
}

struct TlbMissCase
{
	const char* name;
	u32 status;
	u32 inDelaySlot;
	u32 wantPc;
	u32 wantEpc;
	u32 wantCause;
};

// A miss counts back from pc itself: 0x1008 - 4 is the access, 0x1008 - 8 the branch. BevIgnored
// shows that the vector stays in RAM here, unlike TlbRefillStoreRom for cpuException.
const TlbMissCase tlbMissCases[] = {
	// pc is 0x1008 when the access at 0x1004 (a delay slot of the branch at 0x1000) misses.
	{"Plain", 0, 0, 0x80000000, 0x1004, 8},
	{"InDelaySlot", 0, 1, 0x80000000, 0x1000, 0x80000008},
	{"BevIgnored", 0x400000, 0, 0x80000000, 0x1004, 8},
	{"ExlSetKeepsEpc", 2, 0, 0x80000180, 0xEEEE, 8},
};

class TlbMissTest : public EeStateTest, public testing::WithParamInterface<TlbMissCase>
{
};

TEST_P(TlbMissTest, SetsMissRegistersAndVector)
{
	ConsoleCapture capture;
	const TlbMissCase& c = GetParam();
	cpuRegs.cp0.n.Status = c.status;
	cpuRegs.cp0.n.EPC = 0xEEEE;
	cpuRegs.cp0.n.Context = 0xFF80000F; // PTEBase bits 23-31 and bits 0-3 stay
	cpuRegs.cp0.n.EntryHi = 0x00001FAB; // the low 13 bits stay
	cpuRegs.pc = 0x1008;
	cpuRegs.cycle = 0x77;
	cpuRegs.branch = 1;

	cpuTlbMiss(0xDEADB123, 8, c.inDelaySlot);

	EXPECT_EQ(cpuRegs.pc, c.wantPc);
	EXPECT_EQ(cpuRegs.cp0.n.EPC, c.wantEpc);
	EXPECT_EQ(cpuRegs.cp0.n.Cause, c.wantCause);
	EXPECT_EQ(cpuRegs.cp0.n.Status, c.status | eeStatusEXL);
	EXPECT_EQ(cpuRegs.cp0.n.BadVAddr, 0xDEADB123u);
	// Address bits 13 to 31 go into bits 4 to 22: 0xDEADB123 >> 13 is 0x6F56D, and with the kept
	// bits Context becomes 0xFFEF56DF.
	EXPECT_EQ(cpuRegs.cp0.n.Context, 0xFF80000Fu | ((0xDEADB123u >> 13) << 4));
	EXPECT_EQ(cpuRegs.cp0.n.EntryHi, 0xDEADA000u | 0x1FABu);
	EXPECT_EQ(cpuRegs.branch, 0u);
	char line[128];
	std::snprintf(line, sizeof(line), "cpuTlbMiss pc:1008, cycl:77, addr: deadb123, status=%x, code=8", c.status);
	// Only the first line is fixed, since the delay slot message can be logged as well; at()
	// throws if nothing was logged.
	EXPECT_EQ(ConsoleCapture::Lines().at(0), line);
	EXPECT_EQ(ConsoleCapture::Contains(L"branch delay!!"), c.inDelaySlot != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlbMissTest, testing::ValuesIn(tlbMissCases),
						 [](const testing::TestParamInfo<TlbMissCase>& info) { return std::string(info.param.name); });

TEST_F(EeStateTest, InterruptsEnabledNeedsEieAndIeWithoutExlOrErl)
{
	// EXL is bit 1 and ERL bit 2, so 0x10003 and 0x10005 each add one blocking bit to the enabled
	// 0x10001. The last row shows that other bits, such as BEV, play no part.
	const struct
	{
		u32 status;
		bool enabled;
	} cases[] = {
		{0x10001, true}, {0x10000, false}, {0x00001, false}, {0x10003, false}, {0x10005, false}, {0x70410001, true},
	};
	for (const auto& c : cases)
	{
		cpuRegs.cp0.n.Status = c.status;
		EXPECT_EQ(eeInterruptsEnabled(), c.enabled) << std::hex << c.status;
	}
}

TEST_F(EeStateTest, WriteStatusBringsNextEventWithinFourCycles)
{
	cpuRegs.cycle = 1000;
	// 5000 is later than cycle 1000 + 4, so the write brings the event forward to 1004.
	eeNextEventCycle = 5000;
	eeWriteStatus(0x10401);
	EXPECT_EQ(cpuRegs.cp0.n.Status, 0x10401u);
	EXPECT_EQ(eeNextEventCycle, 1004u);

	eeNextEventCycle = 1002; // a nearer event stays
	eeWriteStatus(0);
	EXPECT_EQ(eeNextEventCycle, 1002u);
}
} // namespace
