// Running SuperVU programs: the run entry and the exit stub (cycles charged to the unit and the EE, pending Q and P,
// the MXCSR words, the host registers), the providers' Execute for VU0's budget and VU1's loop, and the providers'
// names and fixed answers.

#include "SuperVuTestSupport.h"

#include "VuMachineFixture.h"

#include "Config.h"
#include "EE/R5900.h"

#include "ConsoleCapture.h"

#include <xmmintrin.h>

#include <memory>

namespace
{
using namespace x86Emitter;
using namespace vutest;

class SuperVuExitTest : public svutest::SuperVuStubTest
{
protected:
	void SetUp() override
	{
		SuperVuStubTest::SetUp();
		// The values go in by position and must follow the order of the fields in Saved. The
		// host's own MXCSR is kept too, because a run leaves the thread with the EE word.
		m_saved = {EmuConfig.Speedhacks, eeMxcsr, vuMxcsr, cpuRegs.cycle, _mm_getcsr()};
	}
	void TearDown() override
	{
		EmuConfig.Speedhacks = m_saved.speedhacks;
		eeMxcsr = m_saved.ee;
		vuMxcsr = m_saved.vu;
		cpuRegs.cycle = m_saved.cycle;
		_mm_setcsr(m_saved.host);
		SuperVuStubTest::TearDown();
	}

	// ee, vu, cycle and host share one type, so reordering them without changing SetUp would
	// compile and restore the wrong values.
	struct Saved
	{
		EmuSettings::SpeedhackOptions speedhacks;
		u32 ee, vu, cycle, host;
	} m_saved;
};

// Receives the MXCSR in force while the emitted code runs, stored by the code itself.
u32 s_codeMxcsr = 0;

TEST_F(SuperVuExitTest, TheExitStubChargesTheCyclesAndHandsOverPendingResults)
{
	struct Case
	{
		u32 unit;
		u32 runCycles;
		u8 steal;
		s32 pendingQ;
		s32 pendingP;
		u32 eeAdded;
	};
	// The EE is charged min(runCycles, 3000) times the steal setting: 5000 cycles with steal 2 add
	// 3000 * 2 = 6000, and steal 0 adds nothing. As a signed number 0x80000000 would be negative
	// and slip under the cap. A pending count has to be above zero for its result to be handed
	// over, so 0 and -1 both leave the register alone.
	const Case cases[] = {
		{1, 5000, 2, 1, 1, 6000}, // the EE share is capped at 3000 cycles
		{1, 1000, 2, 0, -1, 2000},
		{0, 1000, 0, 3, 5, 0},
		{0, 0x80000000, 1, -1, 0, 3000}, // the cap compares unsigned
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "VU" << c.unit << " " << c.runCycles << " cycles");
		// The case's numbers are built into the emitted code as immediates, so the program of the
		// case before must not be reused.
		superVuResetUnit(c.unit);
		vutest::ClearMachine();
		EmuConfig.Speedhacks.VUCycleSteal = c.steal;
		// The two words differ, so the checks below can tell which one was loaded during the run
		// and which after it.
		eeMxcsr = 0x1F80;
		vuMxcsr = 0x9FC0;
		cpuRegs.cycle = 100;
		VuRegisterFile& vu = vuRegs[c.unit];
		// Starting from 7 here and 100 for the EE shows that the cycles are added and do not
		// replace the old count.
		vu.cycle = 7;
		vu.pendingQ.UL[0] = 0x3f800000;
		vu.VI[REG_Q].UL[0] = 0x40000000;
		// Both units get a pending P that differs from their current one, so a handover on the
		// wrong unit would be seen.
		for (VuRegisterFile* r : {&VU0, &VU1})
		{
			r->pendingP.UL[0] = 0x40400000;
			r->VI[REG_P].UL[0] = 0x40800000;
		}
		stub.body = [&]
		{
			EmitMovMemImm(ptr32[&superVuRunCycles], static_cast<s32>(c.runCycles));
			EmitMovMemImm(ptr32[&superVuPendingQ], c.pendingQ);
			EmitMovMemImm(ptr32[&superVuPendingP], c.pendingP);
			EmitStmxcsr(ptr32[&s_codeMxcsr]);
			// The code may use every host register: the exit stub gives the caller's back.
			for (const x86Reg32& r : {ebx, esi, edi, ebp})
				EmitMovRegImm(r, 0x5a5a5a5a);
		};
		// The run has to clear this bit, which the last check of the case looks for.
		VU0.VI[REG_VPU_STAT].UL[0] = superVuBusyBit(c.unit);
		superVuRunProgram(0, c.unit);
		EXPECT_EQ(s_codeMxcsr, 0x9FC0u) << "compiled code runs under the VU word";
		EXPECT_EQ(_mm_getcsr(), 0x1F80u) << "the run leaves the thread at the EE word";
		// The unit gets the full count; the cap of 3000 applies to the EE's share only.
		EXPECT_EQ(vu.cycle, 7 + c.runCycles);
		EXPECT_EQ(cpuRegs.cycle, 100 + c.eeAdded);
		EXPECT_EQ(vu.VI[REG_Q].UL[0], c.pendingQ > 0 ? 0x3f800000u : 0x40000000u);
		// This holds whichever unit ran: the third case runs VU0 with a positive count, and it is
		// still VU1's P that changes.
		EXPECT_EQ(VU1.VI[REG_P].UL[0], c.pendingP > 0 ? 0x40400000u : 0x40800000u) << "only VU1's P is handed over";
		EXPECT_EQ(VU0.VI[REG_P].UL[0], 0x40800000u);
		EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0], 0u);
	}
}

TEST_F(SuperVuExitTest, TheRunEntryStartsEveryRunWithNothingPending)
{
	// Leftovers of an earlier run, which the run entry must replace before the compiled code
	// starts.
	superVuRunCycles = 99;
	superVuPendingQ = 5;
	superVuPendingP = 5;
	s32 seen[3] = {};
	stub.body = [&]
	{
		// The body copies each variable out as its first act, so `seen` holds what the run entry
		// stored.
		EmitMovRegMem(eax, ptr32[&superVuRunCycles]);
		EmitMovMemReg(ptr32[&seen[0]], eax);
		EmitMovRegMem(eax, ptr32[&superVuPendingQ]);
		EmitMovMemReg(ptr32[&seen[1]], eax);
		EmitMovRegMem(eax, ptr32[&superVuPendingP]);
		EmitMovMemReg(ptr32[&seen[2]], eax);
	};
	superVuRunProgram(0, 1);
	EXPECT_EQ(seen[0], 0);
	// -1 means nothing is pending, and the exit stub then leaves Q and P as they are.
	EXPECT_EQ(seen[1], -1);
	EXPECT_EQ(seen[2], -1);
}

// --------------------------------------------------------------------------------------
//  The providers
// --------------------------------------------------------------------------------------
class SuperVuProviderTest : public vutest::VuMachineTest
{
protected:
	void SetUp() override
	{
		PageFaultSource_Create();
		VuMachineTest::SetUp();
		m_savedMxcsr = vuMxcsr;
		vuMxcsr = 0x9FC0;
		// Open has to come before Reset, since Reset does nothing on a closed provider and the
		// lookup table would stay null.
		svu0.Open();
		svu1.Open();
		svu0.Reset();
		svu1.Reset();
	}
	void TearDown() override
	{
		// Closing comes before the base TearDown because VU1's Close still waits for the machine's
		// worker.
		svu0.Close();
		svu1.Close();
		vuMxcsr = m_savedMxcsr;
		VuMachineTest::TearDown();
	}
	VuCpuProvider& Super(u32 unit) { return unit ? static_cast<VuCpuProvider&>(svu1) : svu0; }

	SVU0Provider svu0;
	SVU1Provider svu1;
	u32 m_savedMxcsr = 0;
};

TEST_F(SuperVuProviderTest, TheProvidersCarryTheirNamesAndAFixedCacheSize)
{
	EXPECT_STREQ(svu0.ShortName(), "sVU0");
	EXPECT_STREQ(svu1.ShortName(), "sVU1");
	EXPECT_EQ(svu0.LongName(), L"SuperVU0 Recompiler");
	EXPECT_EQ(svu1.LongName(), L"SuperVU1 Recompiler");
	EXPECT_EQ(svu0.unitIndex, 0);
	EXPECT_EQ(svu1.unitIndex, 1);
	EXPECT_FALSE(svu1.isInterpreter);
	EXPECT_EQ(svu1.ZeroQuery(), 0);
	for (VuCpuProvider* p : {static_cast<VuCpuProvider*>(&svu0), static_cast<VuCpuProvider*>(&svu1)})
	{
		EXPECT_EQ(p->CacheSizeMb(), 8u);
		// The request is accepted and ignored: the size stays at 8.
		p->SetCacheSizeMb(64);
		EXPECT_EQ(p->CacheSizeMb(), 8u);
	}
	ConsoleCapture capture;
	svu0.ResumeXGkick();
	svu1.ResumeXGkick();
	// The two calls together leave a single line; which provider wrote it is not pinned.
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"ResumeXGkick() Not implemented!"}));
}

TEST_F(SuperVuProviderTest, OpenAndCloseWorkOnceAndVuOneWaitsForItsWorker)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		std::unique_ptr<VuCpuProvider> p(unit ? MakeSuperVU1Provider() : MakeSuperVU0Provider());
		// Both providers of a unit work on the same superVuUnits entry, so the fixture's one has
		// to let go of it first.
		Super(unit).Close();
		p->Open();
		CodeCacheReserve* const reserve = superVuUnits[unit].codeReserve;
		ASSERT_NE(reserve, nullptr);
		p->Open();
		// A second Open keeps the reserve it finds and does not allocate another.
		EXPECT_EQ(superVuUnits[unit].codeReserve, reserve);
		rec.workerWaits = 0;
		p->Reset();
		// VU1 waits for its worker once in Reset and once more in Close, which makes the 2 below;
		// VU0 never waits.
		EXPECT_EQ(rec.workerWaits, unit ? 1 : 0);
		EXPECT_NE(superVuUnits[unit].quickLookup, nullptr);
		p->Close();
		EXPECT_EQ(rec.workerWaits, unit ? 2 : 0);
		EXPECT_EQ(superVuUnits[unit].codeReserve, nullptr);
		EXPECT_EQ(superVuUnits[unit].quickLookup, nullptr);
		p->Close();
		p->Reset();
		EXPECT_EQ(rec.workerWaits, unit ? 2 : 0) << "a closed provider neither waits nor resets";
		// Puts the fixture's provider back in the state SetUp left it in, for the TearDown that
		// closes it.
		Super(unit).Open();
		Super(unit).Reset();
	}
}

TEST_F(SuperVuProviderTest, ClearRangeRetiresThroughTheProvider)
{
	svutest::StubCompiler stub;
	stub.Install();
	superVuLookupProgram(0x10, 1);
	SuperVuProgram* const program = stub.calls.at(0).program;
	svu1.ClearRange(0x14, 1); // widened to [0x14, 0x1c)
	// Removed before the checks, because a failing ASSERT leaves the test at once and the stub
	// would stay installed.
	stub.Remove();
	// The program starts at byte 0x10, which is pair 2, hence the index. Clearing takes it out of
	// the lookup but keeps it in the retired list for the same start.
	EXPECT_EQ(superVuUnits[1].quickLookup[2], nullptr);
	ASSERT_EQ(superVuUnits[1].retiredLists[2].size(), 1u);
	EXPECT_EQ(superVuUnits[1].retiredLists[2].front(), program);
}

// Six rounds of a VI loop, then an E bit.
Program Counter()
{
	return svutest::CountingLoop(6, 3);
}

TEST_F(SuperVuProviderTest, VuOneRunsWhileItsBusyBitIsSetAndGivesTheInterpretersResults)
{
	const Program program = Counter();
	Load(1, program);
	svu1.Execute(1); // the cycles are not a limit for VU1
	EXPECT_FALSE(Busy(1));
	// Copied out now, because ClearUnit below wipes the registers for the interpreter's run.
	const u32 viSuper[4] = {VU1.vi(1), VU1.vi(2), VU1.vi(3), Pc(1)};
	const u32 cycles = VU1.cycle;

	vutest::ClearUnit(VU1);
	Load(1, program);
	vu1.Execute(100000);
	const u32 viInterp[4] = {VU1.vi(1), VU1.vi(2), VU1.vi(3), Pc(1)};
	EXPECT_EQ(std::vector<u32>(viSuper, viSuper + 4), std::vector<u32>(viInterp, viInterp + 4));
	// A fixed value as well, so that both engines being wrong in the same way would not pass.
	EXPECT_EQ(viSuper[2], 19u);
	EXPECT_GT(cycles, 0u) << "the run's cycles reach the unit";
}

TEST_F(SuperVuProviderTest, VuZeroWithASmallBudgetStopsWhereItLeftOffAndResumesThere)
{
	const Program program = Counter();
	Load(0, program);
	svu0.Execute(5);
	EXPECT_TRUE(Busy(0)) << "the budget ended the run before the program";
	EXPECT_EQ(Pc(0), program.address("loop")) << "five pairs: the first round's branch went back";
	// The limit of 100 calls turns a program that never ends into a failed check instead of a
	// hang.
	for (int calls = 0; calls < 100 && Busy(0); ++calls)
		svu0.Execute(5);
	EXPECT_FALSE(Busy(0));
	// The same value as VU1's uninterrupted run, so stopping and resuming neither loses nor
	// repeats a round.
	EXPECT_EQ(VU0.vi(3), 19u);
	EXPECT_EQ(Pc(0), program.address("loop") + 7 * 8);

	// Not busy: nothing runs.
	VU0.VI[REG_MICRO_PC].UL[0] = 0;
	// With the PC at 0, any pair that ran would move it.
	svu0.Execute(5);
	EXPECT_EQ(Pc(0), 0u);
}
} // namespace
