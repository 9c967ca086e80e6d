// Moves, the random unit, loads and stores compiled, held to the interpreter where it is exact and to the unit's
// rules where they differ (RNEXT into VF0, VU0's window onto VU1's registers while VU1 runs on its worker).

#include "MicroVuRunFixture.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vutest;

namespace
{
using mvutest::MicroVuRunTest;
using mvutest::Outcome;

u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

class MicroVuMoveTest : public MicroVuRunTest
{
protected:
	// Each word gets its own pair with a NOP upper, so pairInfo[i] in the tests belongs to the
	// i-th word of the list.
	static Program Lowers(const std::vector<u32>& lowers)
	{
		Program p;
		for (u32 lower : lowers)
			p.pair(NOP(), lower);
		// The pair after the end pair still executes, so the program has to supply it.
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}

	// VF1-VF7 and VI1-VI7 of both engines on the unit agree, with R and both data memories.
	void ExpectSame(u32 unit, const Program& p, const std::function<void()>& setup)
	{
		const Outcome want = RunInterpreter(unit, p, setup);
		// Both engines work on the same data memory, so the interpreter's result is copied out
		// before the second run overwrites it. The size is in bytes, 16 KB for VU1 and 4 KB for
		// VU0.
		std::vector<u8> wantMem(vuRegs[unit].dataMem, vuRegs[unit].dataMem + (unit ? 16384 : 4096));
		const Outcome got = RunMicroVu(unit, p, setup);
		// Registers from 8 up are not compared, so a program passed in here must leave its results
		// in the first seven.
		for (u32 r = 1; r < 8; ++r)
		{
			EXPECT_EQ(got.vi[r], want.vi[r]) << "VI" << r;
			for (int l = 0; l < 4; ++l)
				EXPECT_EQ(got.vf[r][l], want.vf[r][l]) << "VF" << r << " lane " << l;
		}
		EXPECT_EQ(got.vi[REG_R], want.vi[REG_R]) << "R";
		for (size_t i = 0; i < wantMem.size(); i += 4)
			EXPECT_EQ(std::memcmp(&wantMem[i], vuRegs[unit].dataMem + i, 4), 0) << "data word at " << std::hex << i;
	}

	static void Fill(u32 unit)
	{
		VuRegisterFile& vu = vuRegs[unit];
		for (u32 r = 1; r < 8; ++r)
		{
			// The 1 is added to the bit pattern, not to the number: VF2.y is 21.0f, 0x41a80000,
			// and becomes 0x41a80001. The low half that MTIR reads is therefore 1 instead of 0.
			for (int l = 0; l < 4; ++l)
				vu.VF[r].UL[l] = F(static_cast<float>(r * 10 + l)) + 1;
			// These serve as base addresses in quadwords. VI1-VI7 hold 3 to 21, which stays inside
			// VU0's 256 quadwords even with small offsets added.
			vu.VI[r].UL[0] = r * 3;
		}
		for (u32 i = 0; i < (unit ? 16384u : 4096u); ++i)
			vu.dataMem[i] = static_cast<u8>(i * 7 + 1);
		vu.VI[REG_R].UL[0] = 0x3f812345;
	}
};

TEST_F(MicroVuMoveTest, MovesAgreeWithTheInterpreter)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		// Later ops read what earlier ones wrote: MR32 puts VF4.z into VF7.y, and MTIR then moves
		// the low half of that lane to VI5. The list also has a move of VF5 onto itself, and VF0
		// and VI0 as destinations.
		ExpectSame(unit,
				   Lowers({MOVE(XZ, vf(1), vf(2)), MOVE(Y, vf(3), vf(4)), MOVE(XYZW, vf(5), vf(5)),
						   MOVE(XYZW, vf(0), vf(6)), MR32(Y, vf(6), vf(2)), MR32(XYZW, vf(7), vf(4)),
						   MR32(X | W, vf(4), vf(3)), MFIR(XYZW, vf(2), vi(1)), MFIR(Z, vf(3), vi(0)),
						   MTIR(vi(4), vf(6), LaneW), MTIR(vi(5), vf(7), LaneY), MTIR(vi(0), vf(7), LaneY)}),
				   [&] { Fill(unit); });
	}
}

// The lower op reads what the upper writes and writes what the upper reads: the lower runs first, its result
// held back until the upper has read the old value.
TEST_F(MicroVuMoveTest, APairThatSwapsThroughBothHalvesReadsTheOldValues)
{
	Program p;
	p.pair(ADD(X, vf(1), vf(2), vf(3)), MOVE(X, vf(2), vf(1)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	auto setup = []
	{
		VU1.VF[1].UL[0] = F(5.0f);
		VU1.VF[2].UL[0] = F(2.0f);
		VU1.VF[3].UL[0] = F(0.5f);
	};
	const Outcome want = RunInterpreter(1, p, setup);
	const Outcome got = RunMicroVu(1, p, setup);
	// 2.0 + 0.5 from the old VF2.x. Had the move landed before the add read VF2, the sum would be
	// 5.5; had the add landed before the move read VF1, VF2.x would be 2.5 instead of 5.0.
	EXPECT_EQ(got.vf[1][0], F(2.5f));
	EXPECT_EQ(got.vf[2][0], F(5.0f));
	EXPECT_EQ(got.vf[1][0], want.vf[1][0]);
	EXPECT_EQ(got.vf[2][0], want.vf[2][0]);
	// The values do not tell how the pair was ordered, so the compiler's own record of pair 0 is
	// checked as well.
	EXPECT_EQ(microVu1.pairInfo[0].lowerFirst, 1);
	EXPECT_EQ(microVu1.pairInfo[0].backupVf, 1);
}

TEST_F(MicroVuMoveTest, MoveEdgeCases)
{
	const Outcome out = RunMicroVu(
		1,
		Lowers({MFIR(XYZW, vf(1), vi(1)), MTIR(vi(2), vf(2), LaneW), MR32(Y, vf(3), vf(4)), MOVE(XYZW, vf(0), vf(4))}),
		[]
		{
			VU1.VI[1].UL[0] = 0x8000;
			VU1.VF[2].UL[3] = 0x3f800000;
			// The low half of 1.0f is 0, so VI2 starts nonzero to show that MTIR really wrote it.
			VU1.VI[2].UL[0] = 0x1234;
			for (int l = 0; l < 4; ++l)
				VU1.VF[4].UL[l] = 0x100 + l;
		});
	for (int l = 0; l < 4; ++l)
		EXPECT_EQ(out.vf[1][l], 0xffff8000u) << "sign-extended, lane " << l;
	EXPECT_EQ(out.vi[2], 0u);
	EXPECT_EQ(out.vf[3][1], 0x102u) << "MR32.y takes z";
	// Lane x is outside the mask and keeps its earlier 0.
	EXPECT_EQ(out.vf[3][0], 0u);
	EXPECT_EQ(out.vf[0][3], F(1.0f));
	EXPECT_EQ(microVu1.pairInfo[3].lowerNop, 1) << "a move into VF0 compiles to nothing";
}

TEST_F(MicroVuMoveTest, TheRandomUnit)
{
	struct Case
	{
		const char* what;
		std::vector<u32> lowers;
		u32 r;
	};
	// RNEXT shifts the low 23 bits left and puts bit 4 xor bit 22 into bit 0: 0x10 becomes 0x20,
	// and 1 xor 0 makes it 0x21. RINIT and RXOR take only the low 23 bits of the lane, 0x7edcba
	// for VF2.y, and 0x3f800000 stays on top. VF0.w is 0x3f800000, whose low 23 bits are 0, so
	// RXOR with it leaves R alone.
	const Case cases[] = {
		{"RNEXT: bit 4 in, bit 22 out", {RNEXT(XYZW, vf(1))}, 0x3f800021},
		{"RNEXT into VF0 still advances R", {RNEXT(XYZW, vf(0))}, 0x3f800021},
		{"RINIT from VF0.x", {RINIT(vf(0), LaneX)}, 0x3f800000},
		{"RINIT from VF2.y", {RINIT(vf(2), LaneY)}, 0x3f800000 | (0xc0fedcba & 0x7fffff)},
		{"RXOR with VF0.z changes nothing", {RXOR(vf(0), LaneZ)}, 0x3f800010},
		{"RXOR with VF0.w", {RXOR(vf(0), LaneW)}, 0x3f800010 ^ 0},
		{"RXOR with VF2.y", {RXOR(vf(2), LaneY)}, 0x3f800010 ^ (0xc0fedcba & 0x7fffff)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		auto setup = []
		{
			VU1.VI[REG_R].UL[0] = 0x3f800010;
			VU1.VF[2].UL[1] = 0xc0fedcba;
		};
		const Outcome out = RunMicroVu(1, Lowers(c.lowers), setup);
		EXPECT_EQ(out.vi[REG_R], c.r);
	}
	const Outcome got = RunMicroVu(1, Lowers({RNEXT(XYZW, vf(1)), RGET(Y, vf(2)), MFP(X | W, vf(3))}),
								   []
								   {
									   VU1.VI[REG_R].UL[0] = 0x3f800010;
									   VU1.VI[REG_P].UL[0] = 0x40400000;
								   });
	for (int l = 0; l < 4; ++l)
		EXPECT_EQ(got.vf[1][l], 0x3f800021u) << "lane " << l;
	// RGET copies R without advancing it, so it gives the same value RNEXT just produced.
	EXPECT_EQ(got.vf[2][1], 0x3f800021u);
	EXPECT_EQ(got.vf[2][0], 0u);
	EXPECT_EQ(got.vf[3][0], 0x40400000u);
	EXPECT_EQ(got.vf[3][3], 0x40400000u);
	EXPECT_EQ(got.vf[3][1], 0u);
}

// Outside the compared set: an ILW with several lanes (the interpreter reads another word) and a VI0 base that
// wraps on VU0 (the interpreter reaches VU1's registers with it); both are checked on their own below.
TEST_F(MicroVuMoveTest, LoadsAndStoresAgreeWithTheInterpreter)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		// The ops overlap on purpose-made addresses: SQ writes quadword 15 - 2 = 13 and ISW then
		// replaces its x and w at 11 + 2, where 11 is VI4 after LQD's decrement. SQD and ISWR meet
		// in the same way at quadword 20, lane z. The last LQI takes as its base the value that
		// ILW loaded into VI1.
		ExpectSame(
			unit,
			Lowers({LQ(XYZW, vf(1), vi(2), 3), LQ(Y, vf(2), vi(0), 7), LQI(XZ, vf(3), vi(3)), LQD(W, vf(4), vi(4)),
					SQ(XYZW, vf(5), vi(5), -2), SQI(Y | W, vf(6), vi(6)), SQD(XZ, vf(7), vi(7)),
					ILW(Y, vi(1), vi(2), 1), ILWR(W, vi(5), vi(3)), ISW(X | W, vi(1), vi(4), 2), ISWR(Z, vi(6), vi(7)),
					LQI(XYZW, vf(0), vi(1)), SQ(XYZW, vf(1), vi(0), 5)}),
			[&] { Fill(unit); });
	}
}

TEST_F(MicroVuMoveTest, AddressesWrapAndVuZeroReachesVuOnesRegisters)
{
	struct Case
	{
		const char* what;
		u32 unit;
		u32 lower;
		u32 base;
		u32 want; // lane x of VF1
	};
	const u32 vu1Vf3x = 0x11110003, vu1Vi1 = 0x00001234;
	// An address on VU0 with bit 10 set selects VU1's registers, VF from 0x400 and VI from 0x420;
	// otherwise it wraps at 256 quadwords, so 0xff + 1 gives 0. VI0 - 1 is 0xffff and has bit 10
	// set too, yet with VI0 as the base it stays in VU0's memory.
	const Case cases[] = {
		{"VU1 1 + 1023 wraps to quadword 0", 1, LQ(XYZW, vf(1), vi(2), 0x3ff), 1, 0x00000040},
		{"VU0 0xff + 1 wraps to quadword 0", 0, LQ(XYZW, vf(1), vi(2), 1), 0xff, 0x00000040},
		{"VU0 0x403 is VU1's VF3", 0, LQ(XYZW, vf(1), vi(2), 0), 0x403, vu1Vf3x},
		{"VU0 0x421 is VU1's VI1 slot", 0, LQ(XYZW, vf(1), vi(2), 0), 0x421, vu1Vi1},
		{"VU0 VI0 - 1 is quadword 0xff of its own memory", 0, LQ(XYZW, vf(1), vi(0), -1), 0, 0x00000ff0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Outcome out = RunMicroVu(c.unit, Lowers({c.lower}),
									   [&]
									   {
										   u32* mem = reinterpret_cast<u32*>(vuRegs[c.unit].dataMem);
										   // Lane x holds the byte address of its quadword, 0xff0
										   // for quadword 0xff. Quadword 0 holds 0x40 instead, so
										   // a load from it cannot be mistaken for a lane left at
										   // 0.
										   for (u32 q = 0; q < (c.unit ? 1024u : 256u); ++q)
											   mem[q * 4] = q * 16 + 0x40 * (q == 0);
										   vuRegs[c.unit].VI[2].UL[0] = c.base;
										   VU1.VF[3].UL[0] = vu1Vf3x;
										   VU1.VI[1].UL[0] = vu1Vi1;
									   });
		EXPECT_EQ(out.vf[1][0], c.want);
	}
}

TEST_F(MicroVuMoveTest, PostIncrementAndPreDecrementWrapInSixteenBits)
{
	// SQD on VU0 with VI4 = 0: VI4 becomes 0xffff, bit 10 is set and the store lands in VU1's VI31 slot.
	const Outcome out = RunMicroVu(0, Lowers({SQD(XYZW, vf(1), vi(4)), SQI(X, vf(1), vi(5)), LQI(XYZW, vf(0), vi(6))}),
								   []
								   {
									   for (int l = 0; l < 4; ++l)
										   VU0.VF[1].UL[l] = 0xa0 + l;
									   // SQI stores at 0xffff first and increments afterwards;
									   // 0x10000 cut to 16 bits is 0.
									   VU0.VI[5].UL[0] = 0xffff;
									   VU0.VI[6].UL[0] = 7;
								   });
	EXPECT_EQ(out.vi[4], 0xffffu);
	// The store went through VU0's window, so the result is looked up in VU1's register file and
	// not in the outcome of the VU0 run.
	EXPECT_EQ(VU1.VI[31].UL[0], 0xa0u);
	EXPECT_EQ(VU1.VI[31].UL[3], 0xa3u);
	EXPECT_EQ(out.vi[5], 0u) << "post-increment wraps";
	EXPECT_EQ(out.vi[6], 8u) << "LQI into VF0 still moves its base";
	EXPECT_EQ(VU1.VI[31].UL[0], 0xa0u) << "SQI's old address 0xffff is the same slot, x only";
}

TEST_F(MicroVuMoveTest, IntegerLoadsAndStoresUseTheirLanes)
{
	const Outcome out = RunMicroVu(1, Lowers({ILW(Y | Z, vi(1), vi(2), 0), ISW(X | W, vi(3), vi(2), 1)}),
								   []
								   {
									   u32* mem = reinterpret_cast<u32*>(VU1.dataMem);
									   // Base 2 is quadword 2, words 8 to 11. Each lane has a
									   // different low half, so the value in VI1 tells which lane
									   // was read.
									   mem[8] = 0x11111111;
									   mem[9] = 0x2222abcd;
									   mem[10] = 0x33333333;
									   // The fill of quadword 3 shows that the store leaves y and
									   // z untouched.
									   for (int l = 0; l < 4; ++l)
										   mem[12 + l] = 0xeeeeeeee;
									   VU1.VI[2].UL[0] = 2;
									   VU1.VI[3].UL[0] = 0x8001;
								   });
	const u32* mem = reinterpret_cast<const u32*>(VU1.dataMem);
	EXPECT_EQ(out.vi[1], 0xabcdu) << "ILW.yz reads y";
	// The 16-bit register is zero-extended into the word: 0x8001 does not become 0xffff8001.
	EXPECT_EQ(mem[12], 0x8001u);
	EXPECT_EQ(mem[13], 0xeeeeeeeeu);
	EXPECT_EQ(mem[14], 0xeeeeeeeeu);
	EXPECT_EQ(mem[15], 0x8001u);
}

TEST_F(MicroVuMoveTest, TheWindowWaitsForTheWorkerWhenItIsCompiledIn)
{
	struct Case
	{
		bool useMicroVu1, vuThread;
		int waits;
	};
	// Static, so that the lambda below can count without a capture.
	static int s_waits;
	// A wait needs both settings. It is two for three accesses because the LQ with the VI0 base
	// cannot reach the window and gets no wait.
	const Case cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 2}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "UseMicroVU1 " << c.useMicroVu1 << " vuThread " << c.vuThread);
		EmuConfig.Cpu.Recompiler.EnableVU1 = true;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = c.useMicroVu1;
		EmuConfig.Speedhacks.vuThread = c.vuThread;
		s_waits = 0;
		vuMachine.workerWaitUntilIdle = [] { ++s_waits; };
		const Program p = Lowers({LQ(XYZW, vf(1), vi(2), 0), SQ(XYZW, vf(1), vi(2), 1), LQ(XYZW, vf(3), vi(0), 0)});
		// With this base LQ reads 0x403 and SQ writes 0x404, both inside the window.
		auto setup = [] { VU0.VI[2].UL[0] = 0x403; };
		RunMicroVu(0, p, setup);
		EXPECT_EQ(s_waits, c.waits);
		// Compiled with the wait, it asks the settings again when it runs.
		if (c.waits)
		{
			EmuConfig.Speedhacks.vuThread = false;
			s_waits = 0;
			// An unchanged write position after the second run means nothing new was compiled, so
			// the missing waits come from the check made at run time.
			const u8* const compiled = microVu0.cachePos;
			RunMicroVu(0, p, setup, false);
			EXPECT_EQ(microVu0.cachePos, compiled) << "the same code ran again";
			EXPECT_EQ(s_waits, 0);
		}
	}
}
} // namespace
