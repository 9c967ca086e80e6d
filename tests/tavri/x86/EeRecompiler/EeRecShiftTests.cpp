// The shifts on their edge values, with rt and rs in every place a value can be while a block is compiled,
// and the forms the count picks at compile time.

#include "CodeCheck.h"
#include "OpRunSupport.h"

#include <string>
#include <vector>

using namespace x86Emitter;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::R;

namespace
{
// These values go into the low six bits of an R-type word with op 0. The plain forms take the
// count from the sa field, the V forms from a register. The *32 forms shift by sa + 32, so DSLL32
// with sa 4 shifts by 36: 0x12345678 becomes 0x2345678000000000.
enum Funct : u32
{
	SLL = 0x00,
	SRL = 0x02,
	SRA = 0x03,
	SLLV = 0x04,
	SRLV = 0x06,
	SRAV = 0x07,
	DSLLV = 0x14,
	DSRLV = 0x16,
	DSRAV = 0x17,
	DSLL = 0x38,
	DSRL = 0x3A,
	DSRA = 0x3B,
	DSLL32 = 0x3C,
	DSRL32 = 0x3E,
	DSRA32 = 0x3F,
};

// rd = rt shifted by sa.
constexpr u32 ShiftSa(Funct f, u32 rt, u32 rd, u32 sa)
{
	// The rs field stays 0, which the table test reads as having no second operand to place.
	return R(0, 0, rt, rd, f, sa);
}
// rd = rt shifted by rs.
constexpr u32 ShiftV(Funct f, u32 rs, u32 rt, u32 rd)
{
	return R(0, rs, rt, rd, f);
}

// One op word with its input values and the low 64 bits it has to leave in rd. The registers
// themselves are not listed, since they are decoded from the word.
struct ShiftCase
{
	const char* name;
	u32 word;
	// Values, not register numbers. rs is not used when the word names r0 there, and equals rt
	// when both fields name the same register.
	u64 rt, rs;
	u64 expected;
};

// Runs each case once per Place, with both sources in the same kind of place, so constant folding,
// cached copies and plain memory must all agree on the result.
TEST(EeRecShift, EdgeValuesInEveryPlacement)
{
	// The 32-bit forms take the low word of rt and sign-extend bit 31 of the result, even for a
	// count of 0. SRLV with rs = 0xFFFFFFE4 shifts by 0xFFFFFFE4 & 31 = 4, so 0x80000000 gives
	// 0x08000000. The 64-bit V forms mask with 63: 127 gives 63, and 65 gives 1.
	const ShiftCase cases[] = {
		{"SLL into bit 31 sign-extends", ShiftSa(SLL, 1, 3, 31), 1, 0, 0xFFFFFFFF80000000ull},
		{"SRL by 0 of 0x80000000 sign-extends", ShiftSa(SRL, 1, 3, 0), 0x80000000, 0, 0xFFFFFFFF80000000ull},
		{"SRL ignores the high word", ShiftSa(SRL, 1, 3, 4), 0xFFFFFFFF00000010ull, 0, 1},
		{"SRA", ShiftSa(SRA, 1, 3, 4), 0x80000000, 0, 0xFFFFFFFFF8000000ull},
		{"SLLV uses rs & 31", ShiftV(SLLV, 2, 1, 3), 1, 33, 2},
		{"SRLV uses rs & 31", ShiftV(SRLV, 2, 1, 3), 0x80000000, 0xFFFFFFE4, 0x08000000},
		{"SRAV uses rs & 31", ShiftV(SRAV, 2, 1, 3), 0x80000000, 36, 0xFFFFFFFFF8000000ull},
		{"SRLV by r0", ShiftV(SRLV, 0, 1, 3), 0x80000000, 0, 0xFFFFFFFF80000000ull},
		{"DSLL carries into the high word", ShiftSa(DSLL, 1, 3, 1), 0x80000001, 0, 0x100000002ull},
		{"DSLL by 0", ShiftSa(DSLL, 1, 3, 0), 0x8000000000000001ull, 0, 0x8000000000000001ull},
		{"DSRL", ShiftSa(DSRL, 1, 3, 1), 0x8000000000000000ull, 0, 0x4000000000000000ull},
		{"DSRA", ShiftSa(DSRA, 1, 3, 4), 0x8000000000000010ull, 0, 0xF800000000000001ull},
		{"DSRA by 0", ShiftSa(DSRA, 1, 3, 0), 0x8000000000000010ull, 0, 0x8000000000000010ull},
		{"DSRA of a positive value", ShiftSa(DSRA, 1, 3, 31), 0x7FFFFFFF80000000ull, 0, 0xFFFFFFFFull},
		{"DSLL32", ShiftSa(DSLL32, 1, 3, 4), 0xFFFFFFFF12345678ull, 0, 0x2345678000000000ull},
		{"DSRL32 by 0 does not sign-extend", ShiftSa(DSRL32, 1, 3, 0), 0x8000000000000000ull, 0, 0x80000000},
		{"DSRA32 by 0 is rt.hi sign-extended", ShiftSa(DSRA32, 1, 3, 0), 0x8000000000000000ull, 0,
		 0xFFFFFFFF80000000ull},
		{"DSRA32", ShiftSa(DSRA32, 1, 3, 4), 0x7000000000000000ull, 0, 0x07000000},
		{"DSLLV uses rs & 63", ShiftV(DSLLV, 2, 1, 3), 0x80000000, 65, 0x100000000ull},
		{"DSRLV by 32", ShiftV(DSRLV, 2, 1, 3), 0x1234567800000000ull, 32, 0x12345678},
		{"DSRLV by 96 is by 32", ShiftV(DSRLV, 2, 1, 3), 0x1234567800000000ull, 96, 0x12345678},
		{"DSRLV by 1", ShiftV(DSRLV, 2, 1, 3), 0x8000000000000000ull, 1, 0x4000000000000000ull},
		{"DSRAV by 0 keeps the value", ShiftV(DSRAV, 2, 1, 3), 0x8000000000000001ull, 0, 0x8000000000000001ull},
		{"DSRAV by 63 of a negative value", ShiftV(DSRAV, 2, 1, 3), 0x8000000000000000ull, 63, ~0ull},
		{"DSRAV by 63 of a positive value", ShiftV(DSRAV, 2, 1, 3), 0x7FFFFFFFFFFFFFFFull, 63, 0},
		{"DSRAV by 4", ShiftV(DSRAV, 2, 1, 3), 0x8000000000000010ull, 4, 0xF800000000000001ull},
		{"DSRAV by 36", ShiftV(DSRAV, 2, 1, 3), 0x8000000000000000ull, 36, 0xFFFFFFFFF8000000ull},
		{"DSRAV by 127 is by 63", ShiftV(DSRAV, 2, 1, 3), 0x8000000000000000ull, 127, ~0ull},
		// The destination is a source.
		{"DSRA in place", ShiftSa(DSRA, 1, 1, 8), 0x8000000000000000ull, 0, 0xFF80000000000000ull},
		{"DSLL32 in place", ShiftSa(DSLL32, 1, 1, 0), 0xFFFFFFFF12345678ull, 0, 0x1234567800000000ull},
		{"DSRL32 in place", ShiftSa(DSRL32, 1, 1, 0), 0x12345678FFFFFFFFull, 0, 0x12345678},
		{"SRLV rd = rt", ShiftV(SRLV, 2, 1, 1), 0x80000000, 31, 1},
		{"DSLLV rd = rs", ShiftV(DSLLV, 2, 1, 2), 3, 4, 0x30},
		{"DSRAV rd = rs", ShiftV(DSRAV, 2, 1, 2), 0x8000000000000000ull, 60, 0xFFFFFFFFFFFFFFF8ull},
		{"DSRLV rs = rt", ShiftV(DSRLV, 1, 1, 3), 0x100000020ull, 0x100000020ull, 0x100000020ull >> 32},
	};
	for (const ShiftCase& c : cases)
	{
		const u32 rs = eeOpRs(c.word), rt = eeOpRt(c.word), rd = eeOpRd(c.word);
		for (Place place : Places)
		{
			std::vector<OpRun::Operand> operands = {{rt, c.rt, place}};
			// A register named twice is placed once, because a second placement would set up the
			// same home and copy again. r0 needs no operand.
			if (rs != 0 && rs != rt)
				operands.push_back({rs, c.rs, place});
			OpRun::Run(c.word, operands);
			// Run has flushed all copies and constants by now, so memory holds the final value.
			EXPECT_EQ(OpRun::Low(rd), c.expected) << c.name << " (" << Name(place) << ")";
			// A shift writes only the low 64 bits. With rd as a source in an XMM copy, the upper
			// half lives in that copy alone, so losing it shows here.
			EXPECT_EQ(OpRun::High(rd), OpRun::Upper(rd)) << c.name << " (" << Name(place) << ")";
			// A source that is not the destination must survive. Its memory was poisoned in all
			// but the memory placement, so the right value there also proves that the copy or
			// constant was written home.
			if (rs != rd && rs != 0 && rs != rt)
			{
				EXPECT_EQ(OpRun::Low(rs), c.rs) << c.name << " (" << Name(place) << ")";
			}
		}
	}
}

// r0 cannot be written, so the emitters have to return before loading a source or reserving a
// register.
TEST(EeRecShift, ADestinationOfR0GivesNothing)
{
	for (Funct f : {SLL, SRL, SRA, DSLL, DSRL, DSRA, DSLL32, DSRL32, DSRA32})
	{
		SlotTest::ClearCompileState();
		// The word has to be in cpuRegs.code first, since the record lookup takes no argument and
		// the emitter reads its fields there.
		cpuRegs.code = ShiftSa(f, 1, 0, 3);
		EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty()) << f;
	}
	for (Funct f : {SLLV, SRLV, SRAV, DSLLV, DSRLV, DSRAV})
	{
		SlotTest::ClearCompileState();
		cpuRegs.code = ShiftV(f, 2, 1, 0);
		EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty()) << f;
	}
}

u32 g_word;
// Returns the bytes of one op compiled with the given registers constant. The compile state is
// left as the op made it, so a caller can look at the constants afterwards.
EmitterTest::Bytes EmitWith(u32 word, std::initializer_list<std::pair<u32, u64>> constants)
{
	SlotTest::ClearCompileState();
	for (const auto& [reg, value] : constants)
		eeConstSet(reg, value);
	g_word = word;
	return EmitterTest::Emit([] { cpuRegs.code = g_word, eeRecOpEmitter(r5900FindRecord())(); });
}

// A constant count picks the immediate form: from 32 on, the *32 variant with count - 32.
TEST(EeRecShift, AConstantCountFoldsIntoTheImmediateForm)
{
	// Whole byte strings are compared, so a load of the count register would show as a difference.
	// The folded counts are 32 & 63 = 32, giving sa 0, and 0x67 & 63 = 39, giving sa 7.
	EXPECT_EQ(EmitWith(ShiftV(DSRLV, 2, 1, 3), {{2, 32}}), EmitWith(ShiftSa(DSRL32, 1, 3, 0), {}));
	EXPECT_EQ(EmitWith(ShiftV(DSLLV, 2, 1, 3), {{2, 0x67}}), EmitWith(ShiftSa(DSLL32, 1, 3, 7), {}));
	EXPECT_EQ(EmitWith(ShiftV(DSRAV, 2, 1, 3), {{2, 5}}), EmitWith(ShiftSa(DSRA, 1, 3, 5), {}));
	// 32-bit shifts mask with 31 and have no *32 variant: 0x25 & 31 = 5.
	EXPECT_EQ(EmitWith(ShiftV(SRAV, 2, 1, 3), {{2, 0x25}}), EmitWith(ShiftSa(SRA, 1, 3, 5), {}));
	// Both constant: a constant result and no code.
	EXPECT_TRUE(EmitWith(ShiftV(DSRAV, 2, 1, 3), {{1, 0x8000000000000000ull}, {2, 63}}).empty());
	// Reads what the last EmitWith left, so it must come before the next one clears it.
	EXPECT_TRUE(eeConstIs(3));
	EXPECT_EQ(eeConstValues[3][0], ~0ull);
	EXPECT_TRUE(EmitWith(ShiftSa(SRL, 1, 3, 0), {{1, 0x80000000}}).empty());
	EXPECT_EQ(eeConstValues[3][0], 0xFFFFFFFF80000000ull);
}

// The 32-bit forms on memory, and the 64-bit ones on MMX registers that stay cached.
TEST(EeRecShift, CodeOfTheMemoryAndMmxForms)
{
	using CodeCheck::A;
	using CodeCheck::Ds;
	void* const lo1 = SlotTest::Gpr(1);
	void* const lo2 = SlotTest::Gpr(2);
	void* const lo3 = SlotTest::Gpr(3);
	void* const hi3 = SlotTest::Gpr(3, 4);
	// The word is captured by value because the returned function runs later, inside Expect.
	auto op = [](u32 word) { return [word] { cpuRegs.code = word, eeRecOpEmitter(r5900FindRecord())(); }; };
	auto constant = [](u32 r, u64 v)
	{
		SlotTest::ClearCompileState();
		eeConstSet(r, v);
	};
	// The shared end of the 32-bit cases: cdq has spread the sign of EAX into EDX, which becomes
	// bits 32-63 of rd.
	const std::string stores = "mov " + Ds(lo3) + ",eax; mov DWORD PTR " + Ds(hi3) + ",edx";
	// Each case gives the setup, the op, the expected bytes and their disassembly. MMX has no
	// 64-bit arithmetic right shift, so DSRA joins two: psrad gives the sign-filled high word,
	// psrlq the low word, and the unpacks put them together. The 64-bit cases end without a store
	// because the result stays in its register.
	std::vector<CodeCheck::Case> cases = {
		{"SRL by 0 shifts nothing", SlotTest::ClearCompileState, op(ShiftSa(SRL, 1, 3, 0)),
		 "a1 " + A(lo1) + " 99 a3 " + A(lo3) + " 89 15 " + A(hi3), "mov eax," + Ds(lo1) + "; cdq; " + stores},
		{"SRAV", SlotTest::ClearCompileState, op(ShiftV(SRAV, 2, 1, 3)),
		 "a1 " + A(lo1) + " 8b 0d " + A(lo2) + " 83 e1 1f d3 f8 99 a3 " + A(lo3) + " 89 15 " + A(hi3),
		 "mov eax," + Ds(lo1) + "; mov ecx,DWORD PTR " + Ds(lo2) + "; and ecx,0x1f; sar eax,cl; cdq; " + stores},
		{"SLLV of a constant rt", [&] { constant(1, 0x10); }, op(ShiftV(SLLV, 2, 1, 3)),
		 "8b 0d " + A(lo2) + " b8 10 00 00 00 83 e1 1f d3 e0 99 a3 " + A(lo3) + " 89 15 " + A(hi3),
		 "mov ecx,DWORD PTR " + Ds(lo2) + "; mov eax,0x10; and ecx,0x1f; shl eax,cl; cdq; " + stores},
		{"DSLL by 0 still shifts", SlotTest::ClearCompileState, op(ShiftSa(DSLL, 1, 3, 0)),
		 "0f 6f 05 " + A(lo1) + " 0f 6f c8 0f 73 f1 00",
		 "movq mm0,QWORD PTR " + Ds(lo1) + "; movq mm1,mm0; psllq mm1,0x0"},
		{"DSRA", SlotTest::ClearCompileState, op(ShiftSa(DSRA, 1, 3, 4)),
		 "0f 6f 05 " + A(lo1) + " 0f 6f c8 0f 6f d1 0f 72 e2 04 0f 73 d1 04 0f 6a d2 0f 62 ca",
		 "movq mm0,QWORD PTR " + Ds(lo1) +
			 "; movq mm1,mm0; movq mm2,mm1; psrad mm2,0x4; psrlq mm1,0x4; punpckhdq mm2,mm2; punpckldq mm1,mm2"},
	};
	CodeCheck::Expect(cases);
}

TEST(EeRecShift, TheMmxCopiesStayCachedAndTheTemporariesGo)
{
	SlotTest::ClearCompileState();
	cpuRegs.code = ShiftV(DSRAV, 2, 1, 3);
	EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); });
	EXPECT_NE(recSlots.mmxUsed, 0);
	int cached = 0;
	for (const MmxSlot& s : recSlots.mmxSlots)
	{
		if (!s.inuse)
			continue;
		++cached;
		EXPECT_TRUE(s.reg == 1 || s.reg == 3) << s.reg;
		// Only rd's copy is newer than memory; marking rt's copy as written would cause a needless
		// store later.
		EXPECT_EQ((s.mode & SlotModeWrite) != 0, s.reg == 3) << s.reg;
	}
	// Just rt and rd remain, so neither the count nor a scratch register still holds a slot.
	EXPECT_EQ(cached, 2);
}
} // namespace
