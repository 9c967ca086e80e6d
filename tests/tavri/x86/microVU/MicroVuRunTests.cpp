// Compiled runs: the dispatchers' register and MXCSR contract, the end hook's cycle accounting and cache check, the
// program end, the compile pass's M bit, I register and illegal-opcode report, and the integer ALU ops, held to the
// VU interpreter on the same programs.

#include "MicroVuRunFixture.h"

#include "x86/microVU/MicroVuDispatch.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

using namespace vutest;
using namespace x86Emitter;

namespace
{
using mvutest::MicroVuRunTest;
using mvutest::Outcome;

// The float's bits, for comparison with register words.
u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

// Runs each program on the interpreter and on microVU from the same registers. The sums wrap at 16
// bits: VI2 starts as 0xA222 and VI3 as 0x8001, so IADD leaves 0x2223 in VI1's lower half.
TEST_F(MicroVuRunTest, IntegerProgramsGiveTheInterpretersResults)
{
	struct Case
	{
		const char* what;
		std::vector<u32> lowers;
	};
	const Case cases[] = {
		{"IADD", {IADD(vi(1), vi(2), vi(3)), IADD(vi(4), vi(2), vi(2)), IADD(vi(5), vi(0), vi(3))}},
		{"ISUB", {ISUB(vi(1), vi(2), vi(3)), ISUB(vi(4), vi(3), vi(3)), ISUB(vi(5), vi(0), vi(2))}},
		{"IAND and IOR",
		 {IAND(vi(1), vi(2), vi(3)), IOR(vi(4), vi(2), vi(3)), IAND(vi(5), vi(3), vi(3)), IOR(vi(6), vi(0), vi(2))}},
		{"IADDI", {IADDI(vi(1), vi(2), -16), IADDI(vi(3), vi(0), -1), IADDI(vi(4), vi(4), 15)}},
		{"IADDIU and ISUBIU",
		 {IADDIU(vi(1), vi(2), 0x7fff), IADDIU(vi(3), vi(0), 0x7fff), ISUBIU(vi(4), vi(0), 1),
		  ISUBIU(vi(5), vi(3), 0x1234), IADDIU(vi(6), vi(6), 0)}},
		{"a chain through one register",
		 {IADDIU(vi(1), vi(0), 3), IADD(vi(1), vi(1), vi(1)), ISUB(vi(1), vi(1), vi(2)), IAND(vi(1), vi(1), vi(3)),
		  IADDI(vi(1), vi(1), -3)}},
	};
	for (const Case& c : cases)
	{
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(std::string(c.what) + " on VU" + std::to_string(unit));
			Program p;
			for (u32 lower : c.lowers)
				p.pair(NOP(), lower);
			p.end(NOP(), NOPL()).pair(NOP(), NOPL());
			auto setup = [&]
			{
				// The modulo keeps the sum out of the upper half: r = 8 gives 0x10888, which
				// becomes 0x0888. The lower halves thus mix values with and without the sign bit.
				for (u32 r = 1; r < 16; ++r)
					vuRegs[unit].VI[r].UL[0] = 0xABCD0000u | (r * 0x1111u + 0x8000u) % 0x10000u;
				vuRegs[unit].VI[3].UL[0] = 0xABCD8001u;
			};
			const Outcome interp = RunInterpreter(unit, p, setup);
			const Outcome got = RunMicroVu(unit, p, setup);
			for (u32 r = 0; r < 16; ++r)
				EXPECT_EQ(got.vi[r], interp.vi[r]) << "VI" << r;
			// Checked against the constant as well, because two engines that both spoiled the
			// upper half would still agree with each other.
			for (u32 r = 1; r < 16; ++r)
				EXPECT_EQ(got.vi[r] >> 16, 0xABCDu) << "the upper half of VI" << r << "'s slot";
		}
	}
}

TEST_F(MicroVuRunTest, AVi0DestinationCompilesToNothingButItsReadsStillStall)
{
	Program p;
	p.pair(NOP(), ILW(X, vi(1), vi(0), 0)); // VI1 lands 4 cycles later
	p.pair(NOP(), IADDIU(vi(0), vi(1), 5));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	VU1.dataMem[0] = 3;
	// VI0's upper half is made nonzero so that a store of the full word would show too.
	const Outcome got = RunMicroVu(1, p, [] { VU1.VI[0].UL[0] = 0x12340000; });
	EXPECT_EQ(got.vi[0], 0x12340000u) << "nothing stored into VI0";
	EXPECT_EQ(microVu1.pairInfo[1].lowerNop, 1);
	// VI1 is ready 4 cycles after the load and the next pair starts 1 cycle after it, which leaves
	// 3 to wait even though the pair's lower op emits nothing.
	EXPECT_EQ(microVu1.pairInfo[1].stall, 3);
}

TEST_F(MicroVuRunTest, TheProgramEndLeavesTheProgramCounterBehindTheDelaySlot)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		Program p;
		// 0x20 pairs of 8 bytes put the end pair at 0x100 and its delay slot at 0x108, so the
		// program counter stops at 0x110.
		for (int i = 0; i < 0x20; ++i)
			p.pair(NOP(), NOPL());
		p.end(NOP(), NOPL()); // the pair at 0x100
		p.pair(NOP(), NOPL());
		// All bits set, so the check below shows that bit 2 is cleared and that no other bit is
		// touched.
		rec.vifStat[unit] = 0xffffffff;
		const Outcome out = RunMicroVu(unit, p);
		EXPECT_EQ(out.tpc, 0x110u);
		EXPECT_FALSE(Busy(unit));
		EXPECT_EQ(rec.vifStat[unit], 0xfffffffbu) << "the VIF no longer waits for the unit";
		// The interpreter agrees.
		EXPECT_EQ(RunInterpreter(unit, p).tpc, 0x110u);
	}
}

TEST_F(MicroVuRunTest, WithTheWorkerThreadVuOnesRunningBitIsTheWorkersBusiness)
{
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	Program p;
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	rec.vifStat[1] = 0xffffffff;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100;
	const u32 eeBefore = cpuRegs.cycle;
	// A nonzero steal, since with 0 the EE would not be charged in any case and the check below
	// would prove nothing.
	EmuConfig.Speedhacks.VUCycleSteal = 3;
	RunMicroVu(1, p);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0x100u);
	EXPECT_EQ(rec.vifStat[1], 0xffffffffu);
	EXPECT_EQ(cpuRegs.cycle, eeBefore) << "the EE runs on its own thread";
}

TEST_F(MicroVuRunTest, AnIdleUnitRunsNothing)
{
	Program p;
	p.end(NOP(), IADDIU(vi(1), vi(0), 1)).pair(NOP(), NOPL());
	// Loaded by hand because RunOn would set the unit's running bit.
	p.loadInto(VU1.microMem);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	const u32 cycle = VU1.cycle;
	mvu1.Execute(3000000);
	EXPECT_EQ(VU1.VI[1].UL[0], 0u);
	EXPECT_EQ(VU1.cycle, cycle);
	EXPECT_EQ(microVu1.cur, nullptr) << "nothing was even looked up";
}

TEST_F(MicroVuRunTest, TheEndHookChargesTheUnitAndTheEe)
{
	struct Case
	{
		u32 unit;
		u32 steal;
		u32 run;
		u32 charged;
	};
	// The charge is the run times the steal, but VU0's 5000 cycles at steal 2 cost 6000, as if
	// only 3000 had run; its 2000 cycles cost the full 4000. A steal of 0 charges nothing.
	const Case cases[] = {{0, 2, 5000, 6000}, {0, 2, 2000, 4000}, {1, 3, 100, 300}, {1, 0, 4000, 0}};
	for (const Case& c : cases)
	{
		EmuConfig.Speedhacks.VUCycleSteal = static_cast<u8>(c.steal);
		MicroVuState& mvu = microVuUnit(c.unit);
		mvu.cycleBudget = 10000;
		mvu.cyclesLeft = 10000 - c.run;
		const u32 ee = cpuRegs.cycle;
		const u32 vuCycle = vuRegs[c.unit].cycle;
		// The hook is called here outside any run, so it is given an emit position within this
		// unit's own cache.
		x86Emitter::EmitPtr = mvu.cachePos;
		microVuEndHook(mvu);
		EXPECT_EQ(cpuRegs.cycle - ee, c.charged);
		EXPECT_EQ(vuRegs[c.unit].cycle - vuCycle, c.run);
		// The hook leaves the cycles that ran in cyclesLeft, not the rest of the budget: in the
		// second case 8000 becomes 2000.
		EXPECT_EQ(mvu.cyclesLeft, c.run);
	}
}

TEST_F(MicroVuRunTest, ARunChargesTheCyclesItsBlocksTook)
{
	Program p;
	p.pair(NOP(), ILW(X, vi(1), vi(0), 0));
	p.pair(NOP(), IADD(vi(2), vi(1), vi(1))); // stalls 3
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	EmuConfig.Speedhacks.VUCycleSteal = 1;
	const u32 ee = cpuRegs.cycle;
	RunMicroVu(1, p);
	// Four pairs at one cycle each plus the stall of 3. With a steal of 1 the EE is charged the
	// same 7.
	EXPECT_EQ(VU1.cycle, 4u + 3u);
	EXPECT_EQ(cpuRegs.cycle - ee, 7u);
}

TEST_F(MicroVuRunTest, VuZeroStopsAtABlockStartOnceItsBudgetIsSpent)
{
	Program p;
	for (int i = 0; i < 9; ++i)
		p.pair(NOP(), IADDIU(vi(1), vi(1), 1));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	// Loaded by hand rather than through RunOn, which would choose the budget itself and keep
	// calling until the unit stops.
	p.loadInto(VU0.microMem);
	VU0.VI[REG_MICRO_PC].UL[0] = 0;
	VU0.VI[REG_VPU_STAT].UL[0] = 1;
	mvu0.Execute(0); // no budget: stops before the block
	EXPECT_TRUE(Busy(0));
	EXPECT_EQ(VU0.VI[REG_MICRO_PC].UL[0], 0u);
	EXPECT_EQ(VU0.VI[1].UL[0], 0u);
	EXPECT_EQ(VU0.cycle, 0u);

	mvu0.Execute(1); // the block starts with budget left and runs to its end: the overrun is charged
	EXPECT_FALSE(Busy(0));
	EXPECT_EQ(VU0.VI[1].UL[0], 9u);
	// Nine additions, the end pair and its delay slot: 11 cycles charged against a budget of 1.
	EXPECT_EQ(VU0.cycle, 11u);
}

// A block that reports the registers it was entered with, then leaves.
struct EntryReport
{
	// Aligned for the MOVAPS store in ReportingBlock.
	alignas(16) u32 xmm7[4];
	u32 gpr[4]; // EBX, EBP, ESI, EDI
	u32 mxcsr;
};

EntryReport s_report;

// Takes the place of the block compiler through the hook. The code it emits stores the registers
// without changing them first, so the report shows just what the start dispatcher loaded.
u8* ReportingBlock(MicroVuState& mvu, u32, const PipelineState&)
{
	u8* const entry = EmitPtr;
	EmitMovapsStore(Simd::MOVAPS, ptr128[s_report.xmm7], xmm7);
	const x86Reg32 regs[4] = {ebx, ebp, esi, edi};
	for (int i = 0; i < 4; ++i)
		EmitMovMemReg(ptr32[&s_report.gpr[i]], regs[i]);
	EmitStmxcsr(ptr32[&s_report.mxcsr]);
	// The emitted code clears the running bit before it leaves, so the unit counts as finished
	// after one block.
	EmitMovMemImm(ptr32[&VU0.VI[REG_VPU_STAT]], 0);
	EmitJumpTo(Cond::Always, mvu.exitDispatcher);
	// Registered like a real block, so that the next run finds it.
	mvu.curState() = mvu.entryState;
	mvu.blockTemplate.x86Entry = entry;
	microVuSetupRange(mvu, 0, true);
	microVuBlockManager(*mvu.cur, 0).Add(mvu, mvu.blockTemplate);
	microVuSetupRange(mvu, 0, false);
	return entry;
}

TEST_F(MicroVuRunTest, TheStartDispatcherLoadsTheRegisterContract)
{
	vuMxcsr = 0x9FC0;
	eeMxcsr = 0xFFC0;
	// The two words differ in their rounding bits (0x9FC0 rounds to nearest, 0xFFC0 toward zero),
	// so each check can tell which one was in force.
	HostMxcsr host(0xFFC0);
	microVuCompileBlockHook = &ReportingBlock;
	VU1.VI[REG_Q].UL[0] = F(3.0f);
	VU1.VI[REG_P].UL[0] = F(5.0f);
	VU1.VI[REG_STATUS_FLAG].UL[0] = 0x00000f0f;
	VU1.VI[REG_MAC_FLAG].UL[0] = 0x12;
	VU1.VI[REG_CLIP_FLAG].UL[0] = 0x345678;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100;
	mvu1.Execute(100);
	// The lower two lanes carry Q and the upper two P.
	EXPECT_EQ(s_report.xmm7[0], F(3.0f));
	EXPECT_EQ(s_report.xmm7[1], F(3.0f));
	EXPECT_EQ(s_report.xmm7[2], F(5.0f));
	EXPECT_EQ(s_report.xmm7[3], F(5.0f));
	for (u32 g : s_report.gpr)
		EXPECT_EQ(g, 0x00000f0fu) << "all four status instances start equal";
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(microVu1.macFlag[i], 0x12u);
		EXPECT_EQ(microVu1.clipFlag[i], 0x345678u);
	}
	// The low six bits are the sticky exception flags, which arithmetic may set at any time, so
	// they are left out.
	EXPECT_EQ(s_report.mxcsr & ~0x3Fu, 0x9FC0u) << "compiled code runs under the VU's word";
	EXPECT_EQ(CurrentMxcsr(), 0xFFC0u) << "and the EE's word is back afterwards";
}

TEST_F(MicroVuRunTest, AnIImmediateIsClampedUnderOverflowClamping)
{
	struct Case
	{
		bool overflow;
		u32 immediate;
		u32 stored;
	};
	// With clamping on, an infinity or NaN becomes the largest finite value of its sign, so
	// 0xff800000 turns into 0xff7fffff, while finite values stay. With it off the bits are stored
	// as they are. One log line is expected just where the value changes.
	const Case cases[] = {
		{true, 0x7f800000, 0x7f7fffff},  {true, 0xff800000, 0xff7fffff}, {true, 0x7fc00001, 0x7f7fffff},
		{true, 0x3f800000, 0x3f800000},  {true, 0x7f7fffff, 0x7f7fffff}, {false, 0x7f800000, 0x7f800000},
		{false, 0xffc00000, 0xffc00000},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.overflow) + " " + std::to_string(c.immediate));
		EmuConfig.Cpu.Recompiler.vuOverflow = c.overflow;
		DevelLogGuard devel;
		ConsoleCapture capture;
		Program p;
		p.withI(NOP(), c.immediate);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		const Outcome out = RunMicroVu(1, p);
		EXPECT_EQ(out.vi[REG_I], c.stored);
		EXPECT_EQ(ConsoleCapture::LinesWith("Clamping I Reg").size(), c.stored != c.immediate ? 1u : 0u);
		Reopen();
	}
}

TEST_F(MicroVuRunTest, AnMBitSetsTheStateWordOnEveryRun)
{
	Program p;
	p.pair(NOP() | BitM, NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	for (int run = 0; run < 2; ++run)
	{
		VU0.stateFlags = 0;
		// Only the first run resets the code. The second reuses the compiled block, so the flag
		// has to be set by the generated code and not as a side effect of compiling.
		RunMicroVu(0, p, {}, run == 0);
		EXPECT_EQ(VU0.stateFlags, 2u) << "run " << run;
	}
}

TEST_F(MicroVuRunTest, AnIllegalFirstOpcodeIsReportedOnEveryRun)
{
	Program p;
	p.pair(0x30, NOPL());
	p.pair(NOP(), NOPL());
	for (int run = 0; run < 2; ++run)
	{
		ConsoleCapture capture;
		// As above, the second run finds the block already compiled and still has to print the
		// warning.
		RunMicroVu(1, p, {}, run == 0);
		EXPECT_EQ(
			ConsoleCapture::LinesWith("Exiting"),
			std::vector<std::string>{"microVU1 Warning: Exiting... Block started with illegal opcode. [0000] [000]"})
			<< "run " << run;
		EXPECT_FALSE(Busy(1));
		EXPECT_EQ(VU1.VI[REG_MICRO_PC].UL[0], 0u) << "the error end keeps the pair's own address";
	}
}

TEST_F(MicroVuRunTest, AFullCacheIsResetAtTheEndOfTheExecution)
{
	Program p;
	p.end(NOP(), IADDIU(vi(1), vi(1), 1)).pair(NOP(), NOPL());
	// Leaves room for 16 bytes, but the limit is only acted on once the execution has ended: the
	// program still finishes and VI1 becomes 1 before the cache is emptied.
	microVu1.cacheEnd = microVu1.cacheStart + 16; // the first compile passes it
	ConsoleCapture capture;
	// Passes false so that RunMicroVu does not reset the unit first and undo the small limit.
	RunMicroVu(1, p, {}, false);
	EXPECT_EQ(ConsoleCapture::LinesWith("cache limit"),
			  std::vector<std::string>{"microVU1: Program cache limit reached."});
	EXPECT_EQ(ConsoleCapture::ColorOf(L"microVU1: Program cache limit reached."),
			  static_cast<int>(ConsoleColor::Orange));
	EXPECT_EQ(microVu1.cachePos, microVu1.cacheStart);
	EXPECT_EQ(microVu1.cur, nullptr);
	EXPECT_EQ(VU1.VI[1].UL[0], 1u);
	// The next run compiles again from an empty cache (and ends inside the proper limit).
	RunMicroVu(1, p, {}, false);
	// Still 1 and not 2, because RunOn clears the registers before each run.
	EXPECT_EQ(VU1.VI[1].UL[0], 1u);
	EXPECT_NE(microVu1.cur, nullptr);
	EXPECT_GT(microVu1.cachePos, microVu1.cacheStart);
	// No second message, so the reset also replaced the 16-byte limit.
	EXPECT_EQ(ConsoleCapture::LinesWith("cache limit").size(), 1u);
}

TEST_F(MicroVuRunTest, XtopAndXitopReadTheUnitsVif)
{
	struct Case
	{
		u32 unit;
		bool worker;
		u32 top;
		u32 itop;
	};
	// ITOP is cut to 8 bits on VU0 and to 10 on VU1: 0xfff becomes 0xff or 0x3ff, and the worker's
	// 0xeab becomes 0x2ab.
	const Case cases[] = {{0, false, 0x2345, 0xff}, {1, false, 0x3456, 0x3ff}, {1, true, 0x0789, 0x2ab}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.unit) + (c.worker ? " on the worker" : ""));
		EmuConfig.Cpu.Recompiler.EnableVU1 = c.worker;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = c.worker;
		EmuConfig.Speedhacks.vuThread = c.worker;
		// The three TOP values differ, so reading another unit's VIF, or VIF1 directly instead of
		// the worker's copy, gives a wrong result.
		rec.vif0Top = 0x2345;
		rec.vif1Top = 0x3456;
		rec.vifItop[0] = 0xfff;
		rec.vifItop[1] = 0xfff;
		rec.workerVif1Top = 0x0789;
		rec.workerVif1Itop = 0xeab;
		Program p;
		p.pair(NOP(), XTOP(vi(1)));
		p.pair(NOP(), XITOP(vi(2)));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		const Outcome out = RunMicroVu(c.unit, p);
		EXPECT_EQ(out.vi[1], c.top);
		EXPECT_EQ(out.vi[2], c.itop);
		Reopen();
	}
}

TEST_F(MicroVuRunTest, XitopOnVuOneMatchesTheInterpreterAndVuZerosXtopIsItsOwn)
{
	// No bits above the 10 that VU1 keeps, so the comparison with the interpreter does not depend
	// on how either engine cuts the value.
	rec.vifItop[1] = 0x2ab; // ITOP as the VIF sets it, 10 bits
	rec.vif1Top = 0x3c1;
	rec.vif0Top = 0x155;
	Program p;
	p.pair(NOP(), XITOP(vi(2)));
	p.pair(NOP(), XTOP(vi(3)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome got = RunMicroVu(1, p);
	const Outcome interp = RunInterpreter(1, p);
	EXPECT_EQ(got.vi[2], interp.vi[2]);
	EXPECT_EQ(got.vi[3], interp.vi[3]);
	// VU0's XTOP reads VIF0's TOP here; the interpreter's does nothing.
	EXPECT_EQ(RunMicroVu(0, p).vi[3], 0x155u);
	EXPECT_EQ(RunInterpreter(0, p).vi[3], 0u);
}
} // namespace
