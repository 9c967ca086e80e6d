// The integer ALU ops on their edge values, with the operands in every place a value can be while a block
// is compiled: a compile-time constant, a dirty MMX copy, a dirty XMM copy, or memory only.

#include "CodeCheck.h"
#include "OpRunSupport.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"

#include <cstring>
#include <vector>

using namespace x86Emitter;
using CodeCheck::A;
using CodeCheck::Ds;
using SlotTest::Gpr;

namespace
{
using OpRun::I;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::R;

// Runs one op word with its sources (register, value) placed as asked; returns the destination's low 64 bits.
u64 RunOp(u32 word, std::initializer_list<std::pair<u32, u64>> sources, Place place, u32 dest)
{
	// All sources share one placement, so a run does not mix, say, a constant with a memory
	// operand.
	std::vector<OpRun::Operand> operands;
	for (const auto& [reg, value] : sources)
		operands.push_back({reg, value, place});
	OpRun::Run(word, operands);
	// Checked on every run beside the returned low half: an op can get its 64-bit result right and
	// still disturb the rest of the wider register.
	EXPECT_EQ(OpRun::High(dest), OpRun::Upper(dest)) << std::hex << word << " " << Name(place);
	return OpRun::Low(dest);
}

// One instruction word with its inputs and the 64-bit result. The registers are not listed here,
// because the test decodes them from the word itself.
struct AluCase
{
	const char* name;
	u32 word;
	u64 rs, rt; // source values (rt unused by the immediate forms)
	u64 expected;
};

TEST(EeRecAlu, EdgeValuesInEveryPlacement)
{
	const AluCase cases[] = {
		// No overflow traps: the signed forms wrap.
		{"ADD 0x7FFFFFFF + 1", R(0, 1, 2, 3, 0x20), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000ull},
		{"ADDU", R(0, 1, 2, 3, 0x21), 0x00000001FFFFFFFFull, 2, 1},
		{"ADDI 0x7FFFFFFF + 1", I(8, 1, 3, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000ull},
		{"ADDIU -1", I(9, 1, 3, 0xFFFF), 0, 0, 0xFFFFFFFFFFFFFFFFull},
		{"DADD max + 1", R(0, 1, 2, 3, 0x2C), 0x7FFFFFFFFFFFFFFFull, 1, 0x8000000000000000ull},
		{"DADDU carry into the high word", R(0, 1, 2, 3, 0x2D), 0xFFFFFFFF, 1, 0x100000000ull},
		{"DADDI max + 1", I(24, 1, 3, 1), 0x7FFFFFFFFFFFFFFFull, 0, 0x8000000000000000ull},
		{"DADDIU -1 borrows", I(25, 1, 3, 0xFFFF), 0x100000000ull, 0, 0xFFFFFFFFull},
		{"SUB min - 1", R(0, 1, 2, 3, 0x22), 0x80000000, 1, 0x7FFFFFFF},
		{"SUBU", R(0, 1, 2, 3, 0x23), 0, 1, 0xFFFFFFFFFFFFFFFFull},
		{"DSUB min - 1", R(0, 1, 2, 3, 0x2E), 0x8000000000000000ull, 1, 0x7FFFFFFFFFFFFFFFull},
		{"DSUBU borrow", R(0, 1, 2, 3, 0x2F), 0x100000000ull, 1, 0xFFFFFFFF},
		{"AND", R(0, 1, 2, 3, 0x24), 0xFF00FF00F0F0F0F0ull, 0x0FF00FF0FFFF0000ull, 0x0F000F00F0F00000ull},
		{"OR", R(0, 1, 2, 3, 0x25), 0xFF00000000000001ull, 0x00000000FFFFFFFFull, 0xFF000000FFFFFFFFull},
		{"XOR", R(0, 1, 2, 3, 0x26), 0xFFFFFFFF00000000ull, 0xFFFF0000FFFF0000ull, 0x0000FFFFFFFF0000ull},
		{"NOR", R(0, 1, 2, 3, 0x27), 0xF0F0F0F0F0F0F0F0ull, 0x0F0F0F0F00000000ull, 0x000000000F0F0F0Full},
		{"SLT 64-bit: 0x100000000 < 0xFFFFFFFF", R(0, 1, 2, 3, 0x2A), 0x100000000ull, 0xFFFFFFFF, 0},
		{"SLT negative", R(0, 1, 2, 3, 0x2A), 0xFFFFFFFFFFFFFFFFull, 1, 1},
		{"SLT equal high, low unsigned", R(0, 1, 2, 3, 0x2A), 0x80000000, 0x7FFFFFFF, 0},
		{"SLTU", R(0, 1, 2, 3, 0x2B), 1, 0xFFFFFFFFFFFFFFFFull, 1},
		{"SLTU high decides", R(0, 1, 2, 3, 0x2B), 0x100000000ull, 0xFFFFFFFF, 0},
		{"SLT min < 1: the difference overflows", R(0, 1, 2, 3, 0x2A), 0x8000000000000000ull, 1, 1},
		{"SLT max < -1: the difference overflows", R(0, 1, 2, 3, 0x2A), 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
		 0},
		{"SLT nothing is below the least", R(0, 1, 2, 3, 0x2A), 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0},
		{"SLTU equal", R(0, 1, 2, 3, 0x2B), 0x123456789ull, 0x123456789ull, 0},
		{"SLTU one below", R(0, 1, 2, 3, 0x2B), 0x123456788ull, 0x123456789ull, 1},
		{"SLTU one above", R(0, 1, 2, 3, 0x2B), 0x12345678Aull, 0x123456789ull, 0},
		{"SLTU all ones is below nothing", R(0, 1, 2, 3, 0x2B), 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0},
		{"SLTIU 1 < 0xFFFF (all ones)", I(11, 1, 3, 0xFFFF), 1, 0, 1},
		{"SLTIU equal", I(11, 1, 3, 0xFFFF), 0xFFFFFFFFFFFFFFFFull, 0, 0},
		{"SLTI equal", I(10, 1, 3, 0x8000), 0xFFFFFFFFFFFF8000ull, 0, 0},
		{"SLTI one below", I(10, 1, 3, 0x8000), 0xFFFFFFFFFFFF7FFFull, 0, 1},
		{"SLTI 1 < -1", I(10, 1, 3, 0xFFFF), 1, 0, 0},
		{"SLTI -2 < -1", I(10, 1, 3, 0xFFFF), 0xFFFFFFFFFFFFFFFEull, 0, 1},
		{"ANDI clears the high word", I(12, 1, 3, 0x8001), 0xFFFFFFFFFFFFFFFFull, 0, 0x8001},
		{"ORI keeps rs's high word", I(13, 1, 3, 0x8001), 0x1234567800000010ull, 0, 0x1234567800008011ull},
		{"XORI keeps rs's high word", I(14, 1, 3, 0xFFFF), 0x12345678FFFF0000ull, 0, 0x12345678FFFFFFFFull},
		{"ANDI 0", I(12, 1, 3, 0), 0xFFFFFFFFFFFFFFFFull, 0, 0},
		{"ORI 0 copies", I(13, 1, 3, 0), 0x123456789ull, 0, 0x123456789ull},
		// The destination is a source.
		{"ADDI in place crossing into the negative", I(8, 1, 1, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000ull},
		{"ADDI in place, 0", I(8, 1, 1, 0), 0x00000012FFFFFFFFull, 0, 0xFFFFFFFFFFFFFFFFull},
		{"DADDI in place", I(24, 1, 1, 0xFFFF), 0x100000000ull, 0, 0xFFFFFFFF},
		{"ANDI in place", I(12, 1, 1, 0x00F0), 0xFFFFFFFF12345678ull, 0, 0x70},
		{"ORI in place", I(13, 1, 1, 0x00F0), 0xFFFFFFFF12345608ull, 0, 0xFFFFFFFF123456F8ull},
		{"DADD rd = rs = rt doubles", R(0, 1, 1, 1, 0x2D), 0x80000001ull, 0x80000001ull, 0x100000002ull},
		{"DADD rs = rt", R(0, 1, 1, 3, 0x2D), 0x80000001ull, 0x80000001ull, 0x100000002ull},
		{"DADD rd = rt", R(0, 2, 1, 1, 0x2D), 0xFFFFFFFF, 1, 0x100000000ull},
		{"DSUB rd = rs", R(0, 1, 2, 1, 0x2F), 0x100000000ull, 1, 0xFFFFFFFF},
		{"DSUB r0 - rd negates", R(0, 0, 1, 1, 0x2F), 1, 1, 0xFFFFFFFFFFFFFFFFull},
		{"DSUB r0 - 0", R(0, 0, 1, 1, 0x2F), 0, 0, 0},
		{"SUB rs = rt", R(0, 1, 1, 3, 0x23), 5, 5, 0},
		{"DSUB rs = rt", R(0, 1, 1, 3, 0x2F), 5, 5, 0},
		{"XOR rs = rt", R(0, 1, 1, 3, 0x26), 5, 5, 0},
		{"AND rs = rt copies", R(0, 1, 1, 3, 0x24), 0x1234567890ull, 0, 0x1234567890ull},
		{"OR rd = rs = rt", R(0, 1, 1, 1, 0x25), 0x1234567890ull, 0, 0x1234567890ull},
		{"NOR rd = rs = rt", R(0, 1, 1, 1, 0x27), 0xFFFF0000FFFF0000ull, 0, 0x0000FFFF0000FFFFull},
		{"NOR rs = rt", R(0, 1, 1, 3, 0x27), 0xFFFF0000FFFF0000ull, 0, 0x0000FFFF0000FFFFull},
		{"AND rd = rt", R(0, 2, 1, 1, 0x24), 0xFF, 0x0F0F, 0x0F},
		{"SUB rd = rs, 0", R(0, 1, 2, 1, 0x23), 0x00000012FFFFFFFFull, 0, 0xFFFFFFFFFFFFFFFFull},
	};
	for (const AluCase& c : cases)
	{
		const u32 rs = eeOpRs(c.word), rt = eeOpRt(c.word);
		// The top six bits are zero in the register forms used here and nonzero in the immediate
		// ones. That also picks the destination: I(8, 1, 3, 1) writes rt = 3, R(0, 1, 2, 3, 0x20)
		// writes rd = 3.
		const bool immediate = (c.word >> 26) != 0;
		const u32 dest = immediate ? rt : eeOpRd(c.word);
		for (Place place : Places)
		{
			// When rs and rt are the same register it can hold just one value, so c.rs is passed
			// for both and the rt column is ignored: "AND rs = rt copies" lists 0 there and still
			// expects 0x1234567890. For r0 the listed value must not count either: "DSUB r0 - rd
			// negates" lists 1 and 1 but expects 0 - 1, all ones.
			const u64 got = immediate ? RunOp(c.word, {{rs, c.rs}}, place, dest)
									  : RunOp(c.word, {{rs, c.rs}, {rt, rs == rt ? c.rs : c.rt}}, place, dest);
			EXPECT_EQ(got, c.expected) << c.name << " (" << Name(place) << ")";
		}
	}
}

TEST(EeRecAlu, ADestinationOfR0GivesNothing)
{
	SlotTest::ClearCompileState();
	// Two of the words read registers whose values are unknown at compile time. The other two read
	// r0 alone, so their results could be folded: r0 | 5 would be the constant 5, and recording it
	// would spoil r0 for the rest of the block.
	for (u32 word : {R(0, 1, 2, 0, 0x21), R(0, 0, 0, 0, 0x2D), I(9, 1, 0, 5), I(13, 0, 0, 5)})
	{
		// The record lookup takes no argument and goes by cpuRegs.code, so the word has to be set
		// before the emitter is fetched.
		cpuRegs.code = word;
		EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty()) << std::hex << word;
		// Bit 0 is r0, the one register that is constant from the start; no other bit may have
		// been added.
		EXPECT_EQ(eeConstMask, 1u);
	}
}

// The code of the in-place forms and the identities: none is emitted where it changes nothing.
TEST(EeRecAlu, IdentitiesAreLeftOutAndInPlaceFormsWorkOnMemory)
{
	auto constant = [](u32 r, u64 v)
	{
		// Clearing first leaves r and r0 as the only known constants, whatever the case before
		// left behind.
		SlotTest::ClearCompileState();
		eeConstSet(r, v);
	};
	// The word is captured by value because the returned function runs later, inside Expect. It
	// sets cpuRegs.code at that point, so each case finds its own emitter even though the whole
	// table is built beforehand.
	auto op = [](u32 word) { return [word] { cpuRegs.code = word, eeRecOpEmitter(r5900FindRecord())(); }; };
	void* const lo1 = Gpr(1);
	// A 64-bit register is handled as two 32-bit halves, the high one 4 bytes above the low one.
	void* const hi1 = Gpr(1, 4);
	void* const lo3 = Gpr(3);
	void* const hi3 = Gpr(3, 4);
	// ADD of 0 in place skips the low store but still writes the high word, since the result is
	// sign-extended: 0x00000012FFFFFFFF must become all ones. Doubling loads the low word into EAX
	// first, because SHLD needs its top bit before SHL moves it out: 0x80000001 gives high 1, low
	// 2. Negation relies on NEG setting the carry for a nonzero low word: for 1 the low word
	// becomes 0xFFFFFFFF, ADC makes the high word 1 and the last NEG makes it 0xFFFFFFFF; for 0
	// there is no carry and both stay 0.
	std::vector<CodeCheck::Case> cases = {
		{"ADD of 0", [&] { constant(2, 0); }, op(R(0, 1, 2, 3, 0x21)),
		 "a1 " + A(lo1) + " 99 a3 " + A(lo3) + " 89 15 " + A(hi3),
		 "mov eax," + Ds(lo1) + "; cdq; mov " + Ds(lo3) + ",eax; mov DWORD PTR " + Ds(hi3) + ",edx"},
		{"ADD of 0 in place", [&] { constant(2, 0); }, op(R(0, 1, 2, 1, 0x21)), "a1 " + A(lo1) + " 99 89 15 " + A(hi1),
		 "mov eax," + Ds(lo1) + "; cdq; mov DWORD PTR " + Ds(hi1) + ",edx"},
		{"AND with all ones in place", [&] { constant(2, ~0ull); }, op(R(0, 1, 2, 1, 0x24)), "", ""},
		{"AND with 0", [&] { constant(2, 0); }, op(R(0, 1, 2, 3, 0x24)),
		 "c7 05 " + A(lo3) + " 00 00 00 00 c7 05 " + A(hi3) + " 00 00 00 00",
		 "mov DWORD PTR " + Ds(lo3) + ",0x0; mov DWORD PTR " + Ds(hi3) + ",0x0"},
		{"OR with 0 in place", [&] { constant(2, 0); }, op(R(0, 1, 2, 1, 0x25)), "", ""},
		{"DADD of 0 in place", [&] { constant(2, 0); }, op(R(0, 1, 2, 1, 0x2D)), "", ""},
		{"SUB rs = rt", SlotTest::ClearCompileState, op(R(0, 1, 1, 3, 0x23)),
		 "c7 05 " + A(lo3) + " 00 00 00 00 c7 05 " + A(hi3) + " 00 00 00 00",
		 "mov DWORD PTR " + Ds(lo3) + ",0x0; mov DWORD PTR " + Ds(hi3) + ",0x0"},
		{"XOR rs = rt", SlotTest::ClearCompileState, op(R(0, 1, 1, 3, 0x26)),
		 "c7 05 " + A(lo3) + " 00 00 00 00 c7 05 " + A(hi3) + " 00 00 00 00",
		 "mov DWORD PTR " + Ds(lo3) + ",0x0; mov DWORD PTR " + Ds(hi3) + ",0x0"},
		{"OR rd = rs = rt", SlotTest::ClearCompileState, op(R(0, 1, 1, 1, 0x25)), "", ""},
		{"AND rs = rt copies", SlotTest::ClearCompileState, op(R(0, 1, 1, 3, 0x24)),
		 "a1 " + A(lo1) + " a3 " + A(lo3) + " a1 " + A(hi1) + " a3 " + A(hi3),
		 "mov eax," + Ds(lo1) + "; mov " + Ds(lo3) + ",eax; mov eax," + Ds(hi1) + "; mov " + Ds(hi3) + ",eax"},
		{"NOR rd = rs = rt", SlotTest::ClearCompileState, op(R(0, 1, 1, 1, 0x27)),
		 "f7 15 " + A(lo1) + " f7 15 " + A(hi1), "not DWORD PTR " + Ds(lo1) + "; not DWORD PTR " + Ds(hi1)},
		{"DADD doubling", SlotTest::ClearCompileState, op(R(0, 1, 1, 1, 0x2D)),
		 "a1 " + A(lo1) + " 0f a4 05 " + A(hi1) + " 01 d1 25 " + A(lo1),
		 "mov eax," + Ds(lo1) + "; shld DWORD PTR " + Ds(hi1) + ",eax,0x1; shl DWORD PTR " + Ds(lo1) + ",1"},
		{"DSUB negation", [&] { constant(2, 0); }, op(R(0, 2, 1, 1, 0x2F)),
		 "f7 1d " + A(lo1) + " 83 15 " + A(hi1) + " 00 f7 1d " + A(hi1),
		 "neg DWORD PTR " + Ds(lo1) + "; adc DWORD PTR " + Ds(hi1) + ",0x0; neg DWORD PTR " + Ds(hi1)},
		{"DSUB of 0 in place is still emitted", [&] { constant(2, 0); }, op(R(0, 1, 2, 1, 0x2F)),
		 "83 2d " + A(lo1) + " 00 83 1d " + A(hi1) + " 00",
		 "sub DWORD PTR " + Ds(lo1) + ",0x0; sbb DWORD PTR " + Ds(hi1) + ",0x0"},
		{"ADDI in place goes through EAX", SlotTest::ClearCompileState, op(I(8, 1, 1, 4)),
		 "a1 " + A(lo1) + " 83 c0 04 99 a3 " + A(lo1) + " 89 15 " + A(hi1),
		 "mov eax," + Ds(lo1) + "; add eax,0x4; cdq; mov " + Ds(lo1) + ",eax; mov DWORD PTR " + Ds(hi1) + ",edx"},
		{"ADDI of 0 in place only sign-extends", SlotTest::ClearCompileState, op(I(8, 1, 1, 0)),
		 "a1 " + A(lo1) + " 99 89 15 " + A(hi1), "mov eax," + Ds(lo1) + "; cdq; mov DWORD PTR " + Ds(hi1) + ",edx"},
		{"ORI 0 in place", SlotTest::ClearCompileState, op(I(13, 1, 1, 0)), "", ""},
	};
	// The cases run in table order on shared compile state, so a new row needs a setup that clears
	// it. A row with two empty strings asserts that no code at all is emitted.
	CodeCheck::Expect(cases);
}

} // namespace
