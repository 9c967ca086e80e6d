/*
 * Checks single lower-word operations against tables of register, flag and memory values. A row
 * names locations to set before the operation and locations to compare after it, and one runner
 * plays the rows on the units they apply to, starting from a cleared machine. Divide and
 * elementary function results are looked for in the pending Q and P, not in the registers that
 * programs read. Separate tests cover VU0's window onto VU1's registers, the status update for
 * every old value and agreement with the C math library.
 */
#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuLowerOps.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vutest;

namespace
{
constexpr u32 One = 0x3f800000, MinusOne = 0xbf800000, Two = 0x40000000, FltMax = 0x7f7fffff;
constexpr u32 Vu0Only = 1, Vu1Only = 2, BothUnits = 3;

struct LowerCase
{
	const char* what;
	u32 word;
	std::vector<Loc> in;
	// Only these are compared; an operation that must write nothing lists the old or cleared value
	// here.
	std::vector<Loc> out;
	u32 units = BothUnits;
};

// The machine is cleared for every run so that no row can lean on another. A location can name the
// other unit's registers, which is how the window rows see VU1 from VU0. 0x1F80 is the default SSE
// control word: round to nearest with exceptions masked.
void RunLowerCases(const std::vector<LowerCase>& cases, u32 hostMxcsr = 0x1F80)
{
	HostMxcsr host(hostMxcsr);
	for (const LowerCase& c : cases)
		for (u32 unit = 0; unit < 2; ++unit)
		{
			if ((c.units & (1u << unit)) == 0)
				continue;
			ClearMachine();
			VuRegisterFile& vu = vuRegs[unit];
			for (const Loc& l : c.in)
				At(vu, l) = l.value;
			RunLowerWord(unit, c.word);
			SCOPED_TRACE(testing::Message() << c.what << " on VU" << unit);
			for (const Loc& l : c.out)
				EXPECT_EQ(At(vu, l), l.value) << std::hex << "kind " << int(l.kind) << " reg " << int(l.index)
											  << " lane " << int(l.lane) << " offset " << l.offset;
			// Asked after each row, so an operation that writes register 0 fails even if its row
			// doesn't list it.
			EXPECT_EQ(vu.VI[0].UL[0], 0u) << "VI0 stays 0";
			EXPECT_EQ(vu.VF[0].UL[3], One) << "VF0 stays (0, 0, 0, 1)";
		}
}

const Vi i0 = vi(0), i1 = vi(1), i2 = vi(2), i3 = vi(3);
const Vf v0 = vf(0), v1 = vf(1), v2 = vf(2);

// Flag tests read the published flag registers, while FSSET writes the working status and FCSET
// both clip copies. FSSET joins the low six published bits with the sticky bits of its immediate:
// 0x1001 and 0xFFF give 0x001 | 0xFC0 = 0xFC1. FSEQ compares 12 bits, so 0x1800 equals 0x800.
// FCAND, FCEQ and FCOR put their answer in VI1 whatever the word's register field holds.
TEST(VuIntegerMoveFlagOps, EdgeTable)
{
	// Register fields of integer operations count modulo 16: 16 names VI0 and 17 names VI1.
	// Results are cut to 16 bits, so 0xFFFF + 1 is 0 and 5 - 6 is 0xFFFF, and the upper half of
	// the 32-bit word survives a write (0xABCD0000 becomes 0xABCD1234). MFIR widens with the sign,
	// 0x8000 to 0xFFFF8000, while MTIR takes raw low bits with no conversion: 1.0 is 0x3f800000,
	// so it gives 0.
	RunLowerCases({
		{"IADD to VI0 does nothing", IADD(i0, i1, i2), {vil(1, 5), vil(2, 6)}, {vil(0, 0)}},
		{"IADD with 16 in the id field writes nothing",
		 IADD(vi(16), i1, i2),
		 {vil(1, 5), vil(2, 6)},
		 {vil(0, 0), vil(1, 5)}},
		{"IADD with 17 as is reads VI1", IADD(i3, vi(17), i2), {vil(1, 5), vil(2, 6)}, {vil(3, 11)}},
		{"IADD wraps", IADD(i3, i1, i2), {vil(1, 0xFFFF), vil(2, 1)}, {vil(3, 0)}},
		{"ISUB", ISUB(i3, i1, i2), {vil(1, 5), vil(2, 6)}, {vil(3, 0xFFFF)}},
		{"IAND", IAND(i3, i1, i2), {vil(1, 0xF0F0), vil(2, 0xFF00)}, {vil(3, 0xF000)}},
		{"IOR", IOR(i3, i1, i2), {vil(1, 0xF0F0), vil(2, 0x0F00)}, {vil(3, 0xFFF0)}},
		{"IADDI subtracts 16", IADDI(i3, i1, -16), {vil(1, 20)}, {vil(3, 4)}},
		{"IADDI adds 15", IADDI(i3, i1, 15), {vil(1, 20)}, {vil(3, 35)}},
		{"IADDIU takes 15 bits", IADDIU(i3, i1, 0x7FFF), {vil(1, 1)}, {vil(3, 0x8000)}},
		{"ISUBIU of 1 from 0", ISUBIU(i3, i0, 1), {}, {vil(3, 0xFFFF)}},
		{"a 16-bit write keeps the word's upper half",
		 IADDIU(i3, i0, 0x1234),
		 {vil(3, 0xABCD0000)},
		 {vil(3, 0xABCD1234)}},
		{"MOVE",
		 MOVE(X | W, v2, v1),
		 {vfl(1, 0, 1), vfl(1, 1, 2), vfl(1, 3, 4), vfl(2, 1, 9)},
		 {vfl(2, 0, 1), vfl(2, 1, 9), vfl(2, 3, 4)}},
		{"MOVE to VF0 writes nothing", MOVE(XYZW, v0, v1), {vfl(1, 0, 5)}, {vfl(0, 0, 0)}},
		{"MOVE with dest 0", MOVE(0, v2, v1), {vfl(1, 0, 5), vfl(2, 0, 7)}, {vfl(2, 0, 7)}},
		{"MR32 in place rotates",
		 MR32(XYZW, v1, v1),
		 {vfl(1, 0, 1), vfl(1, 1, 2), vfl(1, 2, 3), vfl(1, 3, 4)},
		 {vfl(1, 0, 2), vfl(1, 1, 3), vfl(1, 2, 4), vfl(1, 3, 1)}},
		{"MR32 to VF0 writes nothing", MR32(XYZW, v0, v1), {vfl(1, 1, 5)}, {vfl(0, 0, 0)}},
		{"MFIR sign-extends",
		 MFIR(XYZW, v1, i2),
		 {vil(2, 0xFFFF)},
		 {vfl(1, 0, 0xFFFFFFFF), vfl(1, 1, 0xFFFFFFFF), vfl(1, 2, 0xFFFFFFFF), vfl(1, 3, 0xFFFFFFFF)}},
		{"MFIR 0x8000", MFIR(Y, v1, i2), {vil(2, 0x8000)}, {vfl(1, 0, 0), vfl(1, 1, 0xFFFF8000)}},
		{"MFIR to VF0 writes nothing", MFIR(XYZW, v0, i2), {vil(2, 7)}, {vfl(0, 0, 0)}},
		{"MTIR takes the low half of lane fsf", MTIR(i2, v1, LaneZ), {vfl(1, 2, 0x12345678)}, {vil(2, 0x5678)}},
		{"MTIR of 1.0 gives 0", MTIR(i2, v1, LaneX), {vfl(1, 0, One), vil(2, 9)}, {vil(2, 0)}},
		{"MTIR to VI0", MTIR(i0, v1, LaneX), {vfl(1, 0, 5)}, {vil(0, 0)}},
		{"FSAND", FSAND(i2, 0x0F1), {vil(REG_STATUS_FLAG, 0xFFFF)}, {vil(2, 0x0F1)}},
		{"FSAND to VI0", FSAND(i0, 0xFFF), {vil(REG_STATUS_FLAG, 0xFFF)}, {vil(0, 0)}},
		{"FSOR", FSOR(i2, 0x801), {vil(REG_STATUS_FLAG, 0x1010)}, {vil(2, 0x811)}},
		{"FSEQ bit 11 alone", FSEQ(i2, 0x800), {vil(REG_STATUS_FLAG, 0x1800)}, {vil(2, 1)}},
		{"FSEQ not equal", FSEQ(i2, 0x800), {vil(REG_STATUS_FLAG, 0x801), vil(2, 7)}, {vil(2, 0)}},
		{"FSSET keeps the current bits",
		 FSSET(0),
		 {vil(REG_STATUS_FLAG, 0x0FFF)},
		 {statusWork(0x003F), vil(REG_STATUS_FLAG, 0x0FFF)}},
		{"FSSET sticky bits", FSSET(0xFFF), {vil(REG_STATUS_FLAG, 0x1001)}, {statusWork(0xFC1)}},
		{"FSSET reads the published copy", FSSET(0), {vil(REG_STATUS_FLAG, 0x2), statusWork(0x3F)}, {statusWork(0x2)}},
		{"FMAND", FMAND(i2, i1), {vil(1, 0xFF0F), vil(REG_MAC_FLAG, 0x123F)}, {vil(2, 0x120F)}},
		{"FMOR", FMOR(i2, i1), {vil(1, 0x0001), vil(REG_MAC_FLAG, 0x1230)}, {vil(2, 0x1231)}},
		{"FMEQ", FMEQ(i2, i1), {vil(1, 0x1234), vil(REG_MAC_FLAG, 0x1234)}, {vil(2, 1)}},
		{"FMEQ reads the published copy", FMEQ(i2, i1), {vil(1, 0x1234), macWork(0x1234), vil(2, 5)}, {vil(2, 0)}},
		{"FMOR to VI0", FMOR(i0, i1), {vil(1, 5)}, {vil(0, 0)}},
		{"FCOR all ones", FCOR(0xFFFFFF), {vil(REG_CLIP_FLAG, 0)}, {vil(1, 1)}},
		{"FCOR partial", FCOR(0xFFFFFE), {vil(REG_CLIP_FLAG, 0), vil(1, 7)}, {vil(1, 0)}},
		{"FCAND with 0", FCAND(0), {vil(REG_CLIP_FLAG, 0xFFFFFF), vil(1, 7)}, {vil(1, 0)}},
		{"FCAND", FCAND(0x000100), {vil(REG_CLIP_FLAG, 0x000180)}, {vil(1, 1)}},
		{"FCAND writes VI1 whatever it says", FCAND(0x1) | (3u << 16), {vil(REG_CLIP_FLAG, 1)}, {vil(1, 1), vil(3, 0)}},
		{"FCEQ ignores bits 24-31", FCEQ(0x123456), {vil(REG_CLIP_FLAG, 0xFF123456)}, {vil(1, 1)}},
		{"FCSET sets both copies", FCSET(0xABCDEF), {}, {clipWork(0xABCDEF), vil(REG_CLIP_FLAG, 0xABCDEF)}},
		{"FCGET the newest two", FCGET(i2), {vil(REG_CLIP_FLAG, 0xFFFFFF), clipWork(0)}, {vil(2, 0xFFF)}},
	});
}

// Addresses count quadwords of 16 bytes: base plus offset, wrapped at the unit's memory. On VU1
// 0x3FF + 1 = 0x400 is byte 0x4000 and wraps to 0; on VU0 0xFF + 1 = 0x100 is byte 0x1000 and does
// the same. LQI and SQI use the base and then add 1; LQD and SQD subtract 1 first, so a base of 3
// stores at 0x20. A load to VF0 is dropped but the base still moves, unless the base is VI0, which
// stays 0.
TEST(VuLoadStoreOps, EdgeTable)
{
	// On VU0, bit 0x400 of the quadword address selects VU1's registers instead of memory. The low
	// six bits then pick one: 0x00 to 0x1F a VF, 0x20 to 0x3F a VI, so 0x441 is VF1 again and
	// 0x800, with the bit clear, is data memory. Address -1 has all bits set, giving 0x3F, VI31;
	// VU1 has no window and reads its last quadword at 0x3FF0.
	RunLowerCases({
		{"VU1 LQ wraps at 16 KB",
		 LQ(XYZW, v1, i1, 1),
		 {vil(1, 0x3FF), mem(0, 0x11), mem(12, 0x44)},
		 {vfl(1, 0, 0x11), vfl(1, 3, 0x44)},
		 Vu1Only},
		{"VU0 LQ wraps at 4 KB", LQ(XYZW, v1, i1, 1), {vil(1, 0xFF), mem(0, 0x11)}, {vfl(1, 0, 0x11)}, Vu0Only},
		{"VU0 LQ from 0x400 is VU1's VF0",
		 LQ(XYZW, v1, i1, 0),
		 {vil(1, 0x400)},
		 {vfl(1, 0, 0), vfl(1, 3, One)},
		 Vu0Only},
		{"VU0 LQ from 0x420 is VU1's VI0 slot",
		 LQ(XYZW, v1, i1, 0x20),
		 {vil(1, 0x400), viOf(1, 0, 0x55)},
		 {vfl(1, 0, 0x55)},
		 Vu0Only},
		{"VU0 LQ from 0x440 repeats",
		 LQ(XYZW, v1, i1, 0),
		 {vil(1, 0x441), vfOf(1, 1, 2, 0x77)},
		 {vfl(1, 2, 0x77)},
		 Vu0Only},
		{"VU0 LQ from 0x800 is data memory",
		 LQ(XYZW, v1, i1, 0),
		 {vil(1, 0x800), mem(4, 0x99)},
		 {vfl(1, 1, 0x99)},
		 Vu0Only},
		{"VU0 SQ to 0x41F is VU1's VF31",
		 SQ(XYZW, v1, i1, 0x1F),
		 {vil(1, 0x400), vfl(1, 0, 1), vfl(1, 3, 4)},
		 {vfOf(1, 31, 0, 1), vfOf(1, 31, 3, 4)},
		 Vu0Only},
		{"VU0 ISW x to 0x421 sets VU1's VI1",
		 ISW(X, i2, i1, 0x21),
		 {vil(1, 0x400), vil(2, 0xBEEF), viOf(1, 1, 0x12345678)},
		 {viOf(1, 1, 0xBEEF)},
		 Vu0Only},
		{"VU1 imm11 -1 from 0 reads 0x3FF", LQ(X, v1, i0, -1), {mem(0x3FF0, 0x42)}, {vfl(1, 0, 0x42)}, Vu1Only},
		{"VU0 imm11 -1 from 0 is VU1's VI31", LQ(X, v1, i0, -1), {viOf(1, 31, 0x43)}, {vfl(1, 0, 0x43)}, Vu0Only},
		{"VU1 LQD from 0", LQD(X, v1, i1), {mem(0x3FF0, 0x42)}, {vil(1, 0xFFFF), vfl(1, 0, 0x42)}, Vu1Only},
		{"VU0 LQD from 0 is VU1's VI31",
		 LQD(X, v1, i1),
		 {viOf(1, 31, 0x43)},
		 {vil(1, 0xFFFF), vfl(1, 0, 0x43)},
		 Vu0Only},
		{"LQI to VF0 still increments", LQI(XYZW, v0, i1), {vil(1, 5)}, {vil(1, 6), vfl(0, 0, 0)}},
		{"LQD to VF0 still decrements", LQD(XYZW, v0, i1), {vil(1, 5)}, {vil(1, 4)}},
		{"LQI through VI0", LQI(X, v1, i0), {mem(0, 0x21)}, {vil(0, 0), vfl(1, 0, 0x21)}},
		{"SQI through VI0", SQI(X, v1, i0), {vfl(1, 0, 0x21)}, {vil(0, 0), mem(0, 0x21)}},
		{"SQI increments after", SQI(Y, v1, i2), {vil(2, 3), vfl(1, 1, 0x33)}, {mem(0x34, 0x33), vil(2, 4)}},
		{"SQD decrements before", SQD(Z, v1, i2), {vil(2, 3), vfl(1, 2, 0x33)}, {mem(0x28, 0x33), vil(2, 2)}},
		{"LQI wraps the base", LQI(X, v1, i2), {vil(2, 0xFFFF)}, {vil(2, 0)}},
		{"ILW xyzw takes the w word",
		 ILW(XYZW, i2, i1, 0),
		 {vil(1, 1), mem(16, 0x10001), mem(28, 0x20004)},
		 {vil(2, 4)}},
		{"ILW with dest 0", ILW(0, i2, i1, 0), {vil(1, 1), mem(16, 0x1), vil(2, 9)}, {vil(2, 9)}},
		{"ILWR", ILWR(Y, i2, i1), {vil(1, 2), mem(0x24, 0xABCD1234)}, {vil(2, 0x1234)}},
		{"ISW zero-extends and keeps the rest",
		 ISW(X | Z, i2, i1, 1),
		 {vil(1, 1), vil(2, 0x8001), mem(0x24, 0x55)},
		 {mem(0x20, 0x8001), mem(0x24, 0x55), mem(0x28, 0x8001)}},
		{"ISWR through VI0 stores VI0", ISWR(X, i0, i1), {vil(1, 3), mem(0x30, 0x55)}, {mem(0x30, 0)}},
		{"SQ with dest x writes bytes 0-3",
		 SQ(X, v1, i1, 0),
		 {vil(1, 1), vfl(1, 0, 7), vfl(1, 1, 8), mem(0x14, 9)},
		 {mem(0x10, 7), mem(0x14, 9)}},
		{"SQ of VF0 stores its contents", SQ(XYZW, v0, i1, 0), {vil(1, 1)}, {mem(0x10, 0), mem(0x1C, One)}},
		{"SQ addresses through it and stores fs", SQ(XYZW, v2, i3, 2), {vil(3, 1), vfl(2, 0, 0x66)}, {mem(0x30, 0x66)}},
	});
}

TEST(VuLoadStoreOps, AStoreThroughVu0sWindowReachesVu1AtOnce)
{
	ClearMachine();
	VU0.VI[1].UL[0] = 0x400;
	for (u32 lane = 0; lane < 4; ++lane)
		VU0.VF[5].UL[lane] = 0x100 + lane;
	RunLowerWord(0, SQ(XYZW, vf(5), vi(1), 0x1F));
	for (u32 lane = 0; lane < 4; ++lane)
		EXPECT_EQ(VU1.VF[31].UL[lane], 0x100 + lane);
	// VU1's VF0 and its micro PC are reachable too.
	RunLowerWord(0, SQ(XYZW, vf(5), vi(1), 0));
	EXPECT_EQ(VU1.VF[0].UL[0], 0x100u);
	// Slot 0x3A is VI number 0x3A - 0x20 = 26, the micro PC; VI2 is still 0 from the clear.
	RunLowerWord(0, ISW(X, vi(2), vi(1), 0x3A));
	EXPECT_EQ(VU1.VI[REG_MICRO_PC].UL[0], 0u);
	// The store to slot 0x400 overwrote VU1's constant VF0, which the table runner expects to be
	// (0, 0, 0, 1).
	ClearMachine();
}

TEST(VuFdivOps, StatusUpdateOverEveryOldValue)
{
	ClearMachine();
	for (u32 old = 0; old < 4096; ++old)
	{
		VU1.statusFlag = old | 0xF000; // bits 12 and up go
		VU1.VF[1].UL[0] = One;
		VU1.VF[2].UL[0] = Two;
		RunLowerWord(1, DIV(vf(1), LaneX, vf(2), LaneX));
		const u32 expected = ((old & 0xFCF) | ((old & 0x30) << 6)) & 0xFCF;
		ASSERT_EQ(VU1.statusFlag, expected) << std::hex << old;
	}
}

TEST(VuFdivEfuRandomOps, EdgeTable)
{
	// RNEXT shifts the 23 low bits of R left by one and feeds in bit 22 xor bit 4, with 0x3f800000
	// kept on top. In 0x3fc00000 bit 22 is 1 and bit 4 is 0, so R becomes 0x3f800001. With ft 0 R
	// doesn't advance. RXOR changes the low 23 bits only: 0x000fff ^ 0x7fff00 = 0x7ff0ff, stored
	// as 0x3ffff0ff. EATANxy with x = 0 gives 0 instead of pi / 2, and ERSQRT, ERSADD and ERLENG
	// give 0 for 0.
	RunLowerCases({
		{"DIV 1 / 0 sets D", DIV(v1, LaneX, v2, LaneY), {vfl(1, 0, One)}, {pendingQ(FltMax), statusWork(0x20)}},
		{"DIV -1 / +0", DIV(v1, LaneX, v2, LaneY), {vfl(1, 0, MinusOne)}, {pendingQ(0xff7fffff), statusWork(0x20)}},
		{"DIV 0 / -0 sets I only",
		 DIV(v1, LaneX, v2, LaneY),
		 {vfl(2, 1, 0x80000000)},
		 {pendingQ(0xff7fffff), statusWork(0x10)}},
		{"DIV by a denormal divides by zero",
		 DIV(v1, LaneX, v2, LaneY),
		 {vfl(1, 0, One), vfl(2, 1, 0x80000001)},
		 {pendingQ(0xff7fffff), statusWork(0x20)}},
		{"DIV underflowing to a denormal",
		 DIV(v1, LaneX, v2, LaneY),
		 {vfl(1, 0, 0x00800000), vfl(2, 1, 0xc0000000)},
		 {pendingQ(0x80000000), statusWork(0)}},
		{"DIV overflowing is clamped without a flag",
		 DIV(v1, LaneX, v2, LaneY),
		 {vfl(1, 0, 0x7f000000), vfl(2, 1, 0x00800000)},
		 {pendingQ(FltMax), statusWork(0)}},
		{"DIV 3 / 2", DIV(v1, LaneW, v2, LaneZ), {vfl(1, 3, 0x40400000), vfl(2, 2, Two)}, {pendingQ(0x3fc00000)}},
		{"DIV clears I and D into IS and DS",
		 DIV(v1, LaneX, v2, LaneX),
		 {vfl(1, 0, One), vfl(2, 0, One), statusWork(0x3F)},
		 {statusWork(0xC0F)}},
		{"SQRT of -4 sets I", SQRT(v2, LaneX), {vfl(2, 0, 0xc0800000)}, {pendingQ(Two), statusWork(0x10)}},
		{"SQRT of -0", SQRT(v2, LaneX), {vfl(2, 0, 0x80000000)}, {pendingQ(0), statusWork(0)}},
		{"SQRT of 2", SQRT(v2, LaneY), {vfl(2, 1, Two)}, {pendingQ(0x3fb504f3)}},
		{"RSQRT 0 / 0 sets D and I",
		 RSQRT(v1, LaneX, v2, LaneX),
		 {vfl(1, 0, 0x80000000)},
		 {pendingQ(0x80000000), statusWork(0x30)}},
		{"RSQRT s / 0", RSQRT(v1, LaneX, v2, LaneX), {vfl(1, 0, One)}, {pendingQ(FltMax), statusWork(0x20)}},
		{"RSQRT of a negative",
		 RSQRT(v1, LaneX, v2, LaneX),
		 {vfl(1, 0, One), vfl(2, 0, 0xc0800000)},
		 {pendingQ(0x3f000000), statusWork(0x10)}},
		{"WAITQ changes nothing", WAITQ(), {pendingQ(5), statusWork(0x3F)}, {pendingQ(5), statusWork(0x3F)}},
		{"EATANxy with x 0", EATANxy(v1), {vfl(1, 1, One)}, {pendingP(0)}},
		{"EATANxy of (+0, -1) is pi", EATANxy(v1), {vfl(1, 0, MinusOne)}, {pendingP(0x40490fdb)}},
		{"ERCPR of -0", ERCPR(v1, LaneX), {vfl(1, 0, 0x80000000)}, {pendingP(0x80000000)}},
		{"ERCPR of 4", ERCPR(v1, LaneY), {vfl(1, 1, 0x40800000)}, {pendingP(0x3e800000)}},
		{"ESQRT of -2 is -2", ESQRT(v1, LaneX), {vfl(1, 0, 0xc0000000)}, {pendingP(0xc0000000)}},
		{"ERSQRT of 4", ERSQRT(v1, LaneZ), {vfl(1, 2, 0x40800000)}, {pendingP(0x3f000000)}},
		{"ERSQRT of 0", ERSQRT(v1, LaneZ), {}, {pendingP(0)}},
		{"EEXP of -100 is +inf", EEXP(v1, LaneX), {vfl(1, 0, 0xc2c80000)}, {pendingP(0x7f800000)}},
		{"EEXP of 0", EEXP(v1, LaneW), {}, {pendingP(One)}},
		{"ESADD", ESADD(v1), {vfl(1, 0, One), vfl(1, 1, Two), vfl(1, 2, Two)}, {pendingP(0x41100000)}},
		{"ERSADD", ERSADD(v1), {vfl(1, 0, Two)}, {pendingP(0x3e800000)}},
		{"ERSADD of 0", ERSADD(v1), {}, {pendingP(0)}},
		{"ELENG", ELENG(v1), {vfl(1, 0, 0x40400000), vfl(1, 1, 0x40800000)}, {pendingP(0x40a00000)}},
		{"ERLENG", ERLENG(v1), {vfl(1, 0, 0x40400000), vfl(1, 1, 0x40800000)}, {pendingP(0x3e4ccccd)}},
		{"ERLENG of 0", ERLENG(v1), {}, {pendingP(0)}},
		{"ESUM",
		 ESUM(v1),
		 {vfl(1, 0, One), vfl(1, 1, Two), vfl(1, 2, One), vfl(1, 3, MinusOne)},
		 {pendingP(0x40400000)}},
		{"ESADD overflows to infinity", ESADD(v1), {vfl(1, 0, FltMax)}, {pendingP(0x7f800000)}},
		{"EFU sets no flags", ESQRT(v1, LaneX), {vfl(1, 0, MinusOne), statusWork(0x5)}, {statusWork(0x5)}},
		{"MFP reads the retired P",
		 MFP(X | W, v1),
		 {vil(REG_P, 0x1234), pendingP(0x5678)},
		 {vfl(1, 0, 0x1234), vfl(1, 1, 0), vfl(1, 3, 0x1234)}},
		{"MFP to VF0", MFP(XYZW, v0), {vil(REG_P, 0x1234)}, {vfl(0, 0, 0)}},
		{"RINIT", RINIT(v1, LaneY), {vfl(1, 1, 0xffffffff)}, {vil(REG_R, 0x3fffffff)}},
		{"RNEXT after RINIT",
		 RNEXT(XYZW, v2),
		 {vil(REG_R, 0x3fffffff)},
		 {vil(REG_R, 0x3ffffffe), vfl(2, 0, 0x3ffffffe), vfl(2, 3, 0x3ffffffe)}},
		{"RNEXT feeds bit 22 xor bit 4", RNEXT(X, v2), {vil(REG_R, 0x3fc00000)}, {vil(REG_R, 0x3f800001)}},
		{"RNEXT with ft 0 keeps R", RNEXT(XYZW, v0), {vil(REG_R, 0x3fffffff)}, {vil(REG_R, 0x3fffffff)}},
		{"RGET", RGET(Y, v2), {vil(REG_R, 0x3f812345)}, {vfl(2, 0, 0), vfl(2, 1, 0x3f812345)}},
		{"RXOR", RXOR(v1, LaneW), {vil(REG_R, 0x3f800fff), vfl(1, 3, 0xffffff00)}, {vil(REG_R, 0x3ffff0ff)}},
	});
}
} // namespace

namespace
{
u32 Bits(float f)
{
	return std::bit_cast<u32>(f);
}

TEST(VuEfuOps, ElementaryFunctionsAgreeWithLibmRoundedToSingle)
{
	const float inputs[] = {0.3f, -1.25f, 2.5f, 10.0f, -0.001f, 100.0f};
	for (float a : inputs)
		for (u32 unit = 0; unit < 2; ++unit)
		{
			SCOPED_TRACE(testing::Message() << a << " on VU" << unit);
			ClearMachine();
			VuRegisterFile& vu = vuRegs[unit];
			// z feeds the one-input functions; x and y feed EATANxy as the point (1.5, a).
			vu.VF[4].UL[2] = Bits(a);
			vu.VF[4].UL[0] = Bits(1.5f);
			vu.VF[4].UL[1] = Bits(a);
			const double x = 1.5, y = a;
			// Expected values computed with ordinary rounding, before the EE's word is loaded.
			const u32 sinA = Bits(static_cast<float>(std::sin(static_cast<double>(a))));
			const u32 atanA = Bits(static_cast<float>(std::atan(static_cast<double>(a))));
			const u32 expA = Bits(static_cast<float>(std::exp(-static_cast<double>(a))));
			const u32 atan2A = Bits(static_cast<float>(std::atan2(y, x)));
			// 0xFFC0 rounds toward zero and treats denormals as zero. It is loaded only after the
			// expected values exist, because their conversion to float would be cut instead of
			// rounded under it.
			HostMxcsr host(0xFFC0); // the EE's word: the ops must not depend on it
			RunLowerWord(unit, ESIN(vf(4), LaneZ));
			EXPECT_EQ(vu.pendingP.UL[0], sinA);
			RunLowerWord(unit, EATAN(vf(4), LaneZ));
			EXPECT_EQ(vu.pendingP.UL[0], atanA);
			RunLowerWord(unit, EEXP(vf(4), LaneZ));
			EXPECT_EQ(vu.pendingP.UL[0], expA);
			RunLowerWord(unit, EATANxy(vf(4)));
			EXPECT_EQ(vu.pendingP.UL[0], atan2A);
			// The operations may switch the control word while they compute, but must put the
			// caller's back.
			EXPECT_EQ(CurrentMxcsr(), 0xFFC0u);
		}
}
} // namespace
