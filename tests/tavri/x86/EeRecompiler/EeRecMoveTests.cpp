// The HI/LO moves, MOVZ, MOVN and LUI: every source and destination in every place a value can be while a
// block is compiled (HI and LO are never constants), and the forms decided at compile time.

#include "CodeCheck.h"
#include "OpRunSupport.h"

#include <string>
#include <vector>

using namespace x86Emitter;
using OpRun::High;
using OpRun::Low;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::R;
using OpRun::Upper;

namespace
{
// HI and LO are numbered after the 32 GPRs, so operand lists and the Low, High and Upper helpers
// take them like any register.
constexpr u32 Hi = 32, Lo = 33;

// The pipeline 1 forms keep the funct and differ only in the major opcode, 0x1C instead of 0.
constexpr u32 MoveFrom(u32 funct, u32 rd, bool pipeline1)
{
	return R(pipeline1 ? 0x1C : 0, 0, 0, rd, funct);
}
constexpr u32 MoveTo(u32 funct, u32 rs, bool pipeline1)
{
	return R(pipeline1 ? 0x1C : 0, rs, 0, 0, funct);
}

// pipeline1 also tells which half of X the op works on: bits 64-127 when true, bits 0-63 when
// false.
struct HiLoOp
{
	const char* name;
	u32 funct;
	u32 x; // HI or LO
	bool pipeline1;
};
const HiLoOp FromOps[] = {
	{"MFHI", 0x10, Hi, false}, {"MFLO", 0x12, Lo, false}, {"MFHI1", 0x10, Hi, true}, {"MFLO1", 0x12, Lo, true}};
const HiLoOp ToOps[] = {
	{"MTHI", 0x11, Hi, false}, {"MTLO", 0x13, Lo, false}, {"MTHI1", 0x11, Hi, true}, {"MTLO1", 0x13, Lo, true}};

// Each 32-bit half differs from its neighbour and from the other constants, so a swapped word, a
// lost upper word or a 32-bit move shows in the comparison.
constexpr u64 XValue = 0x8765432112345678ull;
constexpr u64 RdOld = 0x1111111122222222ull;
constexpr u64 RsValue = 0xFEDCBA9876543210ull;

// rd's low 64 bits become X's half; rd's bits 64-127 and all of X stay.
TEST(EeRecMove, MoveFromHiLoInEveryPlacement)
{
	for (const HiLoOp& op : FromOps)
		for (Place xPlace : {Place::Xmm, Place::Mmx, Place::Memory})
			for (Place dPlace : Places)
			{
				const u32 rd = 5;
				OpRun::Run(MoveFrom(op.funct, rd, op.pipeline1), {{op.x, XValue, xPlace}, {rd, RdOld, dPlace}});
				const std::string where = std::string(op.name) + " X " + Name(xPlace) + ", rd " + Name(dPlace);
				// X is given no upper value of its own, so its bits 64-127 hold Upper(op.x), which
				// is what the pipeline 1 forms must deliver.
				EXPECT_EQ(Low(rd), op.pipeline1 ? Upper(op.x) : XValue) << where;
				EXPECT_EQ(High(rd), Upper(rd)) << where;
				EXPECT_EQ(Low(op.x), XValue) << where;
				EXPECT_EQ(High(op.x), Upper(op.x)) << where;
			}
}

// X's half becomes rs's low 64 bits; X's other half and all of rs stay.
TEST(EeRecMove, MoveToHiLoInEveryPlacement)
{
	for (const HiLoOp& op : ToOps)
		for (Place xPlace : {Place::Xmm, Place::Mmx, Place::Memory})
			for (Place sPlace : Places)
			{
				const u32 rs = 6;
				OpRun::Run(MoveTo(op.funct, rs, op.pipeline1), {{op.x, XValue, xPlace}, {rs, RsValue, sPlace}});
				const std::string where = std::string(op.name) + " X " + Name(xPlace) + ", rs " + Name(sPlace);
				// For MTHI1 and MTLO1 the expectations swap: the low half keeps XValue and the
				// upper half takes rs.
				EXPECT_EQ(Low(op.x), op.pipeline1 ? XValue : RsValue) << where;
				EXPECT_EQ(High(op.x), op.pipeline1 ? RsValue : Upper(op.x)) << where;
				EXPECT_EQ(Low(rs), RsValue) << where;
				EXPECT_EQ(High(rs), Upper(rs)) << where;
			}
}

TEST(EeRecMove, MoveToHiThenMoveFromHi1GivesTheOldUpperHalf)
{
	for (Place place : Places)
	{
		// Both ops are compiled in one run, so the second must find HI wherever the first left it,
		// with the upper half still intact after a write to the lower one.
		OpRun::Run({MoveTo(0x11, 6, false), MoveFrom(0x10, 7, true)}, {{Hi, XValue, place}, {6, RsValue, place}});
		EXPECT_EQ(Low(7), Upper(Hi)) << Name(place);
		EXPECT_EQ(Low(Hi), RsValue) << Name(place);
	}
}

// One value of rt and whether the op then copies rs to rd; when it does not, rd must keep its old
// value.
struct CondCase
{
	const char* name;
	u32 funct; // MOVZ 0x0A, MOVN 0x0B
	u64 rt;
	bool moves;
};

TEST(EeRecMove, ConditionalMovesInEveryPlacement)
{
	// The condition looks at all 64 bits of rt. 0x100000000 has a low word of 0, so a test of that
	// word alone would make MOVZ move, and 0x8000000000000000 would likewise stop MOVN.
	const CondCase cases[] = {
		{"MOVZ of 0", 0x0A, 0, true},
		{"MOVZ of a high word only", 0x0A, 0x100000000ull, false},
		{"MOVZ of a low word", 0x0A, 1, false},
		{"MOVN of 0", 0x0B, 0, false},
		{"MOVN of a high word only", 0x0B, 0x8000000000000000ull, true},
	};
	for (const CondCase& c : cases)
		for (Place sPlace : Places)
			for (Place tPlace : Places)
				for (Place dPlace : Places)
				{
					// The three registers are distinct and placed independently, so each case runs
					// through every combination of places.
					OpRun::Run(R(0, 6, 7, 5, c.funct), {{6, RsValue, sPlace}, {7, c.rt, tPlace}, {5, RdOld, dPlace}});
					const std::string where =
						std::string(c.name) + " rs " + Name(sPlace) + ", rt " + Name(tPlace) + ", rd " + Name(dPlace);
					EXPECT_EQ(Low(5), c.moves ? RsValue : RdOld) << where;
					EXPECT_EQ(High(5), Upper(5)) << where;
					EXPECT_EQ(Low(7), c.rt) << where;
				}
}

TEST(EeRecMove, LuiIsAConstantAndKeepsTheUpperHalf)
{
	for (Place place : Places)
	{
		// 0x8000 shifted left by 16 is 0x80000000, whose set bit 31 is extended through bits
		// 32-63.
		OpRun::Run(OpRun::I(0x0F, 0, 5, 0x8000), {{5, RdOld, place}});
		EXPECT_EQ(Low(5), 0xFFFFFFFF80000000ull) << Name(place);
		EXPECT_EQ(High(5), Upper(5)) << Name(place);
	}
	// Compiled alone from a clear state, the op only records rd's value; a later user or a flush
	// has to bring it into a register or memory.
	SlotTest::ClearCompileState();
	cpuRegs.code = OpRun::I(0x0F, 0, 5, 0x8000);
	EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty());
	EXPECT_TRUE(eeConstIs(5));
	EXPECT_EQ(eeConstValues[5][0], 0xFFFFFFFF80000000ull);
}

// What is decided at compile time: nothing, a plain copy or a constant.
TEST(EeRecMove, CompileTimeForms)
{
	using CodeCheck::A;
	using CodeCheck::Ds;
	void* const lo6 = SlotTest::Gpr(6);
	// The second argument is a byte offset, so this is the address of bits 32-63.
	void* const hi6 = SlotTest::Gpr(6, 4);
	void* const lo5 = SlotTest::Gpr(5);
	void* const hi5 = SlotTest::Gpr(5, 4);
	// The word is captured by value because the returned function runs later, when
	// CodeCheck::Expect compiles the case.
	auto op = [](u32 word) { return [word] { cpuRegs.code = word, eeRecOpEmitter(r5900FindRecord())(); }; };
	// The state is cleared first so that r is the only constant apart from what a clear state
	// already holds.
	auto constant = [](u32 r, u64 v)
	{
		SlotTest::ClearCompileState();
		eeConstSet(r, v);
	};
	// The plain copy moves 64 bits as two words through EAX and EDX, with no compare or branch.
	// The case with 0x100000000 shows that the compile-time test also covers the upper word. With
	// rs = rd the outcome is the same whether or not the move happens, so rt need not be known.
	std::vector<CodeCheck::Case> cases = {
		{"MOVZ with a constant rt of 0 is a plain copy", [&] { constant(7, 0); }, op(R(0, 6, 7, 5, 0x0A)),
		 "a1 " + A(lo6) + " 8b 15 " + A(hi6) + " a3 " + A(lo5) + " 89 15 " + A(hi5),
		 "mov eax," + Ds(lo6) + "; mov edx,DWORD PTR " + Ds(hi6) + "; mov " + Ds(lo5) + ",eax; mov DWORD PTR " +
			 Ds(hi5) + ",edx"},
		{"MOVZ with a constant rt not 0 is nothing", [&] { constant(7, 0x100000000ull); }, op(R(0, 6, 7, 5, 0x0A)), "",
		 ""},
		{"MOVN with rs = rd is nothing", SlotTest::ClearCompileState, op(R(0, 5, 7, 5, 0x0B)), "", ""},
		{"MFHI into r0 is nothing", SlotTest::ClearCompileState, op(MoveFrom(0x10, 0, false)), "", ""},
		{"MFLO1 into r0 is nothing", SlotTest::ClearCompileState, op(MoveFrom(0x12, 0, true)), "", ""},
	};
	CodeCheck::Expect(cases);

	// Both constant: rd becomes rs's constant.
	SlotTest::ClearCompileState();
	eeConstSet(6, RsValue);
	// A known 0 settles MOVZ's condition while compiling, so rs's constant can pass to rd without
	// code.
	eeConstSet(7, 0);
	cpuRegs.code = R(0, 6, 7, 5, 0x0A);
	EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty());
	EXPECT_TRUE(eeConstIs(5));
	EXPECT_EQ(eeConstValues[5][0], RsValue);
}
} // namespace
