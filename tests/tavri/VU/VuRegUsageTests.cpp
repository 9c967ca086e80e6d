/*
 * Checks vuUsageUpper and vuUsageLower, which fill a VuRegUsage record for an instruction word:
 * its pipe, the registers it writes and reads, and a cycle count. Each record starts out filled
 * with a marker byte and the expected one is built on the same marker, so a bytewise compare finds
 * wrong values as well as writes to fields that should be left alone. One test goes through
 * hand-written cases on both units; the other feeds random words to both and wants equal records.
 */
#include "VuTestEncoder.h"

#include "VU/VuOpcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vutest;

namespace
{
// The marker as it reads in an 8-bit and in a 32-bit field. In an expected record it means that
// the analysis does not write that field.
constexpr u8 S8 = 0xAA;
constexpr u32 S32 = 0xAAAAAAAA;
// Bits of viWrite and viRead. Bits 0-15 stand for VI0 to VI15 and these come above them. Vf0 is
// set among the reads when an instruction depends on VF0 as a source.
constexpr u32 Acc = 1u << 19, Vf0 = 1u << 24, Status = 1u << 16, Mac = 1u << 17, Clip = 1u << 18, R = 1u << 20,
			  I = 1u << 21, Q = 1u << 22, P = 1u << 23;

VuRegUsage Sentinel()
{
	VuRegUsage r;
	// Fills `pad` too, which the memcmp in the tests also looks at.
	std::memset(&r, S8, sizeof(r));
	return r;
}

// In the masks 8 is x, 4 is y, 2 is z and 1 is w, so 10 means xz. `pad` is not a parameter and
// keeps the marker, so a write to it by the analysis fails the compare.
VuRegUsage Expect(VuPipe pipe, u8 vfWrite, u8 writeMask, u8 vfRead0, u8 read0Mask, u8 vfRead1, u8 read1Mask,
				  u32 viWrite, u32 viRead, u32 cycles)
{
	VuRegUsage r = Sentinel();
	r.pipe = pipe;
	r.vfWrite = vfWrite;
	r.vfWriteMask = writeMask;
	r.vfRead0 = vfRead0;
	r.vfRead0Mask = read0Mask;
	r.vfRead1 = vfRead1;
	r.vfRead1Mask = read1Mask;
	r.viWrite = viWrite;
	r.viRead = viRead;
	r.cycles = cycles;
	return r;
}

VuRegUsage Analyse(u32 unit, u32 word, bool upperHalf)
{
	VuRegUsage r = Sentinel();
	// The word goes into the unit's `code` as well as into the call, and it stays there
	// afterwards, so this changes global state.
	vuRegs[unit].code = word;
	if (upperHalf)
		vuUsageUpper(unit, word, &r);
	else
		vuUsageLower(unit, word, &r);
	return r;
}

std::string Describe(const VuRegUsage& r)
{
	char text[160];
	// Text that does not fit is cut off at the buffer's size.
	std::snprintf(text, sizeof(text),
				  "pipe %u vfWrite %u/%02x read0 %u/%02x read1 %u/%02x viWrite %08x viRead %08x cycles %08x pad %02x",
				  unsigned(r.pipe), r.vfWrite, r.vfWriteMask, r.vfRead0, r.vfRead0Mask, r.vfRead1, r.vfRead1Mask,
				  r.viWrite, r.viRead, r.cycles, r.pad);
	return text;
}

struct UsageCase
{
	const char* what;
	u32 word;
	bool upperHalf;
	VuRegUsage expected;
};

// `cycles` is filled for integer arithmetic (0), integer loads (3), divides, roots and the EFU
// operations that compute; FMAC words, branches, ISW, WAITQ and WAITP leave the marker. The q and
// i forms leave read1's mask alone, while ABS, FTOI4, MOVE and MR32 write 0xFF there. OPMULA
// records xyz (14) even when the dest bits of the word are cleared.
TEST(VuRegUsage, EdgeCasesWriteExactlyTheirFields)
{
	using enum VuPipe;
	// A partial dest on an instruction that writes ACC also reads ACC, because the other lanes are
	// kept. VF0.x is 0, so MULx by VF0 on all four lanes does not depend on fs, which is recorded
	// as 0 without the Vf0 bit; on xyz only, fs counts as usual. MULw has no such case, VF0.w
	// being 1. MR32 rotates the lanes, so writing x (8) reads y (4) and writing w (1) reads x (8).
	// IADD keeps four bits of the register number, so 0x11 is VI1. Undefined words leave the whole
	// record untouched.
	const UsageCase cases[] = {
		{"ADDAx xyzw reads no ACC", ADDAx(XYZW, vf(1), vf(2)), true, Expect(Fmac, 0, 15, 1, 15, 2, 8, Acc, 0, S32)},
		{"ADDAx x reads ACC", ADDAx(X, vf(1), vf(2)), true, Expect(Fmac, 0, 8, 1, 8, 2, 8, Acc, Acc, S32)},
		{"MULx by VF0 on all lanes reads nothing", MULx(XYZW, vf(4), vf(3), vf(0)), true,
		 Expect(Fmac, 4, 15, 0, 15, 0, 8, 0, 0, S32)},
		{"MULx by VF0 on xyz reads fs", MULx(XYZ, vf(4), vf(3), vf(0)), true,
		 Expect(Fmac, 4, 14, 3, 14, 0, 8, 0, 0, S32)},
		{"MULx VF0 on xyz with fs 0", MULx(XYZ, vf(4), vf(0), vf(0)), true,
		 Expect(Fmac, 4, 14, 0, 14, 0, 8, 0, Vf0, S32)},
		{"MULw has no zero case", MULw(XYZW, vf(4), vf(3), vf(0)), true, Expect(Fmac, 4, 15, 3, 15, 0, 1, 0, 0, S32)},
		{"MULAy zero case", MULAy(XYZW, vf(3), vf(0)), true, Expect(Fmac, 0, 15, 0, 15, 0, 4, Acc, 0, S32)},
		{"MULAw partial", MULAw(X, vf(0), vf(0)), true, Expect(Fmac, 0, 8, 0, 8, 0, 1, Acc, Acc | Vf0, S32)},
		{"MAXx fs = ft = 0", MAXx(XYZW, vf(1), vf(0), vf(0)), true, Expect(Fmac, 1, 15, 0, 15, 0, 8, 0, 0, S32)},
		{"MAXx fs 0 ft 3", MAXx(XYZW, vf(1), vf(0), vf(3)), true, Expect(Fmac, 1, 15, 0, 15, 3, 8, 0, Vf0, S32)},
		{"MINIx fs = ft = 0", MINIx(XYZW, vf(1), vf(0), vf(0)), true, Expect(Fmac, 1, 15, 0, 15, 0, 8, 0, Vf0, S32)},
		{"MADDy fs = ft = 0", MADDy(XYZW, vf(1), vf(0), vf(0)), true, Expect(Fmac, 1, 15, 0, 15, 0, 4, 0, Acc, S32)},
		{"MADDy fs 0 ft 2", MADDy(XYZW, vf(1), vf(0), vf(2)), true,
		 Expect(Fmac, 1, 15, 0, 15, 2, 4, 0, Acc | Vf0, S32)},
		{"MADDw fs = ft = 0", MADDw(XYZW, vf(1), vf(0), vf(0)), true,
		 Expect(Fmac, 1, 15, 0, 15, 0, 1, 0, Acc | Vf0, S32)},
		{"MSUBz", MSUBz(Y, vf(1), vf(2), vf(0)), true, Expect(Fmac, 1, 4, 2, 4, 0, 2, 0, Acc | Vf0, S32)},
		{"ADD", ADD(XZ, vf(5), vf(6), vf(7)), true, Expect(Fmac, 5, 10, 6, 10, 7, 10, 0, 0, S32)},
		{"MADDA", MADDA(XYZW, vf(5), vf(6)), true, Expect(Fmac, 0, 15, 5, 15, 6, 15, Acc, Acc, S32)},
		{"MULA partial", MULA(W, vf(5), vf(6)), true, Expect(Fmac, 0, 1, 5, 1, 6, 1, Acc, Acc, S32)},
		{"ADDq leaves read1's mask", ADDq(XYZW, vf(2), vf(3)), true, Expect(Fmac, 2, 15, 3, 15, 0, S8, 0, Q, S32)},
		{"MSUBi", MSUBi(XYZW, vf(2), vf(0)), true, Expect(Fmac, 2, 15, 0, 15, 0, S8, 0, Acc | I | Vf0, S32)},
		{"SUBAq partial", SUBAq(XY, vf(2)), true, Expect(Fmac, 0, 12, 2, 12, 0, S8, Acc, Q | Acc, S32)},
		{"MADDAi", MADDAi(XYZW, vf(2)), true, Expect(Fmac, 0, 15, 2, 15, 0, S8, Acc, Acc | I, S32)},
		{"MAXi", MAXi(XYZW, vf(2), vf(3)), true, Expect(Fmac, 2, 15, 3, 15, 0, S8, 0, I, S32)},
		{"OPMULA ignores dest", OPMULA(vf(1), vf(2)) & ~(0xFu << 21), true,
		 Expect(Fmac, 0, 14, 1, 14, 2, 14, Acc, Acc, S32)},
		{"OPMSUB", OPMSUB(vf(3), vf(0), vf(2)), true, Expect(Fmac, 3, 14, 0, 14, 2, 14, 0, Acc | Vf0, S32)},
		{"ABS ft 0 fs 0", ABS(XYZW, vf(0), vf(0)), true, Expect(Fmac, 0, 15, 0, 15, 0, 0xFF, 0, 0, S32)},
		{"ABS ft 1 fs 0", ABS(XYZW, vf(1), vf(0)), true, Expect(Fmac, 1, 15, 0, 15, 0, 0xFF, 0, Vf0, S32)},
		{"FTOI4", FTOI4(X, vf(1), vf(2)), true, Expect(Fmac, 1, 8, 2, 8, 0, 0xFF, 0, 0, S32)},
		{"CLIP", CLIP(vf(0), vf(2)), true, Expect(Fmac, 0, S8, 0, 14, 2, 1, Clip, Clip | Vf0, S32)},
		{"NOP", NOP(), true, Expect(None, 0, S8, 0, S8, 0, S8, 0, 0, S32)},
		{"MOVE", MOVE(XY, vf(1), vf(0)), false, Expect(Fmac, 1, 12, 0, 12, 0, 0xFF, 0, Vf0, S32)},
		{"MR32 x reads y", MR32(X, vf(1), vf(2)), false, Expect(Fmac, 1, 8, 2, 4, 0, 0xFF, 0, 0, S32)},
		{"MR32 w reads x", MR32(W, vf(1), vf(2)), false, Expect(Fmac, 1, 1, 2, 8, 0, 0xFF, 0, 0, S32)},
		{"MR32 xyzw", MR32(XYZW, vf(1), vf(2)), false, Expect(Fmac, 1, 15, 2, 15, 0, 0xFF, 0, 0, S32)},
		{"MFIR", MFIR(XYZW, vf(1), vi(3)), false, Expect(Fmac, 1, 15, 0, S8, 0, S8, 0, 1u << 3, S32)},
		{"MTIR", MTIR(vi(4), vf(0), LaneZ), false, Expect(Fmac, 0, S8, 0, 2, 0, S8, 1u << 4, Vf0, S32)},
		{"LQI", LQI(XYZW, vf(5), vi(6)), false, Expect(Fmac, 5, 15, 0, S8, 0, S8, 1u << 6, 1u << 6, S32)},
		{"SQ", SQ(XZ, vf(5), vi(6), 0), false, Expect(Fmac, 0, S8, 5, 10, 0, S8, 0, 1u << 6, S32)},
		{"ILW takes 3 cycles", ILW(X, vi(1), vi(2), 0), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 2, 4, 3)},
		{"ILWR takes 3 cycles", ILWR(X, vi(1), vi(2)), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 2, 4, 3)},
		{"ISW leaves cycles", ISW(X, vi(1), vi(2), 0), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 0, 6, S32)},
		{"IADD id field 0x11", IADD(vi(0x11), vi(2), vi(3)), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 2, 12, 0)},
		{"IADDIU", IADDIU(vi(0), vi(0), 5), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 1, 1, 0)},
		{"XTOP", XTOP(vi(7)), false, Expect(Ialu, 0, S8, 0, S8, 0, S8, 1u << 7, 0, 0)},
		{"FSAND", FSAND(vi(2), 1), false, Expect(Fmac, 0, S8, 0, S8, 0, S8, 4, Status, S32)},
		{"FSSET", FSSET(0), false, Expect(Fmac, 0, S8, 0, S8, 0, S8, Status, 0, S32)},
		{"FMOR", FMOR(vi(2), vi(3)), false, Expect(Fmac, 0, S8, 0, S8, 0, S8, 4, Mac | 8, S32)},
		{"FCOR writes VI1", FCOR(0), false, Expect(Fmac, 0, S8, 0, S8, 0, S8, 2, Clip, S32)},
		{"FCSET", FCSET(0), false, Expect(Fmac, 0, S8, 0, S8, 0, S8, Clip, 0, S32)},
		{"BAL", BAL(vi(15), 0), false, Expect(Branch, 0, S8, 0, S8, 0, S8, 1u << 15, 0, S32)},
		{"IBNE", IBNE(vi(1), vi(2), 0), false, Expect(Branch, 0, S8, 0, S8, 0, S8, 0, 6, S32)},
		{"DIV", DIV(vf(1), LaneW, vf(0), LaneY), false, Expect(Fdiv, 0, S8, 1, 1, 0, 4, Q, Vf0, 6)},
		{"SQRT ft 3", SQRT(vf(3), LaneZ), false, Expect(Fdiv, 0, S8, 0, 0, 3, 2, Q, 0, 6)},
		{"SQRT ft 0", SQRT(vf(0), LaneZ), false, Expect(Fdiv, 0, S8, 0, 0, 0, 2, Q, Vf0, 6)},
		{"RSQRT", RSQRT(vf(1), LaneX, vf(2), LaneX), false, Expect(Fdiv, 0, S8, 1, 8, 2, 8, Q, 0, 12)},
		{"WAITQ carries no Q", WAITQ(), false, Expect(Fdiv, 0, S8, 0, S8, 0, S8, 0, 0, S32)},
		{"ESADD", ESADD(vf(1)), false, Expect(Efu, 0, S8, 1, 14, 0, S8, P, 0, 10)},
		{"ERLENG", ERLENG(vf(1)), false, Expect(Efu, 0, S8, 1, 14, 0, S8, P, 0, 23)},
		{"ESIN", ESIN(vf(0), LaneW), false, Expect(Efu, 0, S8, 0, 1, 0, S8, P, Vf0, 28)},
		{"EEXP", EEXP(vf(1), LaneY), false, Expect(Efu, 0, S8, 1, 4, 0, S8, P, 0, 43)},
		{"EATANxz", EATANxz(vf(1)), false, Expect(Efu, 0, S8, 1, 10, 0, S8, P, 0, 53)},
		{"WAITP", WAITP(), false, Expect(Efu, 0, S8, 0, S8, 0, S8, 0, 0, S32)},
		{"MFP", MFP(XYZW, vf(1)), false, Expect(Fmac, 1, 15, 0, S8, 0, S8, 0, P, S32)},
		{"RNEXT with ft 0 still writes R", RNEXT(XYZW, vf(0)), false, Expect(Fmac, 0, 15, 0, S8, 0, S8, R, R, S32)},
		{"RXOR", RXOR(vf(2), LaneY), false, Expect(Fmac, 0, S8, 2, 4, 0, S8, R, R, S32)},
		{"XGKICK", XGKICK(vi(3)), false, Expect(Xgkick, 0, S8, 0, S8, 0, S8, 0, 8, S32)},
		{"undefined upper", 48, true, Sentinel()},
		{"undefined upper sub row", 60 | (12 << 6), true, Sentinel()},
		{"usub3:10", 63 | (10 << 6), true, Sentinel()},
		{"undefined lower 128:65", 65u << 25, false, Sentinel()},
		{"undefined lower 64:51", 0x80000000u | 51, false, Sentinel()},
		{"undefined lower sub row", 0x80000000u | (11 << 6) | 60, false, Sentinel()},
	};
	for (const UsageCase& c : cases)
		for (u32 unit = 0; unit < 2; ++unit)
		{
			const VuRegUsage got = Analyse(unit, c.word, c.upperHalf);
			EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof(got)), 0)
				<< c.what << " on VU" << unit << "\n  got      " << Describe(got) << "\n  expected "
				<< Describe(c.expected);
		}
}

TEST(VuRegUsage, BothUnitsFillIdenticalRecordsForRandomWords)
{
	// The seed is fixed, so a failing word comes up again on the next run.
	std::mt19937 rng(41);
	for (int n = 0; n < 100000; ++n)
	{
		const u32 word = rng();
		// Each word is read both as an upper and as a lower instruction. Words that are undefined
		// in one of them are covered too: both calls start from the marker, so two untouched
		// records are equal.
		for (bool upperHalf : {true, false})
		{
			const VuRegUsage a = Analyse(0, word, upperHalf);
			const VuRegUsage b = Analyse(1, word, upperHalf);
			// ASSERT stops at the first difference; one wrong table entry could otherwise print a
			// failure for thousands of words.
			ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0)
				<< std::hex << word << (upperHalf ? " upper" : " lower") << "\n"
				<< Describe(a) << "\n"
				<< Describe(b);
		}
	}
}
} // namespace
