// SuperVU's loads and stores against the interpreter: every lane mask of LQ and SQ, the base updates of the I and D
// forms (also with VF0 or VI0), the integer loads and stores, the wrap of both units' addresses and VU0's window
// onto VU1's registers; what SuperVU does apart from the interpreter (ILW with several lanes) is pinned; and the
// wait for the VU1 worker before VU0's window, compiled only with the worker in use and tested again at run time.

#include "SuperVuCompare.h"

#include "x86/superVU/SuperVuOps.h"

#include "Config.h"

namespace
{
using namespace vutest;
using svutest::Snapshot;

class SuperVuMemOpsTest : public svutest::SuperVuCompareTest
{
protected:
	// VI1 0x10, VI2 0x3fe (VU1 wraps past it), VI3 0xff (VU0 wraps past it), VI4 0x8000, VI5 0x400 (VU0's window:
	// VU1's VF0), VI6 0x43f (VU1's last VI slot), VI7 0xfffe, VI8 0x123.
	void SetUp() override
	{
		SuperVuCompareTest::SetUp();
		viStart = {0, 0x10, 0x3fe, 0xff, 0x8000, 0x400, 0x43f, 0xfffe, 0x123};
	}
};

Program Lines(std::initializer_list<u32> lowers)
{
	Program p;
	for (u32 lower : lowers)
		p.pair(NOP(), lower);
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

TEST_F(SuperVuMemOpsTest, LqAndSqMoveExactlyTheLanesOfEveryMask)
{
	for (u32 unit : {0u, 1u})
		for (u32 mask = 0; mask < 16; ++mask)
		{
			const std::string what = "mask " + std::to_string(mask);
			// A load into a register already in a host register (merged lanes), a store from a register newer in a
			// host register than in memory, a store of VF0, loads and stores from memory.
			ExpectSame(unit,
					   Lines({MOVE(XYZW, vf(10), vf(1)), LQ(mask, vf(10), vi(1), 3), LQ(mask, vf(11), vi(8), -2),
							  SQ(mask, vf(10), vi(1), 7), SQ(mask, vf(0), vi(1), 8), SQ(mask, vf(2), vi(0), 5),
							  LQ(mask, vf(12), vi(0), 9), MOVE(XYZW, vf(13), vf(11))}),
					   what.c_str());
		}
}

TEST_F(SuperVuMemOpsTest, AddressesWrapInEachUnitsMemory)
{
	for (u32 unit : {0u, 1u})
	{
		ExpectSame(unit, Lines({LQ(XYZW, vf(10), vi(2), 2), SQ(XYZW, vf(3), vi(2), 3), LQ(XY, vf(11), vi(7), 4)}),
				   "past the end (VU1: 0x400, 0x401)");
		ExpectSame(unit, Lines({LQ(XYZW, vf(10), vi(3), 1), SQ(Z | W, vf(3), vi(3), 2), SQ(XYZW, vf(4), vi(0), -1)}),
				   "past 0xff (VU0: 0x100 is 0)");
	}
}

TEST_F(SuperVuMemOpsTest, VuZerosWindowReachesVuOnesRegisters)
{
	ExpectSame(0,
			   Lines({LQ(XYZW, vf(10), vi(5), 0), LQ(XYZW, vf(11), vi(6), 0), LQ(Y | Z, vf(12), vi(5), 0x21),
					  SQ(XYZW, vf(3), vi(5), 5), SQ(X | W, vf(4), vi(5), 0x12), ISW(XYZW, vi(8), vi(5), 0x22),
					  ILW(Y, vi(9), vi(5), 0x23), LQ(XYZW, vf(13), vi(0), 0x402)}),
			   "window");
	// Pinned: VU1's VF0 and its last VI slot as 0x400 and 0x43f read them.
	bool compiled = false;
	const Snapshot s = Compiled(0, Lines({LQ(XYZW, vf(10), vi(5), 0), LQ(XYZW, vf(11), vi(6), 0)}), &compiled);
	EXPECT_TRUE(compiled);
	const u32* vu1 = reinterpret_cast<const u32*>(&VU1);
	EXPECT_EQ(s.vf[40], vu1[0]);
	EXPECT_EQ(s.vf[44], vu1[0x3f * 4]);
}

TEST_F(SuperVuMemOpsTest, TheIAndDFormsMoveTheirBaseAroundTheAccess)
{
	struct Case
	{
		const char* name;
		u32 lower;
	};
	const Case cases[] = {
		{"LQI", LQI(XYZW, vf(10), vi(1))},
		{"LQI.y", LQI(Y, vf(10), vi(7))},
		{"LQI with VF0: only the increment", LQI(XYZW, vf(0), vi(1))},
		{"LQI with VI0: quadword 0", LQI(XZ, vf(10), vi(0))},
		{"LQD", LQD(XYZW, vf(10), vi(1))},
		{"LQD.zw from 0", LQD(Z | W, vf(10), vi(9))},
		{"LQD with VF0: only the decrement", LQD(XYZW, vf(0), vi(1))},
		{"LQD with VI0: quadword 0", LQD(XYZW, vf(10), vi(0))},
		{"SQI", SQI(XYZW, vf(3), vi(1))},
		{"SQI of VF0", SQI(Y | W, vf(0), vi(1))},
		{"SQI with VI0", SQI(XYZW, vf(3), vi(0))},
		{"SQD", SQD(XY | W, vf(3), vi(1))},
		{"SQD with VI0", SQD(XYZW, vf(3), vi(0))},
	};
	for (u32 unit : {0u, 1u})
		for (const Case& c : cases)
		{
			// Twice, the second time with the base already in a host register.
			ExpectSame(unit, Lines({c.lower, c.lower, IADDI(vi(12), vi(1), 0)}), c.name);
		}
}

TEST_F(SuperVuMemOpsTest, IntegerLoadsAndStoresUseTheLowSixteenBits)
{
	for (u32 unit : {0u, 1u})
	{
		ExpectSame(
			unit,
			Lines({ILW(X, vi(9), vi(1), 0), ILW(Y, vi(10), vi(1), 1), ILW(Z, vi(11), vi(8), -3),
				   ILW(W, vi(12), vi(0), 7), ILWR(Z, vi(13), vi(1)), ILWR(W, vi(14), vi(0)), ILW(X, vi(1), vi(1), 2)}),
			"loads");
		ExpectSame(unit,
				   Lines({ISW(XYZW, vi(4), vi(1), 0), ISW(Y, vi(8), vi(1), 2), ISW(XZ, vi(0), vi(1), 3),
						  ISW(W, vi(4), vi(0), 9), ISWR(XYZW, vi(7), vi(8)), ISWR(Z | W, vi(4), vi(0)),
						  IADDIU(vi(9), vi(0), 0x1234), ISW(XYZW, vi(9), vi(9), 0)}),
				   "stores");
	}
	// ISW.xyzw of 0x8000 writes 0x00008000 into all four words.
	bool compiled = false;
	const Snapshot s = Compiled(1, Lines({ISW(XYZW, vi(4), vi(1), 0)}), &compiled);
	EXPECT_TRUE(compiled);
	for (u32 w = 0; w < 4; ++w)
		EXPECT_EQ(s.data[0x10 * 4 + w], 0x8000u) << w;
}

// SuperVU's ILW with several lanes reads the first one (x, y, z, w order); the interpreter keeps the last.
TEST_F(SuperVuMemOpsTest, IlwWithSeveralLanesReadsTheFirstOne)
{
	extra = [](VuRegisterFile& vu)
	{
		u32* q = reinterpret_cast<u32*>(vu.dataMem + 0x10 * 16);
		q[0] = 0xaaaa1111;
		q[1] = 0xbbbb2222;
		q[2] = 0xcccc3333;
		q[3] = 0xdddd4444;
	};
	bool compiled = false;
	const Snapshot s = Compiled(1, Lines({ILW(Y | Z, vi(9), vi(1), 0), ILW(XYZW, vi(10), vi(1), 0)}), &compiled);
	EXPECT_TRUE(compiled);
	EXPECT_EQ(s.vi[9], 0x2222u);
	EXPECT_EQ(s.vi[10], 0x1111u);
	EXPECT_EQ(Interpreted(1, Lines({ILW(Y | Z, vi(9), vi(1), 0)})).vi[9], 0x3333u);
}

// VU0's window waits for the VU1 worker: compiled in only when the worker is in use, and the wait itself asks
// again when it runs.
TEST_F(SuperVuMemOpsTest, VuZerosWindowWaitsForTheVuOneWorkerOnlyWhenItIsInUse)
{
	struct Case
	{
		bool atCompile, atRun;
		int waits;
	};
	// VI and VF values in host registers across the waits.
	const Program window = Lines({IADDIU(vi(9), vi(0), 0x1234), IADDIU(vi(10), vi(0), 0x2345),
								  IADDIU(vi(11), vi(0), 0x3456), MOVE(XYZW, vf(12), vf(1)), LQ(XYZW, vf(10), vi(5), 0),
								  SQ(XYZW, vf(10), vi(0), 0x401), LQ(X, vf(11), vi(1), 0), ISW(XYZW, vi(9), vi(1), 1),
								  SQ(XYZW, vf(12), vi(1), 2), IADD(vi(12), vi(10), vi(11))});
	const Case cases[] = {{false, false, 0}, {true, true, 2}, {true, false, 0}, {false, true, 0}};
	// The fake worker's wait leaves other values in every register the caller must keep.
	vuMachine.workerWaitUntilIdle = []
	{
		++record->workerWaits;
		asm volatile("pcmpeqd %%xmm0, %%xmm0\n\tpcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\t"
					 "pcmpeqd %%xmm3, %%xmm3\n\tpcmpeqd %%xmm4, %%xmm4\n\tpcmpeqd %%xmm5, %%xmm5\n\t"
					 "pcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7\n\tmovl $-1, %%ecx\n\tmovl $-1, %%edx\n\t"
					 "movl $-1, %%eax" ::
						 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "ecx", "edx", "eax");
	};
	for (const Case& c : cases)
	{
		auto set = [](bool on)
		{
			EmuConfig.Cpu.Recompiler.EnableVU1 = on;
			EmuConfig.Cpu.Recompiler.UseMicroVU1 = on;
			EmuConfig.Speedhacks.vuThread = on;
		};
		// Compiled (and run once) under the first setting, then run again under the second.
		set(c.atCompile);
		const u32 compiledBefore = superVuMtvuWaitsCompiled;
		bool compiled = false;
		Compiled(0, window, &compiled);
		EXPECT_TRUE(compiled);
		// Five accesses may reach the window (those with a VI base test at run time); two do.
		EXPECT_EQ(superVuMtvuWaitsCompiled - compiledBefore, c.atCompile ? 5u : 0u);
		const u32 programs = superVuProgramsCompiled[0];
		set(c.atRun);
		rec.workerWaits = 0;
		Prepare(0, window);
		superVuRunProgram(0, 0);
		const Snapshot got = Capture(0);
		EXPECT_EQ(superVuProgramsCompiled[0], programs) << "the second run reuses the program";
		EXPECT_EQ(rec.workerWaits, c.waits) << "worker on at compile " << c.atCompile << ", at run " << c.atRun;
		// The registers kept around the wait.
		set(false);
		EXPECT_EQ(got, Interpreted(0, window));
	}
}
} // namespace

namespace
{
// The XGKICK transfer routine: the address in ECX is cut to VU1's 16 KB; a packet that runs past the end of VU1
// memory goes to GIF path 1 in two pieces (the last one as the kick); a chain of tags without an end that fills all
// of VU1 memory sends nothing.
TEST_F(SuperVuMemOpsTest, TheTransferRoutineSendsThePacketInOneOrTwoPieces)
{
	u32* mem = reinterpret_cast<u32*>(VU1.dataMem);
	std::memset(mem, 0, VuMemory::Vu1DataSize);
	auto tag = [&](u32 byte, u32 nloop, bool eop)
	{
		u32* t = mem + byte / 4;
		t[0] = nloop | (eop ? 0x8000 : 0);
		t[1] = 1u << 28; // PACKED, one register
		t[2] = 0x0000000e;
		t[3] = 0;
	};
	tag(0x100, 2, true);  // 48 bytes at 0x100
	tag(0x3ff0, 2, true); // 48 bytes at 0x3ff0: 16 before the end, 32 from 0
	struct Case
	{
		u32 ecx;
		std::vector<std::string> gif;
	};
	const Case cases[] = {
		{0x100, {"kick 48 00008002"}},
		{0xc100, {"kick 48 00008002"}}, // bits above 0x3fff do not count
		{0x3ff0, {"append 16 00008002", "kick 32 00000000"}},
	};
	for (const Case& c : cases)
	{
		rec.gif.clear();
		superVuXgkickCallback(c.ecx);
		EXPECT_EQ(rec.gif, c.gif) << std::hex << c.ecx;
	}
	// Tags of one quadword each, none with EOP, all the way through VU1 memory.
	for (u32 byte = 0; byte < VuMemory::Vu1DataSize; byte += 32)
		tag(byte, 1, false);
	rec.gif.clear();
	superVuXgkickCallback(0x40);
	EXPECT_EQ(rec.gif, std::vector<std::string>{});
}
} // namespace
