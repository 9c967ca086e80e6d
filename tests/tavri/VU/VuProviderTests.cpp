/*
 * Checks the interpreter providers vu0 and vu1, the start, wait, sync and reset functions around
 * them, and the XGKICK path. A test usually loads a small program, sets registers in the global
 * VU0, VU1, cpuRegs or EmuConfig, runs it, and then reads back registers, cycle counts and what
 * the fixture's `rec` collected. The run state of both units sits in VU0's REG_VPU_STAT, VU0's in
 * the low byte and VU1's in the next, so tests of VU1 write to VU0 as well.
 */
#include "VuMachineFixture.h"

#include "ConsoleCapture.h"

#include "EE/R5900.h"
#include "Utilities/VirtualMemory.h"
#include "VU/VuMicro.h"
#include "VU/VuXgkick.h"

using namespace vutest;

namespace
{
constexpr u32 One = 0x3f800000;

using VuProviderTest = VuMachineTest;

// A program of `pairs` pairs, the last two being the E-bit pair and the one after it; VI1 counts the pairs run.
Program CountingProgram(int pairs)
{
	// The pair after the E-bit pair still runs, so both count and VI1 ends equal to `pairs`. With
	// pairs = 4 the loop adds two, p.end the third and the last line the fourth. `pairs` must be
	// at least 2, since a smaller value still gives these two.
	Program p;
	for (int n = 0; n < pairs - 2; ++n)
		p.pair(NOP(), IADDIU(vi(1), vi(1), 1));
	p.end(NOP(), IADDIU(vi(1), vi(1), 1));
	p.pair(NOP(), IADDIU(vi(1), vi(1), 1));
	return p;
}

TEST_F(VuProviderTest, NamesAndTheSlotsThatDoNothing)
{
	EXPECT_STREQ(vu0.ShortName(), "intVU0");
	EXPECT_STREQ(vu1.ShortName(), "intVU1");
	EXPECT_EQ(vu0.LongName(), L"VU0 Interpreter");
	EXPECT_EQ(vu1.LongName(), L"VU1 Interpreter");
	EXPECT_TRUE(vu0.isInterpreter && vu1.isInterpreter);
	EXPECT_EQ(vu0.unitIndex, 0);
	EXPECT_EQ(vu1.unitIndex, 1);
	for (VuCpuProvider* p : {static_cast<VuCpuProvider*>(&vu0), static_cast<VuCpuProvider*>(&vu1)})
	{
		// A marker that must survive the calls which do nothing; likewise the cache size set to 64
		// must still read back as 0.
		VU0.VI[5].UL[0] = 0x1234;
		p->ClearRange(0, 0x4000);
		p->SetCacheSizeMb(64);
		p->OnVsync();
		p->ResumeXGkick();
		EXPECT_EQ(p->CacheSizeMb(), 0u);
		EXPECT_EQ(p->ZeroQuery(), 0);
		EXPECT_EQ(VU0.VI[5].UL[0], 0x1234u);
	}
	// VU1's close and reset drain the worker; VU0's do not.
	vu0.Reset();
	EXPECT_EQ(rec.workerWaits, 0);
	vu1.Reset();
	vu1.Open();
	vu1.Close();
	EXPECT_EQ(rec.workerWaits, 2);
}

// The budget counts pairs, and zero or less runs nothing even with work pending. An idle unit runs
// only while a branch or end countdown is open: with branchCountdown at 1 a single pair closes it,
// so 1 of the 100 budgeted pairs runs.
TEST_F(VuProviderTest, ExecuteBudgetsCountPairs)
{
	struct Case
	{
		const char* what;
		bool busy;
		u32 branchCountdown, ebitCountdown;
		s32 budget;
		u32 pairsRun;
		u32 cycles;
	};
	const Case cases[] = {
		{"zero budget, busy", true, 0, 0, 0, 0, 0},
		{"zero budget with a branch pending", false, 1, 0, 0, 0, 0},
		{"negative budget", true, 0, 0, -5, 0, 0},
		{"idle, nothing pending", false, 0, 0, 100, 0, 0},
		{"idle with a branch pending: one pair", false, 1, 0, 100, 1, 1},
		{"idle with the end pending: one pair and the flush", false, 0, 1, 100, 1, 2},
		{"busy: the budget", true, 0, 0, 7, 7, 7},
	};
	for (u32 unit = 0; unit < 2; ++unit)
		for (const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.what << " on VU" << unit);
			ClearMachine();
			Load(unit, CountingProgram(100));
			// Load leaves the unit marked busy, so the idle cases take the mark away again.
			if (!c.busy)
				VU0.VI[REG_VPU_STAT].UL[0] = 0;
			vuRegs[unit].branchCountdown = c.branchCountdown;
			vuRegs[unit].branchTarget = 0;
			vuRegs[unit].ebitCountdown = c.ebitCountdown;
			Run(unit, c.budget);
			EXPECT_EQ(vuRegs[unit].VI[1].UL[0], c.pairsRun);
			EXPECT_EQ(vuRegs[unit].cycle, c.cycles);
		}
}

TEST_F(VuProviderTest, TheEndOfTheProgramAndTheBudget)
{
	// A program that ends with a branch still pending gets one more pair.
	Program p;
	p.end(NOP(), B(5));
	p.pair(NOP(), IADDIU(vi(1), vi(1), 1)); // the last pair and the branch's delay slot
	p.pair(NOP(), IADDIU(vi(2), vi(2), 1)); // not run
	Load(0, p);
	VU0.branchCountdown = 0;
	Run(0, 100);
	EXPECT_FALSE(Busy(0));
	EXPECT_EQ(VU0.VI[1].UL[0], 1u);
	EXPECT_EQ(VU0.VI[2].UL[0], 0u);

	// A budget that runs out exactly as the program ends gets nothing more.
	ClearMachine();
	Load(1, CountingProgram(10));
	// The tenth pair is the last of both the budget and the program, so the end is handled in this
	// run and the second run finds an idle unit.
	Run(1, 10);
	EXPECT_FALSE(Busy(1));
	EXPECT_EQ(VU1.VI[1].UL[0], 10u);
	Run(1, 10);
	EXPECT_EQ(VU1.VI[1].UL[0], 10u);
}

TEST_F(VuProviderTest, AProgramUnderTheEeMxcsrRoundsToNearestAndLeavesTheWordInPlace)
{
	Program p;
	p.end(ADD(X, vf(3), vf(1), vf(2)), NOPL());
	p.pair(MUL(Y, vf(3), vf(4), vf(5)), NOPL());
	Load(1, p);
	// Floats just above 1.0 are 2^-23 = 4 * 2^-25 apart, so adding 3 * 2^-25 passes the halfway
	// point: rounding to nearest gives 0x3f800001, rounding toward zero would give 0x3f800000.
	VU1.VF[1].UL[0] = One;
	VU1.VF[2].UL[0] = 0x33c00000; // 3 * 2^-25
	// The product is 2^-130, below the smallest normal float 2^-126, so lane y underflows and sets
	// its U flag, bit 10 of the MAC flags.
	VU1.VF[4].UL[1] = 0x0d800000; // 2^-100
	VU1.VF[5].UL[1] = 0x30800000; // 2^-30
	{
		// The word in force when the program starts: rounding toward zero, flush-to-zero,
		// denormals-are-zero and all exceptions masked. The program must not compute under it, yet
		// it must be back when Run returns.
		HostMxcsr host(0xFFC0);
		Run(1, 100);
		EXPECT_EQ(CurrentMxcsr(), 0xFFC0u);
	}
	EXPECT_EQ(VU1.VF[3].UL[0], 0x3f800001u) << "1 + 3*2^-25 rounds up";
	EXPECT_EQ(VU1.VI[REG_MAC_FLAG].UL[0] & 0x0400, 0x0400u) << "the denormal product keeps its U flag";
}

// ---- Starts and waits -----------------------------------------------------------------------------------------

TEST_F(VuProviderTest, Vu0ExecMicroFinishesTheOldProgramSetsBusyAndRunsTheFirstSlice)
{
	Program p = CountingProgram(4);
	// Put into memory directly, because Load also makes its program the running one, and that must
	// be the old program at 0x200.
	p.loadInto(VU0.microMem, 0x100);
	Load(0, CountingProgram(3), 0x200);
	VU0.VI[REG_VPU_STAT].UL[0] = 0x1 | 0x6 | 0x100; // busy, D and T seen; VU1 busy
	VU0.stateFlags = 2;
	DevelLogEnabled = true;
	ConsoleCapture console;
	vu0ExecMicro(0x100);
	DevelLogEnabled = false;
	EXPECT_EQ(console.Lines(),
			  (std::vector<std::string>{"vu0ExecMicro > Stalling for previous microprogram to finish"}));
	EXPECT_EQ(VU0.VI[1].UL[0], 3u + 4u) << "the old program ran to its end first";
	EXPECT_EQ(VU0.stateFlags, 0u);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0x100u) << "VU1's byte is kept, the slice ran to the end";
	EXPECT_EQ(rec.vifStat[0], 0u) << "VU0's start does not touch VEW";
}

TEST_F(VuProviderTest, StartAddressesAreStoredUnmaskedAndMinusOneContinues)
{
	Load(0, CountingProgram(2), 0x008);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	vu0ExecMicro(0x1008); // masked when the step runs: executes from 0x008
	EXPECT_EQ(VU0.VI[1].UL[0], 2u);

	ClearMachine();
	Load(1, CountingProgram(2), 0x40);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	// 0xFFFFFFFF leaves the program counter at the 0x40 that Load set; two pairs of 8 bytes then
	// end at 0x50.
	vu1StartMicro(0xFFFFFFFF);
	EXPECT_EQ(VU1.VI[1].UL[0], 2u);
	EXPECT_EQ(Pc(1), 0x50u);
}

TEST_F(VuProviderTest, Vu1StartRunsAtOnceWithVewAndTheWaitRunsItToTheEnd)
{
	Load(1, CountingProgram(5), 0x80);
	VU0.VI[REG_VPU_STAT].UL[0] = 0x600 | 0x1;
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
	vu1StartMicro(0x80);
	EXPECT_EQ(VU1.VI[1].UL[0], 5u);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0x1u) << "VU1's byte cleared, then busy, then the end";
	EXPECT_EQ(rec.vifStat[1], 0u) << "set by the start, cleared by the end";
	EXPECT_TRUE(rec.workerStarts.empty());

	// The wait runs a program left busy (here: started without running it).
	ClearMachine();
	Load(1, CountingProgram(6));
	vu1WaitMicro();
	EXPECT_FALSE(Busy(1));
	EXPECT_EQ(VU1.VI[1].UL[0], 6u);
}

TEST_F(VuProviderTest, WithTheWorkerVu1StartsThereAndTheEeNeverSeesItBusy)
{
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	rec.vif1Top = 0x123;
	rec.vifItop[1] = 0x45;
	// Set beforehand, so the 0 expected below shows that starting the worker clears VEW.
	rec.vifStat[1] = VifStatVew;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x600;
	vu1StartMicro(0x40);
	ASSERT_EQ(rec.workerStarts.size(), 1u);
	EXPECT_EQ(rec.workerStarts[0], (std::vector<u32>{0x40, 0x123, 0x45}));
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0u);
	EXPECT_EQ(rec.vifStat[1], 0u);
	vu1WaitMicro(); // returns at once
	DevelLogEnabled = true;
	// Set by hand, since with the worker the start leaves the busy bit clear. The wait then logs
	// the state and returns without running a program.
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100;
	ConsoleCapture console;
	vu1WaitMicro();
	DevelLogEnabled = false;
	EXPECT_EQ(console.Lines(), (std::vector<std::string>{"MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100"}));
	EXPECT_EQ(VU1.cycle, 0u) << "nothing ran here";
}

TEST_F(VuProviderTest, TheWorkerIsUsedOnlyWithTheMicroVuRecompilerChosen)
{
	struct Case
	{
		bool enableVu1, useMicroVu1, vuThread, inUse;
	};
	const Case cases[] = {{true, true, true, true},
						  {false, true, true, false},
						  {true, false, true, false},
						  {true, true, false, false},
						  {false, false, true, false}};
	for (const Case& c : cases)
	{
		EmuConfig.Cpu.Recompiler.EnableVU1 = c.enableVu1;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = c.useMicroVu1;
		EmuConfig.Speedhacks.vuThread = c.vuThread;
		EXPECT_EQ(vuThreadInUse(), c.inUse) << c.enableVu1 << c.useMicroVu1 << c.vuThread;
	}
	// With the interpreter chosen the program runs here, not on the worker.
	EmuConfig.Cpu.Recompiler.EnableVU1 = false;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	Load(1, CountingProgram(3));
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	vu1StartMicro(0);
	EXPECT_TRUE(rec.workerStarts.empty());
	EXPECT_EQ(VU1.VI[1].UL[0], 3u);
}

// Only vu0WaitMicroCop2 charges the EE: VU0 runs at half its clock, so a VU0 cycle counts as two.
// vu0WaitMicro runs the same program and leaves cpuRegs.cycle alone.
TEST_F(VuProviderTest, Vu0WaitsChargeTheEeTwiceTheVu0Cycles)
{
	Load(0, CountingProgram(10));
	cpuRegs.cycle = 1000;
	vu0WaitMicroCop2();
	EXPECT_EQ(cpuRegs.cycle, 1000u + 2 * VU0.cycle);
	EXPECT_FALSE(Busy(0));
	vu0WaitMicroCop2(); // idle: nothing charged
	EXPECT_EQ(cpuRegs.cycle, 1000u + 2 * VU0.cycle);

	ClearMachine();
	Load(0, CountingProgram(10));
	cpuRegs.cycle = 0;
	vu0WaitMicro();
	EXPECT_EQ(cpuRegs.cycle, 0u);
}

TEST_F(VuProviderTest, Vu0SyncCop2StopsAfterTheSliceWithAnMBitPair)
{
	// An M-bit pair, then a loop of 2 x 4000 pairs: longer than one 6144-pair slice.
	Program p;
	p.pair(NOP() | BitM, IADDIU(vi(1), vi(0), 4000));
	p.label("loop").pair(NOP(), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	// The branch's delay slot runs on each turn, so a turn is three pairs and the first slice ends
	// inside the loop.
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	Load(0, p);
	cpuRegs.cycle = 0;
	// Bit 1 of stateFlags is the M-bit mark. It stops the sync after a whole slice, not at the
	// marked pair: the first pair sets it, yet all 6144 pairs of the slice run.
	vu0SyncCop2();
	EXPECT_TRUE(Busy(0)) << "returned after the slice that ran the M-bit pair";
	EXPECT_EQ(VU0.stateFlags & 2, 2u);
	EXPECT_EQ(VU0.cycle, 6144u);
	EXPECT_EQ(cpuRegs.cycle, 2u * 6144);
	vu0SyncCop2(); // clears the mark and goes on to the end
	EXPECT_FALSE(Busy(0));
	EXPECT_EQ(VU0.VI[1].UL[0], 0u);
	EXPECT_EQ(cpuRegs.cycle, 2 * VU0.cycle);
	cpuRegs.cycle = 0;
}

TEST_F(VuProviderTest, RunStateResetsKeepTheOtherUnitsByte)
{
	// Both bytes hold bits, so a reset that touched the other unit's byte would show: 0x707
	// becomes 0x700 and then 0. In the VIF status only bit 2 goes, from 0x7 to 0x3.
	VU0.VI[REG_VPU_STAT].UL[0] = 0x707;
	VU0.VI[REG_BREAK_RESET].UL[0] = 0xC0C;
	rec.vifStat[0] = rec.vifStat[1] = 0x7;
	vu0ResetRunState();
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0x700u);
	EXPECT_EQ(VU0.VI[REG_BREAK_RESET].UL[0], 0xC00u);
	EXPECT_EQ(rec.vifStat[0], 0x3u);
	EXPECT_EQ(rec.vifStat[1], 0x7u);
	vu1ResetState();
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0u);
	EXPECT_EQ(VU0.VI[REG_BREAK_RESET].UL[0], 0u);
	EXPECT_EQ(rec.vifStat[1], 0x3u);
}

TEST_F(VuProviderTest, SlicesRunHalfTheEeCyclesSinceTheLastOne)
{
	Program p;
	p.label("loop").pair(NOP(), B("loop")).pair(NOP(), NOPL());
	Load(0, p);
	cpuRegs.cycle = 0x10000;
	eeNextEventCycle = 0x20000;
	// A full slice of 6144 pairs stands for 2 * 6144 = 0x3000 EE cycles, so VU0 is now synced
	// ahead of the EE. The next event is pulled in from 0x20000 to 0x800 cycles past that point.
	vu0.ExecuteSlice(true);
	EXPECT_EQ(VU0.cycle, 6144u);
	EXPECT_EQ(eeNextEventCycle, 0x10000u + 0x3800);
	EXPECT_EQ(vu0.syncedEeCycle, 0x10000u + 0x3000);

	cpuRegs.cycle = 0x10000 + 0x3000 + 1000;
	vu0.ExecuteSlice(false);
	EXPECT_EQ(VU0.cycle, 6144u + 500) << "1000 EE cycles give 500 VU0 pairs";
	EXPECT_EQ(vu0.syncedEeCycle, cpuRegs.cycle);

	// One EE cycle is half a VU0 cycle, which rounds down to no pairs; the next event is then
	// moved up to the present cycle.
	cpuRegs.cycle += 1;
	eeNextEventCycle = cpuRegs.cycle + 100;
	vu0.ExecuteSlice(false);
	EXPECT_EQ(VU0.cycle, 6644u) << "one cycle later nothing runs";
	EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle);

	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	eeNextEventCycle = 5;
	vu0.ExecuteSlice(false);
	EXPECT_EQ(eeNextEventCycle, 5u) << "an idle unit is left alone";
	cpuRegs.cycle = 0;
	eeNextEventCycle = 0;
}

// ---- XGKICK ----------------------------------------------------------------------------------------------------

void PutTag(u32 byteOffset, u32 nloop, bool eop, u32 flg, u32 nreg)
{
	// The low half of a GIF tag: NLOOP in bits 0-14, EOP in bit 15, FLG in bits 58-59, NREG in
	// bits 60-63. `nloop` must stay below 0x8000, or it would run into EOP. The offset wraps at 16
	// KB.
	const u64 lo = nloop | (u64(eop) << 15) | (u64(flg) << 58) | (u64(nreg) << 60);
	std::memcpy(VU1.dataMem + (byteOffset & 0x3FFF), &lo, 8);
	std::memset(VU1.dataMem + (byteOffset & 0x3FFF) + 8, 0, 8);
}

TEST_F(VuProviderTest, GsPacketSizes)
{
	struct Case
	{
		const char* what;
		u32 start;
		std::vector<std::array<u32, 5>> tags; // offset, nloop, eop, flg, nreg
		u32 size;
	};
	// Each tag takes 16 bytes. PACKED data is NLOOP * NREG quadwords, so 2 * 3 gives 96 bytes;
	// REGLIST has 8 bytes per register, so 3 * 3 = 9 of them round up to 5 quadwords. The walk
	// goes on until a tag with EOP: one quadword follows the tag at 0x100, so the next tag is at
	// 0x120. From 0x3FF0 the data wraps to 0 and the second tag is at 0x10. A tag and 1023
	// quadwords make 16384 bytes, which is refused with size 0.
	const Case cases[] = {
		{"PACKED", 0, {{0, 2, 1, 0, 3}}, 16 + 6 * 16},
		{"odd REGLIST", 0, {{0, 3, 1, 1, 3}}, 16 + 5 * 16},
		{"IMAGE", 0, {{0, 7, 1, 2, 0}}, 16 + 7 * 16},
		{"NREG 0 is 16", 0, {{0, 1, 1, 0, 0}}, 16 + 16 * 16},
		{"two tags", 0x100, {{0x100, 1, 0, 0, 1}, {0x120, 0, 1, 2, 1}}, 32 + 16},
		{"wrap at 0x3FF0", 0x3FF0, {{0x3FF0, 1, 0, 2, 1}, {0x0010, 1, 1, 2, 1}}, 64},
		{"16384 bytes are too many", 0, {{0, 1023, 1, 2, 1}}, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ClearMachine();
		for (const auto& t : c.tags)
			PutTag(t[0], t[1], t[2], t[3], t[4]);
		ConsoleCapture console;
		EXPECT_EQ(vuGsPacketSize(c.start, VU1.dataMem), c.size);
		const std::vector<std::string> expected =
			c.size ? std::vector<std::string>{}
				   : std::vector<std::string>{"Gif Unit - GS packet size exceeded VU memory size!"};
		EXPECT_EQ(console.Lines(), expected);
	}
}

TEST_F(VuProviderTest, XgkickFlushesAndHandsThePacketToPathOne)
{
	struct Case
	{
		const char* what;
		u32 vi;
		u32 nloop; // IMAGE quadwords after the tag at the start
		// The kind of transfer, its size in bytes and the first word sent; 0x8003 is EOP with
		// NLOOP 3.
		std::vector<std::string> gif;
	};
	// VI counts in quadwords: 0x3FC is byte 0x3FC0, which leaves 64 bytes to the end. A tag and 3
	// quadwords fit exactly; with 4 the last 16 bytes come from address 0 and go out as a second
	// piece.
	const Case cases[] = {
		{"one piece", 0x10, 3, {"kick 64 00008003"}},
		{"bits 10-15 of VI do not matter", 0x410, 3, {"kick 64 00008003"}},
		{"ending exactly at the end", 0x3FC, 3, {"kick 64 00008003"}},
		{"one quadword more wraps", 0x3FC, 4, {"append 64 00008004", "kick 16 00000000"}},
		{"too big: nothing is sent", 0, 1024, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ClearMachine();
		rec.gif.clear();
		PutTag((c.vi & 0x3FF) * 16, c.nloop, true, 2, 1);
		Program p;
		p.pair(ADD(XYZW, vf(1), vf(0), vf(0)), NOPL());
		p.pair(NOP(), XGKICK(vi(2)));
		Load(1, p);
		VU1.VI[2].UL[0] = c.vi;
		// The program has no E bit, so the budget of two pairs stops it. The cycle check below
		// holds for the packet that is too big as well: the flush happens whether or not anything
		// is sent.
		Run(1, 2);
		EXPECT_EQ(rec.gif, c.gif);
		// The first pair's entries (cycle 0) retire at 3: the flush passes 1, 2, 3 and 4 (nothing busy) and ends at 5;
		// the provider adds the XGKICK pair's cycle.
		EXPECT_EQ(VU1.cycle, 6u);
		EXPECT_EQ(VU1.fmacSlots[0].busy, 0u);
	}
	// VU0's XGKICK does nothing at all.
	ClearMachine();
	rec.gif.clear();
	RunLowerWord(0, XGKICK(vi(0)));
	EXPECT_TRUE(rec.gif.empty());
	EXPECT_EQ(VU0.cycle, 0u);
}

TEST_F(VuProviderTest, WithTheWorkerXgkicksGoToTheWorkersHandOver)
{
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	// The first packet is 32 bytes at 0x100. Of the second only the tag fits before the end of
	// memory, and its 32 data bytes continue at address 0.
	PutTag(0x100, 1, true, 2, 1);
	PutTag(0x3FF0, 2, true, 2, 1);
	Program p;
	p.pair(NOP(), XGKICK(vi(2)));
	p.end(NOP(), XGKICK(vi(3))).pair(NOP(), NOPL());
	// The worker runs the program (here on the test's thread) with VU1's busy bit set by the microVU engine.
	Load(1, p);
	VU1.VI[2].UL[0] = 0x10;
	VU1.VI[3].UL[0] = 0x3FF;
	Run(1, 10);
	EXPECT_FALSE(Busy(1));
	// Both packets go through the worker's hand-over (collected for one GS record), a wrapped one after its first
	// piece was appended.
	EXPECT_EQ(rec.gif, (std::vector<std::string>{"worker 32 00008001", "append 16 00008002", "worker 32 00000000"}));
}
} // namespace
