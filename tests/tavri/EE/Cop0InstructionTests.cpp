/*
 * Runs short pieces of prebuilt EE code and calls the COP0 helpers directly, then checks the
 * processor state they leave. The code sits in numbered slots of one binary: a test presets
 * registers, runs one slot and compares registers, counters or console lines. The timer and
 * performance counter tests can also skip the binary and call the update functions on hand-set
 * cycle values. The debug call tests build request blocks and pass them through a syscall or
 * Deci2Call. State lives in globals, so the fixtures load the binary and reset what their tests
 * depend on.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include "EE/Cop0.h"
#include "Memory/EeMemory.h"
#include "debug/TraceLog.h"

#include "System/CpuProviders.h"
#include "VU/VuRegisters.h"

#include "Utilities/VirtualMemory.h"

#include <string>

namespace
{
constexpr u32 casesBase = 0x130000;
// A slot is 32 bytes, room for eight instructions; Slot(3) is 0x130060.
constexpr u32 Slot(u32 n)
{
	return casesBase + n * 32;
}
// The EE keeps 32-bit results sign-extended in 64-bit registers, so 0xF0C79C1F is expected as
// 0xFFFFFFFFF0C79C1F.
constexpr u64 sext(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}
constexpr u32 v0 = 2, v1 = 3, a0 = 4, a1 = 5;
constexpr u32 Cop0(u32 reg)
{
	return regCop0 + reg;
}

// Values to write before the slot runs and values wanted afterwards. Only the ids listed in out
// are checked, and rows can share a slot with different inputs.
struct Cop0Case
{
	const char* name;
	u32 slot;
	std::vector<EeStateValue> in;
	std::vector<EeStateValue> out;
};

// In the Bc0 rows v0 is 1 when the delay slot ran and v1 is 1 when the branch fell through. The
// condition is true when every channel selected in the low ten bits of PCR has its STAT bit set:
// PCR 3 with STAT 1 leaves channel 1 pending, so it is false. EI in user mode acts only with EDI
// or an exception level set. Index takes entries 0 to 47 and drops larger ones, with bit 31 left
// out of the comparison.
const Cop0Case cop0Cases[] = {
	{"SyscallVectorsToRam",
	 0,
	 {},
	 {{regPC, 0x80000180}, {regEPC, Slot(0)}, {regCause, 0x20}, {Cop0(cop0Status), eeStatusEXL}}},
	{"SyscallInDelaySlotNamesTheBranch", 1, {}, {{regPC, 0x80000180}, {regEPC, Slot(1)}, {regCause, 0x80000020}}},
	{"SyscallWithBevVectorsToRom", 0, {{Cop0(cop0Status), eeStatusBEV}}, {{regPC, 0xBFC00380}, {regEPC, Slot(0)}}},
	{"SyscallWithExlKeepsEpc",
	 0,
	 {{Cop0(cop0Status), eeStatusEXL}, {regEPC, 0x1234}},
	 {{regPC, 0x80000180}, {regEPC, 0x1234}, {regCause, 0x20}}},
	{"SyscallAtErrorLevelRequestsReset",
	 0,
	 {{Cop0(cop0Status), 0x70400004}},
	 {{regPC, 0xBFC00000}, {regEPC, 0}, {Cop0(cop0Status), 0x70400004}, {regCause, 0x20}}},
	{"Break", 2, {}, {{regPC, 0x80000180}, {regEPC, Slot(2)}, {regCause, 0x24}}},
	{"MfcCountIntoZeroStillCounts", 3, {{regCycle, 500}, {Cop0(cop0Count), 7}}, {{Cop0(cop0Count), 507}, {0, 0}}},
	{"MfcCountAdvancesAtLeastOne", 5, {{Cop0(cop0Count), 0x80000000}}, {{v0, 0x80000001}}},
	{"MfcStatusMasksAndSignExtends", 4, {{Cop0(cop0Status), 0xFFFFFFFF}}, {{v0, sext(0xF0C79C1F)}}},
	{"MtcStatusPullsTheNextEvent",
	 6,
	 {{a0, 0x10401}, {regCycle, 1000}, {regNextEvent, 5000}},
	 {{Cop0(cop0Status), 0x10401}, {regNextEvent, 1004}}},
	{"MtcCount", 7, {{a0, 0x55}, {regCycle, 900}}, {{Cop0(cop0Count), 0x55}}},
	{"EiInKernelMode",
	 8,
	 {{regCycle, 100}, {regNextEvent, 3000}},
	 {{Cop0(cop0Status), eeStatusEIE}, {regNextEvent, 104}}},
	{"EiInUserModeDoesNothing", 8, {{Cop0(cop0Status), 0x10}}, {{Cop0(cop0Status), 0x10}}},
	{"EiInUserModeWithEdi", 8, {{Cop0(cop0Status), 0x20010}}, {{Cop0(cop0Status), 0x30010}}},
	{"EiInUserModeAtExceptionLevel", 8, {{Cop0(cop0Status), 0x12}}, {{Cop0(cop0Status), 0x10012}}},
	{"DiInKernelMode", 9, {{Cop0(cop0Status), 0x10001}}, {{Cop0(cop0Status), 1}}},
	{"DiInUserModeDoesNothing", 9, {{Cop0(cop0Status), 0x10011}}, {{Cop0(cop0Status), 0x10011}}},
	{"EretReturnsToEpc",
	 10,
	 {{Cop0(cop0Status), eeStatusEXL}, {regEPC, 0x140000}, {regCycle, 10}, {regNextEvent, 3000}},
	 {{regPC, 0x140000}, {Cop0(cop0Status), 0}, {regNextEvent, 14}}},
	{"EretAtErrorLevelUsesErrorEpc",
	 10,
	 {{Cop0(cop0Status), eeStatusEXL | eeStatusERL}, {regEPC, 0x140000}, {Cop0(cop0ErrorEpc), 0x150000}},
	 {{regPC, 0x150000}, {Cop0(cop0Status), eeStatusEXL}}},
	{"Bc0tWithNoChannelSelectedBranches", 11, {}, {{v0, 1}, {v1, 0}}},
	{"Bc0tWithASelectedChannelPending", 11, {{regDmacPcr, 1}}, {{v0, 1}, {v1, 1}}},
	{"Bc0tWithEverySelectedChannelDone", 11, {{regDmacPcr, 0x205}, {regDmacStat, 0xFFFF0205}}, {{v0, 1}, {v1, 0}}},
	{"Bc0tIgnoresPcrAboveBitNine", 11, {{regDmacPcr, 0xFC00}}, {{v0, 1}, {v1, 0}}},
	{"Bc0fTaken", 12, {{regDmacPcr, 1}}, {{v0, 1}, {v1, 0}}},
	{"Bc0tlNotTakenSkipsSlot", 13, {{regDmacPcr, 3}, {regDmacStat, 1}}, {{v0, 0}, {v1, 1}}},
	{"Bc0flNotTakenSkipsSlot", 14, {}, {{v0, 0}, {v1, 1}}},
	{"MtcIndexInRange", 15, {{a0, 47}}, {{Cop0(cop0Index), 47}}},
	{"MtcIndexBeyondTheTableIgnored", 15, {{a0, 48}, {Cop0(cop0Index), 5}}, {{Cop0(cop0Index), 5}}},
	{"MtcIndexSixtyThreeIgnored", 15, {{a0, 63}, {Cop0(cop0Index), 5}}, {{Cop0(cop0Index), 5}}},
	{"MtcIndexWithProbeBitInRange", 15, {{a0, 0x80000007}}, {{Cop0(cop0Index), 0x80000007}}},
	{"MtcRandomBeyondTheTableIgnored", 16, {{a0, 50}, {Cop0(cop0Random), 9}}, {{Cop0(cop0Random), 9}}},
	{"PerfCounterWithLowBitsTwoLeavesRt", 25, {{v0, 0x77}, {regPccr, 1}}, {{v0, 0x77}}},
	{"EpcIsZeroExtended", 27, {{a0, 0x80001234}}, {{v0, 0x80001234}}},
	{"PridIsZeroExtended", 28, {{Cop0(cop0PRid), 0x2E20}}, {{v0, 0x2E20}}},
};

class Cop0InstructionTest : public EeStateTest, public testing::WithParamInterface<Cop0Case>
{
protected:
	static void SetUpTestSuite()
	{
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_COP0_CASES_BIN, casesBase);
	}
	void SetUp() override
	{
		EeStateTest::SetUp();
		// The condition branches depend on the DMAC's PCR and STAT; with both 0 no channel is
		// selected and the condition is true.
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		// Count advances by the cycles since this value: from 0 to cycle 500 it goes from 7 to
		// 507.
		eeLastCountCycle = 0;
		eePerfLastCycle[0] = eePerfLastCycle[1] = 0;
	}
};

TEST_P(Cop0InstructionTest, Case)
{
	ConsoleCapture capture;
	const Cop0Case& c = GetParam();
	for (const EeStateValue& v : c.in)
		EeStateWrite(v.id, v.value);

	EeRunRange(Slot(c.slot), Slot(c.slot + 1));

	for (const EeStateValue& v : c.out)
		EXPECT_EQ(EeStateRead(v.id), v.value) << "state id " << v.id;
}

INSTANTIATE_TEST_SUITE_P(Cases, Cop0InstructionTest, testing::ValuesIn(cop0Cases),
						 [](const testing::TestParamInfo<Cop0Case>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------------------------------
//  The timer
// ------------------------------------------------------------------------------------------------
TEST_F(EeStateTest, TimerRaisesAtEveryEventTestInsideTheWindow)
{
	ConsoleCapture capture;
	eeLastCountCycle = 0;
	// The window runs from Compare to 1999: 1000 and 1999 raise, 999 and 2000 do not.
	cpuRegs.cp0.n.Compare = 1000;
	const struct
	{
		u32 count;
		u32 status;
		bool raised;
	} cases[] = {
		{999, eeStatusIM7, false}, {1000, eeStatusIM7, true},
		{1500, eeStatusIM7, true}, {1500, eeStatusIM7 | eeStatusEXL, true}, // neither EXL, IE nor EIE is consulted
		{1999, eeStatusIM7, true}, {2000, eeStatusIM7, false},
		{1500, 0, false},
	};
	for (const auto& c : cases)
	{
		// Rows repeat the count 1500, so a line left from a raised one would be found again in the
		// row that expects none.
		ConsoleCapture::Clear();
		cpuRegs.cp0.n.Count = c.count;
		cpuRegs.cp0.n.Status = c.status;
		cpuRegs.cp0.n.Cause = 0;
		cpuRegs.pc = 0x2000;
		eeTestTimerInterrupt();
		EXPECT_EQ(cpuRegs.cp0.n.Cause == eeExcTimer, c.raised) << c.count;
		char line[64];
		std::snprintf(line, sizeof(line), "timr intr: %x, %x", c.count, 1000);
		EXPECT_EQ(ConsoleCapture::ColorOf(line),
				  c.raised ? static_cast<int>(ConsoleColor::Magenta) : ConsoleCapture::NoLine);
		// With EXL already set the exception uses offset 0x180, so the interrupt vector is checked
		// only for the other rows.
		if (c.raised && !(c.status & eeStatusEXL))
		{
			EXPECT_EQ(cpuRegs.pc, 0x80000200u);
		}
	}
}

TEST_F(EeStateTest, TimerBringsCountUpToDate)
{
	cpuRegs.cp0.n.Count = 10;
	eeLastCountCycle = 100;
	cpuRegs.cycle = 350;
	eeTestTimerInterrupt();
	// 10 + (350 - 100) = 260. The reference cycle moves along to 350, so the same cycles are not
	// added again.
	EXPECT_EQ(cpuRegs.cp0.n.Count, 260u);
	EXPECT_EQ(eeLastCountCycle, 350u);
}

// ------------------------------------------------------------------------------------------------
//  Performance counters
// ------------------------------------------------------------------------------------------------
TEST_F(EeStateTest, PerformanceCountersCountCycleEventsOnly)
{
	const struct
	{
		// Event numbers start at bit 5 for counter 0 and bit 15 for counter 1, above each
		// counter's enable bits.
		u32 pccr;
		// Cycles since the last update. A running counter takes this number, or 1 when it is 0.
		u32 elapsed;
		u32 wantPcr0;
		u32 wantPcr1;
	} cases[] = {
		{0x1 | (1u << 5), 100, 100, 0},                       // counter 0, event 1
		{0x8 | (12u << 5), 100, 100, 0},                      // counter 0 enabled by bit 3, event 12
		{0x1 | (4u << 5), 100, 0, 0},                         // event 4 never counts
		{0x0 | (1u << 5), 100, 0, 0},                         // bits 0-3 clear: not counting
		{(1u << 14) | (15u << 15), 100, 0, 100},              // counter 1, event 15
		{(1u << 14) | (3u << 15) | 0x2 | (2u << 5), 0, 1, 1}, // no cycles passed: at least 1
	};
	for (const auto& c : cases)
	{
		cpuRegs.pccr = c.pccr;
		cpuRegs.pcr0 = cpuRegs.pcr1 = 0;
		eePerfLastCycle[0] = eePerfLastCycle[1] = 1000;
		cpuRegs.cycle = 1000 + c.elapsed;
		eeUpdatePerfCounters();
		EXPECT_EQ(cpuRegs.pcr0, c.wantPcr0) << std::hex << c.pccr;
		EXPECT_EQ(cpuRegs.pcr1, c.wantPcr1) << std::hex << c.pccr;
	}
}

class PerfCounterMoveTest : public EeStateTest
{
protected:
	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_COP0_CASES_BIN, casesBase);
	}
};

TEST_F(PerfCounterMoveTest, ReadsBringTheCountersUpToDate)
{
	cpuRegs.pccr = 0x1 | (1u << 5) | (1u << 14) | (2u << 15);
	// Counting from 0 makes the value read equal to the cycle: 40 first, then 100, since the
	// update at 40 neither loses nor repeats cycles.
	eePerfLastCycle[0] = eePerfLastCycle[1] = 0;
	cpuRegs.cycle = 40;
	EeRunRange(Slot(21), Slot(22));
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], sext(cpuRegs.pccr));
	EXPECT_EQ(cpuRegs.gpr[v1].UD[0], 40u);
	cpuRegs.cycle = 100;
	EeRunRange(Slot(22), Slot(23));
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 100u);
}

TEST_F(PerfCounterMoveTest, ControlWriteWarnsOfUnsupportedEvents)
{
	ConsoleCapture capture;
	cpuRegs.gpr[a0].UD[0] = (7u << 5) | (10u << 15);
	EeRunRange(Slot(23), Slot(24));
	// Events 7 and 10 are warned about, yet the register still takes the value as written.
	EXPECT_EQ(cpuRegs.pccr, (7u << 5) | (10u << 15));
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"PERF/PCR0 Unsupported Update Event Mode = 0x7",
																 "PERF/PCR1 Unsupported Update Event Mode = 0xa"}));
}

TEST_F(PerfCounterMoveTest, CounterWritesRestartTheirCount)
{
	cpuRegs.cycle = 777;
	cpuRegs.gpr[a0].UD[0] = 5;
	cpuRegs.gpr[a1].UD[0] = 6;
	EeRunRange(Slot(24), Slot(25));
	EXPECT_EQ(cpuRegs.pcr0, 5u);
	EXPECT_EQ(cpuRegs.pcr1, 6u);
	// Each written counter starts from the current cycle, so the 777 cycles before the write are
	// not added to it later.
	EXPECT_EQ(eePerfLastCycle[0], 777u);
	EXPECT_EQ(eePerfLastCycle[1], 777u);
}

TEST_F(PerfCounterMoveTest, BreakpointRegistersOnlyLog)
{
	ConsoleCapture capture;
	cpuRegs.gpr[v0].UD[0] = 0x99;
	EeRunRange(Slot(26), Slot(27));
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 0x99u);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"MFC0 Breakpoint debug Registers code = 0",
																 "MTC0 Breakpoint debug Registers code = 0"}));
}

// ------------------------------------------------------------------------------------------------
//  The debug-call channel
// ------------------------------------------------------------------------------------------------
class DebugCallTest : public EeStateTest
{
protected:
	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_COP0_CASES_BIN, casesBase);
		// The channel address, handler and buffer are globals that would otherwise carry over from
		// the previous test.
		eeDebugCallReset();
		SysConsole.eeConsole.Enabled = true;
		SysConsole.deci2.Enabled = true;
	}
	void TearDown() override
	{
		// The switches are global, DevelLogEnabled included, so they are turned off for the tests
		// that follow.
		SysConsole.eeConsole.Enabled = false;
		SysConsole.deci2.Enabled = false;
		DevelLogEnabled = false;
	}

	static void WriteText(u32 address, const char* text)
	{
		EeTestMemory::WriteBytes(address, text, std::strlen(text) + 1);
	}
	static void WriteWords(u32 address, std::initializer_list<u32> words)
	{
		for (u32 word : words)
		{
			EeTestMemory::Write32(address, word);
			address += 4;
		}
	}
	static void Syscall(u32 r3, u32 r4, u32 r5)
	{
		// r3 selects the service and may be negative, which needs the sign extension; r4 is the
		// call number and r5 the address of its parameter block. Slot 0 holds the syscall itself.
		cpuRegs.gpr[3].UD[0] = sext(r3);
		cpuRegs.gpr[4].UD[0] = r4;
		cpuRegs.gpr[5].UD[0] = r5;
		EeRunRange(Slot(0), Slot(1));
	}
	static std::vector<std::string> EeConsoleLines()
	{
		std::vector<std::string> lines;
		// Other output is captured too; the EE console's own lines are told apart by the colour
		// cyan.
		for (const ConsoleCapture::ColoredLine& line : ConsoleCapture::ColoredLines())
			if (line.color == static_cast<int>(ConsoleColor::Cyan))
				lines.push_back(line.text.ToStdString());
		return lines;
	}
};

TEST_F(DebugCallTest, SyscallPrintsTheTextOnTheEeConsole)
{
	ConsoleCapture capture;
	WriteText(0x40000, "hello from the EE");
	// The parameter block holds the address of the text, not the text.
	EeTestMemory::Write32(0x40100, 0x40000);
	for (u32 r3 : {0x7Cu, 0xFFFFFF84u, 0x17Cu}) // +-0x7C; only the low byte of the magnitude counts
	{
		ConsoleCapture::Clear();
		Syscall(r3, 0x10, 0x40100);
		EXPECT_EQ(EeConsoleLines(), std::vector<std::string>{"hello from the EE"}) << std::hex << r3;
		EXPECT_EQ(cpuRegs.cp0.n.Cause, eeExcSyscall); // the exception is taken as well
		// Taking the exception set EXL; with it cleared, the next pass starts from the same state.
		cpuRegs.cp0.n.Status = 0;
	}

	ConsoleCapture::Clear();
	Syscall(0x7D, 0x10, 0x40100);
	SysConsole.eeConsole.Enabled = false;
	Syscall(0x7C, 0x10, 0x40100);
	EXPECT_TRUE(EeConsoleLines().empty());
}

TEST_F(DebugCallTest, UnterminatedTextStopsWhereTheMemoryEnds)
{
	ConsoleCapture capture;
	const u32 tail = EeTestMemory::RamSize - 8;
	EeTestMemory::WriteBytes(tail, "ABCDEFGH", 8); // no terminator before the end of RAM
	EeTestMemory::Write32(0x40100, tail);
	Syscall(0x7C, 0x10, 0x40100);
	EXPECT_EQ(EeConsoleLines(), std::vector<std::string>{"ABCDEFGH"});
}

TEST_F(DebugCallTest, OpenSendAndClose)
{
	ConsoleCapture capture;
	WriteWords(0x50000, {0, 0x60000, 0xCAFE, 0}); // open request: channel block, handler
	// Call 1 takes the second word as the channel block's address and the third as the handler.
	Syscall(0x7C, 1, 0x50000);
	EXPECT_EQ(deci2Address, 0x60000u);
	EXPECT_EQ(deci2Handler, 0xCAFEu);

	WriteText(0x70000, "abcdefgh");
	// Word 1 is the length with a 12-byte header included and word 4 the message address, so the
	// text starts 12 bytes in. Word 3, at 0x6000C, is cleared as the acknowledgement.
	WriteWords(0x60000, {0, 12 + 5, 0, 0x5555, 0x70000 - 12}); // length 12 + 5: five bytes of text
	EXPECT_EQ(Deci2Call(3, nullptr), 1);
	EXPECT_STREQ(deci2Buffer, "abcde");
	EXPECT_EQ(EeTestMemory::Read32(0x6000C), 0u);
	EXPECT_EQ(EeConsoleLines(), std::vector<std::string>{"abcde"});

	std::string longText(400, 'x');
	WriteText(0x70000, longText.c_str());
	WriteWords(0x60000, {0, 1000, 0, 0x5555, 0x70000 - 12});
	Deci2Call(3, nullptr);
	// 988 bytes are announced and 400 characters are there, but the buffer takes 255 and the
	// terminator.
	EXPECT_EQ(std::strlen(deci2Buffer), 255u);

	WriteWords(0x60000, {0, 12, 0, 0x5555, 0x70000 - 12}); // no text: only the acknowledgement
	deci2Buffer[0] = 'q';
	Deci2Call(3, nullptr);
	EXPECT_EQ(deci2Buffer[0], 'q');
	EXPECT_EQ(EeTestMemory::Read32(0x6000C), 0u);

	Syscall(0x7C, 2, 0);
	EXPECT_EQ(deci2Address, 0u);
	EXPECT_EQ(deci2Handler, 0u);
	EeTestMemory::Write32(0x6000C, 0x5555);
	Deci2Call(3, nullptr); // closed: nothing happens
	EXPECT_EQ(EeTestMemory::Read32(0x6000C), 0x5555u);
}

TEST_F(DebugCallTest, SendFromTheScratchpadStopsAtItsEnd)
{
	std::memset(eeMemory->Scratch, 'S', EeMemoryLayout::ScratchSize);
	deci2Address = 0x60000;
	// Bit 31 selects the scratchpad for this address, and offset 0x3FF8 is 8 bytes before 0x4000,
	// so 8 of the 988 bytes are copied.
	WriteWords(0x60000, {0, 1000, 0, 1, 0x80003FF8 - 12}); // 8 bytes before the scratchpad's end
	Deci2Call(3, nullptr);
	EXPECT_STREQ(deci2Buffer, "SSSSSSSS");
}

TEST_F(DebugCallTest, SendBeyondTheScratchpadWindowReportsADmaError)
{
	ConsoleCapture capture;
	deci2Address = 0x60000;
	WriteWords(0x60000, {0, 100, 0, 1, 0x10004010 - 12});
	Deci2Call(3, nullptr);
	EXPECT_TRUE(ConsoleCapture::Contains(L"*Tavri*: DMA error: 10004010"));
	EXPECT_STREQ(deci2Buffer, "");
}

TEST_F(DebugCallTest, CallResultsAndTheNullOpen)
{
	ConsoleCapture capture;
	DevelLogEnabled = true;
	// Stands for a handler from an earlier open, so that the null open can be seen to clear it.
	deci2Handler = 7;
	EXPECT_EQ(Deci2Call(1, nullptr), 1);
	EXPECT_EQ(deci2Handler, 0u);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Deci2Call.Open > NULL address ignored."));
	for (u32 call : {4u, 5u, 6u})
		EXPECT_EQ(Deci2Call(call, nullptr), 1);
	EXPECT_EQ(Deci2Call(7, nullptr), 0);
	EXPECT_EQ(Deci2Call(17, nullptr), -1);
}

TEST_F(DebugCallTest, KernelTextNeedsTheDeci2Source)
{
	ConsoleCapture capture;
	WriteText(0x40000, "kernel says hi");
	// Call 16 gets its parameter block as a host pointer, with the EE address of the text in the
	// first word.
	u32 request[4] = {0x40000, 0, 0, 0};
	EXPECT_EQ(Deci2Call(16, request), 1);
	EXPECT_EQ(EeConsoleLines(), std::vector<std::string>{"kernel says hi"});
	ConsoleCapture::Clear();
	SysConsole.deci2.Enabled = false;
	Deci2Call(16, request);
	EXPECT_TRUE(EeConsoleLines().empty());
}
// COP2's condition branch is VU0 macro mode's; it completes through the same branch sequence.
TEST_F(PerfCounterMoveTest, MacroModeBranchCompletesLikeTheOtherCoprocessorBranches)
{
	ConsoleCapture capture; // "VU0 Macro Branch"
	eeActiveProvider = &eeInterpreterProvider;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100; // VU1 running
	cpuRegs.cycle = 50;
	EeRunRange(Slot(29), Slot(30));
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], 1u);      // the delay slot ran
	EXPECT_EQ(cpuRegs.gpr[v1].UD[0], 0u);      // the branch was taken
	EXPECT_EQ(cpuRegs.cycle, 52u);             // 9 + 9 eighths folded at the branch, 2 left
	// 47 eighths amount to more than five cycles but stay in the accumulator until the next fold.
	EXPECT_EQ(eeCycleAccumulator, 2u + 5 * 9); // and the five nops after the target
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	eeActiveProvider = nullptr;
}
} // namespace
