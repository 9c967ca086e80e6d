// SuperVU's compiled programs against the interpreter on the same micro programs: straight-line integer and move
// programs on both units, the D, T and M bits, I-bit pairs, an upper op overwriting its lower partner's source,
// the links between blocks (and what the link step patched), VU0's time slice on a loop, and the hand-over of
// programs with ops that are not compiled to the interpreter.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"

#include "JitBench.h"
#include "VuMachineFixture.h"

#include "HostSse41Guard.h"

#include "Config.h"

#include <string>
#include <vector>

namespace
{
using namespace vutest;

struct State
{
	std::vector<u32> vi; // VI 0-15
	std::vector<u32> vf; // VF 1-15, four lanes each
	u32 pc, vpuStat, vifStat, stateFlags, iReg;
	std::vector<u32> interrupts;

	bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s)
{
	os << "pc " << std::hex << s.pc << " stat " << s.vpuStat << " vif " << s.vifStat << " I " << s.iReg << " VI";
	for (u32 v : s.vi)
		os << ' ' << v;
	os << " VF";
	for (u32 v : s.vf)
		os << ' ' << v;
	return os;
}

class SuperVuEmitTest : public VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		svutest::OpenUnits();
	}
	void TearDown() override
	{
		svutest::ReleaseUnits();
		VuMachineTest::TearDown();
	}

	// Registers before a run: VI n = 0x1000 * n + 0x0ff0 + n (some wrap when added), VF n lane l distinct.
	void Prepare(u32 unit, const Program& program, u32 fbrst = 0)
	{
		vutest::ClearUnit(vuRegs[unit]);
		std::memset(vuRegs[unit].microMem, 0, superVuMicroSize(unit));
		VU0.VI[REG_BREAK_RESET].UL[0] = fbrst;
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		VU0.stateFlags = 0;
		rec.interrupts.clear();
		rec.vifStat[unit] = 0x4 | 0x100;
		for (u32 r = 1; r < 16; ++r)
			vuRegs[unit].VI[r].UL[0] = (0x1000 * r + 0x0ff0 + r) & 0xffff;
		for (u32 r = 1; r < 16; ++r)
			for (u32 l = 0; l < 4; ++l)
				vuRegs[unit].VF[r].UL[l] = ((r * 4 + l) & 1 ? 0x80000000u : 0) | (0x3f800000u + (r << 12) + l);
		vuRegs[unit].VI[REG_I].UL[0] = 0x40490fdb;
		Load(unit, program);
	}

	State Capture(u32 unit) const
	{
		const VuRegisterFile& vu = vuRegs[unit];
		State s;
		for (u32 r = 0; r < 16; ++r)
			s.vi.push_back(vu.VI[r].UL[0]);
		for (u32 r = 1; r < 16; ++r)
			for (u32 l = 0; l < 4; ++l)
				s.vf.push_back(vu.VF[r].UL[l]);
		s.pc = vu.VI[REG_MICRO_PC].UL[0];
		s.vpuStat = VU0.VI[REG_VPU_STAT].UL[0];
		s.vifStat = rec.vifStat[unit];
		s.stateFlags = VU0.stateFlags;
		s.iReg = vu.VI[REG_I].UL[0];
		s.interrupts = rec.interrupts;
		return s;
	}

	State Interpreted(u32 unit, const Program& program, u32 fbrst = 0)
	{
		Prepare(unit, program, fbrst);
		Provider(unit).Execute(1000000);
		return Capture(unit);
	}
	// The SuperVU run of the program; `compiled` tells whether SuperVU compiled it (not handed to the interpreter).
	State Compiled(u32 unit, const Program& program, bool& compiled, u32 fbrst = 0)
	{
		Prepare(unit, program, fbrst);
		superVuVu0CycleBudget = 1000000;
		superVuRunProgram(0, unit);
		const SuperVuProgram* p = superVuUnits[unit].quickLookup[0];
		compiled = p && !p->ranges.empty();
		return Capture(unit);
	}
	void ExpectSame(u32 unit, const Program& program, u32 fbrst = 0)
	{
		const State want = Interpreted(unit, program, fbrst);
		superVuResetUnit(unit);
		bool compiled = false;
		const State got = Compiled(unit, program, compiled, fbrst);
		EXPECT_TRUE(compiled) << "SuperVU compiled the program";
		EXPECT_EQ(got, want);
		EXPECT_EQ(got.vpuStat & superVuBusyBit(unit), 0u) << "the busy bit is cleared";
		EXPECT_EQ(got.vifStat, 0x100u) << "only VIF STAT's wait-for-VU bit is cleared";
	}
};

// ---- straight-line programs ---------------------------------------------------------------------------------
struct StraightCase
{
	const char* name;
	Program (*make)();
};

const StraightCase StraightCases[] = {
	{"integer arithmetic wraps at 16 bits",
	 []
	 {
		 Program p;
		 p.pair(NOP(), IADD(vi(1), vi(14), vi(15)));
		 p.pair(NOP(), ISUB(vi(2), vi(0), vi(3)));
		 p.pair(NOP(), IADDI(vi(3), vi(3), -16));
		 p.pair(NOP(), IADDIU(vi(4), vi(4), 0x7fff));
		 p.pair(NOP(), ISUBIU(vi(5), vi(0), 1));
		 p.pair(NOP(), IAND(vi(6), vi(1), vi(7)));
		 p.end(NOP(), IOR(vi(7), vi(2), vi(6)));
		 p.pair(NOP(), IADD(vi(8), vi(7), vi(1)));
		 return p;
	 }},
	{"values carried in host registers across pairs",
	 []
	 {
		 Program p;
		 for (u32 r = 1; r < 15; ++r)
			 p.pair(NOP(), IADD(vi(r + 1), vi(r), vi(r + 1)));
		 p.pair(NOP(), IADDI(vi(0), vi(3), 5)); // VI0 stays 0
		 p.end(NOP(), IADD(vi(1), vi(15), vi(15)));
		 p.pair(NOP(), WAITQ());
		 return p;
	 }},
	{"moves and ABS under every kind of mask",
	 []
	 {
		 Program p;
		 p.pair(ABS(XYZW, vf(1), vf(2)), MOVE(X, vf(3), vf(4)));
		 p.pair(ABS(X, vf(5), vf(6)), MOVE(XYZW, vf(7), vf(8)));
		 p.pair(ABS(Y | Z, vf(9), vf(10)), MOVE(X | Z | W, vf(11), vf(12)));
		 p.pair(ABS(W, vf(13), vf(13)), MOVE(Y, vf(14), vf(14)));
		 p.pair(ABS(XYZW, vf(0), vf(2)), MOVE(XYZW, vf(0), vf(3))); // VF0 is never written
		 p.end(NOP(), MOVE(XY, vf(15), vf(1)));
		 p.pair(NOP(), WAITP());
		 return p;
	 }},
};

TEST_F(SuperVuEmitTest, StraightLineProgramsGiveTheInterpretersRegisters)
{
	for (const StraightCase& c : StraightCases)
		for (bool sse41 : {false, true})
			for (u32 unit : {0u, 1u})
			{
				SCOPED_TRACE(testing::Message() << c.name << ", VU" << unit << (sse41 ? "" : ", without SSE4.1"));
				HostSse41Guard guard;
				guard.Set(sse41);
				ExpectSame(unit, c.make());
			}
}

// ---- D, T and M -----------------------------------------------------------------------------------------------
TEST_F(SuperVuEmitTest, DAndTBitsRaiseTheUnitsInterruptOnlyWhenEnabledAndMSetsVuZerosStateBit)
{
	// The program keeps VI and VF values in host registers across the stops, and the recorder clobbers every
	// caller-saved register it may.
	vuMachine.raiseIntc = [](u32 source)
	{
		record->interrupts.push_back(source);
		asm volatile("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\txorps %%xmm0, %%xmm0\n\txorps %%xmm1, %%xmm1\n\t"
					 "xorps %%xmm2, %%xmm2\n\txorps %%xmm3, %%xmm3\n\txorps %%xmm4, %%xmm4\n\txorps %%xmm5, %%xmm5\n\t"
					 "xorps %%xmm6, %%xmm6\n\txorps %%xmm7, %%xmm7" ::
						 : "ecx", "edx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
	};
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(1), 0x111));
	p.pair(ABS(XYZW, vf(1), vf(2)), IADDIU(vi(2), vi(2), 0x222));
	p.pair(NOP() | BitD, IADDIU(vi(3), vi(3), 0x333));
	p.pair(NOP() | BitT | BitM, IADD(vi(4), vi(1), vi(2)));
	p.pair(NOP() | BitD | BitT, MOVE(XYZW, vf(3), vf(1)));
	p.end(NOP(), IADD(vi(5), vi(3), vi(4)));
	p.pair(NOP(), NOPL());
	struct Case
	{
		u32 fbrst; // for VU0; VU1's enable bits sit 8 higher
		std::vector<u32> stops;
	};
	const Case cases[] = {{0, {}}, {0x4, {1}}, {0x8, {1}}, {0xc, {1, 1}}};
	for (u32 unit : {0u, 1u})
		for (const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "VU" << unit << " FBRST " << c.fbrst);
			const u32 fbrst = c.fbrst << (unit ? 8 : 0) | (unit ? 0xc : 0xc00); // the other unit's enables ignored
			ExpectSame(unit, p, fbrst);
			const State s = Capture(unit);
			const u32 d = (c.fbrst & 0x4) ? 2 : 0, t = (c.fbrst & 0x8) ? 2 : 0;
			EXPECT_EQ(s.interrupts.size(), d + t);
			for (u32 source : s.interrupts)
				EXPECT_EQ(source, unit ? 7u : 6u);
			const u32 shift = unit ? 8 : 0;
			EXPECT_EQ(s.vpuStat, (((c.fbrst & 0x4) ? 0x2u : 0) | ((c.fbrst & 0x8) ? 0x4u : 0)) << shift);
			EXPECT_EQ(s.stateFlags & 2, unit ? 0u : 2u) << "the M bit is VU0's";
		}
}

// ---- I ----------------------------------------------------------------------------------------------------------
TEST_F(SuperVuEmitTest, AnIBitPairLoadsIWithoutRunningItsLowerWordAndTheLastImmediateStays)
{
	Program p;
	p.withI(NOP(), IADDIU(vi(1), vi(0), 0x55)); // a lower word that would change VI1 if it ran
	p.pair(NOP(), IADDIU(vi(2), vi(0), 7));
	p.withI(NOP(), 0x3f800000);
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		ExpectSame(unit, p);
		EXPECT_EQ(vuRegs[unit].VI[REG_I].UL[0], 0x3f800000u);
		EXPECT_EQ(vuRegs[unit].VI[1].UL[0], 0x1ff1u);
	}
}

// ---- both halves of a pair --------------------------------------------------------------------------------------
TEST_F(SuperVuEmitTest, ALowerOpReadsTheRegisterItsUpperPartnerOverwritesAsItWasBeforeThePair)
{
	struct Case
	{
		const char* name;
		bool before; // VF1 was written by an earlier pair (newer in its host register than in memory)
		u32 mask;
	};
	const Case cases[] = {{"VF1 only in memory", false, XYZW},
						  {"VF1 newer in a host register", true, XYZW},
						  {"a partial upper write", true, XZ}};
	for (const Case& c : cases)
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(testing::Message() << c.name << ", VU" << unit);
			Program p;
			if (c.before)
				p.pair(NOP(), MOVE(XYZW, vf(1), vf(4)));
			p.pair(ABS(c.mask, vf(1), vf(2)), MOVE(XYZW, vf(3), vf(1)));
			p.end(NOP(), MOVE(Y, vf(5), vf(1)));
			p.pair(NOP(), NOPL());
			ExpectSame(unit, p);
			EXPECT_EQ(vuRegs[unit].VF[3].UL[1], 0x80000000u | (0x3f800000u + ((c.before ? 4u : 1u) << 12) + 1))
				<< "the old VF1";
		}
}

// ---- blocks and links -------------------------------------------------------------------------------------------
TEST_F(SuperVuEmitTest, BAndBalLinkTheirBlocksAndBalWritesTheReturnPair)
{
	Program p;
	p.pair(NOP(), BAL(vi(5), "far"));
	p.pair(NOP(), IADDIU(vi(1), vi(0), 3)); // the delay slot runs
	p.pair(NOP(), IADDIU(vi(2), vi(0), 9)); // skipped
	p.label("far").pair(NOP(), B("last"));
	p.pair(NOP(), IADD(vi(3), vi(1), vi(5)));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 10)); // skipped
	p.label("last").end(NOP(), IADDIU(vi(4), vi(3), 1));
	p.pair(NOP(), NOPL());
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		ExpectSame(unit, p);
		EXPECT_EQ(vuRegs[unit].VI[5].UL[0], 2u) << "the pair after the delay slot";
		EXPECT_EQ(vuRegs[unit].VI[4].UL[0], 6u);
		EXPECT_EQ(superVuLastLinks.relative, 2u);
		EXPECT_EQ(superVuLastLinks.absolute + superVuLastLinks.none + superVuLastLinks.endsAppended, 0u);
		const SuperVuProgram* program = superVuUnits[unit].quickLookup[0];
		ASSERT_NE(program, nullptr);
		ASSERT_EQ(program->ranges.size(), 3u) << "one range per block";
		EXPECT_EQ(program->ranges[0].size, 16u);
		EXPECT_EQ(program->ranges[1].offset, p.address("far"));
	}
}

// A loop onto itself entered from the pair before it: the first block runs into the loop's block (a plain end,
// patched like a B), the loop's B jumps to its own start.
Program SelfLoop()
{
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 0x10));
	p.label("loop").pair(NOP(), IADDIU(vi(2), vi(2), 1));
	p.pair(NOP() | BitD, B("loop"));        // a stop with an effect outside the unit
	p.pair(NOP(), IADDIU(vi(3), vi(3), 1)); // the delay slot
	return p;
}

TEST_F(SuperVuEmitTest, AVuZeroLoopGivesTheEeItsTurnBehindTheDelaySlotAndGoesOnWhereItStopped)
{
	const Program p = SelfLoop();
	Prepare(0, p, 0x4);
	VU0.VI[2].UL[0] = VU0.VI[3].UL[0] = 0;
	superVuVu0CycleBudget = 100;
	superVuRunProgram(0, 0);
	EXPECT_EQ(superVuLastLinks.relative, 2u) << "the run-in and the loop's B";
	EXPECT_EQ(VU0.VI[REG_MICRO_PC].UL[0], p.address("loop"));
	EXPECT_NE(VU0.VI[REG_VPU_STAT].UL[0] & 1, 0u) << "still running";
	const u32 rounds = VU0.VI[2].UL[0];
	EXPECT_GE(rounds, 100u / 4);
	EXPECT_LT(rounds, 100u);
	EXPECT_EQ(VU0.VI[3].UL[0], rounds) << "every round's delay slot ran, and nothing was lost at the stop";
	EXPECT_EQ(rec.interrupts.size(), rounds) << "no round ran twice";
	EXPECT_EQ(VU0.VI[1].UL[0], 0x10u);

	superVuRunProgram(VU0.VI[REG_MICRO_PC].UL[0], 0);
	EXPECT_GT(VU0.VI[2].UL[0], rounds);
	EXPECT_EQ(VU0.VI[3].UL[0], VU0.VI[2].UL[0]);
	EXPECT_EQ(rec.interrupts.size(), VU0.VI[2].UL[0]);
}

// ---- programs SuperVU hands to the interpreter ----------------------------------------------------------------
TEST_F(SuperVuEmitTest, AProgramWithAnOpThatIsNotCompiledRunsOnTheInterpreter)
{
	// ADD's position stands for an op without a recompiler for this test.
	const SuperVuOp add = superVuUpperTable[40];
	superVuUpperTable[40] = &superVuRecInterpreted;
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), IADDIU(vi(1), vi(0), 5));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		const State want = Interpreted(unit, p);
		bool compiled = true;
		const State got = Compiled(unit, p, compiled);
		EXPECT_FALSE(compiled);
		EXPECT_EQ(got, want);
	}
	superVuUpperTable[40] = add;
}

TEST_F(SuperVuEmitTest, AnOverwrittenProgramIsCompiledAgainFromTheNewWords)
{
	Program first;
	first.end(NOP(), IADDIU(vi(1), vi(0), 1)).pair(NOP(), NOPL());
	Program second;
	second.end(NOP(), IADDIU(vi(1), vi(0), 2)).pair(NOP(), NOPL());
	bool compiled = false;
	Compiled(1, first, compiled);
	EXPECT_EQ(VU1.VI[1].UL[0], 1u);
	second.loadInto(VU1.microMem);
	superVuClearRange(8, 0, 1);
	VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
	superVuRunProgram(0, 1);
	EXPECT_EQ(VU1.VI[1].UL[0], 2u);
	EXPECT_TRUE(compiled);
}
// ---- conversions, MR32 and the VIF registers ------------------------------------------------------------------
TEST_F(SuperVuEmitTest, ConversionsAndMr32GiveTheInterpretersLanes)
{
	using Make = u32 (*)(u32, Vf, Vf);
	const Make itof[] = {&ITOF0, &ITOF4, &ITOF12, &ITOF15};
	const Make ftoi[] = {&FTOI0, &FTOI4, &FTOI12, &FTOI15};
	// Values every scale converts exactly and within range (rounding and overflow are pinned below).
	const u32 ints[4] = {0x7fffff80, 0x80000000, 0xfffffff0, 12345};
	const u32 floats[4] = {jitbench::Bits(1000.5f), jitbench::Bits(-1000.25f), jitbench::Bits(-2.75f),
						   jitbench::Bits(3.5f)};
	for (u32 kind = 0; kind < 4; ++kind)
		for (u32 mask : {XYZW, X, Y | W})
			for (bool sameRegister : {false, true})
			{
				SCOPED_TRACE(testing::Message()
							 << "scale " << kind << " mask " << mask << (sameRegister ? " in place" : ""));
				const u32 dst = sameRegister ? 1 : 3;
				Program p;
				p.pair(itof[kind](mask, vf(dst), vf(1)), MR32(mask, vf(5), vf(2)));
				p.pair(ftoi[kind](mask, vf(sameRegister ? 2 : 4), vf(2)), MR32(XYZW, vf(6), vf(6)));
				p.end(NOP(), NOPL()).pair(NOP(), NOPL());
				const auto setValues = [&]
				{
					for (u32 l = 0; l < 4; ++l)
					{
						vuRegs[1].VF[1].UL[l] = ints[l];
						vuRegs[1].VF[2].UL[l] = floats[l];
					}
				};
				Prepare(1, p);
				setValues();
				Provider(1).Execute(1000000);
				const State want = Capture(1);
				superVuResetUnit(1);
				Prepare(1, p);
				setValues();
				superVuRunProgram(0, 1);
				EXPECT_EQ(Capture(1), want);
				EXPECT_NE(superVuUnits[1].quickLookup[0]->ranges.size(), 0u) << "compiled";
			}
}

// FTOI saturates: a value that is not negative and too large gives 0x7FFFFFFF (the interpreter gives 0x80000000,
// the bare conversion's answer); a negative one 0x80000000. ITOF rounds toward zero, as the unit does.
TEST_F(SuperVuEmitTest, FtoiSaturatesBySignAndItofRoundsTowardZero)
{
	Program p;
	p.pair(FTOI0(XYZW, vf(3), vf(2)), NOPL());
	p.pair(ITOF0(XYZW, vf(4), vf(1)), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	bool compiled = false;
	const u32 savedMxcsr = vuMxcsr;
	vuMxcsr = 0x7f80 | 0x6000; // the unit's rounding: toward zero (exceptions masked)
	Prepare(1, p);
	const u32 floats[4] = {jitbench::Bits(1e20f), jitbench::Bits(-1e20f), 0x7f800000, jitbench::Bits(-0.5f)};
	for (u32 l = 0; l < 4; ++l)
	{
		VU1.VF[2].UL[l] = floats[l];
		VU1.VF[1].UL[l] = l ? 0 : 0x7fffffff;
	}
	superVuRunProgram(0, 1);
	vuMxcsr = savedMxcsr;
	compiled = !superVuUnits[1].quickLookup[0]->ranges.empty();
	EXPECT_TRUE(compiled);
	EXPECT_EQ(VU1.VF[3].UL[0], 0x7fffffffu);
	EXPECT_EQ(VU1.VF[3].UL[1], 0x80000000u);
	EXPECT_EQ(VU1.VF[3].UL[2], 0x7fffffffu);
	EXPECT_EQ(VU1.VF[3].UL[3], 0u);
	EXPECT_EQ(VU1.VF[4].UL[0], 0x4effffffu);
}

TEST_F(SuperVuEmitTest, XtopAndXitopReadTheUnitsVifAndVuZeroReadsVifZerosTop)
{
	rec.vif1Top = 0x1234;
	rec.vif0Top = 0x0321;
	rec.vifItop[0] = 0x0055;
	rec.vifItop[1] = 0x03aa;
	Program p;
	p.pair(NOP(), XTOP(vi(1)));
	p.pair(NOP(), XITOP(vi(2)));
	p.pair(NOP(), XTOP(vi(0)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	ExpectSame(1, p);
	EXPECT_EQ(VU1.VI[1].UL[0], 0x1234u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0x03aau);
	bool compiled = false;
	Compiled(0, p, compiled);
	EXPECT_TRUE(compiled);
	EXPECT_EQ(VU0.VI[1].UL[0], 0x0321u) << "SuperVU's VU0 XTOP reads VIF0's TOP";
	EXPECT_EQ(VU0.VI[2].UL[0], 0x0055u);
}
TEST_F(SuperVuEmitTest, MovesBetweenVfViPAndTheRandomRegisterGiveTheInterpretersRegisters)
{
	Program p;
	p.pair(NOP(), MFIR(XYZW, vf(1), vi(3)));
	p.pair(NOP(), MFIR(Y, vf(2), vi(4)));
	p.pair(NOP(), MFIR(X | W, vf(3), vi(5)));
	p.pair(NOP(), MTIR(vi(6), vf(4), LaneX));
	p.pair(NOP(), MTIR(vi(7), vf(4), LaneZ));
	p.pair(NOP(), MFP(XYZW, vf(5)));
	p.pair(NOP(), MFP(Z, vf(6)));
	p.pair(NOP(), RNEXT(X | Y, vf(7)));
	p.pair(NOP(), RGET(XYZW, vf(8)));
	p.pair(NOP(), MR32(XYZW, vf(12), vf(4))); // VF12 newer in a host register than in memory
	p.pair(NOP(), RINIT(vf(12), LaneY));
	p.pair(NOP(), RGET(W, vf(9)));
	p.pair(NOP(), RXOR(vf(12), LaneW));
	p.pair(NOP(), MFIR(XYZW, vf(10), vi(6))); // a VI written in a host register just before
	p.end(NOP(), RGET(XYZW, vf(11)));
	p.pair(NOP(), NOPL());
	for (u32 unit : {0u, 1u})
		for (u32 r : {0x3f800000u, 0x3f800010u, 0x3fc00001u})
		{
			SCOPED_TRACE(testing::Message() << "VU" << unit << " R " << std::hex << r);
			const auto setValues = [&]
			{
				VuRegisterFile& vu = vuRegs[unit];
				vu.VI[3].UL[0] = 0x8000;
				vu.VI[4].UL[0] = 0x7fff;
				vu.VI[5].UL[0] = 0x0001;
				vu.VI[REG_R].UL[0] = r;
				vu.VI[REG_P].UL[0] = 0x40490fdb;
				const u32 lanes[4] = {0x12345678, 0x9abcdef0, 0x0000ffff, 0xfedcba98};
				for (u32 l = 0; l < 4; ++l)
					vu.VF[4].UL[l] = lanes[l];
			};
			Prepare(unit, p);
			setValues();
			Provider(unit).Execute(1000000);
			const State want = Capture(unit);
			const u32 wantR = vuRegs[unit].VI[REG_R].UL[0];
			superVuResetUnit(unit);
			Prepare(unit, p);
			setValues();
			superVuVu0CycleBudget = 1000000;
			superVuRunProgram(0, unit);
			EXPECT_EQ(Capture(unit), want);
			EXPECT_EQ(vuRegs[unit].VI[REG_R].UL[0], wantR);
			EXPECT_FALSE(superVuUnits[unit].quickLookup[0]->ranges.empty()) << "compiled";
		}
	EXPECT_EQ(VU1.VF[1].UL[2], 0xffff8000u) << "MFIR sign-extends";
	EXPECT_EQ(VU1.VI[6].UL[0], 0x5678u) << "MTIR keeps the low 16 bits, zero-extended";
}

// Both halves of a pair issue together: RINIT and RXOR take VF[fs] as it was before the pair's upper op, also when
// that op overwrites it.
TEST_F(SuperVuEmitTest, RinitAndRxorReadVfFsAsItWasBeforeTheUpperOpOfTheirPair)
{
	struct Case
	{
		const char* what;
		std::vector<std::pair<u32, u32>> pairs;
	};
	const Case cases[] = {
		{"RINIT, the upper op overwrites VF4", {{FTOI0(XYZW, vf(4), vf(5)), RINIT(vf(4), LaneZ)}}},
		{"RXOR, the upper op overwrites VF4", {{FTOI0(XYZW, vf(4), vf(5)), RXOR(vf(4), LaneY)}}},
		{"RINIT, the upper op overwrites lane x only", {{ITOF0(X, vf(4), vf(5)), RINIT(vf(4), LaneX)}}},
		{"RXOR, VF4 newer in a host register before the pair",
		 {{NOP(), MR32(XYZW, vf(4), vf(6))}, {FTOI0(XYZW, vf(4), vf(5)), RXOR(vf(4), LaneW)}}},
		{"RINIT, the upper op writes another register", {{FTOI0(XYZW, vf(7), vf(5)), RINIT(vf(4), LaneZ)}}},
	};
	for (const Case& c : cases)
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(testing::Message() << c.what << " on VU" << unit);
			Program p;
			for (const auto& [upper, lower] : c.pairs)
				p.pair(upper, lower);
			p.end(NOP(), NOPL()).pair(NOP(), NOPL());
			Prepare(unit, p);
			vuRegs[unit].VI[REG_R].UL[0] = 0x3f812345;
			Provider(unit).Execute(1000000);
			const State want = Capture(unit);
			const u32 wantR = vuRegs[unit].VI[REG_R].UL[0];
			superVuResetUnit(unit);
			Prepare(unit, p);
			vuRegs[unit].VI[REG_R].UL[0] = 0x3f812345;
			superVuVu0CycleBudget = 1000000;
			superVuRunProgram(0, unit);
			EXPECT_FALSE(superVuUnits[unit].quickLookup[0]->ranges.empty()) << "compiled";
			EXPECT_EQ(vuRegs[unit].VI[REG_R].UL[0], wantR);
			EXPECT_EQ(Capture(unit), want);
		}
}

// SuperVU's RNEXT moves R on also without a destination register (the interpreter's leaves R alone then).
TEST_F(SuperVuEmitTest, RnextWithoutADestinationStillMovesROn)
{
	Program p;
	p.pair(NOP(), RNEXT(0, vf(0)));
	p.pair(NOP(), RNEXT(0, vf(1)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	bool compiled = false;
	Prepare(1, p);
	VU1.VI[REG_R].UL[0] = 0x3f800010;
	superVuRunProgram(0, 1);
	compiled = !superVuUnits[1].quickLookup[0]->ranges.empty();
	EXPECT_TRUE(compiled);
	EXPECT_EQ(VU1.VI[REG_R].UL[0], 0x3f800042u) << "two steps: 0x3f800021, then 0x3f800042";
}
} // namespace
