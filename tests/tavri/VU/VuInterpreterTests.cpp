/*
 * Runs short micro programs on VU0 and VU1, a few pairs at a time or to their end, and checks the
 * interpreter's registers, pipeline slots, cycle counts, branch state and interrupts after them. A
 * test encodes pairs into a Program, loads it into a unit's micro memory, sets registers and then
 * calls Run with a pair budget. The machine state is global, so ClearMachine separates the units
 * or cases inside one test, and registers are set after it. The timing tests rely on an FMAC
 * result being ready four cycles after its pair.
 */
#include "VuMachineFixture.h"

#include "ConsoleCapture.h"

using namespace vutest;

namespace
{
constexpr u32 One = 0x3f800000, Two = 0x40000000, Three = 0x40400000;

void SetVf(u32 unit, u32 reg, u32 x, u32 y, u32 z, u32 w)
{
	VuVector& v = vuRegs[unit].VF[reg];
	v.UL[0] = x;
	v.UL[1] = y;
	v.UL[2] = z;
	v.UL[3] = w;
}
u32 DataWord(u32 unit, u32 byteOffset)
{
	u32 v;
	std::memcpy(&v, vuRegs[unit].dataMem + byteOffset, 4);
	return v;
}

using VuStepTest = VuMachineTest;

// ---- The step -------------------------------------------------------------------------------------------------

TEST_F(VuStepTest, AStoreOfAnAddResultWaitsUntilCPlus4AndTheNextPairRunsAtCPlus5)
{
	for (u32 unit = 0; unit < 2; ++unit)
	{
		ClearMachine();
		Program p;
		p.pair(ADD(XYZW, vf(5), vf(1), vf(2)), NOPL());
		p.pair(NOP(), SQ(XYZW, vf(5), vi(0), 1));
		p.pair(NOP(), NOPL());
		Load(unit, p);
		SetVf(unit, 1, One, One, One, One);
		SetVf(unit, 2, One, One, One, One);
		VuRegisterFile& vu = vuRegs[unit];
		vu.cycle = 1000;
		Run(unit, 1);
		EXPECT_EQ(vu.cycle, 1001u);
		// The ADD issued at 1000 and its result can be used from 1004, so the SQ stalls 3 cycles
		// from 1001, and its own cycle makes 1005.
		Run(unit, 1);
		EXPECT_EQ(vu.cycle, 1005u) << "the SQ pair ran at 1004";
		EXPECT_EQ(DataWord(unit, 16), Two);
		EXPECT_EQ(vu.VI[REG_MAC_FLAG].UL[0], 0u);
		Run(unit, 1);
		EXPECT_EQ(vu.cycle, 1006u);
	}
}

TEST_F(VuStepTest, TheIBitLoadsIAfterTheUpperOpAndSkipsTheLowerWord)
{
	Program p;
	p.withI(MULi(X, vf(3), vf(1)), DIV(vf(1), LaneX, vf(2), LaneX)); // the "lower word" is only a value
	p.pair(NOP(), NOPL());
	Load(1, p);
	VU1.VI[REG_I].UL[0] = Three;
	SetVf(1, 1, Two, 0, 0, 0);
	Run(1, 1);
	EXPECT_EQ(VU1.VF[3].UL[0], 0x40c00000u) << "2 * the previous I (3)";
	EXPECT_EQ(VU1.VI[REG_I].UL[0], DIV(vf(1), LaneX, vf(2), LaneX));
	EXPECT_EQ(VU1.fdivSlot.busy, 0u) << "the DIV-looking word reserves nothing";
	EXPECT_EQ(VU1.statusFlag & 0x30, 0u);
	EXPECT_EQ(VU1.fmacSlots[0].busy, 1u) << "the upper op enters the FMAC pipeline as usual";
	EXPECT_EQ(VU1.fmacSlots[1].busy, 0u);
}

TEST_F(VuStepTest, ABBranchUnderTheIBitLeavesTheBranchStateAlone)
{
	Program p;
	p.withI(NOP(), B(5));
	Load(0, p);
	Run(0, 1);
	EXPECT_EQ(VU0.branchCountdown, 0u);
	EXPECT_EQ(Pc(0), 8u);
}

TEST_F(VuStepTest, BothHalvesWritingOneRegisterDropTheLowerOpButNotItsPipelineEntry)
{
	Program p;
	p.pair(ADD(XYZW, vf(3), vf(1), vf(2)), LQI(XYZW, vf(3), vi(4)));
	Load(1, p);
	SetVf(1, 1, One, One, One, One);
	SetVf(1, 2, One, One, One, One);
	VU1.VI[4].UL[0] = 7;
	std::memset(VU1.dataMem + 7 * 16, 0x55, 16);
	Run(1, 1);
	EXPECT_EQ(VU1.VF[3].UL[0], Two) << "the ADD result stays";
	EXPECT_EQ(VU1.VI[4].UL[0], 7u) << "a discarded LQI does not move its base";
	EXPECT_EQ(VU1.fmacSlots[0].busy, 1u);
	// The dropped load still occupies a second slot naming VF3, although it wrote nothing.
	EXPECT_EQ(VU1.fmacSlots[1].busy, 1u);
	EXPECT_EQ(VU1.fmacSlots[1].vfReg, 3u);
}

TEST_F(VuStepTest, TheLowerOpReadsAVfRegisterAsItWasBeforeTheUpperOp)
{
	Program p;
	p.pair(ADD(XYZW, vf(4), vf(1), vf(2)), SQ(XYZW, vf(4), vi(0), 2));
	Load(0, p);
	SetVf(0, 1, One, One, One, One);
	SetVf(0, 2, One, One, One, One);
	SetVf(0, 4, 0x11, 0x22, 0x33, 0x44);
	Run(0, 1);
	// SQ's offset 2 is quadword 2, bytes 32 to 47; the stored values are the ones set above, not
	// the ADD's 2.0.
	EXPECT_EQ(DataWord(0, 32), 0x11u);
	EXPECT_EQ(DataWord(0, 44), 0x44u);
	EXPECT_EQ(VU0.VF[4].UL[0], Two);
	EXPECT_EQ(VU0.VF[4].UL[3], Two);
}

TEST_F(VuStepTest, ClipAgainstAFlagTestAndAFlagSet)
{
	// FCAND sees the clip flag from before CLIP.
	Program p;
	p.pair(CLIP(vf(1), vf(2)), FCAND(0x3F));
	Load(1, p);
	SetVf(1, 1, Two, 0, 0, 0);
	SetVf(1, 2, 0, 0, 0, One);
	Run(1, 1);
	// 2 is above w = 1, which sets the +x bit, but only after FCAND has read the old flag of 0.
	EXPECT_EQ(VU1.VI[1].UL[0], 0u);
	EXPECT_EQ(VU1.VI[REG_CLIP_FLAG].UL[0], 0x1u);

	// FCSET in the same pair is dropped, with the warning.
	ClearMachine();
	Program q;
	q.pair(CLIP(vf(1), vf(2)), FCSET(0xABCDEF));
	Load(1, q);
	SetVf(1, 1, Two, 0, 0, 0);
	SetVf(1, 2, 0, 0, 0, One);
	ConsoleCapture console;
	Run(1, 1);
	EXPECT_EQ(console.Lines(),
			  (std::vector<std::string>{"*TAVRI*: Warning, VI write to the same reg in both lower/upper cycle"}));
	EXPECT_EQ(VU1.clipFlag, 0x1u);
	EXPECT_EQ(VU1.VI[REG_CLIP_FLAG].UL[0], 0x1u);
}

TEST_F(VuStepTest, TheEBitEndsTheProgramAfterTheNextPair)
{
	for (u32 unit = 0; unit < 2; ++unit)
	{
		ClearMachine();
		Program p;
		p.pair(NOP(), NOPL()).pair(NOP(), NOPL());
		p.end(ADD(XYZW, vf(1), vf(0), vf(0)), NOPL()); // at 0x10
		p.pair(NOP(), IADDIU(vi(1), vi(0), 9));        // at 0x18: still runs
		p.pair(NOP(), IADDIU(vi(2), vi(0), 9));        // never runs
		Load(unit, p);
		rec.vifStat[unit] = VifStatVew | 0x1;
		vuRegs[unit].cycle = 0;
		// The budget of 100 isn't used up: the E bit at 0x10 and the pair at 0x18 leave the PC at
		// 0x20.
		Run(unit, 100);
		EXPECT_FALSE(Busy(unit));
		EXPECT_EQ(Pc(unit), 0x20u);
		EXPECT_EQ(vuRegs[unit].VI[1].UL[0], 9u);
		EXPECT_EQ(vuRegs[unit].VI[2].UL[0], 0u);
		EXPECT_EQ(rec.vifStat[unit], 0x1u) << "VEW cleared, nothing else";
		for (const VuFmacSlot& s : vuRegs[unit].fmacSlots)
			EXPECT_EQ(s.busy, 0u);
		// The last FMAC entries start at 2 (due 5); the flush after the pair at 3 passes 3, 4, 5 (retire) and 6
		// (nothing busy) and ends at 7, and the provider adds the pair's cycle.
		EXPECT_EQ(vuRegs[unit].cycle, 8u);
		// VF0 is (0, 0, 0, 1), so the sum (0, 0, 0, 2) has zero lanes.
		EXPECT_EQ(vuRegs[unit].VI[REG_STATUS_FLAG].UL[0], 0x1u) << "the ADD's Z, published by the flush";
	}
}

TEST_F(VuStepTest, TheVifCycleDeltaIsPairsPlusStallsPlusFlush)
{
	Program p;
	p.pair(ADD(XYZW, vf(5), vf(1), vf(2)), NOPL()); // 1
	p.pair(MUL(XYZW, vf(6), vf(5), vf(5)), NOPL()); // stalls 3
	p.pair(NOP(), DIV(vf(6), LaneX, vf(2), LaneX)); // stalls 3
	p.end(NOP(), WAITQ());                          // waits for DIV (7)
	p.pair(NOP(), NOPL());                          // 1, then the flush
	Load(1, p);
	SetVf(1, 1, One, One, One, One);
	SetVf(1, 2, One, One, One, One);
	const u32 before = VU1.cycle;
	Run(1, 1000);
	EXPECT_FALSE(Busy(1));
	EXPECT_EQ(VU1.VI[REG_Q].UL[0], 0x40800000u) << "(2*2)/1";
	// Pairs at 0, 4 (the MUL waits for VF5), 8 (the DIV waits for VF6), 15 (WAITQ waits for Q), 16; the last
	// pair's FMAC entry retires at 19, the flush ends at 21, and the provider adds the last pair's cycle.
	EXPECT_EQ(VU1.cycle - before, 22u);
}

TEST_F(VuStepTest, ABranchJumpsAfterItsDelaySlot)
{
	Program p;
	for (int n = 0; n < 6; ++n)
		p.pair(NOP(), NOPL());
	p.pair(NOP(), B("target")); // at 0x30
	p.pair(NOP(), IADDIU(vi(1), vi(0), 1));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 1)); // skipped
	// size() counts bytes here, so the label lands at 0x100.
	while (p.size() < 0x100)
		p.pair(NOP(), NOPL());
	p.label("target").pair(NOP(), IADDIU(vi(3), vi(0), 1));
	Load(0, p, 0);
	VU0.VI[REG_MICRO_PC].UL[0] = 0x30;
	// Two pairs are the branch and its delay slot; the jump shows in the PC only after both.
	Run(0, 2);
	EXPECT_EQ(Pc(0), 0x100u);
	EXPECT_EQ(VU0.VI[1].UL[0], 1u);
	Run(0, 1);
	EXPECT_EQ(VU0.VI[2].UL[0], 0u);
	EXPECT_EQ(VU0.VI[3].UL[0], 1u);
}

TEST_F(VuStepTest, DAndTBitsRaiseTheUnitsInterruptAndGoOn)
{
	struct Case
	{
		const char* what;
		u32 unit;
		u32 bits;
		u32 fbrst;
		u32 vpuStat;
		std::vector<u32> interrupts;
	};
	// In fbrst, 0x4 and 0x8 enable D and T for VU0, 0x400 and 0x800 for VU1. In vpuStat the D and
	// T marks sit beside the running bit: 0x100 | 0x200 = 0x300 for D on VU1, and 1 | 2 | 4 = 7
	// for both on VU0, which raises interrupt 6 once per bit.
	const Case cases[] = {
		{"D with the enable clear", 1, BitD, 0x0, 0x100, {}},
		{"D on VU1", 1, BitD, 0x400, 0x300, {7}},
		{"T on VU1", 1, BitT, 0x800, 0x500, {7}},
		{"D and T on VU0 raise twice", 0, BitD | BitT, 0xC, 0x7, {6, 6}},
		{"D enabled for the other unit only", 0, BitD, 0x400, 0x1, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ClearMachine();
		rec.interrupts.clear();
		Program p;
		p.pair(NOP() | c.bits, NOPL()).pair(NOP(), IADDIU(vi(1), vi(0), 1));
		Load(c.unit, p);
		// Both units' enables are read from VU0's register, so it is set there even when the
		// program runs on VU1.
		VU0.VI[REG_BREAK_RESET].UL[0] = c.fbrst;
		Run(c.unit, 2);
		EXPECT_EQ(rec.interrupts, c.interrupts);
		EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], c.vpuStat);
		EXPECT_EQ(vuRegs[c.unit].VI[1].UL[0], 1u) << "the next pair still runs";
	}
}

TEST_F(VuStepTest, TheMBitMarksVu0Only)
{
	Program p;
	p.pair(NOP() | BitM, NOPL());
	Load(1, p);
	Run(1, 1);
	EXPECT_EQ(VU1.stateFlags, 0u);
	Load(0, p);
	Run(0, 1);
	EXPECT_EQ(VU0.stateFlags, 2u);
	Run(0, 1);
	EXPECT_EQ(VU0.stateFlags, 2u) << "stays set until a VU0 wait clears it";
}

// ---- Branches -------------------------------------------------------------------------------------------------

struct BranchCase
{
	const char* what;
	u32 unit;
	u32 at;       // byte address of the branch
	u32 word;     // the branch
	u32 vi1, vi2; // VI1 and VI2 before
	bool taken;
	// Compared only when taken is true; the rows with false leave it at 0.
	u32 target;
};

TEST_F(VuStepTest, BranchTargetsAndConditions)
{
	// A relative target is the branch address + 8 + 8 * offset: 0x40 + 8 - 8 is 0x40, and offset 4
	// from 0 gives 0x28. It wraps at the unit's micro memory, so -8 becomes 0xFF8 on VU0 and
	// 0x3FF8 on VU1. JR multiplies the register by 8 (0x200 gives 0x1000) and doesn't wrap.
	// Conditions against zero treat the register as signed 16 bits, so 0x8000 is negative.
	const BranchCase cases[] = {
		{"B -1 targets itself", 1, 0x40, B(-1), 0, 0, true, 0x40},
		{"VU0 wraps 0x1000 to 0", 0, 0xFF8, B(0), 0, 0, true, 0x000},
		{"VU1 does not", 1, 0xFF8, B(0), 0, 0, true, 0x1000},
		{"VU0 below 0", 0, 0, B(-2), 0, 0, true, 0xFF8},
		{"VU1 below 0", 1, 0, B(-2), 0, 0, true, 0x3FF8},
		{"JR on VU0 is unmasked", 0, 0, JR(vi(1)), 0x200, 0, true, 0x1000},
		{"IBLTZ 0x8000", 0, 0, IBLTZ(vi(1), 4), 0x8000, 0, true, 0x28},
		{"IBLTZ 0x7FFF", 0, 0, IBLTZ(vi(1), 4), 0x7FFF, 0, false, 0},
		{"IBGTZ 0x7FFF", 0, 0, IBGTZ(vi(1), 4), 0x7FFF, 0, true, 0x28},
		{"IBGTZ 0", 0, 0, IBGTZ(vi(1), 4), 0, 0, false, 0},
		{"IBLEZ 0", 0, 0, IBLEZ(vi(1), 4), 0, 0, true, 0x28},
		{"IBGEZ 0", 0, 0, IBGEZ(vi(1), 4), 0, 0, true, 0x28},
		{"IBGEZ -1", 0, 0, IBGEZ(vi(1), 4), 0xFFFF, 0, false, 0},
		{"IBEQ is = it", 1, 0, IBEQ(vi(1), vi(1), 1), 5, 0, true, 0x10},
		{"IBNE is = it", 1, 0, IBNE(vi(1), vi(1), 1), 5, 0, false, 0},
		{"IBNE", 1, 0, IBNE(vi(2), vi(1), 1), 5, 6, true, 0x10},
		{"IBEQ compares 16 bits", 1, 0, IBEQ(vi(2), vi(1), 1), 0xFFFF, 0xFFFF, true, 0x10},
	};
	for (const BranchCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		ClearMachine();
		VuRegisterFile& vu = vuRegs[c.unit];
		std::memcpy(vu.microMem + c.at, &c.word, 4);
		const u32 nop = NOP();
		std::memcpy(vu.microMem + c.at + 4, &nop, 4);
		vu.VI[REG_MICRO_PC].UL[0] = c.at;
		vu.VI[1].UL[0] = c.vi1;
		vu.VI[2].UL[0] = c.vi2;
		// The words go into memory by hand here, without Load, so the PC and the unit's running
		// bit are set by hand as well.
		VU0.VI[REG_VPU_STAT].UL[0] |= c.unit ? 0x100 : 0x1;
		Run(c.unit, 1);
		// After one pair the jump is only armed: a countdown of 1 stands for the delay slot still
		// to run.
		EXPECT_EQ(vu.branchCountdown, c.taken ? 1u : 0u);
		if (c.taken)
		{
			EXPECT_EQ(vu.branchTarget, c.target) << std::hex;
		}
	}
}

TEST_F(VuStepTest, JrBeyondMicroMemoryWrapsAtTheNextFetch)
{
	for (u32 unit = 0; unit < 2; ++unit)
	{
		ClearMachine();
		Program p;
		p.pair(NOP(), JR(vi(1))).pair(NOP(), NOPL());
		Load(unit, p, 0x100);
		vuRegs[unit].VI[1].UL[0] = 0x200;
		const u32 marker = IADDIU(vi(5), vi(0), 0x55);
		std::memcpy(vuRegs[unit].microMem + (unit ? 0x1000 : 0), &marker, 4);
		const u32 nop = NOP();
		std::memcpy(vuRegs[unit].microMem + (unit ? 0x1004 : 4), &nop, 4);
		Run(unit, 2);
		// The PC keeps 0x1000 on both units; the wrap happens when the pair is fetched, which on
		// VU0 gives address 0.
		EXPECT_EQ(Pc(unit), 0x1000u);
		Run(unit, 1);
		EXPECT_EQ(vuRegs[unit].VI[5].UL[0], 0x55u) << "VU0 fetched from 0x000, VU1 from 0x1000";
	}
}

TEST_F(VuStepTest, AStartInsideAPairFetchesThatPair)
{
	// A program started at a byte address that is not a pair's (CMSAR1 takes any) runs the pair that holds it;
	// at the last pair of the memory the fetch stays inside it.
	for (u32 unit = 0; unit < 2; ++unit)
		for (const u32 start : {0x103u, 0x107u, unit ? 0x3FFDu : 0xFFDu})
		{
			ClearMachine();
			const u32 at = start & ~7u;
			Program p;
			p.pair(NOP(), IADDIU(vi(5), vi(0), 0x55));
			Load(unit, p, at);
			vuRegs[unit].VI[REG_MICRO_PC].UL[0] = start;
			Run(unit, 1);
			EXPECT_EQ(vuRegs[unit].VI[5].UL[0], 0x55u) << "unit " << unit << " start " << std::hex << start;
			// The PC goes on from the pair's start, not from the odd address: 0x103 leads to
			// 0x108, and the last pair leaves it at the memory's size.
			EXPECT_EQ(Pc(unit), at + 8) << "unit " << unit << " start " << std::hex << start;
		}
}

TEST_F(VuStepTest, LinksCountPairsAfterTheDelaySlot)
{
	Program p;
	p.pair(NOP(), BAL(vi(3), 0));
	Load(1, p, 0x100);
	Run(1, 1);
	// (0x100 + 16) / 8 = 0x22, the pair after the delay slot.
	EXPECT_EQ(VU1.VI[3].UL[0], 0x22u);

	ClearMachine();
	Program q;
	q.pair(NOP(), BAL(vi(0), 3));
	Load(1, q);
	Run(1, 1);
	EXPECT_EQ(VU1.branchCountdown, 1u);
	// VI0 takes no link, yet the branch is armed as usual.
	EXPECT_EQ(VU1.VI[0].UL[0], 0u);

	ClearMachine();
	Program r;
	r.pair(NOP(), JALR(vi(4), vi(4)));
	Load(1, r, 0x40);
	VU1.VI[4].UL[0] = 0x30;
	Run(1, 1);
	// Target first, link second: 0x30 * 8 = 0x180 comes from the old VI4, which then receives
	// (0x40 + 16) / 8 = 0x0A. In the other order the target would be 0x50.
	EXPECT_EQ(VU1.branchTarget, 0x180u) << "the old VI4";
	EXPECT_EQ(VU1.VI[4].UL[0], 0x0Au);
}

TEST_F(VuStepTest, ABranchInADelaySlotReArmsAndANotTakenOneLeavesTheJump)
{
	Program p;
	p.pair(NOP(), B("first"));              // 0x00
	p.pair(NOP(), B("second"));             // 0x08: delay slot, taken: the first jump is lost
	p.pair(NOP(), IADDIU(vi(1), vi(0), 1)); // 0x10: runs as the second delay slot
	p.label("first").pair(NOP(), IADDIU(vi(2), vi(0), 1));
	p.label("second").pair(NOP(), IADDIU(vi(3), vi(0), 1));
	Load(0, p);
	// The four pairs run at 0x00, 0x08, 0x10 and 0x20; the one at 0x18 is skipped.
	Run(0, 4);
	EXPECT_EQ(VU0.VI[1].UL[0], 1u);
	EXPECT_EQ(VU0.VI[2].UL[0], 0u);
	EXPECT_EQ(VU0.VI[3].UL[0], 1u);

	ClearMachine();
	Program q;
	q.pair(NOP(), B("target"));
	q.pair(NOP(), IBNE(vi(1), vi(1), "nowhere")); // not taken inside the delay slot
	q.pair(NOP(), IADDIU(vi(2), vi(0), 1));
	q.label("nowhere").pair(NOP(), NOPL());
	q.label("target").pair(NOP(), IADDIU(vi(3), vi(0), 1));
	Load(0, q);
	// Runs 0x00, 0x08 and 0x20: the untaken branch must not clear the countdown of the first.
	Run(0, 3);
	EXPECT_EQ(VU0.VI[2].UL[0], 0u);
	EXPECT_EQ(VU0.VI[3].UL[0], 1u);
}

TEST_F(VuStepTest, XtopAndXitopReadTheVifOrTheWorkersCopy)
{
	rec.vifItop[0] = 0xAB;
	rec.vif1Top = 0x3F0;
	rec.vifItop[1] = 0x2A0;
	rec.workerTop = 0x111;
	rec.workerItop = 0x222;
	RunLowerWord(0, XTOP(vi(1)));
	EXPECT_EQ(VU0.VI[1].UL[0], 0u) << "VU0 has no TOP";
	RunLowerWord(0, XITOP(vi(1)));
	EXPECT_EQ(VU0.VI[1].UL[0], 0xABu);
	RunLowerWord(1, XTOP(vi(1)));
	RunLowerWord(1, XITOP(vi(2)));
	RunLowerWord(1, XITOP(vi(0)));
	EXPECT_EQ(VU1.VI[1].UL[0], 0x3F0u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0x2A0u);
	EXPECT_EQ(VU1.VI[0].UL[0], 0u);
	// With these three settings on, VU1 reads the worker's copies and no longer the VIF values set
	// above.
	EmuConfig.Cpu.Recompiler.EnableVU1 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	EmuConfig.Speedhacks.vuThread = true;
	RunLowerWord(1, XTOP(vi(1)));
	RunLowerWord(1, XITOP(vi(2)));
	EXPECT_EQ(VU1.VI[1].UL[0], 0x111u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0x222u);
}
} // namespace
